// What the editor shows around objects and finds under the mouse: the
// selection handles and outlines (drawn in XOR, removed by drawing them
// again), the object under a point (found by drawing each candidate over
// the point and watching its pixel), the handle under a point and the text
// object to edit.
#pragma once

#include "engine/chart/drawing/ObjectDrawing.h"

// What FindHandleAtPoint found.
struct HandleHit {
    int16_t result;    // 0 none; the kind asked, or 3 for a vertex or an end
    Handle object;
    UnitsPoint position; // the handle's units position
    uint8_t edgesH;    // left 2, right 8
    uint8_t edgesV;    // top 1, bottom 4
    int16_t vertex;    // from 1
};
// A point is on a handle within this many pixels on both axes.
constexpr int16_t kHandleTolerance = 2;
// Objects within this many units of a point are candidates of a hit test.
constexpr int32_t kHitMargin = 8192;

// The eight handle positions (top-left, top-middle, top-right,
// right-middle, bottom-right, bottom-middle, bottom-left, left-middle) in
// the view, through the object's rotation.
void GetObjectHandlePoints(ChartArea* area, Handle object, Point points[8]);
void DrawObjectHandles(ChartArea* area, bool vertices, Handle object);
void DrawHandlesInRect(ChartArea* area, const UnitsRect* rect, bool vertices, Handle list);
void DrawObjectOutline(ChartArea* area, bool whole, Handle object);
void DrawListOutlines(ChartArea* area, bool whole, Handle list);

// The front-most visible object under a view point (a group when one of
// its members is), 0 for none.
Handle FindObjectAtPoint(ChartArea* area, Point point, Handle list);
bool FindHandleAtPoint(ChartArea* area, Point point, Handle list, int16_t kind, HandleHit* hit);
Handle FindTextObjectAtPoint(ChartArea* area, UnitsPoint point, Handle preferred, Handle list);
