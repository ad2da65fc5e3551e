/*
 * Builds buttons, check boxes and menu buttons from resource descriptions, sizes them to their
 * titles and icons, and runs each mouse press to its end inside HandleMouseDown. A press loops
 * until the release, showing the pressed look while the pointer is inside, then settles the
 * command's value and, if the click counts, tells the superview through HandleMessage. Grouped
 * buttons also share a group command whose value is the command id of the selected button, and are
 * linked into a chain through previous and next. Copies borrow the icons or the menu of their
 * source, so the source has to outlive them.
 */
#include "framework/views/controls/Buttons.h"

#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/FontMenu.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PanelMenus.h"
#include "framework/graphics/ResourceMenu.h"
#include "framework/views/controls/Command.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ResType kButtonType = MakeFourCharCode("XBUT");
constexpr ResType kIconFamilyType = MakeFourCharCode("XIC#");
constexpr ResType kCheckType = MakeFourCharCode("XCHK");
constexpr ResType kMultiButtonType = MakeFourCharCode("XMBU");

// Element types and states of the looks that the buttons draw.
enum : int32_t {
    kElementMenuButton = 8,
    kElementButton = 9,
    kElementFlatButton = 10,
    kElementButtonLabel = 11,
};
// Looks beyond the plain values: pressed while on, pressed while mixed, disabled while on and
// disabled while mixed. They are handed to the drawing code and are not stored in a command's
// value.
constexpr int32_t kStateHeldOn = -99;
constexpr int32_t kStateMixedPressed = -97;
constexpr int32_t kStateDisabledOn = -95;
constexpr int32_t kStateDisabledMixed = -94;

uint8_t Field8(const ControlDescription& d, size_t offset) { return d.bytes.size() > offset ? d.bytes[offset] : 0; }
uint32_t Field32(const ControlDescription& d, size_t offset) {
    if (d.bytes.size() < offset + 4) return 0;
    uint32_t v;
    // Copied byte by byte because the offset into the vector need not be aligned for a 32-bit
    // read. The bytes are taken in the machine's own order.
    std::memcpy(&v, d.bytes.data() + offset, 4);
    return v;
}

// Selects the font in the port and leaves it selected. Without a port the width is 0, so a titled
// button then gets just its margins.
int32_t TitleWidth(GraphicsPort* port, StringObject* title, int32_t font) {
    if (!port || !title) return 0;
    port->SetStandardFont(font);
    return int32_t(port->GetStringWidth(title));
}
int32_t FontHeight(GraphicsPort* port, int32_t font) {
    if (!port) return 12;
    port->SetStandardFont(font);
    return port->GetFontHeight();
}

// Calls the body with the pointer's position in the pane's coordinates
// while the button stays down (at least once).
template <typename Body> void WhileStillDown(Pane* pane, Body body) {
    // The body runs before the button is asked about, so even the shortest click shows a pressed
    // look. The first flag lets the body act on that pass although nothing has changed yet.
    bool first = true;
    do {
        int32_t h = 0, v = 0;
        pane->GetMouseLocation(&h, &v);
        body(pane->ContainsLocalPoint(h, v), first);
        first = false;
    } while (TbxStillDown());
}

// The tracking methods call this once more after their loop, because the pointer may have moved
// between the last pass and the release.
bool PointerInside(Pane* pane) {
    int32_t h = 0, v = 0;
    pane->GetMouseLocation(&h, &v);
    return pane->ContainsLocalPoint(h, v);
}

// The framework-wide last grouped button copied, so that copying a tool bar
// rebuilds each group's chain in order.
ButtonControl*& LastCopiedGroupButton() {
    // Handed out by reference so that CopyFrom can both read and replace it. The destructor clears
    // it when the button it points to goes, or the next copy would be linked to a dead button.
    static ButtonControl* last = nullptr;
    return last;
}

} // namespace

// --- ButtonControl ---

ButtonControl::ButtonControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId,
                             int32_t commandId)
    : CommandControl(superview, 0) {
    ControlDescription d = BuildFromDescription(file, kButtonType, descriptionId, commandId, 60, 20);
    // Leaves the icons null and ownsIcons at 0, so the destructor has nothing to delete.
    if (!d.present) return;
    uint8_t flags = Field8(d, 56);
    autoRepeat = (flags & 0x80) != 0;
    toggles = (flags & 0x40) != 0;
    smallFont = (flags & 0x20) != 0;
    noFrame = (flags & 0x10) != 0;
    int16_t iconId = DescriptionField16(d, 52);
    int32_t w = 0, h = 0;
    // An icon from a family fills the button, while a single icon gets 4 extra each way: an icon
    // 20 wide gives 20 here and 24 in the other branch.
    if ((flags & 0x08) && iconId != 0) {
        uint8_t isRecord = 0;
        if (Handle family = file->GetResource(kIconFamilyType, iconId, &isRecord)) {
            const auto* ids = static_cast<const uint8_t*>(file->LockResource(family));
            int32_t size = ids ? file->GetResourceSize(family) : 0;
            // A family shorter than four ids reads its missing slots as 0: slot 3 needs 8 bytes.
            // The lambda reads through the locked pointer, so the resource must stay locked until
            // the last icon is loaded.
            auto idAt = [&](int32_t slot) {
                int16_t v = 0;
                if (size >= slot * 2 + 2) std::memcpy(&v, ids + slot * 2, 2);
                return v;
            };
            // The other three are loaded only if the normal icon is there, since drawing falls
            // back on it whenever one of them is missing.
            icon = LoadControlIcon(port, file, idAt(0));
            if (icon) {
                onIcon = LoadControlIcon(port, file, idAt(1));
                mixedIcon = LoadControlIcon(port, file, idAt(2));
                disabledIcon = LoadControlIcon(port, file, idAt(3));
                w = icon->width;
                h = icon->height;
            }
            file->UnlockResource(family);
            file->ReleaseResource(family);
        }
    } else if (iconId != 0) {
        icon = LoadControlIcon(port, file, iconId);
        if (icon) {
            w = icon->width + 4;
            h = icon->height + 4;
        }
    }
    ownsIcons = 1;
    int32_t font = smallFont ? 3 : 2;
    if (title && title->GetLength() > 0) {
        w += TitleWidth(port, title, 2) + 16;
        h = std::max(h, FontHeight(port, font) + 4);
    }
    // The described size is a minimum. A single icon 20 wide and a title 50 wide give 24 + 50 + 16
    // = 90, which wins over a described 60. If both are 0 the button still gets 16.
    w = std::max(w, d.width);
    h = std::max(h, d.height);
    SetSize(w > 0 ? w : 16, h > 0 ? h : 16, false);
}

ButtonControl::ButtonControl(View* superview, GraphicsPort* port, ColorIcon* ownIcon, StringObject* newTitle,
                             int32_t commandId)
    : CommandControl(superview, commandId) {
    icon = ownIcon;
    // The button takes over the icon passed in and deletes it, so the caller must not.
    ownsIcons = 1;
    int32_t w = icon ? icon->width + 4 : 0, h = icon ? icon->height + 4 : 0;
    if (newTitle && newTitle->GetLength() > 0) {
        SetTitle(newTitle);
        w += TitleWidth(port, title, 2) + 16;
        h = std::max(h, FontHeight(port, 2) + 4);
    }
    MoveTo(0, 0, false);
    SetSize(w > 0 ? w : 16, h > 0 ? h : 16, false);
}

ButtonControl::~ButtonControl() {
    groupCommand = nullptr;
    if (LastCopiedGroupButton() == this) LastCopiedGroupButton() = nullptr;
    // Closes the gap in the chain, touching a neighbour only if it still points back here. In a
    // ring of two, the other button ends up linked to itself, which the loops in TrackGroup take
    // as a ring of one.
    if (previous && previous->next == this) previous->next = next;
    if (next && next->previous == this) next->previous = previous;
    if (ownsIcons) {
        delete icon;
        delete onIcon;
        delete mixedIcon;
        delete disabledIcon;
    }
}

void ButtonControl::SetSmallFont(bool flag) {
    if (smallFont == flag) return;
    smallFont = flag;
    if (IsVisible()) Refresh(false);
}

int32_t ButtonControl::GetGroupCommandId() const { return groupCommand ? groupCommand->GetId() : 0; }

void ButtonControl::BindGroupCommand(int32_t groupId) {
    groupCommand = groupId ? FindCommand(groupId) : nullptr;
    // A group that already has a value keeps its selection. With buttons 101 and 102 bound in that
    // order, 101 sets the group's value to 101 and its own to 1; 102 then finds a value and
    // changes nothing.
    if (!groupCommand || groupCommand->GetValue()) return;
    // Objects made with new go with true here, while TrackGroup passes false with an object on its
    // stack. Keep that pairing.
    groupCommand->SetValue(nullptr, new FourByteValue(GetCommandId()), true, false);
    if (command) command->SetValue(nullptr, new FourByteValue(1), true, false);
}

void ButtonControl::EnsureValue() {
    if (command && !command->GetValue()) command->SetValue(nullptr, new FourByteValue(0), true, false);
}

int32_t ButtonControl::OwnValue() { return command ? command->GetValueLong() : 0; }

// The value object itself changes: the command tells no one.
void ButtonControl::SetOwnValue(int32_t value) {
    if (!command) return;
    EnsureValue();
    if (DataObject* object = command->GetValue()) object->SetLong(value, -1);
}

// The tracking loops do not return until the release, so a redraw put off until later would not
// show the press.
void ButtonControl::RedrawNow() {
    if (IsVisible()) Refresh(true);
}

bool ButtonControl::FollowPress(int32_t pressedValue, int32_t restingValue, bool repeat) {
    uint32_t pressTime = TbxTickCount();
    uint32_t repeatAfter = GetSystemEnvironment() ? GetSystemEnvironment()->GetDoubleClickTime() : 30;
    bool inside = false;
    WhileStillDown(this, [&](bool now, bool first) {
        // The value changes and the button is redrawn on the first pass and when the pointer
        // crosses the edge, not on every pass, which would draw the same look over and over.
        if (first || now != inside) {
            inside = now;
            SetOwnValue(inside ? pressedValue : restingValue);
            RedrawNow();
        }
        // With a double-click time of 30 and a press at tick 1000, the first pass inside sends a
        // message, the passes up to 1029 send none, and from 1030 on each pass inside sends one.
        if (repeat && inside && command && superview && (first || TbxTickCount() - pressTime >= repeatAfter))
            superview->HandleMessage(this, command->GetId(), 0);
    });
    return PointerInside(this);
}

// A push button keeps no new state: the value from before the press is put back however it ends.
// Needs no check for a missing command here, since HandleMouseDown makes it first.
bool ButtonControl::TrackMomentary() {
    EnsureValue();
    int32_t v = OwnValue();
    highlighted = 1;
    bool inside = FollowPress(kPressedValue, 0, autoRepeat != 0);
    SetOwnValue(v);
    highlighted = 0;
    RedrawNow();
    // An auto-repeat button has already sent its messages from inside the loop; answering true
    // would make HandleMouseDown send one more.
    return autoRepeat ? false : inside;
}

bool ButtonControl::TrackToggle() {
    EnsureValue();
    int32_t v = OwnValue();
    heldOn = v == 1;
    bool inside = FollowPress(kPressedValue, v, false);
    // Cleared before the final redraw, or a button just switched off would still be drawn as held.
    heldOn = 0;
    // A release inside turns 1 into 0 and anything else into 1; a release outside brings back the
    // old value.
    SetOwnValue(inside ? (v == 1 ? 0 : 1) : v);
    RedrawNow();
    return inside;
}

// Walks back to the start of an open chain. In a ring there is no start, so the walk stops before
// it comes round to this button and answers the one after it: from A in the ring A, B, C it passes
// C and ends at B.
ButtonControl* ButtonControl::First() {
    ButtonControl* first = this;
    while (first->previous && first->previous != this) first = first->previous;
    return first;
}

// Follows a press that may slide across the buttons of the group. If 101 is selected and the
// pointer goes from 101 to 103 before the release, 101 falls back to 1 on the way, 103 shows
// pressed, and then the group's value becomes 103, 103 gets 1 and 101 gets 0. Must be called with
// a group command set.
bool ButtonControl::TrackGroup() {
    ButtonControl* first = First();
    if (!groupCommand->GetValue()) groupCommand->SetValue(nullptr, new FourByteValue(first->GetCommandId()), true, false);
    // The step ends the loop at a null next or on return to the first button, so open chains and
    // rings both work. Each button needs a value object, because SetOwnValue changes the object in
    // place.
    for (ButtonControl* b = first; b; b = b->next == first ? nullptr : b->next) b->EnsureValue();
    int32_t groupValue = groupCommand->GetValueLong();
    ButtonControl* selected = nullptr;
    for (ButtonControl* b = first; b && !selected; b = b->next == first ? nullptr : b->next)
        if (b->GetCommandId() == groupValue) selected = b;
    // The button of the chain under the pointer whose command is enabled.
    auto under = [&]() -> ButtonControl* {
        for (ButtonControl* b = first; b; b = b->next == first ? nullptr : b->next)
            if (b->command && b->command->IsEnabled() && PointerInside(b)) return b;
        return nullptr;
    };
    ButtonControl* pressed = nullptr;
    bool started = false;
    do {
        ButtonControl* now = under();
        // Acts only when the pointer reaches another button or leaves them all. The one left
        // behind returns to its resting value, which is 1 for the selected button.
        if (!started || now != pressed) {
            if (pressed) {
                pressed->SetOwnValue(pressed == selected ? 1 : 0);
                pressed->RedrawNow();
            }
            if (now) {
                now->SetOwnValue(kPressedValue);
                now->RedrawNow();
            }
            pressed = now;
            started = true;
        }
    } while (TbxStillDown());
    ButtonControl* released = under();
    // The pointer may have left the pressed button after the last pass; without this it would stay
    // drawn as pressed.
    if (pressed && pressed != released) {
        pressed->SetOwnValue(pressed == selected ? 1 : 0);
        pressed->RedrawNow();
    }
    // Released over no enabled button of the group: the selection and the group's value stay as
    // they were.
    if (!released) return false;
    FourByteValue chosen(released->GetCommandId());
    groupCommand->SetValue(nullptr, &chosen, false, false);
    released->SetOwnValue(1);
    released->RedrawNow();
    if (selected && selected != released) {
        selected->SetOwnValue(0);
        selected->RedrawNow();
    }
    // A click on the button already selected does not count, so the superview hears nothing.
    return released != selected;
}

// Answers true even for a disabled button, so a click on it is used up. A group reports its own
// command id with the chosen button's id, other buttons report their command id with 0.
bool ButtonControl::HandleMouseDown(EventRecord*) {
    if (!enabled) return true;
    if (groupCommand) {
        if (TrackGroup() && groupCommand->GetValue() && superview)
            superview->HandleMessage(this, groupCommand->GetId(), groupCommand->GetValueLong());
    } else if (command && commandEnabled) {
        bool counts = toggles ? TrackToggle() : TrackMomentary();
        if (counts && superview) superview->HandleMessage(this, command->GetId(), 0);
    }
    if (tipState != kTipsDisabled) tipState = kTipSpent;
    return true;
}

void ButtonControl::MouseEntered(EventRecord* event) {
    CommandControl::MouseEntered(event);
    if (!flat) return;
    highlighted = 1;
    RedrawNow();
}

void ButtonControl::MouseExited(EventRecord* event) {
    CommandControl::MouseExited(event);
    if (!flat) return;
    highlighted = 0;
    RedrawNow();
}

void ButtonControl::CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port) {
    CommandControl::CopyFrom(newSuperview, source, port);
    // The source must really be a ButtonControl; the cast does not check.
    auto* button = static_cast<ButtonControl*>(source);
    smallFont = button->smallFont;
    toggles = button->toggles;
    autoRepeat = button->autoRepeat;
    noFrame = button->noFrame;
    flat = button->flat;
    icon = button->icon;
    onIcon = button->onIcon;
    mixedIcon = button->mixedIcon;
    disabledIcon = button->disabledIcon;
    ownsIcons = 0;
    if (button->groupCommand) {
        // The group is looked up again by its id from the copy's own place, rather than by taking
        // over the source's pointer.
        BindGroupCommand(button->groupCommand->GetId());
        ButtonControl*& last = LastCopiedGroupButton();
        // Relies on the buttons being copied in chain order. Copying 101, 102, 103 links each copy
        // to the one before, and the last, whose source has no next, clears the pointer so that
        // the following group starts a new chain.
        if (last && last->GetGroupCommandId() == GetGroupCommandId()) {
            last->next = this;
            previous = last;
        }
        last = button->next ? this : nullptr;
    }
}

void ButtonControl::DrawNeutral(GraphicsPort* port) {
    if (!noFrame) port->DrawStandardElement(kElementButton, 0, 0, 0, width, height, icon ? nullptr : title, 0);
    if (icon) {
        icon->MoveTo((width - icon->width) / 2, (height - icon->height) / 2);
        port->DrawColorIcon(icon, 0);
    }
}

void ButtonControl::DrawControl(GraphicsPort* port, int32_t state) {
    port->SetStandardFont(smallFont ? 3 : 2);
    int32_t s = state;
    // A held button that was on keeps a look of its own: 4 for the value 0 and the held-on look
    // for other values, the pressed one included.
    if (heldOn) s = s != 0 ? kStateHeldOn : 4;
    // Highlighting moves 0, 1 and 2 to 3, 4 and 5. Negative states, such as pressed and disabled,
    // stay as they are.
    if (highlighted && s >= 0 && s <= 2) s += 3;
    if (!icon) {
        port->DrawStandardElement(kElementButton, s, 0, 0, width, height, title, 0);
        return;
    }
    DrawIconAndTitle(port, s);
}

void ButtonControl::DrawIconAndTitle(GraphicsPort* port, int32_t s) {
    if (!noFrame) port->DrawStandardElement(flat ? kElementFlatButton : kElementButton, s, 0, 0, width, height, nullptr, 0);
    bool withTitle = title && title->GetLength() > 0;
    // With a title the icon is centred in a strip at the left, 4 wider than the normal icon, and
    // the label starts where the strip ends. Without one it is centred in the whole button.
    int32_t areaWidth = withTitle ? icon->width + 4 : width;
    // On and pressed icons move 1 right and down, held-on ones 2, so that they seem pushed in.
    int32_t shift = (s == 1 || s == 4 || s == kPressedValue) ? 1 : s == kStateHeldOn ? 2 : 0;
    auto place = [&](ColorIcon* shown) {
        shown->MoveTo((areaWidth - shown->width) / 2 + shift, (height - shown->height) / 2 + shift);
    };
    if (s == 2 || s == 5) {
        ColorIcon* shown = mixedIcon ? mixedIcon : icon;
        place(shown);
        // An icon made for the state is drawn plainly with 0. If the normal icon has to serve, the
        // port is asked to alter it: 1 for mixed here, 2 for disabled below.
        port->DrawColorIcon(shown, mixedIcon ? 0 : 1);
    } else if (s == kControlStateDisabled) {
        ColorIcon* shown = disabledIcon ? disabledIcon : icon;
        place(shown);
        port->DrawColorIcon(shown, disabledIcon ? 0 : 2);
    } else {
        ColorIcon* shown = (s == 1 || s == kPressedValue) && onIcon ? onIcon : icon;
        place(shown);
        port->DrawColorIcon(shown, 0);
    }
    if (withTitle)
        port->DrawStandardElement(kElementButtonLabel, s, icon->width + 4, 0, width - icon->width - 4, height, title, 0);
}

// --- CheckControl ---

CheckControl::CheckControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId,
                           int32_t commandId, int32_t kind)
    : CommandControl(superview, 0), elementKind(kind) {
    ControlDescription d = BuildFromDescription(file, kCheckType, descriptionId, commandId, 120, 20);
    if (!d.present) return;
    threeState = (Field8(d, 54) & 0x80) != 0;
    int32_t w = d.width;
    // A title 110 wide needs 134 and widens a described 120; a shorter one leaves the described
    // width.
    if (title && title->GetLength() > 0) w = std::max(w, TitleWidth(port, title, 2) + 24);
    SetSize(w > 0 ? w : 120, d.height > 0 ? d.height : 20, false);
}

void CheckControl::EnsureValue() {
    if (command && !command->GetValue()) command->SetValue(nullptr, new FourByteValue(0), true, false);
}

void CheckControl::DrawNeutral(GraphicsPort* port) {
    port->DrawStandardElement(elementKind, 0, 0, 0, width, height, title, 0);
}

void CheckControl::DrawControl(GraphicsPort* port, int32_t state) {
    if (state == kControlStateDisabled) {
        // The disabled state says nothing of the value, so it is read from the command again to
        // show a disabled box as on or mixed.
        int32_t value = command ? command->GetValueLong() : 0;
        state = value == 1 ? kStateDisabledOn : value == 2 ? kStateDisabledMixed : int32_t(kControlStateDisabled);
    }
    port->DrawStandardElement(elementKind, state, 0, 0, width, height, title, 0);
}

// One click takes a plain box from 0 to 1 and from 1 to 0, and a box with three states from 0 to 1
// to 2 to 0. A radio button without a third state stays at 1. Unlike a button, the command's value
// is not touched until the release.
bool CheckControl::HandleMouseDown(EventRecord*) {
    if (!enabled || !command || !commandEnabled) return true;
    EnsureValue();
    int32_t current = command->GetValueLong();
    int32_t pressed = kPressedValue, next = 1;
    if (current == 1) {
        pressed = kStateHeldOn;
        next = threeState ? 2 : KeepsCheckedOnClick() ? 1 : 0;
    } else if (current == 2) {
        pressed = kStateMixedPressed;
        next = 0;
    } else {
        // Any value other than 1 or 2 counts as off, for the look and for the comparison with the
        // next value.
        current = 0;
    }
    // The looks are drawn straight into the port while the button is held.
    auto drawNow = [this](int32_t state) {
        if (!IsVisible()) return;
        if (GraphicsPort* port = PreparePort()) {
            DrawControl(port, state);
            ReleasePort();
        }
    };
    bool inside = false;
    WhileStillDown(this, [&](bool now, bool first) {
        if (first || now != inside) {
            inside = now;
            drawNow(inside ? pressed : current);
        }
    });
    if (PointerInside(this)) {
        drawNow(next);
        // A click on a radio button that is already on changes nothing and sends no message.
        if (next != current) {
            command->SetLongValue(this, next, false);
            if (superview) superview->HandleMessage(this, command->GetId(), 0);
        }
    } else {
        drawNow(current);
    }
    if (tipState != kTipsDisabled) tipState = kTipSpent;
    return true;
}

void CheckControl::CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port) {
    CommandControl::CopyFrom(newSuperview, source, port);
    auto* check = static_cast<CheckControl*>(source);
    threeState = check->threeState;
    elementKind = check->elementKind;
}

// --- MultiButtonControl ---

MultiButtonControl::MultiButtonControl(View* superview, GraphicsPort* port, ResourceFile* file,
                                       int16_t descriptionId, int32_t commandId)
    : CommandControl(superview, 0) {
    ControlDescription d;
    if (!ReadControlDescription(file, kMultiButtonType, descriptionId, &d)) {
        // Without a description the command can still be bound, so the control works with its
        // command but opens no menu.
        if (commandId) BindCommand(commandId);
        return;
    }
    // An id given by the caller wins over the one in the description.
    BindCommand(commandId ? commandId : d.commandId);
    if (d.title[0]) {
        UnicodeString255 text;
        file->GetStringByReference(&text, d.title);
        if (text.GetLength() > 0) SetTitle(&text);
    }
    int32_t h = 14;
    if (port) {
        // The title is measured in the control's own look, and the port's previous look is put
        // back afterwards so that later drawing is not affected.
        int16_t previousLook = port->SetAppearance(GetEffectiveAppearanceIndex());
        port->SetStandardFont(1);
        MacString255 space;
        space.SetFromMacText(" ");
        // Four spaces serve as margins, so they grow with the font: spaces of 4 and a title of 50
        // give 66.
        naturalWidth = int16_t(4 * port->GetStringWidth(&space) + (title ? port->GetStringWidth(title) : 0));
        h = port->GetFontHeight() + 2;
        port->SetAppearance(previousLook);
    }
    MoveTo(0, 0, false);
    SetSize(naturalWidth, h, false);
    int32_t id = GetCommandId();
    // A description too short for this field reads 0, which matches no kind and leaves the button
    // without a menu.
    switch (Field32(d, 56)) {
    case MakeFourCharCode("FNTT"): menu = new FontMenu(this, id, false); break;
    case MakeFourCharCode("FONT"): menu = new FontMenu(this, id, true); break;
    // The panels are the button's own, bound to its command like the other kinds.
    case MakeFourCharCode("HCOL"): menu = new ColorMenu(static_cast<Pane*>(this), id); break;
    case MakeFourCharCode("HPAT"): menu = new PatternMenu(static_cast<Pane*>(this), id); break;
    case MakeFourCharCode("TEXT"): menu = new ResourceMenu(this, file, DescriptionField16(d, 60), port); break;
    default: break;
    }
    if (menu) {
        menu->SetSmall(true);
        ownsMenu = 1;
    }
}

MultiButtonControl::~MultiButtonControl() {
    if (ownsMenu) delete menu;
}

int32_t MultiButtonControl::GetClassCode() { return int32_t(kMultiButtonType); }

void MultiButtonControl::SetAppearanceIndex(int16_t index) {
    CommandControl::SetAppearanceIndex(index);
    if (menu) menu->SetLook(index);
}

void MultiButtonControl::SetOrientation(uint8_t newOrientation) {
    if (newOrientation == orientation) return;
    orientation = newOrientation;
    int32_t w = naturalWidth;
    if ((orientation <= 1 || orientation == 3) && superview) w = superview->width - 8;
    // Stretching never makes the control narrower than its title needs. With a natural width of
    // 66, a superview 120 wide gives 112, and one 60 wide gives 66 rather than 52.
    w = std::max<int32_t>(w, naturalWidth);
    if (w != width) SetSize(w, height, true);
}

void MultiButtonControl::GetPopupPoint(int32_t* h, int32_t* v) {
    GetScreenLocation(h, v);
    if (orientation <= 1 || orientation == 3) *h += width;
    else *v += height;
}

// Shows the pressed look first, since TrackPopup holds control while the menu is open, and goes
// back to 0 afterwards. It sends no message of its own.
bool MultiButtonControl::HandleMouseDown(EventRecord*) {
    if (!command) return true;
    command->SetLongValue(nullptr, kPressedValue, false);
    Refresh(true);
    if (menu) {
        int32_t h = 0, v = 0;
        GetPopupPoint(&h, &v);
        menu->TrackPopup(h, v);
    }
    // The command is tested again because the menu has been tracked in between.
    if (command) command->SetLongValue(nullptr, 0, false);
    Refresh(true);
    return true;
}

void MultiButtonControl::CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port) {
    CommandControl::CopyFrom(newSuperview, source, port);
    auto* multi = static_cast<MultiButtonControl*>(source);
    // The copy opens the source's own menu and does not delete it, so a new look set on the copy
    // reaches that shared menu as well. The orientation is not copied here, so the copy waits for
    // its own SetOrientation.
    menu = multi->menu;
    ownsMenu = 0;
    naturalWidth = multi->naturalWidth;
}

void MultiButtonControl::DrawNeutral(GraphicsPort* port) {
    port->DrawStandardElement(kElementMenuButton, 0, 0, 0, width, height, title, 0);
}

void MultiButtonControl::DrawControl(GraphicsPort* port, int32_t state) {
    port->DrawStandardElement(kElementMenuButton, state, 0, 0, width, height, title, 0);
}
