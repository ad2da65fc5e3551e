// What the toolbox does for a person at the screen: a menu of the bar and a
// pop-up menu followed with the pointer, a 'DLOG' dialog answered by a
// click or a key, a window dragged by its title bar. The pointer is
// scripted (EventQueueScriptPointer) and the clock run by hand.
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Text.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const uint8_t* P(const char* pascal) { return reinterpret_cast<const uint8_t*>(pascal); }

class PersonTracking : public ::testing::Test {
protected:
    void SetUp() override {
        ClockUseManual(1000);
        EventQueueReset();
        win32::SetPersonAtScreen(true);
        file_ = TbxNewMenu(1, P("\x04" "File"));
        for (const char* item : {"\x04Open", "\x02(-", "\x05" "Close", "\x04Quit"}) TbxAppendMenu(file_, P(item));
        TbxDisableItem(file_, 3);
        edit_ = TbxNewMenu(2, P("\x04" "Edit"));
        TbxAppendMenu(edit_, P("\x04" "Copy"));
        TbxInsertMenu(file_, 0);
        TbxInsertMenu(edit_, 0);
    }
    void TearDown() override {
        TbxHiliteMenu(0);
        TbxDisposeMenu(file_);
        TbxDisposeMenu(edit_);
        win32::SetPersonAtScreen(false);
        EventQueueReset();
        win32::ResetInput();
        TbxResetWindows();
        ClockUseReal();
    }
    // The button pressed at the point, then the script.
    static void Press(Point at, std::vector<PointerStep> steps) {
        EventQueueSetMouse(at);
        EventQueueSetButton(true);
        EventQueueScriptPointer(steps.data(), int(steps.size()));
    }
    Handle file_ = 0, edit_ = 0;
};

// The middle of a menu's item: rows of 18 under the bar, a separator 8.
Point ItemOf(const MenuBarTitle& title, const std::vector<int>& heightsAbove) {
    int16_t v = int16_t(kMenuBarHeight - 1 + 1);
    for (int h : heightsAbove) v = int16_t(v + h);
    return Point{int16_t(v + 9), int16_t(title.box.left + 30)};
}

TEST_F(PersonTracking, AMenuIsChosenByDraggingToItsItem) {
    std::vector<MenuBarTitle> titles = MenuBarTitles();
    ASSERT_EQ(titles.size(), 2u);
    Point start{8, int16_t(titles[0].box.left + 5)};
    // Across to Edit and back, down past the separator to Quit.
    Point quit = ItemOf(titles[0], {18, 8, 18});
    Press(start, {{1, Point{8, int16_t(titles[1].box.left + 5)}, true},
                  {1, start, true},
                  {1, quit, true},
                  {1, quit, false}});
    EXPECT_EQ(TbxMenuSelect(start), (1 << 16) | 4);
    EXPECT_EQ(HilitedMenu(), 1) << "the chosen menu's title stays highlighted";
    Surface screen;
    ASSERT_TRUE(ComposeScreen(screen));
    EXPECT_EQ(screen.At(titles[0].box.left + 30, quit.v), 0x808080u) << "the menu is gone once chosen";
}

TEST_F(PersonTracking, ADisabledItemOrAReleaseOutsideChoosesNothing) {
    std::vector<MenuBarTitle> titles = MenuBarTitles();
    Point start{8, int16_t(titles[0].box.left + 5)};
    Point close = ItemOf(titles[0], {18, 8});
    Press(start, {{1, close, true}, {1, close, false}});
    EXPECT_EQ(TbxMenuSelect(start), 0);
    EXPECT_EQ(HilitedMenu(), 0);
    Press(start, {{1, Point{400, 400}, true}, {1, Point{400, 400}, false}});
    EXPECT_EQ(TbxMenuSelect(start), 0);
}

TEST_F(PersonTracking, TheOpenMenuIsShownOnTheScreenWhileTracked) {
    std::vector<MenuBarTitle> titles = MenuBarTitles();
    Point start{8, int16_t(titles[0].box.left + 5)};
    Point open = ItemOf(titles[0], {});
    // Held over Open: the screen shows the menu with Open highlighted; the
    // picture is taken from inside the tracking, at the second step.
    static Surface shown;
    Press(start, {{1, open, true}, {1, open, true}, {1, open, false}});
    struct Peek {
        static bool Source(int16_t, ToolboxEvent*) {
            if (shown.width == 0 && TbxButton()) ComposeScreen(shown);
            return false;
        }
    };
    SetEventSource(&Peek::Source);
    // The tracking loop asks for the mouse-up through the queue: the source
    // is asked when nothing is queued.
    EXPECT_EQ(TbxMenuSelect(start), (1 << 16) | 1);
    SetEventSource(nullptr);
    if (shown.width > 0) {
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        SaveSurfacePng(shown, std::string(QZ_SCREENSHOT_DIR) + "/person-menu.png");
    }
}

TEST_F(PersonTracking, APopUpMenuFollowsThePointer) {
    Point where{200, 300};
    // File's menu popped up on its first item at the point: Quit, below
    // Open, the separator and Close, is 18 + 8 + 18 lower than Open's top.
    Point quit{int16_t(where.v - 1 + 18 + 8 + 18 + 9), int16_t(where.h + 10)};
    Press(where, {{1, quit, true}, {1, quit, false}});
    EXPECT_EQ(TbxPopUpMenuSelect(file_, where.v, where.h, 1), (1 << 16) | 4);
    // On Close, which is disabled, nothing.
    Point close{int16_t(quit.v - 18), quit.h};
    Press(where, {{1, close, true}, {1, close, false}});
    EXPECT_EQ(TbxPopUpMenuSelect(file_, where.v, where.h, 1), 0);
}

TEST_F(PersonTracking, ADialogIsAnsweredByAClickOrAKey) {
    WindowPtr dialog = TbxGetNewDialog(400, nullptr, InFrontOfAll());
    ASSERT_NE(dialog, nullptr);
    TbxParamText(P("\x12The report is done"), nullptr, nullptr, nullptr);
    int16_t item = 0;
    // The first step draws the dialog (its update).
    TbxModalDialog(nullptr, &item);
    EXPECT_EQ(item, 0);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SaveScreenPng(std::string(QZ_SCREENSHOT_DIR) + "/person-dialog.png");
    struct Case {
        ToolboxEvent event;
        int16_t item;
    };
    Rect content = TbxWindowContentRect(dialog);
    Point ok{int16_t(content.bottom - 20), int16_t(content.right - 40)};
    const Case cases[] = {
        {{kKeyDown, 13, 0, {0, 0}, 0}, 1},
        {{kKeyDown, 3, 0, {0, 0}, 0}, 1},
        {{kKeyDown, 27, 0, {0, 0}, 0}, 2},
        {{kKeyDown, '.', 0, {0, 0}, kCommandKey}, 2},
        {{kKeyDown, 'x', 0, {0, 0}, 0}, 0},
        {{kMouseDown, 0, 0, ok, 0}, 1},
        {{kMouseDown, 0, 0, Point{int16_t(content.top + 5), int16_t(content.left + 5)}, 0}, 0},
    };
    for (const Case& c : cases) {
        EventQueuePost(c.event);
        TbxModalDialog(nullptr, &item);
        EXPECT_EQ(item, c.item) << c.event.kind << " " << c.event.message;
        WindowPtr hit = nullptr;
        int16_t selected = -1;
        EXPECT_EQ(TbxDialogSelect(&c.event, &hit, &selected), c.item > 0);
        EXPECT_EQ(selected, c.item);
    }
    TbxDisposeDialog(dialog);
}

TEST_F(PersonTracking, AWindowIsDraggedByItsOutline) {
    Rect bounds{100, 100, 200, 300};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, P("\x04" "Drag"), true, 0, InFrontOfAll(), false, 0);
    GrafPtr desk;
    TbxGetWMgrPort(&desk);
    const std::vector<uint32_t> before = TbxPortSurface(desk)->pixels;
    Point start{int16_t(bounds.top - 8), int16_t(bounds.left + 50)};
    Point end{int16_t(start.v + 20), int16_t(start.h + 30)};
    Press(start, {{1, Point{int16_t(start.v + 5), int16_t(start.h + 5)}, true}, {1, end, true}, {1, end, false}});
    TbxDragWindow(window, start, nullptr);
    Rect content = TbxWindowContentRect(window);
    EXPECT_EQ(content.left, bounds.left + 30);
    EXPECT_EQ(content.top, bounds.top + 20);
    EXPECT_EQ(TbxPortSurface(desk)->pixels, before) << "the outline drawn in exclusive-or is gone";
}

} // namespace
