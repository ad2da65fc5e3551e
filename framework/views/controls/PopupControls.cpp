/*
 * A control shows a command's value in a text box with an arrow button and opens a list of items
 * from which the value is chosen. While the list is open, TrackMenu runs its own event loop: two
 * window procedure hooks record buttons and paints or turn keys into key events, and the loop acts
 * on what they left in one shared record. The list pane moves the current item of the array held
 * by the command and sends messages up to the control, which ends the loop or takes the item's
 * text. PopUp then either puts the earlier value back or hands the choice to the superview. Since
 * the control can be deleted while its loop runs, each step that lets other code in is followed by
 * a look at the shared record before members are used again.
 */
#include "framework/views/controls/PopupControls.h"

#include "framework/foundation/Collation.h"
#include "framework/foundation/DataObject.h"
#include "framework/foundation/DynamicArray.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/EditControl.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/scrolling/ScrollingView.h"
#include "framework/views/text/EntryFilters.h"
#include "framework/views/text/TextPane.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ResType kDropDownType = MakeFourCharCode("XDRP");
constexpr int32_t kElementTextCell = 3;
constexpr int32_t kElementTextBox = 4;
constexpr int32_t kElementArrowButton = 30;
constexpr int32_t kStatePressed = -100;
constexpr int32_t kStandardFont = 5;
constexpr int32_t kListBackgroundColor = 27;
constexpr int32_t kTypeAheadPause = 14;
// A toolbox event mask has one bit for each event kind, at the position of the kind's number.
constexpr int16_t kFlushMask = (1 << kMouseDown) | (1 << kKeyDown) | (1 << kKeyUp);

// The 'XDRP' layout past the shared header.
constexpr size_t kFilterKindAt = 56, kItemKindAt = 58, kVisibleRowsAt = 62, kFlagsAt = 63, kCountAt = 64;
// Each item is a 64-byte Pascal field, a length byte and up to 63 characters, and the next one
// starts 66 bytes on: item 1 at 68, item 2 at 134.
constexpr size_t kFirstItemAt = 68, kItemStride = 66, kItemTextSize = 64;

// Ticks, or a constant 0 without an environment, in which case every interval measured here is 0.
uint32_t Now() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetTicks() : 0;
}

HostBridge* Bridge() { return GetHostBridge(); }

// The one open pop-up and what its loop took over.
struct OpenPopupRecord {
    PopupControl* control = nullptr;
    win32::HWND mainWindow = nullptr, listWindow = nullptr;
    win32::WNDPROC savedMain = nullptr, savedList = nullptr;
    win32::HWND savedCapture = nullptr, savedFocus = nullptr;
    bool buttonDown = false;
    bool paintRequested = false;
};

// The record stays at one address and is reset by assignment, so the reference TrackMenu holds
// through its loop remains valid after EndTracking has cleared it, and can still be compared with
// the control.
OpenPopupRecord& Open() {
    static OpenPopupRecord record;
    return record;
}

// A key event for the open pop-up, as its hooks make them.
int32_t SendKey(char16_t character, uint16_t code) {
    // The answer follows HandleKeyDown: 0 for a key that was used, 1 for one that was not, which
    // is also the answer when no list is open. The event carries no modifiers.
    PopupControl* control = Open().control;
    if (!control) return 1;
    KeyEvent key(character, code, false, false, false);
    return control->HandleKeyDown(&key);
}

win32::LRESULT MainWindowHook(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
    // The saved procedure is read before the key is sent, so the message can still be passed on
    // whatever the key does to the record. The application's activation and its deactivation both
    // send Escape, which cancels the list.
    win32::WNDPROC saved = Open().savedMain;
    if (message == win32::WM_ACTIVATEAPP) SendKey(0, kKeyEscape);
    return win32::CallWindowProcA(saved, window, message, wParam, lParam);
}

// A result of 0 means the key has no meaning for the list; the hook then leaves it to the default
// window procedure.
uint16_t ListKeyCode(win32::WPARAM virtualKey) {
    switch (virtualKey) {
    case win32::VK_RETURN: return kKeyReturn;
    case win32::VK_ESCAPE: return kKeyEscape;
    case win32::VK_PRIOR: return kKeyPageUp;
    case win32::VK_NEXT: return kKeyPageDown;
    case win32::VK_END: return kKeyEnd;
    case win32::VK_HOME: return kKeyHome;
    case win32::VK_LEFT: return kKeyLeftArrow;
    case win32::VK_UP: return kKeyUpArrow;
    case win32::VK_RIGHT: return kKeyRightArrow;
    case win32::VK_DOWN: return kKeyDownArrow;
    case win32::VK_EXECUTE: return kKeyEnter;
    default: return 0;
    }
}

win32::LRESULT ListWindowHook(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
    // Button messages only change a flag here. The loop in TrackMenu compares the flag with the
    // state it saw last and does the work itself, outside the window procedure. Any of the three
    // buttons counts, in the client area or the frame.
    OpenPopupRecord& open = Open();
    win32::WNDPROC saved = open.savedList;
    switch (message) {
    case win32::WM_ACTIVATE:
        if ((wParam & 0xFFFF) == win32::WA_INACTIVE) SendKey(0, kKeyEscape);
        break;
    // The loop draws the list when it finds this flag; the message still goes on to the saved
    // procedure.
    case win32::WM_PAINT: open.paintRequested = true; break;
    case win32::WM_LBUTTONDOWN:
    case win32::WM_RBUTTONDOWN:
    case win32::WM_MBUTTONDOWN:
    case win32::WM_NCLBUTTONDOWN:
    case win32::WM_NCRBUTTONDOWN:
    case win32::WM_NCMBUTTONDOWN: open.buttonDown = true; return 0;
    case win32::WM_LBUTTONUP:
    case win32::WM_RBUTTONUP:
    case win32::WM_MBUTTONUP:
    case win32::WM_NCLBUTTONUP:
    case win32::WM_NCRBUTTONUP:
    case win32::WM_NCMBUTTONUP: open.buttonDown = false; break;
    case win32::WM_KEYDOWN:
    case win32::WM_IME_REPORT:
        // Without an open pop-up the code is 0 as well, so the key takes the default path instead
        // of being used up.
        if (uint16_t code = open.control ? ListKeyCode(wParam) : 0) {
            SendKey(0, code);
            return 0;
        }
        return win32::DefWindowProcA(window, message, wParam, lParam);
    case win32::WM_KEYUP:
    case win32::WM_SYSKEYDOWN:
    case win32::WM_SYSKEYUP: return win32::DefWindowProcA(window, message, wParam, lParam);
    case win32::WM_CHAR: {
        // Control characters came as their keys already.
        auto ansi = uint8_t(wParam);
        // The character keeps its case while the key code is that of the capital: 'b' is sent as
        // character 'b' with code 'B'. Digits are their own code, and any other character goes out
        // with code 0, so it can only be taken as text.
        if (!open.control || ansi < 0x20) return 0;
        char16_t c = CurrentCollation().AnsiCharToUnicode(ansi);
        uint16_t code = 0;
        if (c >= u'a' && c <= u'z') code = uint16_t(c - u'a' + u'A');
        else if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) code = uint16_t(c);
        SendKey(c, code);
        return 0;
    }
    default: break;
    }
    return win32::CallWindowProcA(saved, window, message, wParam, lParam);
}

// Falls back to the window the control lives in when the environment knows no main window.
win32::HWND MainWindowOf(Pane* control) {
    SystemEnvironment* environment = GetSystemEnvironment();
    auto main = environment ? static_cast<win32::HWND>(environment->GetMainWindow()) : nullptr;
    return main ? main : control->GetHwnd();
}

// Items are numbered from 1. An index outside the list, such as 0 when there is no current item,
// gives an empty text.
void TextOfItem(DynamicArray* items, int32_t index, StringObject* out) {
    out->SetEmpty(false);
    if (items && index >= 1 && index <= items->GetCount()) items->GetText(out, nullptr, index);
}

} // namespace

PopupControl* GetOpenPopup() { return Open().control; }

// --- PopupControl ---

PopupControl::PopupControl(View* superview, int32_t commandId) : PopupControlBase(superview, commandId) {}

// EndList is left out here because the derived part of the object is already gone. A
// DropDownControl has ended its list in its own destructor, so the record no longer names it and
// the call is skipped.
PopupControl::~PopupControl() {
    // A kind that did not end its list itself: the input goes back all the
    // same.
    if (Open().control == this) EndTracking(false);
    DisposeSubviews();
}

// A square at the right end with 2 units free around it. A control of 100 by 20 gets x 82, y 2 and
// a side of 16, so the square ends at 98.
void PopupControl::GetArrowRect(RectShape* rect) {
    *rect = RectShape(width - height + 2, 2, height - 4, height - 4);
}

// The text ends where the arrow begins or just before it. At 100 by 20 it runs from 4 to 80 with
// the arrow at 82; at 100 by 17 the smaller inset makes it run from 2 to 85, where the arrow
// starts.
void PopupControl::GetTextRect(RectShape* rect) {
    if (height > 17) *rect = RectShape(4, 4, width - height - 4, height - 8);
    else *rect = RectShape(2, 2, width - height, height - 4);
}

void PopupControl::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    PopupControlBase::SetSize(newWidth, newHeight, redraw);
    if (!editPane) return;
    RectShape text;
    GetTextRect(&text);
    editPane->MoveTo(text.x, text.y, false);
    editPane->SetSize(text.width, text.height, redraw);
}

void PopupControl::DrawArrow(GraphicsPort* port, int32_t state) {
    RectShape arrow;
    GetArrowRect(&arrow);
    port->DrawStandardElement(kElementArrowButton, state, arrow.x, arrow.y, arrow.width, arrow.height, nullptr, 0);
}

// Placeholder mode 1 draws the parts in their plain state whatever the control's own state is;
// other nonzero modes draw nothing. In normal use the pressed arrow shows only on an enabled
// control, and an existing edit pane replaces the drawn text.
void PopupControl::DrawContent(GraphicsPort* port) {
    RectShape text;
    GetTextRect(&text);
    if (placeholderMode == 1) {
        port->DrawStandardElement(kElementTextBox, 0, 0, 0, width, height, nullptr, 0);
        DrawArrow(port, 0);
        DrawText(port, text);
        return;
    }
    if (placeholderMode != 0) return;
    int32_t state = enabled && commandEnabled ? 0 : kControlStateDisabled;
    port->DrawStandardElement(kElementTextBox, state, 0, 0, width, height, nullptr, 0);
    DrawArrow(port, arrowPushed && state == 0 ? kStatePressed : state);
    if (!editPane) DrawText(port, text);
}

void PopupControl::RedrawNow() {
    if (IsVisible()) Refresh(true);
}

bool PopupControl::HandleMouseDown(EventRecord* event) {
    if (placeholderMode != 0 || !enabled || !commandEnabled || !IsVisible() || !command) return true;
    committed = 0;
    // The target is requested before editPane is looked at, because BecomeTarget is where an
    // editable control creates that pane.
    if (!isTarget && !RequestTarget()) return true;
    if (editPane) {
        RectShape text;
        GetTextRect(&text);
        if (event->x >= text.x && event->x < text.x + text.width && event->y >= text.y &&
            event->y < text.y + text.height) {
            // The pane gets a copy with the point moved into its own coordinates; the caller's
            // event stays as it was.
            EventRecord inner(*event);
            inner.x -= editPane->locationH;
            inner.y -= editPane->locationV;
            return editPane->HandleMouseDown(&inner);
        }
    }
    if (HasItems()) PopUp(event);
    return true;
}

RectShape PopupControl::PlaceList(int32_t x, int32_t y, int32_t controlWidth, int32_t controlHeight,
                                  int32_t clientWidth, int32_t clientHeight, int32_t menuBarHeight,
                                  PopupControl* control) {
    // The list is offered the larger of the rooms above and below, then goes below if it fits and
    // above if not. In a client area 200 high without a menu bar, a control at y 150 and 20 high
    // has 26 below and 146 above; a list 80 high would end at 252, so it is put at 68.
    int32_t below = clientHeight - controlHeight - y - 4;
    int32_t above = y - menuBarHeight - 4;
    int32_t available = below < above ? above : below;
    int32_t listWidth = control->GetListWidth(available);
    int32_t listHeight = control->GetListHeight(available);
    int32_t h = x + 2;
    // A list that would pass the right edge is lined up with the control's right side instead.
    // With a client width of 300, a control at x 220 and 60 wide, and a list 100 wide, 322 is too
    // far, so the list starts at 178.
    if (x + 2 + listWidth > clientWidth) h = x + controlWidth - listWidth - 2;
    int32_t v = y + controlHeight + 2;
    if (v + listHeight > clientHeight) v = y - listHeight - 2;
    return RectShape(h, v, listWidth, listHeight);
}

// Opens the list and returns when it has closed. False means the control was deleted meanwhile,
// and the caller must return without touching a member. After true, cancelled and committed tell
// how the list ended.
bool PopupControl::TrackMenu(EventRecord* event) {
    trackingPort = PreparePort();
    if (!trackingPort) return true;
    RectShape arrow;
    GetArrowRect(&arrow);
    // A list opened by a key passes a point far outside the control, so the arrow is drawn pushed
    // only for a click on it.
    arrowPushed = arrow.ContainsPoint(event->x, event->y);
    if (arrowPushed) RedrawNow();

    // Placement in the main window's client area.
    SystemEnvironment* environment = GetSystemEnvironment();
    RectShape client;
    if (environment) environment->GetMainClientRect(&client);
    int32_t screenH = 0, screenV = 0;
    GetScreenLocation(&screenH, &screenV);
    int32_t menuBar = environment ? environment->GetMenuBarHeight() : 0;
    // Placement is worked out relative to the main window's client area; the client origin is
    // subtracted here and added again when the window is moved.
    RectShape place = PlaceList(screenH - client.x, screenV - client.y, width, height, client.width, client.height,
                                menuBar, this);

    auto* window = new DropDownWindow(this);
    dropDownWindow = window;
    window->SetAppearanceIndex(GetEffectiveAppearanceIndex());
    window->MoveTo(client.x + place.x, client.y + place.y, false);
    // The size must be set before BuildList, which makes the scroller's frame from the window's
    // width and height.
    window->SetSize(place.width, place.height, false);
    BuildList(window);
    window->SetVisible(true);
    tracking = 1;
    cancelled = 0;
    committed = 0;

    // Take over the input.
    if (HostBridge* bridge = Bridge()) bridge->PatchEventTraps();
    OpenPopupRecord& open = Open();
    // The record is emptied first, so a window or procedure that is not set below stays null and
    // nothing of an earlier list remains.
    open = OpenPopupRecord{};
    open.control = this;
    open.mainWindow = MainWindowOf(this);
    open.listWindow = window->GetHwnd();
    // The hooks see only changes from here on, so the present state is read once. For a list
    // opened by a press this is true, and the release of that same press then counts as a change.
    open.buttonDown = TbxButton();
    if (open.mainWindow) open.savedMain = win32::SetWindowProcedure(open.mainWindow, &MainWindowHook);
    if (open.listWindow) open.savedList = win32::SetWindowProcedure(open.listWindow, &ListWindowHook);
    open.savedCapture = win32::SetCapture(open.listWindow);
    open.savedFocus = win32::SetFocus(open.listWindow);
    Point mouse;
    TbxGetMouse(&mouse);
    Pane* paneUnderMouse = nullptr;
    bool wasDown = open.buttonDown;

    PopupControl* self = this;
    while (tracking) {
        // The event traps are given back while the system task runs and other code may get its
        // turn, and patched again only once the control is known to still own the record.
        if (HostBridge* bridge = Bridge()) bridge->UnpatchEventTraps();
        TbxStillDown();
        TbxSystemTask();
        // Another process may have ended the list (deleting the control or
        // its window): nothing of it may be touched then.
        if (Open().control != self) {
            if (HostBridge* bridge = Bridge()) bridge->UnpatchEventTraps();
            return false;
        }
        if (HostBridge* bridge = Bridge()) bridge->PatchEventTraps();
        if (!tracking) break;
        // The flag is cleared before drawing, so a paint message that arrives during the drawing
        // is served on the next turn.
        if (open.paintRequested) {
            open.paintRequested = false;
            TbxBeginUpdate(window->GetWindow());
            if (GraphicsPort* port = window->PreparePort()) {
                window->Render(port);
                window->ReleasePort();
            }
            TbxEndUpdate(window->GetWindow());
        }
        // The edit pane's idle work continues from here while this loop holds up the normal one.
        if (editPane) editPane->Idle(false);
        Point now;
        TbxGetMouse(&now);
        if (arrowPushed) {
            int32_t h = 0, v = 0;
            GetMouseLocation(&h, &v);
            // The arrow comes up once the button is released or the mouse leaves it, and does not
            // go down again while the list is open.
            if (!open.buttonDown || !arrow.ContainsPoint(h, v)) {
                arrowPushed = 0;
                RedrawNow();
            }
        }
        int32_t localH = now.h - (client.x + place.x), localV = now.v - (client.y + place.y);
        bool inside = localH >= 0 && localV >= 0 && localH < window->width && localV < window->height;
        // Without a button change only movement matters. The pane left gets MouseExited, and the
        // pane now under the mouse gets the point in its own coordinates, with a flag that is true
        // when it has just been entered.
        if (open.buttonDown == wasDown) {
            if (now.h == mouse.h && now.v == mouse.v) continue;
            mouse = now;
            Pane* under = inside ? window->HitTest(localH, localV) : nullptr;
            if (under != paneUnderMouse && paneUnderMouse) {
                EventRecord leave;
                paneUnderMouse->MouseExited(&leave);
            }
            if (under) {
                int32_t h = 0, v = 0;
                under->GetLocation(&h, &v);
                EventRecord move;
                move.x = localH - h;
                move.y = localV - v;
                under->TrackMouseWithin(&move, under != paneUnderMouse);
            }
            paneUnderMouse = under;
            continue;
        }
        wasDown = open.buttonDown;
        mouse = now;
        if (!inside) {
            // A press outside the list cancels it. A release outside does not: after a click on
            // the arrow the list stays open for a second click.
            if (open.buttonDown) {
                cancelled = 1;
                tracking = 0;
            }
            continue;
        }
        // The press or release goes to the list window as a mouse event,
        // with the input given back for the call.
        EventRecord click;
        click.x = localH;
        click.y = localV;
        click.SetWhen(Now());
        click.SetButtonUp(!open.buttonDown);
        // The list window's own procedure, the capture and the focus are put back because the
        // click may start a tracking loop of its own, as DropDownList::HandleMouseDown does.
        win32::SetWindowProcedure(open.listWindow, open.savedList);
        win32::SetCapture(open.savedCapture);
        win32::SetFocus(open.savedFocus);
        window->DispatchMouseEvent(&click);
        if (Open().control != self) return false;
        open.savedList = win32::SetWindowProcedure(open.listWindow, &ListWindowHook);
        win32::SetCapture(open.listWindow);
        win32::SetFocus(open.listWindow);
        // A button that changed during the call did not pass through the hook, so the state is
        // read again. Otherwise the next change would be judged against an old state.
        open.buttonDown = TbxButton();
        wasDown = open.buttonDown;
    }
    EndTracking(true);
    return true;
}

// Undoes what TrackMenu took over. It does nothing unless this control owns the record, so a
// second call has no effect.
void PopupControl::EndTracking(bool endList) {
    OpenPopupRecord& open = Open();
    if (open.control != this) return;
    if (open.mainWindow && open.savedMain) win32::SetWindowProcedure(open.mainWindow, open.savedMain);
    if (open.listWindow) win32::SetWindowProcedure(open.listWindow, open.savedList);
    win32::SetCapture(open.savedCapture);
    win32::SetFocus(open.savedFocus);
    // The record is cleared only after the saved values have been used, and before the list is
    // taken down, so that key events and nested calls during the rest find no open pop-up.
    open = OpenPopupRecord{};
    if (HostBridge* bridge = Bridge()) bridge->UnpatchEventTraps();
    // The pointers to the list's panes are dropped before the window holding them is deleted
    // below.
    if (endList) EndList();
    if (trackingPort) ReleasePort();
    trackingPort = nullptr;
    arrowPushed = 0;
    if (DropDownWindow* window = dropDownWindow) {
        // Both links are cut before the delete, so the dying window has no message target and the
        // control no pointer to it.
        dropDownWindow = nullptr;
        window->messageTarget = nullptr;
        delete window;
    }
    // Mouse and key events still queued from the time of the list are dropped, so they do not act
    // on the panes behind it.
    TbxFlushEvents(kFlushMask, 0);
    TbxFlushEvents(kFlushMask, 0);
}

bool PopupControl::ResignTarget(Pane* next) {
    // The base class goes first, while the edit pane and its text still exist. The pane lives only
    // as long as the control is the target.
    bool answer = PopupControlBase::ResignTarget(next);
    DisposeSubviews();
    if (IsVisible()) Refresh(false);
    return answer;
}

bool PopupControl::BecomeTarget() {
    bool answer = PopupControlBase::BecomeTarget();
    if (IsEditable()) {
        if (!editPane) CreateEditPane();
        if (editPane) editPane->BecomeTarget();
    }
    cancelled = 0;
    committed = 0;
    return answer;
}

bool PopupControl::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    if (editPane && sender == editPane) {
        // The edit pane's targeting is the control's own business.
        if (code == kMessageBecameTarget || code == kMessageResignedTarget) return true;
        // A pane destroyed from elsewhere is forgotten here, so DisposeSubviews does not delete it
        // a second time.
        if (code == kMessagePaneDestroyed) editPane = nullptr;
        return PopupControlBase::HandleMessage(sender, code, argument);
    }
    switch (code) {
    case kMessageListChoice:
        TakeListChoice();
        RedrawNow();
        return true;
    // The loop ends on its next test of tracking. Since cancelled stays 0, PopUp treats the
    // current item as the choice.
    case kMessageListReleased: tracking = 0; return true;
    default: break;
    }
    if (editPane && code >= 3 && code <= 7) return editPane->HandleMessage(sender, code, argument);
    return PopupControlBase::HandleMessage(sender, code, argument);
}

void PopupControl::WindowTargetChanged(bool active) {
    PopupControlBase::WindowTargetChanged(active);
    tracking = 0;
}

int32_t PopupControl::GetEditCommandFlags() { return editPane ? editPane->GetEditCommandFlags() : 0; }

bool PopupControl::AcceptsDataType(uint32_t type) { return editPane && editPane->AcceptsClipboardType(type); }

void PopupControl::DisposeSubviews() {
    if (!editPane) return;
    TextPane* pane = editPane;
    // The pane resigns while editPane still points to it, so HandleMessage recognizes the sender
    // and keeps the message to itself. The pointer is cleared before the delete, so nothing called
    // from there uses the dying pane.
    pane->ResignTarget(nullptr);
    editPane = nullptr;
    delete pane;
}

// --- DropDownControl ---

DropDownControl::DropDownControl(View* superview, GraphicsPort*, ResourceFile* file, int16_t descriptionId,
                                 int32_t commandId)
    : PopupControl(superview, 0) {
    id = descriptionId;
    ControlDescription d = BuildFromDescription(file, kDropDownType, descriptionId, commandId, 60, 20);
    // Without a description the fields keep their initial values; Clone builds its copy with no
    // file and fills the fields itself.
    if (!d.present) return;
    uint8_t flags = d.bytes.size() > kFlagsAt ? d.bytes[kFlagsAt] : 0;
    editable = (flags & 0x80) != 0;
    SetFocusMember(true);
    uint8_t rows = d.bytes.size() > kVisibleRowsAt ? d.bytes[kVisibleRowsAt] : 0;
    // A stored row count of 0 stands for five rows.
    visibleRows = rows ? rows : 5;
    ReadItems(file, d);
    filter = NewDescribedFilter(d, kFilterKindAt);
}

DropDownControl::~DropDownControl() {
    if (GetOpenPopup() == this) {
        // Another process deleted the control (or closed its window) while
        // the list was open: the loop that opened it ends as a cancel.
        cancelled = 1;
        tracking = 0;
        EndTracking(true);
    }
    // The edit pane goes before the filter it was given, which this control owns and deletes.
    DisposeSubviews();
    delete filter;
}

void DropDownControl::ReadItems(ResourceFile* file, const ControlDescription& d) {
    // The items are stored in the command, so without one there is nowhere to put them.
    if (!command) return;
    uint32_t kind = 0;
    if (d.bytes.size() >= kItemKindAt + 4) std::memcpy(&kind, d.bytes.data() + kItemKindAt, 4);
    // A negative count is taken as 0, and a count larger than the data is cut: a description of
    // 200 bytes holds (200 - 68) / 66 = 2 items, whatever its count says.
    int32_t count = std::max<int32_t>(DescriptionShort(d, kCountAt), 0);
    // Only the items that lie wholly inside the description.
    if (d.bytes.size() < kFirstItemAt) count = 0;
    else count = std::min<int32_t>(count, int32_t((d.bytes.size() - kFirstItemAt) / kItemStride));
    auto itemText = [&](int32_t i, StringObject* out) {
        const uint8_t* field = d.bytes.data() + kFirstItemAt + size_t(i) * kItemStride;
        uint8_t text[kItemTextSize];
        std::memcpy(text, field, kItemTextSize);
        // The length byte is limited to 63, so a damaged one cannot make the text reach past the
        // 64 bytes copied.
        text[0] = std::min<uint8_t>(text[0], kItemTextSize - 1);
        out->SetFromPascal(text);
    };
    DynamicArray* items = nullptr;
    bool notOwned = false;
    SystemEnvironment* environment = GetSystemEnvironment();
    switch (kind) {
    case MakeFourCharCode("FNTT"):
    case MakeFourCharCode("FONT"):
        // The list comes from the environment and is passed on as not owned, unlike the arrays
        // made below. The description's own items are not used. Only the "FONT" kind draws each
        // row in the font it names.
        items = environment ? environment->GetFontList(kind == MakeFourCharCode("FNTT")) : nullptr;
        notOwned = true;
        fontItems = kind == MakeFourCharCode("FONT");
        break;
    case MakeFourCharCode("LONG"): {
        auto* numbers = new LongArray(count);
        for (int32_t i = 0; i < count; ++i) {
            MacString255 text;
            itemText(i, &text);
            // Description items count from 0 and array items from 1.
            numbers->SetLong(text.ParseLong(), i + 1);
        }
        items = numbers;
        break;
    }
    case MakeFourCharCode("REAL"): {
        auto* numbers = new DoubleArray(count);
        for (int32_t i = 0; i < count; ++i) {
            MacString255 text;
            itemText(i, &text);
            SystemEnvironment* env = GetSystemEnvironment();
            numbers->SetReal(text.ParseReal(env ? env->GetDecimalSeparator() : u'.'), i + 1);
        }
        items = numbers;
        break;
    }
    case MakeFourCharCode("RES#"):
        if (count > 0 && file) {
            MacString255 text;
            itemText(0, &text);
            uint8_t name[8] = {};
            text.CopyMacCharacters(name, 4);
            // The first item's text is a resource type, packed with its first character in the
            // high byte: "MENU" gives 0x4D454E55. The names of the file's resources of that type
            // become the items.
            ResType type = ResType(name[0]) << 24 | ResType(name[1]) << 16 | ResType(name[2]) << 8 | name[3];
            items = file->GetResourceNames(type);
        }
        break;
    case MakeFourCharCode("STR#"):
        if (count > 0 && file) {
            MacString255 text;
            itemText(0, &text);
            int32_t number = text.ParseLong();
            // The first item gives the string list by number, or by name when it parses as 0.
            items = number != 0 ? file->LoadStringList(int16_t(number)) : file->LoadStringListNamed(&text);
        }
        break;
    case MakeFourCharCode("TEXT"): {
        auto* texts = new ObjectArray(count);
        for (int32_t i = 0; i < count; ++i) {
            uint8_t stored[kItemTextSize];
            std::memcpy(stored, d.bytes.data() + kFirstItemAt + size_t(i) * kItemStride, kItemTextSize);
            stored[0] = std::min<uint8_t>(stored[0], kItemTextSize - 1);
            UnicodeString255 text;
            // Each stored text is a reference resolved through the file; without a file the item
            // stays empty.
            if (file) file->GetStringByReference(&text, stored);
            texts->SetFromString(&text, i + 1);
        }
        items = texts;
        break;
    }
    default: break;
    }
    if (!items) {
        // With no items the title, if there is one, serves as the value.
        if (title) command->SetValue(this, title, false, false);
        return;
    }
    // Sorting comes before the first item is read, so the starting value is the first item in the
    // order the user sees.
    if (d.bytes.size() > kFlagsAt && (d.bytes[kFlagsAt] & 0x10)) items->SetSorted(true);
    items->SetCurrentIndex(1);
    command->SetData(items, notOwned);
    UnicodeString255 text;
    TextOfItem(items, 1, &text);
    command->SetValue(this, &text, false, false);
}

// The control takes over the filter and deletes the one it replaces. Passing the present filter
// again keeps it.
void DropDownControl::SetFilter(CharFilter* newFilter) {
    if (filter != newFilter) delete filter;
    filter = newFilter;
    if (editPane) editPane->SetFilter(filter, false);
}

// The command's data is asked for each time, so items exchanged there are seen at the next call.
// Data that is not an array counts as no items.
DynamicArray* DropDownControl::GetItems() {
    DataObject* data = command ? command->GetData() : nullptr;
    return data && data->IsArray() ? static_cast<DynamicArray*>(data) : nullptr;
}

bool DropDownControl::HasItems() {
    DynamicArray* items = GetItems();
    return items && items->GetCount() > 0;
}

int32_t DropDownControl::GetListHeight(int32_t available) {
    DynamicArray* items = GetItems();
    if (!items || items->GetCount() == 0 || rowHeight <= 0) return 0;
    // Only whole rows are shown. With rows of 16, 20 items and 5 visible rows, a room of 100 has
    // space for 6 but gives 5, or 80; a room of 50 gives 3, or 48. Negative room gives 0.
    int32_t rows = std::min<int32_t>(available / rowHeight, std::min<int32_t>(items->GetCount(), visibleRows));
    return rowHeight * std::max(rows, 0);
}

void DropDownControl::DrawText(GraphicsPort* port, const RectShape& rect) {
    if (placeholderMode == 1) {
        port->DrawStandardElement(kElementTextCell, 0, rect.x, rect.y, rect.width, rect.height, nullptr, 0);
        return;
    }
    UnicodeString255 text;
    if (command) command->ApplyValueTo(&text);
    if (text.GetLength() == 0) return;
    int32_t state = enabled && commandEnabled ? 0 : kControlStateDisabled;
    port->SetStandardFont(kStandardFont);
    port->DrawStandardElement(kElementTextCell, state, rect.x, rect.y, rect.width, rect.height, &text, 0);
}

void DropDownControl::BuildList(DropDownWindow* window) {
    RectShape frame(0, 0, window->width, window->height);
    scroller = new ScrollingView(window, false, false, &frame);
    list = new DropDownList(scroller, GetItems(), fontItems != 0);
    // The row height must be set before UpdateScrollRange, which computes the image height from
    // it. That call also selects the array's current item, so the list opens with it in view;
    // PopUp sets that item beforehand.
    list->rowHeight = rowHeight;
    scroller->SetScrolledPane(list, true);
    list->UpdateScrollRange(true);
}

void DropDownControl::EndList() {
    scroller = nullptr;
    list = nullptr;
}

bool DropDownControl::PopUp(EventRecord* event) {
    if (!superview) return true;
    if (editPane) editPane->SelectAll();
    DynamicArray* items = GetItems();
    if (!items) return true;
    int32_t previous = 1;
    // The list starts at the item equal to the command's value, or at item 1 when there is no
    // value.
    if (command && command->GetValue()) previous = items->Find(command->GetValue(), 1, true, 0);
    items->SetCurrentIndex(previous);
    // The keys take each item into the value as they go: a cancel puts the
    // value back as well as the list's place.
    UnicodeString255 before;
    bool hadValue = command && command->GetStringValue();
    // A copy is needed because TakeListChoice overwrites the command's string object in place.
    if (hadValue) before.CopyFrom(command->GetStringValue());
    // The control may be gone, so the function leaves without even a refresh.
    if (!TrackMenu(event)) return false;
    if (cancelled) {
        items->SetCurrentIndex(previous);
        if (StringObject* value = hadValue && command ? command->GetStringValue() : nullptr) {
            value->CopyFrom(&before);
            if (editPane) {
                editPane->SetValueText(&before);
                editPane->SetModified(false);
            }
        }
    } else if (!committed) {
        committed = 1;
        UnicodeString255 text;
        TextOfItem(items, items->GetCurrentIndex(), &text);
        if (items->GetCurrentIndex() >= 1 && command) {
            command->SetValue(this, &text, false, false);
            superview->HandleMessage(this, command->GetId(), 0);
        }
    }
    Refresh(false);
    return true;
}

void DropDownControl::CreateEditPane() {
    RectShape text;
    GetTextRect(&text);
    editPane = new TextPane(this, &text);
    editPane->SetModified(false);
    editPane->SetFilter(filter, false);
    UnicodeString255 value;
    if (command) command->ApplyValueTo(&value);
    editPane->SetValueText(&value);
}

// Writes the current item's text straight into the command's string and does not tell the
// superview, so PopUp can still undo it. The edit pane is marked as modified so that Commit later
// sends the text.
void DropDownControl::TakeListChoice() {
    DynamicArray* items = GetItems();
    if (!command || !items) return;
    EnsureValue();
    StringObject* value = command->GetStringValue();
    if (!value) return;
    UnicodeString255 text;
    TextOfItem(items, items->GetCurrentIndex(), &text);
    value->CopyFrom(&text);
    if (editPane) {
        editPane->SetValueText(&text);
        editPane->SelectAll();
        editPane->SetModified(true);
    }
}

// Returns true when the value was accepted or there was nothing new to send, and false when the
// superview refused it or there is no superview or command.
bool DropDownControl::Commit() {
    if (!superview || !command) return false;
    if (tipState != kTipsDisabled) tipState = kTipSpent;
    if (committed) return true;
    committed = 1;
    EnsureValue();
    // Without an edit pane the list has already put its choice into the command, so only the
    // message remains to be sent.
    if (!editPane) return superview->HandleMessage(this, command->GetId(), 0);
    if (!editPane->IsModified()) return true;
    UnicodeString255 old, typed;
    command->ApplyValueTo(&old);
    editPane->GetValueText(&typed);
    command->SetValue(this, &typed, false, false);
    bool accepted = superview->HandleMessage(this, command->GetId(), 0);
    if (accepted) {
        // The text is read back from the command, so the pane shows the value as the command now
        // gives it, even if handling changed it.
        UnicodeString255 shown;
        command->ApplyValueTo(&shown);
        editPane->SetValueText(&shown);
        editPane->SetModified(false);
    } else {
        // After a refusal the old text returns to the command, but the pane keeps what was typed
        // and gets the focus for a correction.
        EnsureValue();
        command->SetStringValue(this, &old, false);
        editPane->BecomeTarget();
        // Not committed: leaving again offers the text again.
        committed = 0;
    }
    return accepted;
}

void DropDownControl::SelectMatchingItem() {
    DynamicArray* items = GetItems();
    if (!items || !list || !editPane) return;
    UnicodeString255 search;
    editPane->GetValueText(&search);
    // The wildcard lets the typed text match as a beginning: "Ge" finds "Geneva". Only the list's
    // current item moves; the text in the pane is left alone.
    search.AppendUnicodeChar(CurrentCollation().GetWildcard());
    int32_t found = items->Find(&search, 1, true, 0);
    if (found >= 1) list->Select(found);
}

// The answer is 0 for a key that was used and 1 for one the caller may pass on. Besides real keys
// this receives the Escape, navigation and character events made by the window hooks.
int32_t DropDownControl::HandleKeyDown(void* keyEvent) {
    auto* key = static_cast<KeyEvent*>(keyEvent);
    if (!key || placeholderMode != 0 || !IsVisible()) return 1;
    if (tipState != kTipsDisabled) tipState = kTipSpent;
    committed = 0;
    switch (key->keyCode) {
    case kKeyTab:
        tracking = 0;
        // A rejected text keeps the focus here: the key is used up, so the
        // group does not move on.
        return Commit() ? 1 : 0;
    case kKeyReturn:
    case kKeyEnter:
        Commit();
        tracking = 0;
        return 0;
    case kKeyHome:
    case kKeyEnd:
    case kKeyPageUp:
    case kKeyPageDown:
    case kKeyUpArrow:
    case kKeyDownArrow:
        // With the list open these keys move in it; with it closed they open it, provided there
        // are items.
        if (tracking) {
            if (list) list->HandleKeyDown(key);
            return 0;
        }
        if (HasItems()) {
            EventRecord far;
            far.x = -32000;
            far.y = -32000;
            // No member is used after PopUp, since the control may have been deleted while the
            // list was open.
            PopUp(&far);
            return 0;
        }
        return 1;
    case kKeyEscape:
        cancelled = 1;
        tracking = 0;
        return 0;
    default: break;
    }
    if (editPane) {
        int32_t answer = editPane->HandleKeyDown(key);
        if (answer == 0 && tracking) {
            // The text has just changed, so it must be open to a new commit; the list then follows
            // what was typed.
            committed = 0;
            SelectMatchingItem();
        }
        return answer;
    }
    if (tracking && list) return list->HandleKeyDown(key);
    return 1;
}

bool DropDownControl::BecomeTarget() {
    bool answer = PopupControl::BecomeTarget();
    if (editPane) editPane->SelectAll();
    return answer;
}

bool DropDownControl::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    // The base class passes codes 3 to 7 to the edit pane; here 1 and 2 go there as well. The
    // pane's own messages are left out, or they would come back to it.
    if (editPane && sender != editPane && code >= 1 && code <= 7) return editPane->HandleMessage(sender, code, argument);
    return PopupControl::HandleMessage(sender, code, argument);
}

int32_t DropDownControl::GetCursorAt(EventRecord* event) {
    if (!IsEditable() || !event) return 0;
    RectShape text;
    GetTextRect(&text);
    return text.ContainsPoint(event->x, event->y) ? 1 : 0;
}

Pane* DropDownControl::Clone(View* newSuperview, GraphicsPort* port) {
    auto* copy = new DropDownControl(newSuperview, port, nullptr, 0, 0);
    copy->CommandControl::CopyFrom(newSuperview, this, port);
    copy->editable = editable;
    copy->visibleRows = visibleRows;
    copy->rowHeight = rowHeight;
    copy->fontItems = fontItems;
    return copy;
}

// Makes sure the command holds a string that TakeListChoice can write into. A command with no
// value starts from the current item's text; one with a value of another kind passes an empty text
// on.
void DropDownControl::EnsureValue() {
    if (!command || command->GetStringValue()) return;
    UnicodeString255 current;
    DynamicArray* items = GetItems();
    if (!command->GetValue() && items) TextOfItem(items, items->GetCurrentIndex(), &current);
    EnsureStringValue(this, &current);
}

bool DropDownControl::HasEditCommandState() { return editPane && editPane->IsModified(); }

// --- DropDownList ---

DropDownList::DropDownList(ScrollingView* view, DynamicArray* items, bool fontItems)
    : Scroller(view, nullptr), items(items), fontItems(fontItems) {}

void DropDownList::UpdateScrollRange(bool select) {
    int32_t count = items ? items->GetCount() : 0;
    SetImageSize(width, count * rowHeight, false, false);
    if (select && items) Select(items->GetCurrentIndex());
}

void DropDownList::ScrollBy(int32_t dv) {
    if (dv != 0) HandleMessage(this, kMessageScrollVertically, dv);
}

// Scrolls just far enough to show the whole row. With rows of 16, a height of 80 and scrollY 0,
// item 7 spans 96 to 112, so the list moves by 32. An index outside the list is ignored, and a
// refresh is asked for only when no scroll was needed.
void DropDownList::Select(int32_t index) {
    if (!items || index < 1 || index > items->GetCount()) return;
    int32_t previous = items->GetCurrentIndex();
    items->SetCurrentIndex(index);
    int32_t top = (index - 1) * rowHeight, bottom = top + rowHeight;
    if (top < scrollY) ScrollBy(top - scrollY);
    else if (bottom > scrollY + height) ScrollBy(bottom - scrollY - height);
    else if (previous != index) Refresh(true);
}

// Rounds a scroll to whole rows, with at least one row for a small step. With rows of 16, 5
// becomes 16, -5 becomes -16, 40 becomes 32 and -40 becomes -32.
int32_t DropDownList::AdjustVerticalScroll(int32_t dv) {
    if (rowHeight <= 0 || dv == 0) return dv;
    if (dv > 0 && dv < rowHeight) return rowHeight;
    if (dv < 0 && dv > -rowHeight) return -rowHeight;
    return dv / rowHeight * rowHeight;
}

void DropDownList::DrawContent(GraphicsPort* port) {
    port->SetFillColor(kListBackgroundColor);
    port->SetPenColor(kListBackgroundColor);
    // The background is painted first because the rows may not fill the pane.
    port->PaintRect(0, scrollY, width, height);
    if (!items) return;
    int32_t first = std::max(scrollY / std::max(rowHeight, 1) + 1, 1);
    // One row more than fits is counted, to cover a row cut off at the bottom: with scrollY 32,
    // height 80 and rows of 16, rows 3 to 8 are drawn, or fewer if the list ends earlier. The
    // lower limit of 1 keeps a row height of 0 from dividing.
    int32_t last = std::min(items->GetCount(), (scrollY + height) / std::max(rowHeight, 1) + 1);
    port->SetStandardFont(kStandardFont);
    for (int32_t i = first; i <= last; ++i) {
        UnicodeString255 text;
        items->GetText(&text, nullptr, i);
        if (fontItems) {
            port->SetFontName(&text);
            port->SetTextSize(10);
        }
        int32_t state = i == items->GetCurrentIndex() ? kStatePressed : 0;
        port->DrawStandardElement(kElementTextCell, state, 0, (i - 1) * rowHeight, width, rowHeight, &text, 0);
    }
}

void DropDownList::SelectRowAt(int32_t v) {
    if (!items || v < 0) return;
    int32_t row = RowAt(v);
    if (row >= 1 && row <= items->GetCount() && row != items->GetCurrentIndex()) Select(row);
}

// Follows the mouse until the button is up, then reports the release, which ends the loop in
// TrackMenu. No choice message is sent, as PopUp reads the current item itself.
bool DropDownList::HandleMouseDown(EventRecord* event) {
    uint32_t lastScroll = 0;
    bool first = true;
    do {
        int32_t h = 0, v = 0;
        GetMouseLocation(&h, &v);
        // The first turn uses the event's own position, so the row pressed is selected even if the
        // mouse has moved since.
        if (first) v = event->y;
        first = false;
        if (v >= scrollY && v < scrollY + height) {
            // Above or below the pane the selection moves one row at a time, at most once every 2
            // ticks, and Select scrolls that row into view.
            SelectRowAt(v);
        } else if (Now() - lastScroll >= 2) {
            lastScroll = Now();
            int32_t next = items ? items->GetCurrentIndex() + (v < scrollY ? -1 : 1) : 0;
            if (items && next >= 1 && next <= items->GetCount()) Select(next);
        }
    } while (TbxStillDown());
    HandleMessage(this, kMessageListReleased, 0);
    return true;
}

// Serves a press on the arrow that is dragged into the list: the rows were selected as the mouse
// moved, and the release here ends the list.
bool DropDownList::HandleMouseUp(EventRecord*) {
    HandleMessage(this, kMessageListReleased, 0);
    return true;
}

void DropDownList::MouseEntered(EventRecord* event) {
    Scroller::MouseEntered(event);
    SelectRowAt(event->y);
}

void DropDownList::MouseMovedWithin(EventRecord* event) { SelectRowAt(event->y); }

int32_t DropDownList::HandleKeyDown(void* keyEvent) {
    auto* key = static_cast<KeyEvent*>(keyEvent);
    if (!key || !items) return 1;
    int32_t count = items->GetCount();
    int32_t current = items->GetCurrentIndex();
    int32_t answer = 0;
    switch (key->keyCode) {
    // These four keys only scroll; the current item and the command's value stay.
    case kKeyHome: ScrollBy(-imageHeight); break;
    case kKeyEnd: ScrollBy(imageHeight); break;
    case kKeyPageUp: ScrollBy(-height); break;
    case kKeyPageDown: ScrollBy(height); break;
    case kKeyUpArrow:
        if (current != 1 && count > 0) {
            // With no current item the up arrow starts from the last one. At item 1 the key does
            // nothing but is still used up.
            Select(current < 1 ? count : current - 1);
            HandleMessage(this, kMessageListChoice, 0);
        }
        break;
    case kKeyDownArrow:
        if (current < count) {
            Select(current + 1);
            HandleMessage(this, kMessageListChoice, 0);
        }
        break;
    default:
        // A key that is no plain character ends the typed beginning and is answered as not used.
        if (key->character == 0 || key->IsCtrlDown() || key->keyCode == kKeyTab) {
            typeAheadLength = 0;
            answer = 1;
            break;
        }
        // Keys at most 14 ticks apart build one search text; a longer pause starts a new one.
        // After 255 characters further ones are not added.
        if (Now() - lastKeyTime > kTypeAheadPause) typeAheadLength = 0;
        if (typeAheadLength < 255) typeAhead[typeAheadLength++] = key->character;
        {
            UnicodeString255 search;
            search.SetFromUnicodeChars(typeAhead, 0, typeAheadLength);
            search.AppendUnicodeChar(CurrentCollation().GetWildcard());
            // The search runs from the item after the current one, then from the top, first with 0
            // as the last argument and then the same way with 2. At item 3 of 10 it starts at 4,
            // so typing the same letter after a pause moves on to the next match. At the last item
            // it goes straight to the top.
            int32_t after = current + 1 <= count ? current + 1 : 0;
            int32_t found = after ? items->Find(&search, after, true, 0) : -1;
            if (found < 1) found = items->Find(&search, 1, true, 0);
            if (found < 1 && after) found = items->Find(&search, after, true, 2);
            if (found < 1) found = items->Find(&search, 1, true, 2);
            // Finding the current item again sends no message, so the value is not rewritten.
            if (found >= 1 && found != current) {
                Select(found);
                HandleMessage(this, kMessageListChoice, 0);
            }
        }
        break;
    }
    // Set for keys of every kind, so the pause is measured from the last key, not from the last
    // character.
    lastKeyTime = Now();
    return answer;
}
