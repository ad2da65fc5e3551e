// DockDragTracker: the outline a bar's grip drags across its host. Over one
// of the host's drop zones (a band along an edge) the outline takes the
// shape the bar would have docked there, drawn thin; outside every zone it
// takes the floating window's shape, drawn thick. The zone under the mouse
// at the release is where the bar goes (0: float).
#pragma once

#include "framework/graphics/Shapes.h"
#include "framework/views/MouseTracker.h"

#include <vector>

class DockHostView;
class ToolBarControl;

class DockDragTracker : public MouseTracker {
public:
    // The outline starts as the bar's frame, 2 pixels up and to the left.
    DockDragTracker(DockHostView* host, const EventRecord& event, ToolBarControl* bar);

    void Begin(GraphicsPort* port) override;
    void TrackMove(GraphicsPort* port, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) override;
    void Finish(GraphicsPort* port, Pane* paneUnderMouse) override;
    void DrawFeedback(GraphicsPort* port, bool erase) override;

    RectShape outline, floatingOutline, horizontalOutline, verticalOutline;
    // Zone n + 1 is area code n + 1: left, top, right, bottom.
    std::vector<RectShape> zones;
    uint8_t zone = 0;
    // The mouse in host coordinates at the last move; inside is clear when
    // it was over no pane of the host.
    int32_t hostH = 0, hostV = 0;
    bool inside = false;

private:
    DockHostView* host_;
};
