// FontMenu: the font names of the system environment's font list (the
// printer fonts when its printer flag is set, else the screen fonts), the
// command's current font checked. Choosing a name makes it the command's
// string value and sends the command.
#pragma once

#include "framework/graphics/Menu.h"

class ObjectArray;

class FontMenu : public Menu {
public:
    FontMenu(Pane* ownerView, int32_t commandReference, bool printerFonts);
    FontMenu(Menu* parentMenu, int32_t commandReference, bool printerFonts);
    ~FontMenu() override;
    void Build(GraphicsPort* port, bool asPopup, bool refresh) override;
    void ChooseItem(int32_t position) override;
    // The check mark on the command's font and every item's enabled state.
    void Refresh() override;

    // --- The port-drawn form: one row a name, of one height; when the
    // room given holds too few rows, the visible ones between an arrow row
    // above and one below ---
    // Fits the rows into *height (the room; the height used comes back).
    void Measure(GraphicsPort* port, int32_t* width, int32_t* height) override;
    void Draw(GraphicsPort* port, int32_t width, int32_t height) override;
    // The row under (x, y), highlighted (the previous one no longer); an
    // arrow row scrolls by one. 0 for none.
    int32_t Track(GraphicsPort* port, int32_t width, int32_t height, int32_t x, int32_t y, int32_t previous,
                  int32_t* out) override;
    void GetItemRect(int32_t position, int32_t* left, int32_t* top, int32_t* height) override;

    uint8_t printerFonts;
    int32_t firstVisible = 1, lastVisible = 0;
    int32_t checkWidth = 0, rowHeight = 0;
    // The row of the command's font (0: none).
    int32_t currentItem = 0;

private:
    ObjectArray* Fonts();
    int32_t FontCount();
    bool Scrolls() { return firstVisible > 1 || lastVisible < FontCount(); }
    void DrawRow(GraphicsPort* port, int32_t position, int32_t width, bool highlighted);
};
