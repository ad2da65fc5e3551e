/*
 * Creates the shape and bitmap objects, scales lines and arcs, and keeps each bounding rectangle
 * in step with the geometry behind it. A creator makes the record, fills in its fields and, for
 * polygons, lines and arcs, derives the rectangle last, because the Recompute functions read the
 * stored fields. Arcs are held as centre, two radii, start angle and extent in degrees and are
 * turned into points when an outline is needed. Point lists and bitmaps are owned by their object,
 * so the copy and dispose functions at the end handle that ownership.
 */
#include "engine/chart/objects/ShapeGeometry.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "platform/toolbox/FixedPoint.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kNewPenWidth = 256;

// Sums run through unsigned arithmetic, so an overflow wraps around instead of being undefined.
int32_t Plus(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Minus(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// The degrees are moved into the upper 16 bits to make a fixed-point number; the shift is done
// unsigned because angles may be negative.
Fixed ArcRadians(int32_t degrees) { return TbxFixDiv(int32_t(uint32_t(degrees) << 16), kArcDegreesPerRadian); }

// Angle 0 lies to the right of the centre and 90 above it: with centre 0, 0, vertical radius 100
// and horizontal radius 200, 90 degrees gives about 100 up and 0 across.
UnitsPoint ArcPointAt(Handle arc, Fixed radians) {
    const int32_t cy = ObjectGet<int32_t>(arc, kArcCentreV), cx = ObjectGet<int32_t>(arc, kArcCentreH);
    const int32_t ry = ObjectGet<int32_t>(arc, kArcRadiusV), rx = ObjectGet<int32_t>(arc, kArcRadiusH);
    return UnitsPoint{Plus(cy, TbxFracMul(ry, TbxFracSin(radians))), Plus(cx, TbxFracMul(rx, TbxFracCos(radians)))};
}

void SetNewPen(Handle object) { ObjectPut<int16_t>(object, kShapePen + kPenWidth, int16_t(kNewPenWidth)); }

// Scales the distance from the origin: value 30, origin 10 and factor 2 give 10 + 20 * 2 = 50. A
// negative factor mirrors at the origin.
int32_t ScaleCoordinate(int32_t value, int32_t origin, Fixed factor) {
    return Plus(origin, TbxFixMul(Minus(value, origin), factor));
}

} // namespace

// Takes over the point list in either case: it is freed on failure and belongs to the object on
// success.
OSErr CreatePolygonObject(ChartArea* area, Handle points, bool closed, Handle* object) {
    const OSErr err = NewDrawingObject(area, kObjectPolygon, object);
    if (err != noErr) {
        DisposeChartHandle(points);
        return err;
    }
    SetNewPen(*object);
    if (closed) SetObjectFlags(*object, ObjectFlags(*object) | kObjectClosed);
    ObjectPut<int32_t>(*object, kPolyPoints, int32_t(points));
    // Reads the point list from the record, so it has to follow the line that stores it.
    RecomputePolygonBounds(*object);
    return noErr;
}

OSErr CreateShapeObject(ChartArea* area, const UnitsRect* rect, int32_t radius, Handle* object) {
    const OSErr err = NewDrawingObject(area, kObjectRectangle, object);
    if (err != noErr) return err;
    SetNewPen(*object);
    // The rectangle is the geometry itself here, so nothing has to be derived.
    SetObjectRect(*object, *rect);
    ObjectPut<int32_t>(*object, kRectRadius, radius);
    return noErr;
}

OSErr CreateLineObject(ChartArea* area, UnitsPoint first, UnitsPoint second, Handle* object) {
    const OSErr err = NewDrawingObject(area, kObjectLine, object);
    if (err != noErr) return err;
    SetNewPen(*object);
    ObjectBytes(*object)[kLineArrowStyle] = 1;
    ObjectPut<int32_t>(*object, kLineFirstV, first.y);
    ObjectPut<int32_t>(*object, kLineFirstH, first.x);
    ObjectPut<int32_t>(*object, kLineSecondV, second.y);
    ObjectPut<int32_t>(*object, kLineSecondH, second.x);
    RecomputeLineBounds(*object);
    return noErr;
}

OSErr CreateArcObject(ChartArea* area, const UnitsRect* rect, int16_t start, int16_t arc, Handle* object) {
    OSErr err = NewDrawingObject(area, kObjectArc, object);
    if (err != noErr) return err;
    SetNewPen(*object);
    // Summed in 64 bits, so two large edges cannot overflow before the halving.
    const int32_t cy = int32_t((int64_t(rect->top) + rect->bottom) / 2);
    const int32_t cx = int32_t((int64_t(rect->left) + rect->right) / 2);
    ObjectPut<int32_t>(*object, kArcCentreV, cy);
    ObjectPut<int32_t>(*object, kArcCentreH, cx);
    // Measured from the rounded centre to the top and right edges: top 11 and bottom 0 give centre
    // 5 and radius 6.
    ObjectPut<int32_t>(*object, kArcRadiusV, std::abs(Minus(rect->top, cy)));
    ObjectPut<int32_t>(*object, kArcRadiusH, std::abs(Minus(rect->right, cx)));
    ObjectPut<int16_t>(*object, kArcStart, start);
    ObjectPut<int16_t>(*object, kArcAngle, arc);
    // The object's rectangle comes from the curve, not from the one passed in: a quarter from 0 to
    // 90 degrees covers about the upper right quarter of it.
    err = RecomputeArcBounds(*object);
    // Without bounds the arc is given up, and the caller gets 0 instead of a disposed handle.
    if (err != noErr) {
        DisposeChartHandle(*object);
        *object = 0;
    }
    return err;
}

OSErr CreateBitmapObject(ChartArea* area, const UnitsRect* rect, const CachedBitmap* bitmap, const Rect* source,
                         Handle* object) {
    const OSErr err = NewDrawingObject(area, kObjectBitmap, object);
    if (err != noErr) {
        // The bitmap is taken over even on failure. The parameter is const, so it is disposed
        // through a local copy.
        CachedBitmap owned = *bitmap;
        DisposeCachedBitmap(area, &owned);
        return err;
    }
    SetObjectRect(*object, *rect);
    std::memcpy(ObjectBytes(*object) + kBitmapSource, bitmap, sizeof *bitmap);
    // The source and the current rectangle start out equal.
    std::memcpy(ObjectBytes(*object) + kBitmapSourceRect, source, sizeof *source);
    std::memcpy(ObjectBytes(*object) + kBitmapCurrentRect, source, sizeof *source);
    ObjectBytes(*object)[kBitmapBackMode] = 1;
    ObjectPut<int16_t>(*object, kBitmapBackValue, 10000);
    return noErr;
}

// The extent's sign gives the direction of the sweep, so -360 is a full ellipse too.
bool IsFullEllipse(Handle arc) { return std::abs(ObjectGet<int16_t>(arc, kArcAngle)) == 360; }

OSErr BuildArcPolygon(Handle arc, bool closed, Handle* points) {
    const int16_t start = ObjectGet<int16_t>(arc, kArcStart), extent = ObjectGet<int16_t>(arc, kArcAngle);
    // A closed partial arc becomes a slice and needs two more points, for the centre and the way
    // back; a full ellipse needs neither.
    const bool slice = closed && std::abs(extent) < 360;
    OSErr err = NewPointList(int16_t(kArcCurvePoints + (slice ? 2 : 0)), points);
    if (err != noErr) return err;
    // The points run backwards, from the end angle to the start angle.
    Fixed m = ArcRadians(int32_t(start) + extent);
    // An extent of 96 degrees gives steps of 2. The division drops a remainder that adds up over
    // the steps, so the last point is computed from the start angle instead.
    const Fixed step = ArcRadians(extent) / 48;
    for (int16_t i = 1; i <= kArcCurvePoints; i++) {
        // The last point lies exactly at the start angle.
        SetPoint(*points, i, ArcPointAt(arc, i == kArcCurvePoints ? ArcRadians(start) : m));
        m = Minus(m, step);
    }
    if (slice) {
        // From the start point to the centre and back to the first point, which closes the slice.
        SetPoint(*points, kArcCurvePoints + 1,
                 UnitsPoint{ObjectGet<int32_t>(arc, kArcCentreV), ObjectGet<int32_t>(arc, kArcCentreH)});
        SetPoint(*points, kArcCurvePoints + 2, GetPoint(*points, 1));
    }
    return noErr;
}

// Uses the same formula as BuildArcPolygon, so the results coincide with the curve's last and
// first points, in that order.
void GetArcEndPoints(Handle arc, UnitsPoint* start, UnitsPoint* end) {
    const int16_t s = ObjectGet<int16_t>(arc, kArcStart), extent = ObjectGet<int16_t>(arc, kArcAngle);
    *start = ArcPointAt(arc, ArcRadians(s));
    *end = ArcPointAt(arc, ArcRadians(int32_t(s) + extent));
}

void RecomputePolygonBounds(Handle polygon) {
    UnitsRect r;
    GetPointListBounds(Handle(ObjectGet<int32_t>(polygon, kPolyPoints)), &r);
    SetObjectRect(polygon, r);
}

OSErr RecomputeArcBounds(Handle arc) {
    Handle points = 0;
    // Built closed, so the centre of a partial arc lies within the bounds as well. On failure the
    // old rectangle stays.
    const OSErr err = BuildArcPolygon(arc, true, &points);
    if (err != noErr) return err;
    UnitsRect r;
    GetPointListBounds(points, &r);
    DisposeChartHandle(points);
    SetObjectRect(arc, r);
    return noErr;
}

void RecomputeLineBounds(Handle line) {
    const UnitsPoint a{ObjectGet<int32_t>(line, kLineFirstV), ObjectGet<int32_t>(line, kLineFirstH)};
    // Starts as an empty rectangle at the first point and grows to the second, so the ends may lie
    // in any order; a horizontal line has height 0.
    UnitsRect r{a.y, a.x, a.y, a.x};
    ExtendUnitsRect(&r, UnitsPoint{ObjectGet<int32_t>(line, kLineSecondV), ObjectGet<int32_t>(line, kLineSecondH)});
    SetObjectRect(line, r);
}

void ScaleLineByFactors(Handle line, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV) {
    for (int32_t at : {kLineFirstV, kLineSecondV})
        ObjectPut<int32_t>(line, at, ScaleCoordinate(ObjectGet<int32_t>(line, at), originV, factorV));
    for (int32_t at : {kLineFirstH, kLineSecondH})
        ObjectPut<int32_t>(line, at, ScaleCoordinate(ObjectGet<int32_t>(line, at), originH, factorH));
    RecomputeLineBounds(line);
}

OSErr ScaleArcByFactors(Handle arc, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV) {
    // The radii stay positive under a negative factor; the mirroring goes into the start angle
    // below.
    ObjectPut<int32_t>(arc, kArcRadiusV, std::abs(TbxFixMul(ObjectGet<int32_t>(arc, kArcRadiusV), factorV)));
    ObjectPut<int32_t>(arc, kArcRadiusH, std::abs(TbxFixMul(ObjectGet<int32_t>(arc, kArcRadiusH), factorH)));
    ObjectPut<int32_t>(arc, kArcCentreV, ScaleCoordinate(ObjectGet<int32_t>(arc, kArcCentreV), originV, factorV));
    ObjectPut<int32_t>(arc, kArcCentreH, ScaleCoordinate(ObjectGet<int32_t>(arc, kArcCentreH), originH, factorH));
    const int32_t extent = ObjectGet<int16_t>(arc, kArcAngle);
    // Mirroring left to right turns angle a into 180 - a, so the old end becomes the new start,
    // 180 - extent - start; 540 is that plus a full turn. Start 0 and extent 90 give 450 % 360 =
    // 90. The extent itself never changes.
    int32_t start = ObjectGet<int16_t>(arc, kArcStart);
    // C++'s remainder keeps the dividend's sign, as the angles need.
    if (factorH < 0) start = (540 - extent - start) % 360;
    // Mirroring top to bottom turns a into -a, so the start is the negated old end: 0 and 90 give
    // -90, brought up to 270. With both factors negative this works on the start already mirrored
    // above.
    if (factorV < 0) {
        start = -((start + extent) % 360);
        if (start < 0) start += 360;
    }
    ObjectPut<int16_t>(arc, kArcStart, int16_t(start));
    return RecomputeArcBounds(arc);
}

OSErr CopyPolygonPoints(Handle polygon) {
    // For a record that still shares its point list with another object: the handle is replaced by
    // a duplicate and the old one is not freed, as the other object keeps it. On failure the
    // shared handle remains in the record, so it must not be disposed through this one.
    Handle points = Handle(ObjectGet<int32_t>(polygon, kPolyPoints));
    if (!points) return noErr;
    const OSErr err = DuplicatePointList(&points);
    if (err != noErr) return err;
    ObjectPut<int32_t>(polygon, kPolyPoints, int32_t(points));
    return noErr;
}

void DisposePolygonPoints(Handle polygon) {
    DisposeChartHandle(Handle(ObjectGet<int32_t>(polygon, kPolyPoints)));
    // Zeroed so that no stale handle stays in the record.
    ObjectPut<int32_t>(polygon, kPolyPoints, 0);
}

OSErr CopyBitmapObject(ChartArea* area, Handle bitmap) {
    // The copies start zeroed, so a cache without pixels ends up empty in the record.
    CachedBitmap scaled, source, scaledCopy{}, sourceCopy{};
    std::memcpy(&scaled, ObjectBytes(bitmap) + kBitmapScaled, sizeof scaled);
    std::memcpy(&source, ObjectBytes(bitmap) + kBitmapSource, sizeof source);
    if (scaled.pixels) {
        const OSErr err = CopyCachedBitmap(area, &scaled, &scaledCopy);
        if (err != noErr) return err;
    }
    if (source.pixels) {
        const OSErr err = CopyCachedBitmap(area, &source, &sourceCopy);
        if (err != noErr) {
            // Both copies must exist before the record is written; if the second fails, the first
            // is released and the record stays as it was.
            DisposeCachedBitmap(area, &scaledCopy);
            return err;
        }
    }
    std::memcpy(ObjectBytes(bitmap) + kBitmapScaled, &scaledCopy, sizeof scaledCopy);
    std::memcpy(ObjectBytes(bitmap) + kBitmapSource, &sourceCopy, sizeof sourceCopy);
    return noErr;
}

void DisposeBitmapObject(ChartArea* area, Handle bitmap) {
    for (int32_t at : {kBitmapScaled, kBitmapSource}) {
        CachedBitmap cache;
        std::memcpy(&cache, ObjectBytes(bitmap) + at, sizeof cache);
        DisposeCachedBitmap(area, &cache);
        // Clears the cache after its disposal, so the record no longer refers to released pixels.
        std::memset(ObjectBytes(bitmap) + at, 0, sizeof cache);
    }
}
