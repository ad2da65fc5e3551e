// The column chart: bars by gap and overlap, stacked and stacked to 100
// percent, options and saved data, hit tests, and bars drawn on the rows
// the layout gives them.
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartPlot.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/ObjectDrawing.h"
#include "platform/screen/Png.h"

#include "engine/chart/charts/tests/ChartData.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Columns : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Answer(47, [](EngineCallbackBlock* block) { std::memcpy(block->alphaValue, "\x01" "9", 2); });
        area = NewArea();
    }
    void TearDown() override { DisposeChartRecord(area.get(), &chart); }
    // Series of reals (or day numbers of dates), one list each.
    void Make(const std::vector<std::vector<double>>& values, int16_t kind = kValueReal) {
        chart = NewTestChart(area.get(), kind, values, Rect{0, 0, 0, 0});
        ASSERT_NE(chart, Handle(0));
        ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 300});
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart), noErr);
    }
    void Options(int16_t horizontal, int16_t stacking, int16_t overlap, int16_t gap) {
        Handle options = NewChartHandle(10);
        const int16_t values[5] = {4, horizontal, stacking, overlap, gap};
        std::memcpy(TbxDeref(options), values, sizeof values);
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartSetOptions, intptr_t(options), nullptr, chart), noErr);
        DisposeChartHandle(options);
    }
    Rect Bar(int32_t c, int16_t s) {
        Rect r{};
        EXPECT_TRUE(ColumnBar(chart, c, s, &r));
        return r;
    }
    int16_t At(double v) { return ValuePositionVertical(chart, v); }
    EngineRecorder engine{47};
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;
};

TEST_F(Columns, BarsTakeTheirShareOfTheCategoryByGapAndOverlap) {
    Make({{10, 20, 30, 40}});
    const Rect p = ChartGet<Rect>(chart, kChPlot);
    const double category = (p.right - p.left) / 4.0;
    const Rect first = Bar(1, 1);
    EXPECT_EQ(first.right - first.left, int(category / 1.25)) << "one series, gap 25";
    EXPECT_NEAR((first.left + first.right) / 2.0, p.left + category / 2, 1.0) << "centred in its category";
    EXPECT_EQ(first.top, At(10));
    EXPECT_EQ(first.bottom, p.bottom);

    // Overlap 100: every series of a category on one rectangle.
    DisposeChartRecord(area.get(), &chart);
    Make({{10, 20}, {15, 5}, {7, 8}});
    Options(-1, -1, 100, -1);
    EXPECT_EQ(Bar(1, 1).left, Bar(1, 3).left);
    EXPECT_EQ(Bar(1, 1).right, Bar(1, 3).right);
    // Out of range: both kept.
    Options(-1, -1, 150, -1);
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnOverlap), 100);
    int32_t answer = 0;
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartGetOptions, 0, &answer, chart), noErr);
    int16_t values[5];
    std::memcpy(values, TbxDeref(Handle(answer)), sizeof values);
    EXPECT_EQ((std::vector<int16_t>(values, values + 5)), (std::vector<int16_t>{4, 0, 0, 100, 25}));
    DisposeChartHandle(Handle(answer));
}

TEST_F(Columns, StackedBarsRunFromSumToSum) {
    Make({{3}, {-2}, {5}});
    Options(-1, 1, -1, -1);
    EXPECT_EQ(ChartReal(chart, kChDataMinimum), -2);
    EXPECT_EQ(ChartReal(chart, kChDataMaximum), 8);
    EXPECT_EQ(Bar(1, 1).bottom, At(0));
    EXPECT_EQ(Bar(1, 1).top, At(3));
    EXPECT_EQ(Bar(1, 3).bottom, At(3));
    EXPECT_EQ(Bar(1, 3).top, At(8));
    EXPECT_EQ(Bar(1, 2).top, At(0));
    EXPECT_EQ(Bar(1, 2).bottom, At(-2));
    // To 100 percent: 0..30, 30..80, -20..0.
    Options(-1, 2, -1, -1);
    EXPECT_EQ(Bar(1, 1).top, At(30));
    EXPECT_EQ(Bar(1, 3).top, At(80));
    EXPECT_EQ(Bar(1, 2).bottom, At(-20));
    EXPECT_EQ(ChartReal(chart, kChDataMinimum), -100);
}

TEST_F(Columns, DatesStaySideBySideAndLongSeriesTurnTheirLabels) {
    std::vector<double> days;
    for (int16_t d = 1; d <= 12; d++) days.push_back(DayNumber(d, 1, 2020));
    Make({days}, kValueDate);
    EXPECT_EQ(ChartBytes(chart)[kChValueScale], 2);
    Options(-1, 1, -1, -1);
    EXPECT_EQ(ChartBytes(chart)[kColumnStacking], 0) << "dates are not stacked";
    EXPECT_EQ(AxisLabelBlock(chart, 0)[kAxisLabelOrientation], 3) << "more than 10 values";
}

TEST_F(Columns, SavedDataComesBackAndHitsFindBarsAndTheirSeries) {
    Make({{10, 20}, {30, 40}});
    Options(-1, -1, 20, 50);
    int32_t saved = 0;
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartSaveData, 0, &saved, chart), noErr);
    EXPECT_EQ(TbxGetHandleSize(Handle(saved)), kColumnDataSize);
    // The type's data goes (message 2) before saved data comes back.
    SendChartTypeMessage(area.get(), kChartRelease, 0, nullptr, chart);
    ChartPut<int16_t>(chart, kColumnGap, 0);
    ASSERT_EQ(InitChartTypeData(area.get(), Handle(saved), chart), noErr);
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnGap), 50);
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnOverlap), 20);
    SendChartTypeMessage(area.get(), kChartRelease, 0, nullptr, chart);
    SetChartHandleSize(Handle(saved), 12);
    EXPECT_EQ(InitChartTypeData(area.get(), Handle(saved), chart), kErrBadSavedLength);
    DisposeChartHandle(Handle(saved));
    ASSERT_EQ(InitChartTypeData(area.get(), 0, chart), noErr);

    const Rect bar = Bar(2, 2);
    const Point inside{int16_t((bar.top + bar.bottom) / 2), int16_t((bar.left + bar.right) / 2)};
    int32_t part = 0;
    int32_t packed;
    std::memcpy(&packed, &inside, 4);
    SendChartTypeMessage(area.get(), kChartHitTest, packed, &part, chart);
    EXPECT_EQ(part, MakePart(kPartSeries, 2));
    const Point outside{-500, -500};
    std::memcpy(&packed, &outside, 4);
    SendChartTypeMessage(area.get(), kChartHitTest, packed, &part, chart);
    EXPECT_EQ(part, 0);
}

TEST_F(Columns, BarsAreDrawnOnTheRowsTheLayoutGives) {
    Make({{10, 30, 20}, {25, 5, 15}});
    const uint32_t colours[2] = {0xCC2222, 0x2244CC};
    for (int16_t s = 1; s <= 2; s++) {
        uint8_t* fill = ChartListEntry(ChartHandleAt(chart, kChSeriesFills), kPaintSpecSize, s);
        const int16_t solid = 10000;
        const uint32_t c = colours[s - 1];
        const RGBColor rgb{uint16_t((c >> 16 & 0xFF) * 0x101), uint16_t((c >> 8 & 0xFF) * 0x101), uint16_t((c & 0xFF) * 0x101)};
        const uint32_t packed = PackRGB(&rgb);
        std::memcpy(fill + kPaintValue, &solid, 2);
        std::memcpy(fill + kPaintColor, &packed, 4);
    }
    SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart);
    CurrentWorld port(260, 380);
    const Rect bounds = ChartGet<Rect>(chart, kChBounds);
    DrawChartOffset(area.get(), 0, int16_t(20 - bounds.left), int16_t(20 - bounds.top), chart);
    Surface* surface = TbxPortSurface(port.world());
    for (int32_t c = 1; c <= 3; c++)
        for (int16_t s = 1; s <= 2; s++) {
            Rect bar = Bar(c, s);
            TbxOffsetRect(&bar, int16_t(20 - bounds.left), int16_t(20 - bounds.top));
            const int x = (bar.left + bar.right) / 2;
            EXPECT_EQ(surface->At(x, bar.top + 2) & 0xFFFFFF, colours[s - 1]) << c << " " << s;
            EXPECT_EQ(surface->At(x, bar.top - 2) & 0xFFFFFF, 0xFFFFFFu) << "above the bar " << c << " " << s;
        }
    SavePortPng(port.world(), QZ_SCREENSHOT_DIR "/chart-column.png");
}

} // namespace
