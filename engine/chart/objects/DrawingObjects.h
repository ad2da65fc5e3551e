// Drawing objects and object lists.
//
// An area's page is a list of drawing objects; the list order is the stacking
// order (first drawn first, at the back). Each object is one locked handle
// holding the fixed record of its kind, optionally followed by an object
// link. The record is kept byte for byte as documents and the private
// clipboard block store it: the handles inside it are 32-bit tokens, so the
// layout is the same on every word size. Fields are read and written at the
// offsets below through ObjectGet/ObjectPut.
//
// An object list is a handle holding an int16 count and that many int32
// object handles. A list owns its objects unless its maker says otherwise
// (the selection group's members, the undo record's and hot links' copies
// share the area's objects).
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "engine/chart/drawing/Units.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Memory.h"

#include <cstdint>
#include <cstring>

// Object kinds.
enum : uint8_t {
    kObjectText = 1,
    kObjectPicture = 2,
    kObjectChart = 3,
    kObjectBitmap = 4,
    kObjectRectangle = 5,
    kObjectPolygon = 6,
    kObjectArc = 7,
    kObjectLine = 8,
    kObjectGroup = 9,
};

// Flag bits of the word at offset 2.
enum : uint16_t {
    kObjectHidden = 0x0001,
    kObjectSelected = 0x0002,
    kObjectChanged = 0x0004,
    kObjectClosed = 0x0008,
    kObjectEditing = 0x0010,
    kObjectFixedHeight = 0x0020,
    kObjectSavedSelection = 0x2000,
    kObjectMarked = 0x4000,
    kObjectDeleted = 0x8000,
    // What survives reading a document.
    kObjectStoredFlags = 0x1FED,
};

// Offsets of the common header.
enum : int32_t {
    kObjKind = 0,        // uint8
    kObjLinkLength = 1,  // uint8: link name length + 9, or 0
    kObjFlags = 2,       // uint16
    kObjId = 4,          // int32
    kObjLayer = 8,       // int32
    kObjRect = 12,       // 4 x int32: top, left, bottom, right
    kObjRotation = 28,   // int16, 0..359
    kObjKindData = 30,
};

// Kind data offsets.
enum : int32_t {
    // Text (76 bytes).
    kTextCache = 30,      // CachedBitmap
    kTextEdit = 52,       // int32 handle of the edit record
    kTextFieldRefs = 56,  // int32 handle of the field reference list
    kTextFrame = 60,      // paint record
    kTextFrameWidth = 74, // int16
    // Picture (62 bytes).
    kPictCache = 30,
    kPictFit = 52,        // uint8
    kPictPlacement = 53,  // uint8: 0, 1, 2
    kPictHandle = 54,     // int32
    kPictTable = 58,      // int16
    kPictField = 60,      // int16
    // Chart (34 bytes).
    kChartRecordHandle = 30,
    // Bitmap (98 bytes).
    kBitmapScaled = 30,     // CachedBitmap
    kBitmapSource = 52,     // CachedBitmap
    kBitmapSourceRect = 74, // 4 x int16
    kBitmapCurrentRect = 82,
    kBitmapReserved = 90,
    kBitmapBackMode = 91,   // uint8
    kBitmapBackColor = 92,  // int32 packed
    kBitmapBackValue = 96,  // int16
    // Rectangle, polygon, arc and line: pen and fill.
    kShapePen = 30,       // pen record (width at 44)
    kShapeFill = 46,      // paint record
    kRectRadius = 60,     // int32
    kPolyPoints = 60,     // int32 handle of the point list
    kArcRadiusV = 60,
    kArcRadiusH = 64,
    kArcCentreV = 68,
    kArcCentreH = 72,
    kArcStart = 76,       // int16
    kArcAngle = 78,       // int16
    kLineArrowStyle = 46, // uint8
    kLineArrowEnds = 47,  // uint8
    kLineFirstV = 48,
    kLineFirstH = 52,
    kLineSecondV = 56,
    kLineSecondH = 60,
    // Group (34 bytes).
    kGroupMembers = 30,   // int32 handle of its ObjectList
};

// A cached bitmap (22 bytes): pixels handle, byte count, world flag, a
// spare byte, depth, row bytes, bounds (four int16).
enum : int32_t {
    kCachePixels = 0,
    kCacheByteCount = 4,
    kCacheWorldFlag = 8,
    kCacheSpare = 9,
    kCacheDepth = 10,
    kCacheRowBytes = 12,
    kCacheBounds = 14,
    kCachedBitmapSize = 22,
};

// The object link behind the fixed record.
enum : int32_t {
    kLinkStamp = 0,
    kLinkDataKind = 4,
    kLinkName = 8,
};

constexpr int16_t kMaxListObjects = 32700;
constexpr int16_t kErrTooManyObjects = 26;
// The smallest width or height a polygon, arc, line or group is fitted to.
constexpr int32_t kMinimumFitSize = 576;

// --- Field access (an object is always a locked handle) ---
inline uint8_t* ObjectBytes(Handle object) { return reinterpret_cast<uint8_t*>(TbxDeref(object)); }
template <typename T> T ObjectGet(Handle object, int32_t offset) {
    T v;
    std::memcpy(&v, ObjectBytes(object) + offset, sizeof v);
    return v;
}
template <typename T> void ObjectPut(Handle object, int32_t offset, T v) {
    std::memcpy(ObjectBytes(object) + offset, &v, sizeof v);
}
inline uint8_t ObjectKind(Handle object) { return ObjectBytes(object)[kObjKind]; }
inline uint16_t ObjectFlags(Handle object) { return ObjectGet<uint16_t>(object, kObjFlags); }
inline void SetObjectFlags(Handle object, uint16_t flags) { ObjectPut<uint16_t>(object, kObjFlags, flags); }
UnitsRect GetObjectRect(Handle object);
void SetObjectRect(Handle object, const UnitsRect& rect);

// --- Object lists ---
int16_t ObjectListCount(Handle list);
Handle ObjectListAt(Handle list, int16_t index); // index from 0
void ObjectListPut(Handle list, int16_t index, Handle object);

// --- Making and copying objects ---
int32_t GetObjectRecordSize(uint8_t kind);
OSErr NewDrawingObject(ChartArea* area, uint8_t kind, Handle* object);
OSErr NewObjectList(int16_t count, Handle* list);
OSErr SetObjectListCount(int16_t count, Handle list);
OSErr AppendObjectToList(Handle object, Handle list);
OSErr AppendObjectList(Handle from, Handle to);
void CompactObjectList(Handle list);
OSErr CloneObjectListHandle(Handle list, Handle* clone);

// --- Geometry ---
// Union: max top, min left, min bottom, max right.
void UnionUnitsRect(const UnitsRect* a, const UnitsRect* b, UnitsRect* result);
// Scales each corner about the origin by 16.16 factors and puts the result
// back in order (a negative factor mirrors).
void ScaleRect(int32_t originH, int32_t originV, Fixed factorH, Fixed factorV, UnitsRect* rect);

// --- Groups, bounds and moving ---
// A new group owning the list; its rectangle is the union of the members'
// bounds.
OSErr CreateGroupObject(ChartArea* area, Handle list, Handle* group);
// Frees a group's handle and its member list, not the members; for any
// other kind only clears the reference.
void DisposeGroupShell(ChartArea* area, Handle* group);
void GetGroupBounds(ChartArea* area, Handle group, UnitsRect* bounds);
// The object's bounds in units: a group's members' union, an unrotated
// object's rectangle, a rotated one's turned outline.
void GetObjectBounds(ChartArea* area, Handle object, UnitsRect* bounds);
// The bounds meet the rectangle (touching edges meet).
bool ObjectMeetsRect(ChartArea* area, Handle object, const UnitsRect* rect);
// Turns the view transform by the object's rotation about its centre;
// nothing for an object that is not turned.
void SetObjectRotationTransform(ChartArea* area, Handle object);
// Moves an object (and what it holds: points, centre, ends, members).
void OffsetObject(ChartArea* area, int32_t dh, int32_t dv, Handle object);
void OffsetObjectList(ChartArea* area, int32_t dh, int32_t dv, Handle list);

// --- Caches and bounds ---
// Frees the cached bitmap of a text, picture or bitmap (a bitmap's scaled
// copy); costs only a redraw.
void DropCachedBitmap(ChartArea* area, Handle object);
void DropCachedBitmapsInList(ChartArea* area, Handle list);
// Stores the bounds of a polygon, arc, line or group into its rectangle.
OSErr RecomputeObjectBounds(ChartArea* area, Handle object);
// The same for every object of the list, members of groups first.
OSErr RecomputeListBounds(ChartArea* area, Handle list);

// --- Copying, freeing and scaling by kind ---
// A copy with id 0 owning copies of what the kind holds; on an error
// nothing is left behind.
OSErr CopyDrawingObject(ChartArea* area, Handle object, Handle* copy);
// Frees what the kind owns (a group its members), then the handle; clears
// the reference.
void DisposeDrawingObject(ChartArea* area, Handle* object);
// A new list of copies in the same order; on an error the partial copy is
// freed. No list in gives no list out.
OSErr CopyObjectList(ChartArea* area, Handle list, Handle* copy);
// A group's members copied into its own new list.
OSErr CopyGroupMembers(ChartArea* area, Handle group);
void DisposeObjectList(ChartArea* area, Handle* list);
// A list of plain handles (int16 count, handles) and the list.
void DisposeChartHandleList(Handle* list);
// Fits an object to a new rectangle.
OSErr ScaleDrawingObject(ChartArea* area, const UnitsRect* rect, Handle object);
// Scales about an origin by 16.16 factors; *recompute tells whether the
// bounds must be taken again from the geometry.
OSErr ScaleObjectByFactors(ChartArea* area, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV,
                           Handle object, bool* recompute);
OSErr ScaleObjectListByFactors(ChartArea* area, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV,
                               Handle list, bool* recompute);

// --- View rectangles (for invalidation and handles) ---
void GetObjectViewRect(ChartArea* area, Handle object, Rect* view);
// The view rectangle grown by what the object's frame or pen adds.
void GetObjectFrameViewRect(ChartArea* area, Handle object, Rect* view);
void GetListFrameViewRect(ChartArea* area, Handle list, Rect* view);
// The frame view rectangle grown by 5 on every side; both answer 5.
int16_t GetObjectBoundsWithHandles(ChartArea* area, Handle object, Rect* view);
int16_t GetListBoundsWithHandles(ChartArea* area, Handle list, Rect* view);
