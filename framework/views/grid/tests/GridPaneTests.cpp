// Panes embedded in a grid's cells: placed at their cell, following the
// lines, replaced, forgotten when destroyed, and cloned for split frames.
#include "framework/views/grid/tests/GridFixture.h"

#include <tuple>

namespace {

// A pane that counts its deletion and remembers the port it was cloned with.
class CellContent : public Pane {
public:
    // The superview may be null: the tests create most panes detached and let the grid attach them
    // to a cell area or strip.
    CellContent(View* superview, int* deleted) : Pane(superview), deleted(deleted) {}
    ~CellContent() override {
        if (deleted) ++*deleted;
    }
    // The copy shares the original's counter, so deletions of originals and clones add up in one
    // number. The port is noted after CopyFrom.
    Pane* Clone(View* newSuperview, GraphicsPort* port) override {
        auto* copy = new CellContent(newSuperview, deleted);
        copy->CopyFrom(newSuperview, this, port);
        copy->clonedWith = port;
        return copy;
    }
    int* deleted;
    // Stays null in a pane that was not made by Clone.
    GraphicsPort* clonedWith = nullptr;
};

using GridPanes = GridFixture;

TEST_F(GridPanes, APaneSitsInItsCellAndFollowsTheLines) {
    MakeGrid(400, 200, 5, 8);
    int deleted = 0;
    auto* pane = new CellContent(nullptr, &deleted);
    grid->SetCellPane(2, 3, pane, false, false);
    EXPECT_EQ(pane->superview, Area());
    // Column 2 starts at 80 and row 3 at 2 * 20 = 40; the pane takes the cell's full size.
    EXPECT_EQ(std::make_pair(pane->locationH, pane->locationV), std::make_pair(80, 40));
    EXPECT_EQ(std::make_pair(pane->width, pane->height), std::make_pair(80, 20));
    grid->SetColumnWidth(90, 1);
    EXPECT_EQ(pane->locationH, 90);
    grid->SetRowHeight(30, 3);
    // Row 3 itself grows, so the pane gets taller but stays at 40. Hiding row 1 then takes away
    // the 20 pixels above it.
    EXPECT_EQ(std::make_pair(pane->locationV, pane->height), std::make_pair(40, 30));
    grid->SetRowVisible(1, false);
    EXPECT_EQ(pane->locationV, 20);
    int32_t c, r;
    EXPECT_TRUE(grid->FindCellOfPane(pane, &c, &r));
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(2, 3));
    // Inserting rows above moves the record with its list.
    grid->InsertRows(1, 2, true);
    // Two rows went in above, so row 3 is now row 5. The pane is still the same object, neither
    // cloned nor destroyed.
    EXPECT_EQ(grid->GetCellPane(2, 5, nullptr), pane);
    EXPECT_EQ(grid->GetCellPane(2, 3, nullptr), nullptr);
    EXPECT_EQ(deleted, 0);
}

TEST_F(GridPanes, PlacingAgainReplacesThePreviousPane) {
    MakeGrid(400, 200, 5, 8);
    int deleted = 0;
    auto* first = new CellContent(nullptr, &deleted);
    auto* second = new CellContent(nullptr, &deleted);
    auto* third = new CellContent(nullptr, &deleted);
    grid->SetCellPane(2, 3, first, true, false);
    grid->SetCellPane(2, 3, second, true, false);
    EXPECT_EQ(deleted, 0);
    // With the last argument false the replaced pane lives on without a superview, and the test
    // has to delete it at the end.
    EXPECT_EQ(first->superview, nullptr) << "detached";
    EXPECT_FALSE(first->visible) << "and hidden";
    EXPECT_EQ(grid->GetCellPane(2, 3, nullptr), second);
    // One entry shows that the second pane took the first one's place in the list instead of
    // joining it.
    EXPECT_EQ(grid->GetCellPaneList(2, 3)->Count(), 1);
    grid->SetCellPane(2, 3, third, true, true);
    EXPECT_EQ(deleted, 1) << "destroy old destroys the second";
    EXPECT_EQ(grid->GetCellPane(2, 3, nullptr), third);
    // A pane placed elsewhere is recorded in its new place only.
    grid->SetCellPane(4, 4, third, true, false);
    // The old cell's list goes with its last pane. The pane moves to column 4, at 3 * 80 = 240,
    // and row 4, at 3 * 20 = 60.
    EXPECT_EQ(grid->GetCellPaneList(2, 3), nullptr);
    EXPECT_EQ(grid->GetCellPane(4, 4, nullptr), third);
    EXPECT_EQ(std::make_pair(third->locationH, third->locationV), std::make_pair(240, 60));
    // Destroying the pane itself prunes the cell's list and the record.
    delete third;
    EXPECT_EQ(grid->GetCellPaneList(4, 4), nullptr);
    // The column's record existed for this list alone, so it goes too.
    EXPECT_EQ(grid->GetColumnRecord(4), nullptr);
    delete first;
}

TEST_F(GridPanes, HeaderFooterAndRowHeaderPanesHaveTheirPlaces) {
    MakeGrid(400, 200, 5, 8, false, true, true);
    int deleted = 0;
    auto* header = new CellContent(nullptr, &deleted);
    auto* footer = new CellContent(nullptr, &deleted);
    auto* rowHeader = new CellContent(nullptr, &deleted);
    grid->SetColumnHeaderPane(3, header, false);
    grid->SetFooterPane(3, footer, false);
    grid->SetRowHeaderPane(2, rowHeader, false);
    // Places are relative to the strip: column 3 starts at 160 in a strip 20 high, and row 2 at 20
    // in a strip 50 wide.
    EXPECT_EQ(std::make_tuple(header->locationH, header->locationV, header->height), std::make_tuple(160, 0, 20));
    EXPECT_EQ(std::make_tuple(rowHeader->locationH, rowHeader->locationV, rowHeader->width),
              std::make_tuple(0, 20, 50));
    EXPECT_EQ(grid->GetColumnHeaderPane(3, nullptr), header);
    EXPECT_EQ(grid->GetFooterPane(3, nullptr), footer);
    EXPECT_EQ(grid->GetRowHeaderPane(2, nullptr), rowHeader);
    grid->SetColumnWidth(100, 1);
    // Column 1 grows from 80 to 100, which moves column 3 by 20 and leaves its width alone.
    EXPECT_EQ(header->locationH, 180);
    EXPECT_EQ(footer->width, 80);
    // Deleting the column forgets its panes without destroying them.
    grid->DeleteColumn(3, false, true);
    EXPECT_EQ(grid->GetColumnHeaderPane(3, nullptr), nullptr);
    EXPECT_EQ(deleted, 0);
    // The grid no longer records these two, so closing it would not destroy them; the test does.
    delete header;
    delete footer;
    // Closing the grid destroys the panes still recorded.
    grid->Close();
    // Two deletions came from the test and the third, the row header's pane, from Close. Checking
    // before the grid is deleted shows that Close did it.
    EXPECT_EQ(deleted, 3);
    delete grid;
}

TEST_F(GridPanes, SplitFramesGetClonesMadeThroughAMemoryPort) {
    MakeGrid(400, 240, 5, 20, true);
    int deleted = 0;
    auto* pane = new CellContent(nullptr, &deleted);
    // This pane is placed before the split and the next one after it, which covers both ways a
    // frame gets its clone.
    grid->SetCellPane(1, 2, pane, false, false);
    // A frame split off copies the panes of the frame it comes from.
    ASSERT_TRUE(grid->InsertCellLine(true, 1, 100, false));
    CellPane* lower = grid->FindCell(1, 2);
    Pane* copied = grid->GetCellPane(1, 2, lower);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, pane);
    EXPECT_EQ(copied->superview, GridPane::CellArea(lower));
    // A cell's list holds one pane for each frame: the original and its copy.
    EXPECT_EQ(grid->GetCellPaneList(1, 2)->Count(), 2);

    auto* another = new CellContent(nullptr, &deleted);
    grid->SetCellPane(3, 5, another, false, false);
    // The cast holds because CellContent's Clone makes another CellContent.
    auto* clone = static_cast<CellContent*>(grid->GetCellPane(3, 5, lower));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, another);
    EXPECT_NE(clone->clonedWith, nullptr) << "cloned with a memory port";
    EXPECT_EQ(grid->GetCellPane(3, 5, grid->FindCell(1, 1)), another);
    // Removing the cell's panes everywhere.
    grid->SetCellPane(3, 5, nullptr, false, true);
    EXPECT_EQ(grid->GetCellPaneList(3, 5), nullptr);
    EXPECT_EQ(deleted, 2);
}

TEST_F(GridPanes, LeavingACellWithAnEmptyListDropsIt) {
    MakeGrid(400, 200, 5, 8);
    // Column 2 has a record just to hold this empty list.
    grid->SetCellPaneList(2, 2, grid->NewCellPaneList(), false);
    ASSERT_NE(grid->GetCellPaneList(2, 2), nullptr);
    // The cell has to become current first, because the empty list is dropped on leaving it. The
    // record then holds nothing and goes as well.
    grid->SetCurrentCell(2, 2, false, false);
    grid->SetCurrentCell(3, 3, false, false);
    EXPECT_EQ(grid->GetCellPaneList(2, 2), nullptr);
    EXPECT_EQ(grid->GetColumnRecord(2), nullptr);
}

} // namespace
