// Clicks, shift- and ctrl-clicks and drags that reach a grid through its
// window: boundary resizing and the selection policies.
#include "framework/views/grid/tests/GridFixture.h"

namespace {

constexpr int32_t kOpen = CellRange::kOpenEnd;

class GridMouse : public GridFixture {
protected:
    // A grid with both headers, the selection and current cell shown.
    void MakeHeaded(int32_t columns, int32_t rows) {
        MakeGrid(400, 240, columns, rows, false, true, false);
        RenderWindow();
        grid->SetSelectionShown(true);
        grid->SetCurrentCellShown(true);
    }
    // A point of the window over a cell's middle.
    std::pair<int32_t, int32_t> CellPoint(int32_t column, int32_t row, int32_t dx = 0) {
        GridCellsView* area = Area();
        int32_t h, v;
        area->GetLocation(&h, &v);
        return {h + grid->ColumnPosition(column) + 40 + dx - area->scrollX,
                v + grid->RowPosition(row) + 10 - area->scrollY};
    }
    // A point of the column header strip at x of its image.
    std::pair<int32_t, int32_t> HeaderPoint(int32_t x) {
        GridCellsView* header = GridPane::Strip(grid->FindCell(1, 1), kGridColumnHeader);
        int32_t h, v;
        header->GetLocation(&h, &v);
        return {h + x - header->scrollX, v + 10};
    }
    std::vector<CellRange> Selection() {
        std::vector<CellRange> out;
        for (int32_t i = 1; i <= grid->selection.GetCount(); ++i) out.push_back(*grid->selection.RangeAt(i));
        return out;
    }
    int64_t SelectedCells() {
        int64_t n = 0;
        for (const CellRange& r : Selection())
            n += int64_t(r.lastColumn - r.firstColumn + 1) * (r.lastRow - r.firstRow + 1);
        return n;
    }
};

TEST_F(GridMouse, DoubleClicksOnAndInsideColumnsAskForASize) {
    MakeHeaded(5, 8);
    grid->resizeColumns = true;
    struct Case {
        int32_t x;
        bool fit;
        bool answer;
        int32_t column, width;
    } cases[] = {
        {80, true, true, 1, -1},  // the first pixels of column 2: column 1's boundary
        {79, true, true, 1, -1},  // the last pixel of column 1
        {40, true, true, 1, 80},  // inside: the optimal width
        {40, false, false, 0, 0}, // inside, fitting off
        {1, true, true, 1, 80},   // column 1 has no left boundary
    };
    for (const Case& c : cases) {
        grid->columnDoubleClickFit = c.fit;
        grid->resized = false;
        auto [h, v] = HeaderPoint(c.x);
        Click(h, v, false, false, 2);
        EXPECT_EQ(grid->resized, c.answer) << c.x;
        EXPECT_EQ(grid->resizedLine, c.column) << c.x;
        EXPECT_EQ(grid->resizedSize, c.width) << c.x;
    }
    EXPECT_EQ(grid->GetColumnWidth(1), 80) << "the grid itself changes nothing";
}

TEST_F(GridMouse, DraggingABoundaryStopsAtTheLimitsAndNeverGoesNegative) {
    MakeHeaded(10, 8);
    grid->resizeColumns = true;
    struct Case {
        int32_t drag, width;
    } cases[] = {{30, 110}, {-30, 50}, {-200, 0}};
    for (const Case& c : cases) {
        auto [h, v] = HeaderPoint(79);
        Drag(h, v, c.drag, 0);
        EXPECT_TRUE(grid->resized);
        EXPECT_EQ(grid->resizedLine, 1);
        EXPECT_EQ(grid->resizedSize, c.width) << c.drag;
    }
    // Near the largest width: the line stops at 32000.
    grid->SetColumnWidth(31990, 1);
    grid->ScrollCells(100, 0, 1, 1, false);
    ASSERT_EQ(Area()->scrollX, 31990) << "scrolled by whole columns";
    auto [h, v] = HeaderPoint(31991);
    Drag(h, v, 50, 0);
    EXPECT_EQ(grid->resizedLine, 1);
    EXPECT_EQ(grid->resizedSize, 32000);
}

TEST_F(GridMouse, TheBoundaryCursorShowsWhereABoundaryCanMove) {
    MakeHeaded(4, 8);
    GridCellsView* header = GridPane::Strip(grid->FindCell(1, 1), kGridColumnHeader);
    GridCellsView* rows = GridPane::Strip(grid->FindCell(1, 1), kGridRowHeader);
    EXPECT_EQ(grid->ColumnHeaderCursor(header, 80, 5), 9008);
    EXPECT_EQ(grid->ColumnHeaderCursor(header, 79, 5), 9008);
    EXPECT_EQ(grid->ColumnHeaderCursor(header, 40, 5), 0);
    EXPECT_EQ(grid->ColumnHeaderCursor(header, 1, 5), 0) << "no boundary left of column 1";
    EXPECT_EQ(grid->RowHeaderCursor(rows, 5, 19), 9009);
    EXPECT_EQ(grid->RowHeaderCursor(rows, 5, 10), 0);
    EXPECT_EQ(grid->ColumnHeaderCursor(header, 319, 5), 9008);
    grid->SetColumnsFillView(true);
    EXPECT_EQ(grid->ColumnHeaderCursor(header, 319, 5), 0) << "the last edge stays when the columns fill the view";
    // Yet a press there still starts a resize.
    grid->resizeColumns = true;
    auto [h, v] = HeaderPoint(319);
    Click(h, v, false, false, 2);
    EXPECT_TRUE(grid->resized);
    EXPECT_EQ(grid->resizedLine, 4);
    grid->SetColumnsResizable(false);
    EXPECT_EQ(grid->ColumnHeaderCursor(header, 80, 5), 0);
}

TEST_F(GridMouse, RowPolicyExtendsFromTheCurrentRowWithShift) {
    MakeHeaded(5, 10);
    grid->SetSelectionPolicy(2);
    auto [h3, v3] = CellPoint(2, 3);
    Click(h3, v3);
    EXPECT_EQ(Selection().size(), 1u);
    EXPECT_TRUE(Selection()[0].Equals(CellRange(1, 3, kOpen, 3)));
    EXPECT_TRUE(grid->IsCurrentCell(2, 3));
    auto [h7, v7] = CellPoint(4, 7);
    Click(h7, v7, true);
    ASSERT_EQ(Selection().size(), 1u);
    EXPECT_TRUE(Selection()[0].Equals(CellRange(1, 3, kOpen, 7)));
    EXPECT_TRUE(grid->IsCurrentCell(2, 3));
    // A click on a row already selected only moves the current cell.
    auto [h5, v5] = CellPoint(3, 5);
    Click(h5, v5);
    EXPECT_TRUE(Selection()[0].Equals(CellRange(1, 3, kOpen, 7)));
    EXPECT_TRUE(grid->IsCurrentCell(3, 5));
    // Dragging extends the rows from the current cell.
    auto [h1, v1] = CellPoint(1, 1);
    Drag(h1, v1, 0, 40);
    EXPECT_TRUE(Selection()[0].Equals(CellRange(1, 1, kOpen, 3)));
    EXPECT_TRUE(grid->IsCurrentCell(1, 1));
}

TEST_F(GridMouse, CtrlClickRemovesACellAndTheDragRemovesTheSweptBlock) {
    MakeHeaded(6, 8);
    grid->SetSelectionPolicy(9);
    grid->SelectRange(CellRange(1, 1, 4, 4), 0, 1, 1, true);
    auto [h, v] = CellPoint(2, 2);
    Click(h, v, false, true);
    EXPECT_FALSE(grid->IsCellSelected(2, 2));
    EXPECT_EQ(SelectedCells(), 15);
    grid->AddSelectionRange(CellRange(2, 2, 2, 2), 1, 1, true);
    grid->rangeFrames.clear();
    Drag(h, v, 80, 20, false, true);
    EXPECT_EQ(SelectedCells(), 12);
    for (int32_t c = 2; c <= 3; ++c)
        for (int32_t r = 2; r <= 3; ++r) EXPECT_FALSE(grid->IsCellSelected(c, r)) << c << "," << r;
    EXPECT_TRUE(grid->IsCellSelected(4, 4));
    // The swept block was framed 2 pixels wide, and every frame drawn was
    // taken away again.
    bool framedBlock = false;
    for (auto& [range, thickness] : grid->rangeFrames) {
        EXPECT_EQ(thickness, 2);
        framedBlock |= range.Equals(CellRange(2, 2, 3, 3));
    }
    EXPECT_TRUE(framedBlock);
    EXPECT_EQ(grid->rangeFrames.size() % 2, 0u);
    std::vector<int> expected;
    for (int32_t r = 1; r <= 6; ++r)
        for (int32_t c = 1; c <= 5; ++c) expected.push_back(grid->IsCellSelected(c, r) ? 1 : 0);
    EXPECT_EQ(InvertedCells(5, 6), expected);
    // Shift and ctrl together count as a plain click: the cell alone.
    auto [h5, v5] = CellPoint(4, 5);
    Click(h5, v5, true, true);
    ASSERT_EQ(Selection().size(), 1u);
    EXPECT_TRUE(Selection()[0].Equals(CellRange(4, 5, 4, 5)));
}

TEST_F(GridMouse, TheRowHeaderChangesThePolicyAndClicksPastTheEndCountAsTheLastColumn) {
    MakeHeaded(3, 8);
    GridCellsView* rows = GridPane::Strip(grid->FindCell(1, 1), kGridRowHeader);
    int32_t h, v;
    rows->GetLocation(&h, &v);
    grid->SetSelectionPolicy(7);
    Click(h + 10, v + 65);
    EXPECT_TRUE(Selection().empty()) << "policy 7 does nothing in the row header";
    grid->SetSelectionPolicy(8);
    Click(h + 10, v + 65);
    ASSERT_EQ(Selection().size(), 1u);
    EXPECT_TRUE(Selection()[0].Equals(CellRange(1, 4, kOpen, 4))) << "policy 8 acts as 2";
    // The cell area beyond column 3.
    grid->SetSelectionPolicy(7);
    auto [cx, cy] = CellPoint(3, 2, 100);
    Click(cx, cy);
    ASSERT_EQ(Selection().size(), 1u);
    EXPECT_TRUE(Selection()[0].Equals(CellRange(3, 2, 3, 2)));
    // A click in a second frame makes it the current frame.
    ASSERT_TRUE(grid->InsertCellLine(false, 1, 200, false));
    CellPane* right = grid->FindCell(2, 1);
    GridCellsView* area = GridPane::CellArea(right);
    area->GetLocation(&h, &v);
    Click(h + 5, v + 5);
    EXPECT_EQ(grid->GetCurrentFrame(), right);
}

} // namespace
