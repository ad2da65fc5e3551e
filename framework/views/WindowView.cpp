/*
 * Ties one toolbox window to a tree of panes. Construction makes or wraps the window, reads its
 * geometry back from Windows, then enters the view in the window-view list; destruction closes the
 * panes before it gives up the port, the focus group and the window. Drawing is bracketed by
 * PreparePort and ReleasePort, which share one port and its use count. Mouse moves pass through
 * FindTarget to the pane remembered in paneUnderMouse, while keys and focus messages go to the
 * focus group. Whatever the view does not answer itself goes to the message target or the owner.
 */
#include "framework/views/WindowView.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/PortVariants.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/FocusGroups.h"
#include "framework/views/ViewsGlobals.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/FrameWindows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The window kind the toolbox keeps for a definition variant.
int16_t TypeCodeOfVariant(int16_t variant) {
    // Runs CreateWindow's choice backwards, so the two must change together: type 2 is made with
    // definition 5, and 5 gives 2 here. It is not a full inverse: types 7 and 8 are made with
    // definition 2, which reads back as 3, and 720 % 16 is 0, so type 6 would read back as 5.
    switch (variant) {
    case 0:
    case 4:
    case 8:
    case 12: return 5;
    case 1: return 1;
    case 2: return 3;
    case 3: return 4;
    case 5: return 2;
    default: return 0;
    }
}

} // namespace

// The window stays its owner's: wrapsExistingWindow makes MoveTo and SetSize merely re-read the
// geometry and keeps the destructor from disposing the window. hwnd must be set before
// UpdateWindowOrigin, which returns early without it.
WindowView::WindowView(GrafPort* existing, Pane* target) : View(nullptr, nullptr) {
    messageTarget = target;
    focusGroup = new FocusGroup(this);
    wrapsExistingWindow = 1;
    window = existing;
    hwnd = TbxGetWindowHWND(existing);
    UpdateWindowOrigin(false);
    WindowRecord* record = AsWindowRecord(existing);
    procID = record->procID;
    windowTypeCode = TypeCodeOfVariant(int16_t(record->procID % 16));
    hasTitleBar = windowTypeCode == 5 || windowTypeCode == 2 || windowTypeCode == 0;
    hasCloseBox = record->goAwayFlag;
    hasZoomBox = record->zoomed;
    // Taken from the native style rather than from procID, so it tells whether the window has a
    // sizing border now.
    resizable = (win32::GetWindowLongA(hwnd, win32::GWL_STYLE) & win32::WS_THICKFRAME) != 0;
    uint8_t text[256];
    TbxGetWTitle(existing, text);
    title = new UnicodeHandleString();
    title->SetFromPascal(text);
    RegisterWindowView(this);
}

// The owner is attached after CreateWindow, so AttachWindow already finds the window made, but
// before registration, so FindViewOfWindow does not know the view yet.
WindowView::WindowView(WindowOwner* owner, int16_t type, bool grow, bool zoom, bool closeBox) : View(nullptr, nullptr) {
    focusGroup = new FocusGroup(this);
    CreateWindow(type, grow, zoom, closeBox);
    SetOwner(owner);
    RegisterWindowView(this);
}

WindowView::WindowView(Pane* target, int16_t type, bool grow, bool zoom, bool closeBox) : View(nullptr, nullptr) {
    messageTarget = target;
    focusGroup = new FocusGroup(this);
    CreateWindow(type, grow, zoom, closeBox);
    RegisterWindowView(this);
}

// The order matters: the panes close while the focus group still exists, because HandleMessage
// passes their messages on to it. The owner hears DetachWindow last, when window and hwnd are
// already null, so it must not reach for the window there.
WindowView::~WindowView() {
    if (focusGroup) focusGroup->Deactivate();
    View::Close();
    delete port;
    port = nullptr;
    ReleaseFocusGroup();
    UnregisterWindowView(this);
    if (!wrapsExistingWindow && window) {
        TbxDisposeWindow(window);
        window = nullptr;
        hwnd = nullptr;
        if (windowOwner) windowOwner->DetachWindow(this);
    }
}

// Gives up this view's use of the group and leaves focusGroup null, which the other methods test
// for.
void WindowView::ReleaseFocusGroup() {
    if (!focusGroup) return;
    // The group is shared by use count: the last user deletes it.
    intptr_t count = 0;
    // The group writes its use count through the pointer in the argument. With no answer the count
    // stays 0 and the group is deleted like one with a single user.
    focusGroup->HandleMessage(this, kMessageGroupUseCount, reinterpret_cast<intptr_t>(&count));
    if (count <= 1)
        delete focusGroup;
    else
        focusGroup->HandleMessage(this, kMessageUseGroup, 0);
    focusGroup = nullptr;
}

void WindowView::CreateWindow(int16_t type, bool grow, bool zoom, bool closeBox) {
    windowTypeCode = type;
    wrapsExistingWindow = 0;
    HostBridge* bridge = GetHostBridge();
    int16_t definition = 0;
    switch (type) {
    case 1: definition = 1; break;
    case 2:
        definition = 5;
        hasCloseBox = closeBox;
        hasTitleBar = 1;
        break;
    case 3: definition = 2; break;
    case 4: definition = 3; break;
    case 5:
        // Grow and zoom together give 8, grow alone 0, zoom alone 12, neither 4; TypeCodeOfVariant
        // folds all four back into type 5.
        definition = grow ? (zoom ? 8 : 0) : (zoom ? 12 : 4);
        hasCloseBox = closeBox, resizable = grow, hasZoomBox = zoom, hasTitleBar = 1;
        break;
    case 6:
        definition = 720;
        hasCloseBox = closeBox, resizable = grow, hasZoomBox = zoom, hasTitleBar = 1;
        // The bridge must hear the kind before TbxNewCWindow runs, as it applies to the next
        // window made.
        if (bridge) bridge->SetNextWindowKind(2);
        break;
    case 7:
    case 8:
        definition = 2;
        if (bridge) bridge->SetNextWindowKind(8);
        break;
    default: definition = zoom; break;
    }
    procID = definition;
    // A 100 by 100 box off the main screen's top left: the window is created visible and hidden
    // further down, and out here that does not flash.
    Rect bounds{-500, -500, -400, -400};
    static const uint8_t kNoTitle[1] = {0};
    window = TbxNewCWindow(nullptr, &bounds, kNoTitle, true, definition, InFrontOfAll(), closeBox,
                           reinterpret_cast<intptr_t>(this));
    // On failure window and hwnd stay null; the methods that need a window test for that.
    if (!window) return;
    hwnd = TbxGetWindowHWND(window);
    if (bridge) {
        bridge->SetWindowActivatable(this, focusMember);
        bridge->SetNextWindowKind(0);
    }
    UpdateWindowOrigin(false);
    TbxHideWindow(window);
    // UpdateWindowOrigin has just read the window as Windows showed it, before the hiding, so the
    // field is corrected by hand. A direct write like this needs NoteTreeChange, or flat copies of
    // the tree would not learn of it.
    visible = 0;
    NoteTreeChange();
    // The new window is left as the current port; the previous one is not put back, unlike in
    // PreparePort and SetSize.
    TbxSetPort(window);
    TbxClipRect(&window->portRect);
}

// The old owner is detached first, and the field is set before AttachWindow so that the new owner
// finds itself in place. Null just detaches.
void WindowView::SetOwner(WindowOwner* newOwner) {
    if (windowOwner) windowOwner->DetachWindow(this);
    windowOwner = newOwner;
    if (newOwner) newOwner->AttachWindow(this);
}

// --- Geometry ---

void WindowView::UpdateWindowOrigin(bool) {
    NoteTreeChange();
    x = y = 0;
    if (!hwnd) return;
    win32::RECT client{}, frame{};
    win32::GetClientRect(hwnd, &client);
    win32::GetWindowRect(hwnd, &frame);
    win32::POINT origin{0, 0};
    win32::ClientToScreen(hwnd, &origin);
    locationH = origin.x;
    locationV = origin.y;
    width = client.right - client.left;
    height = client.bottom - client.top;
    // The insets are the frame's thickness on each side: a frame starting at 100 with its client
    // area at 108 gives insetLeft 8.
    insetLeft = int16_t(origin.x - frame.left);
    insetTop = int16_t(origin.y - frame.top);
    insetRight = int16_t(frame.right - (origin.x + width));
    insetBottom = int16_t(frame.bottom - (origin.y + height));
    visible = win32::IsWindowVisible(hwnd) ? 1 : 0;
}

void WindowView::GetFrameInsets(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) {
    *left = insetLeft;
    *top = insetTop;
    *right = insetRight;
    *bottom = insetBottom;
}

// Left and top bound the window's left and top edges, right and bottom its opposite edges. With a
// width of 400 and a screen ending at 1920, the left edge may go down to -390 and the right edge
// up to 2310, which puts the left edge at 1910.
void WindowView::GetDragLimits(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    *left = 10 - width;
    *top = 10 - height;
    *right = GetScreenRight() + width - 10;
    *bottom = GetScreenBottom() + height - 10;
}

// A wrapped or missing window is not moved: the fields are read again and -1 is returned.
// Otherwise the toolbox moves the window first and Pane::MoveTo follows; the toolbox takes 16-bit
// coordinates, so larger values are cut.
int32_t WindowView::MoveTo(int32_t h, int32_t v, bool redraw) {
    if (wrapsExistingWindow || !window) {
        UpdateWindowOrigin(false);
        return -1;
    }
    TbxMoveWindow(window, int16_t(h), int16_t(v), false);
    return Pane::MoveTo(h, v, redraw);
}

void WindowView::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    if (wrapsExistingWindow || !window) {
        UpdateWindowOrigin(false);
        return;
    }
    TbxSizeWindow(window, int16_t(newWidth), int16_t(newHeight), false);
    // The port was clipped to its rectangle when made; the clip follows the
    // new size, or nothing past the first size would be drawn.
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxClipRect(&window->portRect);
    TbxSetPort(saved);
    Pane::SetSize(newWidth, newHeight, redraw);
    // A single content pane always fills the window.
    if (CountSubviews() == 1) {
        // With two or more subviews nothing is resized here; laying them out is left to others.
        Pane* only = GetSubview(1);
        only->MoveTo(0, 0, false);
        only->SetSize(newWidth, newHeight, false);
    }
}

// Toggles between the saved frame and one that nearly fills the main area. Both ways hide the
// window around the move and around the sizing, and end with SetVisible(true), so a window that
// was hidden ends up shown and is made the target.
void WindowView::Zoom() {
    if (zoomed) {
        SetVisible(false);
        MoveTo(savedLeft, savedTop, false);
        SetVisible(true);
        SetVisible(false);
        SetSize(savedRight - savedLeft, savedBottom - savedTop, false);
        SetVisible(true);
        zoomed = 0;
        return;
    }
    // Saved before anything moves, as corners in screen coordinates; the way back turns them into
    // a position and a size.
    savedTop = int16_t(locationV);
    savedLeft = int16_t(locationH);
    savedBottom = int16_t(locationV + height);
    savedRight = int16_t(locationH + width);
    RectShape main;
    int32_t menuBar = 0;
    if (SystemEnvironment* environment = GetSystemEnvironment()) {
        environment->GetMainClientRect(&main);
        menuBar = environment->GetMenuBarHeight();
    } else {
        // Without a system environment the whole screen is used and menuBar stays 0.
        Rect screen;
        GetScreenRect(&screen);
        main = RectShape::FromCorners(screen.left, screen.top, screen.right, screen.bottom);
    }
    // Leaves 10 pixels at the sides and bottom, and 30 below the menu bar for the title bar, or 10
    // without one. For a main area of 1920 by 1080 at (0, 0) and a menu bar of 20, a titled window
    // gets its client area at (10, 50), 1900 wide and 1020 high.
    int16_t h = int16_t(main.x + 10);
    int16_t v = int16_t(main.y + menuBar + 30 - (hasTitleBar ? 0 : 20));
    int16_t w = int16_t(main.x + main.width - 10 - h);
    int16_t ht = int16_t(main.y + main.height - 10 - v);
    SetVisible(false);
    MoveTo(h, v, false);
    SetVisible(true);
    SetVisible(false);
    SetSize(w, ht, false);
    SetVisible(true);
    zoomed = 1;
}

// --- Title and visibility ---

void WindowView::SetTitle(StringObject* newTitle) {
    // Must come first: the text for the native window is read from the title field, not from
    // newTitle.
    Pane::SetTitle(newTitle);
    char text[257];
    title->GetCString(text, 257, kAnsiKind);
    win32::SetWindowTextA(hwnd, text);
}

void WindowView::SetVisible(bool flag) {
    // Asking for the present state does nothing, so showing a visible window again does not make
    // it the target.
    if (bool(visible) == flag) return;
    Pane::SetVisible(flag);
    if (!window) return;
    if (flag) {
        TbxShowWindow(window);
        BecomeTarget();
    } else {
        // Focus is given up while the window is still on the screen, then the window is hidden.
        if (isTarget) ResignTarget(nullptr);
        TbxHideWindow(window);
    }
}

// Reads the toolbox's highlight state, which is separate from isTarget.
bool WindowView::IsActive() { return window && AsWindowRecord(window)->hilited; }

// --- Drawing ---

GraphicsPort* WindowView::PreparePort() {
    // One user at a time: a nested call gets null. A caller that got null must not call
    // ReleasePort, which would take the DC away from the user still drawing.
    if (port && portUseCount > 0) return nullptr;
    if (!window) return nullptr;
    if (port) {
        port->ResetDrawingState();
    } else {
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxSetPort(window);
        port = new DevicePort(TbxGetPortHDC(window));
        TbxSetPort(saved);
    }
    // ReleasePort gives the DC up but keeps the port of a window made here, so a reused port needs
    // a DC again.
    if (port->GetDC() == nullptr) port->AttachDC(TbxGetPortHDC(window));
    int32_t look = 0;
    if (HostBridge* bridge = GetHostBridge()) look = bridge->GetCurrentLookIndex();
    GetViewsGlobals().currentLookIndex = look;
    port->SetAppearance(int16_t(look));
    port->SetAppearance(appearanceIndex);
    ++portUseCount;
    return port;
}

void WindowView::ReleasePort() {
    // Does nothing when the port is not in use.
    if (portUseCount == 0 || !port) return;
    port->ReleaseDC();
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxFlushPortDrawing(window);
    TbxSetPort(saved);
    --portUseCount;
    // A wrapped window's port is not kept between uses; the next PreparePort makes a new one. For
    // other windows the port stays and is reset for its next use.
    if (wrapsExistingWindow) {
        delete port;
        port = nullptr;
    } else {
        port->ResetDrawingState();
    }
}

// --- Focus and messages ---

void WindowView::SetFocusMember(bool flag) {
    if (bool(focusMember) == flag) return;
    focusMember = flag;
    // Without a window the flag is just kept; CreateWindow tells the bridge its value once the
    // window exists.
    if (window)
        if (HostBridge* bridge = GetHostBridge()) bridge->SetWindowActivatable(this, flag);
}

bool WindowView::BecomeTarget() {
    if (isTarget) return true;
    // Set before the group and the panes are told, so that a call back into BecomeTarget returns
    // at once instead of starting over.
    isTarget = 1;
    if (focusGroup) focusGroup->Activate();
    PropagateWindowTargetChanged(true);
    return true;
}

bool WindowView::ResignTarget(Pane*) {
    if (isTarget) {
        // The reverse of BecomeTarget: panes first, then the group, and isTarget last, so the view
        // still counts as target while they react. It does not refuse.
        PropagateWindowTargetChanged(false);
        if (focusGroup) focusGroup->Deactivate();
    }
    isTarget = 0;
    return true;
}

int32_t WindowView::HandleKeyDown(void* keyEvent) {
    return focusGroup ? focusGroup->HandleKey(keyEvent, true) : 1;
}

void WindowView::KeyReleased(void*) {
    if (focusGroup) focusGroup->KeyUp();
}

void WindowView::PropagateIdle(bool flag) {
    // Idle time with the flag false also lets the group make sure it has a target, but just while
    // this window is the target. TrackMouseOver passes true and so skips this.
    if (!flag && isTarget && focusGroup) focusGroup->EnsureTarget();
    View::PropagateIdle(flag);
}

void WindowView::SetFocusGroup(FocusGroup* group) {
    if (group == focusGroup || !group) return;
    // The old group travels in the sender argument, cast to Pane* though it is no pane; the
    // receiver must cast it back. The merge has to come before ReleaseFocusGroup, which may delete
    // the old group.
    if (focusGroup) group->HandleMessage(reinterpret_cast<Pane*>(focusGroup), kMessageMergeGroup, 0);
    ReleaseFocusGroup();
    focusGroup = group;
    group->HandleMessage(this, kMessageUseGroup, 1);
}

bool WindowView::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    if (code >= kMessageGetFocusGroup && code <= kMessageResignedTarget)
        return focusGroup && focusGroup->HandleMessage(sender, code, argument);
    switch (code) {
    case kMessagePaneDestroyed:
        // Forgets the pane, or the next mouse move would call MouseExited on a deleted object.
        if (sender == paneUnderMouse) paneUnderMouse = nullptr;
        return focusGroup && focusGroup->HandleMessage(sender, code, argument);
    case -998:
        ResignTarget(nullptr);
        // ResignTarget tells the panes only if the window was the target; this call reaches them
        // in either case. When it was the target they are told twice.
        PropagateWindowTargetChanged(false);
        Refresh(true);
        return uint8_t(argument) != 0;
    case -997:
        PropagateWindowTargetChanged(true);
        BecomeTarget();
        Refresh(true);
        return uint8_t(argument) != 0;
    case -995: return isTarget != 0;
    case -984: *reinterpret_cast<intptr_t*>(argument) = reinterpret_cast<intptr_t>(paneUnderMouse); return true;
    default: break;
    }
    // Just one of the two is asked: with a message target set, the owner does not see the message
    // even if the target answers false. FindCommand prefers them the other way round, owner first.
    if (messageTarget) return messageTarget->HandleMessage(sender, code, argument);
    if (windowOwner) return windowOwner->HandleWindowMessage(sender, code, argument);
    return false;
}

Command* WindowView::FindCommand(int32_t commandId) {
    if (windowOwner) return windowOwner->FindWindowCommand(commandId);
    if (messageTarget) return messageTarget->FindCommand(commandId);
    return nullptr;
}

void WindowView::Close() {
    if (focusGroup) focusGroup->Deactivate();
    View::Close();
}

// --- Mouse ---

bool WindowView::DispatchMouseEvent(EventRecord* event) {
    // A press outside the focused pane must first be allowed by that pane. If it refuses to
    // resign, the press is swallowed and reported as handled, so no other pane sees it.
    if (focusClickCheck && !event->buttonUp && focusGroup && focusGroup->target) {
        Pane* target = focusGroup->target;
        bool inside = false;
        // The group may be shared between windows; a target in another window leaves inside false,
        // since its coordinates mean nothing here.
        if (target->GetHwnd() == hwnd) {
            int32_t h, v;
            target->GetLocation(&h, &v);
            inside = event->x >= h && event->x < h + target->width && event->y >= v && event->y < v + target->height;
        }
        if (!inside && !target->CanResignTarget()) return true;
    }
    return View::DispatchMouseEvent(event);
}

void WindowView::DispatchAuxiliaryEvent(EventRecord* event) {
    // Goes from the frontmost subview back and stops at the first shown one holding the point. The
    // event is shifted in place, not in a copy, so the caller finds it in that pane's coordinates
    // afterwards.
    for (int32_t n = CountSubviews(); n >= 1; --n) {
        Pane* pane = GetSubview(n);
        if (!pane->IsVisible() || !pane->ContainsPoint(event->x, event->y)) continue;
        event->Offset(-pane->locationH, -pane->locationV);
        pane->DispatchAuxiliaryEvent(event);
        return;
    }
}

void WindowView::TrackMouseOver(EventRecord* event) {
    SystemEnvironment* environment = GetSystemEnvironment();
    // While the button is held, a pane that asks for it first gets a drag event at the previous
    // mouse position, in its own coordinates. That handling can take time, so the event is then
    // set to where the mouse is now before the search below.
    if (environment && environment->IsMouseButtonDown() && paneUnderMouse &&
        paneUnderMouse->TracksWhileButtonDown()) {
        EventRecord moved(*event);
        int32_t h, v;
        paneUnderMouse->GetLocation(&h, &v);
        moved.Set(lastMouseH - h, lastMouseV - v);
        PropagateIdle(true);
        paneUnderMouse->DispatchDragMoved(&moved);
        GetMouseLocation(&h, &v);
        event->Set(h, v);
    }
    lastMouseH = event->x;
    lastMouseV = event->y;
    Pane* found = nullptr;
    if (event->x >= 0 && event->x <= width && event->y >= 0 && event->y <= height)
        found = FindTarget(event->x, event->y, false);
    // Outside the client area, or with the window hidden, the last pane is told the mouse has left
    // and is forgotten.
    if (!found) {
        if (paneUnderMouse) paneUnderMouse->MouseExited(event);
        paneUnderMouse = nullptr;
        return;
    }
    int32_t h, v;
    found->GetLocation(&h, &v);
    event->Offset(-h, -v);
    if (found == paneUnderMouse) {
        found->TrackMouseWithin(event, false);
        return;
    }
    if (paneUnderMouse) paneUnderMouse->MouseExited(event);
    // Stored before the pane is called, so that a pane destroyed during the call is cleared by
    // HandleMessage. The true marks the first move within the pane, false the later ones.
    paneUnderMouse = found;
    found->TrackMouseWithin(event, true);
}

Pane* WindowView::FindTarget(int32_t h, int32_t v, bool forFocus) {
    if (forFocus) return View::FindTarget(h, v, true);
    // The flat copy does not look at the root's own state, so a hidden window is ruled out here.
    if (!visible || hiddenByAncestor) return nullptr;
    Pane* found = hitCopy.FindTarget(this, h, v);
#ifndef NDEBUG
    // A pane field written without NoteTreeChange shows here first.
    if (Pane* walked = View::FindTarget(h, v, false); walked != found) {
        std::fprintf(stderr, "WindowView::FindTarget: at (%d, %d) the flat copy answers %p (class %d), the walk %p (class %d)\n",
                     h, v, static_cast<void*>(found), found ? found->GetClassCode() : 0, static_cast<void*>(walked),
                     walked ? walked->GetClassCode() : 0);
        std::abort();
    }
#endif
    return found;
}

void DragWindowView(WindowView* view) {
    SystemEnvironment* environment = GetSystemEnvironment();
    // With the control key down the window is dragged without becoming the target.
    if (!environment || !environment->IsControlKeyDown()) view->BecomeTarget();
    // The release is left queued for the drag to read.
    if (!TbxButton()) return;
    GrafPtr saved, manager;
    TbxGetPort(&saved);
    TbxGetWMgrPort(&manager);
    TbxSetPort(manager);
    // Noted now because setting a clip gives the port a clip region, which has to be removed again
    // at the end.
    bool hadClip = manager->clipRgn != 0;
    Handle savedClip = TbxNewRgn();
    TbxGetClip(savedClip);
    GrafPort* window = view->GetWindow();
    Handle outline = TbxNewRgn();
    // A copy, so that the drag works on a region of its own and not on the window's.
    TbxCopyRgn(AsWindowRecord(window)->strucRgn, outline);
    Handle desk = TbxGetGrayRgn();
    // Takes the windows in front out of the clip, so that the outline passes behind them. The walk
    // goes from the front and ends at the dragged window.
    for (WindowPtr front = TbxFrontWindow(); front && front != window; front = TbxGetNextWindow(front))
        if (TbxIsWindowVisible(front)) TbxDiffRgn(desk, AsWindowRecord(front)->strucRgn, desk);
    TbxSetClip(desk);
    Point start;
    TbxGetMouse(&start);
    Rect limit = manager->portRect;
    int32_t moved = TbxDragGrayRgn(outline, start, &limit, &limit, 0, nullptr);
    TbxSetClip(savedClip);
    if (!hadClip) {
        // The screen's port goes back to having no clip of its own.
        TbxDisposeRgn(manager->clipRgn);
        manager->clipRgn = 0;
    }
    for (Handle region : {outline, desk, savedClip}) TbxDisposeRgn(region);
    TbxSetPort(saved);
    if (moved == 0 || moved == kDragOutside) return;
    // The low word is the horizontal distance, the high word the vertical, both signed: 0xFFFB000A
    // is 10 right and 5 up, so a window at (200, 100) goes to (210, 95). Without the int16_t
    // casts, moves left or up would come out as huge positive distances.
    view->MoveTo(view->locationH + int16_t(moved & 0xFFFF), view->locationV + int16_t(uint32_t(moved) >> 16), false);
}

void InvalidateNativeWindowRect(win32::HWND hwnd, const Shape* rect, bool validate) {
    win32::RECT r;
    if (rect) {
        r = win32::RECT{rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
        // Only the client area is ever updated: the box cut to it asks the
        // same, and once it waits for the update it is seen to wait already
        // (a pane reaching past the window would otherwise add itself to
        // the update region on every refresh).
        win32::RECT client{};
        if (win32::GetClientRect(hwnd, &client)) {
            win32::RECT cut{std::max(r.left, client.left), std::max(r.top, client.top),
                            std::min(r.right, client.right), std::min(r.bottom, client.bottom)};
            // For a client area of 300 by 200, a box at (250, 150) of 100 by 100 becomes (250,
            // 150) to (300, 200). A box with nothing inside is passed on uncut.
            if (cut.left < cut.right && cut.top < cut.bottom) r = cut;
        }
    }
    if (validate)
        win32::ValidateRect(hwnd, rect ? &r : nullptr);
    else
        win32::InvalidateRect(hwnd, rect ? &r : nullptr, win32::FALSE);
}

void InvalidateNativeWindowRegion(win32::HWND hwnd, RegionShape* region, bool validate) {
    // A null region becomes a null handle, which Windows takes as the whole client area.
    win32::HRGN handle = region ? region->GetRegion() : nullptr;
    if (validate)
        win32::ValidateRgn(hwnd, handle);
    else
        win32::InvalidateRgn(hwnd, handle, win32::FALSE);
}
