// The pie chart (type 6): one slice a category, its share of every value
// taken by absolute value; no axes and no depth; slices pulled out of the
// pie by a fraction of the radius. Its own data (20 bytes after the common
// record): the slice list handle, the radius (16.16), the centre, the start
// angle added to every slice (degrees) and 6 reserved bytes. The slice
// list: an int16 count, then per slice its explosion (16.16 fraction of the
// radius), start and sweep (degrees clockwise from 12 o'clock).
#pragma once

#include "engine/chart/charts/ChartRecord.h"
#include "platform/toolbox/FixedPoint.h"

constexpr int32_t kPieData = kChartRecord2DSize;
constexpr int32_t kPieSlices = kPieData;
constexpr int32_t kPieRadius = kPieData + 4;  // Fixed
constexpr int32_t kPieCentreH = kPieData + 8;
constexpr int32_t kPieCentreV = kPieData + 10;
constexpr int32_t kPieStartAngle = kPieData + 12;
constexpr int32_t kPieDataSize = 20;
// The error of a chart of dates made a pie.
constexpr OSErr kErrPieOfDates = 66;

struct PieSlice {
    Fixed explosion;
    int16_t start, sweep;
};

OSErr PieChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);

int16_t PieSliceCount(Handle record);
PieSlice PieSliceAt(Handle record, int16_t slice); // from 1
// Where a slice's centre lies: the pie's centre moved out by its explosion
// along the slice's middle direction.
Point PieSliceCentre(Handle record, int16_t slice);
// The language's explosion: slice 0 every slice, else that one, by a
// percentage of the radius; out of range changes nothing. Answers 0.
int32_t ExplodePieSlice(ChartArea* area, int16_t slice, int32_t percent, Handle record);
