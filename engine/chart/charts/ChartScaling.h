// The value axis: the range of the data (plain, stacked or stacked to 100
// percent) and the scale of the axis (linear, logarithmic or by dates),
// with automatic units chosen so that the value labels do not overlap.
#pragma once

#include "engine/chart/charts/ChartRecord.h"

// Lays out the value labels for the current scale (draw false): their
// union into the labels rectangle, the overlap flag set when two
// neighbours overlap.
using ValueLabelFit = void (*)(ChartArea* area, bool draw, bool* overlap, Rect* labels, Handle chart);

// The working record of a scaling: the values it starts from and where
// the results go. The real fields it points to are the record's 10-byte
// slots (or a caller's own doubles), read and written byte-wise.
struct AxisScaleRequest {
    uint8_t is2D;
    uint8_t valueScale;
    int16_t crossingCategory;
    uint8_t* crossingValue; // 2D only
    uint8_t autoMinimum, autoMaximum, autoMinor, autoMajor;
    double dataMinimum, dataMaximum;
    uint8_t* axisMinimum;
    uint8_t* axisMaximum;
    uint8_t* minorKind;
    uint8_t* minorUnit;
    uint8_t* majorKind;
    uint8_t* majorUnit;
    uint8_t* scale;
    uint8_t* valueAxisLine;
    uint8_t* valueGrid;
    uint8_t* valueLabels;   // its position byte switches the label fitting on
    uint8_t* categoryAxisLine; // 2D only
};
void FillAxisScaleRequest(Handle chart, AxisScaleRequest* request);

// Stacking 0 plain, 1 stacked, 2 stacked to 100 percent.
void ComputeValueRange(ChartArea* area, int16_t stacking, Handle chart);
// Runs the scaling of the request's value scale (the chart's when none is
// given); the labels rectangle is cleared first.
void ScaleValueAxis(ChartArea* area, ValueLabelFit fit, Rect* labels, int16_t axisLength, int16_t spacing, Handle chart,
                    AxisScaleRequest* request);
// An empty range (minimum not below maximum) made one unit long; true
// when it changed anything.
bool RepairEmptyAxisRange(AxisScaleRequest* request);
