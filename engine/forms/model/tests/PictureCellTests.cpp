// Picture pop-up menus and picture buttons: the grid's geometry, the cell a
// value shows (read back by pixels), clicks under a scripted mouse, the idle
// animation and the pop-up grid's placement.
#include "engine/forms/model/RecordLists.h"

#include "engine/forms/model/Forms.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The literal must carry its own length byte, as in "\004pict"; nothing here counts the
// characters.
const uint8_t* P(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

struct PStr {
    uint8_t s[256];
    // The text may hold at most 255 characters, which is what the length byte can count and what
    // fits behind it.
    explicit PStr(const std::string& text) {
        s[0] = uint8_t(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
};

// With 31 pixels for three columns, (31 - 1) / 3 = 10 is the step and one pixel is left over, so
// each cell is 11 wide and its last pixel column is the next cell's first: 0-11, 10-21, 20-31.
// With 30 there is no spare pixel and the cells merely touch. Cells count from 1, row by row, and
// an empty grid has none.
TEST(PictureCellGrid, CellsShareTheSeparatorColumnOnlyWhenTheWidthLeavesOne) {
    struct Case {
        int16_t width, height, columns, rows;
        int32_t cell;
        bool found;
        Rect expected;
    };
    const Case cases[] = {
        {31, 10, 3, 1, 1, true, {0, 0, 10, 11}},  {31, 10, 3, 1, 2, true, {0, 10, 10, 21}},
        {31, 10, 3, 1, 3, true, {0, 20, 10, 31}}, {30, 10, 3, 1, 1, true, {0, 0, 10, 10}},
        {30, 10, 3, 1, 2, true, {0, 10, 10, 20}}, {30, 10, 3, 1, 3, true, {0, 20, 10, 30}},
        {30, 21, 3, 2, 5, true, {10, 10, 21, 20}}, // second row, second column; 21 = 2 x 10 + 1
        {32, 10, 3, 1, 3, true, {0, 21, 10, 32}},  // the remainder goes to the last columns
        {30, 10, 3, 2, 0, false, {}},             {30, 10, 3, 2, 7, false, {}},
        {30, 10, 0, 2, 1, false, {}},             {30, 10, 3, 0, 1, false, {}},
    };
    for (const Case& c : cases) {
        const Rect frame{0, 0, c.height, c.width};
        Rect out{};
        const std::string what = std::to_string(c.width) + " wide, cell " + std::to_string(c.cell);
        ASSERT_EQ(GetPictureCellRect(&frame, c.cell, c.columns, c.rows, 0, 0, &out), c.found) << what;
        // A cell that is not found has no expected rectangle, so the output is not compared.
        if (!c.found) continue;
        EXPECT_EQ(out.top, c.expected.top) << what;
        EXPECT_EQ(out.left, c.expected.left) << what;
        EXPECT_EQ(out.bottom, c.expected.bottom) << what;
        EXPECT_EQ(out.right, c.expected.right) << what;
    }
}

// The cells are 10 x 10 here and points are written v first. For {25, 35} the offsets are 15 down
// and 15 across, so second row and second column: 1 * 3 + 2 = 5. The right edge is exclusive: h =
// 49 still hits a cell, h = 50 gives the default. A grid with no columns or no rows gives the
// default too.
TEST(PictureCellGrid, TheHitTestAnswersTheCellOrTheDefault) {
    const Rect rect{10, 20, 30, 50}; // 30 wide, 20 high
    struct Case {
        int16_t columns, rows;
        Point point;
        int32_t expected;
    };
    const Case cases[] = {
        {3, 2, {12, 22}, 1}, {3, 2, {12, 45}, 3}, {3, 2, {25, 35}, 5}, {3, 2, {29, 49}, 6},
        {3, 2, {5, 22}, -7}, {3, 2, {12, 50}, -7}, {0, 2, {12, 22}, -7}, {3, 0, {12, 22}, -7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTestGridCell(&rect, c.columns, c.rows, -7, c.point), c.expected)
            << c.point.v << "," << c.point.h << " in " << c.columns << "x" << c.rows;
}

// The meaning of the fields after the picture depends on the flag passed in: a button reads flags
// and interval, a menu reads two margins and then flags. So "5;30" becomes flags 5 and interval
// 30, while "4;6;1" becomes margins 4 and 6 and flags 1. A negative interval reads as 0, and
// surplus separators do no harm.
TEST(PictureCellGrid, DescriptionsReadTheirFieldsAndMissingOnesAreZero) {
    struct Case {
        const char* text;
        bool menu;
        int16_t columns, rows, horizontal, vertical, flags;
        int32_t interval;
    };
    const Case cases[] = {
        {"3;2;:9999;5;30", false, 3, 2, 0, 0, 5, 30}, {"3;2;:9999;4;6;1", true, 3, 2, 4, 6, 1, 0},
        {"4;;:9999", false, 4, 0, 0, 0, 0, 0},        {"2;1;x;0;-5", false, 2, 1, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0, 0},                 {";;;;;;;;", true, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ParsePictureCellDescription(PStr(c.text).s, c.menu);
        EXPECT_EQ(gPictureCells.columns, c.columns) << c.text;
        EXPECT_EQ(gPictureCells.rows, c.rows) << c.text;
        EXPECT_EQ(gPictureCells.horizontalMargin, c.horizontal) << c.text;
        EXPECT_EQ(gPictureCells.verticalMargin, c.vertical) << c.text;
        EXPECT_EQ(gPictureCells.flags, c.flags) << c.text;
        EXPECT_EQ(gPictureCells.interval, c.interval) << c.text;
    }
    ReleasePictureCellDescription();
}

// Six cells of 10 x 10 in three columns and two rows, each its own colour.
constexpr uint32_t kCellColors[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};

// Gives each test a window, a six-coloured picture stored in the variable pict, and one form
// object bound to the variable vCell. A test chooses the object's kind and grid with Describe,
// sets the value with SetLong, and scripts the mouse before it calls a tracking function. Results
// are read back from the variable and from the pixel at the object's centre.
class PictureCells : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(1);
        LoadFirstProcessState();
        // A manual clock moves only when told to, which makes the animation's ticks exact.
        ClockUseManual(1000);
        EventQueueReset();
        Rect bounds{60, 60, 260, 360};
        window_ = TbxNewWindow(nullptr, &bounds, P("\005Cells"), true, 0, InFrontOfAll(), false, 0);
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
        std::vector<uint32_t> pixels(30 * 20);
        // Integer division picks the cell: pixel x 15, y 12 gives 1 * 3 + 1 = 4, the colour of
        // cell 5.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) pixels[size_t(y * 30 + x)] = kCellColors[(y / 10) * 3 + x / 10];
        picture_ = PictureOfPixels(pixels, 30, 20);
        TypedValue value{};
        value.type = kPictureValue;
        // The picture's payload is its size in the first four bytes and the handle in the next
        // four.
        const int32_t size = TbxGetHandleSize(picture_);
        std::memcpy(value.payload, &size, 4);
        std::memcpy(value.payload + 4, &picture_, 4);
        StoreVariable(P("\004pict"), &value);
        object_ = NewActiveObjectRecord();
        Record()->header.rect = Rect{20, 20, 60, 80};
        // Six bytes are the length byte and five characters; the literal's terminating zero is not
        // copied.
        std::memcpy(Record()->variableName, "\005vCell", 6);
    }
    void TearDown() override {
        // A test may have installed a responder that is its own local variable, gone by now, so
        // the pointer is dropped first.
        win32::SetDialogResponder(nullptr);
        ReleasePictureCellDescription();
        DisposeFormObject(object_);
        TbxSetPort(nullptr);
        if (window_) TbxDisposeWindow(window_);
        EventQueueReset();
        // A click tracked to its end can leave the scripted button down.
        EventQueueSetButton(false);
        ClearTestProcesses();
        EngineText::TearDown();
    }
    ActiveObjectRecord* Record() { return FormObjectAs<ActiveObjectRecord>(object_); }
    // The title is copied with its length byte, hence the + 1. Bytes of a longer earlier title may
    // stay behind the new one, but the length byte excludes them.
    void Describe(uint8_t kind, const std::string& text) {
        Record()->kind = kind;
        const PStr title(text);
        std::memcpy(Record()->title, title.s, title.s[0] + 1u);
    }
    static void SetLong(int32_t n) {
        TypedValue v{};
        v.type = kLongValue;
        std::memcpy(v.payload, &n, 4);
        StoreVariable(P("\005vCell"), &v);
    }
    // Answers -99, a value no test stores, when the variable does not hold a long, so a wrong type
    // fails the comparison instead of passing as 0.
    static int32_t GetLong() {
        TypedValue v{};
        FetchVariable(P("\005vCell"), &v);
        int32_t n = -99;
        if (v.type == kLongValue) std::memcpy(&n, v.payload, 4);
        return n;
    }
    // Each cell is one solid colour, so a single pixel tells which cell was drawn. For the
    // rectangle set up above it is x 50, y 40 in the window's own coordinates.
    uint32_t Centre() const {
        const Rect& r = FormObjectAs<ActiveObjectRecord>(object_)->header.rect;
        return TbxPortSurface(window_)->At((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // A click in the object: down at its centre, then, unless released
    // inside, moved out before the release.
    void ScriptClick(bool releaseInside = true) {
        // Points are v first: {40, 50} is the object's centre, and {150, 250} is outside the
        // object but still within the window. The conversion to global coordinates goes through
        // the current port, so the window must be the port when this is called.
        Point inside{40, 50}, outside{150, 250};
        TbxLocalToGlobal(&inside);
        TbxLocalToGlobal(&outside);
        const Point later = releaseInside ? inside : outside;
        EventQueueReset(); // the last click's mouse-up
        EventQueueSetMouse(inside);
        // The button must be down already when tracking begins; the script then holds it for two
        // steps and lets go in the third.
        EventQueueSetButton(true);
        const PointerStep steps[] = {{10, inside, true}, {10, later, true}, {10, later, false}};
        EventQueueScriptPointer(steps, 3);
    }
    WindowPtr window_ = nullptr;
    Handle picture_ = 0;
    Handle object_ = 0;
};

TEST_F(PictureCells, TheValueShowsItsCellInButtonsAndMenus) {
    SetLong(4);
    const Rect r = Record()->header.rect;
    Describe(kPictureButtonKind, "3;2;pict;0;0");
    DrawPictureButtonObject(object_, &r);
    EXPECT_EQ(Centre(), kCellColors[4]) << "a button shows value + 1: cell 5";
    Describe(kPicturePopUpKind, "3;2;pict;0;0;0");
    DrawPictureMenuObject(object_, &r);
    EXPECT_EQ(Centre(), kCellColors[3]) << "a menu shows the value: cell 4";
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window_, dir + "/picture_cells.png"));
}

TEST_F(PictureCells, WithoutAPictureAGreyFrameIsDrawn) {
    // The variable exists but holds a long, so this covers a value of the wrong type, not a
    // missing variable.
    TypedValue notAPicture{};
    notAPicture.type = kLongValue;
    StoreVariable(P("\006noPict"), &notAPicture);
    SetLong(1);
    Describe(kPictureButtonKind, "3;2;noPict");
    const Rect r = Record()->header.rect;
    DrawPictureButtonObject(object_, &r);
    const Surface* s = TbxPortSurface(window_);
    // The top row is 60 pixels long. A solid line would ink all of them and a missing frame none,
    // so a patterned line lies strictly between.
    int inked = 0;
    for (int x = r.left; x < r.right; ++x) inked += s->At(x, r.top) != 0xFFFFFF;
    EXPECT_GT(inked, 0) << "the frame's top edge";
    EXPECT_LT(inked, r.right - r.left) << "in the grey pattern";
    EXPECT_EQ(Centre(), 0xFFFFFFu) << "nothing inside";
}

// Two cells have the values 0 and 1, and a plain click after the last goes back to the first. With
// the shift key the value goes down and stops at 0; the tracking then answers false, because
// nothing changed.
TEST_F(PictureCells, TwoCellsToggleAndTheShiftKeyStepsBack) {
    Describe(kPictureButtonKind, "2;1;pict;0;0");
    SetLong(0);
    ScriptClick();
    EXPECT_TRUE(TrackPictureButtonClick(object_, nullptr, nullptr));
    EXPECT_EQ(GetLong(), 1);
    ScriptClick();
    EXPECT_TRUE(TrackPictureButtonClick(object_, nullptr, nullptr));
    EXPECT_EQ(GetLong(), 0);
    // Three cells: the shift key steps back, and clamps at the first.
    Describe(kPictureButtonKind, "3;1;pict;0;0");
    SetLong(1);
    ToolboxEvent shift{};
    shift.modifiers = 0x200;
    ScriptClick();
    EXPECT_TRUE(TrackPictureButtonClick(object_, &shift, nullptr));
    EXPECT_EQ(GetLong(), 0);
    ScriptClick();
    EXPECT_FALSE(TrackPictureButtonClick(object_, &shift, nullptr)) << "already at the first cell";
    // Released outside: the value at the start.
    ScriptClick(false);
    EXPECT_FALSE(TrackPictureButtonClick(object_, nullptr, nullptr));
    EXPECT_EQ(GetLong(), 0);
}

TEST_F(PictureCells, AMomentaryButtonComesBackToItsFirstCell) {
    // The 32 in the flags field is what makes this button momentary. Tracking answers true
    // although the value is 0 both before and after, so the answer cannot be found by comparing
    // the two.
    Describe(kPictureButtonKind, "3;2;pict;32;0");
    EXPECT_TRUE(IsMomentaryButtonObject(object_));
    SetLong(0);
    ScriptClick();
    EXPECT_TRUE(TrackPictureButtonClick(object_, nullptr, nullptr)) << "the value moved during the click";
    EXPECT_EQ(GetLong(), 0);
    EXPECT_EQ(Centre(), kCellColors[0]);
}

// The button is polled every 15 ticks, twice per interval, so every second call must do nothing.
// Nine calls from tick 0 to 120 give steps at 0, 30, 60, 90 and 120; starting with long1 at -1,
// the first comes at once. Over three cells the value runs 1, 2, 0, 1, 2.
TEST_F(PictureCells, AnAnimatedButtonStepsOnItsIntervalAndOnlyReportsClicks) {
    Describe(kPictureButtonKind, "3;1;pict;0;30");
    SetLong(0);
    Record()->long1 = -1;
    const Rect visible = Record()->header.rect;
    std::vector<int32_t> values;
    for (int tick = 0; tick <= 120; tick += 15) {
        if (StepPictureButtonObject(window_, object_, &visible, 0)) values.push_back(GetLong());
        ClockAdvanceTicks(15);
    }
    EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 0, 1, 2})) << "every 30 ticks, wrapping over three cells";
    ScriptClick();
    EXPECT_TRUE(TrackPictureButtonClick(object_, nullptr, nullptr));
    EXPECT_EQ(GetLong(), 2) << "a click changes nothing";
}

// Stands in for the user: the list choice returns the prepared answer and records which item was
// preselected. An unchanged -1 in seen means that no list was opened.
class CellResponder : public win32::DialogResponder {
public:
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    int32_t ChooseListItem(int32_t, const std::vector<std::string>&, int32_t selected) override {
        seen = selected;
        return answer;
    }
    int32_t answer = 0, seen = -1;
};

TEST_F(PictureCells, TheGridMenuOpensLeftOfTheMouseNearTheRightEdge) {
    Describe(kPicturePopUpKind, "3;2;pict;4;4;0");
    SetLong(2);
    CellResponder responder;
    responder.answer = 6;
    win32::SetDialogResponder(&responder);
    const Rect screen = TbxScreenBounds();
    ToolboxEvent event{};
    // Five pixels from the right edge there is no room for the grid, which is 30 pixels of picture
    // plus a margin of 4 on each side, 38 in all.
    event.where = Point{100, int16_t(screen.right - 5)};
    EXPECT_TRUE(TrackPictureMenuObject(object_, &event));
    EXPECT_EQ(responder.seen, 2) << "the menu pops up on the current cell";
    EXPECT_EQ(GetLong(), 6);
    // The picture's width, both margins and 5 more pixels must end no further right than the
    // mouse: left + 43 <= where.h.
    EXPECT_LT(gLastPictureMenuPlacement.left + 30 + 8 + 5, event.where.h + 1) << "left of the mouse";
    // Away from the edge the grid opens 2 pixels right of and below the mouse, 100 + 2 = 102. The
    // value is already 6, so choosing 6 again counts as no change.
    event.where = Point{100, 100};
    responder.answer = 6;
    EXPECT_FALSE(TrackPictureMenuObject(object_, &event)) << "the current cell chosen again";
    EXPECT_EQ(gLastPictureMenuPlacement.left, 102);
    EXPECT_EQ(gLastPictureMenuPlacement.top, 102);
    // With no answer the cell under the mouse is chosen: the grid starts at
    // the margins, cell 5 (second row, second column) is 10 pixels further.
    responder.answer = 0;
    // Less the origin and the margin, 121 - 102 - 4 = 15 pixels both ways, the middle of cell 5.
    // The value was 6, so this choice is a change and the answer is true.
    EventQueueSetMouse(Point{int16_t(102 + 4 + 15), int16_t(102 + 4 + 15)});
    EXPECT_TRUE(TrackPictureMenuObject(object_, &event));
    EXPECT_EQ(GetLong(), 5);
}

} // namespace
