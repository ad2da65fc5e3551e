// Toolbox text outside a port: the menu bar's titles and windows' title
// bars, drawn straight onto a surface (TbxDrawMenuBar on the screen port's,
// ComposeScreen on the picture of the screen). The port text calls are in
// Presentation.h.
#pragma once

#include "platform/screen/Surface.h"
#include "platform/toolbox/Presentation.h"

#include <vector>

// The menu bar (the top kMenuBarHeight rows): white, a black line below, the
// titles of the bar's menus in "System" 12 from the left, 10 pixels apart;
// the highlighted menu's title (TbxHiliteMenu) inverted.
void DrawMenuBarInto(Surface& surface);
// The bar's menus with the boxes their titles take in it (global; the
// title and half the gap on each side), left to right.
struct MenuBarTitle {
    Handle menu;
    Rect box;
};
std::vector<MenuBarTitle> MenuBarTitles();
// The menu whose title is highlighted (0 none); a change damages the bar.
int16_t HilitedMenu();
void SetHilitedMenu(int16_t menuID);
// A length-prefixed title centred in the box (device coordinates).
void DrawTitleInto(Surface& surface, const Rect& box, const uint8_t* title);

// The face the port text calls draw a font number, size (pixels, 0 means
// 12) and style with, and the pixels the style adds to every character's
// advance (condensed -1, extended +1, outlined 1, shadowed 2): a run drawn
// elsewhere (the print manager's PDF pages) puts its characters where the
// port would.
struct TextFace;
TextFace* TbxFaceOfStyle(int16_t font, int16_t size, int16_t face);
int32_t TbxStyleExtraAdvance(int16_t face);
// Macintosh text in "System" 12, plain, outside any port (the menus a
// person chooses from): its width, its ascent and descent, and the text
// drawn with its baseline's left end at (x, y) in the colour.
int32_t SystemTextWidth(const uint8_t* text, int32_t length);
void SystemTextMetrics(int32_t* ascent, int32_t* descent);
void DrawSystemTextInto(Surface& surface, int32_t x, int32_t y, const uint8_t* text, int32_t length, uint32_t color);
