// The cell grid control: the wrapping layout, clicks, keys, messages to the
// supervisor and scrolling an item into view.
#include "framework/foundation/LinkedList.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/grid/CellGridControl.h"
#include "framework/views/grid/tests/GridFixture.h"
#include "framework/views/scrolling/ScrollingView.h"

namespace {

// The control is given these codes when it is built, and sends them to its supervisor for a
// changed current item and for an opened one.
constexpr int32_t kSelected = 7001, kOpened = 7002;

// Items drawn as a white cell with a black frame, the current one black.
class Thumbnails : public CellGridControl {
public:
    using CellGridControl::CellGridControl;
    // Logs each draw before painting, so a test can check which items were drawn and in what
    // order. The current item's middle comes out black and the others' white, which the pixel
    // checks at a cell's centre rely on.
    void DrawItem(GraphicsPort* port, const void* item, bool isCurrent, bool single) override {
        drawn.push_back(int32_t(ItemValue(item)));
        singles += single;
        port->SetPenColor(10);
        if (isCurrent) {
            port->SetFillColor(10);
            port->PaintRect(2, 2, cellWidth - 4, cellHeight - 4);
        } else {
            port->EraseRect(2, 2, cellWidth - 4, cellHeight - 4);
        }
        port->FrameRect(1, 1, cellWidth - 2, cellHeight - 2);
    }
    std::vector<int32_t> drawn;
    int singles = 0;
};

// The supervisor: a scrolling view that hears the control's messages.
class Browser : public ScrollingView {
public:
    using ScrollingView::ScrollingView;
    // Records the control's two codes in order of arrival and leaves other codes to the base
    // class. The argument is the item's 1-based index, or 0 when no item is current.
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override {
        if (code == kSelected || code == kOpened) {
            heard.push_back({code, int32_t(argument)});
            return true;
        }
        return ScrollingView::HandleMessage(sender, code, argument);
    }
    std::vector<std::pair<int32_t, int32_t>> heard;
};

class CellGrids : public GridFixture {
protected:
    // The control is given the list by pointer, so the list is deleted only after the base
    // teardown has run.
    void TearDown() override {
        GridFixture::TearDown();
        delete items;
    }
    // Each item's value equals its 1-based index, so the tests can compare values and indexes
    // directly.
    void Make(int32_t width, int32_t height, int32_t count, int32_t cellWidth = 100, int32_t cellHeight = 80) {
        window = OpenWindow(width + 40, height + 40);
        RectShape frame(0, 0, width, height);
        browser = new Browser(window, false, false, &frame);
        items = new LinkedList(-1);
        for (int32_t i = 1; i <= count; ++i) items->AddLastValue(i);
        control = new Thumbnails(browser, cellWidth, cellHeight, items, kSelected, kOpened);
        browser->SetScrolledPane(control, true);
    }
    // Hands the key straight to the control instead of going through the window. The result is 0
    // when the control took the key and 1 when it passes it on.
    int32_t Key(uint16_t code, bool shift = false) {
        KeyEvent key(0, code, false, false, shift);
        return control->HandleKeyDown(&key);
    }

    Browser* browser = nullptr;
    Thumbnails* control = nullptr;
    LinkedList* items = nullptr;
};

TEST_F(CellGrids, ItemsWrapIntoRowsAndAClickOutsideClearsTheCurrentItem) {
    Make(250, 200, 5);
    int32_t rows, perRow;
    control->GetLayout(&rows, &perRow);
    // 250 / 100 leaves room for two whole columns, five items then need three rows, and 3 * 80
    // gives the image height of 240.
    EXPECT_EQ(perRow, 2);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(control->imageHeight, 240);
    control->SetItemsAndSelectFirst(items);
    EXPECT_EQ(control->GetCurrentIndex(), 1);
    // Through the window: item 4 is the second of the second row.
    int32_t h, v;
    control->GetLocation(&h, &v);
    // Column 2 spans x 100 to 199 and row 2 spans y 80 to 159, so (150, 100) gives index (2 - 1) *
    // 2 + 2 = 4.
    Click(h + 150, v + 100);
    EXPECT_EQ(control->GetCurrentIndex(), 4);
    EXPECT_EQ(ItemValue(control->GetCurrentItem()), 4);
    Click(h + 210, v + 10);
    EXPECT_EQ(control->GetCurrentIndex(), 0) << "x 210 lies beyond the second column";
    // The whole log is compared, so this also shows that SetItemsAndSelectFirst made item 1
    // current without sending a message.
    EXPECT_EQ(browser->heard, (std::vector<std::pair<int32_t, int32_t>>{{kSelected, 4}, {kSelected, 0}}));
    // With the flag clear a click outside changes nothing.
    control->SelectCell(2, false);
    control->SetClickOutsideClears(false);
    Click(h + 210, v + 10);
    EXPECT_EQ(control->GetCurrentIndex(), 2);
}

TEST_F(CellGrids, KeysMoveTheCurrentItemWithinTheItems) {
    // Three items fit in a row, so item 5 is in the middle of row 2 and item 7 is alone in row 3.
    // Up gives 5 - 3 = 2. Down would give 8, past the end, so the current item stays at 5, whereas
    // Page Down stops at the last item and Page Up at the first.
    Make(300, 200, 7);
    struct Case {
        uint16_t key;
        bool shift;
        int32_t to;
        int32_t answer;
    } cases[] = {
        {kKeyUpArrow, false, 2, 0},   {kKeyDownArrow, false, 5, 0}, {kKeyPageDown, false, 7, 0},
        {kKeyPageUp, false, 1, 0},    {kKeyLeftArrow, false, 4, 0}, {kKeyRightArrow, false, 6, 0},
        {kKeyTab, true, 4, 0},        {kKeyTab, false, 6, 0},       {kKeyReturn, false, 5, 0},
        {kKeyHome, false, 5, 1},
    };
    for (const Case& c : cases) {
        // Starting from item 5 each time makes the cases independent, but the check after the loop
        // needs Return to be the last case that sends a message.
        control->SelectCell(5, false);
        EXPECT_EQ(Key(c.key, c.shift), c.answer) << c.key;
        EXPECT_EQ(control->GetCurrentIndex(), c.to) << c.key;
    }
    EXPECT_EQ(browser->heard.back(), std::make_pair(kOpened, 5)) << "Return opens the current item";
    control->doubleClickMessage = 0;
    EXPECT_EQ(Key(kKeyReturn), 1) << "passed on without a double-click message";
    control->SetItems(nullptr);
    EXPECT_EQ(Key(kKeyHome), 0) << "without items every key is swallowed";
}

TEST_F(CellGrids, TheCurrentItemIsRedrawnAloneWhenItChanges) {
    Make(300, 200, 7);
    // The full draw comes first and its log is cleared, so what is logged afterwards comes from
    // the selection change alone.
    RenderWindow();
    int32_t h, v;
    control->GetLocation(&h, &v);
    EXPECT_EQ(PixelAt(h + 50, v + 40), 0xFFFFFFu);
    control->drawn.clear();
    control->SelectCell(1, false);
    EXPECT_EQ(control->drawn, std::vector<int32_t>{1});
    // The counter is not reset with the log, so 1 also means that the full draw passed false for
    // every item.
    EXPECT_EQ(control->singles, 1);
    EXPECT_EQ(PixelAt(h + 50, v + 40), 0u);
    Key(kKeyRightArrow);
    // The log still holds the 1 from SelectCell. The key then redraws item 1 as no longer current,
    // followed by item 2 as the current one.
    EXPECT_EQ(control->drawn, (std::vector<int32_t>{1, 1, 2}));
    EXPECT_EQ(PixelAt(h + 50, v + 40), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(h + 150, v + 40), 0u);
}

TEST_F(CellGrids, ANarrowViewStillShowsOneItemPerRowAndSizesStayAboveZero) {
    Make(50, 200, 3);
    int32_t rows, perRow;
    control->GetLayout(&rows, &perRow);
    // 50 / 100 is 0, which the layout raises to one item per row.
    EXPECT_EQ(std::make_pair(rows, perRow), std::make_pair(3, 1));
    control->SetCellSize(0, 0);
    EXPECT_EQ(std::make_pair(control->GetCellWidth(), control->GetCellHeight()), std::make_pair(1, 1));
    control->GetLayout(&rows, &perRow);
    EXPECT_EQ(perRow, 50);
    control->SetItems(nullptr);
    control->GetLayout(&rows, &perRow);
    // Without items the layout is one by one, even though 50 cells would fit across.
    EXPECT_EQ(std::make_pair(rows, perRow), std::make_pair(1, 1));
}

TEST_F(CellGrids, SelectingAnItemOutOfViewScrollsJustFarEnough) {
    Make(300, 200, 30);
    // The scroll positions below are worked out from this height, so the test stops here if it
    // differs.
    ASSERT_EQ(control->height, 200);
    control->SelectCell(13, true);
    // The offset is 400 - 200 = 200, the smallest that shows all of row 5.
    EXPECT_EQ(control->scrollY, 200) << "row 5 ends at 400, the bottom of the view";
    control->SelectCell(4, true);
    EXPECT_EQ(control->scrollY, 80) << "row 2 starts at the top";
    // A page is three whole rows, 3 * 80, although the view is only 200 high.
    EXPECT_EQ(control->GetVerticalPageStep(false), 240);
    EXPECT_EQ(control->GetVerticalLineStep(false), 80);
}

} // namespace
