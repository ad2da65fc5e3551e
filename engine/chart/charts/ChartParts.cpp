/*
 * Finds, changes and undoes the attributes of a chart's parts, moves its legend, and supplies hit
 * tests and pen helpers for drawing. A part code and an index lead to a pointer into the record,
 * by one set of rules for 2D records and another for 3D; the getters and setters go through it. A
 * setter keeps the old value in the record's single last-change block before it writes, and undo
 * reads that block. The drawing helpers share the pen centring offsets in the chart area, which
 * must match the port's pen size.
 */
#include "engine/chart/charts/ChartParts.h"

#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "engine/chart/drawing/Units.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The kind stands first in the last-change block and tells undo how to read the bytes kept there.
// Any other value there undoes nothing.
enum : int16_t { kChangeFill = 2, kChangeLine = 3, kChangeText = 4, kChangeLegend = 5 };

bool AxisIndex(int16_t index) { return index == 0 || index == 1; }

// Lists count from 1. The pointer leads into the list itself, so writing through it changes the
// chart; a missing list or an index out of range gives null.
uint8_t* ListEntryOrNull(Handle record, int32_t listAt, int32_t size, int16_t index) {
    const Handle list = ChartHandleAt(record, listAt);
    if (!list || index < 1 || index > ChartListCount(list)) return nullptr;
    return ChartListEntry(list, size, index);
}

bool AxisIndex3D(int16_t index) { return index >= 0 && index <= 2; }
bool WallIndex(int16_t index) { return index >= 1 && index <= 3; }

// Where a 3D record keeps them: the walls (part 1, index 1 to 3), three
// axes for labels, titles and grids, the value axis' minor grid.
uint8_t* LineStyleAt3D(int16_t code, int16_t index, Handle record) {
    uint8_t* b = ChartBytes(record);
    switch (code) {
    // Walls count from 1 but lie from offset 0, so wall 2 starts one kWallSize in. Its pen comes
    // first and its fill right behind it, at kPenSpecSize.
    case kPartPlot: return WallIndex(index) ? b + kChWalls + (index - 1) * kWallSize : nullptr;
    case kPartLegend: return b + kChLegendFrame;
    case kPartMajorGrid: return AxisIndex3D(index) ? b + kChGrids3D + index * kGridSize + kGridMajorPen : nullptr;
    case kPartMinorGrid: return index == 1 ? b + kChGrids3D + index * kGridSize + kGridMinorPen : nullptr;
    case kPartSeries: return ListEntryOrNull(record, kChSeriesLines, kPenSpecSize, index);
    default: return nullptr;
    }
}

uint8_t* FillAt3D(int16_t code, int16_t index, Handle record) {
    uint8_t* b = ChartBytes(record);
    switch (code) {
    case kPartPlot: return WallIndex(index) ? b + kChWalls + (index - 1) * kWallSize + kPenSpecSize : nullptr;
    case kPartLegend: return b + kChLegendBackground;
    case kPartSeries: return ListEntryOrNull(record, kChSeriesFills, kPaintSpecSize, index);
    default: return nullptr;
    }
}

// The value labels have no case here, so for a 3D record their text style can be neither read nor
// set.
uint8_t* TextStyleAt3D(int16_t code, int16_t index, Handle record) {
    uint8_t* b = ChartBytes(record);
    switch (code) {
    case kPartLegend: return b + kChLegendText;
    case kPartAxisLabels: return AxisIndex3D(index) ? b + kChAxisLabels3D + index * kAxisLabelSize + kAxisLabelStyle : nullptr;
    case kPartAxisTitle: return AxisIndex3D(index) ? b + kChAxisTitles3D + index * kAxisTitleSize + kAxisLabelStyle : nullptr;
    default: return nullptr;
    }
}

// Where a 2D record keeps each part's attributes.
uint8_t* LineStyleAt(int16_t code, int16_t index, Handle record) {
    // Axis indexes count from 0 and list entries from 1. Null means that the record has no such
    // attribute, and the getters and setters pass that on to their callers.
    if (!IsChart2D(record)) return LineStyleAt3D(code, index, record);
    uint8_t* b = ChartBytes(record);
    switch (code) {
    case kPartPlot: return b + kChPlotFrame;
    case kPartLegend: return b + kChLegendFrame;
    case kPartAxis: return AxisIndex(index) ? b + kChAxisLines2D + index * kAxisLineSize + kAxisLinePen : nullptr;
    case kPartMajorGrid: return AxisIndex(index) ? b + kChGrids2D + index * kGridSize + kGridMajorPen : nullptr;
    case kPartMinorGrid: return AxisIndex(index) ? b + kChGrids2D + index * kGridSize + kGridMinorPen : nullptr;
    case kPartSeries: return ListEntryOrNull(record, kChSeriesLines, kPenSpecSize, index);
    default: return nullptr;
    }
}

uint8_t* FillAt(int16_t code, int16_t index, Handle record) {
    if (!IsChart2D(record)) return FillAt3D(code, index, record);
    uint8_t* b = ChartBytes(record);
    switch (code) {
    case kPartPlot: return b + kChPlotFill;
    case kPartLegend: return b + kChLegendBackground;
    case kPartSeries: return ListEntryOrNull(record, kChSeriesFills, kPaintSpecSize, index);
    case kPartValueLabels: return ListEntryOrNull(record, kChLabelFills, kPaintSpecSize, index);
    default: return nullptr;
    }
}

uint8_t* TextStyleAt(int16_t code, int16_t index, Handle record) {
    if (!IsChart2D(record)) return TextStyleAt3D(code, index, record);
    uint8_t* b = ChartBytes(record);
    switch (code) {
    case kPartLegend: return b + kChLegendText;
    case kPartAxisLabels: return AxisIndex(index) ? b + kChAxisLabels2D + index * kAxisLabelSize + kAxisLabelStyle : nullptr;
    case kPartAxisTitle: return AxisIndex(index) ? b + kChAxisTitles2D + index * kAxisTitleSize + kAxisLabelStyle : nullptr;
    case kPartValueLabels: return ListEntryOrNull(record, kChLabelStyles, kTextStyleSize, index);
    default: return nullptr;
    }
}

// Must run before the new value is written, since old usually points at the bytes about to change.
// The block is four 16-bit numbers followed by up to 16 bytes of the old value. It is cleared
// first, so a shorter value leaves zeros behind it, and the change kept before is gone.
void KeepChange(Handle record, int16_t kind, int16_t flags, int16_t code, int16_t index, const void* old, size_t size) {
    uint8_t* last = ChartBytes(record) + kChLastChange;
    std::memset(last, 0, kChLastChangeSize);
    const int16_t head[4] = {kind, flags, code, index};
    std::memcpy(last, head, sizeof head);
    std::memcpy(last + 8, old, std::min<size_t>(size, 16));
}

// Flags 8 width, 1 mode and pattern (or 2: solid), 4 colour.
void ApplyPaintFlags(uint8_t* to, const uint8_t* from, int16_t flags, bool pen) {
    if (pen && (flags & 8)) std::memcpy(to + kPenWidth, from + kPenWidth, 2);
    // Flag 1 wins when 1 and 2 are both set. Flag 2 makes the mode solid whatever mode the source
    // has, so flags 6 take a solid value and a colour and leave the 8 pattern bytes of the source
    // aside.
    if (flags & 1) {
        to[kPaintMode] = from[kPaintMode];
        std::memcpy(to + kPaintPattern, from + kPaintPattern, 8);
    } else if (flags & 2) {
        to[kPaintMode] = 1;
        std::memcpy(to + kPaintValue, from + kPaintValue, 2);
    }
    if (flags & 4) std::memcpy(to + kPaintColor, from + kPaintColor, 4);
}

// Turns the stored style (font, size and face of 2 bytes each, then a packed colour at offset 6)
// into the form callers use, with the colour split into red, green and blue.
PartTextStyle ExchangeStyle(const uint8_t* style) {
    PartTextStyle s{};
    std::memcpy(&s.font, style, 2);
    std::memcpy(&s.size, style + 2, 2);
    std::memcpy(&s.face, style + 4, 2);
    uint32_t packed;
    std::memcpy(&packed, style + 6, 4);
    RGBColor rgb;
    UnpackRGB(packed, &rgb);
    s.red = rgb.red, s.green = rgb.green, s.blue = rgb.blue;
    return s;
}

} // namespace

// False means that there is no such part, and the caller's buffer is then left untouched; the two
// getters below do the same.
bool GetPartLineStyle(int16_t code, int16_t index, uint8_t* pen, Handle record) {
    const uint8_t* at = LineStyleAt(code, index, record);
    if (at) std::memcpy(pen, at, kPenSpecSize);
    return at != nullptr;
}

bool GetPartFill(int16_t code, int16_t index, uint8_t* paint, Handle record) {
    const uint8_t* at = FillAt(code, index, record);
    if (at) std::memcpy(paint, at, kPaintSpecSize);
    return at != nullptr;
}

bool GetPartTextStyle(int16_t code, int16_t index, PartTextStyle* style, Handle record) {
    const uint8_t* at = TextStyleAt(code, index, record);
    if (at) *style = ExchangeStyle(at);
    return at != nullptr;
}

// Answers the flags given, or 0 when the part has no line style; in that case the kept change
// stays as it was too.
int16_t SetPartLineStyle(int16_t code, int16_t index, int16_t flags, const uint8_t* pen, Handle record) {
    uint8_t* at = LineStyleAt(code, index, record);
    if (!at) return 0;
    KeepChange(record, kChangeLine, flags, code, index, at, kPenSpecSize);
    ApplyPaintFlags(at, pen, flags, true);
    return flags;
}

// The legend paints from its own copy of the fill at the start of each entry. The copy is taken
// after the flags are applied, so it holds the whole resulting fill, and an undo passes through
// here and renews it as well.
int16_t SetPartFill(int16_t code, int16_t index, int16_t flags, const uint8_t* paint, Handle record) {
    uint8_t* at = FillAt(code, index, record);
    if (!at) return 0;
    KeepChange(record, kChangeFill, flags, code, index, at, kPaintSpecSize);
    ApplyPaintFlags(at, paint, flags, false);
    // A series' legend key shows its fill.
    if (code == kPartSeries)
        if (uint8_t* key = ListEntryOrNull(record, kChLegendEntries, kLegendEntrySize, index))
            std::memcpy(key, at, kPaintSpecSize);
    return flags;
}

// Flag 1 sets the font, 2 the face, 4 the size and 8 the colour. Flag 32 together with 2 toggles
// the given face bits instead of setting them.
int16_t SetPartTextStyle(int16_t code, int16_t index, int16_t flags, const PartTextStyle* style, Handle record) {
    uint8_t* at = TextStyleAt(code, index, record);
    if (!at) return 0;
    // The old style is kept in the callers' form, not as stored bytes, so that undo can hand it
    // straight back to this method.
    const PartTextStyle old = ExchangeStyle(at);
    KeepChange(record, kChangeText, flags, code, index, &old, sizeof old);
    if (flags & 1) std::memcpy(at, &style->font, 2);
    if (flags & 4) std::memcpy(at + 2, &style->size, 2);
    if (flags & 2) {
        int16_t face = style->face;
        if (flags & 0x20) {
            int16_t now;
            std::memcpy(&now, at + 4, 2);
            // With face 3 in place and 1 given, the result is 2: the given bit goes off and the
            // other stays. Given 1 again, the face is back at 3.
            face = int16_t(now ^ style->face);
        }
        std::memcpy(at + 4, &face, 2);
    }
    if (flags & 8) {
        const RGBColor rgb{style->red, style->green, style->blue};
        const uint32_t packed = PackRGB(&rgb);
        std::memcpy(at + 6, &packed, 4);
    }
    return flags;
}

// Takes back the last change by setting the old value through the same setter. That setter keeps
// the value it replaces, so a second undo brings the change back. Answers 0 when no known kind is
// kept.
int32_t UndoLastPartChange(Handle record) {
    uint8_t* last = ChartBytes(record) + kChLastChange;
    int16_t head[4];
    // The number block and the old value are copied out first, because the setters called below
    // clear and rewrite the block they come from.
    std::memcpy(head, last, sizeof head);
    uint8_t old[16];
    std::memcpy(old, last + 8, sizeof old);
    // The whole old value comes back (a toggled face is set, not toggled).
    const int16_t flags = int16_t(head[1] & ~0x20);
    switch (head[0]) {
    case kChangeFill: SetPartFill(head[2], head[3], flags, old, record); return 1;
    case kChangeLine: SetPartLineStyle(head[2], head[3], flags, old, record); return 1;
    case kChangeText: {
        PartTextStyle style;
        std::memcpy(&style, old, sizeof style);
        SetPartTextStyle(head[2], head[3], flags, &style, record);
        return 1;
    }
    case kChangeLegend: {
        // Position code, place and rectangle change places with the kept ones.
        uint8_t* b = ChartBytes(record);
        // Two bytes of codes and eight of rectangle, in the order MoveLegendBy keeps them; the
        // place byte is taken to follow the position byte directly. The kind in the block stays,
        // so the next undo swaps them back.
        uint8_t now[10];
        std::memcpy(now, b + kChLegendPosition, 2);
        std::memcpy(now + 2, b + kChLegendRect, 8);
        std::memcpy(b + kChLegendPosition, old, 2);
        std::memcpy(b + kChLegendRect, old + 2, 8);
        std::memcpy(last + 8, now, sizeof now);
        return 1;
    }
    default: return 0;
    }
}

// Turns a reference value into a part's index; PartReference goes the other way. The first test
// relies on the part codes from kPartAxis to kPartMinorGrid being consecutive.
bool PartFromReference(int16_t code, int32_t value, int16_t* index) {
    if (code >= kPartAxis && code <= kPartMinorGrid) {
        // For these parts, value 0 is index 0 and value 2 is index 1; other values are refused.
        if (value != 0 && value != 2) return false;
        *index = int16_t(value == 2);
        return true;
    }
    if (code == kPartSeries || code == kPartValueLabels) {
        // Series are counted in hundreds: 300 gives 3, and so does 350, as the remainder is
        // dropped.
        const int32_t n = value / 100;
        if (n < 0 || n > 32767) return false;
        *index = int16_t(n);
        return true;
    }
    *index = 0;
    return true;
}

// Index 1 of an axis part gives 2 and series 3 gives 300; the remaining parts give their index
// unchanged.
int32_t PartReference(int16_t code, int16_t index) {
    if (code >= kPartAxis && code <= kPartMinorGrid) return index != 0 ? 2 : 0;
    if (code == kPartSeries || code == kPartValueLabels) return int32_t(index) * 100;
    return index;
}

// Picks a fixed menu mask by the selected part's code, with separate masks for 2D and 3D. Value
// labels on a 3D chart get the same mask as a code without a case.
int32_t PartMenuMask(int32_t selected, bool is2D) {
    switch (PartCode(selected)) {
    case kPartPlot:
    case kPartSeries: return is2D ? 0x02F6DBE0 : 0x02BFFBE0;
    case kPartLegend: return is2D ? 0x02F6DBEF : 0x02BFFBEF;
    case kPartAxisLabels:
    case kPartAxisTitle: return is2D ? 0x02F6D80F : 0x02BFF80F;
    case kPartValueLabels: return is2D ? 0x02F6D86F : 0x02BFF800;
    case kPartAxis:
    case kPartMajorGrid:
    case kPartMinorGrid: return is2D ? 0x02F6DB80 : 0x02BFFB80;
    default: return is2D ? 0x02F6D800 : 0x02BFF800;
    }
}

void SetLegendShown(ChartArea* area, uint8_t shown, Handle record) {
    // The byte is stored before the message goes out, so that the chart type recomputes its bounds
    // with the new state in the record.
    ChartBytes(record)[kChLegendShown] = shown;
    SendChartTypeMessage(area, kChartRecomputeBounds, 0, nullptr, record);
}

Rect LegendRect(Handle record) {
    Rect r = ChartGet<Rect>(record, kChLegendRect);
    const Rect plot = ChartGet<Rect>(record, kChPlot);
    TbxOffsetRect(&r, plot.left, plot.top);
    return r;
}

// A move by nothing answers 0 and leaves the record and its kept change alone, so a plain click
// does not cost the user the last undo.
int32_t MoveLegendBy(int16_t dh, int16_t dv, Handle record) {
    if (dh == 0 && dv == 0) return 0;
    uint8_t* b = ChartBytes(record);
    b[kChPlacement] = 1;
    ChartPut<Rect>(record, kChFrame, Rect{0, 0, 0, 0});
    uint8_t old[10];
    std::memcpy(old, b + kChLegendPosition, 2);
    std::memcpy(old + 2, b + kChLegendRect, 8);
    // Codes and rectangle are kept before any of them changes, in the layout UndoLastPartChange
    // swaps.
    KeepChange(record, kChangeLegend, 0, kPartLegend, 0, old, sizeof old);
    Rect r = ChartGet<Rect>(record, kChLegendRect);
    TbxOffsetRect(&r, dh, dv);
    ChartPut<Rect>(record, kChLegendRect, r);
    // PlaceLegend has no case for 0 in either code, so a later placement leaves the moved legend
    // where it is.
    b[kChLegendPosition] = 0;
    b[kChLegendPlace] = 0;
    return 1;
}

// Tracks the mouse with a frame in the legend's size until the button is up, then moves the legend
// by the whole distance. The record stays unchanged while the mouse is down.
int32_t DragLegend(Point from, Handle record) {
    Point start;
    TbxGetMouse(&start);
    TbxGlobalToLocal(&start);
    // The legend where the port shows it: the mouse's offset from the
    // chart's own point.
    Rect shown = LegendRect(record);
    TbxOffsetRect(&shown, int16_t(start.h - from.h), int16_t(start.v - from.v));
    auto frameAt = [&](Point p) {
        Rect r = shown;
        TbxOffsetRect(&r, int16_t(p.h - start.h), int16_t(p.v - start.v));
        TbxFrameRect(&r);
    };
    PenState pen;
    TbxGetPenState(&pen);
    TbxPenNormal();
    // In xor mode a frame drawn twice in the same place disappears, so the loop can move it
    // without redrawing the chart beneath.
    TbxPenMode(kPatXor);
    frameAt(start);
    Point last = start;
    while (TbxStillDown()) {
        Point now;
        TbxGetMouse(&now);
        TbxGlobalToLocal(&now);
        // Without this test a mouse at rest would make the frame flicker, erased and drawn on each
        // pass.
        if (now.h == last.h && now.v == last.v) continue;
        frameAt(last);
        frameAt(now);
        last = now;
    }
    // The last frame is erased while the pen is still in xor mode, so this must come before the
    // pen state is put back.
    frameAt(last);
    TbxSetPenState(&pen);
    return MoveLegendBy(int16_t(last.h - start.h), int16_t(last.v - start.v), record);
}

void PaintPartMark(int16_t h, int16_t v) {
    const Rect mark{int16_t(v - 3), int16_t(h - 3), int16_t(v + 4), int16_t(h + 4)};
    TbxPaintRect(&mark);
}

// Marks the four corners and the middles of the sides; the centre is skipped. A rectangle without
// width and height is all centre and gets no mark.
void MarkRectangle(const Rect* r) {
    const int16_t midH = int16_t((r->left + r->right) / 2), midV = int16_t((r->top + r->bottom) / 2);
    for (int16_t v : {r->top, midV, r->bottom})
        for (int16_t h : {r->left, midH, r->right})
            if (h != midH || v != midV) PaintPartMark(h, v);
}

// Counts the edges that cross the point's height to the right of it; an odd number means inside.
// In a square from 0 to 10, the point (5, 5) has one edge to its right, at 10, and is inside,
// while h = 12 has none. No corners gives false.
bool PointInPolygon(Point p, const Point* corners, size_t count) {
    bool in = false;
    for (size_t i = 0, j = count - 1; i < count; j = i++) {
        const Point& a = corners[i];
        const Point& b = corners[j];
        // Skips edges that lie wholly above or below the point, and horizontal ones too, which
        // keeps the division below from dividing by zero. Testing with > at both ends counts a
        // corner shared by two edges just once when the outline passes through it.
        if ((a.v > p.v) == (b.v > p.v)) continue;
        const double x = a.h + double(p.v - a.v) * (b.h - a.h) / double(b.v - a.v);
        if (p.h < x) in = !in;
    }
    return in;
}

bool PointOnSegment(Point p, Point a, Point b) {
    if (p.h < std::min(a.h, b.h) - 3 || p.h > std::max(a.h, b.h) + 3 || p.v < std::min(a.v, b.v) - 3 ||
        p.v > std::max(a.v, b.v) + 3)
        return false;
    const int32_t dx = b.h - a.h, dy = b.v - a.v;
    // A point, a horizontal or a vertical segment: its whole span.
    if (dx == 0 || dy == 0) return true;
    // A sloped segment has no slack beyond its ends: the point must lie in the box of the two end
    // points itself.
    if (p.h < std::min(a.h, b.h) || p.h > std::max(a.h, b.h) || p.v < std::min(a.v, b.v) || p.v > std::max(a.v, b.v))
        return false;
    // The cross product divided by the length is the distance to the line. For a segment from (0,
    // 0) to (30, 40) and the point (18, 19) that is (720 - 570) / 50 = 3, just close enough.
    const double cross = double(p.h - a.h) * dy - double(p.v - a.v) * dx;
    return std::fabs(cross) / std::hypot(double(dx), double(dy)) <= 3;
}

// --- Drawing helpers ---

void SaveChartPen(ChartPenState* state) {
    TbxGetPenState(&state->pen);
    TbxGetForeColor(&state->fore);
}

// The centring offsets are not saved with the pen but worked out again from its size, so that they
// fit the pen just put back.
void RestoreChartPen(ChartArea* area, const ChartPenState* state) {
    TbxSetPenState(&state->pen);
    TbxRGBForeColor(&state->fore);
    area->penCenterH = int16_t((1 - state->pen.pnSize.h) / 2);
    area->penCenterV = int16_t((1 - state->pen.pnSize.v) / 2);
}

// The toolbox pen hangs to the right of and below its position, so drawing starts half a pen
// earlier: width 3 gives an offset of -1, and widths 1 and 2 give 0. A plain TbxPenSize would
// leave the old offsets standing.
void SetPenSizeCentered(ChartArea* area, int16_t width, int16_t height) {
    TbxPenSize(width, height);
    area->penCenterH = int16_t((1 - width) / 2);
    area->penCenterV = int16_t((1 - height) / 2);
}

void MoveToCentered(ChartArea* area, int16_t h, int16_t v) {
    TbxMoveTo(int16_t(h + area->penCenterH), int16_t(v + area->penCenterV));
}

void LineToCentered(ChartArea* area, int16_t h, int16_t v) {
    TbxLineTo(int16_t(h + area->penCenterH), int16_t(v + area->penCenterV));
}

// The lines run along the right and bottom coordinates themselves, and the last one returns to the
// first corner to close the outline.
void FrameRectCentered(ChartArea* area, const Rect* r) {
    MoveToCentered(area, r->left, r->top);
    LineToCentered(area, r->right, r->top);
    LineToCentered(area, r->right, r->bottom);
    LineToCentered(area, r->left, r->bottom);
    LineToCentered(area, r->left, r->top);
}

namespace {

void SetPatternAndColour(ChartArea* area, const uint8_t* paint) {
    Pattern pattern;
    // With chartPenBlack set, the part's own pattern and colour are ignored. Otherwise mode 1
    // makes its pattern from the solid value, and other modes use the 8 pattern bytes.
    if (area->chartPenBlack) {
        MakeSolidPattern(1, &pattern);
        SetChartForeBlack();
    } else {
        std::memcpy(pattern.pat, paint + kPaintPattern, 8);
        if (paint[kPaintMode] == 1) {
            int16_t solid;
            std::memcpy(&solid, paint + kPaintValue, 2);
            MakeSolidPattern(solid, &pattern);
        }
        uint32_t colour;
        std::memcpy(&colour, paint + kPaintColor, 4);
        SetChartForeColor(colour);
    }
    TbxPenPat(&pattern);
}

} // namespace

void SetChartLineStyle(ChartArea* area, const uint8_t* pen) {
    int16_t width;
    std::memcpy(&width, pen + kPenWidth, 2);
    // While recording, the width also goes out as a fraction, because the pen itself takes whole
    // points. The fraction comes from the width as stored, before the minimum below applies.
    if (area->chartRecording) {
        int16_t numerator, denominator;
        LineWidthFraction(area, width, &numerator, &denominator);
        EmitLineWidthComment(area, numerator, denominator);
    }
    SetPatternAndColour(area, pen);
    int32_t units = width;
    if (area->chartPenMinWidth) units = std::max<int32_t>(units, 3072);
    // At least 1 point, so that a very thin line still shows.
    const int16_t points = int16_t(std::max<int32_t>(1, UnitsToPoints(units)));
    SetPenSizeCentered(area, points, points);
}

void SetChartFill(ChartArea* area, const uint8_t* paint) {
    // A hidden fill leaves the pen as it was, so a caller must test the mode itself before
    // painting, or it would paint with the previous pattern.
    if (paint[kPaintMode] == 0) return;
    SetPenSizeCentered(area, 1, 1);
    SetPatternAndColour(area, paint);
}

void FillRectWithFill(ChartArea* area, const Rect* rect, const uint8_t* paint) {
    if (paint[kPaintMode] == 0) return;
    ChartPenState saved;
    SaveChartPen(&saved);
    SetChartFill(area, paint);
    TbxPaintRect(rect);
    RestoreChartPen(area, &saved);
}

void FrameRectWithLineStyle(ChartArea* area, const Rect* rect, const uint8_t* pen) {
    if (pen[kPaintMode] == 0) return;
    ChartPenState saved;
    SaveChartPen(&saved);
    SetChartLineStyle(area, pen);
    FrameRectCentered(area, rect);
    // Ends the width sent by SetChartLineStyle by sending 1/1, so that later lines in the
    // recording do not take it over. The pen's real size and offsets come back with the restore
    // below.
    if (area->chartRecording) {
        EmitLineWidthComment(area, 1, 1);
        TbxPenSize(1, 1);
    }
    RestoreChartPen(area, &saved);
}

// Reads the same layout as ExchangeStyle. The port's font and foreground colour stay changed
// afterwards; a caller that needs the old ones must save them.
void SetChartTextStyle(const uint8_t* style) {
    int16_t font, size, face;
    uint32_t colour;
    std::memcpy(&font, style, 2);
    std::memcpy(&size, style + 2, 2);
    std::memcpy(&face, style + 4, 2);
    std::memcpy(&colour, style + 6, 4);
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(face);
    SetChartForeColor(colour);
}

namespace {

// The face joining (x1, y1)-(x2, y2) to its copy moved by the depth.
void DepthFace(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t dh, int16_t dv, bool fill) {
    // The points are written v before h, and the first is repeated at the end to close the
    // outline.
    const Point face[5] = {{y1, x1}, {int16_t(y1 + dv), int16_t(x1 + dh)}, {int16_t(y2 + dv), int16_t(x2 + dh)}, {y2, x2}, {y1, x1}};
    if (fill) TbxPaintPoly(face, 5);
    else TbxFramePoly(face, 5);
}

} // namespace

void DrawPlotFill(ChartArea* area, Handle record) {
    const uint8_t* fill = ChartBytes(record) + kChPlotFill;
    if (fill[kPaintMode] == 0) return;
    Rect plot = ChartGet<Rect>(record, kChPlot);
    // Painting leaves out the right and bottom edges, while the frame's lines run on them, so the
    // fill is grown by one to reach under the frame.
    plot.right++, plot.bottom++;
    FillRectWithFill(area, &plot, fill);
    const int16_t dh = ChartGet<int16_t>(record, kChDepthH), dv = ChartGet<int16_t>(record, kChDepthV);
    if (dh == 0 && dv == 0) return;
    ChartPenState saved;
    SaveChartPen(&saved);
    SetChartFill(area, fill);
    // The bottom and left faces behind the plot.
    DepthFace(plot.left, plot.bottom, plot.right, plot.bottom, dh, dv, true);
    DepthFace(plot.left, plot.top, plot.left, plot.bottom, dh, dv, true);
    RestoreChartPen(area, &saved);
}

// With a depth, the frame is drawn at the back, and two faces join it to the plot's own place.
// With a plot left of 50 and a depth of 10 across, the frame starts at 60 and the left face spans
// 50 to 60.
void DrawPlotFrame(ChartArea* area, Handle record) {
    const uint8_t* pen = ChartBytes(record) + kChPlotFrame;
    if (pen[kPaintMode] == 0) return;
    Rect plot = ChartGet<Rect>(record, kChPlot);
    const int16_t dh = ChartGet<int16_t>(record, kChDepthH), dv = ChartGet<int16_t>(record, kChDepthV);
    if (dh == 0 && dv == 0) {
        FrameRectWithLineStyle(area, &plot, pen);
        return;
    }
    TbxOffsetRect(&plot, dh, dv);
    FrameRectWithLineStyle(area, &plot, pen);
    // The faces start from the plot's own place, so the shift is taken back before they are drawn.
    TbxOffsetRect(&plot, int16_t(-dh), int16_t(-dv));
    ChartPenState saved;
    SaveChartPen(&saved);
    // FrameRectWithLineStyle has put the earlier pen back, so the line style must be set again for
    // the faces.
    SetChartLineStyle(area, pen);
    DepthFace(plot.left, plot.bottom, plot.right, plot.bottom, dh, dv, false);
    DepthFace(plot.left, plot.top, plot.left, plot.bottom, dh, dv, false);
    RestoreChartPen(area, &saved);
}
