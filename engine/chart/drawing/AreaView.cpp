/*
 * Lays out, draws and scrolls the editing view of a chart area: the visible page rectangle and,
 * around it, the rulers, tool row, status text, zoom box and scroll bars. The shown parts are
 * flags in the area's settings bytes; changing one leads to RelayoutAreaView, which derives the
 * rectangles in a fixed order that later drawing and hit testing read back. Scrolling moves the
 * view origin, and the scroll bars hold that position in steps of 8 pixels. A zoom change stores
 * the position under the old zoom, then recalls or works out one for the new. Most drawing goes to
 * the current port, so callers outside an update set the area's window first.
 */
#include "engine/chart/drawing/AreaView.h"

#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/tools/editors/ImportExportEditors.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/editor/TableCharts.h"
#include "engine/forms/model/FormDrawing.h"
#include "platform/toolbox/Events.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Settings are raw bytes addressed by offset; an option is one byte, on when it is not zero.
bool Option(const ChartArea* area, int32_t option) { return area->settings[option] != 0; }
// The tool buttons and the info box share one row, so either of them makes room for it.
bool ToolRowShown(const ChartArea* area) { return Option(area, kSetToolButtons) || Option(area, kSetInfoBox); }

// Copied byte by byte, because an offset into the settings need not be aligned for a Rect.
Rect GetRect(const ChartArea* area, int32_t offset) {
    Rect r;
    std::memcpy(&r, area->settings + offset, sizeof r);
    return r;
}
void PutRect(ChartArea* area, int32_t offset, const Rect& r) { std::memcpy(area->settings + offset, &r, sizeof r); }

// A width of zero means none was set, and 16 pixels are used.
int16_t BarWidth(const ChartArea* area) { return area->scrollBarWidth ? area->scrollBarWidth : 16; }

// The window's content below the menu band, when the editor window shows
// one (elsewhere the option is only kept).
Rect ContentRect(const ChartArea* area) {
    // layoutRect itself is left as it is: the zoom box and the scroll bars are still placed from
    // its edges.
    Rect r = area->layoutRect;
    const ChartGlobals* chart = ChartState();
    if (area->editorWindow && Option(area, kSetMenuBand) && chart) r.top = int16_t(r.top + chart->areaMenuStyle.barHeight);
    return r;
}

} // namespace

// Takes the shown parts off the content one by one; the rest is the part of the window where the
// page is drawn. Rulers, vertical scroll bar and tips work from viewRect, so this comes first in a
// layout. An offscreen area has no such parts and keeps its whole rectangle.
void ComputeVisibleRect(ChartArea* area) {
    Rect r = area->kind == kAreaOffscreen ? area->layoutRect : ContentRect(area);
    if (area->kind != kAreaOffscreen) {
        // One pixel less than the bar is taken off, so the bar's frame lies over the view's last
        // pixel. With a bottom of 300 and a bar of 16, the view ends at 285 while the bar starts
        // at 284.
        const int16_t w = BarWidth(area);
        if (Option(area, kSetHScrollBar)) r.bottom = int16_t(r.bottom - (w - 1));
        if (Option(area, kSetVScrollBar)) r.right = int16_t(r.right - (w - 1));
        if (Option(area, kSetVRuler)) r.left = int16_t(r.left + kVerticalRulerWidth);
        if (ToolRowShown(area)) r.top = int16_t(r.top + kAreaToolRowHeight);
        if (Option(area, kSetHRuler)) r.top = int16_t(r.top + kHorizontalRulerHeight);
    }
    area->viewRect = r;
}

// Needs viewRect up to date: the horizontal ruler spans its width and the vertical one its height.
// The rectangles are stored even when the rulers are off, so users of them test the option as
// well.
void ComputeRulerRects(ChartArea* area) {
    const Rect& v = area->viewRect;
    const int16_t top = int16_t(ContentRect(area).top + (ToolRowShown(area) ? kAreaToolRowHeight : 0));
    const Rect h{top, v.left, int16_t(top + kHorizontalRulerHeight), v.right};
    const Rect vr{v.top, area->layoutRect.left, v.bottom, int16_t(area->layoutRect.left + kVerticalRulerWidth)};
    PutRect(area, kSetHRulerRect, h);
    PutRect(area, kSetVRulerRect, vr);
    // The corner where the two rulers meet: as high as the horizontal one and as wide as the
    // vertical one.
    PutRect(area, kSetRulerCorner, Rect{h.top, vr.left, h.bottom, vr.right});
}

Rect HorizontalRulerRect(const ChartArea* area) { return GetRect(area, kSetHRulerRect); }
Rect VerticalRulerRect(const ChartArea* area) { return GetRect(area, kSetVRulerRect); }

// Places the info box at the left and the seven buttons after it. Rectangles are also set for
// hidden parts: a hidden info box gets an empty one, while hidden buttons keep real ones, which is
// why HitTool tests the option first.
void LayoutToolButtons(ChartArea* area) {
    const Rect w = ContentRect(area);
    const int16_t top = w.top;
    area->infoBoxRect = Option(area, kSetInfoBox) ? Rect{top, w.left, int16_t(top + kAreaToolRowHeight),
                                                          int16_t(w.left + kInfoBoxWidth)}
                                                   : Rect{top, w.left, top, w.left};
    int16_t x = Option(area, kSetInfoBox) ? int16_t(w.left + kInfoBoxWidth) : w.left;
    for (int i = 0; i < 7; i++) {
        // A gap of 6 pixels stands before each of the first two buttons; the others touch. With x
        // starting at 0, button 0 is at 6, button 1 at 12 plus one button size, and button 2 at 12
        // plus two.
        if (i < 2) x = int16_t(x + 6);
        area->toolRects[i] = Rect{int16_t(top + 3), x, int16_t(top + 3 + kToolButtonSize), int16_t(x + kToolButtonSize)};
        x = int16_t(x + kToolButtonSize);
    }
}

// Starts 10 pixels after the last button, or after the info box when the buttons are off, so
// LayoutToolButtons must have run.
Rect StatusTextRect(const ChartArea* area) {
    const Rect w = ContentRect(area);
    const int16_t from = Option(area, kSetToolButtons) ? area->toolRects[6].right : area->infoBoxRect.right;
    return Rect{int16_t(w.top + 3), int16_t(from + 10), int16_t(w.top + 3 + kToolButtonSize), int16_t(w.right - 5)};
}

// Sits in the bottom left corner at the height of a scroll bar; PositionScrollBars starts the
// horizontal bar beside it.
Rect ZoomBoxRect(const ChartArea* area) {
    const Rect& w = area->layoutRect;
    const int16_t bar = BarWidth(area);
    return Rect{int16_t(w.bottom - bar), w.left, w.bottom, int16_t(w.left + kZoomBoxWidth)};
}

// Writes the rectangles straight into the control records, which draws nothing; the callers see to
// redrawing. The bars reach one pixel over their neighbours so that frames share a line instead of
// doubling it. The vertical bar starts from viewRect.top, so ComputeVisibleRect must run before.
void PositionScrollBars(ChartArea* area) {
    const Rect& w = area->layoutRect;
    const int16_t bar = BarWidth(area);
    const int16_t left = int16_t(w.left + (Option(area, kSetZoomBox) ? kZoomBoxWidth : 0) - 1);
    if (area->hScrollBar)
        reinterpret_cast<ControlRecord*>(TbxDeref(area->hScrollBar))->contrlRect =
            Rect{int16_t(w.bottom - bar), left, w.bottom, int16_t(w.right - bar + 1)};
    if (area->vScrollBar)
        reinterpret_cast<ControlRecord*>(TbxDeref(area->vScrollBar))->contrlRect =
            Rect{int16_t(area->viewRect.top - 1), int16_t(w.right - bar), int16_t(w.bottom - bar + 1), w.right};
}

// The order matters: the ruler rectangles and the vertical scroll bar are derived from the
// viewRect set in the first step.
void RelayoutAreaView(ChartArea* area) {
    ComputeVisibleRect(area);
    ComputeRulerRects(area);
    LayoutToolButtons(area);
    PositionScrollBars(area);
}

// Stores the option, then brings menus and layout in line with it. The whole layoutRect is
// invalidated, since one part coming or going moves its neighbours.
void SetViewOption(ChartArea* area, int32_t option, bool on) {
    area->settings[option] = on ? 1 : 0;
    // Without an editor window the menu band takes no room (see ContentRect), so the flag is kept
    // and nothing moves.
    if (option == kSetMenuBand && !area->editorWindow) return;
    // Scroll bars and rulers are switched in pairs: the vertical flag is copied from the
    // horizontal one.
    if (option == kSetHScrollBar) area->settings[kSetVScrollBar] = area->settings[kSetHScrollBar];
    if (option == kSetHRuler) area->settings[kSetVRuler] = area->settings[kSetHRuler];
    if (area->editorWindow) {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(area->editorWindow);
        TbxInvalRect(&area->layoutRect);
        TbxSetPort(saved);
    }
    UpdateAreaOptionMenus(area);
    RelayoutAreaView(area);
}

// --- Scrolling and zoom ---

void ScrollAreaBy(ChartArea* area, int16_t* dh, int16_t* dv) {
    *dh = std::clamp<int16_t>(*dh, -kLargestScroll, kLargestScroll);
    *dv = std::clamp<int16_t>(*dv, -kLargestScroll, kLargestScroll);
    // The limited distances have gone back through the pointers, so the caller can see how far the
    // view really moved.
    if (*dh == 0 && *dv == 0) return;
    int16_t h, v;
    GetViewOrigin(area, &h, &v);
    // The origin is the pixel where the view's units begin, so a positive distance lowers it: the
    // page moves left or up and the view shows what lies further right or down.
    SetViewOrigin(area, int16_t(h - *dh), int16_t(v - *dv));
    // An area without an editor window is drawn in its form's port. With neither, the origin still
    // moves and nothing is invalidated.
    if (GrafPtr window = area->editorWindow ? area->editorWindow : area->formPort) {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(window);
        TbxInvalRect(&area->viewRect);
        TbxSetPort(saved);
    }
}

// Gives the zoom at which the whole page and a small margin fit the view, and 100 % when they fit
// already, so the page is not enlarged. The tighter axis decides. A view 400 pixels wide is 409600
// units at 100 %; a page of 614400 plus 1152 units gives 409600 / 615552, about 66.5 %.
Fixed ZoomToFit(ChartArea* area) {
    const int32_t margin = 1152; // 1.125 points
    const int32_t pageW = area->Get<int32_t>(kSetPageWidth) + margin, pageH = area->Get<int32_t>(kSetPageHeight) + margin;
    const int32_t viewW = (area->viewRect.right - area->viewRect.left) * 1024;
    const int32_t viewH = (area->viewRect.bottom - area->viewRect.top) * 1024;
    if (pageW <= viewW && pageH <= viewH) return kZoom100;
    return std::min(TbxFixDiv(viewW, pageW), TbxFixDiv(viewH, pageH));
}

namespace {

// Bytes per remembered position: three 32-bit numbers. The list is a 16-bit count followed by the
// entries, so entry i starts at 2 + 12 * i, and entry 2 at byte 26.
constexpr int32_t kScrollEntry = 12;

// An area that has remembered nothing has no list, which counts as zero entries.
int16_t ScrollEntryCount(Handle list) {
    int16_t n = 0;
    if (list) std::memcpy(&n, TbxDeref(list), 2);
    return n;
}

// Copied to and from the list as it lies in memory, so its size must stay equal to kScrollEntry.
struct ScrollEntryValue {
    int32_t zoom, x, y;
};
// Entries start 2 bytes into the handle and may not be aligned for 32-bit access, hence the copy.
// The index is not checked; callers stay below the count.
ScrollEntryValue GetScrollEntry(Handle list, int16_t i) {
    ScrollEntryValue e;
    std::memcpy(&e, TbxDeref(list) + 2 + i * kScrollEntry, sizeof e);
    return e;
}
void PutScrollEntry(Handle list, int16_t i, const ScrollEntryValue& e) {
    std::memcpy(TbxDeref(list) + 2 + i * kScrollEntry, &e, sizeof e);
}

} // namespace

// Keeps one position per zoom: the current units origin replaces the entry of the same zoom, or is
// added at the end. Answers false when there is no memory or the list already holds
// kRememberedZooms entries; the list is then as it was.
bool RememberScrollPosition(ChartArea* area) {
    const Fixed zoom = GetAreaZoom(area);
    int32_t x, y;
    GetUnitsOrigin(area, &x, &y);
    if (!area->scrollPositions) {
        area->scrollPositions = NewChartHandle(2);
        if (!area->scrollPositions) return false;
    }
    Handle list = area->scrollPositions;
    const int16_t n = ScrollEntryCount(list);
    for (int16_t i = 0; i < n; i++) {
        if (GetScrollEntry(list, i).zoom != zoom) continue;
        PutScrollEntry(list, i, ScrollEntryValue{zoom, x, y});
        return true;
    }
    // The handle grows before anything is written, and the count is raised last, so a failed
    // resize leaves a valid list. With n = 3 the new size is 2 + 4 * 12 = 50 bytes.
    if (n >= kRememberedZooms || SetChartHandleSize(list, 2 + (n + 1) * kScrollEntry) != noErr) return false;
    PutScrollEntry(list, n, ScrollEntryValue{zoom, x, y});
    const int16_t count = int16_t(n + 1);
    std::memcpy(TbxDeref(list), &count, 2);
    return true;
}

// Zooms must match exactly. On false x and y are not touched, and RestoreZoom works them out
// itself.
bool RecallScrollPosition(ChartArea* area, Fixed zoom, int32_t* x, int32_t* y) {
    const Handle list = area->scrollPositions;
    for (int16_t i = 0; i < ScrollEntryCount(list); i++) {
        const ScrollEntryValue e = GetScrollEntry(list, i);
        if (e.zoom != zoom) continue;
        *x = e.x;
        *y = e.y;
        return true;
    }
    return false;
}

// The units position from which the horizontal ruler counts. The page rectangle is stored top
// first, so its left edge is 4 bytes in.
int32_t GetAreaOriginH(const ChartArea* area) {
    int16_t h, v;
    GetViewOrigin(area, &h, &v);
    return area->Get<int32_t>(kSetPageRect + 4) + ViewLengthToUnits(area, h);
}

// Units rise upward while pixels run downward, so the vertical offset is subtracted where the
// horizontal one is added.
int32_t GetAreaOriginV(const ChartArea* area) {
    int16_t h, v;
    GetViewOrigin(area, &h, &v);
    return area->Get<int32_t>(kSetPageRect) - ViewLengthToUnits(area, v);
}

// --- Zoom box, status text, rulers, tool row ---

void ZoomBoxText(Fixed zoom, uint8_t* text) {
    // The zoom is 16.16 fixed point; times 1000 it gives tenths of a percent, rounded to the
    // nearest. 0x2000 gives 125 and the text 12.5. The product is taken in 64 bits because a large
    // zoom would overflow 32.
    const int64_t tenths = (int64_t(zoom) * 1000 + 32768) >> 16;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%lld", static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
    std::string s = buffer;
    // There is exactly one decimal, so at most one zero goes, and the point goes only after it:
    // 100.0 becomes 100 and keeps its own zeros.
    if (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    text[0] = uint8_t(s.size());
    std::memcpy(text + 1, s.data(), s.size());
}

namespace {

// Text centred (or left-aligned) in a box, clipped to it.
void DrawBoxText(const Rect& box, const uint8_t* text, bool centred) {
    // Measures with the port's current font, so callers set font, size and face first.
    FontInfo info;
    TbxGetFontInfo(&info);
    const int16_t width = TbxStringWidth(text);
    const int16_t h = centred ? int16_t((box.left + box.right - width) / 2) : int16_t(box.left + 3);
    // The baseline that centres the text's height in the box: for a box from 0 to 16 with ascent 9
    // and descent 2 it is (16 + 9 - 2) / 2 = 11.
    const int16_t v = int16_t((box.top + box.bottom + info.ascent - info.descent) / 2);
    Handle clip;
    SaveClipRegion(&clip);
    TbxClipRect(&box);
    TbxMoveTo(h, v);
    TbxDrawString(text);
    RestoreClipRegion(clip);
}

} // namespace

// Draws in the current port and puts its text settings and fore colour back afterwards.
void DrawZoomBox(ChartArea* area) {
    const Rect box = ZoomBoxRect(area);
    TextState saved;
    SaveTextState(&saved);
    const ChartGlobals* chart = ChartState();
    TbxTextFont(chart ? chart->appFont : 1);
    TbxTextSize(9);
    TbxTextFace(0);
    RGBColor fore;
    TbxGetForeColor(&fore);
    const RGBColor black{0, 0, 0};
    TbxRGBForeColor(&black);
    TbxEraseRect(&box);
    TbxFrameRect(&box);
    uint8_t text[32];
    ZoomBoxText(GetAreaZoom(area), text);
    DrawBoxText(box, text, true);
    TbxRGBForeColor(&fore);
    RestoreTextState(&saved);
}

// The text is a Pascal string, so its length byte is copied along with it. It is kept even while
// the tool row is hidden, and appears when the row is next drawn.
void ShowStatusText(ChartArea* area, const uint8_t* text) {
    std::memcpy(area->statusText, text, size_t(text[0]) + 1);
    DrawStatusText(area);
}

void DrawStatusText(ChartArea* area) {
    if (!ToolRowShown(area)) return;
    const Rect box = StatusTextRect(area);
    TextState saved;
    SaveTextState(&saved);
    int16_t font = 0, size = 12, face = 0;
    ApplyImportExportListFont(&font, &size, &face);
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(face);
    const RGBColor grey{0xDDDD, 0xDDDD, 0xDDDD}, dark{0x8888, 0x8888, 0x8888}, light{0xFFFF, 0xFFFF, 0xFFFF};
    const Pattern solid{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    TbxRGBForeColor(&grey);
    TbxFillRect(&box, &solid);
    // One pen path around the box: up the left side and along the top in dark, then down the right
    // side and back along the bottom in light, which makes the box look sunken.
    TbxRGBForeColor(&dark);
    TbxMoveTo(box.left, int16_t(box.bottom - 1));
    TbxLineTo(box.left, box.top);
    TbxLineTo(int16_t(box.right - 1), box.top);
    TbxRGBForeColor(&light);
    TbxLineTo(int16_t(box.right - 1), int16_t(box.bottom - 1));
    TbxLineTo(box.left, int16_t(box.bottom - 1));
    SetChartForeBlack();
    DrawBoxText(box, area->statusText, false);
    RestoreTextState(&saved);
}

void RulerMajorStep(const ChartArea* area, int32_t* spacing, int32_t* labelStep) {
    *spacing = area->Get<int32_t>(kSetRulerSpacing);
    *labelStep = area->Get<int32_t>(kSetRulerLabelStep);
    // Major ticks stand at least 24 pixels apart. Spacing and label step double together, so
    // labels stay true to the distance: if 24 pixels are 49152 units, a spacing of 36864 becomes
    // 73728 and a label step of 1 becomes 2. A spacing of zero skips the loop, which would
    // otherwise not end.
    const int32_t least = ViewLengthToUnits(area, 24);
    while (*spacing > 0 && *spacing < least) {
        *spacing *= 2;
        *labelStep *= 2;
    }
}

namespace {

// Subdivisions between two major ticks: halves while the count is even,
// then equal parts; none closer than 3 pixels.
void Subdivide(ChartArea* area, bool horizontal, const Rect& r, int32_t lo, int32_t hi, int16_t n, int level) {
    auto tick = [&](int32_t at, int16_t length) {
        if (horizontal) {
            const int16_t h = UnitsXToViewH(area, at);
            TbxMoveTo(h, int16_t(r.bottom - 1));
            TbxLineTo(h, int16_t(r.bottom - length));
        } else {
            const int16_t v = UnitsYToViewV(area, at);
            TbxMoveTo(int16_t(r.right - 1), v);
            TbxLineTo(int16_t(r.right - length), v);
        }
    };
    // Halves the interval: a tick at the middle, the left half by recursion, the right half by
    // going on with lo = mid. With n = 8 the ticks at the half, the quarters and the eighths are
    // 8, 5 and 2 pixels long.
    while (n >= 2 && n % 2 == 0) {
        const int32_t mid = int32_t((int64_t(lo) + hi) >> 1);
        // Tested by absolute value, because on the vertical ruler hi lies below lo and lengths
        // come out negative. Once halves are too narrow, finer ticks would be too, so the interval
        // is left.
        if (std::abs(UnitsToViewLength(area, mid - lo)) < 3) return;
        tick(mid, level == 1 ? 8 : level == 2 ? 5 : 2);
        level++;
        n = int16_t(n / 2);
        Subdivide(area, horizontal, r, lo, mid, n, level);
        lo = mid;
    }
    // What is left is odd and cannot be halved. With n = 10 the loop sets one middle tick, then
    // each half has n = 5 and gets four short ticks.
    if (n >= 2) {
        const int32_t step = (hi - lo) / n;
        if (std::abs(UnitsToViewLength(area, step)) < 3) return;
        for (int16_t k = 1; k < n; k++) tick(lo + k * step, 2);
    }
}

// Draws one ruler whole: lines with numbers at the major steps, the subdivisions between them and
// two edge lines. Port state is saved first and restored at the end.
void DrawRuler(ChartArea* area, const Rect* rect, bool horizontal) {
    Handle clip;
    SaveClipRegion(&clip);
    TextState text;
    SaveTextState(&text);
    PenState pen;
    TbxGetPenState(&pen);
    TbxPenNormal();
    const ChartGlobals* chart = ChartState();
    TbxTextFont(chart ? chart->appFont : 1);
    TbxTextSize(9);
    TbxTextFace(0);
    TbxClipRect(rect);
    TbxEraseRect(rect);
    int32_t spacing, labelStep;
    RulerMajorStep(area, &spacing, &labelStep);
    const int16_t subdivisions = area->Get<int16_t>(kSetRulerSubdivisions);
    // The spacing divides below, so a ruler without one gets its edge lines and nothing else.
    if (spacing > 0) {
        // Units run left to right along x, downward (decreasing) along y.
        const int32_t origin = horizontal ? GetAreaOriginH(area) : GetAreaOriginV(area);
        // The range reaches 18432 units past both ends. A number stands left of its line, or above
        // it on the vertical ruler, so a line just outside the far end can still have its number
        // inside.
        const int32_t from = horizontal ? ViewHToUnitsX(area, rect->left) - 18432 : ViewVToUnitsY(area, rect->top) + 18432;
        const int32_t to = horizontal ? ViewHToUnitsX(area, rect->right) + 18432 : ViewVToUnitsY(area, rect->bottom) - 18432;
        const int32_t step = horizontal ? spacing : -spacing;
        // k counts major steps from the origin, and division rounds toward zero. With origin 0,
        // step 73728 and from 200000, k is 2 and drawing starts at 147456. On the vertical ruler
        // step is negative, so k grows downward.
        int64_t k = (int64_t(from) - origin) / step;
        // The position is kept in 64 bits, so the last step past the end cannot overflow.
        for (int64_t at = origin + k * step; horizontal ? at <= to : at >= to; at += step, k++) {
            const int32_t label = int32_t(k * labelStep);
            uint8_t digits[16];
            // Numbers are shown without a sign: on both sides of the origin they count up with the
            // distance.
            NumToPString(std::abs(label), digits);
            if (horizontal) {
                const int16_t h = UnitsXToViewH(area, int32_t(at));
                TbxMoveTo(h, rect->top);
                TbxLineTo(h, int16_t(rect->bottom - 1));
                TbxMoveTo(int16_t(h - 2 - TbxStringWidth(digits)), int16_t(rect->top + 8));
            } else {
                const int16_t v = UnitsYToViewV(area, int32_t(at));
                TbxMoveTo(rect->left, v);
                TbxLineTo(int16_t(rect->right - 1), v);
                TbxMoveTo(int16_t(rect->left + 1), int16_t(v - 1));
            }
            TbxDrawString(digits);
            Subdivide(area, horizontal, *rect, int32_t(at), int32_t(at + step), subdivisions, 1);
        }
    }
    if (horizontal) {
        TbxMoveTo(int16_t(rect->right - 1), int16_t(rect->bottom - 1));
        TbxLineTo(rect->left, int16_t(rect->bottom - 1));
        TbxLineTo(rect->left, rect->top);
    } else {
        TbxMoveTo(rect->left, rect->top);
        TbxLineTo(int16_t(rect->right - 1), rect->top);
        TbxLineTo(int16_t(rect->right - 1), int16_t(rect->bottom - 1));
    }
    TbxSetPenState(&pen);
    RestoreTextState(&text);
    RestoreClipRegion(clip);
}

} // namespace

void DrawHorizontalRuler(ChartArea* area, const Rect* rect) { DrawRuler(area, rect, true); }
void DrawVerticalRuler(ChartArea* area, const Rect* rect) { DrawRuler(area, rect, false); }

// Draws in the current port, from the rectangles LayoutToolButtons has set; the band is erased
// first because the parts are drawn over it.
void DrawToolRow(ChartArea* area) {
    if (!ToolRowShown(area)) return;
    const Rect w = ContentRect(area);
    const Rect band{w.top, w.left, int16_t(w.top + kAreaToolRowHeight), w.right};
    TbxEraseRect(&band);
    TbxMoveTo(band.left, int16_t(band.bottom - 1));
    TbxLineTo(int16_t(band.right - 1), int16_t(band.bottom - 1));
    if (Option(area, kSetInfoBox)) {
        const Rect button{int16_t(w.top + 3), int16_t(w.left + 3), int16_t(w.top + 24), int16_t(w.left + 35)};
        TbxFrameRect(&button);
    }
    DrawAllTools(area);
    DrawStatusText(area);
}

namespace {

// One mark: a dotted line across the ruler (and on as a guide line through
// the visible page), only where it lies strictly inside the ruler.
void DrawRulerMark(ChartArea* area, bool horizontal, int16_t at, bool mark, bool guide) {
    // Drawn in exclusive-or mode, so a second call with the same arguments takes the line away
    // again; UpdateRulerMarks depends on this. kNoRulerMark stands for no line at all.
    if (at == kNoRulerMark || (!mark && !guide)) return;
    const Rect ruler = horizontal ? HorizontalRulerRect(area) : VerticalRulerRect(area);
    if (horizontal ? (at <= ruler.left || at >= ruler.right) : (at <= ruler.top || at >= ruler.bottom)) return;
    PenState pen;
    TbxGetPenState(&pen);
    TbxPenNormal();
    TbxPenMode(kPatXor);
    Pattern dotted;
    // A Pascal string of 16 hex digits for the 8 pattern bytes. The pattern alternates along the
    // line's own direction, by rows for the upright line and by columns for the level one; the
    // other way round, the line would be solid or blank.
    TbxStuffHex(dotted.pat, reinterpret_cast<const uint8_t*>(horizontal ? "\x10" "FF00FF00FF00FF00"
                                                                        : "\x10" "AAAAAAAAAAAAAAAA"));
    TbxPenPat(&dotted);
    Handle clip;
    SaveClipRegion(&clip);
    TbxClipRect(&area->layoutRect);
    const Rect& page = area->viewRect;
    if (horizontal) {
        // With mark alone the line ends inside the ruler, with guide alone it starts just past it,
        // and with both it runs from the ruler's edge to the end of the view.
        const int16_t from = mark ? ruler.top : int16_t(ruler.bottom + 1);
        const int16_t to = guide ? page.bottom : int16_t(ruler.bottom - 1);
        TbxMoveTo(at, from);
        TbxLineTo(at, to);
    } else {
        const int16_t from = mark ? ruler.left : int16_t(ruler.right + 1);
        const int16_t to = guide ? page.right : int16_t(ruler.right - 1);
        TbxMoveTo(from, at);
        TbxLineTo(to, at);
    }
    RestoreClipRegion(clip);
    TbxSetPenState(&pen);
}

} // namespace

// Moves the marks to a new mouse point. Drawing the last mark again removes it, so mark and guide
// must be the same as in the call that drew it. A coordinate that has not changed is skipped, and
// a coordinate of kNoRulerMark removes the old mark without drawing a new one.
void UpdateRulerMarks(ChartArea* area, Point point, bool mark, bool guide) {
    const bool horizontalShown = Option(area, kSetHRuler), verticalShown = Option(area, kSetVRuler);
    if (!horizontalShown && !verticalShown) return;
    if (horizontalShown && point.h != area->Get<int16_t>(kSetRulerLastH)) {
        DrawRulerMark(area, true, area->Get<int16_t>(kSetRulerLastH), mark, guide);
        area->Put<int16_t>(kSetRulerLastH, point.h);
        DrawRulerMark(area, true, point.h, mark, guide);
    }
    if (verticalShown && point.v != area->Get<int16_t>(kSetRulerLastV)) {
        DrawRulerMark(area, false, area->Get<int16_t>(kSetRulerLastV), mark, guide);
        area->Put<int16_t>(kSetRulerLastV, point.v);
        DrawRulerMark(area, false, point.v, mark, guide);
    }
}

// --- View options, scroll bars and scrolling ---

namespace {

// Menu 18's items in order.
constexpr int32_t kViewMenuOptions[] = {kSetMenuBand, kSetToolButtons, kSetInfoBox, kSetHScrollBar, kSetHRuler};

// May be null; InAreaWindow then does nothing.
GrafPtr AreaWindow(const ChartArea* area) { return area->editorWindow ? area->editorWindow : area->formPort; }

// Runs the call with the area's window as the port.
template <typename Call> void InAreaWindow(const ChartArea* area, Call call) {
    // Without a window the call is not run at all, so nothing but drawing belongs in it.
    GrafPtr window = AreaWindow(area);
    if (!window) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    call();
    TbxSetPort(saved);
}

// The page's extent along an axis and the visible extent, in units.
void AxisExtents(const ChartArea* area, bool horizontal, int32_t* page, int32_t* visible) {
    // Both results are in units, so they can be compared at whatever zoom is set.
    const Rect& v = area->viewRect;
    *page = area->Get<int32_t>(horizontal ? kSetPageWidth : kSetPageHeight);
    *visible = ViewLengthToUnitsWide(area, horizontal ? v.right - v.left : v.bottom - v.top);
}

// Pixels from the page's left (top) edge to the visible rectangle's.
int32_t PixelsIntoPage(const ChartArea* area, bool horizontal) {
    // Zero when the page's edge is at the view's edge, positive once the view has moved into the
    // page, negative while there is a blank margin before it. The vertical difference is turned
    // round because units fall going down.
    if (horizontal)
        return UnitsToViewLengthWide(area, ViewHToUnitsX(area, area->viewRect.left) - area->Get<int32_t>(kSetPageRect + 4));
    return UnitsToViewLengthWide(area, area->Get<int32_t>(kSetPageRect) - ViewVToUnitsY(area, area->viewRect.top));
}

} // namespace

// For settings written directly rather than through SetViewOption: makes the vertical flags follow
// the horizontal ones, then updates the menus and the layout. The bar ranges come last, as they
// are worked out from the new viewRect.
void ApplyAreaViewOptions(ChartArea* area) {
    area->settings[kSetVScrollBar] = area->settings[kSetHScrollBar];
    area->settings[kSetVRuler] = area->settings[kSetHRuler];
    UpdateAreaOptionMenus(area);
    RelayoutAreaView(area);
    SetScrollBarRanges(area);
}

// Items count from 1 and others are ignored. The item's option is switched over: item 4 changes
// the horizontal scroll bar, SetViewOption carries the vertical one along, and autoscrolling is
// set to match.
void HandleViewMenu(ChartArea* area, int16_t item) {
    if (item < 1 || item > 5) return;
    const int32_t option = kViewMenuOptions[item - 1];
    SetViewOption(area, option, !Option(area, option));
    // Automatic scrolling follows the scroll bars.
    if (option == kSetHScrollBar) area->settings[kSetAutoscroll] = area->settings[kSetHScrollBar];
    MarkChartChanged(area);
}

// Puts the view origin at the view's top left corner, so that the units origin is what appears
// there; RestoreZoom sets the units origin to suit. The keyboard script is read only where at
// least two scripts are present.
void RecomputeViewOrigin(ChartArea* area) {
    SetViewOrigin(area, area->viewRect.left, area->viewRect.top);
    const ChartGlobals* chart = ChartState();
    if (chart && chart->scriptCount >= 2) area->keyScript = TbxGetScriptManagerVariable(22);
}

// The bars are made hidden and without size. PositionScrollBars gives them their place, and
// SetScrollBarRanges sets their range and shows them if the option is on.
void CreateScrollBars(ChartArea* area, WindowPtr window) {
    const Rect none{0, 0, 0, 0};
    area->vScrollBar = TbxNewControl(window, &none, reinterpret_cast<const uint8_t*>(""), false, 0, 0, 10, 16, 1);
    area->hScrollBar = TbxNewControl(window, &none, reinterpret_cast<const uint8_t*>(""), false, 0, 0, 10, 16, 2);
    PositionScrollBars(area);
}

// A bar runs from -e to e in steps of 8 pixels, with the middle of the page near 0. A page of 1000
// pixels in a view of 400 has 300 to spare on each side, so e = (300 + 7) / 8 = 38. At the page's
// left edge the value is 0 - 38 = -38; at its right edge it is 600 / 8 - 38 = 37.
void SetScrollBarRanges(ChartArea* area) {
    for (bool horizontal : {true, false}) {
        const Handle bar = horizontal ? area->hScrollBar : area->vScrollBar;
        if (!bar) continue;
        int32_t page, visible;
        AxisExtents(area, horizontal, &page, &visible);
        int32_t e = 0;
        // Rounded up, so the last part of a step can still be reached. A page no larger than the
        // view leaves e at 0 and the bar without movement.
        if (page > visible) e = (UnitsToViewLengthWide(area, (page - visible) / 2) + 7) / 8;
        // Control values have 16 bits, and -e must fit as well.
        e = std::min<int32_t>(e, 32767);
        const int32_t value = std::clamp<int32_t>(PixelsIntoPage(area, horizontal) / 8 - e, -e, e);
        // Changed unseen, then drawn when shown.
        ControlRecord* c = reinterpret_cast<ControlRecord*>(TbxDeref(bar));
        c->contrlMin = int16_t(-e);
        c->contrlMax = int16_t(e);
        c->contrlValue = int16_t(value);
        const bool shown = Option(area, horizontal ? kSetHScrollBar : kSetVScrollBar);
        if (shown) TbxShowControl(bar);
        else TbxHideControl(bar);
    }
}

// Scrolls so that the units point x, y comes to the view's top left corner, or to its middle with
// centre. The origin and the bars change in either case; direct also has the window redrawn.
void ScrollToPosition(ChartArea* area, bool direct, bool centre, int32_t x, int32_t y) {
    const Rect& v = area->viewRect;
    const int32_t visibleW = ViewLengthToUnitsWide(area, v.right - v.left);
    const int32_t visibleH = ViewLengthToUnitsWide(area, v.bottom - v.top);
    if (centre) {
        x -= visibleW / 2;
        y += visibleH / 2;
    }
    // The view stays on the page where the page is the larger.
    const int32_t pageLeft = area->Get<int32_t>(kSetPageRect + 4), pageTop = area->Get<int32_t>(kSetPageRect);
    const int32_t pageW = area->Get<int32_t>(kSetPageWidth), pageH = area->Get<int32_t>(kSetPageHeight);
    // Limited only where the page is the larger, which also keeps the lower bound below the upper
    // one, as std::clamp requires. With the page's left at 0, a width of 1000 and 400 visible, x
    // stays within 0 to 600.
    if (pageW > visibleW) x = std::clamp(x, pageLeft, pageLeft + pageW - visibleW);
    // y is the view's top edge and units rise upward, so the lowest position is the page's bottom
    // plus the visible height.
    if (pageH > visibleH) y = std::clamp(y, pageTop - pageH + visibleH, pageTop);
    // The distances in pixels from the present corner to the wanted one, positive to the right and
    // downward as in ScrollAreaBy.
    const int32_t dh = UnitsToViewLengthWide(area, x - ViewHToUnitsX(area, v.left));
    const int32_t dv = UnitsToViewLengthWide(area, ViewVToUnitsY(area, v.top) - y);
    int16_t h, vv;
    GetViewOrigin(area, &h, &vv);
    SetViewOrigin(area, int16_t(h - dh), int16_t(vv - dv));
    SetScrollBarRanges(area);
    if (direct) InAreaWindow(area, [&] { TbxInvalRect(&area->layoutRect); });
}

namespace {

// The bar's value moved by a distance in pixels (within its range); the
// view scrolls by what the value changed, in steps of 8 pixels.
int16_t ScrollBarBy(ChartArea* area, Handle bar, int32_t pixels) {
    const bool horizontal = bar == area->hScrollBar;
    const int16_t old = TbxGetControlValue(bar);
    // Whole steps only, rounded toward zero: 32 pixels are 4 steps, a page of 300 pixels is 37
    // steps or 296 pixels, and less than 8 pixels moves nothing.
    const int32_t wanted = old + pixels / 8;
    const int16_t now = int16_t(std::clamp<int32_t>(wanted, TbxGetControlMinimum(bar), TbxGetControlMaximum(bar)));
    // At the end of the range the value stays, and the view must not scroll past it either.
    if (now == old) return 0;
    TbxSetControlValue(bar, now);
    int16_t dh = horizontal ? int16_t((now - old) * 8) : 0, dv = horizontal ? 0 : int16_t((now - old) * 8);
    ScrollAreaBy(area, &dh, &dv);
    // The answer is in steps of the bar, not in pixels.
    return int16_t(now - old);
}

// The toolbox hands the action routine a control and a part but no area, so the area is passed
// here. It is set only while TrackScrollBar follows the mouse.
ChartArea* gTrackedArea = nullptr;

// Called again and again while the button is down; part is 0 while the mouse is off the part that
// was pressed. The arrows move 32 pixels, the page parts one visible width or height.
void ScrollBarAction(Handle bar, int16_t part) {
    ChartArea* area = gTrackedArea;
    if (!area || part == 0) return;
    const Rect& v = area->viewRect;
    const bool horizontal = bar == area->hScrollBar;
    const int32_t page = horizontal ? v.right - v.left : v.bottom - v.top;
    switch (part) {
    case kInUpButton: ScrollBarBy(area, bar, -32); break;
    case kInDownButton: ScrollBarBy(area, bar, 32); break;
    case kInPageUp: ScrollBarBy(area, bar, -page); break;
    case kInPageDown: ScrollBarBy(area, bar, page); break;
    default: break;
    }
}

} // namespace

// The thumb and the other parts work differently. During a thumb drag the toolbox changes the
// value itself, so the view scrolls once afterwards by the difference. For arrows and page parts
// ScrollBarAction changes the value and scrolls while the button is held.
void TrackScrollBar(ChartArea* area, Handle control, int16_t part, Point point) {
    if (part == kInThumb) {
        const int16_t old = TbxGetControlValue(control);
        // Let go too far away, the thumb goes back and there is nothing to scroll.
        if (!TbxTrackControl(control, point, nullptr)) return;
        const int16_t now = TbxGetControlValue(control);
        const bool horizontal = control == area->hScrollBar;
        int16_t dh = horizontal ? int16_t((now - old) * 8) : 0, dv = horizontal ? 0 : int16_t((now - old) * 8);
        ScrollAreaBy(area, &dh, &dv);
        return;
    }
    gTrackedArea = area;
    TbxTrackControl(control, point, &ScrollBarAction);
    gTrackedArea = nullptr;
}

void AutoScroll(ChartArea* area, Point point) {
    const Rect& v = area->viewRect;
    // The right and bottom edges lie outside a rectangle, hence >= there and < at the left and
    // top. The speed is a fixed 32 pixels per call.
    int32_t dh = point.h < v.left ? -32 : point.h >= v.right ? 32 : 0;
    int32_t dv = point.v < v.top ? -32 : point.v >= v.bottom ? 32 : 0;
    // Limited by the bars' range.
    if (dh && area->hScrollBar) dh = ScrollBarBy(area, area->hScrollBar, dh) * 8, dh = 0;
    // ScrollBarBy has already scrolled the view, so the distance is cleared afterwards. What
    // reaches ScrollAreaBy below is an axis without a bar, which has no range to limit it.
    if (dv && area->vScrollBar) dv = ScrollBarBy(area, area->vScrollBar, dv) * 8, dv = 0;
    if (!dh && !dv) return;
    int16_t h = int16_t(dh), vv = int16_t(dv);
    ScrollAreaBy(area, &h, &vv);
}

// Changes the zoom and picks the new position: the one remembered for that zoom, if there is one,
// or else the one that keeps the point about in place. Both unit points are worked out before
// SetAreaZoom, because the conversion depends on the current zoom.
void RestoreZoom(ChartArea* area, Point about, Fixed zoom) {
    // The position under the current zoom is kept: the units point at the
    // view's top-left becomes the origin there.
    const UnitsPoint corner = ViewPointToUnitsPoint(area, Point{area->viewRect.top, area->viewRect.left});
    const UnitsPoint fixed = ViewPointToUnitsPoint(area, about);
    SetUnitsOrigin(area, corner.x, corner.y);
    RecomputeViewOrigin(area);
    // Must come before SetAreaZoom: the position is stored under the zoom current at the time.
    RememberScrollPosition(area);
    SetAreaZoom(area, zoom);
    int32_t x, y;
    // The lengths below are converted at the new zoom. For a point 100 pixels right of the view's
    // left edge, at 200 % that is 51200 units, so the left edge goes 51200 units left of the
    // point.
    if (!RecallScrollPosition(area, zoom, &x, &y)) {
        // The point under the mouse stays where it is.
        x = fixed.x - ViewLengthToUnitsWide(area, about.h - area->viewRect.left);
        y = fixed.y + ViewLengthToUnitsWide(area, about.v - area->viewRect.top);
    }
    SetUnitsOrigin(area, x, y);
    SetScrollBarRanges(area);
    InAreaWindow(area, [&] { TbxInvalRect(&area->layoutRect); });
}

// --- Zoom changes ---

namespace {

// The zooms the zoom box steps through, 12.5 % to 800 %: at 800 % the
// largest page still lies within the view's pixel coordinates.
constexpr Fixed kZoomSteps[] = {0x2000, 0x4000, 0x8000, 0x10000, 0x20000, 0x40000, 0x80000};
// The tools a zoom change knows: the arrow, and the text tool (100 % only).
constexpr int16_t kArrowTool = 0, kTextTool = 1;

Point ViewCentre(const ChartArea* area) {
    const Rect& v = area->viewRect;
    return Point{int16_t((v.top + v.bottom) / 2), int16_t((v.left + v.right) / 2)};
}

} // namespace

// The entry for zoom changes made in the editor: closes text editing where needed, sets the zoom
// through RestoreZoom, then brings the text tool in line. With keepCentre the view's middle is
// held and point is not used.
void SetEditorZoom(ChartArea* area, bool keepCentre, Point point, Fixed zoom) {
    MarkChartChanged(area);
    // Text is edited at 100 % only.
    if (zoom != kZoom100 && (area->editedText || area->Get<int8_t>(kSetCurrentTool) == kTextTool)) {
        if (area->editedText) EndTextEditing(area, area->editedText);
        SelectTool(area, kArrowTool);
    }
    // Records whether the chosen zoom is the one that fits the page in the view as it is now.
    area->settings[kSetZoomFits] = zoom == ZoomToFit(area) ? 1 : 0;
    RestoreZoom(area, keepCentre ? ViewCentre(area) : point, zoom);
    // An unrestricted area allows the text tool; a restricted one needs the tool's bit in its menu
    // states. Either way it is enabled at 100 % only.
    const bool allowed = !area->menusRestricted || (area->menuStates[0][1] >> kTextTool & 1);
    EnableTool(area, kTextTool, allowed && zoom == kZoom100);
    FitFollowingCharts(area, 2);
}

void ZoomToFitPage(ChartArea* area) { SetEditorZoom(area, true, ViewCentre(area), ZoomToFit(area)); }

// Steps strictly past the present zoom, so one between two steps moves to its neighbour: 66.5 %
// goes in to 100 % and out to 50 %. At either end the last step is given again.
Fixed NextZoomStep(Fixed zoom, bool in) {
    if (in) {
        for (Fixed step : kZoomSteps)
            if (step > zoom) return step;
        return kZoomSteps[std::size(kZoomSteps) - 1];
    }
    // The index is unsigned, so it is tested before being lowered and the loop ends after entry 0.
    for (size_t i = std::size(kZoomSteps); i-- > 0;)
        if (kZoomSteps[i] < zoom) return kZoomSteps[i];
    return kZoomSteps[0];
}

void ClickZoomBox(ChartArea* area, Point point, uint16_t modifiers) {
    const Rect box = ZoomBoxRect(area);
    // Inverted while the mouse stays over it; let go elsewhere, nothing.
    if (!TbxPtInRect(point, &box) || !TrackInvertedPress(box)) return;
    const Fixed zoom = GetAreaZoom(area);
    // Shift fits the page and wins over Option, which zooms out; a plain click zooms in.
    const Fixed wanted = (modifiers & kShiftKey)    ? ZoomToFit(area)
                         : (modifiers & kOptionKey) ? NextZoomStep(zoom, false)
                                                    : NextZoomStep(zoom, true);
    // At the last step the wanted zoom equals the present one and nothing changes; the box is
    // drawn again in either case.
    if (wanted != zoom) SetEditorZoom(area, true, point, wanted);
    DrawZoomBox(area);
}

// --- The grid ---

namespace {

// The grid line nearest to a distance from the zero point; half a step
// goes to the smaller distance, toward the page's origin.
int32_t NearestGridLine(int32_t distance, int32_t step) {
    // The remainder of a negative number is negative in C++, so it is lifted into 0 to step - 1.
    // With a step of 10, 25 goes to 20 and 26 to 30, while -23 has a remainder of 7 and goes to
    // -20.
    int32_t below = distance % step;
    if (below < 0) below += step;
    return below * 2 <= step ? distance - below : distance - below + step;
}

} // namespace

void SnapPointToGrid(ChartArea* area, int32_t* h, int32_t* v) {
    const int32_t step = area->Get<int32_t>(kSetGridStep);
    // No step means no grid: the point stays as it is, and the remainder is not taken by zero.
    if (step <= 0) return;
    // Across from the zero point to the right, down from it downward.
    const int32_t zeroX = area->Get<int32_t>(kSetRulerZeroX), zeroY = area->Get<int32_t>(kSetRulerZeroY);
    *h = zeroX + NearestGridLine(*h - zeroX, step);
    *v = zeroY - NearestGridLine(zeroY - *v, step);
}

// The conversion for points that should follow the grid; ViewPointToUnitsPoint gives the exact
// position, whatever the option says.
UnitsPoint ViewPointToUnits(ChartArea* area, Point point) {
    UnitsPoint p = ViewPointToUnitsPoint(area, point);
    if (Option(area, kSetSnapToGrid)) SnapPointToGrid(area, &p.x, &p.y);
    return p;
}

// --- The tools ---

namespace {

// Draws one button from its state: the current tool inverted, a disabled one greyed, the current
// one not greyed even if disabled. The index is not checked, so callers keep it within 0 to 6.
void DrawTool(ChartArea* area, int16_t tool) {
    const Rect& r = area->toolRects[tool];
    TbxEraseRect(&r);
    TbxFrameRect(&r);
    // The tool's icon, or its number where none is found.
    Rect icon{int16_t(r.top + 2), int16_t(r.left + 2), int16_t(r.bottom - 2), int16_t(r.right - 2)};
    PlotIconById(0, int16_t(kChartResourceBase + tool), &icon);
    if (tool == area->Get<int8_t>(kSetCurrentTool)) TbxInvertRect(&icon);
    else if (!area->toolEnabled[tool]) {
        const Pattern grey{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
        PenState pen;
        TbxGetPenState(&pen);
        TbxPenPat(&grey);
        // In this mode the pattern's set pixels are cleared from the icon, so half of it goes and
        // the rest looks grey.
        TbxPenMode(kPatBic);
        TbxPaintRect(&icon);
        TbxSetPenState(&pen);
    }
}

} // namespace

// Draws in the current port, unlike SelectTool and EnableTool, which set the window's port
// themselves.
void DrawAllTools(ChartArea* area) {
    if (!Option(area, kSetToolButtons)) return;
    for (int16_t i = 0; i < 7; i++) DrawTool(area, i);
}

void SelectTool(ChartArea* area, int16_t tool) {
    if (tool < 0 || tool > 6) return;
    const int16_t old = area->Get<int8_t>(kSetCurrentTool);
    // Stored before drawing, because DrawTool reads it: the old button then comes out plain and
    // the new one inverted. With the buttons hidden the choice still counts.
    area->Put<int8_t>(kSetCurrentTool, int8_t(tool));
    if (!Option(area, kSetToolButtons)) return;
    InAreaWindow(area, [&] {
        if (old != tool && old >= 0 && old <= 6) DrawTool(area, old);
        DrawTool(area, tool);
    });
}

void EnableTool(ChartArea* area, int16_t tool, bool on) {
    if (tool < 0 || tool > 6) return;
    area->toolEnabled[tool] = on ? 1 : 0;
    if (Option(area, kSetToolButtons)) InAreaWindow(area, [&] { DrawTool(area, tool); });
}

// Gives the index of the enabled button under the point, or -1. A disabled button does not answer,
// so TrackMouseTips shows no tip for it either.
int16_t HitTool(const ChartArea* area, Point point) {
    if (!Option(area, kSetToolButtons)) return -1;
    for (int16_t i = 0; i < 7; i++)
        if (area->toolEnabled[i] && TbxPtInRect(point, &area->toolRects[i])) return i;
    return -1;
}

// --- Redrawing ---

void UpdateAreaRegion(ChartArea* area, const Rect* rect) {
    Rect part;
    // Work is limited to the part of the view inside rect; the rulers are looked at separately
    // below, since they lie outside the view.
    if (TbxSectRect(rect, &area->viewRect, &part)) {
        Handle clip;
        SaveClipRegion(&clip);
        // The clip stays on the erased part until the selection handles are done, so nothing
        // outside it is drawn twice.
        TbxClipRect(&part);
        TbxEraseRect(&part);
        if (Option(area, kSetPageFrameShown)) {
            UnitsRect page;
            std::memcpy(&page, area->settings + kSetPageRect, sizeof page);
            Rect frame;
            UnitsRectToViewRect(area, &page, &frame);
            TbxFrameRect(&frame);
        }
        UnitsRect units;
        ViewRectToUnitsRect(area, &part, &units);
        // Drawn from back to front: page frame, objects, the text being edited over them, and the
        // selection handles on top.
        DrawObjectsInRect(area, &units, area->objectList);
        if (area->editedText) DrawDrawingObject(area, area->editedText);
        ToggleSelectionHandles(area);
        RestoreClipRegion(clip);
    }
    // A ruler that rect touches is drawn whole, with the clip DrawRuler sets for itself, so the
    // view's clip has to be restored by now.
    const Rect hr = HorizontalRulerRect(area), vr = VerticalRulerRect(area);
    if (Option(area, kSetHRuler) && TbxSectRect(rect, &hr, &part)) DrawHorizontalRuler(area, &hr);
    if (Option(area, kSetVRuler) && TbxSectRect(rect, &vr, &part)) DrawVerticalRuler(area, &vr);
}

// --- Tips ---

void TrackMouseTips(ChartArea* area, Point point) {
    // Called as the mouse moves or rests. tipRect is the region the present tip belongs to: inside
    // it the call just waits to show the tip, outside it the tip, its region and the status text
    // are chosen anew.
    const uint32_t now = TbxTickCount();
    if (TbxPtInRect(point, &area->tipRect)) {
        // Shown once, after 20 ticks or a third of a second in the region, and not when there is
        // no text. The unsigned difference stays right when the tick count wraps round.
        if (!area->tipShown && area->tipText[0] && now - area->tipEnteredAt >= 20) {
            Rect screen = area->tipRect;
            InAreaWindow(area, [&] {
                // A Rect is two Points in a row, top left and bottom right, so each corner is
                // converted to screen coordinates in place.
                TbxLocalToGlobal(reinterpret_cast<Point*>(&screen.top));
                TbxLocalToGlobal(reinterpret_cast<Point*>(&screen.bottom));
            });
            HostShowToolTip(area->tipText, &screen);
            area->tipShown = 1;
        }
        return;
    }
    area->tipEnteredAt = now;
    area->tipShown = 0;
    area->tipChart = 0;
    uint8_t status[256] = {0};
    area->tipText[0] = 0;
    const int16_t tool = ToolRowShown(area) ? HitTool(area, point) : -1;
    if (tool >= 0) {
        // The strings lie in pairs, tip then status: tool 0 has 26 and 27, tool 6 has 38 and 39.
        TbxGetIndString(area->tipText, kChartResourceBase + 12, int16_t(2 * tool + 26));
        TbxGetIndString(status, kChartResourceBase + 12, int16_t(2 * tool + 27));
        area->tipRect = area->toolRects[tool];
    } else if (Option(area, kSetInfoBox) && TbxPtInRect(point, &area->infoBoxRect)) {
        const Handle single = GetSingleSelectedObject(area, false);
        // The info box has one pair for a single selected chart, 24 and 25, and another for
        // anything else, 22 and 23.
        const int16_t first = single && ObjectKind(single) == kObjectChart ? 24 : 22;
        TbxGetIndString(area->tipText, kChartResourceBase + 12, first);
        TbxGetIndString(status, kChartResourceBase + 12, int16_t(first + 1));
        area->tipRect = area->infoBoxRect;
    } else if (ChartTipAtPoint(area, point, area->tipText, &area->tipRect, &area->tipChart)) {
        // The chart's part under the point gave the tip.
    } else {
        // Nothing here gives a tip. The region is just 2 pixels square, so the next small move
        // starts a new search.
        area->tipRect = Rect{point.v, point.h, int16_t(point.v + 2), int16_t(point.h + 2)};
    }
    // The length byte is compared too, so a shorter or empty text counts as a change. Leaving a
    // button clears its status text, and an unchanged text is not drawn again.
    if (std::memcmp(status, area->statusText, size_t(status[0]) + 1) != 0)
        InAreaWindow(area, [&] { ShowStatusText(area, status); });
}
