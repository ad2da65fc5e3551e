// The area chart (type 1): each series fills the band between the base line
// and its values, the points on the category boundaries; side by side in
// depth planes of their own, or stacked (to 100 percent too). It runs on
// the column chart's frame with no computed geometry: the bands are worked
// out as they are drawn. Its own data (2 bytes after the common record):
// the horizontal flag and the stacking mode.
#pragma once

#include "engine/chart/charts/ChartRecord.h"

constexpr int32_t kAreaData = kChartRecord2DSize;
constexpr int32_t kAreaHorizontal = kAreaData;
constexpr int32_t kAreaStacking = kAreaData + 1;
constexpr int32_t kAreaDataSize = 2;

OSErr AreaChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);

// The band of series s (its corners, closed: base line at the first
// category, the values, base line at the last category, and the first
// corner again), in its depth plane; empty with fewer than 2 categories.
std::vector<Point> AreaBand(ChartArea* area, int16_t series, Handle record);
