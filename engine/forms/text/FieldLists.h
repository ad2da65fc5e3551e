// Tables and fields offered in hierarchical lists (tables at the top, their
// fields beneath, subtables as child chains, each with a small icon), and the
// small item operations the editors need.
//
// Flags of the field lists: 1 expand everything at the end (not when custom
// titles are in use); 2 leave subtables out; 4 include BLOB fields; 8 follow
// the custom titles (their names and order, leaving out invisible tables
// and fields); 16 include text fields. Item pictures: field type + 1150, 500
// for a table.
#pragma once

#include "engine/forms/lists/HierLists.h"

enum : int16_t { kExpandAll = 1, kNoSubtables = 2, kWithBlobs = 4, kCustomTitles = 8, kWithTexts = 16 };
constexpr int16_t kTableIcon = 500;
constexpr int16_t kFieldIconBase = 1150;
constexpr int16_t kThreeChoicesList = 868;

// Clears the list and fills it: kind 1 the table's fields, kind 2 the
// database engine's field list, kind 3 (or no table) every table with its
// fields; other kinds leave it empty.
void FillTableFieldList(Handle tableDefinition, int16_t kind, int16_t flags, HierList* list);
// Appends the table's fields to the list; with no list, builds a chain of
// its own. Gives the first item appended.
HierItem AppendTableFields(Handle tableDefinition, int16_t flags, HierList* list);
// Moves the item at a 1-based position (depth first): target -1 to the end
// of the top level, -2 detaches it (*detached := 1, the item is the
// caller's), another position into the place of the item there. The same
// position, or a target inside the moved item, changes nothing.
void MoveListItem(HierList* list, int32_t position, int32_t target, int16_t* detached);
// Removes the item from its chain, keeping the list's last item valid.
void UnlinkListItem(HierList* list, HierItem item);
// The 0-based row under a vertical position of the list's content (-1 below
// the last row); rect, when given, receives its bounds from the text column
// on (or the empty area below the last row).
int32_t ListRowAtPoint(HierList* list, int16_t v, Rect* rect);
// True when the table holds the other as a subtable at any depth.
bool IsSubtableOf(Handle tableDefinition, Handle other);
// Clears the list and fills it with the tables that hold the subtable at any
// depth, in table order (the bracketed name, the table number, icon 500).
void ListTablesHoldingSubtable(Handle subtable, HierList* list);
// The number of the table's visible fields that are neither pictures,
// subtables nor BLOBs.
int16_t CountPlainVisibleFields(Handle tableDefinition);
// Fills the dialog's text array of the name with items 1 to 3 of
// 'STR#' 868 and selects the given one.
struct DialogContext;
void FillThreeChoicePopup(DialogContext* dialog, const char* name, int16_t selected);
// A list record: a 10-byte header (80, 40, 400, 400, minus the count), then
// per element a 16-bit size (its word at offset 2 plus 18) and its bytes.
// With dispose, the elements and their handle go.
Handle BuildListRecordFromArray(Handle elements, bool dispose);
