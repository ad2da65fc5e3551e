/*
 * Carries out the user's selection, grouping, deleting and stacking commands on the area's object
 * list. A command changes the selected flags or the list entries, then builds a new selection
 * group from the flags and, where it can be undone, hands a second list to the undo record.
 * Handles are drawn by inversion, so a toggle must go with exactly one change of the selected
 * state. The order of steps matters throughout: the undo list has to be taken before entries are
 * replaced, and objects may be freed only when no undo list still refers to them.
 */
#include "engine/chart/objects/Selection.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/editor/MouseTracking.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/ObjectDrawing.h"
#include "engine/chart/drawing/ObjectHandles.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Undo.h"
#include "platform/toolbox/Windows.h"

#include <vector>

namespace {

// Accepts an empty entry, so callers can pass list slots unchecked.
bool Selected(Handle h) { return h && (ObjectFlags(h) & kObjectSelected); }

void NoteSelectionChanged(ChartArea* area) {
    // A pending code is kept, so a selection change never hides an event that is still waiting;
    // the menus are marked stale either way.
    if (area->actionCode == 0) area->actionCode = kSelectionChangedEvent;
    area->menusStale = 1;
}

// The window the area draws in, if any.
GrafPtr AreaWindow(const ChartArea* area) {
    // The editor's window takes precedence over the form's port.
    if (area->editorWindow) return area->editorWindow;
    return area->formPort;
}

// The area's list as a vector, and back (same count).
std::vector<Handle> Entries(Handle list) {
    // Empty entries are kept as 0, so an index in the vector is the index in the list.
    std::vector<Handle> out;
    for (int16_t i = 0; i < ObjectListCount(list); i++) out.push_back(ObjectListAt(list, i));
    return out;
}
// Overwrites existing slots without changing the list's count, so the vector must not have grown
// since Entries.
void PutEntries(Handle list, const std::vector<Handle>& entries) {
    for (size_t i = 0; i < entries.size(); i++) ObjectListPut(list, int16_t(i), entries[i]);
}

// The copy of the area's list an undo record keeps, with the selection
// flags saved; 0 when memory is short.
Handle UndoCopyOfList(ChartArea* area) {
    // Callers take 0 as "go on without undo"; the selection flags are saved only when there is a
    // copy to go with them.
    Handle copy = 0;
    if (CloneObjectListHandle(area->objectList, &copy) != noErr) return 0;
    if (copy) SaveSelectionFlags(area);
    return copy;
}

// Before a change of the stacking order: nothing kept of the old record,
// the selection's area invalidated and its members marked changed.
void PrepareReorder(ChartArea* area) {
    DiscardChartUndo(area);
    MarkChartChanged(area);
    const Handle selection = GetSelectionList(area);
    InvalidateListIfVisible(area, selection);
    SetObjectListChangedFlag(selection, true);
    area->changeFlags |= 0x1;
}

// Without a copy no record is begun and the change simply stands. Otherwise the undo record takes
// over the copy. The direction is 1 for front or forward, else 0.
void BeginListUndo(ChartArea* area, int8_t kind, Handle copy, uint8_t direction) {
    if (!copy) return;
    BeginUndoRecord(area, kind);
    area->undoData = copy;
    area->undoExtras[0] = direction;
}

} // namespace

// The list still belongs to the selection group, so callers must not free it or pass it to
// DeleteObjects, which frees its list.
Handle GetSelectionList(ChartArea* area) {
    return area->selectionGroup ? Handle(ObjectGet<int32_t>(area->selectionGroup, kGroupMembers)) : 0;
}

Handle GetSingleSelectedObject(ChartArea* area, bool groupsAllowed) {
    const Handle list = GetSelectionList(area);
    if (ObjectListCount(list) != 1) return 0;
    const Handle h = ObjectListAt(list, 0);
    return (!groupsAllowed && ObjectKind(h) == kObjectGroup) ? 0 : h;
}

// Success with a result of 0 means nothing is selected, so callers have to test both. A list
// returned here belongs to the caller.
OSErr BuildSelectedList(ChartArea*, Handle list, Handle* selected) {
    *selected = 0;
    const int16_t n = ObjectListCount(list), count = CountSelectedObjects(list);
    if (count == 0) return noErr;
    if (count == n) return CloneObjectListHandle(list, selected);
    // The list is created at its final count and its slots are filled by the same flag test that
    // counted them, so no slot stays empty.
    OSErr err = NewObjectList(count, selected);
    if (err != noErr) return err;
    int16_t at = 0;
    for (int16_t i = 0; i < n; i++)
        if (Handle h = ObjectListAt(list, i); Selected(h)) ObjectListPut(*selected, at++, h);
    return noErr;
}

void RebuildSelectionGroup(ChartArea* area) {
    DisposeGroupShell(area, &area->selectionGroup);
    Handle selected = 0, group = 0;
    // The new group takes over the list. If creating it fails, the list is still ours and is freed
    // here; the area then has no selection group although the flags stay set.
    if (BuildSelectedList(area, area->objectList, &selected) == noErr && selected &&
        CreateGroupObject(area, selected, &group) != noErr) {
        DisposeChartHandle(selected);
        group = 0;
    }
    // Runs with 0 as well, so an empty selection also raises the event and refreshes the menus.
    SetSelectionGroup(area, group);
}

void SetSelectionGroup(ChartArea* area, Handle group) {
    // The previous group is not disposed here: callers dispose it or take it over first.
    area->selectionGroup = group;
    NoteSelectionChanged(area);
}

void RecomputeSelectionBounds(ChartArea* area) {
    if (area->selectionGroup) RecomputeObjectBounds(area, area->selectionGroup);
}

void SelectAll(ChartArea* area) {
    const Handle list = area->objectList;
    const int16_t n = ObjectListCount(list);
    // Leaves without an event when there is nothing to add.
    if (n == 0 || CountSelectedObjects(list) == n) return;
    bool someLeft = false;
    for (int16_t i = 0; i < n; i++) {
        const Handle h = ObjectListAt(list, i);
        // Objects already selected are passed over, since toggling their handles again would erase
        // them.
        if (!h || Selected(h)) continue;
        // A hidden object is not selected. One such object is enough to rule out the shortcut
        // below, which puts the entire list into the selection group.
        if (ObjectFlags(h) & kObjectHidden) {
            someLeft = true;
            continue;
        }
        SetObjectSelected(h, true);
        ToggleObjectHandles(area, h);
    }
    if (someLeft) {
        RebuildSelectionGroup(area);
        return;
    }
    // Everything is selected now, so a clone of the list serves as the member list without another
    // pass over the flags.
    DisposeGroupShell(area, &area->selectionGroup);
    Handle clone = 0, group = 0;
    if (CloneObjectListHandle(list, &clone) == noErr && CreateGroupObject(area, clone, &group) != noErr) {
        DisposeChartHandle(clone);
        group = 0;
    }
    SetSelectionGroup(area, group);
}

void DeselectAll(ChartArea* area) {
    const Handle selection = GetSelectionList(area);
    // Handles and flags are dealt with first, while the selection group's list still exists.
    ToggleListHandles(area, selection);
    SetObjectListSelected(selection, false);
    // The flags are already clear, so EndTextEditing finds the text unselected and does not
    // rebuild the selection group that is disposed next.
    if (area->editedText) EndTextEditing(area, area->editedText);
    DisposeGroupShell(area, &area->selectionGroup);
    NoteSelectionChanged(area);
}

void SetEditedTextObject(ChartArea* area, Handle text) {
    DiscardChartUndo(area);
    InvalidateObjectIfVisible(area, text);
    SetTextBeingEdited(text, true);
    area->editedText = text;
    DrawDrawingObject(area, text);
    ActivateTextEdit(area, true, TextObjectRecord(text));
}

void EndTextEditing(ChartArea* area, Handle text) {
    if (!text) return;
    // Cleared up front, so the calls below no longer find a text being edited.
    area->editedText = 0;
    DiscardChartUndo(area);
    SetTextBeingEdited(text, false);
    const TEHandle record = TextObjectRecord(text);
    if (record) ActivateTextEdit(area, false, record);
    InvalidateObjectIfVisible(area, text);
    SetObjectFlags(text, uint16_t(ObjectFlags(text) | kObjectChanged));
    area->changeFlags |= 0x7C0000;
    // Without a record there is no length to test, so the text stays.
    if (!record) return;
    SetTextSelectionInPort(area, false, 0, 0, record);
    if (reinterpret_cast<const TERec*>(TbxDeref(record))->teLength != 0 || GetFieldReferences(text)) return;
    // Nothing is left of it.
    const bool selected = Selected(text);
    // The flag comes first because the purge finds its entries by it. The purge also frees the
    // text, so the handle must not be used afterwards; that is why its selected state was read
    // beforehand.
    SetObjectDeletedFlag(text, true);
    RemoveDeletedFromHotLinks(area);
    PurgeDeletedObjects(area, true, area->objectList);
    // The selection group borrowed the freed handle, so it has to be built anew.
    if (selected) RebuildSelectionGroup(area);
    // Assigned outright, so it replaces the selection event that the rebuild may have left.
    area->actionCode = kObjectsDeletedEvent;
}

bool HandleEditingKey(ChartArea* area, uint8_t character, bool command) {
    const Handle text = area->editedText;
    // Character 3 is Enter. Without an edited text it is reported as not handled, so the caller
    // can use it otherwise.
    if (character == 3) {
        if (!text) return false;
        EndTextEditing(area, text);
        return true;
    }
    // 8 is Backspace and 127 forward Delete. In a text both are passed on as 8; with the command
    // key both are swallowed without effect.
    if (character == 8 || character == 127) {
        if (command) return true;
        if (text) TypeTextKey(area, text, 8);
        else ClearSelection(area);
        UpdateEditorMenus(area);
        return true;
    }
    // 28 to 31 are the arrow keys. They count as handled even when there is neither an edited text
    // nor a selection.
    if (character >= 28 && character <= 31) {
        if (text) {
            TypeTextKey(area, text, character);
            UpdateEditorMenus(area);
        } else if (GetSelectionList(area)) {
            // With the command key the arrows resize the selection instead of moving it.
            if (command) ResizeSelectionByKey(area, character);
            else NudgeSelection(area, character);
        }
        return true;
    }
    return false;
}

void SelectObjectsInRect(ChartArea* area, int16_t mode, bool replace, int16_t operation, const Rect* rect) {
    const Handle list = area->objectList;
    bool changed = false;
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        Rect v;
        GetObjectViewRect(area, h, &v);
        // Edges that coincide count in both modes: an object as large as the rectangle is inside
        // it, and one whose right edge lies on the rectangle's left edge meets it.
        const bool hit = mode == 0 ? v.top >= rect->top && v.left >= rect->left && v.bottom <= rect->bottom &&
                                         v.right <= rect->right
                                   : v.left <= rect->right && v.right >= rect->left && v.top <= rect->bottom &&
                                         v.bottom >= rect->top;
        const bool was = Selected(h);
        bool now = was;
        // Replace acts on the objects missed, not on those hit. With operation 2 and replace, a
        // selected object inside the rectangle is deselected by the toggle and one outside by the
        // replacement.
        if (hit) now = operation == 0 ? false : operation == 1 ? true : !was;
        else if (replace) now = false;
        // Overrides the operation, so a hidden object ends up deselected whatever was asked.
        if (ObjectFlags(h) & kObjectHidden) now = false;
        if (now == was) continue;
        SetObjectSelected(h, now);
        ToggleObjectHandles(area, h);
        changed = true;
    }
    // One rebuild after the loop covers all changes; if no flag changed, no event is raised.
    if (changed) RebuildSelectionGroup(area);
}

// Drawing twice in XOR mode restores the pixels, so the same call shows and erases. Calls have to
// stay paired with changes of the selected state, or handles remain on screen.
void ToggleObjectHandles(ChartArea* area, Handle object) {
    if (!object || !AreaWindow(area)) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(AreaWindow(area));
    // The pen state belongs to the port: it is saved after the switch to the area's window and put
    // back before the switch away from it.
    PenState pen;
    TbxGetPenState(&pen);
    SetPenPatternBlack();
    TbxPenMode(kPatXor);
    DrawObjectHandles(area, area->Get<int8_t>(kSetHandleMode) == 3, object);
    TbxSetPenState(&pen);
    TbxSetPort(saved);
}

void ToggleListHandles(ChartArea* area, Handle list) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) ToggleObjectHandles(area, ObjectListAt(list, i));
}

void ToggleSelectionHandles(ChartArea* area) { ToggleListHandles(area, GetSelectionList(area)); }

void InvalidateObjectIfVisible(ChartArea* area, Handle object) {
    GrafPtr window = AreaWindow(area);
    if (!object || !window) return;
    Rect r, visible;
    GetObjectBoundsWithHandles(area, object, &r);
    // Clipped to the view rectangle; an object scrolled fully out of view causes no update.
    if (!TbxSectRect(&r, &area->viewRect, &visible)) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // TbxInvalRect works on the current port, hence the switch and the restore.
    TbxSetPort(window);
    TbxInvalRect(&visible);
    TbxSetPort(saved);
}

void InvalidateListIfVisible(ChartArea* area, Handle list) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) InvalidateObjectIfVisible(area, ObjectListAt(list, i));
}

void PurgeDeletedObjects(ChartArea* area, bool dispose, Handle list) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        Handle h = ObjectListAt(list, i);
        if (!h || !(ObjectFlags(h) & kObjectDeleted)) continue;
        // With dispose false the objects stay alive because an undo list still refers to them.
        if (dispose) DisposeDrawingObject(area, &h);
        // Slots are emptied during the loop and closed up afterwards, so the indexes stay valid
        // while it runs.
        ObjectListPut(list, i, 0);
    }
    CompactObjectList(list);
}

void DeleteObjects(ChartArea* area, Handle list, int8_t undoKind) {
    MarkChartChanged(area);
    InvalidateListIfVisible(area, list);
    // The list is still needed for invalidating and flagging. Freeing its handle next leaves the
    // objects themselves alive in the area's list.
    SetObjectListDeletedFlag(list, true);
    DisposeChartHandle(list);
    // Taken after the flagging and before the purge, so the copy still contains the deleted
    // objects, flagged as such.
    const Handle copy = UndoCopyOfList(area);
    RemoveDeletedFromHotLinks(area);
    // With a copy the objects are just taken off the page; without one nothing else would hold
    // them, so they are freed.
    PurgeDeletedObjects(area, copy == 0, area->objectList);
    RebuildSelectionGroup(area);
    if (!copy) return;
    BeginUndoRecord(area, undoKind);
    area->undoData = copy;
}

void ClearSelection(ChartArea* area) {
    DiscardChartUndo(area);
    // DeleteObjects frees the list it gets, so a separate one is built instead of passing the
    // selection group's own.
    Handle selected = 0;
    if (BuildSelectedList(area, area->objectList, &selected) != noErr || !selected) return;
    // Cleared objects are not a selection any more.
    DisposeGroupShell(area, &area->selectionGroup);
    DeleteObjects(area, selected, kUndoClear);
    area->actionCode = kObjectsDeletedEvent;
}

void GroupSelection(ChartArea* area) {
    if (CountSelectedObjects(area->objectList) < 2 || !area->selectionGroup) return;
    DiscardChartUndo(area);
    MarkChartChanged(area);
    // The selection group becomes the group: it owns its members now.
    const Handle group = area->selectionGroup;
    // Cleared so that the group, now an ordinary object, is not disposed later as the selection
    // group.
    area->selectionGroup = 0;
    // Ids count up from the last one used: after 41 the group gets 42, and 42 is stored as the
    // last.
    const int32_t id = area->Get<int32_t>(kSetLastObjectId) + 1;
    area->Put<int32_t>(kSetLastObjectId, id);
    SetObjectId(group, id);
    // Taken while the list still has the single objects and their selected flags are set.
    const Handle copy = UndoCopyOfList(area);
    std::vector<Handle> entries = Entries(area->objectList);
    // The first selected entry becomes the group and the later ones become 0, to be closed up by
    // the compaction.
    int first = -1, last = -1;
    for (size_t i = 0; i < entries.size(); i++) {
        if (!Selected(entries[i])) continue;
        if (first < 0) {
            first = int(i);
            entries[i] = group;
        } else {
            entries[i] = 0;
        }
        last = int(i);
    }
    // Members at 2, 3 and 4 give 4 - 2 + 1 = 3 for three selected, so they are contiguous; 2 and 4
    // give 3 for two. The count reads the area's list, so this must come before PutEntries.
    const bool contiguous = last - first + 1 == CountSelectedObjects(area->objectList);
    PutEntries(area->objectList, entries);
    CompactObjectList(area->objectList);
    const Handle members = Handle(ObjectGet<int32_t>(group, kGroupMembers));
    // Contiguous members keep their stacking, so swapping their handles for the group's is enough.
    // Otherwise objects lying between them change places with members and the area has to be
    // redrawn.
    if (contiguous) ToggleListHandles(area, members);
    SetObjectListSelected(members, false);
    SetObjectSelected(group, true);
    if (contiguous) ToggleObjectHandles(area, group);
    else InvalidateObjectIfVisible(area, group);
    if (copy) SetObjectDeletedFlag(group, true);
    // The new selection consists of the group alone, in a member list of its own. If any step
    // fails, the area is left without a selection group.
    Handle only = 0, selection = 0;
    if (NewObjectList(0, &only) == noErr && AppendObjectToList(group, only) == noErr &&
        CreateGroupObject(area, only, &selection) != noErr) {
        DisposeChartHandle(only);
        selection = 0;
    }
    SetSelectionGroup(area, selection);
    BeginListUndo(area, kUndoGroup, copy, 0);
}

void UngroupSelection(ChartArea* area) {
    const Handle list = area->objectList;
    std::vector<Handle> entries = Entries(list);
    // First pass: a selected group counts for its members, any other entry for one. Five entries
    // with one selected group of three need 4 + 3 = 7 slots.
    bool anyGroup = false;
    int32_t count = 0;
    for (Handle h : entries) {
        const bool dissolve = Selected(h) && ObjectKind(h) == kObjectGroup;
        if (Selected(h)) SetObjectFlags(h, uint16_t(ObjectFlags(h) | kObjectMarked));
        anyGroup = anyGroup || dissolve;
        count += dissolve ? ObjectListCount(Handle(ObjectGet<int32_t>(h, kGroupMembers))) : 1;
    }
    Handle fresh = 0;
    // The limit is tested before the count is narrowed to 16 bits. Up to here only marks have
    // changed, so removing them restores the former state.
    if (!anyGroup || count > kMaxListObjects || NewObjectList(int16_t(count), &fresh) != noErr) {
        SetObjectListMark(list, false);
        return;
    }
    // Comes after the checks above, so a refused command keeps the existing undo record.
    DiscardChartUndo(area);
    MarkChartChanged(area);
    // Must precede the loop, which sets the members' selected flags and clears the groups'.
    SaveSelectionFlags(area);
    int16_t at = 0;
    for (Handle h : entries) {
        // The mark from the first pass decides here: unmarked entries and single objects move over
        // unchanged.
        if (!(ObjectFlags(h) & kObjectMarked) || ObjectKind(h) != kObjectGroup) {
            ObjectListPut(fresh, at++, h);
            continue;
        }
        // Erases the group's handles before those of its members are drawn.
        ToggleObjectHandles(area, h);
        const Handle members = Handle(ObjectGet<int32_t>(h, kGroupMembers));
        for (int16_t k = 0; k < ObjectListCount(members); k++) {
            const Handle m = ObjectListAt(members, k);
            SetObjectSelected(m, true);
            ToggleObjectHandles(area, m);
            // The members take the group's stacking place and keep their own order.
            ObjectListPut(fresh, at++, m);
        }
        // The group lives on in the kept list only.
        SetObjectFlags(h, uint16_t((ObjectFlags(h) | kObjectDeleted) & ~kObjectSelected));
    }
    DisposeGroupShell(area, &area->selectionGroup);
    // The new list has to be in place before the rebuild, which reads the area's list. The old one
    // goes to the undo record itself, without a copy.
    area->objectList = fresh;
    RebuildSelectionGroup(area);
    BeginUndoRecord(area, kUndoUngroup);
    area->undoData = list;
    // The dissolved groups can be reached through the old list only, so the marks are cleared
    // there as well as in the new one.
    SetObjectListMark(list, false);
    SetObjectListMark(fresh, false);
}

void BringSelectionToEnd(ChartArea* area, bool toFront) {
    std::vector<Handle> entries = Entries(area->objectList);
    // Nothing to do when the selected objects already lie at that end.
    bool seenOther = false, needed = false;
    // Walks from the target end inwards; a selected object met after an unselected one has to
    // move. With A, B, C and only C selected, moving to the front does nothing.
    for (size_t k = 0; k < entries.size(); k++) {
        const Handle h = entries[toFront ? entries.size() - 1 - k : k];
        if (!Selected(h)) seenOther = true;
        else if (seenOther) needed = true;
    }
    if (!needed) return;
    PrepareReorder(area);
    const Handle copy = UndoCopyOfList(area);
    std::vector<Handle> selected, others;
    // Both parts keep their relative order: a, S, b, T with S and T selected becomes a, b, S, T at
    // the front.
    for (Handle h : entries) (Selected(h) ? selected : others).push_back(h);
    std::vector<Handle> ordered = toFront ? others : selected;
    const std::vector<Handle>& rest = toFront ? selected : others;
    ordered.insert(ordered.end(), rest.begin(), rest.end());
    PutEntries(area->objectList, ordered);
    BeginListUndo(area, kUndoToEnd, copy, toFront ? 1 : 0);
}

void MoveSelectionOneStep(ChartArea* area, bool forward) {
    std::vector<Handle> entries = Entries(area->objectList);
    const int n = int(entries.size());
    bool any = false;
    // Something can move only where a selected object has an unselected neighbour on the target
    // side; if there is none, the undo record stays untouched.
    for (int i = 1; i < n; i++) any = any || (forward ? !Selected(entries[i]) && Selected(entries[i - 1])
                                                      : Selected(entries[i]) && !Selected(entries[i - 1]));
    if (!any) return;
    PrepareReorder(area);
    const Handle copy = UndoCopyOfList(area);
    // Running against the direction of movement moves each object one place at most: S, T, x
    // becomes S, x, T and then x, S, T. The other way round, S in S, x, y would be carried to the
    // end. The backward branch mirrors this.
    if (forward) {
        for (int i = n - 1; i >= 1; i--)
            if (!Selected(entries[i]) && Selected(entries[i - 1])) std::swap(entries[i], entries[i - 1]);
    } else {
        for (int i = 0; i + 1 < n; i++)
            if (!Selected(entries[i]) && Selected(entries[i + 1])) std::swap(entries[i], entries[i + 1]);
    }
    PutEntries(area->objectList, entries);
    BeginListUndo(area, kUndoOneStep, copy, forward ? 1 : 0);
}
