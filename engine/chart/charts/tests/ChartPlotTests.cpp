// The upright plot: axes, labels and titles laid out around the plot
// rectangle, label frequencies, category grid lines by bands and the grid
// hit test.
#include "engine/chart/charts/ChartPlot.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartScaling.h"
#include "engine/chart/component/ChartHandles.h"

#include "engine/chart/charts/tests/AcceptingType.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

namespace {

// Counting by threes from 1 gives 1, 4 and 7. The last category, 8, is shown too, and 7 gives way
// because it is just one step from it.
TEST(PlotLabels, EveryThirdCategoryShowsButNoneTooNearTheLast) {
    std::vector<int32_t> shown;
    for (int32_t i = 1; i <= 8; i++)
        if (CategoryLabelShown(i, 8, 3)) shown.push_back(i);
    EXPECT_EQ(shown, (std::vector<int32_t>{1, 4, 8}));
    for (int32_t i = 1; i <= 8; i++) EXPECT_TRUE(CategoryLabelShown(i, 8, 1));
}

// The sample chart (three series of three values) on a plot of 300 x 200
// pixels at (60, 40); the engine writes every value as "50".
class Plot : public ::testing::Test {
protected:
    // The answer to 47 must be set before the layout asks for label texts, and the value range
    // must be computed before the layout places values between the axis minimum and maximum.
    void SetUp() override {
        // A length byte followed by two characters, 3 bytes in total. The literal is split because
        // the digits of 50 would otherwise be read as part of the hex escape.
        engine.Answer(47, [](EngineCallbackBlock* block) { std::memcpy(block->alphaValue, "\x02" "50", 3); });
        area = NewArea();
        const Rect frame{0, 0, 300, 400};
        ASSERT_EQ(NewDefaultChartRecord(area.get(), 2, &frame, &chart), noErr);
        ChartPut<Rect>(chart, kChPlot, Rect{40, 60, 240, 360});
        ComputeValueRange(area.get(), 0, chart);
    }
    void TearDown() override { DisposeChartRecord(area.get(), &chart); }
    CurrentWorld port{300, 400};
    EngineRecorder engine{47};
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;

private:
    AcceptingType type_;
};

TEST_F(Plot, AxesLabelsAndTitlesStandAroundThePlot) {
    LayoutPlotVertical(area.get(), chart);
    int16_t x, y;
    std::memcpy(&x, AxisLineBlock(chart, 1) + kAxisLinePosition, 2);
    std::memcpy(&y, AxisLineBlock(chart, 0) + kAxisLinePosition, 2);
    EXPECT_EQ(x, 60) << "the value axis on the first category's edge";
    // The axis runs from 10 to 70, so the value 0 lies below it and the category axis is held at
    // the plot's bottom edge, 240.
    EXPECT_EQ(y, 240) << "the category axis at the value 0";
    EXPECT_EQ(ChartReal(chart, kChAxisMinimum), 10) << "the unit's multiple below the data";
    EXPECT_EQ(ChartReal(chart, kChAxisMaximum), 70);
    Rect labels;
    std::memcpy(&labels, AxisLabelBlock(chart, 1) + kAxisLabelRect, sizeof labels);
    EXPECT_EQ(labels.right, 60 - 3 - 5) << "5 pixels left of the value axis";
    std::memcpy(&labels, AxisLabelBlock(chart, 0) + kAxisLabelRect, sizeof labels);
    EXPECT_EQ(labels.top, 240 + 3 + 5) << "5 pixels below the category axis";
    // Three categories on 300 pixels make bands of 100, with the outer centres at 110 and 310. The
    // strip of labels must reach at least that far on both sides.
    EXPECT_LE(labels.left, 60 + 50);
    EXPECT_GE(labels.right, 360 - 50);

    // A grid line 2 pixels away is hit: the value axis' major grid.
    const int16_t line =
        ValuePositionVertical(chart, ChartReal(chart, kChAxisMinimum) + ChartReal(chart, kChMajorUnit));
    int16_t code = 0, index = -1;
    ASSERT_TRUE(HitTestGrid(area.get(), &code, &index, Point{int16_t(line + 2), 200}, chart));
    EXPECT_EQ(code, 6);
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(HitTestGrid(area.get(), &code, &index, Point{int16_t(line + 5), 200}, chart));

    // A title of the value axis on its left, 10 pixels out.
    Handle title = NewChartHandle(5);
    std::memcpy(TbxDeref(title), "Sales", 5);
    uint8_t* block = AxisTitleBlock(chart, 1);
    std::memcpy(block + kAxisTitleText, &title, 4);
    block[0] = 1;
    LayoutPlotVertical(area.get(), chart);
    // The layout has been computed again with the title present, so the label rectangle is read
    // afresh before the title is compared with it.
    std::memcpy(&labels, AxisLabelBlock(chart, 1) + kAxisLabelRect, sizeof labels);
    Rect r;
    std::memcpy(&r, block + kAxisLabelRect, sizeof r);
    EXPECT_EQ(r.right, labels.left - 10);
    DrawPlotVertical(area.get(), chart);
}

TEST_F(Plot, CategoriesOnTickMarksMakeOneBandFewer) {
    // Five categories on the tick marks: 4 bands, 5 major lines.
    Handle categories = 0;
    ASSERT_EQ(NewSeriesBlock(area.get(), 0, kValueInteger, 5, &categories), noErr);
    Handle old = ChartHandleAt(chart, kChCategories);
    // The old block is disposed of through a copy of its handle, so the record still names it
    // until the next line puts the new block in its place.
    DisposeSeriesBlock(area.get(), &old);
    SetChartHandleAt(chart, kChCategories, categories);
    ChartBytes(chart)[kChCategoriesOnTicks] = 1;
    GridBlock(chart, 0)[kGridMajorShown] = 1;
    int lines = 0;
    // The 300 pixels split into 4 bands of 75, with lines at 60, 135, 210, 285 and 360. A hit
    // reaches a few pixels either side, so a line is counted at its exact column, where x leaves
    // 60 when divided by 75. Five bands of 60 pixels would match just at 60 and 360 and give 2.
    for (int16_t x = 55; x <= 365; x++) {
        // Reset for each column, so that a hit found at one x is not carried over to the next.
        bool hit = false;
        CategoryGridVertical(area.get(), kPlotHitTest, x, &hit, 1, chart);
        if (hit && x % 75 == 60 % 75) lines++;
    }
    EXPECT_EQ(lines, 5);
    bool hit = false;
    CategoryGridVertical(area.get(), kPlotHitTest, 60 + 37, &hit, 1, chart);
    EXPECT_FALSE(hit) << "between two lines";
    // Column 60 did hit as a major line. Asking there for the minor grid, with 0 instead of 1,
    // shows that the two are kept apart.
    CategoryGridVertical(area.get(), kPlotHitTest, 60, &hit, 0, chart);
    EXPECT_FALSE(hit) << "no minor category grid on tick marks";
}

} // namespace
