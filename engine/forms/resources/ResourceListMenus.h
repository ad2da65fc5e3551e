// The menu of the engine's lists: the choice lists the structure's "LEQZ" 0
// table names, in the table's order, which the text and format menus offer
// as a submenu. The menu is the engine's, shared by every menu that shows
// it: it is rebuilt by each InitResourceListBlocks and freed by
// DisposeResourceListMenu.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

// Builds the list menu with the id (one item per list name; no items when
// the structure has no table) and, when an array is given, appends it there.
// 0 when no menu can be made.
Handle InitResourceListBlocks(int16_t menuId, std::vector<Handle>* submenus);
// The menu the last InitResourceListBlocks built (0 none).
Handle ResourceListMenu();
void DisposeResourceListMenu();
// The list number a choice in the list menu stands for (the item in the low
// 16 bits is the list's position in the table); 0 when the item names no
// list of the table.
int16_t LookUpListTableWord(Handle lists, int32_t menuChoice);
