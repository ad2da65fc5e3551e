// The XY chart: how data series pair into points (or take the categories
// as x), the regression line, the options it refuses, values off the
// axis, the saved reals, and a chart drawn on the pixels its layout gives.
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartPlot.h"
#include "engine/chart/charts/XYChart.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "platform/screen/Png.h"

#include "engine/chart/charts/tests/ChartData.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

// Checks the XY chart from pairing its data to hit testing the drawn result. Rows are taken as x
// and y in turn, or all as y when the categories supply x. Most tests set the axes or options, lay
// the chart out and then compare point positions with the plot's edges, with pixels or with the
// part a hit returns. The regression arithmetic is also tested on its own. Positions depend on the
// axis ranges and the plot, so both are set before the layout message is sent.
class XYCharts : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Answer(47, [](EngineCallbackBlock* block) { std::memcpy(block->alphaValue, "\x01" "9", 2); });
        area = NewArea();
    }
    void TearDown() override { DisposeChartRecord(area.get(), &chart); }
    // Takes width before height, while Rect wants bottom before right, hence the swapped order.
    void LayOut(int16_t w, int16_t h) {
        ChartPut<Rect>(chart, kChPlot, Rect{0, 0, h, w});
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart), noErr);
    }
    // Sends the chart options as four 16-bit values, the first counting the three after it. The
    // handle is disposed straight after the message, so the chart must not hold on to it.
    void Options(int16_t marker, int16_t line, int16_t regression) {
        Handle options = NewChartHandle(8);
        const int16_t values[4] = {3, marker, line, regression};
        std::memcpy(TbxDeref(options), values, 8);
        SendChartTypeMessage(area.get(), kChartSetOptions, intptr_t(options), nullptr, chart);
        DisposeChartHandle(options);
    }
    EngineRecorder engine{47};
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;
};

TEST_F(XYCharts, SeriesPairIntoPointsOrTakeTheCategoriesAsX) {
    chart = NewTestChart(area.get(), kValueReal, {{1, 2, 3}, {10, 20, 30}, {4, 5, 6}, {40, 50, 60}}, Rect{0, 0, 0, 0}, 8);
    ASSERT_NE(chart, Handle(0));
    // Rows 1 and 2 make the first series and rows 3 and 4 the second: four rows, two series.
    EXPECT_EQ(XYSeriesCount(chart), 2);
    EXPECT_EQ(ChartBytes(chart)[kXYFromCategories], 0);
    EXPECT_EQ(ChartReal(chart, kXYDataMinimum), 0) << "numeric ranges include 0";
    // The largest x comes from rows 1 and 3, the largest y from rows 2 and 4.
    EXPECT_EQ(ChartReal(chart, kXYDataMaximum), 6);
    EXPECT_EQ(ChartReal(chart, kChDataMaximum), 60);
    DisposeChartRecord(area.get(), &chart);

    // Made as type 80: categories 100, 200, 300 are every series' x.
    chart = NewTestChart(area.get(), kValueReal, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, Rect{0, 0, 0, 0});
    ASSERT_NE(chart, Handle(0));
    // The categories are written before the type changes, so the x range found by the change
    // already reaches 300.
    const Handle categories = ChartHandleAt(chart, kChCategories);
    for (int16_t k = 1; k <= 3; k++) {
        const int16_t x = int16_t(100 * k);
        WriteSeriesEntry(area.get(), k, &x, categories);
    }
    ASSERT_EQ(SetChartType(area.get(), 80, chart), noErr);
    EXPECT_EQ(ChartBytes(chart)[kChType], 8) << "a type-80 chart reports type 8";
    EXPECT_EQ(ChartBytes(chart)[kXYFromCategories], 1);
    // With x taken from the categories no row is used up for it, so three rows give three series.
    EXPECT_EQ(XYSeriesCount(chart), 3);
    EXPECT_EQ(ChartReal(chart, kXYDataMaximum), 300);
    LayOut(300, 200);
    // At category 2 all series share the x of 200 and differ only in height: series 3 has 8 there
    // and series 1 has 2, so series 3 lies higher, at a smaller v.
    for (int16_t s = 1; s <= 3; s++) EXPECT_EQ(XYPoint(area.get(), s, 2, chart).h, XYPoint(area.get(), 1, 2, chart).h);
    EXPECT_LT(XYPoint(area.get(), 3, 2, chart).v, XYPoint(area.get(), 1, 2, chart).v);
    // Read back, the chart keeps taking its x values from the categories.
    Handle saved = 0;
    ASSERT_EQ(GetChartTypeData(area.get(), &saved, chart), noErr);
    // Cleared by hand, so the 1 found after reading back must come from the saved data.
    ChartBytes(chart)[kXYFromCategories] = 0;
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartInitialise, intptr_t(saved), nullptr, chart), noErr);
    DisposeChartHandle(saved);
    EXPECT_EQ(ChartBytes(chart)[kXYFromCategories], 1);
    EXPECT_EQ(XYSeriesCount(chart), 3);
}

TEST_F(XYCharts, WhatTheChartRefuses) {
    Handle one = NewTestChart(area.get(), kValueReal, {{1, 2}}, Rect{0, 0, 0, 0});
    ASSERT_NE(one, Handle(0));
    EXPECT_EQ(SetChartType(area.get(), 8, one), kErrNoXYSeries) << "one data series is no pair";
    EXPECT_EQ(ChartBytes(one)[kChType], 2);
    DisposeChartRecord(area.get(), &one);
    // Two rows are enough for a pair, so only the text values can be the reason for this refusal.
    Handle texts = NewTestChart(area.get(), kValueText, {{1, 2}, {3, 4}}, Rect{0, 0, 0, 0});
    ASSERT_NE(texts, Handle(0));
    EXPECT_EQ(SetChartType(area.get(), 8, texts), kErrXYDataKind);
    DisposeChartRecord(area.get(), &texts);
}

TEST_F(XYCharts, RegressionLines) {
    // In the second case the means are 1.5 and 4, the products of the deviations add up to 10 and
    // the squares of x to 5: slope 10 / 5 = 2, intercept 4 - 2 * 1.5 = 1. In the third case all x
    // are 4, so the squares add up to 0 and there is no slope; the line is vertical and stands at
    // the mean x.
    struct Case {
        std::vector<double> x, y;
        bool vertical;
        double slope, intercept, meanX;
    };
    const Case cases[] = {
        {{1, 2, 3}, {2, 4, 6}, false, 2, 0, 2},
        {{0, 1, 2, 3}, {1, 3, 5, 7}, false, 2, 1, 1.5},
        {{4, 4, 4}, {1, 2, 3}, true, 0, 0, 4},
    };
    for (const Case& c : cases) {
        const XYRegression g = ComputeXYRegression(c.x.data(), c.y.data(), int32_t(c.x.size()));
        EXPECT_EQ(g.vertical, c.vertical);
        EXPECT_NEAR(g.meanX, c.meanX, 1e-12);
        // A vertical line is described by meanX alone, so slope and intercept are not compared.
        if (!c.vertical) {
            EXPECT_NEAR(g.slope, c.slope, 1e-12);
            EXPECT_NEAR(g.intercept, c.intercept, 1e-12);
        }
    }
}

TEST_F(XYCharts, OptionsWithoutMarkersOrLinesGetMarkers) {
    chart = NewTestChart(area.get(), kValueReal, {{1, 2}, {3, 4}}, Rect{0, 0, 0, 0}, 8);
    ASSERT_NE(chart, Handle(0));
    LayOut(200, 150);
    struct Case {
        int16_t marker, line, regression;
        uint8_t wantMarker, wantLine;
    } cases[] = {{0, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {9, 2, 1, 1, 2}, {2, 7, 0, 2, 0}, {0, 5, 0, 1, 0}};
    for (const Case& c : cases) {
        Options(c.marker, c.line, c.regression);
        EXPECT_EQ(ChartBytes(chart)[kXYMarker], c.wantMarker) << c.marker << "," << c.line;
        EXPECT_EQ(ChartBytes(chart)[kXYLine], c.wantLine) << c.marker << "," << c.line;
        // The regression block exists only while the option is on: the third case makes it and the
        // fourth drops it again.
        EXPECT_EQ(ChartHandleAt(chart, kXYRegressions) != 0, c.regression != 0);
    }
    int32_t mask = 0;
    SendChartTypeMessage(area.get(), kChartMenus, 0, &mask, chart);
    // The bit of the line style menu, which this chart does not offer either.
    EXPECT_EQ(mask & 0x200000, 0);
    for (int16_t message : {int16_t(kChartMoved), int16_t(kChartGetDepth), int16_t(kChartSetDepth), int16_t(34)})
        EXPECT_EQ(SendChartTypeMessage(area.get(), message, 0, nullptr, chart), kErrChartMessageUnknown) << message;
}

TEST_F(XYCharts, AValueBelowTheAxisMinimumLiesOnTheAxis) {
    chart = NewTestChart(area.get(), kValueReal, {{-5, 10}, {-5, 10}}, Rect{0, 0, 0, 0}, 8);
    ASSERT_NE(chart, Handle(0));
    // Fixed axes from 0: the point (-5, -5) sits in the plot's corner.
    std::memset(ChartBytes(chart) + kXYAutoFlags, 0, 2);
    // Clears the automatic flags so that the layout keeps the limits set below instead of working
    // them out from the data.
    std::memset(ChartBytes(chart) + kChAutoMinimum, 0, 2);
    SetChartReal(chart, kXYAxisMinimum, 0);
    SetChartReal(chart, kXYAxisMaximum, 10);
    SetChartReal(chart, kChAxisMinimum, 0);
    SetChartReal(chart, kChAxisMaximum, 10);
    LayOut(200, 100);
    const Rect p = ChartGet<Rect>(chart, kChPlot);
    // At 200 pixels for 10 units, an x of -5 would fall 100 pixels left of the plot; it is held at
    // the edge instead. The value 10 lands exactly on the right and top edges.
    const Point low = XYPoint(area.get(), 1, 1, chart), high = XYPoint(area.get(), 1, 2, chart);
    EXPECT_EQ(low.h, p.left);
    EXPECT_EQ(low.v, p.bottom);
    EXPECT_EQ(high.h, p.right);
    EXPECT_EQ(high.v, p.top);
}

TEST_F(XYCharts, TheSavedRealsComeBackBitForBit) {
    chart = NewTestChart(area.get(), kValueReal, {{1, 2, 3}, {10, 20, 35}}, Rect{0, 0, 0, 0}, 8);
    ASSERT_NE(chart, Handle(0));
    LayOut(310, 170);
    // 0.1 has no exact binary form, so a detour through text or a shorter number could change its
    // last bits.
    SetChartReal(chart, kXYCrossValue, 0.1);
    Options(3, 2, 1);
    Handle saved = 0;
    ASSERT_EQ(GetChartTypeData(area.get(), &saved, chart), noErr);
    ASSERT_NE(saved, Handle(0));
    ASSERT_EQ(TbxGetHandleSize(saved), kXYDataSize);
    Handle back = NewTestChart(area.get(), kValueReal, {{1, 2, 3}, {10, 20, 35}}, Rect{0, 0, 0, 0}, 8);
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartInitialise, intptr_t(saved), nullptr, back), noErr);
    // Compares the eight bytes of each real instead of the values, so even a difference in the
    // last bit fails.
    for (int32_t at : {kXYDataMinimum, kXYDataMaximum, kXYAxisMinimum, kXYAxisMaximum, kXYMinorUnit, kXYMajorUnit,
                       kXYScale, kXYCrossValue})
        EXPECT_EQ(std::memcmp(ChartBytes(back) + at, ChartBytes(chart) + at, 8), 0) << at;
    EXPECT_EQ(ChartBytes(back)[kXYMarker], 3);
    EXPECT_EQ(ChartBytes(back)[kXYLine], 2);
    // The regression option was on when the data was saved. The field holds a handle, and taking
    // it from the saved bytes would leave two charts pointing at one block.
    EXPECT_EQ(ChartHandleAt(back, kXYRegressions), Handle(0)) << "rebuilt at the next layout";
    // The saved data has one exact size, so a block a single byte shorter is refused.
    Handle wrong = NewChartHandle(kXYDataSize - 1);
    EXPECT_EQ(SendChartTypeMessage(area.get(), kChartInitialise, intptr_t(wrong), nullptr, back), 1000);
    DisposeChartHandle(wrong);
    DisposeChartHandle(saved);
    DisposeChartRecord(area.get(), &back);
}

TEST_F(XYCharts, AnXYChartDrawnOnItsPoints) {
    chart = NewTestChart(area.get(), kValueReal, {{1, 3, 5, 8}, {2, 6, 5, 9}, {2, 4, 6, 9}, {8, 7, 3, 2}},
                         Rect{0, 0, 0, 0}, 8);
    ASSERT_NE(chart, Handle(0));
    const RGBColor colours[2] = {{0xCCCC, 0x2222, 0x2222}, {0x2222, 0x2222, 0xCCCC}};
    // Gives each series its own colour, so that a marker found below can be told from the other
    // series' markers.
    for (int16_t s = 1; s <= 2; s++) {
        uint8_t* fill = ChartListEntry(ChartHandleAt(chart, kChSeriesFills), kPaintSpecSize, s);
        const uint32_t packed = PackRGB(&colours[s - 1]);
        const int16_t solid = 10000;
        fill[kPaintMode] = 1;
        std::memcpy(fill + kPaintValue, &solid, 2);
        std::memcpy(fill + kPaintColor, &packed, 4);
    }
    GridBlock(chart, 0)[kGridMajorShown] = 1;
    GridBlock(chart, 1)[kGridMajorShown] = 1;
    LayOut(360, 220);
    Options(1, 0, 1);
    CurrentWorld port(320, 460);
    const Rect bounds = ChartGet<Rect>(chart, kChBounds);
    const int16_t dh = int16_t(20 - bounds.left), dv = int16_t(20 - bounds.top);
    DrawChartOffset(area.get(), 0, dh, dv, chart);
    Surface* surface = TbxPortSurface(port.world());
    for (int16_t s = 1; s <= 2; s++) {
        const uint32_t want = s == 1 ? 0xCC2222u : 0x2222CCu;
        for (int32_t k = 1; k <= 4; k++) {
            const Point at = XYPoint(area.get(), s, k, chart);
            // Looks at the pixel and its eight neighbours, so a marker drawn one pixel off its
            // point still counts.
            bool marker = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) marker |= (surface->At(at.h + dh + dx, at.v + dv + dy) & 0xFFFFFF) == want;
            EXPECT_TRUE(marker) << s << "," << k;
        }
    }
    // Series 1's regression line in its fill's colour at x = 4.
    XYRegression g;
    // The same numbers as rows 1 and 2 of the chart. The slope is 23.5 / 26.75, about 0.88, and
    // the intercept about 1.77, so at x = 4 the line is at about 5.28. That place is between the
    // points at 3 and 5, clear of series 1's markers.
    const double xs[4] = {1, 3, 5, 8}, ys[4] = {2, 6, 5, 9};
    g = ComputeXYRegression(xs, ys, 4);
    const Rect p = ChartGet<Rect>(chart, kChPlot);
    const double xScale = ChartReal(chart, kXYScale), yScale = ChartReal(chart, kChValueAxisScale);
    const double x = 4, y = g.slope * x + g.intercept;
    // Works out the pixel from the plot's edge, the axis minimum and the scale; y is taken from
    // the bottom because v grows downward. int() cuts the fraction off, which the search one pixel
    // around allows for.
    const int h = p.left + int((x - ChartReal(chart, kXYAxisMinimum)) * xScale);
    const int v = p.bottom - int((y - ChartReal(chart, kChAxisMinimum)) * yScale);
    bool onLine = false;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) onLine |= (surface->At(h + dh + dx, v + dv + dy) & 0xFFFFFF) == 0xCC2222u;
    EXPECT_TRUE(onLine);
    // With lines on, a segment joins consecutive points besides the regression line.
    Options(1, 1, 1);
    DrawChartOffset(area.get(), 0, dh, dv, chart);
    // Halfway between series 2's points (2, 8) and (4, 7). The joining line is black while the
    // regression line has the fill's colour, so one cannot pass for the other.
    const Point a = XYPoint(area.get(), 2, 1, chart), b = XYPoint(area.get(), 2, 2, chart);
    bool onSegment = false;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            onSegment |= (surface->At((a.h + b.h) / 2 + dh + dx, (a.v + b.v) / 2 + dv + dy) & 0xFFFFFF) == 0;
    EXPECT_TRUE(onSegment);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(port.world(), QZ_SCREENSHOT_DIR "/chart-xy.png");
}

TEST_F(XYCharts, HitsFindPointsLinesAndGridLines) {
    chart = NewTestChart(area.get(), kValueReal, {{0, 10}, {0, 10}}, Rect{0, 0, 0, 0}, 8);
    ASSERT_NE(chart, Handle(0));
    // Fixed axes 0 to 10 with major units of 5 on a 200 x 100 plot.
    std::memset(ChartBytes(chart) + kXYAutoFlags, 0, 4);
    // Four flags are cleared on each axis here, as the units are set by hand along with the
    // limits.
    std::memset(ChartBytes(chart) + kChAutoMinimum, 0, 4);
    // Sets x and y axis alike. The cast gives both offsets one type, which the braced list needs.
    for (int32_t at : {kXYAxisMinimum, int32_t(kChAxisMinimum)}) SetChartReal(chart, at, 0);
    for (int32_t at : {kXYAxisMaximum, int32_t(kChAxisMaximum)}) SetChartReal(chart, at, 10);
    for (int32_t at : {kXYMajorUnit, int32_t(kChMajorUnit)}) SetChartReal(chart, at, 5);
    for (int32_t at : {kXYMinorUnit, int32_t(kChMinorUnit)}) SetChartReal(chart, at, 1);
    ChartPut<int16_t>(chart, kXYMajorKind, 1);
    ChartPut<int16_t>(chart, kChMajorKind, 1);
    GridBlock(chart, 0)[kGridMajorShown] = 1;
    GridBlock(chart, 1)[kGridMajorShown] = 1;
    LayOut(200, 100);
    Options(0, 1, 0);
    const Rect p = ChartGet<Rect>(chart, kChPlot);
    // The positions below count on this size: 20 pixels to a unit across and 10 pixels to a unit
    // up.
    ASSERT_EQ(p.right - p.left, 200);
    ASSERT_EQ(p.bottom - p.top, 100);
    // Takes a place relative to the plot's top left corner and returns the part found there. Point
    // holds v before h.
    auto hit = [&](int h, int v) {
        const Point at{int16_t(p.top + v), int16_t(p.left + h)};
        int32_t packed, part = 0;
        std::memcpy(&packed, &at, 4);
        SendChartTypeMessage(area.get(), kChartHitTest, packed, &part, chart);
        return part;
    };
    // (100, 50) is where both grid lines at 5 cross and the series passes, so the series must win
    // over the grid. At (150, 50) x is 7.5 and the series runs 25 pixels higher, which leaves only
    // the y grid line.
    struct Case {
        int h, v;
        int32_t part;
        const char* what;
    } cases[] = {
        {100, 50, MakePart(kPartSeries, 1), "on the line from (0, 0) to (10, 10)"},
        {150, 50, MakePart(kPartMajorGrid, 1), "on the y grid line at 5"},
        {100, 20, MakePart(kPartMajorGrid, 0), "on the x grid line at 5"},
        {30, 20, MakePart(kPartPlot, 0), "away from every line"},
    };
    for (const Case& c : cases) EXPECT_EQ(hit(c.h, c.v), c.part) << c.what;
    Options(1, 0, 0);
    // (10, 10) is the plot's top right corner; two pixels in from both edges still hits its
    // marker.
    EXPECT_EQ(hit(200 - 2, 2), MakePart(kPartSeries, 1)) << "the marker of (10, 10)";
    // The crossing from the first case again: without the series' line the y grid line is found
    // ahead of the x grid line.
    EXPECT_EQ(hit(100, 50), MakePart(kPartMajorGrid, 1)) << "no line to hit without lines";
}

} // namespace
