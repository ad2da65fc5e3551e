// The chart editor's 25 menus as each area sees them: which items are
// enabled, checked and marked (kept per area, copied to the real menus
// while the area's menus are live), how that follows the selection, and
// where a choice goes: to the item's handler or to the area's menu method.
#pragma once

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartArea.h"

// The check mark of an attribute of the selection.
constexpr int16_t kCheckMark = 18;

// A choice of menu 1 to 25 carried out, or handed to the area's menu method
// unless a language command made it; 0, or 3 for a menu outside 1 to 25.
int16_t GetMenuHandler(ChartArea* area, int16_t menu, int16_t item);
// The code a choice has for the application's menu method.
int32_t MenuCommandCode(ChartArea* area, int16_t menu, int16_t item);

// The per-area state, and the real menu while the area's menus are live.
void SetMenuItemEnabled(ChartArea* area, int16_t menu, int16_t item, bool on);
// A menu of several checks (6, 10, 18): the item's bit, shown with the mark.
void SetMenuItemChecked(ChartArea* area, int16_t menu, int16_t item, bool on, int16_t mark = kCheckMark);
void SetMenuItemMark(ChartArea* area, int16_t menu, int16_t item, int16_t mark);
void SetMenuItemTextFromList(ChartArea* area, int16_t menu, int16_t item, int16_t entry);
bool MenuItemEnabled(const ChartArea* area, int16_t menu, int16_t item);
// The item marked in a menu of one mark (0 for none).
int16_t MarkedMenuItem(const ChartArea* area, int16_t menu);

// The enabled items and the marks from the selection.
void UpdateEditorMenus(ChartArea* area);
// The view options' checks and texts, then the menus and the undo item.
void UpdateAreaOptionMenus(ChartArea* area);
// Every menu's marks and enabled items from the loaded flags.
void RefreshAllMenuItems(ChartArea* area);
// Item 1 of the Edit menu follows the undo record.
void UpdateUndoMenuItem(ChartArea* area);


// What the selected objects can take (bits OR-ed over them, groups with
// their members).
int32_t SelectionCapabilities(ChartArea* area, Handle list);
