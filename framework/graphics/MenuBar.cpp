/*
 * Keeps the framework's menu bars in a global list, builds each into a Win32 bar and swaps it in
 * and out of the main window. A bar joins the list when made and leaves it when destroyed; its
 * Win32 bar is made once, at the first installation, with each menu at the position it has in the
 * menus list. The hook on the main window looks through the same list to find the bar on show, and
 * leaves a chosen item in that bar instead of performing it. Commands, titles and key bindings
 * come through the owner view, so a bar without one finds and sends nothing.
 */
#include "framework/graphics/MenuBar.h"

#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/MenuItems.h"
#include "framework/graphics/MenuRegistry.h"
#include "framework/graphics/ResourceMenu.h"
#include "framework/views/KeyResources.h"
#include "framework/views/Pane.h"
#include "framework/views/looks/Win32Helpers.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/FrameWindows.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMenuBarCountOffset = 64;

win32::HWND MainWindow() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? static_cast<win32::HWND>(environment->GetMainWindow()) : nullptr;
}

// The list is made on demand and goes with the last bar. UnhookMainWindow may drop it earlier, so
// other code has to test the global for null.
std::vector<MenuBar*>& Bars() {
    GraphicsGlobals& g = GetGraphicsGlobals();
    if (!g.menuBars) g.menuBars = new std::vector<MenuBar*>;
    return *g.menuBars;
}

// The Win32 item of a bar menu: its title, enabled with an enabled command.
void DescribeBarItem(Menu* menu, win32::MENUITEMINFOA* info, char* title, size_t size) {
    // The item info only points at the caller's buffer, which must live until the Win32 call that
    // uses it has returned.
    menu->GetTitle()->GetCString(title, int32_t(size), kAnsiKind);
    info->fType = win32::MFT_STRING;
    // A menu without a command counts as disabled.
    info->fState = menu->GetCommand() && menu->GetCommand()->IsEnabled() ? 0 : win32::MFS_DISABLED;
    info->dwTypeData = title;
}

} // namespace

// A missing file or resource still leaves a registered bar, with no menus. The owner view is set
// first because each menu looks up its command through the bar while it is being made.
MenuBar::MenuBar(Pane* owner, ResourceFile* file, int16_t id) : ownerView(owner) {
    Bars().push_back(this);
    if (!file) return;
    Handle resource = file->GetResource(kMenuBarResourceType, id, nullptr);
    if (!resource) return;
    std::vector<uint8_t> bytes = ReadResourceBytes(file, resource);
    if (bytes.size() >= kMenuBarCountOffset + 2) {
        int16_t stored;
        std::memcpy(&stored, bytes.data() + kMenuBarCountOffset, 2);
        // The stored count is held to what the resource contains: 72 bytes leave room for (72 - 64
        // - 2) / 2 = 3 ids, so a count of 5 reads 3. A negative count reads none.
        size_t fit = (bytes.size() - kMenuBarCountOffset - 2) / 2;
        size_t count = std::min(size_t(std::max<int16_t>(stored, 0)), fit);
        for (size_t i = 0; i < count; ++i) {
            int16_t menuId;
            std::memcpy(&menuId, bytes.data() + kMenuBarCountOffset + 2 + 2 * i, 2);
            AddMenu(new ResourceMenu(this, file, menuId, nullptr), true);
        }
    }
    file->ReleaseResource(resource);
}

MenuBar::~MenuBar() {
    // The commands are reached through the menus, so this comes before the owned menus are
    // deleted; menus the bar does not own must still exist here too.
    for (Menu* menu : menus)
        if (Command* command = menu->GetCommand()) command->RemoveMenuBar(this);
    // The list is already gone if UnhookMainWindow ran before this bar was destroyed.
    if (std::vector<MenuBar*>* bars = GetGraphicsGlobals().menuBars) {
        bars->erase(std::remove(bars->begin(), bars->end(), this), bars->end());
        if (bars->empty()) {
            delete bars;
            GetGraphicsGlobals().menuBars = nullptr;
        }
    }
    for (Menu* menu : ownedMenus) delete menu;
    ownedMenus.clear();
    // The bar's Win32 menu holds the menus' handles as submenus, which the
    // menus destroyed: only the bar itself is left.
    if (barHandle) win32::DestroyMenu(barHandle);
}

void MenuBar::AddMenu(Menu* menu, bool owned) {
    menus.push_back(menu);
    if (owned) ownedMenus.push_back(menu);
}

void MenuBar::InstallInMainWindow() {
    // One handle is pushed per call, even if Install then returns at once, and each removal pops
    // one, so the calls must be paired. A window without a menu pushes null, which later restores
    // it to having none.
    savedHandles.push_back(win32::GetMenu(MainWindow()));
    Install();
}

void MenuBar::Install() {
    if (installed) return;
    installed = 1;
    win32::HWND main = MainWindow();
    // A bar built earlier is shown again as it is: a menu added after the first installation does
    // not enter it.
    if (barHandle) {
        win32::SetMenu(main, barHandle);
        return;
    }
    barHandle = win32::CreateMenu();
    for (size_t i = 0; i < menus.size(); ++i) {
        Menu* menu = menus[i];
        GraphicsPort* port = menu->GetMenuPort();
        // Build makes the handle that is read below as the submenu, so it has to come first.
        menu->Build(port, false, true);
        menu->ReleaseMenuPort(port);
        win32::MENUITEMINFOA info{};
        info.cbSize = 48;
        info.fMask = win32::MIIM_STATE | win32::MIIM_ID | win32::MIIM_SUBMENU | win32::MIIM_CHECKMARKS |
                     win32::MIIM_TYPE | win32::MIIM_DATA;
        info.hSubMenu = menu->GetMenuHandle();
        char title[256];
        DescribeBarItem(menu, &info, title, sizeof title);
        // Inserted by position, so item i belongs to menus[i]; UpdateFromCommand relies on this
        // match.
        win32::InsertMenuItemA(barHandle, win32::UINT(i), win32::TRUE, &info);
        if (Command* command = menu->GetCommand()) command->AddMenuBar(this);
    }
    win32::SetMenu(main, barHandle);
}

// Only detaches the bar: barHandle stays for the next installation. With nothing saved, as after a
// direct Install, the window is left without a menu.
void MenuBar::RemoveFromMainWindow() {
    installed = 0;
    win32::HMENU previous = nullptr;
    if (!savedHandles.empty()) {
        previous = savedHandles.back();
        savedHandles.pop_back();
    }
    win32::SetMenu(MainWindow(), previous);
}

void MenuBar::UpdateFromCommand(Command* changed) {
    if (!barHandle) return;
    for (size_t i = 0; i < menus.size(); ++i) {
        Menu* menu = menus[i];
        // The loop goes on after a match, since several menus may stand for the same command.
        if (menu->GetCommand() != changed) continue;
        win32::MENUITEMINFOA info{};
        info.cbSize = 48;
        // Only state and title are in the mask, so the submenu attached by Install stays in place.
        info.fMask = win32::MIIM_STATE | win32::MIIM_TYPE;
        char title[81];
        DescribeBarItem(menu, &info, title, sizeof title);
        win32::SetMenuItemInfoA(barHandle, win32::UINT(i), win32::TRUE, &info);
        menu->Refresh();
    }
}

void MenuBar::SendCommand(int32_t commandId, int32_t tag) {
    if (ownerView) ownerView->HandleMessage(ownerView, commandId, tag);
}

Command* MenuBar::FindCommand(int32_t reference) { return ownerView ? ownerView->FindCommand(reference) : nullptr; }

KeyBinding* MenuBar::FindKeyBinding(int32_t commandId) {
    return ownerView ? ownerView->FindKeyBinding(commandId) : nullptr;
}

void InstallMenuWindowHook() {
    GraphicsGlobals& g = GetGraphicsGlobals();
    win32::HWND main = MainWindow();
    // The engine starts the framework once its frame exists; a program
    // without a frame (a tool, a test) has no bar to hook.
    if (g.hookedMainWindow || !main) return;
    g.hookedMainWindow = main;
    g.mainWindowProcedure = ::SetWindowProcedure(main, &MainWindowMenuHook);
}

void UnhookMainWindow() {
    GraphicsGlobals& g = GetGraphicsGlobals();
    // Every window made here has a procedure value: one without is gone.
    if (g.hookedMainWindow && win32::GetWindowLongA(g.hookedMainWindow, win32::GWL_WNDPROC))
        ::SetWindowProcedure(g.hookedMainWindow, g.mainWindowProcedure);
    g.hookedMainWindow = nullptr;
    g.mainWindowProcedure = nullptr;
    delete g.menuBars;
    g.menuBars = nullptr;
}

intptr_t MainWindowMenuHook(win32::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    GraphicsGlobals& g = GetGraphicsGlobals();
    auto passOn = [&]() { return win32::CallWindowProcA(g.mainWindowProcedure, window, message, wParam, lParam); };
    bool menuMessage = message == win32::WM_DRAWITEM || message == win32::WM_MEASUREITEM ||
                       message == win32::WM_COMMAND || message == win32::WM_INITMENU ||
                       message == win32::WM_MENUSELECT || message == win32::WM_ENTERIDLE ||
                       message == win32::WM_ENTERMENULOOP;
    if (!menuMessage || !g.menuBars || g.menuBars->empty() || IsMenuHandlingSuspended()) return passOn();
    win32::HMENU shown = win32::GetMenu(window);
    MenuBar* bar = nullptr;
    // The test of shown matters: a bar not yet built has a null handle and would otherwise match a
    // window without a menu.
    for (MenuBar* candidate : *g.menuBars)
        if (shown && candidate->GetBarHandle() == shown) bar = candidate;
    // A bar that is not the framework's keeps its own menu handling.
    if (!bar) return passOn();
    if (message == win32::WM_COMMAND) {
        uint32_t id = uint32_t(wParam & 0xFFFF);
        // Windows keeps its system command ids in this range, such as SC_CLOSE at 0xF060.
        if (id >= 0xF000) return passOn();
        // An id that is not registered may come from a panel, where the cell under the pointer is
        // the choice. A hotCell of 0 or -1 means no cell, and the earlier pending choice then
        // stays as it was.
        if (MenuCommandId* entry = LookUpMenuCommand(int32_t(id))) {
            bar->pendingMenu = entry->menu;
            bar->pendingPosition = entry->position;
        } else if (g.hoveredPanel && g.hoveredPanel->hotCell > 0) {
            bar->pendingMenu = g.hoveredPanel->menu;
            bar->pendingPosition = int16_t(g.hoveredPanel->hotCell);
        }
        return 0;
    }
    // The pop-up procedure hands what it does not treat to popupReplacedProcedure, so that points
    // at the main window's procedure for this call. The old value is put back because a tracked
    // pop-up may still need it.
    auto saved = g.popupReplacedProcedure;
    g.popupReplacedProcedure = g.mainWindowProcedure;
    intptr_t answer = MenuPopupProcedure(window, message, wParam, lParam);
    g.popupReplacedProcedure = saved;
    return answer;
}
