// The control manager: drawing (pixels, and a screenshot of each kind),
// hit testing, value limits, and tracking a scripted press, including a
// control or window that goes away while it is tracked.
#include "platform/toolbox/Controls.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Callers write the length byte themselves: 8 before Controls, 2 before OK. Where the text starts
// with a hex digit, as in Check, the literal is split so the escape ends in time. An empty literal
// is a lone zero, a string of length 0.
const uint8_t* P(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// What the action procedure saw, and what it should destroy when called. With both handles left at
// zero it only records.
struct ActionLog {
    std::vector<int16_t> parts;
    std::vector<uint32_t> ticks;
    Handle disposeOnCall = 0;
    WindowPtr closeOnCall = nullptr;
};
// Global because the action is a plain function with no argument to carry state; each test starts
// with a fresh one from SetUp.
ActionLog gLog;

// Records first and destroys afterwards, so the call that removes the control or window is itself
// counted. That is why the tests of vanishing targets expect one part and not none.
void RecordAction(Handle control, int16_t part) {
    gLog.parts.push_back(part);
    gLog.ticks.push_back(TbxTickCount());
    if (gLog.disposeOnCall == control) TbxDisposeControl(control);
    if (gLog.closeOnCall) TbxDisposeWindow(gLog.closeOnCall);
}

// Gives each test a manual clock, an empty event queue and one visible window, 200 rows by 300
// columns, as the current port. Handles are counted before the window is made and again after all
// windows are reset, so a control that outlives its window fails the test that leaked it.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        ClockUseManual(1000);
        EventQueueReset();
        win32::ResetInput();
        gLog = ActionLog{};
        // Must come before the window is made, or the window's own handles would be part of the
        // baseline.
        live_ = TbxLiveHandleCount();
        Rect bounds{100, 100, 300, 400};
        window_ = TbxNewWindow(nullptr, &bounds, P("\x08" "Controls"), true, 0, InFrontOfAll(), false, 0);
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
    }
    void TearDown() override {
        TbxResetWindows();
        EXPECT_EQ(TbxLiveHandleCount(), live_) << "closing the window frees its controls";
        EventQueueReset();
        win32::ResetInput();
        ClockUseReal();
    }
    uint32_t Pixel(int x, int y) { return TbxPortSurface(window_)->At(x, y); }
    // A press at the local point, held through `held` one-tick steps at the
    // points given, then released at `release`.
    void ScriptPress(Point at, const std::vector<Point>& held, Point release) {
        // Takes the point by value, so the caller's local point stays as it was. The conversion
        // goes through the current port, so the window being pressed has to be the port when this
        // runs.
        auto global = [&](Point p) {
            TbxLocalToGlobal(&p);
            return p;
        };
        // The button is already down at the first point before any step is played, so tracking
        // starts from a press and the steps only describe what follows.
        EventQueueSetMouse(global(at));
        EventQueueSetButton(true);
        std::vector<PointerStep> steps;
        for (Point p : held) steps.push_back({1, global(p), true});
        steps.push_back({1, global(release), false});
        EventQueueScriptPointer(steps.data(), int(steps.size()));
    }
    WindowPtr window_ = nullptr;
    int32_t live_ = 0;
};

TEST_F(Controls, EachKindIsDrawnFlatAndSavedAsPng) {
    Rect button{20, 20, 44, 110}, check{60, 20, 78, 150}, radio{90, 20, 108, 150};
    Rect vertical{10, 250, 150, 266}, horizontal{170, 20, 186, 230};
    TbxNewControl(window_, &button, P("\x02OK"), true, 0, 0, 1, kPushButProc, 0);
    TbxNewControl(window_, &check, P("\x05" "Check"), true, 1, 0, 1, kCheckBoxProc, 0);
    TbxNewControl(window_, &radio, P("\x05Radio"), true, 1, 0, 1, kRadioButProc, 0);
    Handle bar = TbxNewControl(window_, &vertical, P(""), true, 0, 0, 100, kScrollBarProc, 0);
    Handle across = TbxNewControl(window_, &horizontal, P(""), true, 50, 0, 100, kScrollBarProc, 0);
    // Gives this bar a page size of 25 as well as its maximum, which the vertical bar does
    // without.
    TbxSetCtlMaxAndPage(across, 100, 25);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window_, std::string(QZ_SCREENSHOT_DIR) + "/engine-controls.png"));

    EXPECT_EQ(Pixel(20, 30), 0u) << "the button's frame";
    EXPECT_NE(Pixel(25, 23), 0xFFFFFFu) << "the button's face is not the window's white";
    // The check box's cross runs through its mark's centre; the radio
    // button's dot fills its centre.
    EXPECT_EQ(Pixel(28, 69), 0u);
    EXPECT_EQ(Pixel(28, 99), 0u);
    EXPECT_EQ(Pixel(25, 70), 0xFFFFFFu) << "inside the check box's frame, off the cross";
    // The vertical bar's thumb sits at the top of its track at value 0, the
    // horizontal one's in the middle at half its range.
    EXPECT_EQ(Pixel(258, 26), 0u) << "the thumb's frame just below the up arrow";
    // With arrows 16 pixels high the track covers rows 26 to 133. Row 100 is well past a thumb
    // resting at the top, and row 142 is inside the lower arrow. Column 258 is the middle of the
    // bar, 250 to 266.
    EXPECT_EQ(Pixel(258, 100), 0xE8E8E8u) << "the track below the thumb";
    EXPECT_EQ(Pixel(258, 142), 0u) << "the down arrow's triangle";
    // The bar runs from column 20 to 230, so its middle is 125, where a value of 50 out of 100
    // centres the thumb. Column 200 is still track, to the right of the thumb.
    uint32_t middle = Pixel(125, 178), end = Pixel(200, 178);
    EXPECT_EQ(middle, 0xD4D0C8u) << "the thumb's face at half the range";
    EXPECT_EQ(end, 0xE8E8E8u);

    // A hidden or inactive control is no target.
    TbxHideControl(bar);
    Handle found = 0;
    // Points give the row first, unlike Pixel, which takes x first: this is row 30, column 258, on
    // the thumb that starts at row 26.
    EXPECT_EQ(TbxFindControl(Point{30, 258}, window_, &found), 0);
    TbxShowControl(bar);
    EXPECT_EQ(TbxFindControl(Point{30, 258}, window_, &found), kInThumb);
    EXPECT_EQ(found, bar);
    TbxHiliteControl(bar, kControlInactive);
    EXPECT_EQ(TbxFindControl(Point{30, 258}, window_, &found), 0);
    // The handle still held the bar from the earlier hit, so this also proves that a miss clears
    // it.
    EXPECT_EQ(found, 0u);
}

TEST_F(Controls, ThePartUnderAPoint) {
    Rect vertical{10, 250, 150, 266}, button{20, 20, 44, 110}, check{60, 20, 78, 150};
    Handle bar = TbxNewControl(window_, &vertical, P(""), true, 50, 0, 100, kScrollBarProc, 0);
    Handle push = TbxNewControl(window_, &button, P("\x02OK"), true, 0, 0, 1, kPushButProc, 0);
    Handle box = TbxNewControl(window_, &check, P("\x01X"), true, 0, 0, 1, kCheckBoxProc, 0);
    // Track 26 .. 134 (108 long), thumb 16 long at half: 26 + 46 = 72 .. 88.
    struct Case {
        Handle control;
        Point where;
        int16_t part;
    } cases[] = {
        {bar, {12, 258}, kInUpButton},   {bar, {140, 258}, kInDownButton}, {bar, {40, 258}, kInPageUp},
        {bar, {80, 258}, kInThumb},      {bar, {120, 258}, kInPageDown},   {bar, {80, 270}, 0},
        {push, {30, 50}, kInButton},     {box, {70, 100}, kInCheckBox},    {push, {50, 50}, 0},
    };
    // The two misses are just off their controls: column 270 is past the bar's right edge at 266,
    // and row 50 is below the button's bottom at 44.
    for (const Case& c : cases) EXPECT_EQ(TbxTestControl(c.control, c.where), c.part) << c.where.v << "," << c.where.h;
    // The value stays within its limits, whichever way they move.
    TbxSetControlValue(bar, 500);
    EXPECT_EQ(TbxGetControlValue(bar), 100);
    // Lowering the maximum under the current value drags the value down with it, from 100 to 40.
    TbxSetControlMaximum(bar, 40);
    EXPECT_EQ(TbxGetControlValue(bar), 40);
    // A minimum of 60 is above the maximum of 40, so the maximum is raised to 60 too, and the
    // value has nowhere to be but 60.
    TbxSetControlMinimum(bar, 60);
    EXPECT_EQ(TbxGetControlValue(bar), 60);
    EXPECT_EQ(TbxGetControlMaximum(bar), 60);
    TbxSetCRefCon(bar, 77);
    EXPECT_EQ(TbxGetCRefCon(bar), 77);
}

TEST_F(Controls, TrackingCallsTheActionEachTickWhileInsideAndAnswersWhereTheReleaseFalls) {
    Rect vertical{10, 250, 150, 266};
    Handle bar = TbxNewControl(window_, &vertical, P(""), true, 50, 0, 100, kScrollBarProc, 0);
    Point arrow{140, 258}, away{140, 300};
    // The mouse leaves for one step and comes back. The press, the two steps on the arrow and the
    // return make four calls; the step away and the release add none.
    ScriptPress(arrow, {arrow, arrow, away, arrow}, arrow);
    uint32_t start = TbxTickCount();
    EXPECT_EQ(TbxTrackControl(bar, arrow, RecordAction), kInDownButton);
    // Each pass inside calls the action; the pass outside does not, and the
    // arrow is lit only while the mouse is in it.
    EXPECT_EQ(gLog.parts, (std::vector<int16_t>{kInDownButton, kInDownButton, kInDownButton, kInDownButton}));
    for (size_t i = 1; i < gLog.ticks.size(); ++i) EXPECT_GT(gLog.ticks[i], gLog.ticks[i - 1]) << "one pass a tick";
    EXPECT_LE(TbxTickCount() - start, 12u) << "the loop waited for ticks, never spun the clock far";
    EXPECT_EQ(TbxDerefAs<ControlRecord>(bar)->contrlHilite, 0) << "unlit after the release";

    gLog = ActionLog{};
    // Pressed on the arrow but let go at column 300, so the answer is 0 although the arrow was
    // being tracked.
    ScriptPress(arrow, {arrow}, away);
    EXPECT_EQ(TbxTrackControl(bar, arrow, RecordAction), 0) << "released outside";
    // The control's own action procedure stands in for (void*)-1.
    gLog = ActionLog{};
    TbxSetControlAction(bar, RecordAction);
    // With no held steps the release comes one tick after the press, which leaves room for a
    // single call of the action.
    ScriptPress(arrow, {}, arrow);
    EXPECT_EQ(TbxTrackControl(bar, arrow, UseControlAction()), kInDownButton);
    EXPECT_EQ(gLog.parts.size(), 1u);
    EXPECT_EQ(TbxTrackControl(bar, Point{80, 300}, RecordAction), 0) << "a press off the control tracks nothing";
}

TEST_F(Controls, ControlOrWindowGoneDuringTrackingEndsIt) {
    Rect vertical{10, 250, 150, 266};
    Point arrow{140, 258};
    Handle bar = TbxNewControl(window_, &vertical, P(""), true, 50, 0, 100, kScrollBarProc, 0);
    // The first call of the action disposes the bar while the tracking loop is still working on
    // it.
    gLog.disposeOnCall = bar;
    ScriptPress(arrow, {arrow, arrow, arrow}, arrow);
    // The script would release inside the arrow, so 0 here comes from the control being gone and
    // not from where the mouse was.
    EXPECT_EQ(TbxTrackControl(bar, arrow, RecordAction), 0);
    EXPECT_EQ(gLog.parts.size(), 1u) << "nothing more after the control went";
    EXPECT_FALSE(TbxIsControl(bar));
    // Tracking stopped before its script ran out. The steps left over and the button still held
    // down would otherwise spill into the next press.
    EventQueueReset();
    EventQueueSetButton(false);

    Rect other{320, 100, 420, 300};
    WindowPtr second = TbxNewWindow(nullptr, &other, P("\x01W"), true, 0, InFrontOfAll(), false, 0);
    // The script's local points are converted through the current port, so the second window has
    // to be it before the press is set up.
    TbxSetPort(second);
    Handle button = TbxNewControl(second, &vertical, P(""), true, 50, 0, 100, kScrollBarProc, 0);
    // A fresh log also forgets the disposed bar's handle, which could otherwise match a new
    // control given the same value and dispose it too.
    gLog = ActionLog{};
    gLog.closeOnCall = second;
    ScriptPress(arrow, {arrow, arrow}, arrow);
    EXPECT_EQ(TbxTrackControl(button, arrow, RecordAction), 0);
    EXPECT_EQ(gLog.parts.size(), 1u);
    EXPECT_EQ(TbxWindowControlList(second), 0u) << "the window's controls went with it";
    EventQueueReset();
    EventQueueSetButton(false);
}

int16_t gSeenByPatch = 0;
// Answers a value that is none of the part codes tested here, so seeing it at the caller shows
// that the patch ran in place of the shipped routine.
int16_t CountingTrack(Handle, Point, ControlActionProcPtr) {
    ++gSeenByPatch;
    return -5;
}

TEST_F(Controls, TrackingGoesThroughItsTrap) {
    // Kept so the original can be put back at the end; trap addresses are shared, and a patch left
    // in place would answer for later tests.
    TrapRoutine shipped = TbxNGetTrapAddress(kTrapTrackControl, 1);
    ASSERT_NE(shipped, nullptr);
    TbxNSetTrapAddress(AsTrapRoutine(&CountingTrack), kTrapTrackControl, 1);
    Rect r{20, 20, 44, 110};
    Handle push = TbxNewControl(window_, &r, P("\x02OK"), true, 0, 0, 1, kPushButProc, 0);
    // No press is scripted, because the patch answers without looking at the mouse.
    EXPECT_EQ(TbxTrackControl(push, Point{30, 30}, nullptr), -5);
    EXPECT_EQ(gSeenByPatch, 1);
    TbxNSetTrapAddress(shipped, kTrapTrackControl, 1);
}

} // namespace

#include "platform/toolbox/Dialogs.h"

namespace {

// Controls are moved and sized for as long as the engine runs; the record of
// those calls must keep only the latest ones, not grow without end.
TEST(ControlCallRecord, KeepsTheLatestCallsOnly) {
    TbxResetDialogs();
    // A cleared block of the record's size is enough here: the test is about the record of calls,
    // and no window or drawing is involved.
    Handle control = TbxNewHandleClear(sizeof(ControlRecord));
    // Two calls a pass make 40,000 in all, far past the limit of 4096 checked below, and each pass
    // uses different numbers so the survivors can be told apart.
    for (int16_t i = 0; i < 20000; ++i) {
        TbxMoveControl(control, i, int16_t(i + 1));
        TbxSizeControl(control, 30, int16_t(i & 0xFF));
    }
    const auto& calls = TbxRecordedControlCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_LE(calls.size(), 4096u);
    // The last pass ends with a sizing to height 19999 & 0xFF, which is 31, and just before it
    // comes the move to 19999. Finding both at the tail shows that the oldest calls are dropped
    // and the order is kept.
    EXPECT_TRUE(calls.back().size);
    EXPECT_EQ(calls.back().b, 19999 & 0xFF);
    EXPECT_FALSE(calls[calls.size() - 2].size);
    EXPECT_EQ(calls[calls.size() - 2].a, 19999);
    TbxDisposeHandle(control);
    TbxResetDialogs();
}

} // namespace
