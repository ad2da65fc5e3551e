/*
 * Draws the selection handles and XOR outlines of drawing objects, and works out which object,
 * handle or text object lies under a point. Drawing and handle hit testing take their positions
 * from the same helpers, so a handle is found where it was painted. Searches run from the end of a
 * list to its start, so a later entry wins over an earlier one it overlaps. Objects whose
 * rectangle cannot settle a hit are drawn into a one-row off-screen capture, and the first pixel
 * gives the answer. Turned objects borrow the area's drawing matrix, which is put back on leaving
 * scope.
 */
#include "engine/chart/drawing/ObjectHandles.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Worlds.h"

#include <cstdlib>
#include <vector>

namespace {

Handle Members(Handle group) { return Handle(ObjectGet<int32_t>(group, kGroupMembers)); }

// Units grow upwards, so top is the larger y; all four edges count as inside.
bool Contains(const UnitsRect& r, UnitsPoint p) { return p.y <= r.top && p.y >= r.bottom && p.x >= r.left && p.x <= r.right; }

Point ViewOf(ChartArea* area, int32_t x, int32_t y) {
    Point p;
    UnitsToViewXY(area, x, y, &p.h, &p.v);
    return p;
}

bool Near(Point a, Point b) {
    return std::abs(a.h - b.h) <= kHandleTolerance && std::abs(a.v - b.v) <= kHandleTolerance;
}

void PaintHandle(Point p) {
    // A 5 by 5 pixel square centred on the point: h 20 gives left 18 and right 23, with the right
    // edge excluded. It paints with whatever pen the caller has set.
    const Rect r{int16_t(p.v - 2), int16_t(p.h - 2), int16_t(p.v + 3), int16_t(p.h + 3)};
    TbxPaintRect(&r);
}

// The rectangle (or turned bounds) grown by the candidate margin.
UnitsRect CandidateRect(ChartArea* area, Handle object) {
    UnitsRect r;
    GetObjectBounds(area, object, &r);
    InsetUnitsRect(&r, -kHitMargin, -kHitMargin);
    return r;
}

// Holds the area's matrix for one scope, so the early returns in the routines below still put it
// back.
struct MatrixSaver {
    ChartArea* area;
    DrawingMatrix saved;
    explicit MatrixSaver(ChartArea* a) : area(a) { GetDrawingMatrix(area, &saved); }
    ~MatrixSaver() { SetDrawingMatrix(area, &saved); }
};

// The turned rectangle filled black with a thin pen.
void FillTurnedRect(ChartArea* area, Handle object) {
    MatrixSaver matrix(area);
    // The transform must be set before the corners are converted: GetObjectRect gives the unturned
    // rectangle, and ViewOf applies the turn.
    SetObjectRotationTransform(area, object);
    const UnitsRect r = GetObjectRect(object);
    Point corners[4] = {ViewOf(area, r.left, r.top), ViewOf(area, r.right, r.top), ViewOf(area, r.right, r.bottom),
                        ViewOf(area, r.left, r.bottom)};
    BeginThinPen(area);
    Pattern black;
    MakeSolidPattern(1, &black);
    SetChartForeBlack();
    TbxFillPoly(corners, 4, &black);
    EndThinPen(area);
}

bool HitObject(ChartArea* area, Handle object, UnitsPoint units);

// Returns the entry of this list itself, so a hit on a group's member reports the outermost group.
// An empty list starts at -1 and gives 0.
Handle HitList(ChartArea* area, Handle list, UnitsPoint units) {
    for (int16_t i = int16_t(ObjectListCount(list) - 1); i >= 0; i--) {
        const Handle h = ObjectListAt(list, i);
        if (h && HitObject(area, h, units)) return h;
    }
    return 0;
}

bool HitObject(ChartArea* area, Handle object, UnitsPoint units) {
    if (ObjectFlags(object) & kObjectHidden) return false;
    // A cheap rejection before anything is drawn; for a group it also spares testing the members.
    if (!Contains(CandidateRect(area, object), units)) return false;
    const uint8_t kind = ObjectKind(object);
    if (kind == kObjectGroup) return HitList(area, Members(object), units) != 0;
    if (kind <= kObjectBitmap) {
        // An unturned rectangle is decided by arithmetic on its exact bounds, without the margin
        // used above.
        if (ObjectGet<int16_t>(object, kObjRotation) == 0) return Contains(GetObjectRect(object), units);
        FillTurnedRect(area, object);
        // The word holds the captured row with the pixel under the point in its top bit, so a
        // negative value means ink there. A miss leaves that bit clear and a hit ends the search,
        // so the next candidate can use the same row.
        return TbxPortCaptureWord() < 0;
    }
    // A line or a shape is hit on its ink (a fill is ink too).
    area->maskMode = 1;
    DrawDrawingObject(area, object);
    area->maskMode = 0;
    return TbxPortCaptureWord() < 0;
}

} // namespace

// Fills the points clockwise from the top left: even indexes are corners, odd ones the middles of
// the sides. HitHandles keeps its table in this order, so the two must change together.
void GetObjectHandlePoints(ChartArea* area, Handle object, Point points[8]) {
    const UnitsRect r = GetObjectRect(object);
    if (ObjectGet<int16_t>(object, kObjRotation) == 0) {
        Rect v;
        UnitsRectToViewRect(area, &r, &v);
        // The shift rounds an odd sum down: edges 10 and 21 give a middle of 15.
        const int16_t mh = int16_t((v.left + v.right) >> 1), mv = int16_t((v.top + v.bottom) >> 1);
        const Point fixed[8] = {{v.top, v.left},   {v.top, mh},       {v.top, v.right}, {mv, v.right},
                                {v.bottom, v.right}, {v.bottom, mh}, {v.bottom, v.left}, {mv, v.left}};
        for (int i = 0; i < 8; i++) points[i] = fixed[i];
        return;
    }
    MatrixSaver matrix(area);
    SetObjectRotationTransform(area, object);
    const Point corners[4] = {ViewOf(area, r.left, r.top), ViewOf(area, r.right, r.top),
                              ViewOf(area, r.right, r.bottom), ViewOf(area, r.left, r.bottom)};
    for (int i = 0; i < 4; i++) {
        // The modulo closes the outline: side 3 runs from the bottom left back to corner 0, which
        // puts the left middle at index 7.
        const Point a = corners[i], b = corners[(i + 1) % 4];
        points[2 * i] = a;
        points[2 * i + 1] = Point{int16_t((a.v + b.v) >> 1), int16_t((a.h + b.h) >> 1)};
    }
}

// Sets no pen mode itself; DrawHandlesInRect prepares the XOR pen first. With vertices set, a
// polygon shows its points and an open arc its two ends, while other kinds, full ellipses
// included, fall through to the eight rectangle handles.
void DrawObjectHandles(ChartArea* area, bool vertices, Handle object) {
    if (ObjectFlags(object) & kObjectHidden) return;
    const uint8_t kind = ObjectKind(object);
    if (kind == kObjectText && (ObjectFlags(object) & kObjectEditing)) return;
    MatrixSaver matrix(area);
    if (kind == kObjectLine) {
        SetObjectRotationTransform(area, object);
        PaintHandle(ViewOf(area, ObjectGet<int32_t>(object, kLineFirstH), ObjectGet<int32_t>(object, kLineFirstV)));
        PaintHandle(ViewOf(area, ObjectGet<int32_t>(object, kLineSecondH), ObjectGet<int32_t>(object, kLineSecondV)));
        return;
    }
    if (vertices && kind == kObjectPolygon) {
        SetObjectRotationTransform(area, object);
        const Handle points = Handle(ObjectGet<int32_t>(object, kPolyPoints));
        // Point lists count from 1, hence the inclusive upper limit.
        for (int16_t i = 1; i <= PointCount(points); i++) {
            const UnitsPoint p = GetPoint(points, i);
            PaintHandle(ViewOf(area, p.x, p.y));
        }
        return;
    }
    if (vertices && kind == kObjectArc && !IsFullEllipse(object)) {
        SetObjectRotationTransform(area, object);
        UnitsPoint start, end;
        GetArcEndPoints(object, &start, &end);
        PaintHandle(ViewOf(area, start.x, start.y));
        PaintHandle(ViewOf(area, end.x, end.y));
        return;
    }
    Point points[8];
    GetObjectHandlePoints(area, object, points);
    for (const Point& p : points) PaintHandle(p);
}

void DrawHandlesInRect(ChartArea* area, const UnitsRect* rect, bool vertices, Handle list) {
    PenState pen;
    TbxGetPenState(&pen);
    SetPenPatternBlack();
    // In XOR mode, drawing the same handles a second time removes them, so showing and hiding can
    // share this routine.
    TbxPenMode(kPatXor);
    for (int16_t i = 0; i < ObjectListCount(list); i++)
        if (Handle h = ObjectListAt(list, i); h && ObjectMeetsRect(area, h, rect)) DrawObjectHandles(area, vertices, h);
    TbxSetPenState(&pen);
}

// With whole set, everything but a line is reduced to its dotted rectangle. Otherwise groups are
// entered and rectangles, polygons and arcs are drawn in their own shape; the remaining kinds
// still get the rectangle.
void DrawObjectOutline(ChartArea* area, bool whole, Handle object) {
    AreaDrawState state;
    SaveAreaDrawState(area, &state);
    MatrixSaver matrix(area);
    TbxPenMode(kPatXor);
    const uint8_t kind = ObjectKind(object);
    BeginOutlineMode(area);
    if (kind == kObjectLine) {
        DrawStraightLineObject(area, object);
    } else if (!whole && kind == kObjectGroup) {
        // Each member comes back through DrawObjectOutline and saves, sets and restores its own
        // drawing state inside the group's.
        DrawListOutlines(area, false, Members(object));
    } else if (!whole && kind == kObjectRectangle) {
        DrawShapeObject(area, object);
    } else if (!whole && kind == kObjectPolygon) {
        DrawPolygonObject(area, object);
    } else if (!whole && kind == kObjectArc) {
        DrawArcObject(area, object);
    } else {
        // The turn goes into the matrix before framing, so the plain object rectangle comes out
        // rotated; the MatrixSaver undoes it.
        RotateAboutObjectCentre(area, object);
        Pattern dotted{{0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77}};
        TbxPenPat(&dotted);
        BeginThinPen(area);
        const UnitsRect r = GetObjectRect(object);
        FrameUnitsRect(area, &r);
        EndThinPen(area);
    }
    EndOutlineMode(area);
    RestoreAreaDrawState(area, &state);
}

void DrawListOutlines(ChartArea* area, bool whole, Handle list) {
    for (int16_t i = 0; i < ObjectListCount(list); i++)
        if (Handle h = ObjectListAt(list, i)) DrawObjectOutline(area, whole, h);
}

// Needs an off-screen world and a port capture; if either cannot be had, the result is 0, the same
// as finding nothing.
Handle FindObjectAtPoint(ChartArea* area, Point point, Handle list) {
    area->hitTestMode = 1;
    // One pixel high and 16 wide, starting at the point, so the tested pixel is the first of the
    // captured word. The world takes these bounds, so objects draw at their usual view
    // coordinates.
    const Rect row{point.v, point.h, int16_t(point.v + 1), int16_t(point.h + 16)};
    GWorldPtr savedPort = nullptr, world = nullptr;
    GDHandle savedDevice = 0;
    TbxGetGWorld(&savedPort, &savedDevice);
    Handle found = 0;
    if (TbxNewGWorld(&world, 32, &row) == noErr && world) {
        TbxSetGWorld(world, 0);
        if (TbxBeginPortCapture(&row)) {
            found = HitList(area, list, ViewPointToUnitsPoint(area, point));
            TbxEndPortCapture();
        }
        // The former port is made current again before the world is disposed of, so the current
        // port never refers to a freed one.
        TbxSetGWorld(savedPort, savedDevice);
        TbxDisposeGWorld(world);
    }
    area->hitTestMode = 0;
    return found;
}

namespace {

// Compares in view pixels with the turned handle positions, but reports the handle's place on the
// unturned rectangle in units.
bool HitHandles(ChartArea* area, Point point, Handle object, int16_t kind, HandleHit* hit) {
    Point points[8];
    GetObjectHandlePoints(area, object, points);
    const UnitsRect r = GetObjectRect(object);
    const int32_t mx = (r.left + r.right) >> 1, my = (r.top + r.bottom) >> 1;
    struct Spot {
        int32_t y, x;
        uint8_t h, v;
    };
    // Same order as GetObjectHandlePoints. The last two values name the sides a handle belongs to:
    // 2 left, 8 right, 1 top, 4 bottom, 0 for a middle. The bottom right corner is therefore 8 and
    // 4.
    const Spot spots[8] = {{r.top, r.left, 2, 1},     {r.top, mx, 0, 1},      {r.top, r.right, 8, 1},
                           {my, r.right, 8, 0},       {r.bottom, r.right, 8, 4}, {r.bottom, mx, 0, 4},
                           {r.bottom, r.left, 2, 4},  {my, r.left, 2, 0}};
    // On a tiny object several handles lie within tolerance of the point, and the highest index
    // wins, so the left middle comes before the corners.
    for (int i = 7; i >= 0; i--) {
        if (!Near(point, points[i])) continue;
        *hit = HandleHit{kind, object, UnitsPoint{spots[i].y, spots[i].x}, spots[i].h, spots[i].v, 0};
        return true;
    }
    return false;
}

// Tests single points, such as line ends or polygon vertices, in forward order. The hit carries a
// number counted from 1 and no side codes; result becomes its kind.
bool HitEnds(ChartArea* area, Point point, Handle object, const UnitsPoint ends[], int16_t count, int16_t result,
             HandleHit* hit) {
    MatrixSaver matrix(area);
    SetObjectRotationTransform(area, object);
    for (int16_t i = 0; i < count; i++) {
        if (!Near(point, ViewOf(area, ends[i].x, ends[i].y))) continue;
        *hit = HandleHit{result, object, ends[i], 0, 0, int16_t(i + 1)};
        return true;
    }
    return false;
}

} // namespace

// On a miss the hit is left in its default state. The kind asked for may differ from the one
// reported, so callers should read it from the hit.
bool FindHandleAtPoint(ChartArea* area, Point point, Handle list, int16_t kind, HandleHit* hit) {
    *hit = HandleHit{};
    const UnitsPoint units = ViewPointToUnitsPoint(area, point);
    for (int16_t i = int16_t(ObjectListCount(list) - 1); i >= 0; i--) {
        const Handle h = ObjectListAt(list, i);
        // The grown bounds are checked in units first; a handle beyond that margin is not found
        // even if the point is near it.
        if (!h || (ObjectFlags(h) & kObjectHidden) || !Contains(CandidateRect(area, h), units)) continue;
        bool found = false;
        switch (ObjectKind(h)) {
        case kObjectLine: {
            const UnitsPoint ends[2] = {{ObjectGet<int32_t>(h, kLineFirstV), ObjectGet<int32_t>(h, kLineFirstH)},
                                        {ObjectGet<int32_t>(h, kLineSecondV), ObjectGet<int32_t>(h, kLineSecondH)}};
            // A line has no rectangle handles, so a request for kind 2 tests its ends and reports
            // 3.
            found = HitEnds(area, point, h, ends, 2, kind == 2 ? 3 : kind, hit);
            break;
        }
        case kObjectPolygon:
            if (kind == 3) {
                const Handle points = Handle(ObjectGet<int32_t>(h, kPolyPoints));
                const int16_t n = PointCount(points);
                std::vector<UnitsPoint> all;
                // Moves the list from counting at 1 to counting at 0; HitEnds adds the 1 back, so
                // the third vertex sits at all[2] and is reported as 3.
                for (int16_t k = 1; k <= n; k++) all.push_back(GetPoint(points, k));
                found = HitEnds(area, point, h, all.data(), n, 3, hit);
            } else {
                found = HitHandles(area, point, h, kind, hit);
            }
            break;
        case kObjectArc:
            if (kind == 3 && IsFullEllipse(h)) {
                // A full ellipse has no end points to grab, so it answers with its eight handles
                // and reports kind 2, matching what DrawObjectHandles shows for it.
                found = HitHandles(area, point, h, 2, hit);
            } else if (kind == 3) {
                UnitsPoint ends[2];
                GetArcEndPoints(h, &ends[0], &ends[1]);
                found = HitEnds(area, point, h, ends, 2, 3, hit);
            } else {
                found = HitHandles(area, point, h, kind, hit);
            }
            break;
        default: found = HitHandles(area, point, h, kind, hit); break;
        }
        if (found) return true;
    }
    return false;
}

Handle FindTextObjectAtPoint(ChartArea*, UnitsPoint point, Handle preferred, Handle list) {
    auto grown = [](Handle h) {
        UnitsRect r = GetObjectRect(h);
        // A negative inset grows the rectangle on every side: left 10000 becomes 3856 and top
        // 20000 becomes 26144.
        InsetUnitsRect(&r, -6144, -6144);
        return r;
    };
    // The preferred object is tried before the list and skips the checks on kind, hidden flag and
    // rotation made below.
    if (preferred && Contains(grown(preferred), point)) return preferred;
    for (int16_t i = int16_t(ObjectListCount(list) - 1); i >= 0; i--) {
        const Handle h = ObjectListAt(list, i);
        // Turned text is passed over, as the test below uses the unturned rectangle.
        if (!h || ObjectKind(h) != kObjectText || (ObjectFlags(h) & kObjectHidden) ||
            ObjectGet<int16_t>(h, kObjRotation) != 0)
            continue;
        if (Contains(grown(h), point)) return h;
    }
    return 0;
}
