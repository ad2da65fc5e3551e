// The items of a resource menu, one class per 'XMNU' kind: text items bound
// to a command (owner-drawn when they carry an icon), named items showing
// their command's title, separators, and items that open a submenu (another
// resource menu, a font, colour or pattern menu). An item adds itself to its
// menu when made and leaves it when destroyed. PanelItem is the one item of
// a colour or pattern menu, whose whole grid is a single owner-drawn item.
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstdint>

class ColorIcon;
class Command;
class GraphicsPort;
class Menu;
class ResourceFile;
class ResourceMenu;
class StringObject;

// The check marks an item shows.
enum : int32_t { kMarkNone = 0, kMarkCheck = 48, kMarkBullet = 49, kMarkMixed = 50 };

class MenuItemBase : public RootObject {
public:
    explicit MenuItemBase(Menu* menu) : menu(menu) {}
    // Whether this is an item of a resource menu (not a panel).
    virtual bool IsRealItem() { return false; }
    Menu* menu;
};

class PanelItem : public MenuItemBase {
public:
    explicit PanelItem(Menu* panel) : MenuItemBase(panel) {}
    // The cell under the pointer while tracked (-1 once it left).
    int32_t hotCell = 0;
};

class MenuItem : public MenuItemBase {
public:
    MenuItem(ResourceMenu* menu, int32_t commandReference);
    ~MenuItem() override;
    bool IsRealItem() override { return true; }

    virtual bool HasSubmenu() { return false; }
    // The item's height; the widths of its columns go out.
    virtual int32_t Measure(GraphicsPort* port, int32_t rowHeight, int32_t* checkWidth, int32_t* textWidth,
                            int32_t* modifierWidth, int32_t* keyWidth);
    virtual void Draw(GraphicsPort*, bool, int32_t, int32_t, int32_t) {}
    virtual void GetText(StringObject* text) { GetOwnText(text); }
    virtual bool IsSeparator() { return false; }
    virtual void SetLook(int32_t newLook) { look = int16_t(newLook); }
    virtual bool IsOwnerDrawn() { return false; }
    virtual void GetOwnText(StringObject*) {}
    virtual void DrawContent(GraphicsPort*) {}
    // kMarkCheck, kMarkMixed or kMarkNone from the command's state.
    virtual int32_t GetMarkKind();
    // The submenu of an item that opens one (made on first use).
    virtual Menu* GetSubmenu(GraphicsPort*) { return nullptr; }

    Command* command = nullptr;
    int16_t height = 0;
    uint8_t enabled = 1;
    uint8_t checkable = 0;
    uint8_t small = 0;
    int16_t look = -1;
    int16_t tag = 0;
};

class SeparatorMenuItem : public MenuItem {
public:
    explicit SeparatorMenuItem(ResourceMenu* menu);
    bool IsSeparator() override { return true; }
    int32_t Measure(GraphicsPort* port, int32_t rowHeight, int32_t* checkWidth, int32_t* textWidth,
                    int32_t* modifierWidth, int32_t* keyWidth) override;
    void Draw(GraphicsPort* port, bool selected, int32_t width, int32_t textX, int32_t keyX) override;
};

class CommandMenuItem : public MenuItem {
public:
    // The title from the text (or its 'STR#' reference); an icon id above 0
    // names a 'cicn' of the file, whose size the item keeps.
    CommandMenuItem(ResourceMenu* menu, int32_t commandReference, StringObject* text, ResourceFile* file,
                    int16_t iconId, bool isCheckable);
    ~CommandMenuItem() override;
    bool IsOwnerDrawn() override { return iconId != 0; }
    void GetOwnText(StringObject* text) override;
    int32_t Measure(GraphicsPort* port, int32_t rowHeight, int32_t* checkWidth, int32_t* textWidth,
                    int32_t* modifierWidth, int32_t* keyWidth) override;
    void Draw(GraphicsPort* port, bool selected, int32_t width, int32_t textX, int32_t keyX) override;

    StringObject* title;
    // The item's icon (null when it has none or it is missing), its id and
    // size (0 then).
    ColorIcon* icon = nullptr;
    int16_t iconId = 0;
    int16_t iconWidth = 0, iconHeight = 0;
};

class NamedMenuItem : public CommandMenuItem {
public:
    using CommandMenuItem::CommandMenuItem;
    // The command's title when it has a command.
    void GetText(StringObject* text) override;
};

class SubmenuItem : public CommandMenuItem {
public:
    using CommandMenuItem::CommandMenuItem;
    ~SubmenuItem() override;
    bool HasSubmenu() override { return true; }
    void SetLook(int32_t newLook) override;
    Menu* GetSubmenu(GraphicsPort* port) override;
    void ReleaseSubmenuHandle();
    Menu* GetSubmenuObject() const { return submenu; }

    Menu* submenu = nullptr;

protected:
    virtual Menu* MakeSubmenu() { return nullptr; }
};

class ColorSubmenuItem : public SubmenuItem {
public:
    using SubmenuItem::SubmenuItem;

protected:
    Menu* MakeSubmenu() override;
};

class PatternSubmenuItem : public SubmenuItem {
public:
    using SubmenuItem::SubmenuItem;

protected:
    Menu* MakeSubmenu() override;
};

class FontSubmenuItem : public SubmenuItem {
public:
    FontSubmenuItem(ResourceMenu* menu, int32_t commandReference, StringObject* text, ResourceFile* file,
                    bool printerFonts);
    uint8_t printerFonts;

protected:
    Menu* MakeSubmenu() override;
};

// The mark icon of a kind (kMarkCheck "WinCheck", kMarkBullet "WinBullet",
// kMarkMixed "WinMixed"), looked up by name in the application's resource
// file on first use and kept until ShutdownMenus; null for another kind or
// a missing icon.
ColorIcon* GetMenuMarkIcon(int32_t kind);

// A field of a field menu: the field's name, and (table << 16) | field as
// its value.
class FieldMenuItem : public CommandMenuItem {
public:
    FieldMenuItem(ResourceMenu* menu, StringObject* name, int32_t fieldValue)
        : CommandMenuItem(menu, 0, name, nullptr, 0, false), value(fieldValue) {}
    int32_t value;
};

// A submenu read from another 'XMNU'; `chain` lists the 'XMNU' ids open
// above it, so a resource that names itself (or an ancestor) makes none.
class ResourceSubmenuItem : public SubmenuItem {
public:
    ResourceSubmenuItem(ResourceMenu* menu, int32_t commandReference, StringObject* text, ResourceFile* file,
                        int16_t menuId);
    void GetText(StringObject* text) override;
};
