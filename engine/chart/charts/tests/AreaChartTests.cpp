// The area chart: bands on the category boundaries over the whole plot,
// series in depth planes of their own or stacked outermost first, what it
// refuses, and a sheet of area charts drawn on the pixels their bands give.
#include "engine/chart/charts/AreaChart.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartPlot.h"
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

class Areas : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Answer(47, [](EngineCallbackBlock* block) { std::memcpy(block->alphaValue, "\x01" "9", 2); });
        area = NewArea();
    }
    void TearDown() override { DisposeChartRecord(area.get(), &chart); }
    void Make(const std::vector<std::vector<double>>& values, int16_t stacking = 0, int16_t dh = 0, int16_t dv = 0) {
        DisposeChartRecord(area.get(), &chart);
        chart = NewTestChart(area.get(), kValueReal, values, Rect{0, 0, 0, 0}, 1);
        ASSERT_NE(chart, Handle(0));
        ChartBytes(chart)[kAreaStacking] = uint8_t(stacking);
        ChartPut<int16_t>(chart, kChDepthH, dh);
        ChartPut<int16_t>(chart, kChDepthV, dv);
        ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 300});
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart), noErr);
    }
    void Paint(int16_t s, uint32_t c) {
        uint8_t* fill = ChartListEntry(ChartHandleAt(chart, kChSeriesFills), kPaintSpecSize, s);
        const RGBColor rgb{uint16_t((c >> 16 & 0xFF) * 0x101), uint16_t((c >> 8 & 0xFF) * 0x101), uint16_t((c & 0xFF) * 0x101)};
        const uint32_t packed = PackRGB(&rgb);
        const int16_t solid = 10000;
        fill[kPaintMode] = 1;
        std::memcpy(fill + kPaintValue, &solid, 2);
        std::memcpy(fill + kPaintColor, &packed, 4);
    }
    EngineRecorder engine{47};
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;
};

TEST_F(Areas, BandsSpanThePlotAndKeepTheirPlanes) {
    Make({{10, 20}});
    const Rect p = ChartGet<Rect>(chart, kChPlot);
    std::vector<Point> band = AreaBand(area.get(), 1, chart);
    ASSERT_EQ(band.size(), 5u);
    EXPECT_EQ(band[1].h, p.left);
    EXPECT_EQ(band[2].h, p.right) << "two categories: the band spans the plot";
    EXPECT_EQ(band[1].v, ValuePositionVertical(chart, 10));
    EXPECT_EQ(ChartBytes(chart)[kChCategoriesOnTicks], 1);

    // Side by side, series s lies s - 1 depth offsets back.
    Make({{10, 20, 15}, {5, 25, 10}, {8, 12, 6}}, 0, 6, -4);
    const std::vector<Point> first = AreaBand(area.get(), 1, chart), third = AreaBand(area.get(), 3, chart);
    EXPECT_EQ(third[0].h - first[0].h, 2 * 6);
    EXPECT_EQ(third[0].v - first[0].v, 2 * -4);

    // What an area chart does not answer, and its menus.
    uint8_t tip[20 + 256] = {};
    EXPECT_EQ(SendChartTypeMessage(area.get(), kChartTip, intptr_t(tip), nullptr, chart), kErrChartMessageUnknown);
    EXPECT_EQ(SendChartTypeMessage(area.get(), kChartMoved, 0, nullptr, chart), kErrChartMessageUnknown);
    ChartPut<int32_t>(chart, kChSelectedPart, MakePart(kPartSeries, 1));
    int32_t mask = 0;
    SendChartTypeMessage(area.get(), kChartMenus, 0, &mask, chart);
    EXPECT_EQ(mask, PartMenuMask(MakePart(kPartSeries, 1), true) & ~(0x400000 | 0x2000000));
}

TEST_F(Areas, OneCategoryIsRefusedAndTheColumnStays) {
    DisposeChartRecord(area.get(), &chart);
    chart = NewTestChart(area.get(), kValueReal, {{10}}, Rect{0, 0, 0, 0});
    ASSERT_NE(chart, Handle(0));
    EXPECT_EQ(SetChartType(area.get(), 1, chart), kErrTooFewCategories);
    EXPECT_EQ(ChartBytes(chart)[kChType], 2);
}

// Stacked: the third band is drawn first, so each inner band shows over the
// outer ones; side by side in depth: each band in its plane. A point inside
// a band hits its series.
TEST_F(Areas, ASheetOfAreaCharts) {
    CurrentWorld port(260, 660);
    Surface* surface = TbxPortSurface(port.world());
    const uint32_t colours[3] = {0xCC2222, 0x2244CC, 0x22AA44};
    for (int k = 0; k < 2; k++) {
        Make({{10, 20, 15, 18}, {5, 10, 10, 6}, {8, 12, 6, 9}}, k == 0 ? 1 : 0, k == 0 ? 0 : 10, k == 0 ? 0 : -10);
        for (int16_t s = 1; s <= 3; s++) Paint(s, colours[s - 1]);
        ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 250});
        SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart);
        const Rect bounds = ChartGet<Rect>(chart, kChBounds);
        const int16_t dh = int16_t(330 * k + 20 - bounds.left), dv = int16_t(20 - bounds.top);
        DrawChartOffset(area.get(), 0, dh, dv, chart);
        // Just above the base line in the middle of the second category:
        // stacked, the first series' band; in depth, the front band is the
        // first series'.
        const std::vector<Point> band = AreaBand(area.get(), 1, chart);
        const Point inside{int16_t(band[0].v - 3), int16_t(band[2].h)};
        EXPECT_EQ(surface->At(inside.h + dh, inside.v + dv) & 0xFFFFFF, colours[0]) << "chart " << k;
        int32_t packed, part = 0;
        std::memcpy(&packed, &inside, 4);
        SendChartTypeMessage(area.get(), kChartHitTest, packed, &part, chart);
        EXPECT_EQ(part, MakePart(kPartSeries, 1)) << "chart " << k;
        if (k == 0) {
            // Above the first two series' sums: the third band.
            const std::vector<Point> top = AreaBand(area.get(), 3, chart);
            const std::vector<Point> middle = AreaBand(area.get(), 2, chart);
            const Point between{int16_t((top[2].v + middle[2].v) / 2), top[2].h};
            EXPECT_EQ(surface->At(between.h + dh, between.v + dv) & 0xFFFFFF, colours[2]);
        }
    }
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(port.world(), QZ_SCREENSHOT_DIR "/chart-area.png");
}

} // namespace
