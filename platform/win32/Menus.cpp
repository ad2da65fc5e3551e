#include "platform/win32/Menus.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace win32 {

namespace {

struct MenuRecord {
    bool popup = false;
    std::vector<MenuItemModel> items;
};

struct MenuState {
    std::map<uintptr_t, MenuRecord> menus;
    uintptr_t next = 1;
    std::map<HWND, HMENU> bars;
    int beeps = 0;
};

MenuState& S() {
    static MenuState state;
    return state;
}

MenuRecord* Find(HMENU menu) {
    auto at = S().menus.find(reinterpret_cast<uintptr_t>(menu));
    return at == S().menus.end() ? nullptr : &at->second;
}

HMENU Make(bool popup) {
    uintptr_t n = S().next++;
    S().menus[n].popup = popup;
    return reinterpret_cast<HMENU>(n);
}

// The index of an item by position or id; -1 when none.
int IndexOf(MenuRecord* record, UINT item, BOOL byPosition) {
    if (byPosition) return item < record->items.size() ? int(item) : -1;
    for (size_t i = 0; i < record->items.size(); ++i)
        if (record->items[i].id == item) return int(i);
    return -1;
}

void Store(MenuItemModel& model, const MENUITEMINFOA* info) {
    if (info->fMask & MIIM_STATE) model.state = info->fState;
    if (info->fMask & MIIM_ID) model.id = info->wID;
    if (info->fMask & MIIM_SUBMENU) model.subMenu = info->hSubMenu;
    if (info->fMask & MIIM_CHECKMARKS) model.checkedBitmap = info->hbmpChecked;
    if (info->fMask & MIIM_DATA) model.data = info->dwItemData;
    if (info->fMask & MIIM_TYPE) {
        model.type = info->fType;
        bool hasText = !(info->fType & (MFT_OWNERDRAW | MFT_SEPARATOR | MFT_BITMAP)) && info->dwTypeData;
        model.text = hasText ? std::string(info->dwTypeData) : std::string();
    }
}

} // namespace

HMENU CreateMenu() { return Make(false); }
HMENU CreatePopupMenu() { return Make(true); }

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info) {
    MenuRecord* record = Find(menu);
    if (!record || !info) return FALSE;
    MenuItemModel model{};
    Store(model, info);
    int at = IndexOf(record, item, byPosition);
    if (at < 0)
        record->items.push_back(model);
    else
        record->items.insert(record->items.begin() + at, model);
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    MenuRecord* record = Find(menu);
    return record ? int(record->items.size()) : -1;
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info) {
    MenuRecord* record = Find(menu);
    if (!record || !info) return FALSE;
    int at = IndexOf(record, item, byPosition);
    if (at < 0) return FALSE;
    const MenuItemModel& model = record->items[size_t(at)];
    if (info->fMask & MIIM_STATE) info->fState = model.state;
    if (info->fMask & MIIM_ID) info->wID = model.id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = model.subMenu;
    if (info->fMask & MIIM_CHECKMARKS) info->hbmpChecked = model.checkedBitmap;
    if (info->fMask & MIIM_DATA) info->dwItemData = model.data;
    if (info->fMask & MIIM_TYPE) {
        info->fType = model.type;
        if (info->dwTypeData && info->cch > 0) {
            size_t n = std::min<size_t>(model.text.size(), info->cch - 1);
            std::memcpy(info->dwTypeData, model.text.data(), n);
            info->dwTypeData[n] = 0;
        }
        info->cch = UINT(model.text.size());
    }
    return TRUE;
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info) {
    MenuRecord* record = Find(menu);
    if (!record || !info) return FALSE;
    int at = IndexOf(record, item, byPosition);
    if (at < 0) return FALSE;
    Store(record->items[size_t(at)], info);
    return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
    MenuRecord* record = Find(menu);
    if (!record) return FALSE;
    std::vector<HMENU> subMenus;
    for (const MenuItemModel& item : record->items)
        if (item.subMenu) subMenus.push_back(item.subMenu);
    S().menus.erase(reinterpret_cast<uintptr_t>(menu));
    for (HMENU sub : subMenus) DestroyMenu(sub);
    return TRUE;
}

BOOL IsMenu(HMENU menu) { return Find(menu) ? TRUE : FALSE; }

BOOL SetMenu(HWND window, HMENU menu) {
    if (!window) return FALSE;
    if (menu)
        S().bars[window] = menu;
    else
        S().bars.erase(window);
    return TRUE;
}

HMENU GetMenu(HWND window) {
    auto at = S().bars.find(window);
    return at == S().bars.end() ? nullptr : at->second;
}

BOOL MessageBeep(UINT) {
    ++S().beeps;
    return TRUE;
}

int MessageBeepCount() { return S().beeps; }

std::vector<MenuItemModel> MenuItems(HMENU menu) {
    MenuRecord* record = Find(menu);
    return record ? record->items : std::vector<MenuItemModel>{};
}

int MenuCount() { return int(S().menus.size()); }

void ResetMenus() { S() = MenuState{}; }

} // namespace win32
