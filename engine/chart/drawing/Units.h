// Units and the view transform of chart areas.
//
// Every position and size of the component is a count of units, 1/1024 of a
// point, with y growing upward. Ports are addressed in view coordinates:
// whole pixels, y growing downward, one pixel a point at 100 %. Each area
// carries the transform between the two in its settings block: a units
// origin shown at a view origin, a zoom (with its two scales, zoom << 6) and
// a drawing matrix through which rotated objects are drawn.
//
// The rounding below is what puts an object on the same pixels on screen
// and in print, so it is exact: 100 % takes its own path (a quarter point
// rounds up), every other zoom goes through the toolbox's 16.16 products.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/FixedPoint.h"

#include <cstdint>

// A units point: y then x.
struct UnitsPoint {
    int32_t y;
    int32_t x;
};
// A units rectangle: top (the larger y), left, bottom, right.
struct UnitsRect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
};

// The drawing matrix: a units point (x, y) maps to
// (x a + y c + e, x b + y d + f), every product by TbxFixMul.
struct DrawingMatrix {
    uint8_t identity;
    Fixed a, b, c, d, e, f;
};

constexpr Fixed kZoom100 = 65536;
// Degrees to radians: the divisor as the component has always used it.
constexpr Fixed kDegreesPerRadian = 3753576;
// Degrees to radians for arc outlines: 57.2958 in 16.16, a second constant
// the arcs have always used beside the rotation's.
constexpr Fixed kArcDegreesPerRadian = 3754938;
// Degrees to radians for the 3D charts' view angles: 57.2957763671875 in
// 16.16, the closest the projection has always come to 180 / pi.
constexpr Fixed k3DDegreesPerRadian = 3754936;

// --- Pure conversions ---
// (|u| + 256) >> 10 with the sign put back.
int32_t UnitsToPoints(int32_t units);
int32_t PointsToUnits(int16_t points);
Fixed UnitsToFixed(int32_t units);
int32_t FixedToUnits(Fixed f);
Fixed IntToFixed(int16_t value);
// (|f| + 32768) >> 16 with the sign put back.
int32_t FixedRoundToInt(Fixed f);

// --- View state ---
void InitViewTransform(ChartArea* area);
Fixed GetAreaZoom(const ChartArea* area);
void SetAreaZoom(ChartArea* area, Fixed zoom);
void MultiplyAreaZoom(ChartArea* area, Fixed factor);
void GetUnitsOrigin(const ChartArea* area, int32_t* x, int32_t* y);
void SetUnitsOrigin(ChartArea* area, int32_t x, int32_t y);
void GetViewOrigin(const ChartArea* area, int16_t* h, int16_t* v);
void SetViewOrigin(ChartArea* area, int16_t h, int16_t v);

// --- Conversions through an area ---
int32_t UnitsToViewLength(const ChartArea* area, int32_t units);
int32_t ViewLengthToUnits(const ChartArea* area, int16_t pixels);
int32_t UnitsToViewLengthWide(const ChartArea* area, int32_t units);
int32_t ViewLengthToUnitsWide(const ChartArea* area, int32_t pixels);
Fixed UnitsToViewFixed(const ChartArea* area, int32_t units);
int32_t ViewFixedToUnits(const ChartArea* area, Fixed pixels);
int16_t UnitsXToViewH(const ChartArea* area, int32_t x);
int32_t ViewHToUnitsX(const ChartArea* area, int16_t h);
int16_t UnitsYToViewV(const ChartArea* area, int32_t y);
int32_t ViewVToUnitsY(const ChartArea* area, int16_t v);
Fixed UnitsXToViewHFixed(const ChartArea* area, int32_t x);
Fixed UnitsYToViewVFixed(const ChartArea* area, int32_t y);
int32_t ViewHFixedToUnitsX(const ChartArea* area, Fixed h);
int32_t ViewVFixedToUnitsY(const ChartArea* area, Fixed v);
Point UnitsPointToViewPoint(const ChartArea* area, UnitsPoint p);
UnitsPoint ViewPointToUnitsPoint(const ChartArea* area, Point p);
// Through the drawing matrix (unless it is the identity), then to the view.
void UnitsToViewXY(const ChartArea* area, int32_t x, int32_t y, int16_t* h, int16_t* v);
void UnitsRectToViewRect(const ChartArea* area, const UnitsRect* rect, Rect* view);
void ViewRectToUnitsRect(const ChartArea* area, const Rect* view, UnitsRect* rect);
// The same at 100 %, whatever the area's zoom.
void UnitsRectToViewRectUnscaled(ChartArea* area, const UnitsRect* rect, Rect* view);
void ViewRectToUnitsRectUnscaled(ChartArea* area, const Rect* view, UnitsRect* rect);

// --- Drawing matrix ---
void GetDrawingMatrix(const ChartArea* area, DrawingMatrix* m);
void SetDrawingMatrix(ChartArea* area, const DrawingMatrix* m);
void ResetDrawingMatrix(DrawingMatrix* m);
bool IsIdentityMatrix(const DrawingMatrix* m);
// Turns the matrix counter-clockwise by a Fixed number of degrees.
void RotateDrawingMatrix(ChartArea* area, Fixed degrees);
void TranslateDrawingMatrix(ChartArea* area, int32_t dx, int32_t dy);
void TransformUnitsPoint(const ChartArea* area, UnitsPoint p, UnitsPoint* q);
void InvertDrawingMatrix(const ChartArea* area, const DrawingMatrix* m, DrawingMatrix* inverse);
// Applies a drawing object's rotation about its centre (as the matrix in
// force maps it); nothing for an object that is not turned.
void RotateAboutObjectCentre(ChartArea* area, Handle object);

// --- Pen and primitives in units (the current port's pen) ---
void SetAreaLineWidth(ChartArea* area, int32_t width);
void BeginThinPen(ChartArea* area);
void EndThinPen(ChartArea* area);
void MoveToUnits(const ChartArea* area, int32_t x, int32_t y);
void LineToUnits(const ChartArea* area, int32_t x, int32_t y);
void FrameUnitsRect(const ChartArea* area, const UnitsRect* rect);
void FrameViewRectOf(const ChartArea* area, const UnitsRect* rect);
void DrawPointList(const ChartArea* area, bool closed, Handle list);
// Whole degrees, counter-clockwise from the positive x axis.
void DrawArcPolyline(const ChartArea* area, int32_t cx, int32_t cy, int32_t ry, int32_t rx, int16_t start,
                     int16_t extent, int16_t steps, bool continuing);

// --- Rectangles ---
bool UnitsPointsEqual(UnitsPoint a, UnitsPoint b);
bool UnitsRectsEqual(const UnitsRect* a, const UnitsRect* b);
// Touching edges meet.
bool UnitsRectsIntersect(const UnitsRect* a, const UnitsRect* b);
void InsetUnitsRect(UnitsRect* rect, int32_t dx, int32_t dy);
void ExtendUnitsRect(UnitsRect* rect, UnitsPoint p);

// --- Point lists: an int16 count, then the points (y, x), numbered from 1 ---
OSErr NewPointList(int16_t count, Handle* list);
OSErr ResizePointList(Handle list, int16_t count);
OSErr DuplicatePointList(Handle* list);
int16_t PointCount(Handle list);
UnitsPoint GetPoint(Handle list, int16_t i);
void SetPoint(Handle list, int16_t i, UnitsPoint p);
void GetPointXY(Handle list, int16_t i, int32_t* x, int32_t* y);
void SetPointXY(Handle list, int16_t i, int32_t x, int32_t y);
int16_t FindPointInList(Handle list, UnitsPoint p);
OSErr AppendPoint(Handle list, UnitsPoint p);
void OffsetPointList(Handle list, int32_t dx, int32_t dy);
void ScalePointList(Handle list, int32_t ox, int32_t oy, Fixed sx, Fixed sy);
void GetPointListBounds(Handle list, UnitsRect* bounds);
UnitsPoint RotateUnitsPoint(UnitsPoint p, int32_t cx, int32_t cy, int16_t degrees);

// The numerator and denominator by which a printed pen of whole points is
// refined to the exact width.
void LineWidthFraction(const ChartArea* area, int32_t width, int16_t* numerator, int16_t* denominator);
