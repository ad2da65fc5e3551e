// The polar chart (type 7): the data series in pairs, the first of a pair
// the radius of each point, the second its angle in degrees clockwise from
// 12 o'clock; a round grid in a square plot, the value axis along the
// radius. Its own data (2 bytes after the common record) is one 16-bit
// value the chart keeps and saves but does not draw with.
#pragma once

#include "engine/chart/charts/ChartRecord.h"

constexpr int32_t kPolarData = kChartRecord2DSize;
constexpr int32_t kPolarDataSize = 2;
// A chart without a whole pair of series.
constexpr OSErr kErrNoPolarPair = 29;

OSErr PolarChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);

// Where point k of pair p lies (the plot's centre moved by its radius
// along its angle).
Point PolarPoint(ChartArea* area, int16_t pair, int32_t k, Handle record);
