#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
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

// Items given as text and command key.
Handle MenuWithKeys(int16_t id, std::initializer_list<std::pair<const char*, char>> items) {
    Handle menu = TbxNewMenu(id, reinterpret_cast<const uint8_t*>("\4Menu"));
    std::string data;
    for (const auto& [text, key] : items) {
        data += char(std::strlen(text));
        data += text;
        data += std::string(1, '\0') + key + std::string(2, '\0');
    }
    int32_t end = TbxGetHandleSize(menu) - 1;
    TbxSetHandleSize(menu, end + int32_t(data.size()) + 1);
    std::memcpy(TbxDeref(menu) + end, data.data(), data.size());
    TbxDeref(menu)[end + data.size()] = 0;
    return menu;
}

TEST(Menus, CommandKeysFindTheFirstEnabledItemInBarOrder) {
    TbxClearMenuBar();
    Handle file = MenuWithKeys(129, {{"Open", 'O'}, {"Quit", 'Q'}});
    Handle edit = MenuWithKeys(262, {{"Undo", 'Z'}, {"Cut", 'X'}, {"Sub", '\x1B'}});
    Handle other = MenuWithKeys(300, {{"Quit too", 'Q'}, {"Extra", 'E'}});
    Handle sub = MenuWithKeys(31, {{"Deep", 'D'}});
    TbxInsertMenu(file, 0);
    TbxInsertMenu(edit, 0);
    TbxInsertMenu(other, 0);
    TbxInsertMenu(sub, kHierarchicalMenu);
    struct Case {
        int16_t character;
        int32_t choice;
    } cases[] = {
        {'Q', 129 << 16 | 2}, {'q', 129 << 16 | 2}, {'x', 262 << 16 | 2}, {'D', 31 << 16 | 1},
        {'W', 0},             {0x1B, 0},            {0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TbxMenuKey(c.character), c.choice) << c.character;
    // A disabled item, then a disabled menu, passes the key on.
    TbxDisableItem(file, 2);
    EXPECT_EQ(TbxMenuKey('Q'), 300 << 16 | 1);
    TbxDisableItem(other, 0);
    EXPECT_EQ(TbxMenuKey('Q'), 0);
    EXPECT_EQ(TbxMenuKey('E'), 0);
    EXPECT_FALSE(TbxSystemEdit(2)) << "no desk accessory takes edit commands";
    TbxClearMenuBar();
    for (Handle m : {file, edit, other, sub}) TbxDisposeMenu(m);
}

TEST(Menus, ASavedMenuListIsInstalledAgain) {
    TbxClearMenuBar();
    Handle a = MenuWithKeys(1, {{"A", 'A'}}), b = MenuWithKeys(2, {{"B", 'B'}}), sub = MenuWithKeys(40, {});
    TbxInsertMenu(a, 0);
    TbxInsertMenu(b, 0);
    TbxInsertMenu(sub, kHierarchicalMenu);
    Handle saved = TbxGetMenuBar();
    ASSERT_NE(saved, 0u);
    TbxClearMenuBar();
    TbxInsertMenu(b, 0);
    EXPECT_EQ(TbxMenuKey('A'), 0);
    TbxSetMenuBar(saved);
    EXPECT_EQ(TbxGetMenuHandle(1), a);
    EXPECT_EQ(TbxGetMenuHandle(40), sub);
    EXPECT_EQ(TbxMenuKey('A'), 1 << 16 | 1);
    // The saved list is in bar order: a before b.
    Handle again = TbxGetMenuBar();
    EXPECT_EQ(TbxGetHandleSize(again), TbxGetHandleSize(saved));
    EXPECT_EQ(std::memcmp(TbxDeref(again), TbxDeref(saved), size_t(TbxGetHandleSize(saved))), 0);
    // A handle that is no menu list changes nothing.
    Handle junk = TbxNewHandleClear(6);
    TbxSetMenuBar(junk);
    EXPECT_EQ(TbxGetMenuHandle(2), b);
    // A menu disposed of after the copy is left out.
    TbxDisposeMenu(b);
    TbxSetMenuBar(saved);
    EXPECT_EQ(TbxGetMenuHandle(1), a);
    EXPECT_EQ(TbxGetMenuHandle(2), 0u);
    for (Handle h : {saved, again, junk}) TbxDisposeHandle(h);
    TbxClearMenuBar();
    TbxDisposeMenu(a);
    TbxDisposeMenu(sub);
}

} // namespace
