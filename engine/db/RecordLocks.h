// Record locks: which language process holds each record of each table.
//
// A record is modified by one process at a time. The lock map of a table is
// a list of pages of 512 signed 16-bit entries, entry n mod 512 of page
// n / 512 for record n: 0 free, p > 0 locked by process p, -p read-locked
// by process p (a pushed current record). Process numbers here are owner
// numbers (the record number of the process's ProcessRecord). Pages exist
// only where locks are or were held; an emptied page is freed lazily.
// Records of a running transaction (18000000 and up) are never entered.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

constexpr int32_t kLockPageRecords = 512;

struct RecordLockState {
    // Per table (index t - 1): a handle of page handles, null while a page
    // holds no lock.
    std::vector<Handle> pageLists;
    // Per table: the page whose last lock was removed most recently; -1 none.
    std::vector<int32_t> rememberedPages;
    // Per table: the page the table's locks went to last and its handle, so
    // that a run of locks and unlocks in one page (a scan) finds it without
    // reading the page list; list 0 when none is held. Dropped when the page
    // is freed.
    struct HeldPage {
        Handle list = 0;
        int32_t page = -1;
        Handle handle = 0;
    };
    std::vector<HeldPage> heldPages;
    // The holder met by the last refused LockRecord (0 when a page could not
    // be allocated).
    int16_t LastLockingProcess = 0;
};
extern RecordLockState gRecordLocks;
// Frees every lock page and list (tests, database close).
void ResetRecordLocks();

// Extends the lock maps to the table count, with an empty map for each
// table after firstMapped (0: all).
void BuildLockMaps(int16_t firstMapped);
// After the table's record count reached 512k + 1: the page list follows.
void GrowLockMap(int16_t table);
// A negative record asks for a read lock on -record - 1. True when the
// running process now holds the lock.
bool LockRecord(int16_t table, int32_t record);
// A negative record releases a read lock on -record - 1.
void UnlockRecord(int32_t record, int16_t table);
// The holder of a record's lock (positive for both kinds); 0 none.
int16_t GetLockingProcess(int16_t table, int32_t record);
// All locks (process 0), the locks of the process (own), or those of every
// other process.
int32_t CountLockedRecords(int16_t table, int16_t process, uint8_t own);
// Releases a process's write locks on one table (0: every table).
void ReleaseProcessLocks(int16_t table, int16_t process);
void ReleaseProcessLocksOfTable(int16_t table, int16_t process);
// Tells the user why the current record of the table cannot be modified.
void CheckRecordAvailable(int16_t table);
// The "messdejaoccupe2" alert: the message and the locking process's name.
void ShowRecordLockedAlert(const uint8_t* message, int16_t process);
