/*
 * Loads stored control descriptions and implements the shared behaviour of controls bound to a
 * command. A description is bounds-checked, copied into a ControlDescription and then used to
 * bind, place, size and title the control. Binding registers the control with its command, so
 * every rebind, copy and destruction has to unregister it first. Clicks go up the superview chain
 * as the command's id, while drawing takes its state from the command. Pointer events and Idle
 * share tipState and tipStart to decide when a help tip appears and ends.
 */
#include "framework/views/controls/CommandControls.h"

#include "framework/foundation/DataObject.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/controls/HelpTips.h"

#include <algorithm>
#include <cstring>

namespace {

// Five 4-byte fields, 5 * 4 = 20 bytes.
constexpr int32_t kHeaderSize = 20;
// A title field: a length byte and up to 31 characters.
constexpr int32_t kTitleFieldSize = 32;
// May this control show its help tip now? (asked of the superviews)
constexpr int32_t kMessageMayShowTip = -995;

constexpr ResType Type(const char (&text)[5]) { return MakeFourCharCode(text); }

uint32_t Now() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetTicks() : 0;
}

// In ticks, the unit Now() counts in; 30 stands in when there is no environment.
uint32_t HoverDelay() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? uint32_t(environment->GetHoverDelay()) : 30;
}

// Copied bytewise because the offset need not be aligned for an int32_t. Nothing is checked here:
// the caller must know that at + 4 bytes exist.
int32_t ReadLong(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

} // namespace

// --- Descriptions ---

int32_t TitleOffsetOfDescription(ResType type) {
    // 20 puts the title directly behind the header; 22 leaves two bytes of the kind's own data
    // between them.
    switch (type) {
    case Type("XCHK"):
    case Type("XBUT"):
    case Type("XMBU"):
    case Type("XEDT"):
    case Type("XDRP"): return 20;
    case Type("XICO"):
    case Type("XKLI"): return 22;
    default: return -1;
    }
}

bool ParseControlDescription(const uint8_t* data, int32_t size, ResType type, ControlDescription* out) {
    *out = ControlDescription{};
    // Since out was reset above, a refused description cannot leave values from an earlier read.
    if (!data || size < kHeaderSize) return false;
    out->bytes.assign(data, data + size);
    out->present = true;
    out->commandId = ReadLong(out->bytes, 0);
    out->x = ReadLong(out->bytes, 4);
    out->y = ReadLong(out->bytes, 8);
    out->width = ReadLong(out->bytes, 12);
    out->height = ReadLong(out->bytes, 16);
    // The title only when its length byte and characters lie inside; a
    // length past the field's 31 characters reads the field.
    int32_t at = TitleOffsetOfDescription(type);
    // For example, with the title at 20 and size 25, a length byte of 4 fits (25 - 20 - 1 = 4),
    // but 5 leaves the title empty. A length byte of 200 is read as 31 and so needs a size of at
    // least 52. A bad title does not fail the whole description.
    if (at >= 0 && at < size) {
        int32_t length = std::min<int32_t>(data[at], kTitleFieldSize - 1);
        if (length <= size - at - 1) {
            out->title[0] = uint8_t(length);
            std::memcpy(out->title + 1, data + at + 1, size_t(length));
        }
    }
    return true;
}

bool ReadControlDescription(ResourceFile* file, ResType type, int16_t id, ControlDescription* out) {
    *out = ControlDescription{};
    // Id 0 means no description, so the file is not asked for it.
    if (!file || id == 0) return false;
    Handle resource = file->GetResource(type, id, nullptr);
    if (!resource) return false;
    int32_t size = file->GetResourceSize(resource);
    // The data is used only between lock and unlock. Parsing copies the bytes into out, so the
    // description outlives the released resource.
    auto* data = static_cast<const uint8_t*>(file->LockResource(resource));
    bool read = ParseControlDescription(data, size, type, out);
    file->UnlockResource(resource);
    file->ReleaseResource(resource);
    return read;
}

int16_t DescriptionField16(const ControlDescription& description, size_t offset) {
    // A field at offset 20 needs at least 22 bytes.
    if (description.bytes.size() < offset + 2) return 0;
    int16_t value;
    std::memcpy(&value, description.bytes.data() + offset, 2);
    return value;
}

ColorIcon* LoadControlIcon(GraphicsPort* port, ResourceFile* file, int16_t id) {
    if (!file || id == 0) return nullptr;
    auto* icon = new ColorIcon(port, file, id);
    // An icon without data is deleted here, so callers test only for null. An icon that is
    // returned was allocated with new and is no longer tracked here.
    if (icon->HasData()) return icon;
    delete icon;
    return nullptr;
}

// --- Construction ---

CommandControl::CommandControl(View* superview, int32_t commandId) : View(superview, nullptr) {
    BindCommand(commandId);
}

CommandControl::~CommandControl() {
    // Without this the command would go on notifying a deleted control.
    if (command) command->RemoveControl(this);
    command = nullptr;
}

ControlDescription CommandControl::BuildFromDescription(ResourceFile* file, ResType type, int16_t id,
                                                       int32_t commandId, int32_t defaultWidth,
                                                       int32_t defaultHeight) {
    // Bound before the description is read, so a control given an explicit id keeps its command
    // even when the description is missing.
    if (commandId) BindCommand(commandId);
    ControlDescription description;
    if (!ReadControlDescription(file, type, id, &description)) {
        MoveTo(0, 0, false);
        SetSize(defaultWidth, defaultHeight, false);
        return description;
    }
    // The stored id counts only when the caller passed 0.
    if (!commandId) BindCommand(description.commandId);
    MoveTo(description.x, description.y, false);
    // Negative sizes take the default as well as 0.
    SetSize(description.width > 0 ? description.width : defaultWidth,
            description.height > 0 ? description.height : defaultHeight, false);
    // The first byte is the length, so 0 means no title. The file resolves the stored text, which
    // may be a reference, and an empty result leaves the control's title alone.
    if (description.title[0]) {
        UnicodeString255 text;
        file->GetStringByReference(&text, description.title);
        if (text.GetLength() > 0) SetTitle(&text);
    }
    return description;
}

// --- Binding ---

void CommandControl::BindCommand(int32_t commandId) {
    // Leaves the old command first, so a control is never registered with two. Id 0 or an id no
    // superview knows leaves it unbound.
    if (command) command->RemoveControl(this);
    command = nullptr;
    if (commandId == 0) return;
    command = FindCommand(commandId);
    if (!command) return;
    command->AddControl(this);
    // Brings commandEnabled in line at once, since the command reports only later changes. No
    // redraw is forced.
    SetEnabledState(command->IsEnabled(), false);
}

int32_t CommandControl::GetCommandId() const { return command ? command->GetId() : 0; }

int32_t CommandControl::GetDrawState() {
    // An unbound control may still have commandEnabled set from its default or an earlier command,
    // so both are tested.
    if (!command || !commandEnabled) return kControlStateDisabled;
    return command->GetValueLong();
}

void CommandControl::CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort*) {
    // The pane part, as a pane copies itself.
    locationH = source->locationH;
    locationV = source->locationV;
    width = source->width;
    height = source->height;
    cursorId = source->cursorId;
    enabled = source->enabled;
    SetFocusMember(source->focusMember);
    id = source->id;
    appearanceIndex = source->appearanceIndex;
    visible = source->visible;
    hiddenByAncestor = source->hiddenByAncestor;
    SetSuperview(newSuperview);
    UpdateWindowOrigin(superview && superview->HasScrollOffset());
    if (source->title) SetTitle(source->title);
    // The source's command object itself: the copy's superviews need not
    // know the id.
    if (command) command->RemoveControl(this);
    // A source without a command leaves the copy unbound. Otherwise the copy registers itself, so
    // the shared command notifies both controls separately.
    command = source->command;
    if (command) {
        command->AddControl(this);
        SetEnabledState(command->IsEnabled(), false);
    }
}

// --- The control's operations ---

void CommandControl::EnsureValue() {
    if (command && !command->GetValue()) command->SetLongValue(nullptr, 0, false);
}

void CommandControl::GetValueInto(DataObject* target) {
    if (!command) {
        target->Clear();
        return;
    }
    // Makes sure there is a value to apply, so reading a control can itself give its command a
    // long 0.
    EnsureValue();
    command->ApplyValueTo(target);
}

// --- Pane overrides ---

void CommandControl::SetVisible(bool flag) {
    // An unchanged flag neither marks the value dirty nor redraws.
    if (bool(visible) == flag) return;
    View::SetVisible(flag);
    // Comes after the base call because the redraw tests the new visibility: hiding only marks the
    // value dirty, showing also refreshes.
    ValueChanged(false);
}

bool CommandControl::HandleMouseDown(EventRecord*) {
    // A disabled command is not performed: its controls show it refused.
    if (command && commandEnabled && superview) superview->HandleMessage(this, command->GetId(), 0);
    // Spent keeps Idle from raising a tip after the click; turned-off tips must stay off. The
    // click counts as handled even when the command was refused.
    if (tipState != kTipsDisabled) tipState = kTipSpent;
    return true;
}

bool CommandControl::CanBecomeTarget() {
    return visible && !hiddenByAncestor && commandEnabled && focusMember;
}

void CommandControl::DrawContent(GraphicsPort* port) {
    // Modes above 1 match neither branch and draw nothing.
    if (placeholderMode == 1)
        DrawNeutral(port);
    else if (placeholderMode == 0)
        DrawControl(port, GetDrawState());
}

void CommandControl::DrawControl(GraphicsPort*, int32_t) {}
void CommandControl::DrawNeutral(GraphicsPort*) {}

// --- The help-tip hover ---

void CommandControl::MouseEntered(EventRecord* event) {
    View::MouseEntered(event);
    if (tipState == kTipsDisabled) return;
    tipStart = Now();
    // Tips follow one another without a wait until the user acts again.
    TipManager* tips = GetTipManager();
    // Backdating makes the wait already over. With a delay of 30 at tick 1000, tipStart becomes
    // 970, and Idle finds 1000 - 970 = 30, which is not below the delay.
    if (tips && tips->GetTipFlag() == 0) tipStart -= HoverDelay();
    if (tipState != kTipShown) tipState = kTipArmed;
}

void CommandControl::MouseMovedWithin(EventRecord* event) {
    View::MouseMovedWithin(event);
    // Each move restarts the wait, so the pointer has to rest for the full delay; this also
    // cancels a backdated start.
    if (tipState == kTipArmed) tipStart = Now();
}

void CommandControl::MouseExited(EventRecord* event) {
    View::MouseExited(event);
    if (tipState == kTipsDisabled) return;
    if (tipState == kTipShown)
        if (TipManager* tips = GetTipManager()) tips->SetTipFlag(0);
    // Returning to idle also clears a spent state, so the next entry can arm a tip again.
    tipState = kTipIdle;
}

void CommandControl::Idle(bool busy) {
    View::Idle(busy);
    if (tipState == kTipArmed) {
        // These early returns leave the state armed, so a later Idle tries again.
        if (busy || !command) return;
        if (!superview || !superview->HandleMessage(this, kMessageMayShowTip, 0)) return;
        // Unsigned subtraction gives the right elapsed time even when the tick counter wraps or a
        // backdated start lies below 0.
        if (Now() - tipStart < HoverDelay()) return;
        UnicodeString255 text;
        command->GetTitle(&text);
        // With a key binding the tip reads "Title (shortcut)", otherwise just the title.
        if (KeyBinding* binding = FindKeyBinding(command->GetId())) {
            UnicodeString255 shortcut;
            binding->GetText(&shortcut);
            text.AppendText(" (", kAnsiKind);
            text.Append(&shortcut);
            text.AppendText(")", kAnsiKind);
        }
        if (text.GetLength() == 0) return;
        if (TipManager* tips = GetTipManager()) tips->ShowTip(&text, this, nullptr);
        tipState = kTipShown;
    } else if (tipState == kTipShown) {
        int32_t h, v;
        GetMouseLocation(&h, &v);
        TipManager* tips = GetTipManager();
        // Catches a pointer that is outside while the state still says shown. The location is
        // relative to the control, and its edges count as inside.
        if (h < 0 || h > width || v < 0 || v > height) {
            if (tips) tips->SetTipFlag(0);
            tipState = kTipIdle;
        } else if (Now() - tipStart > 10 * HoverDelay()) {
            if (tips) tips->SetTipFlag(0);
            tipState = kTipSpent;
        }
    }
}
