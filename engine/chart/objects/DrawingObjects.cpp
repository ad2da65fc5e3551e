#include "engine/chart/objects/DrawingObjects.h"

#include "engine/chart/component/ChartHandles.h"
#include "platform/toolbox/FixedPoint.h"

#include <algorithm>

namespace {

// The list header: an int16 count, then int32 handles.
constexpr int32_t kListHeader = 2;
static_assert(sizeof(Handle) == 4, "object lists hold 32-bit handle tokens");

int32_t ListBytes(int32_t count) { return kListHeader + count * int32_t(sizeof(Handle)); }

OSErr ResultOf(Handle made) {
    if (made) return noErr;
    const OSErr err = TbxMemError();
    return err != noErr ? err : OSErr(memFullErr);
}

} // namespace

UnitsRect GetObjectRect(Handle object) {
    UnitsRect r;
    std::memcpy(&r, ObjectBytes(object) + kObjRect, sizeof r);
    return r;
}

void SetObjectRect(Handle object, const UnitsRect& rect) { std::memcpy(ObjectBytes(object) + kObjRect, &rect, sizeof rect); }

int16_t ObjectListCount(Handle list) {
    if (!list || !TbxDeref(list)) return 0;
    int16_t n;
    std::memcpy(&n, TbxDeref(list), sizeof n);
    return n;
}

Handle ObjectListAt(Handle list, int16_t index) {
    Handle h;
    std::memcpy(&h, TbxDeref(list) + ListBytes(index), sizeof h);
    return h;
}

void ObjectListPut(Handle list, int16_t index, Handle object) {
    std::memcpy(TbxDeref(list) + ListBytes(index), &object, sizeof object);
}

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

OSErr AppendObjectToList(Handle object, Handle list) {
    const int16_t n = ObjectListCount(list);
    if (n >= kMaxListObjects) return kErrTooManyObjects;
    const OSErr err = SetObjectListCount(int16_t(n + 1), list);
    if (err != noErr) return err;
    ObjectListPut(list, n, object);
    return noErr;
}

OSErr AppendObjectList(Handle from, Handle to) {
    if (!from || !to) return noErr;
    const int16_t a = ObjectListCount(to);
    const int16_t b = ObjectListCount(from);
    if (int32_t(a) + b > kMaxListObjects) return kErrTooManyObjects;
    const OSErr err = SetObjectListCount(int16_t(a + b), to);
    if (err != noErr) return err;
    for (int16_t i = 0; i < b; i++) ObjectListPut(to, int16_t(a + i), ObjectListAt(from, i));
    return noErr;
}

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

void UnionUnitsRect(const UnitsRect* a, const UnitsRect* b, UnitsRect* result) {
    UnitsRect r;
    r.top = std::max(a->top, b->top);
    r.left = std::min(a->left, b->left);
    r.bottom = std::min(a->bottom, b->bottom);
    r.right = std::max(a->right, b->right);
    *result = r;
}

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
