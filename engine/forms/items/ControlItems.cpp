/*
 * Presents toolbox controls as dialog items: check boxes, push buttons, radio buttons and scroll
 * bars share one base that holds the control handle and forwards values to it. Create must succeed
 * before an item has a control; until then the value methods give fixed answers or do nothing. A
 * click on a button runs from TrackClick to Hit, which stores a new value where the kind has one
 * and sends the command to the owner. A scroll bar sends no command: it proposes a value to its
 * target item and takes it only when the target agrees.
 */
#include "engine/forms/items/DialogItems.h"
#include "engine/forms/items/ItemDrawing.h"

#include "engine/forms/lists/HierLists.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Dialogs.h"

// --- Port state ---

void SavePortState(PortState* state) {
    GrafPtr port;
    TbxGetPort(&port);
    *state = PortState{};
    // The state was cleared just above, so without a port the caller still gets defined default
    // values.
    if (!port) return;
    state->font = port->txFont;
    state->size = port->txSize;
    state->face = uint8_t(port->txFace);
    // Text mode 1 stands unless the port's text target supplies a mode of its own.
    state->mode = 1;
    PortTextTarget target;
    if (TbxPortTextTarget(target) && target.textMode) state->mode = *target.textMode;
    TbxGetPortColors(port, &state->foreColor, &state->backColor);
    state->procs = TbxGetPortGrafProcs(port);
}

void RestorePortState(const PortState* state) {
    GrafPtr port;
    TbxGetPort(&port);
    if (!port) return;
    TbxTextFont(state->font);
    TbxTextSize(state->size);
    TbxTextFace(state->face);
    TbxTextMode(state->mode);
    TbxRGBForeColor(&state->foreColor);
    TbxRGBBackColor(&state->backColor);
    TbxSetPortGrafProcs(port, static_cast<QDProcs*>(state->procs));
}

// --- ValueItem ---

ValueItem::ValueItem() {
    acceptsFocus = 0;
    showsFocusRing = 0;
}

ValueItem::~ValueItem() {
    // Disposing a window disposes its controls too, so the handle may already be dead here; only
    // one the toolbox still knows is disposed.
    if (control && TbxIsControl(control)) TbxDisposeControl(control);
}

bool ValueItem::Create(const uint8_t* title, const ItemStyle*) {
    static const uint8_t kNoTitle[1] = {0};
    // The range is 0 to 1 and the start value 0, which suits an on/off button. The bounds must be
    // set before this, as Init does.
    control = TbxNewControl(GetWindow(), &bounds, title ? title : kNoTitle, true, 0, 0, 1, GetProcID(), 0);
    return control != 0;
}

void ValueItem::DrawContent() {
    GrafPtr port;
    TbxGetPort(&port);
    // The erase goes to the current port but the control draws in its owner window, so nothing is
    // drawn unless the two are the same.
    if (!control || !TbxIsControl(control) || TbxDerefAs<ControlRecord>(control)->contrlOwner != port) return;
    PortState state;
    SaveDrawState(&state);
    TbxEraseRect(&bounds);
    TbxDraw1Control(control);
    RestoreDrawState(&state);
}

void ValueItem::TrackClick(Point* point, uint16_t modifiers, bool released) {
    if (released || !control) return;
    // The toolbox follows the mouse itself until the button is released, so the owner's tracked
    // item is cleared first.
    if (owner) owner->ClearTrackedItem();
    PortState state;
    SaveDrawState(&state);
    lastPart = TbxTrackControl(control, *point, nullptr);
    RestoreDrawState(&state);
    // Part 0 means the mouse was released outside the control's part, and the click then has no
    // effect.
    if (lastPart != 0) Hit(*point, modifiers);
}

// The control redraws itself when its highlight changes, so the redraw flag is ignored and nothing
// is invalidated.
void ValueItem::SetEnabled(bool flag, bool) {
    PortState state;
    SaveDrawState(&state);
    enabled = flag ? 1 : 0;
    if (control) TbxHiliteControl(control, flag ? 0 : kControlInactive);
    RestoreDrawState(&state);
}

void ValueItem::SetBounds(const Rect* rect, bool redraw) {
    if (rect->top == bounds.top && rect->left == bounds.left && rect->bottom == bounds.bottom &&
        rect->right == bounds.right)
        return;
    if (control) {
        // The control is moved and sized inactive, so it does not draw at
        // its old place meanwhile.
        bool active = TbxDerefAs<ControlRecord>(control)->contrlHilite == 0;
        SetListScrollBarActive(control, false, false);
        if (rect->top != bounds.top || rect->left != bounds.left) TbxMoveControl(control, rect->left, rect->top);
        int16_t width = int16_t(rect->right - rect->left), height = int16_t(rect->bottom - rect->top);
        if (width != bounds.right - bounds.left || height != bounds.bottom - bounds.top)
            TbxSizeControl(control, width, height);
        // Puts back the state found before the move: a control that was inactive stays inactive.
        SetListScrollBarActive(control, active, false);
    }
    // Comes last because it overwrites bounds, which the comparisons above still need as the old
    // place.
    DialogItem::SetBounds(rect, redraw);
}

bool ValueItem::GetOpaqueRegion(Handle) { return false; }

void ValueItem::SetValue(int32_t value) {
    if (!control) return;
    PortState state;
    SaveDrawState(&state);
    // Control values are 16 bits wide, so callers must stay within -32768 to 32767.
    TbxSetControlValue(control, int16_t(value));
    RestoreDrawState(&state);
}

int32_t ValueItem::GetValue() { return control ? TbxGetControlValue(control) : -1; }
void ValueItem::SetCommand(int32_t code) { command = code; }
int32_t ValueItem::GetCommand() { return command; }
Handle ValueItem::GetControl() { return control; }

bool ValueItem::Hit(Point, uint16_t) {
    if (owner) owner->HandleCommand(command, GetValue(), reinterpret_cast<intptr_t>(this));
    return true;
}

int32_t ValueItem::GetMin() { return control ? TbxGetControlMinimum(control) : 0; }
int32_t ValueItem::GetMax() { return control ? TbxGetControlMaximum(control) : 0; }

// Sets the look's background colour for the control's drawing. Each call needs a matching
// RestoreDrawState while the same port is current.
void ValueItem::SaveDrawState(PortState* state) {
    SavePortState(state);
    RGBColor back;
    GetLookBackgroundColor(&back);
    TbxRGBBackColor(&back);
}

void ValueItem::RestoreDrawState(const PortState* state) { RestorePortState(state); }

// --- The three buttons ---

CheckBoxItem::CheckBoxItem() { typeCode = MakeFourCharCode("chck"); }
int16_t CheckBoxItem::GetProcID() { return kCheckBoxWindowFontProc; }

void CheckBoxItem::SetValue(int32_t value) {
    // A program may set the mixed state (2); the control keeps what it is
    // given only within its maximum.
    if (control && value > TbxGetControlMaximum(control)) TbxSetControlMaximum(control, int16_t(value));
    ValueItem::SetValue(value);
}

bool CheckBoxItem::Hit(Point point, uint16_t modifiers) {
    // Each state but 1 turns on: 0 and the mixed 2 become 1, and 1 becomes 0. The value is stored
    // before the base Hit, which reads it back to send to the owner.
    ValueItem::SetValue(GetValue() != 1 ? 1 : 0);
    return ValueItem::Hit(point, modifiers);
}

PushButtonItem::PushButtonItem() { typeCode = MakeFourCharCode("push"); }
int16_t PushButtonItem::GetProcID() { return kPushButtonWindowFontProc; }

RadioButtonItem::RadioButtonItem() { typeCode = MakeFourCharCode("rdio"); }
int16_t RadioButtonItem::GetProcID() { return kRadioButtonWindowFontProc; }

bool RadioButtonItem::Hit(Point point, uint16_t modifiers) {
    // A click selects and never clears; other buttons of a group are not touched here.
    ValueItem::SetValue(1);
    return ValueItem::Hit(point, modifiers);
}

// --- ScrollBarItem ---

ScrollBarItem::ScrollBarItem() { typeCode = MakeFourCharCode("vScr"); }
int16_t ScrollBarItem::GetProcID() { return kScrollBarProc; }

bool ScrollBarItem::Create(const uint8_t* title, const ItemStyle*) {
    // Callers compare these codes as they stand: a bar at least as high as
    // wide is "hScr".
    int32_t height = bounds.bottom - bounds.top, width = bounds.right - bounds.left;
    typeCode = MakeFourCharCode(height >= width ? "hScr" : "vScr");
    static const uint8_t kNoTitle[1] = {0};
    // The range starts as 0 to 0; SetRange or SetRangeAndPage gives the bar something to scroll
    // through.
    control = TbxNewControl(GetWindow(), &bounds, title ? title : kNoTitle, true, 0, 0, 0, kScrollBarProc, 0);
    if (!control) return false;
    // Leads ScrollBarAction from the bare control handle back to this item.
    TbxSetCRefCon(control, reinterpret_cast<intptr_t>(this));
    return true;
}

namespace {
void ScrollBarAction(Handle control, int16_t part) {
    auto* bar = reinterpret_cast<ScrollBarItem*>(TbxGetCRefCon(control));
    // The toolbox calls this repeatedly while the mouse is held. Only arrow and page parts pass,
    // so the 0 sent when the mouse has left the part scrolls nothing.
    if (bar && part >= kInUpButton && part <= kInPageDown) bar->ScrollByPart(part);
}
} // namespace

void ScrollBarItem::TrackClick(Point* point, uint16_t, bool released) {
    if (released || !control) return;
    if (owner) owner->ClearTrackedItem();
    lastPart = TbxTestControl(control, *point);
    if (lastPart == kInThumb) {
        int32_t old = GetValue();
        // The thumb is dragged without an action routine, so the target hears of it once, after
        // the release, with the old and the new value.
        if (TbxTrackControl(control, *point, nullptr) == 0 || !target) return;
        int32_t value = GetValue();
        // The target may alter the value through the pointer; if it answers false, the control
        // keeps the position the drag gave it.
        if (target->ScrollBarChanged(kInThumb, old, &value, target->horizontalBar == this)) SetValue(value);
        return;
    }
    TbxTrackControl(control, *point, &ScrollBarAction);
}

void ScrollBarItem::Activate(bool) {}

int32_t ScrollBarItem::GetMin() { return ValueItem::GetMin(); }
int32_t ScrollBarItem::GetMax() { return ValueItem::GetMax(); }

void ScrollBarItem::SetScrollTarget(DialogItem* item) { target = item; }

void ScrollBarItem::SetRangeAndPage(int32_t minimum, int32_t maximum, int32_t visible) {
    if (!control) return;
    TbxSetCtlMaxAndPage(control, int16_t(maximum), int16_t(visible));
    TbxSetControlMinimum(control, int16_t(minimum));
}

void ScrollBarItem::SetRange(int32_t minimum, int32_t maximum) {
    if (!control) return;
    TbxSetControlMaximum(control, int16_t(maximum));
    TbxSetControlMinimum(control, int16_t(minimum));
}

void ScrollBarItem::ScrollByPart(int16_t part) {
    if (!target) return;
    int32_t current = GetValue(), value = current;
    int16_t reported = part;
    switch (part) {
    // Jumps to either end are reported as thumb moves, since they name an exact position and not a
    // step.
    case 1:
        value = GetMin();
        reported = kInThumb;
        break;
    case 2:
        value = GetMax();
        reported = kInThumb;
        break;
    case kInUpButton:
        // At the limit the target is not asked: with minimum 0 and current value 0 this returns at
        // once.
        if (GetMin() >= current) return;
        value = current - 1;
        break;
    case kInDownButton:
        if (current >= GetMax()) return;
        value = current + 1;
        break;
    // The current value goes out unchanged; the target works out the page and writes the new
    // value.
    case kInPageUp:
    case kInPageDown: break;
    default: reported = 0; break;
    }
    if (target->ScrollBarChanged(reported, current, &value, target->horizontalBar == this)) SetValue(value);
}
