// The legend: entries in a column or side by side, in either order, keys
// on either side, its place around the plot and the frame's allowance.
#include "engine/chart/charts/ChartLegend.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/component/ChartHandles.h"

#include "engine/chart/charts/tests/AcceptingType.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

namespace {

// Builds a default chart of type 2 with a three-entry legend and named entries, then lets the
// tests change single option bytes in the record and lay the legend out again. Rects are written
// top, left, bottom, right, so the plot spans 30 to 230 across and 20 to 120 down. The legend's
// rectangle starts empty at 0, 0, which puts the first layout at the plot's corner.
class Legend : public ::testing::Test {
protected:
    void SetUp() override {
        area = NewArea();
        const Rect frame{0, 0, 200, 300};
        ASSERT_EQ(NewDefaultChartRecord(area.get(), 2, &frame, &chart), noErr);
        const Handle entries = ChartHandleAt(chart, kChLegendEntries);
        // The list must hold three entries before the loop writes into them. ChartListEntry counts
        // from 1 while the names array counts from 0, hence i - 1.
        ASSERT_EQ(SetChartList20Count(area.get(), 3, entries), noErr);
        const char* names[3] = {"North", "South", "Far East"};
        for (int16_t i = 1; i <= 3; i++) {
            Handle name = NewChartHandle(int32_t(std::strlen(names[i - 1])));
            std::memcpy(TbxDeref(name), names[i - 1], std::strlen(names[i - 1]));
            // An entry is raw bytes and a handle is a 4-byte value in it, so it is copied in
            // rather than assigned through a pointer.
            std::memcpy(ChartListEntry(entries, kLegendEntrySize, i) + kLegendEntryName, &name, 4);
        }
        ChartPut<Rect>(chart, kChPlot, Rect{20, 30, 120, 230});
        ChartPut<Rect>(chart, kChLegendRect, Rect{0, 0, 0, 0});
    }
    void TearDown() override { DisposeChartRecord(area.get(), &chart); }
    // Lays the legend out afresh from the record's present bytes and returns a copy. Slots fetched
    // earlier keep their old numbers, so a test must call this again after changing an option.
    std::vector<LegendSlot> Slots() {
        std::vector<LegendSlot> slots;
        LayOutLegendEntries(area.get(), chart, &slots);
        return slots;
    }
    CurrentWorld port{200, 300};
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;

private:
    // Constructed before SetUp and destroyed after TearDown, so it is in place both when the
    // record is made and when it is disposed of.
    AcceptingType type_;
};

TEST_F(Legend, EntriesStandInAColumnOrSideBySide) {
    auto slots = Slots();
    const int16_t k = ChartGet<int16_t>(chart, kChLegendKeySize);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_GT(k, 5);
    EXPECT_EQ(slots[1].key.top - slots[0].key.top, k + 6);
    EXPECT_EQ(slots[0].name.h - slots[0].key.left, k + 8);
    EXPECT_EQ(slots[0].name.v, slots[0].key.bottom) << "the name's baseline level with the key's bottom";
    // 30 is the plot's left edge, since the stored legend rectangle is at 0, and 8 is the margin
    // inside the legend.
    EXPECT_EQ(slots[0].key.left, 30 + 8) << "inside the margin";

    ChartBytes(chart)[kChLegendColumn] = 0;
    slots = Slots();
    // Side by side the step is key, gap of 8, name, then 14 before the next key. With a key of 10
    // and a name 30 wide that makes 62.
    EXPECT_EQ(slots[1].key.left - slots[0].key.left, slots[0].width + k + 8 + 14);
    EXPECT_EQ(slots[1].key.top, slots[0].key.top);

    ChartBytes(chart)[kChLegendOrder] = 1;
    // Slots come in the order they are placed, and their entry field tells which list entry stands
    // there.
    EXPECT_EQ(Slots()[0].entry, 3) << "the last first";
    ChartBytes(chart)[kChLegendKeyStyle] = 1;
    slots = Slots();
    EXPECT_EQ(slots[0].key.left - (slots[0].name.h + slots[0].width), 8) << "the key on the right";

    // Measured, then placed right of the plot and centred on it.
    ChartBytes(chart)[kChLegendColumn] = 1;
    // Passing false measures without drawing and stores the size in the record. This has to
    // precede PlaceLegend, which moves the rectangle but keeps its width.
    DrawOrMeasureLegend(area.get(), false, chart);
    Rect r = LegendRect(chart);
    const int16_t width = int16_t(r.right - r.left), height = int16_t(r.bottom - r.top);
    // Three keys, two gaps of 6 between rows and a margin of 8 at top and bottom. A key of 16
    // gives 48 + 12 + 16 = 76.
    EXPECT_EQ(height, 3 * k + 2 * 6 + 2 * 8);
    const Rect plot = ChartGet<Rect>(chart, kChPlot);
    ChartBytes(chart)[kChLegendPlace] = 3;
    PlaceLegend(area.get(), &plot, chart);
    r = LegendRect(chart);
    EXPECT_EQ(r.left, plot.right + 5);
    EXPECT_EQ(r.top, (plot.top + plot.bottom - height) / 2);
    EXPECT_EQ(r.right - r.left, width);
    int16_t roomH, roomV;
    LegendRoom(area.get(), &roomH, &roomV, chart);
    // A legend on the right takes room across, its width with the gap of 5 and 1 pixel more, and
    // none down the chart.
    EXPECT_EQ(roomH, 1 + width + 5);
    EXPECT_EQ(roomV, 0);
    EXPECT_TRUE(PointInLegend(area.get(), Point{int16_t(r.top + 1), int16_t(r.left + 1)}, chart));
    DrawOrMeasureLegend(area.get(), true, chart);
}

TEST(LegendFrame, WidePensGrowTheAllowance) {
    uint8_t pen[kPenSpecSize];
    DefaultLineStyle(pen);
    // Widths are in 1024ths of a point and the allowance is half the width rounded up: 3 points
    // give 1.5, so 2, and 5 points give 2.5, so 3.
    for (auto [points, allowance] : {std::pair{3, 2}, {2, 1}, {5, 3}}) {
        const int16_t width = int16_t(points * 1024);
        std::memcpy(pen + kPenWidth, &width, 2);
        EXPECT_EQ(FramePenAllowance(nullptr, pen), allowance) << points;
    }
    // The pen is still 5 points wide here, so the drop from 3 to 1 comes from the paint mode
    // alone.
    pen[kPaintMode] = 0;
    EXPECT_EQ(FramePenAllowance(nullptr, pen), 1);
}

} // namespace
