/*
 * Runs a scatter chart of y against x: XYChartHandler takes the messages, and the rest checks the
 * data, finds ranges, lays out, draws and answers hit tests. State lives in the chart's record; x
 * comes either from the odd series of each pair or from the categories, which all series then
 * share. ComputeRanges has to run before LayOut, which scales both axes and stores the part
 * rectangles. XPixel and YPixel then use those scales to turn values into pixels, for drawing as
 * for hit testing. Regression lines sit in a separate list that the record owns.
 */
#include "engine/chart/charts/XYChart.h"

#include "engine/chart/charts/ChartDates.h"
#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartLegend.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartPlot.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "engine/util/memory/ExtendedReals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Offsets of the reals that are doubles while the chart is in use but Mac extended numbers in
// saved data. Initialise and kChartSaveData both walk this table, so a real added to the saved
// block has to be entered here too.
constexpr int32_t kXYReals[8] = {kXYDataMinimum, kXYDataMaximum, kXYAxisMinimum, kXYAxisMaximum,
                                 kXYMinorUnit,   kXYMajorUnit,   kXYScale,       kXYCrossValue};
// Layout of one record: slope at byte 0, the vertical flag at 8, intercept at 16, mean of x at 24.
// BuildRegressions writes these offsets and Regression reads them, so the two must change
// together.
constexpr int32_t kRegressionSize = 32; // slope, vertical flag (padded), intercept, mean of x

Handle ListOf(Handle r) { return ChartHandleAt(r, kChSeriesList); }
// Message 3 reaches a record still of its old type's size.
bool FromCategories(Handle r) {
    // A record this short has no kXYFromCategories byte yet, so the type answers instead: 80 takes
    // its x values from the categories.
    if (TbxGetHandleSize(r) < kXYRecordSize) return ChartBytes(r)[kChType] == 80;
    return ChartBytes(r)[kXYFromCategories] != 0;
}
Rect Plot(Handle r) { return ChartGet<Rect>(r, kChPlot); }
// Copies byte by byte with memcpy because the rectangle may start at an offset that does not suit
// a Rect's alignment.
Rect RectAt(const uint8_t* at) {
    Rect rect;
    std::memcpy(&rect, at, sizeof rect);
    return rect;
}
void PutRect(uint8_t* at, const Rect& rect) { std::memcpy(at, &rect, sizeof rect); }

// Series come in pairs numbered from 1: pair 2 has its x in series 3 and its y in series 4. With x
// from the categories, series 2 is simply y number 2 and the x block is the same for every s.
Handle XBlock(Handle r, int16_t s) {
    return FromCategories(r) ? ChartHandleAt(r, kChCategories) : SeriesValues(ListOf(r), int16_t(2 * s - 1));
}
Handle YBlock(Handle r, int16_t s) { return SeriesValues(ListOf(r), FromCategories(r) ? s : int16_t(2 * s)); }
// The first series' length stands for all of them, and a chart without series has 0 points, so
// loops from 1 to PointsOf do nothing.
int32_t PointsOf(Handle r) { return SeriesCount(ListOf(r)) > 0 ? SeriesEntryCount(SeriesValues(ListOf(r), 1)) : 0; }
// Gives x on the axis' own scale, which is what the ranges, the regression and XPixel all work in;
// s and k count from 1.
double XValue(ChartArea* area, Handle r, int16_t s, int32_t k) {
    return GetSeriesValue(area, ChartBytes(r)[kXYScaleKind], k, XBlock(r, s));
}
double YValue(ChartArea* area, Handle r, int16_t s, int32_t k) {
    return GetSeriesValue(area, ChartBytes(r)[kChValueScale], k, YBlock(r, s));
}

// Times pass as series values but not as categories, hence the flag.
bool NumbersOrDates(int16_t kind, bool categories) {
    return kind == kValueReal || kind == kValueDate || kind == kValueInteger || kind == kValueLong ||
           (!categories && kind == kValueTime);
}
// Scale 2 is the date scale, 0 the plain one; a logarithmic scale (1) is not chosen from the data.
uint8_t ScaleOf(Handle block) { return SeriesBlockKind(block) == kValueDate ? 2 : 0; }

// Needs one series when x comes from the categories, otherwise two, since 1 / 2 gives no pair. The
// loop looks at every series, so an odd one left over at the end must hold numbers or dates as
// well. Type 80 is tested besides FromCategories so the answer holds before and after Initialise
// has changed the type.
OSErr CheckData(Handle r) {
    const bool fromCategories = ChartBytes(r)[kChType] == 80 || FromCategories(r);
    if (fromCategories && !NumbersOrDates(SeriesBlockKind(ChartHandleAt(r, kChCategories)), true)) return kErrXYDataKind;
    if ((fromCategories ? SeriesCount(ListOf(r)) : SeriesCount(ListOf(r)) / 2) < 1) return kErrNoXYSeries;
    for (int16_t s = 1; s <= SeriesCount(ListOf(r)); s++)
        if (!NumbersOrDates(SeriesBlockKind(SeriesValues(ListOf(r), s)), false)) return kErrXYDataKind;
    return noErr;
}

// Numeric ranges always include 0; date ranges start from the first point.
void ComputeRanges(ChartArea* area, Handle r) {
    // Works through XValue and YValue, so both scale kinds must be set before this is called. On a
    // logarithmic axis the 0 that the range includes is a logarithm, that is the value 1. With no
    // series or no points the four limits are 0.
    const int16_t n = XYSeriesCount(r);
    const int32_t m = PointsOf(r);
    double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    if (n > 0 && m > 0) {
        // A date range that began at 0 would stretch from day 0 to the data, so both ends start
        // from the first point instead.
        if (ChartBytes(r)[kXYScaleKind] == 2) xlo = xhi = XValue(area, r, 1, 1);
        if (ChartBytes(r)[kChValueScale] == 2) ylo = yhi = YValue(area, r, 1, 1);
    }
    for (int16_t s = 1; s <= n; s++)
        for (int32_t k = 1; k <= m; k++) {
            const double x = XValue(area, r, s, k), y = YValue(area, r, s, k);
            xlo = std::min(xlo, x), xhi = std::max(xhi, x);
            ylo = std::min(ylo, y), yhi = std::max(yhi, y);
        }
    SetChartReal(r, kXYDataMinimum, xlo);
    SetChartReal(r, kXYDataMaximum, xhi);
    SetChartReal(r, kChDataMinimum, ylo);
    SetChartReal(r, kChDataMaximum, yhi);
}

// Clears the field after disposing of the list, so a second call or a later release does not meet
// the old handle again.
void FreeRegressions(Handle r) {
    Handle list = ChartHandleAt(r, kXYRegressions);
    DisposeChartHandle(list);
    SetChartHandleAt(r, kXYRegressions, 0);
}

// One record per series; a list that cannot be made leaves none, so no
// regression line is drawn.
void BuildRegressions(ChartArea* area, Handle r) {
    // The old list goes first and the new one is stored only once it is filled, so a failed
    // allocation leaves the field at 0 and Regression answers false.
    FreeRegressions(r);
    const int16_t n = XYSeriesCount(r);
    const int32_t m = PointsOf(r);
    // Room for at least one record, so that no list of zero bytes is asked for when there are no
    // series.
    Handle list = NewChartHandle(std::max<int32_t>(1, n) * kRegressionSize);
    if (!list) return;
    std::vector<double> x(size_t(std::max<int32_t>(m, 0))), y(x.size());
    for (int16_t s = 1; s <= n; s++) {
        // The fit is made on scaled values, the same that place the points, so on a logarithmic
        // axis the line is straight on the plot and not in the raw data.
        for (int32_t k = 1; k <= m; k++) x[size_t(k - 1)] = XValue(area, r, s, k), y[size_t(k - 1)] = YValue(area, r, s, k);
        const XYRegression g = ComputeXYRegression(x.data(), y.data(), m);
        uint8_t* at = TbxDeref(list) + (s - 1) * kRegressionSize;
        std::memcpy(at, &g.slope, 8);
        at[8] = g.vertical ? 1 : 0;
        std::memcpy(at + 16, &g.intercept, 8);
        std::memcpy(at + 24, &g.meanX, 8);
    }
    SetChartHandleAt(r, kXYRegressions, list);
}

// Answers false when there is no list or it is too short for series s: series 3 needs 3 * 32 = 96
// bytes. That keeps a list made for fewer series from being read past its end.
bool Regression(Handle r, int16_t s, XYRegression* g) {
    const Handle list = ChartHandleAt(r, kXYRegressions);
    if (!list || TbxGetHandleSize(list) < s * kRegressionSize) return false;
    const uint8_t* at = TbxDeref(list) + (s - 1) * kRegressionSize;
    std::memcpy(&g->slope, at, 8);
    g->vertical = at[8] != 0;
    std::memcpy(&g->intercept, at + 16, 8);
    std::memcpy(&g->meanX, at + 24, 8);
    return true;
}

// Pixels from the axis minimum, counted from the left edge or, when reversed, from the right. With
// minimum 10 and 2 pixels a unit, x = 35 gives 50, or 250 in a reversed plot from 0 to 300. A
// value below the minimum lands on the edge where the axis starts, and the cap of 30000 keeps the
// conversion to whole pixels in range.
int16_t XPixel(Handle r, double x) {
    const double d = (x - ChartReal(r, kXYAxisMinimum)) * ChartReal(r, kXYScale);
    const int32_t px = d > 0 ? int32_t(std::min(d, 30000.0)) : 0;
    const Rect p = Plot(r);
    return int16_t(AxisLineBlock(r, 0)[kAxisLineReversed] ? p.right - px : p.left + px);
}
// As XPixel, but upward from the bottom, since v grows downward; a reversed axis counts down from
// the top.
int16_t YPixel(Handle r, double y) {
    const double d = (y - ChartReal(r, kChAxisMinimum)) * ChartReal(r, kChValueAxisScale);
    const int32_t py = d > 0 ? int32_t(std::min(d, 30000.0)) : 0;
    const Rect p = Plot(r);
    return int16_t(AxisLineBlock(r, 1)[kAxisLineReversed] ? p.top + py : p.bottom - py);
}

// Turns a position on the axis scale back into a value to show. A date is rounded to a whole day
// and stored as three 16-bit numbers; on a logarithmic axis the position is an exponent, so 3 is
// shown as 1000.
HostValue XLabelValue(Handle r, double v) {
    HostValue value{};
    if (ChartBytes(r)[kXYScaleKind] == 2) {
        value.kind = kValueDate;
        int16_t d[3];
        DateOfDayNumber(int32_t(std::lround(v)), &d[0], &d[1], &d[2]);
        std::memcpy(value.value, d, 6);
    } else {
        value.kind = kValueReal;
        const double shown = ChartBytes(r)[kXYScaleKind] == 1 ? std::pow(10.0, v) : v;
        std::memcpy(value.value, &shown, 8);
    }
    return value;
}

// The x values from the axis minimum by the major unit (dates by the
// unit's date step) while they stay inside the plot's width.
template <typename Visit> void EachXValue(Handle r, bool major, Visit visit) {
    // The visitor gets the value and its pixel and ends the walk by returning false. Labels, grid
    // lines and ticks all come through here, which is what keeps them on the same positions.
    const double lo = ChartReal(r, kXYAxisMinimum), hi = ChartReal(r, kXYAxisMaximum);
    const double unit = ChartReal(r, major ? kXYMajorUnit : kXYMinorUnit);
    const int16_t kind = ChartGet<int16_t>(r, major ? kXYMajorKind : kXYMinorKind);
    // Date stepping applies from unit kind 2 on; with a smaller kind the unit is added to the day
    // number as a plain count.
    const bool dates = ChartBytes(r)[kXYScaleKind] == 2 && kind >= 2;
    // Written as a negation so that a unit that is not a number is turned away too. A zero unit
    // would visit the minimum over and over.
    if (!(unit > 0)) return;
    // At most 1001 values are visited, which bounds the work when the unit is tiny beside the
    // range.
    for (int k = 0; k <= 1000; k++) {
        // Each value is worked out from the minimum rather than from the one before, so rounding
        // errors do not add up along the axis.
        const double v = dates ? AddDateStep(int32_t(std::lround(lo)), kind, int32_t(unit) * k) : lo + k * unit;
        // The small allowance keeps the last value on the axis: 3 * 0.1 is slightly more than 0.3
        // in binary and would otherwise be dropped from an axis ending at 0.3.
        if (v > hi + 1e-9 * std::max(1.0, std::fabs(hi))) break;
        if (!visit(v, XPixel(r, v))) break;
    }
}

// The x labels under the x axis line: drawn, measured or fitted.
void XLabels(ChartArea* area, bool draw, bool* overlap, Rect* labels, Handle r) {
    // One routine serves three uses, so measuring and drawing cannot drift apart: LayOut passes it
    // to ScaleValueAxis as the label callback, calls it again to collect the labels' rectangle,
    // and Draw calls it with draw set. It reads the x axis line's position, which must therefore
    // be stored first.
    const uint8_t* block = AxisLabelBlock(r, 0);
    if (block[kAxisLabelPosition] == 0) return;
    SetChartTextStyle(block + kAxisLabelStyle);
    FontInfo info;
    TbxGetFontInfo(&info);
    const int16_t lineHeight = int16_t(info.ascent + info.descent);
    const Rect p = Plot(r);
    int16_t line;
    std::memcpy(&line, AxisLineBlock(r, 0) + kAxisLinePosition, 2);
    uint8_t format[kNumberFormatSize];
    std::memcpy(format, block + kAxisLabelFormat, sizeof format);
    const bool automatic = ChartBytes(r)[kXYAutoFlags + 3] != 0, staggered = block[kAxisLabelOrientation] == 4;
    Rect previous{0, 0, 0, 0};
    int k = 0;
    EachXValue(r, true, [&](double v, int16_t at) {
        const HostValue value = XLabelValue(r, v);
        Handle text = FormatChartValue(area, format, &value);
        if (!text) return true;
        // Centre of the label's row, 4 pixels below the axis line. With the line at 200 and text
        // 12 high that is 210; staggered labels alternate between 210 and 222. The counter moves
        // only when staggering is on.
        const int16_t cy = int16_t(line + 4 + lineHeight / 2 + (staggered && k++ % 2 ? lineHeight : 0));
        const Rect place = DrawAxisLabelText(area, draw, block, &p, 994, &at, &cy, lineHeight, TbxDeref(text),
                                             TbxGetHandleSize(text));
        DisposeChartHandle(text);
        if (labels) {
            // An empty rectangle is replaced, not joined, so that its corner at 0, 0 does not
            // stretch the result.
            if (TbxEmptyRect(labels)) *labels = place;
            else TbxUnionRect(labels, &place, labels);
        }
        Rect meet;
        // Compares with the label just before it only. Staggered neighbours stand on different
        // rows and so need not meet even when they are wide.
        if (!TbxEmptyRect(&previous) && TbxSectRect(&previous, &place, &meet)) {
            if (overlap) *overlap = true;
            // With an automatic major unit the walk ends at the first overlap; with a fixed unit
            // the remaining labels are still placed, overlapping or not.
            if (automatic) return false;
        }
        previous = place;
        return true;
    });
}

// Index 1 is the major grid and 0 the minor one. The mode decides what happens at each line: draw
// it, put a mark at both ends, or test it against the mouse. A hidden grid returns at once and so
// cannot be hit or marked.
void XGrid(ChartArea* area, int16_t mode, int16_t across, bool* hit, int16_t index, Handle r) {
    const uint8_t* grid = GridBlock(r, 0);
    if (!grid[index ? kGridMajorShown : kGridMinorShown]) return;
    const Rect p = Plot(r);
    ChartPenState saved;
    if (mode == kPlotDraw) {
        SaveChartPen(&saved);
        SetChartLineStyle(area, grid + (index ? kGridMajorPen : kGridMinorPen));
    }
    EachXValue(r, index != 0, [&](double, int16_t at) {
        if (mode == kPlotDraw) {
            MoveToCentered(area, at, p.top);
            LineToCentered(area, at, int16_t(p.bottom - 1));
        } else if (mode == kPlotHandles) {
            PaintPartMark(at, p.top);
            // Within 2 pixels either side counts as a hit: a line at 100 takes mouse positions 98
            // to 102. The walk stops there, and hit is left alone otherwise, so the caller must
            // start it at false.
            PaintPartMark(at, p.bottom);
        } else if (std::abs(across - at) <= 2) {
            *hit = true;
            return false;
        }
        return true;
    });
    if (mode == kPlotDraw) RestoreChartPen(area, &saved);
}

// A line pen whose paint mode is 0 hides the ticks along with the line.
void XAxisLine(ChartArea* area, Handle r) {
    const uint8_t* line = AxisLineBlock(r, 0);
    if (line[kAxisLinePen + kPaintMode] == 0) return;
    const Rect p = Plot(r);
    int16_t at;
    std::memcpy(&at, line + kAxisLinePosition, 2);
    ChartPenState saved;
    SaveChartPen(&saved);
    SetChartLineStyle(area, line + kAxisLinePen);
    MoveToCentered(area, p.left, at);
    LineToCentered(area, int16_t(p.right - 1), at);
    for (bool major : {false, true}) {
        const uint8_t style = line[major ? kAxisLineMajorTicks : kAxisLineMinorTicks];
        if (style == 0) continue;
        // Style 2 ticks go up from the line, style 3 cross it and other styles go down. With the
        // line at 200 they run 196 to 200, 197 to 203 and 200 to 204.
        const int16_t from = style == 2 ? int16_t(at - 4) : style == 3 ? int16_t(at - 3) : at;
        const int16_t to = style == 2 ? at : style == 3 ? int16_t(at + 3) : int16_t(at + 4);
        EachXValue(r, major, [&](double, int16_t h) {
            MoveToCentered(area, h, from);
            LineToCentered(area, h, to);
            return true;
        });
    }
    if (area->chartRecording) {
        EmitLineWidthComment(area, 1, 1);
        TbxPenSize(1, 1);
    }
    RestoreChartPen(area, &saved);
}

// Joins the rectangles LayOut has stored, so it comes after them. Draw clips to the result: a part
// that grows without this being run again is cut off.
void ComputeBounds(ChartArea* area, Handle r) {
    Rect bounds;
    PlotPartsBounds(area, 0x7F, &bounds, r);
    if (ChartBytes(r)[kChLegendShown]) {
        // The legend is measured, then placed beside the plot, and only then read back, since its
        // rectangle is not settled before both steps. The frame pen's width is added so the border
        // lies within the bounds too.
        DrawOrMeasureLegend(area, false, r);
        const Rect p = Plot(r);
        PlaceLegend(area, &p, r);
        const Rect legend = LegendRect(r);
        Rect grown;
        InflateByFramePen(area, &legend, &grown, ChartBytes(r) + kChLegendFrame);
        TbxUnionRect(&bounds, &grown, &bounds);
    }
    ChartPut<Rect>(r, kChBounds, bounds);
}

// Places the parts from the plot outward: axis line, scale and labels for x, the same for the
// value axis, then the titles, then the bounds. Each step reads rectangles stored by earlier ones,
// so the order matters. The plot starts at 0, 0; a size of 300 by 200 puts an x axis that is not
// moved to the top at 200, with a rectangle from 197 to 203.
void LayOut(ChartArea* area, Handle r, int16_t w, int16_t h) {
    const Rect p{0, 0, h, w};
    ChartPut<Rect>(r, kChPlot, p);
    for (int16_t axis : {0, 1}) {
        // Emptied first so that no rectangle from an earlier layout is left behind while the new
        // ones are worked out.
        PutRect(AxisLineBlock(r, axis) + kAxisLineRect, Rect{0, 0, 0, 0});
        PutRect(AxisLabelBlock(r, axis) + kAxisLabelRect, Rect{0, 0, 0, 0});
        PutRect(AxisTitleBlock(r, axis) + kAxisLabelRect, Rect{0, 0, 0, 0});
    }
    // The x axis lies along the bottom (the top when the value axis is reversed).
    const int16_t at = AxisLineBlock(r, 1)[kAxisLineReversed] ? p.top : p.bottom;
    std::memcpy(AxisLineBlock(r, 0) + kAxisLinePosition, &at, 2);
    PutRect(AxisLineBlock(r, 0) + kAxisLineRect, Rect{int16_t(at - 3), p.left, int16_t(at + 3), p.right});
    AxisScaleRequest x;
    FillXAxisScaleRequest(r, &x);
    Rect labels{0, 0, 0, 0};
    // Scales the x axis through a request describing the record's x fields; the value axis below
    // needs none and passes nullptr. The labels are measured afresh afterwards, because only then
    // are the units final.
    ScaleValueAxis(area, XLabels, &labels, w, 16, r, &x);
    labels = Rect{0, 0, 0, 0};
    XLabels(area, false, nullptr, &labels, r);
    if (!TbxEmptyRect(&labels)) {
        Rect occupied;
        // Asks for the frame and the axis alone, so the labels are placed beside those and not
        // beside themselves.
        PlotPartsBounds(area, kPlotFramePart | kCategoryAxisPart, &occupied, r);
        PlaceBesideVertically(5, AxisLabelBlock(r, 0)[kAxisLabelPosition], &labels, &occupied);
    }
    PutRect(AxisLabelBlock(r, 0) + kAxisLabelRect, labels);
    // The y axis on the left (the right when the x axis is reversed), scaled with its labels.
    const int16_t y = AxisLineBlock(r, 0)[kAxisLineReversed] ? p.right : p.left;
    std::memcpy(AxisLineBlock(r, 1) + kAxisLinePosition, &y, 2);
    PutRect(AxisLineBlock(r, 1) + kAxisLineRect, Rect{p.top, int16_t(y - 3), p.bottom, int16_t(y + 3)});
    // Holds the whole plot while the value labels are measured; the real rectangle replaces it
    // below.
    PutRect(AxisLabelBlock(r, 1) + kAxisLabelRect, p);
    Rect values{0, 0, 0, 0};
    ScaleValueAxis(area, ValueLabelsVertical, &values, h, 16, r, nullptr);
    if (TbxEmptyRect(&values)) values = Rect{p.top, p.left, p.top, p.left};
    else {
        Rect occupied;
        PlotPartsBounds(area, kPlotFramePart | kValueAxisPart, &occupied, r);
        PlaceBesideHorizontally(5, AxisLabelBlock(r, 1)[kAxisLabelPosition], &values, &occupied);
    }
    PutRect(AxisLabelBlock(r, 1) + kAxisLabelRect, values);
    // Titles come last because each is set beyond its axis' labels, whose rectangles have to be
    // stored by now. Byte 0 of a title block is its position.
    for (int16_t axis : {1, 0}) {
        uint8_t* title = AxisTitleBlock(r, axis);
        PutRect(title + kAxisLabelRect, p);
        Rect t = AxisTitleVertical(area, false, axis, r);
        if (TbxEmptyRect(&t)) t = Rect{p.top, p.left, p.top, p.left};
        else {
            Rect occupied;
            PlotPartsBounds(area,
                            axis == 1 ? kPlotFramePart | kValueAxisPart | kValueLabelsPart
                                      : kPlotFramePart | kCategoryAxisPart | kCategoryLabelsPart,
                            &occupied, r);
            if (axis == 1) PlaceBesideHorizontally(10, title[0], &t, &occupied);
            else PlaceBesideVertically(10, title[0], &t, &occupied);
        }
        PutRect(title + kAxisLabelRect, t);
    }
    ComputeBounds(area, r);
    ChartBytes(r)[kChRedraw] = 1;
}

// Lays out at the present plot size, then lets ChartSizeCheck look at the finished result. If it
// answers true, the layout is done once more with the size it gave; there is no further round.
void Relayout(ChartArea* area, Handle r) {
    const Rect p = Plot(r);
    LayOut(area, r, int16_t(p.right - p.left), int16_t(p.bottom - p.top));
    int16_t w, h;
    if (ChartSizeCheck(area, r, &w, &h)) LayOut(area, r, w, h);
}

// Rect takes top, left, bottom, right and Point takes v before h. A point at h 50, v 80 gives 77,
// 47, 83, 53. Drawing, hit testing and the tip share this square, so they agree on a marker's
// size.
Rect MarkerSquare(Point at) { return Rect{int16_t(at.v - 3), int16_t(at.h - 3), int16_t(at.v + 3), int16_t(at.h + 3)}; }

// The arrowhead at b of a line from a: 10-pixel sides at 22.5 degrees.
void Arrowhead(Point a, Point b) {
    // 9.2388 and 3.8268 are 10 times the cosine and sine of 22.5 degrees: how far the base lies
    // behind the tip and how far its corners stand to each side. For a line from h 0 to h 20 at v
    // 0 the base corners are at h 11, v 4 and v -4. Two equal points give no direction, so nothing
    // is drawn.
    const double dx = b.h - a.h, dy = b.v - a.v, len = std::hypot(dx, dy);
    if (len == 0) return;
    const double ux = dx / len, uy = dy / len;
    const double bx = b.h - 9.2388 * ux, by = b.v - 9.2388 * uy;
    const Point corners[4] = {b,
                              Point{int16_t(std::lround(by + 3.8268 * ux)), int16_t(std::lround(bx - 3.8268 * uy))},
                              Point{int16_t(std::lround(by - 3.8268 * ux)), int16_t(std::lround(bx + 3.8268 * uy))}, b};
    TbxPaintPoly(corners, 4);
}

// A regression line's two ends across the plot.
bool RegressionEnds(Handle r, int16_t s, Point* a, Point* b) {
    // False when the lines are switched off or the series has no record; a and b are then not set.
    // A vertical line has no usable slope and runs at the mean of x from the value axis' minimum
    // to its maximum. Draw and SeriesAt both take their ends from here.
    XYRegression g;
    if (!ChartBytes(r)[kXYRegressionShown] || !Regression(r, s, &g)) return false;
    if (g.vertical) {
        *a = Point{YPixel(r, ChartReal(r, kChAxisMinimum)), XPixel(r, g.meanX)};
        *b = Point{YPixel(r, ChartReal(r, kChAxisMaximum)), XPixel(r, g.meanX)};
    } else {
        const double x0 = ChartReal(r, kXYAxisMinimum), x1 = ChartReal(r, kXYAxisMaximum);
        *a = Point{YPixel(r, g.slope * x0 + g.intercept), XPixel(r, x0)};
        *b = Point{YPixel(r, g.slope * x1 + g.intercept), XPixel(r, x1)};
    }
    return true;
}

// Goes through the points in order, drawing each marker and then the piece of line that leads to
// it, so a line lies over the markers at both its ends. The regression line comes last.
void DrawSeries(ChartArea* area, Handle r, int16_t s) {
    const Handle fills = ChartHandleAt(r, kChSeriesFills), lines = ChartHandleAt(r, kChSeriesLines);
    // A series beyond the end of a list gets no fill or pen, and what depends on it is skipped:
    // the marker without a fill, the line without a pen.
    const uint8_t* fill = s <= ChartListCount(fills) ? ChartListEntry(fills, kPaintSpecSize, s) : nullptr;
    const uint8_t* pen = s <= ChartListCount(lines) ? ChartListEntry(lines, kPenSpecSize, s) : nullptr;
    const uint8_t marker = ChartBytes(r)[kXYMarker], lineKind = ChartBytes(r)[kXYLine];
    Point previous{0, 0};
    for (int32_t k = 1; k <= PointsOf(r); k++) {
        const Point at = XYPoint(area, s, k, r);
        const Rect square = MarkerSquare(at);
        ChartPenState saved;
        SaveChartPen(&saved);
        if ((marker == 1 || marker == 2) && fill) {
            SetChartFill(area, fill);
            if (marker == 1) TbxPaintOval(&square);
            else TbxPaintRect(&square);
            // The fill's settings are undone before the outline takes the series' pen, so the one
            // does not carry over into the other.
            RestoreChartPen(area, &saved);
            if (pen && pen[kPaintMode]) {
                SetChartLineStyle(area, pen);
                if (marker == 1) TbxFrameOval(&square);
                else TbxFrameRect(&square);
            }
        } else if (marker == 3 && fill && fill[kPaintMode]) {
            SetChartFill(area, fill);
            // Marker 3 is a star of four strokes, two diagonals, an upright and a level one, drawn
            // in the fill's colour because it has no area to fill.
            TbxMoveTo(int16_t(square.left + 1), int16_t(square.top + 1));
            TbxLineTo(int16_t(square.right - 2), int16_t(square.bottom - 2));
            TbxMoveTo(int16_t(square.right - 2), int16_t(square.top + 1));
            TbxLineTo(int16_t(square.left + 1), int16_t(square.bottom - 2));
            TbxMoveTo(at.h, square.top);
            TbxLineTo(at.h, int16_t(square.bottom - 1));
            TbxMoveTo(square.left, at.v);
            TbxLineTo(int16_t(square.right - 1), at.v);
        }
        RestoreChartPen(area, &saved);
        // The first point has nothing to be joined to. Line kind 2 adds an arrowhead at the later
        // point, so the arrows show the order of the data.
        if (k > 1 && lineKind != 0 && pen && pen[kPaintMode]) {
            SaveChartPen(&saved);
            SetChartLineStyle(area, pen);
            MoveToCentered(area, previous.h, previous.v);
            LineToCentered(area, at.h, at.v);
            if (lineKind == 2) Arrowhead(previous, at);
            if (area->chartRecording) {
                EmitLineWidthComment(area, 1, 1);
                TbxPenSize(1, 1);
            }
            RestoreChartPen(area, &saved);
        }
        previous = at;
    }
    Point a, b;
    if (RegressionEnds(r, s, &a, &b) && fill) {
        ChartPenState saved;
        SaveChartPen(&saved);
        SetChartFill(area, fill);
        TbxPenNormal();
        TbxMoveTo(a.h, a.v);
        TbxLineTo(b.h, b.v);
        RestoreChartPen(area, &saved);
    }
}

// Each point's label in the 18 x 18 square around it.
template <typename Visit> void EachPointLabel(ChartArea* area, Handle r, Visit visit) {
    // Visits labels by series and then by point until the visitor returns false. Drawing, marking
    // and hit testing all use it, so a label is found where it is drawn.
    const uint8_t* settings = ChartBytes(r) + kChLabelSettings;
    if (settings[0] == 0) return;
    uint8_t format[kNumberFormatSize];
    std::memcpy(format, settings + 4, sizeof format);
    for (int16_t s = 1; s <= XYSeriesCount(r); s++)
        for (int32_t k = 1; k <= PointsOf(r); k++) {
            std::string text;
            auto take = [&](Handle h) {
                if (!h) return;
                text.append(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
                DisposeChartHandle(h);
            };
            HostValue v;
            // Setting 0 writes both values, such as "(1.5 ; 20)", with the labels' number format;
            // setting 2 writes the point's category without a format. Any other setting gives no
            // label.
            if (settings[1] == 0) {
                text = "(";
                SeriesEntryValue(area, XBlock(r, s), k, &v);
                take(FormatChartValue(area, format, &v));
                text += " ; ";
                SeriesEntryValue(area, YBlock(r, s), k, &v);
                take(FormatChartValue(area, format, &v));
                text += ")";
            } else if (settings[1] == 2) {
                SeriesEntryValue(area, ChartHandleAt(r, kChCategories), k, &v);
                take(FormatChartValue(area, nullptr, &v));
            } else continue;
            const Point at = XYPoint(area, s, k, r);
            if (!visit(s, k, Rect{int16_t(at.v - 9), int16_t(at.h - 9), int16_t(at.v + 9), int16_t(at.h + 9)}, text))
                return;
        }
}

// Draws from back to front: fill, x grid, x axis, value grid, frame, value axis, titles, series,
// labels, legend. Clip, text state and pen are saved on entry and put back at the end, so a return
// added in between would have to restore them as well.
void Draw(ChartArea* area, Handle r) {
    Handle clip;
    SaveClipRegion(&clip);
    TextState textState;
    SaveTextState(&textState);
    ChartPenState pen;
    SaveChartPen(&pen);
    TbxPenNormal();
    SetChartForeBlack();
    const Rect bounds = ChartGet<Rect>(r, kChBounds);
    TbxClipRect(&bounds);
    DrawPlotFill(area, r);
    bool hit = false;
    // Minor lines first, so that major ones lie on top where both fall on the same pixel.
    for (int16_t index : {0, 1}) XGrid(area, kPlotDraw, 0, &hit, index, r);
    XAxisLine(area, r);
    XLabels(area, true, nullptr, nullptr, r);
    for (int16_t index : {0, 1}) ValueGridVertical(area, kPlotDraw, 0, &hit, index, r);
    DrawPlotFrame(area, r);
    ValueAxisLineVertical(area, r);
    ValueLabelsVertical(area, true, nullptr, nullptr, r);
    AxisTitleVertical(area, true, 0, r);
    AxisTitleVertical(area, true, 1, r);
    const Rect p = Plot(r);
    // Series are clipped to the plot, which cuts markers on its edge. The clip then widens to the
    // bounds again, because labels and legend may lie outside the plot.
    TbxClipRect(&p);
    for (int16_t s = 1; s <= XYSeriesCount(r); s++) DrawSeries(area, r, s);
    TbxClipRect(&bounds);
    const Handle fills = ChartHandleAt(r, kChLabelFills), styles = ChartHandleAt(r, kChLabelStyles);
    EachPointLabel(area, r, [&](int16_t s, int32_t, const Rect& square, const std::string& text) {
        if (s <= ChartListCount(fills)) FillRectWithFill(area, &square, ChartListEntry(fills, kPaintSpecSize, s));
        if (s <= ChartListCount(styles)) SetChartTextStyle(ChartListEntry(styles, kTextStyleSize, s));
        const int16_t w = TbxTextWidth(text.data(), 0, int16_t(text.size()));
        FontInfo info;
        TbxGetFontInfo(&info);
        // Centres the text in the square. From left 91 to right 109 with text 30 wide it starts at
        // (200 - 30) / 2 = 85; from top 41 to bottom 59 with ascent 10 and descent 2 the baseline
        // is at 54. Text wider than the square runs over on both sides.
        TbxMoveTo(int16_t((square.left + square.right - w) / 2),
                  int16_t((square.top + square.bottom + info.ascent - info.descent) / 2));
        TbxDrawText(text.data(), 0, int16_t(text.size()));
        return true;
    });
    if (ChartBytes(r)[kChLegendShown]) DrawOrMeasureLegend(area, true, r);
    RestoreClipRegion(clip);
    RestoreChartPen(area, &pen);
    RestoreTextState(&textState);
}

// The series and point under a mouse point: a marker square, then a line
// segment or regression line (point 0).
bool SeriesAt(ChartArea* area, Point point, Handle r, int16_t* series, int32_t* k) {
    // The first match wins, so where two series overlap the lower number is found. Markers are
    // tested only when the chart shows them, and so are the lines. Without a match, series and k
    // are left as they were, so callers read them only after true.
    const uint8_t marker = ChartBytes(r)[kXYMarker], lineKind = ChartBytes(r)[kXYLine];
    for (int16_t s = 1; s <= XYSeriesCount(r); s++) {
        Point previous{0, 0};
        for (int32_t i = 1; i <= PointsOf(r); i++) {
            const Point at = XYPoint(area, s, i, r);
            const Rect square = MarkerSquare(at);
            if (marker != 0 && TbxPtInRect(point, &square)) {
                *series = s, *k = i;
                return true;
            }
            if (i > 1 && lineKind != 0 && PointOnSegment(point, previous, at)) {
                *series = s, *k = 0;
                return true;
            }
            previous = at;
        }
        Point a, b;
        if (RegressionEnds(r, s, &a, &b) && PointOnSegment(point, a, b)) {
            *series = s, *k = 0;
            return true;
        }
    }
    return false;
}

// Tests the parts in a fixed order, and the first that matches is the answer: legend, axis labels,
// titles and lines, then, inside the plot, point labels, series and grids. Small things come
// before large ones, which would otherwise cover them; the plot itself is what remains.
int32_t HitTest(ChartArea* area, Point point, Handle r) {
    if (ChartBytes(r)[kChLegendShown] && PointInLegend(area, point, r)) return MakePart(kPartLegend, 0);
    for (int16_t code : {kPartAxisLabels, kPartAxisTitle, kPartAxis})
        for (int16_t axis : {0, 1}) {
            const Rect rect = RectAt(code == kPartAxisLabels  ? AxisLabelBlock(r, axis) + kAxisLabelRect
                                     : code == kPartAxisTitle ? AxisTitleBlock(r, axis) + kAxisLabelRect
                                                              : AxisLineBlock(r, axis) + kAxisLineRect);
            if (TbxPtInRect(point, &rect)) return MakePart(code, axis);
        }
    const Rect p = Plot(r);
    // A point outside the plot ends here with 0, so a point label is found only where it lies over
    // the plot.
    if (!TbxPtInRect(point, &p)) return 0;
    int32_t found = 0;
    EachPointLabel(area, r, [&](int16_t s, int32_t, const Rect& square, const std::string&) {
        if (TbxPtInRect(point, &square)) found = MakePart(kPartValueLabels, s);
        // Returning false at the first label that fits stops the walk.
        return found == 0;
    });
    if (found) return found;
    int16_t s;
    int32_t k;
    if (SeriesAt(area, point, r, &s, &k)) return MakePart(kPartSeries, s);
    bool hit = false;
    // Value grid lines are level and compared with the mouse's v, x grid lines upright and
    // compared with h. Major lines go before minor ones, which can share their place.
    ValueGridVertical(area, kPlotHitTest, point.v, &hit, 1, r);
    if (hit) return MakePart(kPartMajorGrid, 1);
    XGrid(area, kPlotHitTest, point.h, &hit, 1, r);
    if (hit) return MakePart(kPartMajorGrid, 0);
    ValueGridVertical(area, kPlotHitTest, point.v, &hit, 0, r);
    if (hit) return MakePart(kPartMinorGrid, 1);
    XGrid(area, kPlotHitTest, point.h, &hit, 0, r);
    if (hit) return MakePart(kPartMinorGrid, 0);
    return MakePart(kPartPlot, 0);
}

// A marker kind outside 0..3 becomes 1, a line kind outside 0..2 becomes
// 0, and a chart showing neither gets markers.
void SetOptions(ChartArea* area, int16_t marker, int16_t line, int16_t regression, Handle r) {
    if (marker < 0 || marker > 3) marker = 1;
    if (line < 0 || line > 2) line = 0;
    if (marker == 0 && line == 0) marker = 1;
    uint8_t* b = ChartBytes(r);
    b[kXYMarker] = uint8_t(marker), b[kXYLine] = uint8_t(line), b[kXYRegressionShown] = regression ? 1 : 0;
    // Switching the lines off drops the list. Switching them on builds it only when there is none,
    // since new data and kChartRelayout rebuild it while the lines are shown.
    if (!regression) FreeRegressions(r);
    else if (!ChartHandleAt(r, kXYRegressions)) BuildRegressions(area, r);
    Relayout(area, r);
}

// Keeps the choices in its own fields while the dialog is open; the chart changes only in
// ReadBack, through SetOptions. The OK button is enabled while a marker or a line is chosen,
// because a chart with neither would show no points.
class XYOptionsDialog final : public ChartDialog {
public:
    XYOptionsDialog(ChartArea* area, Handle r) : area_(area), r_(r) {
        const uint8_t m = ChartBytes(r)[kXYMarker], l = ChartBytes(r)[kXYLine];
        marker_ = m > 3 ? 1 : m;
        line_ = l > 3 ? 0 : l;
        regression_ = ChartBytes(r)[kXYRegressionShown];
        TbxGetIndString(title_, 14507, 41);
    }
    const char* Form() const override { return "CT_XYOptions"; }
    // The title is a Pascal string whose first byte is its length, so a 0 there means there is no
    // title to give.
    const uint8_t* Title() const override { return title_[0] ? title_ : nullptr; }
    void Fill(void* context) override {
        HostSetDialogNumber(context, "vShowLine", regression_);
        HostSetDialogNumber(context, ("pRB" + std::to_string(marker_ + 1)).c_str(), 1);
        HostSetDialogNumber(context, ("lRB" + std::to_string(line_ + 1)).c_str(), 1);
    }
    void Opened(void* dialog) override { HostSetDialogVariableState(dialog, "vOK", marker_ != 0 || line_ != 0); }
    void Used(void* dialog, const char* object) override {
        const std::string name = object;
        if (name.size() == 4 && (name.compare(0, 3, "pRB") == 0 || name.compare(0, 3, "lRB") == 0) &&
            name[3] >= '1' && name[3] <= '9') {
            (name[0] == 'p' ? marker_ : line_) = name[3] - '1';
            HostSetDialogVariableState(dialog, "vOK", marker_ != 0 || line_ != 0);
        }
    }
    void ReadBack(void* dialog) override {
        regression_ = int16_t(HostGetDialogNumber(dialog, "vShowLine"));
        SetOptions(area_, marker_, line_, regression_, r_);
    }

private:
    ChartArea* area_;
    Handle r_;
    int16_t marker_, line_, regression_;
    uint8_t title_[256] = {0};
};

// Each pair's x and y series names joined by "-" (the y name alone when
// the x name is empty); entries the user named keep their names.
OSErr NameSeries(ChartArea* area, Handle r) {
    // With x from the categories, series and legend entries match one to one and the names are
    // refreshed directly. In pairs, the entry count is set first so that the loop finds an entry
    // for each pair: "Time" and "Height" become "Time-Height".
    const Handle entries = ChartHandleAt(r, kChLegendEntries);
    const int16_t n = XYSeriesCount(r);
    if (FromCategories(r)) {
        OSErr err = RefreshSeriesNames(area, ChartHandleAt(r, kChSeriesNames), entries);
        return err == noErr ? SetChartList20Count(area, n, entries) : err;
    }
    OSErr err = SetChartList20Count(area, n, entries);
    if (err != noErr) return err;
    const Handle names = ChartHandleAt(r, kChSeriesNames);
    auto nameOf = [&](int16_t s) {
        std::string out;
        if (!names || s > SeriesEntryCount(names)) return out;
        HostValue v;
        SeriesEntryValue(area, names, s, &v);
        if (Handle h = FormatChartValue(area, nullptr, &v)) {
            out.assign(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
            DisposeChartHandle(h);
        }
        return out;
    };
    for (int16_t s = 1; s <= n; s++) {
        uint8_t* entry = ChartListEntry(entries, kLegendEntrySize, s);
        // The skip comes before the old name is disposed of, so a name the user gave is not
        // touched.
        if (entry[kLegendEntryUserName]) continue;
        const std::string x = nameOf(int16_t(2 * s - 1)), y = nameOf(int16_t(2 * s));
        const std::string joined = x.empty() ? y : x + "-" + y;
        Handle old;
        std::memcpy(&old, entry + kLegendEntryName, 4);
        DisposeChartHandle(old);
        Handle name = NewChartHandle(int32_t(joined.size()));
        if (!name) return memFullErr;
        std::memcpy(TbxDeref(name), joined.data(), joined.size());
        // The entry is looked up again here instead of using the pointer taken before the new name
        // was allocated.
        std::memcpy(ChartListEntry(entries, kLegendEntrySize, s) + kLegendEntryName, &name, 4);
    }
    return noErr;
}

// Has two ways through. With saved data the chart's own block is taken over, its reals converted,
// and nothing else is set up; without it the data is checked, the lists are sized to the series
// and defaults are filled in. The old type is read first, because it tells where x comes from and
// is overwritten further down.
OSErr Initialise(ChartArea* area, Handle saved, Handle r) {
    const bool madeAs80 = ChartBytes(r)[kChType] == 80;
    OSErr err = SetChartHandleSize(r, kXYRecordSize);
    if (err != noErr) return err;
    uint8_t* b = ChartBytes(r);
    std::memset(b + kXYData, 0, kXYDataSize);
    if (saved) {
        // The length must match exactly, since the block is copied whole over the record's fields.
        if (TbxGetHandleSize(saved) != kXYDataSize) return kErrBadSavedLength;
        std::memcpy(b + kXYData, TbxDeref(saved), kXYDataSize);
        for (int32_t at : kXYReals) {
            // The conversion is done in place: the saved number is read out into v before the
            // double is written over the same bytes.
            double v;
            MacExtendedToDouble(b + at, &v);
            SetChartReal(r, at, v);
        }
        if (ReadingSwappedDocument()) {
            SwapChartWord(r, kXYMinorKind);
            SwapChartWord(r, kXYMajorKind);
        }
        // The saved bytes may hold a handle from the time of saving, which means nothing now. With
        // the field at 0 no regression line is drawn until the list is built again.
        SetChartHandleAt(r, kXYRegressions, 0);
        std::memset(ChartBytes(r) + kXYReserved, 0, 8);
        ChartBytes(r)[kChType] = 8;
        return noErr;
    }
    // The flag and the new type are set before CheckData so that it and the calls after it see the
    // chart as it will be. On failure the type is put back.
    b[kXYFromCategories] = madeAs80 ? 1 : 0;
    b[kChType] = 8;
    err = CheckData(r);
    if (err != noErr) {
        b[kChType] = madeAs80 ? 80 : 8;
        return err;
    }
    // The first pair decides the scales for all series. Both must stand before ComputeRanges,
    // which reads its values through them.
    b[kXYScaleKind] = ScaleOf(XBlock(r, 1));
    b[kChValueScale] = ScaleOf(YBlock(r, 1));
    const int16_t n = XYSeriesCount(r);
    err = SetFillListCount(area, n, true, ChartHandleAt(r, kChSeriesFills));
    if (err == noErr) err = SetChartList16Count(area, n, ChartHandleAt(r, kChSeriesLines));
    if (err == noErr) err = SetFillListCount(area, n, false, ChartHandleAt(r, kChLabelFills));
    if (err == noErr) err = SetChartList10Count(area, n, ChartHandleAt(r, kChLabelStyles));
    if (err == noErr) err = NameSeries(area, r);
    if (err != noErr) return err;
    CopyFillsToLegendKeys(ChartHandleAt(r, kChSeriesFills), ChartHandleAt(r, kChLegendEntries));
    b = ChartBytes(r);
    // With a single series the tip's part 2 is switched off.
    if (n < 2) b[kChTipParts] &= uint8_t(~2);
    ChartPut<int32_t>(r, kChTypeVersion, 2);
    ChartPut<int16_t>(r, kChDepthH, 0);
    ChartPut<int16_t>(r, kChDepthV, 0);
    // The four flags are minimum, maximum, minor unit and major unit, in that order, so a new
    // chart has its whole x scale worked out automatically.
    std::memset(b + kXYAutoFlags, 1, 4);
    GridBlock(r, 0)[kGridMajorShown] = 0;
    GridBlock(r, 1)[kGridMajorShown] = 0;
    ComputeRanges(area, r);
    b = ChartBytes(r);
    b[kXYMarker] = 1, b[kXYLine] = 0, b[kXYRegressionShown] = 0;
    return noErr;
}

// The mouse point arrives as the four bytes of a Point packed into the low 32 bits of the message
// argument.
Point Unpack(intptr_t argument) {
    Point p;
    const int32_t packed = int32_t(argument);
    std::memcpy(&p, &packed, 4);
    return p;
}

// A value under the mouse, rounded down to the step of one pixel.
double MouseValue(double v, double perPixel, bool logarithmic) {
    if (logarithmic) v = std::pow(10.0, v);
    if (perPixel > 0) {
        // The step is the power of ten at or below what one pixel covers. At 0.25 a pixel the step
        // is 0.1, so 3.47 becomes 3.4 and the tip shows no digits finer than the mouse can point
        // to. A perPixel of 0 leaves the value unrounded.
        const double step = std::pow(10.0, std::floor(std::log10(perPixel)));
        v = std::floor(v / step) * step;
    }
    return v;
}

// The caller's block has the mouse point at byte 0; the category goes to 4, the series to 6, the
// marker's square to 8, the text's length to 20 and the text itself to 21. Bytes 4 to 15 are
// written only when a marker is under the mouse.
void Tip(ChartArea* area, uint8_t* tip, Handle r) {
    Point point;
    std::memcpy(&point, tip, 4);
    int16_t s = 0;
    int32_t k = 0;
    // SeriesAt gives point 0 for a hit on a line; such a hit counts as no point here, and the tip
    // then shows the values at the mouse.
    const bool found = SeriesAt(area, point, r, &s, &k) && k > 0;
    const uint8_t* b = ChartBytes(r);
    std::string out;
    auto take = [&](Handle h) {
        if (!h) return;
        out.append(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
        DisposeChartHandle(h);
    };
    if (found) {
        const int16_t category = int16_t(k);
        std::memcpy(tip + 4, &category, 2);
        std::memcpy(tip + 6, &s, 2);
        const Rect square = MarkerSquare(XYPoint(area, s, k, r));
        std::memcpy(tip + 8, &square, sizeof square);
        AppendTipCategoryAndSeries(area, r, k, s, " / ", &out);
    }
    // Bit 4 asks for the values. The separator is added only when a point was found and one of the
    // other two parts may stand before it.
    if (b[kChTipParts] & 4) {
        if (found && (b[kChTipParts] & 3)) out += " : ";
        uint8_t xFormat[kNumberFormatSize], yFormat[kNumberFormatSize];
        std::memcpy(xFormat, b + kChTipXFormat, sizeof xFormat);
        std::memcpy(yFormat, b + kChTipValueFormat, sizeof yFormat);
        HostValue x, y;
        if (found) {
            SeriesEntryValue(area, XBlock(r, s), k, &x);
            SeriesEntryValue(area, YBlock(r, s), k, &y);
        } else {
            const Rect p = Plot(r);
            // The way back from XPixel and YPixel: pixels from the axis' start, divided by the
            // scale, plus the minimum. At 2 pixels a unit from a minimum of 10, 50 pixels give 35.
            // A scale that is not above 0 yields 0 and avoids the division.
            const double xs = ChartReal(r, kXYScale), ys = ChartReal(r, kChValueAxisScale);
            const double dx = AxisLineBlock(r, 0)[kAxisLineReversed] ? p.right - point.h : point.h - p.left;
            const double dy = AxisLineBlock(r, 1)[kAxisLineReversed] ? point.v - p.top : p.bottom - point.v;
            const double xv = xs > 0 ? dx / xs + ChartReal(r, kXYAxisMinimum) : 0;
            const double yv = ys > 0 ? dy / ys + ChartReal(r, kChAxisMinimum) : 0;
            x = XLabelValue(r, MouseValue(xv, xs > 0 ? 1 / xs : 0, b[kXYScaleKind] == 1));
            if (x.kind == kValueReal && b[kXYScaleKind] == 1) {
                // XLabelValue takes the logarithm's power itself: the rounded value stands.
                const double shown = MouseValue(xv, xs > 0 ? 1 / xs : 0, true);
                std::memcpy(x.value, &shown, 8);
            }
            y = HostValue{};
            y.kind = kValueReal;
            const double shownY = MouseValue(yv, ys > 0 ? 1 / ys : 0, b[kChValueScale] == 1);
            std::memcpy(y.value, &shownY, 8);
        }
        take(FormatChartValue(area, xFormat, &x));
        out += " * ";
        take(FormatChartValue(area, yFormat, &y));
    }
    // The length has one byte, so longer text is cut to 255 characters. The caller's block must
    // have room for 21 + 255 bytes.
    tip[20] = uint8_t(std::min<size_t>(out.size(), 255));
    std::memcpy(tip + 21, out.data(), tip[20]);
}

} // namespace

// Least squares with y as a function of x. For x 1, 2, 3 and y 3, 5, 7 the means are 2 and 5, the
// covariance 34 / 3 - 10 = 4 / 3 and the variance 2 / 3, so the slope is 2 and the intercept 1.
// When all x are equal, as with a single point, the variance is 0 and the line is vertical at
// meanX. No points give a record of zeros.
XYRegression ComputeXYRegression(const double* x, const double* y, int32_t n) {
    XYRegression g{0, false, 0, 0};
    if (n <= 0) return g;
    double sx = 0, sy = 0, sxy = 0;
    for (int32_t i = 0; i < n; i++) sx += x[i], sy += y[i], sxy += x[i] * y[i];
    const double mx = sx / n, my = sy / n;
    double variance = 0;
    for (int32_t i = 0; i < n; i++) variance += (x[i] - mx) * (x[i] - mx);
    variance /= n;
    const double covariance = sxy / n - mx * my;
    g.meanX = mx;
    if (variance != 0) {
        g.slope = covariance / variance;
        g.intercept = my - g.slope * mx;
    } else {
        g.vertical = true;
    }
    return g;
}

// Counts what is plotted, not what is stored: five series make two pairs, and the fifth is left
// out. With x from the categories all five count.
int16_t XYSeriesCount(Handle r) {
    const int16_t n = SeriesCount(ListOf(r));
    return FromCategories(r) ? n : int16_t(n / 2);
}

// The vertical pixel comes first because Point holds v before h.
Point XYPoint(ChartArea* area, int16_t s, int32_t k, Handle r) {
    return Point{YPixel(r, YValue(area, r, s, k)), XPixel(r, XValue(area, r, s, k))};
}

// Describes the x axis in the terms ScaleValueAxis uses. The data limits are copied, but limits,
// units, unit kinds and scale are handed over as pointers into the record, so what is written
// through them lands in the chart itself.
void FillXAxisScaleRequest(Handle chart, AxisScaleRequest* x) {
    uint8_t* b = ChartBytes(chart);
    *x = AxisScaleRequest{};
    x->is2D = 1;
    x->valueScale = b[kXYScaleKind];
    x->crossingCategory = ChartGet<int16_t>(chart, kXYCrossCategory);
    x->crossingValue = b + kXYCrossValue;
    x->autoMinimum = b[kXYAutoFlags];
    x->autoMaximum = b[kXYAutoFlags + 1];
    x->autoMinor = b[kXYAutoFlags + 2];
    x->autoMajor = b[kXYAutoFlags + 3];
    x->dataMinimum = ChartReal(chart, kXYDataMinimum);
    x->dataMaximum = ChartReal(chart, kXYDataMaximum);
    x->axisMinimum = b + kXYAxisMinimum;
    x->axisMaximum = b + kXYAxisMaximum;
    x->minorKind = b + kXYMinorKind;
    x->minorUnit = b + kXYMinorUnit;
    x->majorKind = b + kXYMajorKind;
    x->majorUnit = b + kXYMajorUnit;
    x->scale = b + kXYScale;
    // The category axis' blocks stand as the x axis' own, the value axis'
    // line where a value request has the category axis'.
    x->valueAxisLine = AxisLineBlock(chart, 0);
    x->valueGrid = GridBlock(chart, 0);
    x->valueLabels = AxisLabelBlock(chart, 0);
    x->categoryAxisLine = AxisLineBlock(chart, 1);
}

// ChartPartMessage is offered each message first and may ask for a new layout; the switch sees
// only what it does not take. A null answer is pointed at a scratch value, so the cases below can
// write to it freely.
OSErr XYChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle r) {
    int32_t scratch = 0;
    if (!answer) answer = &scratch;
    bool relayout = false;
    if (ChartPartMessage(message, argument, answer, r, &relayout)) {
        if (relayout) Relayout(area, r);
        return noErr;
    }
    switch (message) {
    case kChartInitialise: return Initialise(area, Handle(argument), r);
    case kChartRelease: FreeRegressions(r); return noErr;
    // Checks the data of a record that may not have been through Initialise; FromCategories
    // handles its shorter size.
    case kChartAccept: {
        const OSErr err = CheckData(r);
        if (err != noErr) return err;
        NormaliseTipsSettings(r);
        return noErr;
    }
    case kChartCopy: {
        std::memcpy(ChartBytes(r) + kXYData, ChartBytes(Handle(argument)) + kXYData, kXYDataSize);
        // The block just copied holds the other chart's list handle. It is cleared before anything
        // else so that two charts do not own, and later dispose of, the same list. If no copy can
        // be made the field stays 0 and no regression line is drawn.
        SetChartHandleAt(r, kXYRegressions, 0);
        const Handle from = ChartHandleAt(Handle(argument), kXYRegressions);
        if (from) {
            Handle copy = NewChartHandle(TbxGetHandleSize(from));
            if (copy) std::memcpy(TbxDeref(copy), TbxDeref(from), size_t(TbxGetHandleSize(from)));
            SetChartHandleAt(r, kXYRegressions, copy);
        }
        return noErr;
    }
    case kChartDraw: Draw(area, r); return noErr;
    case kChartMark: {
        const int32_t selected = ChartGet<int32_t>(r, kChSelectedPart);
        const int16_t code = PartCode(selected), index = PartIndex(selected);
        // For grids, index 0 is the x axis and 1 the value axis, as HitTest makes them. For a
        // series or its labels the index is the series number.
        if ((code == kPartMajorGrid || code == kPartMinorGrid) && index == 0) {
            bool hit = false;
            XGrid(area, kPlotHandles, 0, &hit, code == kPartMajorGrid ? 1 : 0, r);
        } else if (code == kPartMajorGrid || code == kPartMinorGrid) {
            bool hit = false;
            ValueGridVertical(area, kPlotHandles, 0, &hit, code == kPartMajorGrid ? 1 : 0, r);
        } else if (code == kPartSeries) {
            for (int32_t k = 1; k <= PointsOf(r); k++) {
                const Point at = XYPoint(area, index, k, r);
                PaintPartMark(at.h, at.v);
            }
        } else if (code == kPartValueLabels) {
            EachPointLabel(area, r, [&](int16_t s, int32_t, const Rect& square, const std::string&) {
                if (s == index) MarkRectangle(&square);
                return true;
            });
        } else MarkSelectedPart(area, r);
        return noErr;
    }
    case kChartGetOptions: {
        Handle h = NewChartHandle(8);
        if (!h) return memFullErr;
        const uint8_t* b = ChartBytes(r);
        const int16_t values[4] = {3, b[kXYMarker], b[kXYLine], b[kXYRegressionShown]};
        std::memcpy(TbxDeref(h), values, sizeof values);
        *answer = int32_t(h);
        return noErr;
    }
    case kChartSetOptions: {
        const Handle options = Handle(argument);
        // A missing or too short block changes nothing and is not an error. Marker, line and
        // regression are at bytes 2, 4 and 6, where kChartGetOptions puts them.
        if (!options || TbxGetHandleSize(options) < 8) return noErr;
        SetOptions(area, ChartGet<int16_t>(options, 2), ChartGet<int16_t>(options, 4), ChartGet<int16_t>(options, 6), r);
        return noErr;
    }
    case kChartOptionsDialog: {
        XYOptionsDialog dialog(area, r);
        *answer = RunChartDialog(dialog) == 0 ? 1 : 0;
        return noErr;
    }
    case kChartFrameChanged: {
        int16_t w, h;
        if (ChartSizeCheck(area, r, &w, &h)) LayOut(area, r, w, h);
        return noErr;
    }
    case kChartRelayout:
        // The ranges come first because the layout scales the axes from them. The regression is
        // rebuilt here too, since it depends on the same values.
        ComputeRanges(area, r);
        if (ChartBytes(r)[kXYRegressionShown]) BuildRegressions(area, r);
        Relayout(area, r);
        return noErr;
    case kChartNewData: {
        const OSErr err = TakeNewChartData(area, 1, reinterpret_cast<const Handle*>(argument), r);
        // When the new data is refused, ranges, regression and layout are left as they were.
        if (err != noErr) return err;
        ComputeRanges(area, r);
        if (ChartBytes(r)[kXYRegressionShown]) BuildRegressions(area, r);
        Relayout(area, r);
        return noErr;
    }
    // Joins the stored rectangles again without laying anything out, for changes that leave the
    // plot and axes where they are.
    case kChartRecomputeBounds:
        ComputeBounds(area, r);
        ChartBytes(r)[kChRedraw] = 1;
        return noErr;
    case kChartOrientation: *answer = 0; return noErr;
    case kChartHitTest: *answer = HitTest(area, Unpack(argument), r); return noErr;
    case kChartDrag:
        // Only the legend can be dragged; with another part selected the message succeeds and does
        // nothing. A new layout follows only if the legend did move.
        if (PartCode(ChartGet<int32_t>(r, kChSelectedPart)) != kPartLegend) return noErr;
        *answer = DragLegend(Unpack(argument), r);
        if (*answer) Relayout(area, r);
        return noErr;
    case kChartSaveData: {
        Handle h = NewChartHandle(kXYDataSize);
        if (!h) return memFullErr;
        uint8_t* out = TbxDeref(h);
        std::memcpy(out, ChartBytes(r) + kXYData, kXYDataSize);
        // The reals are converted in the copy, not in the record, so the chart goes on working
        // with doubles. Subtracting kXYData turns a record offset into one within the saved block.
        for (int32_t at : kXYReals) DoubleToMacExtended(ChartReal(r, at), out + (at - kXYData));
        *answer = int32_t(h);
        return noErr;
    }
    case kChartMenus: *answer = PartMenuMask(ChartGet<int32_t>(r, kChSelectedPart), true) & ~0x200000; return noErr;
    case kChartGetValueLabels:
    case kChartSetValueLabels: {
        const OSErr err = ValueLabelSettingsMessage(area, message, argument, r);
        // Reading the label settings changes nothing on the chart, so only a successful change
        // leads to a new layout.
        if (message == kChartSetValueLabels && err == noErr) Relayout(area, r);
        return err;
    }
    case kChartTip: Tip(area, reinterpret_cast<uint8_t*>(argument), r); return noErr;
    case kChartGetTips: return GetTipsSettings(reinterpret_cast<TipsMessage*>(argument), r);
    case kChartSetTips: return SetTipsSettings(area, reinterpret_cast<const TipsMessage*>(argument), r);
    default: return kErrChartMessageUnknown;
    }
}
