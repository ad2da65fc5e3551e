// Moving columns between a table's current selection and arrays: the values
// of a field in every selected record go into an array (element 1 for the
// first record) and arrays go back into the records of the selection,
// creating records when the arrays are longer than it.
#pragma once

#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

// A subtable field's current subrecord, detached from the table's list
// record while its record is out of the context.
struct SubrecordLinkSnapshot {
    int16_t field = 0;
    Handle subrecord = 0;
};

// The current record of a table taken out of its context for the length of
// a transfer (the context is left with none) and put back after it.
struct CurrentRecordSnapshot {
    int16_t table = 0;
    Handle buffer = 0;
    int32_t record = -1;
    uint8_t loaded = 0;
    uint8_t readOnly = 0;
    uint8_t modified = 0;
    int32_t changeCount = 0;
    std::vector<SubrecordLinkSnapshot> links;
};

// One (field, array) pair. Field 0 stands for the record number.
struct FieldArrayItem {
    VariableRef variable{}; // used when hasVariable is set
    uint8_t hasVariable = 0;
    TypedValue array{};     // 5 (undefined) until resolved
    int16_t table = 0;
    int16_t field = 0;
    uint8_t resolved = 0;
};

struct FieldArrayList {
    std::vector<FieldArrayItem> items;
    int16_t defaultTable = 0;
    int16_t table = 0; // the explicit table, 0 none
    uint8_t keepCurrentRecords = 0;
    std::vector<CurrentRecordSnapshot> snapshots;
    ~FieldArrayList();
};

void SetFieldArrayListTable(FieldArrayList* list, int16_t table);
// The explicit table, else the first item's, else the default table.
int16_t FieldArrayListTable(const FieldArrayList* list);
// Adds a pair whose array is given (resolved).
void AddFieldArrayPair(FieldArrayList* list, const TypedValue* array, Handle tableDefinition, int16_t field);
void AddFieldArrayPairForTable(FieldArrayList* list, const TypedValue* array, int16_t table, int16_t field);
// Adds a pair whose array is a variable, read when the transfer starts.
void AddVariableArrayPair(FieldArrayList* list, const VariableRef& variable, int16_t table, int16_t field);
// Whether item n (0-based) holds a defined array, and a shallow copy of it.
bool GetFieldArrayListArrayRef(const FieldArrayList* list, int32_t item, TypedValue* array);

void ResolveFieldArrayListArrays(FieldArrayList* list);
void StoreFieldArrayListArrays(FieldArrayList* list);
// Frees the arrays of a failed transfer (variables keep their values).
void DiscardFieldArrayListArrays(FieldArrayList* list);
// Declares every resolved array with n elements of its field's type; false
// when one could not be.
bool SizeFieldArrayListArrays(FieldArrayList* list, int32_t n, uint8_t silent);

// Positions are 0-based in the selection; the range is clamped to it.
void SelectionToArrays(FieldArrayList* list, int32_t first, int32_t last, uint8_t silent);
void ArraysToSelection(FieldArrayList* list, uint8_t silent, uint8_t newRecordsOnly);
// The plug-in export block (a handle: a 16-bit count, 10 bytes an item).
Handle ExportFieldArrayList(const FieldArrayList* list);
