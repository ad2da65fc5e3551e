// The line chart: type 4 draws each series as a line through its points
// (with the point markers or without), type 5 shows the markers only. It
// runs on the column chart's frame. Its own data (8 bytes after the common
// record): the point list handle (one 8 x 8 marker square per category and
// series, centred on the point), the horizontal flag, the stacking mode
// (0 or 1), the markers flag of type 4 and a reserved byte.
#pragma once

#include "engine/chart/charts/ChartRecord.h"

constexpr int32_t kLineData = kChartRecord2DSize;
constexpr int32_t kLinePoints = kLineData;
constexpr int32_t kLineHorizontal = kLineData + 4;
constexpr int32_t kLineStacking = kLineData + 5;
constexpr int32_t kLineMarkers = kLineData + 6;
constexpr int32_t kLineDataSize = 8;

OSErr LineChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
