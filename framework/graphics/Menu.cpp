/*
 * Ties a menu to its owner and runs it as a Win32 popup. Command lookups and choices climb the
 * parent chain to the nearest menu held by a view, a menu bar or a form dialog, and go on from
 * there. While a popup is up, TrackPopup swaps in MenuPopupProcedure, which measures, draws and
 * tracks the owner-drawn items; the two share the replaced procedure and the hovered panel through
 * GraphicsGlobals. A choice comes back as a posted WM_COMMAND or as the hot cell of a panel, and
 * both end in ChooseItem.
 */
#include "framework/graphics/Menu.h"

#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/MenuBar.h"
#include "framework/graphics/MenuItems.h"
#include "framework/graphics/MenuRegistry.h"
#include "framework/graphics/PortVariants.h"
#include "framework/views/Pane.h"
#include "framework/views/looks/Win32Helpers.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Gdi.h"
#include "framework/views/FormDialog.h"
#include "platform/win32/Input.h"

Menu::Menu(Pane* ownerView, int32_t commandReference) : ownerView(ownerView), title(new UnicodeString255()) {
    // The lookup climbs from this menu to its owner, so the owner link has to be set before it
    // runs; the initializer list sees to that.
    command = FindCommand(commandReference);
}

Menu::Menu(Menu* parentMenu, int32_t commandReference) : parentMenu(parentMenu), title(new UnicodeString255()) {
    // The parent must already be attached to an owner, directly or through its own parents;
    // otherwise the lookup yields null and the menu has no command.
    command = FindCommand(commandReference);
}

Menu::Menu(MenuBar* menuBar, int32_t commandReference) : menuBar(menuBar), title(new UnicodeString255()) {
    command = FindCommand(commandReference);
}

Menu::Menu(FormDialog* formDialog, int32_t commandReference)
    : formDialog(formDialog), title(new UnicodeString255()) {
    command = FindCommand(commandReference);
}

Menu::~Menu() {
    // A derived menu has released its own state; only the handle is left.
    if (menuHandle) Menu::ReleaseMenuHandle();
    delete title;
}

// Clearing the handle keeps the destructor from releasing a second time. The command outlives this
// step, so it is told to drop the menu.
void Menu::ReleaseMenuHandle() {
    UnregisterMenu(this);
    if (menuHandle) win32::DestroyMenu(menuHandle);
    menuHandle = nullptr;
    if (command) command->RemoveMenu(this);
}

// The position becomes the command's value before the command's id is sent, so a handler that
// reads the value finds the new choice. Without a command the choice has no effect.
void Menu::ChooseItem(int32_t position) {
    if (!command) return;
    command->SetLongValue(nullptr, position, true);
    SendCommand(command->GetId(), 0);
}

// The second pair of lines starts one pixel in, so it leaves the ends of the first pair alone. At
// 10 by 6 the first runs (0,5), (0,0), (9,0) and the second (9,1), (9,5), (1,5).
void Menu::DrawFrame(GraphicsPort* port, int32_t width, int32_t height) {
    port->SetFillColor(33);
    port->PaintRect(0, 0, width, height);
    port->SetPenColor(0);
    port->DrawTwoLinesTo(0, height - 1, 0, 0, width - 1, 0);
    port->SetPenColor(42);
    port->DrawTwoLinesTo(width - 1, 1, width - 1, height - 1, 1, height - 1);
}

// Returns this menu itself if it has a direct owner, and null if the chain ends without one. A
// non-null result therefore has at least one of the three owner links, which lets callers test two
// and use the form dialog without a check.
Menu* Menu::OwningMenu() {
    Menu* menu = this;
    while (menu && !menu->ownerView && !menu->menuBar && !menu->formDialog) menu = menu->parentMenu;
    return menu;
}

Command* Menu::FindCommand(int32_t reference) {
    Menu* owner = OwningMenu();
    if (!owner) return nullptr;
    if (owner->ownerView) return owner->ownerView->FindCommand(reference);
    if (owner->menuBar) return owner->menuBar->FindCommand(reference);
    return owner->formDialog->GetCommandAt(reference);
}

void Menu::SendCommand(int32_t commandId, int32_t tag) {
    Menu* owner = OwningMenu();
    if (!owner) return;
    if (owner->ownerView) owner->ownerView->HandleMessage(owner->ownerView, commandId, tag);
    else if (owner->menuBar) owner->menuBar->SendCommand(commandId, tag);
    // A form dialog takes a choice as a menu choice of that command.
    else owner->formDialog->HandleMenuChoice(commandId, tag);
}

KeyBinding* Menu::FindKeyBinding(int32_t commandId) {
    Menu* owner = OwningMenu();
    if (!owner) return nullptr;
    if (owner->ownerView) return owner->ownerView->FindKeyBinding(commandId);
    if (owner->menuBar) return owner->menuBar->FindKeyBinding(commandId);
    return owner->formDialog->FindKeyBinding(commandId);
}

namespace {

// A port over the window manager's port (the screen).
GraphicsPort* NewScreenPort() {
    GrafPtr screen = nullptr;
    TbxGetWMgrPort(&screen);
    return new DevicePort(screen ? TbxGetPortHDC(screen) : nullptr);
}

} // namespace

// Pair each call with ReleaseMenuPort: a view lends its own port and takes it back, while the
// other owners get a new port that has to be deleted. The owner must not change in between.
GraphicsPort* Menu::GetMenuPort() {
    Menu* owner = OwningMenu();
    if (!owner) return nullptr;
    if (owner->ownerView) return owner->ownerView->PreparePort();
    // A menu bar or a form dialog draws on a port over the screen.
    return NewScreenPort();
}

void Menu::ReleaseMenuPort(GraphicsPort* port) {
    Menu* owner = OwningMenu();
    if (!owner || !port) return;
    if (owner->ownerView) owner->ownerView->ReleasePort();
    else delete port;
}

// Prefers the topmost child of the active window and falls back to the active window itself if it
// has no children.
win32::HWND Menu::GetPopupOwnerWindow() {
    win32::HWND active = win32::GetActiveWindow();
    win32::HWND window = win32::GetTopWindow(active);
    return window ? window : active;
}

// Returns the chosen position, or 0 if nothing was chosen. The handle is built for this one
// showing and released at the end.
int32_t Menu::TrackPopup(int32_t x, int32_t y) {
    SetLook(look);
    GrafPtr current = nullptr;
    TbxGetPort(&current);
    auto* port = new DevicePort(current ? TbxGetPortHDC(current) : nullptr);
    Build(port, true, false);
    delete port;

    GraphicsGlobals& g = GetGraphicsGlobals();
    win32::HWND window = GetPopupOwnerWindow();
    // MenuPopupProcedure forwards what it doesn't handle to this saved procedure, so it has to
    // stay set until the window has its old procedure back.
    g.popupReplacedProcedure = ::SetWindowProcedure(window, &MenuPopupProcedure);
    g.hoveredPanel = nullptr;

    MenuCommandId* entry = nullptr;
    // Without TPM_RETURNCMD the call reports success rather than the item; the choice is posted to
    // the window as WM_COMMAND.
    if (menuHandle && win32::TrackPopupMenuEx(menuHandle, win32::TPM_RIGHTBUTTON, x, y, window, nullptr)) {
        win32::MSG posted{};
        // Taking the message off the queue keeps the window from handling the same choice again.
        // The low word of wParam is the menu id.
        if (win32::PeekMessageA(&posted, window, win32::WM_COMMAND, win32::WM_COMMAND, win32::PM_REMOVE))
            entry = LookUpMenuCommand(int32_t(posted.wParam & 0xFFFF));
    }
    ::SetWindowProcedure(window, g.popupReplacedProcedure);
    g.popupReplacedProcedure = nullptr;

    // A panel is a single owner-drawn entry, so its cells have no command ids of their own; the
    // cell last tracked under the pointer stands for the choice. Cells count from 1, and -1 means
    // none.
    int32_t chosen = 0;
    if (entry && entry->position != 0) {
        chosen = entry->position;
        entry->menu->ChooseItem(chosen);
    } else if (g.hoveredPanel && g.hoveredPanel->hotCell > 0) {
        chosen = g.hoveredPanel->hotCell;
        g.hoveredPanel->menu->ChooseItem(chosen);
    }
    g.hoveredPanel = nullptr;
    // Comes after ChooseItem, which still needs the command and the menu's registered state.
    ReleaseMenuHandle();
    return chosen;
}

namespace {

// Usable only while TrackPopup has its procedure installed, since the saved one is null at other
// times.
intptr_t PassOn(win32::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return win32::CallWindowProcA(GetGraphicsGlobals().popupReplacedProcedure, window, message, wParam, lParam);
}

void DrawOwnerItem(const win32::DRAWITEMSTRUCT* d) {
    auto* base = reinterpret_cast<MenuItemBase*>(d->itemData);
    // On a palette device the item draws through the standard palette, which
    // lives only for this drawing.
    win32::HPALETTE palette = nullptr, previous = nullptr;
    if (win32::GetDeviceCaps(d->hDC, win32::RASTERCAPS) & win32::RC_PALETTE) palette = CreateStandardPalette();
    if (palette) {
        previous = win32::SelectPalette(d->hDC, palette, false);
        win32::RealizePalette(d->hDC);
    }
    DevicePort port(d->hDC);
    int32_t width = d->rcItem.right - d->rcItem.left;
    int32_t height = d->rcItem.bottom - d->rcItem.top;
    // Moves the origin to the item's corner, so menus draw from (0, 0) wherever the item lies.
    port.OffsetOrigin(d->rcItem.left, d->rcItem.top);
    if (base->IsRealItem()) {
        // Both flags are needed: a deselection also arrives as ODA_SELECT, but without
        // ODS_SELECTED.
        bool selected = (d->itemAction & win32::ODA_SELECT) && (d->itemState & win32::ODS_SELECTED);
        base->menu->DrawItem(&port, static_cast<MenuItem*>(base), width, selected);
    } else {
        // The panel is known to the menu window, for tracking.
        win32::HWND menuWindow = win32::GetTopWindow(nullptr);
        // TrackPanel reads this window value to find the panel under the pointer. The first panel
        // drawn in a window keeps the slot; a different one only causes a beep.
        win32::LONG_PTR recorded = win32::GetWindowLongA(menuWindow, win32::GWL_USERDATA);
        if (!recorded) win32::SetWindowLongA(menuWindow, win32::GWL_USERDATA, reinterpret_cast<win32::LONG_PTR>(base));
        else if (recorded != reinterpret_cast<win32::LONG_PTR>(base)) win32::MessageBeep(UINT32_MAX);
        base->menu->Draw(&port, width, height);
    }
    port.RestoreOrigin();
    if (palette) {
        // A palette can't be deleted while selected into a device context, so the previous one
        // goes back first.
        if (previous) win32::SelectPalette(d->hDC, previous, false);
        win32::DeleteObject(palette);
    }
}

void MeasureOwnerItem(win32::HWND window, win32::MEASUREITEMSTRUCT* m) {
    auto* base = reinterpret_cast<MenuItemBase*>(m->itemData);
    int32_t width = 0, height = 0;
    if (base->IsRealItem()) {
        auto* item = static_cast<MenuItem*>(base);
        width = item->menu->GetWidth();
        height = item->height;
    } else {
        win32::HDC dc = win32::GetMenuWindowDC(window);
        DevicePort port(dc);
        base->menu->Measure(&port, &width, &height);
        // Marks that a panel is in play, which is what turns on tracking in the WM_ENTERIDLE case.
        GetGraphicsGlobals().openPanel = static_cast<PanelItem*>(base);
    }
    // Windows adds the check mark width to an owner-drawn item, so it is taken off here. With a
    // mark of 15, a width of 100 is reported as 85; a width of 10 gives -5 and is clamped to 0, as
    // the unsigned field would turn it into a huge number.
    int32_t itemWidth = width - win32::GetSystemMetrics(win32::SM_CXMENUCHECK);
    m->itemWidth = win32::UINT(itemWidth > 0 ? itemWidth : 0);
    m->itemHeight = win32::UINT(height > 0 ? height : 0);
}

// The pointer rests while a menu is shown: follow it over a panel.
void TrackPanel() {
    GraphicsGlobals& g = GetGraphicsGlobals();
    win32::POINT cursor{};
    win32::GetCursorPos(&cursor);
    win32::HWND top = win32::GetTopWindow(nullptr);
    win32::RECT r{};
    bool inside = top && win32::GetFrameWindowRect(top, &r) && cursor.x >= r.left && cursor.x < r.right &&
                  cursor.y >= r.top && cursor.y < r.bottom;
    if (inside) {
        // Null for a menu window in which no panel has been drawn; hoveredPanel then becomes null
        // too, so an earlier panel can't supply the choice.
        auto* panel = reinterpret_cast<PanelItem*>(win32::GetWindowLongA(top, win32::GWL_USERDATA));
        g.hoveredPanel = panel;
        if (panel && panel->menu->IsPanel()) {
            DevicePort port(win32::GetMenuWindowDC(top));
            int32_t width = r.right - r.left, height = r.bottom - r.top;
            // Track gets the pointer relative to the window and the previous hot cell, and returns
            // the new one. With the window's left edge at 100 and the cursor at 130, x is 30.
            panel->hotCell = panel->menu->Track(&port, width, height, cursor.x - r.left, cursor.y - r.top,
                                                panel->hotCell, nullptr);
        }
    } else if (g.hoveredPanel) {
        PanelItem* panel = g.hoveredPanel;
        // The pointer has left: Track runs once more with the outside position, and its result is
        // dropped because the cell is reset below. Letting go out here then chooses nothing.
        if (top && win32::GetFrameWindowRect(top, &r)) {
            DevicePort port(win32::GetMenuWindowDC(top));
            panel->menu->Track(&port, r.right - r.left, r.bottom - r.top, cursor.x - r.left, cursor.y - r.top,
                               panel->hotCell, nullptr);
        }
        panel->hotCell = -1;
        g.hoveredPanel = nullptr;
    }
}

} // namespace

// Returning 1 ends a message here, while a break hands it to the replaced procedure. Draw and
// measure requests that aren't for a menu, or carry no item data, take the second way.
intptr_t MenuPopupProcedure(win32::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (IsMenuHandlingSuspended()) return PassOn(window, message, wParam, lParam);
    switch (message) {
    case win32::WM_DRAWITEM: {
        auto* d = reinterpret_cast<const win32::DRAWITEMSTRUCT*>(lParam);
        if (!d || d->CtlType != win32::ODT_MENU || !d->itemData) break;
        DrawOwnerItem(d);
        return 1;
    }
    case win32::WM_PALETTECHANGED: return 1;
    case win32::WM_MEASUREITEM: {
        auto* m = reinterpret_cast<win32::MEASUREITEMSTRUCT*>(lParam);
        if (!m || m->CtlType != win32::ODT_MENU || !m->itemData) break;
        MeasureOwnerItem(window, m);
        return 1;
    }
    case win32::WM_ENTERIDLE:
        // The panel follows the pointer, and the procedure this one replaced
        // still hears that the menu idles: a hook there may be watching for
        // the pointer to slide off the panel onto something else.
        if (GetGraphicsGlobals().openPanel) TrackPanel();
        break;
    default: break;
    }
    return PassOn(window, message, wParam, lParam);
}

// Created on first use and shared from then on, so callers must not delete it. If creation fails
// the result is null and the next call tries again.
win32::HBITMAP GetMixedStateBitmap() {
    GraphicsGlobals& g = GetGraphicsGlobals();
    if (!g.mixedStateBitmap) {
        // Rows 0-4 solid, rows 5 and 6 the three leftmost pixels: 2 bytes a row.
        static const uint8_t kBits[14] = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xE0, 0, 0xE0, 0};
        g.mixedStateBitmap = win32::CreateBitmap(8, 7, 1, 1, kBits);
    }
    return static_cast<win32::HBITMAP>(g.mixedStateBitmap);
}

void Menu::CommandChanged(Command*) { Refresh(); }

// Drops the pointers to a command that is going away, from the menu and from its items, which
// count from 1. Afterwards ChooseItem does nothing if the menu's own command was the one, and
// ReleaseMenuHandle no longer calls into it.
void Menu::ForgetCommand(Command* gone) {
    if (command == gone) command = nullptr;
    for (int32_t position = 1; position <= GetItemCount(); ++position)
        if (MenuItem* item = GetItem(position); item && item->command == gone) item->command = nullptr;
}
