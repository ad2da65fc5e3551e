// Saving records: new ones get a number and space, modified ones are
// rewritten in place when they keep their size in 64-byte units and moved
// otherwise.
#include "engine/core/Values.h"
#include "engine/db/Transactions.h"
#include "engine/db/Saving.h"
#include "engine/db/StructureEditing.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"
#include "engine/db/FlushState.h"
#include "engine/db/Indexes.h"
#include "engine/db/LogFile.h"
#include "engine/db/RecordIterator.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/RecordWriting.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/datafile/SegmentLengths.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/db/Users.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/Bits.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Takes the record in a table context, or a ready image, through access rights, validate methods,
// trigger, space allocation, index keys, cache, address table and log. SaveCurrentRecord is the
// outer entry: it saves one table's record and then walks the automatic relations to save changed
// records of related tables. Inside a transaction the save is handed to SaveRecordInTransaction.
// The directory entry and the data file space are shared state, so a failed new record must put
// both back. Since methods and triggers run in between, contexts and entries are looked up again
// after such calls.
SaveReserve gSaveReserve;

namespace {

// This is 2^24 - 1. SaveNewRecord compares it with the record count before it looks for a deleted
// slot.
constexpr int32_t kMaximumRecords = 16777215;
constexpr int16_t kSaveMessage = 23;
constexpr int16_t kNewRecordMessage = 25;
constexpr int16_t kCreateGroupMessage = 64;
constexpr int16_t kSaveGroupMessage = 67;
constexpr int kSaveGroup = kSaveAccessGroup;
constexpr int kCreateGroup = kCreateAccessGroup;
// Bytes of the volume's free space that HasRoomForRecord does not count on.
constexpr int64_t kVolumeMargin = 100000;

VolumeFreeBytesHook volumeHook = nullptr;

// Group 0 means that no group is set, and everyone passes.
bool InGroup(int16_t table, int offset) {
    int16_t group = TableAccessGroup(table, offset);
    return group == 0 || IsCurrentUserInGroup(group);
}


// While a transaction is being ended, the triggers are skipped and AllocateRecordSpace does
// without the room check.
bool Validating() {
    ProcessRecord* p = CurrentProcessRecord();
    return p && p->transactionEnding;
}

int64_t VolumeFreeBytes(int16_t volume) {
    if (volumeHook) return volumeHook(volume);
    // Starts at 0, so if the call leaves it unset the volume counts as full.
    int32_t bytes = 0;
    GetVolumeFreeBytes(volume, &bytes);
    return bytes;
}

// Space for a record: the allocation, the room check and one retry after
// the report of a full file. -1 when there is none.
DataAddress AllocateRecordSpace(int16_t table, int32_t stored) {
    const TableDirectoryEntry* entry = TableDirectoryEntryOf(table);
    int16_t preferred = entry ? entry->preferredSegment : 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        DataAddress address = AllocateDataFileSpace(stored + kStoredRecordHeaderSize, preferred);
        // The size is passed negative because the record's own space has just been allocated; what
        // remains to be found is room for the reserve and the keys.
        if (address != -1 && (Validating() || HasRoomForRecord(table, -stored))) return address;
        // Space obtained without enough room for the rest is given back before the report, so
        // neither the retry nor a failure keeps it.
        if (address != -1) FreeDataFileSpace(address, stored + kStoredRecordHeaderSize);
        ReportDatabaseError(kSaveMessage, 9999, table, -1);
    }
    return -1;
}

// Sizes of 0 to 50 give 1 and 51 to 114 give 2, since 50 + 77 = 127 and 51 + 77 = 128.
// SaveModifiedRecord compares two such results to decide whether the old space still fits.
int32_t Units(int32_t size) { return (size + 77) / 64; }

// Stacked entries carry their own copy of the stored size, and the same record may be stacked more
// than once.
void UpdateStackSizes(TableContext* context, int32_t record, int32_t stored) {
    if (!context->recordStack) return;
    RecordStackEntry* entries = TbxDerefAs<RecordStackEntry>(context->recordStack);
    for (int16_t i = 0; i < context->stackDepth; ++i)
        if (entries[i].record == record) entries[i].storedSize = stored;
}

} // namespace

void SetVolumeFreeBytesHook(VolumeFreeBytesHook hook) { volumeHook = hook; }

bool IsUserInTableGroup(int16_t table, int offset) { return InGroup(table, offset); }

// Inserts (or, with remove, takes out) the key of every indexed field of a
// new record's image; false when an index could not be claimed or refused.
static bool ChangeNewRecordKeys(Handle definition, Handle image, int32_t record, bool remove) {
    bool ok = true;
    for (int16_t f = 1; f <= FieldCountOf(definition); ++f) {
        int16_t index = GetFieldIndexNumber(definition, f);
        if (index < 1) continue;
        uint8_t type = uint8_t(FieldDescriptorOf(definition, f)[kFieldType]);
        TypedValue value{};
        if (!GetIteratedFieldValue(image, f, type, &value)) continue;
        if (!LockIndex(index)) {
            ok = false;
            // Removal goes on to the other indexes so that as many keys as possible come out;
            // insertion stops, as the record will be given up.
            if (remove) continue;
            break;
        }
        IndexErrorFlag = 0;
        if (remove)
            RemoveIndexKey(&value, record);
        else
            InsertIndexKey(&value, record);
        UnlockIndex();
        // A failed insertion leaves the keys of earlier fields in place, and the caller has to
        // remove them.
        if (IndexErrorFlag && !remove) return false;
    }
    return ok;
}

bool UpdateIndexesForNewRecord(Handle definition, Handle image, int32_t record) {
    return ChangeNewRecordKeys(definition, image, record, false);
}

// Returns the new record's number, or -1 after undoing what was done. The image must hold the
// cache prefix followed by length bytes. It is taken over in both cases: the cache keeps it on
// success, and it is released on failure.
int32_t WriteNewRecordDirect(int16_t table, Handle image, int32_t length, uint8_t withIndexes) {
    LockDataFileAccess();
    IncrementRecordIODepth();
    Handle definition = GetTableDefinition(table);
    TableDirectoryEntry* entry = TableDirectoryEntryOf(table);
    // The list head and the count are noted before a slot is taken, so a failure can restore both.
    int32_t oldHead = entry ? int32_t(entry->firstDeleted) : kNoDeletedRecord;
    int32_t oldCount = entry ? int32_t(entry->recordCount) : 0;
    int32_t number = -1;
    DataAddress address = -1;
    bool ok = definition && entry && image, keys = false, cached = false;
    if (ok) {
        number = TakeDeletedRecordSlot(table);
        entry = TableDirectoryEntryOf(table);
        // Numbers start at 0, so with 10 records and no deleted slot the new one is number 10 and
        // the count becomes 11.
        if (number == -1) number = oldCount;
        if (number == entry->recordCount) {
            ++entry->recordCount;
            GrowLockMap(table);
        }
        address = AllocateRecordSpace(table, length);
        ok = address != -1;
    }
    // The cache entry is had before any key goes in, so that nothing after
    // the keys can fail for want of memory.
    if (ok && !ReserveRecordCacheEntry(number, table)) {
        ReportMemoryError(kSaveMessage, -108);
        ok = false;
    }
    if (ok && withIndexes) {
        // Set before the call, because an insertion that fails halfway has already left keys to be
        // removed.
        keys = true;
        ok = UpdateIndexesForNewRecord(definition, image, number);
    }
    if (ok) {
        int16_t counter = -1;
        std::memcpy(TbxDeref(image), &counter, 2);
        std::memcpy(TbxDeref(image) + 2, &address, 4);
        cached = ok = StoreRecordInCache(number, table, image);
        if (!ok) ReportMemoryError(kSaveMessage, memFullErr);
    }
    EndRecordCacheReservation();
    // The address is set after the other steps that can fail. Until then a reused slot still holds
    // its link to the next deleted record, so restoring the list head is enough to undo the reuse.
    if (ok) ok = SetRecordAddress(number, table, address, length + kStoredRecordHeaderSize) == noErr;
    if (ok) {
        gFlush.changedBlocks = 1;
        StampDataFileHeader();
        CacheLock(image);
        WriteLogEntry(1, TbxDeref(image) + kCachedRecordPrefix, length, table, number);
        CacheUnlock(image);
        TableDescriptor* d = GetTableDescriptor(table);
        // A negative count is left as it is and not counted up.
        if (d && d->liveRecordCount >= 0) ++d->liveRecordCount;
        MarkTableInfoChanged(table);
    } else {
        if (keys) ChangeNewRecordKeys(definition, image, number, true);
        // Once stored, the image belongs to the cache and must be removed through it; releasing it
        // directly would leave an entry for a freed block.
        if (cached)
            RemoveCachedRecord(number, table);
        else if (image)
            CacheRelease(image);
        if (address != -1) FreeDataFileSpace(address, length + kStoredRecordHeaderSize);
        if ((entry = TableDirectoryEntryOf(table))) {
            entry->firstDeleted = oldHead;
            entry->recordCount = oldCount;
        }
        number = -1;
    }
    DecrementRecordIODepth();
    UnlockDataFileAccess();
    return number;
}

int16_t CountIndexedFields(Handle definition) {
    // Asked for every record saved: the descriptors are read in place from
    // the definition looked up once (nothing here allocates).
    const uint8_t* structure = TbxDeref(definition);
    int16_t fields;
    std::memcpy(&fields, structure + kDefinitionFieldCount, 2);
    int16_t count = 0;
    for (int16_t f = 1; f <= fields; ++f) {
        const uint8_t* descriptor = structure + kFieldDescriptorOffset + kFieldDescriptorSize * (f - 1);
        int16_t type;
        std::memcpy(&type, descriptor + kFieldType, 2);
        uint16_t flags;
        std::memcpy(&flags, descriptor + kFieldFlags, 2);
        if (type == kFieldSubtableType) {
            Handle sub;
            // Indexed fields of a subtable count as well: two in the table and one in its subtable
            // give 3.
            std::memcpy(&sub, descriptor + kFieldSubtable, 4);
            if (sub) count = int16_t(count + CountIndexedFields(sub));
        } else if (flags & kFieldIndexed) {
            ++count;
        }
    }
    return count;
}

// A positive n is a record still to be placed and adds to the need; a negative one already has its
// space. With no reserve and two indexed fields, 500 needs more than 8500 bytes and -500 more than
// 8000. One segment must meet the need alone, as their space is not added up.
bool HasRoomForRecord(int16_t table, int32_t n) {
    Handle definition = GetTableDefinition(table);
    // Allows 4000 bytes for each indexed field on top of the shared reserve.
    int64_t need = gSaveReserve.total + 4000 * int64_t(definition ? CountIndexedFields(definition) : 0);
    if (n > 0) need += n;
    int64_t size = std::abs(int64_t(n));
    for (int16_t s = 1; s <= DataSegmentCount(); ++s) {
        const DataSegment* entry = SegmentEntry(s);
        const SegmentState* runtime = SegmentRuntime(s);
        // Segments that are closed or write-protected cannot take the record.
        if (!entry || !runtime || !runtime->open || runtime->writeProtected) continue;
        // The length last seen is a lower bound of the file's: room it shows
        // is there; otherwise the file is asked before the volume is.
        int32_t length = 0;
        SegmentFileLength(runtime->fileRef, &length, false);
        int64_t space = int64_t(length) - entry->allocatedEnd;
        if (space <= size + need + 1024) {
            SegmentFileLength(runtime->fileRef, &length, true);
            space = int64_t(length) - entry->allocatedEnd;
        }
        // When the file itself has too little beyond its allocated end, the volume's free space
        // takes the place of that figure.
        if (space <= size + need + 1024) space = VolumeFreeBytes(runtime->volumeRef) - kVolumeMargin;
        // A segment with a size limit offers no more than what is left below it, however empty the
        // volume is.
        if (entry->sizeLimit > 0) space = std::min<int64_t>(space, int64_t(entry->sizeLimit) - entry->allocatedEnd);
        if (space > need) return true;
    }
    return false;
}

// Deleted records form a list through their address entries. This takes the first one off and
// returns its number, or -1 when there is none or the link cannot be read. The entry keeps its old
// link until SetRecordAddress replaces it.
int32_t TakeDeletedRecordSlot(int16_t table) {
    TableDirectoryEntry* entry = TableDirectoryEntryOf(table);
    if (!entry || entry->firstDeleted == kNoDeletedRecord) return -1;
    int32_t head = entry->firstDeleted;
    int32_t length = 0;
    // A result of -2 can be an error or the link to record 1, so the error is cleared first to
    // tell them apart.
    gUtil.LastToolboxError = noErr;
    int32_t link = GetRecordAddress(head, table, &length);
    if (link == -2 && gUtil.LastToolboxError != noErr) return -1;
    // The link is stored as -next - 1: a value of -6 leads to record 5 and -1 to record 0. A value
    // that is not negative ends the list.
    int32_t next = link < 0 ? -link - 1 : kNoDeletedRecord;
    TableDirectoryEntryOf(table)->firstDeleted = next;
    return head;
}

// Before a record is saved, the methods of the table's input form run for
// the validate event; they may cancel the record or make another current.
static void RunValidateMethods(Handle definition, Handle buffer, int32_t record, int16_t table) {
    // The methods may change the current record, so each caller looks up the context again and
    // compares the record number before it goes on.
    int16_t form = TableInputFormNumber(table, nullptr);
    RunFormObjectMethodsForEvent(definition, buffer, form, form, record, table, kMethodBeforeSave, 0, nullptr);
}

// Inside a transaction a record goes into the transaction's trees, after
// the same rights and trigger checks; its keys and place in the data file
// come at validation.
static void SaveInTransaction(int16_t table, uint8_t isNew, uint8_t validate) {
    TableContext* context = GetTableContext(table);
    Handle definition = GetTableDefinition(table);
    if (!context || !definition || !context->recordBuffer) return;
    int16_t message = isNew ? kNewRecordMessage : kSaveMessage;
    // New records are numbered upward from kFirstTransactionRecord for the trigger and the
    // reports; LockRecord accepts such numbers without an entry.
    int32_t record = isNew ? kFirstTransactionRecord + context->transactionRecordCount : context->recordNumber;
    if (!InGroup(table, isNew ? kCreateGroup : kSaveGroup)) {
        ReportDatabaseError(isNew ? kCreateGroupMessage : kSaveGroupMessage, -9991, table, context->recordNumber);
        return;
    }
    if (!isNew && context->readOnly) return;
    if (isNew && validate) {
        RunValidateMethods(definition, context->recordBuffer, -3, table);
        context = GetTableContext(table);
        // The number -3 marks a new record without a number yet. If the methods changed that or
        // unloaded the record, the save ends without a report.
        if (context->recordNumber != -3 || !context->loaded) return;
    }
    if (!CallTableTrigger(isNew ? 1 : 2, table, GetTableContext(table)->recordBuffer, record)) {
        ReportDatabaseError(message, LastError ? LastError : OSErr(-1), table, record);
        return;
    }
    OSErr err = SaveRecordInTransaction(table, isNew);
    // An error already recorded in LastError is not reported a second time.
    if (err != noErr && !LastError) ReportDatabaseError(message, err, table, record);
}

// Saves the context's new record: number, validate methods, trigger, space, keys and cache, then
// the address entry. The context keeps record number -3 until all of that has succeeded, and a
// failure gives back the space, the deleted slot and the count.
void SaveNewRecord(int16_t table, uint8_t validate) {
    if (InTransaction()) {
        SaveInTransaction(table, 1, validate);
        return;
    }
    LockDataFileAccess();
    bool transaction = InTransaction();
    if (!transaction) IncrementRecordIODepth();
    TableContext* context = GetTableContext(table);
    Handle definition = GetTableDefinition(table);
    TableDirectoryEntry* entry = TableDirectoryEntryOf(table);
    OSErr err = noErr;
    if (!context || !definition || !entry || !context->recordBuffer) {
        err = paramErr;
    } else if (!InGroup(table, kCreateGroup)) {
        err = -9991;
        ReportDatabaseError(kCreateGroupMessage, err, table, -3);
    }
    // Noted before a slot is taken, for the restoring at the end.
    int32_t oldHead = entry ? int32_t(entry->firstDeleted) : kNoDeletedRecord;
    int32_t oldCount = entry ? int32_t(entry->recordCount) : 0;
    int32_t number = -1;
    DataAddress address = -1;
    int32_t stored = 0;
    if (err == noErr && oldCount >= kMaximumRecords) {
        err = -9997;
        ReportDatabaseError(kNewRecordMessage, err, table, -3);
    }
    if (err == noErr) {
        number = TakeDeletedRecordSlot(table);
        if (number == -1) number = oldCount;
        if (validate) {
            RunValidateMethods(definition, context->recordBuffer, -3, table);
            context = GetTableContext(table);
            if (context->recordNumber != -3 || !context->loaded) err = -1;
        }
    }
    // Trigger kind 1 stands for a new record and 2 for a modified one. A refusal without an error
    // of its own is recorded as -1.
    if (err == noErr && !Validating() && !CallTableTrigger(1, table, GetTableContext(table)->recordBuffer, number)) {
        err = LastError ? LastError : OSErr(-1);
        ReportDatabaseError(kNewRecordMessage, err, table, -3);
    }
    if (err == noErr) {
        entry = TableDirectoryEntryOf(table);
        // The count grows just when the number lies at its end; a reused slot is already counted.
        if (number == entry->recordCount) {
            ++entry->recordCount;
            GrowLockMap(table);
        }
        context = GetTableContext(table);
        stored = ComputeStoredRecordSize(definition, context->recordBuffer, table, -2);
        address = AllocateRecordSpace(table, stored);
        if (address == -1) err = -9999;
    }
    if (err == noErr) {
        context = GetTableContext(table);
        context->dataAddress = address;
        context->readOnly = 0;
        context->storedSize = stored;
        context->loaded = 1;
        context->modified = 0;
        int32_t record = number;
        // The negative address marks the record as new, and mode -1 asks for the unique check and
        // for storing.
        err = WriteRecordToDataFile(definition, context->recordBuffer, &record, table, 1, -1, -address, stored);
        // Comes after the write, so a reused slot keeps its link in the deleted list if the write
        // fails.
        if (err == noErr) err = SetRecordAddress(number, table, address, stored + kStoredRecordHeaderSize);
        if (err == noErr) {
            // The saved record stays current, so it is locked like any other record loaded for
            // writing.
            LockRecord(table, number);
            TableDescriptor* d = GetTableDescriptor(table);
            if (d && d->liveRecordCount >= 0) ++d->liveRecordCount;
            MarkTableInfoChanged(table);
            GetTableContext(table)->recordNumber = number;
        }
    }
    context = GetTableContext(table);
    if (err != noErr) {
        if (address != -1) FreeDataFileSpace(address, stored + kStoredRecordHeaderSize);
        if (context) context->recordNumber = -3;
        if (entry) {
            // The entry is looked up again before it is restored, since other calls ran after it
            // was first fetched.
            entry = TableDirectoryEntryOf(table);
            entry->firstDeleted = oldHead;
            entry->recordCount = oldCount;
        }
    }
    if (context) {
        ++context->currentRecordChangeCount;
        if (err == noErr) context->modified = 0;
    }
    if (!transaction) DecrementRecordIODepth();
    UnlockDataFileAccess();
}

// Saves the loaded record under its existing number. It stays at its address when the old and new
// sizes take the same number of 64-byte units and moves otherwise. An error leaves the modified
// flag set here.
void SaveModifiedRecord(int16_t table) {
    if (InTransaction()) {
        SaveInTransaction(table, 0, 0);
        return;
    }
    TableContext* context = GetTableContext(table);
    Handle definition = GetTableDefinition(table);
    if (!context || !definition || !context->recordBuffer) return;
    if (!InGroup(table, kSaveGroup)) {
        ReportDatabaseError(kSaveGroupMessage, -9991, table, context->recordNumber);
        return;
    }
    if (context->readOnly) return;
    int32_t record = context->recordNumber;
    if (!Validating() && !CallTableTrigger(2, table, context->recordBuffer, record)) {
        ReportDatabaseError(kSaveMessage, LastError ? LastError : OSErr(-1), table, record);
        return;
    }
    LockDataFileAccess();
    IncrementRecordIODepth();
    context = GetTableContext(table);
    int32_t length = 0;
    gUtil.LastToolboxError = noErr;
    DataAddress oldAddress = GetRecordAddress(record, table, &length);
    // The length in the address table includes the stored header, which has to come off before it
    // is compared with the new size.
    int32_t oldStored = std::max(length - kStoredRecordHeaderSize, 0);
    int32_t stored = ComputeStoredRecordSize(definition, context->recordBuffer, table, -2);
    OSErr err = oldAddress < 0 ? OSErr(-10503) : OSErr(noErr);
    // Growing from 40 to 50 bytes stays within one unit and is rewritten in place; growing from 50
    // to 51 needs a second unit and moves the record.
    if (err == noErr && Units(oldStored) != Units(stored)) {
        DataAddress address = AllocateRecordSpace(table, stored);
        if (address == -1) {
            err = -9999;
        } else {
            context = GetTableContext(table);
            err = WriteRecordToDataFile(definition, context->recordBuffer, &record, table, 0, -1, address, stored);
            if (err == noErr) {
                // The old space is freed after the new copy has been written. If the write fails,
                // the address entry still leads to the old place and just the new space is given
                // back.
                FreeDataFileSpace(oldAddress, oldStored + kStoredRecordHeaderSize);
                RememberFreedAddress(oldAddress, table);
                MarkTableInfoChanged(table);
                err = SetRecordAddress(record, table, address, stored + kStoredRecordHeaderSize);
                context = GetTableContext(table);
                context->dataAddress = address;
            } else {
                FreeDataFileSpace(address, stored + kStoredRecordHeaderSize);
            }
        }
    } else if (err == noErr) {
        // A rewrite in place needs no new space for the record, but its index keys may, so the
        // room is still checked.
        if (!HasRoomForRecord(table, -stored)) {
            err = -9999;
            ReportDatabaseError(kSaveMessage, 9999, table, record);
        } else {
            context = GetTableContext(table);
            err = WriteRecordToDataFile(definition, context->recordBuffer, &record, table, 0, -1, oldAddress, stored);
            // The address stays the same, so the entry changes just when the size does.
            if (err == noErr && oldStored != stored)
                err = SetRecordAddress(record, table, oldAddress, stored + kStoredRecordHeaderSize);
        }
    }
    context = GetTableContext(table);
    if (err == noErr) {
        context->storedSize = stored;
        UpdateStackSizes(context, record, stored);
        context->modified = 0;
    }
    DecrementRecordIODepth();
    UnlockDataFileAccess();
}

// Links made to a record before it was saved carry -3 instead of a number. They are matched by
// table and by the record buffer, and then get the real number, so this must run after the save.
void UpdateHotLinksAfterSave(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    bool changed = false;
    for (int32_t n = 1; n <= gHotLinks.count; ++n) {
        HotLinkRecord* link = HotLinkAt(n);
        if (!link || !link->bound || link->record != -3 || link->table != table ||
            link->recordStamp != context->recordBuffer)
            continue;
        link->record = context->recordNumber;
        link->previousSaved = 0;
        changed = true;
    }
    // Written once after the loop, however many links changed.
    if (changed) WriteLksFile();
}

// Calls SaveRecordOfTable for each table reached by an automatic relation, and that calls back
// here, so the walk follows chains of relations.
void SaveRelatedOneRecords(Handle definition, RelationWalk* walk) {
    ProcessRecord* p = CurrentProcessRecord();
    bool allAutomatic = p && p->relationFlags[0];
    for (int16_t f = 1; f <= FieldCountOf(definition); ++f) {
        const uint8_t* d = FieldDescriptorOf(definition, f);
        int16_t type, related, depth;
        std::memcpy(&type, d + kFieldType, 2);
        std::memcpy(&related, d + kFieldRelatedTable, 2);
        std::memcpy(&depth, d + kFieldInvisibleSubtable, 2);
        if (type == kFieldSubtableType || related < 1 || related > GetTableCount() || depth != 0) continue;
        if (!(FieldFlagsOf(definition, f) & kFieldAutomaticRelation) && !allAutomatic) continue;
        // Tables already visited are passed over, which ends the walk when relations form a
        // circle, such as A to B and back to A.
        if (BitSetContains(walk->visited, related, 32)) continue;
        SaveRecordOfTable(related, walk);
    }
}

// Saves one table's record and then those of the tables it is related to. The first table is saved
// even when unmodified; the others need the modified flag.
void SaveRecordOfTable(int16_t table, RelationWalk* walk) {
    IncludeInBitSet(walk->visited, table, 32);
    uint8_t force = walk->force;
    // The flag holds for one table, so it is cleared before the walk goes on to related ones.
    walk->force = 0;
    // An earlier error ends the walk here, before another record is written.
    if (LastError) return;
    TableContext* context = GetTableContext(table);
    Handle definition = GetTableDefinition(table);
    if (!context || !definition) return;
    if (force) {
        if (context->loaded) {
            if (context->recordNumber == -3) {
                SaveNewRecord(table, walk->validate);
            } else {
                int32_t record = context->recordNumber;
                if (walk->validate)
                    RunValidateMethods(definition, context->recordBuffer, record, table);
                context = GetTableContext(table);
                // If the validate methods made another record current, that one must not be saved
                // in place of the intended record.
                if (context->recordNumber == record) SaveModifiedRecord(table);
            }
        }
    } else if (context->loaded && context->modified) {
        if (context->recordNumber == -3) {
            if (InGroup(table, kCreateGroup))
                SaveNewRecord(table, walk->validate);
            else
                ReportDatabaseError(kCreateGroupMessage, -9991, table, -3);
        } else if (InGroup(table, kSaveGroup)) {
            SaveModifiedRecord(table);
        } else {
            ReportDatabaseError(kSaveGroupMessage, -9991, table, context->recordNumber);
        }
    }
    if (gHotLinks.count) UpdateHotLinksAfterSave(table);
    context = GetTableContext(table);
    context->modified = 0;
    // Related records are saved after this one, and just when it caused no error.
    if (!LastError) SaveRelatedOneRecords(definition, walk);
}

// Starts a fresh walk with force set, so the current record is written whether or not it was
// modified.
void SaveCurrentRecord(int16_t table, uint8_t validate) {
    RelationWalk walk = NewRelationWalk();
    walk.force = 1;
    walk.validate = validate;
    SaveRecordOfTable(table, &walk);
}
