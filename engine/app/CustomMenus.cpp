#include "engine/app/CustomMenus.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>

namespace {

// The pattern menu: 6 × 6 swatches of 30 × 15 at a pitch of 34 × 19, 6
// pixels inside the menu's edges.
constexpr int16_t kPatternWidth = 212;
constexpr int16_t kPatternHeight = 122;
constexpr int16_t kPatternEdge = 6;
constexpr int16_t kPatternPitchH = 34;
constexpr int16_t kPatternPitchV = 19;
constexpr int16_t kPatternColumns = 6;
constexpr int16_t kPatternItems = 36;
// The colour grid's pop-up rectangle from the point.
constexpr int16_t kColorPopUpSize = 100;

// The line-width menu: five widths, a note line below them.
constexpr int16_t kLineWidths = 5;
constexpr int16_t kLineWidthMinimum = 75;

struct CustomMenuState {
    // The screen's colour count: our screen is 32-bit, and the engine's
    // colour table has 256 entries, so menus lay out for 256.
    int32_t colorCount = 256;
    int16_t lastColor = 256;
    // The menu font's line height (ascent + descent + leading), measured once.
    int16_t lineHeight = 0;
};

CustomMenuState& M() {
    static CustomMenuState state;
    return state;
}

bool Inside(const Rect& r, Point p) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

void SetMenuSize(Handle menu, int16_t width, int16_t height) {
    if (!menu) return;
    TbxDerefAs<MenuInfo>(menu)->menuWidth = width;
    TbxDerefAs<MenuInfo>(menu)->menuHeight = height;
}

void PlaceAt(Rect* rect, Point at, int16_t width, int16_t height) {
    rect->top = at.v;
    rect->left = at.h;
    rect->bottom = int16_t(at.v + height);
    rect->right = int16_t(at.h + width);
}

void ColorGridProc(int16_t message, Handle menu, Rect* rect, Point point, int16_t* item) {
    const ColorGridGeometry grid = ColorGridFor(M().colorCount);
    switch (message) {
    case 2: SetMenuSize(menu, ColorGridWidth(grid), ColorGridHeight(grid)); break;
    case 3: PlaceAt(rect, point, kColorPopUpSize, kColorPopUpSize); break;
    case 1: *item = ChooseColorGridItem(grid, *rect, point, M().lastColor); break;
    default: break;
    }
}

void PatternProc(int16_t message, Handle menu, Rect* rect, Point point, int16_t* item) {
    switch (message) {
    case 2: SetMenuSize(menu, kPatternWidth, kPatternHeight); break;
    case 3: PlaceAt(rect, point, kPatternWidth, kPatternHeight); break;
    case 1: *item = ChoosePatternItem(*rect, point); break;
    default: break;
    }
}

int16_t MenuLineHeight() {
    if (M().lineHeight == 0) {
        FontInfo info{};
        TbxGetFontInfo(&info);
        M().lineHeight = int16_t(std::max(1, info.ascent + info.descent + info.leading));
    }
    return M().lineHeight;
}

void LineWidthProc(int16_t message, Handle menu, Rect* rect, Point point, int16_t* item) {
    const int16_t line = MenuLineHeight();
    const int16_t width = kLineWidthMinimum; // widened to the note's text once it is drawn
    const int16_t height = int16_t((kLineWidths + 1) * line);
    switch (message) {
    case 2: SetMenuSize(menu, width, height); break;
    case 3: PlaceAt(rect, point, width, height); break;
    case 1: *item = ChooseLineWidthItem(*rect, point, line); break;
    default: break;
    }
}

MenuDefinitionProc ProcOfKind(CustomMenuKind kind) {
    switch (kind) {
    case kColorGridMenu: return ColorGridProc;
    case kPatternMenu: return PatternProc;
    case kLineWidthMenu: return LineWidthProc;
    default: return ColorGridProc; // the two-section menu's titles come next
    }
}

} // namespace

ColorGridGeometry ColorGridFor(int32_t colorCount) {
    if (colorCount == 256) return {16, 16, 8, 8, 2, 2, 4, 4};
    if (colorCount == 16) return {2, 8, 30, 15, 4, 4, 6, 6};
    return {};
}

int16_t ColorGridWidth(const ColorGridGeometry& g) {
    if (g.columns == 0) return 0;
    return int16_t(g.columns * g.cellWidth + (g.columns - 1) * g.horizontalGap + 2 * g.horizontalMargin);
}

int16_t ColorGridHeight(const ColorGridGeometry& g) {
    if (g.rows == 0) return 0;
    return int16_t(g.rows * g.cellHeight + (g.rows - 1) * g.verticalGap + 2 * g.verticalMargin);
}

int16_t ChooseColorGridItem(const ColorGridGeometry& g, const Rect& menu, Point point, int16_t lastColor) {
    if (g.columns == 0 || !Inside(menu, point)) return 0;
    int32_t column = (point.h - menu.left - g.horizontalMargin) / (g.cellWidth + g.horizontalGap) + 1;
    int32_t row = (point.v - menu.top - g.verticalMargin) / (g.cellHeight + g.verticalGap) + 1;
    column = std::clamp<int32_t>(column, 1, g.columns);
    row = std::clamp<int32_t>(row, 1, g.rows);
    return int16_t(std::min<int32_t>((row - 1) * g.columns + column, lastColor));
}

int16_t ChoosePatternItem(const Rect& menu, Point point) {
    if (!Inside(menu, point)) return 0;
    int32_t column = std::clamp<int32_t>((point.h - menu.left - kPatternEdge) / kPatternPitchH + 1, 1, kPatternColumns);
    int32_t row = std::clamp<int32_t>((point.v - menu.top - kPatternEdge) / kPatternPitchV + 1, 1, kPatternColumns);
    return int16_t(std::min<int32_t>(column + (row - 1) * kPatternColumns, kPatternItems));
}

int16_t ChooseLineWidthItem(const Rect& menu, Point point, int16_t lineHeight) {
    if (!Inside(menu, point) || lineHeight <= 0) return 0;
    return int16_t((point.v - menu.top) / lineHeight + 1);
}

Handle NewCustomMenu(int16_t menuId, CustomMenuKind kind) {
    const uint8_t noTitle[1] = {0};
    Handle menu = TbxNewMenu(menuId, noTitle);
    if (menu) TbxSetMenuDefinition(menu, ProcOfKind(kind));
    return menu;
}

int32_t CustomMenuColorCount() { return M().colorCount; }
void SetCustomMenuColorCountForTest(int32_t count) { M().colorCount = count; }
