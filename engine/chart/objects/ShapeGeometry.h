// The geometry of polygons, arcs and lines: making them, their bounds, the
// arc's outline polygon, and scaling about an origin (a mirrored arc turns
// its angles so that it still covers the same part of its ellipse).
#pragma once

#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/objects/DrawingObjects.h"

// Points of the arc's curve; with the centre and the first point again a
// slice is closed.
constexpr int16_t kArcCurvePoints = 49;

// New kind 6 with no pen or fill, pen width 256, the closed flag and the
// list (which it owns; freed when the object cannot be made).
OSErr CreatePolygonObject(ChartArea* area, Handle points, bool closed, Handle* object);
// New kind 8: no pen, width 256, arrow style 1, no arrow ends.
OSErr CreateLineObject(ChartArea* area, UnitsPoint first, UnitsPoint second, Handle* object);
// New kind 5 (a rectangle, rounded when the radius is not 0): no pen or
// fill, pen width 256.
OSErr CreateShapeObject(ChartArea* area, const UnitsRect* rect, int32_t radius, Handle* object);
// New kind 7 over the rectangle: its centre, radii and the two angles.
OSErr CreateArcObject(ChartArea* area, const UnitsRect* rect, int16_t start, int16_t arc, Handle* object);

// New kind 4 over the rectangle: the bitmap (which it owns; freed when the
// object cannot be made) with its source rectangle, a white background.
OSErr CreateBitmapObject(ChartArea* area, const UnitsRect* rect, const CachedBitmap* bitmap, const Rect* source,
                         Handle* object);

bool IsFullEllipse(Handle arc);
// The outline: 49 points from start + arc back to start, then (closed and
// not a whole ellipse) the centre and the first point again.
OSErr BuildArcPolygon(Handle arc, bool closed, Handle* points);
void GetArcEndPoints(Handle arc, UnitsPoint* start, UnitsPoint* end);

void RecomputePolygonBounds(Handle polygon);
OSErr RecomputeArcBounds(Handle arc);
void RecomputeLineBounds(Handle line);

void ScaleLineByFactors(Handle line, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV);
OSErr ScaleArcByFactors(Handle arc, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV);

// What polygons and bitmaps own, for copying and freeing objects: the copy
// takes its own point list or bitmaps (the record itself already copied).
OSErr CopyPolygonPoints(Handle polygon);
void DisposePolygonPoints(Handle polygon);
// When the second bitmap cannot be copied the first copy is freed again.
OSErr CopyBitmapObject(ChartArea* area, Handle bitmap);
void DisposeBitmapObject(ChartArea* area, Handle bitmap);
