// A chart object's data in a chart document: its chart record (head,
// legend, lists, series and value blocks, the 2D or 3D part) and the chart
// type's own saved data, after the object's record. Reals go out as 10-byte
// extended values; a block of reals is stored with entry size 10 and comes
// back with 8.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/MacTypes.h"

constexpr int16_t kChartHeadBytes = 226;
constexpr int16_t kOldChartHeadBytes = 126;
constexpr int16_t kChartLegendBytes = 64;

// At the writing stream's position; the outcome is the stream's write error.
void WriteChartData(ChartArea* area, Handle record);
// A new chart record from the reading stream (none on an error, which no
// type handler sees).
OSErr ReadChartData(ChartArea* area, Handle* record);
void WriteSeriesBlock(ChartArea* area, Handle block);
OSErr ReadSeriesBlock(ChartArea* area, Handle* block);
