// DragTracker: a mouse tracker for a drag of data kinds. Only panes that
// accept the drag become the pane under the mouse; each of them is told when
// the drag enters it, moves within the highlight it gave and leaves it, and
// may change the highlight (kept here in screen coordinates). The class that
// starts the drag draws the feedback and performs the drop on the pane under
// the mouse once Track returns.
#pragma once

#include "framework/graphics/Shapes.h"
#include "framework/views/MouseTracker.h"

class DragTracker : public MouseTracker {
public:
    // Feedback may go anywhere on the screen.
    DragTracker(Pane* sourcePane, const EventRecord& event);

    int32_t GetActions() const { return actions_; }
    void SetActions(int32_t actions) { actions_ = actions; }
    const RectShape& GetHighlight() const { return highlight_; }
    // The highlight before the first pane is told (screen coordinates).
    void SetHighlight(const RectShape& highlight) { highlight_.Assign(highlight); }
    // The source pane's description of what it offers.
    DropTarget* GetDragDescription() const;

    void Begin(GraphicsPort* port) override;
    void TrackMove(GraphicsPort* port, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) override;
    void Finish(GraphicsPort* port, Pane* paneUnderMouse) override;
    Pane* FindPaneAt(win32::HWND hwnd, int32_t h, int32_t v) override;

private:
    // Tells pane about the drag at the screen point, the highlight converted
    // to its coordinates and back.
    void TellPane(Pane* pane, int32_t h, int32_t v, int32_t phase);

    RectShape highlight_;
    int32_t actions_ = 0;
};
