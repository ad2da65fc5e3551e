#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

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

} // namespace
