// Reading a scan's records several at a time (see ScanReadAhead.h).
#include "engine/db/cache/ScanReadAhead.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RecordIterator.h"
#include "engine/db/Records.h"
#include "engine/db/WriteBack.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int16_t kRecordImageKind = 2;
// One read reaches at most this far past the record asked for (less in a
// small cache area: a sixteenth of it), and looks at most this many records
// past it.
constexpr int32_t kWindowBytes = 32768;
constexpr int32_t kFollowingRecords = 256;
// Records lying elsewhere in the file are not looked for long: the search
// ends when none of the first this many records lies in the window.
constexpr int32_t kFirstFollowing = 32;
// A miss is taken for the next step of a rising scan when it lies above the
// table's last miss and at most this many records past what the last read
// looked at (records in between were cached).
constexpr int32_t kRisingSlack = 64;

struct TableScan {
    int32_t lastMiss = -1;
    // The last record the read at that miss looked at.
    int32_t reach = -1;
};

// A record read ahead: where it lies in the window and what its address
// page says of it.
struct Following {
    int32_t record;
    DataAddress address;
    int32_t stored;
    int32_t offset;
    int32_t count;
};

struct ScanReadAheadState {
    std::vector<TableScan> tables;
    std::vector<uint8_t> window;
    std::vector<Following> following;
};
ScanReadAheadState gScanReadAhead;

// What must stay as it was for bytes read from the file to be entered: no
// other process ran, no write-back ran (it may have had the flush write),
// and no record was entered in the cache but ours.
struct Quiet {
    uint32_t switches = SliceSwitchCount();
    int16_t writeBacks = WriteBackCounter();
    int32_t stores = CacheStoreCounter;
    bool Holds() const {
        return switches == SliceSwitchCount() && writeBacks == WriteBackCounter() && stores == CacheStoreCounter;
    }
};

void SetUseCounter(Handle image, int16_t uses) { std::memcpy(TbxDeref(image), &uses, 2); }

// Collects the records after `record` that the cache lacks and whose sized
// read lies inside the window; the bytes the window must span (at least
// `count`, the record's own).
int32_t CollectFollowing(int32_t record, int16_t table, DataAddress address, int32_t count, int32_t limit,
                         TableScan* scan) {
    std::vector<Following>& following = gScanReadAhead.following;
    following.clear();
    const int16_t segment = SegmentOfAddress(address);
    const int32_t start = OffsetOfAddress(address);
    const int32_t last = std::min(TableRecordCount(table) - 1, record + kFollowingRecords);
    int32_t end = count;
    RecordCacheCursor cursor;
    int32_t r = record + 1;
    for (; r <= last; ++r) {
        if (following.empty() && r - record > kFirstFollowing) break;
        if (PeekCachedRecordAt(&cursor, r, table)) continue;
        DataAddress at = 0;
        int32_t stored = 0;
        // A page not in the cache is read by the record's own load.
        if (!PeekRecordAddress(r, table, &at, &stored)) break;
        if (at <= 0 || SegmentOfAddress(at) != segment || OffsetOfAddress(at) < start) continue;
        int32_t offset = OffsetOfAddress(at) - start;
        // Records mostly lie in the order of their numbers: the first one
        // past the window ends the search.
        if (offset >= limit) break;
        int32_t bytes = SizedRecordReadCount(at, stored);
        if (bytes <= 0 || bytes > limit - offset) continue;
        following.push_back({r, at, stored, offset, bytes});
        end = std::max(end, offset + bytes);
    }
    scan->reach = r - 1;
    return end;
}

// The record and the ones after it from one read; null when this way does
// not apply (the caller then reads the record alone, which also reports
// whatever is wrong with it).
Handle ReadWithFollowing(int32_t record, int16_t table, DataAddress address, int32_t* length, uint8_t* notCached,
                         TableScan* scan) {
    const int32_t count = SizedRecordReadCount(address, *length);
    const int32_t limit = std::min(kWindowBytes, gCache.areaSize / 16);
    if (count <= 0 || count >= limit) return 0;
    const int32_t end = CollectFollowing(record, table, address, count, limit, scan);
    if (gScanReadAhead.following.empty()) return 0;
    std::vector<uint8_t>& window = gScanReadAhead.window;
    if (window.size() < size_t(end)) window.resize(size_t(kWindowBytes));
    Quiet quiet;
    if (ReadAtDataAddress(window.data(), end, address, 0, 1) != noErr) return 0;
    Handle image = CacheAllocate(count, kRecordImageKind);
    if (!image) return 0;
    if (!quiet.Holds()) {
        CacheRelease(image);
        return 0;
    }
    CacheLock(image);
    std::memcpy(TbxDeref(image), window.data(), size_t(count));
    int32_t ownLength = *length;
    image = FinishSizedRecordRead(image, noErr, record, table, address, &ownLength, notCached);
    if (!image) return 0;
    *length = ownLength;
    if (*notCached) return image;
    // The image asked for is handed back after the others: what their
    // allocations release must not be it.
    Handle outerLoad = gWriteBack.loading;
    gWriteBack.loading = image;
    quiet.stores = CacheStoreCounter;
    for (const Following& f : gScanReadAhead.following) {
        if (!quiet.Holds()) break;
        Handle next = CacheAllocate(f.count, kRecordImageKind);
        if (!next) break;
        if (!quiet.Holds()) {
            CacheRelease(next);
            break;
        }
        CacheLock(next);
        std::memcpy(TbxDeref(next), window.data() + f.offset, size_t(f.count));
        int32_t stored = f.stored;
        uint8_t refused = 0;
        next = FinishSizedRecordRead(next, noErr, f.record, table, f.address, &stored, &refused);
        if (!next) continue; // damaged: its own load reads and reports it
        if (refused) {
            CacheRelease(next);
            break;
        }
        SetUseCounter(next, 0);
        quiet.stores = CacheStoreCounter;
    }
    gWriteBack.loading = outerLoad;
    gUtil.LastToolboxError = noErr;
    return image;
}

} // namespace

Handle ReadStoredRecordOfScan(Handle definition, int32_t record, int16_t table, DataAddress address,
                              int32_t* length, uint8_t* notCached) {
    if (table >= 1) {
        std::vector<TableScan>& tables = gScanReadAhead.tables;
        if (tables.size() <= size_t(table)) tables.resize(size_t(table) + 1);
        TableScan& scan = tables[size_t(table)];
        bool rising = scan.lastMiss >= 0 && record > scan.lastMiss &&
                      record <= std::max(scan.lastMiss, scan.reach) + kRisingSlack;
        scan.lastMiss = record;
        scan.reach = record;
        if (rising) {
            if (Handle image = ReadWithFollowing(record, table, address, length, notCached, &scan)) return image;
        }
    }
    return ReadStoredRecord(definition, record, table, address, length, notCached);
}

void ForgetScanReadAhead() { gScanReadAhead.tables.clear(); }
