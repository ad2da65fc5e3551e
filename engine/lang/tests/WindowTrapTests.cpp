// The patched window and menu traps: windows registered to the process that
// opens them, layers kept, per-process front windows, the menu bar left to
// the front process, and clicks that bring windows forward.
#include "engine/app/Placeholders.h"
#include "engine/lang/ProcessEvents.h"
#include "engine/lang/ProcessWindows.h"
#include "engine/lang/ProcessBodies.h"
#include "engine/lang/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class WindowTrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestScheduler();
        EventQueueReset();
        TbxResetWindows();
        CreateWindowRegistry(10);
        MakeIdleTestProcesses(3);
        InstallTrapPatches();
    }
    void TearDown() override {
        SetToolBarWindow(nullptr);
        ToolTipWindow = nullptr;
        RemoveTrapPatches();
        ClearTestProcesses();
        DisposeWindowRegistry();
        TbxResetWindows();
        EventQueueReset();
    }
    // A window opened by process p (definition id procID).
    WindowPtr OpenIn(int16_t p, int16_t procID = 0, bool visible = true, int32_t kind = 0) {
        WindowPtr w = nullptr;
        RunInTestProcess(p, [&] {
            Rect bounds{100, 100, 200, 300};
            SetNextWindowKind(kind);
            w = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), visible, procID,
                              InFrontOfAll(), true, 0);
        });
        return w;
    }
    static int Count(const char* line) {
        const auto& log = TbxPresentationLog();
        return int(std::count(log.begin(), log.end(), std::string(line)));
    }
};

TEST_F(WindowTrapTest, NewWindowsBelongToTheirProcessAndKeepTheirLayers) {
    WindowPtr document = OpenIn(2);
    EXPECT_EQ(GetWindowProcess(document), 2);
    EXPECT_EQ(GetWindowRegistryKind(document), kDocumentLayer);
    EXPECT_TRUE(IsWindowActive(document));
    // A floating window opened later stays in front and is not activated; a
    // document window opened after it goes behind it, and is activated.
    WindowPtr floating = OpenIn(3, 45 * 16);
    EXPECT_EQ(GetWindowRegistryKind(floating), kFloatingLayer);
    EXPECT_FALSE(IsWindowActive(floating));
    EXPECT_TRUE(IsWindowActive(document));
    WindowPtr second = OpenIn(3);
    EXPECT_EQ(TbxLMGetWindowList(), floating);
    EXPECT_EQ(TbxGetNextWindow(floating), second);
    EXPECT_TRUE(IsWindowActive(second));
    EXPECT_EQ(gWindowRegistry.frontProcess, 3);
    // Selecting the first document window keeps it behind the floating one.
    RunInTestProcess(2, [&] { TbxSelectWindow(document); });
    EXPECT_EQ(TbxLMGetWindowList(), floating);
    EXPECT_EQ(TbxGetNextWindow(floating), document);
    EXPECT_TRUE(IsWindowActive(document));
    EXPECT_EQ(gWindowRegistry.frontProcess, 2);
    // Closing the active window activates the next activatable one.
    RunInTestProcess(2, [&] { TbxDisposeWindow(document); });
    EXPECT_EQ(FindWindowRegistryIndex(document), 0);
    EXPECT_TRUE(IsWindowActive(second));
    EXPECT_EQ(gWindowRegistry.frontProcess, 3);
    // Hiding the active window hands the activation on as well.
    WindowPtr third = OpenIn(2);
    ASSERT_TRUE(IsWindowActive(third));
    RunInTestProcess(2, [&] { TbxHideWindow(third); });
    EXPECT_TRUE(IsWindowActive(second));
}

TEST_F(WindowTrapTest, HiddenProcessWindowsAppearWhenShown) {
    ASSERT_TRUE(HideProcess(2));
    WindowPtr w = OpenIn(2);
    EXPECT_FALSE(TbxIsWindowVisible(w));
    // Showing it from the process does nothing while it is hidden.
    RunInTestProcess(2, [&] { TbxShowWindow(w); });
    EXPECT_FALSE(TbxIsWindowVisible(w));
    ShowProcess(2);
    EXPECT_TRUE(TbxIsWindowVisible(w));
}

TEST_F(WindowTrapTest, EachProcessSeesItsOwnFrontWindow) {
    WindowPtr mine = OpenIn(2);
    WindowPtr dialog = OpenIn(3);
    TbxSetWindowKind(dialog, kEngineDialogWindowKind);
    WindowPtr front = nullptr;
    // Another process's engine dialog is not process 2's front window; on
    // the main stack it counts.
    RunInTestProcess(2, [&] { front = TbxFrontWindow(); });
    EXPECT_EQ(front, mine);
    RunInTestProcess(3, [&] { front = TbxFrontWindow(); });
    EXPECT_EQ(front, dialog);
    EXPECT_EQ(TbxFrontWindow(), dialog);
    // In a modal dialog a process sees its own first window.
    WindowPtr other = OpenIn(3);
    RunInTestProcess(2, [&] {
        ++ProcessEntryAt(2)->modalNesting;
        front = TbxFrontWindow();
        --ProcessEntryAt(2)->modalNesting;
    });
    EXPECT_EQ(front, mine);
    RunInTestProcess(2, [&] { front = TbxFrontWindow(); });
    EXPECT_EQ(front, other);
}

TEST_F(WindowTrapTest, MenuBarAndCursorBelongToTheFrontProcess) {
    OpenIn(3);
    ASSERT_EQ(gWindowRegistry.frontProcess, 3);
    TbxClearPresentationLog();
    RunInTestProcess(2, [] {
        TbxDrawMenuBar();
        TbxHiliteMenu(5);
        TbxSetCursor(nullptr);
    });
    EXPECT_EQ(Count("DrawMenuBar"), 0);
    EXPECT_EQ(Count("HiliteMenu 5"), 0);
    EXPECT_EQ(Count("SetCursor"), 0);
    RunInTestProcess(3, [] {
        TbxDrawMenuBar();
        TbxHiliteMenu(5);
        TbxSetCursor(nullptr);
    });
    TbxDrawMenuBar();
    EXPECT_EQ(Count("DrawMenuBar"), 2);
    EXPECT_EQ(Count("HiliteMenu 5"), 1);
    EXPECT_EQ(Count("SetCursor"), 1);
}

TEST_F(WindowTrapTest, ClickSelectsWithinTheLayerAndAnswersTheOwner) {
    WindowPtr back = OpenIn(2);
    WindowPtr front = OpenIn(3);
    ToolboxEvent click{};
    click.kind = kMouseDown;
    // A click on the window behind brings it forward for its owner.
    EXPECT_EQ(SelectWindowOnClick(back, kInContent, &click), 2);
    EXPECT_EQ(TbxLMGetWindowList(), back);
    // The grow box and the second mouse-down kind do not bring it forward.
    EXPECT_EQ(SelectWindowOnClick(front, kInGrow, &click), 3);
    click.kind = kSecondMouseDown;
    EXPECT_EQ(SelectWindowOnClick(front, kInContent, &click), 3);
    EXPECT_EQ(TbxLMGetWindowList(), back);
    // Behind a visible dialog-layer window nothing comes forward.
    OpenIn(2, 1);
    click.kind = kMouseDown;
    EXPECT_EQ(SelectWindowOnClick(front, kInContent, &click), 0);
}

TEST_F(WindowTrapTest, ToolBarMakesRoomAboveFiftyUnlessExactPlacementWasAsked) {
    Rect barBounds{0, 0, 30, 640};
    WindowPtr bar = TbxNewCWindow(nullptr, &barBounds, reinterpret_cast<const uint8_t*>("\0"), true, 0,
                                  InFrontOfAll(), false, 0);
    SetToolBarWindow(bar);
    struct Case {
        int16_t top;
        bool exact;
        bool toolBar;
        int16_t placedTop;
    } cases[] = {
        {20, false, true, 60}, {49, false, true, 89}, {50, false, true, 50}, {-10, false, true, 30},
        {20, true, true, 20},  {20, false, false, 20},
    };
    for (const Case& c : cases) {
        SetToolBarWindow(c.toolBar ? bar : nullptr);
        WindowPtr w = nullptr;
        RunInTestProcess(2, [&] {
            gWindowRegistry.exactPlacement = c.exact;
            Rect bounds{c.top, 100, int16_t(c.top + 100), 300};
            w = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), true, 0, InFrontOfAll(),
                              true, 0);
        });
        EXPECT_EQ(TbxWindowContentRect(w).top, c.placedTop) << c.top << " exact " << c.exact;
        EXPECT_EQ(TbxWindowContentRect(w).bottom, c.placedTop + 100) << c.top;
        // Exact placement is asked for one creation only.
        EXPECT_FALSE(gWindowRegistry.exactPlacement);
    }
    // Closing the tool bar's window forgets it: later windows stay put.
    SetToolBarWindow(bar);
    TbxDisposeWindow(bar);
    EXPECT_EQ(ToolBarWindow(), nullptr);
    EXPECT_EQ(TbxWindowContentRect(OpenIn(2)).top, 100);
    Rect high{20, 100, 120, 300};
    WindowPtr w = nullptr;
    RunInTestProcess(2, [&] {
        w = TbxNewCWindow(nullptr, &high, reinterpret_cast<const uint8_t*>("\1w"), true, 0, InFrontOfAll(), true, 0);
    });
    EXPECT_EQ(TbxWindowContentRect(w).top, 20);
    // So does closing the tool tip's.
    Rect tipBounds{200, 200, 220, 300};
    WindowPtr tip = TbxNewCWindow(nullptr, &tipBounds, reinterpret_cast<const uint8_t*>("\0"), true, 0,
                                  InFrontOfAll(), false, 0);
    ToolTipWindow = tip;
    TbxDisposeWindow(tip);
    EXPECT_EQ(ToolTipWindow, nullptr);
}

} // namespace

namespace {

class EventRoutingTest : public WindowTrapTest {
protected:
    int16_t Route(ToolboxEvent event, ToolboxEvent* out = nullptr) {
        SwitchWork work{};
        work.event = event;
        int16_t n = DeliverEventToProcess(&work);
        lastRepeat = work.repeatPoll;
        if (out) *out = work.event;
        return n;
    }
    static ToolboxEvent Make(int16_t kind, uint32_t message = 0, int16_t h = 0, int16_t v = 0,
                             uint16_t modifiers = 0) {
        ToolboxEvent event{};
        event.kind = kind;
        event.message = message;
        event.where = Point{v, h};
        event.modifiers = modifiers;
        return event;
    }
    uint8_t lastRepeat = 0;
};

TEST_F(EventRoutingTest, ClicksGoByWindowPart) {
    WindowPtr back = OpenIn(2);
    WindowPtr front = OpenIn(3);
    ASSERT_EQ(TbxLMGetWindowList(), front);
    // The menu bar goes to the owner of the front process window.
    EXPECT_EQ(Route(Make(kMouseDown, 0, 10, 5)), 3);
    EXPECT_TRUE(lastRepeat);
    // A content click on the window behind selects and activates it.
    RunInTestProcess(3, [&] { TbxMoveWindow(front, 400, 300, false); });
    Rect c = TbxWindowContentRect(back);
    EXPECT_EQ(Route(Make(kMouseDown, 0, int16_t(c.left + 5), int16_t(c.top + 5))), 2);
    EXPECT_EQ(TbxLMGetWindowList(), back);
    EXPECT_TRUE(IsWindowActive(back));
    // A drag goes to no process and does not move the window.
    Rect f = TbxWindowContentRect(front);
    EXPECT_EQ(Route(Make(kMouseDown, 0, int16_t(f.left + 40), int16_t(f.top - 5))), 0);
    EXPECT_EQ(TbxWindowContentRect(front).left, f.left);
    // A mouse-up goes to the owner of the window under it.
    EXPECT_EQ(Route(Make(kMouseUp, 0, int16_t(f.left + 5), int16_t(f.top + 5))), 3);
}

TEST_F(EventRoutingTest, KeysGoToTheKeyWindowOwner) {
    WindowPtr active = OpenIn(2);
    ASSERT_TRUE(IsWindowActive(active));
    EXPECT_EQ(Route(Make(kKeyDown, 'q')), 2);
    // Escape with control, and the explorer chord, go to no process.
    EXPECT_EQ(Route(Make(kKeyDown, 27, 0, 0, kControlKey)), 0);
    EXPECT_EQ(Route(Make(kKeyDown, uint32_t(101) << 8 | 'x', 0, 0, kCommandKey | kShiftKey)), 0);
    // With a capture process every key is its own until command-shift-( ends
    // the capture.
    SetEventCaptureProcess(3);
    EXPECT_EQ(Route(Make(kKeyDown, 'q')), 3);
    EXPECT_EQ(Route(Make(kKeyDown, '(', 0, 0, kCommandKey | kShiftKey)), 0);
    EXPECT_EQ(GetEventCaptureProcess(), 0);
    EXPECT_EQ(Route(Make(kKeyDown, 'q')), 2);
}

TEST_F(EventRoutingTest, SuspendAndResumeBecomeActivates) {
    WindowPtr w = OpenIn(2);
    ToolboxEvent out{};
    EXPECT_EQ(Route(Make(kOSEvent, uint32_t(1) << 24), &out), 2);
    EXPECT_EQ(int16_t(out.kind), kActivateEvent);
    EXPECT_EQ(int(out.modifiers), 128);
    EXPECT_EQ(uint32_t(out.message), TbxWindowReference(w));
    EXPECT_TRUE(gEventRouting.background);
    EXPECT_EQ(Route(Make(kOSEvent, uint32_t(1) << 24 | 1), &out), 2);
    EXPECT_EQ(int(out.modifiers), 129);
    EXPECT_FALSE(gEventRouting.background);
    // Updates go to their owner without a repeated poll.
    EXPECT_EQ(Route(Make(kUpdateEvent, TbxWindowReference(w))), 2);
    EXPECT_FALSE(lastRepeat);
}

} // namespace
