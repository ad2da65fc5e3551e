/*
 * Plots pairs of data series as points on a circular grid, the odd series of a pair giving the
 * distance from the centre and the even one the angle, clockwise from 12 o'clock.
 * PolarChartHandler receives the messages and passes them to the helpers above it. ComputeRange
 * stores the data range; LayOut then sets the plot, scales the axis, measures both label sets and
 * stores their rectangles, and ComputeBounds joins these with the plot and the legend. Drawing,
 * hit testing, marks and tips all find a point through PolarPoint, so they depend on the plot and
 * axis scale already in the record.
 */
#include "engine/chart/charts/PolarChart.h"

#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartLegend.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartPlot.h"
#include "engine/chart/charts/ChartScaling.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/charts/PieChart.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/DrawingEnvironment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Integer division leaves an unpaired last series out: five series make two pairs. Pairs count
// from 1, and pair p owns series 2p - 1 and 2p.
int16_t Pairs(Handle r) { return int16_t(SeriesCount(ChartHandleAt(r, kChSeriesList)) / 2); }
Handle ListOf(Handle r) { return ChartHandleAt(r, kChSeriesList); }
// The radius series alone sets how many points a pair has; the angle series is read at the same
// indices, whatever its own length.
int32_t PointCount(Handle r, int16_t pair) { return SeriesEntryCount(SeriesValues(ListOf(r), int16_t(2 * pair - 1))); }
Rect Plot(Handle r) { return ChartGet<Rect>(r, kChPlot); }
// Half the width serves both directions, which gives the true centre because LayOut keeps the plot
// square.
Point Centre(Handle r) {
    const Rect p = Plot(r);
    const int16_t half = int16_t((p.right - p.left) / 2);
    return Point{int16_t(p.top + half), int16_t(p.left + half)};
}
int16_t GridRadius(Handle r) { return int16_t((Plot(r).right - Plot(r).left) / 2); }
// Copies the bytes out instead of casting the pointer, so the rectangle may lie at any alignment
// within its block.
Rect RectAt(const uint8_t* at) {
    Rect rect;
    std::memcpy(&rect, at, sizeof rect);
    return rect;
}

// The radius series only: every value of data series 1, 3, 5, ...
void ComputeRange(ChartArea* area, Handle r) {
    const uint8_t scale = ChartBytes(r)[kChValueScale];
    // Starting from a real value rather than zero keeps zero out of the range unless the data
    // holds it: radii from 40 to 90 give 40 and 90.
    double lo = GetSeriesValue(area, scale, 1, SeriesValues(ListOf(r), 1)), hi = lo;
    for (int16_t p = 1; p <= Pairs(r); p++)
        for (int32_t k = 1; k <= PointCount(r, p); k++) {
            const double v = GetSeriesValue(area, scale, k, SeriesValues(ListOf(r), int16_t(2 * p - 1)));
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
    // Data that is zero throughout would leave a range with no width, so it becomes 0 to 1.
    if (lo == 0 && hi == 0) hi = 1;
    SetChartReal(r, kChDataMinimum, lo);
    SetChartReal(r, kChDataMaximum, hi);
}

// Turns a radius value into a distance from the centre in pixels. With an axis minimum of 10 and a
// scale of 2, the value 25 lies 30 pixels out; the value 4 would give -12 and is held at 0, so it
// lands on the centre instead of appearing on the opposite side.
double Pixels(Handle r, double v) {
    const double d = (v - ChartReal(r, kChAxisMinimum)) * ChartReal(r, kChValueAxisScale);
    return d > 0 ? d : 0;
}

// The value labels along the radius to 3 o'clock, from the minimum by the
// major unit while they stay in the plot; a label overlapping the one
// before stops an automatic walk.
void RadiusLabels(ChartArea* area, bool draw, bool* overlap, Rect* labels, Handle r) {
    const uint8_t* block = AxisLabelBlock(r, 1);
    if (block[kAxisLabelPosition] == 0) return;
    SetChartTextStyle(block + kAxisLabelStyle);
    FontInfo info;
    TbxGetFontInfo(&info);
    const int16_t lineHeight = int16_t(info.ascent + info.descent);
    const double lo = ChartReal(r, kChAxisMinimum), unit = ChartReal(r, kChMajorUnit);
    const bool automatic = ChartBytes(r)[kChAutoMinimum + 3] != 0;
    const Point centre = Centre(r);
    const Rect p = Plot(r);
    uint8_t format[kNumberFormatSize];
    std::memcpy(format, block + kAxisLabelFormat, sizeof format);
    Rect previous{0, 0, 0, 0};
    // Each value is worked out afresh from the minimum, so rounding errors do not add up along the
    // axis. The unit test guards against a zero unit, which would put label after label on the
    // same spot, and the count bounds the walk when the unit is tiny.
    for (int k = 0; k < 1000 && unit > 0; k++) {
        const double v = lo + k * unit;
        // The first label, at the minimum, sits at the centre itself. With the centre at 100, a
        // minimum of 0, a unit of 10 and a scale of 2, the labels fall at 100, 120, 140 and so on
        // up to the right edge of the plot.
        const int16_t at = int16_t(centre.h + Pixels(r, v));
        if (at > p.right) break;
        HostValue value{};
        value.kind = 1;
        // On value scale 1 the axis runs in powers of ten, so the label shows the power and not
        // the exponent: axis position 2 reads 100.
        const double shown = ChartBytes(r)[kChValueScale] == 1 ? std::pow(10.0, v) : v;
        std::memcpy(value.value, &shown, 8);
        Handle text = FormatChartValue(area, format, &value);
        if (!text) continue;
        const int16_t cy = int16_t(centre.v + lineHeight / 2 + 2);
        const Rect place = DrawAxisLabelText(area, draw, block, &p, 994, &at, &cy, lineHeight, TbxDeref(text),
                                             TbxGetHandleSize(text));
        DisposeChartHandle(text);
        // An empty union takes the first label as it is. Callers must therefore pass in an empty
        // rectangle, or old extents would stay in the result.
        if (TbxEmptyRect(labels)) *labels = place;
        else TbxUnionRect(labels, &place, labels);
        Rect meet;
        // Callers that pass no overlap flag skip this test, so their walk goes on to the plot's
        // edge even where labels touch.
        if (overlap && !TbxEmptyRect(&previous) && TbxSectRect(&previous, &place, &meet)) {
            *overlap = true;
            if (automatic) break;
        }
        previous = place;
    }
}

// "0" to "330" every 30 degrees, each centred on the point one line
// height of the category-axis label font outside the grid, placed with
// those labels' settings; none when they are hidden. Answers their union.
Rect AngleLabels(ChartArea* area, bool draw, Handle r) {
    Rect all{0, 0, 0, 0};
    const uint8_t* block = AxisLabelBlock(r, 0);
    if (block[kAxisLabelPosition] == 0) return all;
    SetChartTextStyle(block + kAxisLabelStyle);
    FontInfo info;
    TbxGetFontInfo(&info);
    const int16_t lineHeight = int16_t(info.ascent + info.descent);
    const Point centre = Centre(r);
    const Rect p = Plot(r);
    // This distance is in pixels from the centre to the middle of a label, which leaves room for
    // the text outside the outer circle.
    const double out = GridRadius(r) + lineHeight;
    for (int a = 0; a < 360; a += 30) {
        const std::string text = std::to_string(a);
        // Turns clockwise degrees from 12 o'clock into the counterclockwise angle from 3 o'clock
        // that sine and cosine expect: 0 becomes 90 and 90 becomes 0. The sine is subtracted below
        // because v grows downwards.
        const double t = (90 - a) * kPi / 180;
        const int16_t h = int16_t(centre.h + std::lround(out * std::cos(t))), v = int16_t(centre.v - std::lround(out * std::sin(t)));
        const Rect place = DrawAxisLabelText(area, draw, block, &p, 994, &h, &v, lineHeight,
                                             reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
        if (TbxEmptyRect(&all)) all = place;
        else TbxUnionRect(&all, &place, &all);
    }
    return all;
}

// Works from the label rectangles stored in the record and does not measure them again, so LayOut
// has to store them before calling.
void ComputeBounds(ChartArea* area, Handle r) {
    Rect bounds = Plot(r);
    const Rect values = RectAt(AxisLabelBlock(r, 1) + kAxisLabelRect), angles = RectAt(AxisLabelBlock(r, 0) + kAxisLabelRect);
    // Hidden labels leave an empty rectangle, which is passed over here.
    for (const Rect& part : {values, angles})
        if (!TbxEmptyRect(&part)) TbxUnionRect(&bounds, &part, &bounds);
    if (ChartBytes(r)[kChLegendShown]) {
        // The legend is measured first, without drawing, so that its size is known when
        // PlaceLegend puts it beside the plot.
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

// The order matters: the plot's size sets the pixels available to the axis, the axis scale sets
// where the radius labels fall, and the bounds need both label rectangles. In an area of 300 by
// 200 the plot becomes a 200 pixel square at the origin and the axis gets 100 pixels.
void LayOut(ChartArea* area, Handle r, int16_t w, int16_t h) {
    const int16_t side = std::min(w, h);
    ChartPut<Rect>(r, kChPlot, Rect{0, 0, side, side});
    Rect labels{0, 0, 0, 0};
    ScaleValueAxis(area, RadiusLabels, &labels, int16_t(side / 2), 16, r, nullptr);
    // The scaling was given this rectangle along with the label routine, so it is emptied before
    // the final measurement; otherwise labels from a trial scale could widen the result.
    labels = Rect{0, 0, 0, 0};
    RadiusLabels(area, false, nullptr, &labels, r);
    std::memcpy(AxisLabelBlock(r, 1) + kAxisLabelRect, &labels, sizeof labels);
    const Rect angles = AngleLabels(area, false, r);
    std::memcpy(AxisLabelBlock(r, 0) + kAxisLabelRect, &angles, sizeof angles);
    ComputeBounds(area, r);
    ChartBytes(r)[kChRedraw] = 1;
}

// Lays out again at the plot's present size, for changes that alter labels or settings but not the
// space given.
void Relayout(ChartArea* area, Handle r) {
    const Rect p = Plot(r);
    LayOut(area, r, int16_t(p.right - p.left), int16_t(p.bottom - p.top));
}

// The width and height are set for use only when the size check answers true; otherwise the
// present layout stands.
void ResizeCheck(ChartArea* area, Handle r) {
    int16_t w, h;
    if (ChartSizeCheck(area, r, &w, &h)) LayOut(area, r, w, h);
}

void DrawGrid(ChartArea* area, Handle r) {
    const uint8_t* grid = GridBlock(r, 1);
    const Point centre = Centre(r);
    const int16_t half = GridRadius(r);
    const Rect p = Plot(r);
    const double lo = ChartReal(r, kChAxisMinimum), hi = ChartReal(r, kChAxisMaximum);
    // The radii of the last two circles drawn.
    int16_t largest = 0, second = 0;
    int drawn = 0;
    // Minor circles come first, so major ones are drawn over them and, when shown, supply the last
    // radii that the spokes start from.
    for (int which = 0; which < 2; which++) {
        const int32_t shown = which == 0 ? kGridMinorShown : kGridMajorShown;
        if (!grid[shown]) continue;
        ChartPenState saved;
        SaveChartPen(&saved);
        SetChartLineStyle(area, grid + (which == 0 ? kGridMinorPen : kGridMajorPen));
        const Rect outer{p.top, p.left, int16_t(p.bottom - 1), int16_t(p.right - 1)};
        TbxFrameOval(&outer);
        const double unit = ChartReal(r, which == 0 ? kChMinorUnit : kChMajorUnit);
        // Stops short of the axis maximum, since the outer circle framed above already stands for
        // it.
        for (int k = 1; k < 1000 && unit > 0 && lo + k * unit < hi; k++) {
            const int16_t u = int16_t(Pixels(r, lo + k * unit));
            // Rounding to whole pixels can bring a circle down to the centre or out to the rim;
            // such circles are neither drawn nor counted.
            if (u <= 0 || u >= half) continue;
            const Rect circle{int16_t(centre.v - u), int16_t(centre.h - u), int16_t(centre.v + u), int16_t(centre.h + u)};
            TbxFrameOval(&circle);
            second = largest, largest = u;
            drawn++;
        }
        RestoreChartPen(area, &saved);
    }
    // Spokes every 30 degrees from the next-to-last circle, and 10 and 20
    // degrees past each from the last one.
    if (drawn < 2) second = largest;
    ChartPenState saved;
    SaveChartPen(&saved);
    if (grid[kGridMajorShown]) SetChartLineStyle(area, grid + kGridMajorPen);
    for (int a = 0; a < 360; a += 10) {
        const double t = (90 - a) * kPi / 180;
        // Fewer spokes reach inwards, which keeps the middle from crowding. With circles at 20,
        // 40, 60 and 80 in a grid of radius 100, the spokes at 0, 30, 60 degrees run from 60 to
        // 100 and those between them from 80 to 100.
        const int16_t from = a % 30 == 0 ? second : largest;
        TbxMoveTo(int16_t(centre.h + std::lround(from * std::cos(t))), int16_t(centre.v - std::lround(from * std::sin(t))));
        TbxLineTo(int16_t(centre.h + std::lround(half * std::cos(t))), int16_t(centre.v - std::lround(half * std::sin(t))));
    }
    RestoreChartPen(area, &saved);
}

// The 10 pixel square around a point, shared by drawing, hit testing and tips so that the area
// that answers the mouse matches the dot on screen.
Rect PointSquare(Point at) { return Rect{int16_t(at.v - 5), int16_t(at.h - 5), int16_t(at.v + 5), int16_t(at.h + 5)}; }

void Draw(ChartArea* area, Handle r) {
    Handle clip;
    SaveClipRegion(&clip);
    TextState text;
    SaveTextState(&text);
    ChartPenState pen;
    SaveChartPen(&pen);
    TbxPenNormal();
    SetChartForeBlack();
    const Rect bounds = ChartGet<Rect>(r, kChBounds);
    // Drawing is confined to the stored bounds, so bounds that are out of date would cut off
    // labels or the legend.
    TbxClipRect(&bounds);
    DrawGrid(area, r);
    Rect labels{0, 0, 0, 0};
    RadiusLabels(area, true, nullptr, &labels, r);
    const Handle fills = ChartHandleAt(r, kChSeriesFills), lines = ChartHandleAt(r, kChSeriesLines);
    for (int16_t p = 1; p <= Pairs(r); p++)
        for (int32_t k = PointCount(r, p); k >= 1; k--) {
            const Rect square = PointSquare(PolarPoint(area, p, k, r));
            // A pair beyond the end of the fill list gets no paint; the outline below has its own
            // test, so either can appear without the other.
            if (p <= ChartListCount(fills)) {
                ChartPenState saved;
                SaveChartPen(&saved);
                SetChartFill(area, ChartListEntry(fills, kPaintSpecSize, p));
                TbxPaintOval(&square);
                RestoreChartPen(area, &saved);
            }
            if (p <= ChartListCount(lines) && ChartListEntry(lines, kPenSpecSize, p)[kPaintMode] != 0) {
                ChartPenState saved;
                SaveChartPen(&saved);
                SetChartLineStyle(area, ChartListEntry(lines, kPenSpecSize, p));
                TbxFrameOval(&square);
                if (area->chartRecording) {
                    EmitLineWidthComment(area, 1, 1);
                    TbxPenSize(1, 1);
                }
                RestoreChartPen(area, &saved);
            }
        }
    // Angle labels and the legend come after the points, so they stay readable where a dot reaches
    // them.
    AngleLabels(area, true, r);
    if (ChartBytes(r)[kChLegendShown]) DrawOrMeasureLegend(area, true, r);
    RestoreClipRegion(clip);
    RestoreChartPen(area, &pen);
    RestoreTextState(&text);
}

// The pair and point under a point of the chart, the last drawn first.
bool PointAt(ChartArea* area, Point point, Handle r, int16_t* pair, int32_t* k) {
    for (int16_t p = 1; p <= Pairs(r); p++)
        for (int32_t i = PointCount(r, p); i >= 1; i--) {
            const Rect square = PointSquare(PolarPoint(area, p, i, r));
            if (TbxPtInRect(point, &square)) {
                *pair = p, *k = i;
                return true;
            }
        }
    return false;
}

// Tries the legend, then the points, then the radius labels and last the angle labels, and answers
// 0 when nothing is hit. The index of a label part is its axis, 1 for radius and 0 for angle,
// which the marking code relies on.
int32_t HitTest(ChartArea* area, Point point, Handle r) {
    if (ChartBytes(r)[kChLegendShown] && PointInLegend(area, point, r)) return MakePart(kPartLegend, 0);
    int16_t pair;
    int32_t k;
    if (PointAt(area, point, r, &pair, &k)) return MakePart(kPartSeries, pair);
    for (int16_t axis : {1, 0}) {
        const Rect labels = RectAt(AxisLabelBlock(r, axis) + kAxisLabelRect);
        if (TbxPtInRect(point, &labels)) return MakePart(kPartAxisLabels, axis);
    }
    return 0;
}

// The names of the pair's two series joined by "-".
OSErr NamePairs(ChartArea* area, Handle r) {
    const Handle entries = ChartHandleAt(r, kChLegendEntries);
    OSErr err = RefreshSeriesNames(area, ChartHandleAt(r, kChSeriesNames), entries);
    if (err != noErr) return err;
    std::vector<std::string> names;
    for (int16_t i = 1; i <= ChartListCount(entries); i++) {
        uint8_t* entry = ChartListEntry(entries, kLegendEntrySize, i);
        Handle name;
        std::memcpy(&name, entry + kLegendEntryName, 4);
        names.emplace_back(name ? std::string(reinterpret_cast<const char*>(TbxDeref(name)), size_t(TbxGetHandleSize(name)))
                                : std::string());
        DisposeChartHandle(name);
        // The name's handle has just been disposed of, so the entry is cleared before the list
        // changes size and no stale handle remains in it.
        std::memset(entry + kLegendEntryName, 0, 4);
    }
    const int16_t pairs = Pairs(r);
    err = SetChartList20Count(area, pairs, entries);
    if (err != noErr) return err;
    for (int16_t p = 1; p <= pairs; p++) {
        // The vector counts from 0, so pair 2 takes names[2] and names[3]. Series called
        // "Distance" and "Bearing" give "Distance-Bearing"; a missing name counts as empty, but
        // the dash stays.
        std::string joined = size_t(2 * p - 1) <= names.size() ? names[size_t(2 * p - 2)] : std::string();
        joined += "-";
        if (size_t(2 * p) <= names.size()) joined += names[size_t(2 * p - 1)];
        Handle name = NewChartHandle(int32_t(joined.size()));
        if (!name) return memFullErr;
        std::memcpy(TbxDeref(name), joined.data(), joined.size());
        // The entry now holds the new handle, which is why it is not disposed of here.
        std::memcpy(ChartListEntry(entries, kLegendEntrySize, p) + kLegendEntryName, &name, 4);
    }
    return noErr;
}

// Two ways in: a saved chart gets back its own data and returns early, while a new chart has its
// series checked and its fills, lines, names, grid and range set up. Neither lays the chart out.
OSErr Initialise(ChartArea* area, Handle saved, Handle r) {
    OSErr err = SetChartHandleSize(r, kChartRecord2DSize + kPolarDataSize);
    if (err != noErr) return err;
    std::memset(ChartBytes(r) + kPolarData, 0, kPolarDataSize);
    if (saved) {
        // The length must match exactly what the save message writes, or the saved data is
        // refused.
        if (TbxGetHandleSize(saved) != kPolarDataSize) return kErrBadSavedLength;
        std::memcpy(ChartBytes(r) + kPolarData, TbxDeref(saved), kPolarDataSize);
        ChartPut<int32_t>(r, kChTypeVersion, 2);
        // In a document of the other byte order the setting in the first word has to be swapped
        // before use.
        if (ReadingSwappedDocument()) SwapChartWord(r, kPolarData);
        return noErr;
    }
    // Value scale 2, dates, is refused with the same error the pie uses.
    if (ChartBytes(r)[kChValueScale] == 2) return kErrPieOfDates;
    const int16_t pairs = Pairs(r);
    if (pairs < 1) return kErrNoPolarPair;
    err = SetFillListCount(area, pairs, true, ChartHandleAt(r, kChSeriesFills));
    if (err == noErr) err = SetChartList16Count(area, pairs, ChartHandleAt(r, kChSeriesLines));
    if (err == noErr) err = NamePairs(area, r);
    if (err != noErr) return err;
    // Comes after NamePairs has cut the legend to one entry a pair, so that fills and entries
    // correspond one to one.
    CopyFillsToLegendKeys(ChartHandleAt(r, kChSeriesFills), ChartHandleAt(r, kChLegendEntries));
    if (pairs < 2) ChartBytes(r)[kChTipParts] &= uint8_t(~2);
    GridBlock(r, 0)[kGridMajorShown] = 1;
    GridBlock(r, 1)[kGridMajorShown] = 1;
    ChartPut<int32_t>(r, kChTypeVersion, 2);
    ComputeRange(area, r);
    return noErr;
}

// Undoes the packing of a point's four bytes into the low 32 bits of a message argument.
Point Unpack(intptr_t argument) {
    Point p;
    const int32_t packed = int32_t(argument);
    std::memcpy(&p, &packed, 4);
    return p;
}

} // namespace

Point PolarPoint(ChartArea* area, int16_t pair, int32_t k, Handle r) {
    const uint8_t scale = ChartBytes(r)[kChValueScale];
    const double radius = GetSeriesValue(area, scale, k, SeriesValues(ListOf(r), int16_t(2 * pair - 1)));
    const double angle = GetSeriesValue(area, scale, k, SeriesValues(ListOf(r), int16_t(2 * pair)));
    const double d = Pixels(r, radius);
    // Adding 450 rather than 90 changes nothing after the remainder. The second 360 is needed
    // because fmod keeps the sign of its input: an angle of 500 gives -50, then 310. An angle of 0
    // gives 90, straight up, and 90 gives 0, to the right.
    const double t = std::fmod(std::fmod(450 - angle, 360) + 360, 360) * kPi / 180;
    const Point centre = Centre(r);
    return Point{int16_t(centre.v - std::lround(d * std::sin(t))), int16_t(centre.h + std::lround(d * std::cos(t)))};
}

OSErr PolarChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle r) {
    int32_t scratch = 0;
    // Callers may pass no answer; the scratch value lets the code below write through the pointer
    // without testing it.
    if (!answer) answer = &scratch;
    bool relayout = false;
    // Messages about parts common to charts are dealt with first, and the switch sees only what is
    // left. A part change that affects the layout is reported through the flag.
    if (ChartPartMessage(message, argument, answer, r, &relayout)) {
        if (relayout) {
            Relayout(area, r);
            ResizeCheck(area, r);
        }
        return noErr;
    }
    switch (message) {
    case kChartInitialise: return Initialise(area, Handle(argument), r);
    case kChartRelease: return noErr;
    case kChartAccept:
        if (ChartBytes(r)[kChValueScale] == 2) return kErrPieOfDates;
        // The same minimum as at initialising: two series, enough for one pair.
        if (SeriesCount(ListOf(r)) < 2) return kErrNoPolarPair;
        NormaliseTipsSettings(r);
        return noErr;
    case kChartCopy:
        // The argument is the source record, and just this chart's own data is copied from it.
        std::memcpy(ChartBytes(r) + kPolarData, ChartBytes(Handle(argument)) + kPolarData, kPolarDataSize);
        return noErr;
    case kChartDraw: Draw(area, r); return noErr;
    case kChartMark: {
        const int32_t selected = ChartGet<int32_t>(r, kChSelectedPart);
        const int16_t code = PartCode(selected), index = PartIndex(selected);
        if (code == kPartLegend) DrawLegendHandles(area, r);
        else if (code == kPartAxisLabels) {
            // Any index but 1 marks the angle labels, matching the axis numbers given out by
            // HitTest.
            const Rect labels = RectAt(AxisLabelBlock(r, index == 1 ? 1 : 0) + kAxisLabelRect);
            MarkRectangle(&labels);
        } else if (code == kPartSeries) {
            // A series part stands for a whole pair, so all its points are marked.
            for (int32_t k = 1; k <= PointCount(r, index); k++) {
                const Point at = PolarPoint(area, index, k, r);
                PaintPartMark(at.h, at.v);
            }
        }
        return noErr;
    }
    case kChartGetOptions: {
        Handle h = NewChartHandle(4);
        if (!h) return memFullErr;
        // The answer is two words, a leading 1 and then the setting. The set message reads the
        // second word at byte 2 and ignores the first, so a handle obtained here can be sent back
        // unchanged.
        const int16_t values[2] = {1, ChartGet<int16_t>(r, kPolarData)};
        std::memcpy(TbxDeref(h), values, sizeof values);
        *answer = int32_t(h);
        return noErr;
    }
    case kChartSetOptions: {
        const Handle options = Handle(argument);
        // Missing or short options leave the setting as it was, though the chart is still laid out
        // again.
        if (options && TbxGetHandleSize(options) >= 4) ChartPut<int16_t>(r, kPolarData, ChartGet<int16_t>(options, 2));
        Relayout(area, r);
        return noErr;
    }
    case kChartFrameChanged: ResizeCheck(area, r); return noErr;
    case kChartRelayout:
        Relayout(area, r);
        ResizeCheck(area, r);
        return noErr;
    case kChartNewData: {
        const OSErr err = TakeNewChartData(area, 1, reinterpret_cast<const Handle*>(argument), r);
        if (err != noErr) return err;
        // The range must follow the new data before the layout, because the axis is scaled from
        // it.
        ComputeRange(area, r);
        Relayout(area, r);
        ResizeCheck(area, r);
        return noErr;
    }
    // Enough when just the surroundings of the plot changed: the plot, the axis and the label
    // rectangles are kept.
    case kChartRecomputeBounds:
        ComputeBounds(area, r);
        ChartBytes(r)[kChRedraw] = 1;
        return noErr;
    case kChartHitTest: *answer = HitTest(area, Unpack(argument), r); return noErr;
    case kChartDrag:
        // The legend is the one part that can be dragged here; a drag of anything else leaves the
        // answer untouched.
        if (PartCode(ChartGet<int32_t>(r, kChSelectedPart)) != kPartLegend) return noErr;
        *answer = DragLegend(Unpack(argument), r);
        if (*answer) Relayout(area, r);
        return noErr;
    case kChartSaveData: {
        Handle h = NewChartHandle(kPolarDataSize);
        if (!h) return memFullErr;
        // The new handle passes to the caller through the answer, with the bytes in the form
        // Initialise reads back.
        std::memcpy(TbxDeref(h), ChartBytes(r) + kPolarData, kPolarDataSize);
        *answer = int32_t(h);
        return noErr;
    }
    case kChartMenus:
        *answer = PartMenuMask(ChartGet<int32_t>(r, kChSelectedPart), true) & ~(0x20000 | 0x40000 | 0x200000 | 0x400000 | 0x800000);
        return noErr;
    case kChartTip: {
        uint8_t* tip = reinterpret_cast<uint8_t*>(argument);
        Point point;
        // The tip block holds the mouse point in its first 4 bytes and receives the category at 4,
        // the pair at 6, the point's square at 8, and the text at 20 as a length byte followed by
        // characters.
        std::memcpy(&point, tip, 4);
        int16_t pair;
        int32_t k;
        // Away from any point the block is left as it came and no error is answered.
        if (!PointAt(area, point, r, &pair, &k)) return noErr;
        const Rect square = PointSquare(PolarPoint(area, pair, k, r));
        const int16_t category = int16_t(k);
        std::memcpy(tip + 4, &category, 2);
        std::memcpy(tip + 6, &pair, 2);
        std::memcpy(tip + 8, &square, sizeof square);
        // The category, the pair's name, then radius " / " angle.
        const uint8_t* b = ChartBytes(r);
        std::string out;
        // Appends a formatted text and disposes of its handle; a null handle adds nothing.
        auto take = [&](Handle h) {
            if (!h) return;
            out.append(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
            DisposeChartHandle(h);
        };
        AppendTipCategoryAndSeries(area, r, k, pair, " * ", &out);
        if (b[kChTipParts] & 4) {
            // The separator is needed only when one of the two lower tip bits is set; with values
            // alone the text starts at the radius.
            if (b[kChTipParts] & 3) out += " : ";
            uint8_t format[kNumberFormatSize];
            std::memcpy(format, b + kChTipValueFormat, sizeof format);
            // The entries are formatted as stored, not through the value scale, so a radius of 5
            // at angle 30 reads "5 / 30" in a plain number format.
            for (int16_t s : {int16_t(2 * pair - 1), int16_t(2 * pair)}) {
                if (s == 2 * pair) out += " / ";
                HostValue v;
                SeriesEntryValue(area, SeriesValues(ListOf(r), s), k, &v);
                take(FormatChartValue(area, format, &v));
            }
        }
        // One byte holds the length, so longer text is cut at 255 characters.
        tip[20] = uint8_t(std::min<size_t>(out.size(), 255));
        std::memcpy(tip + 21, out.data(), tip[20]);
        return noErr;
    }
    case kChartGetTips: return GetTipsSettings(reinterpret_cast<TipsMessage*>(argument), r);
    case kChartSetTips: return SetTipsSettings(area, reinterpret_cast<const TipsMessage*>(argument), r);
    default: return kErrChartMessageUnknown;
    }
}
