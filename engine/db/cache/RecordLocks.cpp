// The lock map of every table and the operations on it.
#include "engine/services/Alerts.h"
#include "engine/db/AddressTables.h"
#include "engine/db/RecordLocks.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Processes.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Memory.h"

#include <cstdlib>
#include <cstring>

// Keeps one 16-bit lock entry per record, in pages that are allocated when a record in them is
// first locked and that hang from one page list per table. Zero means unlocked; otherwise the
// entry is the owner's number, negated when the lock was asked for with a record number of the
// form -record - 1. BuildLockMaps must have given a table its list before LockRecord can place an
// entry there. Unlocking leaves an emptied page in place and remembers it, and a later lock on
// another page of the same table frees it.
RecordLockState gRecordLocks;

namespace {

constexpr int16_t kRecordAccessMessages = 176;

int32_t PagesFor(int32_t records) {
    // Rounds up: kLockPageRecords records need 1 page, and one record more needs 2.
    return records <= 0 ? 0 : (records + kLockPageRecords - 1) / kLockPageRecords;
}

// Table numbers start at 1. A null result covers both a number out of range and a table without a
// map; a non-null one shows that table - 1 is a valid index into the vectors BuildLockMaps sizes
// alike.
Handle PageList(int16_t table) {
    if (table < 1 || size_t(table) > gRecordLocks.pageLists.size()) return 0;
    return gRecordLocks.pageLists[size_t(table - 1)];
}

int32_t PageCount(Handle list) {
    return list ? TbxGetHandleSize(list) / 4 : 0;
}

// Checks the upper bound alone, so page must not be negative. A null list counts as zero pages and
// gives 0.
Handle PageAt(Handle list, int32_t page) {
    return page < PageCount(list) ? TbxDerefAs<Handle>(list)[page] : 0;
}

int16_t* Entries(Handle page) {
    return TbxDerefAs<int16_t>(page);
}

bool PageIsEmpty(Handle page) {
    const int16_t* entries = Entries(page);
    for (int32_t i = 0; i < kLockPageRecords; ++i)
        if (entries[i] != 0) return false;
    return true;
}

void FreePage(Handle list, int32_t page) {
    Handle h = PageAt(list, page);
    if (!h) return;
    // Held entries are cleared before the disposal, or HeldPageAt would go on handing out a
    // disposed handle.
    for (RecordLockState::HeldPage& held : gRecordLocks.heldPages)
        if (held.handle == h) held = RecordLockState::HeldPage{};
    TbxDisposeHandle(h);
    TbxDerefAs<Handle>(list)[page] = 0;
}

// The handle of a page of the table's list (0 when the page holds no
// locks), through the page the table used last.
Handle HeldPageAt(int16_t table, Handle list, int32_t page) {
    // The index is unchecked, so callers must have got a list from PageList first. Absent pages
    // are not recorded here, which lets a page allocated later be found on the next call.
    RecordLockState::HeldPage& held = gRecordLocks.heldPages[size_t(table - 1)];
    if (held.list == list && held.page == page && list) return held.handle;
    Handle h = PageAt(list, page);
    if (h) held = RecordLockState::HeldPage{list, page, h};
    return h;
}

// Resizes a page list to n entries: new entries null, pages past n freed.
bool ResizePageList(Handle list, int32_t n) {
    int32_t old = PageCount(list);
    // Pages past n go first, because shrinking the list drops the slots that hold their handles.
    // They stay freed even if the resize then fails.
    for (int32_t k = n; k < old; ++k) FreePage(list, k);
    if (SetHandleSizeNoGrow(list, n * 4) != noErr) return false;
    // PageAt takes a nonzero slot for a page, so added slots must be cleared.
    for (int32_t k = old; k < n; ++k) TbxDerefAs<Handle>(list)[k] = 0;
    return true;
}

// The process's lock count of the table in the running process's contexts.
void AdjustLockCount(int16_t table, int32_t delta) {
    if (TableContext* context = GetTableContext(table)) context->locksHeld += delta;
}

bool HasTransactionImage(int32_t record, int16_t table) {
    ProcessRecord* process = CurrentProcessRecord();
    // The lookup uses the negated record number. A record found this way keeps its lock when
    // unlocking or releasing is asked for.
    return process && process->inTransaction && CachedRecordHandle(-record, table) != 0;
}

ProcessRecord* LiveProcess(int16_t process) {
    if (process < 1 || process > ProcessRecordCount()) return nullptr;
    ProcessRecord* record = ProcessRecordAt(process);
    return record && !record->released ? record : nullptr;
}

void ForgetRememberedPage(int16_t table) {
    if (table >= 1 && size_t(table) <= gRecordLocks.rememberedPages.size())
        gRecordLocks.rememberedPages[size_t(table - 1)] = -1;
}

} // namespace

// Pages are disposed before the list that holds their handles. Afterwards no table has a map, so
// LockRecord fails until BuildLockMaps runs again.
void ResetRecordLocks() {
    for (Handle list : gRecordLocks.pageLists) {
        if (!list) continue;
        for (int32_t k = 0; k < PageCount(list); ++k) FreePage(list, k);
        TbxDisposeHandle(list);
    }
    gRecordLocks = RecordLockState{};
}

// Maps the tables after firstMapped and keeps lists that already exist: with firstMapped 2 and 5
// tables, tables 3 to 5 are visited. If a list cannot be allocated it stays null, and locks on
// that table are refused.
void BuildLockMaps(int16_t firstMapped) {
    int16_t tables = GetTableCount();
    if (firstMapped < 0) firstMapped = 0;
    gRecordLocks.pageLists.resize(size_t(tables), 0);
    gRecordLocks.rememberedPages.resize(size_t(tables), -1);
    gRecordLocks.heldPages.resize(size_t(tables));
    for (int16_t t = int16_t(firstMapped + 1); t <= tables; ++t) {
        Handle& list = gRecordLocks.pageLists[size_t(t - 1)];
        if (list) continue;
        list = NewHandleNoGrow(PagesFor(TableRecordCount(t)) * 4);
        if (list) std::memset(TbxDeref(list), 0, size_t(TbxGetHandleSize(list)));
        gRecordLocks.rememberedPages[size_t(t - 1)] = -1;
    }
}

void GrowLockMap(int16_t table) {
    int32_t count = TableRecordCount(table);
    // Acts just when the count has stepped onto the first record of a new page, such as
    // kLockPageRecords + 1, so it is meant to be called after each single increment.
    if (count <= 0 || count % kLockPageRecords != 1) return;
    if (Handle list = PageList(table)) ResizePageList(list, PagesFor(count));
}

// Returns true when the caller holds the lock afterwards, including when it held the same lock
// before. On false, LastLockingProcess names the holder, or is 0 when the map or memory was the
// obstacle.
bool LockRecord(int16_t table, int32_t record) {
    int16_t owner = CurrentOwnerNumber();
    int16_t value = owner;
    if (record < 0) {
        // Owner 5 asking for -8 puts -5 in the entry of record 7. The extra 1 gives record 0 a
        // negative form too.
        record = -record - 1;
        value = int16_t(-owner);
    }
    // Records numbered within a transaction have no entry in the map and count as locked at once.
    if (record >= kFirstTransactionRecord) return true;
    Handle list = PageList(table);
    if (!list) {
        gRecordLocks.LastLockingProcess = 0;
        return false;
    }
    int32_t page = record / kLockPageRecords;
    int32_t& remembered = gRecordLocks.rememberedPages[size_t(table - 1)];
    // The page last unlocked is freed here, once a lock goes to a different page, so unlocking and
    // locking within one page does not free and allocate it each time.
    if (remembered != -1 && remembered != page) {
        Handle old = PageAt(list, remembered);
        if (old && PageIsEmpty(old)) FreePage(list, remembered);
        remembered = -1;
    }
    // A held page lies inside the list; a map that has not followed the
    // record count yet grows here.
    Handle h = HeldPageAt(table, list, page);
    if (!h && page >= PageCount(list) && !ResizePageList(list, page + 1)) {
        gRecordLocks.LastLockingProcess = 0;
        return false;
    }
    if (!h) {
        h = NewHandleNoGrow(kLockPageRecords * 2);
        if (!h) {
            gRecordLocks.LastLockingProcess = 0;
            return false;
        }
        std::memset(TbxDeref(h), 0, kLockPageRecords * 2);
        TbxDerefAs<Handle>(list)[page] = h;
    }
    int16_t& entry = Entries(h)[record % kLockPageRecords];
    // The sign counts as well: an entry of 5 refuses a request for -5, and the reported process is
    // then the caller's own number.
    if (entry != 0 && entry != value) {
        gRecordLocks.LastLockingProcess = int16_t(std::abs(entry));
        return false;
    }
    // The table's count goes up just on the change from free to locked, so asking twice counts
    // once.
    if (entry == 0) {
        entry = value;
        AdjustLockCount(table, 1);
    }
    return true;
}

// The arguments are in the opposite order to LockRecord. The value must match in sign too, so a
// lock taken with -8 is released with -8.
void UnlockRecord(int32_t record, int16_t table) {
    int16_t value = CurrentOwnerNumber();
    if (record < 0) {
        record = -record - 1;
        value = int16_t(-value);
    }
    if (record > TableRecordCount(table)) return;
    Handle list = PageList(table);
    if (!list) return;
    int32_t page = record / kLockPageRecords;
    Handle h = HeldPageAt(table, list, page);
    if (!h) return;
    int16_t& entry = Entries(h)[record % kLockPageRecords];
    if (entry != value || HasTransactionImage(record, table)) return;
    entry = 0;
    AdjustLockCount(table, -1);
    // The page may now be empty but stays allocated; LockRecord looks at it again later.
    gRecordLocks.rememberedPages[size_t(table - 1)] = page;
}

// Both kinds of lock give the positive owner number. Zero stands for an unlocked record, a number
// out of range or a page that was not allocated.
int16_t GetLockingProcess(int16_t table, int32_t record) {
    if (record < 0 || record > TableRecordCount(table)) return 0;
    Handle h = PageAt(PageList(table), record / kLockPageRecords);
    return h ? int16_t(std::abs(Entries(h)[record % kLockPageRecords])) : 0;
}

// Process 0 counts all locks and ignores own. With entries 3, -3 and 5, process 3 gives 2 when own
// is set and 1 when it is not.
int32_t CountLockedRecords(int16_t table, int16_t process, uint8_t own) {
    if (process < 0 || process > ProcessRecordCount()) return 0;
    if (process > 0 && !LiveProcess(process)) return 0;
    Handle list = PageList(table);
    int32_t count = 0;
    for (int32_t k = 0; k < PageCount(list); ++k) {
        Handle h = PageAt(list, k);
        if (!h) continue;
        const int16_t* entries = Entries(h);
        for (int32_t i = 0; i < kLockPageRecords; ++i) {
            int16_t e = entries[i];
            if (e == 0) continue;
            bool mine = e == process || e == -process;
            if (process == 0 || mine == (own != 0)) ++count;
        }
    }
    return count;
}

void ReleaseProcessLocks(int16_t table, int16_t process) {
    if (table != 0) {
        ReleaseProcessLocksOfTable(table, process);
        return;
    }
    for (int16_t t = 1; t <= int16_t(gRecordLocks.pageLists.size()); ++t) ReleaseProcessLocksOfTable(t, process);
}

void ReleaseProcessLocksOfTable(int16_t table, int16_t process) {
    if (!LiveProcess(process)) return;
    Handle list = PageList(table);
    if (!list) return;
    // The record currently loaded for writing keeps its lock.
    int32_t keep = -1;
    if (TableContext* context = GetTableContext(table))
        if (context->loaded && !context->readOnly) keep = context->recordNumber;
    for (int32_t k = PageCount(list) - 1; k >= 0; --k) {
        Handle h = PageAt(list, k);
        if (!h) continue;
        int16_t* entries = Entries(h);
        for (int32_t i = kLockPageRecords - 1; i >= 0; --i) {
            int32_t record = k * kLockPageRecords + i;
            // Just positive entries match, so locks stored negated survive this release.
            if (entries[i] != process || record == keep || HasTransactionImage(record, table)) continue;
            entries[i] = 0;
            AdjustLockCount(table, -1);
        }
        if (PageIsEmpty(h)) FreePage(list, k);
    }
    // Each page has just been checked for emptiness, so there is none left to remember.
    ForgetRememberedPage(table);
}

// Tells the user why a record cannot be used: the table is read-only, the record is held or still
// exists, or it is gone.
void CheckRecordAvailable(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    uint8_t message[256];
    if (context->tableReadOnly) {
        GetIndexedString(message, kRecordAccessMessages, 2);
        ShowAlert(message);
        return;
    }
    int32_t record = context->recordNumber;
    int16_t holder = GetLockingProcess(table, record);
    int32_t length = 0;
    // The address is looked up just when nobody holds the record and its number is in range. A
    // negative address means there is no stored record.
    bool present = holder != 0 || (record >= 0 && record < TableRecordCount(table) &&
                                   GetRecordAddress(record, table, &length) >= 0);
    if (present) {
        GetIndexedString(message, kRecordAccessMessages, 3);
        ShowRecordLockedAlert(message, holder);
    } else {
        GetIndexedString(message, kRecordAccessMessages, 4);
        ShowAlert(message);
    }
}

void ShowRecordLockedAlert(const uint8_t* message, int16_t process) {
    // The name starts with its length byte, so a 4-character name copies 5 bytes. It stays empty
    // when the process is 0 or no longer live.
    uint8_t name[kProcessNameSize] = {0};
    if (process != 0)
        if (ProcessRecord* holder = LiveProcess(process))
            std::memcpy(name, holder->name, size_t(holder->name[0] < kProcessNameSize ? holder->name[0] + 1 : 1));
    DialogContext* dialog = OpenDialogForm("messdejaoccupe2", nullptr, 1, 5, 0, nullptr, 0);
    if (!dialog) return;
    SetDialogText(dialog, "mess0", message);
    SetDialogText(dialog, "mess3", name);
    uint8_t ending[256];
    uint8_t cancelled = 0;
    while (RunDialogModal(dialog, ending, &cancelled) == 0) {}
    CloseDialogForm(dialog);
}
