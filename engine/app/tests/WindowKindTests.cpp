// Growing a window by its grow box with a scripted pointer: the minimum and
// the largest size hold, and equal width limits change the height only.
#include "engine/services/WindowKinds.h"
#include "engine/core/ProcessWindows.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <algorithm>
#include <vector>

namespace {

// Two fixtures check window behaviour against real toolbox windows. The first opens one window 200
// wide and 100 high, plays a scripted drag of its grow box and compares the size reached with the
// one expected; it also inspects the pixels of the grow box and of a hidden control. The second
// registers windows, attaches them to a kind by four-character code and context number, and checks
// what is then shown, hidden, sent to the kind's handler or moved to another owner. Its setup must
// make the kinds and the registry before a window is attached.
struct Size {
    int width, height;
    // EXPECT_EQ compares two sizes through this operator.
    bool operator==(const Size&) const = default;
};

class WindowGrowing : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock's mode is remembered so that TearDown returns to real time only if this
        // fixture left it; a clock that was already manual stays manual.
        manualClock = ClockIsManual();
        if (!manualClock) ClockUseManual(1000);
        EventQueueReset();
        Rect bounds{100, 100, 200, 300};
        // The title is a Pascal string: the byte \1 is its length and "W" its single character.
        window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1W"), true, 8,
                              InFrontOfAll(), false, 0);
        // A fatal failure here keeps the test body from running, so the tests use the window
        // without checking it again.
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        TbxDisposeWindow(window);
        EventQueueReset();
        if (!manualClock) ClockUseReal();
    }
    // Presses the grow box at (195, 295) and releases the mouse at `release`.
    static ToolboxEvent PressAndRelease(Point release) {
        // The script holds the button down one pixel away from the press and then lets go at the
        // release point. Points are global and give v before h. The caller passes the returned
        // event on, and the tracking code then reads the scripted steps.
        PointerStep steps[] = {{1, {196, 296}, true}, {1, release, false}};
        EventQueueScriptPointer(steps, 2);
        ToolboxEvent event{};
        event.kind = kMouseDown;
        event.where = Point{195, 295};
        return event;
    }
    // Width comes first here, whereas Point and Rect put the vertical value first.
    Size Current() const {
        return {window->portRect.right - window->portRect.left,
                window->portRect.bottom - window->portRect.top};
    }
    void Resize(int width, int height) {
        TbxSizeWindow(window, int16_t(width), int16_t(height), false);
    }
    WindowPtr window = nullptr;
    bool manualClock = false;
};

TEST_F(WindowGrowing, TheMinimumAndTheLargestSizeHold) {
    const Rect minimum{0, 0, 70, 100}; // 100 wide, 70 high
    // The new size is the old one plus the distance from press to release, then held to the
    // limits. A release at (120, 150) is 75 up and 145 left, which asks for 55 by 25 and gives 100
    // by 70. A release at h 32767 is 32472 to the right, which asks for a width of 32672 and gives
    // 32000.
    struct Case {
        Point release;
        bool changed;
        Size size;
    } cases[] = {
        {{220, 330}, true, {235, 125}},     // 25 down and 35 right
        {{195, 295}, false, {200, 100}},    // released where it began
        {{120, 150}, true, {100, 70}},      // far too small: the minimum
        {{180, 260}, true, {165, 85}},      // within the minimum's reach
        {{195, 32767}, true, {32000, 100}}, // past the largest width
    };
    for (const Case& c : cases) {
        // Each case starts from 200 by 100 again, which puts the bottom-right corner at (200, 300)
        // and the fixed press point 5 pixels inside it.
        Resize(200, 100);
        ToolboxEvent event = PressAndRelease(c.release);
        EXPECT_EQ(GrowWindowWithMouse(&event, minimum), c.changed)
            << c.release.v << "," << c.release.h;
        EXPECT_EQ(Current(), c.size) << c.release.v << "," << c.release.h;
    }
}

TEST_F(WindowGrowing, EqualWidthLimitsChangeTheHeightOnly) {
    Resize(200, 100);
    ToolboxEvent event = PressAndRelease(Point{240, 400});
    // The limits are least and largest width, then least and largest height. The release is 45
    // down and 105 right: the height goes from 100 to 145, and the width stays at 200 because both
    // of its limits are 200.
    EXPECT_TRUE(GrowWindowWithLimits(&event, 200, 200, 50, 300));
    EXPECT_EQ(Current(), (Size{200, 145}));
    event = PressAndRelease(Point{195, 400}); // sideways only
    EXPECT_FALSE(GrowWindowWithLimits(&event, 200, 200, 50, 300));
    EXPECT_EQ(Current(), (Size{200, 145}));
    // 705 down from a height of 145 asks for 850, which the limit cuts to 300.
    event = PressAndRelease(Point{900, 295}); // far down: the largest height
    EXPECT_TRUE(GrowWindowWithLimits(&event, 200, 200, 50, 300));
    EXPECT_EQ(Current(), (Size{200, 300}));
    ToolboxEvent nowhere{};
    // Global (5, 5) lies outside the window, whose top-left corner is at (100, 100), so nothing
    // grows.
    nowhere.where = Point{5, 5};
    EXPECT_FALSE(GrowWindowWithLimits(&nowhere, 1, 500, 1, 500));
}

// The grow box: drawn in black within the port's bottom-right 15 by 15
// pixels only, whatever the clip and pen were, which come back as they were.
TEST_F(WindowGrowing, TheGrowBoxDrawsInItsCornerOnly) {
    TbxSetPort(window);
    Rect whole = window->portRect;
    const RGBColor red{0xFFFF, 0, 0};
    // Red and a 3 by 3 pen are set on purpose: an icon drawn in the port's own colour would leave
    // no black pixels to count.
    TbxRGBForeColor(&red);
    TbxPenSize(3, 3);
    TbxEraseRect(&whole);
    Handle clip = TbxNewRgn();
    TbxRectRgn(clip, &whole);
    TbxSetClip(clip);
    DrawGrowIcon();
    const Surface& pixels = *TbxPortSurface(window);
    const int right = whole.right - whole.left, bottom = whole.bottom - whole.top;
    int insideBlack = 0, outside = 0;
    for (int y = 0; y < bottom; ++y)
        for (int x = 0; x < right; ++x) {
            // In a port of 200 by 100 the corner is x 185 to 199 and y 85 to 99.
            const bool corner = x >= right - 15 && y >= bottom - 15;
            const uint32_t p = pixels.At(x, y);
            if (corner) insideBlack += p == 0;
            else outside += p != 0xFFFFFFu;
        }
    EXPECT_GT(insideBlack, 30) << "the box's edges and squares";
    EXPECT_EQ(outside, 0) << "nothing outside the corner";
    TbxDisposeRgn(clip);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/grow-box.png"));
    // The clip is the whole port again: an erase reaches its top-left.
    const RGBColor green{0, 0xFFFF, 0};
    TbxRGBBackColor(&green);
    // Erasing fills with the back colour but only within the clip. Had the clip stayed on the
    // corner, the pixel at (2, 2) would still be white.
    TbxEraseRect(&whole);
    EXPECT_EQ(pixels.At(2, 2), 0x00FF00u) << "the clip is as it was";
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    TbxRGBBackColor(&white);
}

TEST_F(WindowGrowing, ControlHelpersFollowTheControl) {
    const Rect bounds{10, 10, 30, 90};
    Handle button = TbxNewControl(window, &bounds, reinterpret_cast<const uint8_t*>("\2Go"), false, 0, 0, 1, 0, 0);
    // This visible control has the same rectangle as the hidden one and an empty title, its length
    // byte being 0.
    Handle plain = TbxNewControl(window, &bounds, reinterpret_cast<const uint8_t*>("\0"), true, 0, 0, 1, 0, 0);
    ASSERT_TRUE(button && plain);
    EXPECT_FALSE(IsControlVisible(button));
    EXPECT_TRUE(IsControlVisible(plain));
    EXPECT_FALSE(IsControlTitleEmpty(button));
    EXPECT_TRUE(IsControlTitleEmpty(plain));
    SetControlActive(button, false);
    EXPECT_EQ(TbxDerefAs<ControlRecord>(button)->contrlHilite, kControlInactive);
    SetControlActive(button, true);
    EXPECT_EQ(TbxDerefAs<ControlRecord>(button)->contrlHilite, 0);
    TbxSetPort(window);
    Rect whole = window->portRect;
    // The port is wiped first because the visible control covers the same rectangle, and its ink
    // would otherwise be counted against the hidden one.
    TbxEraseRect(&whole);
    DrawControlIfVisible(button);
    const Surface& pixels = *TbxPortSurface(window);
    int inked = 0;
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x) inked += pixels.At(x, y) != 0xFFFFFFu;
    EXPECT_EQ(inked, 0) << "a hidden control is not drawn";
    TbxDisposeControl(button);
    TbxDisposeControl(plain);
}

} // namespace

namespace {

// The parameter takes exactly five characters, four and the closing null, so a literal of another
// length does not compile.
constexpr int32_t Kind(const char (&code)[5]) { return int32_t(MakeFourCharCode(code)); }

// Windows of the engine's kinds, registered and attached.
class AttachedWindows : public ::testing::Test {
protected:
    std::vector<WindowPtr> windows;
    void SetUp() override {
        ResetWindowKinds();
        InitWindowKinds();
        CreateWindowRegistry(10);
    }
    void TearDown() override {
        // Windows leave the registry and are disposed before the registry itself goes. Only
        // windows made by Open are in this list; a test that makes one directly must dispose of
        // it.
        for (WindowPtr w : windows) {
            UnregisterWindow(w);
            TbxDisposeWindow(w);
        }
        DisposeWindowRegistry();
        ResetWindowKinds();
    }
    // Each window is 200 wide and 100 high and sits 10 pixels lower than the one before. It is
    // registered before it is attached, since attaching does nothing for a window without a
    // registry entry. Its first owner is process 1.
    WindowPtr Open(int32_t code, int32_t context) {
        Rect r{int16_t(60 + 10 * windows.size()), 60, int16_t(160 + 10 * windows.size()), 260};
        WindowPtr w = TbxNewWindow(nullptr, &r, reinterpret_cast<const uint8_t*>("\1W"), true, 8, InFrontOfAll(),
                                   false, 0);
        RegisterWindow(w, 1, 8);
        AttachWindowCallbacksWithData(w, code, context);
        windows.push_back(w);
        return w;
    }
};

TEST_F(AttachedWindows, TheEngineKindsAreMarked) {
    struct Case {
        int32_t code;
        uint8_t engineKind;
    } cases[] = {{Kind("FORM"), 1}, {Kind("ORGA"), 1}, {Kind("PASS"), 1}, {Kind("PROC"), 1},
                 {Kind("STRU"), 1}, {Kind("TASK"), 1}, {Kind("CLIP"), 0}, {Kind("DLQZ"), 0}};
    for (const Case& c : cases) {
        WindowPtr w = Open(c.code, 0);
        AttachedWindow attached{};
        ASSERT_TRUE(GetAttachedWindow(w, &attached)) << c.code;
        EXPECT_EQ(attached.engineKind, c.engineKind) << c.code;
        EXPECT_EQ(attached.code, c.code);
    }
    AttachedWindow attached{};
    // Open appends in the order of the cases, so index 6 is the "CLIP" window.
    ASSERT_TRUE(GetAttachedWindow(windows[6], &attached));
    EXPECT_EQ(attached.position, 2) << "\"CLIP\" is the table's second kind";
    // A window without a registry entry gets nothing.
    Rect r{10, 10, 50, 50};
    WindowPtr loose = TbxNewWindow(nullptr, &r, reinterpret_cast<const uint8_t*>("\1L"), true, 8, InFrontOfAll(),
                                   false, 0);
    AttachWindowCallbacks(loose, int32_t(MakeFourCharCode("FORM")));
    EXPECT_FALSE(GetAttachedWindow(loose, nullptr));
    TbxDisposeWindow(loose);
}

// Two windows of context 5 and one of context 7: showing context 5 shows the
// first two and hides the third; a window of context 0 is left alone.
TEST_F(AttachedWindows, ShowingAContextHidesTheOthers) {
    WindowPtr a = Open(Kind("FORM"), 5), b = Open(Kind("FORM"), 5), c = Open(Kind("FORM"), 7), free = Open(Kind("FORM"), 0);
    // Hidden first, so that its being visible afterwards proves the call showed it.
    TbxHideWindow(a);
    ShowWindowsOfContext(5);
    EXPECT_TRUE(TbxIsWindowVisible(a));
    EXPECT_TRUE(TbxIsWindowVisible(b));
    EXPECT_FALSE(TbxIsWindowVisible(c));
    EXPECT_TRUE(TbxIsWindowVisible(free));
    // The sweep hides the windows of context 5 too, though they were just shown; only the window
    // of context 0 remains.
    SweepAttachedWindows();
    EXPECT_FALSE(TbxIsWindowVisible(a));
    EXPECT_FALSE(TbxIsWindowVisible(b));
    EXPECT_TRUE(TbxIsWindowVisible(free));
}

// The kind's handler gets updates, clicks and activations; closing a window
// shows the windows of its context.
int gMessages[11] = {};
void CountingHandler(void*, intptr_t, int16_t message, const uint8_t*, intptr_t) {
    if (message >= 0 && message <= 10) ++gMessages[message];
}

TEST_F(AttachedWindows, TheKindsHandlerGetsTheWindowsEvents) {
    // The kind is registered before Open attaches a window to its code.
    RegisterWindowKind(int32_t(MakeFourCharCode("TEST")), nullptr, &CountingHandler, 0);
    WindowPtr w = Open(Kind("TEST"), 3), other = Open(Kind("FORM"), 3);
    // Cleared after both windows are open, so messages sent during opening do not count.
    std::fill(std::begin(gMessages), std::end(gMessages), 0);
    WindowRegistryEntry* entry = nullptr;
    ASSERT_TRUE(FindWindowProcessEntry(w, &entry));
    entry->windowHandler(w, entry->windowHandlerData);
    ToolboxEvent click{};
    click.kind = kMouseDown;
    entry->clickHandler(&click, entry->clickHandlerData);
    SendActivateToWindowHandler(w, &click);
    EXPECT_EQ(gMessages[kKindUpdateMessage], 1);
    // Two, because the click and the activation both arrive under the click message.
    EXPECT_EQ(gMessages[kKindClickMessage], 2);
    TbxHideWindow(other);
    EXPECT_TRUE(DispatchAttachedWindowEvent(kKindCloseMessage, w, nullptr, 0));
    EXPECT_EQ(gMessages[kKindCloseMessage], 1);
    EXPECT_TRUE(TbxIsWindowVisible(other)) << "its context's windows are shown";
    EXPECT_FALSE(DispatchAttachedWindowEvent(kKindCloseMessage, nullptr, nullptr, 0));
}

TEST_F(AttachedWindows, OwnersAreSwappedAndGivenBack) {
    WindowPtr a = Open(Kind("FORM"), 0), b = Open(Kind("FORM"), 0);
    // Gives -1 for a window without an entry, which matches no owner expected below.
    auto owner = [](WindowPtr w) {
        WindowRegistryEntry* entry = nullptr;
        return FindWindowProcessEntry(w, &entry) ? entry->owner : int16_t(-1);
    };
    SetWindowOwnerProcess(b, 2);
    // With false, windows of process 1 pass to process 3; with true, those of 3 go back to 1. The
    // window given to process 2 beforehand matches neither and keeps its owner both times.
    SwapWindowOwner(1, 3, false);
    EXPECT_EQ(owner(a), 3);
    EXPECT_EQ(owner(b), 2);
    SwapWindowOwner(1, 3, true);
    EXPECT_EQ(owner(a), 1);
    EXPECT_EQ(owner(b), 2);
}

} // namespace
