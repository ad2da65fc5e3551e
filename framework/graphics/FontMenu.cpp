#include "framework/graphics/FontMenu.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/MenuRegistry.h"
#include "framework/views/Placeholders.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"

FontMenu::FontMenu(Pane* ownerView, int32_t commandReference, bool printer)
    : Menu(ownerView, commandReference), printerFonts(printer ? 1 : 0) {}

FontMenu::FontMenu(Menu* parentMenu, int32_t commandReference, bool printer)
    : Menu(parentMenu, commandReference), printerFonts(printer ? 1 : 0) {}

FontMenu::~FontMenu() {
    if (menuHandle) ReleaseMenuHandle();
}

ObjectArray* FontMenu::Fonts() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetFontList(!printerFonts) : nullptr;
}

int32_t FontMenu::FontCount() {
    ObjectArray* fonts = Fonts();
    return fonts ? fonts->GetCount() : 0;
}

void FontMenu::Build(GraphicsPort*, bool asPopup, bool) {
    if (menuHandle) return Refresh();
    ObjectArray* fonts = Fonts();
    if (command && !command->GetStringValue() && FontCount() > 0) command->SetStringValue(nullptr, fonts->GetItem(1), false);
    if (!asPopup && command) command->AddMenu(this);
    menuHandle = asPopup ? win32::CreatePopupMenu() : win32::CreateMenu();
    int32_t count = FontCount();
    MenuColumns layout = ComputeMenuColumns(count, MenuRowsOnScreen());
    for (int32_t i = 0; i < count; ++i) {
        char name[256];
        fonts->GetItem(i + 1)->GetCString(name, sizeof name, kAnsiKind);
        win32::MENUITEMINFOA info{};
        info.cbSize = 48;
        info.fMask = win32::MIIM_STATE | win32::MIIM_ID | win32::MIIM_TYPE | win32::MIIM_DATA;
        info.fType = win32::MFT_STRING | (StartsMenuColumn(i, layout) ? win32::MFT_MENUBARBREAK : 0);
        info.dwTypeData = name;
        info.wID = win32::UINT((new MenuCommandId(this, int16_t(i + 1)))->commandId);
        win32::InsertMenuItemA(menuHandle, win32::UINT(i), win32::TRUE, &info);
    }
    Refresh();
}

void FontMenu::Refresh() {
    ObjectArray* fonts = Fonts();
    if (!menuHandle || !fonts) return;
    StringObject* current = command ? command->GetStringValue() : nullptr;
    bool isEnabled = command && command->IsEnabled();
    int32_t count = win32::GetMenuItemCount(menuHandle);
    for (int32_t i = 0; i < count && i < FontCount(); ++i) {
        bool checked = current && fonts->GetItem(i + 1)->Compare(current, 0, -1) == 0;
        win32::MENUITEMINFOA info{};
        info.cbSize = 48;
        info.fMask = win32::MIIM_STATE;
        info.fState = (checked ? win32::MFS_CHECKED : 0) | (isEnabled ? 0 : win32::MFS_DISABLED);
        win32::SetMenuItemInfoA(menuHandle, win32::UINT(i), win32::TRUE, &info);
    }
}

void FontMenu::ChooseItem(int32_t position) {
    ObjectArray* fonts = Fonts();
    if (!command || !fonts || position < 1 || position > FontCount()) return;
    command->SetStringValue(nullptr, fonts->GetItem(position), true);
    SendCommand(command->GetId(), 0);
}
