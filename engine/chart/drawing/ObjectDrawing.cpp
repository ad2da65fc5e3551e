/*
 * Draws rectangles, polygons, lines, arcs, bitmaps, charts, pictures and groups into the current
 * port or into a picture being recorded. DrawDrawingObject picks the routine from the object's
 * kind, and DrawObjectsInRect uses it for the list entries that meet a rectangle. Coordinates are
 * in units, with the vertical growing upwards. An unturned rectangle or arc uses the toolbox's own
 * calls; a turned one is traced in lines through the area's matrix, and turned bitmaps and
 * pictures come from a bitmap cached in the object. While recording, a turned rectangle, arc,
 * bitmap or picture goes in twice: an upright copy between the rotation comments, then the turned
 * drawing.
 */
#include "engine/chart/drawing/ObjectDrawing.h"

#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "platform/toolbox/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Pen and fill specifications copied out of the object, so that drawing
// never reads through a block it might move.
struct ShapeStyles {
    uint8_t pen[kPenSpecSize];
    uint8_t fill[kPaintSpecSize];
    explicit ShapeStyles(Handle object) {
        std::memcpy(pen, ObjectBytes(object) + kShapePen, sizeof pen);
        std::memcpy(fill, ObjectBytes(object) + kShapeFill, sizeof fill);
    }
    // Read by memcpy because the width sits at a byte offset in a plain byte array, where an
    // int16_t need not be aligned.
    int16_t PenWidth() const {
        int16_t w;
        std::memcpy(&w, pen + kPenWidth, sizeof w);
        return w;
    }
};

// The matrix is put back on every path.
struct MatrixSaver {
    // The area is held by pointer and used again in the destructor, so it must outlive the saver.
    ChartArea* area;
    DrawingMatrix saved;
    explicit MatrixSaver(ChartArea* a) : area(a) { GetDrawingMatrix(area, &saved); }
    ~MatrixSaver() { SetDrawingMatrix(area, &saved); }
};

// The result depends on the matrix in force at the call: callers that want a turned point set the
// object's rotation first.
Point ViewPoint(ChartArea* area, int32_t x, int32_t y) {
    Point p;
    UnitsToViewXY(area, x, y, &p.h, &p.v);
    return p;
}

// The pen colour again after a fill changed the foreground.
void RestorePenColor(ChartArea* area, const uint8_t* pen) {
    // Only pen modes 1 and 2 carry a colour to put back. Outline and mask drawing stay black
    // whatever the object's colour is.
    if (InOutlineMode(area) || area->maskMode || (pen[kPaintMode] != 1 && pen[kPaintMode] != 2)) {
        SetChartForeBlack();
        return;
    }
    uint32_t c;
    std::memcpy(&c, pen + kPaintColor, sizeof c);
    SetChartForeColor(c);
}

// After a frame drawn while recording: the whole-point width again.
void EndRecordedPen(ChartArea* area) {
    // Outside recording there is no width comment to undo, and the pen itself is put back by
    // RestoreAreaDrawState, which the callers run next.
    if (!area->recordingMode) return;
    EmitLineWidthComment(area, 1, 1);
    // The width comment leaves the pen 0 x 0, so without this line whatever is drawn next would
    // leave no mark.
    TbxPenSize(1, 1);
}

// A turned shape: its fill as the region its traced outline encloses, then
// its frame traced with the pen, between the PostScript comments.
template <typename FillPath, typename FramePath>
void FillAndFrameTraced(ChartArea* area, const ShapeStyles& styles, FillPath fillPath, FramePath framePath) {
    // The two paths are callables that draw with the pen through the current matrix, so the caller
    // must have set the object's rotation before the call. Filling comes first so that the frame
    // lies on top of it.
    if (area->recordingMode) EmitComment(kCommentPostScriptBegin);
    if (!InOutlineMode(area) && styles.fill[kPaintMode] != 0) {
        Pattern pattern;
        ApplyFillStyle(area, styles.fill, &pattern);
        BeginThinPen(area);
        Handle region = TbxNewRgn();
        // Between opening and closing the region the toolbox collects the lines drawn instead of
        // showing them. The fill path must therefore draw lines that close on themselves, and
        // nothing else belongs between the two calls.
        TbxOpenRgn();
        fillPath();
        TbxCloseRgn(region);
        TbxFillRgn(region, &pattern);
        TbxDisposeRgn(region);
        EndThinPen(area);
        // ApplyFillStyle left the fill's colour in the foreground; the frame and later drawing
        // start from black.
        SetChartForeBlack();
    }
    // Outline mode skips the fill but draws the frame even for an object whose pen mode is 0, so
    // an object without a visible line still has an outline.
    if (InOutlineMode(area) || styles.pen[kPaintMode] != 0) {
        AreaDrawState state;
        SaveAreaDrawState(area, &state);
        ApplyLineStyle(area, styles.pen);
        framePath();
        // Must come before the restore: it leaves a 1 x 1 pen, which the saved state then
        // replaces.
        EndRecordedPen(area);
        RestoreAreaDrawState(area, &state);
    }
    if (area->recordingMode) EmitComment(kCommentPostScriptEnd);
}

} // namespace

// The list counts its points from 1 and the array from 0. The caller provides room for
// PointCount(list) entries and sets the matrix beforehand.
void ViewPointsOf(ChartArea* area, Handle list, Point* points) {
    const int16_t n = PointCount(list);
    for (int16_t i = 1; i <= n; i++) {
        int32_t x, y;
        GetPointXY(list, i, &x, &y);
        points[i - 1] = ViewPoint(area, x, y);
    }
}

void EraseFrameObjectRect(ChartArea* area, bool erase, bool frame, Handle object) {
    MatrixSaver matrix(area);
    SetObjectRotationTransform(area, object);
    const UnitsRect r = GetObjectRect(object);
    // Four separate corners instead of a Rect, because under a rotation the sides are no longer
    // parallel to the axes.
    Point corners[4] = {ViewPoint(area, r.left, r.top), ViewPoint(area, r.right, r.top),
                        ViewPoint(area, r.right, r.bottom), ViewPoint(area, r.left, r.bottom)};
    if (erase) {
        Pattern white;
        MakeSolidPattern(0, &white);
        TbxFillPoly(corners, 4, &white);
    }
    if (frame) {
        TbxMoveTo(corners[0].h, corners[0].v);
        // The index runs to 4 and wraps, so the lines go to corners 1, 2, 3 and back to 0, which
        // closes the frame.
        for (int i = 1; i <= 4; i++) TbxLineTo(corners[i % 4].h, corners[i % 4].v);
    }
}

// --- Rectangles ---

namespace {

// Ignores the object's rotation, which lets EmitUprightCopy use it for turned objects too. It
// relies on the matrix not yet holding that rotation.
void DrawUprightShape(ChartArea* area, Handle object, const ShapeStyles& styles) {
    const UnitsRect rect = GetObjectRect(object);
    Rect r;
    UnitsRectToViewRect(area, &rect, &r);
    // A toolbox rectangle leaves out its bottom and right edges. With view edges 10 and 20 it
    // would cover pixels 10 to 19; the increment brings in pixel 20.
    r.bottom++;
    r.right++;
    const int32_t radius = ObjectGet<int32_t>(object, kRectRadius);
    // The toolbox wants the width and height of the corner oval, hence twice the radius. A radius
    // of 0, or one that shrinks to 0 at the current zoom, gives the plain rectangle calls below.
    const int16_t d = radius > 0 ? int16_t(UnitsToViewLength(area, 2 * radius)) : 0;
    if (!InOutlineMode(area) && styles.fill[kPaintMode] != 0) {
        Pattern pattern;
        ApplyFillStyle(area, styles.fill, &pattern);
        PenState pen;
        TbxGetPenState(&pen);
        TbxPenPat(&pattern);
        if (d) TbxPaintRoundRect(&r, d, d);
        else TbxPaintRect(&r);
        // The fill pattern was put into the pen for painting; left there, it would also show in
        // the frame.
        SetPenPatternBlack();
        SetChartForeBlack();
    }
    if (InOutlineMode(area) || styles.pen[kPaintMode] != 0) {
        AreaDrawState state;
        SaveAreaDrawState(area, &state);
        ApplyLineStyle(area, styles.pen);
        Rect f = r;
        // The frame is enlarged at the bottom and right only, by twice the offset: with
        // halfPenOffset 1 both edges move by 2 pixels while the top left corner stays.
        // DrawArcUpright instead grows its frame on all four sides.
        f.bottom = int16_t(f.bottom + 2 * area->halfPenOffset);
        f.right = int16_t(f.right + 2 * area->halfPenOffset);
        if (d) TbxFrameRoundRect(&f, d, d);
        else TbxFrameRect(&f);
        EndRecordedPen(area);
        RestoreAreaDrawState(area, &state);
        SetChartForeBlack();
    }
}

// The outline of a turned rectangle with corners of radii rx, ry (units),
// through the matrix: lines along the sides, quarter ellipses at the
// corners.
void TraceRoundedPath(ChartArea* area, const UnitsRect& r, int32_t rx, int32_t ry, int16_t steps) {
    // Runs counter-clockwise from the right side. Each line ends where the next quarter starts, so
    // the outline stays in one piece and can also enclose a region. DrawArcPolyline takes the
    // vertical radius before the horizontal one, and its angles count from the right: 0 to 90 is
    // the top right corner.
    MoveToUnits(area, r.right, r.top - ry);
    DrawArcPolyline(area, r.right - rx, r.top - ry, ry, rx, 0, 90, steps, true);
    LineToUnits(area, r.left + rx, r.top);
    DrawArcPolyline(area, r.left + rx, r.top - ry, ry, rx, 90, 90, steps, true);
    LineToUnits(area, r.left, r.bottom + ry);
    DrawArcPolyline(area, r.left + rx, r.bottom + ry, ry, rx, 180, 90, steps, true);
    LineToUnits(area, r.right - rx, r.bottom);
    DrawArcPolyline(area, r.right - rx, r.bottom + ry, ry, rx, 270, 90, steps, true);
    LineToUnits(area, r.right, r.top - ry);
}

// Both forms end at the point they started from, as the region in FillAndFrameTraced needs.
void TraceRotatedShape(ChartArea* area, const UnitsRect& r, int32_t rx, int32_t ry, int16_t steps) {
    if (rx || ry) {
        TraceRoundedPath(area, r, rx, ry, steps);
        return;
    }
    MoveToUnits(area, r.left, r.top);
    LineToUnits(area, r.right, r.top);
    LineToUnits(area, r.right, r.bottom);
    LineToUnits(area, r.left, r.bottom);
    LineToUnits(area, r.left, r.top);
}

// The upright drawing between the rotation comments, in the printer's
// pen mode; rotation-aware printers take it instead of what follows.
void EmitUprightCopy(ChartArea* area, Handle object, void (*draw)(ChartArea*, Handle)) {
    // Call this before the object's rotation goes into the matrix: the printer turns the copy
    // itself, so it has to be recorded unturned. The drawing that follows this copy is for
    // receivers that do not know the rotation comments.
    bool emitted = false;
    EmitRotationComments(area, &emitted, object);
    TbxPenMode(kPrinterPenMode);
    draw(area, object);
    TbxPenMode(kPatCopy);
    // The closing comment is sent only if the opening one was, so the pair stays balanced in the
    // picture.
    if (emitted) EmitComment(kCommentRotateEnd);
}

void DrawShapeUpright(ChartArea* area, Handle object) { DrawUprightShape(area, object, ShapeStyles(object)); }

} // namespace

void DrawShapeObject(ChartArea* area, Handle object) {
    const ShapeStyles styles(object);
    if (ObjectGet<int16_t>(object, kObjRotation) == 0) {
        DrawUprightShape(area, object, styles);
        return;
    }
    // A negative radius counts as 0, that is, square corners.
    const int32_t radius = std::max<int32_t>(0, ObjectGet<int32_t>(object, kRectRadius));
    const int16_t e = int16_t(std::max<int32_t>(0, UnitsToViewLength(area, radius)));
    if (area->recordingMode) EmitUprightCopy(area, object, DrawShapeUpright);
    MatrixSaver matrix(area);
    SetObjectRotationTransform(area, object);
    const UnitsRect r = GetObjectRect(object);
    // Radii are held to half the sides so that opposite corners cannot overlap. For a rectangle
    // 1000 wide and 600 high with radius 400, rx = min(400, 500) = 400 and ry = min(400, 300) =
    // 300, and the corner becomes elliptical.
    const int32_t rx = std::min(radius, (r.right - r.left) / 2), ry = std::min(radius, (r.top - r.bottom) / 2);
    // The number of line segments per quarter follows the radius in view pixels: 20 pixels give 10
    // steps, and small corners still get 2.
    const int16_t steps = int16_t(std::max(2, e / 2));
    const auto trace = [&] { TraceRotatedShape(area, r, rx, ry, steps); };
    FillAndFrameTraced(area, styles, trace, trace);
}

// Begin and end must stay paired, since the mode is kept as a depth in the area. Inside it,
// DrawShapeObject leaves out the fill and draws the frame whatever the pen mode.
void DrawShapeOutline(ChartArea* area, Handle object) {
    BeginOutlineMode(area);
    DrawShapeObject(area, object);
    EndOutlineMode(area);
}

// --- Polygons ---

void DrawPolygonObject(ChartArea* area, Handle object) {
    const ShapeStyles styles(object);
    const Handle points = Handle(ObjectGet<int32_t>(object, kPolyPoints));
    const int16_t n = PointCount(points);
    // Leaves before any state is saved or comment emitted, so an empty polygon puts no unfinished
    // comment pair into the picture.
    if (n < 1) return;
    const bool closed = ObjectFlags(object) & kObjectClosed;
    MatrixSaver matrix(area);
    SetObjectRotationTransform(area, object);
    AreaDrawState state;
    SaveAreaDrawState(area, &state);
    const bool pen = InOutlineMode(area) || styles.pen[kPaintMode] != 0;
    // The pen goes on before the polygon comments and the fill, so the fill below has to give the
    // pen's colour back. The other shapes apply it after filling.
    if (pen) ApplyLineStyle(area, styles.pen);
    if (area->recordingMode) {
        EmitComment(kCommentPolyBegin);
        if (closed) EmitComment(kCommentPolyClosed);
        if (!pen) {
            // The shape still goes into the picture.
            TbxPenSize(0, 0);
            // Drawn with a 0 x 0 pen it leaves no mark, yet its points stand between the polygon
            // comments. The pen size returns with the saved state at the end.
            DrawPointList(area, closed, points);
        }
    }
    if (!InOutlineMode(area) && styles.fill[kPaintMode] != 0) {
        Pattern pattern;
        ApplyFillStyle(area, styles.fill, &pattern);
        std::vector<Point> view(static_cast<size_t>(n));
        ViewPointsOf(area, points, view.data());
        // An open polygon is filled as well; the closed flag matters for the outline and the
        // picture comment.
        TbxFillPoly(view.data(), n, &pattern);
        RestorePenColor(area, styles.pen);
    }
    if (pen) DrawPointList(area, closed, points);
    if (area->recordingMode) {
        EmitComment(kCommentPolyEnd);
        if (pen) EndRecordedPen(area);
    }
    RestoreAreaDrawState(area, &state);
}

// --- Lines ---

namespace {

struct UnitsXY {
    double x, y;
};

// The arrow head at p pointing away from q: its base centre and corners.
void ArrowHead(UnitsXY p, UnitsXY q, double length, UnitsXY* base, UnitsXY corners[2]) {
    // The angle is the direction from the tip p towards the other end q. atan covers just the
    // right half plane, so half a turn is added when dx is negative; a vertical line is handled
    // apart to avoid dividing by 0, and two equal points give a quarter turn.
    const double dx = q.x - p.x, dy = q.y - p.y;
    double angle = dx == 0 ? (dy >= 0 ? M_PI / 2 : -M_PI / 2) : std::atan(dy / dx);
    if (dx < 0) angle += M_PI;
    // Each slanted side is as long as length and stands 22.5 degrees off the line, so the whole
    // tip measures 45 degrees.
    const double along = length * std::cos(M_PI / 8), across = length * std::sin(M_PI / 8);
    base->x = p.x + along * std::cos(angle);
    base->y = p.y + along * std::sin(angle);
    corners[0] = {base->x - across * std::sin(angle), base->y + across * std::cos(angle)};
    corners[1] = {base->x + across * std::sin(angle), base->y - across * std::cos(angle)};
}

// Rounds to the nearest unit; a plain conversion would cut towards 0 and shift negative
// coordinates the other way from positive ones.
int32_t Round(double v) { return int32_t(std::lround(v)); }

} // namespace

void DrawStraightLineObject(ChartArea* area, Handle object) {
    const ShapeStyles styles(object);
    if (styles.pen[kPaintMode] == 0 && !InOutlineMode(area)) return;
    MatrixSaver matrix(area);
    SetObjectRotationTransform(area, object);
    AreaDrawState state;
    SaveAreaDrawState(area, &state);
    ApplyLineStyle(area, styles.pen);
    UnitsXY a{double(ObjectGet<int32_t>(object, kLineFirstH)), double(ObjectGet<int32_t>(object, kLineFirstV))};
    UnitsXY b{double(ObjectGet<int32_t>(object, kLineSecondH)), double(ObjectGet<int32_t>(object, kLineSecondV))};
    const uint8_t ends = ObjectBytes(object)[kLineArrowEnds];
    const bool arrows = ObjectBytes(object)[kLineArrowStyle] == 1 && ends != 0;
    // Ends value 1 puts a head on the first point, 2 on the second and 3 on both. Other values, or
    // an arrow style other than 1, give a plain line.
    const bool atFirst = arrows && (ends == 1 || ends == 3), atSecond = arrows && (ends == 2 || ends == 3);
    if (area->recordingMode && arrows) {
        EmitComment(ends == 3 ? kCommentArrowBoth : ends == 1 ? kCommentArrowAtStart : kCommentArrowAtEnd);
        PenState pen;
        TbxGetPenState(&pen);
        TbxPenSize(0, 0);
        // The arrow comments enclose the full line from point to point, drawn with a 0 x 0 pen so
        // that it leaves no mark. The heads and the shortened line follow after the end comment.
        MoveToUnits(area, Round(a.x), Round(a.y));
        LineToUnits(area, Round(b.x), Round(b.y));
        TbxSetPenState(&pen);
        EmitComment(kCommentArrowEnd);
    }
    // The head grows with the pen. A pen width of 1024 gives 2048 + 10240 = 12288 units. On a
    // horizontal line from 0 to 100000 with a head at the second end, the base lies about 11353
    // units back, at 88647, and the corners 4702 units to either side.
    const double length = 2.0 * styles.PenWidth() + 10240;
    UnitsXY from = a, to = b;
    for (int end = 0; end < 2; end++) {
        if (!(end == 0 ? atFirst : atSecond)) continue;
        const UnitsXY p = end == 0 ? a : b, q = end == 0 ? b : a;
        UnitsXY base, corners[2];
        ArrowHead(p, q, length, &base, corners);
        (end == 0 ? from : to) = base;
        Point head[3] = {ViewPoint(area, Round(p.x), Round(p.y)), ViewPoint(area, Round(corners[0].x), Round(corners[0].y)),
                         ViewPoint(area, Round(corners[1].x), Round(corners[1].y))};
        TbxPaintPoly(head, 3);
    }
    MoveToUnits(area, Round(from.x), Round(from.y));
    LineToUnits(area, Round(to.x), Round(to.y));
    EndRecordedPen(area);
    RestoreAreaDrawState(area, &state);
}

// --- Arcs ---

namespace {

void DrawArcUpright(ChartArea* area, Handle object) {
    const ShapeStyles styles(object);
    const int32_t cx = ObjectGet<int32_t>(object, kArcCentreH), cy = ObjectGet<int32_t>(object, kArcCentreV);
    const int32_t rx = ObjectGet<int32_t>(object, kArcRadiusH), ry = ObjectGet<int32_t>(object, kArcRadiusV);
    // The vertical grows upwards in units, so the top edge is the centre plus the radius.
    const UnitsRect box{cy + ry, cx - rx, cy - ry, cx + rx};
    Rect r;
    UnitsRectToViewRect(area, &box, &r);
    r.bottom++;
    r.right++;
    // Object angles run counter-clockwise from the right, toolbox angles clockwise from the top.
    // Start 0 becomes 90, 90 becomes 0 and 180 becomes 270. The second remainder is for starts
    // above 450: 500 gives -50, then 310. The extent changes its sign for the same reason.
    const int16_t start = int16_t(((450 - ObjectGet<int16_t>(object, kArcStart)) % 360 + 360) % 360);
    const int16_t extent = int16_t(-ObjectGet<int16_t>(object, kArcAngle));
    if (!InOutlineMode(area) && styles.fill[kPaintMode] != 0) {
        Pattern pattern;
        ApplyFillStyle(area, styles.fill, &pattern);
        TbxFillArc(&r, start, extent, &pattern);
        SetChartForeBlack();
    }
    if (InOutlineMode(area) || styles.pen[kPaintMode] != 0) {
        AreaDrawState state;
        SaveAreaDrawState(area, &state);
        ApplyLineStyle(area, styles.pen);
        Rect f = r;
        // A negative inset enlarges the rectangle, here by halfPenOffset on each side.
        TbxInsetRect(&f, int16_t(-area->halfPenOffset), int16_t(-area->halfPenOffset));
        TbxFrameArc(&f, start, extent);
        EndRecordedPen(area);
        RestoreAreaDrawState(area, &state);
    }
}

} // namespace

void DrawArcObject(ChartArea* area, Handle object) {
    if (ObjectGet<int16_t>(object, kObjRotation) == 0) {
        // The upright routine reads the styles itself, so they are copied below only for the
        // turned case.
        DrawArcUpright(area, object);
        return;
    }
    const ShapeStyles styles(object);
    if (area->recordingMode) EmitUprightCopy(area, object, DrawArcUpright);
    MatrixSaver matrix(area);
    SetObjectRotationTransform(area, object);
    const int32_t cx = ObjectGet<int32_t>(object, kArcCentreH), cy = ObjectGet<int32_t>(object, kArcCentreV);
    const int32_t rx = ObjectGet<int32_t>(object, kArcRadiusH), ry = ObjectGet<int32_t>(object, kArcRadiusV);
    const int16_t start = ObjectGet<int16_t>(object, kArcStart), extent = ObjectGet<int16_t>(object, kArcAngle);
    const bool whole = IsFullEllipse(object);
    // 48 segments make a full turn, so 90 degrees take 12. An extent of 5 degrees would come to 0
    // and is raised to 1. The product is computed in 32 bits before it is narrowed.
    const int16_t steps = int16_t(std::max(1, std::abs(int32_t(extent)) * 48 / 360));
    FillAndFrameTraced(
        area, styles,
        [&] {
            // A whole ellipse encloses its area by itself. A part of one is filled as a wedge,
            // through the centre and back; for a whole ellipse that detour would add a needless
            // cut from the centre to the edge.
            if (whole) {
                DrawArcPolyline(area, cx, cy, ry, rx, start, extent, steps, false);
                return;
            }
            MoveToUnits(area, cx, cy);
            DrawArcPolyline(area, cx, cy, ry, rx, start, extent, steps, true);
            LineToUnits(area, cx, cy);
        },
        [&] { DrawArcPolyline(area, cx, cy, ry, rx, start, extent, steps, false); });
}

// --- Bitmaps ---

namespace {

void PaintBitmapBackground(ChartArea* area, Handle object) {
    // Mode 0 means no background: nothing is painted, and DrawBitmapUpright then copies the image
    // opaquely.
    if (ObjectBytes(object)[kBitmapBackMode] == 0) return;
    uint8_t paint[kPaintSpecSize] = {};
    // The object keeps its background as three loose fields. They are put together into a paint
    // record, with the rest zero, so that ApplyFillStyle can serve here too.
    paint[kPaintMode] = ObjectBytes(object)[kBitmapBackMode];
    std::memcpy(paint + kPaintColor, ObjectBytes(object) + kBitmapBackColor, 4);
    std::memcpy(paint + kPaintValue, ObjectBytes(object) + kBitmapBackValue, 2);
    Pattern pattern;
    ApplyFillStyle(area, paint, &pattern);
    EraseFrameObjectRect(area, false, false, object);
    MatrixSaver matrix(area);
    SetObjectRotationTransform(area, object);
    const UnitsRect r = GetObjectRect(object);
    Point corners[4] = {ViewPoint(area, r.left, r.top), ViewPoint(area, r.right, r.top),
                        ViewPoint(area, r.right, r.bottom), ViewPoint(area, r.left, r.bottom)};
    // Filled as a polygon through the matrix, so the background turns with the object. The matrix
    // is back to its former state when this returns, before the image is drawn.
    TbxFillPoly(corners, 4, &pattern);
    SetChartForeBlack();
}

Rect CurrentSourceRect(Handle object) {
    Rect r;
    std::memcpy(&r, ObjectBytes(object) + kBitmapCurrentRect, sizeof r);
    return r;
}

void DrawBitmapUpright(ChartArea* area, Handle object) {
    CachedBitmap source;
    std::memcpy(&source, ObjectBytes(object) + kBitmapSource, sizeof source);
    const UnitsRect rect = GetObjectRect(object);
    Rect view;
    UnitsRectToViewRect(area, &rect, &view);
    const Rect from = CurrentSourceRect(object);
    PaintBitmapBackground(area, object);
    if (area->recordingMode) EmitComment(kCommentBitmapBegin);
    const bool background = ObjectBytes(object)[kBitmapBackMode] != 0;
    // Over a background the image is laid on with srcOr, so its white pixels let the paint show
    // through; srcCopy would cover it.
    CopyBitmapToPort(area, &source, &from, &view, background ? kSrcOr : kSrcCopy, 0);
    if (area->recordingMode) EmitComment(kCommentBitmapEnd);
}

} // namespace

void DrawBitmapObject(ChartArea* area, Handle object) {
    const int16_t angle = ObjectGet<int16_t>(object, kObjRotation);
    if (angle == 0) {
        DrawBitmapUpright(area, object);
        return;
    }
    if (area->recordingMode) EmitUprightCopy(area, object, DrawBitmapUpright);
    CachedBitmap scaled;
    std::memcpy(&scaled, ObjectBytes(object) + kBitmapScaled, sizeof scaled);
    // Empty pixels are the one sign that the cache must be built. Code that changes the source
    // rectangle, the angle or the size has to empty it, or the old image is drawn again.
    if (!scaled.pixels) {
        // Built on first use from the current source rectangle at the
        // object's view size.
        CachedBitmap source, part{};
        std::memcpy(&source, ObjectBytes(object) + kBitmapSource, sizeof source);
        const Rect from = CurrentSourceRect(object);
        if (CropCachedBitmap(area, &source, &from, &part) == noErr) {
            const UnitsRect rect = GetObjectRect(object);
            Rect view;
            UnitsRectToViewRect(area, &rect, &view);
            CachedBitmap turned{};
            // On failure scaled stays empty and is stored that way. The drawing below then falls
            // back to a turned rectangle, and the next call tries again.
            if (RotateBitmap(area, angle, &view, &part, &turned) == noErr) scaled = turned;
            // The cropped part is a copy of its own and is given up whether or not the turning
            // worked. The turned bitmap now belongs to the object.
            DisposeCachedBitmap(area, &part);
            // The object's bytes are looked up afresh here, since making bitmaps may have moved
            // the block.
            std::memcpy(ObjectBytes(object) + kBitmapScaled, &scaled, sizeof scaled);
        }
    }
    PaintBitmapBackground(area, object);
    if (area->recordingMode) EmitComment(kCommentPostScriptBegin);
    // The cache was made at the view size: drawn as it is.
    const Fixed zoom = GetAreaZoom(area);
    // The zoom must be put back right after the call, as everything else in the area is measured
    // with it.
    SetAreaZoom(area, kZoom100);
    DrawCachedRotatedBitmap(area, object, kBitmapScaled);
    SetAreaZoom(area, zoom);
    if (area->recordingMode) EmitComment(kCommentPostScriptEnd);
}

// --- Charts ---

void DrawChartObject(ChartArea* area, Handle object) {
    // The chart's own layout offset to the object's place.
    int16_t dh, dv;
    ChartObjectOffset(area, object, &dh, &dv);
    DrawChartOffset(area, area->recordingMode ? 1 : 0, dh, dv, ChartRecordOf(object));
}

// --- Pictures ---

namespace {

// The field reference or link name shown in place of the picture.
bool PicturePlaceholderText(ChartArea* area, Handle object, uint8_t* text) {
    text[0] = 0;
    // With this setting on, linked pictures show their image. Otherwise a link name comes before a
    // field reference, and a picture with neither returns false with empty text.
    if (area->Get<uint8_t>(kSetFieldDisplay)) return false;
    if (ObjectBytes(object)[kObjLinkLength] != 0) {
        const uint8_t* name = ObjectBytes(object) + GetObjectRecordSize(kObjectPicture) + kLinkName;
        // A Pascal string: the first byte is the length, so length + 1 bytes are copied, 256 at
        // most, which is what the callers' buffers hold.
        std::memcpy(text, name, size_t(name[0]) + 1);
        return true;
    }
    if (!IsPictureLinkedToField(object)) return false;
    int16_t table, field;
    GetPictureField(object, &table, &field);
    const ChartGlobals* chart = ChartState();
    static const uint8_t unknown[] = "\x02??";
    uint8_t name[256];
    bool usable = false;
    AppendCharToPString(text, chart ? uint8_t(chart->separatorChars[0]) : '[');
    if (HostGetTableName(table, name, &usable) == 0 && name[0]) JoinPStrings(text, name);
    else JoinPStrings(text, unknown);
    AppendCharToPString(text, chart ? uint8_t(chart->separatorChars[1]) : ']');
    int16_t type = 0, flags = 0;
    // The buffer still holds the table's name; clearing it keeps that from passing as the field's
    // name.
    name[0] = 0;
    if (HostGetFieldInfo(table, field, &type, &flags, name) == 0 && name[0]) JoinPStrings(text, name);
    else JoinPStrings(text, unknown);
    return true;
}

// Clips to the rectangle (within the current clip; alone while recording).
void ClipToPictureRect(ChartArea* area, const Rect* r) {
    // Changes the port's clip for good, so callers save the clip region before and restore it
    // after.
    if (area->recordingMode) {
        TbxClipRect(r);
        return;
    }
    Handle clip = TbxNewRgn(), rect = TbxNewRgn();
    TbxGetClip(clip);
    TbxRectRgn(rect, r);
    TbxSectRgn(clip, rect, clip);
    TbxSetClip(clip);
    // The port keeps its own copy of the clip, so both working regions can be disposed of here.
    TbxDisposeRgn(clip);
    TbxDisposeRgn(rect);
}

void DrawPicture(ChartArea* area, Handle picture, const Rect* r, bool throughProcs) {
    if (throughProcs) InstallDrawingProcs(area, picture, r);
    else TbxDrawPicture(picture, r);
}

// Tries three things in turn: placeholder text, a blank area when there is no picture, then the
// picture by its placement. The last argument is true just for the upright copy of a turned
// picture in a recording.
void DrawPictureUprightInto(ChartArea* area, Handle object, bool throughProcs) {
    const UnitsRect rect = GetObjectRect(object);
    Rect r;
    UnitsRectToViewRect(area, &rect, &r);
    uint8_t text[256];
    if (PicturePlaceholderText(area, object, text)) {
        EraseFrameObjectRect(area, true, false, object);
        if (text[0] == 0) return;
        Handle clip;
        SaveClipRegion(&clip);
        TextState saved;
        SaveTextState(&saved);
        ClipToPictureRect(area, &r);
        const ChartGlobals* chart = ChartState();
        TbxTextFont(chart ? chart->appFont : 1);
        TbxTextSize(9);
        TbxTextFace(0);
        FontInfo info;
        TbxGetFontInfo(&info);
        // Text is placed by its baseline: moving down by the ascent puts the top of the letters at
        // the top of the rectangle, 5 pixels in from the left.
        TbxMoveTo(int16_t(r.left + 5), int16_t(r.top + info.ascent));
        TbxDrawString(text);
        RestoreTextState(&saved);
        RestoreClipRegion(clip);
        return;
    }
    const Handle picture = Handle(ObjectGet<int32_t>(object, kPictHandle));
    if (!picture) {
        EraseFrameObjectRect(area, true, false, object);
        return;
    }
    const uint8_t placement = ObjectBytes(object)[kPictPlacement];
    // Placement 0 stretches the picture to the object. 1 centres it and 2 puts it at the top left,
    // both at its own size and clipped to the object.
    if (placement == 0) {
        DrawPicture(area, picture, &r, throughProcs);
        return;
    }
    if (placement > 2) return;
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    // The frame is in points; going through units makes the picture's own size follow the zoom.
    const int16_t w = int16_t(UnitsToViewLength(area, PointsToUnits(int16_t(frame.right - frame.left))));
    const int16_t h = int16_t(UnitsToViewLength(area, PointsToUnits(int16_t(frame.bottom - frame.top))));
    Rect destination{r.top, r.left, int16_t(r.top + h), int16_t(r.left + w)};
    if (placement == 1)
        TbxOffsetRect(&destination, int16_t((r.right - r.left - w) >> 1), int16_t((r.bottom - r.top - h) >> 1));
    Handle clip;
    SaveClipRegion(&clip);
    ClipToPictureRect(area, &r);
    DrawPicture(area, picture, &destination, throughProcs);
    RestoreClipRegion(clip);
}

// Carries the object through the untyped data pointer of DrawIntoCachedBitmap. It lives on the
// caller's stack, so it holds for the duration of that call.
struct RenderData {
    Handle object;
};

void DrawPictureIntoBitmap(ChartArea* area, void* data) {
    DrawPictureUprightInto(area, static_cast<RenderData*>(data)->object, false);
}

// The picture upright at 100 % from (0, 0), at the depth asked (1 for a
// placeholder).
bool RenderPictureObject(ChartArea* area, Handle object, int16_t depth, CachedBitmap* bitmap) {
    // Zoom and both origins are changed for the rendering and put back below on success and
    // failure alike; a return added in between would leave the area displaced.
    const Fixed zoom = GetAreaZoom(area);
    int32_t ux, uy;
    int16_t vh, vv;
    GetUnitsOrigin(area, &ux, &uy);
    GetViewOrigin(area, &vh, &vv);
    const UnitsRect rect = GetObjectRect(object);
    SetAreaZoom(area, kZoom100);
    // The object's top left corner becomes the origin in units and (0, 0) in the view, so the
    // picture fills the new bitmap from its corner wherever the object lies.
    SetUnitsOrigin(area, rect.left, rect.top);
    SetViewOrigin(area, 0, 0);
    Rect view;
    UnitsRectToViewRect(area, &rect, &view);
    uint8_t text[256];
    const bool placeholder = PicturePlaceholderText(area, object, text);
    bool made = NewCachedBitmap(area, true, placeholder ? 1 : depth, &view, bitmap) == noErr;
    if (made) {
        RenderData data{object};
        DrawIntoCachedBitmap(area, bitmap, &data, DrawPictureIntoBitmap);
    }
    SetAreaZoom(area, zoom);
    SetUnitsOrigin(area, ux, uy);
    SetViewOrigin(area, vh, vv);
    // On success the bitmap passes to the caller, which has to dispose of it or keep it in a
    // cache.
    return made;
}

} // namespace

void DrawChartPictureObject(ChartArea* area, Handle object) {
    if (InOutlineMode(area)) {
        EraseFrameObjectRect(area, false, true, object);
        return;
    }
    if (ObjectGet<int16_t>(object, kObjRotation) == 0) {
        DrawPictureUprightInto(area, object, false);
        return;
    }
    if (area->recordingMode) {
        bool emitted = false;
        EmitRotationComments(area, &emitted, object);
        // Drawn through the replacement procedures, which bring the printer's pen mode with them;
        // that is why EmitUprightCopy is not used here.
        DrawPictureUprightInto(area, object, true);
        if (emitted) EmitComment(kCommentRotateEnd);
    }
    uint8_t text[256];
    // Without text or picture there is nothing to render and turn, so the turned rectangle is just
    // cleared to white.
    if (!PicturePlaceholderText(area, object, text) && !ObjectGet<int32_t>(object, kPictHandle)) {
        EraseFrameObjectRect(area, true, false, object);
        return;
    }
    if (area->recordingMode) EmitComment(kCommentPostScriptBegin);
    // Renders when the cache is empty and otherwise reuses it, so a change to the picture, its
    // link or its angle has to empty the cache.
    DrawRotatedFromCache(area, object, kPictCache, RenderPictureObject);
    if (area->recordingMode) EmitComment(kCommentPostScriptEnd);
}

// --- Every kind ---

void DrawDrawingObject(ChartArea* area, Handle object) {
    // Hidden is tested here again for group members, since this routine calls itself for each of
    // them. Hiding a group hides all its members.
    if (!object || (ObjectFlags(object) & kObjectHidden)) return;
    switch (ObjectKind(object)) {
    case kObjectText: DrawTextObject(area, object); break;
    case kObjectPicture: DrawChartPictureObject(area, object); break;
    case kObjectChart: DrawChartObject(area, object); break;
    case kObjectBitmap: DrawBitmapObject(area, object); break;
    case kObjectRectangle: DrawShapeObject(area, object); break;
    case kObjectPolygon: DrawPolygonObject(area, object); break;
    case kObjectArc: DrawArcObject(area, object); break;
    case kObjectLine: DrawStraightLineObject(area, object); break;
    case kObjectGroup: {
        if (area->recordingMode) EmitComment(kCommentGroupBegin);
        const Handle members = Handle(ObjectGet<int32_t>(object, kGroupMembers));
        const int16_t n = ObjectListCount(members);
        // Later members are drawn over earlier ones, so list order is stacking order.
        for (int16_t i = 0; i < n; i++) DrawDrawingObject(area, ObjectListAt(members, i));
        if (area->recordingMode) EmitComment(kCommentGroupEnd);
        break;
    }
    // An unknown kind draws nothing and does not stop the rest of a list.
    default: break;
    }
}

void DrawObjectsInRect(ChartArea* area, const UnitsRect* rect, Handle list) {
    // The count is taken once, so the list must not change while its objects are drawn.
    const int16_t n = ObjectListCount(list);
    for (int16_t i = 0; i < n; i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h || (ObjectFlags(h) & kObjectHidden)) continue;
        // A group is entered without testing the group itself; its members are tested one by one,
        // so those outside the rectangle are skipped. Its comments go into the picture even if no
        // member is drawn.
        if (ObjectKind(h) == kObjectGroup) {
            if (area->recordingMode) EmitComment(kCommentGroupBegin);
            DrawObjectsInRect(area, rect, Handle(ObjectGet<int32_t>(h, kGroupMembers)));
            if (area->recordingMode) EmitComment(kCommentGroupEnd);
        } else if (ObjectMeetsRect(area, h, rect)) {
            DrawDrawingObject(area, h);
        }
    }
}
