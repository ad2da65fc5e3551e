// The grid's frames, strips, drawing passes and scrolling by whole lines.
#include "framework/views/grid/tests/GridFixture.h"

namespace {

using GridDrawing = GridFixture;

// Zero rows is the edge case: the three columns alone must produce no cells, header cells, footer
// boxes or lines. Adding one row to the same grid then shows that the empty result came from the
// row count and not from the setup.
TEST_F(GridDrawing, AGridWithoutRowsDrawsNothing) {
    MakeGrid(300, 120, 3, 0, false, true, true);
    RenderWindow();
    EXPECT_EQ(grid->cellsDrawn, 0);
    EXPECT_EQ(grid->headerCellsDrawn, 0);
    EXPECT_TRUE(grid->footerCells.empty());
    GridCellsView* area = Area();
    int32_t h, v;
    area->GetLocation(&h, &v);
    // Columns are 80 pixels wide, so x = 79 is where the first column's right line would be and x
    // = 40 is its middle. Comparing the two avoids assuming a background colour for the empty
    // area.
    EXPECT_EQ(PixelAt(h + 79, v + 5), PixelAt(h + 40, v + 5)) << "no grid line either";
    // One row later, the cells and their lines are there.
    grid->AddRows(1, true);
    RenderWindow();
    EXPECT_EQ(grid->cellsDrawn, 3);
    EXPECT_EQ(PixelAt(h + 79, v + 5), 0u);
    // The line at the bottom of the 20-pixel row is patterned, so no single pixel can be relied on
    // to be black. Counting over 20 pixels in the middle of the column also keeps clear of the
    // vertical lines.
    int dark = 0;
    for (int32_t x = 30; x < 50; ++x) dark += PixelAt(h + x, v + 19) == 0;
    EXPECT_GT(dark, 0) << "the bottom line, in the grid-line pattern";
    EXPECT_EQ(PixelAt(h + 40, v + 5), 0xFFFFFFu);
}

TEST_F(GridDrawing, EveryPassDrawsTheCellsAndTheLastInvertsTheSelection) {
    MakeGrid(400, 60, 5, 3);
    grid->SetDrawingPasses(2);
    grid->SelectRange(CellRange(2, 2, 3, 3), 0, 2, 2, false);
    grid->SetSelectionShown(true);
    // Both counters are cleared after the selection is set up, so that they count only what the
    // next render draws.
    grid->cellsDrawn = grid->selectionDraws = 0;
    RenderWindow();
    // All 5 columns of 80 and 3 rows of 20 fit the 400 by 60 area, so each of the two passes draws
    // 15 cells. The selection is inverted once: a second inversion would turn cell (2, 2) white
    // again.
    EXPECT_EQ(grid->cellsDrawn, 2 * 15);
    EXPECT_EQ(grid->selectionDraws, 1);
    EXPECT_EQ(CellPixel(2, 2), 0u);
    EXPECT_EQ(CellPixel(1, 1), 0xFFFFFFu);
    grid->SetDrawingPasses(0);
    grid->cellsDrawn = 0;
    RenderWindow();
    EXPECT_EQ(grid->cellsDrawn, 0);
}

TEST_F(GridDrawing, ScrollingGoesByWholeRows) {
    MakeGrid(400, 100, 5, 20);
    GridCellsView* area = Area();
    grid->SetRowHeight(35, 1);
    // With scrolling by whole rows not yet switched on, the step is 20 although the top row is 35
    // tall.
    EXPECT_EQ(area->GetVerticalLineStep(false), 20);
    grid->ScrollCells(0, 20, 1, 1, false);
    EXPECT_EQ(area->scrollY, 35) << "the 20 asked rounds to the row at the top";
    grid->SetRowHeight(-1, 1);
    struct Case {
        // The distance is rounded up to whole rows, not the resulting position: from 65, a move of
        // -10 becomes -20 and ends at 45, still off a row edge. From 60, 30 becomes 40 and gives
        // 100. At 0, a move up stays at 0.
        int32_t from, by, to;
    } cases[] = {{60, -10, 40}, {65, -10, 45}, {60, 30, 100}, {0, -10, 0}};
    for (const Case& c : cases) {
        // The offset is relative, so the current position is subtracted to start at exactly
        // c.from, including the unaligned 65.
        area->OffsetScrollPosition(0, c.from - area->scrollY);
        grid->ScrollCells(0, c.by, 1, 1, false);
        EXPECT_EQ(area->scrollY, c.to) << c.from << " by " << c.by;
    }
    grid->SetScrollByWholeRows(true);
    grid->SetRowHeight(35, 5);
    // Rows 1 to 4 take 80 pixels, which puts the 35-pixel row 5 at the top. The forward step is
    // that row's height, and the backward step is the 20 of row 4 above it.
    area->OffsetScrollPosition(0, 80 - area->scrollY);
    EXPECT_EQ(area->GetVerticalLineStep(false), 35);
    EXPECT_EQ(area->GetVerticalLineStep(true), 20);
}

TEST_F(GridDrawing, ScrollingDrawsOnlyTheUncoveredCells) {
    MakeGrid(400, 100, 5, 20);
    RenderWindow();
    GridCellsView* area = Area();
    CellPane* frame = grid->FindCell(1, 1);
    int32_t h, v;
    area->GetLocation(&h, &v);
    auto column = [&](int32_t x) {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < 100; ++y) pixels.push_back(PixelAt(h + x, v + y));
        return pixels;
    };
    std::vector<uint32_t> edgeBefore = column(79), middleBefore = column(40);
    grid->cellsDrawn = 0;
    GraphicsPort* port = grid->PreparePort();
    ASSERT_NE(port, nullptr);
    // The origin is set for the position after the scroll, hence the extra 20, while scrollY still
    // holds the old value. It has to be restored before the port is released.
    port->OffsetOrigin(frame->locationH + area->locationH - area->scrollX,
                       frame->locationV + area->locationV - area->scrollY - 20);
    area->ScrollAndUpdate(port, 0, 20);
    port->RestoreOrigin();
    grid->ReleasePort();
    EXPECT_EQ(area->scrollY, 20);
    EXPECT_EQ(grid->cellsDrawn, 5) << "one new row";
    // The rows moved up by 20 pixels, and the new row looks like the others.
    std::vector<uint32_t> edgeAfter = column(79), middleAfter = column(40);
    for (int32_t y = 0; y < 80; ++y) {
        EXPECT_EQ(edgeAfter[size_t(y)], edgeBefore[size_t(y + 20)]) << y;
        EXPECT_EQ(middleAfter[size_t(y)], middleBefore[size_t(y + 20)]) << y;
    }
    // Rows repeat every 20 pixels, so the newly drawn row must match what the bottom 20 pixels
    // showed before.
    EXPECT_EQ(std::vector<uint32_t>(edgeAfter.begin() + 80, edgeAfter.end()),
              std::vector<uint32_t>(edgeBefore.begin() + 80, edgeBefore.end()));
}

TEST_F(GridDrawing, StripsGoToTheFramesAtTheirEdge) {
    MakeGrid(400, 240, 5, 20, true);
    ASSERT_TRUE(grid->InsertCellLine(true, 1, 100, false));
    ASSERT_EQ(grid->rowCount, 2);
    grid->SetColumnHeaderShown(true);
    CellPane* upper = grid->FindCell(1, 1);
    CellPane* lower = grid->FindCell(1, 2);
    GridCellsView* header = GridPane::Strip(upper, kGridColumnHeader);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(GridPane::Strip(lower, kGridColumnHeader), nullptr);
    EXPECT_EQ(header->height, 20);
    EXPECT_EQ(header->GetPart(), kGridColumnHeader);
    EXPECT_TRUE(grid->IsColumnHeaderVisible());
    grid->SetColumnHeaderShown(true);
    EXPECT_EQ(GridPane::Strip(upper, kGridColumnHeader), header) << "showing again changes nothing";
    grid->SetColumnHeaderShown(false);
    // A strip that exists may be hidden, so a non-null Strip result does not mean the header is
    // shown; IsColumnHeaderVisible tells that.
    EXPECT_EQ(GridPane::Strip(upper, kGridColumnHeader), header) << "hidden, kept for later";
    EXPECT_FALSE(grid->IsColumnHeaderVisible());

    // The footer goes to the last frame row, the row header to the first
    // frame column.
    grid->SetFooterShown(true);
    grid->SetRowHeaderShown(true);
    EXPECT_EQ(GridPane::Strip(upper, kGridFooter), nullptr);
    ASSERT_NE(GridPane::Strip(lower, kGridFooter), nullptr);
    EXPECT_NE(GridPane::Strip(upper, kGridRowHeader), nullptr);
    EXPECT_NE(GridPane::Strip(lower, kGridRowHeader), nullptr);
    EXPECT_EQ(grid->GetFixedMargin(1, true), 16);
    EXPECT_EQ(grid->GetFixedMargin(1, false), 16 + 50);
    // Inserting a row reaches every row header's hook; the strips scroll
    // with their cell area.
    grid->ScrollCells(0, 40, 1, 2, false);
    EXPECT_EQ(GridPane::Strip(lower, kGridRowHeader)->scrollY, GridPane::CellArea(lower)->scrollY);
}

TEST_F(GridDrawing, TheFooterShowsOneEmptyBoxPerVisibleColumn) {
    MakeGrid(400, 200, 8, 5, false, false, true);
    grid->SetColumnVisible(2, false);
    RenderWindow();
    GridCellsView* footer = GridPane::Strip(grid->FindCell(1, 1), kGridFooter);
    ASSERT_NE(footer, nullptr);
    // The box count below depends on this width: 400 / 80 leaves room for five columns, so columns
    // 7 and 8 get no box.
    ASSERT_EQ(footer->width, 400);
    // Columns 1 and 3 to 6 fill the 400 pixels: five boxes, each as
    // tall as the strip.
    EXPECT_EQ(grid->footerCells.size(), 5u);
    for (auto [w, h] : grid->footerCells) {
        EXPECT_EQ(w, 80);
        EXPECT_EQ(h, 20);
    }
}

} // namespace
