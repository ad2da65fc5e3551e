// The column chart (type 2): bars side by side, stacked or stacked to 100
// percent, upright or lying, flat or with depth; the model the other 2D
// types follow. Its own data (10 bytes after the common record): the bar
// list handle, the horizontal flag, the stacking mode, the overlap and the
// gap (percent of a bar's width).
#pragma once

#include "engine/chart/charts/ChartRecord.h"

constexpr int32_t kColumnData = kChartRecord2DSize;
constexpr int32_t kColumnBars = kColumnData;          // handle: int32 count, then Rects
constexpr int32_t kColumnHorizontal = kColumnData + 4;
constexpr int32_t kColumnStacking = kColumnData + 5;
constexpr int32_t kColumnOverlap = kColumnData + 6;   // int16
constexpr int32_t kColumnGap = kColumnData + 8;       // int16
constexpr int32_t kColumnDataSize = 10;
// The error of a saved block that is not the type's data.
constexpr OSErr kErrBadSavedLength = 1000;

OSErr ColumnChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);

// The bar of series s in category c (both from 1), or false.
bool ColumnBar(Handle record, int32_t category, int16_t series, Rect* bar);
// Lays the bars out over the plot the plot layout left.
void LayOutColumnBars(ChartArea* area, Handle record);
// Fits the chart into its frame: true (with the plot size to lay out
// again) when the plot must change.
bool ChartSizeCheck(ChartArea* area, Handle record, int16_t* width, int16_t* height);
