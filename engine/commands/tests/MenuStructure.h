// A structure for the menu commands: the engine's resource manager over a
// fresh structure file in a temporary folder, holding menus ('MENQ') and
// menu bars ('BAQZ') made from item texts. Used by the menu command tests
// and the menu text fuzz target, so it needs no test framework.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

// Opens the manager and the structure file in `folder` (made afresh);
// false when the engine's resource file or the structure cannot be opened.
bool OpenMenuStructure(const std::string& folder);
// Frees every bar and menu built, closes the files and the manager.
void CloseMenuStructure();
// 'MENQ' id with the title and enabled items of these texts.
void AddMenuResource(int16_t id, const std::string& title, const std::vector<std::string>& items);
// Bars 1, 2, ... listing the 'MENQ' ids.
void SetMenuBarResources(const std::vector<std::vector<int16_t>>& bars);
// The toolbox menu at a position of the current process's menus (0: none).
Handle ProcessMenuAt(int16_t position);
// An item's text as a string.
std::string MenuItemTextOf(Handle menu, int16_t item);
