// The menu command registry, the column layout of long menus, suspended
// menu handling, and the Win32 menu model they build on.
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/MenuRegistry.h"
#include "platform/toolbox/Devices.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Menus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The registry, the pass-on procedure, the menu model and the device state are global, so a fresh
// registry is set up before a test and all four are put back after it. Without that, command ids
// or an installed procedure would carry over from one test to the next.
class Menus : public ::testing::Test {
protected:
    void SetUp() override { InitMenuCommandRegistry(); }
    void TearDown() override {
        ShutdownMenus();
        GetGraphicsGlobals().menuPassOnProcedure = nullptr;
        win32::ResetMenus();
        TbxResetDevices();
    }
};

TEST_F(Menus, FreedRegistryEntriesAreReusedLowestFirst) {
    // No Menu exists at this address. The pointer only has to differ from the other menu's, so
    // registry code that reads through it would crash here.
    Menu* menu = reinterpret_cast<Menu*>(uintptr_t(0x100));
    std::vector<MenuCommandId*> entries;
    for (int16_t i = 1; i <= 6; ++i) entries.push_back(new MenuCommandId(menu, i));
    // Ids count up from 1 in order of creation and match the positions so far. The later entries
    // use positions 7 and 8 so that id and position can be told apart.
    for (int16_t i = 0; i < 6; ++i) EXPECT_EQ(entries[size_t(i)]->commandId, i + 1);
    delete entries[1];
    delete entries[4];
    EXPECT_EQ(LookUpMenuCommand(2), nullptr);
    // Ids 2 and 5 are free now. Position 7 takes 2 and position 8 takes 5, so no id 7 is handed
    // out yet.
    auto* first = new MenuCommandId(menu, 7);
    auto* second = new MenuCommandId(menu, 8);
    EXPECT_EQ(first->commandId, 2);
    EXPECT_EQ(second->commandId, 5);
    EXPECT_EQ(LookUpMenuCommand(5), second);
    EXPECT_EQ(LookUpMenuCommand(5)->position, 8);
    EXPECT_EQ(LookUpMenuCommand(7), nullptr);
    EXPECT_EQ(LookUpMenuCommand(0), nullptr);
    // Unregistering a menu frees all of its entries and only those.
    Menu* other = reinterpret_cast<Menu*>(uintptr_t(0x200));
    auto* kept = new MenuCommandId(other, 1);
    UnregisterMenu(menu);
    for (int32_t id = 1; id <= 6; ++id) EXPECT_EQ(LookUpMenuCommand(id), nullptr) << id;
    EXPECT_EQ(LookUpMenuCommand(kept->commandId), kept);
}

TEST_F(Menus, SeventyItemsWhereThirtyRowsFitMakeColumnsOfTwentyFourTwentyFourAndTwentyTwo) {
    // 70 items need three columns at 30 rows. Spread evenly that is 24 per column, rounded up,
    // which leaves 22 for the last.
    MenuColumns layout = ComputeMenuColumns(70, 30);
    EXPECT_EQ(layout.columns, 3);
    // The first column is counted from the start, so item 0 must not report a new column. Only
    // items 24 and 48 may do so, or the list gets an extra entry.
    std::vector<int> columns{0};
    for (int32_t i = 0; i < 70; ++i) {
        if (StartsMenuColumn(i, layout)) columns.push_back(0);
        ++columns.back();
    }
    EXPECT_EQ(columns, (std::vector<int>{24, 24, 22}));
    MenuColumns fits = ComputeMenuColumns(30, 30);
    EXPECT_EQ(fits.columns, 1);
    EXPECT_FALSE(StartsMenuColumn(29, fits));
    EXPECT_GT(MenuRowsOnScreen(), 0);
}

// PassOn is a plain function without captures, so it reports through these two globals. A zero
// here means that it was not called.
intptr_t gPassedMessage = 0;
bool gSuspendedDuringCall = false;

intptr_t PassOn(win32::HWND, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The sum shows that all three arguments arrive: 0x111 + 5 + 7 is 285.
    gPassedMessage = intptr_t(message) + intptr_t(wParam) + lParam;
    gSuspendedDuringCall = IsMenuHandlingSuspended();
    return 42;
}

TEST_F(Menus, SuspendedHandlingCallsThePassOnProcedureOnlyWhenOneIsInstalled) {
    EXPECT_EQ(CallWithMenuHandlingSuspended(nullptr, 0x111, 5, 7), 0);
    EXPECT_FALSE(IsMenuHandlingSuspended());
    EXPECT_EQ(gPassedMessage, 0);
    GetGraphicsGlobals().menuPassOnProcedure = &PassOn;
    EXPECT_EQ(CallWithMenuHandlingSuspended(nullptr, 0x111, 5, 7), 42);
    EXPECT_EQ(gPassedMessage, 0x111 + 5 + 7);
    EXPECT_TRUE(gSuspendedDuringCall);
    EXPECT_FALSE(IsMenuHandlingSuspended());
}

TEST_F(Menus, TheWin32MenuModelKeepsItemsSubmenusAndBars) {
    using namespace win32;
    HMENU bar = CreateMenu();
    HMENU sub = CreatePopupMenu();
    char text[] = "Open\tCtrl+O";
    MENUITEMINFOA info{};
    info.cbSize = 48;
    info.fMask = MIIM_TYPE | MIIM_ID | MIIM_STATE | MIIM_DATA;
    info.fType = MFT_STRING;
    info.fState = MFS_CHECKED;
    info.wID = 3;
    info.dwTypeData = text;
    info.dwItemData = uintptr_t(&info); // pointer-size item data
    ASSERT_TRUE(InsertMenuItemA(sub, 0, TRUE, &info));
    MENUITEMINFOA line{};
    line.fMask = MIIM_TYPE;
    line.fType = MFT_SEPARATOR | MFT_MENUBARBREAK;
    // Inserting at 0 again pushes the text item to position 1, where the later reads by position
    // expect it.
    InsertMenuItemA(sub, 0, TRUE, &line); // before the first
    MENUITEMINFOA parent{};
    parent.fMask = MIIM_SUBMENU | MIIM_TYPE | MIIM_ID;
    parent.hSubMenu = sub;
    parent.wID = 9;
    char file[] = "File";
    parent.dwTypeData = file;
    // The bar is empty, so position 5 lies past its end. The item is attached all the same, as
    // destroying the bar takes the submenu with it.
    InsertMenuItemA(bar, 5, TRUE, &parent);
    EXPECT_EQ(GetMenuItemCount(sub), 2);
    std::vector<MenuItemModel> items = MenuItems(sub);
    EXPECT_EQ(items[0].type, MFT_SEPARATOR | MFT_MENUBARBREAK);
    EXPECT_EQ(items[1].text, "Open\tCtrl+O");
    EXPECT_EQ(items[1].data, uintptr_t(&info));
    // Room for four characters and the terminator. The text is cut to "Open", while cch comes back
    // as the full length of 11.
    char back[5];
    MENUITEMINFOA read{};
    read.fMask = MIIM_TYPE | MIIM_STATE;
    read.dwTypeData = back;
    read.cch = sizeof back;
    // FALSE looks the item up by its id 3. The change below passes TRUE and uses position 1 for
    // the same item.
    ASSERT_TRUE(GetMenuItemInfoA(sub, 3, FALSE, &read));
    EXPECT_STREQ(back, "Open");
    EXPECT_EQ(read.cch, 11u);
    EXPECT_EQ(read.fState, MFS_CHECKED);
    MENUITEMINFOA change{};
    change.fMask = MIIM_STATE;
    change.fState = MFS_DISABLED;
    SetMenuItemInfoA(sub, 1, TRUE, &change);
    // The new state replaces the old one instead of adding to it, so the check mark is gone.
    EXPECT_EQ(MenuItems(sub)[1].state, MFS_DISABLED);
    HWND window = reinterpret_cast<HWND>(uintptr_t(0x4242));
    SetMenu(window, bar);
    EXPECT_EQ(GetMenu(window), bar);
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(sub)); // submenus go with their menu
    EXPECT_EQ(GetMenuItemCount(bar), -1);
    // The count is compared with its earlier value because it need not start at zero.
    int beeps = MessageBeepCount();
    MessageBeep(0xFFFFFFFF);
    EXPECT_EQ(MessageBeepCount(), beeps + 1);
}

} // namespace
