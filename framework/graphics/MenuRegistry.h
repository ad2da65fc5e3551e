// The menu command registry: every Win32 menu item the framework builds
// takes its command id from one process-wide table, whose entry leads back
// to the menu and the item's position, so that a WM_COMMAND finds its item.
// Also the column layout of long menus and the suspension of menu handling.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/win32/Types.h"

class Menu;

// One registered item. Making one registers it under the first free id
// (reused from the lowest free entry, else appended); destroying it frees
// the id.
class MenuCommandId : public RootObject {
public:
    MenuCommandId(Menu* menu, int16_t position);
    ~MenuCommandId() override;

    Menu* menu;
    // 1-based; 0 for the whole-panel entry of a panel menu.
    int16_t position;
    // The Win32 command id: the entry's index.
    int16_t commandId = 0;
};

void InitMenuCommandRegistry();
// Destroys the registry with every entry.
void ShutdownMenus();
// The entry of a command id, or null.
MenuCommandId* LookUpMenuCommand(int32_t commandId);
// Destroys every entry of the menu.
void UnregisterMenu(Menu* menu);

// How a menu of n items is laid out when only `rows` items fit one above
// the other: the number of columns and the items per column (the last
// column holds the rest).
struct MenuColumns {
    int32_t columns;
    int32_t rowsPerColumn;
};
MenuColumns ComputeMenuColumns(int32_t itemCount, int32_t rows);
// The rows of menu items the screen holds: its height over SM_CYMENU.
int32_t MenuRowsOnScreen();
// Whether the item (0-based) begins a new column (MFT_MENUBARBREAK).
bool StartsMenuColumn(int32_t index, const MenuColumns& layout);

// Hands the message to the pass-on procedure with menu handling suspended
// (the pop-up procedure and the main-window hook then pass every message
// on). With no pass-on procedure installed it does nothing and answers 0.
intptr_t CallWithMenuHandlingSuspended(win32::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool IsMenuHandlingSuspended();
