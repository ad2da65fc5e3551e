// The polar chart: points by radius and angle (an angle past a full turn
// counts from 0 again), the square its grid is laid out in, what it
// refuses, and a chart drawn on the pixels its points give.
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/PieChart.h"
#include "engine/chart/charts/PolarChart.h"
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

// Checks the polar chart, which reads its data rows as a pair: radii first, then angles in
// degrees. The tests lay a chart out in a given plot and ask where its points fall, in the chart's
// own coordinates. They then use those places for a hit test and, moved by the drawing offset, for
// reading pixels. Charts that cannot give a pair, or that hold dates, are refused when their type
// is changed.
class Polars : public ::testing::Test {
protected:
    void SetUp() override {
        // Length byte 1 and the character 9; written as two literals so that the 9 stays out of
        // the hex escape.
        engine.Answer(47, [](EngineCallbackBlock* block) { std::memcpy(block->alphaValue, "\x01" "9", 2); });
        area = NewArea();
    }
    // Disposes the chart while the area still exists; charts kept in local handles are disposed by
    // their own tests.
    void TearDown() override { DisposeChartRecord(area.get(), &chart); }
    EngineRecorder engine{47};
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;
};

TEST_F(Polars, PointsStandByRadiusAndAngleInASquareGrid) {
    // Radii 10, 20, 30 at 90, 450 and 180 degrees, and the centre.
    chart = NewTestChart(area.get(), kValueReal, {{10, 20, 30, 0}, {90, 450, 180, 0}}, Rect{0, 0, 0, 0}, 7);
    ASSERT_NE(chart, Handle(0));
    // 200 high and 300 wide, since Rect takes top, left, bottom, right. The layout cuts the width
    // to 200, which puts the centre at (100, 100).
    ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 300});
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart), noErr);
    const Rect p = ChartGet<Rect>(chart, kChPlot);
    EXPECT_EQ(p.left, 0);
    EXPECT_EQ(p.top, 0);
    EXPECT_EQ(p.right, 200) << "the smaller side";
    EXPECT_EQ(p.bottom, 200);
    const Point at90 = PolarPoint(area.get(), 1, 1, chart), at450 = PolarPoint(area.get(), 1, 2, chart);
    const Point at180 = PolarPoint(area.get(), 1, 3, chart);
    EXPECT_EQ(at90.v, 100) << "3 o'clock";
    EXPECT_GT(at90.h, 100);
    EXPECT_EQ(at450.v, 100) << "450 degrees as 90";
    // 450 - 360 = 90, so both points lie on the same ray; radius 20 puts the second farther out
    // than radius 10.
    EXPECT_GT(at450.h, at90.h);
    EXPECT_EQ(at180.h, 100) << "6 o'clock";
    EXPECT_GT(at180.v, 100);
    int32_t packed, part = 0;
    // The point goes into the message as its four bytes. The answer names the series, not the
    // point within it.
    std::memcpy(&packed, &at180, 4);
    SendChartTypeMessage(area.get(), kChartHitTest, packed, &part, chart);
    EXPECT_EQ(part, MakePart(kPartSeries, 1));
}

TEST_F(Polars, DatesAndChartsWithoutAPairAreRefused) {
    Handle one = NewTestChart(area.get(), kValueReal, {{10, 20}}, Rect{0, 0, 0, 0});
    ASSERT_NE(one, Handle(0));
    EXPECT_EQ(SetChartType(area.get(), 7, one), kErrNoPolarPair);
    // A single row has radii but no angles, and after the refusal the chart is still type 2.
    EXPECT_EQ(ChartBytes(one)[kChType], 2);
    DisposeChartRecord(area.get(), &one);
    // Two rows would make a pair, so here it is the kind of value that is refused. The error is
    // the one the pie chart gives for dates.
    Handle dates = NewTestChart(area.get(), kValueDate, {{700000, 700100}, {700000, 700100}}, Rect{0, 0, 0, 0});
    ASSERT_NE(dates, Handle(0));
    EXPECT_EQ(SetChartType(area.get(), 7, dates), kErrPieOfDates);
    DisposeChartRecord(area.get(), &dates);
}

TEST_F(Polars, APolarChartDrawnOnItsPoints) {
    chart = NewTestChart(area.get(), kValueReal, {{10, 20, 30, 25}, {0, 60, 150, 270}}, Rect{0, 0, 0, 0}, 7);
    ASSERT_NE(chart, Handle(0));
    uint8_t* fill = ChartListEntry(ChartHandleAt(chart, kChSeriesFills), kPaintSpecSize, 1);
    // 16 bits a channel: 0xCCCC, 0x2222, 0x2222 shows as 0xCC2222 on the surface.
    const RGBColor red{0xCCCC, 0x2222, 0x2222};
    const uint32_t packedRed = PackRGB(&red);
    const int16_t solid = 10000;
    fill[kPaintMode] = 1;
    std::memcpy(fill + kPaintValue, &solid, 2);
    std::memcpy(fill + kPaintColor, &packedRed, 4);
    ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 220, 220});
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart), noErr);
    CurrentWorld port(300, 300);
    const Rect bounds = ChartGet<Rect>(chart, kChBounds);
    // Puts the chart's bounds at (20, 20) in the world; the pixel checks add the same offset to
    // each point.
    const int16_t dh = int16_t(20 - bounds.left), dv = int16_t(20 - bounds.top);
    DrawChartOffset(area.get(), 0, dh, dv, chart);
    Surface* surface = TbxPortSurface(port.world());
    for (int32_t k = 1; k <= 4; k++) {
        const Point at = PolarPoint(area.get(), 1, k, chart);
        // Read at the very pixel PolarPoint gives, with no search around it, so the marker has to
        // cover its own point. The angles 0, 60, 150 and 270 spread the points around the centre.
        EXPECT_EQ(surface->At(at.h + dh, at.v + dv) & 0xFFFFFF, 0xCC2222u) << k;
    }
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(port.world(), QZ_SCREENSHOT_DIR "/chart-polar.png");
}

} // namespace
