// Chart parts: their attributes set by flags with the last change kept
// for undo, references from outside, the legend moved by hand, and the
// line widths the chart pens draw with.
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartTypes.h"

#include "engine/chart/charts/tests/AcceptingType.h"
#include "engine/chart/tests/TestArea.h"

#include "platform/toolbox/Drawing.h"

#include <gtest/gtest.h>

namespace {

// Gives the part tests a default chart whose fill and legend lists both hold two entries, so
// series 1 and 2 have a fill and a matching legend key while an index of 3 is out of range.
// Setters answer with the flags they applied, or 0 when they refuse, and leave the previous value
// in the record, where UndoLastPartChange finds it.
class Parts : public ::testing::Test {
protected:
    void SetUp() override {
        area = NewArea();
        const Rect frame{0, 0, 100, 200};
        ASSERT_EQ(NewDefaultChartRecord(area.get(), 2, &frame, &chart), noErr);
        // Two series with their fills and legend entries.
        ASSERT_EQ(SetFillListCount(area.get(), 2, false, ChartHandleAt(chart, kChSeriesFills)), noErr);
        ASSERT_EQ(SetChartList20Count(area.get(), 2, ChartHandleAt(chart, kChLegendEntries)), noErr);
    }
    void TearDown() override {
        DisposeChartRecord(area.get(), &chart);
    }
    // Reads the colour back through GetPartFill, the same path a caller would use, and copies its
    // 4 bytes out of the packed fill. EXPECT is needed here because gtest's ASSERT macros return
    // without a value and so demand a void function.
    int32_t SeriesColour(int16_t n) {
        uint8_t fill[kPaintSpecSize];
        EXPECT_TRUE(GetPartFill(kPartSeries, n, fill, chart));
        int32_t c;
        std::memcpy(&c, fill + kPaintColor, 4);
        return c;
    }
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;

private:
    AcceptingType type_;
};

TEST_F(Parts, SettersKeepTheLastChangeForOneUndo) {
    uint8_t fill[kPaintSpecSize] = {};
    const int32_t red = 0xFF0000;
    std::memcpy(fill + kPaintColor, &red, 4);
    EXPECT_EQ(SetPartFill(kPartSeries, 3, 4, fill, chart), 0) << "no third series";
    // Flag 4 asks for the colour. The answer repeats the flag because the change was taken.
    EXPECT_EQ(SetPartFill(kPartSeries, 2, 4, fill, chart), 4);
    EXPECT_EQ(SeriesColour(2), red);
    const uint8_t* key = ChartListEntry(ChartHandleAt(chart, kChLegendEntries), kLegendEntrySize, 2);
    // The key starts with a paint record of its own. Red, 0x00FF0000, is stored low byte first as
    // 00 00 FF 00, so the FF stands at offset 2.
    EXPECT_EQ(key[kPaintColor + 2], 0xFF) << "the legend key follows";
    EXPECT_EQ(UndoLastPartChange(chart), 1);
    EXPECT_EQ(SeriesColour(2), 0);
    // Undo exchanges the kept value with the current one instead of dropping it. The colour goes
    // from red to 0 and back to red.
    EXPECT_EQ(UndoLastPartChange(chart), 1);
    EXPECT_EQ(SeriesColour(2), red) << "a second undo redoes";

    // Line styles by flags: the width alone, then solid.
    uint8_t pen[kPenSpecSize] = {};
    const int16_t width = 2048, solid = 5000;
    std::memcpy(pen + kPenWidth, &width, 2);
    std::memcpy(pen + kPaintValue, &solid, 2);
    // Flag 8 passes the width and nothing else. The pen's mode byte is 0 from the initialiser, yet
    // the axis keeps mode 1, because the mode was not asked for.
    EXPECT_EQ(SetPartLineStyle(kPartAxis, 1, 8, pen, chart), 8);
    EXPECT_EQ(SetPartLineStyle(kPartAxis, 2, 8, pen, chart), 0);
    uint8_t got[kPenSpecSize];
    ASSERT_TRUE(GetPartLineStyle(kPartAxis, 1, got, chart));
    // 2048 is 0x0800, two points in 1024ths. Its high byte, 8, is the second one in memory.
    EXPECT_EQ(got[kPenWidth + 1], 2048 >> 8);
    EXPECT_EQ(got[kPaintMode], 1) << "mode untouched";

    // Text: a toggled face, undone to the face before.
    PartTextStyle style{};
    ASSERT_TRUE(GetPartTextStyle(kPartAxisLabels, 0, &style, chart));
    EXPECT_EQ(style.size, 9);
    style.face = 1;
    EXPECT_EQ(SetPartTextStyle(kPartAxisLabels, 0, 2 | 0x20, &style, chart), 2 | 0x20);
    GetPartTextStyle(kPartAxisLabels, 0, &style, chart);
    EXPECT_EQ(style.face, 1);
    UndoLastPartChange(chart);
    GetPartTextStyle(kPartAxisLabels, 0, &style, chart);
    EXPECT_EQ(style.face, 0);
    EXPECT_FALSE(GetPartTextStyle(kPartPlot, 0, &style, chart));
}

TEST_F(Parts, ReferencesMenusAndTheLegendMovedByHand) {
    int16_t index = -1;
    EXPECT_TRUE(PartFromReference(kPartValueLabels, 300, &index));
    // References for value labels run in hundreds, so 300 is index 3 and converts back to 300. For
    // the axis, reference 2 is index 1, while 1 is refused.
    EXPECT_EQ(index, 3);
    EXPECT_EQ(PartReference(kPartValueLabels, 3), 300);
    EXPECT_TRUE(PartFromReference(kPartAxis, 2, &index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(PartFromReference(kPartAxis, 1, &index));
    EXPECT_FALSE(PartFromReference(kPartSeries, -100, &index));
    EXPECT_EQ(PartReference(kPartMajorGrid, 1), 2);
    EXPECT_EQ(PartMenuMask(MakePart(kPartLegend, 0), true), 0x02F6DBEF);
    EXPECT_EQ(PartMenuMask(MakePart(12, 0), false), 0x02BFF800);

    const uint8_t position = ChartBytes(chart)[kChLegendPosition];
    {
        // With the button up the outline is drawn and taken away at once,
        // and the pen is as it was.
        CurrentWorld port(200, 300);
        TbxPenMode(kPatCopy);
        EXPECT_EQ(DragLegend(Point{0, 0}, chart), 0);
        PenState pen;
        TbxGetPenState(&pen);
        EXPECT_EQ(pen.pnMode, kPatCopy);
        Surface* surface = TbxPortSurface(port.world());
        // The mask leaves out the pixel's top byte, so just the colour is compared.
        for (int y = 0; y < 200; y += 3)
            for (int x = 0; x < 300; x += 3) ASSERT_EQ(surface->At(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
    }
    // A move by nothing is not a change: it answers 0 and leaves the automatic position in force.
    EXPECT_EQ(MoveLegendBy(0, 0, chart), 0);
    EXPECT_EQ(ChartBytes(chart)[kChLegendPosition], position);
    ChartPut<Rect>(chart, kChLegendRect, Rect{10, 120, 40, 180});
    // The distance across comes first, then the distance down. The stored left edge goes from 120
    // to 100, the position byte drops to 0 and the placement byte becomes 1, so later placement
    // can tell a legend moved by hand.
    EXPECT_EQ(MoveLegendBy(-20, 5, chart), 1);
    EXPECT_EQ(ChartBytes(chart)[kChLegendPosition], 0);
    EXPECT_EQ(ChartBytes(chart)[kChPlacement], 1);
    // The stored rectangle is relative to the plot, and LegendRect adds the plot's corner. The
    // legend therefore follows when the plot moves.
    EXPECT_EQ(LegendRect(chart).left, 100 + ChartGet<Rect>(chart, kChPlot).left);
    UndoLastPartChange(chart);
    EXPECT_EQ(ChartBytes(chart)[kChLegendPosition], position);
    // The undo has to bring back both the position byte and the stored rectangle. With one of them
    // alone the legend would stand in the wrong place.
    EXPECT_EQ(ChartGet<Rect>(chart, kChLegendRect).left, 120);

    // Points are written down first, then across. On this diagonal 12, 10 lies 2 pixels off and
    // still counts, while 18, 10 lies 8 off and does not.
    EXPECT_TRUE(PointOnSegment(Point{12, 10}, Point{0, 0}, Point{20, 20}));
    EXPECT_FALSE(PointOnSegment(Point{18, 10}, Point{0, 0}, Point{20, 20}));
    EXPECT_TRUE(PointOnSegment(Point{2, 50}, Point{0, 0}, Point{0, 100})) << "a horizontal segment";
}

TEST_F(Parts, ThinLinesDrawOnePixelAndThreeWithTheMinimumWidth) {
    // The line style is set on the current port, so a port must exist before the first
    // SetChartLineStyle.
    CurrentWorld port(40, 40);
    uint8_t pen[kPenSpecSize];
    DefaultLineStyle(pen);
    // About a tenth of a point, which would round to no pixels at all. The pen still comes out 1
    // pixel wide.
    const int16_t width = 100;
    std::memcpy(pen + kPenWidth, &width, 2);
    PenState state;
    SetChartLineStyle(area.get(), pen);
    TbxGetPenState(&state);
    EXPECT_EQ(state.pnSize.h, 1);
    // This field acts as a switch here and not as the width: 1 yields a pen of 3 pixels. The
    // centre offset of -1 starts the pen one pixel to the left, so a line at 60 covers 59 to 61.
    area->chartPenMinWidth = 1;
    SetChartLineStyle(area.get(), pen);
    TbxGetPenState(&state);
    EXPECT_EQ(state.pnSize.h, 3);
    EXPECT_EQ(area->penCenterH, -1) << "centred on the line";
}

} // namespace
