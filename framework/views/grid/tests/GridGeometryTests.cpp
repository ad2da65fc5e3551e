// The grid's line model: positions, hit tests, sizes, hidden lines, the
// spreading of a change when the lines fill the view, the extent, insertion
// and deletion, and column names.
#include "framework/views/grid/tests/GridFixture.h"

#include <cstring>
#include <random>
#include <string>

namespace {

using GridGeometry = GridFixture;

// Reads widths as the grid reports them, so a hidden column shows as 0. Element 0 is column 1.
std::vector<int32_t> Widths(GridPane* g) {
    std::vector<int32_t> out;
    for (int32_t c = 1; c <= g->GetColumnCount(); ++c) out.push_back(g->GetColumnWidth(c));
    return out;
}

TEST_F(GridGeometry, PositionsAndHitTestsFollowTheRecords) {
    MakeGrid(400, 200, 5, 10);
    // Default columns are 80 wide and rows 20 high, so column 3 starts at 2 * 80. A pixel on an
    // edge belongs to the line that starts there. Lines count from 1, which leaves 0 free to mean
    // no line.
    EXPECT_EQ(grid->ColumnPosition(3), 160);
    EXPECT_EQ(grid->ColumnAtPixel(159), 2);
    EXPECT_EQ(grid->ColumnAtPixel(160), 3);
    EXPECT_EQ(grid->ColumnAtPixel(400), 0) << "beyond the last column";
    EXPECT_EQ(grid->ColumnAtPixel(-1), 0);
    EXPECT_EQ(grid->RowPosition(4), 60);
    EXPECT_EQ(grid->RowAtPixel(199), 10);
    EXPECT_EQ(grid->ColumnPosition(6), 0) << "no such column";

    grid->SetColumnCount(3, false);
    grid->SetColumnVisible(2, false);
    // Hidden column 2 takes no room, so column 3 moves from 160 to 80.
    EXPECT_EQ(grid->ColumnPosition(3), 80);
    EXPECT_EQ(grid->ColumnAtPixel(80), 3);
    EXPECT_EQ(grid->GetColumnWidth(2), 0);
    // The answer is 1 when the whole range is visible, 0 when it is hidden and 2 when it is mixed.
    EXPECT_EQ(grid->GetColumnsVisibility(1, 3), 2);
    EXPECT_EQ(grid->GetColumnsVisibility(2, 2), 0);
    ASSERT_NE(grid->GetColumnRecord(2), nullptr);
    grid->SetColumnVisible(2, true);
    EXPECT_EQ(grid->GetColumnRecord(2), nullptr) << "a record that became default is destroyed";
    EXPECT_EQ(grid->GetColumnsVisibility(1, 3), 1);

    // Records of every kind in one walk: wide, default-width and hidden.
    grid->SetColumnCount(6, false);
    grid->SetColumnWidth(30, 2);
    grid->SetColumnWidthLimits(5, 200, 4); // a record holding only limits
    grid->SetColumnVisible(5, false);
    EXPECT_EQ(Widths(grid), (std::vector<int32_t>{80, 30, 80, 80, 0, 80}));
    // Running sums of the widths: 80, then 80 + 30 = 110, then 190 and 270. Hidden column 5 shares
    // its start with column 6, and pixel 270 belongs to column 6, which is why the hit test skips
    // 5.
    const int32_t starts[] = {0, 80, 110, 190, 270, 270};
    for (int32_t c = 1; c <= 6; ++c) {
        EXPECT_EQ(grid->ColumnPosition(c), starts[c - 1]) << c;
        if (c != 5) {
            EXPECT_EQ(grid->ColumnAtPixel(starts[c - 1]), c) << c;
        }
    }
    // Column 6 covers 270 to 349, so 350 is the first pixel past the end.
    EXPECT_EQ(grid->ColumnAtPixel(349), 6);
    EXPECT_EQ(grid->ColumnAtPixel(350), 0);
}

TEST_F(GridGeometry, SizesReturnToTheDefaultAndRecordsGo) {
    MakeGrid(400, 200, 4, 4);
    // A width of -1 means the default. It removes a stored width and, when nothing else is stored
    // for the column, its record too.
    grid->SetColumnWidth(-1, 2);
    EXPECT_EQ(grid->GetColumnRecord(2), nullptr) << "nothing stored for a default";
    grid->SetColumnWidth(50, 2);
    ASSERT_NE(grid->GetColumnRecord(2), nullptr);
    EXPECT_EQ(grid->GetColumnWidth(2), 50);
    grid->SetColumnWidth(-1, 2);
    EXPECT_EQ(grid->GetColumnRecord(2), nullptr);
    EXPECT_EQ(grid->GetColumnWidth(2), 80);

    // Limits: a column gets a record for one limit, a row only for both.
    int32_t minimum, maximum;
    grid->GetColumnWidthLimits(3, &minimum, &maximum);
    // These are the limits of a column without a record.
    EXPECT_EQ(std::make_pair(minimum, maximum), std::make_pair(0, 32000));
    grid->SetColumnWidthLimits(10, -1, 3);
    grid->GetColumnWidthLimits(3, &minimum, &maximum);
    // The limit given as -1 reads back as -1, not as 32000.
    EXPECT_EQ(std::make_pair(minimum, maximum), std::make_pair(10, -1));
    grid->SetRowHeightLimits(10, -1, 3);
    EXPECT_EQ(grid->GetRowRecord(3), nullptr);
    grid->SetRowHeightLimits(10, 40, 3);
    EXPECT_NE(grid->GetRowRecord(3), nullptr);
    grid->SetRowHeightLimits(-1, -1, 3);
    EXPECT_EQ(grid->GetRowRecord(3), nullptr);
}

TEST_F(GridGeometry, AChangeSpreadsOverTheFollowingLinesWhenTheyFillTheView) {
    MakeGrid(400, 200, 4, 4);
    grid->SetColumnsFillView(true);
    grid->SetColumnWidth(110, 1);
    // Column 1 grows by 30, which the 240 pixels after it must give up. The numbers fit a share of
    // what is left, times 80 / 240, rounded down: 30 gives 10, the remaining 20 gives 6, and the
    // last column gives the other 14. The total stays 320.
    EXPECT_EQ(Widths(grid), (std::vector<int32_t>{110, 70, 74, 66})) << "the last column takes the rounding";
    EXPECT_EQ(grid->TotalColumnWidth(), 320);

    // A limit stops a column's share; the rest goes on to the next.
    grid->SetColumnsFillView(false);
    for (int32_t c = 1; c <= 4; ++c) grid->SetColumnWidth(-1, c);
    grid->SetColumnWidthLimits(75, -1, 2);
    grid->SetColumnsFillView(true);
    grid->SetColumnWidth(110, 1);
    // Column 2 can give just 5 before it reaches 75. Of the 25 left, column 3 gives 25 * 80 / 240
    // = 8 and column 4 the last 17.
    EXPECT_EQ(Widths(grid), (std::vector<int32_t>{110, 75, 72, 63}));
    EXPECT_EQ(grid->TotalColumnWidth(), 320);
}

TEST_F(GridGeometry, AChangeWithNothingToShareGoesToTheLastVisibleLine) {
    MakeGrid(400, 200, 4, 4);
    // The following columns must add up to 0 pixels, so that there is no width to divide the
    // change by. This is set up before filling is on, so these steps spread nothing.
    grid->SetColumnWidth(0, 3);
    grid->SetColumnVisible(2, false);
    grid->SetColumnVisible(4, false);
    grid->SetColumnsFillView(true);
    grid->SetColumnWidth(50, 1);
    EXPECT_EQ(Widths(grid), (std::vector<int32_t>{50, 0, 30, 0})) << "column 3, 0 wide, takes the 30";
    // Every later line hidden: the change goes nowhere and nothing fails.
    grid->SetColumnVisible(3, false);
    grid->SetColumnWidth(20, 1);
    // Column 1 loses 30 that no visible column can take, so the total shrinks to 20.
    EXPECT_EQ(Widths(grid), (std::vector<int32_t>{20, 0, 0, 0}));
}

TEST_F(GridGeometry, ADefaultSizeOfZeroLeavesUnrecordedLinesWithoutPixels) {
    MakeGrid(400, 200, 4, 4);
    // Column 0 stands for the default, so this makes each column without its own width 0 wide.
    grid->SetColumnWidth(0, 0);
    EXPECT_EQ(grid->ColumnAtPixel(0), 0);
    EXPECT_EQ(grid->ColumnAtPixel(100), 0);
    grid->SetColumnWidth(30, 2);
    // Column 1 is still 0 wide, so column 2 starts at 0 and owns pixels 0 to 29.
    EXPECT_EQ(grid->ColumnPosition(2), 0);
    EXPECT_EQ(grid->ColumnAtPixel(10), 2);
    EXPECT_EQ(grid->ColumnAtPixel(30), 0);
    grid->SetRowHeight(0, 0);
    EXPECT_EQ(grid->RowAtPixel(5), 0);
}

TEST_F(GridGeometry, WholeColumnScrollingLeavesTheLastPositionOnALineEdge) {
    MakeGrid(100, 100, 5, 4);
    ASSERT_EQ(Area()->width, 100);
    grid->SetScrollByWholeColumns(true);
    grid->UpdateColumnExtent();
    // The columns take 400 pixels and the view 100, which would end scrolling at 300, inside
    // column 4. An image of 420 ends it at 320, the start of column 5.
    EXPECT_EQ(Area()->imageWidth, 420);
    // Narrower than the view: the image is the view.
    grid->SetColumnCount(1, false);
    EXPECT_EQ(Area()->imageWidth, 100);
}

TEST_F(GridGeometry, DeletingTheCurrentRowClearsTheCurrentCellFirst) {
    MakeGrid(400, 200, 3, 5);
    grid->SetCurrentCell(2, 3, false, false);
    // Setting the current cell stores it too, so the logs are emptied to make the deletion's first
    // store the front entry.
    grid->stores.clear();
    grid->rowsWhenStored.clear();
    // Takes rows 2 and 3, the second argument being a count. The current row is 3, so it is among
    // them.
    grid->DeleteRows(2, 2, false, true);
    ASSERT_FALSE(grid->stores.empty());
    EXPECT_EQ(grid->stores.front(), std::make_pair(0, 0));
    EXPECT_EQ(grid->rowsWhenStored.front(), 5) << "before any row went";
    EXPECT_EQ(grid->GetRowCount(), 3);
}

TEST_F(GridGeometry, InsertionAndDeletionMoveRecordsAndSelection) {
    MakeGrid(400, 200, 6, 6);
    grid->SetColumnWidth(50, 3);
    grid->SelectRange(CellRange(3, 1, 5, 1), 0, 3, 1, false);
    // Both the width record and the selection move up by 2: column 3 becomes 5, and the range 3 to
    // 5 becomes 5 to 7.
    grid->InsertColumns(2, 2, true);
    EXPECT_EQ(grid->GetColumnCount(), 8);
    EXPECT_EQ(grid->GetColumnWidth(5), 50);
    EXPECT_EQ(grid->GetColumnWidth(3), 80);
    CellRange range;
    ASSERT_TRUE(grid->GetSelectedRange(&range, 1));
    EXPECT_TRUE(range.Equals(CellRange(5, 1, 7, 1)));

    // Five columns are asked for from column 6, but just 6 to 8 exist. The selection 5 to 7 loses
    // 6 and 7 and keeps column 5.
    grid->DeleteColumns(6, 5, false, true);
    EXPECT_EQ(grid->GetColumnCount(), 5) << "the count is clamped to the last column";
    ASSERT_TRUE(grid->GetSelectedRange(&range, 1));
    EXPECT_TRUE(range.Equals(CellRange(5, 1, 5, 1)));

    // Without shifting, a deletion cuts the selection to the new count.
    grid->SelectRange(CellRange(2, 2, 5, 3), 0, 2, 2, false);
    // The selection keeps its column numbers here: 2 to 5 becomes 2 to 3, as 3 columns remain.
    grid->DeleteColumns(1, 2, false, false);
    ASSERT_TRUE(grid->GetSelectedRange(&range, 1));
    EXPECT_TRUE(range.Equals(CellRange(2, 2, 3, 3)));
    grid->SetColumnCount(0, false);
    EXPECT_EQ(grid->selection.GetCount(), 0);
}

// Positions and hit tests against a plain array of widths, through many
// record changes (each must drop what the grid keeps of earlier answers).
TEST_F(GridGeometry, PositionsAndHitsMatchAPlainModelThroughChanges) {
    MakeGrid(400, 200, 60, 4);
    // The fixed seed repeats the same changes on each run, so a failure's round number can be
    // followed again.
    std::mt19937 random(7);
    std::vector<int32_t> widths(61, 80);
    for (int round = 0; round < 40; ++round) {
        int32_t c = int32_t(random() % 60) + 1;
        switch (random() % 5) {
        case 0: grid->SetColumnWidth(int32_t(random() % 50), c); break;
        case 1: grid->SetColumnVisible(c, false); break;
        case 2: grid->SetColumnVisible(c, true); break;
        case 3: grid->SetColumnWidth(-1, c); break;
        // Changes the default width to 0, 40 or 80, which affects the columns that have no width
        // of their own.
        default: grid->SetColumnWidth(int32_t(random() % 3) * 40, 0); break;
        }
        int64_t x = 0;
        std::vector<int64_t> starts(61);
        for (int32_t k = 1; k <= 60; ++k) {
            starts[size_t(k)] = x;
            // The model takes its widths from the grid, so this test checks that positions and
            // hits agree with the widths, not that the widths are right.
            widths[size_t(k)] = grid->GetColumnWidth(k);
            x += widths[size_t(k)];
        }
        // Asking for positions and hits in each round also gives the grid answers to keep, which
        // the next change must then drop.
        for (int32_t k = 1; k <= 60; ++k) ASSERT_EQ(grid->ColumnPosition(k), starts[size_t(k)]) << round << " " << k;
        // Goes up to 50 pixels past the last column, where the expected answer is 0. The step of 7
        // samples the pixels rather than testing each one.
        for (int64_t px = 0; px < x + 50; px += 7) {
            int32_t expected = 0;
            // A column 0 wide cannot match, since no pixel is both at or after its start and
            // before its end.
            for (int32_t k = 1; k <= 60; ++k)
                if (px >= starts[size_t(k)] && px < starts[size_t(k)] + widths[size_t(k)]) expected = k;
            ASSERT_EQ(grid->ColumnAtPixel(int32_t(px)), expected) << round << " at " << px;
        }
    }
}

TEST_F(GridGeometry, ColumnNamesReadBack) {
    struct Case {
        // Names count in 26 letters without a zero digit: AA is 26 + 1 = 27, and AAA is 676 + 26 +
        // 1 = 703.
        int32_t column;
        const char* name;
    } names[] = {{0, ""}, {1, "A"}, {26, "Z"}, {27, "AA"}, {28, "AB"}, {52, "AZ"}, {703, "AAA"}};
    for (const Case& c : names) {
        char text[32];
        GridPane::ColumnName(text, sizeof text, c.column);
        EXPECT_STREQ(text, c.name);
        EXPECT_EQ(GridPane::ParseColumnName(c.name), c.column);
    }
    // A name with a digit gives 0, the same answer as the empty name, so 0 alone does not tell the
    // two apart.
    EXPECT_EQ(GridPane::ParseColumnName("a1"), 0);
    struct Reference {
        const char* text;
        bool ok;
        int32_t column, row;
    } references[] = {{"ab7", true, 28, 7}, {"B12", true, 2, 12}, {"", true, 0, 0},
                      {"12", false, 0, 0},   {"B1C", false, 0, 0}, {"B-1", false, 0, 0}};
    for (const Reference& r : references) {
        // Starting from -5 shows that success writes both values, even the 0, 0 of the empty
        // reference. After a failure the values are not checked.
        int32_t column = -5, row = -5;
        EXPECT_EQ(GridPane::ParseCellReference(r.text, &column, &row), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(column, r.column) << r.text;
            EXPECT_EQ(row, r.row) << r.text;
        }
    }
}

} // namespace
