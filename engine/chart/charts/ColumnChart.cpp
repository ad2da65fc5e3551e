/*
 * Runs the shared life of a two-dimensional chart and supplies the column type built on it.
 * Chart2DHandler receives a numbered message and carries it out with common steps, calling through
 * a Chart2DOps table wherever a type differs. The state they share is the chart record behind the
 * handle: a change to it is followed by the value range where needed, then LayOut, then a check
 * against the frame. LayOut fixes plot, bars and bounds in that order, and drawing, value labels,
 * hit testing and tips read those results. After loading saved data the bar list is empty, so a
 * layout has to run before bars can be drawn or found.
 */
#include "engine/chart/charts/ColumnChart.h"

#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartLegend.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartPlot.h"
#include "engine/chart/charts/ChartScaling.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

Rect Plot(Handle r) { return ChartGet<Rect>(r, kChPlot); }
// The area chart keeps no list of rectangles: its two flags come first.
bool HasItems(Handle r) { return ChartBytes(r)[kChType] != 1; }
// Type 1 has its flags at the start of the type data, the other types at kColumnHorizontal.
// Stacking reads the byte after the flag found here, so the two flags must stay next to each other
// in both layouts.
int32_t FlagsAt(Handle r) { return HasItems(r) ? kColumnHorizontal : kColumnData; }
bool Horizontal(Handle r) { return ChartBytes(r)[FlagsAt(r)] != 0; }
uint8_t Stacking(Handle r) { return ChartBytes(r)[FlagsAt(r) + 1]; }
int16_t SeriesTotal(Handle r) { return SeriesCount(ChartHandleAt(r, kChSeriesList)); }
int32_t Categories(Handle r) { return SeriesEntryCount(ChartHandleAt(r, kChCategories)); }

// Clearing the field after disposal matters: readers take a null handle as no bars, and a second
// call then has no old list to dispose of.
void FreeBars(Handle r) {
    if (!HasItems(r)) return;
    DisposeChartHandle(ChartHandleAt(r, kColumnBars));
    SetChartHandleAt(r, kColumnBars, 0);
}

// The list is a four-byte count followed by the rectangles, category by category with the series
// inside. The index starts at 0 and is not checked here: with 3 series, category 2 and series 1
// are at index 3.
Rect* BarAt(Handle bars, int32_t i) { return reinterpret_cast<Rect*>(ChartBytes(bars) + 4) + i; }
int32_t BarCount(Handle bars) { return bars ? ChartGet<int32_t>(bars, 0) : 0; }

// The pixel of a value along the value axis (upright or lying).
int16_t ValuePixel(Handle r, double v) {
    // Values at or below the axis minimum land on the minimum's edge, and the offset is capped at
    // 30000 before it becomes an integer. With minimum 0, scale 2 and plot bottom 300, the value
    // 50 gives offset 100 and pixel 200. The reversed flag comes from the second axis line block,
    // the value axis; bar order uses the first block.
    const Rect p = Plot(r);
    const double lo = ChartReal(r, kChAxisMinimum);
    const int32_t offset = v > lo ? int32_t(std::min((v - lo) * ChartReal(r, kChValueAxisScale), 30000.0)) : 0;
    const bool reversed = ChartBytes(r)[kChAxisLines2D + kAxisLineSize + kAxisLineReversed] != 0;
    if (Horizontal(r)) return int16_t(reversed ? p.right - offset : p.left + offset);
    return int16_t(reversed ? p.top + offset : p.bottom - offset);
}

// The position of the first axis line, where unstacked bars end. It is set by the plot layout, so
// it is valid for bars only after that step.
int16_t BaseLine(Handle r) {
    int16_t at;
    std::memcpy(&at, ChartBytes(r) + kChAxisLines2D + kAxisLinePosition, 2);
    return at;
}

// Makes a 16.16 number, cutting towards zero: 1.5 becomes 98304.
Fixed ToFixed(double v) { return Fixed(std::trunc(v * 65536.0)); }

// The depth offsets multiplied for a while, put back after.
class ScaledDepth {
public:
    // The stored offsets are kept before the factor is asked for, and a type without depthFactor
    // uses 1. Offsets (8, -6) with factor 3 read as (24, -18) while the object lives. A second
    // object inside the first would multiply again, so scopes must not be nested.
    ScaledDepth(const Chart2DOps& ops, Handle r)
        : r_(r), dh_(ChartGet<int16_t>(r, kChDepthH)), dv_(ChartGet<int16_t>(r, kChDepthV)) {
        const int16_t k = ops.depthFactor ? ops.depthFactor(r) : int16_t(1);
        ChartPut<int16_t>(r, kChDepthH, int16_t(dh_ * k));
        ChartPut<int16_t>(r, kChDepthV, int16_t(dv_ * k));
    }
    // Restores on every way out of the scope; a depth written to the record inside the scope is
    // lost here.
    ~ScaledDepth() {
        ChartPut<int16_t>(r_, kChDepthH, dh_);
        ChartPut<int16_t>(r_, kChDepthV, dv_);
    }

private:
    Handle r_;
    int16_t dh_, dv_;
};

void ComputeBounds(ChartArea* area, Handle r);

// The order is fixed: the plot layout settles the axes the items are placed by, and the bounds
// need the finished items for their labels. The items are laid out between the two scaled scopes,
// so they see the depth as stored.
void LayOut(const Chart2DOps& ops, ChartArea* area, Handle r, int16_t width, int16_t height) {
    FreeBars(r);
    // Rect runs top, left, bottom, right, hence height before width. The layout starts from a plot
    // at the origin, whatever its place was before.
    ChartPut<Rect>(r, kChPlot, Rect{0, 0, height, width});
    {
        ScaledDepth planes(ops, r);
        if (Horizontal(r)) LayoutPlotHorizontal(area, r);
        else LayoutPlotVertical(area, r);
    }
    ops.layOutItems(area, r);
    {
        ScaledDepth planes(ops, r);
        ComputeBounds(area, r);
    }
    ChartBytes(r)[kChRedraw] = 1;
}

// Keeps the plot's present size, for changes that move the parts around it but not the size asked
// for.
void Relayout(const Chart2DOps& ops, ChartArea* area, Handle r) {
    const Rect p = Plot(r);
    LayOut(ops, area, r, int16_t(p.right - p.left), int16_t(p.bottom - p.top));
}

// Makes a single correcting pass: the margins measured from the last layout give a new plot size,
// and the result of the second layout is not measured against the frame again.
void ResizeCheck(const Chart2DOps& ops, ChartArea* area, Handle r) {
    int16_t w, h;
    if (ChartSizeCheck(area, r, &w, &h)) LayOut(ops, area, r, w, h);
}

// The range has to come first since the axes are scaled from it, and it depends on stacking
// because piled values reach further than single ones. ResizeCheck comes last, as it compares the
// bounds that Relayout has just written.
void RangeAndRelayout(const Chart2DOps& ops, ChartArea* area, Handle r) {
    ComputeValueRange(area, Stacking(r), r);
    Relayout(ops, area, r);
    ResizeCheck(ops, area, r);
}

// Has two paths. Saved data is copied in and nothing is computed, so a relayout message must
// follow. A new chart gets its per-series lists sized to the series count, the type's defaults and
// a first value range.
OSErr Initialise(const Chart2DOps& ops, ChartArea* area, Handle saved, Handle r) {
    // Resizing may move the record, so an address taken from it earlier must not be used after
    // this call.
    const OSErr err = SetChartHandleSize(r, kChartRecord2DSize + ops.dataSize);
    if (err != noErr) return err;
    std::memset(ChartBytes(r) + kColumnData, 0, size_t(ops.dataSize));
    if (saved) {
        // The length must match exactly. On a mismatch the type data stays zeroed, as the line
        // above left it.
        if (TbxGetHandleSize(saved) != ops.dataSize) return kErrBadSavedLength;
        std::memcpy(ChartBytes(r) + kColumnData, TbxDeref(saved), size_t(ops.dataSize));
        // A handle value inside saved bytes means nothing in this session; left in place, the next
        // FreeBars would dispose of it.
        SetChartHandleAt(r, kColumnBars, 0);
        ChartPut<int32_t>(r, kChTypeVersion, 2);
        if (ReadingSwappedDocument() && ops.swapSaved) ops.swapSaved(r);
        return noErr;
    }
    // Each list gets one entry per series. The chain stops at the first failure and returns its
    // error, leaving the lists already sized as they are.
    const int16_t n = SeriesTotal(r);
    OSErr made = SetFillListCount(area, n, true, ChartHandleAt(r, kChSeriesFills));
    if (made == noErr) made = SetChartList16Count(area, n, ChartHandleAt(r, kChSeriesLines));
    if (made == noErr) made = SetFillListCount(area, n, false, ChartHandleAt(r, kChLabelFills));
    if (made == noErr) made = SetChartList10Count(area, n, ChartHandleAt(r, kChLabelStyles));
    if (made == noErr) made = RefreshSeriesNames(area, ChartHandleAt(r, kChSeriesNames), ChartHandleAt(r, kChLegendEntries));
    if (made != noErr) return made;
    // The legend keys show the series fills, so this runs only once both the fills and the legend
    // entries exist.
    CopyFillsToLegendKeys(ChartHandleAt(r, kChSeriesFills), ChartHandleAt(r, kChLegendEntries));
    uint8_t* b = ChartBytes(r);
    // With fewer than two series this one bit of the tip parts is switched off; the other bits
    // keep their state.
    if (n < 2) b[kChTipParts] &= uint8_t(~2);
    ChartPut<int32_t>(r, kChTypeVersion, 2);
    b[kChCategoriesOnTicks] = 0;
    ops.defaults(area, r);
    ComputeValueRange(area, 0, r);
    // The first series stands for all of them here: 10 entries keep the orientation, 11 switch the
    // first axis's labels to orientation 3.
    if (SeriesEntryCount(SeriesValues(ChartHandleAt(r, kChSeriesList), 1)) > 10)
        ChartBytes(r)[kChAxisLabels2D + kAxisLabelOrientation] = 3;
    return noErr;
}

// Message 3: the value labels and tips made valid for the column type.
void Accept(Handle r) {
    // Modes 7 to 10 become 4 and modes 0 to 6 stay as they are. The tips are normalised by the
    // type byte, which already holds the new type when this message arrives.
    uint8_t* settings = ChartBytes(r) + kChLabelSettings;
    const uint8_t mode = settings[kLabelMode];
    if (mode == 7 || (mode >= 8 && mode <= 10)) settings[kLabelMode] = 4;
    NormaliseTipsSettings(r);
}

// Two records must not own one bar list, or releasing one would leave the other with a dead
// handle. The source's list is therefore duplicated, and if that fails the field is cleared so
// that the copy simply has no bars until its next layout.
OSErr CopyData(const Chart2DOps& ops, Handle source, Handle r) {
    std::memcpy(ChartBytes(r) + kColumnData, ChartBytes(source) + kColumnData, size_t(ops.dataSize));
    Handle bars = ChartHandleAt(source, kColumnBars);
    if (!bars) return noErr;
    const OSErr err = DuplicateChartHandle(&bars);
    SetChartHandleAt(r, kColumnBars, err == noErr ? bars : 0);
    if (err == noErr) LockChartHandle(bars);
    return err;
}

// Answers with a new ten-byte handle holding five words: 4, the lying flag, stacking, overlap and
// gap. SetColumnOptions takes the same layout but does not look at the first word.
OSErr GetColumnOptions(Handle r, int32_t* answer) {
    Handle h = NewChartHandle(10);
    if (!h) return memFullErr;
    const int16_t values[5] = {4, ChartBytes(r)[kColumnHorizontal], Stacking(r), ChartGet<int16_t>(r, kColumnOverlap),
                               ChartGet<int16_t>(r, kColumnGap)};
    std::memcpy(TbxDeref(h), values, sizeof values);
    *answer = int32_t(h);
    return noErr;
}

// Each value is judged alone, and one out of range leaves its setting unchanged. The words {4, 1,
// 2, 150, 40} give lying bars stacked to 100 percent with gap 40, while overlap 150 is refused. A
// missing or short handle changes nothing. The layout is left to the caller.
void SetColumnOptions(Handle options, Handle r) {
    if (!options || TbxGetHandleSize(options) < 10) return;
    int16_t values[5];
    std::memcpy(values, TbxDeref(options), sizeof values);
    uint8_t* b = ChartBytes(r);
    if (values[1] == 0 || values[1] == 1) b[kColumnHorizontal] = uint8_t(values[1]);
    // Dates cannot be stacked.
    if (values[2] >= 0 && values[2] <= 2 && b[kChValueScale] != 2) b[kColumnStacking] = uint8_t(values[2]);
    if (values[3] >= 0 && values[3] <= 100) ChartPut<int16_t>(r, kColumnOverlap, values[3]);
    if (values[4] >= 0 && values[4] <= 100) ChartPut<int16_t>(r, kColumnGap, values[4]);
}

// "ct_ColumnOptions": stacking (not for dates), lying bars, overlap and gap.
class ColumnOptionsDialog final : public ChartDialog {
public:
    // The dialog keeps the record's handle, not its address, so the record may move while the
    // dialog is open but must outlive it.
    explicit ColumnOptionsDialog(Handle r) : r_(r) { TbxGetIndString(title_, kChartPromptList, 19); }
    const char* Form() const override { return "ct_ColumnOptions"; }
    const uint8_t* Title() const override { return title_; }
    void Fill(void* context) override {
        HostSetDialogNumber(context, "vOver", ChartGet<int16_t>(r_, kColumnOverlap));
        HostSetDialogNumber(context, "vGap", ChartGet<int16_t>(r_, kColumnGap));
    }
    // Stacking is shown by two boxes: 0 leaves both off, 1 sets vStack alone and 2 sets both. The
    // second box can be entered only while the first is on, and neither can for a date scale.
    void Opened(void* dialog) override {
        const bool dates = ChartBytes(r_)[kChValueScale] == 2;
        HostSetDialogNumber(dialog, "vStack", Stacking(r_) != 0);
        HostSetDialogNumber(dialog, "vProp", Stacking(r_) == 2);
        HostSetDialogNumber(dialog, "vHoriz", Horizontal(r_));
        HostSetDialogObjectEnterable(dialog, "vStack", !dates);
        HostSetDialogObjectEnterable(dialog, "vProp", !dates && Stacking(r_) != 0);
    }
    // Only vStack has consequences for other objects; a change to anything else waits for
    // ReadBack.
    void Used(void* dialog, const char* object) override {
        if (!HostDialogNameEquals(object, "vStack")) return;
        // Stacked bars lie on one another; side by side they cannot be
        // stacked to 100 percent.
        const bool stacked = HostGetDialogNumber(dialog, "vStack") != 0;
        if (stacked) HostSetDialogNumber(dialog, "vOver", 100);
        else {
            // vProp has to be cleared along with vStack because ReadBack looks at it first: left
            // on, it would still give stacking 2.
            HostSetDialogNumber(dialog, "vProp", 0);
            HostSetDialogNumber(dialog, "vOver", 0);
        }
        HostSetDialogObjectEnterable(dialog, "vProp", stacked && ChartBytes(r_)[kChValueScale] != 2);
        HostRedrawDialog(dialog);
    }
    // Clamps overlap and gap where SetColumnOptions would refuse them, so a typed 130 is stored as
    // 100.
    void ReadBack(void* dialog) override {
        uint8_t* b = ChartBytes(r_);
        b[kColumnHorizontal] = HostGetDialogNumber(dialog, "vHoriz") != 0;
        const int32_t overlap = std::clamp<int32_t>(HostGetDialogNumber(dialog, "vOver"), 0, 100);
        const int32_t gap = std::clamp<int32_t>(HostGetDialogNumber(dialog, "vGap"), 0, 100);
        ChartPut<int16_t>(r_, kColumnOverlap, int16_t(overlap));
        ChartPut<int16_t>(r_, kColumnGap, int16_t(gap));
        uint8_t stacking = HostGetDialogNumber(dialog, "vProp") ? 2 : HostGetDialogNumber(dialog, "vStack") ? 1 : 0;
        // Dates end unstacked whatever the boxes say, since disabled boxes can still hold a value.
        if (ChartBytes(r_)[kChValueScale] == 2) stacking = 0;
        ChartBytes(r_)[kColumnStacking] = stacking;
    }

private:
    Handle r_;
    uint8_t title_[256] = {0};
};

// The value labels' walk: each category's bars, each label's text placed
// beside the bar's front; the visit decides what is done with it.
template <typename Visit> void EachValueLabel(ChartArea* area, Handle r, Visit visit) {
    // The visit gets category, series, label rectangle, text and line height, and answers false to
    // end the walk. The text handle belongs to the walk and is disposed after each visit, so a
    // visit must neither keep nor dispose of it. Mode 0 means no labels, and a type without a bar
    // list has none either, as ColumnBar then finds nothing. The walk changes the current text
    // style and does not put it back.
    const uint8_t* settings = ChartBytes(r) + kChLabelSettings;
    const uint8_t mode = settings[kLabelMode];
    if (mode == 0) return;
    const int16_t n = SeriesTotal(r);
    const int32_t m = Categories(r);
    const int16_t dh = ChartGet<int16_t>(r, kChDepthH), dv = ChartGet<int16_t>(r, kChDepthV);
    const Handle list = ChartHandleAt(r, kChSeriesList);
    for (int32_t c = 1; c <= m; c++) {
        for (int16_t s = 1; s <= n; s++) {
            Rect bar;
            if (!ColumnBar(r, c, s, &bar)) continue;
            // The list holds the bars on the back plane; labels belong to the front one.
            TbxOffsetRect(&bar, dh, dv);
            Handle text = 0;
            // A failed or missing text skips this bar only and the walk goes on.
            if (ValueLabelText(area, &text, c, s, r) != noErr || !text) continue;
            const int32_t length = TbxGetHandleSize(text);
            if (length > 0) {
                const uint8_t* style = ChartListEntry(ChartHandleAt(r, kChLabelStyles), kTextStyleSize, s);
                // The entry's address is used only when the list reaches this series; otherwise
                // the style set last stays in force.
                if (s <= ChartListCount(ChartHandleAt(r, kChLabelStyles))) SetChartTextStyle(style);
                FontInfo info;
                TbxGetFontInfo(&info);
                const int16_t lineHeight = int16_t(info.ascent + info.descent);
                int16_t w, h;
                // Draw passes a limit made the same way, from a width plus 994, along with the
                // line height handed to the visit.
                MeasureOrientedText(settings[kLabelOrientation], reinterpret_cast<const uint8_t*>(TbxDeref(text)),
                                    length, int16_t(bar.right - bar.left + 994), lineHeight, &w, &h);
                // The value is fetched again only for its sign, which takes part in choosing the
                // label's place.
                const double v = GetSeriesValue(area, ChartBytes(r)[kChValueScale], c, SeriesValues(list, s));
                int16_t alignment;
                const Rect place = PlaceValueLabel(mode, v < 0, Horizontal(r), Point{bar.top, bar.left}, w, h, bar,
                                                   BaseLine(r), &alignment);
                // An early stop must still free the text in hand.
                if (!visit(c, s, place, text, lineHeight)) {
                    DisposeChartHandle(text);
                    return;
                }
            }
            DisposeChartHandle(text);
        }
    }
}

// Collects the rectangle that holds the plot's parts, the value labels and the legend with its
// frame. Draw clips to it and ChartSizeCheck compares its size with the frame. Its callers hold a
// ScaledDepth, so the depth read here is the multiplied one.
void ComputeBounds(ChartArea* area, Handle r) {
    Rect bounds;
    PlotPartsBounds(area, 127, &bounds, r);
    EachValueLabel(area, r, [&](int32_t, int16_t, const Rect& place, Handle, int16_t) {
        TbxUnionRect(&bounds, &place, &bounds);
        return true;
    });
    if (ChartBytes(r)[kChLegendShown]) {
        // The legend is measured before it is placed, and its rectangle is read only after both.
        // The frame's pen reaches beyond that rectangle, hence the grown copy in the union.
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

// The first corner is repeated as the fifth point so that the framed outline closes.
void DrawFace(const Point* corners, bool fill) {
    const Point face[5] = {corners[0], corners[1], corners[2], corners[3], corners[0]};
    if (fill) TbxPaintPoly(face, 5);
    else TbxFramePoly(face, 5);
}

// With depth, each bar is a front rectangle, shifted from the stored one by the depth, joined to
// the back by one cap and one side. Bars are painted one over another, so the order of the walk
// decides what covers what.
void DrawColumnBars(ChartArea* area, Handle r) {
    const Handle bars = ChartHandleAt(r, kColumnBars);
    const int16_t n = SeriesTotal(r);
    const int32_t m = Categories(r);
    if (!bars || n <= 0) return;
    const int16_t dh = ChartGet<int16_t>(r, kChDepthH), dv = ChartGet<int16_t>(r, kChDepthV);
    const bool depth = dh != 0 || dv != 0, horizontal = Horizontal(r);
    const bool reversed = ChartBytes(r)[kChAxisLines2D + kAxisLineReversed] != 0;
    // Bars that cover their neighbours must be painted later. Upright bars with dh 10 run left to
    // right, and each front reaches 10 pixels over the side of the bar to its right. The walk
    // therefore starts at the last category and comes back, in the series as in the categories. A
    // reversed axis turns this round, and lying bars go by dv instead.
    const bool forward = !depth || (horizontal ? (dv > 0) != reversed : (dh > 0) == reversed);
    const bool oneCap = depth && Stacking(r) != 0 && n > 1;
    const Handle fills = ChartHandleAt(r, kChSeriesFills), lines = ChartHandleAt(r, kChSeriesLines);
    for (int32_t k = 0; k < m; k++) {
        const int32_t c = forward ? k + 1 : m - k;
        // The bar that alone gets the cap (or side) of a stacked category.
        int16_t capOwner = 1;
        // In a pile only the bar with the smallest top, or the smallest left when lying, owns the
        // end face. Tops of 120, 80 and 80 make series 2 the owner, since a tie keeps the lower
        // series.
        if (oneCap)
            for (int16_t s = 2; s <= n; s++) {
                const Rect& a = *BarAt(bars, (c - 1) * n + s - 1);
                const Rect& best = *BarAt(bars, (c - 1) * n + capOwner - 1);
                if (horizontal ? a.left < best.left : a.top < best.top) capOwner = s;
            }
        for (int16_t step = 0; step < n; step++) {
            const int16_t s = forward ? int16_t(step + 1) : int16_t(n - step);
            const Rect back = *BarAt(bars, (c - 1) * n + s - 1);
            // A series beyond the end of either list gets a null entry and is drawn without that
            // fill or outline.
            const uint8_t* fill = s <= ChartListCount(fills) ? ChartListEntry(fills, kPaintSpecSize, s) : nullptr;
            const uint8_t* pen = s <= ChartListCount(lines) ? ChartListEntry(lines, kPenSpecSize, s) : nullptr;
            if (!depth) {
                if (fill) FillRectWithFill(area, &back, fill);
                if (pen) FrameRectWithLineStyle(area, &back, pen);
                continue;
            }
            Rect front = back;
            TbxOffsetRect(&front, dh, dv);
            // The shift decides which faces can be seen. With dh 8 the front lies to the right, so
            // the left side shows: a back left edge at 100 gives a face from 100 to 108. A
            // negative dh shows the right side, and dv chooses between top and bottom in the same
            // way.
            const int16_t sideBack = dh > 0 ? back.left : back.right, sideFront = dh > 0 ? front.left : front.right;
            const int16_t capBack = dv > 0 ? back.top : back.bottom, capFront = dv > 0 ? front.top : front.bottom;
            const Point side[4] = {{back.top, sideBack}, {front.top, sideFront}, {front.bottom, sideFront}, {back.bottom, sideBack}};
            const Point cap[4] = {{capBack, back.left}, {capFront, front.left}, {capFront, front.right}, {capBack, back.right}};
            // Upright piles draw every bar's side but a single cap; lying piles draw every cap but
            // a single side, because there the sides are what lies along the value axis's ends or
            // between bars as the direction requires.
            const bool drawCap = !oneCap || horizontal || s == capOwner;
            const bool drawSide = !oneCap || !horizontal || s == capOwner;
            // The faces are painted before the front, so the front covers whatever they share with
            // it. Paint mode 0 leaves out faces and front alike.
            if (fill && fill[kPaintMode] != 0) {
                ChartPenState saved;
                SaveChartPen(&saved);
                SetChartFill(area, fill);
                if (drawCap) DrawFace(cap, true);
                if (drawSide) DrawFace(side, true);
                RestoreChartPen(area, &saved);
                FillRectWithFill(area, &front, fill);
            }
            // Outlines follow the fills of the same bar, or the fills would paint over them.
            if (pen && pen[kPaintMode] != 0) {
                ChartPenState saved;
                SaveChartPen(&saved);
                SetChartLineStyle(area, pen);
                if (drawCap) DrawFace(cap, false);
                if (drawSide) DrawFace(side, false);
                RestoreChartPen(area, &saved);
                FrameRectWithLineStyle(area, &front, pen);
            }
        }
    }
}

// Can only narrow the clip, as it intersects with the one in force. It leaves the port changed, so
// each use needs a saved clip to restore. Both regions may be disposed here because the port keeps
// its own copy.
void ClipTo(const Rect& r) {
    Handle region = TbxNewRgn();
    TbxRectRgn(region, &r);
    Handle clip = TbxNewRgn();
    TbxGetClip(clip);
    TbxSectRgn(region, clip, region);
    TbxSetClip(region);
    TbxDisposeRgn(region);
    TbxDisposeRgn(clip);
}

// Works from back to front: plot and axes, then the items, then value labels and the legend. Clip,
// pen and text state are saved first and put back at the end, since the steps between change all
// three.
void Draw(const Chart2DOps& ops, ChartArea* area, Handle r) {
    Handle clip;
    SaveClipRegion(&clip);
    TextState text;
    SaveTextState(&text);
    ChartPenState pen;
    SaveChartPen(&pen);
    TbxPenNormal();
    SetChartForeBlack();
    const Rect bounds = ChartGet<Rect>(r, kChBounds);
    ClipTo(bounds);
    Rect p = Plot(r);
    {
        ScaledDepth planes(ops, r);
        if (Horizontal(r)) DrawPlotHorizontal(area, r);
        else DrawPlotVertical(area, r);
        // Right and bottom edges of a Rect lie outside it, so one pixel is added to keep lines
        // drawn on them. The union then takes in the front plane: a plot from 0 to 200 with dh 10
        // gives a clip from 0 to 211. This stands inside the scope to use the multiplied depth.
        p.right++, p.bottom++;
        const int16_t dh = ChartGet<int16_t>(r, kChDepthH), dv = ChartGet<int16_t>(r, kChDepthV);
        if (dh != 0 || dv != 0) {
            Rect moved = p;
            TbxOffsetRect(&moved, dh, dv);
            TbxUnionRect(&p, &moved, &p);
        }
    }
    // The full clip has to come back before each new ClipTo, since clipping to the bounds while
    // the plot's clip was in force would cut off labels outside it.
    RestoreClipRegion(clip);
    SaveClipRegion(&clip);
    ClipTo(p);
    ops.drawItems(area, r);
    RestoreClipRegion(clip);
    SaveClipRegion(&clip);
    ClipTo(bounds);
    RGBColor fore;
    // Label fills and texts may change the fore colour, so it is kept here and restored before the
    // legend is drawn.
    TbxGetForeColor(&fore);
    EachValueLabel(area, r, [&](int32_t, int16_t s, const Rect& place, Handle text, int16_t lineHeight) {
        const Handle fills = ChartHandleAt(r, kChLabelFills);
        if (s <= ChartListCount(fills)) FillRectWithFill(area, &place, ChartListEntry(fills, kPaintSpecSize, s));
        const uint8_t* settings = ChartBytes(r) + kChLabelSettings;
        // An otherwise empty axis label block carries the orientation, so the axis text routine
        // can draw value labels too, centred on the middle of their rectangle.
        uint8_t block[kAxisLabelSize] = {};
        block[kAxisLabelOrientation] = settings[kLabelOrientation];
        const int16_t cx = int16_t((place.left + place.right) / 2), cy = int16_t((place.top + place.bottom) / 2);
        DrawAxisLabelText(area, true, block, &place, int16_t(place.right - place.left + 994), &cx, &cy, lineHeight,
                          reinterpret_cast<const uint8_t*>(TbxDeref(text)), TbxGetHandleSize(text));
        return true;
    });
    TbxRGBForeColor(&fore);
    if (ChartBytes(r)[kChLegendShown]) {
        if (ops.drawLegend) ops.drawLegend(area, r);
        else DrawOrMeasureLegend(area, true, r);
    }
    RestoreClipRegion(clip);
    RestoreChartPen(area, &pen);
    RestoreTextState(&text);
}

// The first match wins, so the order is the rule: legend, axis labels, axis titles, axis lines,
// value labels, series, grid, and last the bare plot. From the value labels on, a point outside
// the plot rectangle answers 0.
int32_t HitTest(const Chart2DOps& ops, ChartArea* area, Point point, Handle r) {
    if (ChartBytes(r)[kChLegendShown] && PointInLegend(area, point, r)) return MakePart(kPartLegend, 0);
    for (int16_t code : {kPartAxisLabels, kPartAxisTitle, kPartAxis})
        for (int16_t axis : {0, 1}) {
            const uint8_t* at = code == kPartAxisLabels  ? AxisLabelBlock(r, axis) + kAxisLabelRect
                                : code == kPartAxisTitle ? AxisTitleBlock(r, axis) + kAxisLabelRect
                                                         : AxisLineBlock(r, axis) + kAxisLineRect;
            Rect rect;
            std::memcpy(&rect, at, sizeof rect);
            if (TbxPtInRect(point, &rect)) return MakePart(code, axis);
        }
    const Rect p = Plot(r);
    if (!TbxPtInRect(point, &p)) return 0;
    int32_t found = 0;
    // Returning false at the first label under the point ends the walk, so the earliest category
    // and series win where labels overlap.
    EachValueLabel(area, r, [&](int32_t, int16_t s, const Rect& place, Handle, int16_t) {
        if (!TbxPtInRect(point, &place)) return true;
        found = MakePart(kPartValueLabels, s);
        return false;
    });
    if (found) return found;
    if (const int16_t series = ops.hitSeries(area, point, r)) return MakePart(kPartSeries, series);
    int16_t code, index;
    if (HitTestGrid(area, &code, &index, point, r)) return MakePart(code, index);
    return MakePart(kPartPlot, 0);
}

// The bar under a point (moved back by the depth), searched category by
// category: its index in the bar list, or -1.
int32_t BarUnder(Point point, Handle r) {
    // Moving the point back once saves moving every bar forward. With depth (8, -6) the point h
    // 108, v 44 is looked up as h 100, v 50. Only front faces count, and where bars overlap the
    // lower index wins.
    const Point back{int16_t(point.v - ChartGet<int16_t>(r, kChDepthV)), int16_t(point.h - ChartGet<int16_t>(r, kChDepthH))};
    const Handle bars = ChartHandleAt(r, kColumnBars);
    // The test for series also protects callers that divide the index by the series count: with no
    // series the answer is -1.
    for (int32_t i = 0; i < BarCount(bars) && SeriesTotal(r) > 0; i++)
        if (TbxPtInRect(back, BarAt(bars, i))) return i;
    return -1;
}

} // namespace

// Index 7 with 3 series gives 7 % 3 + 1, series 2; 0 says that no bar was hit.
int16_t ColumnSeriesAt(ChartArea*, Point point, Handle r) {
    const int32_t i = BarUnder(point, r);
    return i < 0 ? int16_t(0) : int16_t(i % SeriesTotal(r) + 1);
}

// Each category's bar of the series, at its front.
void MarkColumnSeries(ChartArea*, int16_t series, Handle r) {
    // Upright bars are marked at the middle of their top edge, lying bars at their centre. A
    // category without a bar for the series is passed over.
    const int16_t dh = ChartGet<int16_t>(r, kChDepthH), dv = ChartGet<int16_t>(r, kChDepthV);
    for (int32_t c = 1; c <= Categories(r); c++) {
        Rect bar;
        if (!ColumnBar(r, c, series, &bar)) continue;
        TbxOffsetRect(&bar, dh, dv);
        PaintPartMark(int16_t((bar.left + bar.right) / 2), Horizontal(r) ? int16_t((bar.top + bar.bottom) / 2) : bar.top);
    }
}

namespace {

bool AlwaysSearchable(Handle) { return true; }

// No bits are taken from the part menu mask for columns.
int32_t NothingCleared(Handle) { return 0; }

// Initialise has just zeroed the type data, so only the gap needs a value; the bars start upright,
// unstacked and without overlap.
void ColumnDefaults(ChartArea*, Handle r) { ChartPut<int16_t>(r, kColumnGap, 25); }

// Only the two 16-bit settings need swapping; the lying and stacking flags are single bytes.
void SwapColumnSaved(Handle r) {
    SwapChartWord(r, kColumnOverlap);
    SwapChartWord(r, kColumnGap);
}

// A dialog result of 0 becomes true, which makes the handler compute the range and layout anew.
bool RunColumnOptions(ChartArea*, Handle r) {
    ColumnOptionsDialog dialog(r);
    return RunChartDialog(dialog) == 0;
}

// The initialisers go by position, so their order must match the fields of Chart2DOps. The shared
// code tests swapSaved, depthFactor and drawLegend for null before calling them; the other hooks
// it calls directly must be present.
const Chart2DOps kColumnOps = {kColumnDataSize, ColumnDefaults,   SwapColumnSaved,  LayOutColumnBars,
                               DrawColumnBars,  ColumnSeriesAt,   AlwaysSearchable, MarkColumnSeries,
                               GetColumnOptions, SetColumnOptions, RunColumnOptions, NothingCleared,
                               nullptr};

} // namespace

// Category and series count from 1. The rectangle is the stored one on the back plane, so callers
// that want the front add the depth themselves. When the answer is false, bar is left untouched.
bool ColumnBar(Handle record, int32_t category, int16_t series, Rect* bar) {
    if (!HasItems(record)) return false;
    const Handle bars = ChartHandleAt(record, kColumnBars);
    const int16_t n = SeriesTotal(record);
    const int32_t i = (category - 1) * n + (series - 1);
    if (!bars || series < 1 || series > n || i < 0 || i >= BarCount(bars)) return false;
    *bar = *BarAt(bars, i);
    return true;
}

// Needs the plot, the value scale and the base line already set by the plot layout. With no
// series, no categories or no memory the list stays null, which every reader here takes as no
// bars.
void LayOutColumnBars(ChartArea* area, Handle r) {
    FreeBars(r);
    const int16_t n = SeriesTotal(r);
    const int32_t m = Categories(r);
    if (n <= 0 || m <= 0) return;
    // Four bytes of count and eight for each rectangle: 3 series in 4 categories take 100 bytes.
    Handle bars = NewChartHandle(4 + n * m * int32_t(sizeof(Rect)));
    if (!bars) return;
    const int32_t count = n * m;
    std::memcpy(TbxDeref(bars), &count, 4);
    SetChartHandleAt(r, kColumnBars, bars);
    const Rect p = Plot(r);
    const bool horizontal = Horizontal(r);
    const bool reversed = ChartBytes(r)[kChAxisLines2D + kAxisLineReversed] != 0;
    const double g = ChartGet<int16_t>(r, kColumnGap) / 100.0, o = ChartGet<int16_t>(r, kColumnOverlap) / 100.0;
    // The width of one category in 16.16, so fractions of a pixel survive until each bar's edges
    // are rounded.
    const Fixed span = TbxFixDiv(horizontal ? p.bottom - p.top : p.right - p.left, m);
    const double width = span / 65536.0;
    // A category holds one full bar, n - 1 steps shortened by the overlap, and the gap, all in
    // units of the bar width. For 100 pixels, 3 series, gap 25 and overlap 0 this is 100 / 3.25,
    // about 30.8; with overlap 100 it is 100 / 1.25, or 80.
    const double b = width / ((n - 1) * (1 - o) + g + 1);
    // The bar is cut to whole pixels so that all bars come out equally wide.
    const Fixed bar = Fixed(int32_t(std::trunc(b)) << 16);
    // Half the gap goes before the first bar. At overlap 100 and b 80, half is 10 and step is 0,
    // so all series share one place, as stacking wants.
    Fixed half = ToFixed(b * g * 0.5), step = ToFixed(std::trunc(b) - b * o), w = span;
    // Upright bars run left to right (right to left reversed); lying bars
    // from the bottom up (top down reversed).
    const bool backward = horizontal ? !reversed : reversed;
    Fixed start = Fixed(uint32_t(horizontal ? (reversed ? p.top : p.bottom) : (reversed ? p.right : p.left)) << 16);
    // With the distances negated, the same loop walks the other way.
    if (backward) half = -half, step = -step, w = -w;
    const uint8_t scale = ChartBytes(r)[kChValueScale], stacking = Stacking(r);
    const int16_t base = BaseLine(r);
    const Handle list = ChartHandleAt(r, kChSeriesList);
    for (int32_t c = 1; c <= m; c++) {
        // Each category starts from its own multiple of the span, so rounding inside one category
        // does not carry into the next. The product is formed in 64 bits because a 16.16 span
        // times the category number can pass 32 bits.
        Fixed x = start + half + Fixed(int64_t(w) * (c - 1));
        // Positive and negative values pile up separately, away from zero on either side, so a
        // negative value does not shorten the positive pile.
        double positive = 0, negative = 0;
        double total = 0;
        // For 100 percent stacking the absolute values are summed, so both piles together span
        // 100. Values 20, 60 and -80 total 160 and t is 1.6: the bars run from 0 to 12.5, 12.5 to
        // 50 and -50 to 0.
        if (stacking == 2)
            for (int16_t s = 1; s <= n; s++) total += std::fabs(GetSeriesValue(area, scale, c, SeriesValues(list, s)));
        const double t = total / 100;
        for (int16_t s = 1; s <= n; s++) {
            const int16_t a = int16_t(RoundFixedForGrid(x)), z = int16_t(RoundFixedForGrid(backward ? x - bar : x + bar));
            const double v = GetSeriesValue(area, scale, c, SeriesValues(list, s));
            int16_t from, to;
            if (stacking == 0) {
                from = ValuePixel(r, v);
                to = base;
            } else {
                double lo, hi;
                if (v >= 0) lo = positive, hi = positive += v;
                else hi = negative, lo = negative += v;
                // Only the two ends are scaled; the running sums stay in the data's units for the
                // next series. A category of zeros has t 0 and skips the division.
                if (stacking == 2 && t > 0) lo /= t, hi /= t;
                from = ValuePixel(r, lo);
                to = ValuePixel(r, hi);
            }
            Rect rect;
            // The edges are sorted because a reversed axis or a negative value swaps them. Only
            // the value direction is then limited to the plot.
            if (horizontal) {
                rect = Rect{std::min(a, z), std::min(from, to), std::max(a, z), std::max(from, to)};
                rect.left = std::max(rect.left, p.left);
                rect.right = std::min(rect.right, p.right);
            } else {
                rect = Rect{std::min(from, to), std::min(a, z), std::max(from, to), std::max(a, z)};
                rect.top = std::max(rect.top, p.top);
                rect.bottom = std::min(rect.bottom, p.bottom);
            }
            *BarAt(bars, (c - 1) * n + (s - 1)) = rect;
            x += step;
        }
    }
}

// Works out the plot size that makes the whole chart fill its frame, and answers true only when
// that differs from the present plot. An empty frame or bounds that already fit give false with
// the sizes unset.
bool ChartSizeCheck(ChartArea* area, Handle r, int16_t* width, int16_t* height) {
    const Rect frame = ChartGet<Rect>(r, kChFrame), bounds = ChartGet<Rect>(r, kChBounds);
    if (TbxEmptyRect(&frame)) return false;
    const int16_t fw = int16_t(frame.right - frame.left), fh = int16_t(frame.bottom - frame.top);
    const int16_t bw = int16_t(bounds.right - bounds.left), bh = int16_t(bounds.bottom - bounds.top);
    if (fw == bw && fh == bh) return false;
    const Rect p = Plot(r);
    Rect all;
    PlotPartsBounds(area, 127, &all, r);
    // The margins are what the parts and the legend need beyond the plot. Frame width 400, plot
    // 300, parts 340 and legend room 50 give a margin of 90 and a new plot width of 310. A
    // dimension that already fits keeps its size, and no plot goes below 10 pixels.
    int16_t marginW = int16_t((all.right - all.left) - (p.right - p.left));
    int16_t marginH = int16_t((all.bottom - all.top) - (p.bottom - p.top));
    if (ChartBytes(r)[kChLegendShown]) {
        int16_t roomH, roomV;
        LegendRoom(area, &roomH, &roomV, r);
        marginW = int16_t(marginW + roomH);
        marginH = int16_t(marginH + roomV);
    }
    *width = fw == bw ? int16_t(p.right - p.left) : int16_t(std::max(10, fw - marginW));
    *height = fh == bh ? int16_t(p.bottom - p.top) : int16_t(std::max(10, fh - marginH));
    return *width != p.right - p.left || *height != p.bottom - p.top;
}

// Handles the part messages apart from any layout: relayout is only ever raised here, so the
// caller must set it to false first and do the layout itself.
bool ChartPartMessage(int16_t message, intptr_t argument, int32_t* answer, Handle r, bool* relayout) {
    int32_t scratch = 0;
    if (!answer) answer = &scratch;
    switch (message) {
    case kChartGetLineStyle:
    case kChartGetFill:
    case kChartGetTextStyle: {
        uint8_t* m = reinterpret_cast<uint8_t*>(argument);
        // The caller's block is the value, 16, 14 or 12 bytes long, then a two-byte part code and
        // a four-byte reference. For a fill these lie at 14 and 16. The fields are copied out
        // since they need not be aligned.
        const int32_t valueSize = message == kChartGetLineStyle ? 16 : message == kChartGetFill ? 14 : 12;
        int16_t code;
        int32_t value;
        std::memcpy(&code, m + valueSize, 2);
        std::memcpy(&value, m + valueSize + 2, 4);
        int16_t index;
        if (!PartFromReference(code, value, &index)) return noErr;
        bool found = false;
        if (message == kChartGetLineStyle) found = GetPartLineStyle(code, index, m, r);
        else if (message == kChartGetFill) found = GetPartFill(code, index, m, r);
        else found = GetPartTextStyle(code, index, reinterpret_cast<PartTextStyle*>(m), r);
        *answer = found;
        return true;
    }
    case kChartSetLineStyle:
    case kChartSetFill:
    case kChartSetTextStyle: {
        const uint8_t* m = reinterpret_cast<const uint8_t*>(argument);
        const int32_t valueSize = message == kChartSetLineStyle ? 16 : message == kChartSetFill ? 14 : 12;
        int16_t flags, code;
        int32_t value;
        std::memcpy(&flags, m, 2);
        // The value follows the flags; the selected part or the one named.
        const uint8_t useSelected = m[2 + valueSize];
        // For a fill the flags are at 0, the value at 2, the selection byte at 16, the code at 18
        // and the reference at 20.
        const int32_t at = 2 + valueSize + 2; // past the flag byte and its pad
        std::memcpy(&code, m + at, 2);
        std::memcpy(&value, m + at + 2, 4);
        int16_t index;
        if (useSelected) {
            const int32_t selected = ChartGet<int32_t>(r, kChSelectedPart);
            code = PartCode(selected);
            index = PartIndex(selected);
        } else if (!PartFromReference(code, value, &index)) {
            // A reference that names no part changes nothing.
            return true;
        }
        int16_t applied = 0;
        if (message == kChartSetLineStyle) applied = SetPartLineStyle(code, index, flags, m + 2, r);
        else if (message == kChartSetFill) applied = SetPartFill(code, index, flags, m + 2, r);
        else {
            PartTextStyle style;
            std::memcpy(&style, m + 2, sizeof style);
            applied = SetPartTextStyle(code, index, flags, &style, r);
        }
        *answer = applied;
        if (applied) ChartBytes(r)[kChRedraw] = 1;
        // A text style can change the size of a part, so the layout must follow; lines and fills
        // need only the redraw.
        if (applied && message == kChartSetTextStyle) {
            *relayout = true;
        }
        return true;
    }
    case kChartSelectedPart: {
        const int32_t selected = ChartGet<int32_t>(r, kChSelectedPart);
        uint8_t* m = reinterpret_cast<uint8_t*>(argument);
        const int16_t code = PartCode(selected);
        const int32_t value = PartReference(code, PartIndex(selected));
        std::memcpy(m, &code, 2);
        std::memcpy(m + 2, &value, 4);
        return true;
    }
    case kChartUndoPartChange: {
        // Read before the undo, which works on the record and may change this field. Kinds 4 and 5
        // call for a new layout when taken back.
        const int16_t kind = ChartGet<int16_t>(r, kChLastChange);
        *answer = UndoLastPartChange(r);
        if (*answer) ChartBytes(r)[kChRedraw] = 1;
        if (*answer && (kind == 4 || kind == 5)) {
            *relayout = true;
        }
        return true;
    }
    default: return false;
    }
}

OSErr ColumnChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle r) {
    return Chart2DHandler(kColumnOps, area, message, argument, answer, r);
}

OSErr ValueLabelSettingsMessage(ChartArea* area, int16_t message, intptr_t argument, Handle r) {
    // The content is stored from 0 but exchanged from 1, so a stored 2 is reported as 3 and comes
    // back as 3.
    if (message == kChartGetValueLabels) {
        auto* m = reinterpret_cast<ValueLabelMessage*>(argument);
        const uint8_t* settings = ChartBytes(r) + kChLabelSettings;
        m->values[0] = settings[kLabelMode];
        m->values[1] = int16_t(settings[kLabelContent] + 1);
        m->values[2] = settings[kLabelOrientation];
        if (m->text) NumberFormatText(settings + kLabelFormat, m->text);
        return noErr;
    }
    const auto* m = reinterpret_cast<const ValueLabelMessage*>(argument);
    const int16_t* values = m->values;
    const uint8_t* text = m->text;
    uint8_t* settings = ChartBytes(r) + kChLabelSettings;
    // Each setting is checked alone, and a value out of range leaves the old one. A null text
    // keeps the format.
    if (values[0] >= 0 && values[0] <= 10) settings[kLabelMode] = uint8_t(values[0]);
    if (values[1] >= 1 && values[1] <= 5) settings[kLabelContent] = uint8_t(values[1] - 1);
    if (values[2] >= 0 && values[2] <= 3) settings[kLabelOrientation] = uint8_t(values[2]);
    OSErr err = noErr;
    if (text) {
        // The text is parsed into a local copy, and the record's address is taken anew afterwards,
        // so nothing depends on the record staying in place during the call.
        uint8_t format[kNumberFormatSize];
        std::memcpy(format, settings + kLabelFormat, sizeof format);
        err = NumberFormatFromText(area, text, format);
        std::memcpy(ChartBytes(r) + kChLabelSettings + kLabelFormat, format, sizeof format);
    }
    return err;
}

// After a change, messages that can alter the value range go through RangeAndRelayout; those that
// touch only sizes or looks use Relayout and ResizeCheck. A null answer is pointed at a scratch
// word, so the cases can write to it freely.
OSErr Chart2DHandler(const Chart2DOps& ops, ChartArea* area, int16_t message, intptr_t argument, int32_t* answer,
                     Handle r) {
    int32_t scratch = 0;
    if (!answer) answer = &scratch;
    switch (message) {
    case kChartInitialise: return Initialise(ops, area, Handle(argument), r);
    case kChartRelease: FreeBars(r); return noErr;
    case kChartAccept: Accept(r); return noErr;
    case kChartCopy: return CopyData(ops, Handle(argument), r);
    case kChartDraw: Draw(ops, area, r); return noErr;
    case kChartMark: {
        const int32_t selected = ChartGet<int32_t>(r, kChSelectedPart);
        const int16_t code = PartCode(selected), series = PartIndex(selected);
        if (code == kPartSeries) {
            ops.markSeries(area, series, r);
        } else if (code == kPartValueLabels) {
            // The selection names a series, so its label is marked in each category.
            EachValueLabel(area, r, [&](int32_t, int16_t s, const Rect& place, Handle, int16_t) {
                if (s == series) MarkRectangle(&place);
                return true;
            });
        } else {
            MarkSelectedPart(area, r);
        }
        return noErr;
    }
    case kChartMoved: {
        // The low half is dv and the high half dh, both signed: 0x0005FFFD moves by dh 5 and dv
        // -3. Only the bars are moved here, as they lie outside the record in a list of their own.
        const int16_t dv = int16_t(argument & 0xFFFF), dh = int16_t((uint32_t(argument) >> 16) & 0xFFFF);
        const Handle bars = ChartHandleAt(r, kColumnBars);
        for (int32_t i = 0; i < BarCount(bars); i++) TbxOffsetRect(BarAt(bars, i), dh, dv);
        return noErr;
    }
    case kChartGetOptions: return ops.getOptions(r, answer);
    case kChartSetOptions:
        ops.setOptions(Handle(argument), r);
        RangeAndRelayout(ops, area, r);
        return noErr;
    case kChartOptionsDialog:
        *answer = ops.dialog(area, r);
        if (*answer) RangeAndRelayout(ops, area, r);
        return noErr;
    case kChartFrameChanged: ResizeCheck(ops, area, r); return noErr;
    case kChartRelayout: RangeAndRelayout(ops, area, r); return noErr;
    case kChartNewData: {
        // An error, such as having no category at all, leaves the chart as it was and skips the
        // layout.
        const OSErr err = TakeNewChartData(area, 1, reinterpret_cast<const Handle*>(argument), r);
        if (err == noErr) RangeAndRelayout(ops, area, r);
        return err;
    }
    case kChartRecomputeBounds: {
        // The scope has to close before ResizeCheck, because LayOut multiplies the depth itself
        // and the factor would otherwise count twice.
        ScaledDepth planes(ops, r);
        ComputeBounds(area, r);
    }
        ChartBytes(r)[kChRedraw] = 1;
        ResizeCheck(ops, area, r);
        return noErr;
    case kChartOrientation: *answer = Horizontal(r); return noErr;
    case kChartHitTest: {
        Point point;
        const int32_t packed = int32_t(argument);
        std::memcpy(&point, &packed, 4);
        *answer = HitTest(ops, area, point, r);
        return noErr;
    }
    case kChartGetLineStyle:
    case kChartGetFill:
    case kChartGetTextStyle:
    case kChartSetLineStyle:
    case kChartSetFill:
    case kChartSetTextStyle:
    case kChartSelectedPart:
    case kChartUndoPartChange: {
        bool relayout = false;
        ChartPartMessage(message, argument, answer, r, &relayout);
        if (relayout) {
            Relayout(ops, area, r);
            ResizeCheck(ops, area, r);
        }
        return noErr;
    }
    case kChartDrag: {
        // Only the legend can be dragged; with another part selected the message does nothing.
        if (PartCode(ChartGet<int32_t>(r, kChSelectedPart)) != kPartLegend) return noErr;
        Point to;
        const int32_t packed = int32_t(argument);
        std::memcpy(&to, &packed, 4);
        *answer = DragLegend(to, r);
        if (*answer) Relayout(ops, area, r);
        return noErr;
    }
    case kChartSaveData: {
        // The copy has exactly the length Initialise demands when it is given back, and its first
        // four bytes are cleared.
        Handle h = NewChartHandle(ops.dataSize);
        if (!h) return memFullErr;
        std::memcpy(TbxDeref(h), ChartBytes(r) + kColumnData, size_t(ops.dataSize));
        std::memset(TbxDeref(h), 0, 4);
        *answer = int32_t(h);
        return noErr;
    }
    case kChartMenus:
        *answer = PartMenuMask(ChartGet<int32_t>(r, kChSelectedPart), true) & ~ops.menuMaskCleared(r);
        return noErr;
    case kChartGetDepth: {
        int16_t* depth = reinterpret_cast<int16_t*>(argument);
        const int16_t values[2] = {ChartGet<int16_t>(r, kChDepthH), ChartGet<int16_t>(r, kChDepthV)};
        std::memcpy(depth, values, sizeof values);
        return noErr;
    }
    case kChartSetDepth: {
        int16_t values[2];
        std::memcpy(values, reinterpret_cast<const void*>(argument), sizeof values);
        // Each offset is taken only within -100 to 100, and one refused keeps its old value. The
        // layout follows in either case.
        if (values[0] >= -100 && values[0] <= 100) ChartPut<int16_t>(r, kChDepthH, values[0]);
        if (values[1] >= -100 && values[1] <= 100) ChartPut<int16_t>(r, kChDepthV, values[1]);
        Relayout(ops, area, r);
        ResizeCheck(ops, area, r);
        return noErr;
    }
    case kChartGetValueLabels: return ValueLabelSettingsMessage(area, message, argument, r);
    case kChartSetValueLabels: {
        // The layout runs even after a format error, since the mode, content or orientation may
        // have changed before it.
        const OSErr err = ValueLabelSettingsMessage(area, message, argument, r);
        Relayout(ops, area, r);
        ResizeCheck(ops, area, r);
        return err;
    }
    case kChartGetTips: return GetTipsSettings(reinterpret_cast<TipsMessage*>(argument), r);
    case kChartSetTips: return SetTipsSettings(area, reinterpret_cast<const TipsMessage*>(argument), r);
    case kChartTip: {
        // The tip record: the point, category and series found, the bar's
        // rectangle, four bytes of the sender's, the text.
        uint8_t* tip = reinterpret_cast<uint8_t*>(argument);
        Point point;
        std::memcpy(&point, tip, 4);
        const int16_t dh = ChartGet<int16_t>(r, kChDepthH), dv = ChartGet<int16_t>(r, kChDepthV);
        const Handle bars = ChartHandleAt(r, kColumnBars);
        const int16_t n = SeriesTotal(r);
        // With 3 series, index 7 is category 3, series 2. The results go to offsets 4, 6 and 8 and
        // the text to 20, with the sender's bytes at 16 left alone. When no bar is found the
        // record stays as it came and the answer is still noErr.
        if (const int32_t i = ops.tipsSearchable(r) ? BarUnder(point, r) : -1; i >= 0) {
            const int16_t category = int16_t(i / n + 1), series = int16_t(i % n + 1);
            Rect bar = *BarAt(bars, i);
            TbxOffsetRect(&bar, dh, dv);
            std::memcpy(tip + 4, &category, 2);
            std::memcpy(tip + 6, &series, 2);
            std::memcpy(tip + 8, &bar, sizeof bar);
            return TipText(area, r, category, series, tip + 20);
        }
        return noErr;
    }
    default: return kErrChartMessageUnknown;
    }
}
