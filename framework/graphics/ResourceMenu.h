// ResourceMenu: a menu read from an 'XMNU' resource (host order, as the
// resource manager hands it out):
//   0   32  title: a length-prefixed text or a 'STR#' reference (":id,index")
//   32   4  the reference of the menu's command
//   36   2  the number of items
//   38  48 × n items:
//         0 32 text (or reference), 32 2 first parameter (icon id; the
//         submenu's 'XMNU' id for 'HIER'), 34 2 second parameter, 36 4 the
//         item's command reference, 40 4 kind ('TEXT', 'NAME', 'LINE',
//         'HIER', 'HCOL', 'HPAT', 'FONT', 'FNTT'), 44 1 flags (bit 7
//         checkable), 45 1 reserved, 46 2 the item's tag.
// Only items lying wholly inside the resource are read; an unknown kind
// makes no item. The menu owns its items and can also be drawn and tracked
// inside a port (a view's own pop-up list), scrolling when it is taller
// than the room it is given.
#pragma once

#include "framework/graphics/Menu.h"

#include <vector>

class ResourceFile;

constexpr uint32_t kMenuResourceType = 0x584D4E55; // 'XMNU'
constexpr int32_t kMenuItemSize = 48;
constexpr int32_t kMenuHeaderSize = 38;

class ResourceMenu : public Menu {
public:
    ResourceMenu(Pane* ownerView, ResourceFile* file, int16_t id, GraphicsPort* port);
    ResourceMenu(Menu* parentMenu, ResourceFile* file, int16_t id, GraphicsPort* port);
    ResourceMenu(MenuBar* menuBar, ResourceFile* file, int16_t id, GraphicsPort* port);
    ResourceMenu(FormDialog* formDialog, ResourceFile* file, int16_t id, GraphicsPort* port);
    ~ResourceMenu() override;

    void LoadItems(ResourceFile* file, int16_t id, GraphicsPort* port);
    void Build(GraphicsPort* port, bool asPopup, bool refresh) override;
    void ReleaseMenuHandle() override;
    void Refresh() override;
    void ChooseItem(int32_t position) override;
    void SetSmall(bool flag) override;
    void Measure(GraphicsPort* port, int32_t* width, int32_t* height) override;
    void Draw(GraphicsPort* port, int32_t width, int32_t height) override;
    int32_t Track(GraphicsPort* port, int32_t width, int32_t height, int32_t x, int32_t y, int32_t previous,
                  int32_t* out) override;
    void GetItemRect(int32_t position, int32_t* left, int32_t* top, int32_t* height) override;
    void SetLook(int32_t newLook) override;
    bool HasItemList() override { return true; }
    int32_t GetItemCount() override { return int32_t(items.size()); }
    MenuItem* GetItem(int32_t position) override;
    int32_t GetWidth() override;
    void DrawItem(GraphicsPort* port, MenuItem* item, int32_t width, bool selected) override;

    // Items add and remove themselves.
    void AddItem(MenuItem* item) { items.push_back(item); }
    void RemoveItem(MenuItem* item);

    std::vector<MenuItem*> items;
    // The port-drawn layout.
    int32_t checkWidth = 0, textWidth = 0, modifierWidth = 0, keyWidth = 0;
    int32_t rowHeight = 0;
    int32_t firstVisible = 1, lastVisible = 0;

private:
    // Win32 item state, text and check of the item at index (0-based).
    void DescribeItem(MenuItem* item, bool asPopup, win32::MENUITEMINFOA* info, std::string* text);
    int32_t ArrowRowHeight() const { return rowHeight; }
};
