// The cache directory of records and index pages, and the transaction trees
// of each process.
#include "engine/db/Transactions.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RecordIterator.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/FlushState.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/cache/BlockData.h"
#include "engine/db/cache/CacheRoom.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Finds cached blocks by number through sparse trees whose levels are cache blocks of 4-byte
// entries, 0 meaning absent. Shared record trees hang from the table descriptors and the shared
// index tree from gCacheDirectory, while a process's transaction trees hang from its table
// contexts and process record. Stores make missing levels on the way down, and removals prune
// emptied ones unless the flush holds them. A transaction entry may also be a deletion mark or a
// file position plus one, left when the block was paged out. Slot pointers lead into level blocks,
// so code walks the tree again after waiting, allocating or releasing.
CacheStatistics gCacheStatistics;
CacheDirectoryState gCacheDirectory;

namespace {
constexpr int16_t kRecordLevelKind = 11;
constexpr int16_t kIndexLevelKind = 12;
constexpr int16_t kTransactionLevelKind = 13;
constexpr int16_t kProcessIndexKind = 14;
constexpr int16_t kReadBackRecordKind = 15;
constexpr int16_t kReadBackPageKind = 16;
constexpr int32_t kRecordLevelEntries = 256;
constexpr int32_t kIndexLevelEntries = 512;
constexpr uint32_t kGuardWaitTicks = 1200;
constexpr int16_t kMaxUses = 10;
constexpr int16_t kUseLimit = 32000;
constexpr int16_t kUseRestart = 100;
constexpr OSErr kBadKeyCount = -10501;
// All bits are set, so this mark is odd like a paged-out position. Code that tells entries apart
// by the low bit has to compare with kDeleted as well.
const Handle kDeleted = Handle(-1);

// Moves on whenever a block of a record tree is released, so that a
// cursor's remembered block is never one that went.
uint32_t gLevelGeneration = 1;

// Only record cursors remember level blocks, so the index trees release their levels with plain
// CacheRelease and leave the generation alone.
void ReleaseLevel(Handle block) {
    ++gLevelGeneration;
    CacheRelease(block);
}

// The levels of the trees, the images and the index pages they point to are
// blocks the directory made or entered itself and holds: they are read
// through their cells (every record saved or loaded and every index page
// looked up walks three levels).
[[gnu::always_inline]] inline Handle EntryAt(Handle block, int32_t i) {
    // Entry i is at byte 4 * i. The index is not checked against the block's size, so callers keep
    // it below the number of entries the level was made with.
    Handle h;
    std::memcpy(&h, HeldBlockData(block) + 4 * i, 4);
    return h;
}
[[gnu::always_inline]] inline void SetEntryAt(Handle block, int32_t i, Handle h) {
    std::memcpy(HeldBlockData(block) + 4 * i, &h, 4);
}

// Block handles are even. An odd entry is a position in the transaction file plus one, so 513
// means "at byte 512" and must not be dereferenced or released.
bool IsImage(Handle h) {
    return h && h != kDeleted && (h & 1) == 0;
}

// Deletion marks and file positions count as content, so a transaction level holding only those is
// not empty.
bool BlockIsEmpty(Handle block) {
    int32_t n = CacheBlockSize(block) / 4;
    for (int32_t i = 0; i < n; ++i)
        if (EntryAt(block, i)) return false;
    return true;
}

// The zeroing is what makes each entry of a new level read as absent. Answers 0 when the
// allocation fails.
Handle NewLevel(int32_t entries, int16_t kind) {
    Handle h = CacheAllocate(entries * 4, kind);
    if (h) std::memset(HeldBlockData(h), 0, size_t(entries) * 4);
    return h;
}

// The first two bytes of an image in a shared record tree are its use counter, and a negative
// value marks a changed record. In a transaction tree the first four bytes hold a file position
// instead, so the counter functions are not for those images.
int16_t CounterOf(Handle image) {
    int16_t v;
    std::memcpy(&v, HeldBlockData(image), 2);
    return v;
}
void SetCounter(Handle image, int16_t v) {
    std::memcpy(HeldBlockData(image), &v, 2);
}

// One step further from 0: 3 becomes 4, -3 becomes -4.
int16_t StepAway(int16_t v, int16_t limit) {
    // A value at or past the limit stays as it is. StoreRecordInCache can take a magnitude of 10
    // to 11, and a lookup then leaves 11 alone. Zero steps up to 1, so a step never turns an
    // unchanged counter negative.
    if (v >= 0) return v < limit ? int16_t(v + 1) : v;
    return v > -limit ? int16_t(v - 1) : v;
}

// The record tree slot of a number: the three levels walked, made when
// `make` (a failed allocation answers null). Null when absent.
Handle* RecordSlot(Handle* root, int32_t n, int16_t kind, bool make, bool* failed) {
    *failed = false;
    // Three levels of 8 bits cover 24-bit numbers. A number outside that range answers null with
    // `failed` still false, so null alone does not mean that memory ran out.
    if (n < 0 || n > 0xFFFFFF) return nullptr;
    // Record 70000 is 0x011170: entry 1 of the root, entry 17 of the second level, entry 112 of
    // the third.
    int32_t i = n >> 16, j = (n >> 8) & 0xFF, k = n & 0xFF;
    if (!*root) {
        if (!make) return nullptr;
        if (!(*root = NewLevel(kRecordLevelEntries, kind))) return *failed = true, nullptr;
    }
    Handle second = EntryAt(*root, i);
    if (!second) {
        if (!make) return nullptr;
        if (!(second = NewLevel(kRecordLevelEntries, kind))) return *failed = true, nullptr;
        // Each new level is linked at once. If a lower one then fails, the empty levels above stay
        // in the tree until FreeEmptyLevels takes them.
        SetEntryAt(*root, i, second);
    }
    Handle third = EntryAt(second, j);
    if (!third) {
        if (!make) return nullptr;
        if (!(third = NewLevel(kRecordLevelEntries, kind))) return *failed = true, nullptr;
        SetEntryAt(second, j, third);
    }
    // The pointer goes straight into the third-level block's data. It is good only while that
    // block stays where it is, which is why callers ask again after anything that may wait,
    // allocate or release.
    return reinterpret_cast<Handle*>(HeldBlockData(third) + 4 * k);
}

// Frees the level blocks above record n that became empty, bottom up,
// unless the flush is walking them (table >= 1 for a shared tree).
void FreeEmptyLevels(Handle* root, int32_t n, int16_t table) {
    if (!*root) return;
    int32_t i = n >> 16, j = (n >> 8) & 0xFF;
    // A save's reserved path stays, empty or not, until its image is in.
    if (table > 0 && table == gCacheDirectory.reservedTable) {
        int32_t reserved = gCacheDirectory.reservedRecord;
        // Record n lies under the same third-level block as the reserved record, so every level
        // above n is part of the reserved path.
        if ((reserved >> 8) == (n >> 8)) return;
        // With 0x012345 reserved, removing 0x014500 shares only the second-level block, so just
        // the third-level block for 0x45 may go. Under a different root entry the normal pruning
        // below applies: the reserved path keeps its own root entry filled, and so the root is
        // never found empty.
        if ((reserved >> 16) == i) {
            // Only the third level under another second-level entry may go.
            Handle second = EntryAt(*root, i);
            Handle third = second ? EntryAt(second, j) : 0;
            if (third && BlockIsEmpty(third) && !IsFlushBitHeld(kFlushRecordLevel2, RecordLevel2Unit(table, i, j))) {
                ReleaseLevel(third);
                SetEntryAt(second, j, 0);
            }
            return;
        }
    }
    Handle second = EntryAt(*root, i);
    if (!second) return;
    Handle third = EntryAt(second, j);
    if (third && BlockIsEmpty(third)) {
        // A held bit means the flush is walking this block. Stopping here also keeps the levels
        // above, since they still lead to it.
        if (table > 0 && IsFlushBitHeld(kFlushRecordLevel2, RecordLevel2Unit(table, i, j))) return;
        ReleaseLevel(third);
        SetEntryAt(second, j, 0);
    }
    // Reached as well when the third level was already gone, so a second-level block left empty by
    // an earlier, interrupted pruning is taken now.
    if (!BlockIsEmpty(second)) return;
    if (table > 0 && IsFlushBitHeld(kFlushRecordLevel1, RecordLevel1Unit(table, i))) return;
    ReleaseLevel(second);
    SetEntryAt(*root, i, 0);
    if (!BlockIsEmpty(*root)) return;
    if (table > 0 && IsFlushBitHeld(kFlushRecordTables, table)) return;
    ReleaseLevel(*root);
    *root = 0;
}

Handle* TableRoot(int16_t table) {
    TableDescriptor* d = GetTableDescriptor(table);
    return d ? &d->recordCacheRoot : nullptr;
}

// The transaction tree holding record n of the running process's context.
Handle* TransactionRoot(int16_t table, int32_t* n) {
    TableContext* context = GetTableContext(table);
    if (!context) return nullptr;
    // Numbers from kFirstTransactionRecord up have a tree of their own and are rebased to start at
    // 0 there. The caller's n is changed in place, so a second call needs the original record
    // number put back first.
    if (*n >= kFirstTransactionRecord) {
        *n -= kFirstTransactionRecord;
        return &context->newRecordTree;
    }
    return &context->existingRecordTree;
}

// Reads `count` bytes at a position of the process's transaction file.
bool ReadTransactionBytes(int16_t file, int32_t position, void* buffer, int32_t count) {
    return SetFileMark(file, fsFromStart, position) == noErr &&
           ReadFileAt(buffer, count, file) == noErr;
}

// Depths 0 and 1 hold level blocks and depth 2 holds the record entries. At the bottom only real
// images are released, because deletion marks and file positions stand for no block. Children go
// before the block that lists them.
void DisposeLevels(Handle block, int depth) {
    int32_t n = CacheBlockSize(block) / 4;
    for (int32_t i = 0; i < n; ++i) {
        Handle h = EntryAt(block, i);
        if (depth < 2 ? h != 0 : IsImage(h)) {
            if (depth < 2)
                DisposeLevels(h, depth + 1);
            else
                CacheRelease(h);
        }
    }
    ReleaseLevel(block);
}
} // namespace

// Moving the generation on makes every cursor fail its next check and walk from the root again.
void ForgetRecordCacheCursors() { ++gLevelGeneration; }

// Releases nothing: the handles in the directory are simply dropped. The record roots in the table
// descriptors are not touched here either. The generation is moved on rather than reset, so an old
// cursor cannot match by chance.
void ResetCacheDirectory() {
    ++gLevelGeneration;
    gCacheDirectory = CacheDirectoryState{};
    gCacheStatistics = CacheStatistics{};
}

// --- Records ---

namespace {
// A lookup counted; a hit moves the image's counter one step away from 0
// (read and written through one look at the block).
Handle CountLookup(Handle* slot) {
    // Counted before the slot is looked at, so a missing tree or a number out of range also counts
    // as a miss.
    ++gCacheStatistics.lookups;
    ++gCacheStatistics.recordLookups;
    if (!slot || !*slot) return 0;
    Handle image = *slot;
    ++gCacheStatistics.hits;
    ++gCacheStatistics.recordHits;
    uint8_t* bytes = HeldBlockData(image);
    int16_t counter;
    std::memcpy(&counter, bytes, 2);
    // The step keeps the sign, so reading a changed record does not lose its changed mark.
    counter = StepAway(counter, kMaxUses);
    std::memcpy(bytes, &counter, 2);
    return image;
}
} // namespace

namespace {
Handle* CursorSlot(RecordCacheCursor* cursor, int32_t record, int16_t table);

// The lookups' own cursor: loads of records one after another (a loop over
// a selection in record order, a sum, a flush re-checking what it writes)
// find 256 records in a row under one third-level block, and go through
// it directly instead of walking the tree from the root for each. It is
// taken only while it is provably the tree's block (the cursor's checks:
// the same table and root, no level block released since, nor the area
// formatted again).
RecordCacheCursor gLookupCursor;

// Asks the processor for the first bytes of an image's block without
// waiting for them: reading the block's header is the first touch of a
// record not read lately, and a scan pays that wait on every record. Only
// the cell is read (a block in the area is where its cell says; a prefetch
// of a stale place costs a fetch and faults nothing).
[[gnu::always_inline]] inline void PrefetchImage(Handle image) {
    if (!IsCacheHandle(image) || !gCache.base) return;
    const uint32_t cell = image & ~kCacheHandleBit;
    const uint32_t size = uint32_t(gCache.areaSize);
    // The cell must be aligned and its four bytes must lie inside the area. The subtraction comes
    // after cell >= size is ruled out, so it cannot wrap.
    if ((cell & 3) || cell >= size || size - cell < 4) return;
    uint32_t data;
    std::memcpy(&data, gCache.base + cell, 4);
    // The cell holds the offset of the block's data, with the header just in front of it. A
    // smaller value would put the header before the start of the area.
    if (data < sizeof(CacheBlockHeader) || data >= size) return;
    const uint8_t* block = gCache.base + data - sizeof(CacheBlockHeader);
    __builtin_prefetch(block);
    __builtin_prefetch(block + 64);
    __builtin_prefetch(block + 128);
}

// Asks for the cell of an image, the first step to its block.
[[gnu::always_inline]] inline void PrefetchCell(Handle image) {
    const uint32_t cell = image & ~kCacheHandleBit;
    // Nothing is read here, only an address is asked for, so the bounds check is enough and the
    // alignment test of PrefetchImage is not needed.
    if (IsCacheHandle(image) && gCache.base && cell < uint32_t(gCache.areaSize)) __builtin_prefetch(gCache.base + cell);
}
} // namespace

Handle LookupCachedRecord(int32_t record, int16_t table) {
    Handle* slot = CursorSlot(&gLookupCursor, record, table);
    // Records are mostly loaded one after another: while this one is read,
    // the next one's image is asked for and the cell of the one after it.
    const int32_t at = record & (kRecordLevelEntries - 1);
    // slot[1] and slot[2] exist only inside the same 256-entry block. Record 254 asks for the
    // image of 255 but for no cell after it, and record 255 asks for neither.
    if (slot && at + 1 < kRecordLevelEntries) PrefetchImage(slot[1]);
    if (slot && at + 2 < kRecordLevelEntries) PrefetchCell(slot[2]);
    return CountLookup(slot);
}

// Walks from the root and touches neither the statistics, the image's use counter nor the lookup
// cursor, so a peek does not make a record look used.
Handle PeekCachedRecord(int32_t record, int16_t table) {
    Handle* root = TableRoot(table);
    bool failed;
    Handle* slot = root ? RecordSlot(root, record, kRecordLevelKind, false, &failed) : nullptr;
    return slot ? *slot : 0;
}

namespace {
// The slot of a record through the cursor: the third-level block it went
// through last is taken again while the record lies under it, the tree is
// the same and no directory block was released since.
Handle* CursorSlot(RecordCacheCursor* cursor, int32_t record, int16_t table) {
    // The range is checked here because the walk below indexes the levels directly, without
    // RecordSlot.
    if (record < 0 || record > 0xFFFFFF) return nullptr;
    Handle* root = TableRoot(table);
    if (!root || !*root) return nullptr;
    // The prefix is the record number without its low byte, so 0x012300 to 0x0123FF share one
    // block. Comparing the root alone would not do, since a released block's handle may come back
    // for another block. The generation covers that case.
    if (cursor->table != table || cursor->root != *root || cursor->prefix != (record >> 8) ||
        cursor->generation != gLevelGeneration || !cursor->third) {
        Handle second = EntryAt(*root, record >> 16);
        Handle third = second ? EntryAt(second, (record >> 8) & 0xFF) : 0;
        // The cursor keeps its old block when the path is absent. When the block exists, the
        // returned slot may still hold 0 for a record that is not cached.
        if (!third) return nullptr;
        *cursor = RecordCacheCursor{table, *root, record >> 8, third, gLevelGeneration};
    }
    return reinterpret_cast<Handle*>(HeldBlockData(cursor->third) + 4 * (record & 0xFF));
}
} // namespace

// The cursor is the caller's, so several scans can each keep their own third-level block instead
// of displacing the one in gLookupCursor.
Handle LookupCachedRecordAt(RecordCacheCursor* cursor, int32_t record, int16_t table) {
    return CountLookup(CursorSlot(cursor, record, table));
}

Handle PeekCachedRecordAt(RecordCacheCursor* cursor, int32_t record, int16_t table) {
    Handle* slot = CursorSlot(cursor, record, table);
    return slot ? *slot : 0;
}

// A miss returns before anything is counted, so a caller that then tries a counting lookup does
// not count the same miss twice.
Handle LookupCachedRecordHitAt(RecordCacheCursor* cursor, int32_t record, int16_t table) {
    Handle* slot = CursorSlot(cursor, record, table);
    if (!slot || !*slot) return 0;
    const int32_t at = record & (kRecordLevelEntries - 1);
    if (at + 1 < kRecordLevelEntries) PrefetchImage(slot[1]);
    if (at + 2 < kRecordLevelEntries) PrefetchCell(slot[2]);
    return CountLookup(slot);
}

// On success the directory holds the image. On failure the image has not been touched and remains
// the caller's.
bool StoreRecordInCache(int32_t record, int16_t table, Handle image) {
    Handle* root = TableRoot(table);
    if (!root) return false;
    // Another process changing a record directory is waited for, but not for
    // ever.
    uint32_t start = TbxTickCount();
    // A guard for the same table is not waited for. The unsigned difference stays right when the
    // tick count wraps, and once the wait has run out the store goes ahead in spite of the other
    // guard.
    while (gCacheDirectory.recordGuard != 0 && gCacheDirectory.recordGuard != table &&
           TbxTickCount() - start < kGuardWaitTicks)
        YieldProcess();
    // The earlier guard is put back on both ways out, so a store made within another guarded step
    // does not end that step's guard.
    int16_t savedGuard = gCacheDirectory.recordGuard;
    gCacheDirectory.recordGuard = table;
    // Other processes may have run during the wait, so the root is fetched afresh.
    root = TableRoot(table);
    bool failed;
    Handle* slot = RecordSlot(root, record, kRecordLevelKind, true, &failed);
    if (!slot) {
        gCacheDirectory.recordGuard = savedGuard;
        return false;
    }
    Handle old = *slot;
    // A record's first image starts at 1, or at -1 if it comes in marked as changed.
    int16_t counter = CounterOf(image) < 0 ? -1 : 1;
    if (old && old != image) {
        // The wait comes before the old counter is read, since the flush may go on working with
        // the old image until then.
        WaitWhileFlushWrites(old);
        int16_t previous = CounterOf(old);
        int16_t magnitude = int16_t(std::abs(previous) + 1);
        // The new image inherits the use count plus one, and is changed if either image was. An
        // old counter of -3 with an unchanged new image gives -4, and an old 2 with a changed
        // image gives -3. An unsaved change therefore survives being replaced.
        counter = previous < 0 || CounterOf(image) < 0 ? int16_t(-magnitude) : magnitude;
        SetCounter(image, counter);
        ReplaceCacheBlock(old, image);
        // The earlier slot pointer is not used past the wait and the exchange of blocks. The path
        // is walked again, without making levels.
        slot = RecordSlot(TableRoot(table), record, kRecordLevelKind, false, &failed);
    } else {
        // Storing the image that is already in the slot also comes here, and its count starts over
        // at 1 or -1.
        SetCounter(image, counter);
    }
    *slot = image;
    // Tells the flush that there is a changed block to write.
    if (counter < 0) gFlush.changedBlocks = 1;
    gCacheDirectory.recordGuard = savedGuard;
    // The reserved path now holds its image, so the reservation ends without any pruning.
    if (gCacheDirectory.reservedTable == table && gCacheDirectory.reservedRecord == record) {
        gCacheDirectory.reservedTable = 0;
        gCacheDirectory.reservedRecord = -1;
    }
    ++CacheStoreCounter;
    return true;
}

void RemoveCachedRecord(int32_t record, int16_t table) {
    Handle* root = TableRoot(table);
    bool failed;
    Handle* slot = root ? RecordSlot(root, record, kRecordLevelKind, false, &failed) : nullptr;
    if (!slot || !*slot) return;
    Handle image = *slot;
    // Other processes may run during this wait and store another image or remove this one. The
    // slot is therefore walked again, and nothing is done unless it still holds the same image.
    WaitWhileFlushWrites(image);
    slot = RecordSlot(TableRoot(table), record, kRecordLevelKind, false, &failed);
    if (!slot || *slot != image) return;
    *slot = 0;
    // The slot is emptied before the release so that no lookup can find a released image, and so
    // that FreeEmptyLevels sees the entry as gone.
    CacheRelease(image);
    gFlush.changedBlocks = 1;
    FreeEmptyLevels(TableRoot(table), record, table);
}

// Makes the three levels for a record in advance, so that the later StoreRecordInCache does not
// have to allocate them. The levels stay until the image is stored or the reservation is ended.
bool ReserveRecordCacheEntry(int32_t record, int16_t table) {
    // There is one reservation at a time, so an earlier one is ended first and its unused path
    // pruned.
    EndRecordCacheReservation();
    Handle* root = TableRoot(table);
    bool failed = false;
    if (root) {
        int16_t savedGuard = gCacheDirectory.recordGuard;
        gCacheDirectory.recordGuard = table;
        RecordSlot(root, record, kRecordLevelKind, true, &failed);
        gCacheDirectory.recordGuard = savedGuard;
    }
    // No reservation is set at this point, so FreeEmptyLevels does not spare the half-made path.
    if (!root || failed) {
        // What was made of the path goes again.
        if (root) FreeEmptyLevels(root, record, table);
        gUtil.LastToolboxError = memFullErr;
        return false;
    }
    gCacheDirectory.reservedTable = table;
    gCacheDirectory.reservedRecord = record;
    gUtil.LastToolboxError = noErr;
    return true;
}

void EndRecordCacheReservation() {
    int16_t table = gCacheDirectory.reservedTable;
    int32_t record = gCacheDirectory.reservedRecord;
    // Cleared before the pruning below, because FreeEmptyLevels would otherwise protect this very
    // path.
    gCacheDirectory.reservedTable = 0;
    gCacheDirectory.reservedRecord = -1;
    if (table <= 0) return;
    Handle* root = TableRoot(table);
    if (!root) return;
    bool failed;
    Handle* slot = RecordSlot(root, record, kRecordLevelKind, false, &failed);
    // A record that has an image keeps its levels. A null slot means the path is incomplete, and
    // whatever empty part is left of it goes.
    if (!slot || !*slot) FreeEmptyLevels(root, record, table);
}

// The sign of `record` picks the mode: a negative number asks for the entry as it stands, with no
// reading back from the file. Looking up -70000 may thus answer an odd position for record 70000.
// An answer of 0 means the transaction has no entry, or that reading it back failed.
Handle CachedRecordHandle(int32_t record, int16_t table) {
    bool readBack = record >= 0;
    int32_t n = readBack ? record : -record;
    Handle* root = TransactionRoot(table, &n);
    bool failed;
    Handle* slot = root ? RecordSlot(root, n, kTransactionLevelKind, false, &failed) : nullptr;
    if (!slot || !*slot) return 0;
    Handle entry = *slot;
    // The deletion mark is returned as it is, so callers have to compare with it before they
    // dereference the answer.
    if (entry == kDeleted || !(entry & 1) || !readBack) return entry;
    // Written out when memory ran short: read it back from the transaction file.
    int32_t position = int32_t(entry - 1);
    int16_t file = OpenTransactionFile();
    int32_t length = 0;
    // The block is stored as a 4-byte length and then its bytes. A length under 4 is refused
    // because the first four bytes of the image are about to take the file position.
    if (!file || !ReadTransactionBytes(file, position, &length, 4) || length < 4) return 0;
    Handle image = CacheAllocate(length, kReadBackRecordKind);
    if (!image) return 0;
    if (!ReadTransactionBytes(file, position + 4, TbxDeref(image), length)) {
        CacheRelease(image);
        return 0;
    }
    // The image remembers its place in the file, so that PageOutTransactionRecords can write over
    // it again instead of growing the file.
    std::memcpy(TbxDeref(image), &position, 4);
    // TransactionRoot rebased n, so it starts again from the record number, and the slot is walked
    // again after the allocation and the file reads.
    n = record;
    root = TransactionRoot(table, &n);
    slot = RecordSlot(root, n, kTransactionLevelKind, false, &failed);
    if (slot) *slot = image;
    return image;
}

namespace {
// Writes a block as its 32-bit length followed by its bytes.
bool WriteTransactionBlock(int16_t file, int32_t position, Handle block, int32_t length) {
    return SetFileMark(file, fsFromStart, position) == noErr && WriteFileAt(&length, 4, file) == noErr &&
           WriteFileAt(TbxDeref(block), length, file) == noErr;
}
} // namespace

// Writes images of a transaction to its file, releases them and answers the bytes freed. The
// process need not be the running one, so its contexts are reached through the record passed in.
// `keep` may be null, and an image it answers true for stays in memory.
int32_t PageOutTransactionRecords(ProcessRecord* process, int16_t table, bool (*keep)(Handle image), int32_t wanted) {
    if (!process || !process->inTransaction || !process->tableContexts || table < 1 || table > kTableContextSlots)
        return 0;
    TableContext* context = process->tableContexts[table - 1];
    if (!context) return 0;
    int32_t freed = 0;
    for (Handle* root : {&context->existingRecordTree, &context->newRecordTree}) {
        for (int32_t i = 0; *root && i < kRecordLevelEntries; ++i) {
            Handle second = EntryAt(*root, i);
            for (int32_t j = 0; second && j < kRecordLevelEntries; ++j) {
                Handle third = EntryAt(second, j);
                for (int32_t k = 0; third && k < kRecordLevelEntries; ++k) {
                    Handle image = EntryAt(third, k);
                    if (!IsImage(image) || (keep && keep(image))) continue;
                    // Tested before each further image, so the total may pass `wanted` by part of
                    // one image: with 1000 wanted and images of 600 bytes, two are written and
                    // 1200 is the answer.
                    if (freed >= wanted) return freed;
                    int16_t file = OpenTransactionFileOf(process);
                    if (!file) return freed;
                    int32_t length = CacheBlockSize(image), previous = 0, room = 0;
                    // The first four bytes hold the position of an earlier copy, or 0 if there is
                    // none. Writing in place also rewrites the stored length, so a place of 300
                    // bytes that takes a 200-byte image offers only 200 the next time.
                    std::memcpy(&previous, TbxDeref(image), 4);
                    // A block that still fits goes over its old place.
                    bool inPlace = previous > 0 && ReadTransactionBytes(file, previous, &room, 4) && room >= length;
                    int32_t position = inPlace ? previous : process->transactionFileEnd;
                    // A failed write keeps the image and its entry.
                    if (!WriteTransactionBlock(file, position, image, length)) continue;
                    // The end moves past the length and the data and is rounded up to even:
                    // position 100 with 33 bytes gives 138. Positions have to be even so that
                    // position + 1 is odd and cannot be taken for a handle.
                    if (!inPlace) process->transactionFileEnd = (position + length + 4 + 1) & ~1;
                    // The entry is switched to the file position before the image is released, so
                    // the tree never leads to a released block.
                    SetEntryAt(third, k, Handle(position + 1));
                    CacheRelease(image);
                    freed += length;
                }
            }
        }
    }
    return freed;
}

// Puts an image or kDeleted into the running process's transaction tree and releases the image it
// replaces. When it answers false, the new image has not been touched.
bool EnterRecordInCache(int32_t record, int16_t table, Handle image) {
    int32_t n = record;
    Handle* root = TransactionRoot(table, &n);
    bool failed;
    Handle* slot = root ? RecordSlot(root, n, kTransactionLevelKind, true, &failed) : nullptr;
    if (!slot) return false;
    Handle old = *slot;
    if (old == image) return true;
    // The old entry's place in the file passes to the new image, taken from the old image's first
    // bytes or from a paged-out entry. After a deletion mark or an empty slot it is 0, meaning no
    // place yet.
    int32_t position = 0;
    if (IsImage(old)) {
        std::memcpy(&position, TbxDeref(old), 4);
        CacheRelease(old);
    } else if (old && old != kDeleted) {
        position = int32_t(old - 1);
    }
    if (IsImage(image)) std::memcpy(TbxDeref(image), &position, 4);
    // Making levels and releasing the old image came in between, so number, root and slot are all
    // taken anew.
    n = record;
    root = TransactionRoot(table, &n);
    slot = RecordSlot(root, n, kTransactionLevelKind, false, &failed);
    *slot = image;
    return true;
}

void ForEachCachedRecord(int16_t table, void (*visit)(int32_t record, Handle image, void* context),
                         void* context) {
    Handle* root = TableRoot(table);
    if (!root || !*root) return;
    // The pairs are gathered first, in rising record order, so a visitor may remove the record it
    // is given. Removing a record still to come would leave its released handle in the list.
    std::vector<std::pair<int32_t, Handle>> records;
    for (int32_t i = 0; i < kRecordLevelEntries; ++i) {
        Handle second = EntryAt(*root, i);
        for (int32_t j = 0; second && j < kRecordLevelEntries; ++j) {
            Handle third = EntryAt(second, j);
            for (int32_t k = 0; third && k < kRecordLevelEntries; ++k)
                if (Handle image = EntryAt(third, k))
                    records.push_back({(i << 16) | (j << 8) | k, image});
        }
    }
    for (auto& [record, image] : records)
        visit(record, image, context);
}

// Accepts a null or empty root. It looks at no flush bits and waits for no write, unlike
// RemoveCachedRecord.
void DisposeRecordTree(Handle* root) {
    if (!root || !*root) return;
    DisposeLevels(*root, 0);
    *root = 0;
}

// --- Index pages ---

void CountIndexPageUse(Handle page) {
    uint8_t* counter = HeldBlockData(page) + kIndexPageUseCounter;
    int16_t uses;
    std::memcpy(&uses, counter, 2);
    // At 32000 the count drops back to 100, so it never overflows into negative values and a much
    // used page still stands above a new one.
    uses = uses >= kUseLimit ? kUseRestart : int16_t(uses + 1);
    std::memcpy(counter, &uses, 2);
}

namespace {
// The index's slot for a page in a table of per-index roots (made when
// `make`).
Handle* IndexSlot(Handle* roots, int16_t* rootCount, int16_t index, int32_t page, int16_t kind,
                  bool make, bool* failed) {
    *failed = false;
    // Indexes count from 1 and pages from 0. A refusal here leaves `failed` false, as in
    // RecordSlot.
    if (index < 1 || page < 0 || page > kMaxIndexPage) return nullptr;
    if (index > *rootCount) {
        if (!make) return nullptr;
        if (!*roots) {
            *roots = NewLevel(index, kind);
            if (!*roots) return *failed = true, nullptr;
        } else {
            int32_t old = CacheBlockSize(*roots);
            // The list of roots grows to fit the highest index entered. Going from 3 roots to 5
            // takes it from 12 to 20 bytes, and bytes 12 to 19 are cleared below so that the new
            // roots read as absent.
            CacheResizeKeep(*roots, index * 4);
            // The size is checked as well as the error, so rootCount only rises when the block
            // really has room for that many entries.
            if (gUtil.LastToolboxError != noErr || CacheBlockSize(*roots) < index * 4)
                return *failed = true, nullptr;
            std::memset(TbxDeref(*roots) + old, 0, size_t(index * 4 - old));
        }
        *rootCount = index;
    }
    Handle root = EntryAt(*roots, index - 1);
    if (!root) {
        if (!make) return nullptr;
        if (!(root = NewLevel(kIndexLevelEntries, kind))) return *failed = true, nullptr;
        SetEntryAt(*roots, index - 1, root);
    }
    Handle second = EntryAt(root, page >> 9);
    if (!second) {
        if (!make) return nullptr;
        if (!(second = NewLevel(kIndexLevelEntries, kind))) return *failed = true, nullptr;
        SetEntryAt(root, page >> 9, second);
    }
    // Each level takes 9 bits of the page number: page 1000 is entry 1 of the root and entry 488
    // of the second level. The pointer goes into the block's data and is as short-lived as that of
    // RecordSlot.
    return reinterpret_cast<Handle*>(HeldBlockData(second) + 4 * (page & 0x1FF));
}

// Flush bits are consulted only for the shared tree, which is what `shared` says. The list of
// roots itself stays, even with all its entries empty.
void FreeEmptyIndexLevels(Handle roots, int16_t index, int32_t page, bool shared) {
    Handle root = EntryAt(roots, index - 1);
    if (!root) return;
    Handle second = EntryAt(root, page >> 9);
    if (second && BlockIsEmpty(second)) {
        if (shared && IsFlushBitHeld(kFlushIndexDirectories, index)) return;
        CacheRelease(second);
        SetEntryAt(root, page >> 9, 0);
    }
    if (!BlockIsEmpty(root)) return;
    if (shared && IsFlushBitHeld(kFlushIndexes, index)) return;
    CacheRelease(root);
    SetEntryAt(roots, index - 1, 0);
}

bool PageIsBeingWritten(Handle page) {
    return gFlush.blockBeingWritten == page;
}
} // namespace

// With countUse 0 neither the statistics nor the page's use counter move, so the call serves as a
// peek.
Handle LookupCachedIndexPage(int32_t page, int16_t index, uint8_t countUse) {
    if (countUse) {
        ++gCacheStatistics.lookups;
        ++gCacheStatistics.indexPageLookups;
    }
    bool failed;
    Handle* slot = IndexSlot(&gCacheDirectory.indexRoots, &gCacheDirectory.indexRootCount, index,
                             page, kIndexLevelKind, false, &failed);
    if (!slot || !*slot) return 0;
    Handle found = *slot;
    if (countUse) {
        ++gCacheStatistics.hits;
        ++gCacheStatistics.indexPageHits;
        CountIndexPageUse(found);
    }
    return found;
}

bool EnterIndexPageInCache(int32_t page, int16_t index, Handle pageHandle) {
    int16_t savedGuard = gCacheDirectory.indexGuard;
    gCacheDirectory.indexGuard = index;
    bool firstUse = !gCacheDirectory.indexRoots;
    // The first page entered also creates the list of roots. The directory's flush bit is held
    // just for that step and given back whether or not it worked.
    if (firstUse) HoldFlushBit(kFlushDirectory, 2);
    bool failed;
    Handle* slot = IndexSlot(&gCacheDirectory.indexRoots, &gCacheDirectory.indexRootCount, index,
                             page, kIndexLevelKind, true, &failed);
    if (firstUse) ReleaseFlushBit(kFlushDirectory, 2);
    bool entered = slot != nullptr;
    if (entered) {
        // What the slot held before is overwritten, not released.
        CountIndexPageUse(pageHandle);
        *slot = pageHandle;
        if (HeldBlockData(pageHandle)[kIndexPageModified]) gFlush.changedBlocks = 1;
    } else if (gUtil.LastToolboxError == noErr) {
        // An index or page out of range fails without a Toolbox error, so one is set here and a
        // failed entry does not leave noErr behind.
        gUtil.LastToolboxError = memFullErr;
    }
    gCacheDirectory.indexGuard = savedGuard;
    return entered;
}

void RemoveCachedIndexPage(int32_t page, int16_t index) {
    bool failed;
    Handle* slot = IndexSlot(&gCacheDirectory.indexRoots, &gCacheDirectory.indexRootCount, index,
                             page, kIndexLevelKind, false, &failed);
    // A page the flush is writing at this moment stays in the cache, and the caller is not told
    // so.
    if (!slot || !*slot || PageIsBeingWritten(*slot)) return;
    Handle found = *slot;
    *slot = 0;
    CacheRelease(found);
    gFlush.changedBlocks = 1;
    FreeEmptyIndexLevels(gCacheDirectory.indexRoots, index, page, true);
}

namespace {
Handle* ProcessIndexSlot(int16_t index, int32_t page, bool make, bool* failed) {
    ProcessRecord* r = CurrentProcessRecord();
    if (!r) return *failed = false, nullptr;
    return IndexSlot(&r->indexPageTables, &r->indexPageCount, index, page, kProcessIndexKind, make,
                     failed);
}
} // namespace

// Takes either a page handle or an odd file position plus one. The slot's former entry is
// overwritten without being released.
bool NoteTransactionIndexPage(int32_t page, int16_t index, Handle pageOrPosition) {
    bool failed;
    Handle* slot = ProcessIndexSlot(index, page, true, &failed);
    if (!slot) return false;
    *slot = pageOrPosition;
    return true;
}

// A negative index asks for the entry as it stands, without reading back, in the way a negative
// record does in CachedRecordHandle.
Handle ReadIndexPageFromTransaction(int32_t page, int16_t index) {
    bool readBack = index > 0;
    int16_t number = readBack ? index : int16_t(-index);
    bool failed;
    Handle* slot = ProcessIndexSlot(number, page, false, &failed);
    if (!slot || !*slot) return 0;
    Handle entry = *slot;
    if (!(entry & 1) || !readBack) return entry;
    int32_t position = int32_t(entry - 1);
    int16_t file = OpenTransactionFile();
    uint16_t used = 0;
    if (!file || !ReadTransactionBytes(file, position, &used, 2)) return 0;
    // Gives a multiple of 512 that is at least used + 1050: a used length of 1000 makes 2561, cut
    // to 2560. The length is unsigned, so values above 32767 stay positive.
    int32_t size = (int32_t(used) + 1561) & ~511;
    Handle block = CacheAllocate(size, kReadBackPageKind);
    if (!block) return 0;
    std::memset(TbxDeref(block), 0, size_t(size));
    int16_t count = 0;
    OSErr failure = noErr;
    // This mirrors what PageOutTransactionIndexPages writes: the used length, then used + 6 bytes
    // from the key count on, then the offsets.
    bool ok = ReadTransactionBytes(file, position + 2, TbxDeref(block) + kIndexPageKeyCount,
                                   int32_t(used) + 6);
    if (ok) {
        std::memcpy(&count, TbxDeref(block) + kIndexPageKeyCount, 2);
        // A page holds at most the index's own number of keys (and the
        // offset table at most 256).
        const IndexDescriptor* d = GetIndexDescriptor(number);
        int32_t most = d ? 2 * d->halfMaxKeys : 256;
        if (most <= 0 || most > 256) most = 256;
        // The count sets how many bytes the next read puts into the block, so it is checked before
        // use. With halfMaxKeys at 50 the limit is 100 keys, and it never exceeds 256, or 1024
        // bytes of offsets.
        if (count < 0 || count > most) {
            failure = kBadKeyCount;
            ok = false;
        }
    }
    // The offsets follow the keys directly in the file, so the read goes on from the current mark.
    if (ok) ok = ReadFileAt(TbxDeref(block) + kIndexPageOffsets, 4 * count, file) == noErr;
    if (!ok) {
        CacheRelease(block);
        if (failure != noErr) gUtil.LastToolboxError = failure;
        return 0;
    }
    // These fields describe the copy in memory, so they start afresh. With the position noted and
    // the modified flag clear, the page can later be dropped without writing, unless
    // kIndexPageMustWrite is set.
    int16_t zero = 0;
    std::memcpy(TbxDeref(block) + kIndexPageUseCounter, &zero, 2);
    std::memcpy(TbxDeref(block) + kIndexPageAddress, &position, 4);
    std::memcpy(TbxDeref(block) + kIndexPagePinCount, &zero, 2);
    TbxDeref(block)[kIndexPageModified] = 0;
    std::memcpy(TbxDeref(block) + kIndexPageUsedLength, &used, 2);
    slot = ProcessIndexSlot(number, page, false, &failed);
    if (slot) *slot = block;
    return block;
}

void RemoveProcessIndexPage(int32_t page, int16_t index) {
    bool failed;
    Handle* slot = ProcessIndexSlot(index, page, false, &failed);
    if (!slot || !*slot) return;
    Handle entry = *slot;
    *slot = 0;
    // An odd entry stands for no block, so there is only the slot to clear.
    if (!(entry & 1)) CacheRelease(entry);
    FreeEmptyIndexLevels(CurrentProcessRecord()->indexPageTables, index, page, false);
}

// Answers 0 for an index that has no tree yet, and -1 when there is no process, the index is below
// 1 or every page is taken.
int32_t FirstFreeTransactionIndexPage(int16_t index) {
    ProcessRecord* r = CurrentProcessRecord();
    if (!r || index < 1) return -1;
    Handle root = r->indexPageTables && index <= r->indexPageCount ? EntryAt(r->indexPageTables, index - 1) : 0;
    if (!root) return 0;
    for (int32_t i = 0; i < kIndexLevelEntries; ++i) {
        Handle second = EntryAt(root, i);
        // A missing block means all its 512 pages are free, so its first one is the answer: 512
        // when only the first block exists and is full.
        if (!second) return i * kIndexLevelEntries;
        for (int32_t j = 0; j < kIndexLevelEntries; ++j) {
            Handle entry = EntryAt(second, j);
            // A page marked deleted counts as free, and its number is given out again.
            if (!entry || entry == kDeleted) return i * kIndexLevelEntries + j;
        }
    }
    return -1;
}

// Releases the running process's page images and levels. Entries that are deletion marks or file
// positions have no block to release.
void ReleaseProcessIndexPages() {
    ProcessRecord* r = CurrentProcessRecord();
    if (!r || !r->indexPageTables) return;
    Handle roots = r->indexPageTables;
    for (int16_t index = 1; index <= r->indexPageCount; ++index) {
        Handle root = EntryAt(roots, index - 1);
        if (!root) continue;
        for (int32_t i = 0; i < kIndexLevelEntries; ++i) {
            Handle second = EntryAt(root, i);
            if (!second) continue;
            for (int32_t j = 0; j < kIndexLevelEntries; ++j) {
                Handle page = EntryAt(second, j);
                if (page && page != kDeleted && !(page & 1)) CacheRelease(page);
            }
            CacheRelease(second);
        }
        CacheRelease(root);
    }
    CacheRelease(roots);
    r = CurrentProcessRecord();
    // Root handle and count are cleared together, since IndexSlot trusts the count to tell which
    // roots exist.
    r->indexPageTables = 0;
    r->indexPageCount = 0;
}

// Moves the unpinned, unmodified index pages of a transaction out of memory and answers the bytes
// freed. There is no wanted amount, so it goes through all indexes unless the file cannot be
// opened.
int32_t PageOutTransactionIndexPages(ProcessRecord* r) {
    if (!r || !r->inTransaction || !r->indexPageTables) return 0;
    int32_t freed = 0;
    for (int16_t index = 1; index <= r->indexPageCount; ++index) {
        Handle root = EntryAt(r->indexPageTables, index - 1);
        for (int32_t i = 0; root && i < kIndexLevelEntries; ++i) {
            Handle second = EntryAt(root, i);
            for (int32_t j = 0; second && j < kIndexLevelEntries; ++j) {
                Handle page = EntryAt(second, j);
                if (!IsImage(page)) continue;
                uint8_t* bytes = TbxDeref(page);
                int16_t pins = 0, count = 0;
                uint16_t used = 0;
                int32_t position = 0;
                std::memcpy(&pins, bytes + kIndexPagePinCount, 2);
                if (pins > 0 || bytes[kIndexPageModified]) continue; // in use
                std::memcpy(&used, bytes + kIndexPageUsedLength, 2);
                std::memcpy(&count, bytes + kIndexPageKeyCount, 2);
                std::memcpy(&position, bytes + kIndexPageAddress, 4);
                // A page that need not be written and already has a place in the file is only
                // dropped, and its entry takes the old position again. Other pages are appended,
                // never put over an earlier copy.
                if (bytes[kIndexPageMustWrite] || position <= 0) {
                    // Changed: its head and keys, then its key offsets, at
                    // the file's end.
                    int16_t file = OpenTransactionFileOf(r);
                    if (!file) return freed;
                    position = r->transactionFileEnd;
                    // The head is the 2-byte used length plus the used + 6 bytes that
                    // ReadIndexPageFromTransaction expects after it.
                    int32_t head = int32_t(used) + 8, offsets = 4 * count;
                    // Opening the file may have moved the block, so its address is taken again, as
                    // it is once more between the two writes.
                    bytes = TbxDeref(page);
                    if (SetFileMark(file, fsFromStart, position) != noErr ||
                        WriteFileAt(bytes + kIndexPageUsedLength, head, file) != noErr ||
                        WriteFileAt(TbxDeref(page) + kIndexPageOffsets, offsets, file) != noErr)
                        continue; // kept in memory
                    // Rounded up to even for the same reason as with records: position 1000, used
                    // 301 and 10 keys give 1349, so the end becomes 1350. It moves only after both
                    // writes succeed, so the next page goes over a partial one.
                    r->transactionFileEnd = (position + head + offsets + 1) & ~1;
                }
                freed += CacheBlockSize(page);
                SetEntryAt(second, j, Handle(position + 1));
                CacheRelease(page);
            }
        }
    }
    return freed;
}

void ForEachCachedIndexPage(int16_t index,
                            void (*visit)(int32_t page, Handle pageHandle, void* context),
                            void* context) {
    // A root count of 0 is caught here too, so the walk never starts from a list that was not
    // made.
    if (index < 1 || index > gCacheDirectory.indexRootCount) return;
    // The pages first, then the visits: a visitor may remove pages.
    std::vector<std::pair<int32_t, Handle>> pages;
    Handle root = EntryAt(gCacheDirectory.indexRoots, index - 1);
    for (int32_t i = 0; root && i < kIndexLevelEntries; ++i) {
        Handle second = EntryAt(root, i);
        for (int32_t j = 0; second && j < kIndexLevelEntries; ++j)
            if (Handle page = EntryAt(second, j))
                pages.push_back({i * kIndexLevelEntries + j, page});
    }
    for (auto& [page, handle] : pages)
        visit(page, handle, context);
}

// Entries of the shared tree are page handles, so all that are not 0 are released without an
// odd-value test. Flush bits and a write in progress are not looked at.
void ReleaseIndexPageDirectory() {
    Handle roots = gCacheDirectory.indexRoots;
    for (int16_t index = 1; roots && index <= gCacheDirectory.indexRootCount; ++index) {
        Handle root = EntryAt(roots, index - 1);
        if (!root) continue;
        for (int32_t i = 0; i < kIndexLevelEntries; ++i) {
            Handle second = EntryAt(root, i);
            if (!second) continue;
            for (int32_t j = 0; j < kIndexLevelEntries; ++j)
                if (Handle page = EntryAt(second, j)) CacheRelease(page);
            CacheRelease(second);
        }
        CacheRelease(root);
    }
    if (roots) CacheRelease(roots);
    gCacheDirectory.indexRoots = 0;
    gCacheDirectory.indexRootCount = 0;
}
