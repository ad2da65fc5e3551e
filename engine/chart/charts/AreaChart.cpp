/*
 * Works out, draws and hit-tests the bands of the area chart. AreaBand builds one series' closed
 * polygon from the plot rectangle, axis scale, depth and stacking mode held in the chart record,
 * so those must be laid out first; nothing is kept between calls. DrawBand paints or marks that
 * polygon, and SeriesAt tests a point against the same polygons in the opposite order to the
 * drawing, so the band in front wins. AreaChartHandler answers a few messages itself and sends the
 * others to Chart2DHandler, which reaches this code through the kAreaOps table.
 */
#include "engine/chart/charts/AreaChart.h"

#include "engine/chart/charts/ChartLegend.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartPlot.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

bool Horizontal(Handle r) { return ChartBytes(r)[kAreaHorizontal] != 0; }
int16_t SeriesTotal(Handle r) { return SeriesCount(ChartHandleAt(r, kChSeriesList)); }
int32_t Categories(Handle r) { return SeriesEntryCount(ChartHandleAt(r, kChCategories)); }
// A lone series counts as unstacked whatever the mode byte says, so a single value of 40 in the
// 100 percent mode is still drawn at 40.
bool Stacked(Handle r) { return ChartBytes(r)[kAreaStacking] != 0 && SeriesTotal(r) > 1; }

// The sum is made in 64 bits so that adding the half cannot overflow. Halves go up: 2.5 gives 3
// and -2.5 gives -2.
int16_t RoundFixed(Fixed x) { return int16_t((int64_t(x) + 0x8000) >> 16); }

// Series numbers start at 1. A list shorter than the series gives null, which Shown treats as not
// visible.
const uint8_t* FillOf(Handle r, int16_t s) {
    const Handle fills = ChartHandleAt(r, kChSeriesFills);
    return s <= ChartListCount(fills) ? ChartListEntry(fills, kPaintSpecSize, s) : nullptr;
}
const uint8_t* PenOf(Handle r, int16_t s) {
    const Handle lines = ChartHandleAt(r, kChSeriesLines);
    return s <= ChartListCount(lines) ? ChartListEntry(lines, kPenSpecSize, s) : nullptr;
}
bool Shown(const uint8_t* style) { return style && style[kPaintMode] != 0; }

// A quadrilateral from a segment back to its copy moved by (dh, dv).
void FaceOf(Point a, Point b, int16_t dh, int16_t dv, Point* corners) {
    // The caller provides room for five points; the fifth repeats the first so the outline closes.
    // Point takes v before h.
    corners[0] = a;
    corners[1] = b;
    corners[2] = Point{int16_t(b.v + dv), int16_t(b.h + dh)};
    corners[3] = Point{int16_t(a.v + dv), int16_t(a.h + dh)};
    corners[4] = a;
}

// The band's end that shows its face: the far end of the categories when
// the depth runs that way.
size_t ShownEnd(Handle r, const std::vector<Point>& band) {
    // The result is the index of the first point of the end segment. With 3 categories the band
    // has 6 points, so the far end is 6 - 3 = 3, the segment from the last value (3) down to the
    // base (4).
    const int16_t dh = ChartGet<int16_t>(r, kChDepthH), dv = ChartGet<int16_t>(r, kChDepthV);
    const bool reversed = ChartBytes(r)[kChAxisLines2D + kAxisLineReversed] != 0;
    // band: 0 base at the first category, 1..m the values, m + 1 base at the
    // last, m + 2 the first again.
    const bool last = Horizontal(r) ? (dv < 0) != reversed : (dh > 0) != reversed;
    return last ? band.size() - 3 : 0;
}

void DrawBand(ChartArea* area, int16_t s, Handle r, bool marking) {
    // Marking puts handles on the corners and returns before any pen is touched. The top faces are
    // painted before the band itself, so the front surface covers whatever overlaps it.
    const std::vector<Point> band = AreaBand(area, s, r);
    if (band.empty()) return;
    if (marking) {
        // The last point repeats the first and is left out.
        for (size_t i = 0; i + 1 < band.size(); i++) PaintPartMark(band[i].h, band[i].v);
        return;
    }
    const int16_t dh = ChartGet<int16_t>(r, kChDepthH), dv = ChartGet<int16_t>(r, kChDepthV);
    const bool depth = dh != 0 || dv != 0;
    const uint8_t* fill = FillOf(r, s);
    const uint8_t* pen = PenOf(r, s);
    const int16_t n = SeriesTotal(r);
    ChartPenState saved;
    SaveChartPen(&saved);
    // The top edge reaching back to the plane behind, where it shows.
    const bool topShows = !Stacked(r) || s == n || !Shown(FillOf(r, int16_t(s + 1)));
    // In a stack the next series lies on this one's top edge, so the edge is drawn just for the
    // outermost series or where the next one has no visible fill.
    if (depth && (Shown(fill) || Shown(pen)) && topShows)
        for (size_t i = 1; i + 2 < band.size() - 1; i++) {
            // AreaBand has already moved the band forward by one depth step, so the negated depth
            // leads back to the plane behind it. The loop covers the m - 1 segments between values
            // and leaves out the two that drop to the base line.
            Point face[5];
            FaceOf(band[i], band[i + 1], int16_t(-dh), int16_t(-dv), face);
            if (Shown(fill)) {
                SetChartFill(area, fill);
                TbxPaintPoly(face, 5);
            }
            if (Shown(pen)) {
                SetChartLineStyle(area, pen);
                TbxFramePoly(face, 5);
            }
        }
    Point end[5];
    const size_t at = ShownEnd(r, band);
    // The end face has to be built before the fill and the pen below, which both use it.
    FaceOf(band[at], band[at + 1], int16_t(-dh), int16_t(-dv), end);
    if (Shown(fill)) {
        SetChartFill(area, fill);
        TbxPaintPoly(band.data(), int16_t(band.size()));
        if (depth) TbxPaintPoly(end, 5);
    }
    if (Shown(pen)) {
        SetChartLineStyle(area, pen);
        MoveToCentered(area, band[0].h, band[0].v);
        for (size_t i = 1; i < band.size(); i++) LineToCentered(area, band[i].h, band[i].v);
        if (depth) {
            MoveToCentered(area, end[0].h, end[0].v);
            for (size_t i = 1; i < 5; i++) LineToCentered(area, end[i].h, end[i].v);
        }
        // While recording, the width comment and the pen go back to 1 by 1 here, ahead of the
        // restore, so that a wide series line does not carry over into what follows.
        if (area->chartRecording) {
            EmitLineWidthComment(area, 1, 1);
            TbxPenSize(1, 1);
        }
    }
    RestoreChartPen(area, &saved);
}

void DrawBands(ChartArea* area, Handle r) {
    // Side by side, series 1 lies nearest the plot and goes first, and higher numbers in front
    // paint over it. Three stacked series go 3, 2, 1.
    const int16_t n = SeriesTotal(r);
    // Stacked bands go outermost first, so the inner ones stay in sight.
    for (int16_t k = 1; k <= n; k++) DrawBand(area, Stacked(r) ? int16_t(n + 1 - k) : k, r, false);
}

int16_t SeriesAt(ChartArea* area, Point point, Handle r) {
    const int16_t n = SeriesTotal(r);
    const int16_t dh = ChartGet<int16_t>(r, kChDepthH), dv = ChartGet<int16_t>(r, kChDepthV);
    for (int16_t k = 1; k <= n; k++) {
        // This reverses the order of DrawBands: with three series, 1, 2, 3 when stacked and 3, 2,
        // 1 side by side.
        const int16_t s = Stacked(r) ? k : int16_t(n + 1 - k);
        const std::vector<Point> band = AreaBand(area, s, r);
        if (band.empty()) continue;
        // The closing corner is not passed to the polygon test, hence the size less one. The top
        // faces are tested too when there is depth, so a click on a band's upper surface finds its
        // series.
        if (PointInPolygon(point, band.data(), band.size() - 1)) return s;
        for (size_t i = 1; i + 2 < band.size() - 1 && (dh != 0 || dv != 0); i++) {
            Point face[5];
            FaceOf(band[i], band[i + 1], int16_t(-dh), int16_t(-dv), face);
            if (PointInPolygon(point, face, 4)) return s;
        }
    }
    return 0;
}

bool NoTips(Handle) { return false; }

void MarkSeries(ChartArea* area, int16_t series, Handle r) { DrawBand(area, series, r, true); }

// AreaBand divides the plot into one step fewer than there are categories, which agrees with an
// axis whose categories stand on the tick marks.
void Defaults(ChartArea*, Handle r) { ChartBytes(r)[kChCategoriesOnTicks] = 1; }

// The answer is a new 6-byte handle of three 16-bit values that passes to the caller: the constant
// 2, the horizontal flag and the stacking mode. SetOptions reads the same layout back but ignores
// the first value.
OSErr GetOptions(Handle r, int32_t* answer) {
    Handle h = NewChartHandle(6);
    if (!h) return memFullErr;
    const int16_t values[3] = {2, ChartBytes(r)[kAreaHorizontal], ChartBytes(r)[kAreaStacking]};
    std::memcpy(TbxDeref(h), values, sizeof values);
    *answer = int32_t(h);
    return noErr;
}

void SetOptions(Handle options, Handle r) {
    // A missing or short handle changes nothing. A negative value leaves its setting as it is, and
    // a stacking mode above 2 is ignored as well. The handle is not disposed of here.
    if (!options || TbxGetHandleSize(options) < 6) return;
    int16_t values[3];
    std::memcpy(values, TbxDeref(options), sizeof values);
    if (values[1] >= 0) ChartBytes(r)[kAreaHorizontal] = values[1] != 0;
    if (values[2] >= 0 && values[2] <= 2) ChartBytes(r)[kAreaStacking] = uint8_t(values[2]);
}

// "ct_AreaChartOptions": stacked and stacked to 100 percent (not for
// dates), lying.
class AreaOptionsDialog final : public ChartDialog {
public:
    explicit AreaOptionsDialog(Handle r) : r_(r) { TbxGetIndString(title_, kChartPromptList, 17); }
    const char* Form() const override { return "ct_AreaChartOptions"; }
    const uint8_t* Title() const override { return title_; }
    // Two check boxes show one byte: mode 0 leaves both off, 1 sets vStack, and 2 sets vStack and
    // vProp.
    void Opened(void* dialog) override {
        const uint8_t* b = ChartBytes(r_);
        const bool dates = b[kChValueScale] == 2;
        HostSetDialogNumber(dialog, "vStack", b[kAreaStacking] != 0);
        HostSetDialogNumber(dialog, "vProp", b[kAreaStacking] == 2);
        HostSetDialogNumber(dialog, "vHoriz", b[kAreaHorizontal] != 0);
        HostSetDialogObjectEnterable(dialog, "vStack", !dates);
        HostSetDialogObjectEnterable(dialog, "vProp", !dates && b[kAreaStacking] != 0);
    }
    void Used(void* dialog, const char* object) override {
        if (!HostDialogNameEquals(object, "vStack")) return;
        const bool stacked = HostGetDialogNumber(dialog, "vStack") != 0;
        // Clearing vProp along with vStack matters because ReadBack looks at vProp first and would
        // otherwise store mode 2 for a chart just unstacked.
        if (!stacked) HostSetDialogNumber(dialog, "vProp", 0);
        HostSetDialogObjectEnterable(dialog, "vProp", stacked && ChartBytes(r_)[kChValueScale] != 2);
        HostRedrawDialog(dialog);
    }
    void ReadBack(void* dialog) override {
        uint8_t* b = ChartBytes(r_);
        b[kAreaHorizontal] = HostGetDialogNumber(dialog, "vHoriz") != 0;
        uint8_t stacking = HostGetDialogNumber(dialog, "vProp") ? 2 : HostGetDialogNumber(dialog, "vStack") ? 1 : 0;
        // Dates cannot be added up, so a date axis forces mode 0 whatever the boxes hold.
        if (b[kChValueScale] == 2) stacking = 0;
        b[kAreaStacking] = stacking;
    }

private:
    Handle r_;
    uint8_t title_[256] = {0};
};

bool RunOptions(ChartArea*, Handle r) {
    AreaOptionsDialog dialog(r);
    return RunChartDialog(dialog) == 0;
}

// No value labels and no series line-style menu of its own.
int32_t MaskCleared(Handle) { return 0x400000 | 0x2000000; }

// Side by side, the plot's frame encloses every series' plane.
int16_t DepthFactor(Handle r) { return Stacked(r) ? int16_t(1) : std::max<int16_t>(1, SeriesTotal(r)); }

// Empty because AreaBand works out the geometry whenever it is needed.
void NoItems(ChartArea*, Handle) {}

// The entries are matched by position, so their order must follow the members of Chart2DOps.
const Chart2DOps kAreaOps = {kAreaDataSize, Defaults,   nullptr,    NoItems,    DrawBands,   SeriesAt, NoTips,
                             MarkSeries,    GetOptions, SetOptions, RunOptions, MaskCleared, DepthFactor};

// The plot first (a band, then the axes' parts, else the plot area), then
// outside it the legend and the axes' labels, titles and lines.
int32_t HitTest(ChartArea* area, Point point, Handle r) {
    Rect p = ChartGet<Rect>(r, kChPlot);
    const int16_t k = DepthFactor(r);
    // The tested area is the plot joined with its copy at the foremost plane. Three series side by
    // side with a depth of (8, -6) move the copy by (24, -18).
    Rect moved = p;
    TbxOffsetRect(&moved, int16_t(k * ChartGet<int16_t>(r, kChDepthH)), int16_t(k * ChartGet<int16_t>(r, kChDepthV)));
    TbxUnionRect(&p, &moved, &p);
    if (TbxPtInRect(point, &p)) {
        // Bands come before grid lines, and a point that meets neither is still the plot's, so the
        // tests below see just points outside this rectangle.
        if (const int16_t s = SeriesAt(area, point, r)) return MakePart(kPartSeries, s);
        int16_t code, index;
        if (HitTestGrid(area, &code, &index, point, r)) return MakePart(code, index);
        return MakePart(kPartPlot, 0);
    }
    if (ChartBytes(r)[kChLegendShown] && PointInLegend(area, point, r)) return MakePart(kPartLegend, 0);
    // The code is the outer loop, so the labels of both axes are tried before either title, and
    // the titles before the axis lines.
    for (int16_t code : {kPartAxisLabels, kPartAxisTitle, kPartAxis})
        for (int16_t axis : {0, 1}) {
            const uint8_t* at = code == kPartAxisLabels  ? AxisLabelBlock(r, axis) + kAxisLabelRect
                                : code == kPartAxisTitle ? AxisTitleBlock(r, axis) + kAxisLabelRect
                                                         : AxisLineBlock(r, axis) + kAxisLineRect;
            Rect rect;
            std::memcpy(&rect, at, sizeof rect);
            if (TbxPtInRect(point, &rect)) return MakePart(code, axis);
        }
    return 0;
}

} // namespace

std::vector<Point> AreaBand(ChartArea* area, int16_t s, Handle r) {
    std::vector<Point> band;
    const int16_t n = SeriesTotal(r);
    const int32_t m = Categories(r);
    // The step below divides by m - 1, so a single category has no band.
    if (m < 2 || s < 1 || s > n) return band;
    const uint8_t* b = ChartBytes(r);
    const bool horizontal = Horizontal(r), stacked = Stacked(r);
    const bool categoriesReversed = b[kChAxisLines2D + kAxisLineReversed] != 0;
    const bool valuesReversed = b[kChAxisLines2D + kAxisLineSize + kAxisLineReversed] != 0;
    const int16_t dh = ChartGet<int16_t>(r, kChDepthH), dv = ChartGet<int16_t>(r, kChDepthV);
    Rect p = ChartGet<Rect>(r, kChPlot);
    // The first series stands one depth step in front of the plot, and the base line moves with
    // it.
    TbxOffsetRect(&p, dh, dv);
    int16_t base;
    std::memcpy(&base, b + kChAxisLines2D + kAxisLinePosition, 2);
    base = int16_t(base + (horizontal ? dh : dv));
    // In a horizontal chart the first category is at the bottom, where the coordinate is largest,
    // so the step is negative unless the axis is reversed.
    const bool backward = horizontal ? !categoriesReversed : categoriesReversed;
    const int16_t from = horizontal ? (categoriesReversed ? p.top : p.bottom) : (categoriesReversed ? p.right : p.left);
    const int16_t to = horizontal ? (categoriesReversed ? p.bottom : p.top) : (categoriesReversed ? p.left : p.right);
    // Dividing two whole numbers gives a 16.16 step: 301 pixels over 4 categories is 301 / 3,
    // about 100.33.
    Fixed w = TbxFixDiv(horizontal ? p.bottom - p.top : p.right - p.left, m - 1);
    if (backward) w = -w;
    const double lo = ChartReal(r, kChAxisMinimum), scale = ChartReal(r, kChValueAxisScale);
    const uint8_t valueScale = b[kChValueScale], stacking = b[kAreaStacking];
    const Handle list = ChartHandleAt(r, kChSeriesList);
    // Side by side, each series keeps a depth plane of its own.
    const int16_t plane = stacked ? int16_t(0) : int16_t(s - 1);
    auto at = [&](int16_t along, int16_t across) {
        return horizontal ? Point{int16_t(along + plane * dv), int16_t(across + plane * dh)}
                          : Point{int16_t(across + plane * dv), int16_t(along + plane * dh)};
    };
    Fixed x = Fixed(uint32_t(from) << 16);
    band.push_back(at(from, base));
    for (int32_t c = 1; c <= m; c++) {
        double v = GetSeriesValue(area, valueScale, c, SeriesValues(list, s));
        if (stacked) {
            // Positive and negative values stack apart, zero counting as positive. For 30, -10 and
            // 20, series 3 ends at 50 and series 2 at -10. In the 100 percent mode the total of
            // absolute values is 60, so they become 83.3 and -16.7.
            const bool positive = v >= 0;
            double sum = 0, total = 0;
            for (int16_t k = 1; k <= n; k++) {
                const double u = GetSeriesValue(area, valueScale, c, SeriesValues(list, k));
                total += std::fabs(u);
                if (k <= s && (u >= 0) == positive) sum += u;
            }
            v = sum;
            // A category whose values are all zero has no total to divide by and stays at 0.
            if (stacking == 2 && total > 0) v /= total / 100;
        }
        const double offset = std::trunc((v - lo) * scale);
        // Values below the axis minimum rest on it, and the cap at 30000 keeps the pixel offset
        // within 16 bits.
        const int16_t o = offset > 0 ? int16_t(std::min(offset, 30000.0)) : int16_t(0);
        const int16_t value = horizontal ? int16_t(valuesReversed ? p.right - o : p.left + o)
                                         : int16_t(valuesReversed ? p.top + o : p.bottom - o);
        // The last point takes the plot's edge itself, since the repeated steps carry a small
        // rounding error.
        const int16_t along = c == m ? to : RoundFixed(x);
        if (horizontal) band.push_back(at(along, value));
        else band.push_back(at(along, value));
        x += w;
    }
    band.push_back(at(to, base));
    band.push_back(band.front());
    return band;
}

OSErr AreaChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle r) {
    int32_t scratch = 0;
    // A caller may pass no answer; the scratch variable lets the hit test below store its result
    // without a check.
    if (!answer) answer = &scratch;
    switch (message) {
    case kChartRelease: return noErr;
    // Two categories are the least for which AreaBand returns anything.
    case kChartAccept: return Categories(r) < 2 ? kErrTooFewCategories : OSErr(noErr);
    // These messages are refused here, so the shared handler does not get them for an area chart.
    case kChartMoved:
    case kChartGetValueLabels:
    case kChartSetValueLabels:
    case 34:
    case kChartTip:
    case kChartGetTips:
    case kChartSetTips: return kErrChartMessageUnknown;
    case kChartMark: {
        const int32_t selected = ChartGet<int32_t>(r, kChSelectedPart);
        // A selected series is marked at its band's corners. Selected value labels get no marks,
        // and other parts use the shared marking.
        if (PartCode(selected) == kPartSeries) MarkSeries(area, PartIndex(selected), r);
        else if (PartCode(selected) != kPartValueLabels) MarkSelectedPart(area, r);
        return noErr;
    }
    case kChartHitTest: {
        // The point travels as four bytes packed into the argument and is copied back in Point's
        // own layout.
        Point point;
        const int32_t packed = int32_t(argument);
        std::memcpy(&point, &packed, 4);
        *answer = HitTest(area, point, r);
        return noErr;
    }
    default: return Chart2DHandler(kAreaOps, area, message, argument, answer, r);
    }
}
