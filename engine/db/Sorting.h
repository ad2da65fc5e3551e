// Sorting a table's selection by the criteria of its order list: through
// an index, by a key quicksort over values read with the record iterator,
// or by a record quicksort that keeps every value it computed.
#pragma once

#include "platform/toolbox/MacTypes.h"

// One entry of a table's order list (6 bytes in the list's handle).
#pragma pack(push, 1)
struct OrderByEntry {
    uint8_t ascending; // 1 ascending, 0 descending
    uint8_t isField;   // 1 field, 0 formula
    union {
        struct {
            int16_t field;
            int16_t table; // 0 or the table itself: this table
        } field;
        Handle formula; // the formula's tokenized code
    };
};
#pragma pack(pop)
static_assert(sizeof(OrderByEntry) == 6);

// Adds a criterion (kind 1 field, 0 formula); a list used by a sort is
// freed first. Field 0, a text, picture, subtable or BLOB field and a null
// formula add nothing.
void AddOrderByEntry(int16_t table, uint8_t kind, uint8_t ascending, int16_t field, int16_t fieldTable,
                     Handle formula);
void FreeTableOrderList(int16_t table);
// Sorts the table's selection by its order list (the order dialog when it
// is empty or forced); 1 when the sort ran and was not cancelled. Sets the
// language's OK variable.
int16_t SortSelection(int16_t table, uint8_t option, uint8_t refuse, uint8_t forceDialog);
// Selects every record and sorts them ascending by the field, handing back
// the sorted values (a handle of n slots of valueSize bytes; fromHeap: a
// toolbox handle, else a cache block). True when values were handed back.
bool SortSelectionWithDisplay(int16_t table, int16_t field, Handle* values, uint8_t* fromHeap,
                              int16_t* valueSize);
// The process-wide cancel flag of sorts and other bulk operations.
extern uint8_t BulkCancelFlag;
// Tests: where the sorts read the stack space left (null: GetStackSpace).
void SetSelectionSortStackHook(int32_t (*hook)());
