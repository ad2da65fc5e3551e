// Deleting records: one record, a selection, and the relations' deletion
// control that refuses a deletion or cascades it into the related tables.
#include "engine/db/Deletion.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"
#include "engine/db/Indexes.h"
#include "engine/db/NamedSets.h"
#include "engine/db/LogFile.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/db/Transactions.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/db/Users.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/Bits.h"
#include "platform/toolbox/Memory.h"

#include <array>
#include <cstring>
#include <map>

// Deletes records, each after its related records have been checked or deleted. DeleteSelection
// calls DeleteRecord for each record, and DeleteRecord takes one path inside a transaction and
// another outside it. Both paths can walk the relations, and a cascade in that walk calls
// DeleteRecord again for the related records. The record number travels in this global, which must
// be set right before each call because a cascade overwrites it. A cascade passes -1 - record, so
// record 7 arrives as -8 and is recognised as part of a chain. DeleteRecord returns nothing, so
// the walk watches LastError.
int32_t RecordToDelete = 0;

namespace {

constexpr int16_t kDeleteMessage = 65;
constexpr int kTriggerFlags = 24;
constexpr uint16_t kFieldRelatedTo = 0x0010;
constexpr uint16_t kDeletionControlSwitch = 0x0040;
// Stored in the record cache in place of a handle to mark a record deleted inside the transaction.
// It is not a real handle, so it must be compared and never dereferenced.
constexpr Handle kDeletedCell = Handle(-1);

// The tables each process's current chain of deletions works in, so that a
// cascade cannot come back into a table it is deleting from. Loading records
// resets the relation walk's own set, so deletions keep theirs here.
std::map<int16_t, std::array<uint8_t, 32>> gVisited;

// The first use by a process creates its entry zeroed, so a new process starts with no table
// visited. The 32 bytes give one bit for each of 256 tables.
uint8_t* Visited() { return gVisited[GetCurrentProcessNumber()].data(); }

// Group 0 means that deletion in the table is not restricted.
bool InDeleteGroup(int16_t table) {
    int16_t group = TableAccessGroup(table, kDeleteAccessGroup);
    return group == 0 || IsCurrentUserInGroup(group);
}

// Deletion control is on for the database, and not while a transaction's
// write-back replays its deletions.
bool DeletionControlOn() {
    ProcessRecord* p = CurrentProcessRecord();
    if (p && p->transactionEnding) return false;
    Handle properties = gStructure.properties;
    // The flag word is read only when the properties block is long enough to hold it; a missing or
    // shorter block counts as deletion control off.
    if (!properties || TbxGetHandleSize(properties) < kPropertiesFlagsOffset + 2) return false;
    uint16_t flags;
    std::memcpy(&flags, TbxDeref(properties) + kPropertiesFlagsOffset, 2);
    return (flags & kDeletionControlSwitch) != 0;
}

bool AllRelationsAutomatic() {
    ProcessRecord* p = CurrentProcessRecord();
    return p && p->relationFlags[0];
}

uint8_t FieldTypeOf(Handle definition, int16_t field) { return FieldDescriptorOf(definition, field)[kFieldType]; }

// Copied bytewise because the word may lie at an odd address in the definition.
int16_t FieldWord(Handle definition, int16_t field, int offset) {
    int16_t value;
    std::memcpy(&value, FieldDescriptorOf(definition, field) + offset, 2);
    return value;
}

// Stacked entries of a deleted record become new unsaved records.
void ForgetInRecordStack(TableContext* context, int32_t record) {
    if (!context->recordStack) return;
    for (int16_t i = 0; i < context->stackDepth; ++i) {
        RecordStackEntry* entry = TbxDerefAs<RecordStackEntry>(context->recordStack) + i;
        if (entry->record == record) entry->record = -3;
    }
}

void ReportLocked(int16_t table, int32_t record) {
    ReportDatabaseError(kDeleteMessage, -9986, table, record);
    LastError = -9986;
}

// Only a deletion of the selection's current record empties the selection. Cascades pass
// useCurrent as 0, so the selection they are stepping through survives each deletion.
void EmptySelectionIf(uint8_t useCurrent, int16_t table) {
    if (!useCurrent) return;
    ResizeSelection(table, 0);
    if (TableContext* context = GetTableContext(table)) context->position = 0;
}

// Deletion control for the loaded record: false when the deletion must not
// go on.
bool ApplyDeletionControl(int16_t table, int32_t record, bool alreadyInTransaction) {
    DeletionWalk walk{record, 1, 0, 0, 0, uint8_t(alreadyInTransaction), table};
    VisitRelatedTables(&walk);
    return walk.success != 0;
}

void DeleteInTransaction(int16_t table, int32_t record, uint8_t useCurrent, uint8_t reportLocked, bool already) {
    // The record is already deleted in this transaction, so a second deletion must not lower the
    // live count or withdraw the keys again.
    if (CachedRecordHandle(-record, table) == kDeletedCell) return;
    LoadCurrentRecord(record, table, 0, 0);
    TableContext* context = GetTableContext(table);
    if (!context || !context->loaded) return;
    if (context->readOnly) {
        if (reportLocked) ReportLocked(table, record);
        return;
    }
    bool ok = true;
    // Records numbered from kFirstTransactionRecord up skip the relation walk. For the others the
    // walk runs before the trigger, so a refused deletion never reaches the trigger.
    if (record < kFirstTransactionRecord && DeletionControlOn()) ok = ApplyDeletionControl(table, record, already);
    if (ok && !CallTableTrigger(3, table, 0, record)) ok = false;
    if (!ok) return;
    // The record's keys go to the transaction's removed-keys trees (a record
    // of the transaction leaves its added-keys trees); the committed indexes
    // lose them when the validation removes the record from the data file.
    context = GetTableContext(table);
    // The data file's own live count is left alone here; the transaction keeps its difference in
    // netLiveRecordChange.
    --context->netLiveRecordChange;
    RemoveRecordIndexKeys(GetTableDefinition(table), context->recordBuffer, -1 - record);
    if (!EnterRecordInCache(record, table, kDeletedCell)) {
        ReportMemoryError(kDeleteMessage, memFullErr);
        return;
    }
    StampDataFileHeader();
    WriteLogEntry(2, 0, 0, table, record);
    context = GetTableContext(table);
    ForgetInRecordStack(context, record);
    EmptySelectionIf(useCurrent, table);
    UnloadCurrentRecord(table);
}

// Deletes straight from the data file. A table with no deletion control, no indexed field and a
// zero trigger byte needs nothing from the record's contents, so the record is locked without
// being loaded. When that lock cannot be had, the slower path loads the record and finds out
// whether it is read-only.
void DeleteOutsideTransaction(int16_t table, int32_t record, uint8_t useCurrent, uint8_t reportLocked, bool already) {
    int32_t length = 0;
    gUtil.LastToolboxError = noErr;
    if (GetRecordAddress(record, table, &length) < 0) return;
    Handle definition = GetTableDefinition(table);
    TableContext* context = GetTableContext(table);
    if (!definition || !context) return;
    bool control = DeletionControlOn();
    bool fast = !TbxDeref(definition)[kTriggerFlags + 2] && !control && !HasIndexedFields(definition, nullptr);
    bool fastTaken = false;
    if (fast && !context->tableReadOnly && LockRecord(table, record)) {
        fastTaken = true;
    } else if (fast && context->tableReadOnly) {
        if (reportLocked) ReportLocked(table, record);
        return;
    } else {
        LoadCurrentRecord(record, table, 0, 0);
        context = GetTableContext(table);
        if (!context->loaded || context->readOnly) {
            if (reportLocked && context->loaded) ReportLocked(table, record);
            // A locked record is left loaded and read-only on purpose: DeleteSelection looks for
            // exactly that state to count it as locked.
            return;
        }
        bool ok = !control || ApplyDeletionControl(table, record, already);
        if (ok && !CallTableTrigger(3, table, 0, record)) ok = false;
        if (!ok) {
            UnloadCurrentRecord(table);
            return;
        }
        // The keys are built from the loaded buffer, so this has to come before the record leaves
        // the data file and is unloaded.
        RemoveRecordIndexKeys(definition, GetTableContext(table)->recordBuffer, -1 - record);
    }
    RemoveRecordFromDataFile(table, record, 0);
    context = GetTableContext(table);
    ForgetInRecordStack(context, record);
    EmptySelectionIf(useCurrent, table);
    // Each path undoes its own start: the fast one took only a lock, the other loaded the record.
    if (fastTaken) UnlockRecord(record, table);
    else UnloadCurrentRecord(table);
}

// The last record given to DeleteDamagedRecord, kept until LastDeletedDamagedRecord hands it over
// and clears it.
int16_t gDamagedTable = 0;
int32_t gDamagedRecord = 0;

} // namespace

// Frees the record's space and puts its number at the head of the table's deleted chain. Index
// keys, triggers and relations are not handled here, so callers see to them first. A record
// already on the chain gives noErr and changes nothing.
OSErr RemoveRecordFromDataFile(int16_t table, int32_t record, uint8_t) {
    int32_t length = 0;
    gUtil.LastToolboxError = noErr;
    DataAddress address = GetRecordAddress(record, table, &length);
    if (address < 0 && address != -2) return noErr; // already on the deleted chain
    // An address of -2 is an error only when LastToolboxError is set as well. Without one the
    // removal goes on, but no space is freed because the address is not positive.
    if (address == -2 && gUtil.LastToolboxError != noErr) return gUtil.LastToolboxError;
    // A cached copy that differs from the data file carries a negative
    // counter; the record goes, so nothing of it is to be written.
    if (Handle cached = PeekCachedRecord(record, table)) {
        int16_t counter;
        std::memcpy(&counter, TbxDeref(cached), 2);
        if (counter < 0) {
            counter = int16_t(-counter);
            std::memcpy(TbxDeref(cached), &counter, 2);
        }
    }
    if (address > 0) {
        gUtil.LastToolboxError = noErr;
        FreeDataFileSpace(address, length);
        if (gUtil.LastToolboxError != noErr) return gUtil.LastToolboxError;
    }
    TableDirectoryEntry* entry = TableDirectoryEntryOf(table);
    if (!entry) return paramErr;
    int32_t head = entry->firstDeleted;
    // The address slot of a deleted record holds the link to the previous head as a negative
    // number: with head 4 the slot gets -5. The head moves to this record only after the link is
    // stored, so a failure here leaves the old chain whole.
    OSErr err = SetRecordAddress(record, table, -(head + 1), 0);
    if (err != noErr) return err;
    TableDirectoryEntryOf(table)->firstDeleted = record;
    if (address > 0) RememberFreedAddress(address, table);
    StampDataFileHeader();
    WriteLogEntry(2, 0, 0, table, record);
    if (TableDescriptor* descriptor = GetTableDescriptor(table); descriptor && descriptor->liveRecordCount > 0)
        --descriptor->liveRecordCount;
    RemoveCachedRecord(record, table);
    MarkTableInfoChanged(table);
    return noErr;
}

void DeleteRecord(int16_t table, uint8_t useCurrent, uint8_t reportLocked) {
    LockDataFileAccess();
    int16_t t = table < 0 ? int16_t(-table) : table;
    ProcessRecord* process = CurrentProcessRecord();
    // Also true while a transaction is ending, so that a cascade does not start a transaction of
    // its own then.
    bool already = process && (process->inTransaction || process->transactionEnding);
    int32_t given = RecordToDelete;
    bool complement = given < 0 && !useCurrent;
    if (complement) given = -1 - given;
    RecordIoHook();
    IncrementRecordIODepth();
    TableContext* context = GetTableContext(t);
    if (!context) {
        // Nothing to delete from.
    } else if (!InDeleteGroup(t)) {
        ReportDatabaseError(kDeleteMessage, -9991, t, given);
    } else {
        // Only cascaded deletions are checked. If deleting in table A cascades into B and B's
        // relations lead back to A, the deletion in A is refused with -9985.
        if (complement && BitSetContains(Visited(), t, 32)) ReportDatabaseError(kDeleteMessage, -9985, t, given);
        if (!LastError) {
            // The set is restored afterwards, so it holds just the tables on the current chain.
            // Two separate relations from one table can therefore both cascade into the same
            // related table.
            std::array<uint8_t, 32> saved = gVisited[GetCurrentProcessNumber()];
            IncludeInBitSet(Visited(), t, 32);
            int32_t record = -1;
            // With useCurrent the record comes from the selection's current position, and nothing
            // is deleted when that position is past the end. Otherwise the given number is used
            // whether or not there is a selection.
            if (context->position < context->count) record = useCurrent ? GetSelectedRecordNumber(context->position, t) : given;
            else if (!useCurrent) record = given;
            if (record >= 0) {
                UnloadCurrentRecord(t);
                if (InTransaction()) DeleteInTransaction(t, record, useCurrent, reportLocked, already);
                else DeleteOutsideTransaction(t, record, useCurrent, reportLocked, already);
            }
            gVisited[GetCurrentProcessNumber()] = saved;
        }
    }
    DecrementRecordIODepth();
    UnlockDataFileAccess();
}

// Deletes the selection from its end to its start and returns how many records were locked. Those
// go into the process's locked set, or the default one when it has no name; the table's selection
// is empty afterwards.
int32_t DeleteSelection(int16_t table, uint8_t useCurrent, uint8_t reportLocked) {
    int16_t t = table < 0 ? int16_t(-table) : table;
    TableContext* context = GetTableContext(t);
    if (!context) return 0;
    ClearTableBitmaps(t);
    int32_t locked = 0;
    for (int32_t position = GetTableContext(t)->count - 1; position >= 0; --position) {
        SwitchIfSliceElapsed();
        context = GetTableContext(t);
        // Triggers and cascades run inside DeleteRecord and may shorten the selection, so the
        // position is checked against the current count each time.
        if (position >= context->count) continue;
        int32_t record = GetSelectedRecordNumber(position, t);
        RecordToDelete = record;
        DeleteRecord(t, useCurrent, reportLocked);
        context = GetTableContext(t);
        if (context->loaded && context->readOnly && context->recordNumber == record) {
            HighlightRecord(record, t);
            ++locked;
        }
    }
    ProcessRecord* process = CurrentProcessRecord();
    // A Pascal string: the first byte is the length, 9.
    static const uint8_t kLockedSet[] = "\x09LockedSet";
    const uint8_t* name = process && process->lockedSetName[0] ? process->lockedSetName : kLockedSet;
    if (locked == 0) {
        // With nothing locked the set is removed, so a set left by an earlier deletion is not
        // mistaken for this one's result.
        UnlinkNamedSet(name);
    } else {
        // The set is made from the highlight bitmap, so it must be stored before
        // FreeHighlightBitmaps below.
        StoreLockedSet(GetTableContext(t)->highlightBitmap, 0, t);
        if (Handle set = FindNamedSet(name)) SetNamedSetCurrentRecord(set, 0);
    }
    if (InTransaction()) DeleteTransactionSetCopy(name);
    FreeHighlightBitmaps(t);
    UnloadCurrentRecord(t);
    ResizeSelection(t, 0);
    GetTableContext(t)->position = 0;
    return locked;
}

// Pairs each field that other tables may relate to with every other table, until a refusal or
// failure sets stop. The definition stays locked because the walk keeps using it while cascades
// run. Without a loaded buffer there are no values to look up, and success stays as the caller set
// it.
void VisitRelatedTables(DeletionWalk* walk) {
    walk->definition = GetTableDefinition(walk->table);
    TableContext* context = GetTableContext(walk->table);
    walk->buffer = context ? context->recordBuffer : 0;
    walk->stop = 0;
    if (!walk->definition || !walk->buffer) return;
    TbxLockHandle(walk->definition);
    bool all = AllRelationsAutomatic();
    for (int16_t i = 1; i <= FieldCountOf(walk->definition) && !walk->stop; ++i) {
        if (FieldTypeOf(walk->definition, i) == kFieldSubtableType) continue;
        if (!(FieldFlagsOf(walk->definition, i) & kFieldRelatedTo) && !all) continue;
        for (int16_t j = 1; j <= GetTableCount() && !walk->stop; ++j)
            if (j != walk->table)
                if (Handle definition = GetTableDefinition(j)) ProcessRelatedRecords(definition, j, i, walk);
    }
    TbxUnlockHandle(walk->definition);
}

// Finds the fields of one table that point at the given field, looks up the records holding its
// value, and then refuses the deletion or deletes those records. Subtables are searched
// recursively under their parent's table number. Only indexed fields of the same type with
// deletion control take part.
void ProcessRelatedRecords(Handle definition, int16_t table, int16_t field, DeletionWalk* walk) {
    bool all = AllRelationsAutomatic();
    for (int16_t k = 1; k <= FieldCountOf(definition) && !walk->stop; ++k) {
        if (FieldTypeOf(definition, k) == kFieldSubtableType) {
            if (Handle sub = SubtableOfField(definition, k)) {
                TbxLockHandle(sub);
                ProcessRelatedRecords(sub, table, field, walk);
                TbxUnlockHandle(sub);
            }
            continue;
        }
        uint16_t flags = FieldFlagsOf(definition, k);
        if (!(flags & kFieldAutomaticMany) && !all) continue;
        if (FieldWord(definition, k, kFieldRelatedTable) != walk->table) continue;
        if (FieldWord(definition, k, kFieldRelatedField) != field) continue;
        if (!(flags & kFieldDeletionControl) || !(flags & kFieldIndexed)) continue;
        if (FieldTypeOf(definition, k) != FieldTypeOf(walk->definition, field)) continue;
        int16_t index = GetFieldIndexNumber(definition, k);
        if (index < 1 || !LockIndex(index)) continue;
        TypedValue value{};
        GetFieldValue(walk->definition, walk->buffer, field, &value);
        // The same value as both bounds makes this a search for equal keys.
        SearchIndexRange(definition, k, table, &value, &value, 0, 0, 0);
        UnlockIndex();
        DisposeValue(&value);
        ProcessRecord* process = CurrentProcessRecord();
        Handle found = process ? process->foundRecords : 0;
        Handle own = process && process->inTransaction ? process->transactionRecords : 0;
        // Ownership of both results passes to this call, which disposes of them at the end.
        // Clearing the process fields matters because cascaded deletions come back through this
        // function and use the same fields.
        if (process) process->foundRecords = process->transactionRecords = 0;
        // Committed and transaction records are counted apart and added: 3 bits in the bitmap and
        // 1 in the transaction's map give 4 related records.
        int32_t related = found ? CountRecordsInBitmap(found, table) : 0;
        if (own && own != Handle(-1))
            for (int32_t i = 0; i < TbxGetHandleSize(own) * 8; ++i)
                if (TestMapBit(reinterpret_cast<uint8_t*>(TbxDeref(own)), i)) ++related;
        if (related > 0 && (flags & kFieldRefuseDeletion)) {
            walk->stop = 1;
            ReportDatabaseError(kDeleteMessage, -9987, walk->table, walk->record);
            walk->success = 0;
        } else if (related > 0) {
            if (found) BitmapToSelection(found, int16_t(1024 + table));
            else ResizeSelection(table, 0);
            if (own && own != Handle(-1)) AddTransactionRecordsToSelection(own, table);
            bool started = false;
            // The cascade gets its own transaction so that a failure halfway can undo the related
            // deletions made so far. Inside an existing transaction the deletions simply join it.
            if (!walk->alreadyInTransaction) {
                StartTransaction(0);
                started = true;
            }
            TableContext* context = GetTableContext(table);
            for (int32_t p = 0; context && p < context->count; ++p) {
                RecordToDelete = -1 - GetSelectedRecordNumber(p, table);
                // Passing reportLocked as 1 is essential: a locked related record then sets
                // LastError, which stops the cascade and keeps the parent record.
                DeleteRecord(table, 0, 1);
                context = GetTableContext(table);
                if (LastError) {
                    walk->success = 0;
                    walk->stop = 1;
                    break;
                }
            }
            if (started && InTransaction()) {
                if (walk->success && !LastError) {
                    ValidateTransaction(1);
                    if (LastError) walk->success = 0;
                } else {
                    // The error that stopped the cascade is put back after the cancellation, so
                    // the caller sees the original cause.
                    int16_t kept = LastError;
                    CancelTransaction();
                    LastError = kept;
                }
            }
            ResizeSelection(table, 0);
        }
        if (found) TbxDisposeHandle(found);
        if (own && own != Handle(-1)) TbxDisposeHandle(own);
    }
}

// Deletes without loading the record, and so without its trigger, relation walk or delete group
// check. Inside a transaction the record is only marked in the cache, and the live count change is
// recorded if that marking succeeds.
void DeleteDamagedRecord(int16_t table, int32_t record) {
    gDamagedTable = table;
    gDamagedRecord = record;
    if (!GetTableContext(table) || record < 0) return;
    LockDataFileAccess();
    if (InTransaction()) {
        if (EnterRecordInCache(record, table, kDeletedCell)) --GetTableContext(table)->netLiveRecordChange;
    } else {
        // The record cannot be read, so its keys cannot be withdrawn: the
        // error that found it has the index checked.
        RemoveRecordFromDataFile(table, record, 0);
    }
    UnlockDataFileAccess();
}

// Reading the pair also clears it, so a second call gives table 0 and record 0 until another
// damaged record is deleted.
void LastDeletedDamagedRecord(int16_t* table, int32_t* record) {
    *table = gDamagedTable;
    *record = gDamagedRecord;
    gDamagedTable = 0;
    gDamagedRecord = 0;
}
