/*
 * Lays out, draws and hit-tests the frame around a 3D chart's data: three walls, grids, axis
 * labels, titles and the legend. LayoutBox3D turns the plot rectangle and the view angles into a
 * Projection3D kept in the chart record, which the other steps read. Relayout3D therefore goes
 * from the projection to the value axis scale and then to LayoutParts3D, which stores the
 * rectangles that HitTest3D and FitChart3D use later. Label rows and grids take a mode, so one
 * piece of geometry serves measuring, drawing, handles and hits. The data itself is drawn and
 * tested by a callback.
 */
#include "engine/chart/charts/Chart3D.h"

#include "engine/chart/charts/ChartDates.h"
#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartLegend.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartPlot.h"
#include "engine/chart/charts/ChartScaling.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "engine/chart/drawing/Units.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kLongestRun = 10000; // values along the value axis at the most

Rect Plot(Handle chart) { return ChartGet<Rect>(chart, kChPlot); }
// Axis 0 is the categories, 1 the values and 2 the series, for labels, titles and grids alike. The
// pointers lead into the chart record itself, so a write through them changes the chart.
uint8_t* LabelBlock(Handle chart, int16_t axis) { return ChartBytes(chart) + kChAxisLabels3D + axis * kAxisLabelSize; }
uint8_t* TitleBlock(Handle chart, int16_t axis) { return ChartBytes(chart) + kChAxisTitles3D + axis * kAxisTitleSize; }
uint8_t* Grid(Handle chart, int16_t axis) { return ChartBytes(chart) + kChGrids3D + axis * kGridSize; }
uint8_t* Wall(Handle chart, int16_t wall) { return ChartBytes(chart) + kChWalls + wall * kWallSize; }

// Copied byte by byte, so the rectangle may lie at an offset that is not aligned for a Rect.
Rect RectAt(const uint8_t* at) {
    Rect r;
    std::memcpy(&r, at, sizeof r);
    return r;
}
void PutRectAt(uint8_t* at, const Rect& r) { std::memcpy(at, &r, sizeof r); }

int16_t Round16(Fixed x) { return int16_t((int64_t(x) + 0x8000) >> 16); }

// Measures the font in force at the moment, so SetChartTextStyle must come first. Leading is not
// included.
int16_t LineHeight() {
    FontInfo info;
    TbxGetFontInfo(&info);
    return int16_t(info.ascent + info.descent);
}

void Unite(Rect* into, const Rect& r) {
    // An empty rectangle is skipped, because joining {0, 0, 0, 0} would stretch the result to the
    // origin. An empty target simply takes over the new rectangle.
    if (!into || TbxEmptyRect(&r)) return;
    if (TbxEmptyRect(into)) *into = r;
    else TbxUnionRect(into, &r, into);
}

// A point i / n of the way from corner a to corner b (16.16 v, h).
void Along(const Projection3D& p, int16_t a, int16_t b, Fixed i, int32_t n, Fixed out[2]) {
    // The position is 16.16 and n a whole count, hence the shift of n. With corners 300 pixels
    // apart, i = 1.0 and n = 3 give 100 pixels. A position below 0 or above n continues the line
    // past the corner, which LabelRow relies on. An n of 0 gives corner a.
    for (int k = 0; k < 2; k++) {
        const int64_t d = int64_t(p.corners[b][k]) - p.corners[a][k];
        out[k] = Fixed(p.corners[a][k] + (n > 0 ? d * i / (int64_t(n) << 16) : 0));
    }
}

// ToScreenPoint3D does not use its area argument, so null will do here.
Point Screen(const Projection3D& p, const Fixed vh[2]) {
    Point out;
    ToScreenPoint3D(nullptr, vh, &out, p);
    return out;
}

// The values along the value axis from its minimum by the unit (dates by
// the unit's count and kind) while they do not pass its maximum.
template <typename Visit> void EachAxisValue(Handle chart, bool major, Visit visit) {
    const double first = ChartReal(chart, kChAxisMinimum), last = ChartReal(chart, kChAxisMaximum);
    const double unit = ChartReal(chart, major ? kChMajorUnit : kChMinorUnit);
    const int16_t kind = ChartGet<int16_t>(chart, major ? kChMajorKind : kChMinorKind);
    const bool dates = ChartBytes(chart)[kChValueScale] == 2;
    // Written as negations so that a NaN limit or unit also ends here.
    if (!(unit > 0) || !(last >= first)) return;
    double v = first;
    // The small tolerance keeps the last value when sums drift: 0.1 added three times is slightly
    // more than 0.3 and would otherwise be lost on an axis ending at 0.3.
    for (int n = 0; n < kLongestRun && v <= last + std::fabs(last) * 1e-12; n++) {
        // The visitor ends the run by returning false.
        if (!visit(v)) return;
        const double next = dates ? AddDateStep(int32_t(v), kind, int32_t(unit)) : v + unit;
        // A step that no longer moves forward would repeat to the loop's limit, for example a unit
        // of 1 added to 1e17, which a double cannot tell from 1e17.
        if (!(next > v)) return;
        v = next;
    }
}

// A value's rise above the floor in 16.16 pixels along the front edge.
Fixed Rise(Handle chart, double value) {
    // With a minimum of 0 and 2 pixels per unit, 25 rises 50 pixels, or 3276800 in 16.16. The
    // clamp, about 15258 pixels either way, keeps the conversion within 32 bits.
    const double d = (value - ChartReal(chart, kChAxisMinimum)) * ChartReal(chart, kChValueAxisScale) * 65536.0;
    return Fixed(std::clamp(d, -1.0e9, 1.0e9));
}

// Fills text as a Pascal string, so it needs 256 bytes: the length first, then at most 255
// characters. True can still come with an empty text, which is why callers check text[0] as well.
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

// On scale 1 the axis counts in powers of ten, so position 3 is shown as 1000. On scale 2 the
// position is a day number, split into three 16-bit parts.
HostValue AxisValue(Handle chart, double v) {
    HostValue value{};
    if (ChartBytes(chart)[kChValueScale] == 2) {
        value.kind = kValueDate;
        int16_t d[3];
        DateOfDayNumber(int32_t(v), &d[0], &d[1], &d[2]);
        std::memcpy(value.value, d, 6);
        return value;
    }
    const double shown = ChartBytes(chart)[kChValueScale] == 1 ? std::pow(10.0, v) : v;
    value.kind = kValueReal;
    std::memcpy(value.value, &shown, 8);
    return value;
}

// Intersects with the clip already in force, so drawing cannot spread beyond what the caller
// allowed. The old clip is not kept, so the caller saves it first.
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

// Belongs after lines drawn with SetChartLineStyle and before RestoreChartPen. It does nothing
// unless a recording is under way.
void EndWidePen(ChartArea* area) {
    if (area->chartRecording) {
        EmitLineWidthComment(area, 1, 1);
        TbxPenSize(1, 1);
    }
}

// A polyline of grid points in a mode: drawn with the pen, marked, or hit
// (within the segment tolerance).
void GridLine(ChartArea* area, int16_t mode, const Point* points, int16_t n, Point point, bool* hit) {
    switch (mode) {
    case k3DDraw:
        MoveToCentered(area, points[0].h, points[0].v);
        for (int16_t i = 1; i < n; i++) LineToCentered(area, points[i].h, points[i].v);
        break;
    case k3DHandles:
        for (int16_t i = 0; i < n; i++) PaintPartMark(points[i].h, points[i].v);
        break;
    case k3DHitTest:
        // This mode needs a hit pointer. A miss leaves the flag alone, so the caller starts it at
        // false.
        for (int16_t i = 1; i < n; i++)
            if (PointOnSegment(point, points[i - 1], points[i])) *hit = true;
        break;
    default: break;
    }
}

// The band count along an edge: the entries less one on tick marks.
int32_t Bands(int32_t entries, bool onTicks) { return std::max<int32_t>(1, onTicks ? entries - 1 : entries); }

// A label row along the edge from corner a to corner b: the category row
// (labels centred under their band, 5 pixels below it) or the series row
// (each label's corner 5 pixels right of and below its position).
int16_t LabelRow(ChartArea* area, int16_t axis, int16_t mode, bool* hit, Point point, Rect* out, Handle chart) {
    uint8_t* block = LabelBlock(chart, axis);
    // Position 0 hides the row. Measuring then clears the stored rectangle, so PlaceTitle3D does
    // not leave room for labels that are gone.
    if (block[kAxisLabelPosition] == 0) {
        if (mode == k3DMeasure) PutRectAt(block + kAxisLabelRect, Rect{0, 0, 0, 0});
        return 1;
    }
    const bool series = axis == 2;
    const Handle entries = ChartHandleAt(chart, series ? kChSeriesNames : kChCategories);
    const int32_t m = SeriesEntryCount(entries);
    if (m <= 0) return 1;
    const bool onTicks = ChartBytes(chart)[series ? kChSeriesOnTicks3D : kChCategoriesOnTicks3D] != 0;
    const int32_t n = Bands(m, onTicks);
    const Projection3D p = ChartProjection(chart);
    const int16_t from = series ? kFBR : kFBL, to = series ? kBBR : kFBR;
    const bool automatic = ChartBytes(chart)[series ? kChAutoSeriesFrequency : kChAutoCategoryFrequency] != 0;
    // At least 1 and at most the entry count, so that a stored 0 cannot reach the label selection.
    int32_t t = std::clamp<int32_t>(ChartBytes(chart)[series ? kChSeriesFrequency : kChCategoryFrequency], 1, m);
    // An automatic frequency is found by measuring as if each label were shown, then counting how
    // many fit.
    if (mode == k3DMeasure && automatic) t = 1;
    // The style must be set before LineHeight, which reads the current font.
    SetChartTextStyle(block + kAxisLabelStyle);
    const int16_t lineHeight = LineHeight();
    Rect all{0, 0, 0, 0};
    int16_t widest = 0;
    for (int32_t i = 1; i <= m; i++) {
        const bool shown = CategoryLabelShown(i, m, t);
        // Measuring takes in the labels that the frequency hides, so the row's extent does not
        // depend on it.
        if (mode != k3DMeasure && !shown) continue;
        HostValue value;
        SeriesEntryValue(area, entries, i, &value);
        uint8_t text[256];
        if (!FormattedText(area, block, value, text) || text[0] == 0) continue;
        Rect r;
        if (!series) {
            // Between positions i - 1 and i; on tick marks the positions
            // start half a step before the front left corner.
            Fixed a[2], b[2];
            // With 4 entries on tick marks there are 3 steps, and label 1 spans -0.5 to 0.5,
            // centred on the corner. In bands there are 4 steps, and label 1 spans 0 to 1.
            const Fixed half = onTicks ? kFixedOne / 2 : 0;
            Along(p, from, to, Fixed(int64_t(i - 1) * kFixedOne - half), n, a);
            Along(p, from, to, Fixed(int64_t(i) * kFixedOne - half), n, b);
            const Point pa = Screen(p, a), pb = Screen(p, b);
            const int16_t cx = int16_t((pa.h + pb.h) / 2);
            // The reference has no width and sits at the middle of the span. It hangs from the
            // lower of the two ends, which is the larger v.
            const Rect reference{int16_t(std::max(pa.v, pb.v) + 5), cx, int16_t(std::max(pa.v, pb.v) + 5 + lineHeight), cx};
            r = DrawAxisLabelText(area, mode == k3DDraw, block, &reference, int16_t(std::max(10, std::abs(pb.h - pa.h))),
                                  &cx, nullptr, lineHeight, text + 1, text[0]);
        } else {
            // In bands the positions start half a step after the corner.
            Fixed at[2];
            // Of 4 series in bands, the first label stands at 0.5 of 4 and the last at 3.5; on
            // tick marks they stand at 0 and 3 of 3.
            const Fixed half = onTicks ? 0 : kFixedOne / 2;
            Along(p, from, to, Fixed(int64_t(i - 1) * kFixedOne + half), n, at);
            const Point q = Screen(p, at);
            // The position goes into the record itself, where DrawAxisLabelText finds it through
            // the block, and it remains there afterwards. A hidden row has already returned and is
            // not switched on by this.
            block[kAxisLabelPosition] = 2;
            const Rect reference{int16_t(q.v + 5), int16_t(q.h + 5), int16_t(q.v + 5 + lineHeight), int16_t(q.h + 5)};
            r = DrawAxisLabelText(area, mode == k3DDraw, block, &reference, 1000, nullptr, nullptr, lineHeight, text + 1,
                                  text[0]);
        }
        if (mode == k3DHandles) MarkRectangle(&r);
        if (mode == k3DHitTest && TbxPtInRect(point, &r)) {
            if (hit) *hit = true;
            return 1;
        }
        widest = std::max<int16_t>(widest, int16_t(r.right - r.left));
        Unite(&all, r);
    }
    if (out) Unite(out, all);
    if (mode == k3DMeasure) PutRectAt(block + kAxisLabelRect, all);
    // The result is a label frequency and has meaning just when measuring with the automatic
    // setting; other calls get 1.
    if (mode != k3DMeasure || !automatic || widest <= 0) return 1;
    // For a row 300 wide with a widest label of 70, 4 labels fit. Twelve entries then give 12 / 4
    // + 1 = 4, so about every fourth is shown. The cap at 255 is there because the record keeps
    // the frequency in one byte.
    const int32_t fit = (all.right - all.left) / widest;
    if (fit == 0) return 255;
    return fit < m ? int16_t(std::min<int32_t>(m / fit + 1, 255)) : int16_t(1);
}

// A grid switched on with an invisible pen is skipped when drawing but still answers for handles
// and hits.
bool GridShown(Handle chart, int16_t axis, bool minor, int16_t mode) {
    const uint8_t* grid = Grid(chart, axis);
    if (grid[minor ? kGridMinorShown : kGridMajorShown] == 0) return false;
    const uint8_t* pen = grid + (minor ? kGridMinorPen : kGridMajorPen);
    return mode != k3DDraw || pen[kPaintMode] != 0;
}

void PenFor(ChartArea* area, Handle chart, int16_t axis, bool minor) {
    const uint8_t* grid = Grid(chart, axis);
    SetChartLineStyle(area, grid + (minor ? kGridMinorPen : kGridMajorPen));
}

// Lines from A on one edge to B on another to C on a third, at i / n.
void EdgeGrid(ChartArea* area, int16_t mode, Point point, bool* hit, Handle chart, int16_t axis, int32_t n,
              const int16_t (&edges)[3][2]) {
    if (!GridShown(chart, axis, false, mode)) return;
    const Projection3D p = ChartProjection(chart);
    ChartPenState saved;
    SaveChartPen(&saved);
    if (mode == k3DDraw) PenFor(area, chart, axis, false);
    // Runs to n inclusive, since n bands have n + 1 boundary lines.
    for (int32_t i = 0; i <= n; i++) {
        Point line[3];
        // One grid line has a bend: it crosses the floor between the first two edges and climbs a
        // wall to the third.
        for (int k = 0; k < 3; k++) {
            Fixed at[2];
            Along(p, edges[k][0], edges[k][1], Fixed(int64_t(i) * kFixedOne), n, at);
            line[k] = Screen(p, at);
        }
        GridLine(area, mode, line, 3, point, hit);
        if (hit && *hit) break;
    }
    if (mode == k3DDraw) EndWidePen(area);
    RestoreChartPen(area, &saved);
}

// Title blocks keep their rectangle and text style at the same offsets as label blocks, so the
// label constants serve for both.
Rect TitleRect(Handle chart, int16_t title) { return RectAt(TitleBlock(chart, title) + kAxisLabelRect); }

// The title measured, then placed beside its edge and its labels.
Rect PlaceTitle3D(ChartArea* area, int16_t title, Handle chart) {
    uint8_t* block = TitleBlock(chart, title);
    const Rect none{0, 0, 0, 0};
    // DrawTitle3D takes its reference from the stored rectangle, so a provisional one goes in
    // first. Just the size of the result is used.
    PutRectAt(block + kAxisLabelRect, Rect{0, 0, 100, 100});
    const Rect measured = DrawTitle3D(area, false, title, chart);
    // A hidden or empty title measures as empty and gets an empty rectangle, which a later hit
    // test cannot match.
    if (TbxEmptyRect(&measured)) {
        PutRectAt(block + kAxisLabelRect, none);
        return none;
    }
    const int16_t w = int16_t(measured.right - measured.left), h = int16_t(measured.bottom - measured.top);
    const Projection3D p = ChartProjection(chart);
    const Point ftl = CornerPoint3D(p, kFTL), fbl = CornerPoint3D(p, kFBL), fbr = CornerPoint3D(p, kFBR),
                bbr = CornerPoint3D(p, kBBR);
    Rect r;
    if (title == 0) {
        // The label rectangles must be up to date here. Category labels ending at 210 put the
        // title's top at 214; with the labels hidden it starts at the lower of the two front
        // corners.
        const Rect labels = RectAt(LabelBlock(chart, 0) + kAxisLabelRect);
        const int16_t top = TbxEmptyRect(&labels) ? std::max(fbl.v, fbr.v) : int16_t(labels.bottom + 4);
        const int16_t left = int16_t((fbl.h + fbr.h) / 2 - w / 2);
        r = Rect{top, left, int16_t(top + h), int16_t(left + w)};
    } else if (title == 1) {
        const Rect labels = RectAt(LabelBlock(chart, 1) + kAxisLabelRect);
        // The value title ends 4 pixels left of its labels, or of the front left edge when they
        // are hidden, and is centred on that edge's height.
        const int16_t right = TbxEmptyRect(&labels) ? int16_t(std::min(ftl.h, fbl.h) - 4) : int16_t(labels.left - 4);
        const int16_t top = int16_t((ftl.v + fbl.v) / 2 - h / 2);
        r = Rect{top, int16_t(right - w), int16_t(top + h), right};
    } else {
        const Rect labels = RectAt(LabelBlock(chart, 2) + kAxisLabelRect);
        // The series title starts 4 pixels right of its labels, or of the floor's right edge,
        // level with the middle of that edge.
        const int16_t left = TbxEmptyRect(&labels) ? int16_t(std::max(fbr.h, bbr.h) + 4) : int16_t(labels.right + 4);
        const int16_t top = int16_t((fbr.v + bbr.v) / 2 - h / 2);
        r = Rect{top, left, int16_t(top + h), int16_t(left + w)};
    }
    PutRectAt(block + kAxisLabelRect, r);
    return r;
}

bool LabelsShown(Handle chart, int16_t axis) { return LabelBlock(chart, axis)[kAxisLabelPosition] != 0; }

} // namespace

// Returns a copy; a change takes effect just when it is written back, as MoveProjection3D does.
Projection3D ChartProjection(Handle chart) {
    Projection3D p;
    std::memcpy(&p, ChartBytes(chart) + kChProjection, sizeof p);
    return p;
}

void MoveProjection3D(Handle chart, int16_t dh, int16_t dv) {
    // Moves a finished projection without working it out again; angles and scale stay as they are.
    // The shift goes through an unsigned type so that negative distances are well defined.
    Projection3D p = ChartProjection(chart);
    const Fixed h = Fixed(uint32_t(int32_t(dh)) << 16), v = Fixed(uint32_t(int32_t(dv)) << 16);
    p.centreH += h, p.cx += h, p.left += h, p.right += h;
    // Heights count upward, yet dv is added to them as well. The mirror line moves too, so the
    // screen row 2c - y becomes 2(c + v) - (y + v), which is v lower, as wanted.
    p.centreV += v, p.cy += v, p.top += v, p.bottom += v;
    for (auto& corner : p.corners) corner[0] += v, corner[1] += h;
    std::memcpy(ChartBytes(chart) + kChProjection, &p, sizeof p);
}

void RotatePoint3D(ChartArea*, const Point3D& point, Point3D* out, const Projection3D& p) {
    Point3D r = point;
    // Turns the point about the vertical line through the box's centre first and then tilts it.
    // The tilt uses the z already turned, so the steps cannot change places.
    if (p.rotation != 0) {
        const Fixed dx = point.x - p.cx, dz = point.z - p.cz;
        r.x = p.cx + TbxFracMul(dx, p.cosRotation) - TbxFracMul(dz, p.sinRotation);
        r.z = p.cz + TbxFracMul(dz, p.cosRotation) + TbxFracMul(dx, p.sinRotation);
    }
    // The tilted depth is not worked out: z in the result holds the turn alone, and the scaling
    // that follows uses just x and y.
    if (p.elevation != 0) r.y = p.cy + TbxFracMul(point.y - p.cy, p.cosElevation) - TbxFracMul(r.z - p.cz, p.sinElevation);
    *out = r;
}

void ScalePoint3D(ChartArea*, const Point3D& rotated, Fixed out[2], const Projection3D& p) {
    // Scales about the centre with one factor and no regard to depth. Parallel edges therefore
    // stay parallel, and Along may divide an edge into equal steps.
    out[0] = p.cy + TbxFixMul(rotated.y - p.cy, p.k);
    out[1] = p.cx + TbxFixMul(rotated.x - p.cx, p.k);
}

void ToScreenPoint3D(ChartArea*, const Fixed vh[2], Point* out, const Projection3D& p) {
    out->h = Round16(vh[1]);
    // Heights grow upward while screen rows grow downward, so the row is mirrored about the
    // centre: with a centre of 100, a height of 130 lands on row 70. Twice the centre may pass 32
    // bits, hence the wider type.
    out->v = Round16(Fixed(int64_t(2) * p.centreV - vh[0]));
}

void ProjectPoint3D(ChartArea* area, const Point3D& point, Point* out, const Projection3D& p) {
    Point3D rotated;
    RotatePoint3D(area, point, &rotated, p);
    Fixed vh[2];
    ScalePoint3D(area, rotated, vh, p);
    ToScreenPoint3D(area, vh, out, p);
}

void ProjectPoints3D(ChartArea* area, int16_t n, const Point3D* points, Point* out, const Projection3D& p) {
    for (int16_t i = 0; i < n; i++) ProjectPoint3D(area, points[i], &out[i], p);
}

// Reads the corner stored at layout, already turned and scaled, so just the mirroring and rounding
// remain.
Point CornerPoint3D(const Projection3D& p, int16_t corner) { return Screen(p, p.corners[corner]); }

void LayoutBox3D(ChartArea* area, Handle chart) {
    const Rect plot = Plot(chart);
    // The box stays one pixel inside the plot on each side.
    const Fixed L = Fixed(uint32_t(plot.left + 1) << 16), R = Fixed(uint32_t(plot.right - 1) << 16);
    const Fixed T = Fixed(uint32_t(plot.top + 1) << 16), B = Fixed(uint32_t(plot.bottom - 1) << 16);
    // The box is as deep as the larger of its width and height.
    const Fixed W = R - L, H = B - T, D = std::max(W, H);
    Projection3D p{};
    // The record's angles turn the opposite way to the formulas in RotatePoint3D, so both are
    // negated. Sine and cosine take radians, hence the division.
    p.rotation = -ChartGet<Fixed>(chart, kChViewAngle1);
    p.elevation = -ChartGet<Fixed>(chart, kChViewAngle2);
    p.sinRotation = TbxFracSin(TbxFixDiv(p.rotation, k3DDegreesPerRadian));
    p.cosRotation = TbxFracCos(TbxFixDiv(p.rotation, k3DDegreesPerRadian));
    p.sinElevation = TbxFracSin(TbxFixDiv(p.elevation, k3DDegreesPerRadian));
    p.cosElevation = TbxFracCos(TbxFixDiv(p.elevation, k3DDegreesPerRadian));
    p.cx = Fixed((int64_t(L) + R) / 2);
    p.cy = Fixed((int64_t(T) + B) / 2);
    p.cz = D / 2;
    // The far side is the near side plus the full size, so an odd size loses nothing in halving.
    // Here bottom is the smaller number, because heights count upward until ToScreenPoint3D
    // mirrors them.
    p.left = p.cx - W / 2;
    p.right = p.left + W;
    p.bottom = p.cy - H / 2;
    p.top = p.bottom + H;
    p.front = 0;
    p.back = D;
    // The order of these points is the index order of the stored corners, which kFTL, kFBL and the
    // others select.
    const Point3D box[8] = {{p.left, p.top, 0},  {p.left, p.bottom, 0},  {p.right, p.bottom, 0},  {p.right, p.top, 0},
                            {p.left, p.top, D},  {p.left, p.bottom, D},  {p.right, p.bottom, D},  {p.right, p.top, D}};
    Point3D rotated[8];
    Fixed xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    for (int i = 0; i < 8; i++) {
        RotatePoint3D(area, box[i], &rotated[i], p);
        xlo = i ? std::min(xlo, rotated[i].x) : rotated[i].x;
        xhi = i ? std::max(xhi, rotated[i].x) : rotated[i].x;
        ylo = i ? std::min(ylo, rotated[i].y) : rotated[i].y;
        yhi = i ? std::max(yhi, rotated[i].y) : rotated[i].y;
    }
    // The smaller factor makes the turned box fit both ways. For a width of 300 against an extent
    // of 400 it is 0.75, for a height of 200 against 250 it is 0.8, so 0.75 is used. An extent of
    // zero counts as factor 1.
    const Fixed kx = xhi > xlo ? TbxFixDiv(W, xhi - xlo) : kFixedOne;
    const Fixed ky = yhi > ylo ? TbxFixDiv(H, yhi - ylo) : kFixedOne;
    p.k = std::min(kx, ky);
    p.centreH = p.cx;
    p.centreV = p.cy;
    for (int i = 0; i < 8; i++) ScalePoint3D(area, rotated[i], p.corners[i], p);
    std::memcpy(ChartBytes(chart) + kChProjection, &p, sizeof p);
}

void Relayout3D(ChartArea* area, int16_t width, int16_t height, Handle chart) {
    // The plot starts again at the origin, so any earlier offset of the chart is lost. Rect takes
    // top, left, bottom, right, which puts height before width.
    ChartPut<Rect>(chart, kChPlot, Rect{0, 0, height, width});
    std::memset(ChartBytes(chart) + kChProjection, 0, sizeof(Projection3D));
    LayoutBox3D(area, chart);
    const Projection3D p = ChartProjection(chart);
    // The value axis is as long as the front left edge looks after the tilt. A flat view could
    // make it 0, so at least 1 pixel is passed on.
    const int16_t length = int16_t(std::max<int32_t>(1, Round16(p.corners[kFTL][0] - p.corners[kFBL][0])));
    ScaleValueAxis(area, ValueLabels3D, nullptr, length, 16, chart, nullptr);
    // Comes after the scaling, because the value labels measured there depend on the axis range
    // and unit.
    LayoutParts3D(area, chart);
    ChartBytes(chart)[kChRedraw] = 1;
}

void RelayoutAtCurrentSize(ChartArea* area, Handle chart) {
    const Rect p = Plot(chart);
    Relayout3D(area, int16_t(p.right - p.left), int16_t(p.bottom - p.top), chart);
}

void LayoutParts3D(ChartArea* area, Handle chart) {
    uint8_t* b = ChartBytes(chart);
    // Starts from the plot and grows with each part; the result becomes the chart's bounds, to
    // which Draw3DChart clips.
    Rect all = Plot(chart);
    Rect r{0, 0, 0, 0};
    const int16_t categoryFrequency = CategoryLabels3D(area, k3DMeasure, nullptr, Point{}, &r, chart);
    // A frequency set by hand is left alone. The measured one is at most 255 and fits the byte.
    if (ChartBytes(chart)[kChAutoCategoryFrequency]) ChartBytes(chart)[kChCategoryFrequency] = uint8_t(categoryFrequency);
    Unite(&all, r);
    r = Rect{0, 0, 0, 0};
    bool overlap = false;
    ValueLabels3D(area, false, &overlap, &r, chart);
    // ValueLabels3D returns at once when the labels are hidden and leaves the old rectangle in
    // place. At this point r is still empty, so storing it clears that rectangle.
    if (!LabelsShown(chart, 1)) PutRectAt(LabelBlock(chart, 1) + kAxisLabelRect, r);
    Unite(&all, r);
    r = Rect{0, 0, 0, 0};
    const int16_t seriesFrequency = SeriesLabels3D(area, k3DMeasure, nullptr, Point{}, &r, chart);
    if (ChartBytes(chart)[kChAutoSeriesFrequency]) ChartBytes(chart)[kChSeriesFrequency] = uint8_t(seriesFrequency);
    Unite(&all, r);
    // Titles follow the labels because PlaceTitle3D sets them against the label rectangles stored
    // just before.
    for (int16_t title = 0; title < 3; title++) Unite(&all, PlaceTitle3D(area, title, chart));
    b = ChartBytes(chart);
    if (b[kChLegendShown]) {
        // The legend is measured before it is placed beside the parts united so far. Its frame's
        // pen width is then added, so that the clip does not cut the outline.
        DrawOrMeasureLegend(area, false, chart);
        PlaceLegend(area, &all, chart);
        const Rect legend = LegendRect(chart);
        Rect grown;
        InflateByFramePen(area, &legend, &grown, ChartBytes(chart) + kChLegendFrame);
        Unite(&all, grown);
    }
    ChartPut<Rect>(chart, kChBounds, all);
}

void FitChart3D(ChartArea* area, Handle chart) {
    const Rect frame = ChartGet<Rect>(chart, kChFrame), bounds = ChartGet<Rect>(chart, kChBounds);
    // An empty frame asks for no particular size.
    if (TbxEmptyRect(&frame)) return;
    const int16_t fw = int16_t(frame.right - frame.left), fh = int16_t(frame.bottom - frame.top);
    const int16_t bw = int16_t(bounds.right - bounds.left), bh = int16_t(bounds.bottom - bounds.top);
    if (fw == bw && fh == bh) return;
    const Rect p = Plot(chart);
    // Gathers the plot with its labels and titles to learn how much room they take beyond the plot
    // itself.
    Rect u = p;
    if (LabelsShown(chart, 1)) Unite(&u, RectAt(LabelBlock(chart, 1) + kAxisLabelRect));
    // Grows just the sides named, so a long category title that overhangs sideways does not add to
    // the width.
    const auto extend = [&](const Rect& r, bool down, bool right, bool left) {
        if (TbxEmptyRect(&r)) return;
        if (down) u.bottom = std::max(u.bottom, r.bottom);
        if (right) u.right = std::max(u.right, r.right);
        if (left) u.left = std::min(u.left, r.left);
    };
    if (LabelsShown(chart, 0)) extend(RectAt(LabelBlock(chart, 0) + kAxisLabelRect), true, false, false);
    extend(TitleRect(chart, 0), true, false, false);
    if (LabelsShown(chart, 2)) extend(RectAt(LabelBlock(chart, 2) + kAxisLabelRect), false, true, false);
    extend(TitleRect(chart, 2), false, true, false);
    extend(TitleRect(chart, 1), false, false, true);
    // With a plot 200 wide and 260 with its parts, the margin is 60, and a frame of 400 leaves 340
    // for the new plot.
    int16_t marginW = int16_t((u.right - u.left) - (p.right - p.left));
    int16_t marginH = int16_t((u.bottom - u.top) - (p.bottom - p.top));
    if (ChartBytes(chart)[kChLegendShown]) {
        int16_t roomH, roomV;
        LegendRoom(area, &roomH, &roomV, chart);
        marginW = int16_t(marginW + roomH);
        marginH = int16_t(marginH + roomV);
    }
    // A direction that already matches the frame keeps its size, and the plot does not go below 10
    // pixels. The margins come from the old layout and are not measured again for the new size.
    const int16_t w = fw == bw ? int16_t(p.right - p.left) : int16_t(std::max(10, fw - marginW));
    const int16_t h = fh == bh ? int16_t(p.bottom - p.top) : int16_t(std::max(10, fh - marginH));
    if (w != p.right - p.left || h != p.bottom - p.top) Relayout3D(area, w, h, chart);
}

// Returns the label frequency, which is of use just after measuring.
int16_t CategoryLabels3D(ChartArea* area, int16_t mode, bool* hit, Point point, Rect* out, Handle chart) {
    return LabelRow(area, 0, mode, hit, point, out, chart);
}

int16_t SeriesLabels3D(ChartArea* area, int16_t mode, bool* hit, Point point, Rect* out, Handle chart) {
    return LabelRow(area, 2, mode, hit, point, out, chart);
}

void ValueLabels3D(ChartArea* area, bool draw, bool* overlap, Rect* out, Handle chart) {
    uint8_t* block = LabelBlock(chart, 1);
    if (block[kAxisLabelPosition] == 0) return;
    const Projection3D p = ChartProjection(chart);
    SetChartTextStyle(block + kAxisLabelStyle);
    const int16_t lineHeight = LineHeight();
    // Labels end 5 pixels left of the front left edge.
    const int16_t x = int16_t(Round16(p.corners[kFBL][1]) - 5);
    const bool automatic = ChartBytes(chart)[kChAutoMinimum + 3] != 0;
    Rect all{0, 0, 0, 0}, previous{0, 0, 0, 0};
    EachAxisValue(chart, true, [&](double v) {
        // The height is the floor corner plus the value's rise, mirrored about the centre as in
        // ToScreenPoint3D.
        const int16_t at = Round16(Fixed(int64_t(2) * p.centreV - (int64_t(p.corners[kFBL][0]) + Rise(chart, v))));
        uint8_t text[256];
        if (!FormattedText(area, block, AxisValue(chart, v), text) || text[0] == 0) return true;
        const Rect reference{at, x, at, x};
        const Rect r = DrawAxisLabelText(area, draw, block, &reference, 1000, nullptr, &at, lineHeight, text + 1, text[0]);
        Unite(&all, r);
        Rect meet;
        // Comparing neighbours is enough, since the values climb steadily along one edge.
        if (!TbxEmptyRect(&previous) && TbxSectRect(&previous, &r, &meet)) {
            if (overlap) *overlap = true;
            // With this flag set the run ends at the first collision, and the remaining labels are
            // neither drawn nor measured.
            if (automatic) return false;
        }
        previous = r;
        return true;
    });
    // The stored rectangle changes just when the caller asks for the extent, so drawing leaves the
    // layout as it was.
    if (out) {
        Unite(out, all);
        PutRectAt(block + kAxisLabelRect, all);
    }
}

void ValueGrid3D(ChartArea* area, int16_t mode, Point point, bool* hit, int16_t index, Handle chart) {
    // Index 0 stands for the minor grid; the callers here pass 1 for the major one.
    const bool minor = index == 0;
    if (!GridShown(chart, 1, minor, mode)) return;
    const Projection3D p = ChartProjection(chart);
    ChartPenState saved;
    SaveChartPen(&saved);
    if (mode == k3DDraw) PenFor(area, chart, 1, minor);
    EachAxisValue(chart, !minor, [&](double v) {
        const Fixed d = Rise(chart, v);
        Point line[3];
        // Each line follows the left wall and then the back wall at the value's height. Turning
        // and tilting keep upright edges upright, so the rise alters v and leaves h alone.
        const int16_t corners[3] = {kFBL, kBBL, kBBR};
        for (int k = 0; k < 3; k++) {
            line[k].h = Round16(p.corners[corners[k]][1]);
            line[k].v = Round16(Fixed(int64_t(2) * p.centreV - p.corners[corners[k]][0] - d));
        }
        GridLine(area, mode, line, 3, point, hit);
        return !(hit && *hit);
    });
    if (mode == k3DDraw) EndWidePen(area);
    RestoreChartPen(area, &saved);
}

void CategoryGrid3D(ChartArea* area, int16_t mode, Point point, bool* hit, Handle chart) {
    // Five categories on tick marks make 4 bands and 5 lines; in bands of their own they make 5
    // and 6.
    const int32_t n = Bands(SeriesEntryCount(ChartHandleAt(chart, kChCategories)), ChartBytes(chart)[kChCategoriesOnTicks3D] != 0);
    // Each line runs across the floor from front to back and then up the back wall.
    static const int16_t edges[3][2] = {{kFBL, kFBR}, {kBBL, kBBR}, {kBTL, kBTR}};
    EdgeGrid(area, mode, point, hit, chart, 0, n, edges);
}

void SeriesGrid3D(ChartArea* area, int16_t mode, Point point, bool* hit, Handle chart) {
    const int32_t n = Bands(SeriesEntryCount(ChartHandleAt(chart, kChSeriesNames)), ChartBytes(chart)[kChSeriesOnTicks3D] != 0);
    // Each line runs across the floor from right to left and then up the left wall.
    static const int16_t edges[3][2] = {{kFBR, kBBR}, {kFBL, kBBL}, {kFTL, kBTL}};
    EdgeGrid(area, mode, point, hit, chart, 2, n, edges);
}

void WallCorners3D(ChartArea*, Point* corners, int16_t wall, const Projection3D& p) {
    // Wall 0 is the back, 1 the left side and 2 the floor. Selected parts number the same walls
    // from 1.
    static const int16_t walls[3][4] = {{kBBL, kBTL, kBTR, kBBR}, {kFTL, kBTL, kBBL, kFBL}, {kFBL, kBBL, kBBR, kFBR}};
    for (int k = 0; k < 4; k++) corners[k] = CornerPoint3D(p, walls[wall][k]);
}

void DrawWall3D(ChartArea* area, int16_t wall, Handle chart) {
    Point corners[5];
    WallCorners3D(area, corners, wall, ChartProjection(chart));
    corners[4] = corners[0];
    const uint8_t* pen = Wall(chart, wall);
    // A wall's record holds the pen first and the fill straight after it.
    const uint8_t* fill = pen + kPenSpecSize;
    ChartPenState saved;
    SaveChartPen(&saved);
    if (fill[kPaintMode] != 0) {
        SetChartFill(area, fill);
        TbxPaintPoly(corners, 5);
    }
    if (pen[kPaintMode] != 0) {
        SetChartLineStyle(area, pen);
        // Takes the four open corners, as FramePolygon3D closes the outline itself; the fifth
        // point is for the fill.
        FramePolygon3D(area, 4, corners);
        EndWidePen(area);
    }
    RestoreChartPen(area, &saved);
}

Rect DrawTitle3D(ChartArea* area, bool draw, int16_t title, Handle chart) {
    const uint8_t* block = TitleBlock(chart, title);
    const Rect none{0, 0, 0, 0};
    // A title that is switched off or has no text returns an empty rectangle, which PlaceTitle3D
    // takes as nothing to place.
    if (block[0] == 0) return none;
    Handle text;
    std::memcpy(&text, block + kAxisTitleText, 4);
    if (!text || TbxGetHandleSize(text) <= 0) return none;
    SetChartTextStyle(block + kAxisLabelStyle);
    // The stored rectangle sets the place, so PlaceTitle3D must have run before a title is drawn.
    const Rect reference = RectAt(block + kAxisLabelRect);
    const int16_t cx = int16_t((reference.left + reference.right) / 2);
    const Rect plot = Plot(chart);
    return DrawAxisLabelText(area, draw, block, &reference, int16_t(std::max(10, plot.right - plot.left)), &cx, nullptr,
                             LineHeight(), reinterpret_cast<const uint8_t*>(TbxDeref(text)), TbxGetHandleSize(text));
}

void DrawPolygonFace3D(ChartArea* area, int16_t n, const Point* points, int16_t entry, Handle fills, Handle lines) {
    if (n < 2) return;
    // The fill needs a closed copy, while the frame below takes the open points. Entries count
    // from 1, and an entry outside a list leaves out just that list's part.
    std::vector<Point> closed(points, points + n);
    closed.push_back(points[0]);
    ChartPenState saved;
    SaveChartPen(&saved);
    if (fills && entry >= 1 && entry <= ChartListCount(fills)) {
        const uint8_t* fill = ChartListEntry(fills, kPaintSpecSize, entry);
        if (fill[kPaintMode] != 0) {
            SetChartFill(area, fill);
            TbxPaintPoly(closed.data(), int16_t(closed.size()));
        }
    }
    if (lines && entry >= 1 && entry <= ChartListCount(lines)) {
        const uint8_t* pen = ChartListEntry(lines, kPenSpecSize, entry);
        if (pen[kPaintMode] != 0) {
            SetChartLineStyle(area, pen);
            FramePolygon3D(area, n, points);
            EndWidePen(area);
        }
    }
    RestoreChartPen(area, &saved);
}

// The caller sets the line style beforehand and calls EndWidePen afterwards.
void FramePolygon3D(ChartArea* area, int16_t n, const Point* points) {
    if (n <= 0) return;
    MoveToCentered(area, points[0].h, points[0].v);
    for (int16_t i = 1; i < n; i++) LineToCentered(area, points[i].h, points[i].v);
    LineToCentered(area, points[0].h, points[0].v);
}

void Draw3DChart(ChartArea* area, Data3DOperation data, Handle chart) {
    // Clip, text and pen are saved here and put back at the end, so the caller's drawing state
    // survives.
    Handle clip;
    SaveClipRegion(&clip);
    TextState text;
    SaveTextState(&text);
    ChartPenState pen;
    SaveChartPen(&pen);
    TbxPenNormal();
    SetChartForeBlack();
    ClipTo(ChartGet<Rect>(chart, kChBounds));
    // Drawn from back to front: the walls first so their fills do not hide the grids, then grids
    // and labels, then the data over them, and the legend last.
    for (int16_t wall = 0; wall < 3; wall++) DrawWall3D(area, wall, chart);
    SeriesGrid3D(area, k3DDraw, Point{}, nullptr, chart);
    CategoryGrid3D(area, k3DDraw, Point{}, nullptr, chart);
    ValueGrid3D(area, k3DDraw, Point{}, nullptr, 0, chart);
    ValueGrid3D(area, k3DDraw, Point{}, nullptr, 1, chart);
    RGBColor fore;
    TbxGetForeColor(&fore);
    CategoryLabels3D(area, k3DDraw, nullptr, Point{}, nullptr, chart);
    ValueLabels3D(area, true, nullptr, nullptr, chart);
    SeriesLabels3D(area, k3DDraw, nullptr, Point{}, nullptr, chart);
    for (int16_t title = 0; title < 3; title++) DrawTitle3D(area, true, title, chart);
    // Puts back the colour from before the labels, so that their text styles do not tint the data.
    TbxRGBForeColor(&fore);
    data(area, k3DDraw, Point{}, nullptr, chart);
    if (ChartBytes(chart)[kChLegendShown]) DrawOrMeasureLegend(area, true, chart);
    RestoreClipRegion(clip);
    RestoreChartPen(area, &pen);
    RestoreTextState(&text);
}

void DrawPartHandles3D(ChartArea* area, Handle chart) {
    const int32_t selected = ChartGet<int32_t>(chart, kChSelectedPart);
    const int16_t code = PartCode(selected), index = PartIndex(selected);
    switch (code) {
    case kPartPlot:
        // Walls are numbered from 1 here; any other index gets no handles.
        if (index >= 1 && index <= 3) {
            Point corners[4];
            WallCorners3D(area, corners, int16_t(index - 1), ChartProjection(chart));
            for (const Point& c : corners) PaintPartMark(c.h, c.v);
        }
        break;
    case kPartLegend: DrawLegendHandles(area, chart); break;
    case kPartAxisLabels:
        if (index == 0) CategoryLabels3D(area, k3DHandles, nullptr, Point{}, nullptr, chart);
        else if (index == 2) SeriesLabels3D(area, k3DHandles, nullptr, Point{}, nullptr, chart);
        else if (index == 1) {
            // Value labels have no handles mode, so the rectangle stored at layout is marked as a
            // whole.
            const Rect r = RectAt(LabelBlock(chart, 1) + kAxisLabelRect);
            MarkRectangle(&r);
        }
        break;
    case kPartAxisTitle:
        if (index >= 0 && index <= 2) {
            const Rect r = TitleRect(chart, index);
            MarkRectangle(&r);
        }
        break;
    case kPartMajorGrid:
        if (index == 0) CategoryGrid3D(area, k3DHandles, Point{}, nullptr, chart);
        else if (index == 1) ValueGrid3D(area, k3DHandles, Point{}, nullptr, 1, chart);
        else if (index == 2) SeriesGrid3D(area, k3DHandles, Point{}, nullptr, chart);
        break;
    case kPartMinorGrid:
        if (index == 1) ValueGrid3D(area, k3DHandles, Point{}, nullptr, 0, chart);
        break;
    default: break;
    }
}

int32_t HitTest3D(ChartArea* area, Data3DOperation data, Point point, Handle chart) {
    // The first match wins, roughly from front to back: legend, titles and labels, then the data,
    // and the grids and walls behind it. A grid line under a data shape is thus found just where
    // the shape does not cover it.
    if (ChartBytes(chart)[kChLegendShown] && PointInLegend(area, point, chart)) return MakePart(kPartLegend, 0);
    for (int16_t title = 0; title < 3; title++) {
        const Rect r = TitleRect(chart, title);
        if (TbxPtInRect(point, &r)) return MakePart(kPartAxisTitle, title);
    }
    // One flag serves all the tests, since each leaves it false on a miss and a hit returns at
    // once.
    bool hit = false;
    CategoryLabels3D(area, k3DHitTest, &hit, point, nullptr, chart);
    if (hit) return MakePart(kPartAxisLabels, 0);
    if (LabelsShown(chart, 1)) {
        const Rect values = RectAt(LabelBlock(chart, 1) + kAxisLabelRect);
        if (TbxPtInRect(point, &values)) return MakePart(kPartAxisLabels, 1);
    }
    SeriesLabels3D(area, k3DHitTest, &hit, point, nullptr, chart);
    if (hit) return MakePart(kPartAxisLabels, 2);
    // The callback answers with a part of its own, or 0 to let the search go on.
    if (const int32_t found = data(area, k3DHitTest, point, nullptr, chart)) return found;
    CategoryGrid3D(area, k3DHitTest, point, &hit, chart);
    if (hit) return MakePart(kPartMajorGrid, 0);
    SeriesGrid3D(area, k3DHitTest, point, &hit, chart);
    if (hit) return MakePart(kPartMajorGrid, 2);
    ValueGrid3D(area, k3DHitTest, point, &hit, 1, chart);
    if (hit) return MakePart(kPartMajorGrid, 1);
    ValueGrid3D(area, k3DHitTest, point, &hit, 0, chart);
    if (hit) return MakePart(kPartMinorGrid, 1);
    const Projection3D p = ChartProjection(chart);
    for (int16_t wall = 0; wall < 3; wall++) {
        Point corners[4];
        WallCorners3D(area, corners, wall, p);
        const uint8_t* pen = Wall(chart, wall);
        const uint8_t* fill = pen + kPenSpecSize;
        // The inside of a wall counts just when it is filled, and its edges just when the pen is
        // visible. An unfilled wall can therefore still be picked by its outline.
        bool on = fill[kPaintMode] != 0 && PointInPolygon(point, corners, 4);
        for (int k = 0; k < 4 && !on && pen[kPaintMode] != 0; k++) on = PointOnSegment(point, corners[k], corners[(k + 1) % 4]);
        if (on) return MakePart(kPartPlot, int16_t(wall + 1));
    }
    return 0;
}

Fixed ValueHeight3D(Handle chart, double value) {
    // Gives the height in the box before turning, so the result still has to be projected. With an
    // axis from 0 to 100 and a box from 50 to 250, the value 25 stands at 100.
    const Projection3D p = ChartProjection(chart);
    const double lo = ChartReal(chart, kChAxisMinimum), hi = ChartReal(chart, kChAxisMaximum);
    // A value at or below the minimum, a NaN or an axis with no range ends on the floor.
    if (!(value > lo) || !(hi > lo)) return p.bottom;
    const double height = double(p.top) - p.bottom;
    const double y = p.bottom + (value - lo) * (height / (hi - lo));
    // A value beyond the maximum may rise above the box by at most one box height: in the same box
    // 150 reaches 350, and 500 stops at 450.
    return Fixed(std::min(y, double(p.top) + height));
}
