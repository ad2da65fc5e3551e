// The selection, grouping, deleting and the stacking order.
//
// Each object's selected flag is the truth; only objects of the area's own
// list are selected, never members of groups. The selection group is a
// kind 9 object outside the area's list whose member list borrows the
// selected objects' handles in list order; it is rebuilt from the flags
// after every change.
#pragma once

#include "engine/chart/objects/DrawingObjects.h"

// The selection group's member list, or 0.
Handle GetSelectionList(ChartArea* area);
// The one selected object (a group only when allowed), else 0.
Handle GetSingleSelectedObject(ChartArea* area, bool groupsAllowed);
// A new list of the selected objects in order (the whole list's clone when
// all are); 0 when none is.
OSErr BuildSelectedList(ChartArea* area, Handle list, Handle* selected);
void RebuildSelectionGroup(ChartArea* area);
void SetSelectionGroup(ChartArea* area, Handle group);
void RecomputeSelectionBounds(ChartArea* area);
void SelectAll(ChartArea* area);
void DeselectAll(ChartArea* area);
// Mode 0: an object inside the rectangle (both corners); mode 1: meeting
// it. Operation 0 deselects, 1 selects, 2 toggles those hit; with replace
// the others are deselected.
void SelectObjectsInRect(ChartArea* area, int16_t mode, bool replace, int16_t operation, const Rect* rect);
// Makes a text object the edited one: the undo record discarded, the flag
// set, the text drawn and its record activated.
void SetEditedTextObject(ChartArea* area, Handle text);
// The edited text stops being edited; one left empty without field
// references is deleted.
void EndTextEditing(ChartArea* area, Handle text);
// The editing keys: Enter ends the text being edited, Backspace deletes in
// it or deletes the selection, the arrows move its caret or the selection.
// True when the key was handled.
bool HandleEditingKey(ChartArea* area, uint8_t character, bool command);
// Draws or erases (by inversion) the selection handles.
void ToggleObjectHandles(ChartArea* area, Handle object);
void ToggleListHandles(ChartArea* area, Handle list);
void ToggleSelectionHandles(ChartArea* area);
// Adds the object's view area with its handles to the window's update
// region (nothing for an area without a window).
void InvalidateObjectIfVisible(ChartArea* area, Handle object);
void InvalidateListIfVisible(ChartArea* area, Handle list);

// Flags the list's objects deleted and takes them off the page, kept for
// an undo record of the kind when its copy can be had, else freed; the
// list handle is freed.
void DeleteObjects(ChartArea* area, Handle list, int8_t undoKind);
// Deletes the selected objects with undo kind 2.
void ClearSelection(ChartArea* area);
// Removes the entries flagged deleted (freeing them when asked).
void PurgeDeletedObjects(ChartArea* area, bool dispose, Handle list);
// The selection (two objects or more) becomes one group at the stacking
// place of its back-most member.
void GroupSelection(ChartArea* area);
// Each selected group is replaced by its members, which take its selected
// state; the old list is kept for undo with the dissolved groups in it.
void UngroupSelection(ChartArea* area);
// To the front (end of the list) or the back; one step forward or back.
void BringSelectionToEnd(ChartArea* area, bool toFront);
void MoveSelectionOneStep(ChartArea* area, bool forward);
// The pending event code selection changes leave, unless one is pending.
constexpr int16_t kSelectionChangedEvent = 11;
constexpr int16_t kObjectsDeletedEvent = 6;
