#include "engine/chart/objects/Undo.h"

#include "engine/chart/Placeholders.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"

#include <cstring>

namespace {

// The kept list takes the place of the area's; the current handle goes.
void RestoreKeptList(ChartArea* area) {
    DisposeChartHandle(area->objectList);
    area->objectList = area->undoData;
}

void DropData(ChartArea* area) { area->undoData = 0; }

// The deleted-flagged entries of a list that exist only in it: freed.
void FreeDeletedEntries(ChartArea* area, Handle list) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        Handle h = ObjectListAt(list, i);
        if (h && (ObjectFlags(h) & kObjectDeleted)) DisposeDrawingObject(area, &h);
    }
}

// Groups flagged deleted lose the flag (with their members) and their
// shells are freed.
void FreeDeletedGroupShells(ChartArea* area, Handle list) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        Handle h = ObjectListAt(list, i);
        if (!h || ObjectKind(h) != kObjectGroup || !(ObjectFlags(h) & kObjectDeleted)) continue;
        SetObjectDeletedFlag(h, false);
        DisposeGroupShell(area, &h);
    }
}

void RotateList(Handle list, int32_t angle) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        const int32_t turned = ((ObjectGet<int16_t>(h, kObjRotation) + angle) % 360 + 360) % 360;
        SetObjectAngle(h, int16_t(turned));
    }
}

// What kinds 4 and 5 do in either direction (sign -1 undoes).
void ExchangeGeometry(ChartArea* area, int sign) {
    const Handle list = area->undoData;
    switch (area->undoKind) {
    case kUndoMove:
        OffsetObjectList(area, sign * UndoExtraLong(area, 0), sign * UndoExtraLong(area, 1), list);
        area->actionCode = 8;
        break;
    case kUndoRotate: {
        int16_t angle;
        std::memcpy(&angle, area->undoExtras, 2);
        RotateList(list, sign * angle);
        DropCachedBitmapsInList(area, list);
        area->actionCode = 10;
        break;
    }
    case kUndoResize: {
        // The kept rectangle and the current one change places.
        UnitsRect kept;
        std::memcpy(&kept, area->undoExtras, sizeof kept);
        UnitsRect now{};
        if (ObjectListCount(list) == 1) {
            const Handle h = ObjectListAt(list, 0);
            now = GetObjectRect(h);
            ScaleDrawingObject(area, &kept, h);
        } else {
            Handle members = 0, group = 0;
            if (CloneObjectListHandle(list, &members) != noErr || CreateGroupObject(area, members, &group) != noErr) {
                DisposeChartHandle(members);
                break;
            }
            now = GetObjectRect(group);
            ScaleDrawingObject(area, &kept, group);
            DisposeGroupShell(area, &group);
        }
        std::memcpy(area->undoExtras, &now, sizeof now);
        area->actionCode = 9;
        break;
    }
    default: break;
    }
}

} // namespace

int32_t UndoExtraLong(const ChartArea* area, int index) {
    int32_t v;
    std::memcpy(&v, area->undoExtras + 4 * index, 4);
    return v;
}

void SetUndoExtraLong(ChartArea* area, int index, int32_t value) { std::memcpy(area->undoExtras + 4 * index, &value, 4); }

void SaveSelectionFlags(ChartArea* area) {
    const Handle list = area->objectList;
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        const uint16_t flags = ObjectFlags(h);
        SetObjectFlags(h, uint16_t((flags & ~kObjectSavedSelection) | ((flags & kObjectSelected) ? kObjectSavedSelection : 0)));
    }
}

void RestoreSelectionFlags(ChartArea* area, Handle list) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        const uint16_t flags = ObjectFlags(h);
        const bool was = flags & kObjectSelected, saved = flags & kObjectSavedSelection;
        if (was == saved) continue;
        SetObjectSelected(h, saved);
        ToggleObjectHandles(area, h);
    }
}

void UpdateUndoState(ChartArea* area, int16_t* textIndex, int16_t* listId, bool* enabled) {
    switch (area->undoKind) {
    case kUndoClear: *textIndex = 2; break;
    case kUndoMove: *textIndex = 3; break;
    case kUndoRotate: *textIndex = 4; break;
    case kUndoResize: *textIndex = 5; break;
    case kUndoReshape: *textIndex = 6; break;
    default: *textIndex = 1; break;
    }
    *listId = area->undoDone ? kUndoTextsList : kRedoTextsList;
    *enabled = area->undoKind != kUndoNone;
}

void BeginUndoRecord(ChartArea* area, int8_t kind) {
    if (area->undoKind != kUndoNone) DiscardChartUndo(area);
    area->undoKind = kind;
    area->undoDone = 1;
    area->undoData = 0;
    std::memset(area->undoExtras, 0, sizeof area->undoExtras);
    SaveSelectionFlags(area);
    UpdateUndoMenuItem(area);
}

void DiscardChartUndo(ChartArea* area) {
    if (area->undoKind == kUndoNone) return;
    if (Handle data = area->undoData) {
        const bool done = area->undoDone;
        switch (area->undoKind) {
        case kUndoAdd:
            // Undone, the kept objects are off the page: the record's alone.
            if (!done)
                for (int16_t i = 0; i < ObjectListCount(data); i++) {
                    Handle h = ObjectListAt(data, i);
                    DisposeDrawingObject(area, &h);
                }
            break;
        case kUndoClear:
        case kUndoCut:
            if (done) {
                FreeDeletedEntries(area, data);
                DiscardHotLinkUndo(area);
            }
            break;
        case kUndoToEnd:
        case kUndoOneStep:
            if (done) DiscardHotLinkUndo(area);
            break;
        case kUndoGroup:
            if (done) SetObjectListDeletedFlag(area->objectList, false);
            break;
        case kUndoUngroup:
            if (done) {
                FreeDeletedGroupShells(area, data);
                DiscardHotLinkUndo(area);
            }
            break;
        default: break;
        }
        DisposeChartHandle(data);
    }
    area->undoData = 0;
    area->undoKind = kUndoNone;
    UpdateUndoMenuItem(area);
}

void UndoOrRedo(ChartArea* area) {
    const int8_t kind = area->undoKind;
    if (kind == kUndoNone) return;
    MarkChartChanged(area);
    if (area->undoDone) {
        switch (kind) {
        case kUndoClear:
        case kUndoCut:
        case kUndoToEnd:
        case kUndoOneStep:
        case kUndoUngroup:
            if (area->undoData) RestoreKeptList(area);
            break;
        case kUndoGroup:
            if (area->undoData) {
                FreeDeletedGroupShells(area, area->objectList);
                RestoreKeptList(area);
            }
            break;
        default: break;
        }
        RestoreSelectionFlags(area, area->objectList);
        RebuildSelectionGroup(area);
        switch (kind) {
        case kUndoAdd:
            SetObjectListDeletedFlag(area->undoData, true);
            PurgeDeletedObjects(area, false, area->objectList);
            SetObjectListDeletedFlag(area->undoData, false);
            RebuildSelectionGroup(area);
            break;
        case kUndoClear:
        case kUndoCut:
            SetObjectListDeletedFlag(area->objectList, false);
            DropData(area);
            RestoreHotLinkLists(area, true);
            break;
        case kUndoMove:
        case kUndoRotate:
        case kUndoResize: ExchangeGeometry(area, -1); break;
        case kUndoToEnd:
        case kUndoOneStep:
            DropData(area);
            RestoreHotLinkLists(area, false);
            break;
        case kUndoGroup: DropData(area); break;
        case kUndoUngroup:
            SetObjectListDeletedFlag(area->objectList, false);
            DropData(area);
            RestoreHotLinkLists(area, false);
            break;
        default: break;
        }
        area->undoDone = 0;
    } else {
        RestoreSelectionFlags(area, area->objectList);
        RebuildSelectionGroup(area);
        const uint8_t direction = area->undoExtras[0];
        switch (kind) {
        case kUndoClear: ClearSelection(area); break;
        case kUndoToEnd: BringSelectionToEnd(area, direction != 0); break;
        case kUndoOneStep: MoveSelectionOneStep(area, direction != 0); break;
        case kUndoGroup: GroupSelection(area); break;
        case kUndoUngroup: UngroupSelection(area); break;
        case kUndoCut: CutObjects(area, direction); break;
        case kUndoAdd:
            AppendObjectList(area->undoData, area->objectList);
            RebuildSelectionGroup(area);
            break;
        case kUndoMove:
        case kUndoRotate:
        case kUndoResize: ExchangeGeometry(area, 1); break;
        default: break;
        }
        area->undoDone = 1;
    }
    if (Handle data = area->undoData) {
        SetObjectListChangedFlag(data, true);
        area->changeFlags |= 0x1;
    }
    UpdateUndoMenuItem(area);
}
