/*
 * Turns chart data into a value axis: its two ends, its major and minor units and its scale as
 * length per unit. ComputeValueRange stores the data range in the chart's record, so it has to run
 * before FillAxisScaleRequest, which copies that range and points a request at the record's axis
 * slots. ScaleValueAxis then picks the linear, logarithmic or date routine. The linear and date
 * routines write a trial through those pointers before testing whether its labels fit, and try a
 * longer step while they do not.
 */
#include "engine/chart/charts/ChartScaling.h"

#include "engine/chart/charts/ChartDates.h"

#include <algorithm>
#include <cmath>

namespace {

// Copied byte by byte because a slot need not be aligned for a double; only its first 8 bytes are
// used.
double Get(const uint8_t* at) {
    double v;
    std::memcpy(&v, at, 8);
    return v;
}
void Put(uint8_t* at, double v) { std::memcpy(at, &v, 8); }
void PutKind(uint8_t* at, int16_t kind) { std::memcpy(at, &kind, 2); }
int16_t GetKind(const uint8_t* at) {
    int16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

bool LabelsFitted(const AxisScaleRequest* r) { return r->valueLabels && r->valueLabels[kAxisLabelPosition] != 0; }

// Runs the label fitting; true when the labels overlap.
bool LabelsOverlap(ChartArea* area, ValueLabelFit fit, Rect* labels, Handle chart, bool askOverlap) {
    // Without a fitting routine the answer is no overlap, which makes the callers accept the step
    // they are trying.
    if (!fit) return false;
    bool overlap = false;
    Rect scratch{};
    // With a null overlap pointer the routine only measures the labels, and the result stays
    // false.
    fit(area, false, askOverlap ? &overlap : nullptr, labels ? labels : &scratch, chart);
    return overlap;
}

// A length of 200 over a span of 50 gives 4 per unit; a span of zero or less gives 0 instead of a
// division by zero.
void SetScale(AxisScaleRequest* r, double length, double span) { Put(r->scale, span > 0 ? length / span : 0); }

// Tries major units from the finest factor upwards and stops at the first that fits. Data 0 to 37
// on a length of 200 with spacing 20 gives b = 10: unit 1 puts ticks 5.4 apart, unit 2 with
// maximum 38 puts them 10.5 apart, and unit 5 with maximum 40 puts them 25 apart, which is
// accepted. The automatic minor unit is then 1.
void ScaleLinearAxis(ChartArea* area, ValueLabelFit fit, Rect* labels, int16_t length, int16_t spacing, Handle chart,
                     AxisScaleRequest* r) {
    static constexpr double kFactors[7] = {10, 5, 2, 1, 0.5, 0.2, 0.1};
    const double d = std::max(std::fabs(r->dataMinimum), std::fabs(r->dataMaximum));
    double b = 0.1;
    if (d != 0) {
        b = std::pow(10.0, std::trunc(std::log10(d)));
        // Keeps the power of ten below d. Truncation goes towards zero, so d = 0.05 first gives
        // 0.1 and is corrected to 0.01; an exact power such as 100 drops to 10.
        if (b >= d) b *= 0.1;
    }
    for (int k = 6;; k--) {
        if (r->autoMajor) {
            PutKind(r->majorKind, 1);
            Put(r->majorUnit, kFactors[k] * b);
        }
        const double major = Get(r->majorUnit);
        // A fixed unit of zero or less cannot be divided by, so the ends then stay as they are in
        // their slots.
        if (major > 0) {
            if (r->autoMaximum) Put(r->axisMaximum, std::ceil(r->dataMaximum / major) * major);
            if (r->autoMinimum) Put(r->axisMinimum, std::floor(r->dataMinimum / major) * major);
        }
        RepairEmptyAxisRange(r);
        SetScale(r, length, Get(r->axisMaximum) - Get(r->axisMinimum));
        const bool retry = LabelsFitted(r) ? LabelsOverlap(area, fit, labels, chart, true)
                                           : major * Get(r->scale) < spacing;
        // With a fixed major unit another pass would repeat the same trial; at k = 0 the coarsest
        // unit is accepted even if it does not fit.
        if (!retry || !r->autoMajor || k == 0) break;
    }
    if (r->autoMinor) {
        PutKind(r->minorKind, 1);
        Put(r->minorUnit, Get(r->majorUnit) * 0.2);
    }
}

void ScaleLogAxis(ChartArea* area, ValueLabelFit fit, Rect* labels, int16_t length, int16_t, Handle chart,
                  AxisScaleRequest* r) {
    // The major unit is 1 and the minor 0.2 whatever the automatic flags say; only the ends follow
    // them. Data from 0.3 to 2.4 gives an axis from 0 to 3.
    PutKind(r->majorKind, 1);
    Put(r->majorUnit, 1.0);
    if (r->autoMaximum) Put(r->axisMaximum, std::ceil(r->dataMaximum));
    if (r->autoMinimum) Put(r->axisMinimum, std::floor(r->dataMinimum));
    RepairEmptyAxisRange(r);
    SetScale(r, length, Get(r->axisMaximum) - Get(r->axisMinimum));
    // There is no other step to try, so this pass only fills the labels rectangle.
    if (LabelsFitted(r) && labels) LabelsOverlap(area, fit, labels, chart, false);
    PutKind(r->minorKind, 1);
    Put(r->minorUnit, 0.2);
}

struct DateStep {
    int16_t count, unit;
};
// Ordered from short to long steps. ScaleDateAxis holds indexes into this table and its last
// index, 20, so they must change together with it.
constexpr DateStep kDateSteps[21] = {{1, 2},   {1, 3},   {2, 3},   {1, 4},   {2, 4},    {3, 4},    {4, 4},
                                     {6, 4},   {1, 5},   {2, 5},   {5, 5},   {10, 5},   {20, 5},   {50, 5},
                                     {100, 5}, {200, 5}, {500, 5}, {1000, 5}, {2000, 5}, {5000, 5}, {10000, 5}};

int16_t YearOf(int32_t day) {
    int16_t d, m, y;
    DateOfDayNumber(day, &d, &m, &y);
    return y;
}
int16_t MonthOf(int32_t day) {
    int16_t d, m, y;
    DateOfDayNumber(day, &d, &m, &y);
    return m;
}

// Works in whole day numbers and climbs kDateSteps until the labels fit, rebuilding both automatic
// ends for each step from the original days d0 and d1.
void ScaleDateAxis(ChartArea* area, ValueLabelFit fit, Rect* labels, int16_t length, int16_t spacing, Handle chart,
                   AxisScaleRequest* r) {
    if (r->autoMinimum) Put(r->axisMinimum, r->dataMinimum);
    if (r->autoMaximum) Put(r->axisMaximum, r->dataMaximum);
    int32_t d0 = int32_t(Get(r->axisMinimum)), d1 = int32_t(Get(r->axisMaximum));
    const int32_t years = YearOf(d1) - YearOf(d0);
    // Long spans skip the steps that would be far too dense: 12 years start at entry 7, which is 6
    // of unit 4.
    int index = years >= 10000 ? 14 : years >= 1000 ? 11 : years >= 100 ? 8 : years >= 10 ? 7 : years >= 3 ? 1 : 0;
    for (;;) {
        bool gaveUp = false;
        if (r->autoMajor) {
            if (index > 20) {
                // The table is used up, so a fixed entry for the span is taken and accepted
                // without asking about overlap. Months decide only when both ends lie in the same
                // year.
                gaveUp = true;
                const int months = MonthOf(d1) - MonthOf(d0);
                index = years >= 10000 ? 17
                        : years >= 1000 ? 14
                        : years >= 100  ? 11
                        : years >= 10   ? 8
                        : years >= 5    ? 7
                        : years >= 3    ? 6
                        : years >= 1    ? 4
                        : months >= 6   ? 2
                        : months > 0    ? 1
                                        : 0;
            }
            PutKind(r->majorKind, kDateSteps[index].unit);
            Put(r->majorUnit, kDateSteps[index].count);
            index++;
        }
        // Read back from the slots so that a fixed major unit takes the same path as an automatic
        // one.
        const int16_t unit = GetKind(r->majorKind);
        const int32_t count = int32_t(Get(r->majorUnit));
        int32_t start = d0, end = d1;
        if (r->autoMinimum) {
            start = SubtractDateStep(d0, unit, count);
            Put(r->axisMinimum, start);
        }
        if (r->autoMaximum) {
            // Stepping from start puts the end a whole number of steps away, at or past d1. The
            // test on count stops a zero step from looping forever.
            end = start;
            while (end < d1 && count > 0) end = AddDateStep(end, unit, count);
            Put(r->axisMaximum, end);
        }
        if (RepairEmptyAxisRange(r)) {
            // The repair changed the slots, so the local days must follow before the scale is
            // computed.
            start = int32_t(Get(r->axisMinimum));
            end = int32_t(Get(r->axisMaximum));
        }
        SetScale(r, length, end - start);
        bool retry;
        if (LabelsFitted(r)) retry = LabelsOverlap(area, fit, labels, chart, !gaveUp);
        else retry = (AddDateStep(start, unit, count) - start) * Get(r->scale) < spacing;
        if (gaveUp || !retry || !r->autoMajor) break;
    }
    if (r->autoMinor) {
        const int16_t unit = GetKind(r->majorKind);
        const int32_t c = int32_t(Get(r->majorUnit));
        // Up to 4 of unit 5 are divided into unit 4: a major step of 3 gets a minor step of 6.
        if (unit == 5 && c <= 4) {
            PutKind(r->minorKind, 4);
            Put(r->minorUnit, 2 * c);
        } else {
            PutKind(r->minorKind, unit);
            // Divides the major count by the first of 7, 5, 3 and 2 that goes into it evenly, so
            // minor ticks meet the major ones: 10 gives 2 and 6 gives 2, while 1 stays 1.
            Put(r->minorUnit, c % 7 == 0 ? c / 7 : c % 5 == 0 ? c / 5 : c % 3 == 0 ? c / 3 : c % 2 == 0 ? c / 2 : c);
        }
    }
    // While no crossing value has been set, the crossing follows the axis minimum just computed.
    if (r->is2D && r->crossingValue && r->categoryAxisLine && r->categoryAxisLine[kAxisLineCrossingSet] == 0)
        std::memcpy(r->crossingValue, r->axisMinimum, 8);
}

} // namespace

// The pointers lead straight into the chart's record and hold only while that block stays where it
// is. The flags and the data range are copies, so later changes to them in the record are not
// seen.
void FillAxisScaleRequest(Handle chart, AxisScaleRequest* r) {
    uint8_t* b = ChartBytes(chart);
    *r = AxisScaleRequest{};
    r->is2D = b[kCh2D];
    r->valueScale = b[kChValueScale];
    r->autoMinimum = b[kChAutoMinimum];
    r->autoMaximum = b[kChAutoMinimum + 1];
    r->autoMinor = b[kChAutoMinimum + 2];
    r->autoMajor = b[kChAutoMinimum + 3];
    r->dataMinimum = ChartReal(chart, kChDataMinimum);
    r->dataMaximum = ChartReal(chart, kChDataMaximum);
    r->axisMinimum = b + kChAxisMinimum;
    r->axisMaximum = b + kChAxisMaximum;
    r->minorKind = b + kChMinorKind;
    r->minorUnit = b + kChMinorUnit;
    r->majorKind = b + kChMajorKind;
    r->majorUnit = b + kChMajorUnit;
    r->scale = b + kChValueAxisScale;
    if (r->is2D) {
        r->crossingCategory = ChartGet<int16_t>(chart, kChValueCross);
        r->crossingValue = b + kChCategoryCross;
        // The category axis comes first in these arrays, so one entry is skipped to reach the
        // value axis.
        r->valueAxisLine = b + kChAxisLines2D + kAxisLineSize;
        r->valueGrid = b + kChGrids2D + kGridSize;
        r->valueLabels = b + kChAxisLabels2D + kAxisLabelSize;
        r->categoryAxisLine = b + kChAxisLines2D;
    } else {
        r->valueAxisLine = b + kChAxisLines3D + kAxisLineSize;
        r->valueGrid = b + kChGrids3D + kGridSize;
        r->valueLabels = b + kChAxisLabels3D + kAxisLabelSize;
    }
}

void ComputeValueRange(ChartArea* area, int16_t stacking, Handle chart) {
    const Handle series = ChartHandleAt(chart, kChSeriesList);
    const uint8_t scale = ChartBytes(chart)[kChValueScale];
    const int16_t count = SeriesCount(series);
    const int32_t n = SeriesEntryCount(SeriesValues(series, 1));
    // Starts from a real value, not zero, so plain data from 5 to 9 keeps that range. The chart
    // needs at least one series here.
    double lo = GetSeriesValue(area, scale, 1, SeriesValues(series, 1)), hi = lo;
    auto take = [&](double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    for (int32_t k = 1; k <= n; k++) {
        double positive = 0, negative = 0;
        for (int16_t s = 1; s <= count; s++) {
            const double v = GetSeriesValue(area, scale, k, SeriesValues(series, s));
            if (stacking == 0) take(v);
            else if (v >= 0) positive += v;
            else negative += v;
        }
        if (stacking != 0) {
            // Positive and negative values stack apart: 3, -2 and 4 give 7 and -2. Taking both
            // sums also brings zero into the range.
            take(positive);
            take(negative);
        }
    }
    // Only the signs matter now: a range of -5 to 20 becomes -100 to 100, and purely positive data
    // 0 to 100.
    if (stacking == 2) {
        lo = lo >= 0 ? 0 : -100;
        hi = hi > 0 ? 100 : 0;
    }
    if (std::fabs(lo) < 1e-99) lo = 0;
    if (std::fabs(hi) < 1e-99) hi = 0;
    if (lo == 0 && hi == 0) hi = 1.0;
    SetChartReal(chart, kChDataMinimum, lo);
    SetChartReal(chart, kChDataMaximum, hi);
}

bool RepairEmptyAxisRange(AxisScaleRequest* r) {
    double lo = Get(r->axisMinimum), hi = Get(r->axisMaximum);
    if (lo < hi) return false;
    // Moves an automatic end where there is one: a fixed maximum of 10 with an automatic minimum
    // gives 9 to 10. With both ends fixed at 5 the minimum wins, giving 5 to 6.
    if (r->autoMaximum || !r->autoMinimum) {
        if (r->autoMinimum) lo = r->dataMinimum;
        hi = lo + 1;
    } else {
        lo = hi - 1;
    }
    Put(r->axisMinimum, lo);
    Put(r->axisMaximum, hi);
    return true;
}

void ScaleValueAxis(ChartArea* area, ValueLabelFit fit, Rect* labels, int16_t axisLength, int16_t spacing, Handle chart,
                    AxisScaleRequest* request) {
    AxisScaleRequest own;
    // The local request is enough, since its results go into the record through its pointers.
    if (!request) {
        FillAxisScaleRequest(chart, &own);
        request = &own;
    }
    if (labels) *labels = Rect{0, 0, 0, 0};
    switch (request->valueScale) {
    case 0: ScaleLinearAxis(area, fit, labels, axisLength, spacing, chart, request); break;
    case 1: ScaleLogAxis(area, fit, labels, axisLength, spacing, chart, request); break;
    case 2: ScaleDateAxis(area, fit, labels, axisLength, spacing, chart, request); break;
    default: break;
    }
}
