/*
 * Draws series as lines, ribbons with depth, or marker squares, by handing the column chart's
 * shared 2D frame a table of its own functions. LineChartHandler forwards each message with that
 * table, and the frame calls back. The layout step turns values into one small square per category
 * and series, kept in the chart record. Drawing, hit testing and marking read those squares back
 * through ColumnBar and take their centres as the line's points, so they depend on a layout made
 * beforehand. The options code changes only flags and the chart type, so a new layout must follow
 * before the squares agree with them.
 */
#include "engine/chart/charts/LineChart.h"

#include "engine/chart/charts/ChartParts.h"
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

bool Horizontal(Handle r) { return ChartBytes(r)[kLineHorizontal] != 0; }
int16_t SeriesTotal(Handle r) { return SeriesCount(ChartHandleAt(r, kChSeriesList)); }
int32_t Categories(Handle r) { return SeriesEntryCount(ChartHandleAt(r, kChCategories)); }
bool HasDepth(Handle r) { return ChartGet<int16_t>(r, kChDepthH) != 0 || ChartGet<int16_t>(r, kChDepthV) != 0; }
// Type 5 always shows its markers; type 4 only flat and when asked.
bool ShowsMarkers(Handle r) {
    return ChartBytes(r)[kChType] == 5 || (!HasDepth(r) && ChartBytes(r)[kLineMarkers] == 1);
}

// Undoes the 4 that LayOutPoints puts on each side of a centre; the two must change together, or
// lines and ribbons drift off their markers.
Point Centre(const Rect& square) { return Point{int16_t(square.top + 4), int16_t(square.left + 4)}; }

// The centres of one series' marker squares, category by category.
std::vector<Point> SeriesPath(Handle r, int16_t series) {
    // A category for which ColumnBar answers false is skipped, so the line then joins its
    // neighbours directly and the path can be shorter than the category count, or empty.
    std::vector<Point> path;
    for (int32_t c = 1; c <= Categories(r); c++) {
        Rect square;
        if (ColumnBar(r, c, series, &square)) path.push_back(Centre(square));
    }
    return path;
}

// Adds half and shifts down, so halves go up: 10.5 gives 11 and -10.5 gives -10. The sum is made
// in 64 bits so that it can't overflow.
int16_t RoundFixed(Fixed x) { return int16_t((int64_t(x) + 0x8000) >> 16); }

// Walks the categories along one axis in Fixed steps and places each series' value along the
// other, storing a square around every point.
void LayOutPoints(ChartArea* area, Handle r) {
    const int16_t n = SeriesTotal(r);
    const int32_t m = Categories(r);
    if (n <= 0 || m <= 0) return;
    // A count, then one Rect for each pair: 3 series in 4 categories take 4 + 12 * 8 = 100 bytes.
    Handle points = NewChartHandle(4 + n * m * int32_t(sizeof(Rect)));
    if (!points) return;
    const int32_t count = n * m;
    std::memcpy(TbxDeref(points), &count, 4);
    SetChartHandleAt(r, kLinePoints, points);
    const Rect p = ChartGet<Rect>(r, kChPlot);
    const bool horizontal = Horizontal(r);
    const uint8_t* b = ChartBytes(r);
    const bool categoriesReversed = b[kChAxisLines2D + kAxisLineReversed] != 0;
    const bool valuesReversed = b[kChAxisLines2D + kAxisLineSize + kAxisLineReversed] != 0;
    // Upright charts run left to right (right to left reversed); lying
    // ones from the bottom up (top down reversed).
    const bool backward = horizontal ? !categoriesReversed : categoriesReversed;
    // The width of one category. Keeping it in Fixed stops rounding errors from adding up across
    // the plot: 300 wide with 4 categories gives 75.0.
    Fixed w = TbxFixDiv(horizontal ? p.bottom - p.top : p.right - p.left, m);
    if (backward) w = -w;
    const int16_t from = horizontal ? (categoriesReversed ? p.top : p.bottom) : (categoriesReversed ? p.right : p.left);
    // Half a step in, so points sit in the middle of their category. With a left edge of 10 and a
    // step of 75 the centres are 47.5, 122.5 and so on, rounded to 48 and 123; reversed from a
    // right edge of 310, the first is 272.5.
    Fixed x = Fixed(uint32_t(from) << 16) + w / 2;
    const double lo = ChartReal(r, kChAxisMinimum), scale = ChartReal(r, kChValueAxisScale);
    const uint8_t valueScale = b[kChValueScale], stacked = b[kLineStacking];
    const Handle list = ChartHandleAt(r, kChSeriesList);
    for (int32_t c = 1; c <= m; c++) {
        const int16_t h = RoundFixed(x);
        double positive = 0, negative = 0;
        for (int16_t s = 1; s <= n; s++) {
            double v = GetSeriesValue(area, valueScale, c, SeriesValues(list, s));
            // Positive and negative values pile up apart, starting afresh in each category: 5, -2,
            // 3 are placed at 5, -2 and 8.
            if (stacked) v = v >= 0 ? positive += v : negative += v;
            // Upright charts let a value below the minimum fall under the
            // plot; lying ones keep it at the axis.
            double offset = std::trunc((v - lo) * scale);
            if (horizontal && v <= lo) offset = 0;
            // Limited before narrowing, since a far-off value would not fit in 16 bits. With a
            // minimum of 0, a scale of 2 and a bottom edge of 200, the value 25 has offset 50 and
            // lands at 150.
            const int16_t o = int16_t(std::clamp(offset, -30000.0, 30000.0));
            const int16_t at = horizontal ? int16_t(valuesReversed ? p.right - o : p.left + o)
                                          : int16_t(valuesReversed ? p.top + o : p.bottom - o);
            const Point centre = horizontal ? Point{h, at} : Point{at, h};
            // All series of a category lie together, the order the shared rectangle list
            // prescribes: with 3 series, category 2 of series 1 is entry 3.
            reinterpret_cast<Rect*>(ChartBytes(points) + 4)[(c - 1) * n + (s - 1)] =
                Rect{int16_t(centre.v - 4), int16_t(centre.h - 4), int16_t(centre.v + 4), int16_t(centre.h + 4)};
        }
        x += w;
    }
}

// A segment's ribbon: from a to b and back along their copies moved by the
// depth.
void RibbonOf(Point a, Point b, int16_t dh, int16_t dv, Point* corners) {
    corners[0] = a;
    corners[1] = b;
    corners[2] = Point{int16_t(b.v + dv), int16_t(b.h + dh)};
    corners[3] = Point{int16_t(a.v + dv), int16_t(a.h + dh)};
    // Closes the outline for drawing, which passes all five points; the hit test passes only the
    // first four.
    corners[4] = a;
}

// Lines or ribbons go first, series by series, then the markers in a second pass, so that no line
// covers a marker.
void DrawPoints(ChartArea* area, Handle r) {
    if (!ChartHandleAt(r, kLinePoints)) return;
    const int16_t n = SeriesTotal(r);
    const Handle fills = ChartHandleAt(r, kChSeriesFills), lines = ChartHandleAt(r, kChSeriesLines);
    const int16_t dh = ChartGet<int16_t>(r, kChDepthH), dv = ChartGet<int16_t>(r, kChDepthV);
    if (ChartBytes(r)[kChType] == 4) {
        for (int16_t s = 1; s <= n; s++) {
            // A series beyond the end of a style list gets null here and is drawn without that
            // fill or line.
            const uint8_t* fill = s <= ChartListCount(fills) ? ChartListEntry(fills, kPaintSpecSize, s) : nullptr;
            const uint8_t* pen = s <= ChartListCount(lines) ? ChartListEntry(lines, kPenSpecSize, s) : nullptr;
            const std::vector<Point> path = SeriesPath(r, s);
            // Leaves before the pen is saved, so each save below still has its restore.
            if (path.empty()) continue;
            ChartPenState saved;
            SaveChartPen(&saved);
            if (!HasDepth(r)) {
                if (pen && pen[kPaintMode] != 0) {
                    SetChartLineStyle(area, pen);
                    MoveToCentered(area, path[0].h, path[0].v);
                    for (size_t i = 1; i < path.size(); i++) LineToCentered(area, path[i].h, path[i].v);
                }
            } else {
                for (size_t i = 1; i < path.size(); i++) {
                    Point ribbon[5];
                    RibbonOf(path[i - 1], path[i], dh, dv, ribbon);
                    if (fill && fill[kPaintMode] != 0) {
                        SetChartFill(area, fill);
                        TbxPaintPoly(ribbon, 5);
                    }
                    if (pen && pen[kPaintMode] != 0) {
                        // Set anew for each ribbon, because while recording the pen is put back to
                        // 1 by 1 after every outline.
                        SetChartLineStyle(area, pen);
                        TbxFramePoly(ribbon, 5);
                        if (area->chartRecording) {
                            EmitLineWidthComment(area, 1, 1);
                            TbxPenSize(1, 1);
                        }
                    }
                }
            }
            RestoreChartPen(area, &saved);
        }
    }
    // Type 5 skips the line pass above and draws just these squares, outlined in the default line
    // style, not the series' own.
    if (!ShowsMarkers(r)) return;
    uint8_t thin[kPenSpecSize];
    DefaultLineStyle(thin);
    for (int32_t c = 1; c <= Categories(r); c++)
        for (int16_t s = 1; s <= n; s++) {
            Rect square;
            if (!ColumnBar(r, c, s, &square)) continue;
            if (s <= ChartListCount(fills)) FillRectWithFill(area, &square, ChartListEntry(fills, kPaintSpecSize, s));
            FrameRectWithLineStyle(area, &square, thin);
        }
}

int16_t SeriesAt(ChartArea*, Point point, Handle r) {
    const int16_t n = SeriesTotal(r);
    // Where markers show, only their squares count: a point on the line between two of them
    // answers 0.
    if (ShowsMarkers(r)) {
        for (int32_t c = 1; c <= Categories(r); c++)
            for (int16_t s = 1; s <= n; s++) {
                Rect square;
                if (ColumnBar(r, c, s, &square) && TbxPtInRect(point, &square)) return s;
            }
        return 0;
    }
    if (ChartBytes(r)[kChType] != 4) return 0;
    const int16_t dh = ChartGet<int16_t>(r, kChDepthH), dv = ChartGet<int16_t>(r, kChDepthV);
    // Goes from the last series to the first, since later ones are painted over earlier ones and
    // the topmost should answer.
    for (int16_t s = n; s >= 1; s--) {
        const std::vector<Point> path = SeriesPath(r, s);
        for (size_t i = 1; i < path.size(); i++) {
            if (!HasDepth(r)) {
                if (PointOnSegment(point, path[i - 1], path[i])) return s;
                continue;
            }
            Point ribbon[5];
            RibbonOf(path[i - 1], path[i], dh, dv, ribbon);
            if (PointInPolygon(point, ribbon, 4)) return s;
        }
    }
    return 0;
}

bool TipsSearchable(Handle r) { return !HasDepth(r) && ChartBytes(r)[kLineMarkers] == 1; }

void MarkSeries(ChartArea*, int16_t series, Handle r) {
    for (const Point& p : SeriesPath(r, series)) PaintPartMark(p.h, p.v);
}

void Defaults(ChartArea*, Handle r) {
    // Each line in its series' colour.
    const Handle fills = ChartHandleAt(r, kChSeriesFills), lines = ChartHandleAt(r, kChSeriesLines);
    // Stops at the shorter list; lines past it keep the colour they had.
    for (int16_t s = 1; s <= std::min(ChartListCount(fills), ChartListCount(lines)); s++)
        std::memcpy(ChartListEntry(lines, kPenSpecSize, s) + kPaintColor,
                    ChartListEntry(fills, kPaintSpecSize, s) + kPaintColor, 4);
    ChartBytes(r)[kLineMarkers] = 1;
    // Type 5 starts flat, whatever depth the common defaults gave.
    if (ChartBytes(r)[kChType] == 5) {
        ChartPut<int16_t>(r, kChDepthH, 0);
        ChartPut<int16_t>(r, kChDepthV, 0);
    }
}

// Answers with a new handle of four 16-bit values in the order SetOptions reads them; nothing here
// keeps or frees it.
OSErr GetOptions(Handle r, int32_t* answer) {
    Handle h = NewChartHandle(8);
    if (!h) return memFullErr;
    const uint8_t* b = ChartBytes(r);
    const int16_t values[4] = {3, b[kLineHorizontal], b[kLineStacking], b[kLineMarkers]};
    std::memcpy(TbxDeref(h), values, sizeof values);
    *answer = int32_t(h);
    return noErr;
}

// Takes the layout GetOptions gives out, ignoring the first value. A missing or short handle
// changes nothing, a negative second value keeps the direction, and a third other than 0 or 1
// keeps the stacking.
void SetOptions(Handle options, Handle r) {
    if (!options || TbxGetHandleSize(options) < 8) return;
    int16_t values[4];
    std::memcpy(values, TbxDeref(options), sizeof values);
    uint8_t* b = ChartBytes(r);
    if (values[1] >= 0) b[kLineHorizontal] = values[1] != 0;
    if (values[2] == 0 || values[2] == 1) b[kLineStacking] = uint8_t(values[2]);
    b[kLineMarkers] = uint8_t(values[3]);
}

// "ct_LineChartOptions": stacked (not for dates), lying, and the three ways
// of showing a series: markers only (type 5), a line, a line with markers.
class LineOptionsDialog final : public ChartDialog {
public:
    explicit LineOptionsDialog(Handle r) : r_(r) {
        TbxGetIndString(title_, kChartPromptList, 27);
        const uint8_t* b = ChartBytes(r);
        // 1 is markers only, 2 a plain line, 3 a line with markers; the same numbers end the
        // button names, so choice 3 turns on "vRb3".
        choice_ = b[kChType] == 5 ? 1 : b[kLineMarkers] ? 3 : 2;
    }
    const char* Form() const override { return "ct_LineChartOptions"; }
    const uint8_t* Title() const override { return title_; }
    void Opened(void* dialog) override {
        const uint8_t* b = ChartBytes(r_);
        HostSetDialogNumber(dialog, "vStack", b[kLineStacking] != 0);
        HostSetDialogNumber(dialog, "vHoriz", b[kLineHorizontal] != 0);
        HostSetDialogObjectEnterable(dialog, "vStack", b[kChValueScale] != 2);
        const char name[5] = {'v', 'R', 'b', char('0' + choice_), 0};
        HostSetDialogNumber(dialog, name, 1);
    }
    // Remembers the last button used, as ReadBack takes the choice from here and not from the
    // dialog.
    void Used(void*, const char* object) override {
        if (std::strncmp(object, "vRb", 3) == 0 && object[3] >= '1' && object[3] <= '3' && object[4] == 0)
            choice_ = object[3] - '0';
    }
    void ReadBack(void* dialog) override {
        uint8_t* b = ChartBytes(r_);
        b[kLineHorizontal] = HostGetDialogNumber(dialog, "vHoriz") != 0;
        // Checks the value scale again, so a box that was already ticked when it was disabled
        // can't leave stacking on.
        b[kLineStacking] = HostGetDialogNumber(dialog, "vStack") != 0 && b[kChValueScale] != 2;
        // Choice 1 stores type 5 with the marker flag on, 2 stores type 4 with it off, and 3
        // stores type 4 with it on.
        b[kChType] = choice_ == 1 ? 5 : 4;
        b[kLineMarkers] = choice_ != 2;
    }

private:
    Handle r_;
    int choice_;
    uint8_t title_[256] = {0};
};

bool RunOptions(ChartArea*, Handle r) {
    LineOptionsDialog dialog(r);
    return RunChartDialog(dialog) == 0;
}

// Markers only: no line style and no fill menu of its own.
int32_t MaskCleared(Handle r) { return ChartBytes(r)[kChType] == 5 ? 0x200000 | 0x2000000 : 0; }

// Entries are matched by position, so they must keep the field order of Chart2DOps. The final null
// has the plot laid out with the depth once, and the unlisted legend entry stays null for the
// common legend.
const Chart2DOps kLineOps = {kLineDataSize, Defaults,       nullptr,    LayOutPoints, DrawPoints, SeriesAt,
                             TipsSearchable, MarkSeries,    GetOptions, SetOptions,   RunOptions, MaskCleared,
                             nullptr};

} // namespace

OSErr LineChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle r) {
    return Chart2DHandler(kLineOps, area, message, argument, answer, r);
}
