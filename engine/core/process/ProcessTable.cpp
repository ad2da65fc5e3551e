// The process table and the process list: finding entries and records by
// number, and the bookkeeping accessors on them.
#include "engine/core/process/ProcessTable.h"

#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

SchedulerState gScheduler;
int16_t CurrentProcessNumber = 0;

namespace {
// Least size asked for when the table is first made.
constexpr int32_t kInitialTableBytes = 1024;
} // namespace

// StackFloor keeps the value it was read under and compares it for equality, so any change makes
// the kept floor stale.
uint32_t gProcessTableGeneration = 0;

int16_t ProcessCount() {
    return gScheduler.processCount;
}

ProcessTableBase gProcessTableBase;

// Numbers start at 1, so process 3 is first + 2. The pointer goes into the table's block and holds
// only until the table is resized; the base is noted together with the table and generation it was
// taken under.
ProcessEntry* FindProcessEntry(int16_t number) {
    if (number < 1 || number > gScheduler.processCount || !gScheduler.processTable) return nullptr;
    ProcessEntry* first = TbxDerefAs<ProcessEntry>(gScheduler.processTable);
    gProcessTableBase = {gScheduler.processTable, gProcessTableGeneration, first};
    return first + (number - 1);
}

// The count is raised only once the memory is there, so a failure at any earlier step leaves the
// table's count as it was.
int16_t GrowProcessTable() {
    int32_t count = gScheduler.processCount + 1;
    // Process numbers are int16_t, so 32767 is the last one that can be given out.
    if (count > 32767) return 0;
    int32_t bytes = count * int32_t(sizeof(ProcessEntry));
    if (!gScheduler.processTable) {
        Handle table = TbxNewHandleClear(kInitialTableBytes > bytes ? kInitialTableBytes : bytes);
        if (!table) return 0;
        TbxLockHandle(table);
        gScheduler.processTable = table;
    }
    // A table just created comes through here too: its 1024 bytes are cut to one entry when an
    // entry is smaller than that.
    Handle table = gScheduler.processTable;
    if (TbxGetHandleSize(table) != bytes) {
        // A locked block cannot move, so it is resized unlocked: every
        // pointer into the table is taken again after a launch.
        TbxUnlockHandle(table);
        TbxSetHandleSize(table, bytes);
        // The block may have moved even if the resize failed, so the generation goes up before the
        // error is looked at. The error itself is fetched before the lock call, which may set its
        // own.
        ProcessTableChanged();
        OSErr err = TbxMemError();
        TbxLockHandle(table);
        if (err) return 0;
    }
    gScheduler.processCount = int16_t(count);
    // FindProcessEntry refuses numbers above the count, so the count is raised first. Resizing
    // does not clear the added bytes, hence the memset.
    std::memset(ProcessEntryAt(int16_t(count)), 0, sizeof(ProcessEntry));
    ProcessTableChanged();
    return int16_t(count);
}

void DisposeProcessTable() {
    // A process still in the table when the run ends (an open refused while
    // the start-up process waited) never ran its end, which frees its event
    // queue: the queue goes with the table.
    for (int16_t n = 1; n <= gScheduler.processCount; ++n) {
        ProcessEntry* e = ProcessEntryAt(n);
        if (e && e->eventQueue) TbxDisposeHandle(e->eventQueue);
        if (e) e->eventQueue = 0, e->queuedEvents = 0;
    }
    if (gScheduler.processTable) TbxDisposeHandle(gScheduler.processTable);
    gScheduler.processTable = 0;
    gScheduler.processCount = 0;
    ProcessTableChanged();
}

// The running process's record is taken from the scheduler, since its entry's slots date from its
// last switch-out. Number 0 never takes that shortcut, and an entry not in use gives null.
ProcessRecord* RecordOfEntry(int16_t n) {
    if (n == CurrentProcessNumber && n != 0) return gScheduler.currentRecord;
    ProcessEntry* entry = ProcessEntryAt(n);
    return entry && entry->inUse ? entry->globals.processRecord : nullptr;
}

ProcessRecord* GetProcessRecord(int16_t number) {
    return RecordOfEntry(number);
}

int16_t CurrentOwnerNumber() {
    ProcessRecord* record = gScheduler.currentRecord;
    return record ? record->recordNumber : 0;
}

// --- The process list ---

int16_t ProcessRecordCount() {
    return gScheduler.recordCount;
}

ProcessRecord* ProcessRecordAt(int16_t recordNumber) {
    if (recordNumber < 1 || recordNumber > gScheduler.recordCount) return nullptr;
    return TbxDerefAs<ProcessRecord*>(gScheduler.recordList)[recordNumber - 1];
}

// Replaces a slot or appends directly after the last one: with 3 records, 4 appends and 5 is
// refused. Storing null empties a slot without shortening the list, so the numbers of the other
// records stay valid.
bool SetProcessRecordAt(int16_t recordNumber, ProcessRecord* record) {
    int16_t count = gScheduler.recordCount;
    if (recordNumber < 1 || recordNumber > count + 1) return false;
    if (recordNumber == count + 1) {
        if (count == 32767) return false;
        int32_t bytes = int32_t(recordNumber) * int32_t(sizeof(ProcessRecord*));
        if (!gScheduler.recordList) {
            gScheduler.recordList = TbxNewHandle(bytes);
            if (!gScheduler.recordList) return false;
        } else {
            TbxSetHandleSize(gScheduler.recordList, bytes);
            if (TbxMemError()) return false;
        }
        // Raised after the memory was obtained, so a failed append leaves the list as it was.
        gScheduler.recordCount = recordNumber;
    }
    TbxDerefAs<ProcessRecord*>(gScheduler.recordList)[recordNumber - 1] = record;
    if (record) record->recordNumber = recordNumber;
    return true;
}

// Frees the array of pointers; the records they point to are not deleted here.
void ClearProcessRecordList() {
    if (gScheduler.recordList) TbxDisposeHandle(gScheduler.recordList);
    gScheduler.recordList = 0;
    gScheduler.recordCount = 0;
}

// --- Locks ---

void AdjustSwitchLock(int16_t n, uint8_t lower) {
    int32_t step = lower ? -1 : 1;
    // Number 0 means the scheduler's own switch lock; any other number adjusts that process's
    // updateLock, and a number without an entry does nothing.
    if (n == 0) {
        gScheduler.switchLock = int16_t(gScheduler.switchLock + step);
        return;
    }
    if (ProcessEntry* entry = ProcessEntryAt(n)) entry->updateLock += step;
}
