#include "engine/chart/routines/ChartReferences.h"

#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "platform/toolbox/Memory.h"

namespace {

Handle SelectionMembers(const ChartArea* area) {
    return area->selectionGroup ? Handle(ObjectGet<int32_t>(area->selectionGroup, kGroupMembers)) : Handle(0);
}

} // namespace

OSErr ResolveObjectReference(ChartArea* area, uint8_t kind, int32_t reference, Handle* object) {
    *object = 0;
    Handle found = 0;
    if (reference == -1) {
        if (!area->objectList || ObjectListCount(area->objectList) == 0) return kErrAreaHasNoObjects;
        found = ObjectListAt(area->objectList, 0);
    } else if (reference == 0) {
        Handle members = SelectionMembers(area);
        if (!members || ObjectListCount(members) == 0) return kErrNothingSelected;
        found = ObjectListAt(members, 0);
    } else if (reference < -1) {
        return kErrReferenceBelowFirst;
    } else {
        found = area->objectList ? FindObjectById(area->objectList, reference, false) : Handle(0);
        if (!found) return kErrNoObjectWithId;
    }
    if (kind != 0 && ObjectKind(found) != kind) return kErrWrongObjectKind;
    *object = found;
    return noErr;
}

OSErr ResolveObjectListReference(ChartArea* area, bool searchGroups, int32_t reference, Handle* list, bool* made) {
    *list = 0;
    *made = false;
    if (reference == -1) {
        if (!area->objectList || ObjectListCount(area->objectList) == 0) return kErrAreaHasNoObjects;
        *list = area->objectList;
        return noErr;
    }
    if (reference == 0) {
        Handle members = SelectionMembers(area);
        if (!members || ObjectListCount(members) == 0) return kErrNothingSelected;
        *list = members;
        return noErr;
    }
    if (reference < -1) return kErrReferenceBelowFirst;
    Handle object = area->objectList ? FindObjectById(area->objectList, reference, searchGroups) : Handle(0);
    if (!object) return kErrNoObjectWithId;
    Handle one = 0;
    if (NewObjectList(0, &one) != noErr || AppendObjectToList(object, one) != noErr) {
        if (one) TbxDisposeHandle(one);
        return memFullErr;
    }
    *list = one;
    *made = true;
    return noErr;
}
