// Deleting records: one record or a whole selection, with the relations'
// deletion control (refuse while related records exist, or delete them too
// inside one transaction) and the records another process held gathered in
// "LockedSet".
#pragma once

#include "platform/toolbox/MacTypes.h"

// The record DeleteRecord deletes unless it uses the current position; a
// negative value is the complement (-1 - value) of the record, the form the
// relation cascade uses.
extern int32_t RecordToDelete;

// The walk of one deletion through the tables related to it.
struct DeletionWalk {
    int32_t record;
    uint8_t success;
    uint8_t stop;
    Handle buffer;
    Handle definition;
    uint8_t alreadyInTransaction;
    int16_t table;
};

// Errors go to the language's last error: -9991 not in the delete group,
// -9985 the cascade came back to a table it deletes from, -9986 locked by
// another process (reported when reportLocked), -9987 refused while related
// records exist. A negative table means the same table.
void DeleteRecord(int16_t table, uint8_t useCurrent, uint8_t reportLocked);
// Deletes the selection from its last position to its first; the number of
// records found locked, which end in "LockedSet".
int32_t DeleteSelection(int16_t table, uint8_t useCurrent, uint8_t reportLocked);
void VisitRelatedTables(DeletionWalk* walk);
void ProcessRelatedRecords(Handle definition, int16_t table, int16_t field, DeletionWalk* walk);
// Deletes a damaged record as a deletion does (inside a transaction, in the
// transaction), without loading it.
void DeleteDamagedRecord(int16_t table, int32_t record);
// Removes a record from the data file without loading it: the validation
// of a transaction replays its deletions this way. The error or 0.
OSErr RemoveRecordFromDataFile(int16_t table, int32_t record, uint8_t loaded);
// Tests: the last record DeleteDamagedRecord was given (table 0: none).
void LastDeletedDamagedRecord(int16_t* table, int32_t* record);
