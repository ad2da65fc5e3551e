// The grid's two mouse trackers: dragging a column or row boundary
// (GridResizeTracker) and selecting by clicking and dragging under the
// grid's selection policy (GridSelectTracker).
#pragma once

#include "framework/views/MouseTracker.h"
#include "framework/views/grid/CellRange.h"

class CellPane;
class GridCellsView;
class GridPane;

class GridResizeTracker : public MouseTracker {
public:
    // The event's point is in the frame's cell-area coordinates; the line
    // drawn there follows the mouse between the limits.
    GridResizeTracker(GridPane* grid, CellPane* frame, const EventRecord& event, int32_t currentSize, int32_t minimum,
                      int32_t maximum, bool vertical);

    void Begin(GraphicsPort* port) override;
    void TrackMove(GraphicsPort* port, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) override;
    void Finish(GraphicsPort* port, Pane* paneUnderMouse) override;
    void DrawFeedback(GraphicsPort* port, bool erase) override;
    void AutoScroll(GraphicsPort* port, int32_t dh, int32_t dv) override;

    int32_t position, lowest, highest;
    int32_t start, accumulated;
    bool vertical;
};

class GridSelectTracker : public MouseTracker {
public:
    // Applies the click at once; the event's point is in the part's
    // scrolled coordinates.
    GridSelectTracker(GridPane* grid, GridCellsView* part, int32_t kind, const EventRecord& event);

    void Begin(GraphicsPort* port) override;
    void TrackMove(GraphicsPort* port, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) override;
    void Finish(GraphicsPort* port, Pane* paneUnderMouse) override;
    void DrawFeedback(GraphicsPort*, bool) override {}
    void AutoScroll(GraphicsPort* port, int32_t dh, int32_t dv) override;
    void UpdateSelection();
    // The policy a click in a part works under (kind 0 cells, 1 column
    // header, 2 row header).
    static int32_t EffectivePolicy(int32_t policy, int32_t kind);

    GridPane* grid;
    GridCellsView* part;
    CellRangeList snapshot;
    int32_t anchorColumn = 0, anchorRow = 0;
    int32_t mouseColumn = 0, mouseRow = 0;
    int32_t kind;
    int32_t policy;
    bool additive = false;
    bool anchorWasSelected = false;

private:
    // The 2-pixel frame around the swept block while a drag removes.
    void DrawSweptFrame();
};
