// The editor's menus drawn as palettes: line widths with sample lines
// (menu 23), pattern swatches (menus 19 and 21) and colour cells (menus 11,
// 20 and 22). Each is a menu definition procedure: message 0 draws, 1
// chooses the item under the point, 2 sizes the menu, 3 places it as a
// pop-up. They draw for the area being served (the current area).
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Presentation.h"

enum : int16_t { kMenuDraw = 0, kMenuChoose = 1, kMenuSize = 2, kMenuPopUp = 3 };

void PaletteMenuProc(int16_t message, Handle menu, Rect* menuRect, Point hitPoint, int16_t* item);
void PatternPaletteMenuProc(int16_t message, Handle menu, Rect* menuRect, Point hitPoint, int16_t* item);
void ColorPaletteMenuProc(int16_t message, Handle menu, Rect* menuRect, Point hitPoint, int16_t* item);

// The colour palette's layout for a number of colours: columns, rows,
// horizontal and vertical gap, horizontal and vertical margin, cell width
// and height (all 0 for a number without cells).
void ColorPaletteLayout(int32_t colors, int16_t layout[8]);
