// The plot the category/value chart types share: the plot rectangle with a
// value axis and a category axis, their tick marks, grids, label rows and
// titles, and the legend; laid out around the plot, drawn in a fixed
// order, and hit-tested on its grid lines. This is the upright plot (the
// value axis on the left, the categories along the bottom).
#pragma once

#include "engine/chart/charts/ChartRecord.h"

// Element modes of the axis and grid operations.
enum : int16_t { kPlotDraw = 0, kPlotHandles = 1, kPlotHitTest = 2 };
// PlotPartsBounds' parts.
enum : int16_t {
    kPlotFramePart = 1,
    kCategoryAxisPart = 2,
    kValueAxisPart = 4,
    kCategoryLabelsPart = 8,
    kValueLabelsPart = 16,
    kCategoryTitlePart = 32,
    kValueTitlePart = 64,
};

// Axis 0 is the category axis, 1 the value axis.
uint8_t* AxisLineBlock(Handle chart, int16_t axis);
uint8_t* GridBlock(Handle chart, int16_t axis);
uint8_t* AxisLabelBlock(Handle chart, int16_t axis);
uint8_t* AxisTitleBlock(Handle chart, int16_t axis);

// The pixel row of a value on the upright value axis.
int16_t ValuePositionVertical(Handle chart, double value);
// Whether category i of m shows its label at frequency t.
bool CategoryLabelShown(int32_t i, int32_t m, int32_t t);

void ValueLabelsVertical(ChartArea* area, bool draw, bool* overlap, Rect* labels, Handle chart);
// The label frequency the labels need (1 when they fit).
int16_t CategoryLabelsVertical(ChartArea* area, bool draw, Rect* labels, Handle chart);
void ValueGridVertical(ChartArea* area, int16_t mode, int16_t across, bool* hit, int16_t index, Handle chart);
void CategoryGridVertical(ChartArea* area, int16_t mode, int16_t across, bool* hit, int16_t index, Handle chart);
void ValueAxisLineVertical(ChartArea* area, Handle chart);
void CategoryAxisLineVertical(ChartArea* area, Handle chart);
// The title of axis 0 or 1 (nothing when not shown); its rectangle.
Rect AxisTitleVertical(ChartArea* area, bool draw, int16_t axis, Handle chart);

void PlotPartsBounds(ChartArea* area, int16_t parts, Rect* bounds, Handle chart);
void PlaceBesideHorizontally(int16_t gap, uint8_t position, Rect* rect, const Rect* occupied);
void PlaceBesideVertically(int16_t gap, uint8_t position, Rect* rect, const Rect* occupied);

void LayoutPlotVertical(ChartArea* area, Handle chart);
void DrawPlotVertical(ChartArea* area, Handle chart);
bool HitTestGrid(ChartArea* area, int16_t* code, int16_t* index, Point point, Handle chart);
void DrawGridHandles(ChartArea* area, bool valueAxis, int16_t index, Handle chart);
