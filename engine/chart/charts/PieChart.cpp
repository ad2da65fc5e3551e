/*
 * Turns the total of each category over the series into a slice of a circle, and draws, measures,
 * drags and saves the result in answer to messages. ComputeSlices makes the slice list, which
 * holds angles and explosions but no coordinates; LayOut sets radius and centre, and Wedge
 * combines them into the polygon that drawing, bounds, marks, tips and hit tests share. Draw clips
 * to the bounds, so a change must be followed by computing them again. Relayout does so at the
 * plot's present size, and ResizeCheck fits the pie to the frame.
 */
#include "engine/chart/charts/PieChart.h"

#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartLegend.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "engine/chart/drawing/Units.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FixedPoint.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

Handle Slices(Handle r) { return ChartHandleAt(r, kPieSlices); }
int32_t Categories(Handle r) { return SeriesEntryCount(ChartHandleAt(r, kChCategories)); }
Fixed Radius(Handle r) { return ChartGet<Fixed>(r, kPieRadius); }
Point Centre(Handle r) { return Point{ChartGet<int16_t>(r, kPieCentreV), ChartGet<int16_t>(r, kPieCentreH)}; }
int16_t StartAngle(Handle r) { return ChartGet<int16_t>(r, kPieStartAngle); }
bool OfDates(Handle r) { return ChartBytes(r)[kChValueScale] == 2; }

// Slice i, from 1, lies at 2 + 8 * (i - 1): slice 3 has its explosion at byte 18, its start at 22
// and its sweep at 24. The index is not checked here. memcpy is used because the four-byte
// explosion sits at an offset that is no multiple of 4.
void PutSlice(Handle slices, int16_t i, const PieSlice& slice) {
    uint8_t* at = ChartBytes(slices) + 2 + 8 * (i - 1);
    std::memcpy(at, &slice.explosion, 4);
    std::memcpy(at + 4, &slice.start, 2);
    std::memcpy(at + 6, &slice.sweep, 2);
}

// The slot is set to 0 so that a second call does not free the list again.
void FreeSlices(Handle r) {
    DisposeChartHandle(Slices(r));
    SetChartHandleAt(r, kPieSlices, 0);
}

// The category's sum of absolute values over every series.
double CategoryTotal(ChartArea* area, uint8_t scale, Handle list, int32_t c) {
    double sum = 0;
    // Values below zero add to the slice instead of taking from it: -30 and 20 make 50.
    for (int16_t s = 1; s <= SeriesCount(list); s++) sum += std::fabs(GetSeriesValue(area, scale, c, SeriesValues(list, s)));
    return sum;
}

// One slice a category, each ending at its running share of 360 degrees,
// the last at 360. With nothing to share every slice but the last is empty.
OSErr ComputeSlices(ChartArea* area, uint8_t scale, Handle list, Handle categories, Handle* out) {
    // The count is stored as int16_t, so categories past 32767 get no slice.
    const int32_t m = std::min<int32_t>(SeriesEntryCount(categories), 32767);
    *out = NewChartHandle(2 + 8 * m);
    if (!*out) return memFullErr;
    const int16_t count = int16_t(m);
    std::memcpy(TbxDeref(*out), &count, 2);
    double total = 0;
    for (int32_t c = 1; c <= m; c++) total += CategoryTotal(area, scale, list, c);
    double running = 0;
    int16_t start = 0;
    for (int32_t c = 1; c <= m; c++) {
        // The running sum is cut to whole degrees rather than each share, so the losses do not add
        // up. Totals of 1, 2 and 4 end at 51 (360 / 7), 154 (1080 / 7) and 360, which gives sweeps
        // of 51, 103 and 206.
        running += CategoryTotal(area, scale, list, c);
        const int16_t end = c == m ? int16_t(360) : total > 0 ? int16_t(std::trunc(running * 360 / total)) : int16_t(0);
        // The explosion starts at 0, so after new data the slices sit at the centre again, even
        // those that had been pulled out.
        PutSlice(*out, int16_t(c), PieSlice{0, start, int16_t(end - start)});
        start = end;
    }
    return noErr;
}

// Angles here run clockwise from the top, those of sin and cos counterclockwise from the right,
// hence 90 minus the angle. v grows downward, so the sine is subtracted. Around 100, 100 with a
// radius of 50, 90 degrees gives h 150 and v 100, and 0 degrees gives h 100 and v 50.
Point ArcPoint(Point centre, double radius, double clockwiseDegrees) {
    const double a = (90 - clockwiseDegrees) * kPi / 180;
    return Point{int16_t(centre.v - std::lround(radius * std::sin(a))), int16_t(centre.h + std::lround(radius * std::cos(a)))};
}

// The wedge as a closed polygon: the centre, the arc in steps, the centre;
// a full circle is the arc alone.
std::vector<Point> Wedge(Handle r, int16_t i, int32_t minimumSteps) {
    const PieSlice slice = PieSliceAt(r, i);
    const Point centre = PieSliceCentre(r, i);
    const double radius = Radius(r) / 65536.0;
    // One step covers 7.5 degrees: a full circle takes 48 and a half circle 24. A sweep of 90
    // would take 12, so a minimum of 20 takes over there and keeps narrow slices smooth.
    const int32_t steps = std::max<int32_t>(minimumSteps, std::abs(slice.sweep) * 48 / 360);
    const double start = slice.start + StartAngle(r);
    std::vector<Point> wedge;
    const bool full = std::abs(slice.sweep) >= 360;
    // In a full circle the centre would add a line from the rim inward and back.
    if (!full) wedge.push_back(centre);
    for (int32_t k = 0; k <= steps; k++) wedge.push_back(ArcPoint(centre, radius, start + double(slice.sweep) * k / steps));
    // The line is drawn from point to point, so the outline has to return to its first point. A
    // slice of 20 steps has 23 points: the centre twice and 21 on the arc. The marks of a selected
    // slice count on this order.
    wedge.push_back(wedge.front());
    return wedge;
}

// A list may have fewer entries than there are slices; the callers take the null as no paint or no
// line.
const uint8_t* ListStyle(Handle list, int32_t size, int16_t i) {
    return i <= ChartListCount(list) ? ChartListEntry(list, size, i) : nullptr;
}

void DrawSlice(ChartArea* area, Handle r, int16_t i) {
    const std::vector<Point> wedge = Wedge(r, i, 20);
    const uint8_t* fill = ListStyle(ChartHandleAt(r, kChSeriesFills), kPaintSpecSize, i);
    const uint8_t* pen = ListStyle(ChartHandleAt(r, kChSeriesLines), kPenSpecSize, i);
    ChartPenState saved;
    SaveChartPen(&saved);
    // The fill is painted before the line, which would otherwise be partly covered.
    if (fill && fill[kPaintMode] != 0) {
        SetChartFill(area, fill);
        TbxPaintPoly(wedge.data(), int16_t(wedge.size()));
    }
    if (pen && pen[kPaintMode] != 0) {
        SetChartLineStyle(area, pen);
        MoveToCentered(area, wedge[0].h, wedge[0].v);
        for (size_t k = 1; k < wedge.size(); k++) LineToCentered(area, wedge[k].h, wedge[k].v);
        // The width set for this line is put back to 1 in the recording as well, so that it does
        // not apply to what is recorded next.
        if (area->chartRecording) {
            EmitLineWidthComment(area, 1, 1);
            TbxPenSize(1, 1);
        }
    }
    RestoreChartPen(area, &saved);
}

// The label of slice i by the label settings' position (content): the
// slice's value (0, 3), the category's name (2, 4), then its share (1, 3,
// 4), in brackets after other text, on a line of its own upright.
Handle LabelText(ChartArea* area, Handle r, int16_t i) {
    const uint8_t* settings = ChartBytes(r) + kChLabelSettings;
    const uint8_t position = settings[kLabelContent];
    // The text grows piece by piece and belongs to the caller, who must dispose of it. It can end
    // up empty, and EachLabel passes over it then.
    Handle text = NewChartHandle(0);
    if (!text) return 0;
    // append takes over the handle it is given and frees it even when the text cannot grow; the
    // label then lacks that piece.
    auto append = [&](Handle h) {
        if (!h) return;
        const int32_t at = TbxGetHandleSize(text), n = TbxGetHandleSize(h);
        if (SetChartHandleSize(text, at + n) == noErr) std::memcpy(TbxDeref(text) + at, TbxDeref(h), size_t(n));
        DisposeChartHandle(h);
    };
    const Handle list = ChartHandleAt(r, kChSeriesList);
    const uint8_t scale = ChartBytes(r)[kChValueScale];
    // This is the sum the slice was cut from, so a category of -30 and 20 is labelled 50.
    const double value = CategoryTotal(area, scale, list, i);
    if (position == 0 || position == 3) {
        HostValue v{};
        v.kind = 1;
        std::memcpy(v.value, &value, 8);
        uint8_t format[kNumberFormatSize];
        std::memcpy(format, settings + kLabelFormat, sizeof format);
        append(FormatChartValue(area, format, &v));
    } else if (position == 2 || position == 4) {
        HostValue v{};
        SeriesEntryValue(area, ChartHandleAt(r, kChCategories), i, &v);
        append(FormatChartValue(area, nullptr, &v));
    }
    if (position == 1 || position == 3 || position == 4) {
        double total = 0;
        for (int32_t c = 1; c <= Categories(r); c++) total += CategoryTotal(area, scale, list, c);
        // Whether the share gets brackets is decided by the text gathered so far and not by the
        // content setting, so a value that could not be appended leaves a plain percentage.
        const bool after = TbxGetHandleSize(text) > 0;
        AppendPercentageText(area, after && settings[kLabelOrientation] == 0, after, value, total, text);
    }
    return text;
}

// Every label centred at its slice's middle direction, at 1.2 radii
// outside (mode 1), 0.75 inside (mode 4) or on the rim (mode 7).
template <typename Visit> void EachLabel(ChartArea* area, Handle r, Visit visit) {
    // Works out the place of a label and hands both to visit, so that drawing, bounds, hit test
    // and marks agree on where the labels are. visit returns false to stop the run. The text is
    // disposed of after the call and must not be kept.
    const uint8_t* settings = ChartBytes(r) + kChLabelSettings;
    const uint8_t mode = settings[kLabelMode];
    if (mode == 0) return;
    const double distance = (mode == 1 ? 1.2 : mode == 7 ? 1.0 : 0.75) * Radius(r) / 65536.0;
    for (int16_t i = 1; i <= PieSliceCount(r); i++) {
        Handle text = LabelText(area, r, i);
        if (!text) continue;
        const int32_t length = TbxGetHandleSize(text);
        if (length > 0) {
            const Handle styles = ChartHandleAt(r, kChLabelStyles);
            // The style must be set before the font is measured, and it is still in force when
            // visit draws the text.
            if (i <= ChartListCount(styles)) SetChartTextStyle(ChartListEntry(styles, kTextStyleSize, i));
            FontInfo info;
            TbxGetFontInfo(&info);
            const int16_t lineHeight = int16_t(info.ascent + info.descent);
            int16_t w, h;
            MeasureOrientedText(settings[kLabelOrientation], TbxDeref(text), length, 994, lineHeight, &w, &h);
            const PieSlice slice = PieSliceAt(r, i);
            // Taken from the slice's own centre, so the label moves out with an exploded slice.
            // The sweep is halved as a double: a slice from 90 with a sweep of 61 has its middle
            // at 120.5 degrees.
            const Point at = ArcPoint(PieSliceCentre(r, i), distance, slice.start + StartAngle(r) + slice.sweep / 2.0);
            // The far edges add the full size to the near ones instead of half of it, so an odd
            // size loses nothing: 31 wide around 100 runs from 85 to 116.
            const Rect place{int16_t(at.v - h / 2), int16_t(at.h - w / 2), int16_t(at.v - h / 2 + h), int16_t(at.h - w / 2 + w)};
            if (!visit(i, place, text, lineHeight)) {
                DisposeChartHandle(text);
                return;
            }
        }
        DisposeChartHandle(text);
    }
}

// Unites slices, labels and legend into the rectangle that ResizeCheck compares with the frame and
// Draw clips to. Radius, centre and plot must have been set before.
void ComputeBounds(ChartArea* area, Handle r) {
    Rect bounds{0, 0, 0, 0};
    bool any = false;
    auto add = [&](const Rect& box) {
        // The first box replaces the zero rectangle; united with it, the bounds would reach to the
        // origin.
        if (!any) bounds = box;
        else TbxUnionRect(&bounds, &box, &bounds);
        any = true;
    };
    for (int16_t i = 1; i <= PieSliceCount(r); i++) {
        const std::vector<Point> wedge = Wedge(r, i, 2);
        Rect box{wedge[0].v, wedge[0].h, wedge[0].v, wedge[0].h};
        for (const Point& p : wedge) {
            box.top = std::min(box.top, p.v), box.bottom = std::max(box.bottom, p.v);
            box.left = std::min(box.left, p.h), box.right = std::max(box.right, p.h);
        }
        const uint8_t* pen = ListStyle(ChartHandleAt(r, kChSeriesLines), kPenSpecSize, i);
        if (pen && pen[kPaintMode] != 0) {
            int16_t width;
            std::memcpy(&width, pen + kPenWidth, 2);
            // The line reaches outside the polygon by half its width, and 1 more leaves room for
            // rounding: a stored width of 3072 gives 3, and 3 / 2 + 1 = 2.
            const int16_t grow = int16_t(std::max<int32_t>(1, width >> 10) / 2 + 1);
            TbxInsetRect(&box, int16_t(-grow), int16_t(-grow));
        }
        add(box);
    }
    EachLabel(area, r, [&](int16_t, const Rect& place, Handle, int16_t) {
        add(place);
        return true;
    });
    if (ChartBytes(r)[kChLegendShown]) {
        // The legend is measured, without drawing, and then placed before its rectangle is read;
        // in another order the bounds would take in its former place.
        DrawOrMeasureLegend(area, false, r);
        const Rect p = ChartGet<Rect>(r, kChPlot);
        PlaceLegend(area, &p, r);
        const Rect legend = LegendRect(r);
        Rect grown;
        InflateByFramePen(area, &legend, &grown, ChartBytes(r) + kChLegendFrame);
        add(grown);
    }
    ChartPut<Rect>(r, kChBounds, bounds);
}

// Makes the largest circle that fits: 300 by 200 gives a side of 200 and a radius of 100. A side
// of 101 keeps its radius of 50.5 as Fixed, while the centre is cut to 50. The plot starts at 0, 0
// again. ComputeBounds has to follow the fields it reads.
void LayOut(ChartArea* area, Handle r, int16_t w, int16_t h) {
    const int16_t side = std::min(w, h);
    ChartPut<Fixed>(r, kPieRadius, TbxFixRatio(side, 2));
    ChartPut<int16_t>(r, kPieCentreH, int16_t(side / 2));
    ChartPut<int16_t>(r, kPieCentreV, int16_t(side / 2));
    ChartPut<Rect>(r, kChPlot, Rect{0, 0, side, side});
    ComputeBounds(area, r);
    ChartBytes(r)[kChRedraw] = 1;
}

// Keeps the plot's size and works out again what depends on the angle, the labels or the slices.
void Relayout(ChartArea* area, Handle r) {
    const Rect p = ChartGet<Rect>(r, kChPlot);
    LayOut(area, r, int16_t(p.right - p.left), int16_t(p.bottom - p.top));
}

// Lays the pie out for the frame, but only when the bounds differ from it in size, so a chart that
// fits already is left alone. With an empty frame there is nothing to fit to.
void ResizeCheck(ChartArea* area, Handle r) {
    const Rect frame = ChartGet<Rect>(r, kChFrame), bounds = ChartGet<Rect>(r, kChBounds);
    if (TbxEmptyRect(&frame)) return;
    if (frame.right - frame.left == bounds.right - bounds.left && frame.bottom - frame.top == bounds.bottom - bounds.top)
        return;
    const int16_t allowance = FramePenAllowance(area, ChartBytes(r) + kChPlotFrame);
    int16_t roomH = 0, roomV = 0;
    if (ChartBytes(r)[kChLegendShown]) LegendRoom(area, &roomH, &roomV, r);
    // A frame of 300 by 200 with an allowance of 2 and a legend that needs 80 across leaves 218 by
    // 198, so the side becomes 198. The floor of 10 keeps the radius above zero in a frame smaller
    // than its legend.
    const int16_t w = int16_t(std::max(10, frame.right - frame.left - allowance - roomH));
    const int16_t h = int16_t(std::max(10, frame.bottom - frame.top - allowance - roomV));
    LayOut(area, r, w, h);
}

// The lists get one entry a slice, not one a series. The first error ends the chain, and lists
// resized before it stay that way.
OSErr MakeSeriesLists(ChartArea* area, int16_t m, Handle r) {
    OSErr err = SetFillListCount(area, m, true, ChartHandleAt(r, kChSeriesFills));
    if (err == noErr) err = SetChartList16Count(area, m, ChartHandleAt(r, kChSeriesLines));
    if (err == noErr) err = SetFillListCount(area, m, false, ChartHandleAt(r, kChLabelFills));
    if (err == noErr) err = SetChartList10Count(area, m, ChartHandleAt(r, kChLabelStyles));
    return err;
}

// A saved pie: its 20 bytes (14 before version 1), the slice list's length
// and the list. Anything that does not add up is refused whole.
OSErr ReadSaved(Handle saved, Handle r) {
    // The version has to be read before it is overwritten with 2 below. After a head of 14 bytes
    // the last 6 of the pie's data keep the zeros from Initialise.
    const int32_t head = ChartGet<int32_t>(r, kChTypeVersion) >= 1 ? 20 : 14;
    const int32_t size = TbxGetHandleSize(saved);
    if (size < head + 4) return kErrBadSavedLength;
    const bool swapped = ReadingSwappedDocument();
    auto swap32 = [](uint32_t v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; };
    auto swap16 = [](uint16_t v) { return uint16_t(v << 8 | v >> 8); };
    uint32_t length;
    std::memcpy(&length, TbxDeref(saved) + head, 4);
    if (swapped) length = swap32(length);
    // At least two bytes are needed because the count is read next. Five slices have a length of 2
    // + 40 = 42, so a block with the longer head must have 20 + 4 + 42 = 66 bytes. In int64_t a
    // huge length cannot pass for a negative one.
    if (length < 2 || int64_t(length) != size - head - 4) return kErrBadSavedLength;
    uint16_t count;
    std::memcpy(&count, TbxDeref(saved) + head + 4, 2);
    if (swapped) count = swap16(count);
    // The count must agree with the length, or reading the last slices would run past the list.
    if (int16_t(count) < 0 || length != 2 + 8 * uint32_t(count)) return kErrBadSavedLength;
    Handle slices = NewChartHandle(int32_t(length));
    if (!slices) return memFullErr;
    std::memcpy(TbxDeref(slices), TbxDeref(saved) + head + 4, length);
    // The record is written only from here on, with the checks and the allocation done, so a
    // refused block leaves it cleared.
    std::memcpy(ChartBytes(r) + kPieData, TbxDeref(saved), size_t(head));
    if (swapped) {
        uint8_t* s = ChartBytes(slices);
        // count is in the right order already and is stored as it is. In a slice the 4, 2 and 2
        // bytes are swapped field by field, since swapping them as one block would mix the fields.
        std::memcpy(s, &count, 2);
        for (uint16_t i = 0; i < count; i++) {
            uint8_t* at = s + 2 + 8 * i;
            uint32_t e;
            uint16_t a, b;
            std::memcpy(&e, at, 4);
            std::memcpy(&a, at + 4, 2);
            std::memcpy(&b, at + 6, 2);
            e = swap32(e), a = swap16(a), b = swap16(b);
            std::memcpy(at, &e, 4);
            std::memcpy(at + 4, &a, 2);
            std::memcpy(at + 6, &b, 2);
        }
        ChartPut<uint32_t>(r, kPieRadius, swap32(ChartGet<uint32_t>(r, kPieRadius)));
        for (int32_t at : {kPieCentreH, kPieCentreV, kPieStartAngle}) SwapChartWord(r, at);
    }
    SetChartHandleAt(r, kPieSlices, slices);
    ChartPut<int32_t>(r, kChTypeVersion, 2);
    return noErr;
}

// A saved block brings its own slices and returns before the test for dates and the defaults. In a
// new chart the slice list goes into the record before the other lists are sized: PieSliceCount
// reads it there, and after a later failure kChartRelease can free it from there.
OSErr Initialise(ChartArea* area, Handle saved, Handle r) {
    OSErr err = SetChartHandleSize(r, kChartRecord2DSize + kPieDataSize);
    if (err != noErr) return err;
    std::memset(ChartBytes(r) + kPieData, 0, kPieDataSize);
    if (saved) return ReadSaved(saved, r);
    if (OfDates(r)) return kErrPieOfDates;
    Handle slices = 0;
    err = ComputeSlices(area, ChartBytes(r)[kChValueScale], ChartHandleAt(r, kChSeriesList), ChartHandleAt(r, kChCategories),
                        &slices);
    if (err != noErr) return err;
    SetChartHandleAt(r, kPieSlices, slices);
    err = MakeSeriesLists(area, PieSliceCount(r), r);
    // One legend entry a slice, named by its category.
    if (err == noErr) err = RefreshSeriesNames(area, ChartHandleAt(r, kChCategories), ChartHandleAt(r, kChLegendEntries));
    if (err != noErr) return err;
    CopyFillsToLegendKeys(ChartHandleAt(r, kChSeriesFills), ChartHandleAt(r, kChLegendEntries));
    ChartBytes(r)[kChTipParts] &= uint8_t(~2);
    ChartPut<int32_t>(r, kChTypeVersion, 2);
    return noErr;
}

// data[0] is the series list and data[1] the categories. The new slices are computed before the
// chart is changed, and the old ones are freed only once TakeNewChartData has succeeded, so an
// error leaves the record with its former slice list.
OSErr NewData(ChartArea* area, const Handle* data, Handle r) {
    if (SeriesEntryCount(data[1]) < 1) return kErrTooFewCategories;
    Handle slices = 0;
    OSErr err = ComputeSlices(area, ChartBytes(r)[kChValueScale], data[0], data[1], &slices);
    if (err != noErr) return err;
    const int16_t m = int16_t(std::min<int32_t>(SeriesEntryCount(data[1]), 32767));
    // With an unchanged number of categories the lists are not resized here. The comparison needs
    // the old slice list, which must therefore still be in the record.
    if (m != PieSliceCount(r)) {
        err = MakeSeriesLists(area, m, r);
        if (err == noErr) err = RefreshSeriesNames(area, data[1], ChartHandleAt(r, kChLegendEntries));
        if (err != noErr) {
            DisposeChartHandle(slices);
            return err;
        }
        CopyFillsToLegendKeys(ChartHandleAt(r, kChSeriesFills), ChartHandleAt(r, kChLegendEntries));
    }
    err = TakeNewChartData(area, 1, data, r);
    if (err != noErr) {
        DisposeChartHandle(slices);
        return err;
    }
    FreeSlices(r);
    SetChartHandleAt(r, kPieSlices, slices);
    return noErr;
}

// Tests the polygons that DrawSlice draws, with the same 20 steps and the explosion included.
// Where slices overlap the lowest number wins; 0 means no slice was hit.
int16_t SliceAt(Point point, Handle r) {
    for (int16_t i = 1; i <= PieSliceCount(r); i++) {
        const std::vector<Point> wedge = Wedge(r, i, 20);
        if (PointInPolygon(point, wedge.data(), wedge.size())) return i;
    }
    return 0;
}

// Asks in the reverse order of drawing: the legend is drawn over the labels and the labels over
// the slices, so the part on top is the one found.
int32_t HitTest(ChartArea* area, Point point, Handle r) {
    if (ChartBytes(r)[kChLegendShown] && PointInLegend(area, point, r)) return MakePart(kPartLegend, 0);
    int32_t found = 0;
    EachLabel(area, r, [&](int16_t i, const Rect& place, Handle, int16_t) {
        if (!TbxPtInRect(point, &place)) return true;
        found = MakePart(kPartValueLabels, i);
        // Returning false ends the run, so found keeps the first label under the point.
        return false;
    });
    if (found) return found;
    if (const int16_t i = SliceAt(point, r)) return MakePart(kPartSeries, i);
    return 0;
}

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
    // What lies outside the last computed bounds is cut off, so they must be up to date when the
    // chart is drawn.
    TbxClipRect(&bounds);
    // The slices are finished before the first label, or the fill of a later slice could cover a
    // label that reaches over it.
    for (int16_t i = 1; i <= PieSliceCount(r); i++) DrawSlice(area, r, i);
    // The colour is kept here because the labels' styles and fills may change it, and it is put
    // back before the legend.
    RGBColor fore;
    TbxGetForeColor(&fore);
    EachLabel(area, r, [&](int16_t i, const Rect& place, Handle label, int16_t lineHeight) {
        const Handle fills = ChartHandleAt(r, kChLabelFills);
        if (i <= ChartListCount(fills)) FillRectWithFill(area, &place, ChartListEntry(fills, kPaintSpecSize, i));
        // A cleared axis label block with just the orientation set lets the axis label drawing
        // serve for the pie as well.
        uint8_t block[kAxisLabelSize] = {};
        block[kAxisLabelOrientation] = ChartBytes(r)[kChLabelSettings + kLabelOrientation];
        const int16_t cx = int16_t((place.left + place.right) / 2), cy = int16_t((place.top + place.bottom) / 2);
        DrawAxisLabelText(area, true, block, &place, 994, &cx, &cy, lineHeight, TbxDeref(label), TbxGetHandleSize(label));
        return true;
    });
    TbxRGBForeColor(&fore);
    if (ChartBytes(r)[kChLegendShown]) DrawOrMeasureLegend(area, true, r);
    RestoreClipRegion(clip);
    RestoreChartPen(area, &pen);
    RestoreTextState(&text);
}

// The slice's explosion follows the mouse while the button is down, its
// wedge drawn inverted: the travel along the slice's larger direction,
// outward, added to its distance from the centre (never below 0).
int32_t DragSlice(ChartArea*, Point from, int16_t i, Handle r) {
    Handle slices = Slices(r);
    // The explosion is a fraction of the radius and setDistance divides by it, so a radius of 0
    // has to be turned away here.
    if (!slices || i < 1 || i > PieSliceCount(r) || Radius(r) <= 0) return 0;
    const PieSlice kept = PieSliceAt(r, i);
    // The outward direction as a unit vector on the screen, where v grows downward: cy is -1 for a
    // slice that points straight up.
    const double middle = (90 - (kept.start + StartAngle(r) + kept.sweep / 2.0)) * kPi / 180;
    const double cx = std::cos(middle), cy = -std::sin(middle);
    const double radius = Radius(r) / 65536.0, distance = kept.explosion / 65536.0 * radius;
    Point start;
    TbxGetMouse(&start);
    TbxGlobalToLocal(&start);
    // The point passed in and the mouse may count from different origins. Their difference at the
    // start shifts the outlines to where the mouse is.
    const int16_t dh = int16_t(start.h - from.h), dv = int16_t(start.v - from.v);
    auto outline = [&]() {
        std::vector<Point> wedge = Wedge(r, i, 20);
        for (Point& p : wedge) p.h = int16_t(p.h + dh), p.v = int16_t(p.v + dv);
        TbxFramePoly(wedge.data(), int16_t(wedge.size()));
    };
    auto setDistance = [&](double d) {
        PieSlice s = kept;
        // At a radius of 100, 30 pixels are 0.3 of it, stored as 19661. Start and sweep are taken
        // from the kept slice, so only the explosion changes.
        s.explosion = Fixed(std::lround(std::max(0.0, d) / radius * 65536));
        PutSlice(slices, i, s);
    };
    PenState pen;
    TbxGetPenState(&pen);
    TbxPenNormal();
    // In this mode a second drawing at the same place removes the first, so the outlines must be
    // drawn in pairs.
    TbxPenMode(kPatXor);
    outline();
    Point last = start;
    while (TbxStillDown()) {
        Point now;
        TbxGetMouse(&now);
        TbxGlobalToLocal(&now);
        if (now.h == last.h && now.v == last.v) continue;
        // Removes the outline at the old distance. It must come before setDistance, because the
        // wedge is read from the record.
        outline();
        // Measured from where the drag began and not from the last point, so rounding does not add
        // up. For a slice that points left cx is negative, and 30 pixels to the left count as +30.
        const double travel = std::fabs(cx) >= std::fabs(cy) ? (now.h - start.h) * (cx < 0 ? -1 : 1)
                                                             : (now.v - start.v) * (cy < 0 ? -1 : 1);
        setDistance(distance + travel);
        outline();
        last = now;
    }
    outline();
    TbxSetPenState(&pen);
    // A result of 1 makes the handler lay out again; a drag that ends at the explosion it began
    // with gives 0.
    return PieSliceAt(r, i).explosion != kept.explosion;
}

// "ct_PieOptions": the start angle.
class PieOptionsDialog final : public ChartDialog {
public:
    explicit PieOptionsDialog(Handle r) : r_(r) { TbxGetIndString(title_, kChartPromptList, 32); }
    const char* Form() const override { return "ct_PieOptions"; }
    const uint8_t* Title() const override { return title_; }
    void Fill(void* context) override { HostSetDialogNumber(context, "vAngle", StartAngle(r_)); }
    // The angle goes straight into the record; the layout follows in the handler once the dialog
    // has been accepted.
    void ReadBack(void* dialog) override {
        ChartPut<int16_t>(r_, kPieStartAngle, int16_t(HostGetDialogNumber(dialog, "vAngle")));
    }

private:
    Handle r_;
    uint8_t title_[256] = {0};
};

// The argument carries the four bytes of a Point, which are copied as they are.
Point Unpack(intptr_t argument) {
    Point p;
    const int32_t packed = int32_t(argument);
    std::memcpy(&p, &packed, 4);
    return p;
}

} // namespace

// Without a list the count is 0, so loops over the slices need no test of their own.
int16_t PieSliceCount(Handle r) {
    const Handle slices = Slices(r);
    return slices ? ChartGet<int16_t>(slices, 0) : int16_t(0);
}

// An index outside the list gives a slice of zeros instead of reading beyond the block.
PieSlice PieSliceAt(Handle r, int16_t i) {
    PieSlice slice{0, 0, 0};
    if (i < 1 || i > PieSliceCount(r)) return slice;
    const uint8_t* at = ChartBytes(Slices(r)) + 2 + 8 * (i - 1);
    std::memcpy(&slice.explosion, at, 4);
    std::memcpy(&slice.start, at + 4, 2);
    std::memcpy(&slice.sweep, at + 6, 2);
    return slice;
}

Point PieSliceCentre(Handle r, int16_t i) {
    const PieSlice slice = PieSliceAt(r, i);
    Point centre = Centre(r);
    if (slice.explosion == 0) return centre;
    // 450 is 90 plus a full turn, so the direction is the same as with 90. A slice from 0 to 90
    // gives 450 - 0 - 45 = 405, which is 45 degrees: up and to the right.
    const int16_t theta = int16_t(450 - (slice.start + StartAngle(r)) - slice.sweep / 2);
    const Fixed radians = TbxFixDiv(IntToFixed(theta), kArcDegreesPerRadian);
    // The explosion is a Fixed fraction of the radius: 0.3 of 100 is 30, and at 45 degrees the
    // centre moves 21 to the right and 21 up.
    const Fixed d = TbxFixMul(Radius(r), slice.explosion);
    centre.h = int16_t(centre.h + FixedRoundToInt(TbxFracMul(d, TbxFracCos(radians))));
    centre.v = int16_t(centre.v - FixedRoundToInt(TbxFracMul(d, TbxFracSin(radians))));
    return centre;
}

// Slice 0 stands for the whole pie. percent is a share of the radius, so 25 is stored as 16384;
// the product is taken in 64 bits because from 32768 percent on it would not fit int32_t. Refused
// arguments return 0 as well and leave the chart unchanged.
int32_t ExplodePieSlice(ChartArea* area, int16_t slice, int32_t percent, Handle r) {
    const int16_t n = PieSliceCount(r);
    if (slice < 0 || slice > n || percent < 0) return 0;
    for (int16_t i = slice == 0 ? int16_t(1) : slice; i <= (slice == 0 ? n : slice); i++) {
        PieSlice s = PieSliceAt(r, i);
        s.explosion = Fixed(int64_t(percent) * 65536 / 100);
        PutSlice(Slices(r), i, s);
    }
    Relayout(area, r);
    ResizeCheck(area, r);
    return 0;
}

OSErr PieChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle r) {
    int32_t scratch = 0;
    if (!answer) answer = &scratch;
    bool relayout = false;
    // Messages that ChartPartMessage can answer are done with here, and the switch sees only the
    // others. The flag tells whether the change affects the layout.
    if (ChartPartMessage(message, argument, answer, r, &relayout)) {
        if (relayout) {
            Relayout(area, r);
            ResizeCheck(area, r);
        }
        return noErr;
    }
    switch (message) {
    case kChartInitialise: return Initialise(area, Handle(argument), r);
    case kChartRelease: FreeSlices(r); return noErr;
    case kChartAccept: {
        if (OfDates(r)) return kErrPieOfDates;
        uint8_t* mode = ChartBytes(r) + kChLabelSettings + kLabelMode;
        // A label mode taken over from elsewhere that the pie does not list here becomes 4, inside
        // the slice.
        if (*mode != 0 && *mode != 1 && *mode != 4 && *mode != 7) *mode = 4;
        NormaliseTipsSettings(r);
        return noErr;
    }
    case kChartCopy: {
        const Handle source = Handle(argument);
        // The copied bytes bring the source's slice handle along. It is replaced by a duplicate,
        // or by 0 if that fails, since two charts releasing one list would free it twice.
        std::memcpy(ChartBytes(r) + kPieData, ChartBytes(source) + kPieData, kPieDataSize);
        Handle slices = Slices(source);
        if (!slices) return noErr;
        const OSErr err = DuplicateChartHandle(&slices);
        SetChartHandleAt(r, kPieSlices, err == noErr ? slices : 0);
        return err;
    }
    case kChartDraw: Draw(area, r); return noErr;
    case kChartMoved: {
        // The move comes packed, v in the low half and h in the high one, and the casts restore
        // the sign: 0xFFFB is -5. The slices need no change, as they hold no coordinates.
        const int16_t dv = int16_t(argument & 0xFFFF), dh = int16_t((uint32_t(argument) >> 16) & 0xFFFF);
        ChartPut<int16_t>(r, kPieCentreH, int16_t(ChartGet<int16_t>(r, kPieCentreH) + dh));
        ChartPut<int16_t>(r, kPieCentreV, int16_t(ChartGet<int16_t>(r, kPieCentreV) + dv));
        return noErr;
    }
    case kChartMark: {
        const int32_t selected = ChartGet<int32_t>(r, kChSelectedPart);
        const int16_t code = PartCode(selected), i = PartIndex(selected);
        if (code == kPartLegend) {
            DrawLegendHandles(area, r);
        } else if (code == kPartSeries && i >= 1 && i <= PieSliceCount(r)) {
            const std::vector<Point> wedge = Wedge(r, i, 20);
            const Point centre = PieSliceCentre(r, i);
            PaintPartMark(centre.h, centre.v);
            // A wedge has the centre first and last, so the ends of its arc lie one point further
            // in: 1 and 21 of 23 points. A full circle has no centre in its outline, so its arc
            // begins at 0.
            const size_t first = std::abs(PieSliceAt(r, i).sweep) >= 360 ? 0 : 1;
            PaintPartMark(wedge[first].h, wedge[first].v);
            PaintPartMark(wedge[wedge.size() - 1 - first].h, wedge[wedge.size() - 1 - first].v);
        } else if (code == kPartValueLabels) {
            EachLabel(area, r, [&](int16_t k, const Rect& place, Handle, int16_t) {
                // Labels count from 1, so a selected index of 0 marks none of them.
                if (k == i) MarkRectangle(&place);
                return true;
            });
        }
        return noErr;
    }
    case kChartGetOptions: {
        Handle h = NewChartHandle(4);
        if (!h) return memFullErr;
        // The first value is the number of settings that follow it.
        const int16_t values[2] = {1, StartAngle(r)};
        std::memcpy(TbxDeref(h), values, sizeof values);
        *answer = int32_t(h);
        return noErr;
    }
    case kChartSetOptions: {
        const Handle options = Handle(argument);
        if (options && TbxGetHandleSize(options) >= 4) {
            int16_t values[2];
            std::memcpy(values, TbxDeref(options), sizeof values);
            // An angle outside 0 to 359 leaves the old one in place; 360 is refused as well.
            if (values[1] >= 0 && values[1] <= 359) ChartPut<int16_t>(r, kPieStartAngle, values[1]);
        }
        Relayout(area, r);
        return noErr;
    }
    case kChartOptionsDialog: {
        PieOptionsDialog dialog(r);
        *answer = RunChartDialog(dialog) == 0;
        if (*answer) Relayout(area, r);
        return noErr;
    }
    case kChartFrameChanged: ResizeCheck(area, r); return noErr;
    case kChartRelayout:
        Relayout(area, r);
        ResizeCheck(area, r);
        return noErr;
    case kChartNewData: {
        const OSErr err = NewData(area, reinterpret_cast<const Handle*>(argument), r);
        // After an error the old slices are still in the record, so there is nothing new to lay
        // out.
        if (err == noErr) {
            Relayout(area, r);
            ResizeCheck(area, r);
        }
        return err;
    }
    case kChartRecomputeBounds:
        ComputeBounds(area, r);
        ChartBytes(r)[kChRedraw] = 1;
        return noErr;
    case kChartHitTest: *answer = HitTest(area, Unpack(argument), r); return noErr;
    case kChartDrag: {
        const int32_t selected = ChartGet<int32_t>(r, kChSelectedPart);
        if (PartCode(selected) == kPartLegend) *answer = DragLegend(Unpack(argument), r);
        else if (PartCode(selected) == kPartSeries) *answer = DragSlice(area, Unpack(argument), PartIndex(selected), r);
        // Only a drag that changed something is laid out again, which brings the bounds in line
        // with the new explosion.
        if (*answer) Relayout(area, r);
        return noErr;
    }
    case kChartSaveData: {
        const Handle slices = Slices(r);
        const uint32_t length = slices ? uint32_t(TbxGetHandleSize(slices)) : 0;
        Handle h = NewChartHandle(kPieDataSize + 4 + int32_t(length));
        if (!h) return memFullErr;
        uint8_t* out = TbxDeref(h);
        // This is the order ReadSaved expects: 20 bytes, the list's length, the list. With five
        // slices that makes 20 + 4 + 42 = 66 bytes. The first four bytes are cleared in the block,
        // not in the record.
        std::memcpy(out, ChartBytes(r) + kPieData, kPieDataSize);
        std::memset(out, 0, 4);
        std::memcpy(out + kPieDataSize, &length, 4);
        if (length) std::memcpy(out + kPieDataSize + 4, TbxDeref(slices), length);
        *answer = int32_t(h);
        return noErr;
    }
    case kChartMenus:
        *answer = PartMenuMask(ChartGet<int32_t>(r, kChSelectedPart), true) &
                  ~(0x800 | 0x1000 | 0x4000 | 0x8000 | 0x20000 | 0x40000 | 0x200000);
        return noErr;
    case kChartGetValueLabels: {
        auto* m = reinterpret_cast<ValueLabelMessage*>(argument);
        const uint8_t* settings = ChartBytes(r) + kChLabelSettings;
        const uint8_t mode = settings[kLabelMode];
        // The stored modes 0, 4 and 1 go out as 0, 1 and 2. Mode 7 has no number here, so
        // values[0] stays as the caller sent it.
        if (mode == 0 || mode == 4 || mode == 1) m->values[0] = mode == 0 ? 0 : mode == 4 ? 1 : 2;
        m->values[1] = int16_t(settings[kLabelContent] + 1);
        m->values[2] = settings[kLabelOrientation];
        if (m->text) NumberFormatText(settings + kLabelFormat, m->text);
        return noErr;
    }
    case kChartSetValueLabels: {
        const auto* m = reinterpret_cast<const ValueLabelMessage*>(argument);
        uint8_t* settings = ChartBytes(r) + kChLabelSettings;
        // The reverse of what kChartGetValueLabels gives: 1 is stored as 4 and 2 as 1. A value out
        // of range keeps its setting, so one setting can be changed without the others.
        if (m->values[0] >= 0 && m->values[0] <= 2) settings[kLabelMode] = uint8_t(m->values[0] == 0 ? 0 : m->values[0] == 1 ? 4 : 1);
        if (m->values[1] >= 1 && m->values[1] <= 5) settings[kLabelContent] = uint8_t(m->values[1] - 1);
        if (m->values[2] >= 0 && m->values[2] <= 3) settings[kLabelOrientation] = uint8_t(m->values[2]);
        OSErr err = noErr;
        if (m->text) {
            uint8_t format[kNumberFormatSize];
            // The format is changed in a local copy and then written back. An error from the text
            // is returned at the end, but the other settings stand and the layout is still done.
            std::memcpy(format, settings + kLabelFormat, sizeof format);
            err = NumberFormatFromText(area, m->text, format);
            std::memcpy(ChartBytes(r) + kChLabelSettings + kLabelFormat, format, sizeof format);
        }
        Relayout(area, r);
        return err;
    }
    case kChartTip: {
        uint8_t* tip = reinterpret_cast<uint8_t*>(argument);
        Point point;
        std::memcpy(&point, tip, 4);
        const int16_t i = SliceAt(point, r);
        // Off the pie there is no tip: the record stays as it came, and that is no error.
        if (i == 0) return noErr;
        // A slice adds up the series and has none of its own, so series 1 is reported.
        const int16_t series = 1;
        const std::vector<Point> wedge = Wedge(r, i, 20);
        Rect box{wedge[0].v, wedge[0].h, wedge[0].v, wedge[0].h};
        for (const Point& p : wedge) {
            box.top = std::min(box.top, p.v), box.bottom = std::max(box.bottom, p.v);
            box.left = std::min(box.left, p.h), box.right = std::max(box.right, p.h);
        }
        // The tip record has the point at 0, the slice at 4, the series at 6, the slice's box at 8
        // and the text from 20 on.
        std::memcpy(tip + 4, &i, 2);
        std::memcpy(tip + 6, &series, 2);
        std::memcpy(tip + 8, &box, sizeof box);
        return TipText(area, r, i, series, tip + 20);
    }
    case kChartGetTips: return GetTipsSettings(reinterpret_cast<TipsMessage*>(argument), r);
    case kChartSetTips: return SetTipsSettings(area, reinterpret_cast<const TipsMessage*>(argument), r);
    default: return kErrChartMessageUnknown;
    }
}
