/*
 * Keeps one record of the last undoable change and alternates between taking it back and doing it
 * again. A change starts the record with BeginUndoRecord, which frees the one before, and then
 * fills undoData (usually an object list) and the byte offsets of undoExtras. UndoOrRedo follows
 * undoDone: it brings back a kept list, exchanges kept values with current ones, or repeats the
 * command on the restored selection. The same slots therefore hold the old state while the change
 * is done and the new state once it is undone. What the record owns at a given moment depends on
 * the kind and on undoDone, and DiscardChartUndo frees by both.
 */
#include "engine/chart/objects/Undo.h"

#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/component/AreaContent.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"

#include <cstring>

namespace {

// The kept list takes the place of the area's; the current handle goes.
void RestoreKeptList(ChartArea* area) {
    // Only the list handle is freed, not the objects in it. Until DropData runs, undoData and
    // objectList are the same handle.
    DisposeChartHandle(area->objectList);
    area->objectList = area->undoData;
}

// Forgets the kept list without freeing it, because after RestoreKeptList it belongs to the area.
// With undoData still set, a later discard would free the live object list.
void DropData(ChartArea* area) { area->undoData = 0; }

// The deleted-flagged entries of a list that exist only in it: freed.
void FreeDeletedEntries(ChartArea* area, Handle list) {
    // The entries of the list are not cleared as their objects go, so the list must not be walked
    // again afterwards; DiscardChartUndo frees it straight after this.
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
        // The flag comes off while the group still leads to its members. They outlive the shell,
        // and a flag left on them would mark them as deleted.
        SetObjectDeletedFlag(h, false);
        DisposeGroupShell(area, &h);
    }
}

// Offsets count bytes here, unlike the index of UndoExtraLong. The copy through memcpy allows
// fields at offsets such as 10 or 14 that are not aligned for their type.
template <typename T> T Extra(const ChartArea* area, int offset) {
    T v;
    std::memcpy(&v, area->undoExtras + offset, sizeof v);
    return v;
}
template <typename T> void PutExtra(ChartArea* area, int offset, T v) { std::memcpy(area->undoExtras + offset, &v, sizeof v); }

// Kind 7: the extras hold the centre (y, x) at 0, the point's index at 8
// and the point (y, x) at 10, from before the change.
void ExchangeReshape(ChartArea* area) {
    const Handle object = ObjectListAt(area->undoData, 0);
    if (!object) return;
    const int16_t index = Extra<int16_t>(area, 8);
    const UnitsPoint keptCentre{Extra<int32_t>(area, 0), Extra<int32_t>(area, 4)};
    const UnitsPoint keptPoint{Extra<int32_t>(area, 10), Extra<int32_t>(area, 14)};
    // The present centre and point are read before anything moves, because they become the kept
    // values for the opposite direction.
    const UnitsPoint centre = GetObjectCenter(object), point = GetReshapePoint(object, index);
    SetReshapePoint(object, index, keptPoint);
    RecomputeObjectBounds(area, object);
    const UnitsPoint now = GetObjectCenter(object);
    // Putting the point back changes the bounds and so may shift the centre. The object is moved
    // by the difference: with a kept centre at x 500 and one now at 520 it moves by -20.
    OffsetObject(area, keptCentre.x - now.x, keptCentre.y - now.y, object);
    DropCachedBitmap(area, object);
    // The state from before this call goes into the slots just used, so the next call reverses
    // this one and no sign is needed.
    PutExtra(area, 0, centre.y);
    PutExtra(area, 4, centre.x);
    PutExtra(area, 10, point.y);
    PutExtra(area, 14, point.x);
    area->actionCode = 13;
}

// Kind 8: each kept value and the object's current one change places.
void ExchangeAttributes(ChartArea* area) {
    const Handle list = area->undoData;
    if (!list) return;
    // The block starts with the entry count (4 bytes), the entry size (2) and the attribute number
    // (2). Entries follow from byte 8, each an object id and then its value. With an entry size of
    // 8, entry 2 starts at 8 + 2 * 8 = 24 and its value at 28.
    uint8_t* b = reinterpret_cast<uint8_t*>(TbxDeref(list));
    int32_t count;
    int16_t size, number;
    std::memcpy(&count, b, 4);
    std::memcpy(&size, b + 4, 2);
    std::memcpy(&number, b + 6, 2);
    for (int32_t i = 0; i < count; i++) {
        uint8_t* entry = b + 8 + i * size;
        int32_t id;
        std::memcpy(&id, entry, 4);
        const Handle object = FindObjectById(area->objectList, id, true);
        // An id that is no longer found is passed over and its entry stays as it was; the other
        // objects are still exchanged.
        if (!object) continue;
        ExchangeObjectAttribute(area, number, object, entry + 4);
        SetObjectChangedFlag(object, true);
    }
    area->changeFlags |= AttributeChangeMask(number);
}

TEHandle EditedRecord(ChartArea* area) { return area->editedText ? TextObjectRecord(area->editedText) : 0; }

// Kind 9: the selection (0, 2), the style scrap of its characters (4) and
// the justification (8).
void ExchangeTextStyle(ChartArea* area) {
    const TEHandle record = EditedRecord(area);
    if (!record) return;
    const int16_t start = Extra<int16_t>(area, 0), end = Extra<int16_t>(area, 2);
    // The recorded range is selected first, so that the scrap and justification read next belong
    // to the characters the kept style came from.
    SetTextSelectionInPort(area, false, start, end, record);
    const Handle now = GetTextStyleScrap(area, false, record);
    const int16_t just = GetTextJustification(record);
    const Handle kept = Handle(Extra<int32_t>(area, 4));
    SetTextStyleRuns(area, false, start, end, kept, record);
    SetTextJustificationInPort(area, false, Extra<int16_t>(area, 8), record);
    // The kept scrap has been applied and its slot is about to take the scrap read above. Without
    // this the old handle would be lost.
    DisposeChartHandle(kept);
    PutExtra(area, 4, int32_t(now));
    PutExtra(area, 8, just);
    DropCachedBitmap(area, area->editedText);
    LayoutTextObject(area, area->editedText);
}

// Kind 10: the sub-kind (0), the selection (2, 4), a whole copy of the
// record (6) and of the field references (10), which change places with
// the text's own.
void ExchangeTyping(ChartArea* area) {
    const Handle text = area->editedText;
    const TEHandle record = EditedRecord(area);
    if (!record) return;
    const TEHandle kept = TEHandle(Extra<int32_t>(area, 6));
    // The selection of the outgoing record is noted now; it goes into the extras only after the
    // kept selection has been read from the same slots.
    const TERec* r = reinterpret_cast<const TERec*>(TbxDeref(record));
    const int16_t start = r->selStart, end = r->selEnd;
    ActivateTextEdit(area, false, record);
    // The records change owner: the text object takes the kept one and the extras take the one it
    // had. No text is copied, and each record still has one owner.
    ObjectPut<int32_t>(text, kTextEdit, int32_t(kept));
    PutExtra(area, 6, int32_t(record));
    const int32_t refs = ObjectGet<int32_t>(text, kTextFieldRefs);
    ObjectPut<int32_t>(text, kTextFieldRefs, Extra<int32_t>(area, 10));
    PutExtra(area, 10, refs);
    // This must come before the two writes below, which overwrite the kept selection at 2 and 4.
    SetTextSelectionInPort(area, false, Extra<int16_t>(area, 2), Extra<int16_t>(area, 4), kept);
    PutExtra(area, 2, start);
    PutExtra(area, 4, end);
    ActivateTextEdit(area, true, kept);
    area->fieldRefsChanged = 1;
    DropCachedBitmap(area, text);
    LayoutTextObject(area, text);
}

// What kinds 4 to 10 and 15 do in either direction (sign -1 undoes; the
// others exchange what they kept with what is there).
void ExchangeKept(ChartArea* area, int sign) {
    const Handle list = area->undoData;
    switch (area->undoKind) {
    case kUndoMove:
        // The extras hold the distance of the original move. A move by 300 is undone by an offset
        // of -300 and redone by +300, and the extras stay unchanged.
        OffsetObjectList(area, sign * UndoExtraLong(area, 0), sign * UndoExtraLong(area, 1), list);
        area->actionCode = 8;
        break;
    case kUndoRotate: {
        int16_t angle;
        std::memcpy(&angle, area->undoExtras, 2);
        RotateObjects(area, false, int16_t(sign * angle), list);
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
            // Several objects are scaled as one through a temporary group over a copy of the list,
            // so that they keep their places relative to each other. If the group cannot be made,
            // nothing is scaled and the kept rectangle stays.
            Handle members = 0, group = 0;
            if (CloneObjectListHandle(list, &members) != noErr || CreateGroupObject(area, members, &group) != noErr) {
                DisposeChartHandle(members);
                break;
            }
            now = GetObjectRect(group);
            ScaleDrawingObject(area, &kept, group);
            // Only the shell goes; the scaled members remain in the area.
            DisposeGroupShell(area, &group);
        }
        // The rectangle from before the scaling becomes the kept one, ready for the opposite
        // direction.
        std::memcpy(area->undoExtras, &now, sizeof now);
        area->actionCode = 9;
        break;
    }
    case kUndoReshape: ExchangeReshape(area); break;
    case kUndoAttributes: ExchangeAttributes(area); break;
    case kUndoTextStyle: ExchangeTextStyle(area); break;
    case kUndoTyping: ExchangeTyping(area); break;
    case kUndoChartPart: {
        // The chart keeps its own undo of the change to its part.
        const Handle chart = GetSingleSelectedObject(area, false);
        // This kind looks at the selection instead of undoData, so it relies on UndoOrRedo having
        // restored the selection first. Anything but a single selected chart ends it.
        if (!chart || ObjectKind(chart) != kObjectChart) break;
        int32_t answer = 0;
        SendChartTypeMessage(area, kChartUndoPartChange, 0, &answer, Handle(ObjectGet<int32_t>(chart, kChartRecordHandle)));
        // With an answer of 0 the chart is neither marked as changed nor measured again.
        if (!answer) break;
        SetObjectChangedFlag(chart, true);
        RecomputeObjectBounds(area, chart);
        RecomputeSelectionBounds(area);
        break;
    }
    default: break;
    }
}

} // namespace

// The index counts whole 4-byte slots, so index 1 reads bytes 4 to 7, the same bytes as Extra at
// offset 4.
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
        // The saved bit is cleared before it is set, so nothing remains from an earlier record.
        // Flags 0x0002 become 0x2002, and flags 0x2000 become 0.
        SetObjectFlags(h, uint16_t((flags & ~kObjectSavedSelection) | ((flags & kObjectSelected) ? kObjectSavedSelection : 0)));
    }
}

void RestoreSelectionFlags(ChartArea* area, Handle list) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        const uint16_t flags = ObjectFlags(h);
        const bool was = flags & kObjectSelected, saved = flags & kObjectSavedSelection;
        // Objects already in the saved state are left out, because toggling the handles of an
        // unchanged object would flip them the wrong way.
        if (was == saved) continue;
        SetObjectSelected(h, saved);
        ToggleObjectHandles(area, h);
    }
}

// The text entries don't follow the kind numbers: kind 2 uses entry 2, but kind 4 uses entry 3.
// Kinds without a text of their own share entry 1, and so does an empty record, which still gets
// an entry and a list but is not enabled.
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

// Call this before storing data or extras, because it clears both. The selection flags are saved
// here too, so the selection must still be the one that a redo should act on.
void BeginUndoRecord(ChartArea* area, int8_t kind) {
    if (area->undoKind != kUndoNone) DiscardChartUndo(area);
    area->undoKind = kind;
    area->undoDone = 1;
    area->undoData = 0;
    std::memset(area->undoExtras, 0, sizeof area->undoExtras);
    SaveSelectionFlags(area);
    UpdateUndoMenuItem(area);
}

// Frees what belongs to the record alone and leaves what the page still uses. Which of the two
// applies depends on undoDone, since undoing and redoing pass objects between the page and the
// record.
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
                // While the clear or cut stands, its objects are reachable only through the kept
                // list. The entries without the deleted flag are still on the page and must
                // survive.
                FreeDeletedEntries(area, data);
                DiscardHotLinkUndo(area);
            }
            break;
        case kUndoToEnd:
        case kUndoOneStep:
            if (done) DiscardHotLinkUndo(area);
            break;
        case kUndoGroup:
            // The grouping is now final, so the flag that would let an undo find the new group's
            // shell is taken off the objects on the page.
            if (done) SetObjectListDeletedFlag(area->objectList, false);
            break;
        case kUndoUngroup:
            if (done) {
                // The members of a dissolved group live on in the page's list, so only the shell
                // is freed.
                FreeDeletedGroupShells(area, data);
                DiscardHotLinkUndo(area);
            }
            break;
        default: break;
        }
        if (area->undoKind == kUndoAttributes) DisposeAttributeList(data);
        else DisposeChartHandle(data);
    }
    // Kinds 9 and 10 keep their handles in the extras and leave undoData empty, so they are freed
    // outside the block above.
    if (area->undoKind == kUndoTextStyle) DisposeChartHandle(Handle(Extra<int32_t>(area, 4)));
    // After an undo these slots hold the record and references that were swapped out of the text,
    // so what is freed here is whichever pair the text is not using.
    if (area->undoKind == kUndoTyping) {
        TEHandle copy = TEHandle(Extra<int32_t>(area, 6));
        DisposeTextEditRecord(area, &copy);
        Handle refs = Handle(Extra<int32_t>(area, 10));
        DisposeFieldReferenceList(&refs);
    }
    area->undoData = 0;
    area->undoKind = kUndoNone;
    UpdateUndoMenuItem(area);
}

// Both directions restore the saved selection before the main work, because the repeated commands
// and the chart part act on the selection. An empty record returns before the chart is marked as
// changed.
void UndoOrRedo(ChartArea* area) {
    const int8_t kind = area->undoKind;
    if (kind == kUndoNone) return;
    MarkChartChanged(area);
    if (area->undoDone) {
        // A kept list must be back in place before the selection flags are restored, so that the
        // restoring reaches the objects of that list, including those the action had taken off the
        // page.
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
                // The shells are looked up in the list that holds the new group, so this comes
                // before RestoreKeptList frees that list.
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
            // The flag is used only to pick out the added objects for the purge. It comes off
            // again because they live on in undoData, from where a redo appends them.
            SetObjectListDeletedFlag(area->undoData, true);
            PurgeDeletedObjects(area, false, area->objectList);
            SetObjectListDeletedFlag(area->undoData, false);
            RebuildSelectionGroup(area);
            break;
        case kUndoClear:
        case kUndoCut:
            // The objects are on the page again, so the flag that marked them as removed has to
            // go; with it still set, a later purge could take them.
            SetObjectListDeletedFlag(area->objectList, false);
            DropData(area);
            RestoreHotLinkLists(area, true);
            break;
        case kUndoMove:
        case kUndoRotate:
        case kUndoResize:
        case kUndoReshape:
        case kUndoAttributes:
        case kUndoTextStyle:
        case kUndoTyping:
        case kUndoChartPart: ExchangeKept(area, -1); break;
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
        // From here the record describes a redo, and DiscardChartUndo treats the objects of an
        // undone add as its own.
        area->undoDone = 0;
    } else {
        RestoreSelectionFlags(area, area->objectList);
        RebuildSelectionGroup(area);
        // For the reordering kinds this byte tells the direction; for a cut it is passed on as it
        // is.
        const uint8_t direction = area->undoExtras[0];
        switch (kind) {
        case kUndoClear: ClearSelection(area); break;
        case kUndoToEnd: BringSelectionToEnd(area, direction != 0); break;
        case kUndoOneStep: MoveSelectionOneStep(area, direction != 0); break;
        case kUndoGroup: GroupSelection(area); break;
        case kUndoUngroup: UngroupSelection(area); break;
        case kUndoCut: CutObjects(area, direction); break;
        case kUndoAdd:
            // The objects are the same ones the undo took off, not copies, so page and record
            // share them again.
            AppendObjectList(area->undoData, area->objectList);
            RebuildSelectionGroup(area);
            break;
        case kUndoMove:
        case kUndoRotate:
        case kUndoResize:
        case kUndoReshape:
        case kUndoAttributes:
        case kUndoTextStyle:
        case kUndoTyping:
        case kUndoChartPart: ExchangeKept(area, 1); break;
        default: break;
        }
        area->undoDone = 1;
    }
    // The attribute list is no object list.
    if (Handle data = area->undoData; data && kind != kUndoAttributes) {
        // Kinds that dropped their list in this call have no data left and don't get here.
        SetObjectListChangedFlag(data, true);
        area->changeFlags |= 0x1;
    }
    UpdateUndoMenuItem(area);
}

void BeginTextStyleUndo(ChartArea* area) {
    const TEHandle record = EditedRecord(area);
    if (!record) return;
    const TERec* r = reinterpret_cast<const TERec*>(TbxDeref(record));
    const int16_t start = r->selStart, end = r->selEnd;
    BeginUndoRecord(area, kUndoTextStyle);
    // The extras can be written only now, as BeginUndoRecord zeroes them. The style is read before
    // the caller changes it.
    PutExtra(area, 0, start);
    PutExtra(area, 2, end);
    PutExtra(area, 4, int32_t(GetTextStyleScrap(area, false, record)));
    PutExtra(area, 8, GetTextJustification(record));
}

// A run goes on only while the record is of typing keys and not undone. The copy therefore holds
// the text from before the first key of the run, and a paste or an undo in between makes the next
// key start a new record.
void BeginTypingUndo(ChartArea* area, uint8_t subKind) {
    const TEHandle record = EditedRecord(area);
    if (!record) return;
    // Keys typed one after another are taken back together.
    if (subKind == kTypingKeys && area->undoKind == kUndoTyping && area->undoDone && area->undoExtras[0] == kTypingKeys)
        return;
    const TERec* r = reinterpret_cast<const TERec*>(TbxDeref(record));
    const int16_t start = r->selStart, end = r->selEnd;
    // The earlier record goes even if a copy below fails; the area then has no undo, not one that
    // would take back an older change.
    DiscardChartUndo(area);
    TEHandle copy = 0;
    Handle refs = 0;
    if (CopyTextEditRecord(area, record, &copy) != noErr) return;
    if (CopyFieldReferenceList(GetFieldReferences(area->editedText), &refs) != noErr) {
        DisposeTextEditRecord(area, &copy);
        return;
    }
    // The record starts once both copies exist, so a failure never leaves it half filled.
    BeginUndoRecord(area, kUndoTyping);
    area->undoExtras[0] = subKind;
    PutExtra(area, 2, start);
    PutExtra(area, 4, end);
    PutExtra(area, 6, int32_t(copy));
    PutExtra(area, 10, int32_t(refs));
}

// A line keeps each end as vertical, then horizontal 4 bytes on, the order of UnitsPoint. For a
// line any index other than 1 means the second end.
UnitsPoint GetReshapePoint(Handle object, int16_t index) {
    if (ObjectKind(object) == kObjectLine) {
        const int32_t at = index == 1 ? kLineFirstV : kLineSecondV;
        return UnitsPoint{ObjectGet<int32_t>(object, at), ObjectGet<int32_t>(object, at + 4)};
    }
    return GetPoint(Handle(ObjectGet<int32_t>(object, kPolyPoints)), index);
}

void SetReshapePoint(Handle object, int16_t index, UnitsPoint point) {
    if (ObjectKind(object) == kObjectLine) {
        const int32_t at = index == 1 ? kLineFirstV : kLineSecondV;
        ObjectPut<int32_t>(object, at, point.y);
        ObjectPut<int32_t>(object, at + 4, point.x);
        return;
    }
    SetPoint(Handle(ObjectGet<int32_t>(object, kPolyPoints)), index, point);
}

void BeginReshapeUndo(ChartArea* area, Handle object, int16_t index) {
    DiscardChartUndo(area);
    Handle list = 0;
    if (NewObjectList(0, &list) != noErr) return;
    if (AppendObjectToList(object, list) != noErr) {
        DisposeChartHandle(list);
        return;
    }
    const UnitsPoint centre = GetObjectCenter(object), point = GetReshapePoint(object, index);
    BeginUndoRecord(area, kUndoReshape);
    // The list is stored after BeginUndoRecord, which sets undoData to null. Its single entry is
    // what ExchangeReshape reads and what UndoOrRedo marks as changed.
    area->undoData = list;
    PutExtra(area, 0, centre.y);
    PutExtra(area, 4, centre.x);
    PutExtra(area, 8, index);
    PutExtra(area, 10, point.y);
    PutExtra(area, 14, point.x);
}
