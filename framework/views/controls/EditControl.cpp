/*
 * Runs a text box whose editing pane is created on gaining the focus and deleted on losing it.
 * BecomeTarget makes the pane and fills it from the command, mouse and key events are forwarded to
 * it, and Commit copies its text into the command's value and asks the superview to accept it.
 * ResignTarget drops the pane without committing, so whoever moves the focus has to call
 * CanResignTarget, which runs Commit, first. As textPane may be null, the box can also be drawn
 * straight from the command.
 */
#include "framework/views/controls/EditControl.h"

#include "framework/foundation/DataObject.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/text/EntryFilters.h"
#include "framework/views/text/TextPane.h"

#include <cstring>

namespace {

constexpr ResType kEditType = MakeFourCharCode("XEDT");
constexpr int32_t kElementTextBox = 4;
constexpr int32_t kStandardFont = 5;
constexpr int32_t kFilterKindOffset = 54;

} // namespace

int16_t DescriptionShort(const ControlDescription& d, size_t offset) {
    // A field at 54 needs 56 bytes, so a 55-byte description reads as 0.
    if (d.bytes.size() < offset + 2) return 0;
    int16_t v;
    // The copy works at an unaligned offset; no bytes are swapped, so they must already be in the
    // host's order.
    std::memcpy(&v, d.bytes.data() + offset, 2);
    return v;
}

// --- Edit-control helpers shared with the pop-ups ---

CharFilter* NewDescribedFilter(const ControlDescription& description, size_t offset) {
    return NewFilterOfKind(DescriptionShort(description, offset));
}

// The old value wins over the fallback. An existing string is left untouched, so calling this
// repeatedly is harmless.
void EnsureStringValue(CommandControl* control, DataObject* fallback) {
    Command* command = control->GetCommand();
    if (!command || command->GetStringValue()) return;
    auto* text = new UnicodeString255;
    if (DataObject* old = command->GetValue()) text->SetFromValue(old, -1);
    else if (fallback) text->SetFromValue(fallback, -1);
    command->SetValue(control, text, true, false);
}

// --- EditControl ---

EditControl::EditControl(View* superview, GraphicsPort*, ResourceFile* file, int16_t descriptionId, int32_t commandId)
    : CommandControl(superview, 0) {
    valueDirty = 1;
    ControlDescription d = BuildFromDescription(file, kEditType, descriptionId, commandId, width, height);
    id = descriptionId;
    // Inside the constructor this binds to this class's SetFocusMember, which also sets cursorId.
    SetFocusMember(true);
    if (d.present) filter = NewDescribedFilter(d, kFilterKindOffset);
}

// The pane goes first because it borrows the filter deleted next.
EditControl::~EditControl() {
    DisposeSubviews();
    delete filter;
}

// Takes ownership of newFilter. Passing the current filter again must not delete it, as it is
// stored and lent out right afterwards.
void EditControl::SetFilter(CharFilter* newFilter) {
    if (filter != newFilter) delete filter;
    filter = newFilter;
    if (textPane) textPane->SetFilter(filter, false);
}

// Dereferences textPane unchecked, so a pane must exist.
void EditControl::ShowValueInPane() {
    UnicodeString255 text;
    if (command) command->ApplyValueTo(&text);
    textPane->SetValueText(&text);
}

void EditControl::CreateTextPane() {
    // A control of 100 by 20 gets a pane of 96 by 16. SetSize repeats this arithmetic, so change
    // both together.
    RectShape frame(2, 2, width - 4, height - 4);
    textPane = new TextPane(this, &frame);
    textPane->SetModified(false);
    textPane->SetFilter(filter, false);
    ShowValueInPane();
    textPane->Refresh(true);
}

void EditControl::DisposeSubviews() {
    if (!textPane) return;
    TextPane* pane = textPane;
    // The pane resigns while textPane still names it, so HandleMessage recognises its resignation
    // message and keeps it from the focus group.
    pane->ResignTarget(nullptr);
    // Cleared before the delete, so that nothing called during destruction reaches the dying pane
    // through the control.
    textPane = nullptr;
    delete pane;
}

void EditControl::EnsureValue() { EnsureStringValue(this, nullptr); }

bool EditControl::Commit() {
    if (tipState != kTipsDisabled) tipState = kTipSpent;
    if (!command || !textPane || !textPane->IsModified()) return true;
    // The value may be of another type; without this GetStringValue would return null and the
    // typed text would not be offered.
    EnsureValue();
    auto* value = command->GetStringValue();
    if (!value) return true;
    UnicodeString255 old, typed;
    old.CopyFrom(value);
    textPane->GetValueText(&typed);
    // Into the command directly: the supervisors see the new text, the
    // other controls hear of it only once it is accepted.
    value->CopyFrom(&typed);
    // Without a superview nobody can accept, which counts as a rejection.
    bool accepted = superview && superview->HandleMessage(this, command->GetId(), 0);
    if (accepted) {
        // Read back from the command, because the superviews may have altered the value while
        // accepting it.
        ShowValueInPane();
        textPane->SetModified(false);
        return true;
    }
    // The string is fetched anew, as handling the message may have replaced the value object. With
    // old text 12 and typed text 99, the command returns to 12 while the box keeps 99.
    if (auto* current = command->GetStringValue()) current->CopyFrom(&old);
    textPane->SetValueText(&typed);
    // Still marked as modified, so the next Commit offers the text again instead of returning true
    // at once.
    textPane->SetModified(true);
    textPane->BecomeTarget();
    return false;
}

// --- Pane overrides ---

void EditControl::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    CommandControl::SetSize(newWidth, newHeight, redraw);
    if (textPane) textPane->SetSize(width - 4, height - 4, redraw);
}

// Mode 1 draws an empty box, mode 0 the live one, and other modes draw nothing.
void EditControl::DrawContent(GraphicsPort* port) {
    port->SetStandardFont(kStandardFont);
    if (placeholderMode == 1) {
        port->DrawStandardElement(kElementTextBox, 0, 0, 0, width, height, nullptr, 0);
    } else if (placeholderMode == 0) {
        if (command && commandEnabled) {
            if (textPane) {
                // With a pane the text is the pane's to show, so the box itself is drawn without
                // any; a changed value must be pushed into the pane first.
                if (valueDirty) ShowValueInPane();
                port->DrawStandardElement(kElementTextBox, 0, 0, 0, width, height, nullptr, 0);
            } else {
                UnicodeString255 text;
                command->ApplyValueTo(&text);
                port->DrawStandardElement(kElementTextBox, 0, 0, 0, width, height, &text, 0);
            }
        } else {
            port->DrawStandardElement(kElementTextBox, kControlStateDisabled, 0, 0, width, height, nullptr, 0);
        }
    }
    valueDirty = 0;
}

void EditControl::SetVisible(bool flag) {
    if (bool(visible) == flag) return;
    CommandControl::SetVisible(flag);
    if (isTarget) {
        // Hidden, the control lets the focus go without committing.
        isTarget = 0;
        // The qualified call skips the handlers of this class and CommandControl.
        Pane::HandleMessage(this, kMessageResignedTarget, 0);
    }
}

bool EditControl::HandleMouseDown(EventRecord* event) {
    if (!focusMember || !enabled || !commandEnabled) return true;
    // The request reaches the focus group, which refuses if the present target cannot commit. On
    // success BecomeTarget has run and made the pane, so textPane is tested only afterwards.
    if (!isTarget) isTarget = HandleMessage(this, kMessageRequestTarget, 0);
    if (!textPane || !isTarget) return true;
    // Shifting a copy leaves the caller's record intact. With the pane at (2, 2), a click at (30,
    // 10) arrives as (28, 8).
    EventRecord inner = *event;
    inner.x -= textPane->locationH;
    inner.y -= textPane->locationV;
    return textPane->HandleMouseDown(&inner);
}

int32_t EditControl::HandleKeyDown(void* keyEvent) {
    auto* key = static_cast<KeyEvent*>(keyEvent);
    if (placeholderMode != 0 || !isTarget || !IsVisible() || !textPane || !key) return 1;
    if (tipState != kTipsDisabled) tipState = kTipSpent;
    int32_t answer = textPane->HandleKeyDown(key);
    if (answer != 0) {
        // Leaving by this key (Tab, Return...) commits even unchanged text.
        textPane->SetModified(true);
        // An answer of 1 lets FocusGroup::HandleKey go on to its Tab handling, whose
        // CanResignTarget call leads to Commit.
        return answer;
    }
    // The result of Commit is not needed: the focus stays here whether the text is accepted or
    // not.
    if (!key->IsCtrlDown() && (key->keyCode == kKeyReturn || key->keyCode == kKeyEnter) && textPane->IsModified())
        Commit();
    return 0;
}

bool EditControl::BecomeTarget() {
    bool answer = CommandControl::BecomeTarget();
    if (!textPane) {
        CreateTextPane();
        // The new pane was just filled, so the next draw need not refill it.
        valueDirty = 0;
    }
    textPane->BecomeTarget();
    textPane->SelectAll();
    return answer;
}

// Uncommitted text is lost with the pane here.
bool EditControl::ResignTarget(Pane* next) {
    bool answer = CommandControl::ResignTarget(next);
    DisposeSubviews();
    ValueChanged(false);
    return answer;
}

bool EditControl::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    if (textPane && sender == textPane) {
        // The pane's targeting is the control's own business: the group
        // knows only the control.
        if (code == kMessageBecameTarget || code == kMessageResignedTarget) return true;
        // However the pane goes (a closing window deletes subviews), the
        // control forgets it.
        if (code == kMessagePaneDestroyed) textPane = nullptr;
    } else if (textPane && code >= 1 && code <= 7) {
        // These codes stop at the pane and do not reach the base class.
        return textPane->HandleMessage(sender, code, argument);
    }
    return CommandControl::HandleMessage(sender, code, argument);
}

void EditControl::SetFocusMember(bool flag) {
    CommandControl::SetFocusMember(flag);
    cursorId = flag ? 1 : 0;
}

Pane* EditControl::Clone(View* newSuperview, GraphicsPort* port) {
    // No file is given, so the state comes from CopyFrom; the copy gets its own pane when it
    // becomes the target.
    auto* copy = new EditControl(newSuperview, port, nullptr, 0, 0);
    copy->CommandControl::CopyFrom(newSuperview, this, port);
    return copy;
}

int32_t EditControl::GetEditCommandFlags() { return textPane ? textPane->GetEditCommandFlags() : 0; }

bool EditControl::AcceptsDataType(uint32_t type) { return textPane && textPane->AcceptsClipboardType(type); }

// True only while a pane holds modified text.
bool EditControl::HasEditCommandState() { return textPane && textPane->IsModified(); }
