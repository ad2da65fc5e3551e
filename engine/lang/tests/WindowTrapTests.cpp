// The patched window and menu traps: windows registered to the process that
// opens them, layers kept, per-process front windows, the menu bar left to
// the front process, and clicks that bring windows forward.
#include "engine/lang/ProcessEvents.h"
#include "engine/lang/ProcessWindows.h"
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

} // namespace
