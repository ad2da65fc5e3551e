// DividerTracker: the mouse tracker with which a table or cell view lets the
// user drag a column or row divider. It shows a bar 5 pixels thick across
// the whole view, painted grey in exclusive-or (so painting it twice takes
// it away), that follows the mouse along one axis between a minimum and a
// maximum. The mouse's own travel keeps counting beyond the limits, so the
// bar comes back into the range only when the mouse comes back past the
// limit. The view reads the travel afterwards (the tracker's start and
// current points) and resizes when it is more than 5 pixels.
#pragma once

#include "framework/graphics/Shapes.h"
#include "framework/views/MouseTracker.h"

class DividerTracker : public MouseTracker {
public:
    // vertical: the bar lies across the view at v = start and moves up and
    // down; otherwise it stands at h = start and moves sideways.
    DividerTracker(Pane* view, const EventRecord& event, int32_t start, int32_t minimum, int32_t maximum,
                   bool vertical);

    // Grey exclusive-or fill for the bar; EndFeedback puts solid copy back.
    void BeginFeedback(GraphicsPort* port);
    void EndFeedback(GraphicsPort* port);
    // Paints the bar (showing and removing are the same painting).
    void DrawFeedback(GraphicsPort* port, bool removing) override;
    void TrackMove(GraphicsPort* port, Pane* previousPane, Pane* pane, int32_t dh, int32_t dv) override;

    // The bar's constrained place.
    int32_t GetBarPosition() const { return position; }

    uint8_t vertical = 0;
    int32_t start = 0;
    int32_t position = 0;
    int32_t raw = 0;
    int32_t minimum = 0, maximum = 0;
    RectShape bar;

    // The tracking loop's names for the feedback's start and end.
    void Begin(GraphicsPort* port) override { BeginFeedback(port); }
    void Finish(GraphicsPort* port, Pane*) override { EndFeedback(port); }
};
