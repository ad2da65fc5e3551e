// Growing a window by its grow box with a scripted pointer: the minimum and
// the largest size hold, and equal width limits change the height only.
#include "engine/app/WindowKinds.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

namespace {

struct Size {
    int width, height;
    bool operator==(const Size&) const = default;
};

class WindowGrowing : public ::testing::Test {
protected:
    void SetUp() override {
        manualClock = ClockIsManual();
        if (!manualClock) ClockUseManual(1000);
        EventQueueReset();
        Rect bounds{100, 100, 200, 300};
        window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1W"), true, 8,
                              InFrontOfAll(), false, 0);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        TbxDisposeWindow(window);
        EventQueueReset();
        if (!manualClock) ClockUseReal();
    }
    // Presses the grow box at (195, 295) and releases the mouse at `release`.
    static ToolboxEvent PressAndRelease(Point release) {
        PointerStep steps[] = {{1, {196, 296}, true}, {1, release, false}};
        EventQueueScriptPointer(steps, 2);
        ToolboxEvent event{};
        event.kind = kMouseDown;
        event.where = Point{195, 295};
        return event;
    }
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
    EXPECT_TRUE(GrowWindowWithLimits(&event, 200, 200, 50, 300));
    EXPECT_EQ(Current(), (Size{200, 145}));
    event = PressAndRelease(Point{195, 400}); // sideways only
    EXPECT_FALSE(GrowWindowWithLimits(&event, 200, 200, 50, 300));
    EXPECT_EQ(Current(), (Size{200, 145}));
    event = PressAndRelease(Point{900, 295}); // far down: the largest height
    EXPECT_TRUE(GrowWindowWithLimits(&event, 200, 200, 50, 300));
    EXPECT_EQ(Current(), (Size{200, 300}));
    ToolboxEvent nowhere{};
    nowhere.where = Point{5, 5};
    EXPECT_FALSE(GrowWindowWithLimits(&nowhere, 1, 500, 1, 500));
}

} // namespace
