// The record and index page address tables: two levels of addresses stored
// in the data file, whole pages cached, and single entries read and written
// straight against the file when cache memory is short.
#include "engine/db/AddressTables.h"

#include "engine/db/Cache.h"
#include "engine/db/cache/CacheRoom.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/FlushState.h"
#include "engine/db/LogFile.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/WriteBack.h"
#include "engine/db/cache/BlockData.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/util/UtilState.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"
#include "platform/toolbox/Swaps.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Turns record numbers and index page numbers into data file addresses, and stores new ones. A
// page list gives the address of each address page, and that page holds pairs of address and
// length. A lookup takes the pair from a loaded page, else loads the page, else reads the pair
// from the file. A store makes two attempts, with a write-back between them; the second may write
// straight to the file. A loaded page carries one extra long, zero after reading and set to the
// page's own file address once an entry changes. The last part extends the table directory and
// stamps its header.
uint8_t BadAddressFlag = 0;
uint8_t StoredSlotHeldZero = 0;

namespace {
constexpr int16_t kRecordPageKind = 5;
constexpr int16_t kIndexPageKind = 6;
constexpr int16_t kPageListKind = 12;
constexpr int16_t kLookupContext = 20;
constexpr int16_t kStoreContext = 21;
constexpr int16_t kFullContext = 11;
constexpr OSErr kRecordOutOfRange = -10503;
constexpr OSErr kIndexPageOutOfRange = -10504;
constexpr OSErr kIndexPageTooHigh = -9997;
constexpr OSErr kDataFileFull = -9999;
// A shortage of cache memory, inside this file only.
constexpr OSErr kShortage = memFullErr;

// Both store functions ask this first and return noErr without storing while the current process
// is in a transaction.
bool InTransaction() {
    ProcessRecord* r = CurrentProcessRecord();
    return r && r->inTransaction;
}

// The tables and address pages read and written here are blocks the table's
// descriptor holds: they are read through their cells (a record saved sets
// its address with several of these).
int32_t LongAt(Handle h, int32_t offset) {
    // `offset` counts bytes, whereas HandleAt and SetHandleAt take an entry index and multiply it
    // by 4. memcpy lets the long lie at an unaligned position.
    int32_t v;
    std::memcpy(&v, HeldBlockData(h) + offset, 4);
    return v;
}
void SetLongAt(Handle h, int32_t offset, int32_t v) {
    std::memcpy(HeldBlockData(h) + offset, &v, 4);
}
Handle HandleAt(Handle h, int32_t index) {
    // Block handles are kept as 32-bit longs in the loaded-page tables, so a table entry of 0
    // means that the page is not loaded.
    return Handle(LongAt(h, 4 * index));
}
void SetHandleAt(Handle h, int32_t index, Handle v) {
    SetLongAt(h, 4 * index, int32_t(v));
}

// A cleared cache block, or 0 (LastToolboxError set).
Handle NewClearedBlock(int32_t size, int16_t kind) {
    Handle h = CacheAllocate(size, kind);
    if (h) std::memset(TbxDeref(h), 0, size_t(size));
    return h;
}

// Grows a table of longs to `count` entries, new entries cleared.
bool GrowTable(Handle table, int32_t count) {
    int32_t old = CacheBlockSize(table);
    // A table is not shrunk here: a block that is already long enough stays as it is, so `count`
    // may be smaller than the present size.
    if (old >= count * 4) return true;
    CacheResize(table, count * 4);
    // Both the error and the resulting size are checked, since the callers index up to `count` as
    // soon as this returns true. On failure the old entries stay in use.
    if (gUtil.LastToolboxError != noErr || CacheBlockSize(table) < count * 4) return false;
    std::memset(TbxDeref(table) + old, 0, size_t(count * 4 - old));
    return true;
}

// Reads `count` longs at a DataAddress into a buffer, converted to host order.
OSErr ReadLongs(void* buffer, int32_t count, DataAddress address, int32_t extra) {
    OSErr err = SeekDataAddress(address, extra, 0);
    if (err == noErr) err = ReadFileAt(buffer, count * 4, DataFileRefNum);
    // Swaps after a successful read, so memory holds host order whichever order the file uses. On
    // an error the buffer's contents must not be used.
    if (err == noErr && !gDataFile.native) TbxSwapLongArray(buffer, count);
    return err;
}

// Writes longs (host order) at a DataAddress in the file's order.
OSErr WriteLongs(const void* buffer, int32_t count, DataAddress address, int32_t extra) {
    OSErr err = SeekDataAddress(address, extra, 1);
    if (err != noErr) return err;
    if (gDataFile.native) return WriteFileAt(buffer, count * 4, DataFileRefNum);
    // The swap works on a copy because the buffer is often a cached block that stays in use
    // afterwards and must keep host order.
    std::vector<uint32_t> copy(static_cast<size_t>(count), 0u);
    std::memcpy(copy.data(), buffer, size_t(count) * 4);
    TbxSwapLongArray(copy.data(), count);
    return WriteFileAt(copy.data(), count * 4, DataFileRefNum);
}

// --- Record address tables ---

struct TableAccess {
    int16_t table;
    TableDescriptor* descriptor;
    // Looked up anew at each call instead of being stored: the directory block is resized when a
    // table is added, and a resize can move the entries.
    TableDirectoryEntry* Entry() const { return TableDirectoryEntryOf(table); }
};

// Takes both flush holds for the table, and ReleaseTable gives them back in reverse order. Code
// between the two calls must not return early, or the holds would remain.
void HoldTable(int16_t table) {
    HoldFlushBit(kFlushAddressTables, table);
    HoldFlushBit(kFlushPageLists, table);
}
void ReleaseTable(int16_t table) {
    ReleaseFlushBit(kFlushPageLists, table);
    ReleaseFlushBit(kFlushAddressTables, table);
}

// Entries a record address page holds when read: every entry, or for the
// last page those in use.
int32_t EntriesOnPage(const TableDirectoryEntry* entry, int32_t page) {
    // Pages before the last are full. A record count of zero or less also yields a full page,
    // because the count then says nothing about the entries in use.
    if (page < entry->pageCount - 1 || entry->recordCount <= 0) return kRecordsPerAddressPage;
    // With 5000 records, page 1 holds ((4999 & 4095) + 1) = 904 entries. Subtracting 1 before the
    // mask makes a count of 4096 give 4096 for page 0 instead of 0.
    int32_t used = ((entry->recordCount - 1) & (kRecordsPerAddressPage - 1)) + 1;
    // A page can exist before a record on it is counted: with 4096 records and two pages, page 1
    // has no entries in use. The 64-bit product avoids overflow for high page numbers.
    if (int64_t(page) * kRecordsPerAddressPage >= entry->recordCount) used = 0;
    return used;
}

// The loaded-page table of the table (made when missing); false on shortage.
bool EnsureLoadedPages(const TableAccess& t) {
    // An existing table may be older than the latest address page, so it is grown to the present
    // page count before use.
    if (t.descriptor->loadedPages)
        return GrowTable(t.descriptor->loadedPages, t.Entry()->pageCount);
    Handle table = NewClearedBlock(t.Entry()->pageCount * 4, kPageListKind);
    if (!table) return false;
    t.descriptor->loadedPages = table;
    return true;
}

// The table's page list in memory (read when missing): noErr, kShortage or a
// read error.
OSErr EnsurePageList(const TableAccess& t) {
    const TableDirectoryEntry* entry = t.Entry();
    if (t.descriptor->pageList)
        return GrowTable(t.descriptor->pageList, entry->pageCount) ? OSErr(noErr) : OSErr(kShortage);
    int32_t pages = entry->pageCount;
    // Refuses a page count that the page list's fixed space in the file cannot hold, before it is
    // used as a size for the allocation and the read.
    if (pages < 0 || pages > kPageListBytes / 4) return eofErr;
    Handle list = NewClearedBlock(pages * 4, kPageListKind);
    if (!list) return kShortage;
    OSErr err = pages ? ReadLongs(TbxDeref(list), pages, entry->pageListAddress, 0) : OSErr(noErr);
    if (err != noErr) {
        CacheRelease(list);
        return err;
    }
    // Attached once the read has succeeded, so a failed read leaves no half-filled list behind and
    // the next call tries again.
    t.descriptor->pageList = list;
    return noErr;
}

// The address of record page `page`: from the page list in memory, or from
// the file.
OSErr PageAddress(const TableAccess& t, int32_t page, DataAddress* address) {
    // The size check covers a list in memory that is shorter than the page number asks for; the
    // entry then comes from the file, 4 * page bytes into the stored list.
    if (t.descriptor->pageList && CacheBlockSize(t.descriptor->pageList) >= (page + 1) * 4) {
        *address = LongAt(t.descriptor->pageList, 4 * page);
        return noErr;
    }
    return ReadLongs(address, 1, t.Entry()->pageListAddress, 4 * page);
}

// Reads record address page `page` into a new block (4 + 8 x entries bytes,
// marker 0): kShortage when no block can be had.
OSErr ReadRecordPage(const TableAccess& t, int32_t page, int32_t entries, Handle* out,
                     bool extend) {
    // Needs the page list in memory and long enough, so callers run EnsurePageList first. The new
    // block belongs to the caller, who enters it into the loaded-page table.
    DataAddress address = LongAt(t.descriptor->pageList, 4 * page);
    Handle block = CacheAllocateWithMode(4 + 8 * entries, kRecordPageKind);
    if (!block) return kShortage;
    // Clears the marker and the entries. The marker stays 0 after the read, which means the page
    // equals its copy in the file.
    std::memset(TbxDeref(block), 0, size_t(4 + 8 * entries));
    OSErr err = entries ? ReadLongs(TbxDeref(block) + 4, 2 * entries, address, 0) : OSErr(noErr);
    if (err == eofErr && extend) {
        // The page lies in space never written: the segment grows to its end first.
        const DataSegment* segment = SegmentEntry(SegmentOfAddress(address));
        // Repeats the seek to tell a page that starts beyond the file's end from other end-of-file
        // cases. Only the former moves the position out to the segment's allocated end and reads
        // again; that second read decides the result.
        if (segment && SeekDataAddress(address, 0, 0) != noErr) {
            SetFilePosition(segment->allocatedEnd, DataFileRefNum, 1);
            err = ReadLongs(TbxDeref(block) + 4, 2 * entries, address, 0);
        }
    }
    if (err != noErr) {
        CacheRelease(block);
        return err;
    }
    *out = block;
    return noErr;
}

// Whether record address page `page` has its place inside a segment of the
// open data file.
bool PageLiesInDataFile(const TableAccess& t, int32_t page) {
    DataAddress address = 0;
    if (PageAddress(t, page, &address) != noErr) return false;
    const DataSegment* segment = SegmentEntry(SegmentOfAddress(address));
    // The offset is 64 bits wide so that adding the page size cannot overflow. An offset of 0 or
    // less does not count as a place for a page.
    int64_t offset = OffsetOfAddress(address);
    return segment && offset > 0 && offset + kRecordAddressPageBytes <= segment->allocatedEnd;
}

void ReportLookupError(OSErr err, int16_t table, int32_t record) {
    // The flag lets callers tell a failed lookup from a deleted slot, since the failure value -2
    // is also a valid link in the deleted chain.
    BadAddressFlag = 1;
    if (err == kRecordOutOfRange)
        ReportDatabaseError(kLookupContext, err, table, record);
    else
        ReportRecordAddressError(kLookupContext, err, table, record);
    KeepToolboxError(err);
}
} // namespace

int32_t TableRecordCount(int16_t table) {
    // An unknown table counts as having no records, which makes ForEachDeletedRecordSlot end at
    // once.
    const TableDirectoryEntry* entry = TableDirectoryEntryOf(table);
    return entry ? entry->recordCount : 0;
}

int32_t GetFirstFreeRecordSlot(int16_t table) {
    const TableDirectoryEntry* entry = TableDirectoryEntryOf(table);
    return entry ? entry->firstDeleted : kNoDeletedRecord;
}

void ForEachDeletedRecordSlot(int16_t table, void (*visit)(int32_t record, void* data), void* data) {
    int32_t count = TableRecordCount(table);
    int32_t record = GetFirstFreeRecordSlot(table);
    // The step limit ends the walk even when damaged links form a loop, as a chain cannot have
    // more slots than the table has records.
    for (int32_t steps = 0; record >= 0 && record < kNoDeletedRecord && record < count && steps < count; ++steps) {
        // The callback runs before the slot's link is read, so it must leave that slot's address
        // entry unchanged or the walk loses its way.
        visit(record, data);
        int32_t length = 0;
        DataAddress link = GetRecordAddress(record, table, &length);
        // A deleted slot's entry is -(next + 1); anything else ends the chain.
        if (link >= 0 || length != 0 || BadAddressFlag) break;
        // A link of -8 leads to record 7. A link of -2 leads to record 1, and the BadAddressFlag
        // check above keeps it apart from the -2 of a failed lookup.
        record = -link - 1;
    }
}

DataAddress GetRecordAddress(int32_t record, int16_t table, int32_t* length) {
    *length = 0;
    // Both flags describe the latest lookup and are cleared here, so a caller must read them
    // before it looks up another record. The result is an address, 0 for a record not stored yet,
    // a negative link for a deleted slot, or -2 with BadAddressFlag set.
    BadAddressFlag = 0;
    StoredSlotHeldZero = 0;
    int16_t writeBacks = WriteBackCounter();
    TableAccess t{table, GetTableDescriptor(table)};
    const TableDirectoryEntry* entry = t.Entry();
    if (!entry || !t.descriptor || record < 0 || record >= entry->recordCount) {
        ProcessRecord* r = CurrentProcessRecord();
        TableContext* context = CurrentTableContexts && table >= 1 && table <= kTableContextSlots
                                    ? CurrentTableContexts[table - 1]
                                    : nullptr;
        // Records created inside a transaction have numbers from kFirstTransactionRecord on and no
        // entry in the table yet. They give 0 without an error, where other numbers past the count
        // are reported.
        if (r && r->inTransaction && context && record >= kFirstTransactionRecord &&
            record <= kFirstTransactionRecord + context->transactionRecordCount) {
            KeepToolboxError(noErr);
            return 0; // not in the data file yet
        }
        ReportLookupError(kRecordOutOfRange, table, record);
        KeepCacheReserve(writeBacks);
        return -2;
    }
    // Record 5000 lies on page 1 in slot 904 (5000 - 4096), and its pair starts at byte 4 + 8 *
    // 904 = 7236 of the loaded block, after the marker.
    int32_t page = record >> 12, slot = record & (kRecordsPerAddressPage - 1);
    if (page >= entry->pageCount) {
        // Numbered and not stored yet: its page does not exist.
        KeepToolboxError(noErr);
        KeepCacheReserve(writeBacks);
        return 0;
    }
    HoldTable(table);
    DataAddress address = -2;
    OSErr err = noErr;
    Handle block = 0;
    bool fromSlot = false;
    // A shortage here leaves err at noErr and `cached` false, which leads to the direct read
    // below. Other read errors skip both branches and keep the address at -2.
    bool cached = EnsureLoadedPages(t);
    if (cached && (block = HandleAt(t.descriptor->loadedPages, page)) != 0) {
        ++gCacheStatistics.lookups;
        ++gCacheStatistics.hits;
    } else if (cached) {
        ++gCacheStatistics.lookups;
        err = EnsurePageList(t);
        if (err == noErr) {
            err = ReadRecordPage(t, page, EntriesOnPage(t.Entry(), page), &block, false);
            // Entered in the table only after a complete read, so a later lookup does not find a
            // page that failed to load.
            if (err == noErr) SetHandleAt(t.descriptor->loadedPages, page, block);
        }
        if (err == kShortage) cached = false;
    }
    if (err == noErr && cached) {
        // A block may be shorter than its page: a new page starts with room for one entry and
        // grows as slots are stored. A slot beyond the block's end has not been stored.
        if (CacheBlockSize(block) >= 4 + 8 * (slot + 1)) {
            address = LongAt(block, 4 + 8 * slot);
            *length = LongAt(block, 8 + 8 * slot);
            fromSlot = true;
        } else {
            address = 0; // numbered, not stored yet
        }
    } else if (err == noErr || err == kShortage) {
        // Without memory: the two longs straight from the file.
        DataAddress pageAddress = 0;
        int32_t pair[2] = {0, 0};
        err = PageAddress(t, page, &pageAddress);
        // Reads 8 bytes at the slot's place in the file. The file has no marker long in front, so
        // the offset is 8 * slot without the 4 used in memory.
        if (err == noErr) err = ReadLongs(pair, 2, pageAddress, 8 * slot);
        if (err == noErr) {
            address = pair[0];
            *length = pair[1];
            fromSlot = true;
        }
    }
    ReleaseTable(table);
    if (err != noErr) {
        *length = 0;
        address = -2;
        ReportLookupError(err, table, record);
    } else {
        // Separates a zero that was really read from a slot from the zeros returned for missing
        // pages and short blocks. It is set only if the whole address page lies within its
        // segment.
        if (fromSlot && address == 0) StoredSlotHeldZero = PageLiesInDataFile(t, page);
        KeepToolboxError(noErr);
    }
    KeepCacheReserve(writeBacks);
    return address;
}

bool PeekRecordAddress(int32_t record, int16_t table, DataAddress* address, int32_t* length) {
    const TableDescriptor* d = GetTableDescriptor(table);
    const TableDirectoryEntry* entry = TableDirectoryEntryOf(table);
    // Answers from memory alone: it loads nothing, reports nothing and leaves the flags and cache
    // statistics as they are. False can also mean that the page is not loaded; both outputs are
    // then untouched.
    if (!d || !entry || !d->loadedPages || record < 0 || record >= entry->recordCount) return false;
    int32_t page = record >> 12, slot = record & (kRecordsPerAddressPage - 1);
    if (page >= entry->pageCount || CacheBlockSize(d->loadedPages) < 4 * (page + 1)) return false;
    Handle block = HandleAt(d->loadedPages, page);
    if (!block || CacheBlockSize(block) < 4 + 8 * (slot + 1)) return false;
    *address = LongAt(block, 4 + 8 * slot);
    *length = LongAt(block, 8 + 8 * slot);
    return true;
}

namespace {
// Adds record address page `page` (= the page count). Write-through: the
// page's first 12 bytes and its address go straight into the file.
OSErr AddRecordPage(const TableAccess& t, int32_t page, bool writeThrough, bool* wroteDirectly) {
    TableDirectoryEntry* entry = t.Entry();
    // The page list has a fixed size in the file, which limits how many address pages a table can
    // have.
    if (page >= kPageListBytes / 4) return kRecordOutOfRange;
    // File space is taken before the memory, so the exit for a shortage below must give it back;
    // the second attempt then allocates again.
    DataAddress address = AllocateDataFileSpace(kRecordAddressPageBytes, entry->preferredSegment);
    if (address == kNoDataAddress)
        return gUtil.LastToolboxError ? gUtil.LastToolboxError : OSErr(dskFulErr);
    // Twelve bytes hold the marker and one pair. SetRecordAddressOnce grows the block when a later
    // slot is stored.
    Handle block = NewClearedBlock(12, kRecordPageKind);
    // The conditions run in order and stop at the first failure, so both tables can take entry
    // `page` when listReady is true and the assignments below need no further checks.
    bool listReady = block && EnsureLoadedPages(t) &&
                     GrowTable(t.descriptor->loadedPages, page + 1) && EnsurePageList(t) == noErr &&
                     GrowTable(t.descriptor->pageList, page + 1);
    if (!listReady && !writeThrough) {
        if (block) CacheRelease(block);
        FreeDataFileSpace(address, kRecordAddressPageBytes);
        return kShortage;
    }
    if (listReady) {
        SetLongAt(block, 0, address); // changed: the flush writes it
        SetHandleAt(t.descriptor->loadedPages, page, block);
        SetLongAt(t.descriptor->pageList, 4 * page, address);
        t.descriptor->pageListChanged = 1;
        // The count goes up last, once both tables hold the new page, because other code takes a
        // page below the count as existing.
        t.Entry()->pageCount = page + 1;
        return noErr;
    }
    if (block) CacheRelease(block);
    static const int32_t kZeros[3] = {};
    OSErr err = WriteLongs(kZeros, 3, address, 0);
    // The page's first bytes go out before the list entry that points to it, so an error in the
    // first write leaves the stored list without a reference to the page.
    if (err == noErr) err = WriteLongs(&address, 1, t.Entry()->pageListAddress, 4 * page);
    if (err != noErr) return err;
    // A page list in memory that cannot take the new entry goes to the file
    // first and is dropped: the file's list is the whole one then.
    if (t.descriptor->pageList && !GrowTable(t.descriptor->pageList, page + 1)) {
        if (t.descriptor->pageListChanged)
            err = WriteLongs(TbxDeref(t.descriptor->pageList),
                             CacheBlockSize(t.descriptor->pageList) / 4, t.Entry()->pageListAddress,
                             0);
        CacheRelease(t.descriptor->pageList);
        t.descriptor->pageList = 0;
        t.descriptor->pageListChanged = 0;
    } else if (t.descriptor->pageList) {
        SetLongAt(t.descriptor->pageList, 4 * page, address);
    }
    // The result may be ignored: SetRecordAddressOnce checks this table's size before reading an
    // entry, and EnsureLoadedPages tries to grow it again.
    if (t.descriptor->loadedPages) GrowTable(t.descriptor->loadedPages, page + 1);
    t.Entry()->pageCount = page + 1;
    *wroteDirectly = true;
    return err;
}

// Writes a loaded page's used entries to the file and drops the block.
OSErr WriteOutRecordPage(const TableAccess& t, int32_t page, Handle block) {
    DataAddress address = 0;
    OSErr err = PageAddress(t, page, &address);
    // Leaves out the marker and rounds down to whole pairs: a block of 524 bytes gives 520, or 65
    // entries. The upper limit matters because growth in steps of 512 can make a block longer than
    // a page.
    int32_t bytes = std::min(CacheBlockSize(block) - 4, kRecordAddressPageBytes) & ~7;
    if (err == noErr && bytes > 0) err = WriteLongs(TbxDeref(block) + 4, bytes / 4, address, 0);
    if (err != noErr) return err;
    // The block is dropped only after the write has succeeded; on an error it stays loaded with
    // its changed entries.
    CacheRelease(block);
    SetHandleAt(t.descriptor->loadedPages, page, 0);
    return noErr;
}

OSErr SetRecordAddressOnce(int32_t record, const TableAccess& t, DataAddress address,
                           int32_t length, bool writeThrough, bool* wroteDirectly) {
    int32_t page = record >> 12, slot = record & (kRecordsPerAddressPage - 1);
    // With writeThrough false, a lack of memory ends the attempt with kShortage so that the caller
    // can write back and retry. With it true, the work goes on without the table.
    if (!EnsureLoadedPages(t) && !writeThrough) return kShortage;
    // The caller has made sure that `page` is at most the page count, so a single new page is
    // enough here.
    if (page >= t.Entry()->pageCount) {
        OSErr err = AddRecordPage(t, page, writeThrough, wroteDirectly);
        if (err != noErr) return err;
    }
    Handle block = t.descriptor->loadedPages && CacheBlockSize(t.descriptor->loadedPages) > 4 * page
                       ? HandleAt(t.descriptor->loadedPages, page)
                       : 0;
    if (block) {
        // Grow in cleared 512-byte steps so that the block holds the entry.
        int32_t wanted = (slot * 8 + 531) & ~511;
        bool grown = true;
        while (CacheBlockSize(block) < wanted && grown) {
            int32_t old = CacheBlockSize(block);
            // Works in single steps, so a shortage midway still leaves a usable block whose added
            // entries are cleared.
            CacheResizeWithRoom(block, old + 512, kRecordAddressPageBytes + 4);
            grown = gUtil.LastToolboxError == noErr && CacheBlockSize(block) == old + 512;
            if (grown) std::memset(TbxDeref(block) + old, 0, 512);
        }
        if (!grown) {
            if (!writeThrough) return kShortage;
            // The loaded page may hold entries that the file does not have yet. It must go out and
            // be unloaded before the new pair is written directly, or the old block would hide
            // that pair from later lookups.
            OSErr err = WriteOutRecordPage(t, page, block);
            if (err != noErr) return err;
            block = 0;
        } else {
            SetLongAt(block, 4 + 8 * slot, address);
            SetLongAt(block, 8 + 8 * slot, length);
            DataAddress pageAddress = 0;
            OSErr err = PageAddress(t, page, &pageAddress);
            if (err != noErr) return err;
            // A nonzero marker tells the flush that the page has changed and where it goes.
            SetLongAt(block, 0, pageAddress);
            return noErr;
        }
    } else {
        OSErr err = EnsurePageList(t);
        if (err != noErr && err != kShortage) return err;
        if (err == noErr && t.descriptor->loadedPages) {
            // The record being stored may be one past the count: with 5000 records, storing record
            // 5000 needs slot 904 while 904 entries are in use, so 905 are read.
            int32_t entries = std::max(EntriesOnPage(t.Entry(), page), slot + 1);
            // Reading may extend the file here, because a page added by direct write has only its
            // first 12 bytes in the file.
            err = ReadRecordPage(t, page, entries, &block, true);
            if (err != noErr && err != kShortage) return err;
            if (err == noErr) {
                SetLongAt(block, 4 + 8 * slot, address);
                SetLongAt(block, 8 + 8 * slot, length);
                // The marker is set before the page enters the table, so the changed entry is
                // already due for the flush when the page can be found.
                SetLongAt(block, 0, LongAt(t.descriptor->pageList, 4 * page));
                SetHandleAt(t.descriptor->loadedPages, page, block);
                return noErr;
            }
        }
        if (!writeThrough) return kShortage;
    }
    // Straight into the file.
    DataAddress pageAddress = 0;
    OSErr err = PageAddress(t, page, &pageAddress);
    int32_t pair[2] = {address, length};
    // Reached in the second attempt with the page not loaded, so the file holds the only copy and
    // there is no cached entry to update.
    if (err == noErr) err = WriteLongs(pair, 2, pageAddress, 8 * slot);
    if (err == noErr) *wroteDirectly = true;
    return err;
}
} // namespace

OSErr SetRecordAddress(int32_t record, int16_t table, DataAddress address, int32_t length) {
    BadAddressFlag = 0;
    // Nothing is stored during a transaction, and noErr is returned. GetRecordAddress gives 0 for
    // such records meanwhile.
    if (InTransaction()) return KeepToolboxError(noErr);
    int16_t writeBacks = WriteBackCounter();
    TableAccess t{table, GetTableDescriptor(table)};
    const TableDirectoryEntry* entry = t.Entry();
    // A record equal to the count is allowed, which is how a new record gets its address. The
    // count itself is not raised here.
    if (!entry || !t.descriptor || record < 0 || record > entry->recordCount ||
        (record >> 12) > entry->pageCount) {
        BadAddressFlag = 1;
        ReportDatabaseError(kStoreContext, kRecordOutOfRange, table, record);
        KeepCacheReserve(writeBacks);
        return KeepToolboxError(kRecordOutOfRange);
    }
    OSErr err = noErr;
    bool wroteDirectly = false;
    for (int run = 0; run < 2; ++run) {
        HoldTable(table);
        // The first run relies on cache memory alone and the second may write through. The holds
        // cover one run and are given back before the write-back in between.
        err = SetRecordAddressOnce(record, t, address, length, run == 1, &wroteDirectly);
        ReleaseTable(table);
        if (err != kShortage) break;
        WriteBackForAllocation(kRecordAddressPageBytes);
    }
    // Set even after an error, since an address page may have been allocated before a later step
    // failed.
    gDataFile.allocationChanged = 1;
    if (wroteDirectly) gFlush.writtenDirectly = 1;
    if (err != noErr) {
        BadAddressFlag = 1;
        ReportRecordAddressError(kStoreContext, err, table, record);
    }
    KeepCacheReserve(writeBacks);
    return KeepToolboxError(err);
}

// --- Index page address tables ---

namespace {
void HoldIndex(int16_t index) {
    HoldFlushBit(kFlushIndexes, index);
    HoldFlushBit(kFlushIndexAddressTables, index);
    HoldFlushBit(kFlushIndexPageLists, index);
}
void ReleaseIndex(int16_t index) {
    ReleaseFlushBit(kFlushIndexPageLists, index);
    ReleaseFlushBit(kFlushIndexAddressTables, index);
    ReleaseFlushBit(kFlushIndexes, index);
}

int32_t AddressPageCount(int32_t pages) {
    // Rounds up: 512 index pages need one address page and 513 need two, while 0 gives 0.
    return (pages + kIndexPagesPerAddressPage - 1) / kIndexPagesPerAddressPage;
}

// The index's loaded-pages table and page list for `count` address pages,
// made when missing (the list read from the file for the `stored` address
// pages that exist) and grown: noErr, kShortage or a read error.
OSErr EnsureIndexTables(IndexDescriptor* d, int32_t stored, int32_t count) {
    // `stored` address pages exist in the file and `count` are wanted. The entries from `stored`
    // to `count` stay zero until SetIndexPageAddressOnce fills them.
    if (count > kIndexPageListBytes / 4 || stored > count) return eofErr;
    if (!d->addressPages) {
        // Works on the caller's copy of the descriptor. A table made before a later shortage stays
        // in `d`, so the caller must copy `d` back on errors too, or the block would be lost.
        d->addressPages = NewClearedBlock(count * 4, kIndexPageKind);
        if (!d->addressPages) return kShortage;
    } else if (!GrowTable(d->addressPages, count)) {
        return kShortage;
    }
    if (!d->pageList) {
        Handle list = NewClearedBlock(count * 4, kIndexPageKind);
        if (!list) return kShortage;
        OSErr err = stored ? ReadLongs(TbxDeref(list), stored, d->pageListAddress, 0) : OSErr(noErr);
        if (err != noErr) {
            CacheRelease(list);
            return err;
        }
        d->pageList = list;
    } else if (!GrowTable(d->pageList, count)) {
        return kShortage;
    }
    return noErr;
}

OSErr IndexPageListEntry(const IndexDescriptor* d, int32_t addressPage, DataAddress* address) {
    // As on the record side, a list that is missing or too short in memory sends the request to
    // the file.
    if (d->pageList && CacheBlockSize(d->pageList) >= (addressPage + 1) * 4) {
        *address = LongAt(d->pageList, 4 * addressPage);
        return noErr;
    }
    return ReadLongs(address, 1, d->pageListAddress, 4 * addressPage);
}

// Reads an index page address page into a 4100-byte block (last long 0).
OSErr ReadIndexAddressPage(const IndexDescriptor* d, int32_t addressPage, Handle* out) {
    Handle block = CacheAllocateWithMode(kIndexAddressPageBytes + 4, kIndexPageKind);
    if (!block) return kShortage;
    OSErr err = ReadLongs(TbxDeref(block), kIndexAddressPageBytes / 4,
                          LongAt(d->pageList, 4 * addressPage), 0);
    if (err != noErr) {
        CacheRelease(block);
        return err;
    }
    // Index pages keep the marker behind the entries, whereas record pages keep it in front. A
    // pair therefore starts at 8 * slot, and the full page is read whatever the page count is.
    SetLongAt(block, kIndexAddressPageBytes, 0);
    *out = block;
    return noErr;
}

void ReportIndexLookupError(OSErr err, int16_t index, int32_t page) {
    BadAddressFlag = 1;
    if (err == kIndexPageOutOfRange)
        ReportDatabaseError(kLookupContext, err, index, page);
    else
        ReportIndexError(kLookupContext, err, 0);
    KeepToolboxError(err);
}
} // namespace

DataAddress GetIndexPageAddress(int32_t page, int16_t index, int32_t* length) {
    *length = 0;
    BadAddressFlag = 0;
    int16_t writeBacks = WriteBackCounter();
    IndexDescriptor* stored = GetIndexDescriptor(index);
    if (!stored) {
        ReportIndexLookupError(eofErr, index, page);
        return -2;
    }
    HoldIndex(index);
    // The helpers change this copy, which goes back after the work. Returning between the two
    // would drop blocks that were just entered in it.
    IndexDescriptor d = *stored;
    DataAddress address = -2;
    OSErr err = noErr;
    if (page < 0 || page >= d.pageCount) {
        err = eofErr;
    } else {
        // Index page 600 lies on address page 1 in slot 88 (600 - 512), with its pair at byte 704.
        int32_t addressPage = page >> 9, slot = page & (kIndexPagesPerAddressPage - 1);
        err = EnsureIndexTables(&d, AddressPageCount(d.pageCount), AddressPageCount(d.pageCount));
        Handle block = 0;
        if (err == noErr) {
            ++gCacheStatistics.lookups;
            block = HandleAt(d.addressPages, addressPage);
            if (block) {
                ++gCacheStatistics.hits;
            } else {
                err = ReadIndexAddressPage(&d, addressPage, &block);
                if (err == noErr) SetHandleAt(d.addressPages, addressPage, block);
            }
        }
        if (err == noErr) {
            address = LongAt(block, 8 * slot);
            *length = LongAt(block, 8 * slot + 4);
        } else if (err == kShortage) {
            DataAddress pageAddress = 0;
            int32_t pair[2] = {0, 0};
            err = IndexPageListEntry(&d, addressPage, &pageAddress);
            if (err == noErr) err = ReadLongs(pair, 2, pageAddress, 8 * slot);
            if (err == noErr) {
                address = pair[0];
                *length = pair[1];
            }
        }
    }
    // The descriptor is looked up again instead of reusing `stored`, because loading pages in
    // between can change what it points to or remove it.
    if (IndexDescriptor* back = GetIndexDescriptor(index)) *back = d;
    ReleaseIndex(index);
    if (err != noErr) {
        *length = 0;
        address = -2;
        ReportIndexLookupError(err, index, page);
    } else {
        KeepToolboxError(noErr);
    }
    KeepCacheReserve(writeBacks);
    return address;
}

namespace {
OSErr SetIndexPageAddressOnce(int32_t page, IndexDescriptor* d, DataAddress address, int32_t length,
                              bool writeThrough, bool* wroteDirectly) {
    int32_t addressPage = page >> 9, slot = page & (kIndexPagesPerAddressPage - 1);
    int32_t existing = AddressPageCount(d->pageCount);
    // With 512 pages stored and page 512 being added, one address page exists and two are wanted,
    // so the tables get a cleared entry for the new one.
    OSErr tables = EnsureIndexTables(d, existing, std::max(existing, addressPage + 1));
    if (tables != noErr && tables != kShortage) return tables;
    if (tables == kShortage && !writeThrough) return kShortage;
    if (addressPage >= existing) {
        // A new address page, anywhere; a full data file may get a segment
        // added by the user from the report.
        int16_t segments = DataSegmentCount();
        DataAddress placed = AllocateDataFileSpace(kIndexAddressPageBytes, 0);
        while (placed == kNoDataAddress &&
               (gUtil.LastToolboxError == kDataFileFull || gUtil.LastToolboxError == noErr ||
                gUtil.LastToolboxError == dskFulErr)) {
            // The loop goes on only if the segment count has changed after the report; otherwise
            // it ends with kDataFileFull instead of asking again without end.
            ReportError(kFullContext, kDataFileFull);
            if (DataSegmentCount() == segments) return kDataFileFull;
            segments = DataSegmentCount();
            placed = AllocateDataFileSpace(kIndexAddressPageBytes, 0);
        }
        if (placed == kNoDataAddress) return gUtil.LastToolboxError;
        Handle block =
            tables == noErr ? NewClearedBlock(kIndexAddressPageBytes + 4, kIndexPageKind) : 0;
        if (!block && !writeThrough) {
            // Gives the file space back, so that the second attempt does not leave it allocated
            // and unused.
            FreeDataFileSpace(placed, kIndexAddressPageBytes);
            return kShortage;
        }
        if (block) {
            SetLongAt(block, kIndexAddressPageBytes, placed); // changed: the flush writes it
            SetHandleAt(d->addressPages, addressPage, block);
            SetLongAt(d->pageList, 4 * addressPage, placed);
        } else {
            static const int32_t kZeros[3] = {};
            // With no block to hold the new page, its start and its list entry go into the file,
            // the page first. A list in memory gets the entry as well, so both agree.
            OSErr err = WriteLongs(kZeros, 3, placed, 0);
            if (err == noErr) err = WriteLongs(&placed, 1, d->pageListAddress, 4 * addressPage);
            if (err != noErr) return err;
            if (d->pageList && CacheBlockSize(d->pageList) > 4 * addressPage)
                SetLongAt(d->pageList, 4 * addressPage, placed);
            *wroteDirectly = true;
        }
        d->flags |= 1;
    }
    if (page == d->pageCount) {
        // Unlike the record side, storing the next page raises the count here. If this attempt
        // then ends in a shortage, the copied-back descriptor already counts the page and the
        // second run skips this step.
        d->pageCount = page + 1;
        d->flags |= 1;
    }
    // When the tables could not be had, their handles may be missing or too short, so they are not
    // read and the pair goes to the file.
    Handle block = tables == noErr ? HandleAt(d->addressPages, addressPage) : 0;
    if (!block && tables == noErr) {
        OSErr err = ReadIndexAddressPage(d, addressPage, &block);
        if (err != noErr && err != kShortage) return err;
        if (err == kShortage && !writeThrough) return kShortage;
        if (err == noErr) SetHandleAt(d->addressPages, addressPage, block);
    }
    DataAddress pageAddress = 0;
    OSErr err = IndexPageListEntry(d, addressPage, &pageAddress);
    if (err != noErr) return err;
    if (block) {
        SetLongAt(block, 8 * slot, address);
        SetLongAt(block, 8 * slot + 4, length);
        // The page's address serves as the mark of change here and as the target of the direct
        // write below.
        SetLongAt(block, kIndexAddressPageBytes, pageAddress);
        return noErr;
    }
    int32_t pair[2] = {address, length};
    err = WriteLongs(pair, 2, pageAddress, 8 * slot);
    if (err == noErr) *wroteDirectly = true;
    return err;
}
} // namespace

OSErr SetIndexPageAddress(int32_t page, int16_t index, DataAddress address, int32_t length) {
    BadAddressFlag = 0;
    if (page < 0 || page > kMaxIndexPage) {
        BadAddressFlag = 1;
        // Returns before the transaction check and without a report; the caller learns of it
        // through the flag and the error code.
        return KeepToolboxError(kIndexPageTooHigh);
    }
    if (InTransaction()) return KeepToolboxError(noErr);
    int16_t writeBacks = WriteBackCounter();
    IndexDescriptor* stored = GetIndexDescriptor(index);
    // A page equal to the count is accepted as an append, and a higher one would leave a gap.
    if (!stored || page > stored->pageCount) {
        BadAddressFlag = 1;
        ReportDatabaseError(kStoreContext, kIndexPageOutOfRange, index, page);
        KeepCacheReserve(writeBacks);
        return KeepToolboxError(kIndexPageOutOfRange);
    }
    OSErr err = noErr;
    bool wroteDirectly = false;
    for (int run = 0; run < 2; ++run) {
        HoldIndex(index);
        // Copied anew for each run, so the second starts from what the first run and the
        // write-back left in the descriptor.
        IndexDescriptor d = *GetIndexDescriptor(index);
        err = SetIndexPageAddressOnce(page, &d, address, length, run == 1, &wroteDirectly);
        if (IndexDescriptor* back = GetIndexDescriptor(index)) *back = d;
        ReleaseIndex(index);
        if (err != kShortage) break;
        WriteBackForAllocation(kIndexAddressPageBytes);
    }
    gDataFile.allocationChanged = 1;
    if (wroteDirectly) gFlush.writtenDirectly = 1;
    if (err != noErr) {
        BadAddressFlag = 1;
        // A full data file was already reported while trying to allocate, so it is not reported
        // twice.
        if (err != kDataFileFull) ReportIndexError(kStoreContext, err, 0);
    }
    KeepCacheReserve(writeBacks);
    return KeepToolboxError(err);
}

// --- The table directory ---

OSErr ExtendTableDirectory(int16_t tables) {
    TableDirectoryHeader* head = TableDirectoryHead();
    if (!head) return KeepToolboxError(paramErr);
    if (tables < 0) tables = GetTableCount();
    // A call adds one table, whatever number is asked for, and does nothing once the directory has
    // that many. A negative `tables` stands for the current table count.
    if (head->tableCount >= tables) return KeepToolboxError(noErr);
    int16_t savedExclusive = gScheduler.ExclusiveProcess;
    // Makes this process the exclusive one while the directory changes. The exits below restore
    // the saved value, as a new exit would have to do too.
    gScheduler.ExclusiveProcess = GetCurrentProcessNumber();
    OSErr err = noErr;
    DataAddress list = AllocateDataFileSpace(kPageListBytes, 0);
    if (list == kNoDataAddress) {
        gScheduler.ExclusiveProcess = savedExclusive;
        return KeepToolboxError(dskFulErr);
    }
    Handle directory = gDataFile.tableDirectory;
    int32_t oldCount = head->tableCount;
    // This size is used three times: as the new entry's offset, as the length of the old place to
    // be freed, and as the base for the new place's size.
    int32_t oldSize = kTableDirectoryHeaderSize + kTableDirectoryEntrySize * oldCount;
    TbxSetHandleSize(directory, oldSize + kTableDirectoryEntrySize);
    if (TbxMemError() != noErr) {
        FreeDataFileSpace(list, kPageListBytes);
        gScheduler.ExclusiveProcess = savedExclusive;
        return KeepToolboxError(TbxMemError());
    }
    TableDirectoryEntry fresh{};
    fresh.pageListAddress = list;
    fresh.firstDeleted = kNoDeletedRecord;
    // The block is dereferenced again after the resize, which may have moved it. The entry starts
    // with no pages and no records, and with an empty deleted chain.
    std::memcpy(TbxDeref(directory) + oldSize, &fresh, sizeof fresh);
    // The new page list is zeros in the file (only its first long when no
    // buffer can be had).
    if (Ptr zeros = TbxNewPtrClear(kPageListBytes)) {
        err = SeekDataAddress(list, 0, 1);
        if (err == noErr) err = WriteFileAt(zeros, kPageListBytes, DataFileRefNum);
        TbxDisposePtr(zeros);
    } else {
        static const int32_t kZero = 0;
        err = WriteLongs(&kZero, 1, list, 0);
    }
    // Fetched again because the pointer from before the resize may be stale. The count goes up
    // after the new entry is filled in.
    head = TableDirectoryHead();
    head->tableCount = int16_t(oldCount + 1);
    // The directory moves to a place of its new size.
    FreeDataFileSpace(gDataFile.header.directoryAddress, oldSize);
    DataAddress place = AllocateDataFileSpace(oldSize + kTableDirectoryEntrySize, 0);
    if (place == kNoDataAddress && err == noErr)
        err = gUtil.LastToolboxError ? gUtil.LastToolboxError : OSErr(dskFulErr);
    if (place != kNoDataAddress) {
        // The header in segment 1 must name the new place, so it is written together with the
        // directory, and the first error is the one returned.
        gDataFile.header.directoryAddress = place;
        const SegmentState* first = SegmentRuntime(1);
        OSErr e = SetFilePosition(0, first->fileRef);
        if (e == noErr)
            e = WriteHeaderInFileOrder(&gDataFile.header, first->fileRef, gDataFile.native);
        if (e == noErr) e = WriteTableDirectory(place);
        if (err == noErr) err = e;
        FlushAllVolumes();
    }
    gScheduler.ExclusiveProcess = savedExclusive;
    return KeepToolboxError(err);
}

void MarkTableInfoChanged(int16_t table) {
    // The file-wide flags are set even when the table has no directory entry.
    if (TableDirectoryEntry* entry = TableDirectoryEntryOf(table)) entry->changed = 1;
    gDataFile.directoryChanged = 1;
    gDataFile.dataFileChanged = 1;
    // The flush writes changed directory entries at its next run.
    gFlush.changedBlocks = 1;
}

OSErr WriteTableInfoBlock() {
    // Writes to the directory's present place, so its size must not have changed since that place
    // was allocated; growth goes through ExtendTableDirectory.
    return WriteTableDirectory(gDataFile.header.directoryAddress);
}

void StampDataFileHeader() {
    TableDirectoryHeader* head = gDataFile.tableDirectory ? TableDirectoryHead() : nullptr;
    if (!head) return;
    // The two longs form one counter: when the low one goes from 0xFFFFFFFF to 0, the high one is
    // raised. Unsigned arithmetic makes that wrap well defined.
    uint32_t low = uint32_t(head->modificationLow) + 1;
    if (low == 0) ++head->modificationHigh;
    head->modificationLow = int32_t(low);
    // Without an open log file, a stopped log gives the data file a new identifier. Clearing
    // logStopped keeps later stamps from changing it again.
    if (!IsLogFileOpen() && head->logStopped) {
        // The factors are multiplied as unsigned values, so an overflow simply wraps.
        head->identifier = int32_t(uint32_t(int32_t(TbxRandom())) * TbxTickCount());
        head->logStopped = 0;
    }
    head->unchangedSinceLogStart = 0;
}
