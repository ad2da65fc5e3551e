#include "engine/chart/drawing/AreaView.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/tools/editors/Placeholders.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Option(const ChartArea* area, int32_t option) { return area->settings[option] != 0; }
bool ToolRowShown(const ChartArea* area) { return Option(area, kSetToolButtons) || Option(area, kSetInfoBox); }

Rect GetRect(const ChartArea* area, int32_t offset) {
    Rect r;
    std::memcpy(&r, area->settings + offset, sizeof r);
    return r;
}
void PutRect(ChartArea* area, int32_t offset, const Rect& r) { std::memcpy(area->settings + offset, &r, sizeof r); }

int16_t BarWidth(const ChartArea* area) { return area->scrollBarWidth ? area->scrollBarWidth : 16; }

} // namespace

void ComputeVisibleRect(ChartArea* area) {
    Rect r = area->layoutRect;
    if (area->kind != kAreaOffscreen) {
        const int16_t w = BarWidth(area);
        if (Option(area, kSetHScrollBar)) r.bottom = int16_t(r.bottom - (w - 1));
        if (Option(area, kSetVScrollBar)) r.right = int16_t(r.right - (w - 1));
        if (Option(area, kSetVRuler)) r.left = int16_t(r.left + kVerticalRulerWidth);
        if (ToolRowShown(area)) r.top = int16_t(r.top + kAreaToolRowHeight);
        if (Option(area, kSetHRuler)) r.top = int16_t(r.top + kHorizontalRulerHeight);
    }
    area->viewRect = r;
}

void ComputeRulerRects(ChartArea* area) {
    const Rect& v = area->viewRect;
    const int16_t top = int16_t(area->layoutRect.top + (ToolRowShown(area) ? kAreaToolRowHeight : 0));
    const Rect h{top, v.left, int16_t(top + kHorizontalRulerHeight), v.right};
    const Rect vr{v.top, area->layoutRect.left, v.bottom, int16_t(area->layoutRect.left + kVerticalRulerWidth)};
    PutRect(area, kSetHRulerRect, h);
    PutRect(area, kSetVRulerRect, vr);
    PutRect(area, kSetRulerCorner, Rect{h.top, vr.left, h.bottom, vr.right});
}

Rect HorizontalRulerRect(const ChartArea* area) { return GetRect(area, kSetHRulerRect); }
Rect VerticalRulerRect(const ChartArea* area) { return GetRect(area, kSetVRulerRect); }

void LayoutToolButtons(ChartArea* area) {
    const Rect& w = area->layoutRect;
    const int16_t top = w.top;
    area->infoBoxRect = Option(area, kSetInfoBox) ? Rect{top, w.left, int16_t(top + kAreaToolRowHeight),
                                                          int16_t(w.left + kInfoBoxWidth)}
                                                   : Rect{top, w.left, top, w.left};
    int16_t x = Option(area, kSetInfoBox) ? int16_t(w.left + kInfoBoxWidth) : w.left;
    for (int i = 0; i < 7; i++) {
        if (i < 2) x = int16_t(x + 6);
        area->toolRects[i] = Rect{int16_t(top + 3), x, int16_t(top + 3 + kToolButtonSize), int16_t(x + kToolButtonSize)};
        x = int16_t(x + kToolButtonSize);
    }
}

Rect StatusTextRect(const ChartArea* area) {
    const Rect& w = area->layoutRect;
    const int16_t from = Option(area, kSetToolButtons) ? area->toolRects[6].right : area->infoBoxRect.right;
    return Rect{int16_t(w.top + 3), int16_t(from + 10), int16_t(w.top + 3 + kToolButtonSize), int16_t(w.right - 5)};
}

Rect ZoomBoxRect(const ChartArea* area) {
    const Rect& w = area->layoutRect;
    const int16_t bar = BarWidth(area);
    return Rect{int16_t(w.bottom - bar), w.left, w.bottom, int16_t(w.left + kZoomBoxWidth)};
}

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

void RelayoutAreaView(ChartArea* area) {
    ComputeVisibleRect(area);
    ComputeRulerRects(area);
    LayoutToolButtons(area);
    PositionScrollBars(area);
}

void SetViewOption(ChartArea* area, int32_t option, bool on) {
    area->settings[option] = on ? 1 : 0;
    if (option == kSetHScrollBar) area->settings[kSetVScrollBar] = area->settings[kSetHScrollBar];
    if (option == kSetHRuler) area->settings[kSetVRuler] = area->settings[kSetHRuler];
    if (area->editorWindow) {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(area->editorWindow);
        TbxInvalRect(&area->layoutRect);
        TbxSetPort(saved);
    }
    RelayoutAreaView(area);
}

// --- Scrolling and zoom ---

void ScrollAreaBy(ChartArea* area, int16_t* dh, int16_t* dv) {
    *dh = std::clamp<int16_t>(*dh, -kLargestScroll, kLargestScroll);
    *dv = std::clamp<int16_t>(*dv, -kLargestScroll, kLargestScroll);
    if (*dh == 0 && *dv == 0) return;
    int16_t h, v;
    GetViewOrigin(area, &h, &v);
    SetViewOrigin(area, int16_t(h - *dh), int16_t(v - *dv));
    if (GrafPtr window = area->editorWindow ? area->editorWindow : area->formPort) {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(window);
        TbxInvalRect(&area->viewRect);
        TbxSetPort(saved);
    }
}

Fixed ZoomToFit(ChartArea* area) {
    const int32_t margin = 1152; // 1.125 points
    const int32_t pageW = area->Get<int32_t>(kSetPageWidth) + margin, pageH = area->Get<int32_t>(kSetPageHeight) + margin;
    const int32_t viewW = (area->viewRect.right - area->viewRect.left) * 1024;
    const int32_t viewH = (area->viewRect.bottom - area->viewRect.top) * 1024;
    if (pageW <= viewW && pageH <= viewH) return kZoom100;
    return std::min(TbxFixDiv(viewW, pageW), TbxFixDiv(viewH, pageH));
}

namespace {

constexpr int32_t kScrollEntry = 12;

int16_t ScrollEntryCount(Handle list) {
    int16_t n = 0;
    if (list) std::memcpy(&n, TbxDeref(list), 2);
    return n;
}

struct ScrollEntryValue {
    int32_t zoom, x, y;
};
ScrollEntryValue GetScrollEntry(Handle list, int16_t i) {
    ScrollEntryValue e;
    std::memcpy(&e, TbxDeref(list) + 2 + i * kScrollEntry, sizeof e);
    return e;
}
void PutScrollEntry(Handle list, int16_t i, const ScrollEntryValue& e) {
    std::memcpy(TbxDeref(list) + 2 + i * kScrollEntry, &e, sizeof e);
}

} // namespace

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
    if (n >= kRememberedZooms || SetChartHandleSize(list, 2 + (n + 1) * kScrollEntry) != noErr) return false;
    PutScrollEntry(list, n, ScrollEntryValue{zoom, x, y});
    const int16_t count = int16_t(n + 1);
    std::memcpy(TbxDeref(list), &count, 2);
    return true;
}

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

int32_t GetAreaOriginH(const ChartArea* area) {
    int16_t h, v;
    GetViewOrigin(area, &h, &v);
    return area->Get<int32_t>(kSetPageRect + 4) + ViewLengthToUnits(area, h);
}

int32_t GetAreaOriginV(const ChartArea* area) {
    int16_t h, v;
    GetViewOrigin(area, &h, &v);
    return area->Get<int32_t>(kSetPageRect) - ViewLengthToUnits(area, v);
}

// --- Zoom box, status text, rulers, tool row ---

void ZoomBoxText(Fixed zoom, uint8_t* text) {
    const int64_t tenths = (int64_t(zoom) * 1000 + 32768) >> 16;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%lld", static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
    std::string s = buffer;
    if (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    text[0] = uint8_t(s.size());
    std::memcpy(text + 1, s.data(), s.size());
}

namespace {

// Text centred (or left-aligned) in a box, clipped to it.
void DrawBoxText(const Rect& box, const uint8_t* text, bool centred) {
    FontInfo info;
    TbxGetFontInfo(&info);
    const int16_t width = TbxStringWidth(text);
    const int16_t h = centred ? int16_t((box.left + box.right - width) / 2) : int16_t(box.left + 3);
    const int16_t v = int16_t((box.top + box.bottom + info.ascent - info.descent) / 2);
    Handle clip;
    SaveClipRegion(&clip);
    TbxClipRect(&box);
    TbxMoveTo(h, v);
    TbxDrawString(text);
    RestoreClipRegion(clip);
}

} // namespace

void DrawZoomBox(ChartArea* area) {
    const Rect box = ZoomBoxRect(area);
    TextState saved;
    SaveTextState(&saved);
    const ChartGlobals* chart = ChartState();
    TbxTextFont(chart ? chart->appFont : 1);
    TbxTextSize(9);
    TbxTextFace(0);
    TbxEraseRect(&box);
    TbxFrameRect(&box);
    uint8_t text[32];
    ZoomBoxText(GetAreaZoom(area), text);
    DrawBoxText(box, text, true);
    RestoreTextState(&saved);
}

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
    while (n >= 2 && n % 2 == 0) {
        const int32_t mid = int32_t((int64_t(lo) + hi) >> 1);
        if (std::abs(UnitsToViewLength(area, mid - lo)) < 3) return;
        tick(mid, level == 1 ? 8 : level == 2 ? 5 : 2);
        level++;
        n = int16_t(n / 2);
        Subdivide(area, horizontal, r, lo, mid, n, level);
        lo = mid;
    }
    if (n >= 2) {
        const int32_t step = (hi - lo) / n;
        if (std::abs(UnitsToViewLength(area, step)) < 3) return;
        for (int16_t k = 1; k < n; k++) tick(lo + k * step, 2);
    }
}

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
    if (spacing > 0) {
        // Units run left to right along x, downward (decreasing) along y.
        const int32_t origin = horizontal ? GetAreaOriginH(area) : GetAreaOriginV(area);
        const int32_t from = horizontal ? ViewHToUnitsX(area, rect->left) - 18432 : ViewVToUnitsY(area, rect->top) + 18432;
        const int32_t to = horizontal ? ViewHToUnitsX(area, rect->right) + 18432 : ViewVToUnitsY(area, rect->bottom) - 18432;
        const int32_t step = horizontal ? spacing : -spacing;
        int64_t k = (int64_t(from) - origin) / step;
        for (int64_t at = origin + k * step; horizontal ? at <= to : at >= to; at += step, k++) {
            const int32_t label = int32_t(k * labelStep);
            uint8_t digits[16];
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

void DrawToolRow(ChartArea* area) {
    if (!ToolRowShown(area)) return;
    const Rect& w = area->layoutRect;
    const Rect band{w.top, w.left, int16_t(w.top + kAreaToolRowHeight), w.right};
    TbxEraseRect(&band);
    TbxMoveTo(band.left, int16_t(band.bottom - 1));
    TbxLineTo(int16_t(band.right - 1), int16_t(band.bottom - 1));
    if (Option(area, kSetInfoBox)) {
        const Rect button{int16_t(w.top + 3), int16_t(w.left + 3), int16_t(w.top + 24), int16_t(w.left + 35)};
        TbxFrameRect(&button);
    }
    if (Option(area, kSetToolButtons)) {
        const int8_t current = area->Get<int8_t>(kSetCurrentTool);
        for (int i = 0; i < 7; i++) {
            const Rect& r = area->toolRects[i];
            TbxFrameRect(&r);
            // The tool's icon, or its number where none is found.
            Rect icon{int16_t(r.top + 2), int16_t(r.left + 2), int16_t(r.bottom - 2), int16_t(r.right - 2)};
            PlotIconById(0, int16_t(14500 + i), &icon);
            if (i == current) TbxInvertRect(&icon);
        }
    }
    DrawStatusText(area);
}

namespace {

// One mark: a dotted line across the ruler (and on as a guide line through
// the visible page), only where it lies strictly inside the ruler.
void DrawRulerMark(ChartArea* area, bool horizontal, int16_t at, bool mark, bool guide) {
    if (at == kNoRulerMark || (!mark && !guide)) return;
    const Rect ruler = horizontal ? HorizontalRulerRect(area) : VerticalRulerRect(area);
    if (horizontal ? (at <= ruler.left || at >= ruler.right) : (at <= ruler.top || at >= ruler.bottom)) return;
    PenState pen;
    TbxGetPenState(&pen);
    TbxPenNormal();
    TbxPenMode(kPatXor);
    Pattern dotted;
    TbxStuffHex(dotted.pat, reinterpret_cast<const uint8_t*>(horizontal ? "\x10" "FF00FF00FF00FF00"
                                                                        : "\x10" "AAAAAAAAAAAAAAAA"));
    TbxPenPat(&dotted);
    Handle clip;
    SaveClipRegion(&clip);
    TbxClipRect(&area->layoutRect);
    const Rect& page = area->viewRect;
    if (horizontal) {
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
