// The XY chart (type 8, and 80 which becomes 8 with its x values taken
// from the categories): points by two values with a second, horizontal
// value axis kept in the type's own data (110 bytes after the common
// record), markers, lines or arrows between consecutive points, and each
// series' least-squares regression line.
#pragma once

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartScaling.h"

// The chart type an XY chart is once made (type 80 turns into it).
constexpr int16_t kXYChartType = 8;
constexpr int32_t kXYData = kChartRecord2DSize;
constexpr int32_t kXYScaleKind = kXYData;            // 0 numbers, 1 logarithmic, 2 dates
constexpr int32_t kXYCrossCategory = kXYData + 2;     // int16
constexpr int32_t kXYAutoFlags = kXYData + 4;         // minimum, maximum, minor, major
constexpr int32_t kXYDataMinimum = kXYData + 8;       // reals: 10-byte slots
constexpr int32_t kXYDataMaximum = kXYData + 18;
constexpr int32_t kXYAxisMinimum = kXYData + 28;
constexpr int32_t kXYAxisMaximum = kXYData + 38;
constexpr int32_t kXYMinorKind = kXYData + 48;        // int16, then the real
constexpr int32_t kXYMinorUnit = kXYData + 50;
constexpr int32_t kXYMajorKind = kXYData + 60;
constexpr int32_t kXYMajorUnit = kXYData + 62;
constexpr int32_t kXYScale = kXYData + 72;
constexpr int32_t kXYCrossValue = kXYData + 82;
constexpr int32_t kXYRegressions = kXYData + 92;      // handle token
constexpr int32_t kXYFromCategories = kXYData + 96;
constexpr int32_t kXYReserved = kXYData + 98;         // two handle tokens
constexpr int32_t kXYMarker = kXYData + 106;          // 0 none, 1 circle, 2 square, 3 star
constexpr int32_t kXYLine = kXYData + 107;            // 0 none, 1 lines, 2 arrows
constexpr int32_t kXYRegressionShown = kXYData + 108;
constexpr int32_t kXYDataSize = 110;
constexpr int32_t kXYRecordSize = kXYData + kXYDataSize;
// Data that is neither numbers nor dates, and a chart without one XY series.
constexpr OSErr kErrXYDataKind = 66;
constexpr OSErr kErrNoXYSeries = 29;

OSErr XYChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);

// One series' least-squares line (vertical at the mean of x when every x is equal).
struct XYRegression {
    double slope;
    bool vertical;
    double intercept;
    double meanX;
};
XYRegression ComputeXYRegression(const double* x, const double* y, int32_t n);
int16_t XYSeriesCount(Handle record);
// Where point k of XY series s (both from 1) lies on the plot.
Point XYPoint(ChartArea* area, int16_t series, int32_t k, Handle record);
// The x axis' scaling request over the type's own fields.
void FillXAxisScaleRequest(Handle record, AxisScaleRequest* request);
