/*
 * Makes, copies, moves, scales, measures and frees the drawing objects of a chart area, and keeps
 * the handle lists that hold them. Callers work on whole lists or single objects; a switch on the
 * kind byte then passes work to the text, picture, chart or geometry code. Groups hold a list of
 * their own, so the list and object functions call each other to walk nested members. Geometry and
 * the stored rectangle are separate data: code that changes points, centres or ends must also
 * bring the rectangle up to date. Bounds of rotated objects borrow the area's drawing matrix and
 * put it back afterwards.
 */
#include "engine/chart/objects/DrawingObjects.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/FixedPoint.h"

#include <algorithm>

namespace {

// The list header: an int16 count, then int32 handles.
constexpr int32_t kListHeader = 2;
// ListBytes multiplies by this size and entries are copied as raw handles, so another width would
// change the stored list layout.
static_assert(sizeof(Handle) == 4, "object lists hold 32-bit handle tokens");

// Serves both as the size of a list and as the offset of an entry: ListBytes(3) = 2 + 3 * 4 = 14
// is the length of a three-entry list and also where the entry with index 3 would begin. These
// offsets are not multiples of 4, hence the memcpy access in the list functions.
int32_t ListBytes(int32_t count) { return kListHeader + count * int32_t(sizeof(Handle)); }

// Coordinates wrap rather than overflow, as the toolbox's own sums do.
int32_t Plus(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Falls back to memFullErr when the toolbox reports no error, so a missing handle is not answered
// as success.
OSErr ResultOf(Handle made) {
    if (made) return noErr;
    const OSErr err = TbxMemError();
    return err != noErr ? err : OSErr(memFullErr);
}

} // namespace

// Copies the rectangle as one block, so the memory layout of UnitsRect has to match the four int32
// stored at kObjRect.
UnitsRect GetObjectRect(Handle object) {
    UnitsRect r;
    std::memcpy(&r, ObjectBytes(object) + kObjRect, sizeof r);
    return r;
}

void SetObjectRect(Handle object, const UnitsRect& rect) { std::memcpy(ObjectBytes(object) + kObjRect, &rect, sizeof rect); }

// A missing list, or a handle whose block is gone, counts as empty, which lets the loops over
// lists run without a test of their own.
int16_t ObjectListCount(Handle list) {
    if (!list || !TbxDeref(list)) return 0;
    int16_t n;
    std::memcpy(&n, TbxDeref(list), sizeof n);
    return n;
}

// The index is not checked; the caller keeps it within 0..count-1. The entry itself may be 0,
// which marks an empty slot.
Handle ObjectListAt(Handle list, int16_t index) {
    Handle h;
    std::memcpy(&h, TbxDeref(list) + ListBytes(index), sizeof h);
    return h;
}

// Overwrites the slot only: the count stays as it is and an object that was there before is not
// freed.
void ObjectListPut(Handle list, int16_t index, Handle object) {
    std::memcpy(TbxDeref(list) + ListBytes(index), &object, sizeof object);
}

// Each size is where the kind's last field ends: an arc's angle at 78 takes two bytes, giving 80,
// and a line's second end at 60 takes four, giving 64. A new field at the end of a record needs
// its size raised here too.
int32_t GetObjectRecordSize(uint8_t kind) {
    switch (kind) {
    case kObjectText: return 76;
    case kObjectPicture: return 62;
    case kObjectChart: return 34;
    case kObjectBitmap: return 98;
    case kObjectRectangle:
    case kObjectPolygon:
    case kObjectLine: return 64;
    case kObjectArc: return 80;
    case kObjectGroup: return 34;
    default: return 0;
    }
}

// The reference is set only once the record is complete, so a failure leaves it 0. Without an area
// the layer is 0.
OSErr NewDrawingObject(ChartArea* area, uint8_t kind, Handle* object) {
    *object = 0;
    const int32_t size = GetObjectRecordSize(kind);
    Handle h = NewChartHandle(size);
    if (!h) return ResultOf(h);
    ObjectBytes(h)[kObjKind] = kind;
    ObjectPut<int32_t>(h, kObjLayer, area ? area->Get<int32_t>(kSetLayer) : 0);
    *object = h;
    return noErr;
}

OSErr NewObjectList(int16_t count, Handle* list) {
    *list = 0;
    if (count < 0 || count > kMaxListObjects) return kErrTooManyObjects;
    Handle h = NewChartHandle(ListBytes(count));
    if (!h) return ResultOf(h);
    std::memcpy(TbxDeref(h), &count, sizeof count);
    *list = h;
    return noErr;
}

// The handle is resized before anything is written, so a failed resize leaves the old count in
// force. Growing from 2 to 5 entries takes the block from 10 to 22 bytes, clears entries 2 to 4
// and then stores the count. Shrinking cuts entries off without freeing the objects they name.
OSErr SetObjectListCount(int16_t count, Handle list) {
    if (count < 0 || count > kMaxListObjects) return kErrTooManyObjects;
    const int16_t old = ObjectListCount(list);
    const OSErr err = SetChartHandleSize(list, ListBytes(count));
    if (err != noErr) return err;
    // New entries start empty.
    for (int16_t i = old; i < count; i++) ObjectListPut(list, i, 0);
    std::memcpy(TbxDeref(list), &count, sizeof count);
    return noErr;
}

// The new slot is first made empty by the resize, then filled. On an error the object is not in
// the list and still belongs to the caller.
OSErr AppendObjectToList(Handle object, Handle list) {
    const int16_t n = ObjectListCount(list);
    if (n >= kMaxListObjects) return kErrTooManyObjects;
    const OSErr err = SetObjectListCount(int16_t(n + 1), list);
    if (err != noErr) return err;
    ObjectListPut(list, n, object);
    return noErr;
}

// Copies the handles, not the objects, so afterwards both lists name the same objects and only one
// of them may dispose of them.
OSErr AppendObjectList(Handle from, Handle to) {
    if (!from || !to) return noErr;
    const int16_t a = ObjectListCount(to);
    const int16_t b = ObjectListCount(from);
    // Added in 32 bits and checked before narrowing: 20000 + 20000 = 40000 would not fit an int16.
    if (int32_t(a) + b > kMaxListObjects) return kErrTooManyObjects;
    const OSErr err = SetObjectListCount(int16_t(a + b), to);
    if (err != noErr) return err;
    // Both counts were read before the resize, so this also holds when a list is appended to
    // itself: the first b entries are repeated behind the old end.
    for (int16_t i = 0; i < b; i++) ObjectListPut(to, int16_t(a + i), ObjectListAt(from, i));
    return noErr;
}

// Closes the gaps in place and keeps the stacking order. With entries A, 0, B the loop leaves A,
// B, B, and the shrink to 2 cuts off the stale last one. The write index never passes the read
// index, so no unread entry is overwritten.
void CompactObjectList(Handle list) {
    if (!list) return;
    const int16_t n = ObjectListCount(list);
    int16_t kept = 0;
    for (int16_t i = 0; i < n; i++) {
        Handle h = ObjectListAt(list, i);
        if (h) ObjectListPut(list, kept++, h);
    }
    // Shrinking a handle cannot fail.
    if (kept != n) SetObjectListCount(kept, list);
}

// Duplicates the list block alone; the clone names the very same objects. Release it as a plain
// handle, because DisposeObjectList would free the objects under the original list.
OSErr CloneObjectListHandle(Handle list, Handle* clone) {
    *clone = list;
    if (!list) return noErr;
    const OSErr err = DuplicateChartHandle(clone);
    if (err != noErr) {
        *clone = 0;
        return err;
    }
    LockChartHandle(*clone);
    return noErr;
}

// Built in a local first, so the result may be one of the inputs; GetGroupBounds relies on that to
// accumulate.
void UnionUnitsRect(const UnitsRect* a, const UnitsRect* b, UnitsRect* result) {
    UnitsRect r;
    r.top = std::max(a->top, b->top);
    r.left = std::min(a->left, b->left);
    r.bottom = std::min(a->bottom, b->bottom);
    r.right = std::max(a->right, b->right);
    *result = r;
}

// The top is the larger value, so after scaling the edges are sorted again. With originV 1000 and
// factor -1.0, top 2000 goes to 0 and bottom 500 goes to 1500; the stored result is top 1500,
// bottom 0.
void ScaleRect(int32_t originH, int32_t originV, Fixed factorH, Fixed factorV, UnitsRect* rect) {
    const int32_t t = originV + TbxFixMul(rect->top - originV, factorV);
    const int32_t b = originV + TbxFixMul(rect->bottom - originV, factorV);
    const int32_t l = originH + TbxFixMul(rect->left - originH, factorH);
    const int32_t r = originH + TbxFixMul(rect->right - originH, factorH);
    rect->top = std::max(t, b);
    rect->bottom = std::min(t, b);
    rect->left = std::min(l, r);
    rect->right = std::max(l, r);
}

// --- Groups, bounds and moving ---

OSErr CreateGroupObject(ChartArea* area, Handle list, Handle* group) {
    const OSErr err = NewDrawingObject(area, kObjectGroup, group);
    if (err != noErr) return err;
    // The members must be stored before the bounds are taken, since GetGroupBounds reads the list
    // from the record. If the record could not be made, the list has not been taken over and stays
    // with the caller.
    ObjectPut<int32_t>(*group, kGroupMembers, int32_t(list));
    UnitsRect bounds;
    GetGroupBounds(area, *group, &bounds);
    SetObjectRect(*group, bounds);
    return noErr;
}

// Meant for ungrouping, where the members live on elsewhere; DisposeDrawingObject is the one that
// frees them as well.
void DisposeGroupShell(ChartArea*, Handle* group) {
    if (!group || !*group) return;
    if (IsValidHandle(*group) && ObjectKind(*group) == kObjectGroup) {
        DisposeChartHandle(Handle(ObjectGet<int32_t>(*group, kGroupMembers)));
        DisposeChartHandle(*group);
    }
    *group = 0;
}

// Works from the members, not from the group's stored rectangle, so it can be used to renew that
// rectangle. A group without members gives a rectangle of zeros.
void GetGroupBounds(ChartArea* area, Handle group, UnitsRect* bounds) {
    const Handle members = Handle(ObjectGet<int32_t>(group, kGroupMembers));
    const int16_t n = ObjectListCount(members);
    *bounds = UnitsRect{0, 0, 0, 0};
    for (int16_t i = 0; i < n; i++) {
        UnitsRect r;
        GetObjectBounds(area, ObjectListAt(members, i), &r);
        // The first member replaces the starting zeros; a union with them would pull the origin of
        // the page into the bounds.
        if (i == 0) *bounds = r;
        else UnionUnitsRect(bounds, &r, bounds);
    }
}

void SetObjectRotationTransform(ChartArea* area, Handle object) { RotateAboutObjectCentre(area, object); }

namespace {

// The smallest rectangle holding the points (the largest y is the top).
struct PointBox {
    bool any = false;
    UnitsRect r{0, 0, 0, 0};
    void Add(UnitsPoint p) {
        if (!any) {
            // The first point sets all four edges (top, left, bottom, right), so the box begins as
            // that point and not at 0,0.
            r = UnitsRect{p.y, p.x, p.y, p.x};
            any = true;
        } else {
            ExtendUnitsRect(&r, p);
        }
    }
};

} // namespace

// For a group the answer comes from the members, each with its own rotation; the rotation field of
// the group itself is not used.
void GetObjectBounds(ChartArea* area, Handle object, UnitsRect* bounds) {
    const uint8_t kind = ObjectKind(object);
    if (kind == kObjectGroup) {
        GetGroupBounds(area, object, bounds);
        return;
    }
    const UnitsRect rect = GetObjectRect(object);
    if (ObjectGet<int16_t>(object, kObjRotation) == 0) {
        *bounds = rect;
        return;
    }
    // Turned: the points that outline the object, through the rotation
    // about its centre (from a plain matrix, so that the bounds are the
    // page's own).
    DrawingMatrix saved, plain;
    // The area has one current matrix, which the transform below uses. It is saved here and must
    // be put back on the way out, so an early return added in between would leave the area drawing
    // with this object's rotation.
    GetDrawingMatrix(area, &saved);
    ResetDrawingMatrix(&plain);
    SetDrawingMatrix(area, &plain);
    SetObjectRotationTransform(area, object);
    PointBox box;
    auto add = [&](int32_t y, int32_t x) {
        UnitsPoint q;
        TransformUnitsPoint(area, UnitsPoint{y, x}, &q);
        box.Add(q);
    };
    switch (kind) {
    case kObjectPolygon: {
        const Handle points = Handle(ObjectGet<int32_t>(object, kPolyPoints));
        const int16_t n = PointCount(points);
        // Point lists count from 1, unlike object lists, which count from 0.
        for (int16_t i = 1; i <= n; i++) {
            const UnitsPoint p = GetPoint(points, i);
            add(p.y, p.x);
        }
        break;
    }
    case kObjectLine:
        add(ObjectGet<int32_t>(object, kLineFirstV), ObjectGet<int32_t>(object, kLineFirstH));
        add(ObjectGet<int32_t>(object, kLineSecondV), ObjectGet<int32_t>(object, kLineSecondH));
        break;
    // Other kinds, arcs included, are outlined by the corners of their rectangle. One 400 wide and
    // 200 high about 0,0, turned by 90 degrees, has its corners move from (±200, ±100) to (±100,
    // ±200), so the bounds become 200 wide and 400 high.
    default:
        add(rect.top, rect.left);
        add(rect.top, rect.right);
        add(rect.bottom, rect.left);
        add(rect.bottom, rect.right);
        break;
    }
    SetDrawingMatrix(area, &saved);
    *bounds = box.any ? box.r : rect;
}

bool ObjectMeetsRect(ChartArea* area, Handle object, const UnitsRect* rect) {
    UnitsRect bounds;
    GetObjectBounds(area, object, &bounds);
    return UnitsRectsIntersect(&bounds, rect);
}

// Moves the stored rectangle and the geometry by the same amounts, so the two stay in step and no
// bounds need recomputing. Kinds with no geometry of their own here move by the rectangle alone.
void OffsetObject(ChartArea* area, int32_t dh, int32_t dv, Handle object) {
    if (dh == 0 && dv == 0) return;
    UnitsRect r = GetObjectRect(object);
    r.top = Plus(r.top, dv);
    r.bottom = Plus(r.bottom, dv);
    r.left = Plus(r.left, dh);
    r.right = Plus(r.right, dh);
    SetObjectRect(object, r);
    switch (ObjectKind(object)) {
    case kObjectPolygon: OffsetPointList(Handle(ObjectGet<int32_t>(object, kPolyPoints)), dh, dv); break;
    case kObjectArc:
        ObjectPut<int32_t>(object, kArcCentreV, Plus(ObjectGet<int32_t>(object, kArcCentreV), dv));
        ObjectPut<int32_t>(object, kArcCentreH, Plus(ObjectGet<int32_t>(object, kArcCentreH), dh));
        break;
    case kObjectLine:
        for (int32_t at : {kLineFirstV, kLineSecondV}) ObjectPut<int32_t>(object, at, Plus(ObjectGet<int32_t>(object, at), dv));
        for (int32_t at : {kLineFirstH, kLineSecondH}) ObjectPut<int32_t>(object, at, Plus(ObjectGet<int32_t>(object, at), dh));
        break;
    case kObjectGroup: OffsetObjectList(area, dh, dv, Handle(ObjectGet<int32_t>(object, kGroupMembers))); break;
    default: break;
    }
}

void OffsetObjectList(ChartArea* area, int32_t dh, int32_t dv, Handle list) {
    const int16_t n = ObjectListCount(list);
    for (int16_t i = 0; i < n; i++)
        if (Handle h = ObjectListAt(list, i)) OffsetObject(area, dh, dv, h);
}

// --- Caches and bounds ---

void DropCachedBitmap(ChartArea* area, Handle object) {
    int32_t at;
    switch (ObjectKind(object)) {
    case kObjectText: at = kTextCache; break;
    case kObjectPicture: at = kPictCache; break;
    case kObjectBitmap: at = kBitmapScaled; break;
    default: return;
    }
    // Worked on as a copy of the record's bytes. The record is cleared after the pixels are
    // released, so that a second call or a later dispose does not free them again.
    CachedBitmap cache;
    std::memcpy(&cache, ObjectBytes(object) + at, sizeof cache);
    if (cache.pixels) DisposeCachedBitmap(area, &cache);
    std::memset(ObjectBytes(object) + at, 0, sizeof cache);
}

// Goes down into groups, because a group has no cache of its own while its members may.
void DropCachedBitmapsInList(ChartArea* area, Handle list) {
    const int16_t n = ObjectListCount(list);
    for (int16_t i = 0; i < n; i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        if (ObjectKind(h) == kObjectGroup) DropCachedBitmapsInList(area, Handle(ObjectGet<int32_t>(h, kGroupMembers)));
        else DropCachedBitmap(area, h);
    }
}

// Kinds not named here have no separate geometry to measure, so their rectangle is left as it
// stands and the answer is noErr.
OSErr RecomputeObjectBounds(ChartArea* area, Handle object) {
    switch (ObjectKind(object)) {
    case kObjectPolygon: RecomputePolygonBounds(object); return noErr;
    case kObjectArc: return RecomputeArcBounds(object);
    case kObjectLine: RecomputeLineBounds(object); return noErr;
    case kObjectGroup: {
        UnitsRect r;
        GetGroupBounds(area, object, &r);
        SetObjectRect(object, r);
        return noErr;
    }
    default: return noErr;
    }
}

// Members come before their group because the group's bounds are read from the members'
// rectangles. The first error ends the walk, with the objects before it already renewed.
OSErr RecomputeListBounds(ChartArea* area, Handle list) {
    const int16_t n = ObjectListCount(list);
    for (int16_t i = 0; i < n; i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        if (ObjectKind(h) == kObjectGroup) {
            const OSErr err = RecomputeListBounds(area, Handle(ObjectGet<int32_t>(h, kGroupMembers)));
            if (err != noErr) return err;
        }
        const OSErr err = RecomputeObjectBounds(area, h);
        if (err != noErr) return err;
    }
    return noErr;
}

// --- Copying, freeing and scaling by kind ---

namespace {

Handle GroupMembers(Handle group) { return Handle(ObjectGet<int32_t>(group, kGroupMembers)); }

} // namespace

// Called on a duplicated record that still names the source's member list. The handle is replaced
// only after the whole list was copied, so on an error the record still points at the source's
// members.
OSErr CopyGroupMembers(ChartArea* area, Handle group) {
    Handle copy = 0;
    const OSErr err = CopyObjectList(area, GroupMembers(group), &copy);
    if (err != noErr) return err;
    ObjectPut<int32_t>(group, kGroupMembers, int32_t(copy));
    return noErr;
}

OSErr CopyDrawingObject(ChartArea* area, Handle object, Handle* copy) {
    *copy = 0;
    Handle h = object;
    // Takes the source handle in and gives the duplicate back in the same variable. Until the
    // copier below has run, the duplicate refers to data owned by the source.
    OSErr err = DuplicateChartHandle(&h);
    if (err != noErr) return err;
    LockChartHandle(h);
    ObjectPut<int32_t>(h, kObjId, 0);
    // Each kind's copier replaces the shared data by its own copy, or
    // leaves the source's in place and answers an error.
    switch (ObjectKind(h)) {
    case kObjectText: err = CopyTextObjectData(area, h); break;
    case kObjectPicture: err = CopyPictureObjectData(area, h); break;
    case kObjectChart: err = CopyChartObject(area, h); break;
    case kObjectBitmap: err = CopyBitmapObject(area, h); break;
    case kObjectPolygon: err = CopyPolygonPoints(h); break;
    case kObjectGroup: err = CopyGroupMembers(area, h); break;
    default: break;
    }
    if (err != noErr) {
        // Only the record is freed. DisposeDrawingObject would also free the data it names, which
        // after a failed copy is still the source's.
        DisposeChartHandle(h);
        return err;
    }
    *copy = h;
    return noErr;
}

// What the object owns goes first, since the record holds the only reference used to find it. For
// groups this and DisposeObjectList call each other until the innermost members are freed. A
// handle that is no longer valid is just cleared.
void DisposeDrawingObject(ChartArea* area, Handle* object) {
    if (!object || !*object) return;
    const Handle h = *object;
    if (IsValidHandle(h)) {
        switch (ObjectKind(h)) {
        case kObjectText: DisposeTextObjectData(area, h); break;
        case kObjectPicture: DisposePictureObjectData(area, h); break;
        case kObjectChart: DisposeChartObjectData(area, h); break;
        case kObjectBitmap: DisposeBitmapObject(area, h); break;
        case kObjectPolygon: DisposePolygonPoints(h); break;
        case kObjectGroup: {
            Handle members = GroupMembers(h);
            DisposeObjectList(area, &members);
            break;
        }
        default: break;
        }
        DisposeChartHandle(h);
    }
    *object = 0;
}

OSErr CopyObjectList(ChartArea* area, Handle list, Handle* copy) {
    *copy = 0;
    if (!list) return noErr;
    const int16_t n = ObjectListCount(list);
    Handle out = 0;
    OSErr err = NewObjectList(n, &out);
    if (err != noErr) return err;
    for (int16_t i = 0; i < n; i++) {
        Handle source = ObjectListAt(list, i), made = 0;
        // Empty slots are passed over without moving the later ones, so a copy has the same index
        // as its source.
        if (!source) continue;
        err = CopyDrawingObject(area, source, &made);
        if (err != noErr) {
            // This walks all n slots of the partial list, including those not reached yet, which
            // must therefore read 0 to be passed over.
            DisposeObjectList(area, &out);
            return err;
        }
        ObjectListPut(out, i, made);
    }
    *copy = out;
    return noErr;
}

// Frees the objects along with the list, so it is only for lists that own them. The loop clears a
// local handle, not the entry, which does not matter because the list goes next.
void DisposeObjectList(ChartArea* area, Handle* list) {
    if (!list || !*list) return;
    const int16_t n = ObjectListCount(*list);
    for (int16_t i = 0; i < n; i++) {
        Handle h = ObjectListAt(*list, i);
        DisposeDrawingObject(area, &h);
    }
    DisposeChartHandle(*list);
    *list = 0;
}

// Entries are released as bare handles with no look at a kind byte. Used on a list of objects, it
// would leave behind the data those objects own.
void DisposeChartHandleList(Handle* list) {
    if (!list || !*list) return;
    const int16_t n = ObjectListCount(*list);
    for (int16_t i = 0; i < n; i++) DisposeChartHandle(ObjectListAt(*list, i));
    DisposeChartHandle(*list);
    *list = 0;
}

// With *recompute true the caller has to take the bounds from the geometry; with false the stored
// rectangle is already the scaled one. A polygon renews its own bounds yet still answers true, so
// that a group around it is measured again too.
OSErr ScaleObjectByFactors(ChartArea* area, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV,
                           Handle object, bool* recompute) {
    *recompute = false;
    UnitsRect r = GetObjectRect(object);
    switch (ObjectKind(object)) {
    case kObjectText:
        ScaleTextObject(area, originH, originV, factorH, factorV, object);
        *recompute = true;
        return noErr;
    case kObjectChart:
        ScaleChartObject(area, originH, originV, factorH, factorV, object);
        *recompute = true;
        return noErr;
    case kObjectPicture:
    case kObjectBitmap:
        // The cached pixels were made for the old size.
        DropCachedBitmap(area, object);
        [[fallthrough]];
    case kObjectRectangle:
        ScaleRect(originH, originV, factorH, factorV, &r);
        SetObjectRect(object, r);
        return noErr;
    case kObjectPolygon:
        ScalePointList(Handle(ObjectGet<int32_t>(object, kPolyPoints)), originH, originV, factorH, factorV);
        RecomputePolygonBounds(object);
        *recompute = true;
        return noErr;
    case kObjectArc:
        *recompute = true;
        return ScaleArcByFactors(object, originH, originV, factorH, factorV);
    case kObjectLine:
        ScaleLineByFactors(object, originH, originV, factorH, factorV);
        *recompute = true;
        return noErr;
    case kObjectGroup: {
        const OSErr err = ScaleObjectListByFactors(area, originH, originV, factorH, factorV, GroupMembers(object), recompute);
        if (err != noErr) return err;
        // No member asked for new bounds, so each was scaled as a plain rectangle and the group's
        // rectangle can be scaled the same way. Otherwise it is left for the caller to renew.
        if (!*recompute) {
            ScaleRect(originH, originV, factorH, factorV, &r);
            SetObjectRect(object, r);
        }
        return noErr;
    }
    default: return noErr;
    }
}

// An error stops the walk at once; members before the failing one stay scaled.
OSErr ScaleObjectListByFactors(ChartArea* area, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV,
                               Handle list, bool* recompute) {
    *recompute = false;
    const int16_t n = ObjectListCount(list);
    for (int16_t i = 0; i < n; i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        // Each call resets its flag on entry, so a separate one is used here. Passing recompute
        // straight on would let a later rectangle wipe out the true set by an earlier polygon.
        bool member = false;
        const OSErr err = ScaleObjectByFactors(area, originH, originV, factorH, factorV, h, &member);
        if (err != noErr) return err;
        *recompute = *recompute || member;
    }
    return noErr;
}

namespace {

// New size / old size as 16.16; an old size of 0 gives 0.
Fixed FitFactor(int32_t newSize, int32_t oldSize) { return oldSize == 0 ? 0 : TbxFixDiv(newSize, oldSize); }

// Moves the top left corner onto the target first, then scales about that corner, which therefore
// stays put. From left 1000, right 3000 to left 5000, right 6000: the move by 4000 gives
// 5000..7000, the factor is 1000 / 2000 = 0.5, and the right edge lands on 5000 + 2000 * 0.5 =
// 6000.
OSErr ScaleObjectToRect(ChartArea* area, UnitsRect target, Handle object) {
    const UnitsRect old = GetObjectRect(object);
    OffsetObject(area, target.left - old.left, target.top - old.top, object);
    // A target without width or height would give a factor of 0 and flatten the geometry for good,
    // as no later factor could spread it again. The bottom lies below the top, so the height is
    // added by subtracting.
    if (target.right - target.left == 0) target.right = target.left + kMinimumFitSize;
    if (target.top - target.bottom == 0) target.bottom = target.top - kMinimumFitSize;
    const Fixed fh = FitFactor(target.right - target.left, old.right - old.left);
    const Fixed fv = FitFactor(target.top - target.bottom, old.top - old.bottom);
    bool recompute = false;
    const OSErr err = ScaleObjectByFactors(area, target.left, target.top, fh, fv, object, &recompute);
    if (err != noErr) return err;
    if (recompute) return RecomputeObjectBounds(area, object);
    SetObjectRect(object, target);
    return noErr;
}

} // namespace

// Kinds described by their rectangle simply take the new one, while those with points, ends or
// members must have these carried along. The cached bitmaps of pictures and bitmaps are dropped
// because the size may have changed.
OSErr ScaleDrawingObject(ChartArea* area, const UnitsRect* rect, Handle object) {
    switch (ObjectKind(object)) {
    case kObjectText: SetTextObjectRect(area, rect, object); return noErr;
    case kObjectPicture:
    case kObjectBitmap:
        SetObjectRect(object, *rect);
        DropCachedBitmap(area, object);
        return noErr;
    case kObjectChart: {
        // Scaled by the factors that take the old rectangle to the new one.
        const UnitsRect old = GetObjectRect(object);
        // Done before the scaling so that the chart's top left corner is already at the origin
        // passed to ScaleChartObject.
        OffsetObject(area, rect->left - old.left, rect->top - old.top, object);
        ScaleChartObject(area, rect->left, rect->top, FitFactor(rect->right - rect->left, old.right - old.left),
                         FitFactor(rect->top - rect->bottom, old.top - old.bottom), object);
        return noErr;
    }
    case kObjectRectangle: SetObjectRect(object, *rect); return noErr;
    case kObjectPolygon:
    case kObjectArc:
    case kObjectLine:
    case kObjectGroup: return ScaleObjectToRect(area, *rect, object);
    default: return noErr;
    }
}

// --- View rectangles ---

namespace {

// The sums are made in int and cut back to 16 bits, so the edges must stay within the int16 range
// after growing.
void GrowRect(Rect* r, int32_t by) {
    r->top = int16_t(r->top - by);
    r->left = int16_t(r->left - by);
    r->bottom = int16_t(r->bottom + by);
    r->right = int16_t(r->right + by);
}

} // namespace

void GetObjectViewRect(ChartArea* area, Handle object, Rect* view) {
    UnitsRect bounds;
    GetObjectBounds(area, object, &bounds);
    UnitsRectToViewRect(area, &bounds, view);
}

// The bounds cover only the geometry; this adds what is drawn outside it. Widths are in units and
// are converted to view lengths before growing.
void GetObjectFrameViewRect(ChartArea* area, Handle object, Rect* view) {
    GetObjectViewRect(area, object, view);
    const int32_t penWidth = ObjectGet<int16_t>(object, kShapePen + kPenWidth);
    switch (ObjectKind(object)) {
    case kObjectText: GrowRect(view, UnitsToViewLength(area, ObjectGet<int16_t>(object, kTextFrameWidth))); break;
    case kObjectRectangle:
    case kObjectPolygon:
    case kObjectArc: GrowRect(view, UnitsToViewLength(area, penWidth >> 1)); break;
    case kObjectLine:
        // Arrow heads reach further than the pen: a pen width of 576 grows the rectangle by 2 *
        // 576 + 8192 = 9344 units, against 288 for a line without arrows.
        if (ObjectBytes(object)[kLineArrowEnds] != 0) GrowRect(view, UnitsToViewLength(area, 2 * penWidth + 8192));
        else GrowRect(view, UnitsToViewLength(area, penWidth >> 1));
        break;
    // The group draws nothing itself, but a member's pen or frame can reach beyond the group's
    // bounds, so the members' frame rectangles are joined in, nested groups included.
    case kObjectGroup: {
        const Handle members = GroupMembers(object);
        const int16_t n = ObjectListCount(members);
        for (int16_t i = 0; i < n; i++) {
            Rect r;
            GetObjectFrameViewRect(area, ObjectListAt(members, i), &r);
            TbxUnionRect(view, &r, view);
        }
        break;
    }
    default: break;
    }
}

void GetListFrameViewRect(ChartArea* area, Handle list, Rect* view) {
    *view = Rect{0, 0, 0, 0};
    const int16_t n = ObjectListCount(list);
    // Tracks the first object found rather than index 0, since leading entries may be empty.
    // Joining the zero rectangle instead would stretch the result to the view's origin.
    bool any = false;
    for (int16_t i = 0; i < n; i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        Rect r;
        GetObjectFrameViewRect(area, h, &r);
        if (any) TbxUnionRect(view, &r, view);
        else *view = r;
        any = true;
    }
}

// The margin returned is the amount already added to the rectangle, so a caller can take it off
// again to get the frame.
int16_t GetObjectBoundsWithHandles(ChartArea* area, Handle object, Rect* view) {
    GetObjectFrameViewRect(area, object, view);
    GrowRect(view, 5);
    return 5;
}

// A list with no objects yields the zero rectangle grown by 5, that is -5, -5, 5, 5, and not an
// empty one.
int16_t GetListBoundsWithHandles(ChartArea* area, Handle list, Rect* view) {
    GetListFrameViewRect(area, list, view);
    GrowRect(view, 5);
    return 5;
}
