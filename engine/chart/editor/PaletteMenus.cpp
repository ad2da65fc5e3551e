/*
 * Draws and hit-tests three palette menus: rows of line widths, a 6 by 6 grid of pattern swatches
 * and a grid of colour cells. Each menu procedure switches on the message and takes its rectangles
 * from one function per palette (LineRow, PatternCell or ColorCell), shared by drawing and
 * highlighting. The pattern and colour hit tests repeat the same offsets as arithmetic, so both
 * sides must change together. Items count from 1, and 0 means no item. The line palette must be
 * sized before it is drawn or tracked, because sizing stores the row height its rows are computed
 * from.
 */
#include "engine/chart/editor/PaletteMenus.h"

#include "engine/chart/component/ChartArea.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/editor/ChartMenus.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Six columns 34 apart and six rows 19 apart inside margins of 6: 6 + 5 * 34 + 30 + 6 = 212 across
// and 6 + 5 * 19 + 15 + 6 = 122 down. A new cell size or step must be carried into PatternCell and
// PatternItemAt too.
constexpr int16_t kPatternWidth = 212;
constexpr int16_t kPatternHeight = 122;
constexpr int16_t kChartCharsList = 14510;
constexpr int16_t kMarkFont = 200;

// Positions in the eight-number layout that ColorPaletteLayout fills; the order must stay that of
// its two tables.
enum { kColumns, kRows, kGapH, kGapV, kMarginH, kMarginV, kCellWidth, kCellHeight };

// Null without chart globals. MarkedItemOf then answers 0, and the pattern palette leaves out the
// swatches that come from the area's settings.
ChartArea* ServedArea() {
    const ChartGlobals* chart = ChartState();
    return chart ? AreaRecord(chart->currentArea) : nullptr;
}

// The menu's index in the set (1 to 25), 0 when it is none of them.
int16_t IndexOfMenu(Handle menu) {
    const ChartGlobals* chart = ChartState();
    for (int16_t n = 1; chart && n <= kChartMenuCount; n++)
        if (chart->menus[n - 1] == menu) return n;
    return 0;
}

MenuInfo* Info(Handle menu) { return TbxDerefAs<MenuInfo>(menu); }

// Callers draw a mark only for 1 or more, so the 0 given without an area matches no item.
int16_t MarkedItemOf(Handle menu) {
    const ChartArea* area = ServedArea();
    return area ? MarkedMenuItem(area, IndexOfMenu(menu)) : int16_t(0);
}

// The marked cell's frame: grown by 3, moved 1 right and down, a 2 x 2 pen.
void FrameMarkedCell(Rect cell) {
    TbxInsetRect(&cell, -3, -3);
    TbxOffsetRect(&cell, 1, 1);
    TbxPenSize(2, 2);
    TbxFrameRect(&cell);
    TbxPenNormal();
}

// A change of the chosen cell: the old and new frames in XOR.
void HighlightCell(Rect cell) {
    // XOR makes the frame its own eraser: the choose message draws it once when the mouse enters a
    // cell and again, with the same rectangle, when it leaves. Any change in the inset applies to
    // both passes.
    TbxInsetRect(&cell, -2, -2);
    TbxPenMode(kPatXor);
    TbxFrameRect(&cell);
    TbxPenNormal();
}

// Turns a distance from the first cell into a number from 1 to `most`. Distances in the leading
// margin count as cell 1, those past the end as the last cell, and a gap belongs to the cell
// before it. With a step of 34, a distance of 33 gives 1 and 34 gives 2. The step must not be 0.
int16_t CellIndex(int32_t distance, int32_t step, int16_t most) {
    return int16_t(std::min<int32_t>(std::max<int32_t>(distance, 0) / step + 1, most));
}

// --- Patterns ---

Rect PatternCell(const Rect& menu, int16_t n) {
    const int16_t r = int16_t((n - 1) / 6), c = int16_t((n - 1) % 6);
    const int16_t top = int16_t(menu.top + 6 + 19 * r), left = int16_t(menu.left + 6 + 34 * c);
    return Rect{top, left, int16_t(top + 15), int16_t(left + 30)};
}

// Gives 0 only outside the menu; inside it, margins and gaps still choose a neighbouring cell. A
// point 40 right of and 30 below the menu's corner gives column 34 / 34 + 1 = 2 and row 24 / 19 +
// 1 = 2, so item 2 + 6 = 8.
int16_t PatternItemAt(const Rect& menu, Point point) {
    if (!TbxPtInRect(point, &menu)) return 0;
    const int16_t column = CellIndex(point.h - menu.left - 6, 34, 6);
    const int16_t row = CellIndex(point.v - menu.top - 6, 19, 6);
    return int16_t(std::min(column + (row - 1) * 6, 36));
}

void DrawPatternPalette(Handle menu, const Rect& rect) {
    const ChartArea* area = ServedArea();
    const bool pen = IndexOfMenu(menu) == 21;
    TbxPenNormal();
    for (int16_t n = 1; n <= 36; n++) {
        const Rect cell = PatternCell(rect, n);
        Rect frame = cell;
        TbxInsetRect(&frame, -1, -1);
        TbxFrameRect(&frame);
        // The first three cells are fixed: the menu's own item text, white and black. Only cells 4
        // to 36 read patterns from the settings.
        if (n == 1) {
            uint8_t text[256];
            TbxGetMenuItemText(menu, 1, text);
            TbxTextFont(ChartState()->appFont);
            TbxTextSize(9);
            TbxTextFace(0);
            TbxMoveTo(int16_t((cell.left + cell.right - TbxStringWidth(text)) / 2), int16_t(cell.bottom - 5));
            TbxDrawString(text);
        } else if (n == 2) {
            TbxFillRect(&cell, &TbxDrawingGlobals()->white);
        } else if (n == 3) {
            TbxFillRect(&cell, &TbxDrawingGlobals()->black);
        } else if (area) {
            Pattern pattern;
            // Patterns are 8 bytes each and cell 4 holds the first, so cell 10 reads from offset 8
            // * 6 = 48 of the pen or fill table.
            std::memcpy(pattern.pat, area->settings + (pen ? kSetPenPatterns : kSetFillPatterns) + 8 * (n - 4), 8);
            TbxFillRect(&cell, &pattern);
        }
    }
    if (const int16_t marked = MarkedItemOf(menu); marked >= 1 && marked <= 36) FrameMarkedCell(PatternCell(rect, marked));
}

// --- Colours ---

int32_t PaletteEntries() {
    const ChartGlobals* chart = ChartState();
    int16_t count = 0;
    // The palette block starts with a 2-byte entry count, read only when the block is long enough
    // to hold it; otherwise the palette counts as empty.
    if (chart && chart->palette && TbxGetHandleSize(chart->palette) >= 2) std::memcpy(&count, TbxDeref(chart->palette), 2);
    return count;
}

int32_t ColorsShown() {
    const ChartGlobals* chart = ChartState();
    return chart ? chart->paletteColorCount : 0;
}

// Takes an index from 0, so callers holding a menu item pass item - 1. In the 16-colour layout
// index 5 is row 2, column 1: top 6 + 2 * (15 + 4) = 44 and left 6 + (30 + 4) = 40 from the menu's
// corner. The column count must not be 0.
Rect ColorCell(const int16_t* g, const Rect& menu, int32_t i) {
    const int16_t row = int16_t(i / g[kColumns]), column = int16_t(i % g[kColumns]);
    const int16_t top = int16_t(menu.top + g[kMarginV] + row * (g[kCellHeight] + g[kGapV]));
    const int16_t left = int16_t(menu.left + g[kMarginH] + column * (g[kCellWidth] + g[kGapH]));
    return Rect{top, left, int16_t(top + g[kCellHeight]), int16_t(left + g[kCellWidth])};
}

int16_t ColorItemAt(const int16_t* g, const Rect& menu, Point point) {
    if (!g[kColumns] || !TbxPtInRect(point, &menu)) return 0;
    const int16_t column = CellIndex(point.h - menu.left - g[kMarginH], g[kCellWidth] + g[kGapH], g[kColumns]);
    const int16_t row = CellIndex(point.v - menu.top - g[kMarginV], g[kCellHeight] + g[kGapV], g[kRows]);
    const int32_t item = std::min<int32_t>(column + (row - 1) * g[kColumns], ColorsShown());
    // Cells past the palette's entries stand for no colour.
    return item <= PaletteEntries() ? int16_t(item) : int16_t(0);
}

void DrawColorPalette(Handle menu, const int16_t* g, const Rect& rect) {
    const ChartGlobals* chart = ChartState();
    const int32_t cells = int32_t(g[kColumns]) * g[kRows], entries = PaletteEntries();
    for (int32_t i = 0; i < cells; i++) {
        RGBColor color{0, 0, 0};
        // Entries are 0 without chart globals or a palette, so this test also keeps `chart` from
        // being used when null. Cells past the last entry stay black.
        if (i < entries) TbxGetEntryColor(chart->palette, int16_t(i), &color);
        TbxRGBForeColor(&color);
        const Rect cell = ColorCell(g, rect, i);
        TbxPaintRect(&cell);
    }
    // The last cell's colour is still in force here; the mark's frame must be drawn in black, and
    // later drawing should not inherit that colour.
    const RGBColor black{0, 0, 0};
    TbxRGBForeColor(&black);
    if (const int16_t marked = MarkedItemOf(menu); marked >= 1 && marked <= cells)
        FrameMarkedCell(ColorCell(g, rect, marked - 1));
}

// --- Line widths ---

uint8_t MarkCharacter() { return GetCharFromResourceList(1, kChartCharsList); }

void UsePaletteFont() {
    const ChartGlobals* chart = ChartState();
    TbxTextFont(chart->lineMenuFont);
    TbxTextSize(chart->lineMenuSize);
    TbxTextFace(0);
}

// Measures the port's current font, so UsePaletteFont has to run first.
int16_t RowHeight() {
    FontInfo info{};
    TbxGetFontInfo(&info);
    return int16_t(info.ascent + info.descent + info.leading);
}

// The wider of the two possible marks, so that item texts start at the same place whichever one is
// drawn. When the menu font is the application font the mark is measured in font 200, and the menu
// font is then put back for the caller's text measuring.
int16_t MarkWidth() {
    const ChartGlobals* chart = ChartState();
    const bool appFont = chart->lineMenuFont == chart->appFont;
    if (appFont) TbxTextFont(kMarkFont);
    const int16_t width = std::max(TbxCharWidth(MarkCharacter()), TbxCharWidth(kCheckMark));
    if (appFont) TbxTextFont(chart->lineMenuFont);
    return width;
}

void SizeLinePalette(Handle menu) {
    ChartGlobals* chart = ChartState();
    UsePaletteFont();
    const int16_t row = RowHeight();
    chart->lineMenuRowHeight = row;
    int16_t widest = 0;
    for (int16_t item = 1; item <= 6; item++) {
        uint8_t text[256];
        TbxGetMenuItemText(menu, item, text);
        // Items 2 to 5 carry a sample line and reserve 44 more. When one of them is the widest,
        // its line runs from 4 past the text to 8 + pen before the right edge, a length of 43 -
        // pen, or 37 for the 6-point pen.
        widest = std::max<int16_t>(widest, int16_t(TbxStringWidth(text) + (item >= 2 && item <= 5 ? 44 : 0)));
    }
    Info(menu)->menuWidth = int16_t(widest + MarkWidth() + 14);
    Info(menu)->menuHeight = int16_t(6 * row);
}

Rect LineRow(const Rect& menu, int16_t item) {
    const int16_t row = ChartState()->lineMenuRowHeight;
    const int16_t top = int16_t(menu.top + (item - 1) * row);
    return Rect{top, menu.left, int16_t(top + row), menu.right};
}

void DrawLinePalette(Handle menu, const Rect& rect) {
    // Indexed by item number, so entry 0 is a filler; items 1 and 6 have no sample line.
    static const int16_t kSamplePen[7] = {0, 0, 1, 2, 4, 6, 0};
    TbxPenNormal();
    UsePaletteFont();
    const int16_t marked = MarkedItemOf(menu);
    const int16_t markWidth = MarkWidth();
    for (int16_t item = 1; item <= 6; item++) {
        const Rect row = LineRow(rect, item);
        const int16_t middle = int16_t((row.top + row.bottom) / 2);
        int16_t h = int16_t(row.left + 3);
        if (item == marked) {
            const ChartArea* area = ServedArea();
            TbxMoveTo(h, int16_t(middle + 4));
            TbxDrawChar(area && area->selectionGroup ? kCheckMark : MarkCharacter());
        }
        h = int16_t(h + markWidth);
        uint8_t text[256];
        TbxGetMenuItemText(menu, item, text);
        TbxMoveTo(h, int16_t(middle + 4));
        TbxDrawString(text);
        if (const int16_t pen = kSamplePen[item]) {
            TbxPenSize(pen, pen);
            // The pen hangs below and to the right of its position. Starting half a pen higher
            // centres the line on the row, and stopping a pen's width earlier keeps its end 8
            // clear of the edge.
            TbxMoveTo(int16_t(h + TbxStringWidth(text) + 4), int16_t(middle - pen / 2));
            TbxLineTo(int16_t(row.right - 8 - pen), int16_t(middle - pen / 2));
            TbxPenNormal();
        }
        if (!TbxIsItemEnabled(menu, item)) {
            TbxPenMode(kPatBic);
            TbxFillRect(&row, &TbxDrawingGlobals()->gray);
            TbxPenNormal();
        }
    }
}

int16_t LineItemAt(Handle menu, const Rect& rect, Point point) {
    // Item 0 stands for the menu as a whole: when it is disabled no row can be chosen. A disabled
    // row also gives 0, so it is never highlighted.
    if (!TbxPtInRect(point, &rect) || !TbxIsItemEnabled(menu, 0)) return 0;
    for (int16_t item = 1; item <= 6; item++) {
        const Rect row = LineRow(rect, item);
        if (TbxPtInRect(point, &row)) return TbxIsItemEnabled(menu, item) ? item : int16_t(0);
    }
    return 0;
}

void PopUpAt(Rect* rect, Point point, int16_t width, int16_t height) {
    *rect = Rect{point.v, point.h, int16_t(point.v + height), int16_t(point.h + width)};
}

} // namespace

void ColorPaletteLayout(int32_t colors, int16_t layout[8]) {
    static const int16_t k16[8] = {2, 8, 4, 4, 6, 6, 30, 15};
    static const int16_t k256[8] = {16, 16, 2, 2, 4, 4, 8, 8};
    // Other colour counts get all zeros, which makes the colour menu 0 by 0 and leaves ColorItemAt
    // and the drawing loop with nothing to do.
    const int16_t* from = colors == 16 ? k16 : colors == 256 ? k256 : nullptr;
    for (int i = 0; i < 8; i++) layout[i] = from ? from[i] : int16_t(0);
}

void PaletteMenuProc(int16_t message, Handle menu, Rect* menuRect, Point hitPoint, int16_t* item) {
    switch (message) {
    case kMenuDraw: DrawLinePalette(menu, *menuRect); break;
    case kMenuChoose: {
        const int16_t now = LineItemAt(menu, *menuRect, hitPoint);
        // `item` carries the choice from one call to the next. Inverting the old row restores it,
        // and an unchanged choice draws nothing, so the highlight does not flicker.
        if (now != *item) {
            if (*item >= 1) {
                const Rect old = LineRow(*menuRect, *item);
                TbxInvertRect(&old);
            }
            if (now >= 1) {
                const Rect row = LineRow(*menuRect, now);
                TbxInvertRect(&row);
            }
        }
        *item = now;
        break;
    }
    case kMenuSize: SizeLinePalette(menu); break;
    // Uses the size stored in the menu, so the size message has to come before this one.
    case kMenuPopUp: PopUpAt(menuRect, hitPoint, Info(menu)->menuWidth, Info(menu)->menuHeight); break;
    default: break;
    }
}

void PatternPaletteMenuProc(int16_t message, Handle menu, Rect* menuRect, Point hitPoint, int16_t* item) {
    switch (message) {
    case kMenuDraw: DrawPatternPalette(menu, *menuRect); break;
    case kMenuChoose: {
        const int16_t now = PatternItemAt(*menuRect, hitPoint);
        if (now != *item) {
            if (*item >= 1) HighlightCell(PatternCell(*menuRect, *item));
            if (now >= 1) HighlightCell(PatternCell(*menuRect, now));
        }
        *item = now;
        break;
    }
    case kMenuSize:
        Info(menu)->menuWidth = kPatternWidth;
        Info(menu)->menuHeight = kPatternHeight;
        break;
    case kMenuPopUp: PopUpAt(menuRect, hitPoint, kPatternWidth, kPatternHeight); break;
    default: break;
    }
}

void ColorPaletteMenuProc(int16_t message, Handle menu, Rect* menuRect, Point hitPoint, int16_t* item) {
    int16_t g[8];
    ColorPaletteLayout(ColorsShown(), g);
    switch (message) {
    case kMenuDraw: DrawColorPalette(menu, g, *menuRect); break;
    case kMenuChoose: {
        const int16_t now = ColorItemAt(g, *menuRect, hitPoint);
        if (now != *item) {
            if (*item >= 1) HighlightCell(ColorCell(g, *menuRect, *item - 1));
            if (now >= 1) HighlightCell(ColorCell(g, *menuRect, now - 1));
        }
        *item = now;
        break;
    }
    case kMenuSize:
        // Gaps lie only between cells, margins on both sides: 16 colours give 4 + 2 * 30 + 12 = 76
        // by 7 * 4 + 8 * 15 + 12 = 160, and 256 colours give 15 * 2 + 16 * 8 + 8 = 166 each way.
        Info(menu)->menuWidth = int16_t(g[kColumns] ? (g[kColumns] - 1) * g[kGapH] + g[kColumns] * g[kCellWidth] + 2 * g[kMarginH] : 0);
        Info(menu)->menuHeight = int16_t(g[kRows] ? (g[kRows] - 1) * g[kGapV] + g[kRows] * g[kCellHeight] + 2 * g[kMarginV] : 0);
        break;
    case kMenuPopUp: PopUpAt(menuRect, hitPoint, kPatternWidth, kPatternHeight); break;
    default: break;
    }
}
