// The pie chart: slices by share, the square it is laid out in, slices
// pulled out along their own middle, what it refuses, saved slices read
// back, and a pie drawn on the pixels its slices give.
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/charts/PieChart.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "platform/screen/Png.h"

#include "engine/chart/charts/tests/ChartData.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

// Checks the pie chart from its slice angles to its pixels. Each test builds a chart from one row
// of values, lays it out and then asks for the slices, the radius and the centre that came of it.
// Angles run in whole degrees clockwise from 12 o'clock, so the tests turn them into the usual
// mathematical angle before using sine and cosine. Other tests send bad data or shortened saved
// data and look at what the chart keeps. The layout must have run before positions are read.
class Pies : public ::testing::Test {
protected:
    void SetUp() override {
        // The answer is a Pascal string, length 1 and the character 9, split so that the 9 does
        // not join the hex escape.
        engine.Answer(47, [](EngineCallbackBlock* block) { std::memcpy(block->alphaValue, "\x01" "9", 2); });
        area = NewArea();
    }
    void TearDown() override { DisposeChartRecord(area.get(), &chart); }
    // Replaces the fixture's chart, so one test can try several sets of values. On the first call
    // the handle is still 0 and there is nothing to dispose. The chart is made with an empty plot,
    // and the message then lays it out in the given one.
    void Make(const std::vector<std::vector<double>>& values, Rect plot = Rect{0, 0, 200, 200}) {
        DisposeChartRecord(area.get(), &chart);
        chart = NewTestChart(area.get(), kValueReal, values, Rect{0, 0, 0, 0}, 6);
        ASSERT_NE(chart, Handle(0));
        ChartPut<Rect>(chart, kChPlot, plot);
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart), noErr);
    }
    // Start and sweep of each slice in order; slices are numbered from 1.
    std::vector<std::pair<int, int>> Angles() {
        std::vector<std::pair<int, int>> out;
        for (int16_t i = 1; i <= PieSliceCount(chart); i++) out.emplace_back(PieSliceAt(chart, i).start, PieSliceAt(chart, i).sweep);
        return out;
    }
    EngineRecorder engine{47};
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;
};

TEST_F(Pies, SlicesTakeTheirShareByAbsoluteValue) {
    // The total is 4, so the shares are 1/4, 1/4 and 2/4 of 360 degrees, each slice starting where
    // the one before it ends.
    Make({{1, 1, 2}});
    EXPECT_EQ(Angles(), (std::vector<std::pair<int, int>>{{0, 90}, {90, 90}, {180, 180}}));
    Make({{1, -1, -2}});
    EXPECT_EQ(Angles(), (std::vector<std::pair<int, int>>{{0, 90}, {90, 90}, {180, 180}})) << "by absolute value";
    Make({{5}});
    EXPECT_EQ(Angles(), (std::vector<std::pair<int, int>>{{0, 360}})) << "one category: a full circle";
    // With a total of 0 there is no share to work out; the last slice comes out as the full
    // circle, so the sweeps still add up to 360.
    Make({{0, 0, 0}});
    EXPECT_EQ(Angles(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}, {0, 360}})) << "nothing to share";

    // A plot three times wider than high: the diameter is the height, the
    // square at the top left.
    Make({{1, 1, 2}}, Rect{0, 0, 100, 300});
    // The radius is a 16.16 fixed-point number: half of the height of 100, shifted up by 16 bits.
    EXPECT_EQ(ChartGet<Fixed>(chart, kPieRadius), 50 << 16);
    EXPECT_EQ(ChartGet<int16_t>(chart, kPieCentreH), 50);
    EXPECT_EQ(ChartGet<int16_t>(chart, kPieCentreV), 50);
    // The layout writes the square back into the plot, so its right edge moves from 300 to 100.
    const Rect p = ChartGet<Rect>(chart, kChPlot);
    EXPECT_EQ(p.right, 100);
    EXPECT_EQ(p.bottom, 100);
}

TEST_F(Pies, ExplodedSlicesMoveAlongTheirMiddle) {
    Make({{1, 1, 2}});
    // Slice 0 stands for all slices. The amount is a percentage of the radius, kept as a 16.16
    // fraction: 25 gives 0x4000, a quarter.
    ASSERT_EQ(ExplodePieSlice(area.get(), 0, 25, chart), 0);
    const double radius = ChartGet<Fixed>(chart, kPieRadius) / 65536.0;
    const Point centre{ChartGet<int16_t>(chart, kPieCentreV), ChartGet<int16_t>(chart, kPieCentreH)};
    for (int16_t i = 1; i <= 3; i++) {
        const PieSlice s = PieSliceAt(chart, i);
        EXPECT_EQ(s.explosion, 0x4000);
        // Turns degrees clockwise from the top into radians anticlockwise from the right. Slice 1
        // runs from 0 to 90, so its middle is 90 - 45 = 45 degrees, up and to the right.
        const double middle = (90 - (s.start + s.sweep / 2.0)) * 3.14159265358979 / 180;
        const Point moved = PieSliceCentre(chart, i);
        EXPECT_NEAR(moved.h - centre.h, radius / 4 * std::cos(middle), 1) << i;
        // Negative because v grows downward. The tolerance of 1 covers rounding to whole pixels.
        EXPECT_NEAR(moved.v - centre.v, -radius / 4 * std::sin(middle), 1) << i;
    }
    EXPECT_EQ(ExplodePieSlice(area.get(), 4, 50, chart), 0);
    EXPECT_EQ(PieSliceAt(chart, 3).explosion, 0x4000) << "a slice beyond the pie changes nothing";
}

TEST_F(Pies, DatesAreRefusedAndFailedDataKeepsTheOldSlices) {
    DisposeChartRecord(area.get(), &chart);
    Handle column = NewTestChart(area.get(), kValueDate, {{700000, 700100}}, Rect{0, 0, 0, 0});
    ASSERT_NE(column, Handle(0));
    EXPECT_EQ(SetChartType(area.get(), 6, column), kErrPieOfDates);
    // The refused change leaves the column chart as it was, still type 2.
    EXPECT_EQ(ChartBytes(column)[kChType], 2);
    DisposeChartRecord(area.get(), &column);

    Make({{1, 1, 2}});
    Handle data[3] = {0, 0, 0};
    ASSERT_EQ(NewSeriesBlock(area.get(), 0, kValueInteger, 0, &data[1]), noErr);
    ASSERT_EQ(NewHandlePairList(area.get(), 0, &data[0]), noErr);
    ASSERT_EQ(NewSeriesBlock(area.get(), 0, kValueInteger, 0, &data[2]), noErr);
    // The refused blocks stay with the caller, which disposes them below.
    EXPECT_EQ(SendChartTypeMessage(area.get(), kChartNewData, intptr_t(data), nullptr, chart), kErrTooFewCategories);
    EXPECT_EQ(Angles(), (std::vector<std::pair<int, int>>{{0, 90}, {90, 90}, {180, 180}}));
    DisposeHandlePairList(area.get(), &data[0]);
    DisposeSeriesBlock(area.get(), &data[1]);
    DisposeSeriesBlock(area.get(), &data[2]);

    // Saved slices come back; a list that does not add up is refused.
    ASSERT_EQ(ExplodePieSlice(area.get(), 2, 10, chart), 0);
    int32_t saved = 0;
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartSaveData, 0, &saved, chart), noErr);
    // Eight bytes for each of the three slices after the leading fields, 50 bytes in all.
    EXPECT_EQ(TbxGetHandleSize(Handle(saved)), 20 + 4 + 2 + 3 * 8);
    // Throws the live slices away, so the angles checked next can only come from the saved data.
    SendChartTypeMessage(area.get(), kChartRelease, 0, nullptr, chart);
    ASSERT_EQ(InitChartTypeData(area.get(), Handle(saved), chart), noErr);
    EXPECT_EQ(Angles(), (std::vector<std::pair<int, int>>{{0, 90}, {90, 90}, {180, 180}}));
    // 10 * 65536 / 100 is 6553.6, cut to 6553 by the integer division.
    EXPECT_EQ(PieSliceAt(chart, 2).explosion, Fixed(int64_t(10) * 65536 / 100));
    SendChartTypeMessage(area.get(), kChartRelease, 0, nullptr, chart);
    // Cuts off the last slice's eight bytes, so the data has room for two slices where three were
    // saved.
    SetChartHandleSize(Handle(saved), 20 + 4 + 2 + 2 * 8);
    EXPECT_EQ(InitChartTypeData(area.get(), Handle(saved), chart), kErrBadSavedLength);
    DisposeChartHandle(Handle(saved));
    ASSERT_EQ(InitChartTypeData(area.get(), 0, chart), noErr);
}

// A pie with its second slice pulled out and value labels: each slice's
// colour just inside its arc at its middle, the hit test finding it.
TEST_F(Pies, APieDrawnOnItsSlices) {
    // The total is 120, so the sweeps are 90, 135, 75 and 60 degrees, starting at 0, 90, 225 and
    // 300.
    Make({{30, 45, 25, 20}});
    const uint32_t colours[4] = {0xCC2222, 0x2244CC, 0x22AA44, 0xDDAA22};
    for (int16_t i = 1; i <= 4; i++) {
        uint8_t* fill = ChartListEntry(ChartHandleAt(chart, kChSeriesFills), kPaintSpecSize, i);
        const uint32_t c = colours[i - 1];
        // RGBColor has 16 bits a channel. Multiplying by 0x101 repeats the byte, so 0xCC becomes
        // 0xCCCC and comes back as 0xCC on the surface.
        const RGBColor rgb{uint16_t((c >> 16 & 0xFF) * 0x101), uint16_t((c >> 8 & 0xFF) * 0x101), uint16_t((c & 0xFF) * 0x101)};
        const uint32_t packed = PackRGB(&rgb);
        const int16_t solid = 10000;
        fill[kPaintMode] = 1;
        std::memcpy(fill + kPaintValue, &solid, 2);
        std::memcpy(fill + kPaintColor, &packed, 4);
    }
    ChartBytes(chart)[kChLabelSettings] = 1;
    ExplodePieSlice(area.get(), 2, 20, chart);
    CurrentWorld port(300, 300);
    const Rect bounds = ChartGet<Rect>(chart, kChBounds);
    const int16_t dh = int16_t(50 - bounds.left), dv = int16_t(30 - bounds.top);
    DrawChartOffset(area.get(), 0, dh, dv, chart);
    Surface* surface = TbxPortSurface(port.world());
    const double radius = ChartGet<Fixed>(chart, kPieRadius) / 65536.0;
    for (int16_t i = 1; i <= 4; i++) {
        const PieSlice s = PieSliceAt(chart, i);
        const double middle = (90 - (s.start + s.sweep / 2.0)) * 3.14159265358979 / 180;
        const Point c = PieSliceCentre(chart, i);
        // Four pixels short of the arc on the slice's middle line, measured from the slice's own
        // centre, which for slice 2 is not the pie's.
        const Point inside{int16_t(c.v - std::lround((radius - 4) * std::sin(middle))),
                           int16_t(c.h + std::lround((radius - 4) * std::cos(middle)))};
        EXPECT_EQ(surface->At(inside.h + dh, inside.v + dv) & 0xFFFFFF, colours[i - 1]) << i;
        const Point outside{int16_t(c.v - std::lround((radius + 3) * std::sin(middle))),
                            int16_t(c.h + std::lround((radius + 3) * std::cos(middle)))};
        // Three pixels beyond the arc the slice's colour must have ended; together the two probes
        // pin the arc to a few pixels.
        EXPECT_NE(surface->At(outside.h + dh, outside.v + dv) & 0xFFFFFF, colours[i - 1]) << i;
        int32_t packed, part = 0;
        // The hit test takes a Point packed into 32 bits, in the chart's own coordinates, so dh
        // and dv are not added. A slice answers as a series part with the slice's number.
        std::memcpy(&packed, &inside, 4);
        SendChartTypeMessage(area.get(), kChartHitTest, packed, &part, chart);
        EXPECT_EQ(part, MakePart(kPartSeries, i)) << i;
    }
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(port.world(), QZ_SCREENSHOT_DIR "/chart-pie.png");
}

} // namespace
