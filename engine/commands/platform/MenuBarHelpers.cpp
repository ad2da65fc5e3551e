// Taking the frame's native menu bar away and giving it back, and the items
// of its help menu.
#include "engine/services/platform/WindowHelpers.h"

#include "engine/services/FrameWindow.h"

#include "platform/win32/CommonDialogs.h"
#include "platform/win32/Menus.h"

namespace {

// The flag is kept apart from the handle because menu is also null when the window had no menu bar
// or no window was in the foreground.
struct HiddenMenuBar {
    bool hidden = false;
    win32::HMENU menu = nullptr;
};
HiddenMenuBar gHiddenMenuBar;

// The help menu: the submenu of the last item of the frame's menu bar.
win32::HMENU HelpMenu() {
    win32::HWND frame = FrameWindowHandle();
    win32::HMENU bar = frame ? win32::GetMenu(frame) : nullptr;
    int count = bar ? win32::GetMenuItemCount(bar) : -1;
    // GetMenuItemCount returns -1 on failure, the same value used here for no bar; an empty bar
    // has no last item either.
    if (count <= 0) return nullptr;
    win32::MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = win32::MIIM_SUBMENU;
    if (!win32::GetMenuItemInfoA(bar, win32::UINT(count - 1), true, &info)) return nullptr;
    // Null when the last item opens no submenu, which the callers treat as having no help menu.
    return info.hSubMenu;
}

} // namespace

void HideMenuBar() {
    // A second hiding would read the bar as null and lose the handle ShowMenuBar needs. SetMenu
    // does not destroy the menu it detaches, so the handle stays usable.
    if (gHiddenMenuBar.hidden) return;
    win32::HWND window = win32::GetForegroundWindow();
    gHiddenMenuBar.menu = window ? win32::GetMenu(window) : nullptr;
    if (window) win32::SetMenu(window, nullptr);
    gHiddenMenuBar.hidden = true;
}

int32_t ShowMenuBar() {
    if (!gHiddenMenuBar.hidden) return 0;
    win32::HWND window = win32::GetForegroundWindow();
    int32_t result = window ? win32::SetMenu(window, gHiddenMenuBar.menu) : 0;
    // Resetting the state lets the next HideMenuBar work and makes a repeated ShowMenuBar return
    // 0.
    gHiddenMenuBar = HiddenMenuBar{};
    return result;
}

// Inserts before the zero-based position, so 0 makes the new item the first. A command value of 0
// makes a separator.
bool InsertHelpMenuItem(int16_t position, uint32_t commandValue, uintptr_t itemData) {
    win32::HMENU help = HelpMenu();
    if (!help) return false;
    win32::MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = win32::MIIM_TYPE | win32::MIIM_ID | win32::MIIM_DATA;
    info.fType = commandValue == 0 ? win32::MFT_SEPARATOR : win32::MFT_STRING;
    info.wID = commandValue;
    info.dwItemData = itemData;
    return win32::InsertMenuItemA(help, win32::UINT(position), true, &info) != 0;
}

// Positions count from 1 here, unlike in InsertHelpMenuItem: position 1 deletes index 0. Smaller
// values are refused before the subtraction could yield a huge unsigned index.
bool DeleteHelpMenuItem(int16_t position) {
    win32::HMENU help = HelpMenu();
    return help && position >= 1 && win32::DeleteMenu(help, win32::UINT(position - 1), win32::MF_BYPOSITION) != 0;
}

int32_t GetLastMenuItemCount() {
    win32::HMENU help = HelpMenu();
    return help ? win32::GetMenuItemCount(help) : 0;
}
