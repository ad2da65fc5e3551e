/*
 * Runs a modal mouse-tracking loop and turns raw pointer positions into the points, moves and
 * scrolls its subclass works with. Track works out the press point on the screen, clips and
 * offsets a port on the desktop, then calls Begin and a first DrawFeedback. A pass of the loop
 * reads the pointer, may auto-scroll, finds the pane under the mouse through the locator and calls
 * TrackMove; after the release come an erasing DrawFeedback and Finish. The start and current
 * points and the pane offsets are fields that Track keeps up to date for the getters.
 */
#include "framework/views/MouseTracker.h"

#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/CursorManager.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/Pane.h"
#include "framework/views/View.h"
#include "framework/views/WindowView.h"
#include "framework/views/scrolling/Scroller.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"

namespace {

int32_t CurrentCursorId() {
    CursorManager* cursors = GetGraphicsGlobals().cursorManager;
    return cursors ? cursors->GetCursorId() : 0;
}

void ShowCursor(int32_t id) {
    if (CursorManager* cursors = GetGraphicsGlobals().cursorManager) cursors->SetCursor(id);
}

} // namespace

Pane* NativeWindowBinding::FindPaneAt(win32::HWND hwnd, int32_t h, int32_t v) {
    WindowView* view = FindViewOfWindow(hwnd);
    return view ? view->HitTest(h, v) : nullptr;
}

Pane* NativeWindowBinding::FindDropPaneAt(win32::HWND hwnd, int32_t h, int32_t v, DropTarget* dragDescription,
                                          int32_t actions) {
    WindowView* view = FindViewOfWindow(hwnd);
    return view ? view->HitTestDrop(h, v, dragDescription, actions) : nullptr;
}

// startH_ and startV_ are in the target pane's coordinates; Track turns them into screen points.
// cursorToRestore_ copies trackingCursor_, which works because that field is declared, and so
// initialised, first.
MouseTracker::MouseTracker(Pane* targetPane, const EventRecord& event)
    : startEvent_(event), targetPane_(targetPane), startH_(event.x), startV_(event.y),
      trackingCursor_(CurrentCursorId()), cursorToRestore_(trackingCursor_) {}

MouseTracker::~MouseTracker() { delete paneLocator_; }

void MouseTracker::SetScrollPane(Scroller* pane, bool noHorizontal, bool noVertical) {
    scrollPane_ = pane;
    noHorizontalScroll_ = noHorizontal;
    noVerticalScroll_ = noVertical;
}

void MouseTracker::SetWatchedModifiers(bool ctrl, bool alt, bool shift) {
    watchCtrl_ = ctrl;
    watchAlt_ = alt;
    watchShift_ = shift;
}

void MouseTracker::SetPaneLocator(NativeWindowBinding* locator) {
    // Setting the locator already held must not delete it.
    if (locator == paneLocator_) return;
    delete paneLocator_;
    paneLocator_ = locator;
}

void MouseTracker::SetTrackingCursor(int32_t id) {
    trackingCursor_ = id;
    if (tracking_) ShowCursor(id);
}

// Both points are on the screen, so scrolling the pane's contents does not change the travel: from
// (400, 300) to (410, 295) gives 10, -5. Before Track all four fields hold the same marker, which
// gives 0, 0.
void MouseTracker::GetTravel(int32_t* dh, int32_t* dv) const {
    *dh = currentH_ - startScreenH_;
    *dv = currentV_ - startScreenV_;
}

void MouseTracker::GetPaneOrigin(Pane* pane, int32_t* h, int32_t* v, int32_t space) {
    *h = *v = 0;
    switch (space) {
    case 1: pane->GetLocation(h, v); break;
    case 2: pane->GetFrameLocation(h, v); break;
    case 3: pane->GetScreenLocation(h, v); break;
    default: break;
    }
}

void MouseTracker::GetStartPoint(int32_t* h, int32_t* v, int32_t space) {
    GetPaneOrigin(targetPane_, h, v, space);
    *h += startH_;
    *v += startV_;
}

void MouseTracker::GetCurrentPoint(int32_t* h, int32_t* v, int32_t space) {
    // Over a framework pane the point is that pane's origin in the wanted space plus the offset
    // inside it.
    if (paneUnderMouse_) {
        GetPaneOrigin(paneUnderMouse_, h, v, space);
        *h += offsetH_;
        *v += offsetV_;
        return;
    }
    *h = currentH_;
    *v = currentV_;
    if (space != 1 && space != 2) return;
    // Frame coordinates of the target's top-level window.
    win32::POINT origin{0, 0};
    // With the client area's corner at (100, 150) on the screen and a 23-pixel caption, the screen
    // point (140, 200) becomes h = 40 and v = 200 + 23 - 150 = 73: v counts from the top of the
    // caption.
    if (win32::HWND hwnd = targetPane_->GetHwnd()) win32::ClientToScreen(hwnd, &origin);
    *h -= origin.x;
    *v += win32::GetSystemMetrics(win32::SM_CYCAPTION) - origin.y;
}

Pane* MouseTracker::GetPaneUnderMouse(int32_t* h, int32_t* v) const {
    *h = offsetH_;
    *v = offsetV_;
    return paneUnderMouse_;
}

Pane* MouseTracker::GetTargetAndStart(int32_t* h, int32_t* v) const {
    *h = startScreenH_;
    *v = startScreenV_;
    return targetPane_;
}

Pane* MouseTracker::FindPaneAt(win32::HWND hwnd, int32_t h, int32_t v) {
    return paneLocator_ ? paneLocator_->FindPaneAt(hwnd, h, v) : nullptr;
}

void MouseTracker::FindPaneUnderMouse() {
    // Cleared first, so a point over no window leaves no pane instead of the previous one.
    paneUnderMouse_ = nullptr;
    GrafPtr saved;
    TbxGetPort(&saved);
    WindowPtr window = nullptr;
    TbxFindWindow(Point{int16_t(currentV_), int16_t(currentH_)}, &window);
    if (!window) return;
    // TbxGlobalToLocal converts for the current port, so the window's port has to be set before it
    // and the saved one put back only afterwards.
    TbxSetPort(window);
    win32::HWND hwnd = TbxGetWindowHWND(window);
    Point local{int16_t(currentV_), int16_t(currentH_)};
    TbxGlobalToLocal(&local);
    TbxSetPort(saved);
    if (hwnd) paneUnderMouse_ = FindPaneAt(hwnd, local.h, local.v);
}

void MouseTracker::AutoScroll(GraphicsPort* port, int32_t dh, int32_t dv) {
    if (!scrollPane_) return;
    DrawFeedback(port, true);
    // The message carries one argument, so dh goes in the high 16 bits and dv in the low 16: 16
    // and -16 pack to 0x0010FFF0.
    uint32_t packed = (uint32_t(uint16_t(dh)) << 16) | uint16_t(dv);
    scrollPane_->HandleMessage(nullptr, -987, intptr_t(int32_t(packed)));
    DrawFeedback(port, false);
}

int32_t MouseTracker::ScrollDistance(int32_t point, int32_t low, int32_t length, bool horizontal) {
    int32_t high = low + length;
    int32_t distance = 0;
    auto line = [&](bool backwards) {
        return horizontal ? scrollPane_->GetHorizontalLineStep(backwards) : scrollPane_->GetVerticalLineStep(backwards);
    };
    auto page = [&](bool backwards) {
        return horizontal ? scrollPane_->GetHorizontalPageStep(backwards) : scrollPane_->GetVerticalPageStep(backwards);
    };
    // More than 32 pixels outside scrolls by a page, nearer by a line. For low 100 and length 200,
    // point 60 goes a page back, 90 a line back, 310 a line on and 340 a page on.
    if (point < low - 32)
        distance = -page(true);
    else if (point < low)
        distance = -line(true);
    else if (point > high + 32)
        distance = page(false);
    else if (point > high)
        distance = line(false);
    int32_t position = horizontal ? scrollPane_->scrollX : scrollPane_->scrollY;
    int32_t size = horizontal ? scrollPane_->width : scrollPane_->height;
    int32_t content = horizontal ? scrollPane_->GetImageWidth() : scrollPane_->GetImageHeight();
    // At either end the distance becomes 0, so Track does not call AutoScroll, which would take
    // the feedback away and redraw it for nothing.
    if (distance < 0 && position == 0) distance = 0;
    if (distance > 0 && position + size >= content) distance = 0;
    return distance;
}

void MouseTracker::Track() {
    if (!paneLocator_) paneLocator_ = new NativeWindowBinding;
    tracking_ = 1;

    GrafPtr savedPort, desktop;
    TbxGetPort(&savedPort);
    TbxGetWMgrPort(&desktop);
    TbxSetPort(desktop);
    auto* port = new GraphicsPort(TbxGetPortHDC(desktop));

    int32_t targetH, targetV;
    targetPane_->GetScreenLocation(&targetH, &targetV);
    WindowView* windowView = targetPane_->GetWindowView();
    if (GrafPort* window = targetPane_->GetWindow()) TbxSetPort(window);
    startScreenH_ = currentH_ = targetH + startH_;
    startScreenV_ = currentV_ = targetV + startV_;

    FindPaneUnderMouse();
    auto measureOffset = [&] {
        if (!paneUnderMouse_) return;
        int32_t h, v;
        paneUnderMouse_->GetScreenLocation(&h, &v);
        offsetH_ = currentH_ - h;
        offsetV_ = currentV_ - v;
    };
    measureOffset();

    RectShape clip;
    auto frameOnScreen = [](Pane* pane, RectShape* rect) {
        int32_t h, v;
        pane->GetScreenLocation(&h, &v);
        *rect = RectShape(h, v, pane->width, pane->height);
    };
    switch (clipArea_) {
    case kClipTargetPane: frameOnScreen(targetPane_, &clip); break;
    case kClipWindowView:
        frameOnScreen(windowView ? static_cast<Pane*>(windowView) : targetPane_, &clip);
        break;
    case kClipMainClient: GetSystemEnvironment()->GetMainClientRect(&clip); break;
    default: {
        Rect screen;
        GetScreenRect(&screen);
        clip = RectShape::FromCorners(screen.left, screen.top, screen.right, screen.bottom);
        break;
    }
    }
    TbxSetPort(desktop);
    // The clip rectangle is in screen coordinates, so it is set while the port still has the
    // desktop's origin; the shift to the target pane's corner follows.
    port->SetClipRectShape(clip, false);
    port->OffsetOrigin(targetH, targetV);

    if (scrollPane_) {
        RectShape scroll;
        frameOnScreen(scrollPane_, &scroll);
        scrollLeft_ = scroll.x, scrollTop_ = scroll.y, scrollWidth_ = scroll.width, scrollHeight_ = scroll.height;
    }

    ShowCursor(trackingCursor_);
    Begin(port);
    DrawFeedback(port, false);
    int32_t lastH = currentH_, lastV = currentV_;
    bool ctrl = startEvent_.command, alt = startEvent_.option, shift = startEvent_.shift;
    EventRecord mouseState;

    // The toolbox's still-down poll meets a scripted pointer's every step.
    while (TbxStillDown()) {
        TbxSetPort(desktop);
        GetCursorPosition(&currentH_, &currentV_);
        // Comes before the standstill test, so scrolling goes on while the mouse rests outside the
        // scroll pane.
        if (scrollPane_) {
            int32_t dh = noHorizontalScroll_ ? 0 : ScrollDistance(currentH_, scrollLeft_, scrollWidth_, true);
            int32_t dv = noVerticalScroll_ ? 0 : ScrollDistance(currentV_, scrollTop_, scrollHeight_, false);
            if (dh || dv) AutoScroll(port, dh, dv);
        }
        // Modifier states are read only while the mouse rests. A watched key that changes during a
        // move is noticed on the next resting pass, which then reports a move of 0, 0 so that the
        // subclass can react.
        if (currentH_ == lastH && currentV_ == lastV) {
            SystemEnvironment* environment = GetSystemEnvironment();
            bool nowCtrl = environment && environment->IsControlKeyDown();
            bool nowAlt = environment && environment->IsAltKeyDown();
            bool nowShift = environment && environment->IsShiftKeyDown();
            bool changed = (watchCtrl_ && nowCtrl != ctrl) || (watchAlt_ && nowAlt != alt) ||
                           (watchShift_ && nowShift != shift);
            ctrl = nowCtrl, alt = nowAlt, shift = nowShift;
            if (!changed) continue;
        }
        Pane* previousPane = paneUnderMouse_;
        offsetH_ = offsetV_ = -1;
        port->SaveClip(false);
        FindPaneUnderMouse();
        port->RestoreClip();
        measureOffset();
        TrackMove(port, previousPane, paneUnderMouse_, currentH_ - lastH, currentV_ - lastV);
        lastH = currentH_, lastV = currentV_;
    }

    DrawFeedback(port, true);
    Finish(port, paneUnderMouse_);
    delete port;
    TbxFlushPortDrawing(desktop);
    TbxSetPort(savedPort);

    // The pane under the mouse gets an entered event, which by default sets the cursor; the saved
    // cursor is needed only over no pane. The pane is used after Finish, so Finish must leave it
    // alive.
    if (paneUnderMouse_) {
        mouseState.Set(offsetH_, offsetV_);
        paneUnderMouse_->TrackMouseWithin(&mouseState, true);
    } else {
        ShowCursor(cursorToRestore_);
    }
    tracking_ = 0;
}
