#include "engine/chart/charts/ChartPlot.h"

#include "engine/chart/charts/ChartDates.h"
#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartLegend.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartScaling.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kLongestRun = 10000; // values along one axis at the most

Rect Plot(Handle chart) { return ChartGet<Rect>(chart, kChPlot); }
bool Reversed(const uint8_t* line) { return line[kAxisLineReversed] != 0; }

Rect RectAt(const uint8_t* at) {
    Rect r;
    std::memcpy(&r, at, sizeof r);
    return r;
}
void PutRectAt(uint8_t* at, const Rect& r) { std::memcpy(at, &r, sizeof r); }

int16_t LineHeight() {
    FontInfo info;
    TbxGetFontInfo(&info);
    return int16_t(info.ascent + info.descent);
}

// A typed value's text in the block's number format, into a string.
bool FormattedText(ChartArea* area, const uint8_t* block, const HostValue& value, uint8_t* text) {
    uint8_t format[kNumberFormatSize];
    std::memcpy(format, block + kAxisLabelFormat, sizeof format);
    Handle h = FormatChartValue(area, format, &value);
    text[0] = 0;
    if (!h) return false;
    text[0] = uint8_t(std::min<int32_t>(TbxGetHandleSize(h), 255));
    std::memcpy(text + 1, TbxDeref(h), text[0]);
    DisposeChartHandle(h);
    return true;
}

HostValue RealValue(double v) {
    HostValue value{};
    value.kind = kValueReal;
    std::memcpy(value.value, &v, 8);
    return value;
}

HostValue DateValue(int32_t day) {
    HostValue value{};
    value.kind = kValueDate;
    int16_t d[3];
    DateOfDayNumber(day, &d[0], &d[1], &d[2]);
    std::memcpy(value.value, d, 6);
    return value;
}
int32_t CategoryCount(Handle chart) { return SeriesEntryCount(ChartHandleAt(chart, kChCategories)); }


// After drawing with a wide pen into a recorded picture.
void EndPen(ChartArea* area) {
    if (area->chartRecording) {
        EmitLineWidthComment(area, 1, 1);
        TbxPenSize(1, 1);
    }
}

// A tick mark across an axis line at c with pen width w; upright: across
// horizontally at row at; lying: across vertically at column at.
void Tick(ChartArea* area, bool upright, int16_t style, int16_t c, int16_t w, int16_t at) {
    int16_t from, to;
    switch (style) {
    case 1: from = c, to = int16_t(c + w + 3); break;
    case 2: from = int16_t(c - w - 3), to = c; break;
    case 3: from = int16_t(c - 3), to = int16_t(c + w + 2); break;
    default: return;
    }
    if (upright) {
        MoveToCentered(area, from, at);
        LineToCentered(area, to, at);
    } else {
        // Inside is up from a lying axis.
        MoveToCentered(area, at, int16_t(2 * c - from));
        LineToCentered(area, at, int16_t(2 * c - to));
    }
}

int16_t PenWidthPixels(const uint8_t* pen) {
    int16_t width;
    std::memcpy(&width, pen + kPenWidth, 2);
    return int16_t(std::max<int32_t>(1, UnitsToPoints(width)));
}

int16_t ValuePosition(Handle chart, double value, bool lying) {
    const Rect p = Plot(chart);
    const double scaled = (value - ChartReal(chart, kChAxisMinimum)) * ChartReal(chart, kChValueAxisScale);
    const int32_t px = int32_t(std::clamp(scaled, -30000.0, 30000.0));
    const bool reversed = Reversed(AxisLineBlock(chart, 1));
    if (lying) return int16_t(reversed ? p.right - px : p.left + px);
    return int16_t(reversed ? p.top + px : p.bottom - px);
}

// A plot is upright (the value axis standing on the left) or lying (the
// value axis along the bottom, the categories up the left side); the
// lying variant is the upright one with the coordinates exchanged.
bool Lying(ChartArea* area, Handle chart) {
    int32_t lying = 0;
    SendChartTypeMessage(area, kChartOrientation, 0, &lying, chart);
    return lying == 1;
}

// The value axis' extent on the plot: [lo, hi] along it.
void ValueExtent(const Rect& p, bool lying, int16_t* lo, int16_t* hi) {
    *lo = lying ? p.left : p.top;
    *hi = lying ? p.right : p.bottom;
}

// The values along the value axis stepping by a unit from the minimum
// (dates by the unit's count and kind), each with its pixel, until one
// leaves the plot.
template <typename Visit> void EachValue(Handle chart, bool major, bool lying, Visit visit) {
    const Rect p = Plot(chart);
    int16_t lo, hi;
    ValueExtent(p, lying, &lo, &hi);
    const uint8_t scale = ChartBytes(chart)[kChValueScale];
    const double first = ChartReal(chart, kChAxisMinimum), last = ChartReal(chart, kChAxisMaximum);
    const double unit = ChartReal(chart, major ? kChMajorUnit : kChMinorUnit);
    const int16_t kind = ChartGet<int16_t>(chart, major ? kChMajorKind : kChMinorKind);
    if (scale == 1) {
        // Decades, and within them log10 of 2 to 9 for the minor lines.
        for (double d = first; d <= last + 1e-9; d += 1) {
            for (int k = 1; k <= (major ? 1 : 9); k++) {
                const double v = d + std::log10(double(k));
                if (v > last + 1e-9) break;
                if (!visit(v, ValuePosition(chart, v, lying))) return;
            }
        }
        return;
    }
    if (unit <= 0) return;
    double v = first;
    for (int n = 0; n < kLongestRun; n++) {
        const int16_t at = ValuePosition(chart, v, lying);
        if (at < lo || at > hi) return;
        if (!visit(v, at)) return;
        v = scale == 2 ? AddDateStep(int32_t(v), kind, int32_t(unit)) : v + unit;
    }
}

// The division points of the category extent (the plot's width, or its
// height when lying) into n parts.
template <typename Visit> void EachDivision(const Rect& p, int32_t n, bool lying, Visit visit) {
    if (n <= 0) return;
    const int16_t from = lying ? p.top : p.left, to = lying ? p.bottom : p.right;
    const Fixed step = TbxFixDiv(to - from, n);
    for (int32_t k = 0; k <= n; k++) visit(int16_t(from + RoundFixedForGrid(Fixed(int64_t(step) * k))));
}

} // namespace

uint8_t* AxisLineBlock(Handle chart, int16_t axis) { return ChartBytes(chart) + kChAxisLines2D + axis * kAxisLineSize; }
uint8_t* GridBlock(Handle chart, int16_t axis) { return ChartBytes(chart) + kChGrids2D + axis * kGridSize; }
uint8_t* AxisLabelBlock(Handle chart, int16_t axis) { return ChartBytes(chart) + kChAxisLabels2D + axis * kAxisLabelSize; }
uint8_t* AxisTitleBlock(Handle chart, int16_t axis) { return ChartBytes(chart) + kChAxisTitles2D + axis * kAxisTitleSize; }

int16_t ValuePositionVertical(Handle chart, double value) { return ValuePosition(chart, value, false); }
int16_t ValuePositionHorizontal(Handle chart, double value) { return ValuePosition(chart, value, true); }

bool CategoryLabelShown(int32_t i, int32_t m, int32_t t) {
    if (t <= 1 || i == m) return true;
    return (i - 1) % t == 0 && m - i > t / 2;
}

namespace {

void UniteInto(Rect* labels, const Rect& r) {
    if (!labels) return;
    if (TbxEmptyRect(labels)) *labels = r;
    else TbxUnionRect(labels, &r, labels);
}

void ValueLabels(ChartArea* area, bool draw, bool* overlap, Rect* labels, Handle chart, bool lying) {
    const uint8_t* block = AxisLabelBlock(chart, 1);
    if (block[kAxisLabelPosition] == 0) return;
    SetChartTextStyle(block + kAxisLabelStyle);
    const int16_t lineHeight = LineHeight();
    const Rect reference = RectAt(block + kAxisLabelRect);
    const uint8_t scale = ChartBytes(chart)[kChValueScale];
    const bool automatic = ChartBytes(chart)[kChAutoMinimum + 3] != 0;
    Rect previous{0, 0, 0, 0};
    int count = 0;
    EachValue(chart, true, lying, [&](double v, int16_t at) {
        const HostValue value = scale == 2 ? DateValue(int32_t(v)) : RealValue(scale == 1 ? std::pow(10.0, v) : v);
        uint8_t text[256];
        if (!FormattedText(area, block, value, text) || text[0] == 0) return true;
        Rect ref = reference;
        // Staggered: every second label one line lower.
        if (lying && block[kAxisLabelOrientation] == 4 && count++ % 2 == 1) TbxOffsetRect(&ref, 0, lineHeight);
        const Rect r = DrawAxisLabelText(area, draw, block, &ref, int16_t(reference.right - reference.left),
                                         lying ? &at : nullptr, lying ? nullptr : &at, lineHeight, text + 1, text[0]);
        if (TbxEmptyRect(&r)) return true;
        UniteInto(labels, r);
        Rect meet;
        if (overlap && !TbxEmptyRect(&previous) && TbxSectRect(&previous, &r, &meet)) {
            *overlap = true;
            if (automatic) return false;
        }
        previous = r;
        return true;
    });
}

int16_t CategoryLabels(ChartArea* area, bool draw, Rect* labels, Handle chart, bool lying) {
    const uint8_t* block = AxisLabelBlock(chart, 0);
    if (block[kAxisLabelPosition] == 0) return 1;
    const int32_t m = CategoryCount(chart);
    if (m <= 0) return 1;
    SetChartTextStyle(block + kAxisLabelStyle);
    const int16_t lineHeight = LineHeight();
    const Rect p = Plot(chart), reference = RectAt(block + kAxisLabelRect);
    const bool onTicks = ChartBytes(chart)[kChCategoriesOnTicks] != 0;
    const bool reversed = Reversed(AxisLineBlock(chart, 0));
    const int32_t extent = lying ? p.bottom - p.top : p.right - p.left;
    const Fixed w = TbxFixDiv(extent, onTicks && m > 1 ? m - 1 : m);
    // Upright plots run left to right (reversed: right to left); lying ones
    // from the bottom up (reversed: top down).
    const bool backward = lying ? !reversed : reversed;
    const int16_t origin = lying ? (reversed ? p.top : p.bottom) : (reversed ? p.right : p.left);
    Fixed start = Fixed(uint32_t(origin) << 16);
    if (!lying && block[kAxisLabelPosition] == 1) start += Fixed(uint32_t(ChartGet<int16_t>(chart, kChDepthH)) << 16);
    if (lying && block[kAxisLabelPosition] == 2) start += Fixed(uint32_t(ChartGet<int16_t>(chart, kChDepthV)) << 16);
    if (!onTicks) start += backward ? -w / 2 : w / 2;
    const bool automatic = ChartBytes(chart)[kChAutoCategoryFrequency] != 0;
    int32_t t = std::clamp<int32_t>(ChartBytes(chart)[kChCategoryFrequency], 1, m);
    if (!draw && automatic) t = 1;
    const Handle categories = ChartHandleAt(chart, kChCategories);
    int16_t widest = 0;
    for (int32_t i = 1; i <= m; i++) {
        if (draw && !CategoryLabelShown(i, m, t)) continue;
        const Fixed at = start + (backward ? -1 : 1) * Fixed(int64_t(w) * (i - 1));
        const int16_t c = int16_t(RoundFixedForGrid(at));
        HostValue value;
        SeriesEntryValue(area, categories, i, &value);
        uint8_t text[256];
        if (!FormattedText(area, block, value, text) || text[0] == 0) continue;
        Rect ref = reference;
        if (!lying && block[kAxisLabelOrientation] == 4 && i % 2 == 0) TbxOffsetRect(&ref, 0, lineHeight);
        const int16_t room = lying ? int16_t(reference.right - reference.left) : int16_t(w >> 16);
        const Rect r = DrawAxisLabelText(area, draw, block, &ref, room, lying ? nullptr : &c, lying ? &c : nullptr,
                                         lineHeight, text + 1, text[0]);
        if (TbxEmptyRect(&r)) continue;
        widest = std::max<int16_t>(widest, lying ? int16_t(r.bottom - r.top) : int16_t(r.right - r.left));
        UniteInto(labels, r);
    }
    if (draw || !automatic || widest <= 0) return 1;
    const int32_t fit = extent / widest;
    if (fit == 0) return 255;
    return fit < m ? int16_t(std::min<int32_t>(m / fit + 1, 255)) : int16_t(1);
}

// A line across the plot at a coordinate: upright lines run top to
// bottom, lying ones left to right.
void CrossLine(ChartArea* area, const Rect& p, bool upright, int16_t at) {
    if (upright) {
        MoveToCentered(area, at, p.top);
        LineToCentered(area, at, p.bottom);
    } else {
        MoveToCentered(area, p.left, at);
        LineToCentered(area, p.right, at);
    }
}

void LineEnds(const Rect& p, bool upright, int16_t at) {
    if (upright) {
        PaintPartMark(at, p.top);
        PaintPartMark(at, p.bottom);
    } else {
        PaintPartMark(p.left, at);
        PaintPartMark(p.right, at);
    }
}

// One grid (axis 1: the value axis'), drawn, given handles or hit.
void Grid(ChartArea* area, int16_t axis, int16_t mode, int16_t across, bool* hit, int16_t index, Handle chart, bool lying) {
    const uint8_t* grid = GridBlock(chart, axis);
    if (!grid[index ? kGridMajorShown : kGridMinorShown]) return;
    const uint8_t* pen = grid + (index ? kGridMajorPen : kGridMinorPen);
    const Rect p = Plot(chart);
    // Value lines lie across an upright plot, category lines stand.
    const bool upright = (axis == 1) == lying;
    ChartPenState saved;
    if (mode == kPlotDraw) {
        SaveChartPen(&saved);
        SetChartLineStyle(area, pen);
    }
    const int16_t slack = int16_t(2 + std::abs(upright ? area->penCenterH : area->penCenterV));
    auto line = [&](int16_t at) {
        if (mode == kPlotDraw) CrossLine(area, p, upright, at);
        else if (mode == kPlotHandles) LineEnds(p, upright, at);
        else if (std::abs(across - at) <= slack) *hit = true;
        return !*hit;
    };
    if (axis == 1) {
        EachValue(chart, index != 0, lying, [&](double, int16_t at) { return line(at); });
    } else {
        const bool onTicks = ChartBytes(chart)[kChCategoriesOnTicks] != 0;
        const int32_t m = CategoryCount(chart);
        const int32_t series = lying ? SeriesCount(ChartHandleAt(chart, kChSeriesList))
                                     : SeriesEntryCount(ChartHandleAt(chart, kChSeriesNames));
        const int32_t n = index ? (onTicks ? m - 1 : m) : (onTicks ? 0 : m * series);
        EachDivision(p, n, lying, [&](int16_t at) { line(at); });
    }
    if (mode == kPlotDraw) {
        EndPen(area);
        RestoreChartPen(area, &saved);
    }
}

// An axis line at its position, then its tick marks; nothing when its pen
// is off. The value axis stands upright on an upright plot.
template <typename Ticks> void DrawAxisLine(ChartArea* area, Handle chart, int16_t axis, bool lying, Ticks ticks) {
    const uint8_t* line = AxisLineBlock(chart, axis);
    const uint8_t* pen = line + kAxisLinePen;
    if (pen[kPaintMode] == 0) return;
    const Rect p = Plot(chart);
    int16_t at;
    std::memcpy(&at, line + kAxisLinePosition, 2);
    ChartPenState saved;
    SaveChartPen(&saved);
    SetChartLineStyle(area, pen);
    const bool upright = (axis == 1) != lying;
    CrossLine(area, p, upright, at);
    ticks(line, at, PenWidthPixels(pen), p, upright);
    EndPen(area);
    RestoreChartPen(area, &saved);
}

void ValueAxisLine(ChartArea* area, Handle chart, bool lying) {
    DrawAxisLine(area, chart, 1, lying, [&](const uint8_t* line, int16_t c, int16_t w, const Rect&, bool upright) {
        for (bool major : {false, true}) {
            const int16_t style = line[major ? kAxisLineMajorTicks : kAxisLineMinorTicks];
            if (style == 0) continue;
            EachValue(chart, major, lying, [&](double, int16_t at) {
                Tick(area, upright, style, c, w, at);
                return true;
            });
        }
    });
}

void CategoryAxisLine(ChartArea* area, Handle chart, bool lying) {
    DrawAxisLine(area, chart, 0, lying, [&](const uint8_t* line, int16_t c, int16_t w, const Rect& p, bool upright) {
        const int32_t m = CategoryCount(chart);
        const bool onTicks = ChartBytes(chart)[kChCategoriesOnTicks] != 0;
        EachDivision(p, onTicks ? m - 1 : m, lying,
                     [&](int16_t at) { Tick(area, upright, line[kAxisLineMajorTicks], c, w, at); });
    });
}

Rect AxisTitle(ChartArea* area, bool draw, int16_t axis, Handle chart, bool lying) {
    const uint8_t* block = AxisTitleBlock(chart, axis);
    const Rect none{0, 0, 0, 0};
    if (block[0] == 0) return none;
    Handle text;
    std::memcpy(&text, block + kAxisTitleText, 4);
    if (!text || TbxGetHandleSize(text) <= 0) return none;
    // A title block begins as a label block does (its shown byte first).
    SetChartTextStyle(block + kAxisLabelStyle);
    const Rect reference = RectAt(block + kAxisLabelRect);
    // The category title is centred across an upright plot, the value
    // title along it; a lying plot the other way.
    const int16_t cx = int16_t((reference.left + reference.right) / 2), cy = int16_t((reference.top + reference.bottom) / 2);
    const bool acrossX = (axis == 0) != lying;
    return DrawAxisLabelText(area, draw, block, &reference, int16_t(Plot(chart).right - Plot(chart).left),
                             acrossX ? &cx : nullptr, acrossX ? nullptr : &cy, LineHeight(),
                             reinterpret_cast<const uint8_t*>(TbxDeref(text)), TbxGetHandleSize(text));
}

void PlaceBeside(bool horizontally, int16_t gap, uint8_t position, Rect* rect, const Rect* occupied) {
    if (horizontally) PlaceBesideHorizontally(gap, position, rect, occupied);
    else PlaceBesideVertically(gap, position, rect, occupied);
}

// A measured part placed beside what it must not cover, or the empty
// rectangle at the plot's corner when it measured empty.
void Settle(ChartArea* area, Handle chart, Rect* r, bool horizontally, int16_t gap, uint8_t position, int16_t parts) {
    const Rect p = Plot(chart);
    if (TbxEmptyRect(r)) {
        *r = Rect{p.top, p.left, p.top, p.left};
        return;
    }
    Rect occupied;
    PlotPartsBounds(area, parts, &occupied, chart);
    PlaceBeside(horizontally, gap, position, r, &occupied);
}

void LayoutPlot(ChartArea* area, Handle chart, bool lying) {
    const Rect p = Plot(chart);
    // 1. The value axis on the crossing category.
    const int32_t m = std::max<int32_t>(1, CategoryCount(chart));
    const int16_t n = ChartGet<int16_t>(chart, kChValueCross);
    const int32_t extent = lying ? p.bottom - p.top : p.right - p.left;
    const int32_t offset = n <= 1 ? 0 : int32_t(std::lround(double(extent) / m * (n - 1)));
    const bool reversed = Reversed(AxisLineBlock(chart, 0));
    int32_t at = lying ? (reversed ? p.top + offset : p.bottom - offset) : (reversed ? p.right - offset : p.left + offset);
    at = lying ? std::clamp<int32_t>(at, p.top, p.bottom) : std::clamp<int32_t>(at, p.left, p.right);
    uint8_t* valueLine = AxisLineBlock(chart, 1);
    const int16_t position = int16_t(at);
    std::memcpy(valueLine + kAxisLinePosition, &position, 2);
    PutRectAt(valueLine + kAxisLineRect, lying ? Rect{int16_t(at - 3), p.left, int16_t(at + 3), p.right}
                                              : Rect{p.top, int16_t(at - 3), p.bottom, int16_t(at + 3)});
    // 2. The value scale and labels.
    uint8_t* valueLabels = AxisLabelBlock(chart, 1);
    PutRectAt(valueLabels + kAxisLabelRect, p);
    Rect labels{0, 0, 0, 0};
    ScaleValueAxis(area, lying ? ValueLabelsHorizontal : ValueLabelsVertical, &labels,
                   int16_t(lying ? p.right - p.left : p.bottom - p.top), 16, chart, nullptr);
    Settle(area, chart, &labels, !lying, 5, valueLabels[kAxisLabelPosition], kPlotFramePart | kValueAxisPart);
    PutRectAt(valueLabels + kAxisLabelRect, labels);
    // 3. The category axis at the crossing value.
    int16_t lo, hi;
    ValueExtent(p, lying, &lo, &hi);
    const int16_t cross =
        int16_t(std::clamp<int32_t>(ValuePosition(chart, ChartReal(chart, kChCategoryCross), lying), lo, hi));
    uint8_t* categoryLine = AxisLineBlock(chart, 0);
    std::memcpy(categoryLine + kAxisLinePosition, &cross, 2);
    PutRectAt(categoryLine + kAxisLineRect, lying ? Rect{p.top, int16_t(cross - 3), p.bottom, int16_t(cross + 3)}
                                                 : Rect{int16_t(cross - 3), p.left, int16_t(cross + 3), p.right});
    // 4. The category labels.
    uint8_t* categoryLabels = AxisLabelBlock(chart, 0);
    PutRectAt(categoryLabels + kAxisLabelRect, p);
    Rect measured{0, 0, 0, 0};
    const int16_t frequency = CategoryLabels(area, false, &measured, chart, lying);
    if (ChartBytes(chart)[kChAutoCategoryFrequency]) ChartBytes(chart)[kChCategoryFrequency] = uint8_t(frequency);
    Settle(area, chart, &measured, lying, 5, categoryLabels[kAxisLabelPosition], kPlotFramePart | kCategoryAxisPart);
    PutRectAt(categoryLabels + kAxisLabelRect, measured);
    // 5 and 6. The titles.
    for (int16_t axis : {1, 0}) {
        uint8_t* title = AxisTitleBlock(chart, axis);
        PutRectAt(title + kAxisLabelRect, p);
        Rect r = AxisTitle(area, false, axis, chart, lying);
        const int16_t parts = axis == 1 ? kPlotFramePart | kValueAxisPart | kValueLabelsPart
                                        : kPlotFramePart | kCategoryAxisPart | kCategoryLabelsPart;
        Settle(area, chart, &r, (axis == 1) != lying, 10, title[0], parts);
        PutRectAt(title + kAxisLabelRect, r);
    }
}

void DrawPlot(ChartArea* area, Handle chart, bool lying) {
    ValueLabels(area, true, nullptr, nullptr, chart, lying);
    DrawPlotFill(area, chart);
    bool hit = false;
    for (int16_t index : {0, 1}) Grid(area, 0, kPlotDraw, 0, &hit, index, chart, lying);
    for (int16_t index : {0, 1}) Grid(area, 1, kPlotDraw, 0, &hit, index, chart, lying);
    DrawPlotFrame(area, chart);
    ValueAxisLine(area, chart, lying);
    CategoryLabels(area, true, nullptr, chart, lying);
    CategoryAxisLine(area, chart, lying);
    AxisTitle(area, true, 0, chart, lying);
    AxisTitle(area, true, 1, chart, lying);
}

} // namespace

void ValueLabelsVertical(ChartArea* area, bool draw, bool* overlap, Rect* labels, Handle chart) {
    ValueLabels(area, draw, overlap, labels, chart, false);
}
void ValueLabelsHorizontal(ChartArea* area, bool draw, bool* overlap, Rect* labels, Handle chart) {
    ValueLabels(area, draw, overlap, labels, chart, true);
}
int16_t CategoryLabelsVertical(ChartArea* area, bool draw, Rect* labels, Handle chart) {
    return CategoryLabels(area, draw, labels, chart, false);
}
int16_t CategoryLabelsHorizontal(ChartArea* area, bool draw, Rect* labels, Handle chart) {
    return CategoryLabels(area, draw, labels, chart, true);
}
void ValueGridVertical(ChartArea* area, int16_t mode, int16_t across, bool* hit, int16_t index, Handle chart) {
    Grid(area, 1, mode, across, hit, index, chart, false);
}
void CategoryGridVertical(ChartArea* area, int16_t mode, int16_t across, bool* hit, int16_t index, Handle chart) {
    Grid(area, 0, mode, across, hit, index, chart, false);
}
void ValueGridHorizontal(ChartArea* area, int16_t mode, int16_t across, bool* hit, int16_t index, Handle chart) {
    Grid(area, 1, mode, across, hit, index, chart, true);
}
void CategoryGridHorizontal(ChartArea* area, int16_t mode, int16_t across, bool* hit, int16_t index, Handle chart) {
    Grid(area, 0, mode, across, hit, index, chart, true);
}
void ValueAxisLineVertical(ChartArea* area, Handle chart) { ValueAxisLine(area, chart, false); }
void CategoryAxisLineVertical(ChartArea* area, Handle chart) { CategoryAxisLine(area, chart, false); }
void ValueAxisLineHorizontal(ChartArea* area, Handle chart) { ValueAxisLine(area, chart, true); }
void CategoryAxisLineHorizontal(ChartArea* area, Handle chart) { CategoryAxisLine(area, chart, true); }
Rect AxisTitleVertical(ChartArea* area, bool draw, int16_t axis, Handle chart) {
    return AxisTitle(area, draw, axis, chart, false);
}
Rect AxisTitleHorizontal(ChartArea* area, bool draw, int16_t axis, Handle chart) {
    return AxisTitle(area, draw, axis, chart, true);
}
void LayoutPlotVertical(ChartArea* area, Handle chart) { LayoutPlot(area, chart, false); }
void LayoutPlotHorizontal(ChartArea* area, Handle chart) { LayoutPlot(area, chart, true); }
void DrawPlotVertical(ChartArea* area, Handle chart) { DrawPlot(area, chart, false); }
void DrawPlotHorizontal(ChartArea* area, Handle chart) { DrawPlot(area, chart, true); }

bool HitTestGrid(ChartArea* area, int16_t* code, int16_t* index, Point point, Handle chart) {
    const bool lying = Lying(area, chart);
    for (int16_t grid : {1, 0}) {
        for (int16_t axis : {1, 0}) {
            // Value lines lie across an upright plot, category lines stand.
            const bool upright = (axis == 1) == lying;
            bool hit = false;
            Grid(area, axis, kPlotHitTest, upright ? point.h : point.v, &hit, grid, chart, lying);
            if (!hit) continue;
            *code = grid ? 6 : 7;
            *index = axis;
            return true;
        }
    }
    return false;
}

void DrawGridHandles(ChartArea* area, bool valueAxis, int16_t index, Handle chart) {
    PenState pen;
    TbxGetPenState(&pen);
    TbxPenNormal();
    TbxPenMode(kPatXor);
    bool hit = false;
    Grid(area, valueAxis ? 1 : 0, kPlotHandles, 0, &hit, index, chart, Lying(area, chart));
    TbxSetPenState(&pen);
}

void PlotPartsBounds(ChartArea* area, int16_t parts, Rect* bounds, Handle chart) {
    *bounds = Rect{0, 0, 0, 0};
    auto add = [&](const Rect& r) {
        if (TbxEmptyRect(&r)) return;
        if (TbxEmptyRect(bounds)) *bounds = r;
        else TbxUnionRect(bounds, &r, bounds);
    };
    if (parts & kPlotFramePart) {
        Rect p = Plot(chart);
        const int16_t dh = ChartGet<int16_t>(chart, kChDepthH), dv = ChartGet<int16_t>(chart, kChDepthV);
        if (dh || dv) {
            Rect moved = p;
            TbxOffsetRect(&moved, dh, dv);
            TbxUnionRect(&p, &moved, &p);
        }
        Rect grown;
        InflateByFramePen(area, &p, &grown, ChartBytes(chart) + kChPlotFrame);
        add(grown);
    }
    for (int16_t axis : {0, 1}) {
        const uint8_t* line = AxisLineBlock(chart, axis);
        if ((parts & (axis ? kValueAxisPart : kCategoryAxisPart)) && line[kAxisLinePen + kPaintMode] != 0)
            add(RectAt(line + kAxisLineRect));
        if ((parts & (axis ? kValueLabelsPart : kCategoryLabelsPart)) && AxisLabelBlock(chart, axis)[kAxisLabelPosition])
            add(RectAt(AxisLabelBlock(chart, axis) + kAxisLabelRect));
        if ((parts & (axis ? kValueTitlePart : kCategoryTitlePart)) && AxisTitleBlock(chart, axis)[0])
            add(RectAt(AxisTitleBlock(chart, axis) + kAxisLabelRect));
    }
}

void PlaceBesideHorizontally(int16_t gap, uint8_t position, Rect* rect, const Rect* occupied) {
    const int16_t w = int16_t(rect->right - rect->left);
    if (position == 1) rect->left = int16_t(occupied->left - gap - w);
    else if (position == 2) rect->left = int16_t(occupied->right + gap);
    else {
        *rect = Rect{0, 0, 0, 0};
        return;
    }
    rect->right = int16_t(rect->left + w);
}

void PlaceBesideVertically(int16_t gap, uint8_t position, Rect* rect, const Rect* occupied) {
    const int16_t h = int16_t(rect->bottom - rect->top);
    if (position == 1) rect->top = int16_t(occupied->bottom + gap);
    else if (position == 2) rect->top = int16_t(occupied->top - gap - h);
    else {
        *rect = Rect{0, 0, 0, 0};
        return;
    }
    rect->bottom = int16_t(rect->top + h);
}

void MarkSelectedPart(ChartArea* area, Handle chart) {
    const int32_t selected = ChartGet<int32_t>(chart, kChSelectedPart);
    const int16_t code = int16_t(uint32_t(selected) >> 16), index = int16_t(selected & 0xFFFF);
    const bool axisIndex = index == 0 || index == 1;
    switch (code) {
    case 1: {
        const Rect p = Plot(chart);
        MarkRectangle(&p);
        break;
    }
    case 2: DrawLegendHandles(area, chart); break;
    case 3:
        if (axisIndex) {
            // The middles of the axis rectangle's short sides.
            const Rect r = RectAt(AxisLineBlock(chart, index) + kAxisLineRect);
            if (r.right - r.left > r.bottom - r.top) {
                PaintPartMark(r.left, int16_t((r.top + r.bottom) / 2));
                PaintPartMark(r.right, int16_t((r.top + r.bottom) / 2));
            } else {
                PaintPartMark(int16_t((r.left + r.right) / 2), r.top);
                PaintPartMark(int16_t((r.left + r.right) / 2), r.bottom);
            }
        }
        break;
    case 4:
    case 5:
        if (axisIndex) {
            const Rect r = RectAt((code == 4 ? AxisLabelBlock(chart, index) : AxisTitleBlock(chart, index)) + kAxisLabelRect);
            MarkRectangle(&r);
        }
        break;
    case 6:
    case 7:
        if (axisIndex) DrawGridHandles(area, index == 1, code == 6 ? 1 : 0, chart);
        break;
    default: break;
    }
}
