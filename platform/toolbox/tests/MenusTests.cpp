#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/ResourceByteOrder.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A menu with the items written into its data, as callers fill menus.
Handle MenuWith(int16_t id, std::initializer_list<const char*> items) {
    Handle menu = TbxNewMenu(id, reinterpret_cast<const uint8_t*>("\4Edit"));
    std::string data;
    for (const char* item : items) {
        data += char(std::strlen(item));
        data += item;
        data += std::string("\0\x1B\x0B\0", 4);
    }
    int32_t end = TbxGetHandleSize(menu) - 1;
    TbxSetHandleSize(menu, end + int32_t(data.size()) + 1);
    std::memcpy(TbxDeref(menu) + end, data.data(), data.size());
    TbxDeref(menu)[end + data.size()] = 0;
    return menu;
}

std::string ItemText(Handle menu, int16_t item) {
    uint8_t text[256];
    TbxGetMenuItemText(menu, item, text);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

TEST(Menus, ItemsReadBackFromTheMenuData) {
    Handle menu = MenuWith(5, {"Cut", "Copy"});
    EXPECT_EQ(TbxCountMItems(menu), 2);
    EXPECT_EQ(ItemText(menu, 2), "Copy");
    EXPECT_EQ(ItemText(menu, 3), "");
    int16_t key = 0, mark = 0;
    TbxGetItemCmd(menu, 1, &key);
    TbxGetItemMark(menu, 1, &mark);
    EXPECT_EQ(key, kSubmenuKey);
    EXPECT_EQ(mark, 11);
    // An item that runs past the end of the handle is not there.
    TbxSetHandleSize(menu, TbxGetHandleSize(menu) - 3);
    EXPECT_EQ(TbxCountMItems(menu), 1);
    TbxDisposeMenu(menu);
    Handle empty = TbxNewMenu(6, reinterpret_cast<const uint8_t*>("\0"));
    EXPECT_EQ(TbxCountMItems(empty), 0);
    TbxDisposeMenu(empty);
}

TEST(Menus, TheMenuListKeepsBarOrderAndSubmenus) {
    TbxClearMenuBar();
    Handle a = MenuWith(1, {}), b = MenuWith(2, {}), sub = MenuWith(30, {});
    TbxInsertMenu(a, 0);
    TbxInsertMenu(b, 1);
    TbxInsertMenu(sub, kHierarchicalMenu);
    TbxInsertMenu(sub, 0);
    EXPECT_EQ(TbxGetMenuHandle(30), sub);
    EXPECT_EQ(TbxGetMenuHandle(2), b);
    TbxDeleteMenu(2);
    EXPECT_EQ(TbxGetMenuHandle(2), 0u);
    TbxDisposeMenu(a);
    EXPECT_EQ(TbxGetMenuHandle(1), 0u) << "a disposed menu leaves the list";
    TbxClearMenuBar();
    EXPECT_EQ(TbxGetMenuHandle(30), 0u);
    TbxDisposeMenu(b);
    TbxDisposeMenu(sub);
}

Handle AppendedMenu(int16_t id, std::initializer_list<std::pair<const char*, char>> items) {
    Handle menu = TbxNewMenu(id, reinterpret_cast<const uint8_t*>("\1M"));
    int16_t n = 0;
    for (auto [text, key] : items) {
        uint8_t p[64];
        p[0] = uint8_t(std::strlen(text));
        std::memcpy(p + 1, text, p[0]);
        TbxAppendMenu(menu, p);
        TbxSetItemCmd(menu, ++n, key);
    }
    return menu;
}

TEST(Menus, AppendedItemsCarryKeysMarksAndEnableFlags) {
    Handle menu = AppendedMenu(7, {{"Cut", 'X'}, {"Copy", 'C'}});
    EXPECT_EQ(TbxCountMItems(menu), 2);
    EXPECT_EQ(ItemText(menu, 2), "Copy");
    TbxSetItemMark(menu, 1, 121);
    TbxSetItemStyle(menu, 2, 2);
    int16_t key = 0, mark = 0, style = -1, outside = -1;
    TbxGetItemCmd(menu, 2, &key);
    TbxGetItemMark(menu, 1, &mark);
    TbxGetItemStyle(menu, 2, &style);
    TbxGetItemStyle(menu, 3, &outside);
    EXPECT_EQ(key, 'C');
    EXPECT_EQ(mark, 121);
    EXPECT_EQ(style, 2);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(ItemText(menu, 2), "Copy") << "the style byte leaves the text alone";
    EXPECT_TRUE(TbxIsItemEnabled(menu, 2));
    TbxDisableItem(menu, 2);
    EXPECT_FALSE(TbxIsItemEnabled(menu, 2));
    EXPECT_TRUE(TbxIsItemEnabled(menu, 1));
    TbxDisableItem(menu, 0);
    EXPECT_FALSE(TbxIsItemEnabled(menu, 1)) << "a disabled menu disables its items";
    TbxEnableItem(menu, 0);
    TbxEnableItem(menu, 2);
    EXPECT_TRUE(TbxIsItemEnabled(menu, 2));
    TbxDisposeMenu(menu);
}

TEST(Menus, CommandKeysFindTheFirstEnabledItemOfTheBar) {
    TbxClearMenuBar();
    Handle file = AppendedMenu(2, {{"Open", 'O'}, {"Quit", 'Q'}});
    Handle edit = AppendedMenu(3, {{"Cut", 'X'}, {"Other quit", 'Q'}, {"Sub", char(kSubmenuKey)}});
    TbxInsertMenu(file, 0);
    TbxInsertMenu(edit, 0);
    EXPECT_EQ(TbxMenuKey('q'), (2 << 16) | 2) << "letters in either case";
    TbxDisableItem(file, 2);
    EXPECT_EQ(TbxMenuKey('Q'), (3 << 16) | 2);
    TbxDisableItem(edit, 0);
    EXPECT_EQ(TbxMenuKey('Q'), 0);
    EXPECT_EQ(TbxMenuKey(kSubmenuKey), 0) << "a submenu mark is no key";
    EXPECT_EQ(TbxMenuKey('Z'), 0);
    EXPECT_EQ(TbxMenuKey(0), 0);
    EXPECT_FALSE(TbxSystemEdit(2));
    TbxClearMenuBar();
    TbxDisposeMenu(file);
    TbxDisposeMenu(edit);
}

TEST(Menus, AMenuListSavedWithGetMenuBarIsInstalledAgain) {
    TbxClearMenuBar();
    Handle a = AppendedMenu(1, {}), b = AppendedMenu(2, {}), sub = AppendedMenu(121, {});
    TbxInsertMenu(a, 0);
    TbxInsertMenu(b, 0);
    TbxInsertMenu(sub, kHierarchicalMenu);
    Handle saved = TbxGetMenuBar();
    TbxClearMenuBar();
    EXPECT_EQ(TbxGetMenuHandle(2), 0u);
    TbxSetMenuBar(saved);
    EXPECT_EQ(TbxGetMenuHandle(2), b);
    EXPECT_EQ(TbxGetMenuHandle(121), sub);
    // A menu disposed since is left out; a handle that is no list changes nothing.
    TbxClearMenuBar();
    TbxDisposeMenu(b);
    TbxSetMenuBar(saved);
    EXPECT_EQ(TbxGetMenuHandle(1), a);
    EXPECT_EQ(TbxGetMenuHandle(2), 0u);
    Handle junk = TbxNewHandleClear(7);
    TbxSetMenuBar(junk);
    EXPECT_EQ(TbxGetMenuHandle(1), a);
    TbxDisposeHandle(junk);
    TbxDisposeHandle(saved);
    TbxClearMenuBar();
    TbxDisposeMenu(a);
    TbxDisposeMenu(sub);
}

TEST(Menus, AStoredMenuHeaderIsConvertedToHostOrder) {
    // id 262, width 0, height 0, definition 0, spare 0, flags 0xFFFFFFFB, title "E".
    uint8_t data[] = {0x01, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFB, 1, 'E', 0};
    ASSERT_TRUE(ConvertStandardResource(1, MakeFourCharCode("MENU"), sizeof data, data));
    MenuInfo info;
    std::memcpy(&info, data, sizeof data);
    EXPECT_EQ(info.menuID, 262);
    EXPECT_EQ(uint32_t(info.enableFlags), 0xFFFFFFFBu);
    EXPECT_EQ(data[15], 'E');
    ConvertStandardResource(0, MakeFourCharCode("MENU"), sizeof data, data);
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(data[1], 0x06);
}

TEST(Menus, TheFontMenuListsTheScreenFamiliesInNameOrder) {
    Handle menu = TbxNewMenu(281, reinterpret_cast<const uint8_t*>("\4Font"));
    TbxAppendResMenu(menu, MakeFourCharCode("FONT"));
    ASSERT_GE(TbxCountMItems(menu), 2);
    for (int16_t i = 2; i <= TbxCountMItems(menu); ++i) EXPECT_LT(ItemText(menu, int16_t(i - 1)), ItemText(menu, i));
    TbxDisposeMenu(menu);
}

} // namespace
