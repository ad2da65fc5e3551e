/*
 * Builds menus whose items are colour swatches, patterns or line samples, and draws and tracks
 * them. NewCustomMenu attaches one definition procedure to a menu, and that procedure then answers
 * numbered messages: 2 stores the menu's size, 3 places its pop-up rectangle, 0 or 16967 draws it,
 * and 1 turns a point into an item number. Drawing and tracking share the same geometry, so a
 * change to a cell size or gap must reach both the rectangle helpers and the Choose functions.
 * Items count from 1, and 0 means nothing is chosen. Colour count, line height and line width live
 * in one state shared by all these menus.
 */
#include "engine/app/CustomMenus.h"

#include "engine/services/EngineGlobals.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>

namespace {

// The pattern menu: 6 × 6 swatches of 30 × 15 at a pitch of 34 × 19, 6
// pixels inside the menu's edges.
constexpr int16_t kPatternWidth = 212;
// Width and height follow from the numbers below and must change with them: 6 + 5 × 34 + 30 + 6 =
// 212 across, and 6 + 5 × 19 + 15 + 6 = 122 down.
constexpr int16_t kPatternHeight = 122;
constexpr int16_t kPatternEdge = 6;
constexpr int16_t kPatternPitchH = 34;
constexpr int16_t kPatternPitchV = 19;
constexpr int16_t kPatternColumns = 6;
constexpr int16_t kPatternItems = 36;
constexpr int16_t kPatternSwatchWidth = 30;
constexpr int16_t kPatternSwatchHeight = 15;
// The library's message to draw with the current item marked.
constexpr int16_t kDrawWithCurrentItem = 16967;
// The colour grid's pop-up rectangle from the point.
constexpr int16_t kColorPopUpSize = 100;

// The line-width menu: five widths, a note line below them.
constexpr int16_t kLineWidths = 5;
constexpr int16_t kLineWidthMinimum = 75;

// One instance serves the whole program, so two line-width menus would show the same chosen width.
struct CustomMenuState {
    // The screen's colour count: our screen is 32-bit, and the engine's
    // colour table has 256 entries, so menus lay out for 256.
    int32_t colorCount = 256;
    int16_t lastColor = 256;
    // The menu font's line height (ascent + descent + leading), measured once.
    int16_t lineHeight = 0;
    // The line-width menu's chosen width (1 to 5).
    int16_t lineWidth = 1;
};

CustomMenuState& M() {
    static CustomMenuState state;
    return state;
}

// The right and bottom edges lie outside, so menus that touch never both claim a point.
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

// --- Drawing ---

constexpr int16_t kMenuStrings = 132;
constexpr int16_t kLineWidthNote = 3;
constexpr int16_t kNoPatternText = 4;
constexpr int16_t kSectionTitles = 142;
// Title items are 1000 and 1001, well above the last colour item of the second grid (512), so the
// two ranges cannot collide.
constexpr int16_t kFirstTitleItem = 1000;
constexpr int16_t kSecondGridBase = 256;
constexpr int16_t kSystemFont = 0;
constexpr int16_t kLineInset = 15;

const RGBColor kBlack{0, 0, 0};
const RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};
const RGBColor kGrey{0x8000, 0x8000, 0x8000};

// The pen, colours and text settings of the port, put back when drawing ends.
class SavedPort {
public:
    SavedPort() {
        TbxGetPenState(&pen_);
        TbxGetForeColor(&fore_);
        TbxGetBackColor(&back_);
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        if (port) {
            font_ = port->txFont;
            size_ = port->txSize;
            face_ = port->txFace;
        }
    }
    // Restores into whichever port is current at this moment, so the port must not be switched
    // while a SavedPort is alive.
    ~SavedPort() {
        TbxSetPenState(&pen_);
        TbxRGBForeColor(&fore_);
        TbxRGBBackColor(&back_);
        TbxTextFont(font_);
        TbxTextSize(size_);
        TbxTextFace(face_);
    }

private:
    PenState pen_{};
    RGBColor fore_{}, back_{};
    int16_t font_ = 0, size_ = 0;
    int16_t face_ = 0;
};

void EraseMenu(const Rect& menu) {
    TbxRGBBackColor(&kWhite);
    TbxEraseRect(&menu);
}

// Colour i (from 0) of the engine's colour list; black beyond it.
RGBColor SwatchColor(int32_t index) {
    RGBColor color = kBlack;
    if (index >= 0 && index < EnginePaletteCount()) ColorValueToRGB(PaletteColorValue(index), &color);
    return color;
}

// The index counts from 0, row by row. The geometry must have columns, or the division fails;
// callers test for an empty grid first.
Rect SwatchRect(const ColorGridGeometry& g, int16_t left, int16_t top, int32_t index) {
    const int16_t column = int16_t(index % g.columns), row = int16_t(index / g.columns);
    Rect r;
    r.left = int16_t(left + g.horizontalMargin + column * (g.cellWidth + g.horizontalGap));
    r.top = int16_t(top + g.verticalMargin + row * (g.cellHeight + g.verticalGap));
    r.right = int16_t(r.left + g.cellWidth);
    r.bottom = int16_t(r.top + g.cellHeight);
    return r;
}

// A frame of two pixels, `outside` pixels outside the rectangle, black or
// inverting.
void FrameAround(Rect r, int16_t outside, bool invert) {
    // The negative inset enlarges the rectangle and the pen draws inward from its edge. With
    // outside at 2 the frame touches the swatch without covering it; with 3 it leaves one pixel
    // free between them.
    TbxInsetRect(&r, int16_t(-outside), int16_t(-outside));
    TbxPenNormal();
    TbxPenSize(2, 2);
    // In exclusive-or mode a second identical call removes the frame, which is how tracking
    // unmarks an item without redrawing the menu.
    if (invert) TbxPenMode(kPatXor);
    TbxRGBForeColor(&kBlack);
    TbxFrameRect(&r);
    TbxPenNormal();
}

// The grid's swatches from its top-left; colours from firstColor on.
void DrawGrid(const ColorGridGeometry& g, int16_t left, int16_t top, int32_t firstColor, int16_t current) {
    for (int32_t i = 0; i < int32_t(g.columns) * g.rows; ++i) {
        const RGBColor color = SwatchColor(firstColor + i);
        TbxRGBForeColor(&color);
        const Rect r = SwatchRect(g, left, top, i);
        TbxPaintRect(&r);
    }
    // current counts from 1 within this grid. The frame comes after all swatches because in the
    // 256-colour grid it reaches 3 pixels out across a gap of 2, and a neighbour painted later
    // would cut into it.
    if (current >= 1 && current <= g.columns * g.rows) FrameAround(SwatchRect(g, left, top, current - 1), 3, false);
}

void DrawCentred(const uint8_t* text, const Rect& line, int16_t baseline) {
    // Sets black itself, since painting swatches leaves the last swatch's colour in the port.
    TbxRGBForeColor(&kBlack);
    TbxMoveTo(int16_t((line.left + line.right - TbxStringWidth(text)) / 2), baseline);
    TbxDrawString(text);
}

int16_t MenuLineHeight() {
    // Measured in the font of the port that is current at the first call; later font changes do
    // not alter it. The minimum of 1 keeps a measured height distinct from 0, which stands for not
    // yet measured.
    if (M().lineHeight == 0) {
        FontInfo info{};
        TbxGetFontInfo(&info);
        M().lineHeight = int16_t(std::max(1, info.ascent + info.descent + info.leading));
    }
    return M().lineHeight;
}

void ColorGridProc(int16_t message, Handle menu, Rect* rect, Point point, int16_t* item) {
    const ColorGridGeometry grid = ColorGridFor(M().colorCount);
    switch (message) {
    case 2: SetMenuSize(menu, ColorGridWidth(grid), ColorGridHeight(grid)); break;
    case 3: PlaceAt(rect, point, kColorPopUpSize, kColorPopUpSize); break;
    case 0:
    case kDrawWithCurrentItem: {
        SavedPort saved;
        EraseMenu(*rect);
        if (grid.columns) DrawGrid(grid, rect->left, rect->top, 0, *item);
        break;
    }
    // item holds the previous choice on entry and the new one on return. Only a change is drawn:
    // the inverting frame is applied to the old and the new swatch.
    case 1: {
        const int16_t previous = *item;
        *item = ChooseColorGridItem(grid, *rect, point, M().lastColor);
        if (*item == previous || !grid.columns) break;
        SavedPort saved;
        for (int16_t marked : {previous, *item})
            if (marked >= 1) FrameAround(SwatchRect(grid, rect->left, rect->top, marked - 1), 2, true);
        break;
    }
    default: break;
    }
}

// The two-section colour menu: a title line, a grid, a title line, a grid.
void TwoSectionProc(int16_t message, Handle menu, Rect* rect, Point point, int16_t* item) {
    const ColorGridGeometry grid = ColorGridFor(M().colorCount);
    const int16_t line = MenuLineHeight();
    const int16_t gridHeight = ColorGridHeight(grid);
    // Each section is one title line plus one grid high, so section 1 starts exactly where section
    // 0 ends.
    auto sectionTop = [&](int16_t section) { return int16_t(rect->top + section * (line + gridHeight)); };
    switch (message) {
    case 2: SetMenuSize(menu, ColorGridWidth(grid), int16_t(2 * (line + gridHeight))); break;
    case 3: PlaceAt(rect, point, ColorGridWidth(grid), int16_t(2 * (line + gridHeight))); break;
    case 0:
    case kDrawWithCurrentItem: {
        SavedPort saved;
        // The font is set before the ascent is read, so that the titles' baseline fits the font
        // they are drawn in.
        TbxTextFont(kSystemFont);
        EraseMenu(*rect);
        FontInfo info{};
        TbxGetFontInfo(&info);
        for (int16_t section = 0; section < 2; ++section) {
            const int16_t top = sectionTop(section);
            uint8_t title[256];
            GetIndexedString(title, kSectionTitles, int16_t(section + 1));
            const Rect titleLine{top, rect->left, int16_t(top + line), rect->right};
            DrawCentred(title, titleLine, int16_t(top + info.ascent));
            // The rule takes the last pixel row of the title line, just above the grid.
            TbxMoveTo(rect->left, int16_t(top + line - 1));
            TbxLineTo(int16_t(rect->right - 1), int16_t(top + line - 1));
            if (*item == kFirstTitleItem + section) TbxInvertRect(&titleLine);
            const int16_t base = int16_t(section * kSecondGridBase);
            // Turns the menu-wide item into a number within this section. Item 300 gives 0 for the
            // first section, as it is above 256, and 300 - 256 = 44 for the second. Title items
            // give 0 in both.
            const int16_t current = *item > base && *item <= base + kSecondGridBase ? int16_t(*item - base) : 0;
            if (grid.columns) DrawGrid(grid, rect->left, int16_t(top + line), base, current);
        }
        break;
    }
    case 1: {
        *item = 0;
        if (!Inside(*rect, point) || !grid.columns) break;
        const int16_t section = point.v >= sectionTop(1) ? 1 : 0;
        const int16_t top = sectionTop(section);
        // The title band, with its rule, counts as an item of its own: 1000 for the first section
        // and 1001 for the second.
        if (point.v < top + line) {
            *item = int16_t(kFirstTitleItem + section);
            break;
        }
        const Rect gridRect{int16_t(top + line), rect->left, int16_t(top + line + gridHeight), rect->right};
        // A hit in the second grid is moved up by 256, so its swatch 44 becomes item 300. A miss
        // must stay 0: with the base added it would become 256, the last colour of the first grid.
        const int16_t chosen = ChooseColorGridItem(grid, gridRect, point, kSecondGridBase);
        *item = chosen ? int16_t(chosen + section * kSecondGridBase) : int16_t(0);
        break;
    }
    default: break;
    }
}

// The index counts from 0, while items count from 1; callers subtract 1.
Rect PatternSwatch(const Rect& menu, int16_t index) {
    const int16_t column = int16_t(index % kPatternColumns), row = int16_t(index / kPatternColumns);
    Rect r;
    r.left = int16_t(menu.left + kPatternEdge + column * kPatternPitchH);
    r.top = int16_t(menu.top + kPatternEdge + row * kPatternPitchV);
    r.right = int16_t(r.left + kPatternSwatchWidth);
    r.bottom = int16_t(r.top + kPatternSwatchHeight);
    return r;
}

void PatternProc(int16_t message, Handle menu, Rect* rect, Point point, int16_t* item) {
    switch (message) {
    case 2: SetMenuSize(menu, kPatternWidth, kPatternHeight); break;
    case 3: PlaceAt(rect, point, kPatternWidth, kPatternHeight); break;
    case 0:
    case kDrawWithCurrentItem: {
        SavedPort saved;
        EraseMenu(*rect);
        TbxRGBForeColor(&kBlack);
        for (int16_t i = 0; i < kPatternItems; ++i) {
            const Rect swatch = PatternSwatch(*rect, i);
            Rect frame = swatch;
            TbxInsetRect(&frame, -1, -1);
            TbxFrameRect(&frame);
            // The first swatch carries a text instead of a pattern, which shifts the rest by one:
            // item 2 (i = 1) shows systemPatterns[0] and item 36 shows systemPatterns[34].
            if (i == 0) {
                uint8_t none[256];
                GetIndexedString(none, kMenuStrings, kNoPatternText);
                DrawCentred(none, swatch, int16_t(swatch.bottom - 2));
            } else {
                Pattern pattern;
                std::memcpy(pattern.pat, gShell.systemPatterns[i - 1], 8);
                TbxFillRect(&swatch, &pattern);
            }
        }
        // The same inverting frame as in tracking, so the first move to another swatch removes
        // this mark cleanly.
        if (*item >= 1 && *item <= kPatternItems) FrameAround(PatternSwatch(*rect, int16_t(*item - 1)), 2, true);
        break;
    }
    case 1: {
        const int16_t previous = *item;
        *item = ChoosePatternItem(*rect, point);
        if (*item == previous) break;
        SavedPort saved;
        for (int16_t marked : {previous, *item})
            if (marked >= 1) FrameAround(PatternSwatch(*rect, int16_t(marked - 1)), 2, true);
        break;
    }
    default: break;
    }
}

int16_t LineWidthMenuWidth() {
    uint8_t note[256];
    GetIndexedString(note, kMenuStrings, kLineWidthNote);
    // The 10 added pixels leave 5 on each side of the note, which is drawn 5 pixels from the left
    // edge. The width depends on the port's current font.
    return std::max<int16_t>(kLineWidthMinimum, int16_t(TbxStringWidth(note) + 10));
}

// Items count from 1. With a line height of 16, item 2 covers rows 16 up to 32 below the menu's
// top.
Rect LineItem(const Rect& menu, int16_t item, int16_t line) {
    return Rect{int16_t(menu.top + (item - 1) * line), menu.left, int16_t(menu.top + item * line), menu.right};
}

void LineWidthProc(int16_t message, Handle menu, Rect* rect, Point point, int16_t* item) {
    const int16_t line = MenuLineHeight();
    // One row more than there are widths, for the note.
    const int16_t height = int16_t((kLineWidths + 1) * line);
    switch (message) {
    case 2: SetMenuSize(menu, LineWidthMenuWidth(), height); break;
    case 3: {
        PlaceAt(rect, point, LineWidthMenuWidth(), height);
        // Kept inside the current port.
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        if (port) {
            const Rect& bounds = port->portRect;
            // The menu is moved by the overshoot and keeps its size: a right edge at 310 in a port
            // ending at 300 shifts it 10 pixels left. Left and top edges are not tested.
            if (rect->right > bounds.right) TbxOffsetRect(rect, int16_t(bounds.right - rect->right), 0);
            if (rect->bottom > bounds.bottom) TbxOffsetRect(rect, 0, int16_t(bounds.bottom - rect->bottom));
        }
        break;
    }
    case 0:
    case kDrawWithCurrentItem: {
        SavedPort saved;
        EraseMenu(*rect);
        for (int16_t c = 1; c <= kLineWidths; ++c) {
            const Rect r = LineItem(*rect, c, line);
            TbxPenNormal();
            TbxPenSize(1, c);
            TbxRGBForeColor(c == 1 ? &kGrey : &kBlack);
            // The pen hangs below its position, so half the thickness is taken off to centre the
            // line. For a row from 16 to 32 and width 4, v is 22 and the line fills rows 22 to 25.
            const int16_t v = int16_t((r.top + r.bottom - c) / 2);
            TbxMoveTo(int16_t(r.left + kLineInset), v);
            TbxLineTo(int16_t(r.right - c - kLineInset), v);
        }
        TbxPenNormal();
        // The grey frame shows the remembered width, which is separate from the item under the
        // pointer; that one is inverted further down.
        const Rect chosen = LineItem(*rect, M().lineWidth, line);
        TbxPenSize(2, 2);
        TbxRGBForeColor(&kGrey);
        TbxFrameRect(&chosen);
        TbxPenNormal();
        uint8_t note[256];
        GetIndexedString(note, kMenuStrings, kLineWidthNote);
        FontInfo info{};
        TbxGetFontInfo(&info);
        TbxRGBForeColor(&kBlack);
        TbxMoveTo(int16_t(rect->left + 5), int16_t(rect->top + kLineWidths * line + info.ascent));
        TbxDrawString(note);
        // Inverted last, over the finished row, so that tracking can undo it by inverting the same
        // rectangle again.
        if (*item >= 1 && *item <= kLineWidths) {
            const Rect current = LineItem(*rect, *item, line);
            TbxInvertRect(&current);
        }
        break;
    }
    // The note row comes back as item 6 and is turned into 0, so it can be neither highlighted nor
    // chosen. No port state is saved here because inverting a rectangle changes neither pen nor
    // colours.
    case 1: {
        const int16_t previous = *item;
        *item = ChooseLineWidthItem(*rect, point, line);
        if (*item > kLineWidths) *item = 0;
        if (*item == previous) break;
        for (int16_t marked : {previous, *item})
            if (marked >= 1) {
                const Rect r = LineItem(*rect, marked, line);
                TbxInvertRect(&r);
            }
        // The remembered width follows the pointer during tracking and keeps its last value when
        // the pointer leaves the rows.
        if (*item >= 1) M().lineWidth = *item;
        break;
    }
    default: break;
    }
}

MenuDefinitionProc ProcOfKind(CustomMenuKind kind) {
    switch (kind) {
    case kColorGridMenu: return ColorGridProc;
    case kPatternMenu: return PatternProc;
    case kLineWidthMenu: return LineWidthProc;
    case kTwoSectionColorMenu: return TwoSectionProc;
    default: return ColorGridProc;
    }
}

} // namespace

// Only 256 and 16 colours have a layout. Any other count gives zero columns and rows, which the
// size functions answer with 0, the chooser with no item, and the drawing code by painting no
// swatches.
ColorGridGeometry ColorGridFor(int32_t colorCount) {
    if (colorCount == 256) return {16, 16, 8, 8, 2, 2, 4, 4};
    if (colorCount == 16) return {2, 8, 30, 15, 4, 4, 6, 6};
    return {};
}

// There is one gap fewer than there are columns. For 256 colours: 16 × 8 + 15 × 2 + 2 × 4 = 166.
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
    // Each gap belongs to the cell before it. In the 256-colour grid a point 47 across and 25 down
    // gives column 43 / 10 + 1 = 5 and row 21 / 10 + 1 = 3, so item 2 × 16 + 5 = 37.
    int32_t column = (point.h - menu.left - g.horizontalMargin) / (g.cellWidth + g.horizontalGap) + 1;
    int32_t row = (point.v - menu.top - g.verticalMargin) / (g.cellHeight + g.verticalGap) + 1;
    // Points in the outer margins go to the nearest cell. Without the limit, the last two pixels
    // of the 166 would give column 17, which the formula below would count as the next row's first
    // cell.
    column = std::clamp<int32_t>(column, 1, g.columns);
    row = std::clamp<int32_t>(row, 1, g.rows);
    return int16_t(std::min<int32_t>((row - 1) * g.columns + column, lastColor));
}

int16_t ChoosePatternItem(const Rect& menu, Point point) {
    if (!Inside(menu, point)) return 0;
    // A point 100 across and 50 down gives column 94 / 34 + 1 = 3 and row 44 / 19 + 1 = 3, so item
    // 3 + 2 × 6 = 15. The row limit uses the column count, which holds only while the menu is
    // square.
    int32_t column = std::clamp<int32_t>((point.h - menu.left - kPatternEdge) / kPatternPitchH + 1, 1, kPatternColumns);
    int32_t row = std::clamp<int32_t>((point.v - menu.top - kPatternEdge) / kPatternPitchV + 1, 1, kPatternColumns);
    return int16_t(std::min<int32_t>(column + (row - 1) * kPatternColumns, kPatternItems));
}

// Answers the bare row number with no upper limit, so the note row gives 6 and the caller has to
// reject it. The height test also prevents a division by zero.
int16_t ChooseLineWidthItem(const Rect& menu, Point point, int16_t lineHeight) {
    if (!Inside(menu, point) || lineHeight <= 0) return 0;
    return int16_t((point.v - menu.top) / lineHeight + 1);
}

// Answers null when the menu cannot be made. The title is an empty Pascal string, a single length
// byte of 0.
Handle NewCustomMenu(int16_t menuId, CustomMenuKind kind) {
    const uint8_t noTitle[1] = {0};
    Handle menu = TbxNewMenu(menuId, noTitle);
    if (menu) TbxSetMenuDefinition(menu, ProcOfKind(kind));
    return menu;
}

int32_t CustomMenuColorCount() { return M().colorCount; }
// Takes effect on menus that already exist, since the colour procedures look up the geometry at
// every message. Their stored sizes stay as they were until the next size message.
void SetCustomMenuColorCountForTest(int32_t count) { M().colorCount = count; }
