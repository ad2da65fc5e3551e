// Small operations on the items of the engine dialogs' hierarchical lists:
// the marks of items, finding and deleting an item by its place, redrawing
// a list without losing its scroll position, and the picture chooser list.
//
// Positions count every item from 1, depth first (child chains included,
// shown or not).
#pragma once

#include "engine/forms/lists/HierLists.h"

// Marks: 0 is no mark. Counting and clearing reach every item.
int32_t CountMarkedListItems(HierList* list);
void ClearListItemMarks(HierList* list);
// Renumbers the marked items 1, 2, 3... in the order of their marks (items
// with equal marks in list order), so that the marks stay without gaps.
void RenumberListItemMarks(HierList* list);

// The item at a position, 0 when there is none.
HierItem FindListItemAtPosition(HierList* list, int32_t position);
// The number of items, child chains included.
int32_t CountListItems(HierItem chain);
// The position of the item in the list, 0 when the list does not hold it.
int32_t FindListItemPosition(HierList* list, HierItem item);
// Removes the item at the position with its sublist and frees them; false
// when there is none.
bool DeleteListItem(HierList* list, int32_t position);
// Redraws the list keeping its first shown line (moved up to the last line
// when the list has become shorter).
void RedrawListKeepingScroll(HierList* list);

// Clears the list and fills it with the engine's pictures 652 to 676 (an
// empty text, the picture id as number and picture), then the pictures of the
// picture library of the current engine resource file (their names, ids as
// number and picture).
void FillPictureList(HierList* list);

constexpr int16_t kFirstEnginePicture = 652;
constexpr int16_t kLastEnginePicture = 676;
