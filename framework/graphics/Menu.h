// Menu: a framework menu shown as a Win32 menu. It stands for a command
// (looked up through its owner chain when made), keeps a title and the
// Win32 handle while built, and turns a chosen item back into a command
// sent to its owner. Exactly one of four owners is set: a view, a parent
// menu, a menu bar or a form dialog; lookups walk up the parent menus to
// the first that has one of the others.
//
// While a pop-up menu is tracked, the owner window's procedure is replaced
// by MenuPopupProcedure, which measures and draws the owner-drawn items and
// follows the pointer over panel menus; the main-window hook (MenuBar.h)
// hands it the same messages for the menus of a framework bar.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/win32/Menus.h"

class Command;
class FormDialog;
class GraphicsPort;
class KeyBinding;
class MenuBar;
class MenuItem;
class Pane;
class StringObject;

class Menu : public RootObject {
public:
    Menu(Pane* ownerView, int32_t commandReference);
    Menu(Menu* parentMenu, int32_t commandReference);
    Menu(MenuBar* menuBar, int32_t commandReference);
    Menu(FormDialog* formDialog, int32_t commandReference);
    ~Menu() override;

    // Creates or refreshes the Win32 menu.
    virtual void Build(GraphicsPort* port, bool asPopup, bool refresh) = 0;
    // Unregisters the items, destroys the Win32 menu and leaves the
    // command's bound menus.
    virtual void ReleaseMenuHandle();
    virtual void Refresh() {}
    // A command this menu shows changed its title, state or value: the
    // menu is built again where it stands.
    virtual void CommandChanged(Command* changed);
    // A command is being destroyed: nothing of the menu refers to it after.
    virtual void ForgetCommand(Command* gone);
    // Performs the item: here the menu's own command takes the position
    // and is sent.
    virtual void ChooseItem(int32_t position);
    virtual void SetSmall(bool flag) { small = flag ? 1 : 0; }
    virtual void Measure(GraphicsPort*, int32_t*, int32_t*) {}
    virtual void Draw(GraphicsPort*, int32_t, int32_t) {}
    // Fills with colour 33 inside a raised border.
    virtual void DrawFrame(GraphicsPort* port, int32_t width, int32_t height);
    // The position of the item under (x, y); 0 for none.
    virtual int32_t Track(GraphicsPort*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*) { return 0; }
    virtual void GetItemRect(int32_t, int32_t*, int32_t*, int32_t*) {}
    virtual void SetLook(int32_t newLook) { look = uint8_t(newLook); }
    virtual bool HasItemList() { return false; }
    virtual int32_t GetItemCount() { return 0; }
    virtual MenuItem* GetItem(int32_t) { return nullptr; }
    virtual int32_t GetWidth() { return 0; }
    virtual void DrawItem(GraphicsPort*, MenuItem*, int32_t, bool) {}
    virtual bool IsPanel() { return false; }

    // --- The owner chain ---
    Command* FindCommand(int32_t reference);
    void SendCommand(int32_t commandId, int32_t tag);
    KeyBinding* FindKeyBinding(int32_t commandId);
    // The owner view's port, or a new port over the screen for a bar's
    // menus; give it back with ReleaseMenuPort. Null without an owner.
    GraphicsPort* GetMenuPort();
    void ReleaseMenuPort(GraphicsPort* port);

    // Shows the menu as a pop-up at the screen point over the active
    // window's top child and performs the chosen item; answers the position
    // chosen (0 for none).
    int32_t TrackPopup(int32_t x, int32_t y);
    // The window pop-ups are tracked for: the active window's top child,
    // else the active window. Its procedure receives the menu's messages.
    static win32::HWND GetPopupOwnerWindow();
    win32::HMENU GetMenuHandle() const { return menuHandle; }
    Command* GetCommand() const { return command; }
    StringObject* GetTitle() const { return title; }

    Pane* ownerView = nullptr;
    Menu* parentMenu = nullptr;
    MenuBar* menuBar = nullptr;
    FormDialog* formDialog = nullptr;
    Command* command = nullptr;
    StringObject* title;
    win32::HMENU menuHandle = nullptr;
    uint8_t look = 255;
    uint8_t small = 0;
    // The 'XMNU' a resource menu was read from (0 for others).
    int16_t resourceId = 0;

protected:
    // The first menu up the parent chain that has a view, bar or dialog.
    Menu* OwningMenu();
};

// The pop-up window procedure: owner-drawn items and panel tracking, every
// other message (and all while menu handling is suspended) to the
// procedure it replaced.
intptr_t MenuPopupProcedure(win32::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The 1-bit mixed-state check mark (8 × 7), made once; ShutdownMenus
// deletes it.
win32::HBITMAP GetMixedStateBitmap();
