// Operations that walk an index instead of the records: distinct values,
// related selections, ordering a selection, aggregates, the first or last
// records in index order and queries with an array of values. Inside a
// transaction the committed tree is combined with the transaction's
// added-keys and removed-keys trees.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct TypedValue;

// The distinct values of a field over the table's selection, sorted, into
// the array value (made to match the field's type). indexOrField: the index
// number, or minus the field number. 0, 61 (not an array) or -108.
int16_t CollectDistinctValues(TypedValue* array, int16_t table, int16_t indexOrField, uint8_t fieldType,
                              uint8_t makeNew, uint8_t* changed);
// The records of the table related to the selection of the field's related
// table; -9951 when the field has no relation.
int16_t SelectRelatedRecords(int16_t table, int16_t field);
bool SelectRecordsByRelatedValues(int16_t relatedTable, int16_t relatedField, int16_t table, int16_t field);
bool SelectRelatedRecordsAlongPath(int16_t table, int16_t targetTable);
// Orders the table's selection by the field's index; records without a key
// drop out.
void OrderSelectionByIndex(Handle definition, int16_t field, int16_t table, uint8_t ascending);
// kind 1 sum, 2 average, 3 maximum, 4 minimum over the selection through
// the field's index; the current record (-1 none) counts with the value
// passed for it.
double AggregateFieldByIndex(int16_t kind, int16_t table, int16_t field, int32_t currentRecord,
                             double currentValue);
// The records of the first n keys (the last n, descending, for a negative
// table) become the selection; false when the index cannot be claimed.
bool SelectRecordsByIndexSearch(int16_t table, int16_t field, int32_t n);
// Searches the field's index for the array's values; the result goes by the
// process's query destination. 0.
int16_t QueryWithValueArray(int16_t table, int16_t field, TypedValue* array);
