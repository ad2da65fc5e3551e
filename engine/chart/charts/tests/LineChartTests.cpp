// The line chart: points half a category in, values below the axis, markers
// and ribbons as the type and depth ask, what can be hit, and a sheet of
// line charts drawn on the pixels their points give.
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartPlot.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/charts/LineChart.h"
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

class Lines : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Answer(47, [](EngineCallbackBlock* block) { std::memcpy(block->alphaValue, "\x01" "9", 2); });
        area = NewArea();
    }
    void TearDown() override { DisposeChartRecord(area.get(), &chart); }
    void Make(uint8_t type, const std::vector<std::vector<double>>& values, int16_t dh = 0, int16_t dv = 0) {
        DisposeChartRecord(area.get(), &chart);
        chart = NewTestChart(area.get(), kValueReal, values, Rect{0, 0, 0, 0}, type);
        ASSERT_NE(chart, Handle(0));
        ChartPut<int16_t>(chart, kChDepthH, dh);
        ChartPut<int16_t>(chart, kChDepthV, dv);
        ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 300});
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart), noErr);
    }
    // The point of series s in category c: its marker square's centre.
    Point At(int32_t c, int16_t s) {
        Rect r{};
        EXPECT_TRUE(ColumnBar(chart, c, s, &r));
        return Point{int16_t(r.top + 4), int16_t(r.left + 4)};
    }
    int32_t Hit(Point p) {
        int32_t packed, part = 0;
        std::memcpy(&packed, &p, 4);
        SendChartTypeMessage(area.get(), kChartHitTest, packed, &part, chart);
        return part;
    }
    // Series s filled and drawn solid in the colour (0xRRGGBB).
    void Paint(int16_t s, uint32_t c) {
        uint8_t* fill = ChartListEntry(ChartHandleAt(chart, kChSeriesFills), kPaintSpecSize, s);
        uint8_t* pen = ChartListEntry(ChartHandleAt(chart, kChSeriesLines), kPenSpecSize, s);
        const RGBColor rgb{uint16_t((c >> 16 & 0xFF) * 0x101), uint16_t((c >> 8 & 0xFF) * 0x101), uint16_t((c & 0xFF) * 0x101)};
        const uint32_t packed = PackRGB(&rgb);
        const int16_t solid = 10000;
        fill[kPaintMode] = 1;
        std::memcpy(fill + kPaintValue, &solid, 2);
        std::memcpy(fill + kPaintColor, &packed, 4);
        std::memcpy(pen + kPaintColor, &packed, 4);
    }
    void Options(int16_t horizontal, int16_t stacking, int16_t markers) {
        Handle options = NewChartHandle(8);
        const int16_t values[4] = {3, horizontal, stacking, markers};
        std::memcpy(TbxDeref(options), values, sizeof values);
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartSetOptions, intptr_t(options), nullptr, chart), noErr);
        DisposeChartHandle(options);
    }
    EngineRecorder engine{47};
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;
};

TEST_F(Lines, PointsStandHalfACategoryInAndStackBySign) {
    Make(4, {{10, 30, 20}, {5, -10, 5}});
    const Rect p = ChartGet<Rect>(chart, kChPlot);
    const double w = (p.right - p.left) / 3.0;
    for (int32_t c = 1; c <= 3; c++) EXPECT_NEAR(At(c, 1).h, p.left + w * (c - 0.5), 1) << c;
    EXPECT_EQ(At(2, 1).v, ValuePositionVertical(chart, 30));
    Options(-1, 1, -1);
    EXPECT_EQ(At(1, 2).v, ValuePositionVertical(chart, 15)) << "stacked on the first";
    EXPECT_EQ(At(2, 2).v, ValuePositionVertical(chart, -10)) << "a negative value stacks on the negatives";

    // A value below a fixed minimum: under the plot upright, at its left
    // edge lying.
    ChartBytes(chart)[kChAutoMinimum] = 0;
    SetChartReal(chart, kChAxisMinimum, 0);
    Options(0, 0, -1);
    EXPECT_GT(At(2, 2).v, ChartGet<Rect>(chart, kChPlot).bottom);
    Options(1, -1, -1);
    EXPECT_EQ(At(2, 2).h, ChartGet<Rect>(chart, kChPlot).left);
}

TEST_F(Lines, MarkersRibbonsAndWhatCanBeHit) {
    // Type 4 with depth: ribbons, no markers, no tips.
    Make(4, {{10, 30, 20}}, 8, -8);
    EXPECT_EQ(PartCode(Hit(At(2, 1))), kPartSeries) << "on the ribbon's edge";
    EXPECT_EQ(Hit(Point{int16_t(At(2, 1).v + 3), int16_t(At(2, 1).h - 3)}), MakePart(kPartPlot, 0))
        << "inside the marker square a ribbon chart does not show";
    const Point a = At(1, 1), b = At(2, 1);
    const Point onRibbon{int16_t((a.v + b.v) / 2 - 4), int16_t((a.h + b.h) / 2 + 4)};
    EXPECT_EQ(Hit(onRibbon), MakePart(kPartSeries, 1));
    uint8_t tip[20 + 256] = {};
    std::memcpy(tip, &a, 4);
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartTip, intptr_t(tip), nullptr, chart), noErr);
    EXPECT_EQ(tip[20], 0) << "no tip";
    {
        CurrentWorld port(300, 400);
        Paint(1, 0x2244CC);
        SendChartTypeMessage(area.get(), kChartDraw, 0, nullptr, chart);
        Surface* surface = TbxPortSurface(port.world());
        EXPECT_NE(surface->At(onRibbon.h, onRibbon.v) & 0xFFFFFF, 0xFFFFFFu) << "the ribbon is filled";
    }

    // Flat type 4: the markers and the line are hit; type 5 keeps its depth
    // at nothing, and loses the line style and fill menus of its own.
    Make(4, {{10, 30, 20}});
    EXPECT_EQ(Hit(At(3, 1)), MakePart(kPartSeries, 1));
    Options(-1, -1, 0);
    const Point mid{int16_t((At(1, 1).v + At(2, 1).v) / 2), int16_t((At(1, 1).h + At(2, 1).h) / 2)};
    EXPECT_EQ(Hit(mid), MakePart(kPartSeries, 1)) << "on the line between the points";
    ChartPut<int16_t>(chart, kChDepthH, 8);
    ASSERT_EQ(SetChartType(area.get(), 5, chart), noErr);
    EXPECT_EQ(ChartGet<int16_t>(chart, kChDepthH), 0) << "a new markers-only chart is flat";
    EXPECT_NE(PartCode(Hit(mid)), kPartSeries) << "markers only: the line is not there";
    ChartPut<int32_t>(chart, kChSelectedPart, MakePart(kPartSeries, 1));
    int32_t mask = 0;
    SendChartTypeMessage(area.get(), kChartMenus, 0, &mask, chart);
    EXPECT_EQ(mask & (0x200000 | 0x2000000), 0);
    EXPECT_EQ(mask, PartMenuMask(MakePart(kPartSeries, 1), true) & ~(0x200000 | 0x2000000));
}

// Types 4 and 5, flat and with depth, each point's marker (or line) on the
// pixel its square gives.
TEST_F(Lines, ASheetOfLineCharts) {
    CurrentWorld port(480, 640);
    Surface* surface = TbxPortSurface(port.world());
    struct Kind {
        uint8_t type;
        int16_t dh, dv;
    } kinds[4] = {{4, 0, 0}, {5, 0, 0}, {4, 10, -10}, {4, 0, 0}};
    const uint32_t colours[2] = {0xCC2222, 0x2244CC};
    for (int k = 0; k < 4; k++) {
        Make(kinds[k].type, {{30, 45, 20, 35, 40}, {15, 10, 25, 20, 5}}, kinds[k].dh, kinds[k].dv);
        for (int16_t s = 1; s <= 2; s++) Paint(s, colours[s - 1]);
        if (k == 3) Options(1, -1, -1);
        ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 170, 250});
        SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart);
        const Rect bounds = ChartGet<Rect>(chart, kChBounds);
        const int16_t left = int16_t(320 * (k % 2) + 20), top = int16_t(240 * (k / 2) + 20);
        const int16_t dh = int16_t(left - bounds.left), dv = int16_t(top - bounds.top);
        DrawChartOffset(area.get(), 0, dh, dv, chart);
        // Flat charts: the inside of the second point's marker (or, for the
        // ribbons, the point itself) takes the first series' colour.
        Point at = At(2, 1);
        at.h = int16_t(at.h + dh), at.v = int16_t(at.v + dv);
        EXPECT_EQ(surface->At(at.h, at.v) & 0xFFFFFF, colours[0]) << "chart " << k;
    }
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(port.world(), QZ_SCREENSHOT_DIR "/chart-line.png");
}

} // namespace
