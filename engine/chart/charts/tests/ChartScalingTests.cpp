// The value axis: data ranges plain, stacked and to 100 percent, and the
// linear, logarithmic and date scales with their automatic units.
#include "engine/chart/charts/ChartDates.h"
#include "engine/chart/charts/ChartScaling.h"
#include "engine/chart/charts/ChartTypes.h"

#include "engine/chart/charts/tests/AcceptingType.h"
#include "engine/chart/charts/tests/ChartData.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A column chart (its handler accepting everything) over series of the
// kind, one value list each.
class Scaling : public ::testing::Test {
protected:
    void SetUp() override {
        area = NewArea();
    }
    void TearDown() override {
        // Tests that dispose of their last chart themselves still end up here, so disposing
        // through the same handle variable a second time must do no harm.
        DisposeChartRecord(area.get(), &chart);
    }
    void Make(int16_t kind, const std::vector<std::vector<double>>& values) {
        chart = NewTestChart(area.get(), kind, values, Rect{0, 0, 100, 200});
        // A failed ASSERT leaves just this helper; the test body goes on after the call.
        ASSERT_NE(chart, Handle(0));
        // Value labels hidden unless a test shows them.
        ChartBytes(chart)[kChAxisLabels2D + kAxisLabelSize + kAxisLabelPosition] = 0;
    }
    double Real(int32_t at) const { return ChartReal(chart, at); }
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;

private:
    AcceptingType type_;
};

TEST_F(Scaling, DataRangesPlainStackedAndToAHundredPercent) {
    struct Case {
        std::vector<std::vector<double>> values;
        int16_t stacking;
        // Stacked, positives and negatives are summed apart for each category: 3 + 4 = 7 is the
        // highest sum and the lone -2 the lowest, so -2 .. 7. To 100 percent one negative value is
        // enough to open the lower half, and all zeros still give a range of length 1.
        double lo, hi;
    } cases[] = {
        {{{3, -2, 5}, {4, 1, 1}}, 0, -2, 5},
        {{{3, -2, 5}, {4, 1, 1}}, 1, -2, 7},
        {{{3, 2, 5}, {4, 1, 1}}, 2, 0, 100},
        {{{3, -2, 5}, {4, 1, 1}}, 2, -100, 100},
        {{{0, 0}, {0, 0}}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        Make(kValueReal, c.values);
        ComputeValueRange(area.get(), c.stacking, chart);
        EXPECT_EQ(Real(kChDataMinimum), c.lo) << c.stacking;
        EXPECT_EQ(Real(kChDataMaximum), c.hi) << c.stacking;
        // Make overwrites the handle, so the chart of this case has to go before the next one is
        // built.
        DisposeChartRecord(area.get(), &chart);
    }
}

TEST_F(Scaling, LinearUnitsGrowUntilTheirStepsAreWideEnough) {
    Make(kValueReal, {{5, 20, 50}});
    ComputeValueRange(area.get(), 0, chart);
    Rect labels;
    // The first nullptr passes no function to measure labels, the last no request, so the settings
    // come from the chart record itself.
    ScaleValueAxis(area.get(), nullptr, &labels, 100, 16, chart, nullptr);
    EXPECT_EQ(Real(kChMajorUnit), 10);
    EXPECT_EQ(Real(kChAxisMinimum), 0);
    EXPECT_EQ(Real(kChAxisMaximum), 50);
    // The length 100 over the range 0 .. 50 gives 2 a value, so one major unit of 10 takes 20 and
    // its minor unit is a fifth of it.
    EXPECT_EQ(Real(kChValueAxisScale), 2);
    EXPECT_EQ(Real(kChMinorUnit), 2);
    DisposeChartRecord(area.get(), &chart);

    // All 7: repaired to 7 .. 8. A given maximum with an automatic
    // minimum below it keeps the maximum.
    Make(kValueReal, {{7, 7}});
    ComputeValueRange(area.get(), 0, chart);
    ScaleValueAxis(area.get(), nullptr, &labels, 100, 16, chart, nullptr);
    EXPECT_EQ(Real(kChAxisMinimum), 7);
    EXPECT_EQ(Real(kChAxisMaximum), 8);
    // The byte after the minimum's automatic flag is the maximum's: the 3 set next counts as
    // given, while the minimum stays automatic.
    ChartBytes(chart)[kChAutoMinimum + 1] = 0;
    SetChartReal(chart, kChAxisMaximum, 3);
    ScaleValueAxis(area.get(), nullptr, &labels, 100, 16, chart, nullptr);
    // The given 3 lies below the data's 7, so the minimum is set one below it, 3 - 1 = 2.
    EXPECT_EQ(Real(kChAxisMinimum), 2);
    EXPECT_EQ(Real(kChAxisMaximum), 3);
    DisposeChartRecord(area.get(), &chart);

    // Logarithmic: whole decades, one a unit.
    Make(kValueReal, {{3, 2000}});
    ChartBytes(chart)[kChValueScale] = 1;
    ComputeValueRange(area.get(), 0, chart);
    ScaleValueAxis(area.get(), nullptr, &labels, 90, 16, chart, nullptr);
    // Minimum and maximum are exponents here: 10^0 = 1 lies below 3 and 10^4 = 10000 is the first
    // decade above 2000.
    EXPECT_EQ(Real(kChAxisMinimum), 0);
    EXPECT_EQ(Real(kChAxisMaximum), 4);
    EXPECT_EQ(Real(kChMajorUnit), 1);
    EXPECT_NEAR(Real(kChMinorUnit), 0.2, 1e-12);
}

int gFits = 0;
int gOverlapUntil = 0;
// Stands in for the label measuring: it reports an overlap until the call numbered gOverlapUntil,
// keeping its count in globals as no parameter carries any state.
void OverlappingLabels(ChartArea*, bool, bool* overlap, Rect* labels, Handle) {
    gFits++;
    *labels = Rect{0, 0, 10, 30};
    if (overlap) *overlap = gFits < gOverlapUntil;
}

TEST_F(Scaling, DateUnitsStepUpWhileLabelsOverlapAndMinorUnitsFollow) {
    const int32_t first = DayNumber(3, 5, 2020), last = DayNumber(20, 5, 2020);
    Make(kValueDate, {{double(first), double(last)}});
    ComputeValueRange(area.get(), 0, chart);
    EXPECT_EQ(Real(kChDataMinimum), first);
    // Labels shown: days, weeks, then fortnights fit.
    ChartBytes(chart)[kChAxisLabels2D + kAxisLabelSize + kAxisLabelPosition] = 1;
    gFits = 0;
    // Calls 1 and 2 report an overlap and call 3 does not, so the unit has to step up exactly
    // twice.
    gOverlapUntil = 3;
    Rect labels;
    ScaleValueAxis(area.get(), OverlappingLabels, &labels, 200, 16, chart, nullptr);
    EXPECT_EQ(gFits, 3);
    // Kind 3 counts in weeks, so with the 2 below a step is 14 days.
    EXPECT_EQ(ChartGet<int16_t>(chart, kChMajorKind), 3);
    EXPECT_EQ(Real(kChMajorUnit), 2);
    EXPECT_EQ(Real(kChAxisMinimum), first - 14) << "one unit before the first date";
    EXPECT_GE(Real(kChAxisMaximum), last);
    EXPECT_EQ(Real(kChCategoryCross), Real(kChAxisMinimum)) << "the category axis crosses at the minimum";
    EXPECT_EQ(labels.right, 30);

    // Minor units by the major one, through a request of the caller's own.
    struct Case {
        // One of unit 5 is split into steps of 2 of unit 4, ten of unit 5 into steps of 2 of the
        // same unit.
        int16_t unit, count, minorKind, minor;
    } cases[] = {{5, 1, 4, 2}, {5, 10, 5, 2}, {4, 6, 4, 2}, {3, 1, 3, 1}};
    for (const Case& c : cases) {
        AxisScaleRequest request;
        FillAxisScaleRequest(chart, &request);
        // With the automatic choice off, the kind and count put into the record below are kept,
        // and just the minor unit is worked out from them.
        request.autoMajor = 0;
        ChartPut<int16_t>(chart, kChMajorKind, c.unit);
        SetChartReal(chart, kChMajorUnit, c.count);
        // The chart still has its labels shown from above, but no measuring function is passed
        // here, so the request carries no label block.
        request.valueLabels = nullptr;
        ScaleValueAxis(area.get(), nullptr, &labels, 200, 16, chart, &request);
        EXPECT_EQ(ChartGet<int16_t>(chart, kChMinorKind), c.minorKind) << c.unit << " " << c.count;
        EXPECT_EQ(Real(kChMinorUnit), c.minor) << c.unit << " " << c.count;
    }
}

} // namespace
