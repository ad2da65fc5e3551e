// The current record of each table, per process, and the small record
// helpers around it: loading and unloading it, its stack, the relation walk
// that makes related records current, table triggers, and saving.
//
// The current-record state lives in the process's table context of the
// table (recordNumber, recordBuffer, storedSize, dataAddress, loaded,
// readOnly, modified, currentRecordChangeCount, recordAbsent, recordStack,
// stackDepth). Record numbers: 0 and up a record, -1 none, -3 a new record
// not saved yet, 18000000 and up a record created in the transaction.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct TypedValue;

// One entry of a table's record stack.
struct RecordStackEntry {
    Handle buffer; // a deep copy, subrecords and separate data included
    int32_t record;
    int32_t changeCount;
    uint8_t readOnly;
    int32_t storedSize;
    uint8_t modified;
    int32_t dataAddress;
};

// The state of one relation walk: the tables it visited (the process's
// visited-tables set), whether the caller asked for errors, whether the user
// picks a related one record, and how deep the walk is.
struct RelationWalk {
    uint8_t* visited;
    uint8_t pendingError;
    uint8_t askChoice;
    int16_t depth;
    // Saving: forces the save of a loaded record and runs validate methods.
    uint8_t force;
    uint8_t validate;
};
// A fresh walk over the running process's visited-tables set (cleared).
RelationWalk NewRelationWalk();

// The status of the last record load: -9991 when the user may not load
// from the table (and the caller asked for errors). Carried per process.
extern int16_t RecordStatus;

// --- Current records ---
// record: -3 new, -1 none, -2 keep the current one.
void LoadCurrentRecord(int32_t record, int16_t table, uint8_t loadOne, uint8_t selectMany);
void SetCurrentRecordOfTable(int32_t record, int16_t table, uint8_t loadOne, uint8_t selectMany, RelationWalk* walk);
// A negative table: release without unlocking.
void UnloadCurrentRecord(int16_t table);
// Releases the current record of every table of the running process.
void UnloadAllCurrentRecords();
bool PushCurrentRecord(int16_t table);
void PopCurrentRecord(int16_t table);
void ReleaseRecordStacks();
void DeleteHotLinksOfRecord(int16_t table);
void LoadCurrentRecordAndRelated(Handle definition, Handle buffer, RelationWalk* walk);
void LoadAutomaticManyRelations(RelationWalk* walk, int16_t oneTable);
// Relations into a subtable of the related table: the descriptor holds the
// path of subtable fields that leads there (its length at byte 50, the
// field numbers from byte 52). The length of a field's path (0: a plain
// relation).
int16_t RelationPathLength(Handle definition, int16_t field);
// Two values of one field type, compared as relations compare them: alpha
// with the wildcard, the other scalar types by value; other types never
// match.
bool SameRelationValue(uint8_t type, const TypedValue& a, const TypedValue& b);
// The subtable reached through the related table's current record and the
// path of a field's relation: the first subrecord whose related field holds
// sought becomes its current subrecord (none when none does); with create,
// an empty subrecord is appended and made current when none matches. Nothing
// changes when the way is broken.
void SelectRelatedSubrecord(Handle definition, int16_t field, const TypedValue& sought, bool create);
void SelectRelatedManyRecords(Handle manyDefinition, int16_t manyTable, int16_t oneTable, int16_t oneField,
                              RelationWalk* walk);

// --- Record helpers ---
int16_t GotoRecordInTable(int32_t record, int16_t table, uint8_t reduce);
void SaveCurrentRecordAndSelect(int16_t table);
// The record whose indexed field equals the value; -1 when the field's type
// differs from the value's, it is not indexed or its index cannot be claimed.
int32_t FindRecordByIndexedValue(TypedValue* value, int16_t field, int16_t table);
// Runs the table's trigger for an event (1 new record saved, 2 existing
// record saved, 3 deleting, 4 loading); true when the event may proceed.
bool CallTableTrigger(int16_t event, int16_t table, Handle recordBuffer, int32_t record);
void IncrementRecordIODepth();
void DecrementRecordIODepth();
int32_t RecordIODepth();
// Puts the depth back to a remembered value (the callback entry, around a request).
void SetRecordIODepth(int32_t depth);
void RememberFreedAddress(int32_t address, int16_t table);
bool HasIndexedFields(Handle definition, uint8_t* flag);
void MarkTableInfoChanged(int16_t table);
void StampDataFileHeader();
// Withdraws a record's keys from its indexes: a negative record (its
// complement gives the record) every indexed field, else the fields marked
// changed in the buffer.
void RemoveRecordIndexKeys(Handle definition, Handle buffer, int32_t record);
// Tests: what a table's trigger method answers (null: no trigger runs).
using TriggerMethodHook = int32_t (*)(int16_t event, int16_t table, Handle buffer, int32_t record);
void SetTriggerMethodHook(TriggerMethodHook hook);
