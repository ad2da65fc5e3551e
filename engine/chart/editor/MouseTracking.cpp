#include "engine/chart/editor/MouseTracking.h"

#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/editor/ChartEditor.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "engine/chart/component/ChartHandles.h"
#include "platform/toolbox/Events.h"

namespace {

constexpr int32_t kPointUnits = 1024;
constexpr int16_t kOffThePage = 23;

UnitsRect PageRect(const ChartArea* area) {
    return UnitsRect{area->Get<int32_t>(kSetPageRect), area->Get<int32_t>(kSetPageRect + 4),
                     area->Get<int32_t>(kSetPageRect + 8), area->Get<int32_t>(kSetPageRect + 12)};
}

// Whether every object of the list (members of groups counted), moved by
// (dh, dv), still meets the page (y grows upward).
bool ListMeetsPage(const UnitsRect& page, Handle list, int32_t dh, int32_t dv) {
    for (int16_t i = 0, n = ObjectListCount(list); i < n; i++) {
        const Handle object = ObjectListAt(list, i);
        if (!object) continue;
        if (ObjectKind(object) == kObjectGroup) {
            if (!ListMeetsPage(page, Handle(ObjectGet<int32_t>(object, kGroupMembers)), dh, dv)) return false;
            continue;
        }
        const UnitsRect r = GetObjectRect(object);
        const bool meets = r.left + dh <= page.right && r.right + dh >= page.left && r.top + dv >= page.bottom &&
                           r.bottom + dv <= page.top;
        if (!meets) return false;
    }
    return true;
}

int32_t KeyStep(const ChartArea* area) {
    return (TbxCurrentModifiers() & kControlKey) ? area->Get<int32_t>(kSetGridStep) : kPointUnits;
}

// Whether the selection can be resized as a whole: one object other than a
// group, one group whose members share its rotation, or several objects
// none of which is rotated.
bool FreelyResizable(Handle selection) {
    const int16_t count = ObjectListCount(selection);
    if (count == 1) {
        const Handle object = ObjectListAt(selection, 0);
        if (ObjectKind(object) != kObjectGroup) return true;
        const int16_t turn = ObjectGet<int16_t>(object, kObjRotation);
        const Handle members = Handle(ObjectGet<int32_t>(object, kGroupMembers));
        for (int16_t i = 0; i < ObjectListCount(members); i++)
            if (ObjectGet<int16_t>(ObjectListAt(members, i), kObjRotation) != turn) return false;
        return true;
    }
    for (int16_t i = 0; i < count; i++)
        if (ObjectGet<int16_t>(ObjectListAt(selection, i), kObjRotation) != 0) return false;
    return true;
}

} // namespace

void MoveSelectionBy(ChartArea* area, int32_t dh, int32_t dv) {
    Handle moved = 0;
    if (BuildSelectedList(area, area->objectList, &moved) != noErr || !moved) return;
    BeginChartBusy();
    MarkChartChanged(area);
    InvalidateListIfVisible(area, moved);
    BeginUndoRecord(area, kUndoMove);
    area->undoData = moved;
    SetUndoExtraLong(area, 0, dh);
    SetUndoExtraLong(area, 1, dv);
    OffsetObjectList(area, dh, dv, moved);
    SetObjectListChangedFlag(moved, true);
    area->changeFlags |= 0x1;
    RecomputeSelectionBounds(area);
    InvalidateListIfVisible(area, moved);
    area->actionCode = 8;
    EndChartBusy();
}

void ResizeSelectionByKey(ChartArea* area, uint8_t arrow) {
    const Handle selection = GetSelectionList(area);
    if (!selection || ObjectListCount(selection) == 0 || !FreelyResizable(selection)) return;
    const int32_t step = KeyStep(area);
    const Handle target = ObjectListCount(selection) == 1 ? ObjectListAt(selection, 0) : area->selectionGroup;
    const UnitsRect before = GetObjectRect(target);
    UnitsRect after = before;
    switch (arrow) {
    case 28: after.right -= step; break;
    case 29: after.right += step; break;
    case 30: after.bottom += step; break;
    case 31: after.bottom -= step; break;
    default: return;
    }
    // An edge never reaches or passes the opposite one (y grows upward).
    if (after.right <= after.left || after.bottom >= after.top) return;
    Handle resized = 0;
    if (BuildSelectedList(area, area->objectList, &resized) != noErr || !resized) return;
    BeginChartBusy();
    DiscardChartUndo(area);
    InvalidateListIfVisible(area, resized);
    if (ScaleDrawingObject(area, &after, target) != noErr || !ListMeetsPage(PageRect(area), resized, 0, 0)) {
        UnitsRect back = before;
        ScaleDrawingObject(area, &back, target);
        DisposeChartHandle(resized);
        EndChartBusy();
        ShowChartError(area, kOffThePage);
        return;
    }
    MarkChartChanged(area);
    SetObjectListChangedFlag(resized, true);
    area->changeFlags |= 0x1;
    BeginUndoRecord(area, kUndoResize);
    area->undoData = resized;
    std::memcpy(area->undoExtras, &before, sizeof before);
    RecomputeSelectionBounds(area);
    InvalidateListIfVisible(area, resized);
    area->actionCode = 9;
    EndChartBusy();
}

void NudgeSelection(ChartArea* area, uint8_t arrow) {
    const Handle selection = GetSelectionList(area);
    if (!selection || ObjectListCount(selection) == 0) return;
    const int32_t step = KeyStep(area);
    int32_t dh = 0, dv = 0;
    switch (arrow) {
    case 28: dh = -step; break;
    case 29: dh = step; break;
    case 30: dv = step; break;
    case 31: dv = -step; break;
    default: return;
    }
    if (!ListMeetsPage(PageRect(area), selection, dh, dv)) {
        ShowChartError(area, kOffThePage);
        return;
    }
    MoveSelectionBy(area, dh, dv);
}
