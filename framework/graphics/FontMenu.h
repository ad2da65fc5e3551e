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

    uint8_t printerFonts;

private:
    ObjectArray* Fonts();
    int32_t FontCount();
};
