/*
 * Turns mouse tracking into numbered calls to drop panes: phase 0 on entry, 2 for a move inside
 * the highlight, 1 on leaving or at the end. Panes are looked up with the source's drag
 * description and the actions, so the actions must be set before tracking starts. Each call lends
 * the pane the shared highlight and stores what comes back, which decides how the next move is
 * reported.
 */
#include "framework/views/DragTracker.h"

#include "framework/views/Pane.h"

DragTracker::DragTracker(Pane* sourcePane, const EventRecord& event) : MouseTracker(sourcePane, event) {
    SetClipArea(kClipScreen);
}

DropTarget* DragTracker::GetDragDescription() const { return GetTargetPane()->GetDropTarget(); }

Pane* DragTracker::FindPaneAt(win32::HWND hwnd, int32_t h, int32_t v) {
    NativeWindowBinding* locator = GetPaneLocator();
    return locator ? locator->FindDropPaneAt(hwnd, h, v, GetDragDescription(), actions_) : nullptr;
}

// With the pane at (100, 50), a highlight at (130, 70) is passed as (30, 20). The same offsets are
// added back afterwards, so the pane must leave its highlight in its own coordinates.
void DragTracker::TellPane(Pane* pane, int32_t h, int32_t v, int32_t phase) {
    int32_t paneH, paneV;
    pane->GetScreenLocation(&paneH, &paneV);
    RectShape highlight(highlight_);
    highlight.MoveTo(highlight.x - paneH, highlight.y - paneV);
    pane->TrackDrop(GetDragDescription(), actions_, &highlight, h - paneH, v - paneV, phase);
    highlight.MoveTo(highlight.x + paneH, highlight.y + paneV);
    highlight_.Assign(highlight);
}

void DragTracker::Begin(GraphicsPort*) {
    FindPaneUnderMouse();
    int32_t h, v;
    Pane* pane = GetPaneUnderMouse(&h, &v);
    if (!pane) return;
    GetScreenPoint(&h, &v);
    TellPane(pane, h, v, 0);
}

void DragTracker::TrackMove(GraphicsPort*, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) {
    int32_t h, v;
    GetScreenPoint(&h, &v);
    // Once the point is outside the highlight, even the same pane is told 1 and then 0, which lets
    // it set a new highlight.
    if (newPane && newPane == previousPane && highlight_.ContainsPoint(h, v)) {
        TellPane(newPane, h, v, 2);
        return;
    }
    // Subtracting the movement gives the previous point, so the old pane hears of leaving at the
    // place where it was last tracked.
    if (previousPane) TellPane(previousPane, h - dh, v - dv, 1);
    if (newPane) TellPane(newPane, h, v, 0);
}

void DragTracker::Finish(GraphicsPort*, Pane* pane) {
    if (!pane) return;
    int32_t h, v;
    GetScreenPoint(&h, &v);
    TellPane(pane, h, v, 1);
}
