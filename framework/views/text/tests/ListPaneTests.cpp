// List panes: rows found from clicks and keys, the selection and
// double-click messages, the check list's boxes and columns, deferred
// layout, a line step that draws only the rows it uncovers, and a drawn
// check list saved as PNG.
#include "framework/views/text/ListPanes.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSelected = 700;
constexpr int32_t kOpened = 701;

// Records the list's messages.
class ListHost : public View {
public:
    explicit ListHost(View* superview) : View(superview, nullptr) {}
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override {
        if (code == kSelected || code == kOpened) {
            messages.push_back({code, reinterpret_cast<DynamicArray*>(argument)});
            return true;
        }
        return View::HandleMessage(sender, code, argument);
    }
    std::vector<std::pair<int32_t, DynamicArray*>> messages;
};

// Counts the layouts that get past the hold.
class CountingList : public CheckListPane {
public:
    using CheckListPane::CheckListPane;
    int layouts = 0;

protected:
    void Layout() override {
        if (holdCount == 0) ++layouts;
        CheckListPane::Layout();
    }
};

ObjectArray* Names(int n) {
    auto* names = new ObjectArray(0);
    for (int i = 1; i <= n; ++i) {
        UnicodeString255 name(("Item " + std::to_string(i)).c_str());
        names->AppendString(&name, false);
    }
    return names;
}

class ListPanes : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        window = OpenWindow(300, 200);
        host = new ListHost(window);
        numbers = new LongArray(0);
        for (int i = 1; i <= 10; ++i) numbers->AppendLong(i * 100, false);
        names = Names(10);
        checks = new BitArray(10);
    }
    void TearDown() override {
        SetDrawingRecording(false);
        ClearDrawingLog();
        // The panes go with their window, before the arrays they show.
        ViewFixture::TearDown();
        delete numbers;
        delete names;
        delete checks;
    }
    ListPane* MakeList(int32_t selection, int32_t doubleClick, int32_t height = 70) {
        auto* list = new ListPane(host, selection, doubleClick);
        list->SetSize(200, height, false);
        list->AddColumn(numbers, 60, false);
        list->AddColumn(names, 140, true);
        return list;
    }
    static int32_t Key(Pane* pane, uint16_t code, char16_t character = 0) {
        KeyEvent key(character, code, false, false, false);
        return pane->HandleKeyDown(&key);
    }
    static bool Click(Pane* pane, int32_t h, int32_t v, int16_t clicks = 1) {
        EventRecord press = Press(h, v);
        press.clickCount = clicks;
        return pane->HandleMouseDown(&press);
    }

    WindowView* window = nullptr;
    ListHost* host = nullptr;
    LongArray* numbers = nullptr;
    ObjectArray* names = nullptr;
    BitArray* checks = nullptr;
};

} // namespace

TEST_F(ListPanes, AClickSelectsTheRowUnderItInEveryColumn) {
    ListPane* list = MakeList(kSelected, kOpened);
    EXPECT_EQ(list->GetRowHeight(), 14);
    EXPECT_EQ(list->GetImageHeight(), 140);
    struct Case {
        int32_t h, v, row;
        DynamicArray* column;
        size_t messages;
    } cases[] = {
        {0, 30, 3, numbers, 1},     // the very first pixel column is the first column's
        {59, 30, 3, numbers, 1},    // the same row again: no message
        {60, 0, 1, names, 2},       // the second column from its first pixel
        {250, 139, 10, nullptr, 3}, // right of the columns: no current column
        {10, 500, 10, numbers, 4},  // below the rows: clamped to the count (a new row asked)
        {10, 139, 10, numbers, 4},  // the last row again: no message
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Click(list, c.h, c.v));
        EXPECT_EQ(numbers->GetCurrentIndex(), c.row) << c.h << "," << c.v;
        EXPECT_EQ(names->GetCurrentIndex(), c.row);
        EXPECT_EQ(list->currentColumn, c.column);
        EXPECT_EQ(host->messages.size(), c.messages);
    }
    EXPECT_EQ(host->messages[1].second, names);
    // A double click with a message sends it and changes nothing.
    EXPECT_TRUE(Click(list, 10, 5, 2));
    EXPECT_EQ(numbers->GetCurrentIndex(), 10);
    ASSERT_EQ(host->messages.size(), 5u);
    EXPECT_EQ(host->messages[4].first, kOpened);
    // Without a double-click message it is an ordinary click.
    ListPane* plain = MakeList(0, 0);
    EXPECT_TRUE(Click(plain, 10, 20, 2));
    EXPECT_EQ(numbers->GetCurrentIndex(), 2);
    // A pane without columns takes the click and does nothing.
    ListPane empty(host, kSelected, kOpened);
    size_t before = host->messages.size();
    EXPECT_TRUE(Click(&empty, 5, 5));
    EXPECT_EQ(host->messages.size(), before);
}

TEST_F(ListPanes, ArrowsMoveWithinTheRowsAndReturnIsLeftToTheOwnerWithoutAMessage) {
    ListPane* list = MakeList(kSelected, 0);
    list->SelectRow(1);
    struct Case {
        uint16_t key;
        int32_t answer, row;
        size_t messages;
    } cases[] = {
        {kKeyUpArrow, 0, 1, 0},   {kKeyDownArrow, 0, 2, 1}, {kKeyUpArrow, 0, 1, 2},
        {kKeyReturn, 1, 1, 2},    {kKeyEnter, 1, 1, 2},     {'a', 1, 1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Key(list, c.key), c.answer) << c.key;
        EXPECT_EQ(numbers->GetCurrentIndex(), c.row) << c.key;
        EXPECT_EQ(host->messages.size(), c.messages) << c.key;
    }
    list->SelectRow(10);
    EXPECT_EQ(Key(list, kKeyDownArrow), 0);
    EXPECT_EQ(numbers->GetCurrentIndex(), 10);
    EXPECT_EQ(host->messages.size(), 2u);

    ListPane* opening = MakeList(0, kOpened);
    EXPECT_EQ(Key(opening, kKeyReturn), 0);
    EXPECT_EQ(Key(opening, kKeyEnter), 0);
    ASSERT_EQ(host->messages.size(), 4u);
    EXPECT_EQ(host->messages[3].first, kOpened);
    EXPECT_EQ(host->messages[3].second, numbers);
    // With no column the arrows are still taken.
    ListPane empty(host, kSelected, 0);
    EXPECT_EQ(Key(&empty, kKeyDownArrow), 0);
}

TEST_F(ListPanes, SelectingARowOutOfViewScrollsItIn) {
    ListPane* list = MakeList(kSelected, 0, 70);
    struct Case {
        int32_t row, scroll;
    } cases[] = {{5, 0}, {6, 14}, {10, 70}, {8, 70}, {2, 14}, {1, 0}};
    for (const Case& c : cases) {
        list->SelectRow(c.row);
        EXPECT_EQ(list->scrollY, c.scroll) << c.row;
    }
    // Clicks are in scrolled coordinates: row 6 at the top of the view.
    list->SelectRow(10);
    EXPECT_TRUE(Click(list, 5, 70));
    EXPECT_EQ(numbers->GetCurrentIndex(), 6);
}

TEST_F(ListPanes, ARowHeightOfZeroIsKeptAtOne) {
    ListPane* list = MakeList(kSelected, 0);
    for (int32_t height : {0, -20}) {
        list->SetRowHeight(height);
        EXPECT_EQ(list->GetRowHeight(), 1);
        EXPECT_EQ(list->GetImageHeight(), 10);
        EXPECT_TRUE(Click(list, 5, 4));
        EXPECT_EQ(numbers->GetCurrentIndex(), 5);
        window->Render(window->PreparePort());
        window->ReleasePort();
    }
    list->SetRowHeight(20);
    EXPECT_EQ(list->GetImageHeight(), 200);
}

TEST_F(ListPanes, TheCheckListGivesItsTextColumnTheRestOfThePane) {
    auto* list = new CountingList(host, kSelected, 0);
    list->SetSize(200, 100, false);
    list->layouts = 0;
    list->SetColumns(checks, names);
    EXPECT_EQ(list->layouts, 1) << "the columns are laid out once, at the end";
    ASSERT_EQ(list->CountColumns(), 2);
    EXPECT_EQ(list->GetColumnWidth(1), 20);
    EXPECT_EQ(list->GetColumnWidth(2), 180);
    list->SetSize(250, 100, false);
    EXPECT_EQ(list->GetColumnWidth(2), 230);
    list->SetSize(120, 100, false);
    EXPECT_EQ(list->GetColumnWidth(2), 100);

    // Nested updates lay out once, when the last one ends.
    list->layouts = 0;
    list->BeginUpdate();
    list->BeginUpdate();
    list->SetRowHeight(20);
    list->RemoveColumn(names);
    list->AddColumn(numbers, 40, false);
    list->EndUpdate();
    EXPECT_EQ(list->layouts, 0);
    EXPECT_EQ(list->GetImageHeight(), 140) << "still the old layout";
    list->EndUpdate();
    EXPECT_EQ(list->layouts, 1);
    EXPECT_EQ(list->GetImageHeight(), 200);
    EXPECT_EQ(list->GetColumnArray(2), numbers);
    EXPECT_EQ(list->GetColumnArray(3), nullptr);
    list->EndUpdate(); // unbalanced: nothing
    EXPECT_EQ(list->holdCount, 0);
}

TEST_F(ListPanes, SpaceAndClicksOnTheBoxesToggleThem) {
    auto* list = new CheckListPane(host, kSelected, 0);
    list->SetSize(200, 100, false);
    list->SetColumns(checks, names);
    // Space with no current row changes nothing but is taken.
    EXPECT_EQ(Key(list, kKeySpace, ' '), 0);
    EXPECT_TRUE(host->messages.empty());
    for (int i = 1; i <= 10; ++i) EXPECT_FALSE(checks->GetBoolean(i));
    list->SelectRow(2);
    EXPECT_EQ(Key(list, kKeySpace, ' '), 0);
    EXPECT_TRUE(checks->GetBoolean(2));
    ASSERT_EQ(host->messages.size(), 1u);
    EXPECT_EQ(host->messages[0].second, checks);
    // A click on the box column toggles its row even when it is current
    // already; a click on the text only selects.
    EXPECT_TRUE(Click(list, 5, 16));
    EXPECT_FALSE(checks->GetBoolean(2));
    EXPECT_EQ(host->messages.size(), 2u);
    EXPECT_TRUE(Click(list, 50, 16));
    EXPECT_FALSE(checks->GetBoolean(2));
    EXPECT_EQ(host->messages.size(), 2u);
    EXPECT_TRUE(Click(list, 5, 44));
    EXPECT_TRUE(checks->GetBoolean(4));
    EXPECT_EQ(names->GetCurrentIndex(), 4);
    // Other keys go to the list.
    EXPECT_EQ(Key(list, kKeyDownArrow), 0);
    EXPECT_EQ(checks->GetCurrentIndex(), 5);
}

TEST_F(ListPanes, ACheckListDrawsItsBoxesAndTheCurrentRowSavedAsPng) {
    // The looks draw their check boxes from the shipped icons.
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ToolboxResourceFile* savedApp = GetFoundationGlobals().appResourceFile;
    GetFoundationGlobals().appResourceFile = &shipped;
    auto* list = new CheckListPane(host, kSelected, 0);
    list->MoveTo(10, 10, false);
    list->SetSize(200, 100, false);
    list->SetColumns(checks, names);
    checks->SetBoolean(1, 1);
    checks->SetBoolean(1, 3);
    list->SelectRow(3);
    GraphicsPort* port = window->PreparePort();
    ClearDrawingLog();
    SetDrawingRecording(true);
    window->Render(port);
    SetDrawingRecording(false);
    // Rows 1 to 8 are in view (100 pixels of 14): each shows its name.
    int shown = 0;
    for (const std::string& line : DrawingLog())
        if (line.rfind("TextOut", 0) == 0 && line.find("Item ") != std::string::npos) ++shown;
    EXPECT_EQ(shown, 8);
    // The current row is drawn highlighted: its middle differs from a plain row's.
    Surface* pixels = TbxPortSurface(window->GetWindow());
    int32_t textX = list->x + 20 + 100;
    uint32_t current = pixels->At(textX, list->y + 14 * 2 + 1) & 0xFFFFFF;
    uint32_t plain = pixels->At(textX, list->y + 14 * 4 + 1) & 0xFFFFFF;
    EXPECT_NE(current, plain);
    // Checked and unchecked boxes differ.
    auto box = [&](int row) {
        std::vector<uint32_t> cells;
        for (int v = 0; v < 14; ++v)
            for (int h = 0; h < 20; ++h) cells.push_back(pixels->At(list->x + h, list->y + 14 * (row - 1) + v));
        return cells;
    };
    EXPECT_EQ(box(1), box(3));
    EXPECT_NE(box(1), box(2));
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/check-list.png"));
    window->ReleasePort();
    GetFoundationGlobals().appResourceFile = savedApp;
}

TEST_F(ListPanes, ALineStepMovesThePixelsAndDrawsOnlyTheRowsItUncovers) {
    ListPane* list = MakeList(0, 0, 70);
    list->MoveTo(10, 10, false);
    list->SelectRow(2);
    GraphicsPort* port = window->PreparePort();
    ASSERT_NE(port, nullptr);
    port->OffsetOrigin(list->locationH, list->locationV);
    auto render = [&] {
        ClearDrawingLog();
        SetDrawingRecording(true);
        list->Render(port);
        SetDrawingRecording(false);
        return DrawingLog();
    };
    auto texts = [](const std::vector<std::string>& log) {
        int n = 0;
        for (const std::string& line : log) n += line.rfind("TextOut", 0) == 0 && line.find("Item ") != std::string::npos;
        return n;
    };
    auto box = [&] {
        Surface* pixels = TbxPortSurface(window->GetWindow());
        std::vector<uint32_t> cells;
        for (int32_t v = 0; v < list->height; ++v)
            for (int32_t h = 0; h < list->width; ++h) cells.push_back(pixels->At(list->x + h, list->y + v) & 0xFFFFFF);
        return cells;
    };
    int page = texts(render());
    for (int step = 1; step <= 3; ++step) {
        int32_t dv = list->GetVerticalLineStep(false);
        port->OffsetOrigin(-list->scrollX, -list->scrollY - dv);
        ClearDrawingLog();
        SetDrawingRecording(true);
        list->ScrollAndUpdate(port, 0, dv);
        SetDrawingRecording(false);
        port->RestoreOrigin();
        EXPECT_EQ(list->scrollY, step * dv);
        int drawn = texts(DrawingLog());
        EXPECT_GT(drawn, 0) << step;
        EXPECT_LT(drawn, page) << step << ": only the uncovered rows";
        std::vector<uint32_t> stepped = box();
        render();
        EXPECT_EQ(box(), stepped) << step << ": the same pixels as a whole redraw";
    }
    port->RestoreOrigin();
    window->ReleasePort();
}
