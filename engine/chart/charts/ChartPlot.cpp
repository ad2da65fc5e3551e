/*
 * Lays out, measures, draws and hit-tests a plot whose values run up the page and whose categories
 * run across it. LayoutPlotVertical works inside the plot rectangle held in the chart record and
 * stores the axis positions, label frequency and part rectangles there; DrawPlotVertical and the
 * bounds function then read them, so layout has to run before drawing. Grid lines, tick marks and
 * value labels take their pixels from the same two walkers, one stepping through values and one
 * dividing the width, which keeps them aligned. Label and title functions both measure and draw,
 * depending on a flag, and the grid functions serve drawing, handles and hit-testing through a
 * mode.
 */
#include "engine/chart/charts/ChartPlot.h"

#include "engine/chart/charts/ChartDates.h"
#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartLegend.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartScaling.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Bounds the stepped walk in EachValue, which would otherwise go on as long as the steps are too
// small to leave the plot.
constexpr int kLongestRun = 10000; // values along one axis at the most

Rect Plot(Handle chart) { return ChartGet<Rect>(chart, kChPlot); }
bool Reversed(const uint8_t* line) { return line[kAxisLineReversed] != 0; }

Rect RectAt(const uint8_t* at) {
    Rect r;
    std::memcpy(&r, at, sizeof r);
    return r;
}
void PutRectAt(uint8_t* at, const Rect& r) { std::memcpy(at, &r, sizeof r); }

// Measures the font that is current in the port, so the text style has to be set before this is
// called. Leading is left out.
int16_t LineHeight() {
    FontInfo info;
    TbxGetFontInfo(&info);
    return int16_t(info.ascent + info.descent);
}

// A typed value's text in the block's number format, into a string.
bool FormattedText(ChartArea* area, const uint8_t* block, const HostValue& value, uint8_t* text) {
    // The format is copied out, so the formatter gets its own buffer and not a pointer into the
    // chart record. The caller's text buffer needs 256 bytes: a length byte and up to 255
    // characters.
    uint8_t format[kNumberFormatSize];
    std::memcpy(format, block + kAxisLabelFormat, sizeof format);
    Handle h = FormatChartValue(area, format, &value);
    // Set before the check, so a failed format leaves an empty string as well as a false result.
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

// Turns a day number into the three 16-bit date fields a date value carries; the remaining bytes
// stay zero.
HostValue DateValue(int32_t day) {
    HostValue value{};
    value.kind = kValueDate;
    int16_t d[3];
    DateOfDayNumber(day, &d[0], &d[1], &d[2]);
    std::memcpy(value.value, d, 6);
    return value;
}

// The values along the value axis stepping by a unit from the minimum
// (dates by the unit's count and kind), each with its pixel row, until
// one leaves the plot.
template <typename Visit> void EachValue(Handle chart, bool major, Visit visit) {
    // The visitor gets the value in the axis's own terms: the exponent on a logarithmic scale (2
    // for 100), the day number on a date scale, the plain value otherwise. It returns false to end
    // the walk early.
    const Rect p = Plot(chart);
    const uint8_t scale = ChartBytes(chart)[kChValueScale];
    const double lo = ChartReal(chart, kChAxisMinimum), hi = ChartReal(chart, kChAxisMaximum);
    const double unit = ChartReal(chart, major ? kChMajorUnit : kChMinorUnit);
    const int16_t kind = ChartGet<int16_t>(chart, major ? kChMajorKind : kChMinorKind);
    if (scale == 1) {
        // Decades, and within them log10 of 2 to 9 for the minor lines.
        for (double d = lo; d <= hi + 1e-9; d += 1) {
            // With a minimum of 0 and a maximum of 2, major lines fall at 0, 1 and 2, and minor
            // ones at 0, 0.301, 0.477 and so on up to 2. The minor walk includes each decade
            // itself (k = 1). The small tolerance keeps the last decade when the sum is off by a
            // rounding error.
            for (int k = 1; k <= (major ? 1 : 9); k++) {
                const double v = d + std::log10(double(k));
                if (v > hi + 1e-9) break;
                if (!visit(v, ValuePositionVertical(chart, v))) return;
            }
        }
        return;
    }
    // A zero or negative unit would never reach the far end of the axis, so nothing is visited.
    if (unit <= 0) return;
    double v = lo;
    for (int n = 0; n < kLongestRun; n++) {
        const int16_t y = ValuePositionVertical(chart, v);
        // The maximum is not consulted on this path; the plot's edge ends the walk. A value that
        // rounds onto the edge row is still visited, and a minimum outside the plot yields no
        // values.
        if (y < p.top || y > p.bottom) return;
        if (!visit(v, y)) return;
        v = scale == 2 ? AddDateStep(int32_t(v), kind, int32_t(unit)) : v + unit;
    }
}

// The division points of the plot width into n parts, left to right.
template <typename Visit> void EachDivision(const Rect& p, int32_t n, Visit visit) {
    // Visits n + 1 points, both ends included. Zero or negative counts, as from an empty category
    // list, visit nothing.
    if (n <= 0) return;
    const Fixed step = TbxFixDiv(p.right - p.left, n);
    // Each point is computed from the left edge instead of adding rounded steps, so errors do not
    // pile up: a width of 100 in 3 parts gives offsets near 0, 33.33, 66.67 and 100 before
    // rounding. The product is taken in 64 bits because step times k can pass 32.
    for (int32_t k = 0; k <= n; k++) visit(int16_t(p.left + RoundFixedForGrid(Fixed(int64_t(step) * k))));
}

int32_t CategoryCount(Handle chart) { return SeriesEntryCount(ChartHandleAt(chart, kChCategories)); }

// Paints in whatever pen mode the caller has set; DrawGridHandles sets exclusive-or for it.
void Handle3x(int16_t h, int16_t v) {
    const Rect mark{int16_t(v - 3), int16_t(h - 3), int16_t(v + 4), int16_t(h + 4)};
    TbxPaintRect(&mark);
}

// After drawing with a wide pen into a recorded picture.
void EndPen(ChartArea* area) {
    // Callers run this before RestoreChartPen. Outside recording nothing is needed here, as the
    // restore alone puts the pen back.
    if (area->chartRecording) {
        EmitLineWidthComment(area, 1, 1);
        TbxPenSize(1, 1);
    }
}

// A tick mark across an axis line at c with pen width w; upright: across
// horizontally at row at; lying: across vertically at column at.
void Tick(ChartArea* area, bool upright, int16_t style, int16_t c, int16_t w, int16_t at) {
    // With c = 50 and w = 1, style 1 spans 50 to 54, style 2 spans 46 to 50 and style 3 spans 47
    // to 53. Any other style draws nothing.
    int16_t from, to;
    switch (style) {
    case 1: from = c, to = int16_t(c + w + 3); break;
    case 2: from = int16_t(c - w - 3), to = c; break;
    case 3: from = int16_t(c - 3), to = int16_t(c + w + 2); break;
    default: return;
    }
    // For a lying axis the span is mirrored about c, so style 1, which points right from an
    // upright axis, points up: from row 50 to row 46 in the same example.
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

} // namespace

// In these four functions axis 0 is the category axis and axis 1 the value axis, unchecked. The
// pointers lead into the chart record itself, so writing through them changes the chart.
uint8_t* AxisLineBlock(Handle chart, int16_t axis) { return ChartBytes(chart) + kChAxisLines2D + axis * kAxisLineSize; }
uint8_t* GridBlock(Handle chart, int16_t axis) { return ChartBytes(chart) + kChGrids2D + axis * kGridSize; }
uint8_t* AxisLabelBlock(Handle chart, int16_t axis) { return ChartBytes(chart) + kChAxisLabels2D + axis * kAxisLabelSize; }
uint8_t* AxisTitleBlock(Handle chart, int16_t axis) { return ChartBytes(chart) + kChAxisTitles2D + axis * kAxisTitleSize; }

// With a minimum of 0, a scale of 2 pixels per unit and a plot bottom of 200, the value 30 lands
// on row 140; reversed, with a top of 20, on row 80. On a logarithmic scale the value passed must
// already be the exponent.
int16_t ValuePositionVertical(Handle chart, double value) {
    const Rect p = Plot(chart);
    const double scaled = (value - ChartReal(chart, kChAxisMinimum)) * ChartReal(chart, kChValueAxisScale);
    // Clamped while still a double, since converting an out-of-range double to an integer is
    // undefined. The result may lie outside the plot, so callers clamp it or stop there.
    const int32_t px = int32_t(std::clamp(scaled, -30000.0, 30000.0));
    return int16_t(Reversed(AxisLineBlock(chart, 1)) ? p.top + px : p.bottom - px);
}

// Shows every t-th category from the first, and the last one in any case. A regular label too
// close to the last gives way: with m = 11 and t = 4, category 9 is dropped because 11 - 9 is not
// more than 2, leaving 1, 5 and 11.
bool CategoryLabelShown(int32_t i, int32_t m, int32_t t) {
    if (t <= 1 || i == m) return true;
    return (i - 1) % t == 0 && m - i > t / 2;
}

// Draws the major value labels, or only measures them when draw is false. The labels rectangle
// grows by union, so it must start empty, and overlap is only ever set, so the caller clears it
// first. LayoutPlotVertical hands this function to ScaleValueAxis.
void ValueLabelsVertical(ChartArea* area, bool draw, bool* overlap, Rect* labels, Handle chart) {
    const uint8_t* block = AxisLabelBlock(chart, 1);
    if (block[kAxisLabelPosition] == 0) return;
    SetChartTextStyle(block + kAxisLabelStyle);
    const int16_t lineHeight = LineHeight();
    // During layout this is the whole plot; by drawing time it is the final place of the labels,
    // stored by LayoutPlotVertical.
    const Rect reference = RectAt(block + kAxisLabelRect);
    const uint8_t scale = ChartBytes(chart)[kChValueScale];
    const bool automatic = ChartBytes(chart)[kChAutoMinimum + 3] != 0;
    Rect previous{0, 0, 0, 0};
    EachValue(chart, true, [&](double v, int16_t y) {
        // Logarithmic axes walk in exponents but show real numbers, so 2 is written as 100.
        const HostValue value = scale == 2 ? DateValue(int32_t(v)) : RealValue(scale == 1 ? std::pow(10.0, v) : v);
        uint8_t text[256];
        // An empty or failed text skips this label only; the walk goes on.
        if (!FormattedText(area, block, value, text) || text[0] == 0) return true;
        const Rect r = DrawAxisLabelText(area, draw, block, &reference, int16_t(reference.right - reference.left),
                                         nullptr, &y, lineHeight, text + 1, text[0]);
        if (TbxEmptyRect(&r)) return true;
        if (labels) {
            if (TbxEmptyRect(labels)) *labels = r;
            else TbxUnionRect(labels, &r, labels);
        }
        Rect meet;
        // Each label is compared with the last visible one before it, which is enough because rows
        // follow one another in order. Labels that merely touch do not count.
        if (overlap && !TbxEmptyRect(&previous) && TbxSectRect(&previous, &r, &meet)) {
            *overlap = true;
            // One collision already settles the answer here, so the remaining labels are skipped.
            if (automatic) return false;
        }
        previous = r;
        return true;
    });
}

// When measuring with automatic frequency, returns how many categories to advance per label; in
// other cases 1. As in the value labels, the labels rectangle must start empty.
int16_t CategoryLabelsVertical(ChartArea* area, bool draw, Rect* labels, Handle chart) {
    const uint8_t* block = AxisLabelBlock(chart, 0);
    if (block[kAxisLabelPosition] == 0) return 1;
    const int32_t m = CategoryCount(chart);
    if (m <= 0) return 1;
    SetChartTextStyle(block + kAxisLabelStyle);
    const int16_t lineHeight = LineHeight();
    const Rect p = Plot(chart), reference = RectAt(block + kAxisLabelRect);
    const bool onTicks = ChartBytes(chart)[kChCategoriesOnTicks] != 0;
    const bool reversed = Reversed(AxisLineBlock(chart, 0));
    const int32_t width = p.right - p.left;
    // With 5 categories over 400 pixels, a slot is 100 wide when categories sit on the ticks (4
    // gaps) and 80 when they sit between them. A single category takes the full width, which
    // avoids dividing by zero.
    const Fixed w = TbxFixDiv(width, onTicks && m > 1 ? m - 1 : m);
    Fixed start = Fixed(uint32_t(reversed ? p.right : p.left) << 16);
    if (block[kAxisLabelPosition] == 1) start += Fixed(uint32_t(ChartGet<int16_t>(chart, kChDepthH)) << 16);
    // Between ticks, labels sit at the middle of their slot: the first at 40 in a slot of 80,
    // measured from the right edge when reversed.
    if (!onTicks) start += reversed ? -w / 2 : w / 2;
    const bool automatic = ChartBytes(chart)[kChAutoCategoryFrequency] != 0;
    // The count is at least 1 here, which the clamp needs for its bounds to be in order.
    int32_t t = std::clamp<int32_t>(ChartBytes(chart)[kChCategoryFrequency], 1, m);
    if (!draw && automatic) t = 1;
    const Handle categories = ChartHandleAt(chart, kChCategories);
    int16_t widest = 0;
    for (int32_t i = 1; i <= m; i++) {
        // Measuring visits every category, so the widest label is found even if drawing later
        // leaves it out.
        if (draw && !CategoryLabelShown(i, m, t)) continue;
        const Fixed at = start + (reversed ? -1 : 1) * Fixed(int64_t(w) * (i - 1));
        const int16_t x = int16_t(RoundFixedForGrid(at));
        HostValue value;
        SeriesEntryValue(area, categories, i, &value);
        uint8_t text[256];
        if (!FormattedText(area, block, value, text) || text[0] == 0) continue;
        Rect ref = reference;
        // This orientation staggers the labels: even-numbered ones go one line lower.
        if (block[kAxisLabelOrientation] == 4 && i % 2 == 0) TbxOffsetRect(&ref, 0, lineHeight);
        const Rect r = DrawAxisLabelText(area, draw, block, &ref, int16_t(w >> 16), &x, nullptr, lineHeight, text + 1,
                                         text[0]);
        if (TbxEmptyRect(&r)) continue;
        widest = std::max<int16_t>(widest, int16_t(r.right - r.left));
        if (labels) {
            if (TbxEmptyRect(labels)) *labels = r;
            else TbxUnionRect(labels, &r, labels);
        }
    }
    if (draw || !automatic || widest <= 0) return 1;
    // Example: 400 pixels and a widest label of 90 let 4 fit, so 10 categories give 10 / 4 + 1 =
    // 3, a label at every third. If not even one fits, the answer is 255, the most the record's
    // byte can hold; drawing then clamps it to the category count.
    const int32_t fit = width / widest;
    if (fit == 0) return 255;
    return fit < m ? int16_t(std::min<int32_t>(m / fit + 1, 255)) : int16_t(1);
}

// An index other than 0 means the major grid. The across argument is the row to test and matters
// only in hit-testing, which is what any mode besides drawing and handles does.
void ValueGridVertical(ChartArea* area, int16_t mode, int16_t across, bool* hit, int16_t index, Handle chart) {
    const uint8_t* grid = GridBlock(chart, 1);
    // A hidden grid has no handles and cannot be hit either.
    if (!grid[index ? kGridMajorShown : kGridMinorShown]) return;
    const uint8_t* pen = grid + (index ? kGridMajorPen : kGridMinorPen);
    const Rect p = Plot(chart);
    ChartPenState saved;
    // Only drawing touches the pen, so the handles keep the exclusive-or mode set by
    // DrawGridHandles.
    if (mode == kPlotDraw) {
        SaveChartPen(&saved);
        SetChartLineStyle(area, pen);
    }
    EachValue(chart, index != 0, [&](double, int16_t y) {
        if (mode == kPlotDraw) {
            MoveToCentered(area, p.left, y);
            LineToCentered(area, p.right, y);
        } else if (mode == kPlotHandles) {
            Handle3x(p.left, y);
            Handle3x(p.right, y);
        } else if (std::abs(across - y) <= 2 + std::abs(area->penCenterV)) {
            *hit = true;
            // A line is hit within 2 pixels plus the pen's centring offset; the first one found is
            // enough.
            return false;
        }
        return true;
    });
    if (mode == kPlotDraw) {
        EndPen(area);
        RestoreChartPen(area, &saved);
    }
}

// The counterpart of ValueGridVertical for upright lines, where across is a column.
void CategoryGridVertical(ChartArea* area, int16_t mode, int16_t across, bool* hit, int16_t index, Handle chart) {
    const uint8_t* grid = GridBlock(chart, 0);
    if (!grid[index ? kGridMajorShown : kGridMinorShown]) return;
    const bool onTicks = ChartBytes(chart)[kChCategoriesOnTicks] != 0;
    const int32_t m = CategoryCount(chart);
    // With 4 categories between ticks and 3 series, the major grid has 4 parts and the minor 12,
    // one per series in each category. On ticks the major grid has 3 parts.
    int32_t n = index ? (onTicks ? m - 1 : m) : m * SeriesEntryCount(ChartHandleAt(chart, kChSeriesNames));
    // Zero parts make EachDivision visit nothing, so there are no minor lines when categories sit
    // on the ticks.
    if (!index && onTicks) n = 0;
    const uint8_t* pen = grid + (index ? kGridMajorPen : kGridMinorPen);
    const Rect p = Plot(chart);
    ChartPenState saved;
    if (mode == kPlotDraw) {
        SaveChartPen(&saved);
        SetChartLineStyle(area, pen);
    }
    EachDivision(p, n, [&](int16_t x) {
        if (mode == kPlotDraw) {
            MoveToCentered(area, x, p.top);
            LineToCentered(area, x, p.bottom);
        } else if (mode == kPlotHandles) {
            Handle3x(x, p.top);
            Handle3x(x, p.bottom);
        } else if (std::abs(across - x) <= 2 + std::abs(area->penCenterH)) {
            *hit = true;
        }
    });
    if (mode == kPlotDraw) {
        EndPen(area);
        RestoreChartPen(area, &saved);
    }
}

namespace {

// An axis line (upright for the value axis) at its position, then its tick
// marks; nothing when its pen is off.
template <typename Ticks> void DrawAxisLine(ChartArea* area, Handle chart, int16_t axis, Ticks ticks) {
    const uint8_t* line = AxisLineBlock(chart, axis);
    const uint8_t* pen = line + kAxisLinePen;
    // A pen that is off suppresses the tick marks too, not just the line.
    if (pen[kPaintMode] == 0) return;
    const Rect p = Plot(chart);
    int16_t at;
    // Stored by LayoutPlotVertical: a column for the value axis, a row for the category axis.
    std::memcpy(&at, line + kAxisLinePosition, 2);
    ChartPenState saved;
    SaveChartPen(&saved);
    SetChartLineStyle(area, pen);
    if (axis == 1) {
        MoveToCentered(area, at, p.top);
        LineToCentered(area, at, p.bottom);
    } else {
        MoveToCentered(area, p.left, at);
        LineToCentered(area, p.right, at);
    }
    // Runs before the pen is restored, so tick marks share the axis line's style.
    ticks(line, at, PenWidthPixels(pen), p);
    EndPen(area);
    RestoreChartPen(area, &saved);
}

} // namespace

void ValueAxisLineVertical(ChartArea* area, Handle chart) {
    DrawAxisLine(area, chart, 1, [&](const uint8_t* line, int16_t x, int16_t w, const Rect&) {
        // Minor ticks go first, so major ones are drawn over them where both fall on the same row.
        for (bool major : {false, true}) {
            const int16_t style = line[major ? kAxisLineMajorTicks : kAxisLineMinorTicks];
            if (style == 0) continue;
            EachValue(chart, major, [&](double, int16_t y) {
                Tick(area, true, style, x, w, y);
                return true;
            });
        }
    });
}

void CategoryAxisLineVertical(ChartArea* area, Handle chart) {
    DrawAxisLine(area, chart, 0, [&](const uint8_t* line, int16_t y, int16_t w, const Rect& p) {
        // Ticks mark the category boundaries, or the categories themselves when these sit on
        // ticks, which takes one part fewer. Only the major tick style is used.
        const int32_t m = CategoryCount(chart);
        const bool onTicks = ChartBytes(chart)[kChCategoriesOnTicks] != 0;
        EachDivision(p, onTicks ? m - 1 : m, [&](int16_t x) { Tick(area, false, line[kAxisLineMajorTicks], y, w, x); });
    });
}

// Returns the rectangle of the title drawn or measured, or an empty one when the title is off or
// has no text.
Rect AxisTitleVertical(ChartArea* area, bool draw, int16_t axis, Handle chart) {
    const uint8_t* block = AxisTitleBlock(chart, axis);
    const Rect none{0, 0, 0, 0};
    if (block[0] == 0) return none;
    Handle text;
    std::memcpy(&text, block + kAxisTitleText, 4);
    if (!text || TbxGetHandleSize(text) <= 0) return none;
    // A title block begins as a label block does (its shown byte first).
    const uint8_t* label = block;
    SetChartTextStyle(label + kAxisLabelStyle);
    // The label block's offsets for style and rectangle hold for title blocks as well, so the same
    // text routine serves both.
    const Rect reference = RectAt(block + kAxisLabelRect);
    // The category title is centred across, the value title along.
    const int16_t cx = int16_t((reference.left + reference.right) / 2), cy = int16_t((reference.top + reference.bottom) / 2);
    return DrawAxisLabelText(area, draw, label, &reference, int16_t(Plot(chart).right - Plot(chart).left),
                             axis == 0 ? &cx : nullptr, axis == 0 ? nullptr : &cy, LineHeight(),
                             reinterpret_cast<const uint8_t*>(TbxDeref(text)), TbxGetHandleSize(text));
}

// Joins the stored rectangles of the chosen parts that are switched on. The result is only as
// current as those rectangles, so layout may ask only for parts it has already placed.
void PlotPartsBounds(ChartArea* area, int16_t parts, Rect* bounds, Handle chart) {
    *bounds = Rect{0, 0, 0, 0};
    auto add = [&](const Rect& r) {
        // Empty rectangles are kept out of the union, since their coordinates would otherwise
        // stretch the result.
        if (TbxEmptyRect(&r)) return;
        if (TbxEmptyRect(bounds)) *bounds = r;
        else TbxUnionRect(bounds, &r, bounds);
    };
    if (parts & kPlotFramePart) {
        Rect p = Plot(chart);
        const int16_t dh = ChartGet<int16_t>(chart, kChDepthH), dv = ChartGet<int16_t>(chart, kChDepthV);
        // A plot with depth also covers its copy shifted by the depth offsets.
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

// With gap 5, a width of 30 and an occupied span of 50 to 250, position 1 gives 15 to 45 and
// position 2 gives 255 to 285. Top and bottom stay as measured; any other position empties the
// rectangle.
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

// Here position 1 is below the occupied area and position 2 above it; left and right stay as
// measured.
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

// The steps depend on their order: each part is placed outside those stored before it, and the
// category axis needs the value scale from step 2.
void LayoutPlotVertical(ChartArea* area, Handle chart) {
    const Rect p = Plot(chart);
    // An empty rectangle at the plot's corner stands for a part that shows nothing;
    // PlotPartsBounds skips it.
    const Rect corner{p.top, p.left, p.top, p.left};
    // 1. The value axis on the crossing category.
    const int32_t m = std::max<int32_t>(1, CategoryCount(chart));
    const int16_t n = ChartGet<int16_t>(chart, kChValueCross);
    // The crossing category counts from 1: with 4 categories over 400 pixels, category 3 puts the
    // axis 200 pixels in. The clamp below keeps larger numbers on the plot's edge.
    int32_t x = n <= 1 ? 0 : int32_t(std::lround(double(p.right - p.left) / m * (n - 1)));
    x = Reversed(AxisLineBlock(chart, 0)) ? p.right - x : p.left + x;
    x = std::clamp<int32_t>(x, p.left, p.right);
    uint8_t* valueLine = AxisLineBlock(chart, 1);
    const int16_t vx = int16_t(x);
    std::memcpy(valueLine + kAxisLinePosition, &vx, 2);
    PutRectAt(valueLine + kAxisLineRect, Rect{p.top, int16_t(x - 3), p.bottom, int16_t(x + 3)});
    // 2. The value scale and labels.
    uint8_t* valueLabels = AxisLabelBlock(chart, 1);
    // The plot serves as the reference while measuring, since ValueLabelsVertical reads its
    // reference from this field. The final place replaces it below.
    PutRectAt(valueLabels + kAxisLabelRect, p);
    Rect labels{0, 0, 0, 0};
    ScaleValueAxis(area, ValueLabelsVertical, &labels, int16_t(p.bottom - p.top), 16, chart, nullptr);
    if (TbxEmptyRect(&labels)) {
        labels = corner;
    } else {
        Rect occupied;
        // Both frame and axis count, so the labels clear whichever reaches further out.
        PlotPartsBounds(area, kPlotFramePart | kValueAxisPart, &occupied, chart);
        PlaceBesideHorizontally(5, valueLabels[kAxisLabelPosition], &labels, &occupied);
    }
    PutRectAt(valueLabels + kAxisLabelRect, labels);
    // 3. The category axis at the crossing value.
    const int16_t y = int16_t(std::clamp<int32_t>(ValuePositionVertical(chart, ChartReal(chart, kChCategoryCross)), p.top,
                                                  p.bottom));
    uint8_t* categoryLine = AxisLineBlock(chart, 0);
    std::memcpy(categoryLine + kAxisLinePosition, &y, 2);
    PutRectAt(categoryLine + kAxisLineRect, Rect{int16_t(y - 3), p.left, int16_t(y + 3), p.right});
    // 4. The category labels.
    uint8_t* categoryLabels = AxisLabelBlock(chart, 0);
    PutRectAt(categoryLabels + kAxisLabelRect, p);
    Rect measured{0, 0, 0, 0};
    const int16_t frequency = CategoryLabelsVertical(area, false, &measured, chart);
    // A frequency that is not automatic is left untouched.
    if (ChartBytes(chart)[kChAutoCategoryFrequency]) ChartBytes(chart)[kChCategoryFrequency] = uint8_t(frequency);
    if (TbxEmptyRect(&measured)) {
        measured = corner;
    } else {
        Rect occupied;
        PlotPartsBounds(area, kPlotFramePart | kCategoryAxisPart, &occupied, chart);
        PlaceBesideVertically(5, categoryLabels[kAxisLabelPosition], &measured, &occupied);
    }
    PutRectAt(categoryLabels + kAxisLabelRect, measured);
    // 5 and 6. The titles.
    for (int16_t axis : {1, 0}) {
        uint8_t* title = AxisTitleBlock(chart, axis);
        // Makes the title centre on the plot while it is measured; the placement below then moves
        // it only away from the plot, not along it.
        PutRectAt(title + kAxisLabelRect, p);
        Rect r = AxisTitleVertical(area, false, axis, chart);
        if (TbxEmptyRect(&r)) {
            r = corner;
        } else {
            Rect occupied;
            if (axis == 1) {
                // The labels are included here, so the title lands beyond them, with a wider gap.
                PlotPartsBounds(area, kPlotFramePart | kValueAxisPart | kValueLabelsPart, &occupied, chart);
                PlaceBesideHorizontally(10, title[0], &r, &occupied);
            } else {
                PlotPartsBounds(area, kPlotFramePart | kCategoryAxisPart | kCategoryLabelsPart, &occupied, chart);
                PlaceBesideVertically(10, title[0], &r, &occupied);
            }
        }
        PutRectAt(title + kAxisLabelRect, r);
    }
}

// Later parts cover earlier ones. The value labels come before the plot's fill, which can
// therefore paint over any part of them inside the plot, while the category labels come after it.
// Frame and axis lines follow the grids and so cover the ends of their lines.
void DrawPlotVertical(ChartArea* area, Handle chart) {
    ValueLabelsVertical(area, true, nullptr, nullptr, chart);
    DrawPlotFill(area, chart);
    bool hit = false;
    // Index 0 first, so major lines lie over minor ones.
    for (int16_t index : {0, 1}) CategoryGridVertical(area, kPlotDraw, 0, &hit, index, chart);
    for (int16_t index : {0, 1}) ValueGridVertical(area, kPlotDraw, 0, &hit, index, chart);
    DrawPlotFrame(area, chart);
    ValueAxisLineVertical(area, chart);
    CategoryLabelsVertical(area, true, nullptr, chart);
    CategoryAxisLineVertical(area, chart);
    AxisTitleVertical(area, true, 0, chart);
    AxisTitleVertical(area, true, 1, chart);
}

// Major grids are tried before minor ones and value lines before category lines, so at a crossing
// of two major lines the value grid wins. The index reported is the axis: 1 for value, 0 for
// category. Only the row or the column is compared, so keeping the point within the plot is up to
// the caller.
bool HitTestGrid(ChartArea* area, int16_t* code, int16_t* index, Point point, Handle chart) {
    for (int16_t grid : {1, 0}) {
        bool hit = false;
        ValueGridVertical(area, kPlotHitTest, point.v, &hit, grid, chart);
        if (hit) {
            *code = grid ? 6 : 7;
            *index = 1;
            return true;
        }
        CategoryGridVertical(area, kPlotHitTest, point.h, &hit, grid, chart);
        if (hit) {
            *code = grid ? 6 : 7;
            *index = 0;
            return true;
        }
    }
    return false;
}

void DrawGridHandles(ChartArea* area, bool valueAxis, int16_t index, Handle chart) {
    PenState pen;
    TbxGetPenState(&pen);
    TbxPenNormal();
    // With exclusive-or, a second call with the same chart takes the handles away again. The
    // caller's pen is put back at the end.
    TbxPenMode(kPatXor);
    bool hit = false;
    if (valueAxis) ValueGridVertical(area, kPlotHandles, 0, &hit, index, chart);
    else CategoryGridVertical(area, kPlotHandles, 0, &hit, index, chart);
    TbxSetPenState(&pen);
}
