// The headless window layer: the list order, parts under a point, update
// and activate events through the queue's source, the update bracket, the
// origin, and the trap table that every entry point calls through.
#include "platform/toolbox/Windows.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/Regions.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Traps.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        EventQueueReset();
        win32::ResetInput();
        ClockUseManual(100);
        TbxResetTrapTable();
        TbxResetWindows();
    }
    void TearDown() override {
        TbxResetWindows();
        TbxResetTrapTable();
        EventQueueReset();
        ClockUseReal();
    }
    static WindowPtr Open(Rect r, bool visible = true, int16_t procID = 0) {
        return TbxNewWindow(nullptr, &r, reinterpret_cast<const uint8_t*>("\1W"), visible, procID, InFrontOfAll(),
                            true, 0);
    }
    // The events the window layer makes, in order.
    static std::vector<std::pair<int16_t, WindowPtr>> Drain(int16_t mask) {
        std::vector<std::pair<int16_t, WindowPtr>> out;
        ToolboxEvent e;
        while (TbxGetNextEvent(mask, &e)) {
            out.push_back({e.kind, TbxWindowFromReference(e.message)});
            if (e.kind == kUpdateEvent) {
                WindowPtr w = TbxWindowFromReference(e.message);
                TbxBeginUpdate(w);
                TbxEndUpdate(w);
            }
        }
        return out;
    }
};

TEST_F(Windows, OrderActivatesAndUpdates) {
    WindowPtr a = Open({50, 50, 150, 250});
    WindowPtr b = Open({100, 100, 200, 300});
    EXPECT_EQ(TbxLMGetWindowList(), b);
    EXPECT_EQ(TbxGetNextWindow(b), a);
    EXPECT_EQ(TbxFrontWindow(), b);
    EXPECT_NE(TbxWindowReference(a), TbxWindowReference(b));
    auto events = Drain(-1);
    // a activated, then deactivated for b, then updates front to back.
    std::vector<std::pair<int16_t, WindowPtr>> want = {
        {kActivateEvent, a}, {kActivateEvent, a}, {kActivateEvent, b}, {kUpdateEvent, b}, {kUpdateEvent, a}};
    EXPECT_EQ(events, want);
    // Selecting a brings it to the front and leaves b's covered part alone.
    TbxSelectWindow(a);
    EXPECT_EQ(TbxFrontWindow(), a);
    ToolboxEvent e;
    ASSERT_TRUE(TbxGetNextEvent(1 << kActivateEvent, &e));
    EXPECT_EQ(TbxWindowFromReference(e.message), b);
    EXPECT_EQ(e.modifiers & 1, 0);
    ASSERT_TRUE(TbxGetNextEvent(1 << kActivateEvent, &e));
    EXPECT_EQ(TbxWindowFromReference(e.message), a);
    EXPECT_EQ(e.modifiers & 1, 1);
    Drain(-1);
    // Hiding a exposes b; closing b makes its reference dead.
    TbxHideWindow(a);
    EXPECT_EQ(TbxFrontWindow(), b);
    uint32_t ref = TbxWindowReference(b);
    TbxDisposeWindow(b);
    EXPECT_EQ(TbxWindowFromReference(ref), nullptr);
    EXPECT_EQ(TbxFrontWindow(), nullptr);
    EXPECT_EQ(TbxLMGetWindowList(), a);
}

TEST_F(Windows, PartsUnderAPoint) {
    WindowPtr w = Open({100, 100, 200, 300}, true, 8);
    WindowPtr hit = nullptr;
    struct {
        Point where;
        int16_t part;
    } cases[] = {
        {{5, 150}, kInMenuBar},   {{150, 150}, kInContent}, {{195, 295}, kInGrow},
        {{90, 110}, kInGoAway},   {{90, 150}, kInDrag},     {{90, 290}, kInZoomOut},
        {{300, 300}, kInDesk},
    };
    for (auto& c : cases) EXPECT_EQ(TbxFindWindow(c.where, &hit), c.part) << c.where.v << "," << c.where.h;
    TbxFindWindow(Point{150, 150}, &hit);
    EXPECT_EQ(hit, w);
    // The close box tracks to the queued mouse-up.
    ToolboxEvent up{};
    up.kind = kMouseUp;
    up.where = Point{90, 112};
    EventQueuePost(up);
    EXPECT_TRUE(TbxTrackGoAway(w, Point{90, 110}));
    up.where = Point{150, 150};
    EventQueuePost(up);
    EXPECT_FALSE(TbxTrackGoAway(w, Point{90, 110}));
}

// The zoom and grow boxes follow a scripted press to its release.
TEST_F(Windows, ZoomAndGrowBoxesFollowTheScriptedPointer) {
    WindowPtr w = Open({100, 100, 200, 300}, true, 8);
    PointerStep zoom[] = {{2, {95, 280}, true}, {3, {91, 291}, false}};
    EventQueueScriptPointer(zoom, 2);
    EXPECT_TRUE(TbxTrackBox(w, Point{90, 290}, kInZoomOut));
    PointerStep away[] = {{2, {150, 150}, false}};
    EventQueueScriptPointer(away, 1);
    EXPECT_FALSE(TbxTrackBox(w, Point{90, 290}, kInZoomOut));

    Rect limits{50, 80, 400, 500}; // least 80 x 50, largest 500 x 400
    struct {
        Point release;
        int32_t size;
    } cases[] = {
        {{220, 330}, (125 << 16) | 235}, // 25 down, 35 right of the start
        {{195, 295}, 0},                 // released where it began
        {{130, 295}, 0},                 // 35 high: below the least height
        {{195, 900}, 0},                 // 805 wide: past the largest width
        {{150, 200}, (55 << 16) | 105},
    };
    for (auto& c : cases) {
        PointerStep steps[] = {{1, {196, 296}, true}, {1, c.release, false}};
        EventQueueScriptPointer(steps, 2);
        EXPECT_EQ(TbxGrowWindow(w, Point{195, 295}, &limits), c.size) << c.release.v << "," << c.release.h;
    }
    EXPECT_EQ(TbxGrowWindow(nullptr, Point{0, 0}, &limits), 0);

    // A drag of the outline follows the script to its release too.
    EventQueueSetButton(true);
    PointerStep drag[] = {{1, {95, 160}, true}, {2, {120, 200}, false}};
    EventQueueScriptPointer(drag, 2);
    Rect screen{0, 0, 600, 800};
    EXPECT_EQ(TbxDragGrayRgn(0, Point{90, 150}, &screen, &screen, 0, nullptr), (30 << 16) | 50);
}

// Kept size limits bound a grow that gives none; they go with the window.
TEST_F(Windows, KeptSizeLimitsBoundTheGrowBox) {
    WindowPtr w = Open({100, 100, 200, 300}, true, 8);
    Rect limits{50, 80, 120, 250}, kept{};
    EXPECT_FALSE(TbxGetWindowSizeLimits(w, &kept));
    TbxSetWindowSizeLimits(w, &limits);
    ASSERT_TRUE(TbxGetWindowSizeLimits(w, &kept));
    EXPECT_EQ(kept.bottom, 120);
    PointerStep tooTall[] = {{1, {196, 296}, true}, {1, {260, 296}, false}};
    EventQueueScriptPointer(tooTall, 2);
    EXPECT_EQ(TbxGrowWindow(w, Point{195, 295}, nullptr), 0) << "165 high: past the kept largest height";
    PointerStep within[] = {{1, {196, 296}, true}, {1, {205, 296}, false}};
    EventQueueScriptPointer(within, 2);
    EXPECT_EQ(TbxGrowWindow(w, Point{195, 295}, nullptr), (110 << 16) | 201);
    TbxSetWindowSizeLimits(w, nullptr);
    EXPECT_FALSE(TbxGetWindowSizeLimits(w, &kept));
    TbxSetWindowSizeLimits(w, &limits);
    TbxDisposeWindow(w);
    EXPECT_FALSE(TbxGetWindowSizeLimits(w, &kept));
}

// Invalidating what the update region already covers leaves the region as it
// was (byte for byte); anything reaching outside it, in the port's own
// coordinates, still grows it.
TEST_F(Windows, InvalRectOfACoveredAreaChangesNothing) {
    WindowPtr w = Open({100, 100, 200, 300});
    Drain(-1);
    TbxSetPort(w);
    Handle update = AsWindowRecord(w)->updateRgn;
    auto bytes = [&] {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(TbxDeref(update));
        return std::vector<uint8_t>(p, p + TbxGetHandleSize(update));
    };
    Rect first{0, 0, 10, 10};
    TbxInvalRect(&first);
    const std::vector<uint8_t> before = bytes();
    const Rect covered[] = {{0, 0, 10, 10}, {2, 3, 8, 9}, {5, 5, 5, 5}};
    for (const Rect& r : covered) {
        TbxInvalRect(&r);
        EXPECT_EQ(bytes(), before) << r.top << "," << r.left;
    }
    // After scrolling, the same global area has other local coordinates.
    TbxSetOrigin(0, -20);
    Rect sameArea{-20, 0, -10, 10};
    TbxInvalRect(&sameArea);
    EXPECT_EQ(bytes(), before);
    Rect scrolledAway{0, 0, 10, 10};
    TbxInvalRect(&scrolledAway);
    Rect bounds = TbxRegionBounds(update);
    EXPECT_EQ(bounds.top, 100);
    EXPECT_EQ(bounds.bottom, 130);
    Rect wider{-20, 0, -10, 40};
    TbxInvalRect(&wider);
    EXPECT_EQ(TbxRegionBounds(update).right, 140);
    TbxSetOrigin(0, 0);
    TbxDisposeWindow(w);
}

TEST_F(Windows, UpdateBracketOriginAndVisibleRegions) {
    WindowPtr back = Open({100, 100, 200, 300});
    WindowPtr front = Open({150, 150, 250, 350});
    Drain(-1);
    // The back window's visible region leaves out the front one's frame.
    EXPECT_TRUE(TbxPtInRgn(Point{10, 10}, back->visRgn));
    EXPECT_FALSE(TbxPtInRgn(Point{80, 80}, back->visRgn));
    TbxSetPort(back);
    Rect r{0, 0, 10, 10};
    TbxInvalRect(&r);
    ToolboxEvent e;
    ASSERT_TRUE(TbxEventAvail(1 << kUpdateEvent, &e));
    EXPECT_EQ(TbxWindowFromReference(e.message), back);
    // Scrolling keeps the pending pixels: the update region is global.
    TbxSetOrigin(0, 20);
    EXPECT_EQ(back->portRect.top, 20);
    Point p{25, 5};
    TbxLocalToGlobal(&p);
    EXPECT_EQ(p.v, 105);
    EXPECT_EQ(p.h, 105);
    Rect bounds = TbxRegionBounds(AsWindowRecord(back)->updateRgn);
    EXPECT_EQ(bounds.top, 100);
    EXPECT_EQ(bounds.bottom, 110);
    // Inside the bracket the visible region is what needed drawing.
    TbxBeginUpdate(back);
    EXPECT_TRUE(TbxPtInRgn(Point{25, 5}, back->visRgn));
    EXPECT_FALSE(TbxPtInRgn(Point{45, 5}, back->visRgn));
    TbxEndUpdate(back);
    EXPECT_TRUE(TbxPtInRgn(Point{45, 5}, back->visRgn));
    EXPECT_FALSE(TbxEventAvail(1 << kUpdateEvent, &e));
    // Moving the front window away exposes the back one.
    TbxMoveWindow(front, 400, 400, false);
    auto events = Drain(1 << kUpdateEvent);
    std::vector<std::pair<int16_t, WindowPtr>> want = {{kUpdateEvent, front}, {kUpdateEvent, back}};
    EXPECT_EQ(events, want);
}

// A handler that counts and passes on to the saved routine.
TrapRoutine gSavedSelect = nullptr;
int gSelectCalls = 0;
void CountingSelect(WindowPtr window) {
    ++gSelectCalls;
    reinterpret_cast<void (*)(WindowPtr)>(gSavedSelect)(window);
}
int16_t NoEvents(int16_t, ToolboxEvent* event) {
    *event = ToolboxEvent{};
    return 0;
}

TEST_F(Windows, EntryPointsCallThroughTheTrapTable) {
    EXPECT_EQ(TbxNGetTrapAddress(0x1234, 1), nullptr);
    gSavedSelect = TbxNGetTrapAddress(kTrapSelectWindow, 1);
    TbxNSetTrapAddress(AsTrapRoutine(&CountingSelect), kTrapSelectWindow, 1);
    WindowPtr a = Open({50, 50, 100, 100});
    Open({60, 60, 110, 110});
    TbxSelectWindow(a);
    EXPECT_EQ(gSelectCalls, 1);
    EXPECT_EQ(TbxFrontWindow(), a);
    TbxNSetTrapAddress(AsTrapRoutine(&NoEvents), kTrapGetNextEvent, 1);
    ToolboxEvent e;
    EXPECT_FALSE(TbxGetNextEvent(-1, &e));
    TbxResetTrapTable();
    EXPECT_TRUE(TbxGetNextEvent(-1, &e));
    EXPECT_EQ(TbxNGetTrapAddress(kTrapSelectWindow, 1), gSavedSelect);
}

} // namespace
