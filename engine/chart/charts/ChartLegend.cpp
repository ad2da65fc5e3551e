/*
 * Measures, places and draws the box of key squares and series names. The stored rectangle is
 * relative to the plot, so the methods shift it into chart space to work on it and shift it back
 * to store it. Measuring comes first and stores the size the entries take from the top-left
 * corner. Placing then moves the box and keeps that size, and drawing lays the entries out again
 * from the stored rectangle.
 */
#include "engine/chart/charts/ChartLegend.h"

#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/drawing/Units.h"
#include "platform/toolbox/Devices.h"

#include <algorithm>

namespace {

// The distances from key to name, from one entry to the next in a row and in a column, and from
// the legend to the rectangle it is placed around.
constexpr int16_t kKeyGap = 8;
constexpr int16_t kRowGap = 14;
constexpr int16_t kColumnGap = 6;
constexpr int16_t kLegendSpace = 5;

Handle NameOf(Handle entries, int16_t i) {
    Handle name;
    std::memcpy(&name, ChartListEntry(entries, kLegendEntrySize, i) + kLegendEntryName, 4);
    return name;
}

// An entry without a name takes no width. A long text counts up to 32767 bytes, the most the
// 16-bit length holds.
int16_t NameWidth(Handle name) {
    if (!name) return 0;
    return TbxTextWidth(TbxDeref(name), 0, int16_t(std::min<int32_t>(TbxGetHandleSize(name), 32767)));
}

// The legend rectangle in the chart's space.
Rect AbsoluteLegend(Handle chart) {
    Rect r = ChartGet<Rect>(chart, kChLegendRect);
    const Rect plot = ChartGet<Rect>(chart, kChPlot);
    TbxOffsetRect(&r, plot.left, plot.top);
    return r;
}

void StoreLegend(Handle chart, Rect r) {
    const Rect plot = ChartGet<Rect>(chart, kChPlot);
    TbxOffsetRect(&r, int16_t(-plot.left), int16_t(-plot.top));
    ChartPut<Rect>(chart, kChLegendRect, r);
}

} // namespace

void LayOutLegendEntries(ChartArea*, Handle chart, std::vector<LegendSlot>* slots) {
    slots->clear();
    const uint8_t* b = ChartBytes(chart);
    // The style goes on the port first, because the ascent and the name widths below are measured
    // in the port's current font.
    SetChartTextStyle(b + kChLegendText);
    FontInfo info;
    TbxGetFontInfo(&info);
    const int16_t k = info.ascent;
    ChartPut<int16_t>(chart, kChLegendKeySize, k);
    const Rect legend = AbsoluteLegend(chart);
    const int16_t marginH = ChartGet<int16_t>(chart, kChLegendMarginH), marginV = ChartGet<int16_t>(chart, kChLegendMarginV);
    const bool column = b[kChLegendColumn] != 0, keyRight = b[kChLegendKeyStyle] != 0;
    const Handle entries = ChartHandleAt(chart, kChLegendEntries);
    const int16_t n = ChartListCount(entries);
    int16_t h = int16_t(legend.left + marginH), v = int16_t(legend.top + marginV);
    for (int16_t step = 0; step < n; step++) {
        const int16_t i = b[kChLegendOrder] ? int16_t(n - step) : int16_t(step + 1);
        const int16_t t = NameWidth(NameOf(entries, i));
        // In a row with ascent 9, a name 30 wide and h at 105, the key takes 105 to 114, the name
        // starts at 122 and the next entry at 105 + 47 + 14 = 166.
        const int16_t width = int16_t(t + k + kKeyGap);
        LegendSlot slot{i, {}, {}, t};
        int16_t keyLeft = h, nameLeft = int16_t(h + k + kKeyGap);
        // With the key on the right, a name in a row starts at h itself. In a column the keys line
        // up at the right margin and the names end 8 before them.
        if (keyRight) {
            keyLeft = column ? int16_t(legend.right - marginH - k) : int16_t(h + t + kKeyGap);
            nameLeft = int16_t(keyLeft - kKeyGap - t);
        }
        slot.key = Rect{v, keyLeft, int16_t(v + k), int16_t(keyLeft + k)};
        // The key is as tall as the ascent, so its bottom edge is also the name's baseline.
        slot.name = Point{int16_t(v + k), nameLeft};
        slots->push_back(slot);
        if (column) v = int16_t(v + k + kColumnGap);
        else h = int16_t(h + width + kRowGap);
    }
}

void DrawOrMeasureLegend(ChartArea* area, bool draw, Handle chart) {
    const uint8_t* b = ChartBytes(chart);
    Rect legend = AbsoluteLegend(chart);
    if (draw) {
        FillRectWithFill(area, &legend, b + kChLegendBackground);
        FrameRectWithLineStyle(area, &legend, b + kChLegendFrame);
    } else {
        // The emptied rectangle is stored before the layout, which reads it from the record; the
        // top-left corner is what stays.
        legend.right = legend.left;
        legend.bottom = legend.top;
        StoreLegend(chart, legend);
    }
    std::vector<LegendSlot> slots;
    LayOutLegendEntries(area, chart, &slots);
    const Handle entries = ChartHandleAt(chart, kChLegendEntries);
    int16_t right = legend.left, bottom = legend.top;
    for (const LegendSlot& slot : slots) {
        right = std::max<int16_t>(right, std::max(slot.key.right, int16_t(slot.name.h + slot.width)));
        bottom = std::max(bottom, slot.key.bottom);
        if (!draw) continue;
        FillRectWithFill(area, &slot.key, ChartListEntry(entries, kLegendEntrySize, slot.entry));
        uint8_t pen[kPenSpecSize];
        DefaultLineStyle(pen);
        FrameRectWithLineStyle(area, &slot.key, pen);
        if (const Handle name = NameOf(entries, slot.entry)) {
            SetChartTextStyle(b + kChLegendText);
            TbxMoveTo(slot.name.h, slot.name.v);
            TbxDrawText(TbxDeref(name), 0, int16_t(std::min<int32_t>(TbxGetHandleSize(name), 32767)));
        }
    }
    if (!draw) {
        const int16_t marginH = ChartGet<int16_t>(chart, kChLegendMarginH);
        const int16_t marginV = ChartGet<int16_t>(chart, kChLegendMarginV);
        legend.right = int16_t(right + marginH);
        legend.bottom = int16_t(bottom + marginV);
        StoreLegend(chart, legend);
    }
}

// Moves the measured legend without resizing it. Codes without a case keep the stored coordinate,
// which is how a legend moved by hand stays put. Around a rectangle from 100 to 300, a legend 60
// wide gets its left edge at 35, 170 or 305 for position 1, 2 or 3.
void PlaceLegend(ChartArea*, const Rect* around, Handle chart) {
    const uint8_t* b = ChartBytes(chart);
    Rect r = AbsoluteLegend(chart);
    const int16_t w = int16_t(r.right - r.left), h = int16_t(r.bottom - r.top);
    switch (b[kChLegendPosition]) {
    case 1: r.left = int16_t(around->left - kLegendSpace - w); break;
    case 2: r.left = int16_t((around->left + around->right - w) / 2); break;
    case 3: r.left = int16_t(around->right + kLegendSpace); break;
    default: break;
    }
    switch (b[kChLegendPlace]) {
    case 1: r.top = int16_t(around->top - kLegendSpace - h); break;
    case 2: r.top = around->top; break;
    case 3: r.top = int16_t((around->top + around->bottom - h) / 2); break;
    case 4: r.top = int16_t(around->bottom - h); break;
    case 5: r.top = int16_t(around->bottom + kLegendSpace); break;
    default: break;
    }
    r.right = int16_t(r.left + w);
    r.bottom = int16_t(r.top + h);
    StoreLegend(chart, r);
}

// Room is needed just for the codes that put the legend outside the rectangle: 60 wide with an
// allowance of 1 asks for 66. The stored rectangle serves unshifted, since its size alone counts.
void LegendRoom(ChartArea* area, int16_t* horizontal, int16_t* vertical, Handle chart) {
    const uint8_t* b = ChartBytes(chart);
    const Rect r = ChartGet<Rect>(chart, kChLegendRect);
    const int16_t allowance = FramePenAllowance(area, b + kChLegendFrame);
    const uint8_t position = b[kChLegendPosition], place = b[kChLegendPlace];
    *horizontal = position == 1 || position == 3 ? int16_t(allowance + (r.right - r.left) + kLegendSpace) : int16_t(0);
    *vertical = place == 1 || place == 5 ? int16_t(allowance + (r.bottom - r.top) + kLegendSpace) : int16_t(0);
}

void DrawLegendHandles(ChartArea*, Handle chart) {
    const Rect r = AbsoluteLegend(chart);
    const int16_t midH = int16_t((r.left + r.right) / 2), midV = int16_t((r.top + r.bottom) / 2);
    const Point marks[8] = {{r.top, r.left},    {r.top, midH},    {r.top, r.right},    {midV, r.right},
                            {r.bottom, r.right}, {r.bottom, midH}, {r.bottom, r.left}, {midV, r.left}};
    for (const Point& p : marks) {
        // A mark covers 7 by 7 pixels with the point in the middle, as the right and bottom edges
        // are not painted.
        const Rect mark{int16_t(p.v - 3), int16_t(p.h - 3), int16_t(p.v + 4), int16_t(p.h + 4)};
        TbxPaintRect(&mark);
    }
}

bool PointInLegend(ChartArea*, Point point, Handle chart) {
    const Rect r = AbsoluteLegend(chart);
    return TbxPtInRect(point, &r);
}

// Half the pen lies outside the rectangle: 3 points give 2, 5 give 3. A hidden frame still counts
// as 1.
int16_t FramePenAllowance(ChartArea*, const uint8_t* frame) {
    if (frame[kPaintMode] == 0) return 1;
    int16_t width;
    std::memcpy(&width, frame + kPenWidth, 2);
    const int32_t points = UnitsToPoints(width);
    return points > 2 ? int16_t((points - 1) / 2 + 1) : int16_t(1);
}

void InflateByFramePen(ChartArea* area, const Rect* rect, Rect* out, const uint8_t* frame) {
    *out = *rect;
    // An empty rectangle is copied as it is, so that growing it does not make it visible.
    if (TbxEmptyRect(rect)) return;
    const int16_t a = FramePenAllowance(area, frame);
    TbxInsetRect(out, int16_t(-a), int16_t(-a));
}
