// The application's menu bars: bars and menus shared by use counts, menu
// ids, items built from their definitions, the process's base and added
// bars, and the menu choice of a click.
#include "engine/services/MenuBars.h"
#include "engine/services/EngineMenus.h"
#include "engine/services/ToolBar.h"
#include "engine/app/tests/MenuBarFixture.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ItemText(Handle menu, int16_t item) {
    uint8_t text[256];
    TbxGetMenuItemText(menu, item, text);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

Handle ToolboxMenu(Handle record) {
    int32_t menu;
    std::memcpy(&menu, TbxDeref(record) + kMenuRecordMenuOffset, 4);
    return Handle(menu);
}

int16_t IdOf(Handle menu) { return TbxDerefAs<MenuInfo>(menu)->menuID; }

class MenuBars : public MenuBarFixture {};

// Two processes showing bars with a menu in common share its one built
// menu; it goes with the last release, and nothing is left behind.
TEST_F(MenuBars, ProcessesShareBuiltMenusUntilTheLastRelease) {
    AddMenu(10, "File", {Item("Open")});
    AddMenu(11, "Edit", {Item("Cut")});
    AddMenu(12, "Tools", {Item("Sort")});
    SetBars({{10, 11}, {11, 12}});
    int32_t handles = TbxLiveHandleCount();
    Handle first = 0, second = 0;
    RunInTestProcess(1, [&] { first = LoadMenuBar(1); });
    RunInTestProcess(2, [&] { second = LoadMenuBar(2); });
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(BuiltMenuCount(), 3);
    EXPECT_EQ(BuiltMenuUseCount(11), 2);
    Handle shared = MenuOfBar(first, 2);
    EXPECT_EQ(shared, MenuOfBar(second, 1)) << "one record for 'MENQ' 11";
    EXPECT_EQ(LoadMenuBar(1), first) << "a loaded bar is counted again";
    EXPECT_EQ(BuiltMenuUseCount(11), 3);
    ReleaseMenuBar(1);
    ReleaseMenuBar(1);
    EXPECT_EQ(BuiltMenuCount(), 2) << "menu 10 went with bar 1";
    EXPECT_EQ(BuiltMenuUseCount(11), 1);
    EXPECT_NE(TbxIsValidHandle(ToolboxMenu(shared)), false);
    ReleaseMenuBar(2);
    EXPECT_EQ(BuiltMenuCount(), 0);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

// A built menu takes 2500 + the first clear bit of the map and gives it back
// when it is freed.
TEST_F(MenuBars, MenuIdsComeFromTheFirstClearBit) {
    AddMenu(10, "A", {Item("a")});
    AddMenu(11, "B", {Item("b")});
    AddMenu(12, "C", {Item("c")});
    SetBars({{10}, {11}, {12}});
    Handle a = LoadMenuBar(1), b = LoadMenuBar(2);
    EXPECT_EQ(IdOf(ToolboxMenu(MenuOfBar(a, 1))), 2500);
    EXPECT_EQ(IdOf(ToolboxMenu(MenuOfBar(b, 1))), 2501);
    ReleaseMenuBar(1);
    Handle c = LoadMenuBar(3);
    EXPECT_EQ(IdOf(ToolboxMenu(MenuOfBar(c, 1))), 2500) << "the freed id is taken again";
    ReleaseMenuBar(2);
    ReleaseMenuBar(3);
    for (int i = 0; i < kBuiltMenuIdCount; ++i) AllocateMenuId();
    EXPECT_EQ(AllocateMenuId(), 2500) << "a full map answers the first id";
}

// Each item's definition: text (or a string-list reference, or the empty
// default), separator, command key, styles, check mark, enabled state, icon.
TEST_F(MenuBars, ItemsAreBuiltFromTheirDefinitions) {
    // String list 200 of the engine's file.
    uint8_t third[256], second[256];
    GetIndexedString(third, 200, 3);
    GetIndexedString(second, 200, 2);
    ASSERT_GT(third[0], 0);
    const std::string thirdText(reinterpret_cast<char*>(third + 1), third[0]);
    struct Case {
        ItemDefinition item;
        std::string text;
        int16_t key, mark, style, icon;
        bool enabled;
    };
    const Case cases[] = {
        {Item(":200,3"), thirdText, 0, 0, 0, 0, true},
        {Item(""), "\xCA", 0, 0, 0, 0, true},
        {Item("Gone", 0x01 | 0x02), "-", 0, 0, 0, 0, true},
        {Item("Keyed", 0x01 | 0x04, 'a'), "Keyed", 'A', 0, 0, 0, true},
        {Item("Blank key", 0x01 | 0x04, ' '), "Blank key", 0, 0, 0, 0, true},
        {Item("No key bit", 0x01, 'b'), "No key bit", 0, 0, 0, 0, true},
        {Item("Styled", 0x01 | 0x80 | 0x20 | 0x08), "Styled", 0, 0, 1 | 4 | 16, 0, true},
        {Item("Italic outline", 0x01 | 0x40 | 0x10), "Italic outline", 0, 0, 2 | 8, 0, true},
        {Item("Checked", 0x01, 0, 0x80), "Checked", 0, kCheckMarkCharacter, 0, 0, true},
        {Item("Off", 0x00), "Off", 0, 0, 0, 0, false},
        {Item("Icon", 0x01, 0, 0, 7), "Icon", 0, 0, 0, 7, true},
        {Item(":200,x"), ":200,x", 0, 0, 0, 0, true},
    };
    std::vector<ItemDefinition> items;
    for (const Case& c : cases) items.push_back(c.item);
    AddMenu(10, ":200,2", items);
    SetBars({{10}});
    Handle bar = LoadMenuBar(1);
    ASSERT_NE(bar, 0u);
    Handle menu = ToolboxMenu(MenuOfBar(bar, 1));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDerefAs<MenuInfo>(menu)->menuData + 1),
                          TbxDerefAs<MenuInfo>(menu)->menuData[0]),
              std::string(reinterpret_cast<char*>(second + 1), second[0]));
    ASSERT_EQ(TbxCountMItems(menu), int16_t(std::size(cases)));
    for (int16_t i = 1; i <= int16_t(std::size(cases)); ++i) {
        const Case& c = cases[i - 1];
        int16_t key, mark, style, icon;
        TbxGetItemCmd(menu, i, &key);
        TbxGetItemMark(menu, i, &mark);
        TbxGetItemStyle(menu, i, &style);
        TbxGetItemIcon(menu, i, &icon);
        EXPECT_EQ(ItemText(menu, i), c.text) << i;
        EXPECT_EQ(key, c.key) << i;
        EXPECT_EQ(mark, c.mark) << i;
        EXPECT_EQ(style, c.style) << i;
        EXPECT_EQ(icon, c.icon) << i;
        EXPECT_EQ(TbxIsItemEnabled(menu, i), c.enabled) << i;
    }
    ReleaseMenuBar(1);
}

// Refreshing rebuilds a built menu's items from the definitions, and the
// items' button pictures go to the tool bar for the menu's id.
TEST_F(MenuBars, RefreshAndToolBarButtons) {
    AddMenu(10, "File", {Item("Open", 0x01, 0, 0, 0, 128), Item("Close"), Item("Print", 0x01, 0, 0, 0, 130)});
    SetBars({{10}});
    Handle bar = LoadMenuBar(1);
    Handle record = MenuOfBar(bar, 1), menu = ToolboxMenu(record);
    EXPECT_EQ(ToolBarButtonsOfMenu(IdOf(menu)), (std::vector<int16_t>{1, 128, 3, 130}));
    TbxSetMenuItemText(menu, 2, reinterpret_cast<const uint8_t*>("\007Changed"));
    TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>("\005Extra"));
    TbxDisableItem(menu, 0);
    RefreshMenuItems(record);
    EXPECT_EQ(TbxCountMItems(menu), 3);
    EXPECT_EQ(ItemText(menu, 2), "Close");
    EXPECT_TRUE(TbxIsItemEnabled(menu, 0));
    int16_t id = IdOf(menu);
    ReleaseMenuBar(1);
    EXPECT_TRUE(ToolBarButtonsOfMenu(id).empty()) << "the buttons go with the menu";
}

// The process's base bar and added bar: positions, numbers of the added
// bar's menus, menu ids; a menu in both bars stays when the added bar goes.
TEST_F(MenuBars, BaseAndAddedBarsOfTheProcess) {
    AddMenu(10, "File", {Item("Open")});
    AddMenu(11, "Edit", {Item("Cut")});
    AddMenu(12, "Tools", {Item("Sort")});
    SetBars({{10, 11}, {11, 12}});
    RunInTestProcess(1, [&] {
        CurrentProcessRecord()->menuBarNumber = 1;
        RebuildProcessMenuBar();
        SetProcessMenuBar(2);
        EXPECT_EQ(ProcessAddedMenuBar(), 2);
        Handle tools = ToolboxMenu(MenuRecordOfProcessPosition(4));
        ASSERT_NE(tools, 0u);
        int16_t toolsId = IdOf(tools);
        EXPECT_NE(TbxGetMenuHandle(toolsId), 0u) << "the added bar's menus are shown";
        struct Case {
            int16_t m, position;
        } cases[] = {{0, 0}, {2, 2}, {4, 4}, {5, 0}, {101, 0}, {2049, 3}, {2050, 4}, {2051, 0}, {IdOf(tools), 4}};
        for (const Case& c : cases) EXPECT_EQ(FindMenuIndexOfProcess(c.m), c.position) << c.m;
        Handle edit = ToolboxMenu(MenuRecordOfProcessPosition(2));
        EXPECT_EQ(MenuRecordOfProcessPosition(3), MenuRecordOfProcessPosition(2)) << "'MENQ' 11 in both";
        SetProcessMenuBar(0);
        EXPECT_EQ(ProcessAddedMenuBar(), 0);
        EXPECT_EQ(TbxGetMenuHandle(toolsId), 0u) << "freed with the added bar";
        EXPECT_EQ(TbxGetMenuHandle(IdOf(edit)), edit) << "also in the base bar: it stays";
        EXPECT_EQ(FindMenuIndexOfProcess(2049), 0);
        EXPECT_EQ(BuiltMenuCount(), 2);
        ReleaseProcessMenus();
        EXPECT_EQ(CurrentProcessRecord()->menuBarNumber, 0);
    });
    EXPECT_EQ(BuiltMenuCount(), 0);
}

// Rebuilding the bar again and again holds one use of the base bar.
TEST_F(MenuBars, RebuildingHoldsOneUseOfTheBaseBar) {
    AddMenu(10, "File", {Item("Open")});
    SetBars({{10}});
    RunInTestProcess(1, [&] {
        CurrentProcessRecord()->menuBarNumber = 1;
        for (int i = 0; i < 3; ++i) RebuildProcessMenuBar();
        EXPECT_EQ(BuiltMenuUseCount(10), 1);
        ReleaseProcessMenus();
    });
    EXPECT_EQ(BuiltMenuCount(), 0);
}

// Damaged resources build nothing: a bar whose count runs past its bytes,
// a menu whose items do, a bar number out of range or without resource.
TEST_F(MenuBars, DamagedOrMissingResourcesBuildNothing) {
    AddMenu(10, "File", {Item("Open")});
    AddRawMenu(11, Bytes(24 + 86, 0), 2);
    SetBars({{10}, {11}, {}});
    AddRawBar(1, Bytes(12 + 6, 0), 2);
    int32_t handles = TbxLiveHandleCount();
    EXPECT_EQ(LoadMenuBar(1), 0u);
    EXPECT_EQ(BuiltMenuCount(), 0);
    Handle bar = LoadMenuBar(2);
    ASSERT_NE(bar, 0u) << "the bar stands, its damaged menu has no record";
    EXPECT_EQ(MenuOfBar(bar, 1), 0u);
    EXPECT_EQ(BuiltMenuCount(), 0);
    ReleaseMenuBar(2);
    EXPECT_EQ(LoadMenuBar(0), 0u);
    EXPECT_EQ(LoadMenuBar(4), 0u);
    gStructure.menuBars[2].id = -1;
    EXPECT_EQ(LoadMenuBar(3), 0u);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

// The choice of a tool bar button travels in the event; any other click in
// the menu bar is a toolbox menu selection (the responder points at it).
TEST_F(MenuBars, TheChoiceOfAClick) {
    struct Pointer : win32::DialogResponder {
        Pointer() { win32::SetDialogResponder(this); }
        ~Pointer() override { win32::SetDialogResponder(nullptr); }
        void RunFileDialog(win32::FileDialogSession*) override {}
        bool ChooseFolder(const std::string&, std::string*) override { return false; }
        bool ChooseColor(win32::COLORREF*) override { return false; }
        int32_t ChooseListItem(int32_t, const std::vector<std::string>&, int32_t) override { return 1; }
    } user;
    ToolboxEvent tool{};
    tool.kind = kMouseDown;
    tool.message = MakeFourCharCode("Tool");
    tool.when = uint32_t(2501) << 16 | 3;
    tool.where = {-1, -1};
    EXPECT_EQ(SelectMenuFromEvent(&tool), int32_t(2501 << 16 | 3));
    Handle menu = TbxNewMenu(3000, reinterpret_cast<const uint8_t*>("\003App"));
    TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>("\004Item"));
    TbxClearMenuBar();
    TbxInsertMenu(menu, 0);
    ToolboxEvent click{};
    click.kind = kMouseDown;
    click.where = {5, 20};
    EXPECT_EQ(SelectMenuFromEvent(&click), int32_t(3000 << 16 | 1));
    EXPECT_EQ(SelectMenuFromEvent(nullptr), 0);
    TbxClearMenuBar();
    TbxDisposeMenu(menu);
}

} // namespace
