/*
 * Shows a strip of menu titles along the top of an area's form rectangle and turns clicks in it
 * into menu commands. Drawing and tracking take their geometry from the same functions, which work
 * it out afresh from the form rectangle, the style in the shared globals and the measured title
 * widths, so what is drawn and what is hit agree. AreaMenuBarShown gates it all: when it says no,
 * the rectangles are empty, drawing does nothing and a click is declined. A choice leaves through
 * GetMenuHandler; the marker box only sets a flag on the area.
 */
#include "engine/chart/component/AreaMenuBar.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/editor/ChartEditor.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/forms/model/FormDrawing.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/SystemInfo.h"

#include <algorithm>

namespace {

// Menu numbers count from 1 while chart->menus counts from 0. The title arrays hold 7 - 2 + 1 = 6
// rectangles, menu 2 at index 0.
constexpr int16_t kFirstBarMenu = 2;
constexpr int16_t kLastBarMenu = 7;

// The result points at the menu's own title, not at a copy, so it is for immediate use.
const uint8_t* MenuTitle(int16_t menu) {
    const ChartGlobals* chart = ChartState();
    const Handle h = chart && menu >= 1 && menu <= kChartMenuCount ? chart->menus[menu - 1] : 0;
    return h ? TbxDerefAs<MenuInfo>(h)->menuData : reinterpret_cast<const uint8_t*>("");
}

// The bar's font for the time of a measure or a drawing.
class BarFont {
public:
    // Reads the globals unchecked: construct it only once AreaMenuBarShown has answered true.
    BarFont() {
        SaveTextState(&saved_);
        const AreaMenuStyle& style = ChartState()->areaMenuStyle;
        TbxTextFont(style.font);
        TbxTextSize(style.size);
        TbxTextFace(style.face);
    }
    ~BarFont() { RestoreTextState(&saved_); }

private:
    TextState saved_;
};

// Each title's rectangle, menus 2 to 7 from the bar's left edge: the item
// spacing before the first title and between titles, half of it on either
// side of a title belonging to it.
void TitleRects(const ChartArea* area, Rect* rects) {
    const Rect bar = AreaMenuBarRect(area);
    // At least 2, so that the half belonging to each side of a title is never 0.
    const int16_t spacing = std::max<int16_t>(ChartState()->areaMenuStyle.itemSpacing, 2);
    // Must be in force before the first TbxStringWidth, since widths depend on the port's current
    // font.
    BarFont font;
    int16_t x = int16_t(bar.left + spacing);
    for (int16_t menu = kFirstBarMenu; menu <= kLastBarMenu; ++menu) {
        const int16_t width = TbxStringWidth(MenuTitle(menu));
        // With the bar's left edge at 10, spacing 12 and a title 40 wide, x is 22 and the
        // rectangle runs from 16 to 68; the next x is 74, so the next rectangle starts at 68 and
        // the two touch. Nothing is cut at the bar's right edge here.
        rects[menu - kFirstBarMenu] =
            Rect{bar.top, int16_t(x - spacing / 2), bar.bottom, int16_t(x + width + spacing / 2)};
        x = int16_t(x + width + spacing);
    }
}

RGBColor FromColorRef(uint32_t c) {
    // A Windows colour has red in its low byte. Multiplying by 257 spreads 8 bits over 16 exactly:
    // 0xFF becomes 0xFFFF and 0x80 becomes 0x8080.
    return RGBColor{uint16_t((c & 0xFF) * 257), uint16_t((c >> 8 & 0xFF) * 257), uint16_t((c >> 16 & 0xFF) * 257)};
}

} // namespace

bool AreaMenuBarShown(const ChartArea* area) {
    const ChartGlobals* chart = ChartState();
    return chart && area->kind == kAreaFullEditing && !area->editorWindow && area->settings[kSetMenuBand] &&
           chart->areaMenuStyle.barHeight > 0;
}

Rect AreaLayoutRectFor(const ChartArea* area, const Rect& formRect) {
    Rect r = formRect;
    if (area->inExternalWindow) TbxInsetRect(&r, -1, -1);
    // The bar's height counts from formRect.top, not from the enlarged top, so the layout begins
    // where the bar ends. The limit keeps the rectangle from turning over: a form from 100 to 110
    // with a 20 high bar gives a top of 110 and no height.
    if (AreaMenuBarShown(area))
        r.top = int16_t(std::min<int32_t>(r.bottom, formRect.top + ChartState()->areaMenuStyle.barHeight));
    return r;
}

Rect AreaMenuBarRect(const ChartArea* area) {
    if (!AreaMenuBarShown(area)) return Rect{0, 0, 0, 0};
    const Rect& f = area->formRect;
    return Rect{f.top, f.left, int16_t(std::min<int32_t>(f.bottom, f.top + ChartState()->areaMenuStyle.barHeight)),
                f.right};
}

Rect AreaMenuTitleRect(const ChartArea* area, int16_t menu) {
    if (!AreaMenuBarShown(area) || menu < kFirstBarMenu || menu > kLastBarMenu) return Rect{0, 0, 0, 0};
    Rect rects[kLastBarMenu - kFirstBarMenu + 1];
    // A title's position depends on the widths of those before it, so the whole row is measured
    // even for one title.
    TitleRects(area, rects);
    return rects[menu - kFirstBarMenu];
}

Rect AreaMenuMarkerRect(const ChartArea* area) {
    if (!area->menuMarkerShown) return Rect{0, 0, 0, 0};
    const Rect bar = AreaMenuBarRect(area);
    // Two pixels stay free above and below: a 20 high bar ending at 300 gives a 16 pixel box from
    // 281 to 297. Bars less than 8 high have no box, and a hidden bar gives -4 and so none either.
    const int16_t side = int16_t(bar.bottom - bar.top - 4);
    if (side < 4) return Rect{0, 0, 0, 0};
    return Rect{int16_t(bar.top + 2), int16_t(bar.right - 3 - side), int16_t(bar.top + 2 + side), int16_t(bar.right - 3)};
}

void DrawAreaMenuBar(ChartArea* area) {
    if (!AreaMenuBarShown(area)) return;
    const Rect bar = AreaMenuBarRect(area);
    RGBColor fore, back;
    TbxGetForeColor(&fore);
    TbxGetBackColor(&back);
    PenState pen;
    // Pen and colours belong to the port's user and are put back at the end.
    TbxGetPenState(&pen);
    TbxPenNormal();
    const RGBColor menuColor = FromColorRef(win32::GetSysColor(win32::COLOR_MENU));
    const RGBColor black{0, 0, 0}, grey{0x8080, 0x8080, 0x8080};
    TbxRGBBackColor(&menuColor);
    TbxEraseRect(&bar);
    Rect titles[kLastBarMenu - kFirstBarMenu + 1];
    // Measured before the block below sets the font, because TitleRects restores the previous font
    // when it returns.
    TitleRects(area, titles);
    {
        BarFont font;
        const AreaMenuStyle& style = ChartState()->areaMenuStyle;
        const int16_t spacing = std::max<int16_t>(style.itemSpacing, 2);
        for (int16_t menu = kFirstBarMenu; menu <= kLastBarMenu; ++menu) {
            const Rect& r = titles[menu - kFirstBarMenu];
            // Titles run left to right, so once one starts past the edge the rest do too.
            if (r.left >= bar.right) break;
            TbxRGBForeColor(MenuItemEnabled(area, menu, 0) ? &black : &grey);
            // Adds back the half spacing that TitleRects put in front of the text.
            TbxMoveTo(int16_t(r.left + spacing / 2), int16_t(bar.top + style.baselineOffset));
            TbxDrawString(MenuTitle(menu));
        }
    }
    TbxRGBForeColor(&black);
    TbxMoveTo(bar.left, int16_t(bar.bottom - 1));
    TbxLineTo(int16_t(bar.right - 1), int16_t(bar.bottom - 1));
    const Rect marker = AreaMenuMarkerRect(area);
    if (marker.right > marker.left) {
        TbxFrameRect(&marker);
        Rect inner = marker;
        TbxInsetRect(&inner, 3, 3);
        TbxPaintRect(&inner);
    }
    TbxSetPenState(&pen);
    TbxRGBForeColor(&fore);
    TbxRGBBackColor(&back);
}

bool TrackAreaMenuBar(ChartArea* area, Point where) {
    const Rect bar = AreaMenuBarRect(area);
    if (!TbxPtInRect(where, &bar)) return false;
    const Rect marker = AreaMenuMarkerRect(area);
    if (TbxPtInRect(where, &marker)) {
        // Letting go outside the box changes nothing, yet the click still counts as handled.
        if (TrackInvertedPress(marker)) area->editorWanted = 1;
        return true;
    }
    ChartGlobals* chart = ChartState();
    for (int16_t menu = kFirstBarMenu; menu <= kLastBarMenu; ++menu) {
        const Rect title = AreaMenuTitleRect(area, menu);
        if (!TbxPtInRect(where, &title)) continue;
        const Handle handle = chart->menus[menu - 1];
        // A title drawn grey swallows the click without opening: the same test chose its colour.
        if (!handle || !MenuItemEnabled(area, menu, 0)) return true;
        // Item states must be current before the menu opens.
        if (area->menusStale) UpdateEditorMenus(area);
        Point corner{title.bottom, title.left};
        // The pop-up takes screen coordinates, while the title's are the port's.
        TbxLocalToGlobal(&corner);
        TbxInvertRect(&title);
        const int32_t choice = TbxPopUpMenuSelect(handle, corner.v, corner.h, 0);
        TbxInvertRect(&title);
        if (choice == 0) return true;
        // The menu's id is in the high half and the item in the low half: 0x00820003 is item 3 of
        // menu id 130.
        int16_t chosenMenu = ChartMenuIndexOfId(int16_t(choice >> 16));
        int16_t item = int16_t(choice & 0xFFFF);
        // An item that opens a submenu stands for the submenu's choice.
        const int32_t inner = TbxChooseInSubmenu(handle, item);
        // -1 ends without a command, 0 keeps the choice made above, and other values replace both
        // menu and item.
        if (inner == -1) return true;
        if (inner != 0) {
            chosenMenu = ChartMenuIndexOfId(int16_t(inner >> 16));
            item = int16_t(inner & 0xFFFF);
        }
        if (chosenMenu < 1) return true;
        const int16_t source = chart->commandSource;
        chart->commandSource = kCommandFromMenu;
        GetMenuHandler(area, chosenMenu, item);
        // The command may have ended the component, so the globals are fetched again before the
        // source is put back.
        chart = ChartState();
        if (chart) chart->commandSource = source;
        return true;
    }
    return true;
}
