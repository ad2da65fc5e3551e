// The frame every 3D chart type draws into: a box with a floor, a left wall
// and a back wall, turned about its upright axis by the first view angle,
// tilted by the second, scaled to fit the plot and drawn upside up. The
// projection record kept in the chart says where the box's corners fall;
// labels, grids and walls follow its projected edges, and the type's data
// is drawn, marked and hit-tested between the frame and the legend.
#pragma once

#include "engine/chart/charts/ChartRecord.h"
#include "platform/toolbox/FixedPoint.h"

// The projection record (136 bytes of 32-bit values, stored with the
// chart). Corners are (v, h) before the vertical flip, in the order FTL,
// FBL, FBR, FTR, BTL, BBL, BBR, BTR.
enum : int16_t { kFTL = 0, kFBL, kFBR, kFTR, kBTL, kBBL, kBBR, kBTR };
struct Projection3D {
    Fixed k, centreH, centreV;
    Fixed rotation, elevation; // degrees; 0 skips the step
    Fract sinRotation, cosRotation, sinElevation, cosElevation;
    Fixed cx, cy, cz;
    Fixed corners[8][2];
    Fixed left, right, top, bottom, front, back;
};
static_assert(sizeof(Projection3D) == 136);

// A point of the box: x to the right, y up, z into the picture.
struct Point3D {
    Fixed x, y, z;
};

Projection3D ChartProjection(Handle chart);
// The projection moved with its chart: every horizontal place by dh,
// every vertical one by dv (heights grow upward, the flip keeps them).
void MoveProjection3D(Handle chart, int16_t dh, int16_t dv);
void RotatePoint3D(ChartArea* area, const Point3D& point, Point3D* out, const Projection3D& projection);
// The rotated point scaled about the centre: (v, h) in 16.16.
void ScalePoint3D(ChartArea* area, const Point3D& rotated, Fixed out[2], const Projection3D& projection);
void ToScreenPoint3D(ChartArea* area, const Fixed vh[2], Point* out, const Projection3D& projection);
void ProjectPoint3D(ChartArea* area, const Point3D& point, Point* out, const Projection3D& projection);
void ProjectPoints3D(ChartArea* area, int16_t n, const Point3D* points, Point* out, const Projection3D& projection);
// A stored corner on the screen.
Point CornerPoint3D(const Projection3D& projection, int16_t corner);

// The projection record from the plot rectangle and the view angles.
void LayoutBox3D(ChartArea* area, Handle chart);
// The plot (0, 0, height, width), the box, the value axis along the box
// height, the labels, titles, legend and bounds; the redraw flag.
void Relayout3D(ChartArea* area, int16_t width, int16_t height, Handle chart);
void RelayoutAtCurrentSize(ChartArea* area, Handle chart);
// The plot made to fit the chart's frame with everything around it.
void FitChart3D(ChartArea* area, Handle chart);
void LayoutParts3D(ChartArea* area, Handle chart);

// Element modes of the labels, grids and walls.
enum : int16_t { k3DDraw = 0, k3DHandles = 1, k3DHitTest = 2, k3DMeasure = 3 };

// The type's data in a mode (draw, handles of the selected entry, hit
// test): a hit answers part code 8 << 16 | the face's entry and fills the
// tip record (when given) with the category, the series and the face's
// bounding box.
using Data3DOperation = int32_t (*)(ChartArea* area, int16_t mode, Point point, uint8_t* tip, Handle chart);

void Draw3DChart(ChartArea* area, Data3DOperation data, Handle chart);
// Fills the closed polygon with the fill list's entry (kind not 0) and
// frames it with the line-style list's (entries from 1; lists may be 0).
void DrawPolygonFace3D(ChartArea* area, int16_t n, const Point* points, int16_t entry, Handle fills, Handle lines);
void FramePolygon3D(ChartArea* area, int16_t n, const Point* points);

int16_t CategoryLabels3D(ChartArea* area, int16_t mode, bool* hit, Point point, Rect* out, Handle chart);
int16_t SeriesLabels3D(ChartArea* area, int16_t mode, bool* hit, Point point, Rect* out, Handle chart);
void ValueLabels3D(ChartArea* area, bool draw, bool* overlap, Rect* out, Handle chart);
// Grid index 0 minor, 1 major (the value axis only has both).
void ValueGrid3D(ChartArea* area, int16_t mode, Point point, bool* hit, int16_t index, Handle chart);
void CategoryGrid3D(ChartArea* area, int16_t mode, Point point, bool* hit, Handle chart);
void SeriesGrid3D(ChartArea* area, int16_t mode, Point point, bool* hit, Handle chart);
// Walls 0 back, 1 left, 2 floor.
void DrawWall3D(ChartArea* area, int16_t wall, Handle chart);
void WallCorners3D(ChartArea* area, Point* corners, int16_t wall, const Projection3D& projection);
// Title 0 category, 1 value, 2 series: drawn (or measured) in its
// rectangle; the rectangle it takes.
Rect DrawTitle3D(ChartArea* area, bool draw, int16_t title, Handle chart);
void DrawPartHandles3D(ChartArea* area, Handle chart);
int32_t HitTest3D(ChartArea* area, Data3DOperation data, Point point, Handle chart);

// A value's height in the box (16.16, y up): the floor at or below the
// axis minimum; a value far above the box stops a box height over its top.
Fixed ValueHeight3D(Handle chart, double value);
