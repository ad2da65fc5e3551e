// Menus drawn as grids: colour swatches, fill patterns and line widths.
// Each is a toolbox menu whose sizing, placing, drawing and choosing are
// done by one of four definition procedures (TbxSetMenuDefinition).
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

enum CustomMenuKind : int16_t {
    kColorGridMenu = 0,
    kTwoSectionColorMenu = 1,
    kPatternMenu = 2,
    kLineWidthMenu = 3,
};

// The layout of a colour grid for the screen's colour count (16 or 256;
// any other count gives an empty grid).
struct ColorGridGeometry {
    int16_t columns, rows;
    int16_t cellWidth, cellHeight;
    int16_t horizontalGap, verticalGap;
    int16_t horizontalMargin, verticalMargin;
};
ColorGridGeometry ColorGridFor(int32_t colorCount);
// The grid's width and height with its margins.
int16_t ColorGridWidth(const ColorGridGeometry& grid);
int16_t ColorGridHeight(const ColorGridGeometry& grid);

// The item under the point (global, like the menu's rectangle); 0 outside
// the menu. Colour items are at most lastColor.
int16_t ChooseColorGridItem(const ColorGridGeometry& grid, const Rect& menu, Point point, int16_t lastColor);
int16_t ChoosePatternItem(const Rect& menu, Point point);
int16_t ChooseLineWidthItem(const Rect& menu, Point point, int16_t lineHeight);

// An empty menu without a title whose definition is that of the kind.
Handle NewCustomMenu(int16_t menuId, CustomMenuKind kind);

// The screen's colour count the colour menus lay out for (256 unless tests
// set 16).
int32_t CustomMenuColorCount();
void SetCustomMenuColorCountForTest(int32_t count);
