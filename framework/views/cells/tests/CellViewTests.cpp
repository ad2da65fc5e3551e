// Cell views: the sharing of a new size among the columns, the lines that
// are dragged, double-clicked and split out, the clicks between them, and
// the cells of a column (row) scrolling together.
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/WindowView.h"
#include "framework/views/cells/CellPane.h"
#include "framework/views/cells/CellView.h"
#include "framework/views/cells/GridLinesPane.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/scrolling/ScrollBar.h"
#include "framework/views/scrolling/Scroller.h"
#include "framework/views/scrolling/tests/PointerScript.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"

#include <filesystem>
#include <string>

namespace {

using CellViews = ViewFixture;

// Gives the cells something larger than themselves to scroll. A grid starts with one Content, yet
// after a split the tests read a scrolled pane from the new cells too, so the class must be able
// to copy itself.
class Content : public Scroller {
public:
    using Scroller::Scroller;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override {
        auto* copy = new Content(newSuperview);
        copy->CopyFrom(newSuperview, this, port);
        return copy;
    }
    // The ruling, a line every 18 down and every 60 across, makes a scroll offset visible in the
    // saved picture.
    void DrawContent(GraphicsPort* port) override {
        port->SetFillColorRGB(230, 240, 250);
        port->PaintRect(0, 0, imageWidth, imageHeight);
        port->SetPenColorRGB(120, 140, 160);
        for (int32_t v = 0; v < imageHeight; v += 18) port->DrawLine(0, v, imageWidth, v);
        for (int32_t h = 0; h < imageWidth; h += 60) port->DrawLine(h, 0, h, imageHeight);
    }
};

// Builds a grid of one column and one row filling the frame; the tests split out the rest. The
// image is 1000 by 1000 and the frames are at most 310 by 300, so there is room to scroll both
// ways.
CellView* MakeGrid(View* window, int32_t w, int32_t h) {
    RectShape frame(0, 0, w, h);
    auto* view = new CellView(window, &frame);
    auto* cell = new CellPane(view, true, true, true, true);
    auto* content = new Content(cell);
    content->SetImageSize(1000, 1000, true, false);
    cell->SetScrolledPane(content, true);
    view->AddFirstCell(cell, true);
    return view;
}

std::vector<int32_t> ColumnWidths(CellView* view) {
    std::vector<int32_t> widths;
    for (int32_t c = 1; c <= view->columnCount; ++c) widths.push_back(view->GetColumnWidth(c));
    return widths;
}


// Each grid of the table starts 310 wide: three columns of 100 and two lines of 5. At 411 with the
// first column fixed, 411 - 10 - 100 leaves 301 for two columns: 150 each and the odd 1 to the
// second. With none fixed, 401 over three gives 133 each, and the first takes the 2 left over,
// making 135.
TEST_F(CellViews, AResizeSharesTheChangeAmongTheColumnsThatAreNotFixed) {
    struct Case {
        int32_t width;
        bool firstFixed;
        std::vector<int32_t> widths;
    } cases[] = {
        {411, true, {100, 151, 150}}, // the second column takes the remainder
        {410, true, {100, 150, 150}},
        {211, true, {100, 51, 50}},
        {411, false, {135, 133, 133}},
    };
    for (const Case& c : cases) {
        WindowView* window = OpenWindow(500, 300);
        CellView* view = MakeGrid(window, 310, 200);
        ASSERT_TRUE(view->InsertCellLine(false, 1, 100, false));
        ASSERT_TRUE(view->InsertCellLine(false, 2, 100, false));
        ASSERT_EQ(ColumnWidths(view), (std::vector<int32_t>{100, 100, 100}));
        view->FindCell(1, 1)->SetFixedWidth(c.firstFixed);
        view->SetSize(c.width, 200, false);
        EXPECT_EQ(ColumnWidths(view), c.widths) << c.width << (c.firstFixed ? " first fixed" : "");
        // The lines follow the widths.
        EXPECT_EQ(view->gridLines->GetLinePosition(false, 1), c.widths[0]);
        // A line is 5 wide and follows the column to its left. For 411 with the first column
        // fixed, the second line is at 100 + 5 + 151 = 256, and the third column runs from 261 to
        // 411.
        EXPECT_EQ(view->gridLines->GetLinePosition(false, 2), c.widths[0] + 5 + c.widths[1]);
        EXPECT_EQ(view->FindCell(3, 1)->locationH + view->FindCell(3, 1)->width, c.width);
    }
    // Every column fixed: nothing to share, and no division by nothing.
    WindowView* window = OpenWindow(500, 300);
    // 205 is two columns of 100 and a line of 5. With both columns fixed, widening to 300 must
    // leave the line at 100.
    CellView* view = MakeGrid(window, 205, 200);
    ASSERT_TRUE(view->InsertCellLine(false, 1, 100, false));
    view->FindCell(1, 1)->SetFixedWidth(true);
    view->FindCell(2, 1)->SetFixedWidth(true);
    view->SetSize(300, 200, false);
    EXPECT_EQ(view->gridLines->GetLinePosition(false, 1), 100);
}

// The rows start 100, 100 and 90 high, with lines at 100 and 205. A drag by -95 puts the second
// line at 110 and would leave the row above it only 5 high; a drag by 80 puts it at 285 and would
// leave the last row 300 - 290 = 10. Both are too little to keep a row.
TEST_F(CellViews, ALineDraggedOntoItsNeighbourGoesWithItsRow) {
    struct Case {
        int32_t drag;    // of the second row line, at 205
        int32_t rows;    // left afterwards
        std::vector<int32_t> lines;
    } cases[] = {
        {-95, 2, {100}},      // to 10 below the line above: the dragged line goes
        {-60, 3, {100, 145}}, // a plain move
        {80, 2, {100}},       // near the bottom: the last row goes
    };
    for (const Case& c : cases) {
        WindowView* window = OpenWindow(400, 360);
        CellView* view = MakeGrid(window, 300, 300);
        ASSERT_TRUE(view->InsertCellLine(true, 1, 100, false));
        ASSERT_TRUE(view->InsertCellLine(true, 2, 100, false));
        ASSERT_EQ(view->gridLines->GetLinePosition(true, 2), 205);
        // The press at 207 falls inside the second line, which covers 205 to 210.
        DragPane(view->gridLines, 50, 207, 0, c.drag);
        EXPECT_EQ(view->rowCount, c.rows) << c.drag;
        std::vector<int32_t> lines;
        for (int32_t n = 1; n <= view->gridLines->CountLines(true); ++n)
            lines.push_back(view->gridLines->GetLinePosition(true, n));
        EXPECT_EQ(lines, c.lines) << c.drag;
        // With a single column there must be as many cells as rows, so a cell left behind by a
        // removed row shows up here.
        EXPECT_EQ(int32_t(view->cells.size()), c.rows) << c.drag;
        // The last row keeps the horizontal bars.
        EXPECT_NE(view->FindCell(1, view->rowCount)->GetHorizontalScrollBar(), nullptr) << c.drag;
    }
}

TEST_F(CellViews, ADoubleClickOnAColumnLineRemovesTheColumnToItsRight) {
    WindowView* window = OpenWindow(400, 300);
    CellView* view = MakeGrid(window, 310, 200);
    ASSERT_TRUE(view->InsertCellLine(false, 1, 100, false));
    ASSERT_TRUE(view->InsertCellLine(false, 2, 100, false));
    // Both pointers are taken before the click, so the later comparisons prove that the outer
    // cells are still the same objects and that the middle one went.
    CellPane* left = view->FindCell(1, 1);
    CellPane* right = view->FindCell(3, 1);
    EventRecord twice = PressAt(102, 50, 2);
    EXPECT_TRUE(view->gridLines->HandleMouseDown(&twice));
    EXPECT_EQ(view->columnCount, 2);
    EXPECT_EQ(view->FindCell(1, 1), left);
    EXPECT_EQ(view->FindCell(2, 1), right);
    EXPECT_EQ(right->locationH, 105);
    // The right cell takes over the removed column and its line: 100 + 5 + 100 = 205.
    EXPECT_EQ(right->width, 310 - 105);
}

TEST_F(CellViews, ACellSplitsOnlyWithinItsOwnSize) {
    WindowView* window = OpenWindow(400, 300);
    CellView* view = MakeGrid(window, 300, 200);
    EXPECT_FALSE(view->InsertCellLine(true, 1, 201, false));
    EXPECT_FALSE(view->InsertCellLine(true, 2, 50, false)) << "no such row";
    EXPECT_EQ(view->rowCount, 1);
    view->FindCell(1, 1)->SetSplitMinimum(-1, 120);
    EXPECT_FALSE(view->InsertCellLine(true, 1, 100, false)) << "(200 - 5) / 2 is below the minimum";
    // -1 lifts the minimum again; with 120 still set, the split at 80 would be refused too.
    view->FindCell(1, 1)->SetSplitMinimum(-1, -1);
    EXPECT_TRUE(view->InsertCellLine(true, 1, 80, false));
    EXPECT_EQ(view->rowCount, 2);
    EXPECT_EQ(view->GetRowHeight(1), 80);
    EXPECT_EQ(view->GetRowHeight(2), 200 - 85);
    EXPECT_EQ(view->FindCell(1, 1)->GetHorizontalScrollBar(), nullptr) << "only the last row has the bar";
    EXPECT_NE(view->FindCell(1, 2)->GetHorizontalScrollBar(), nullptr);
}

TEST_F(CellViews, ClicksBetweenLinesReachTheCellUnderThePoint) {
    WindowView* window = OpenWindow(400, 300);
    CellView* view = MakeGrid(window, 310, 200);
    ASSERT_TRUE(view->InsertCellLine(false, 1, 100, false));
    ASSERT_TRUE(view->InsertCellLine(true, 1, 90, false));
    CellPane* bottomRight = view->FindCell(2, 2);
    ASSERT_NE(bottomRight, nullptr);
    struct Case {
        int32_t h, v;
        Pane* expected;
    } cases[] = {
        {50, 40, view->FindCell(1, 1)->GetScrolledPane(false)},
        {150, 150, bottomRight->GetScrolledPane(false)},
        {102, 40, view->gridLines},   // on the column line
        {50, 92, view->gridLines},    // on the row line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view->HitTest(c.h, c.v), c.expected) << c.h << "," << c.v;
        EXPECT_EQ(view->gridLines->ContainsPoint(c.h, c.v), c.expected == view->gridLines) << c.h << "," << c.v;
    }
    EXPECT_EQ(view->gridLines->FindTarget(50, 40, true), nullptr);
    EventRecord over = PressAt(102, 40, 1);
    EXPECT_EQ(view->gridLines->GetCursorAt(&over), 9010);
    view->gridLines->SetLineFixed(false, 1, true);
    EXPECT_EQ(view->gridLines->GetCursorAt(&over), 0) << "a fixed line is not dragged";
}

// A column shares one offset across and a row shares one offset down. The grid is two by two so
// that each check also has cells that must stay at 0.
TEST_F(CellViews, TheCellsOfAColumnScrollTogetherAcrossAndOfARowUpAndDown) {
    WindowView* window = OpenWindow(400, 300);
    CellView* view = MakeGrid(window, 310, 250);
    ASSERT_TRUE(view->InsertCellLine(false, 1, 150, false));
    ASSERT_TRUE(view->InsertCellLine(true, 1, 120, false));
    auto scroll = [&](int32_t c, int32_t r) { return view->FindCell(c, r)->GetScrolledPane(false); };
    // A bar of cell (1, 2) scrolls the first column across.
    view->FindCell(1, 2)->HandleMessage(nullptr, -989, 40);
    EXPECT_EQ(scroll(1, 1)->scrollX, 40);
    EXPECT_EQ(scroll(1, 2)->scrollX, 40);
    EXPECT_EQ(scroll(2, 1)->scrollX, 0);
    EXPECT_EQ(scroll(2, 2)->scrollX, 0);
    EXPECT_EQ(view->FindCell(1, 2)->GetHorizontalScrollBar()->GetValue(), 40);
    // The top row's keys scroll that row down.
    view->FindCell(1, 1)->HandleMessage(nullptr, -988, 30);
    EXPECT_EQ(scroll(1, 1)->scrollY, 30);
    EXPECT_EQ(scroll(2, 1)->scrollY, 30);
    EXPECT_EQ(scroll(1, 2)->scrollY, 0);
    // The message went to cell (1, 1), but the bar read here belongs to the last column, so the
    // bar has to follow its whole row.
    EXPECT_EQ(view->FindCell(2, 1)->GetVerticalScrollBar()->GetValue(), 30);
    GraphicsPort* port = window->PreparePort();
    ASSERT_NE(port, nullptr);
    window->Render(port);
    window->ReleasePort();
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/cell_view.png"));
}

} // namespace
