// The parts of a chart that the editor picks and restyles (plot area,
// legend, axes, labels, titles, grids, series, value labels): where each
// keeps its line style, fill and text style, setting them with one change
// kept for undo, references from outside, the attribute menus that apply,
// and the pens, fills and texts every chart type draws with.
#pragma once

#include "engine/chart/charts/ChartRecord.h"
#include "platform/toolbox/Drawing.h"

#include <cstddef>

enum : int16_t {
    kPartNone = 0,
    kPartPlot = 1,
    kPartLegend = 2,
    kPartAxis = 3,
    kPartAxisLabels = 4,
    kPartAxisTitle = 5,
    kPartMajorGrid = 6,
    kPartMinorGrid = 7,
    kPartSeries = 8,
    kPartValueLabels = 9,
};
inline int32_t MakePart(int16_t code, int16_t index) { return int32_t(uint32_t(uint16_t(code)) << 16 | uint16_t(index)); }
inline int16_t PartCode(int32_t part) { return int16_t(uint32_t(part) >> 16); }
inline int16_t PartIndex(int32_t part) { return int16_t(part & 0xFFFF); }

// The text style as messages 21 and 22 exchange it: font, face, size, red,
// green, blue.
struct PartTextStyle {
    int16_t font, face, size;
    uint16_t red, green, blue;
};
static_assert(sizeof(PartTextStyle) == 12);

// Getters: false when the part has no such attribute (series beyond the
// list find nothing). Setters answer the flags when the part exists, 0
// else, after keeping the old value as the last change.
bool GetPartLineStyle(int16_t code, int16_t index, uint8_t* pen, Handle record);
bool GetPartFill(int16_t code, int16_t index, uint8_t* paint, Handle record);
bool GetPartTextStyle(int16_t code, int16_t index, PartTextStyle* style, Handle record);
int16_t SetPartLineStyle(int16_t code, int16_t index, int16_t flags, const uint8_t* pen, Handle record);
int16_t SetPartFill(int16_t code, int16_t index, int16_t flags, const uint8_t* paint, Handle record);
int16_t SetPartTextStyle(int16_t code, int16_t index, int16_t flags, const PartTextStyle* style, Handle record);
// Message 29: the last change taken back (and kept again, so that a second
// undo redoes it); 1 when something was undone.
int32_t UndoLastPartChange(Handle record);

// References from outside: codes 3 to 7 take value 0 or 2 (index 0 or 1),
// 8 and 9 the series number x 100; false for no part.
bool PartFromReference(int16_t code, int32_t value, int16_t* index);
int32_t PartReference(int16_t code, int16_t index);
// Message 28: the attribute menus that apply to the selected part.
int32_t PartMenuMask(int32_t selected, bool is2D);

void SetLegendShown(ChartArea* area, uint8_t shown, Handle record);
// The legend in the chart's space (stored relative to the plot's corner).
Rect LegendRect(Handle record);
// Moves the legend by the mouse's travel (the position code then 0, the
// chart fitted again); 1 when it moved.
int32_t MoveLegendBy(int16_t dh, int16_t dv, Handle record);
// Message 25's legend drag from a point of the chart: an inverted outline
// follows the mouse while the button is down and is taken away at the end;
// then the legend moves by the mouse's travel (1 when it moved).
int32_t DragLegend(Point from, Handle record);

// A 7 x 7 mark centred on a point (from 3 before to 4 after it), and the
// eight marks of a rectangle (its corners and the middles of its sides).
void PaintPartMark(int16_t h, int16_t v);
void MarkRectangle(const Rect* rect);

// A point within 3 pixels of a segment, between its ends.
bool PointOnSegment(Point point, Point a, Point b);
// A point inside the polygon of the corners (its edges crossed an odd
// number of times on the way to the left).
bool PointInPolygon(Point point, const Point* corners, size_t count);

// --- Drawing helpers: pens centred on their lines ---
struct ChartPenState {
    PenState pen;
    RGBColor fore;
};
void SaveChartPen(ChartPenState* state);
void RestoreChartPen(ChartArea* area, const ChartPenState* state);
void SetPenSizeCentered(ChartArea* area, int16_t width, int16_t height);
void MoveToCentered(ChartArea* area, int16_t h, int16_t v);
void LineToCentered(ChartArea* area, int16_t h, int16_t v);
void FrameRectCentered(ChartArea* area, const Rect* rect);
// A line style as the pen (a width below a pixel drawn one pixel, three
// with the minimum-width flag; black in black-and-white drawing).
void SetChartLineStyle(ChartArea* area, const uint8_t* pen);
void SetChartFill(ChartArea* area, const uint8_t* paint);
void FillRectWithFill(ChartArea* area, const Rect* rect, const uint8_t* paint);
void FrameRectWithLineStyle(ChartArea* area, const Rect* rect, const uint8_t* pen);
void SetChartTextStyle(const uint8_t* style);
// The plot area's fill and frame, with the faces of its depth.
void DrawPlotFill(ChartArea* area, Handle record);
void DrawPlotFrame(ChartArea* area, Handle record);
