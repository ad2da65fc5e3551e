// Win32 menus, headless: a table of menus, each an ordered list of items
// (id, type, state, check bitmaps, submenu, text, pointer-size item data),
// numbered from 1 as menu handles. Nothing is drawn; tests read the model.
// The bar a window shows is kept per window (SetMenu, GetMenu).
#pragma once

#include "platform/win32/Gdi.h"
#include "platform/win32/Types.h"

#include <string>
#include <vector>

namespace win32 {

struct HMENU__;
using HMENU = HMENU__*;

constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_CHECKMARKS = 0x0008;
constexpr UINT MIIM_TYPE = 0x0010;
constexpr UINT MIIM_DATA = 0x0020;

constexpr UINT MFT_STRING = 0x0000;
constexpr UINT MFT_BITMAP = 0x0004;
constexpr UINT MFT_MENUBARBREAK = 0x0020;
constexpr UINT MFT_MENUBREAK = 0x0040;
constexpr UINT MFT_OWNERDRAW = 0x0100;
constexpr UINT MFT_SEPARATOR = 0x0800;

constexpr UINT MFS_DISABLED = 0x0003;
constexpr UINT MFS_CHECKED = 0x0008;

// Our record: the fields in Win32's order, the item data at pointer size.
struct MENUITEMINFOA {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    uintptr_t dwItemData;
    LPSTR dwTypeData;
    UINT cch;
};

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Inserts before the item at `item` (a position when byPosition, else an
// id); a position past the end appends. FALSE for an unknown menu.
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);
// -1 for an unknown menu.
int GetMenuItemCount(HMENU menu);
// The fields the mask names; with MIIM_TYPE the text is copied into
// dwTypeData (at most cch - 1 bytes) and cch set to its length.
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);
// Destroys the menu and its submenus.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// The bar a window shows (null for none).
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
// The alert sound: counted.
BOOL MessageBeep(UINT type);
int MessageBeepCount();

// The model tests read: one item of a menu.
struct MenuItemModel {
    UINT id;
    UINT type;
    UINT state;
    HMENU subMenu;
    uintptr_t data;
    std::string text;
    HBITMAP checkedBitmap;
};
std::vector<MenuItemModel> MenuItems(HMENU menu);
// The number of menus that exist.
int MenuCount();
// Tests: forgets every menu, bar and beep.
void ResetMenus();

} // namespace win32
