// The chart legend: a box of key squares and names, one entry per series,
// measured, placed around the plot by its position codes and drawn. Its
// rectangle is kept relative to the plot rectangle's top-left corner.
#pragma once

#include "engine/chart/charts/ChartRecord.h"

#include <vector>

// Where one entry's key and name stand (chart space).
struct LegendSlot {
    int16_t entry; // from 1
    Rect key;
    Point name;     // the name's pen position (its baseline)
    int16_t width;  // the name's width
};
// The entries in their order (reversed with the order byte), from the
// legend's top-left corner inside its margins; the legend's text style is
// set on the port.
void LayOutLegendEntries(ChartArea* area, Handle chart, std::vector<LegendSlot>* slots);
// Measures (draw false: the legend rectangle takes the entries' size) or
// draws it.
void DrawOrMeasureLegend(ChartArea* area, bool draw, Handle chart);
void PlaceLegend(ChartArea* area, const Rect* around, Handle chart);
void LegendRoom(ChartArea* area, int16_t* horizontal, int16_t* vertical, Handle chart);
void DrawLegendHandles(ChartArea* area, Handle chart);
bool PointInLegend(ChartArea* area, Point point, Handle chart);
// 1, or for a shown frame wider than 2 points (width - 1) / 2 + 1.
int16_t FramePenAllowance(ChartArea* area, const uint8_t* frame);
void InflateByFramePen(ChartArea* area, const Rect* rect, Rect* out, const uint8_t* frame);
