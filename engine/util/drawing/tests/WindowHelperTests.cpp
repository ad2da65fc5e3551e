// Engine windows kept reachable, window rectangles, cut text, the cursor and
// the modifier keys.
#include "engine/util/Drawing.h"
#include "engine/services/ToolBar.h"

#include "engine/services/EngineSettings.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Input.h"
#include "platform/win32/WindowPlacement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// For Pascal strings the literal itself must begin with its length byte, as in "\x05Title";
// nothing here counts the characters.
const uint8_t* P(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Puts the sides in a vector so that one comparison checks and prints all four, in the order top,
// left, bottom, right.
std::vector<int> Sides(const Rect& r) { return {r.top, r.left, r.bottom, r.right}; }

class WindowHelpers : public ::testing::Test {
protected:
    // Starts each test from a fixed clock and empty input. The settings are copied because the
    // rectangle test writes straight into the live block.
    void SetUp() override {
        ClockUseManual(500);
        EventQueueReset();
        win32::ResetInput();
        std::memcpy(savedSettings_, CustomSettings(), kCustomSettingsSize);
    }
    // Undoes the shared state here and not at the end of each test, so it also happens when a
    // failed ASSERT leaves a test early. The tool bar pointer must go too, since it can point at a
    // test's local variable.
    void TearDown() override {
        std::memcpy(CustomSettings(), savedSettings_, kCustomSettingsSize);
        SetToolBarWindow(nullptr);
        TbxResetWindows();
        EventQueueReset();
        win32::ResetInput();
        TbxResetInternationalSettings();
        gUtil.DoubleByteMode = 0;
        SetDrawingRecording(false);
        ClearDrawingLog();
        ClockUseReal();
    }
    uint8_t savedSettings_[kCustomSettingsSize];
};

TEST_F(WindowHelpers, AWindowWhoseTitleBarIsOutOfReachIsCreatedWhereItCanBeReached) {
    // Only an address is needed to have a tool bar window set; in the expected values that puts a
    // rescued window 30 pixels lower, at 80 instead of 50.
    int toolBarStandIn = 0;
    struct Case {
        Rect bounds;
        bool toolBar;
        uint8_t keep;
        std::vector<int> expected; // top, left of the content
    } cases[] = {
        // The title bar 200 pixels above the screen.
        {{-180, 100, -80, 300}, false, 1, {50, 20}},
        {{-180, 100, -80, 300}, true, 1, {80, 20}},
        // Parked out of sight on purpose, or not to be kept on the screen.
        {{-1200, 100, -1000, 300}, false, 1, {-1200, 100}},
        {{-180, 100, -80, 300}, false, 0, {-180, 100}},
        // Reachable already.
        {{200, 300, 400, 600}, false, 1, {200, 300}},
    };
    for (const Case& c : cases) {
        // Set for each case, null included, so that the tool bar of one case does not carry over
        // into the next.
        SetToolBarWindow(c.toolBar ? &toolBarStandIn : nullptr);
        WindowPtr w = NewEngineWindow(&c.bounds, c.keep, P("\x01W"), true, 0, 0, InFrontOfAll(), false, 0);
        ASSERT_NE(w, nullptr);
        Rect content = TbxWindowContentRect(w);
        EXPECT_EQ((std::vector<int>{content.top, content.left}), c.expected) << c.bounds.top << " " << c.toolBar;
        EXPECT_EQ(content.bottom - content.top, c.bounds.bottom - c.bounds.top) << "the size stays";
        EXPECT_EQ(KeepWindowOnScreen, 1) << "set back after every creation";
        TbxDisposeWindow(w);
    }
}

TEST_F(WindowHelpers, RectanglesAreCentredNormalisedAndPlacedByTheSettings) {
    // The desktop (1024 x 768) stands in for the main window area here.
    struct CentreCase {
        Rect in;
        std::vector<int> out;
    } centres[] = {
        {{-500, -500, 1000, 1500}, {10, 10, 1510, 2010}}, // larger than the area: 10 inside its corner
        {{-300, 0, -100, 200}, {284, 412, 484, 612}},     // centred, halves rounded down
        {{100, 100, 300, 300}, {100, 100, 300, 300}},     // its title bar is on the screen
    };
    // In the second case both sides are 200 long, so the top is (768 - 200) / 2 = 284 and the left
    // (1024 - 200) / 2 = 412.
    for (const CentreCase& c : centres) {
        Rect r = c.in;
        CenterRectOnScreen(&r);
        EXPECT_EQ(Sides(r), c.out) << c.in.top;
    }
    // Each pair of opposite sides is put in order on its own: the first case swaps both pairs, the
    // second only left and right.
    struct NormalCase {
        Rect in;
        std::vector<int> out;
    } normals[] = {{{10, 20, 0, 5}, {0, 5, 10, 20}}, {{0, 20, 10, 5}, {0, 5, 10, 20}}, {{1, 2, 3, 4}, {1, 2, 3, 4}}};
    for (const NormalCase& c : normals) {
        Rect r = c.in;
        NormalizeRect(&r);
        EXPECT_EQ(Sides(r), c.out);
    }
    EXPECT_TRUE(IsTitleBarOnScreen(Rect{20, 0, 100, 100})) << "the strip 15 to 5 above the top";
    // With a top of 5 the strip runs from -10 to 0, so it only touches the screen's edge; with a
    // top of 20 it runs from 5 to 15.
    EXPECT_FALSE(IsTitleBarOnScreen(Rect{5, 0, 100, 100}));
    // The left side comes in to 1030, already past the screen's width of 1024.
    EXPECT_FALSE(IsTitleBarOnScreen(Rect{100, 1020, 200, 1200})) << "the strip's sides come in by 10";

    const Rect custom{40, 50, 240, 450};
    // The customised rectangle is kept as raw bytes at offset 28 of the settings, hence the copy
    // instead of an assignment. Modes 2 and 3 read it back.
    std::memcpy(CustomSettings() + 28, &custom, sizeof custom);
    struct ModeCase {
        int16_t mode;
        std::vector<int> out;
    } modes[] = {
        {0, {26, 3, 764, 1019}},   // border 4 + title bar 20 + 2 down; 3, 4 and 5 in
        {1, {21, 1, 767, 1023}},   // title bar + 1 down, 1 in
        {2, {40, 50, 240, 450}},   // the customised rectangle
        {3, {324, 362, 524, 762}}, // that rectangle moved by half the differences
        {7, {1, 2, 3, 4}},         // another mode leaves the rectangle
    };
    // Mode 3 centres the 200 by 400 rectangle but keeps its own offset: (768 - 200) / 2 = 284 is
    // added to 40, giving 324, and (1024 - 400) / 2 = 312 to 50, giving 362.
    for (const ModeCase& c : modes) {
        std::memcpy(CustomSettings() + kPlacementKindOffset, &c.mode, 2);
        // Filled afresh with odd values for each case, so that a mode which writes nothing can be
        // recognised.
        Rect r{1, 2, 3, 4};
        AdjustRectForWindowFrame(&r);
        EXPECT_EQ(Sides(r), c.out) << c.mode;
    }
}

TEST_F(WindowHelpers, TruncatedTextEndsWithTheMarkAndNeverInsideACharacter) {
    Rect bounds{100, 100, 200, 400};
    WindowPtr w = TbxNewWindow(nullptr, &bounds, P("\x01T"), true, 0, InFrontOfAll(), false, 0);
    TbxSetPort(w);
    const uint8_t text[] = "Truncated";
    // The nine letters without the terminating zero. One pixel above and below this width gives
    // the two sides of the fitting limit.
    int16_t whole = TbxTextWidth(text, 0, 9);
    SetDrawingRecording(true);
    ClearDrawingLog();
    DrawTextTruncated(text, 9, int16_t(whole + 1));
    EXPECT_EQ(DrawingLog(), (std::vector<std::string>{"DrawText Truncated"})) << "fits: no mark";
    ClearDrawingLog();
    DrawTextTruncated(text, 9, int16_t(whole - 1));
    ASSERT_EQ(DrawingLog().size(), 2u);
    EXPECT_EQ(DrawingLog()[1], "DrawString ...");
    // Skips the nine characters of "DrawText " to leave the text drawn before the mark.
    std::string shown = DrawingLog()[0].substr(9);
    EXPECT_LT(shown.size(), 9u);
    // The mark's own width counts against the limit, so the text gives up enough room for it.
    EXPECT_LE(TbxTextWidth(shown.data(), 0, int16_t(shown.size())) + TbxStringWidth(P("\x03...")), whole - 1);
    ClearDrawingLog();
    // The log is not cleared between these three calls, so a single check at the end covers them
    // all.
    DrawTextTruncated(text, 9, 2);
    DrawTextTruncated(text, 0, 100);
    DrawTextTruncated(text, 9, 0);
    EXPECT_TRUE(DrawingLog().empty()) << "nothing fits, or nothing to draw";

    // In a two-byte script the cut falls before a whole character.
    TbxSetInternationalSettings(InternationalSettings{'.', 0, '/', 2, 0, 1});
    gUtil.DoubleByteMode = 1;
    const uint8_t wide[] = {'a', 0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 'b'};
    int16_t full = TbxTextWidth(wide, 0, 8);
    // Stops short of the full width, so each pass has to truncate and the cut moves over all the
    // pairs.
    for (int16_t width = 1; width < full; ++width) {
        ClearDrawingLog();
        DrawTextTruncated(wide, 8, width);
        // Widths too narrow for the mark and a character draw nothing, which leaves no cut to
        // check.
        if (DrawingLog().empty()) continue;
        std::string cut = DrawingLog()[0].substr(9);
        ASSERT_FALSE(cut.empty());
        // One single byte and then pairs gives 1, 3, 5 or 7 bytes; an even count would mean that a
        // pair was split.
        EXPECT_EQ(cut.size() % 2, 1u) << "'a' then whole pairs, at width " << width;
    }
}

TEST_F(WindowHelpers, TheCursorIsLeftAloneOverAWindowInFront) {
    // The front window lies wholly inside the back one. Of the mouse points below, {200, 200} is
    // over both, {110, 120} over the back one only, and {700, 900} over neither.
    Rect back{100, 100, 300, 400}, front{150, 150, 250, 350};
    WindowPtr behind = TbxNewWindow(nullptr, &back, P("\x01" "B"), true, 0, InFrontOfAll(), false, 0);
    TbxNewWindow(nullptr, &front, P("\x01" "F"), true, 0, InFrontOfAll(), false, 0);
    TbxSetPort(behind);
    Cursor custom{};
    // Fills each row with a value the arrow does not have in its fourth row, so looking at that
    // one row tells which cursor is set.
    for (uint16_t& row : custom.data) row = 0x5A5A;
    struct Case {
        Point mouse; // global
        bool set;
    } cases[] = {{{200, 200}, false}, {{110, 120}, true}, {{700, 900}, true}};
    for (const Case& c : cases) {
        // Goes back to the arrow first; otherwise a cursor set by an earlier case would pass for
        // one set by this case.
        TbxInitCursor();
        EventQueueSetMouse(c.mouse);
        SetCursorShape(&custom, behind);
        EXPECT_EQ(TbxCurrentCursor().data[3] == 0x5A5A, c.set) << c.mouse.v << "," << c.mouse.h;
    }
    // Without a window the cursor is always set; without a cursor, the arrow.
    TbxInitCursor();
    // The same point at which the cursor was left alone when a window was given.
    EventQueueSetMouse(Point{200, 200});
    SetCursorShape(&custom, nullptr);
    EXPECT_EQ(TbxCurrentCursor().data[3], 0x5A5A);
    SetCursorShape(nullptr, nullptr);
    EXPECT_EQ(TbxCurrentCursor().data[3], 0x7000) << "the arrow's fourth row";
}

// Keys are pressed by their Windows codes and read through the engine's functions. All four
// combinations are tried, so neither key can answer for the other or for control.
TEST_F(WindowHelpers, OptionAndShiftFollowTheirKeysInTheKeyMap) {
    struct Case {
        bool option, shift;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        EventQueueSetKey(win32::VK_MENU, c.option);
        EventQueueSetKey(win32::VK_SHIFT, c.shift);
        EXPECT_EQ(OptionKeyDown(), c.option);
        EXPECT_EQ(ShiftKeyDown(), c.shift);
        EXPECT_FALSE(IsControlKeyDown());
    }
    EventQueueSetKey(win32::VK_CONTROL, true);
    EXPECT_TRUE(IsControlKeyDown());
    EXPECT_TRUE(KeyMapKeyDown(55)) << "the keyboard's control key is the command key";
}

// The first byte must be exactly 1 and the sixteenth must have bit 0x10. 0xFF has that bit among
// others, while 0xEF has all the others but not it.
TEST_F(WindowHelpers, TheFirstKindFlagIsReadFromItsTwoBytes) {
    struct Case {
        uint8_t kind, flags;
        bool answer;
    } cases[] = {{1, 0x10, true}, {1, 0xFF, true}, {1, 0xEF, false}, {2, 0x10, false}, {0, 0x10, false}};
    for (const Case& c : cases) {
        uint8_t record[16] = {};
        record[0] = c.kind;
        record[15] = c.flags;
        EXPECT_EQ(IsFirstKindWithFlag10(record), c.answer) << int(c.kind) << " " << int(c.flags);
    }
}

TEST_F(WindowHelpers, MouseStateAndTitlesAndGlobalRectangles) {
    Rect bounds{100, 120, 200, 320};
    WindowPtr w = TbxNewWindow(nullptr, &bounds, P("\x05Title"), true, 0, InFrontOfAll(), false, 0);
    // With no current port, the port found after the call can only have been set by GetMouseState.
    TbxSetPort(nullptr);
    EventQueueSetMouse(Point{150, 170});
    EventQueueSetButton(true);
    Point where{};
    EXPECT_TRUE(GetMouseState(w, &where));
    // The window's content starts at 100 down and 120 across, so the global point 150, 170 becomes
    // 50, 50.
    EXPECT_EQ((std::vector<int>{where.v, where.h}), (std::vector<int>{50, 50})) << "local to the port made current";
    GrafPtr current;
    TbxGetPort(&current);
    EXPECT_EQ(current, w);
    EventQueueSetButton(false);
    EXPECT_FALSE(IsMouseStillDown());

    Rect global{}, elsewhere{400, 400, 450, 450};
    WindowPtr other = TbxNewWindow(nullptr, &elsewhere, P("\x01O"), true, 0, InFrontOfAll(), false, 0);
    // Makes a different window current, so that the check below can notice a port that was not
    // restored.
    TbxSetPort(other);
    GetWindowRectGlobal(w, &global);
    EXPECT_EQ(Sides(global), Sides(bounds));
    TbxGetPort(&current);
    EXPECT_EQ(current, other) << "the previous port comes back";

    // A minimised window answers the rectangle of its normal placement.
    win32::WINDOWPLACEMENT placement{};
    // Windows rectangles go left, top, right, bottom, and points x before y: the normal place is
    // 150 across and 130 down, the minimised one 0 across and 700 down.
    placement.rcNormalPosition = {150, 130, 350, 230};
    placement.ptMinPosition = {0, 700};
    win32::SetWindowGeometry(TbxGetWindowHWND(w), 200, 100, true, placement);
    GetWindowRectGlobal(w, &global);
    // The sides move by the normal position less the minimised one: down by 130 - 700 = -570,
    // across by 150 - 0 = 150. The top goes from 100 to -470.
    EXPECT_EQ(Sides(global), (std::vector<int>{100 + 130 - 700, 120 + 150, 200 + 130 - 700, 320 + 150}));
    win32::ForgetWindowGeometry(TbxGetWindowHWND(w));

    // Room for the length byte and the 255 characters it can count at most.
    uint8_t title[256];
    SetWindowTitleIfDifferent(w, P("\x05Other"));
    TbxGetWTitle(w, title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Other");

    // Managed titles change only for the user process, and only while managed.
    MakeIdleTestProcesses(2);
    struct Case {
        int16_t process;
        uint8_t managed;
        const char* title;
        std::string shown;
    } cases[] = {{2, 1, "\x06" "Second", "Other"}, {1, 0, "\x05" "Third", "Other"}, {1, 1, "\x06" "Fourth", "Fourth"}};
    // The order matters: the first two cases must leave "Other" from above in place, so the one
    // that changes the title comes last.
    for (const Case& c : cases) {
        WindowTitlesManaged = c.managed;
        MakeTestProcessCurrent(c.process);
        SetWindowTitleIfChanged(w, P(c.title));
        TbxGetWTitle(w, title);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), c.shown) << c.process;
    }
    // TearDown does not cover this flag or the test processes, so both are dealt with here.
    WindowTitlesManaged = 1;
    ClearTestProcesses();
}

} // namespace
