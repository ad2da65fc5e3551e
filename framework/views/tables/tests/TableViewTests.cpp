// Table views: strips, corners and boxes around the content, split boxes
// that follow their bars, and splitting, moving and removing the split.
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/WindowView.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/scrolling/ScrollBar.h"
#include "framework/views/scrolling/Scroller.h"
#include "framework/views/scrolling/SplitBox.h"
#include "framework/views/tables/TableView.h"
#include "framework/views/scrolling/tests/PointerScript.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"

#include <filesystem>
#include <string>

namespace {

using TableViews = ViewFixture;

// A content that knows which copy it is (the clone of a split keeps the
// class).
class Content : public Scroller {
public:
    using Scroller::Scroller;
    // The clone counts one up from its source, so the original is 0 and the pane a split makes
    // from it is 1. The tests use the number to tell which half's content survived. CopyFrom
    // brings over the Scroller state but knows nothing of copyNumber, so it is set here by hand.
    Pane* Clone(View* newSuperview, GraphicsPort* port) override {
        auto* copy = new Content(newSuperview);
        copy->CopyFrom(newSuperview, this, port);
        copy->copyNumber = copyNumber + 1;
        return copy;
    }
    void DrawContent(GraphicsPort* port) override {
        // The red part tells the copies apart in a rendered picture: 0 for the original, 40 for
        // its clone. The cast wraps, so from copy 7 on (280 becomes 24) the shades no longer rise.
        port->SetFillColorRGB(uint8_t(40 * copyNumber), 120, 200);
        port->PaintRect(0, 0, imageWidth, imageHeight);
        port->SetPenColorRGB(0, 0, 0);
        for (int32_t v = 0; v < imageHeight; v += 20) port->DrawLine(0, v, imageWidth, v);
    }
    int copyNumber = 0;
};

// Makes a plain pane at the origin of its superview. When it is used as a strip only its thickness
// matters, the height of a top strip or the width of a left one, because the table stretches the
// other side. That is why callers pass an arbitrary 10 there.
Pane* FixedPane(View* view, int32_t w, int32_t h) {
    RectShape frame(0, 0, w, h);
    return new Pane(view, &frame);
}

struct Made {
    TableView* table;
    Content* content;
};

// One flag switches both scroll bars and the other both split boxes. The content's image of 1000
// by 1200 is larger than the frames used here, so there is room to scroll on both axes.
Made MakeTable(View* window, const Shape* frame, bool bars = true, bool boxes = true) {
    auto* table = new TableView(window, bars, bars, boxes, boxes, frame);
    auto* content = new Content(table);
    content->SetImageSize(1000, 1200, true, false);
    table->SetScrolledPane(content, true);
    return {table, content};
}


// Where both strips meet in a shown corner, it takes its width from the left strip and its height
// from the top one, as 30 by 20 for strips of 20 and 30. With a single strip it is a square of
// that strip's thickness, unless the mode hides it: top 20 alone gives 20 by 20 in mode 0 but
// nothing in mode 1.
TEST_F(TableViews, CornersTakeTheirSizeFromTheStripsByTheirMode) {
    struct Case {
        int32_t mode, top, left; // the strips that meet at the top-left corner
        int32_t w, h;            // 0 by 0: hidden
    } cases[] = {
        {2, 20, 30, 0, 0},   // both strips: hidden
        {2, 20, 0, 20, 20},  {3, 0, 30, 30, 30}, {3, 20, 30, 0, 0},  {0, 20, 0, 20, 20}, {0, 20, 30, 30, 20},
        {1, 0, 30, 30, 30},  {1, 20, 0, 0, 0},   {4, 20, 0, 20, 20}, {4, 0, 30, 30, 30}, {4, 20, 30, 30, 20},
        {5, 20, 30, 30, 20}, {5, 20, 0, 0, 0},   {4, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        WindowView* window = OpenWindow(300, 200);
        RectShape frame(0, 0, 250, 180);
        Made m = MakeTable(window, &frame);
        if (c.top) m.table->SetTopStrip(FixedPane(m.table, 10, c.top), false);
        if (c.left) m.table->SetLeftStrip(FixedPane(m.table, c.left, 10), false);
        // The corner starts as 7 by 7, a size that no case expects, so a match below proves that
        // the layout has resized it.
        Pane* corner = FixedPane(m.table, 7, 7);
        m.table->SetTopLeftCorner(corner, false);
        m.table->SetCornerMode(TableView::kTopLeft, c.mode);
        m.table->Layout(false);
        std::string label = "mode " + std::to_string(c.mode) + " top " + std::to_string(c.top) + " left " +
                            std::to_string(c.left);
        EXPECT_EQ(corner->width, c.w) << label;
        EXPECT_EQ(corner->height, c.h) << label;
        // A hidden corner is parked at -1000 as well as shrunk to nothing. A shown one sits at the
        // left edge, whichever strip gave it its size.
        EXPECT_EQ(corner->locationH, c.w ? 0 : -1000) << label;
        // The content starts after the strips.
        EXPECT_EQ(m.content->locationH, c.left) << label;
        // This holds for hidden corners too: a mode changes the corner alone and never gives the
        // strips' space back to the content.
        EXPECT_EQ(m.content->locationV, c.top) << label;
    }
}

TEST_F(TableViews, EachCornerSitsInItsOwnCornerAndTheStripsSpanBetween) {
    WindowView* window = OpenWindow(400, 300);
    RectShape frame(0, 0, 300, 200);
    // Without split boxes the bars take a plain 16 pixels from the right and the bottom, which
    // keeps the sums below simple.
    Made m = MakeTable(window, &frame, true, false);
    TableView* t = m.table;
    Pane* top = FixedPane(t, 10, 20);
    Pane* left = FixedPane(t, 30, 10);
    Pane* bottom = FixedPane(t, 10, 12);
    Pane* right = FixedPane(t, 14, 10);
    t->SetTopStrip(top, false);
    t->SetLeftStrip(left, false);
    t->SetBottomStrip(bottom, false);
    t->SetRightStrip(right, false);
    // All four start as 1 by 1, so the sizes expected below can only come from the strips that
    // meet at each corner.
    Pane* corners[4] = {FixedPane(t, 1, 1), FixedPane(t, 1, 1), FixedPane(t, 1, 1), FixedPane(t, 1, 1)};
    t->SetTopLeftCorner(corners[0], false);
    t->SetTopRightCorner(corners[1], false);
    t->SetBottomLeftCorner(corners[2], false);
    // This last attachment passes true where the earlier ones pass false, and no Layout call
    // follows. The geometry checked below therefore has to be in place when this call returns.
    t->SetBottomRightCorner(corners[3], true);
    struct Expected {
        int32_t h, v, w, ht;
    } expected[4] = {{0, 0, 30, 20}, {300 - 14, 0, 14, 20}, {0, 200 - 12, 30, 12}, {300 - 14, 200 - 12, 14, 12}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(corners[i]->locationH, expected[i].h) << i;
        EXPECT_EQ(corners[i]->locationV, expected[i].v) << i;
        EXPECT_EQ(corners[i]->width, expected[i].w) << i;
        EXPECT_EQ(corners[i]->height, expected[i].ht) << i;
    }
    // Content: 300 - 16 - 14 - 30 by 200 - 16 - 12 - 20.
    EXPECT_EQ(m.content->width, 240);
    EXPECT_EQ(m.content->height, 152);
    EXPECT_EQ(top->locationH, 30);
    // A strip is exactly as long as the content beside it, here 240, and leaves out both the
    // corners and the scroll bar.
    EXPECT_EQ(top->width, 300 - 16 - 14 - 30);
    EXPECT_EQ(bottom->locationV, 20 + 152);
    EXPECT_EQ(left->locationV, 20);
    EXPECT_EQ(left->height, 200 - 16 - 12 - 20);
    EXPECT_EQ(right->locationH, 30 + 240);
}

// The strips here are Scrollers rather than fixed panes, so the table can give them an image to
// scroll. Columns must move sideways only and rows up and down only.
TEST_F(TableViews, ScrollingStripsFollowTheContentOnTheirOwnAxis) {
    WindowView* window = OpenWindow(400, 300);
    RectShape frame(0, 0, 300, 200);
    Made m = MakeTable(window, &frame, true, false);
    auto* columns = new Scroller(m.table);
    columns->SetSize(10, 18, false);
    auto* rows = new Scroller(m.table);
    rows->SetSize(40, 10, false);
    m.table->SetTopStrip(columns, false);
    m.table->SetLeftStrip(rows, true);
    // The strip takes over the content's image size along the axis it shares with it. Without that
    // it would have no range of its own to follow the content's scrolling.
    EXPECT_EQ(columns->imageWidth, 1000);
    EXPECT_EQ(rows->imageHeight, 1200);
    // The second round goes on from where the first stopped, with nothing reset in between. The
    // offsets add up to 2 * 30 = 60 and 2 * 50 = 100, which the checks after the loop use to prove
    // that both ways of scrolling really moved the content.
    for (bool buffered : {false, true}) {
        m.table->SetBufferedScrolling(buffered);
        m.table->ScrollBy(30, 0, true);
        m.table->ScrollBy(0, 50, true);
        EXPECT_EQ(columns->scrollX, m.content->scrollX) << buffered;
        EXPECT_EQ(columns->scrollY, 0) << buffered;
        EXPECT_EQ(rows->scrollY, m.content->scrollY) << buffered;
        EXPECT_EQ(rows->scrollX, 0) << buffered;
    }
    EXPECT_EQ(m.content->scrollX, 60);
    EXPECT_EQ(m.content->scrollY, 100);
}

TEST_F(TableViews, ASplitBoxWaitsForItsScrollBar) {
    WindowView* window = OpenWindow(300, 200);
    RectShape frame(0, 0, 250, 180);
    // Boxes are asked for but bars are not. The table has to remember the wish, since the boxes
    // appear later without being asked for again.
    Made m = MakeTable(window, &frame, false, true);
    EXPECT_EQ(m.table->verticalSplitBox, nullptr);
    EXPECT_EQ(m.table->horizontalSplitBox, nullptr);
    m.table->SetVerticalScrollBar(true, true);
    ASSERT_NE(m.table->verticalSplitBox, nullptr);
    EXPECT_TRUE(m.table->verticalSplitBox->vertical);
    EXPECT_EQ(m.table->horizontalSplitBox, nullptr);
    // The box lies above the bar, 5 pixels high.
    EXPECT_EQ(m.table->verticalSplitBox->locationV, 0);
    EXPECT_EQ(m.table->verticalSplitBox->height, 5);
    // The bar gives up its first 5 pixels to the box, so the two never overlap.
    EXPECT_EQ(m.table->GetVerticalScrollBar()->locationV, 5);
    m.table->SetVerticalScrollBar(false, true);
    EXPECT_EQ(m.table->verticalSplitBox, nullptr) << "the box goes with its bar";
    // A minimum of at least half the view hides the box.
    m.table->SetHorizontalScrollBar(true, true);
    ASSERT_NE(m.table->horizontalSplitBox, nullptr);
    // The frame is 250 wide, so 125 is exactly half of it. Two halves of 125 and a splitter of 5
    // would need 255 pixels, so no split could keep the minimum.
    m.table->SetSplitMinimum(125, -1);
    m.table->Layout(false);
    EXPECT_EQ(m.table->horizontalSplitBox->width, 0);
    // With the box at zero width the bar takes its place back and starts at 0 again.
    EXPECT_EQ(m.table->GetHorizontalScrollBar()->locationH, 0);
}

// Orientation 1 puts the halves one above the other, 0 side by side. The position is clamped so
// that both halves keep the minimum: 10 is raised to 40, and 280 is lowered to 300 - 40 - 5 = 255,
// which leaves the second half 300 - 255 - 5 = 40.
TEST_F(TableViews, ASplitShowsTheContentTwiceAndKeepsItsMinimum) {
    struct Case {
        int32_t orientation, minimum, position, expected;
    } cases[] = {
        {1, -1, 80, 80}, {1, 40, 10, 40}, {1, 40, 280, 300 - 40 - 5}, {0, 30, 5, 30}, {0, -1, 120, 120},
    };
    for (const Case& c : cases) {
        WindowView* window = OpenWindow(400, 320);
        RectShape frame(0, 0, 360, 300);
        Made m = MakeTable(window, &frame);
        if (c.orientation) m.table->SetSplitMinimum(-1, c.minimum);
        else m.table->SetSplitMinimum(c.minimum, -1);
        ASSERT_TRUE(m.table->Split(c.orientation, c.position)) << c.position;
        TableView* first = m.table->firstHalf;
        TableView* second = m.table->secondHalf;
        ASSERT_NE(second, nullptr);
        bool rows = c.orientation == 1;
        EXPECT_EQ(rows ? first->height : first->width, c.expected) << c.position;
        // The splitter is 5 pixels thick and lies between the halves, so first half, splitter and
        // second half add up to the whole frame: 80 + 5 + 215 = 300 in the first case.
        EXPECT_EQ(rows ? m.table->splitter->locationV : m.table->splitter->locationH, c.expected);
        EXPECT_EQ(rows ? second->locationV : second->locationH, c.expected + 5);
        EXPECT_EQ(rows ? second->height : second->width, (rows ? 300 : 360) - c.expected - 5);
        EXPECT_EQ(first->GetScrolledPane(false), m.content) << "the content moved into the first half";
        // The split table still answers with its original content, so callers that hold only the
        // outer table need not know about the halves.
        EXPECT_EQ(m.table->GetScrolledPane(false), m.content);
        // The cast holds because Content::Clone makes another Content. A copy number of 1 shows
        // that the second half was filled by one cloning of the original.
        EXPECT_EQ(static_cast<Content*>(second->GetScrolledPane(false))->copyNumber, 1);
        // The clone is scrolled by the size of the first half. The splitter's 5 pixels are not
        // added: a split at 80 starts the second half at 80 in the image, not at 85.
        EXPECT_EQ(rows ? second->GetScrolledPane(false)->scrollY : second->GetScrolledPane(false)->scrollX,
                  c.expected);
        EXPECT_EQ(second->GetScrolledPane(true), m.content) << "asked through the owner";
        EXPECT_FALSE(m.table->Split(c.orientation, 50)) << "already split";
    }
}

// Dropping the splitter near an edge removes the half that has become too small. At 10 from the
// top the first half goes and the clone stays; at 300 - 10 - 5 = 285 the second half goes and the
// original stays.
TEST_F(TableViews, TheSplitterMovesGoesAtTheEdgesAndADoubleClickKeepsTheSecondHalf) {
    struct Case {
        const char* name;
        int32_t drag; // from the splitter's place at 100
        bool split;   // still split afterwards
        int keptCopy; // the copy number of the content kept
    } cases[] = {
        {"down by 40", 40, true, 0},
        {"to 10 from the top", -90, false, 1},
        {"to 10 from the bottom", 300 - 10 - 5 - 100, false, 0},
    };
    for (const Case& c : cases) {
        WindowView* window = OpenWindow(400, 320);
        RectShape frame(0, 0, 360, 300);
        Made m = MakeTable(window, &frame);
        ASSERT_TRUE(m.table->Split(1, 100));
        DragPane(m.table->splitter, 50, 2, 0, c.drag);
        EXPECT_EQ(m.table->IsSplit(), c.split) << c.name;
        if (c.split) {
            EXPECT_EQ(m.table->firstHalf->height, 140) << c.name;
            EXPECT_EQ(m.table->secondHalf->locationV, 145) << c.name;
            EXPECT_EQ(m.table->secondHalf->height, 300 - 145) << c.name;
        } else {
            auto* kept = static_cast<Content*>(m.table->GetScrolledPane(false));
            ASSERT_NE(kept, nullptr) << c.name;
            EXPECT_EQ(kept->copyNumber, c.keptCopy) << c.name;
            // The kept content has to move out of its half and back under the table, since the
            // halves do not outlive the split.
            EXPECT_EQ(kept->superview, m.table) << c.name;
            EXPECT_EQ(m.table->CountSubviews(), 5) << "content, two bars, two split boxes: " << c.name;
            // The bar must drive the table itself again. A bar still pointing to a removed half
            // would scroll a view that is no longer there.
            EXPECT_EQ(m.table->GetVerticalScrollBar()->scrollingView, m.table) << c.name;
        }
    }
    WindowView* window = OpenWindow(400, 320);
    RectShape frame(0, 0, 360, 300);
    Made m = MakeTable(window, &frame);
    ASSERT_TRUE(m.table->Split(0, 150));
    // The splitter of a side-by-side split is a tall bar 5 pixels wide, so the press lies 2 pixels
    // in. The last argument makes it a double click.
    EventRecord twice = PressAt(2, 50, 2);
    m.table->splitter->HandleMouseDown(&twice);
    EXPECT_FALSE(m.table->IsSplit());
    auto* kept = static_cast<Content*>(m.table->GetScrolledPane(false));
    EXPECT_EQ(kept->copyNumber, 1);
    EXPECT_EQ(kept->scrollX, 150) << "the second half's place in the content";
    // The kept half fills the full frame again: 360 less the 16 of the vertical bar.
    EXPECT_EQ(kept->width, 360 - 16);
}

TEST_F(TableViews, DraggingASplitBoxSplitsTheViewThere) {
    WindowView* window = OpenWindow(400, 320);
    RectShape frame(0, 0, 360, 300);
    Made m = MakeTable(window, &frame);
    auto* columns = new Scroller(m.table);
    columns->SetSize(10, 18, false);
    m.table->SetTopStrip(columns, false);
    m.table->SetLeftStrip(FixedPane(m.table, 24, 10), false);
    m.table->SetTopLeftCorner(FixedPane(m.table, 1, 1), true);
    SplitBox* box = m.table->verticalSplitBox;
    ASSERT_NE(box, nullptr);
    // The box pointer stays good for the second drag only because this short one does not split
    // the table.
    DragPane(box, 8, 2, 0, 4);
    EXPECT_FALSE(m.table->IsSplit()) << "5 pixels or less do nothing";
    // The box lies at the top of the table, so the distance dragged is also the split position,
    // and the first half comes out 120 high.
    DragPane(box, 8, 2, 0, 120);
    ASSERT_TRUE(m.table->IsSplit());
    EXPECT_EQ(m.table->splitOrientation, 1);
    EXPECT_EQ(m.table->firstHalf->height, 120);
    // Each half has its own bars and boxes.
    EXPECT_NE(m.table->secondHalf->GetVerticalScrollBar(), nullptr);
    EXPECT_NE(m.table->secondHalf->verticalSplitBox, nullptr);
    // And its own strips, the columns scrolling with its content.
    TableView* second = m.table->secondHalf;
    Pane* copiedColumns = second->GetAttached(TableView::kTopStrip);
    ASSERT_NE(copiedColumns, nullptr);
    EXPECT_NE(copiedColumns, columns);
    // The corner was made 1 wide. Its 24 comes from the copied left strip, so the second half has
    // run its own layout over its copies.
    EXPECT_EQ(second->GetAttached(TableView::kTopLeftCorner)->width, 24);
    second->ScrollBy(40, 0, true);
    EXPECT_EQ(copiedColumns->scrollX, second->GetScrolledPane(false)->scrollX);
    // The first half's columns stay put, which shows that the halves scroll sideways independently
    // and the copied strip is tied to the second content alone.
    EXPECT_EQ(columns->scrollX, 0);
    // The drawing has to be finished and the port released before the picture is read back from
    // the window. The directory is made first because it may not exist yet.
    GraphicsPort* port = window->PreparePort();
    ASSERT_NE(port, nullptr);
    window->Render(port);
    window->ReleasePort();
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/table_view_split.png"));
}

} // namespace
