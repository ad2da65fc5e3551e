/*
 * Keeps menus as records in a process-wide table and runs popup menus without a native menu
 * system. A handle is a number looked up in that table, and the item calls find the record, then
 * the item, and copy fields in or out. A popup is measured, painted into a surface of its own and
 * shown as a window, while its owner is sent the usual messages. The choice comes from the dialog
 * responder rather than from mouse tracking, and is posted to the owner as WM_COMMAND.
 */
#include "platform/win32/Menus.h"

#include "platform/screen/EventQueue.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"
#include "platform/win32/Printing.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace win32 {

namespace {

struct MenuRecord {
    bool popup = false;
    // In display order; an item's index here is its position in the calls that go by position.
    std::vector<MenuItemModel> items;
};

struct MenuState {
    std::map<uintptr_t, MenuRecord> menus;
    // Starts at 1 so that no menu gets a null handle. Numbers are not used again until ResetMenus.
    uintptr_t next = 1;
    std::map<HWND, HMENU> bars;
    int beeps = 0;
    // The menu standing for the toolbox library's own bar (0 until made).
    uintptr_t toolboxBar = 0;
    // The open menu windows and their pixels; the last one closed.
    std::map<HWND, std::pair<std::unique_ptr<Surface>, HDC>> menuWindows;
    // Track copies the pixels here just before the window's own surface is destroyed.
    Surface lastMenuPixels;
};

MenuState& S() {
    static MenuState state;
    return state;
}

// The handle is only a key and is never followed as a pointer, so a destroyed menu's handle simply
// finds nothing. The record stays at its address while other menus come and go, but not once its
// own menu is destroyed.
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
    // A position at or past the end gives -1. An id is sought in this menu alone, not in its
    // submenus, and the first match wins when ids repeat.
    if (byPosition) return item < record->items.size() ? int(item) : -1;
    for (size_t i = 0; i < record->items.size(); ++i)
        if (record->items[i].id == item) return int(i);
    return -1;
}

// Changes only the fields whose mask bits are set, which lets InsertMenuItemA fill a blank item
// and SetMenuItemInfoA alter part of an existing one with the same code.
void Store(MenuItemModel& model, const MENUITEMINFOA* info) {
    if (info->fMask & MIIM_STATE) model.state = info->fState;
    if (info->fMask & MIIM_ID) model.id = info->wID;
    if (info->fMask & MIIM_SUBMENU) model.subMenu = info->hSubMenu;
    if (info->fMask & MIIM_CHECKMARKS) model.checkedBitmap = info->hbmpChecked;
    if (info->fMask & MIIM_DATA) model.data = info->dwItemData;
    if (info->fMask & MIIM_TYPE) {
        model.type = info->fType;
        // Type and text change together: owner-drawn, separator and bitmap items lose any text
        // they had, because dwTypeData is not read as a string for them.
        bool hasText = !(info->fType & (MFT_OWNERDRAW | MFT_SEPARATOR | MFT_BITMAP)) && info->dwTypeData;
        model.text = hasText ? std::string(info->dwTypeData) : std::string();
    }
}

constexpr uint32_t kMenuBackground = 0xFFFFFF;
constexpr int kSeparatorHeight = 8;
// Space left on both sides of the text, so a text 30 wide makes an item 66 wide; the left part
// also holds the check mark.
constexpr int kTextInset = 18;

struct PlacedItem {
    MenuItemModel item;
    RECT rect;
};

LRESULT Send(HWND owner, UINT message, WPARAM wParam, LPARAM lParam) {
    return DispatchFrameMessage(owner, message, wParam, lParam);
}

// Lays the items out in columns (a bar break starts one), measuring
// owner-drawn items through the owner and text on the menu's context.
std::vector<PlacedItem> Measure(const std::vector<MenuItemModel>& items, HWND owner, HDC measuring, SIZE* total) {
    // Gives each item a rectangle relative to the menu's top left corner. A column is as wide as
    // its widest item, known only at its end, so the right edges are filled in when it closes.
    // Texts 30 and 50 wide need 66 and 86, so both items end at 86 and the next column starts
    // there. The total height is that of the tallest column.
    std::vector<PlacedItem> placed;
    int rowHeight = GetSystemMetrics(SM_CYMENU);
    int checkWidth = GetSystemMetrics(SM_CXMENUCHECK);
    int x = 0, y = 0, columnWidth = 0;
    total->cx = total->cy = 0;
    // Holds indexes into `placed` rather than pointers, since the vector may move its elements as
    // it grows.
    std::vector<size_t> column;
    auto closeColumn = [&]() {
        for (size_t i : column) placed[i].rect.right = placed[i].rect.left + columnWidth;
        x += columnWidth;
        total->cx = x;
        column.clear();
        columnWidth = 0;
        y = 0;
    };
    for (const MenuItemModel& item : items) {
        // A break on the very first item is ignored, as there is no column to close yet.
        if ((item.type & (MFT_MENUBARBREAK | MFT_MENUBREAK)) && !column.empty()) closeColumn();
        int width = 0, height = rowHeight;
        if (item.type & MFT_SEPARATOR) {
            height = kSeparatorHeight;
        } else if (item.type & MFT_OWNERDRAW) {
            // The owner answers by writing itemWidth and itemHeight into this structure; both
            // start at 0, and room for a check mark is added to the width.
            MEASUREITEMSTRUCT m{ODT_MENU, 0, item.id, 0, 0, item.data};
            Send(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&m));
            width = int(m.itemWidth) + checkWidth;
            height = int(m.itemHeight);
        } else {
            SIZE extent{};
            GetTextExtentPoint32A(measuring, item.text.c_str(), int(item.text.size()), &extent);
            width = int(extent.cx) + 2 * kTextInset;
        }
        column.push_back(placed.size());
        placed.push_back(PlacedItem{item, RECT{x, y, x, y + height}});
        columnWidth = std::max(columnWidth, width);
        y += height;
        total->cy = std::max<LONG>(total->cy, y);
    }
    // The last column has no break after it and is closed here. Without items the total stays 0 by
    // 0.
    if (!column.empty()) closeColumn();
    return placed;
}

void DrawItems(const std::vector<PlacedItem>& placed, HMENU menu, HWND owner, HDC dc) {
    for (const PlacedItem& p : placed) {
        const MenuItemModel& item = p.item;
        if (item.type & MFT_OWNERDRAW) {
            UINT state = (item.state & MFS_DISABLED) ? (ODS_GRAYED | ODS_DISABLED) : 0;
            if (item.state & MFS_CHECKED) state |= ODS_CHECKED;
            DRAWITEMSTRUCT d{ODT_MENU, 0, item.id, ODA_DRAWENTIRE, state, menu, dc, p.rect, item.data};
            Send(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d));
        } else if (item.type & MFT_SEPARATOR) {
            // Half way down the separator's strip: from 40 to 48 the line is drawn at 44.
            int middle = (p.rect.top + p.rect.bottom) / 2;
            MoveToEx(dc, p.rect.left + 1, middle, nullptr);
            LineTo(dc, p.rect.right - 1, middle);
        } else {
            SetTextColor(dc, (item.state & MFS_DISABLED) ? RGB(128, 128, 128) : RGB(0, 0, 0));
            SetBkMode(dc, 1);
            TextOutA(dc, p.rect.left + kTextInset, p.rect.top + 2, item.text.c_str(), int(item.text.size()));
            // The mark goes into the left inset, clear of the text that starts at kTextInset.
            if (item.state & MFS_CHECKED) TextOutA(dc, p.rect.left + 4, p.rect.top + 2, "x", 1);
        }
    }
}

// Runs one menu from opening to choice and calls itself for a submenu. True means a command was
// posted; false covers an unknown menu, no choice, and a choice that cannot be carried out. The
// depth limit ends the recursion when menus contain one another in a loop.
bool Track(HMENU menu, int x, int y, HWND owner, int depth) {
    if (!Find(menu) || depth > 16) return false;
    Send(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    // The owner may have refilled or destroyed the menu while handling WM_INITMENUPOPUP, so the
    // record is looked up afresh.
    MenuRecord* record = Find(menu);
    if (!record) return false;
    // Works on a copy from here on: the owner gets more messages below and may change the menu,
    // yet the chosen number must still fit the items that were shown.
    std::vector<MenuItemModel> items = record->items;

    // Measure on a context of the menu's own before the window exists.
    auto surface = std::make_unique<Surface>();
    surface->width = surface->height = 1;
    surface->pixels.assign(1, kMenuBackground);
    HDC dc = CreateSurfaceDC(surface.get());
    SIZE size{};
    std::vector<PlacedItem> placed = Measure(items, owner, dc, &size);
    DeleteDC(dc);
    // At least one pixel each way, so a menu without items still gets a surface.
    surface->width = std::max<LONG>(size.cx, 1);
    surface->height = std::max<LONG>(size.cy, 1);
    surface->pixels.assign(size_t(surface->width) * size_t(surface->height), kMenuBackground);
    dc = CreateSurfaceDC(surface.get());
    HWND window = CreateMenuWindow(RECT{x, y, x + surface->width, y + surface->height});
    // Taken before the move leaves `surface` empty; the Surface itself stays where it is, now
    // owned by the map.
    Surface* pixels = surface.get();
    // Entered before any drawing or idle message goes out, so GetMenuWindowDC already answers when
    // the owner asks during one.
    S().menuWindows[window] = {std::move(surface), dc};

    DrawItems(placed, menu, owner, dc);
    // Sent once in any case, then once more for each time the pointer poll answers true.
    Send(owner, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(window));
    while (EventQueuePollPointer()) Send(owner, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(window));

    std::vector<std::string> lines;
    // Separators are listed too, with empty text, which keeps line numbers and item positions in
    // step.
    for (const MenuItemModel& item : items) lines.push_back(item.text);
    DialogResponder* responder = GetDialogResponder();
    // The choice counts from 1, so 1 means items[0]; 0 stands for none and is also the result
    // without a responder.
    int32_t chosen = responder ? responder->ChooseListItem(-1, lines, 0) : 0;

    // The order matters: the pixels are copied and the context deleted while the surface still
    // exists, and erasing the entry then destroys it.
    S().lastMenuPixels = *pixels;
    DeleteDC(dc);
    S().menuWindows.erase(window);
    DestroyWindow(window);

    if (chosen < 1 || size_t(chosen) > items.size()) return false;
    const MenuItemModel& item = items[size_t(chosen - 1)];
    if ((item.state & MFS_DISABLED) || (item.type & MFT_SEPARATOR)) return false;
    // The parent's window is already closed by now, and the submenu opens at the same point.
    if (item.subMenu) return Track(item.subMenu, x, y, owner, depth + 1);
    // An item with id 0 has no command to report, so choosing it counts as no choice.
    if (!item.id) return false;
    PostMessageA(owner, WM_COMMAND, item.id, 0);
    return true;
}

} // namespace

BOOL TrackPopupMenuEx(HMENU menu, UINT, int x, int y, HWND owner, const void*) {
    return Track(menu, x, y, owner, 0) ? TRUE : FALSE;
}

HDC GetMenuWindowDC(HWND window) {
    auto at = S().menuWindows.find(window);
    return at == S().menuWindows.end() ? nullptr : at->second.second;
}

// Points at the one stored copy, which the next menu to close overwrites.
const Surface* LastMenuWindowPixels() { return &S().lastMenuPixels; }

HMENU CreateMenu() { return Make(false); }
HMENU CreatePopupMenu() { return Make(true); }

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info) {
    MenuRecord* record = Find(menu);
    if (!record || !info) return FALSE;
    MenuItemModel model{};
    Store(model, info);
    // An unknown id or a position past the end gives -1 and the item is appended. In a menu of
    // three, position 1 inserts before the second item and position 3 adds a fourth.
    int at = IndexOf(record, item, byPosition);
    if (at < 0)
        record->items.push_back(model);
    else
        record->items.insert(record->items.begin() + at, model);
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    MenuRecord* record = Find(menu);
    // -1 marks an unknown menu, while 0 is an empty one.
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
            // Cuts the text to fit with its zero: "Paste" with cch 4 gives "Pas".
            size_t n = std::min<size_t>(model.text.size(), info->cch - 1);
            std::memcpy(info->dwTypeData, model.text.data(), n);
            info->dwTypeData[n] = 0;
        }
        // Reports the full length without the zero even when the copy was cut or no buffer was
        // given, so a caller can ask first and then provide cch + 1.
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
    // The submenu handles are gathered first because the erase destroys the record that holds
    // them. Erasing before going down also ends the recursion for menus that contain each other,
    // since the second visit finds nothing.
    std::vector<HMENU> subMenus;
    for (const MenuItemModel& item : record->items)
        if (item.subMenu) subMenus.push_back(item.subMenu);
    S().menus.erase(reinterpret_cast<uintptr_t>(menu));
    for (HMENU sub : subMenus) DestroyMenu(sub);
    return TRUE;
}

BOOL IsMenu(HMENU menu) { return Find(menu) ? TRUE : FALSE; }

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) {
    MenuRecord* record = Find(menu);
    if (!record) return FALSE;
    int at = IndexOf(record, item, (flags & MF_BYPOSITION) != 0);
    if (at < 0) return FALSE;
    // Read before the item is erased; the submenu goes with its item, along with everything below
    // it.
    HMENU sub = record->items[size_t(at)].subMenu;
    record->items.erase(record->items.begin() + at);
    if (sub) DestroyMenu(sub);
    return TRUE;
}

HMENU ToolboxMenuBarStandIn() {
    // Made at the first request, and made anew if the earlier one has since been destroyed.
    if (!S().toolboxBar || !Find(reinterpret_cast<HMENU>(S().toolboxBar)))
        S().toolboxBar = reinterpret_cast<uintptr_t>(Make(false));
    return reinterpret_cast<HMENU>(S().toolboxBar);
}

bool IsToolboxMenuBarStandIn(HMENU menu) {
    // The remembered number alone is not enough: the menu must also still exist.
    return menu && S().toolboxBar == reinterpret_cast<uintptr_t>(menu) && Find(menu);
}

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
    // Makes no sound; the beep is only counted, for MessageBeepCount to report.
    ++S().beeps;
    return TRUE;
}

int MessageBeepCount() { return S().beeps; }

std::vector<MenuItemModel> MenuItems(HMENU menu) {
    MenuRecord* record = Find(menu);
    return record ? record->items : std::vector<MenuItemModel>{};
}

int MenuCount() { return int(S().menus.size()); }

// Numbering starts at 1 again, so a handle kept from before may come to name a new menu.
void ResetMenus() { S() = MenuState{}; }

} // namespace win32
