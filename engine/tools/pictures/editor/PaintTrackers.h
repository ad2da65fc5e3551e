// The picture canvas's two mouse trackers: PaintTracker draws with the
// current tool while the button is held (brush strokes, lines, boxes, the
// lasso, the eyedroppers) and keeps the box it drew; SelectionTracker moves
// a floating selection, or resizes a text box by a corner handle. Both take
// the mouse movement of each step and work in picture coordinates.
#pragma once

#include "framework/graphics/Shapes.h"
#include "framework/views/MouseTracker.h"

class FramedPictureDocument;
class GraphicsPort;
class PaintTool;
class PictureCanvas;

// A line's end with Shift: 45 degrees when the smaller distance is more
// than half the larger (both become the smaller), else horizontal or
// vertical.
void SnapLine(int32_t* dx, int32_t* dy);
// The box dragged from the anchor to the point: |dx| (at least 1) by |dy|,
// one pixel larger in an axis where the point lies before the anchor (the
// box then starts at the point); square takes the smaller side, centred
// spreads it both ways around the anchor.
RectShape DragBox(int32_t anchorX, int32_t anchorY, int32_t x, int32_t y, bool square, bool centred);

class PaintTracker : public MouseTracker {
public:
    PaintTracker(PictureCanvas* canvas, const EventRecord& event);
    ~PaintTracker() override;

    void Begin(GraphicsPort* port) override;
    void TrackMove(GraphicsPort* port, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) override;
    void Finish(GraphicsPort* port, Pane* paneUnderMouse) override;
    void DrawFeedback(GraphicsPort*, bool) override {}
    // One step to a picture point.
    void Step(int32_t x, int32_t y);

    PictureCanvas* canvas;
    int32_t mouseX, mouseY;
    int32_t anchorX = 0, anchorY = 0, lastX = 0, lastY = 0;
    RectShape box;
    PolygonShape* lasso = nullptr;
    // The pencil's lock with Shift: 0 none, 1 vertical, 2 horizontal.
    int16_t directionLock = 0;

private:
    GraphicsPort* Work() const;
    void PickColour(int32_t x, int32_t y);
};

class SelectionTracker : public MouseTracker {
public:
    SelectionTracker(PictureCanvas* canvas, const EventRecord& event);

    void Begin(GraphicsPort* port) override;
    void TrackMove(GraphicsPort* port, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) override;
    void Finish(GraphicsPort* port, Pane* paneUnderMouse) override;
    void DrawFeedback(GraphicsPort*, bool) override {}
    // One step to a picture point: Shift alone keeps the move vertical, Alt
    // alone horizontal.
    void Step(int32_t x, int32_t y, bool shift, bool alt);

    PictureCanvas* canvas;
    FramedPictureDocument* document;
    PaintTool* selection;
    int32_t part = 0;
    int32_t fixedX = 0, fixedY = 0;
    RectShape previousBounds;
    int32_t mouseX, mouseY;
    int32_t lastX = 0, lastY = 0;
};
