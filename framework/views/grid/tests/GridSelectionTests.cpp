// The grid's selection and current cell: what changes state is what gets
// inverted, the current cell chosen and moved within the selection, and the
// kinds of selection.
#include "framework/views/grid/tests/GridFixture.h"

namespace {

// Marks a range end with no fixed column or row. Queries that need a number read it as the grid's
// count, as KindsAndQueries checks.
constexpr int32_t kOpen = CellRange::kOpenEnd;

class GridSelection : public GridFixture {
protected:
    // A 5 by 6 grid drawn in its window with the selection shown.
    void MakeShown() {
        // Five columns of 80 pixels and six rows of 20, which the pixel positions in the highlight
        // test rely on. The cells are painted before the highlight is switched on.
        MakeGrid(400, 200, 5, 6);
        RenderWindow();
        grid->SetSelectionShown(true);
    }
    // Builds the picture to compare with InvertedCells(5, 6): one 0 or 1 per cell, row by row. For
    // {1, 1, 3, 3} the ones stand at indexes 0 to 2, 5 to 7 and 10 to 12. A cell in two ranges
    // still counts once.
    std::vector<int> Expected(const std::vector<CellRange>& ranges) {
        std::vector<int> out;
        for (int32_t r = 1; r <= 6; ++r)
            for (int32_t c = 1; c <= 5; ++c) {
                int in = 0;
                for (const CellRange& range : ranges) in |= range.ContainsCell(c, r) ? 1 : 0;
                out.push_back(in);
            }
        return out;
    }
};

TEST_F(GridSelection, ReplacingTheSelectionInvertsOnlyTheCellsThatChange) {
    MakeShown();
    EXPECT_EQ(InvertedCells(5, 6), Expected({}));
    grid->SelectRange(CellRange(1, 1, 3, 3), 0, 1, 1, true);
    EXPECT_EQ(InvertedCells(5, 6), Expected({{1, 1, 3, 3}}));
    // The counter runs on from call to call, so it is cleared to measure the next call alone.
    grid->cellsInverted = 0;
    grid->SelectRange(CellRange(2, 2, 4, 4), 0, 2, 2, true);
    // Both ranges hold nine cells and share columns 2 to 3 of rows 2 to 3, which leaves 9 - 4 = 5
    // on each side.
    EXPECT_EQ(grid->cellsInverted, 10) << "five leave, five arrive, the four shared are untouched";
    EXPECT_EQ(InvertedCells(5, 6), Expected({{2, 2, 4, 4}}));

    // A range already held: nothing but the current cell changes.
    grid->cellsInverted = 0;
    grid->AddSelectionRange(CellRange(3, 3, 3, 3), 3, 3, true);
    EXPECT_EQ(grid->cellsInverted, 0);
    EXPECT_TRUE(grid->IsCurrentCell(3, 3));
}

TEST_F(GridSelection, RemovingACellInvertsItAloneAndTheRestMergesBack) {
    MakeShown();
    grid->SelectRange(CellRange(1, 1, 3, 3), 0, 1, 1, true);
    grid->cellsInverted = 0;
    grid->DeselectRange(CellRange(2, 2, 2, 2), 1, 1, true);
    EXPECT_EQ(grid->cellsInverted, 1);
    // A hole in the middle of a 3 by 3 block leaves eight cells, held as four rectangles around
    // it. RangeAt counts from 1.
    EXPECT_EQ(grid->selection.GetCount(), 4);
    CellRange hole(2, 2, 2, 2);
    for (int32_t i = 1; i <= 4; ++i) EXPECT_FALSE(grid->selection.RangeAt(i)->Intersects(hole));
    EXPECT_EQ(CellPixel(2, 2), 0xFFFFFFu);
    EXPECT_EQ(CellPixel(1, 2), 0u);
    // Filling the hole again merges the pieces into one rectangle.
    grid->AddSelectionRange(hole, 1, 1, true);
    // Cell (5, 5) is not selected, so this call takes no cell away. The count is read only after
    // it, so the test covers the merge for the add and this call together, not for the add alone.
    grid->DeselectRange(CellRange(5, 5, 5, 5), 1, 1, true);
    EXPECT_EQ(grid->selection.GetCount(), 1);
    EXPECT_TRUE(grid->selection.RangeAt(1)->Equals(CellRange(1, 1, 3, 3)));
}

TEST_F(GridSelection, SwitchingTheHighlightOffAndOnLeavesThePictureAsItWas) {
    MakeShown();
    grid->SetCurrentCellShown(true);
    grid->SelectRange(CellRange(2, 1, 3, 4), 0, 2, 2, true);
    grid->AddSelectionRange(CellRange(5, 5, 5, 6), 5, 6, true);
    GridCellsView* area = Area();
    int32_t h, v;
    area->GetLocation(&h, &v);
    std::vector<uint32_t> before;
    // Samples every third pixel of the whole 400 by 120 cell area, enough to catch a cell or frame
    // that comes back differently.
    for (int32_t y = 0; y < 120; y += 3)
        for (int32_t x = 0; x < 400; x += 3) before.push_back(PixelAt(h + x, v + y));
    // The current cell's frame: inverted 2 pixels inside its border.
    EXPECT_EQ(PixelAt(h + 320 + 1, v + 100 + 10), 0xFFFFFFu) << "frame inside a selected cell shows white";
    grid->SetSelectionShown(false);
    // Only the highlight goes. The ranges stay in the grid, which is why switching it on again can
    // restore the same picture.
    EXPECT_EQ(InvertedCells(5, 6), Expected({}));
    grid->SetSelectionShown(true);
    std::vector<uint32_t> after;
    for (int32_t y = 0; y < 120; y += 3)
        for (int32_t x = 0; x < 400; x += 3) after.push_back(PixelAt(h + x, v + y));
    EXPECT_EQ(before, after);
}

TEST_F(GridSelection, TheGridChoosesAndMovesTheCurrentCellWithinTheSelection) {
    MakeGrid(400, 200, 8, 8);
    grid->SelectRange(CellRange(5, 1, 6, 2), 0, 0, 0, false);
    grid->AddSelectionRange(CellRange(1, 4, 2, 4), 0, 0, false);
    // Passing -1, -1 leaves the choice to the grid. It takes the range whose first cell has the
    // smallest column plus row, not the range added first.
    grid->SetCurrentCellQuietly(-1, -1);
    EXPECT_TRUE(grid->IsCurrentCell(1, 4)) << "1 + 4 is less than 5 + 1";
    grid->SelectRange(CellRange(1, 1, 1, 1), 2, 0, 0, false);
    grid->DeselectAll(0, 0, false);
    grid->SetCurrentCellQuietly(-1, -1);
    // With nothing selected there is no cell to choose, and the current cell becomes 0, 0.
    EXPECT_TRUE(grid->IsCurrentCell(0, 0));

    // Moves inside columns 2 to 3, rows 2 to 5, plus the lone cell (7, 7). Across steps along a
    // row, otherwise down a column: going back from (3, 2) wraps to the foot of column 2, at (2,
    // 5). Past a range's last cell the move enters the next range, so (3, 5) leads to (7, 7).
    struct Move {
        int32_t fromColumn, fromRow;
        bool forward, across;
        int32_t toColumn, toRow;
    } moves[] = {
        {3, 4, false, false, 3, 3}, {3, 2, false, false, 2, 5}, {2, 5, true, false, 3, 2},
        {3, 5, true, true, 7, 7},   {7, 7, false, true, 3, 5},  {2, 3, true, true, 3, 3},
    };
    for (const Move& m : moves) {
        // Both ranges are set up again for each move, with the move's start passed as the current
        // cell, so no case depends on the one before.
        grid->SelectRange(CellRange(2, 2, 3, 5), 0, m.fromColumn, m.fromRow, false);
        grid->AddSelectionRange(CellRange(7, 7, 7, 7), m.fromColumn, m.fromRow, false);
        if (m.forward) grid->MoveCurrentCellNext(m.across, false, false);
        else grid->MoveCurrentCellPrevious(m.across, false, false);
        EXPECT_TRUE(grid->IsCurrentCell(m.toColumn, m.toRow))
            << m.fromColumn << "," << m.fromRow << " -> " << grid->currentCellColumn << "," << grid->currentCellRow;
    }
    // The selection of the current cell alone: the move runs over the grid.
    grid->SelectCell(8, 3, 0, 8, 3, false);
    // Column 8 is the last one, so the step across wraps from row 3 to the start of row 4. The
    // selection is still a single cell afterwards, kind 7.
    grid->MoveCurrentCellNext(true, false, false);
    EXPECT_TRUE(grid->IsCurrentCell(1, 4));
    EXPECT_EQ(grid->GetSelectionKind(), 7);
}

TEST_F(GridSelection, SettingACellOutsideTheSelectionMakesItTheSelection) {
    MakeGrid(400, 200, 5, 5);
    grid->SelectRange(CellRange(1, 1, 2, 2), 0, 1, 1, false);
    // Cell (2, 2) lies inside the selected range, so only the current cell moves and the range
    // stays whole.
    grid->SetCurrentCell(2, 2, false, false);
    EXPECT_EQ(grid->selection.GetCount(), 1);
    EXPECT_TRUE(grid->selection.RangeAt(1)->Equals(CellRange(1, 1, 2, 2)));
    grid->SetCurrentCell(4, 4, false, false);
    ASSERT_EQ(grid->selection.GetCount(), 1);
    EXPECT_TRUE(grid->selection.RangeAt(1)->Equals(CellRange(4, 4, 4, 4)));
    EXPECT_TRUE(grid->IsCurrentCell(4, 4));
}

TEST_F(GridSelection, KindsAndQueries) {
    MakeGrid(400, 200, 6, 6);
    // Rows run from column 1 to an open end, columns from row 1 to an open end. Kinds 1 to 3 are
    // one row, one block of rows and separate rows; 4 to 6 are the same for columns. A single cell
    // is 7, a block of cells 8, a mixture 9 and the whole grid 10.
    struct Case {
        std::vector<CellRange> ranges;
        int32_t kind;
    } cases[] = {
        {{}, 0},
        {{{1, 3, kOpen, 3}}, 1},
        {{{1, 3, kOpen, 4}}, 2},
        {{{1, 1, kOpen, 1}, {1, 3, kOpen, 3}}, 3},
        {{{4, 1, 4, kOpen}}, 4},
        {{{4, 1, 6, kOpen}}, 5},
        {{{1, 1, 1, kOpen}, {3, 1, 3, kOpen}}, 6},
        {{{2, 2, 2, 2}}, 7},
        {{{2, 2, 3, 2}}, 8},
        {{{2, 2, 2, 2}, {1, 4, kOpen, 4}}, 9},
        {{{1, 1, kOpen, kOpen}}, 10},
    };
    for (const Case& c : cases) {
        // Ranges left from the previous case would change the kind, so each case starts from an
        // empty selection.
        grid->DeselectAll(0, 0, false);
        for (const CellRange& r : c.ranges) grid->AddSelectionRange(r, 0, 0, false);
        EXPECT_EQ(grid->GetSelectionKind(), c.kind);
    }
    grid->SelectColumns(2, 2, 0, 2, 1, false);
    EXPECT_EQ(grid->SelectionLastRow(), 6) << "an open end counts as the row count";
    EXPECT_EQ(grid->SelectionLastColumn(), 3);
    EXPECT_TRUE(grid->IsColumnSelected(3));
    EXPECT_FALSE(grid->IsRowSelected(3));
    // An open end is valid whatever the counts are, while a fixed column 7 is beyond the grid's
    // six.
    EXPECT_TRUE(grid->IsValidRange(CellRange(1, 1, kOpen, 6)));
    EXPECT_FALSE(grid->IsValidRange(CellRange(1, 1, 7, 6)));
    CellRange current;
    EXPECT_TRUE(grid->GetCurrentRange(&current));
    // The range is handed back with its open end as stored, not turned into row 6.
    EXPECT_TRUE(current.Equals(CellRange(2, 1, 3, kOpen)));
    // A range beyond the counts goes; one reaching past them is cut.
    grid->AddSelectionRange(CellRange(5, 2, 9, 3), 0, 0, false);
    grid->AddSelectionRange(CellRange(8, 8, 9, 9), 0, 0, false);
    // Columns 2 to 3 and the cut range make two; the range starting at (8, 8) added nothing.
    EXPECT_EQ(grid->selection.GetCount(), 2);
    EXPECT_TRUE(grid->selection.RangeAt(2)->Equals(CellRange(5, 2, 6, 3)));
}

} // namespace
