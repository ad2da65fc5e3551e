/*
 * Reads and writes single fields of an object's record through its handle. A flag change is a
 * read, a bit operation and a write in ChangeFlag; the deep form repeats it down through nested
 * groups, and the list form picks one or the other per entry. A link is a variable tail behind the
 * fixed record, whose size depends on the object's kind, and a length byte in the record tells
 * whether that tail exists. Link writers must keep the handle size and that byte in step.
 */
#include "engine/chart/objects/ObjectFlags.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/objects/ShapeGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The record keeps the member list as a 32-bit value, so the argument must be a group; the callers
// here test the kind first.
Handle Members(Handle group) { return Handle(ObjectGet<int32_t>(group, kGroupMembers)); }

void ChangeFlag(Handle object, uint16_t bit, bool on) {
    const uint16_t flags = ObjectFlags(object);
    // The operators promote to int, so the result is cast back to 16 bits; the other flags pass
    // through unchanged.
    SetObjectFlags(object, on ? uint16_t(flags | bit) : uint16_t(flags & ~bit));
}

// The flag on the object and, inside a group, on every member.
void ChangeFlagDeep(Handle object, uint16_t bit, bool on) {
    ChangeFlag(object, bit, on);
    if (ObjectKind(object) != kObjectGroup) return;
    const Handle members = Members(object);
    // A group inside the group recurses again, so nesting of any depth is covered. Empty entries
    // are skipped.
    for (int16_t i = 0; i < ObjectListCount(members); i++)
        if (Handle h = ObjectListAt(members, i)) ChangeFlagDeep(h, bit, on);
}

// With deep false a group in the list gets the flag itself and its members keep theirs.
void ChangeListFlag(Handle list, uint16_t bit, bool on, bool deep) {
    for (int16_t i = 0; i < ObjectListCount(list); i++)
        if (Handle h = ObjectListAt(list, i)) deep ? ChangeFlagDeep(h, bit, on) : ChangeFlag(h, bit, on);
}

// Looks at the list's own entries: a flagged group counts as one, whatever its members carry.
int16_t CountFlag(Handle list, uint16_t bit) {
    int16_t n = 0;
    for (int16_t i = 0; i < ObjectListCount(list); i++)
        if (Handle h = ObjectListAt(list, i); h && (ObjectFlags(h) & bit)) n++;
    return n;
}

} // namespace

void GetObjectSize(Handle object, int32_t* width, int32_t* height) {
    const UnitsRect r = GetObjectRect(object);
    *width = r.right - r.left;
    *height = r.top - r.bottom;
}

UnitsPoint GetObjectCenter(Handle object) {
    const UnitsRect r = GetObjectRect(object);
    // The point takes the vertical value first. The shift rounds down, so edges 0 and -3 give -2,
    // not -1.
    return UnitsPoint{(r.top + r.bottom) >> 1, (r.left + r.right) >> 1};
}

void SetObjectAngle(Handle object, int16_t angle) { ObjectPut<int16_t>(object, kObjRotation, angle); }
void SetObjectId(Handle object, int32_t id) { ObjectPut<int32_t>(object, kObjId, id); }
void SetObjectLayer(Handle object, int32_t layer) { ObjectPut<int32_t>(object, kObjLayer, layer); }
void SetObjectListLayer(Handle list, int32_t layer) {
    for (int16_t i = 0; i < ObjectListCount(list); i++)
        if (Handle h = ObjectListAt(list, i)) SetObjectLayer(h, layer);
}

// The result is a length byte followed by the characters. SetObjectLink stores at most 31 of them,
// so such a name needs a buffer of 32 bytes.
void GetObjectName(Handle object, uint8_t* name) {
    name[0] = 0;
    if (ObjectBytes(object)[kObjLinkLength] == 0) return;
    const uint8_t* stored = ObjectBytes(object) + GetObjectRecordSize(ObjectKind(object)) + kLinkName;
    std::memcpy(name, stored, size_t(stored[0]) + 1);
}

OSErr SetObjectLink(Handle object, int32_t stamp, FourCharCode kind, const uint8_t* name) {
    const uint8_t length = std::min<uint8_t>(name ? name[0] : 0, 31);
    const int32_t size = GetObjectRecordSize(ObjectKind(object));
    // The 9 extra bytes are the stamp (4), the kind (4) and the name's length byte (1): a name of
    // 5 characters makes a tail of 14. Nothing is written before the resize has succeeded.
    const OSErr err = SetChartHandleSize(object, size + length + 9);
    if (err != noErr) return err;
    ObjectPut<int32_t>(object, size + kLinkStamp, stamp);
    ObjectPut<FourCharCode>(object, size + kLinkDataKind, kind);
    ObjectBytes(object)[size + kLinkName] = length;
    if (length) std::memcpy(ObjectBytes(object) + size + kLinkName + 1, name + 1, length);
    // Even an empty name leaves 9 here, so a link without a name still counts as a link.
    ObjectBytes(object)[kObjLinkLength] = uint8_t(length + 9);
    return noErr;
}

void ClearObjectLink(Handle object) {
    SetChartHandleSize(object, GetObjectRecordSize(ObjectKind(object)));
    ObjectBytes(object)[kObjLinkLength] = 0;
}

bool IsObjectVisible(Handle object) { return !(ObjectFlags(object) & kObjectHidden); }
// The stored bit means hidden, hence the negation.
void SetObjectVisible(Handle object, bool visible) { ChangeFlagDeep(object, kObjectHidden, !visible); }
int16_t CountSelectedObjects(Handle list) { return CountFlag(list, kObjectSelected); }
void SetObjectSelected(Handle object, bool selected) { ChangeFlag(object, kObjectSelected, selected); }
void SetObjectListSelected(Handle list, bool selected) { ChangeListFlag(list, kObjectSelected, selected, false); }
void SetObjectChangedFlag(Handle object, bool changed) { ChangeFlagDeep(object, kObjectChanged, changed); }
void SetObjectListChangedFlag(Handle list, bool changed) { ChangeListFlag(list, kObjectChanged, changed, true); }
int16_t CountMarkedObjects(Handle list) { return CountFlag(list, kObjectMarked); }
void SetObjectListMark(Handle list, bool marked) { ChangeListFlag(list, kObjectMarked, marked, true); }
void SetObjectDeletedFlag(Handle object, bool deleted) { ChangeFlagDeep(object, kObjectDeleted, deleted); }
void SetObjectListDeletedFlag(Handle list, bool deleted) { ChangeListFlag(list, kObjectDeleted, deleted, true); }

// The list's own entries win over group members: with the id both inside a group at entry 0 and
// directly at entry 3, entry 3 is returned. The groups are then searched in list order, each with
// its nested groups before the next.
Handle FindObjectById(Handle list, int32_t id, bool inGroups) {
    const int16_t n = ObjectListCount(list);
    for (int16_t i = 0; i < n; i++)
        if (Handle h = ObjectListAt(list, i); h && ObjectGet<int32_t>(h, kObjId) == id) return h;
    if (!inGroups) return 0;
    for (int16_t i = 0; i < n; i++)
        if (Handle h = ObjectListAt(list, i); h && ObjectKind(h) == kObjectGroup)
            if (Handle found = FindObjectById(Members(h), id, true)) return found;
    return 0;
}

int16_t ObjectTypeCode(Handle object) {
    // The link is tested before the kind, so a linked picture gives 2 and not 3.
    if (ObjectBytes(object)[kObjLinkLength] != 0) return 2;
    switch (ObjectKind(object)) {
    case kObjectText: return 1;
    case kObjectPicture: return 3;
    case kObjectChart: return 5;
    case kObjectBitmap: return 4;
    case kObjectRectangle: return 6;
    case kObjectPolygon: return 7;
    case kObjectArc: return IsFullEllipse(object) ? 8 : 9;
    case kObjectLine: return 10;
    case kObjectGroup: return 11;
    default: return 0;
    }
}
