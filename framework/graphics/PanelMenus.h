// Panel menus: one owner-drawn Win32 item holding a whole grid, in which the
// pointer picks a cell while the menu is shown. The colour menu shows the
// 256 colours of the palette 'pltt' 9000 (16 × 16 cells), a swatch of the
// colour under the pointer and the named entries its command carries; the
// pattern menu the patterns of 'PAT#' 9000 (6 × 6 cells). Both read the
// application resource file; without the resource the panel is empty.
#pragma once

#include "framework/graphics/Menu.h"

#include <vector>

class PanelItem;

class PanelMenu : public Menu {
public:
    PanelMenu(Menu* parentMenu, int32_t commandReference) : Menu(parentMenu, commandReference) {}
    // A panel a pane pops up by itself, bound to that pane's command.
    PanelMenu(Pane* ownerView, int32_t commandReference) : Menu(ownerView, commandReference) {}
    ~PanelMenu() override;
    void Build(GraphicsPort* port, bool asPopup, bool refresh) override;
    void ReleaseMenuHandle() override;
    bool IsPanel() override { return true; }
    virtual void LoadResource() = 0;
    virtual void ReleaseResource() { resource.clear(); }

    PanelItem* panelItem = nullptr;
    // The resource's bytes (empty when it is missing).
    std::vector<uint8_t> resource;
};

class ColorMenu : public PanelMenu {
public:
    using PanelMenu::PanelMenu;
    void LoadResource() override;
    void Measure(GraphicsPort* port, int32_t* width, int32_t* height) override;
    void Draw(GraphicsPort* port, int32_t width, int32_t height) override;
    int32_t Track(GraphicsPort* port, int32_t width, int32_t height, int32_t x, int32_t y, int32_t previous,
                  int32_t* out) override;
    void GetItemRect(int32_t position, int32_t* left, int32_t* top, int32_t* height) override;
    void ChooseItem(int32_t position) override;

    // Entry i (1 to 256) as a COLORREF; 0 past the palette.
    uint32_t EntryColor(int32_t entry);
    int32_t CellSize() const { return small ? 6 : 8; }
    int32_t Gap() const { return small ? 1 : 2; }
    int32_t SwatchHeight() const { return small ? 18 : 32; }
    int32_t NamedCount();

    int16_t namedRowHeight = 0;

private:
    void FrameCell(GraphicsPort* port, int32_t cell, int32_t penWidth);
    void DrawNamedEntry(GraphicsPort* port, int32_t entry, bool highlighted);
};

class PatternMenu : public PanelMenu {
public:
    using PanelMenu::PanelMenu;
    void LoadResource() override;
    void Measure(GraphicsPort* port, int32_t* width, int32_t* height) override;
    void Draw(GraphicsPort* port, int32_t width, int32_t height) override;
    int32_t Track(GraphicsPort* port, int32_t width, int32_t height, int32_t x, int32_t y, int32_t previous,
                  int32_t* out) override;
    void GetItemRect(int32_t position, int32_t* left, int32_t* top, int32_t* height) override;
    void ChooseItem(int32_t position) override;

    int32_t CellWidth() const { return small ? 16 : 24; }
    int32_t CellHeight() const { return small ? 12 : 16; }
    int32_t Gap() const { return small ? 1 : 2; }
};
