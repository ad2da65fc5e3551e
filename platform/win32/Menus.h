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
constexpr UINT MF_BYPOSITION = 0x0400;
// Removes the item (a position with MF_BYPOSITION, else an id) and destroys
// its submenu.
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
// The bar menu standing for the toolbox library's own menu list on the
// frame: made on first use, kept while it exists.
HMENU ToolboxMenuBarStandIn();
bool IsToolboxMenuBarStandIn(HMENU menu);
// The bar a window shows (null for none).
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
// The alert sound: counted.
BOOL MessageBeep(UINT type);
int MessageBeepCount();

// The menu loop begins (sent to a window whose bar is clicked).
constexpr UINT WM_ENTERMENULOOP = 0x0211;

// --- Pop-up menus ---
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT ODT_MENU = 1;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_GRAYED = 0x0002;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_CHECKED = 0x0008;
constexpr WPARAM MSGF_MENU = 2;
// WM_MEASUREITEM's record (lParam points at it); the owner fills the size.
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    uintptr_t itemData;
};
// WM_DRAWITEM's record: the item's rectangle in the menu window's context.
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HMENU hwndItem;
    HDC hDC;
    RECT rcItem;
    uintptr_t itemData;
};
// Shows the menu at the screen point in a menu window of its own (on top;
// GetTopWindow(null) answers it meanwhile). The owner's procedure gets
// WM_INITMENUPOPUP, WM_MEASUREITEM and WM_DRAWITEM for each owner-drawn item
// (drawn into the menu window's pixels), then WM_ENTERIDLE (MSGF_MENU, the
// menu window) once and again after each scripted pointer step. The dialog
// responder's ChooseListItem (dialog -1, one line per item: its text, empty
// for owner-drawn ones) picks: an enabled item with an id posts WM_COMMAND
// (id) to the owner and answers TRUE; an item with a submenu opens that the
// same way. FALSE when nothing was chosen or the menu is unknown.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void* exclude);
// The device context of an open menu window (null for any other window).
HDC GetMenuWindowDC(HWND window);
// Tests: the pixels of the last menu window shown, as it was closed.
const Surface* LastMenuWindowPixels();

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
