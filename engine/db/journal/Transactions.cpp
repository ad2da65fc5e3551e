// Transactions: starting, saving into the transaction's record trees,
// validating through the normal record code, cancelling, and the
// transaction file to which the cache pages the trees when memory is short.
#include "engine/db/Transactions.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"
#include "engine/db/Deletion.h"
#include "engine/db/FileLocations.h"
#include "engine/db/NamedSets.h"
#include "engine/db/LogFile.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/RecordWriting.h"
#include "engine/db/Records.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TransactionKeys.h"
#include "engine/db/TableContext.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <utility>
#include <vector>

// Holds a process's record changes apart from the data file until it validates or cancels.
// SaveRecordInTransaction serializes a saved record into a cache image in its table's trees, one
// for records the data file knows and one for new ones. ValidateTransaction turns those images
// back into record buffers, sends them through the normal save and delete code and then runs
// CancelTransaction to clear up; cancelling on its own just drops the trees. gTransactions is
// shared by the processes and holds the exclusive holder and the one open transaction file, while
// each process record tells whether that process is in a transaction.
TransactionState gTransactions;

void ResetTransactionState() {
    if (gTransactions.fileRef) TbxFSClose(gTransactions.fileRef);
    gTransactions = TransactionState{};
}

namespace {

constexpr int16_t kImageKind = 13;
// Stands in a tree cell for a record deleted in the transaction. It is not zero, so CollectCells
// returns it, and it must be told apart before the cell is used as a handle.
constexpr Handle kDeletedCell = Handle(-1);
constexpr int16_t kNoErrorCode = 9444;
// The save message of the engine's error list.
constexpr int16_t kSaveMessageOfTransaction = 23;

ProcessRecord* Me() { return CurrentProcessRecord(); }

// Waits while another process holds the transaction exclusively.
void WaitForExclusiveHolder() {
    int16_t me = GetCurrentProcessNumber();
    while (gTransactions.exclusiveHolder != 0 && gTransactions.exclusiveHolder != me) YieldProcess();
}

// Kinds 4, 5 and 6 are passed for a start, a validation and a cancel. A process whose
// logSuppression is -1 writes none, which is how ValidateTransaction can call CancelTransaction
// without logging a cancel.
void LogBoundary(int16_t kind) {
    ProcessRecord* process = Me();
    if (!IsLogFileOpen() || (process && process->logSuppression == -1)) return;
    WriteLogEntry(kind, 0, 0, 0, GetCurrentProcessNumber());
}

// The cells of a record tree in ascending order: (cell index, entry).
void CollectCells(Handle root, std::vector<std::pair<int32_t, Handle>>* cells) {
    // The tree has three levels of 256 handles, and empty branches are skipped. The cell at 0, 2,
    // 5 has index (0 * 256 + 2) * 256 + 5 = 517. Callers work from the finished list, so saving
    // and yielding between records does not disturb the walk.
    if (!root) return;
    for (int32_t a = 0; a < 256; ++a) {
        Handle second = TbxDerefAs<Handle>(root)[a];
        if (!second) continue;
        for (int32_t b = 0; b < 256; ++b) {
            Handle third = TbxDerefAs<Handle>(second)[b];
            if (!third) continue;
            for (int32_t c = 0; c < 256; ++c) {
                Handle cell = TbxDerefAs<Handle>(third)[c];
                if (cell) cells->push_back({(a * 256 + b) * 256 + c, cell});
            }
        }
    }
}

// The transaction file's name for the running process: "$5$.trs".
void TransactionFileName(int16_t process, uint8_t* name) {
    uint8_t number[16];
    LongToPString(process, number);
    static const uint8_t kTail[] = "\x05$.trs";
    BuildPString(name, 64, {PChar('$'), number, kTail});
}

OSErr TransactionFileLocation(FSSpec* onDisk, int16_t process = GetCurrentProcessNumber()) {
    int32_t folder = 0;
    int16_t volume = GetTemporaryFolder(&folder);
    if (volume == 0) return ioErr;
    uint8_t name[64];
    TransactionFileName(process, name);
    OSErr err = TbxFSMakeFSSpec(volume, folder, name, onDisk);
    return err == fnfErr ? OSErr(noErr) : err;
}

void CloseTransactionFile() {
    if (gTransactions.fileRef) TbxFSClose(gTransactions.fileRef);
    gTransactions.fileRef = 0;
    gTransactions.fileOwner = 0;
}

// A buffer built from a transaction image (its stored record after the
// 6-byte prefix); null after an error, which stays in *err.
Handle BufferFromImage(Handle definition, Handle image, int32_t record, int16_t table, OSErr* err) {
    Handle buffer = 0;
    RecordStream stream{image, CacheBlockSize(image), kCachedRecordPrefix};
    *err = ReadRecordFromStream(definition, &buffer, record, table, 0, &stream);
    if (*err != noErr && buffer) {
        FreeRecordBuffer(definition, buffer);
        buffer = 0;
    }
    return buffer;
}

// The pointer leads into the stack's handle, so use or copy the entry before anything resizes the
// stack.
RecordStackEntry* StackTop(TableContext* context) {
    if (!context->recordStack || context->stackDepth < 1) return nullptr;
    return TbxDerefAs<RecordStackEntry>(context->recordStack) + context->stackDepth - 1;
}

// Every stacked entry of a written-back record names it as the data file
// knows it now, including entries pushed while it was a transaction record.
void RenumberStackEntries(TableContext* context, int32_t from, int32_t to) {
    if (!context->recordStack) return;
    for (int16_t i = 0; i < context->stackDepth; ++i) {
        RecordStackEntry* entry = TbxDerefAs<RecordStackEntry>(context->recordStack) + i;
        if (entry->record != from) continue;
        entry->record = to;
        entry->dataAddress = context->dataAddress;
    }
}

// Releases the current record after a write-back; a record the stacked
// entry holds stays locked for the entry restored later.
void ReleaseAfterWriteBack(int16_t table, int32_t record) {
    TableContext* context = GetTableContext(table);
    RecordStackEntry* top = context ? StackTop(context) : nullptr;
    UnloadCurrentRecord(top && top->record == record && !top->readOnly ? int16_t(-table) : table);
}

// Collects the outcome of a whole validation: one bad record does not stop the others, and the
// first error is the one reported.
struct WriteBack {
    OSErr first = noErr;
    bool failed = false;
    void Note(OSErr err) {
        if (err == noErr) return;
        failed = true;
        if (first == noErr) first = err;
    }
};

// The image of a cell, read back from the transaction file when it was
// paged out; a cell that cannot be read is an error of the write-back and
// goes on the damaged list, never skipped silently.
Handle CellImage(int32_t record, int16_t table, WriteBack* result) {
    Handle image = CachedRecordHandle(record, table);
    // An odd value is no usable handle either. The error reported is the last one a file call
    // left, or ioErr if there is none.
    if (image && image != kDeletedCell && !(image & 1)) return image;
    OSErr err = gUtil.LastToolboxError != noErr ? gUtil.LastToolboxError : OSErr(ioErr);
    ReportDatabaseError(kSaveMessageOfTransaction, err, table, record);
    result->Note(err);
    return 0;
}

// Applies changes and deletions to records the data file already holds. The committed version is
// loaded first and then becomes the saved copy under the buffer built from the image, so the save
// can tell which keys changed. A record that fails is noted and the loop goes on.
// ValidateTransaction turns inTransaction off before calling this, so that loads and saves work on
// the data file.
void WriteBackExisting(int16_t table, Handle definition, WriteBack* result) {
    std::vector<std::pair<int32_t, Handle>> cells;
    CollectCells(GetTableContext(table)->existingRecordTree, &cells);
    for (auto [record, cell] : cells) {
        LastError = 0;
        if (cell == kDeletedCell) {
            // Replayed as an ordinary deletion: the transaction is ending, so
            // no deletion control and no trigger run again.
            RecordToDelete = record;
            DeleteRecord(table, 0, 1);
            result->Note(LastError);
        } else if (Handle image = CellImage(record, table, result)) {
            LoadCurrentRecord(record, table, 0, 0);
            TableContext* context = GetTableContext(table);
            Handle loaded = context->recordBuffer;
            OSErr err = noErr;
            Handle fresh = BufferFromImage(definition, image, record, table, &err);
            // Without the committed version under this very number there is nothing to compare the
            // keys with, so the image is not saved and its buffer is freed here. The loaded buffer
            // still belongs to the table context.
            if (!fresh || !loaded || context->recordNumber != record) {
                result->Note(err != noErr ? err : OSErr(-10503));
                if (fresh) FreeRecordBuffer(definition, fresh);
            } else {
                // Every field is written out whole: a buffer read back from
                // the transaction image has no stored place for the separate
                // data of a field it did not change.
                MarkAllFieldFlags(definition, fresh);
                // The committed record is the saved copy the keys are
                // changed against; the save frees it.
                TbxDerefAs<RecordBuffer>(fresh)->savedCopy = loaded;
                context = GetTableContext(table);
                context->recordBuffer = fresh;
                context->loaded = 1;
                context->modified = 1;
                context->readOnly = 0;
                SaveModifiedRecord(table);
                result->Note(LastError);
                RenumberStackEntries(GetTableContext(table), record, record);
            }
        }
        ReleaseAfterWriteBack(table, record);
        FaultPoint("transaction record written back");
        // Other processes may run here, which is why the table context is fetched again for each
        // record and not kept across this call.
        SwitchIfSliceElapsed();
    }
    DisposeRecordTree(&GetTableContext(table)->existingRecordTree);
}

void WriteBackNew(int16_t table, Handle definition, WriteBack* result) {
    std::vector<std::pair<int32_t, Handle>> cells;
    CollectCells(GetTableContext(table)->newRecordTree, &cells);
    for (auto [index, cell] : cells) {
        // Created and deleted within the transaction, so the data file has nothing to add or
        // remove.
        if (cell == kDeletedCell) continue;
        int32_t number = kFirstTransactionRecord + index;
        LastError = 0;
        Handle image = CellImage(number, table, result);
        if (!image) continue;
        UnloadCurrentRecord(table);
        OSErr err = noErr;
        Handle fresh = BufferFromImage(definition, image, -3, table, &err);
        if (!fresh) {
            result->Note(err);
            continue;
        }
        MarkAllFieldFlags(definition, fresh);
        TableContext* context = GetTableContext(table);
        context->recordBuffer = fresh;
        // -3 marks a new record without a number; SaveNewRecord puts the real one in its place.
        context->recordNumber = -3;
        context->loaded = 1;
        context->modified = 1;
        context->readOnly = 0;
        context->dataAddress = -1;
        SaveNewRecord(table, 0);
        result->Note(LastError);
        context = GetTableContext(table);
        int32_t real = context->recordNumber;
        // If the save gave no number, the stacked entries keep the transaction's.
        // RestoreCurrentRecordsOfAllTables turns one above 17999999 back into an unsaved new
        // record, provided its buffer was kept.
        if (real >= 0) RenumberStackEntries(context, number, real);
        ReleaseAfterWriteBack(table, real);
        FaultPoint("transaction record written back");
        SwitchIfSliceElapsed();
    }
    DisposeRecordTree(&GetTableContext(table)->newRecordTree);
}

} // namespace

bool InTransaction() {
    ProcessRecord* process = Me();
    return process && process->inTransaction;
}

// Does nothing if the process already has a transaction, so transactions do not nest.
// inTransaction is set near the end, once the index contexts and the tables' bitmaps exist; if one
// cannot be allocated, the state is freed again, LastError is set and the process stays outside.
void StartTransaction(uint8_t exclusive) {
    ProcessRecord* process = Me();
    if (!process || process->inTransaction) return;
    while (gTransactions.backupInProgress) YieldProcess();
    WaitForExclusiveHolder();
    // Both waits may let other processes run, so the process record is fetched again. The
    // exclusive hold is claimed directly after the wait, with no yield in between.
    process = Me();
    if (exclusive) gTransactions.exclusiveHolder = GetCurrentProcessNumber();
    LogBoundary(4);
    // -1 means no transaction file yet; OpenTransactionFileOf creates one at its first call for
    // the process.
    process->transactionFileEnd = -1;
    process->indexPageTables = 0;
    process->indexPageCount = 0;
    int16_t tables = GetTableCount();
    OSErr err = PrepareTransactionIndexContexts() ? OSErr(noErr) : OSErr(memFullErr);
    for (int16_t t = 1; t <= tables && err == noErr; ++t) {
        TableContext* context = GetTableContext(t);
        if (!context) continue;
        context->transactionRecordCount = 0;
        context->netLiveRecordChange = 0;
        if (!context->transactionHighlightBitmap) {
            Handle bitmap = TbxNewHandle(2);
            if (!bitmap) {
                err = memFullErr;
                break;
            }
            std::memset(TbxDeref(bitmap), 0, 2);
            GetTableContext(t)->transactionHighlightBitmap = bitmap;
        }
    }
    if (err != noErr) {
        FreeTransactionState();
        if (gTransactions.exclusiveHolder == GetCurrentProcessNumber()) gTransactions.exclusiveHolder = 0;
        ReportMemoryError(kSaveMessageOfTransaction, err);
        LastError = err;
        return;
    }
    LastError = 0;
    Me()->inTransaction = 1;
    Me()->transactionFailed = 0;
}

// Frees the sets, index pages and bitmaps, but not the record trees. Handles are zeroed once they
// are disposed, so a second call finds nothing left to free; validation needs that, as it calls
// this once itself and again through CancelTransaction.
void FreeTransactionState() {
    FreeTransactionSets();
    ProcessRecord* process = Me();
    if (!process) return;
    ReleaseProcessIndexPages();
    process = Me();
    // The search's bitmap of the transaction's own records goes with it.
    if (process->transactionRecords && process->transactionRecords != Handle(-1))
        TbxDisposeHandle(process->transactionRecords);
    process->transactionRecords = 0;
    if (process->indexContexts) TbxDisposeHandle(process->indexContexts);
    process->indexContexts = 0;
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        TableContext* context = GetTableContext(t);
        if (!context || !context->transactionHighlightBitmap) continue;
        TbxDisposeHandle(context->transactionHighlightBitmap);
        context->transactionHighlightBitmap = 0;
    }
}

// Pushes each table's current record on that table's stack and leaves no record current. With
// keepBuffers the buffer itself moves to the entry, unsaved edits included; otherwise just the
// number and the read-only flag are kept and the record is unloaded.
// RestoreCurrentRecordsOfAllTables must follow with the same flag, or kept buffers are lost.
void SaveCurrentRecordsOfAllTables(uint8_t keepBuffers) {
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        TableContext* context = GetTableContext(t);
        if (!context) continue;
        int32_t size = int32_t(sizeof(RecordStackEntry)) * (context->stackDepth + 1);
        if (!context->recordStack) context->recordStack = TbxNewHandle(size);
        else TbxSetHandleSize(context->recordStack, size);
        context = GetTableContext(t);
        if (!context->recordStack || TbxGetHandleSize(context->recordStack) < size) continue;
        RecordStackEntry entry{0, context->recordNumber, 0, context->readOnly, 0, 0, 0};
        if (keepBuffers) {
            entry.buffer = context->loaded ? context->recordBuffer : 0;
            entry.changeCount = context->currentRecordChangeCount++;
            entry.storedSize = context->storedSize;
            entry.modified = context->modified;
            entry.dataAddress = context->dataAddress;
            if (entry.buffer) {
                // The entry owns the buffer now. Clearing it here keeps a later unload of the
                // table from freeing what the entry still needs.
                context->recordBuffer = 0;
                context->loaded = 0;
            }
        }
        TbxDerefAs<RecordStackEntry>(context->recordStack)[context->stackDepth++] = entry;
        if (!entry.buffer) UnloadCurrentRecord(int16_t(-t));
        GetTableContext(t)->recordNumber = -1;
    }
}

void RestoreCurrentRecordsOfAllTables(uint8_t keepBuffers) {
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        TableContext* context = GetTableContext(t);
        if (!context || context->stackDepth < 1 || !context->recordStack) continue;
        // Copied out, since the stack is shrunk or disposed next.
        RecordStackEntry entry = *StackTop(context);
        if (--context->stackDepth == 0) {
            TbxDisposeHandle(context->recordStack);
            context->recordStack = 0;
        } else {
            TbxSetHandleSize(context->recordStack, int32_t(sizeof(RecordStackEntry)) * context->stackDepth);
        }
        // A number above 17999999 belongs to a transaction record that did not get a real one, and
        // with the transaction gone it means nothing, so the record becomes a new one again:
        // 18000002 turns into -3, while 1250 stays.
        int32_t record = entry.record > 17999999 ? -3 : entry.record;
        UnloadCurrentRecord(int16_t(-t));
        context = GetTableContext(t);
        if (keepBuffers && entry.buffer) {
            context->recordBuffer = entry.buffer;
            context->recordNumber = record;
            context->loaded = 1;
            context->currentRecordChangeCount = entry.changeCount;
            context->storedSize = entry.storedSize;
            context->modified = entry.modified || record == -3;
            context->dataAddress = entry.dataAddress;
            context->readOnly = entry.readOnly;
            if (record == -3) MarkAllFieldFlags(GetTableDefinition(t), entry.buffer);
        } else if (record >= 0) {
            // The buffer was not kept: the record is loaded again as committed.
            LoadCurrentRecord(record, t, 0, 0);
        } else {
            // Without its buffer a new record cannot be brought back, so the table is left with no
            // current record.
            context->recordNumber = record == -3 ? -1 : record;
        }
    }
}

// Writes the current record into the transaction instead of the data file. A new record is
// numbered from transactionRecordCount, which goes up after everything has succeeded, so a failed
// save leaves its number for the next try: with a count of 2 it is kFirstTransactionRecord + 2
// both times. The unique check comes first, before an image is allocated or a key is changed.
OSErr SaveRecordInTransaction(int16_t table, uint8_t isNew) {
    TableContext* context = GetTableContext(table);
    Handle definition = GetTableDefinition(table);
    if (!context || !definition || !context->recordBuffer) return paramErr;
    int32_t record = isNew ? kFirstTransactionRecord + context->transactionRecordCount : context->recordNumber;
    OSErr err = CheckUniqueFieldValues(definition, context->recordBuffer, isNew ? -1 : record);
    if (err != noErr) return err;
    int32_t stored = ComputeStoredRecordSize(definition, context->recordBuffer, table, -2);
    Handle image = CacheAllocate(stored + kCachedRecordPrefix, kImageKind);
    if (!image) {
        ReportMemoryError(kSaveMessageOfTransaction, memFullErr);
        return memFullErr;
    }
    std::memset(TbxDeref(image), 0, kCachedRecordPrefix);
    // The keys go to the transaction's added-keys and removed-keys trees; the
    // committed indexes change when the record reaches the data file.
    if (isNew) MarkChangedFields(definition, GetTableContext(table)->recordBuffer, 0);
    err = SerializeRecord(definition, GetTableContext(table)->recordBuffer, table, 0, record, &image, isNew);
    if (err == noErr && !EnterRecordInCache(record, table, image)) err = memFullErr;
    // The log has the record as it is saved, between the transaction's
    // start and end entries (the write-back at validation logs nothing).
    if (err == noErr) {
        // The log gets a pointer straight into the image, so the block must stay where it is
        // during the call.
        CacheLock(image);
        WriteLogEntry(isNew ? 1 : 3, TbxDeref(image) + kCachedRecordPrefix,
                      CacheBlockSize(image) - kCachedRecordPrefix, table, record);
        CacheUnlock(image);
    }
    if (err != noErr) {
        if (image) CacheRelease(image);
        if (err == memFullErr) ReportMemoryError(kSaveMessageOfTransaction, err);
        return err;
    }
    context = GetTableContext(table);
    if (isNew) {
        ++context->transactionRecordCount;
        ++context->netLiveRecordChange;
    }
    context->recordNumber = record;
    context->storedSize = stored;
    context->modified = 0;
    context->loaded = 1;
    ++context->currentRecordChangeCount;
    return noErr;
}

// The order matters: take the data file, turn inTransaction off, stack the current records, write
// back, release the file, log, clear up through CancelTransaction, and bring the current records
// back. A failing record does not undo the others; in that case ok becomes 0, LastError holds the
// first error and no end entry is logged.
void ValidateTransaction(int16_t keepBuffers) {
    ProcessRecord* process = Me();
    if (!process) return;
    process->transactionEnding = 1;
    LastError = 0;
    if (!process->inTransaction) {
        process->transactionEnding = 0;
        return;
    }
    WaitForExclusiveHolder();
    LockDataFileAccess();
    ++gTransactions.validationsWritingBack;
    FaultPoint("validation holds the data file");
    Me()->inTransaction = 0;
    SaveCurrentRecordsOfAllTables(uint8_t(keepBuffers));
    Me()->logSuppression = -1;
    WriteBack result;
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        TableContext* context = GetTableContext(t);
        Handle definition = GetTableDefinition(t);
        if (!context || !definition) continue;
        // Put back after the two calls below, so the table's change count does not show the
        // write-back.
        int32_t changeCount = context->changeCount;
        WriteBackExisting(t, definition, &result);
        WriteBackNew(t, definition, &result);
        GetTableContext(t)->changeCount = changeCount;
    }
    FreeTransactionState();
    --gTransactions.validationsWritingBack;
    // The suppression goes first: the access lock is not released for a
    // process that still suppresses, and every other save would wait.
    Me()->logSuppression = 0;
    UnlockDataFileAccess();
    if (!result.failed) {
        // The transaction is done only once its entries are on the disk.
        LogBoundary(5);
        SyncLogFile();
    }
    FaultPoint("validation entry written");
    // Suppressed again so that CancelTransaction, used here for clearing up, adds no cancel entry
    // to the log.
    Me()->logSuppression = -1;
    if (gTransactions.flushAfterValidation) FlushCacheNow();
    // CancelTransaction returns at once outside a transaction, so the flag is raised for this one
    // call, which lowers it again.
    Me()->inTransaction = 1;
    CancelTransaction();
    Me()->transactionEnding = 1;
    RestoreCurrentRecordsOfAllTables(uint8_t(keepBuffers));
    if (gTransactions.exclusiveHolder == GetCurrentProcessNumber()) gTransactions.exclusiveHolder = 0;
    process = Me();
    process->logSuppression = 0;
    process->ok = result.failed ? 0 : 1;
    LastError = result.failed ? (result.first != noErr ? result.first : kNoErrorCode) : 0;
    process->transactionEnding = 0;
}

// Drops the transaction's records and puts the process and its tables back to their state outside
// a transaction. It is also the clearing-up step of a validation, where the records have been
// written back already and the counters, the transaction file and the exclusive hold remain to be
// dealt with.
void CancelTransaction() {
    ProcessRecord* process = Me();
    if (!process) return;
    process->transactionEnding = 1;
    if (!process->inTransaction) {
        process->transactionEnding = 0;
        return;
    }
    WaitForExclusiveHolder();
    if (gTransactions.exclusiveHolder == GetCurrentProcessNumber()) gTransactions.exclusiveHolder = 0;
    LogBoundary(6);
    FreeTransactionState();
    Me()->inTransaction = 0;
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        TableContext* context = GetTableContext(t);
        if (!context) continue;
        std::vector<std::pair<int32_t, Handle>> cells;
        CollectCells(context->existingRecordTree, &cells);
        // The tree is the list of records to unlock, so this has to come before it is disposed.
        for (auto [record, cell] : cells) UnlockRecord(record, t);
        context = GetTableContext(t);
        DisposeRecordTree(&context->existingRecordTree);
        DisposeRecordTree(&context->newRecordTree);
        if (context->transactionRecordCount > 0) ResizeSelection(t, 0);
        context = GetTableContext(t);
        // The current record existed just in the transaction and loses its number. It stays on as
        // an unsaved new record with its fields flagged, so that a later save writes it whole.
        if (context->recordNumber > 17999999) {
            context->recordNumber = -3;
            if (context->recordBuffer) MarkAllFieldFlags(GetTableDefinition(t), context->recordBuffer);
            context->modified = 1;
        }
        context->transactionRecordCount = 0;
        context->netLiveRecordChange = 0;
    }
    process = Me();
    // Anything but -1 means a file was created. The shared slot may hold another process's file at
    // the moment, so it is closed just when this process owns it; the file on disk is deleted
    // either way.
    if (process->transactionFileEnd != -1) {
        if (gTransactions.fileOwner == GetCurrentProcessNumber()) CloseTransactionFile();
        process->transactionFileEnd = -1;
        FSSpec onDisk;
        if (TransactionFileLocation(&onDisk) == noErr) TbxFSpDelete(&onDisk);
    }
    process->transactionFileRef = 0;
    process->transactionEnding = 0;
}

int16_t OpenTransactionFile() {
    ProcessRecord* process = Me();
    return process ? OpenTransactionFileOf(process) : 0;
}

// One transaction file is open at a time. Another process's file is closed to make room and
// reopened when that process needs it again; its content survives because transactionFileEnd is
// then no longer -1 and the create step is skipped. Returns 0 on failure.
int16_t OpenTransactionFileOf(ProcessRecord* process) {
    int16_t me = process->processNumber;
    if (gTransactions.fileRef && gTransactions.fileOwner == me) return gTransactions.fileRef;
    CloseTransactionFile();
    // CellImage reads this error to explain a failed read, so whatever the calls below do to it is
    // undone before returning.
    int16_t kept = gUtil.LastToolboxError;
    FSSpec onDisk;
    OSErr err = TransactionFileLocation(&onDisk, me);
    if (err == noErr && process->transactionFileEnd == -1) {
        // The private folder is ours alone; a stale file of a process that
        // had this number before is removed first.
        TbxFSpDelete(&onDisk);
        err = TbxFSpCreate(&onDisk, EngineCreatorCode, MakeFourCharCode("TRNS"), 0);
        if (err == dupFNErr) {
            TbxFSpDelete(&onDisk);
            err = TbxFSpCreate(&onDisk, EngineCreatorCode, MakeFourCharCode("TRNS"), 0);
        }
        if (err == noErr) process->transactionFileEnd = 0;
    }
    int16_t ref = 0;
    if (err == noErr) err = TbxFSpOpenDF(&onDisk, fsRdWrPerm, &ref);
    gUtil.LastToolboxError = kept;
    if (err != noErr) return 0;
    gTransactions.fileRef = ref;
    gTransactions.fileOwner = me;
    process->transactionFileRef = ref;
    return ref;
}
