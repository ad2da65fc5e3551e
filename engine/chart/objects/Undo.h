// The undo record of an area: the last undoable action, with what is
// needed to take it back and to do it again. Undo and Redo alternate;
// discarding the record frees what was kept only for undo.
#pragma once

#include "engine/chart/objects/DrawingObjects.h"

// Kinds of undo record.
enum : int8_t {
    kUndoNone = 0,
    kUndoAdd = 1,
    kUndoClear = 2,
    kUndoCut = 3,
    kUndoMove = 4,
    kUndoRotate = 5,
    kUndoResize = 6,
    kUndoReshape = 7,
    kUndoAttributes = 8,
    kUndoTextStyle = 9,
    kUndoTyping = 10,
    kUndoToEnd = 11,
    kUndoOneStep = 12,
    kUndoGroup = 13,
    kUndoUngroup = 14,
    kUndoChartPart = 15,
};

// Discards the current record, sets the kind, done, saves the selection
// flags and updates the menu item; the caller stores data and extras.
void BeginUndoRecord(ChartArea* area, int8_t kind);
void DiscardChartUndo(ChartArea* area);
void UndoOrRedo(ChartArea* area);
// Edit item 1: entry n of the undo (done) or redo (undone) texts, enabled
// unless there is nothing to undo.
void UpdateUndoState(ChartArea* area, int16_t* textIndex, int16_t* listId, bool* enabled);
// Bit 0x0002 into 0x2000 for every object of the area's list, and back.
void SaveSelectionFlags(ChartArea* area);
void RestoreSelectionFlags(ChartArea* area, Handle list);

// Records the text being edited before a change: its style and
// justification over the selection (kind 9), or all its text with its
// field references (kind 10, one record for a run of typing). Nothing
// without a text being edited.
void BeginTextStyleUndo(ChartArea* area);
enum : uint8_t { kTypingKeys = 1, kTypingCut = 2, kTypingPaste = 3, kTypingClear = 4 };
void BeginTypingUndo(ChartArea* area, uint8_t subKind);
// Before one polygon point or line end (from 1) of the object moves.
void BeginReshapeUndo(ChartArea* area, Handle object, int16_t index);
// A polygon's point or a line's end (1 first, 2 second).
UnitsPoint GetReshapePoint(Handle object, int16_t index);
void SetReshapePoint(Handle object, int16_t index, UnitsPoint point);

// The extras' fields.
int32_t UndoExtraLong(const ChartArea* area, int index);
void SetUndoExtraLong(ChartArea* area, int index, int32_t value);
constexpr int16_t kUndoTextsList = 14508;
constexpr int16_t kRedoTextsList = 14509;
