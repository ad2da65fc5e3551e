// The formula editor's menus of commands: one submenu per command category
// (menu id k + 9 for category k, its items the names of the category's
// commands in the order of its row of the command table) under a top menu
// whose item k names category k. The category tables are the start-up
// tables of the application shell (TextTables: categoryList, commandTable).
#pragma once

#include "engine/services/TextTables.h"
#include "platform/toolbox/MacTypes.h"

// The object that keeps the submenus (and frees them when it goes).
class MenuOwner {
public:
    virtual ~MenuOwner() = default;
    virtual void AdoptMenu(Handle menu) = 0;
};

// Builds each category's submenu, hands it to the owner and inserts it among
// the submenus; then builds and gives back the top menu of the id (each item
// with kSubmenuKey as key and its submenu's id as mark). 0 when a menu
// cannot be made or sized to kCommandMenuCapacity while it is filled.
Handle InitCommandMenus(int16_t menuID, MenuOwner* owner);
// The command of an item of a category menu, given as menu id in the high
// word and item in the low word; 0 when the flag is clear, the item is below
// 1 or the menu is no category's.
int16_t CommandOfMenuItem(bool enabled, int32_t choice);

// The categories of the tables: their count, and for category k (from 1)
// the row of its commands (also the item of its name in 'STR#' 4; 0 when k
// names none), the number of commands in a row and the command at a 1-based
// place in it.
int32_t CommandCategoryCount();
int32_t CommandCategoryRow(int32_t category);
int32_t CommandRowCount(int32_t row);
int16_t CommandRowCommand(int32_t row, int32_t place);

// The size a menu is given while its items are written into it: room for a
// full row of 50 commands of the longest names.
constexpr int32_t kCommandMenuCapacity = 13219;
constexpr int16_t kCategoryNamesList = 4;
constexpr int16_t kFirstCategoryMenu = 10;
