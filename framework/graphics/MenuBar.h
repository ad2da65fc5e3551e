// MenuBar: the framework's bar for the application's main window, a row of
// resource menus read from an 'XMBR' resource (host order: 64 bytes not
// read, a 16-bit count, then the 'XMNU' id of each menu). The bar is built
// into a Win32 bar at its first installation and kept; installing pushes
// the main window's menu, removing restores it.
//
// Framework start-up replaces the main window's procedure by the menu hook
// once: while the window shows a framework bar, the hook draws and measures
// its owner-drawn items (through the pop-up procedure) and records the
// chosen item in the bar for its owner to perform (pendingMenu,
// pendingPosition). Messages of any other bar, and system commands, go on
// to the procedure the hook replaced.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/win32/Menus.h"

#include <vector>

class Command;
class GraphicsPort;
class KeyBinding;
class Menu;
class Pane;
class ResourceFile;

constexpr uint32_t kMenuBarResourceType = 0x584D4252; // 'XMBR'

class MenuBar : public RootObject {
public:
    MenuBar(Pane* ownerView, ResourceFile* file, int16_t id);
    ~MenuBar() override;

    void AddMenu(Menu* menu, bool owned);
    void InstallInMainWindow();
    // Nothing when installed already.
    void Install();
    void RemoveFromMainWindow();
    // The top-level item of the command's menu takes its state and title,
    // then the menu refreshes its items.
    virtual void UpdateFromCommand(Command* changed);
    void SendCommand(int32_t commandId, int32_t tag);
    Command* FindCommand(int32_t reference);
    KeyBinding* FindKeyBinding(int32_t commandId);
    win32::HMENU GetBarHandle() const { return barHandle; }

    uint8_t installed = 0;
    Pane* ownerView;
    win32::HMENU barHandle = nullptr;
    std::vector<Menu*> menus;
    std::vector<Menu*> ownedMenus;
    // The menus that were on the main window before each installation.
    std::vector<win32::HMENU> savedHandles;
    // The item last chosen in this bar.
    Menu* pendingMenu = nullptr;
    int16_t pendingPosition = 0;
};

// Replaces the main window's procedure by the menu hook (start-up).
void InstallMenuWindowHook();
// Restores the replaced procedure on a main window that still exists and
// forgets the list of bars (not the bars).
void UnhookMainWindow();
intptr_t MainWindowMenuHook(win32::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);
