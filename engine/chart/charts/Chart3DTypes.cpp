/*
 * Draws, hit-tests and answers messages for the chart types 100 to 105. Each type is one constant
 * row holding its data size, option offsets, dialog fields and data function, and the handlers at
 * the end pass their row to a common message switch. A data function turns the record's values
 * into a list of faces ordered from the farthest series to the nearest, and one routine then draws
 * that list, marks the selected part or looks for a hit. Fills and lines sit in flat lists, one
 * group of series after another, so drawing, part addressing and list building must all number
 * entries the same way. The record has to be initialised before other messages, since that grows
 * it to hold the type's own data.
 */
#include "engine/chart/charts/Chart3DTypes.h"

#include "engine/chart/charts/Chart3D.h"
#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartScaling.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// --- What tells the types apart ---

enum class Field : uint8_t { Flag, Percent, Shape };
// One stored option: its byte offset in the chart record, its storage kind and the value a new
// chart starts with. A Flag occupies one byte while Percent and Shape occupy a 16-bit word, so the
// kind also decides how the field is read, written and byte swapped.
struct OptionField {
    int32_t at;
    Field kind;
    int16_t initial;
};
// A dialog variable: a number, a check box, or a pair of radio buttons
// whose first one stands for the value `first`.
struct DialogField {
    const char* name;
    // Null for a number or check box. When it is set, the field is handled as a radio pair and
    // only the first button is read back.
    const char* other;
    int32_t at;
    Field kind;
    // Matters only for radio pairs; the code never looks at it when `other` is null.
    int16_t first;
};

// Everything that differs between the chart types. Adding or reordering options changes the layout
// of the handle exchanged by GetOptions and SetOptions, because both walk `options` in order.
struct Type3D {
    uint8_t type;
    // Bytes of type data held in the record from k3DData on. Saved data must have exactly this
    // length to be accepted.
    int32_t dataSize;
    // Face groups per series in the fill and line lists, so a record with n series names carries k
    // * n entries.
    int16_t k;
    int32_t minimumCategories;
    int16_t minimumSeries;
    bool refusesThinData; // message 3 tests the minimum data
    bool categoriesOnTicks, seriesOnTicks;
    bool tips;
    // The outside face number for groups 0, 1 and 2, used to describe a selected series part.
    // FaceEntries3D maps the same numbers back, so the two must agree.
    uint8_t faceCodes[3];
    std::vector<OptionField> options;
    const char* form;
    int16_t title;
    std::vector<DialogField> dialog;
    // Builds the faces and draws, marks or hit-tests them according to its mode argument.
    Data3DOperation data;
};

// Declared ahead because the rows below store the addresses of these functions.
int32_t ColumnData(ChartArea*, int16_t, Point, uint8_t*, Handle);
int32_t LineData(ChartArea*, int16_t, Point, uint8_t*, Handle);
int32_t AreaData(ChartArea*, int16_t, Point, uint8_t*, Handle);
int32_t SurfaceData(ChartArea*, int16_t, Point, uint8_t*, Handle);
int32_t TriangleData(ChartArea*, int16_t, Point, uint8_t*, Handle);
int32_t SpikeData(ChartArea*, int16_t, Point, uint8_t*, Handle);

// Group 0 is the front face (1), group 1 the top (4) and group 2 the right side (3), which is the
// order the face codes are listed in.
const Type3D kColumn3D{100, 8, 3, 1, 1, false, false, false, true, {1, 4, 3},
                       {{kColumn3DCategoryGap, Field::Flag, 1}, {kColumn3DSeriesGap, Field::Flag, 1},
                        {kColumn3DCategoryValue, Field::Percent, 75}, {kColumn3DSeriesValue, Field::Percent, 75},
                        {kColumn3DTopsOnly, Field::Flag, 0}},
                       "ct_3DColumnOptions", 10,
                       {{"vCatVal", nullptr, kColumn3DCategoryValue, Field::Percent, 0},
                        {"vSerVal", nullptr, kColumn3DSeriesValue, Field::Percent, 0},
                        {"CatGap", "CatWidth", kColumn3DCategoryGap, Field::Flag, 1},
                        {"SerGap", "SerWidth", kColumn3DSeriesGap, Field::Flag, 1},
                        {"vTops", nullptr, kColumn3DTopsOnly, Field::Flag, 0}},
                       ColumnData};
// A ribbon piece joins two neighbouring categories, so one category would give nothing to draw.
// There is a single group, hence the same face code three times.
const Type3D kLine3D{101, 4, 1, 2, 1, true, false, false, false, {4, 4, 4},
                     {{kRibbon3DSeriesGap, Field::Flag, 1}, {kRibbon3DSeriesValue, Field::Percent, 75}},
                     "ct_3DLineOptions", 11,
                     {{"vSerVal", nullptr, kRibbon3DSeriesValue, Field::Percent, 0},
                      {"vSerGap", "vSerWidth", kRibbon3DSeriesGap, Field::Flag, 1}},
                     LineData};
const Type3D kArea3D{102, 4, 3, 2, 1, true, true, false, false, {1, 4, 3},
                     {{kRibbon3DSeriesGap, Field::Flag, 1}, {kRibbon3DSeriesValue, Field::Percent, 75}},
                     "ct_3DAreaOptions", 9,
                     {{"vSerVal", nullptr, kRibbon3DSeriesValue, Field::Percent, 0},
                      {"vSerGap", "vSerWidth", kRibbon3DSeriesGap, Field::Flag, 1}},
                     AreaData};
// A patch spans two categories and two series, so both minimums are 2. Its face codes follow its
// own numbering: top patches, side strips, then the front wall.
const Type3D kSurface3D{103, 2, 3, 2, 2, true, true, true, false, {4, 3, 1},
                        {{kSurface3DTopsOnly, Field::Flag, 1}},
                        "ct_3DSurfaceOptions", 13,
                        {{"vTops", nullptr, kSurface3DTopsOnly, Field::Flag, 0}},
                        SurfaceData};
// Group 0 is the front, group 1 the right slope and group 2 the left slope, or the flat top when
// flipped.
const Type3D kTriangle3D{104, 6, 3, 1, 1, false, false, false, true, {1, 3, 5},
                         {{kTriangle3DFlip, Field::Flag, 0}, {kTriangle3DPlotEmpty, Field::Flag, 0},
                          {kTriangle3DSeriesGap, Field::Flag, 1}, {kTriangle3DSeriesValue, Field::Percent, 75}},
                         "ct_3DTriangleOptions", 14,
                         {{"vSerVal", nullptr, kTriangle3DSeriesValue, Field::Percent, 0},
                          {"vSerGap", "vSerWidth", kTriangle3DSeriesGap, Field::Flag, 1},
                          {"vFlip", nullptr, kTriangle3DFlip, Field::Flag, 0},
                          {"vPlot", nullptr, kTriangle3DPlotEmpty, Field::Flag, 0}},
                         TriangleData};
const Type3D kSpike3D{105, 2, 1, 1, 1, false, false, false, true, {1, 1, 1},
                      {{kSpike3DShape, Field::Shape, 0}},
                      "ct_3DSpikeOptions", 12,
                      {{"vOval", "vSquare", kSpike3DShape, Field::Shape, 0}},
                      SpikeData};

// Gives null for a type outside 100 to 105, which the two exported lookups turn into zero.
const Type3D* TypeOf(uint8_t type) {
    switch (type) {
    case 100: return &kColumn3D;
    case 101: return &kLine3D;
    case 102: return &kArea3D;
    case 103: return &kSurface3D;
    case 104: return &kTriangle3D;
    case 105: return &kSpike3D;
    default: return nullptr;
    }
}

int16_t SeriesTotal(Handle r) { return SeriesCount(ChartHandleAt(r, kChSeriesList)); }
int32_t Categories(Handle r) { return SeriesEntryCount(ChartHandleAt(r, kChCategories)); }
// Capped at 32767 before narrowing, so a larger count cannot wrap to a negative number.
int16_t Names(Handle r) { return int16_t(std::min<int32_t>(SeriesEntryCount(ChartHandleAt(r, kChSeriesNames)), 32767)); }

int16_t FieldValue(Handle r, const OptionField& f) {
    return f.kind == Field::Flag ? int16_t(ChartBytes(r)[f.at]) : ChartGet<int16_t>(r, f.at);
}
// Stores any nonzero flag as 1, while words are stored as given; range checks belong to the
// callers.
void SetField(Handle r, int32_t at, Field kind, int16_t v) {
    if (kind == Field::Flag) ChartBytes(r)[at] = v != 0;
    else ChartPut<int16_t>(r, at, v);
}

// --- Faces: each type lists its faces in drawing order; the hit test
// runs the list backwards, which is the order it must test in ---

enum class FaceKind : uint8_t { Polygon, Stem, Oval };
// One flat piece in box coordinates. `entry` is the 1-based index into the fill and line lists and
// also the part index reported by a hit; category and series are 1-based and go to the tip.
struct Face3D {
    FaceKind kind;
    std::vector<Point3D> points;
    int16_t entry, category, series;
    bool hittable;
};

// Order of adding is order of painting, so a data function must add hidden faces before those that
// cover them.
struct FaceList {
    std::vector<Face3D> faces;
    void Add(FaceKind kind, std::vector<Point3D> points, int16_t entry, int16_t category, int16_t series,
             bool hittable = true) {
        faces.push_back(Face3D{kind, std::move(points), entry, category, series, hittable});
    }
};

// Reads the first point before looping, so the list must not be empty.
Rect BoundsOf(const std::vector<Point>& points) {
    Rect r{points[0].v, points[0].h, points[0].v, points[0].h};
    for (const Point& p : points) {
        r.top = std::min(r.top, p.v), r.bottom = std::max(r.bottom, p.v);
        r.left = std::min(r.left, p.h), r.right = std::max(r.right, p.h);
    }
    return r;
}

// The oval through the middles of the projected square's sides, a pixel
// larger to the bottom and right.
Rect MarkerOval(const std::vector<Point>& square) {
    std::vector<Point> middles;
    for (size_t i = 0; i < square.size(); i++) {
        const Point& a = square[i];
        // The modulo joins the last corner back to the first, closing the outline.
        const Point& b = square[(i + 1) % square.size()];
        middles.push_back(Point{int16_t((a.v + b.v) / 2), int16_t((a.h + b.h) / 2)});
    }
    // For a square with corners (0,0), (0,10), (10,10) and (10,0) the middles span 0 to 10 both
    // ways, and the added pixel makes right and bottom 11.
    Rect r = BoundsOf(middles);
    r.right++, r.bottom++;
    return r;
}

// Finishes every mode for a face list. A hit test returns the packed part of the topmost face
// under the point, or 0; drawing and marking return 0 as well.
int32_t RunFaces(ChartArea* area, int16_t mode, Point point, uint8_t* tip, Handle r, const FaceList& list) {
    const Projection3D p = ChartProjection(r);
    const Handle fills = ChartHandleAt(r, kChSeriesFills), lines = ChartHandleAt(r, kChSeriesLines);
    const int16_t selected = PartIndex(ChartGet<int32_t>(r, kChSelectedPart));
    const auto project = [&](const Face3D& face) {
        std::vector<Point> screen(face.points.size());
        ProjectPoints3D(area, int16_t(face.points.size()), face.points.data(), screen.data(), p);
        return screen;
    };
    if (mode == k3DHitTest) {
        for (auto it = list.faces.rbegin(); it != list.faces.rend(); ++it) {
            // Stems are passed over here on both counts: they are added as not hittable and have
            // only two points. A marker oval is tested by its whole projected square.
            if (!it->hittable || it->points.size() < 3) continue;
            const std::vector<Point> screen = project(*it);
            if (!PointInPolygon(point, screen.data(), screen.size())) continue;
            // The tip block is filled only on a hit: category at byte 4, series at byte 6 and the
            // face's screen bounds from byte 8. Bytes 0 to 3 hold the caller's point and stay as
            // they are.
            if (tip) {
                const Rect box = BoundsOf(screen);
                std::memcpy(tip + 4, &it->category, 2);
                std::memcpy(tip + 6, &it->series, 2);
                std::memcpy(tip + 8, &box, sizeof box);
            }
            return MakePart(kPartSeries, it->entry);
        }
        return 0;
    }
    // Used for stems alone, which therefore do not follow the series' own line style.
    uint8_t thin[kPenSpecSize];
    DefaultLineStyle(thin);
    for (const Face3D& face : list.faces) {
        const std::vector<Point> screen = project(face);
        if (mode == k3DHandles) {
            // Marks the corners of each face carrying the selected entry; for an oval these are
            // the corners of its square. Stems share their marker's entry and would otherwise add
            // marks along the line.
            if (face.entry == selected && face.kind != FaceKind::Stem)
                for (const Point& c : screen) PaintPartMark(c.h, c.v);
            continue;
        }
        switch (face.kind) {
        case FaceKind::Polygon: DrawPolygonFace3D(area, int16_t(screen.size()), screen.data(), face.entry, fills, lines); break;
        case FaceKind::Stem: {
            // The pen is saved and restored around each stem so the thin style does not carry over
            // to the faces drawn after it.
            ChartPenState saved;
            SaveChartPen(&saved);
            SetChartLineStyle(area, thin);
            MoveToCentered(area, screen[0].h, screen[0].v);
            LineToCentered(area, screen[1].h, screen[1].v);
            RestoreChartPen(area, &saved);
            break;
        }
        case FaceKind::Oval: {
            const Rect oval = MarkerOval(screen);
            ChartPenState saved;
            SaveChartPen(&saved);
            // The lists are sized by series names but the entry comes from the series count, so
            // the index is checked before the entry is fetched. Without an entry, or with paint
            // mode 0, the oval is left unfilled.
            if (face.entry <= ChartListCount(fills)) {
                const uint8_t* fill = ChartListEntry(fills, kPaintSpecSize, face.entry);
                if (fill[kPaintMode] != 0) {
                    SetChartFill(area, fill);
                    TbxPaintOval(&oval);
                }
            }
            if (face.entry <= ChartListCount(lines)) {
                const uint8_t* pen = ChartListEntry(lines, kPenSpecSize, face.entry);
                // The mode byte is read at the same offset in a pen spec as in a fill spec. The
                // outline is framed after the fill, so it stays visible on top.
                if (pen[kPaintMode] != 0) {
                    SetChartLineStyle(area, pen);
                    TbxFrameOval(&oval);
                }
            }
            RestoreChartPen(area, &saved);
            break;
        }
        }
    }
    return 0;
}

// The box's geometry and the values' heights.
struct Box {
    // y0 is the floor and y1 the top, with y growing upwards. Depth runs from 0 at the front to
    // `depth` at the back; m counts categories and n counts series.
    Fixed x0, x1, y0, y1, depth;
    int32_t m;
    int16_t n;
};

Box BoxOf(Handle r) {
    const Projection3D p = ChartProjection(r);
    return Box{p.left, p.right, p.bottom, p.top, p.back, Categories(r), SeriesTotal(r)};
}

// Takes 1-based category and series numbers and reads through the record's value scale.
double ValueOf(ChartArea* area, Handle r, int32_t c, int16_t s) {
    return GetSeriesValue(area, ChartBytes(r)[kChValueScale], c, SeriesValues(ChartHandleAt(r, kChSeriesList), s));
}

// Drops the fraction and clamps to plus or minus 2.0e9, which stays inside a 32-bit integer, so
// the conversion cannot overflow.
Fixed ToFixed(double v) { return Fixed(std::clamp(std::trunc(v), -2.0e9, 2.0e9)); }

// A width within a band: the band less the gap (value percent of the
// width) in gap mode, else that percentage of the band.
Fixed WithinBand(Fixed band, bool gap, int16_t value) {
    // With a band of 175 and a value of 75, gap mode gives 175 / 1.75 = 100, leaving a gap of 75
    // that is 75 percent of the width. Otherwise the width is 75 percent of 175, cut to 131.
    return gap ? ToFixed(band / (1.0 + value / 100.0)) : ToFixed(double(band) * value / 100.0);
}

// Series s's front and back along the depth: its slot, narrowed by the
// series gap flag and value, centred.
void SeriesSlab(const Box& box, Handle r, int32_t gapAt, int32_t valueAt, int16_t s, Fixed* front, Fixed* back) {
    // With a depth of 300, three series and a gap value of 25, each slot is 100 and each slab 80
    // deep, so series 2 runs from 110 to 190. A series count of zero gives one slot of the full
    // depth and avoids dividing by zero.
    const Fixed slot = box.n > 0 ? box.depth / box.n : box.depth;
    const Fixed depth = WithinBand(slot, ChartBytes(r)[gapAt] != 0, ChartGet<int16_t>(r, valueAt));
    *front = slot * (s - 1) + (slot - depth) / 2;
    *back = *front + depth;
}

// With four series, group 1 of series 2 is entry 6. This matches the lists and FaceEntries3D only
// while the series count equals the number of series names, because those two count names.
int16_t Entry(const Box& box, int16_t group, int16_t s) { return int16_t(group * box.n + s); }

// Makes up to three faces for each column: top, right side and front, in that order, so the front
// is painted last. Returns 0 without drawing when there are no categories or no series.
int32_t ColumnData(ChartArea* area, int16_t mode, Point point, uint8_t* tip, Handle r) {
    const Box box = BoxOf(r);
    if (box.m <= 0 || box.n <= 0) return 0;
    const uint8_t* b = ChartBytes(r);
    const bool tops = b[kColumn3DTopsOnly] != 0;
    const double lo = ChartReal(r, kChAxisMinimum);
    // Columns stand on the axis minimum when the value scale is 2 and on zero otherwise. If zero
    // is not above the minimum, the floor of the box serves as the base line.
    const double base = b[kChValueScale] == 2 ? lo : 0.0;
    const Fixed baseLine = base > lo ? ValueHeight3D(r, base) : box.y0;
    // Whole-number division: any remainder is left over at the right edge of the box.
    const Fixed band = (box.x1 - box.x0) / box.m;
    const Fixed width = WithinBand(band, b[kColumn3DCategoryGap] != 0, ChartGet<int16_t>(r, kColumn3DCategoryValue));
    FaceList list;
    // The highest series number lies deepest, so counting down paints the far series first and
    // lets nearer ones cover them.
    for (int16_t s = box.n; s >= 1; s--) {
        Fixed z0, z1;
        SeriesSlab(box, r, kColumn3DSeriesGap, kColumn3DSeriesValue, s, &z0, &z1);
        for (int32_t c = 1; c <= box.m; c++) {
            const Fixed left = box.x0 + band * (c - 1) + (band - width) / 2, right = left + width;
            const Fixed top = ValueHeight3D(r, ValueOf(area, r, c, s));
            // Sorting the two heights lets a column hang below the base line. With a minimum of
            // -50 and a value of -20, the base line becomes the high edge and the value the low
            // one. In tops-only mode both edges are the value's height.
            const Fixed low = tops ? top : std::min(top, baseLine), high = tops ? top : std::max(top, baseLine);
            const int16_t cat = int16_t(c);
            list.Add(FaceKind::Polygon, {{left, high, z0}, {left, high, z1}, {right, high, z1}, {right, high, z0}},
                     Entry(box, 1, s), cat, s);
            // A column of no height keeps just its flat top face, since its sides would have no
            // area.
            if (tops || low == high) continue;
            list.Add(FaceKind::Polygon, {{right, high, z0}, {right, high, z1}, {right, low, z1}, {right, low, z0}},
                     Entry(box, 2, s), cat, s);
            list.Add(FaceKind::Polygon, {{left, high, z0}, {left, low, z0}, {right, low, z0}, {right, high, z0}},
                     Entry(box, 0, s), cat, s);
        }
    }
    return RunFaces(area, mode, point, tip, r, list);
}

// A segment clipped to the box's height: false when wholly above or below.
bool ClipToHeight(const Box& box, Fixed* xa, Fixed* ya, Fixed* xb, Fixed* yb) {
    if ((*ya > box.y1 && *yb > box.y1) || (*ya < box.y0 && *yb < box.y0)) return false;
    // Slides one end along the segment to the given height. For (0,0) to (100,200) and a level of
    // 150, the far end moves to x = 100 - 25 = 75. The early return guarantees that the ends
    // differ in height whenever this runs, so the division is never by zero.
    const auto move = [&](Fixed* x, Fixed* y, Fixed ox, Fixed oy, Fixed level) {
        *x = Fixed(*x + (double(ox) - *x) * (double(level) - *y) / (double(oy) - *y));
        *y = level;
    };
    // An end already moved still lies on the same line, so the later steps get the same slope from
    // it. A steep segment can be cut at both the top and the floor.
    if (*ya > box.y1) move(xa, ya, *xb, *yb, box.y1);
    if (*yb > box.y1) move(xb, yb, *xa, *ya, box.y1);
    if (*ya < box.y0) move(xa, ya, *xb, *yb, box.y0);
    if (*yb < box.y0) move(xb, yb, *xa, *ya, box.y0);
    return true;
}

// Each series is a ribbon of flat pieces joining the centres of neighbouring category bands.
// Pieces use group 0, so the entry is simply the series number, and each reports its left-hand
// category.
int32_t LineData(ChartArea* area, int16_t mode, Point point, uint8_t* tip, Handle r) {
    const Box box = BoxOf(r);
    if (box.m <= 0 || box.n <= 0) return 0;
    const Fixed band = (box.x1 - box.x0) / box.m;
    FaceList list;
    for (int16_t s = box.n; s >= 1; s--) {
        Fixed z0, z1;
        SeriesSlab(box, r, kRibbon3DSeriesGap, kRibbon3DSeriesValue, s, &z0, &z1);
        for (int32_t c = 1; c < box.m; c++) {
            Fixed xa = box.x0 + band * (c - 1) + band / 2, xb = xa + band;
            Fixed ya = ValueHeight3D(r, ValueOf(area, r, c, s)), yb = ValueHeight3D(r, ValueOf(area, r, c + 1, s));
            // A piece wholly outside the height range is left out, so a ribbon may have breaks and
            // a series may end up with no faces.
            if (!ClipToHeight(box, &xa, &ya, &xb, &yb)) continue;
            list.Add(FaceKind::Polygon, {{xa, ya, z0}, {xb, yb, z0}, {xb, yb, z1}, {xa, ya, z1}}, s, int16_t(c), s);
        }
    }
    // Handled here because RunFaces would mark all four corners of each piece.
    if (mode == k3DHandles) {
        // Two corners of each of the selected series' segments, all four of
        // its last.
        const int16_t selected = PartIndex(ChartGet<int32_t>(r, kChSelectedPart));
        const Projection3D p = ChartProjection(r);
        const Face3D* last = nullptr;
        for (const Face3D& face : list.faces) {
            if (face.entry != selected) continue;
            // Points 0 and 3 are the front and back corners at the piece's left end. After
            // clipping they lie where the ribbon enters the box, not at the category centre.
            Point a, d;
            ProjectPoint3D(area, face.points[0], &a, p);
            ProjectPoint3D(area, face.points[3], &d, p);
            PaintPartMark(a.h, a.v);
            PaintPartMark(d.h, d.v);
            last = &face;
        }
        // Stays null when the selected series has no visible piece, and then nothing is marked.
        if (last)
            for (const Point3D& corner : last->points) {
                Point q;
                ProjectPoint3D(area, corner, &q, p);
                PaintPartMark(q.h, q.v);
            }
        return 0;
    }
    return RunFaces(area, mode, point, tip, r, list);
}

// The categories on tick marks: m - 1 equal steps across the box.
Fixed TickX(const Box& box, int32_t c) {
    // The product is taken in 64 bits because a box width times a category number can pass 32
    // bits. For a box from 0 to 100 with five categories, category 3 falls at 50, and the last
    // category lands exactly on x1. A single category sits at x0, avoiding a division by zero.
    return box.m > 1 ? Fixed(box.x0 + (int64_t(box.x1) - box.x0) * (c - 1) / (box.m - 1)) : box.x0;
}

// Each series gives top strips in group 1, a wall at the right end in group 2 and the front
// profile in group 0. The profile is added last because it stands in front of the others.
int32_t AreaData(ChartArea* area, int16_t mode, Point point, uint8_t* tip, Handle r) {
    const Box box = BoxOf(r);
    if (box.m <= 0 || box.n <= 0) return 0;
    FaceList list;
    for (int16_t s = box.n; s >= 1; s--) {
        Fixed z0, z1;
        SeriesSlab(box, r, kRibbon3DSeriesGap, kRibbon3DSeriesValue, s, &z0, &z1);
        // One spare element lets the heights be indexed by the 1-based category. They are worked
        // out once because strips, wall and profile share them.
        std::vector<Fixed> y(size_t(box.m) + 1);
        for (int32_t c = 1; c <= box.m; c++) y[size_t(c)] = ValueHeight3D(r, ValueOf(area, r, c, s));
        for (int32_t c = 1; c < box.m; c++) {
            const Fixed xa = TickX(box, c), xb = TickX(box, c + 1);
            list.Add(FaceKind::Polygon, {{xa, y[size_t(c)], z0}, {xb, y[size_t(c + 1)], z0}, {xb, y[size_t(c + 1)], z1}, {xa, y[size_t(c)], z1}},
                     Entry(box, 1, s), int16_t(c), s);
        }
        const Fixed last = y[size_t(box.m)];
        list.Add(FaceKind::Polygon, {{box.x1, box.y0, z0}, {box.x1, last, z0}, {box.x1, last, z1}, {box.x1, box.y0, z1}},
                 Entry(box, 2, s), int16_t(box.m), s);
        // The outline starts and ends on the floor so that the polygon closes along the bottom. It
        // is one face for the whole series, so a hit on it reports category 1 wherever the point
        // lies.
        std::vector<Point3D> profile{{box.x0, box.y0, z0}};
        for (int32_t c = 1; c <= box.m; c++) profile.push_back({TickX(box, c), y[size_t(c)], z0});
        profile.push_back({box.x1, box.y0, z0});
        list.Add(FaceKind::Polygon, std::move(profile), Entry(box, 0, s), 1, s);
    }
    return RunFaces(area, mode, point, tip, r, list);
}

// Entries here do not follow one face set per series: the patch between series s and s + 1 uses s,
// its strip on the right side uses s + n, and the single front wall uses 2n + 1. FaceEntries3D
// repeats this numbering.
int32_t SurfaceData(ChartArea* area, int16_t mode, Point point, uint8_t* tip, Handle r) {
    const Box box = BoxOf(r);
    if (box.m <= 0 || box.n < 2) return 0;
    const bool tops = ChartBytes(r)[kSurface3DTopsOnly] != 0;
    // Series 1 lies at depth 0 and series n at the full depth. The early return for fewer than two
    // series keeps the divisor above zero.
    const auto z = [&](int16_t s) { return Fixed(int64_t(box.depth) * (s - 1) / (box.n - 1)); };
    const auto y = [&](int32_t c, int16_t s) { return ValueHeight3D(r, ValueOf(area, r, c, s)); };
    FaceList list;
    // Starts at n - 1 because each step also reads series s + 1.
    for (int16_t s = int16_t(box.n - 1); s >= 1; s--) {
        const Fixed za = z(s), zb = z(int16_t(s + 1));
        for (int32_t c = 1; c < box.m; c++) {
            const Fixed xa = TickX(box, c), xb = TickX(box, c + 1);
            list.Add(FaceKind::Polygon, {{xa, y(c, s), za}, {xb, y(c + 1, s), za}, {xb, y(c + 1, int16_t(s + 1)), zb}, {xa, y(c, int16_t(s + 1)), zb}},
                     s, int16_t(c), s);
        }
        if (!tops)
            list.Add(FaceKind::Polygon, {{box.x1, box.y0, za}, {box.x1, y(box.m, s), za}, {box.x1, y(box.m, int16_t(s + 1)), zb}, {box.x1, box.y0, zb}},
                     int16_t(s + box.n), int16_t(box.m), s);
    }
    if (!tops) {
        // The wall follows series 1, the nearest, along depth 0. It is added after all patches so
        // that it covers what lies behind it.
        std::vector<Point3D> front{{box.x0, box.y0, 0}};
        for (int32_t c = 1; c <= box.m; c++) front.push_back({TickX(box, c), y(c, 1), 0});
        front.push_back({box.x1, box.y0, 0});
        list.Add(FaceKind::Polygon, std::move(front), int16_t(2 * box.n + 1), 1, 1);
    }
    return RunFaces(area, mode, point, tip, r, list);
}

// Each triangle fills its whole category band. Its thickness faces are added first and the front,
// in group 0, last.
int32_t TriangleData(ChartArea* area, int16_t mode, Point point, uint8_t* tip, Handle r) {
    const Box box = BoxOf(r);
    if (box.m <= 0 || box.n <= 0) return 0;
    const uint8_t* b = ChartBytes(r);
    const bool flip = b[kTriangle3DFlip] != 0, empty = b[kTriangle3DPlotEmpty] != 0;
    const double lo = ChartReal(r, kChAxisMinimum);
    const Fixed band = (box.x1 - box.x0) / box.m;
    FaceList list;
    for (int16_t s = box.n; s >= 1; s--) {
        Fixed z0, z1;
        SeriesSlab(box, r, kTriangle3DSeriesGap, kTriangle3DSeriesValue, s, &z0, &z1);
        for (int32_t c = 1; c <= box.m; c++) {
            const double v = ValueOf(area, r, c, s);
            // Values not above the axis minimum are dropped unless the plot-empty option is on.
            // Writing the test as a negated comparison also drops a value that is not a number.
            if (!(v > lo) && !empty) continue;
            const Fixed xa = box.x0 + band * (c - 1), xb = xa + band, xm = xa + band / 2;
            const Fixed yv = ValueHeight3D(r, v);
            // Flipping swaps the two heights: the wide edge moves up to the value and the point
            // rests on the floor.
            const Fixed base = flip ? yv : box.y0, apex = flip ? box.y0 : yv;
            const int16_t cat = int16_t(c);
            // With no thickness the slopes would have no area, so only the front is added.
            if (z1 != z0) {
                // A flipped triangle shows its flat upper edge where an upright one shows the left
                // slope; both use group 2, so they share a fill.
                if (flip)
                    list.Add(FaceKind::Polygon, {{xa, yv, z0}, {xa, yv, z1}, {xb, yv, z1}, {xb, yv, z0}}, Entry(box, 2, s), cat, s);
                else
                    list.Add(FaceKind::Polygon, {{xa, base, z0}, {xa, base, z1}, {xm, apex, z1}, {xm, apex, z0}}, Entry(box, 2, s), cat, s);
                list.Add(FaceKind::Polygon, {{xm, apex, z0}, {xm, apex, z1}, {xb, base, z1}, {xb, base, z0}}, Entry(box, 1, s), cat, s);
            }
            list.Add(FaceKind::Polygon, {{xa, base, z0}, {xm, apex, z0}, {xb, base, z0}}, Entry(box, 0, s), cat, s);
        }
    }
    return RunFaces(area, mode, point, tip, r, list);
}

// Each value is a marker with a stem down to the floor, placed in the middle of its category band
// and series slot. Both use the series number as their entry.
int32_t SpikeData(ChartArea* area, int16_t mode, Point point, uint8_t* tip, Handle r) {
    const Box box = BoxOf(r);
    if (box.m <= 0 || box.n <= 0) return 0;
    // Shape 1 is the square; other values give the oval, which is also what a new chart starts
    // with.
    const bool square = ChartGet<int16_t>(r, kSpike3DShape) == 1;
    const Fixed band = (box.x1 - box.x0) / box.m, side = band / 4;
    const Fixed slot = box.depth / box.n;
    const double lo = ChartReal(r, kChAxisMinimum);
    FaceList list;
    for (int16_t s = box.n; s >= 1; s--) {
        const Fixed z = slot * (s - 1) + slot / 2;
        for (int32_t c = 1; c <= box.m; c++) {
            const double v = ValueOf(area, r, c, s);
            if (!(v > lo)) continue;
            // The marker hangs below the value: its top edge is at the value's height and its side
            // is a quarter of the band, so a band of 400 gives a side of 100.
            Fixed top = ValueHeight3D(r, v), bottom = top - side;
            // Wholly above the box, or on the floor: not drawn.
            if (bottom >= box.y1 || top <= box.y0) continue;
            // Cuts the marker to the box after the test above. In a box from 0 to 1000, a value at
            // 1050 with a side of 100 spans 950 to 1050 and is drawn from 950 to 1000.
            top = std::min(top, box.y1);
            bottom = std::max(bottom, box.y0);
            const Fixed middle = box.x0 + band * (c - 1) + band / 2;
            const Fixed left = middle - side / 2, right = left + side;
            // Taken after the cut, so the stem starts at the middle of the visible part.
            const Fixed centre = bottom + (top - bottom) / 2;
            // The stem goes in before its marker, which then paints over the upper end. It cannot
            // be hit, so a click on the line alone finds nothing of this spike.
            list.Add(FaceKind::Stem, {{middle, centre, z}, {middle, box.y0, z}}, s, int16_t(c), s, false);
            list.Add(square ? FaceKind::Polygon : FaceKind::Oval, {{left, top, z}, {right, top, z}, {right, bottom, z}, {left, bottom, z}},
                     s, int16_t(c), s);
        }
    }
    return RunFaces(area, mode, point, tip, r, list);
}

// --- Messages ---

bool TooThin(const Type3D& t, Handle r, OSErr* err) {
    // Categories are tested before series, so data short of both reports too few categories. The
    // error is written only when the result is true.
    if (Categories(r) < t.minimumCategories) *err = kErrTooFewCategories;
    else if (SeriesTotal(r) < t.minimumSeries) *err = kErrTooFewSeries;
    else return false;
    return true;
}

// A surface saved before its end faces had their own fills: the lists grow
// to three groups, the third a copy of the first.
OSErr ConvertVersion0Surface(ChartArea* area, Handle r) {
    const int16_t n = Names(r);
    const Handle fills = ChartHandleAt(r, kChSeriesFills), lines = ChartHandleAt(r, kChSeriesLines);
    // 32767 / 3 is 10922, the largest n for which three groups still fit a 16-bit count.
    if (n <= 0 || n > 32767 / 3) return noErr;
    OSErr err = SetFillListCount(area, int16_t(3 * n), false, fills);
    if (err == noErr) err = SetChartList16Count(area, int16_t(3 * n), lines);
    if (err != noErr) return err;
    for (int16_t i = 1; i <= n; i++) {
        // With four names, entries 1 to 4 are copied to 9 to 12. The front wall is entry 2n + 1 =
        // 9, so it takes the look of entry 1.
        std::memcpy(ChartListEntry(fills, kPaintSpecSize, int16_t(2 * n + i)), ChartListEntry(fills, kPaintSpecSize, i), kPaintSpecSize);
        std::memcpy(ChartListEntry(lines, kPenSpecSize, int16_t(2 * n + i)), ChartListEntry(lines, kPenSpecSize, i), kPenSpecSize);
    }
    return noErr;
}

// Sets up a new chart from the type's defaults, or restores one when a saved handle is given. The
// thin-data test applies only to new charts, so saved ones load whatever their data.
OSErr Initialise(const Type3D& t, ChartArea* area, Handle saved, Handle r) {
    OSErr thin = noErr;
    if (!saved && t.refusesThinData && TooThin(t, r, &thin)) return thin;
    const OSErr grown = SetChartHandleSize(r, kChartRecord3DSize + t.dataSize);
    if (grown != noErr) return grown;
    // Cleared first so that bytes no option covers have a known value, both in the record and in
    // what is later saved from it.
    std::memset(ChartBytes(r) + k3DData, 0, size_t(t.dataSize));
    if (saved) {
        if (TbxGetHandleSize(saved) != t.dataSize) return kErrBadSavedLength;
        std::memcpy(ChartBytes(r) + k3DData, TbxDeref(saved), size_t(t.dataSize));
        // Only the word fields are swapped, since a flag is a single byte and has no byte order.
        if (ReadingSwappedDocument())
            for (const OptionField& f : t.options)
                if (f.kind != Field::Flag) SwapChartWord(r, f.at);
        // Must be tested before the version is overwritten with 2 below; otherwise an old surface
        // would never get its third group.
        if (t.type == 103 && ChartGet<int32_t>(r, kChTypeVersion) == 0) {
            const OSErr err = ConvertVersion0Surface(area, r);
            if (err != noErr) return err;
        }
        ChartPut<int32_t>(r, kChTypeVersion, 2);
        return noErr;
    }
    // From here on a new chart is set up: default options, then k groups of fills and lines, then
    // the axis placement and value range.
    for (const OptionField& f : t.options) SetField(r, f.at, f.kind, f.initial);
    const OSErr err = RebuildSeriesFills3D(area, t.k, r);
    if (err != noErr) return err;
    ChartBytes(r)[kChCategoriesOnTicks3D] = t.categoriesOnTicks;
    ChartBytes(r)[kChSeriesOnTicks3D] = t.seriesOnTicks;
    ChartPut<int32_t>(r, kChTypeVersion, 2);
    ComputeValueRange(area, 0, r);
    return noErr;
}

// The handle holds a count word followed by one word for each option, whatever its stored size.
// For the column type's five options that is 12 bytes. It is handed over through `answer` and not
// kept here.
OSErr GetOptions(const Type3D& t, Handle r, int32_t* answer) {
    Handle h = NewChartHandle(int32_t(2 + 2 * t.options.size()));
    if (!h) return memFullErr;
    const int16_t count = int16_t(t.options.size());
    std::memcpy(TbxDeref(h), &count, 2);
    for (size_t i = 0; i < t.options.size(); i++) {
        const int16_t v = FieldValue(r, t.options[i]);
        std::memcpy(TbxDeref(h) + 2 + 2 * i, &v, 2);
    }
    *answer = int32_t(h);
    return noErr;
}

// Reads the layout GetOptions writes, skipping the count word. A null or short handle changes
// nothing, and a longer one has its extra words ignored.
void SetOptions(const Type3D& t, Handle options, Handle r) {
    if (!options || TbxGetHandleSize(options) < int32_t(2 + 2 * t.options.size())) return;
    for (size_t i = 0; i < t.options.size(); i++) {
        int16_t v;
        std::memcpy(&v, TbxDeref(options) + 2 + 2 * i, 2);
        const OptionField& f = t.options[i];
        // A negative number leaves that option as it is, so a caller can set some options and pass
        // over others. Values beyond the range are skipped too, not clamped as they are in the
        // dialog.
        if (v < 0) continue;
        if (f.kind == Field::Percent && v > 100) continue;
        if (f.kind == Field::Shape && v > 1) continue;
        SetField(r, f.at, f.kind, v);
    }
}

// The type's options form: numbers in 0..100, check boxes, and radio
// pairs that keep one of the two on.
class Options3DDialog final : public ChartDialog {
public:
    // The type row is held by reference, so it must outlive the dialog; the constant rows do.
    Options3DDialog(const Type3D& t, Handle r) : t_(t), r_(r) { TbxGetIndString(title_, kChartPromptList, t.title); }
    const char* Form() const override { return t_.form; }
    const uint8_t* Title() const override { return title_; }
    void Opened(void* dialog) override {
        for (const DialogField& f : t_.dialog) {
            const int16_t v = f.kind == Field::Flag ? int16_t(ChartBytes(r_)[f.at]) : ChartGet<int16_t>(r_, f.at);
            if (!f.other) {
                HostSetDialogNumber(dialog, f.name, v);
                continue;
            }
            // A flag is compared by truth and a shape by value. For a pair whose first value is 1,
            // a stored 1 turns the first button on; for the spike shape, whose first value is 0, a
            // stored 0 does.
            const bool first = f.kind == Field::Flag ? (v != 0) == (f.first != 0) : v == f.first;
            HostSetDialogNumber(dialog, f.name, first);
            HostSetDialogNumber(dialog, f.other, !first);
        }
    }
    // Pressing either button of a pair sets it and clears its partner, and pressing one that is
    // already on keeps it on. Objects outside a pair are ignored.
    void Used(void* dialog, const char* object) override {
        for (const DialogField& f : t_.dialog) {
            if (!f.other) continue;
            if (HostDialogNameEquals(object, f.name)) {
                HostSetDialogNumber(dialog, f.name, 1);
                HostSetDialogNumber(dialog, f.other, 0);
            } else if (HostDialogNameEquals(object, f.other)) {
                HostSetDialogNumber(dialog, f.name, 0);
                HostSetDialogNumber(dialog, f.other, 1);
            }
        }
    }
    // Writes directly into the record, so the caller has to refresh the value range and layout
    // afterwards.
    void ReadBack(void* dialog) override {
        for (const DialogField& f : t_.dialog) {
            const int32_t v = HostGetDialogNumber(dialog, f.name);
            if (f.other) {
                const bool first = v != 0;
                // The first button alone decides. For the spike shape the first button on stores
                // 0, and off stores 1 - 0 = 1, the square.
                const int16_t value = f.kind == Field::Flag ? int16_t(first ? f.first != 0 : f.first == 0)
                                                            : int16_t(first ? f.first : 1 - f.first);
                SetField(r_, f.at, f.kind, value);
            } else if (f.kind == Field::Percent) {
                SetField(r_, f.at, f.kind, int16_t(std::clamp<int32_t>(v, 0, 100)));
            } else {
                SetField(r_, f.at, f.kind, int16_t(v != 0));
            }
        }
    }

private:
    const Type3D& t_;
    Handle r_;
    uint8_t title_[256] = {0};
};

// Messages 17 to 22 on the 3D part's addressing.
OSErr PartAttributes(const Type3D& t, int16_t message, intptr_t argument, int32_t* answer, Handle r, bool* relayout) {
    const bool getter = message == kChartGetLineStyle || message == kChartGetFill || message == kChartGetTextStyle;
    // Relies on the message numbers running line style, fill, text style; renumbering them would
    // pick the wrong size. A line style setter thus finds its part code at 2 + 16 + 2 = 20.
    const int32_t valueSize = message <= kChartSetLineStyle ? 16 : message <= kChartSetFill ? 14 : 12;
    uint8_t* m = reinterpret_cast<uint8_t*>(argument);
    const int32_t at = getter ? valueSize : 2 + valueSize + 2;
    int16_t code, index, face = 0;
    int32_t value;
    std::memcpy(&code, m + at, 2);
    std::memcpy(&value, m + at + 2, 4);
    std::vector<int16_t> targets;
    // A nonzero byte sends the change to the selected part and replaces the code read from the
    // block.
    if (!getter && m[2 + valueSize]) {
        const int32_t selected = ChartGet<int32_t>(r, kChSelectedPart);
        code = PartCode(selected);
        targets.push_back(PartIndex(selected));
    } else {
        if (!ExternalToPart3D(code, value, &code, &index, &face)) return noErr;
        // A series part stands for one or more list entries. With face 0 a setter may reach
        // several groups, while a getter is given one.
        if (code == kPartSeries) {
            int16_t entries[3];
            const int16_t count = FaceEntries3D(t.type, index, face, Names(r), !getter, entries);
            targets.assign(entries, entries + count);
        } else {
            targets.push_back(index);
        }
    }
    if (targets.empty()) return noErr;
    if (getter) {
        bool found = false;
        if (message == kChartGetLineStyle) found = GetPartLineStyle(code, targets[0], m, r);
        else if (message == kChartGetFill) found = GetPartFill(code, targets[0], m, r);
        else found = GetPartTextStyle(code, targets[0], reinterpret_cast<PartTextStyle*>(m), r);
        *answer = found;
        return noErr;
    }
    int16_t flags;
    std::memcpy(&flags, m, 2);
    int16_t applied = 0;
    for (int16_t target : targets) {
        // Results are combined, so the answer is nonzero as soon as one target took the change.
        if (message == kChartSetLineStyle) applied |= SetPartLineStyle(code, target, flags, m + 2, r);
        else if (message == kChartSetFill) applied |= SetPartFill(code, target, flags, m + 2, r);
        else {
            PartTextStyle style;
            std::memcpy(&style, m + 2, sizeof style);
            applied |= SetPartTextStyle(code, target, flags, &style, r);
        }
    }
    *answer = applied;
    if (applied) ChartBytes(r)[kChRedraw] = 1;
    // Among these changes, a text style is the one that asks the caller for a new layout; the
    // others just need a redraw.
    if (applied && message == kChartSetTextStyle) *relayout = true;
    return noErr;
}

// Follows changes to options, data or text. The parts are laid out first and the 3D view is fitted
// after them.
void Relayout(ChartArea* area, Handle r) {
    RelayoutAtCurrentSize(area, r);
    FitChart3D(area, r);
}

// Sends one message to the code for it. What `argument` holds depends on the message: a handle, a
// point packed into 32 bits, or the address of a message block.
OSErr Handle3D(const Type3D& t, ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle r) {
    // Stands in for a null `answer`, so each case can write its result without testing the
    // pointer.
    int32_t scratch = 0;
    if (!answer) answer = &scratch;
    switch (message) {
    case kChartInitialise: return Initialise(t, area, Handle(argument), r);
    // The type's data lies inside the record itself, so nothing separate has to be freed here.
    case kChartRelease: return noErr;
    case kChartAccept: {
        OSErr err = noErr;
        if (t.refusesThinData && TooThin(t, r, &err)) return err;
        if (t.tips) NormaliseTipsSettings(r);
        return noErr;
    }
    case kChartCopy:
        // Copies the type's bytes alone. Both records must already have been grown to hold them,
        // as Initialise does.
        std::memcpy(ChartBytes(r) + k3DData, ChartBytes(Handle(argument)) + k3DData, size_t(t.dataSize));
        return noErr;
    case kChartDraw: Draw3DChart(area, t.data, r); return noErr;
    case kChartMark:
        // A selected series is marked by its data function, which knows the faces; its point and
        // tip are not used in that mode. Other parts have their own handles.
        if (PartCode(ChartGet<int32_t>(r, kChSelectedPart)) == kPartSeries) t.data(area, k3DHandles, Point{}, nullptr, r);
        else DrawPartHandles3D(area, r);
        return noErr;
    case kChartGetOptions: return GetOptions(t, r, answer);
    case kChartSetOptions:
        SetOptions(t, Handle(argument), r);
        Relayout(area, r);
        return noErr;
    case kChartOptionsDialog: {
        Options3DDialog dialog(t, r);
        *answer = RunChartDialog(dialog) == 0;
        // The dialog changes the record's options directly, so range and layout are both worked
        // out again once it is accepted.
        if (*answer) {
            ComputeValueRange(area, 0, r);
            Relayout(area, r);
        }
        return noErr;
    }
    case kChartFrameChanged: FitChart3D(area, r); return noErr;
    case kChartRelayout:
        ComputeValueRange(area, 0, r);
        Relayout(area, r);
        return noErr;
    // The argument points to three handles in the order series list, categories, series names.
    case kChartNewData: {
        const OSErr err =
            SetData3D(area, t.minimumCategories, t.minimumSeries, t.k, reinterpret_cast<const Handle*>(argument), r);
        if (err == noErr) Relayout(area, r);
        return err;
    }
    case kChartRecomputeBounds:
        LayoutParts3D(area, r);
        ChartBytes(r)[kChRedraw] = 1;
        FitChart3D(area, r);
        return noErr;
    case kChartOrientation: *answer = 0; return noErr;
    case kChartHitTest: {
        Point point;
        const int32_t packed = int32_t(argument);
        std::memcpy(&point, &packed, 4);
        *answer = HitTest3D(area, t.data, point, r);
        return noErr;
    }
    case kChartGetLineStyle:
    case kChartSetLineStyle:
    case kChartGetFill:
    case kChartSetFill:
    case kChartGetTextStyle:
    case kChartSetTextStyle: {
        bool relayout = false;
        const OSErr err = PartAttributes(t, message, argument, answer, r, &relayout);
        if (relayout) Relayout(area, r);
        return err;
    }
    case kChartDrag: {
        // Only the legend can be dragged; with another part selected the answer is left alone.
        if (PartCode(ChartGet<int32_t>(r, kChSelectedPart)) != kPartLegend) return noErr;
        Point to;
        const int32_t packed = int32_t(argument);
        std::memcpy(&to, &packed, 4);
        *answer = DragLegend(to, r);
        if (*answer) RelayoutAtCurrentSize(area, r);
        return noErr;
    }
    case kChartSelectedPart: {
        int16_t code;
        int32_t value;
        // The block receives the outside part code in its first two bytes and the number in the
        // next four.
        PartToExternal3D(ChartGet<int32_t>(r, kChSelectedPart), t.faceCodes, Names(r), &code, &value);
        uint8_t* m = reinterpret_cast<uint8_t*>(argument);
        std::memcpy(m, &code, 2);
        std::memcpy(m + 2, &value, 4);
        return noErr;
    }
    case kChartSaveData: {
        // Exactly dataSize bytes, the length Initialise demands when the same type is loaded
        // again. The handle passes to the caller.
        Handle h = NewChartHandle(t.dataSize);
        if (!h) return memFullErr;
        std::memcpy(TbxDeref(h), ChartBytes(r) + k3DData, size_t(t.dataSize));
        *answer = int32_t(h);
        return noErr;
    }
    case kChartMenus: *answer = PartMenuMask(ChartGet<int32_t>(r, kChSelectedPart), false); return noErr;
    case kChartUndoPartChange: {
        // Read before the undo so that the test below sees the change being undone, whatever the
        // undo does to this field.
        const int16_t kind = ChartGet<int16_t>(r, kChLastChange);
        *answer = UndoLastPartChange(r);
        if (*answer) {
            ChartBytes(r)[kChRedraw] = 1;
            if (kind == 4 || kind == 5) Relayout(area, r);
        }
        return noErr;
    }
    // The block starts with the point; the hit test adds category, series and bounds, and the text
    // goes in from byte 20. A miss returns no error and writes nothing.
    case kChartTip: {
        if (!t.tips) return kErrChartMessageUnknown;
        uint8_t* tip = reinterpret_cast<uint8_t*>(argument);
        Point point;
        std::memcpy(&point, tip, 4);
        if (!t.data(area, k3DHitTest, point, tip, r)) return noErr;
        int16_t category, series;
        std::memcpy(&category, tip + 4, 2);
        std::memcpy(&series, tip + 6, 2);
        return TipText(area, r, category, series, tip + 20);
    }
    case kChartGetTips:
        if (!t.tips) return kErrChartMessageUnknown;
        return GetTipsSettings(reinterpret_cast<TipsMessage*>(argument), r);
    case kChartSetTips:
        if (!t.tips) return kErrChartMessageUnknown;
        return SetTipsSettings(area, reinterpret_cast<const TipsMessage*>(argument), r);
    default: return kErrChartMessageUnknown;
    }
}

// Copies the first min(e, n) entries of each old group into the new list.
void CopyGroups(Handle from, Handle to, int32_t size, int16_t oldPerGroup, int16_t n, int16_t k) {
    const int16_t oldCount = ChartListCount(from);
    if (oldPerGroup <= 0 || oldCount <= 0) return;
    // A list shorter than one group still counts as one. Six entries at three per group make two
    // groups; with n = 4 they go to 1 to 3 and 5 to 7, and a third group keeps its new defaults.
    const int16_t oldGroups = int16_t(std::max(1, oldCount / oldPerGroup));
    const int16_t keep = std::min(oldPerGroup, n);
    for (int16_t g = 0; g < k; g++) {
        // A single old group is copied into each new group, so all faces of a series begin with
        // the look it had.
        const int16_t source = oldGroups == 1 ? int16_t(0) : g;
        if (source >= oldGroups) break;
        for (int16_t i = 1; i <= keep; i++) {
            const int16_t a = int16_t(source * oldPerGroup + i), b = int16_t(g * n + i);
            // Guards both ends: a last group may be incomplete in the old list, and the new list
            // may be shorter than expected.
            if (a > oldCount || b > ChartListCount(to)) continue;
            std::memcpy(ChartListEntry(to, size, b), ChartListEntry(from, size, a), size_t(size));
        }
    }
}

} // namespace

int32_t Chart3DDataSize(uint8_t type) {
    const Type3D* t = TypeOf(type);
    return t ? t->dataSize : 0;
}

// Also the number of entries each series name needs in the fill and line lists; zero for an
// unknown type.
int16_t Chart3DFaceGroups(uint8_t type) {
    const Type3D* t = TypeOf(type);
    return t ? t->k : 0;
}

// Makes the lists hold k groups of one entry per series name, keeping the looks already chosen,
// and brings the legend into step. It counts the names in the record, so those must be in place
// before the call.
OSErr RebuildSeriesFills3D(ChartArea* area, int16_t k, Handle r) {
    const int16_t n = Names(r);
    const int32_t wanted = int32_t(k) * n;
    // List counts are 16-bit, so a larger total is refused before anything is changed.
    if (wanted > 32767) return memFullErr;
    const int16_t built = ChartGet<int16_t>(r, kChListsBuiltFor);
    const Handle oldFills = ChartHandleAt(r, kChSeriesFills), oldLines = ChartHandleAt(r, kChSeriesLines);
    // Lists of the right length are kept with their contents. Otherwise both new lists are
    // completed before the old ones are touched.
    if (ChartListCount(oldFills) != wanted) {
        Handle fills = 0, lines = 0;
        OSErr err = NewFillList(area, 0, &fills);
        if (err == noErr) err = SetFillListCount(area, int16_t(wanted), true, fills);
        if (err == noErr) err = NewChartList16(area, 0, &lines);
        if (err == noErr) err = SetChartList16Count(area, int16_t(wanted), lines);
        // The record still holds the old lists here, so only the new pair is freed.
        if (err != noErr) {
            DisposeChartHandle(fills);
            DisposeChartHandle(lines);
            return err;
        }
        // Zero means no lists have been built for this record yet, so there is no group size to
        // split the old ones by and the new defaults stand.
        if (built > 0) {
            CopyGroups(oldFills, fills, kPaintSpecSize, built, n, k);
            CopyGroups(oldLines, lines, kPenSpecSize, built, n, k);
        }
        DisposeChartHandle(oldFills);
        DisposeChartHandle(oldLines);
        SetChartHandleAt(r, kChSeriesFills, fills);
        SetChartHandleAt(r, kChSeriesLines, lines);
    }
    // Remembers the group size for the next rebuild, which needs it to find where each old group
    // starts.
    ChartPut<int16_t>(r, kChListsBuiltFor, n);
    const OSErr err = RefreshSeriesNames(area, ChartHandleAt(r, kChSeriesNames), ChartHandleAt(r, kChLegendEntries));
    if (err != noErr) return err;
    // Reads the fills back from the record, so it has to follow the exchange of lists above.
    CopyFillsToLegendKeys(ChartHandleAt(r, kChSeriesFills), ChartHandleAt(r, kChLegendEntries));
    return noErr;
}

// Exchanges the chart's data. On success the record owns the three new handles and the old ones
// are disposed of; on an error the old three are put back and the new ones remain the caller's.
// Thin data is refused before the record is touched.
OSErr SetData3D(ChartArea* area, int32_t minimumCategories, int16_t minimumSeries, int16_t k, const Handle* data,
                Handle r) {
    if (SeriesEntryCount(data[1]) < minimumCategories) return kErrTooFewCategories;
    if (SeriesEntryCount(data[2]) < minimumSeries) return kErrTooFewSeries;
    Handle series = ChartHandleAt(r, kChSeriesList), categories = ChartHandleAt(r, kChCategories),
           names = ChartHandleAt(r, kChSeriesNames);
    SetChartHandleAt(r, kChSeriesList, data[0]);
    SetChartHandleAt(r, kChCategories, data[1]);
    SetChartHandleAt(r, kChSeriesNames, data[2]);
    // Has to follow the exchange, because the rebuild counts the names now in the record.
    const OSErr err = RebuildSeriesFills3D(area, k, r);
    if (err != noErr) {
        SetChartHandleAt(r, kChSeriesList, series);
        SetChartHandleAt(r, kChCategories, categories);
        SetChartHandleAt(r, kChSeriesNames, names);
        return err;
    }
    // The old data is freed only now, since until the rebuild succeeded it might have been needed
    // again.
    DisposeHandlePairList(area, &series);
    DisposeSeriesBlock(area, &categories);
    DisposeSeriesBlock(area, &names);
    ComputeValueRange(area, 0, r);
    return noErr;
}

// Turns an outside part code and number into a part index and face. On false the index is not set,
// so callers must not use it.
bool ExternalToPart3D(int16_t code, int32_t value, int16_t* partCode, int16_t* index, int16_t* face) {
    *partCode = code;
    *face = 0;
    if (code == kPartPlot) {
        if (value < 1 || value > 3) return false;
        *index = int16_t(value);
        return true;
    }
    if (code >= kPartAxis && code <= kPartMinorGrid) {
        // Outside numbers 1 and 2 trade places and 0 stays. The exchange undoes itself, so
        // PartToExternal3D applies the same one.
        if (value < 0 || value > 2) return false;
        *index = value == 0 ? 0 : value == 1 ? 2 : 1;
        return true;
    }
    if (code == kPartSeries || code == kPartValueLabels) {
        // The number is series * 100 + face: 304 means series 3, face 4, and 300 means the series
        // as a whole.
        const int32_t series = value / 100;
        if (series < 1 || series > 32767) return false;
        *index = int16_t(series);
        *face = int16_t(value % 100);
        return true;
    }
    *index = 0;
    return true;
}

// The reverse of ExternalToPart3D for a selected part, always naming one face of a series, not the
// series as a whole.
void PartToExternal3D(int32_t selected, const uint8_t faceCodes[3], int16_t seriesNames, int16_t* code, int32_t* value) {
    *code = PartCode(selected);
    const int16_t index = PartIndex(selected);
    if (*code >= kPartAxis && *code <= kPartMinorGrid) {
        *value = index == 0 ? 0 : index == 1 ? 2 : 1;
        return;
    }
    if (*code == kPartSeries && seriesNames > 0 && index >= 1) {
        // For a column chart with four names, index 6 gives b = 5, group 1 and series 2, so the
        // number is 4 + 100 + 100 = 204. The group is capped at 2 to stay inside the face codes.
        const int32_t b = index - 1;
        *value = faceCodes[std::min<int32_t>(b / seriesNames, 2)] + (b % seriesNames) * 100 + 100;
        return;
    }
    *value = index;
}

// Lists the fill and line entries behind one face of a series and returns how many. `entries`
// needs room for three. A series out of range or a face the type lacks gives 0.
int16_t FaceEntries3D(uint8_t type, int16_t series, int16_t face, int16_t n, bool setter, int16_t* entries) {
    if (series < 1 || series > n) return 0;
    int16_t groups[3];
    int16_t count = 0;
    // For the whole series a setter changes all three groups, while a getter reads the first as
    // representative.
    const auto all = [&](bool every) {
        groups[count++] = 0;
        if (every) groups[count++] = 1, groups[count++] = 2;
    };
    switch (type) {
    case 100:
        if (face == 0) all(setter);
        else if (face == 1) groups[count++] = 0;
        else if (face == 4) groups[count++] = 1;
        else if (face == 2 || face == 3) groups[count++] = 2;
        break;
    case 101:
    case 105:
        // Ribbons know only face 4 and spikes only face 1; both also accept 0 for the series as a
        // whole.
        if (face == 0 || face == (type == 101 ? 4 : 1)) groups[count++] = 0;
        break;
    case 102:
        if (face == 0) all(setter);
        else if (face == 1) groups[count++] = 0;
        else if (face == 4) groups[count++] = 1;
        else if (face == 3) groups[count++] = 2;
        break;
    case 103:
        // The surface's front wall is one entry shared by all series, so face 1 gives 2n + 1 for
        // any of them. Face 0 means the top patches alone, even for a setter.
        if (face == 0 || face == 4) entries[0] = series;
        else if (face == 3) entries[0] = int16_t(series + n);
        else if (face == 1) entries[0] = int16_t(2 * n + 1);
        else return 0;
        return 1;
    case 104:
        // Faces 4 and 5 both lead to group 2, which holds either the left slope or the flat top.
        if (face == 0) all(setter);
        else if (face == 1) groups[count++] = 0;
        else if (face == 3) groups[count++] = 1;
        else if (face == 4 || face == 5) groups[count++] = 2;
        break;
    default: break;
    }
    // With n = 4, series 2 in groups 0, 1 and 2 becomes entries 2, 6 and 10.
    for (int16_t i = 0; i < count; i++) entries[i] = int16_t(groups[i] * n + series);
    return count;
}

// A record must stay with the handler that initialised it, since each row's offsets and data size
// decide how the record's bytes are read.
OSErr Column3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record) {
    return Handle3D(kColumn3D, area, message, argument, answer, record);
}
OSErr Line3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record) {
    return Handle3D(kLine3D, area, message, argument, answer, record);
}
OSErr Area3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record) {
    return Handle3D(kArea3D, area, message, argument, answer, record);
}
OSErr Surface3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record) {
    return Handle3D(kSurface3D, area, message, argument, answer, record);
}
OSErr Triangle3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record) {
    return Handle3D(kTriangle3D, area, message, argument, answer, record);
}
OSErr Spike3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record) {
    return Handle3D(kSpike3D, area, message, argument, answer, record);
}
