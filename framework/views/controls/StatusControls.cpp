/*
 * Draws the passive status controls and decides when a long operation's progress becomes visible.
 * Controls built from a resource take their fields through BuildFromDescription and then copy or
 * measure what they need. A command's value is read while drawing, whereas the lock state and the
 * work count are compared with what was last recorded, so a redraw is requested only when
 * something visible should change. A reporter holds work back until its delay has passed, then
 * hands the accumulated sum to the tool bar and forwards each later step.
 */
#include "framework/views/controls/StatusControls.h"

#include "framework/foundation/DataObject.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PortVariants.h"
#include "framework/views/controls/Command.h"
#include "framework/views/toolbars/Toolbars.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ResType kStaticTextType = MakeFourCharCode("XTXT");
constexpr ResType kLockType = MakeFourCharCode("XKLI");
constexpr ResType kIconType = MakeFourCharCode("XICO");
constexpr ResType kIconResourceType = MakeFourCharCode("cicn");

// The looks' elements and colours these controls draw with.
constexpr int32_t kElementBackground = 0;
constexpr int32_t kElementIndicator = 2;
constexpr int32_t kElementIconLabel = 11;
constexpr int32_t kElementSunkenFrame = 17;
constexpr int32_t kElementProgressFill = 31;
constexpr int32_t kTextColor = 25;
constexpr int32_t kDisabledTextColor = 29;

// 'XICO': the pair count and the first pair.
constexpr size_t kPairCountAt = 54;
constexpr size_t kFirstPairAt = 56;
constexpr size_t kPairSize = 4;

// A pane parked out of sight (a tool bar's spare item) is not shown.
bool IsShownInPlace(Pane* pane) { return pane->IsVisible() && pane->locationH < kParkedPlace; }

// Without an environment the clock stands at 0, so a reporter's ordinary delay does not run out
// and its bar stays hidden.
uint32_t Now() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetTicks() : 0;
}

// Widths and heights are measured in a port: the caller's, else the pane's
// window's, else one over the screen (the window's may be handed out).
template <typename Body> void Measure(Pane* pane, GraphicsPort* port, Body body) {
    // One branch runs, and body is called once. The port is lent for that call alone: the window's
    // is released right after, and the screen's DevicePort dies on return, so body must keep its
    // results and not the pointer.
    if (port) return body(port);
    if (GraphicsPort* own = pane->PreparePort()) {
        body(own);
        pane->ReleasePort();
        return;
    }
    GrafPtr screen = nullptr;
    TbxGetWMgrPort(&screen);
    DevicePort measuring(screen ? TbxGetPortHDC(screen) : nullptr);
    body(&measuring);
}

} // namespace

// --- Static text ---

StaticTextControl::StaticTextControl(View* superview, GraphicsPort*, ResourceFile* file, int16_t descriptionId,
                                     int32_t commandId)
    : CommandControl(superview, 0) {
    ControlDescription description =
        BuildFromDescription(file, kStaticTextType, descriptionId, commandId, 60, 20);
    columnWidth = DescriptionField16(description, 22);
    id = descriptionId;
}

void StaticTextControl::DrawNeutral(GraphicsPort* port) {
    port->DrawStandardElement(kElementBackground, 0, 0, 0, width, height, nullptr, 0);
    port->DrawStandardElement(kElementSunkenFrame, 0, 0, 0, width, height, nullptr, 0);
}

void StaticTextControl::DrawControl(GraphicsPort* port, int32_t) {
    DrawNeutral(port);
    if (!command) return;
    UnicodeString255 text;
    if (DataObject* value = command->GetValue()) value->GetText(&text, nullptr, -1);
    int32_t length = text.GetLength();
    if (length == 0) return;
    port->SetStandardFont(1);
    port->SetTextColor(commandEnabled ? kTextColor : kDisabledTextColor);
    // Part k (from 0) of the tab-separated text starts at column k.
    int32_t column = 0, start = 1;
    // Runs one position past the end so that the last part, which no tab closes, is drawn too.
    // With "AB", a tab and "C" (length 4), the tab at 3 draws 2 characters from 1 at x = 5, and
    // position 5 draws 1 character from 4 at columnWidth + 5. Adjacent tabs give an empty part
    // that still uses up a column.
    for (int32_t at = 1; at <= length + 1; ++at) {
        if (at <= length && text.GetCharAt(at) != '\t') continue;
        UnicodeString255 part;
        part.CopyFrom(&text);
        part.Substring(start, at - start);
        port->MoveTo(column * columnWidth + 5, height - 3, true);
        port->DrawString(&part);
        ++column;
        start = at + 1;
    }
}

// --- Lock indicator ---

KeyLockIndicator::KeyLockIndicator(View* superview, GraphicsPort*, ResourceFile* file, int16_t descriptionId,
                                   int32_t commandId)
    : CommandControl(superview, 0) {
    ControlDescription description = BuildFromDescription(file, kLockType, descriptionId, commandId, 60, 20);
    // The header's command field names the lock; no command answers it.
    lockKind = description.commandId;
    id = descriptionId;
}

bool KeyLockIndicator::IsLit() const {
    SystemEnvironment* environment = GetSystemEnvironment();
    if (!environment) return false;
    if (lockKind == kCapsLockKind) return environment->IsCapsLockOn();
    if (lockKind == kNumLockKind) return environment->IsNumLockOn();
    return false;
}

// lastLit records what this drawing shows, which is what Idle compares against. An indicator of
// another kind draws nothing.
void KeyLockIndicator::DrawControl(GraphicsPort* port, int32_t) {
    if (lockKind != kCapsLockKind && lockKind != kNumLockKind) return;
    bool lit = IsLit();
    lastLit = lit;
    port->DrawStandardElement(kElementIndicator, lit ? 0 : kControlStateDisabled, 0, 0, width, height, title, 0);
}

// DrawControl, not this method, updates lastLit, so the request is repeated on each idle call
// until the drawing has happened. For another lock kind IsLit is false and lastLit stays 0, so
// nothing is requested.
void KeyLockIndicator::Idle(bool) {
    if (IsLit() != bool(lastLit)) Refresh(false);
}

// --- Icon control ---

IconControl::IconControl(View* superview) : CommandControl(superview, 0) {}

IconControl::IconControl(View* superview, GraphicsPort* port, ResourceFile* resourceFile, int16_t descriptionId,
                         int32_t commandId)
    : CommandControl(superview, 0), file(resourceFile) {
    ControlDescription description = BuildFromDescription(resourceFile, kIconType, descriptionId, commandId, 60, 20);
    id = descriptionId;
    // The arrays and ownership flags are set before the early return, so a control without a
    // description still has empty lists to search and a destructor that frees them.
    values = new ShortArray(0);
    iconIds = new ShortArray(0);
    ownsIcons = 1;
    ownsIcon = 1;
    if (!description.present) return;
    // Only the pairs that lie wholly inside the description.
    int32_t count = DescriptionField16(description, kPairCountAt);
    // The size is tested before subtracting because size_t would wrap below zero. A description of
    // 66 bytes has room for (66 - 56) / 4 = 2 pairs, the odd 2 bytes being ignored; a stated count
    // of 5 then becomes 2, and a negative one becomes 0.
    size_t room = description.bytes.size() > kFirstPairAt ? (description.bytes.size() - kFirstPairAt) / kPairSize : 0;
    count = int32_t(std::min<size_t>(size_t(std::max(count, 0)), room));
    for (int32_t i = 0; i < count; ++i) {
        values->AppendShort(DescriptionField16(description, kFirstPairAt + kPairSize * size_t(i)), false);
        iconIds->AppendShort(DescriptionField16(description, kFirstPairAt + kPairSize * size_t(i) + 2), false);
    }
    // Must follow the loop above, since the icon is found by searching the pairs just read.
    icon = LoadControlIcon(port, resourceFile, GetIconIdForValue());
    int32_t w = icon ? icon->width + 4 : 0, h = icon ? icon->height + 4 : 0;
    Measure(this, port, [&](GraphicsPort* measuring) {
        if (!measuring) return;
        measuring->SetStandardFont(2);
        if (title && title->GetLength() > 0) w += int32_t(measuring->GetStringWidth(title)) + 16;
        h = std::max(h, measuring->GetFontHeight() + 4);
    });
    // The description's size is a minimum: icon and title can enlarge the control but not shrink
    // it. A 16-pixel icon with a title 40 wide needs 16 + 4 + 40 + 16 = 76.
    w = std::max(w, description.width);
    h = std::max(h, description.height);
    SetSize(w > 0 ? w : 16, h > 0 ? h : 16, false);
}

// The two flags are separate because a copy can own an icon it loaded itself while its pairs still
// belong to the source.
IconControl::~IconControl() {
    if (ownsIcon) delete icon;
    if (ownsIcons) {
        delete values;
        delete iconIds;
    }
}

// The lists count from 1 and run in parallel, so one index serves both. If a value occurs twice,
// the first pair wins.
int16_t IconControl::GetIconIdForValue() {
    if (!command || !values) return 0;
    DataObject* value = command->GetValue();
    if (!value) return 0;
    int16_t wanted = value->GetShort(-1);
    for (int32_t i = 1; i <= values->GetCount(); ++i)
        if (values->GetShort(i) == wanted) return iconIds->GetShort(i);
    return 0;
}

Pane* IconControl::Clone(View* newSuperview, GraphicsPort* port) {
    auto* copy = new IconControl(newSuperview);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}

// Frees what this control owns before the pointers are overwritten, as they would leak otherwise;
// a control fresh from Clone owns nothing yet. The pairs stay the source's, so the source has to
// outlive the copy.
void IconControl::CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port) {
    CommandControl::CopyFrom(newSuperview, source, port);
    auto* other = static_cast<IconControl*>(source);
    if (ownsIcon) delete icon;
    if (ownsIcons) {
        delete values;
        delete iconIds;
    }
    icon = other->icon;
    values = other->values;
    iconIds = other->iconIds;
    file = other->file;
    ownsIcons = 0;
    ownsIcon = 0;
}

void IconControl::DrawNeutral(GraphicsPort* port) {
    port->DrawStandardElement(kElementBackground, 0, 0, 0, width, height, nullptr, 0);
    if (!icon) return;
    icon->MoveTo(0, (height - icon->height) / 2);
    port->DrawColorIcon(icon, 0);
}

void IconControl::DrawControl(GraphicsPort* port, int32_t state) {
    // The icon is chosen here, at drawing time, and the flag is cleared before the lookup, so a
    // value that yields no icon is not looked up again at every drawing. The old icon is deleted
    // only if owned; the new one always is.
    if (valueDirty) {
        valueDirty = 0;
        // A value without a pair keeps the icon shown so far.
        if (ColorIcon* chosen = LoadControlIcon(port, file, GetIconIdForValue())) {
            if (ownsIcon) delete icon;
            icon = chosen;
            ownsIcon = 1;
        }
    }
    int32_t s = state;
    bool withTitle = title && title->GetLength() > 0;
    port->DrawStandardElement(kElementBackground, s, 0, 0, width, height, title, 0);
    port->DrawStandardElement(kElementSunkenFrame, s, 0, 0, width, height, nullptr, 0);
    if (!icon) return;
    icon->MoveTo(withTitle ? 0 : (width - icon->width) / 2, (height - icon->height) / 2);
    if (s == kControlStateDisabled) {
        port->DrawColorIcon(icon, 2);
    } else if (s == 2) {
        // The second drawing goes over the first, so the order of these two calls matters.
        port->DrawColorIcon(icon, 1);
        port->DrawColorIcon(icon, 0);
    } else {
        port->DrawColorIcon(icon, 0);
    }
    // The label takes what the icon leaves: in a control 100 wide with a 16-pixel icon it starts
    // at 20 and is 80 wide.
    if (withTitle)
        port->DrawStandardElement(kElementIconLabel, s, icon->width + 4, 0, width - icon->width - 4, height, title,
                                  0);
}

// --- Progress bar ---

ProgressBarControl::ProgressBarControl(View* toolBar, GraphicsPort* port, ResourceFile* file, int16_t listId,
                                       int16_t item, int32_t total)
    : CommandControl(toolBar, 0), maximum(total) {
    UnicodeString255 caption;
    if (file) file->GetIndexedString(&caption, listId, item);
    if (caption.GetLength() > 0) SetTitle(&caption);
    int32_t captionWidth = 0;
    Measure(this, port, [&](GraphicsPort* measuring) {
        if (!measuring || !title) return;
        measuring->SetStandardFont(1);
        captionWidth = int32_t(measuring->GetStringWidth(title));
    });
    // DrawControl starts the caption at 158 + 6 = 164, so the extra 169 leaves 5 pixels after it.
    SetSize(captionWidth + 169, height, false);
    Refresh(false);
}

// A parked bar skips the redraw, but its counts have already been updated, so its next drawing
// shows the current fill.
void ProgressBarControl::RefreshWhenPlaced() {
    if (IsShownInPlace(this)) Refresh(true);
}

// Most calls end at the threshold test, which keeps frequent small steps cheap. With a maximum of
// 1000, reaching 100 fills 100 × 158 / 1000 = 15 pixels and sets the threshold to 1000 × 16 / 158
// = 101; the next redraw comes at 102, which gives 16. A negative delta lowers current without
// shrinking the fill.
void ProgressBarControl::Advance(int32_t delta) {
    int64_t moved = int64_t(current) + delta;
    current = int32_t(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
    if (current <= nextThreshold) return;
    // A bar without a positive maximum has nothing to measure against: it
    // stays empty.
    if (maximum <= 0) {
        current = 0;
        filled = 0;
        // No int32_t exceeds this threshold, so later calls return at the test above.
        nextThreshold = INT32_MAX;
        return;
    }
    current = std::clamp(current, 0, maximum);
    // In 64 bits: current × 158 passes 32 bits from a maximum of about 13.5
    // million on.
    filled = int32_t(int64_t(current) * kProgressWellPixels / maximum);
    nextThreshold = int32_t(int64_t(maximum) * (filled + 1) / kProgressWellPixels);
    RefreshWhenPlaced();
}

// Sets the fill directly and leaves current and nextThreshold as they are. Without a positive
// maximum the well stays empty, as in Advance.
void ProgressBarControl::Complete() {
    filled = maximum > 0 ? kProgressWellPixels : 0;
    RefreshWhenPlaced();
}

void ProgressBarControl::DrawNeutral(GraphicsPort* port) {
    port->DrawStandardElement(kElementBackground, 0, 0, 0, width, height, nullptr, 0);
    port->DrawStandardElement(kElementSunkenFrame, 0, 0, 0, width, height, nullptr, 0);
}

void ProgressBarControl::DrawControl(GraphicsPort* port, int32_t) {
    port->DrawStandardElement(kElementBackground, 0, 0, 0, width, height, nullptr, 0);
    port->DrawStandardElement(kElementSunkenFrame, 0, 1, 1, kProgressWellPixels + 2, height - 4, nullptr, 0);
    // The fill starts at the frame's left edge and lies one pixel inside it at top and bottom.
    if (filled > 0) port->DrawStandardElement(kElementProgressFill, 0, 1, 2, filled, height - 6, nullptr, 0);
    if (!title) return;
    port->SetStandardFont(1);
    port->SetTextColor(kTextColor);
    port->MoveTo(kProgressWellPixels + 6, height - 6, true);
    port->DrawString(title);
}

// --- Delayed reporter ---

DelayedProgressReporter::DelayedProgressReporter(DockBar* bar, ResourceFile* resourceFile, int16_t list,
                                                 int16_t index, int32_t total, uint32_t delay)
    : startTime(Now() + delay) {
    // When the bar is absent or not shown, toolBar stays null, which turns Report and the
    // destructor into no-ops for the reporter's whole life.
    if (!bar || !IsShownInPlace(bar)) return;
    toolBar = bar;
    file = resourceFile;
    listId = list;
    item = index;
    maximum = total;
}

// The bar stays up until the reporter is destroyed, so the reporter should live as long as the
// operation, and the tool bar must outlive it.
DelayedProgressReporter::~DelayedProgressReporter() {
    if (started && toolBar) toolBar->HideProgress();
}

bool DelayedProgressReporter::Report(int32_t delta) {
    if (!toolBar) return false;
    if (started) {
        toolBar->AdvanceProgress(delta);
        return false;
    }
    // The difference is taken unsigned and read as signed, so it survives the tick counter's wrap:
    // a start of 4294967290 and a clock of 4 give 10, which is past the delay. Time is checked
    // only here, so work that reports nothing does not bring up the bar.
    if (int32_t(Now() - startTime) > 0) {
        toolBar->ShowProgress(file, listId, item, maximum);
        // Everything held back goes in as one step: 30 pending and a delta of 5 advance the new
        // bar by 35. The sum is formed in 64 bits and clamped so that it cannot overflow.
        toolBar->AdvanceProgress(int32_t(std::clamp<int64_t>(int64_t(pending) + delta, INT32_MIN, INT32_MAX)));
        started = 1;
    } else {
        pending = int32_t(std::clamp<int64_t>(int64_t(pending) + delta, INT32_MIN, INT32_MAX));
    }
    return false;
}
