// The current selection of each table of a process: its three forms, the
// conversions between them and the basic operations.
#include "engine/db/CurrentRecords.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/Selections.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/cache/CacheRoom.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps each table's selection in one of three forms held by its TableContext: a single block of
// record numbers, pages of 1024 numbers backed by a swap file, or a bitmap with one bit per
// record. GetSelectedRecordNumber and SetSelectedRecordNumber choose the form by position, and
// ResizeSelection must provide the room before numbers are stored. Bitmaps enter through
// BitmapToSelection, which writes them out as numbers, or through SelectAllRecords, which can
// install its bitmap as the selection itself. Emptying a selection brings it back to the
// single-block form, and several functions rely on that as their first step.
constexpr int32_t kSelectionBlockKind = 3;
// Bytes of numbers in a page. The page's dirty flag is stored right behind them and is not written
// to the swap file.
constexpr int32_t kPageBytes = kSelectionPageNumbers * 4;
// A slot number from here up ends the chain of deleted slots, just as a negative one does.
constexpr int32_t kNoMoreDeleted = 17000000;

bool InTransaction() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->inTransaction;
}

// The block comes back zeroed, or as 0 when allocation fails.
Handle NewBlock(int32_t size) {
    Handle h = CacheAllocate(size, kSelectionBlockKind);
    if (h) std::memset(TbxDeref(h), 0, size_t(size));
    return h;
}

void Release(Handle h) {
    if (h) TbxDisposeHandle(h);
}

bool ResizeBlock(Handle h, int32_t size) {
    TbxSetHandleSize(h, size);
    // Read straight after the resize, before another toolbox call can replace it.
    gUtil.LastToolboxError = TbxMemError();
    return gUtil.LastToolboxError == noErr;
}

// Grows a list that keeps growing a step at a time (an import adds its
// records to the selection a block at a time): moved once to where free
// bytes complete room for as many numbers again, it then grows in place
// instead of being copied past the blocks allocated behind it at every step.
// Results and errors are those of ResizeBlock.
bool GrowBlock(Handle h, int32_t size) {
    // Shrinking, and handles outside the cache, need no spare room and take the ordinary path.
    if (!IsCacheHandle(h) || size <= TbxGetHandleSize(h)) return ResizeBlock(h, size);
    // Asks for room for as many bytes again, but at most 4 MB more (1 << 22 bytes).
    CacheResizeWithRoom(h, size, size + std::min(size, int32_t(1) << 22));
    TbxSetMemErrorFromCache(gUtil.LastToolboxError);
    return gUtil.LastToolboxError == noErr;
}

// A single block of n > 0 numbers is a multiple of 512 bytes larger than 4n.
int32_t BlockSizeFor(int32_t n) {
    // 127 numbers take 508 bytes and get 512; 128 take 512 and get 1024. At least 4 bytes are thus
    // always left over.
    return (4 * n + 515) & ~511;
}

int32_t PageTableEntries(const TableContext* context) {
    return TbxGetHandleSize(context->list) / 4;
}

// The reference points into the list's block, so use it before anything that may move or resize
// that block.
Handle& PageSlot(TableContext* context, int32_t k) {
    return TbxDerefAs<Handle>(context->list)[k];
}

int32_t* PageNumbers(Handle page) {
    return TbxDerefAs<int32_t>(page);
}

void SetPageDirty(Handle page, int32_t dirty) {
    std::memcpy(TbxDeref(page) + kPageBytes, &dirty, 4);
}

// Drops the page without writing it. Changes are lost unless the caller saved a dirty page first.
void ReleasePage(TableContext* context, int32_t k) {
    if (k < 0 || k >= PageTableEntries(context)) return;
    Release(PageSlot(context, k));
    PageSlot(context, k) = 0;
}

// Page k of a paged selection, read back from the swap file when it is not
// in memory. What the read does not deliver (a short file, a read error)
// holds -1, no record: a later delete or modify must not act on stale
// numbers. The error stays in LastToolboxError.
Handle LoadPage(TableContext* context, int16_t table, int32_t k) {
    if (k < 0 || k >= PageTableEntries(context)) return 0;
    // A page already in memory is returned as it is; the swap file may hold older numbers for it.
    if (Handle page = PageSlot(context, k)) return page;
    Handle page = CacheAllocate(kSelectionPageSize, kSelectionBlockKind);
    if (!page) {
        gUtil.LastToolboxError = memFullErr;
        return 0;
    }
    std::memset(TbxDeref(page), 0xFF, kPageBytes);
    SetPageDirty(page, 0);
    // Stored before the read, so a page whose read fails stays in its slot, filled with -1, and is
    // not read again while it is there.
    PageSlot(context, k) = page;
    OSErr err = OpenSelectionSwapFile(table);
    if (err == noErr) {
        int16_t ref = OpenSwapFile().refNum;
        int32_t length = 0;
        err = TbxGetEOF(ref, &length);
        // The last page may be short: with a file of 5000 bytes, page 1 gets 904 bytes, or 226
        // numbers, and the rest stay -1. A page wholly past the end gives n <= 0 and no read.
        int32_t n = std::min<int32_t>(kPageBytes, length - kPageBytes * k);
        if (err == noErr && n > 0) {
            err = TbxSetFPos(ref, fsFromStart, kPageBytes * k);
            if (err == noErr) err = TbxFSRead(ref, &n, TbxDeref(page));
        }
    }
    gUtil.LastToolboxError = err;
    return page;
}

OSErr WriteSwapPage(int16_t table, int32_t k, const void* bytes, int32_t count) {
    // The file is opened for each page because a single swap file is open at a time and may belong
    // to another table by now.
    OSErr err = OpenSelectionSwapFile(table);
    int16_t ref = OpenSwapFile().refNum;
    if (err == noErr) err = TbxSetFPos(ref, fsFromStart, kPageBytes * k);
    int32_t n = count;
    if (err == noErr && n > 0) err = TbxFSWrite(ref, &n, bytes);
    return err;
}

// An empty single block in place of whatever the list was.
void EmptyList(TableContext* context, int32_t size) {
    Release(context->list);
    context->list = NewBlock(size);
    context->paged = 0;
    context->bitmapForm = 0;
    // -1 means that no run of leading records is known.
    context->identityPrefix = -1;
}

void ResizePaged(TableContext* context, int16_t table, int32_t n) {
    // Index of the last page: 1024 numbers end in page 0, 1025 in page 1. A count of 0 gives -1,
    // since the shift keeps the sign.
    int32_t oldLast = (context->count - 1) >> 10;
    int32_t newLast = (n - 1) >> 10;
    // Both counts end in the same page, so no page has to be added or dropped.
    if (oldLast == newLast) return;
    if (n == 0) {
        SwapFileSlot open = OpenSwapFile();
        // The file is closed before it is deleted, but only if the open one belongs to this table
        // and this process.
        if (open.refNum != 0 && open.table == table && open.process == CurrentOwnerNumber()) CloseOpenSwapFile();
        uint8_t name[64];
        BuildSetFileName(table, CurrentOwnerNumber(), name);
        FSSpec onDisk;
        if (TbxFSMakeFSSpec(context->swapVolume, context->swapFolder, name, &onDisk) == noErr) TbxFSpDelete(&onDisk);
        for (int32_t k = 0; k <= oldLast; ++k) ReleasePage(context, k);
        // Also clears paged, so the selection goes on as a single block.
        EmptyList(context, 8);
        return;
    }
    if (newLast > oldLast) {
        OSErr err = OpenSelectionSwapFile(table);
        if (err == noErr && PageTableEntries(context) < newLast + 1) {
            int32_t old = PageTableEntries(context);
            if (!ResizeBlock(context->list, (newLast + 1) * 4)) return;
            // A zero slot means the page is not in memory, so new slots must not keep random
            // bytes.
            std::memset(TbxDeref(context->list) + 4 * old, 0, size_t(4 * (newLast + 1 - old)));
        }
        for (int32_t k = oldLast + 1; err == noErr && k <= newLast; ++k) {
            Handle page = NewBlock(kSelectionPageSize);
            if (!page) {
                err = memFullErr;
                break;
            }
            // Writing each new page at once makes the file reach far enough for it, so a later
            // LoadPage finds a full page there.
            err = WriteSwapPage(table, k, TbxDeref(page), kPageBytes);
            PageSlot(context, k) = page;
        }
        static const uint8_t kFiller[10] = {};
        int32_t ten = 10;
        if (err == noErr) err = TbxFSWrite(OpenSwapFile().refNum, &ten, kFiller);
        gUtil.LastToolboxError = err;
        return;
    }
    // Going down, only the pages in memory are dropped; the page table and the file keep their
    // size.
    for (int32_t k = oldLast; k > newLast; --k) ReleasePage(context, k);
}

// The live records walk the table's chain of deleted slots; each slot is
// visited once at most, so a damaged chain cannot run forever.
template <typename Visit> void WalkDeletedChain(int16_t table, Visit visit) {
    int32_t records = TableRecordCount(table);
    int32_t slot = GetFirstFreeRecordSlot(table);
    // A chain has at most one link per record slot, which bounds the steps.
    for (int32_t steps = 0; slot >= 0 && slot < kNoMoreDeleted && steps <= records; ++steps) {
        if (!visit(slot)) return;
        int32_t length = 0;
        // Cleared first so that an error seen below comes from this lookup. -2 is then a failed
        // read, while -2 without an error is an ordinary link to slot 1.
        gUtil.LastToolboxError = noErr;
        int32_t address = GetRecordAddress(slot, table, &length);
        if (address == -2 && gUtil.LastToolboxError != noErr) return;
        // A deleted slot's address field links to the next one, stored as slot + 1 with either
        // sign: -6 and 6 both lead to slot 5, and 0 gives -1, which ends the walk.
        slot = (address < 0 ? -address : address) - 1;
    }
}

// A transaction's cache entry: 0 none, -1 deleted in the transaction.
Handle TransactionEntry(int32_t record, int16_t table) {
    return CachedRecordHandle(-record, table);
}

// Gives each saved selection its own number for as long as the program runs.
int32_t temporaryNameCounter = 0;

// Builds a length-prefixed string: k = 42 gives zzsel42 with length byte 7.
void TemporaryName(int32_t k, uint8_t* name) {
    uint8_t digits[16];
    LongToPString(k, digits);
    std::memcpy(name, "\x05zzsel", 6);
    std::memcpy(name + 6, digits + 1, digits[0]);
    name[0] = uint8_t(5 + digits[0]);
}

} // namespace

int32_t GetSelectedRecordNumber(int32_t position, int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context || position < 0 || position >= context->count) return -1;
    if (context->bitmapForm) {
        int32_t prefix = std::max(context->identityPrefix, 0);
        // Within the prefix every record is selected, so position and record number are equal and
        // no search is needed.
        if (position < prefix) return position;
        // With prefix 64 and position 70, the search starts at byte 8 for the set bit with index
        // 6, and 64 is added to what it finds. The earlier range check against count keeps the
        // unbounded search on existing bits.
        return prefix + FindNthSetBit(TbxDeref(context->list) + prefix / 8, position - prefix);
    }
    if (context->paged) {
        Handle page = LoadPage(context, table, position >> 10);
        return page ? PageNumbers(page)[position & 1023] : -1;
    }
    // Computed in 64 bits, as position * 4 could overflow. A block smaller than count suggests
    // gives -1 instead of a read past its end.
    if (int64_t(position) * 4 + 4 > TbxGetHandleSize(context->list)) return -1;
    return TbxDerefAs<int32_t>(context->list)[position];
}

void SetSelectedRecordNumber(int32_t position, int16_t table, int32_t record) {
    TableContext* context = GetTableContext(table);
    if (!context || position < 0) return;
    if (context->bitmapForm) {
        // In bitmap form the position has no meaning: the record's bit is set, no other bit is
        // cleared, and a number outside the bitmap is ignored.
        if (record >= 0 && record < TbxGetHandleSize(context->list) * 8) SetMapBit(TbxDeref(context->list), record);
        return;
    }
    if (context->paged) {
        Handle page = LoadPage(context, table, position >> 10);
        if (!page) return;
        PageNumbers(page)[position & 1023] = record;
        // Without the flag, releasing the page from memory would lose the new number.
        SetPageDirty(page, 1);
        return;
    }
    if (int64_t(position) * 4 + 4 <= TbxGetHandleSize(context->list))
        TbxDerefAs<int32_t>(context->list)[position] = record;
}

void ResizeSelection(int16_t table, int32_t n) {
    if (table == 0) {
        // Table 0 stands for all tables and empties them, whatever n is.
        for (int16_t t = 1; t <= GetTableCount(); ++t) ResizeSelection(t, 0);
        return;
    }
    TableContext* context = GetTableContext(table);
    if (!context) return;
    if (n < 0) n = 0;
    ++context->changeCount;
    // Keeps ReleaseSelectionPages away from the pages while their table is being changed.
    context->resizing = 1;
    if (context->bitmapForm) {
        // A bitmap is sized by the table's record count, not by n. Its bits are left alone, so the
        // caller must make them agree with n.
        if (n != 0) ResizeBitmap(context->list, TableRecordCount(table));
        else EmptyList(context, 4);
    } else if (context->paged) {
        ResizePaged(context, table, n);
    } else if (n == 0) {
        EmptyList(context, 8);
    } else if (!GrowBlock(context->list, BlockSizeFor(n))) {
        // A block that cannot grow goes to the swap file instead.
        gUtil.LastToolboxError = CreateSelectionSwapFile(table, n);
    }
    // Set only now because ResizePaged needs the old count to find the old last page.
    context->count = n;
    context->resizing = 0;
    ResizeTableBitmaps(table, 1);
}

void ReduceSelection(int16_t table, int32_t n) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    context->position = 0;
    if (n >= context->count) return;
    if (n <= 0) {
        ResizeSelection(table, 0);
        return;
    }
    // Keeps the first n set bits and clears the rest. identityPrefix can stay, since the positions
    // left below it still equal their record numbers.
    if (context->bitmapForm) {
        uint8_t* bits = TbxDeref(context->list);
        int32_t limit = TbxGetHandleSize(context->list) * 8;
        int32_t seen = 0;
        for (int32_t bit = NextSetBit(bits, 0, limit); bit >= 0; bit = NextSetBit(bits, bit + 1, limit))
            if (++seen > n) ClearMapBit(bits, bit);
    } else if (context->paged) {
        // Starts behind the page that holds number n - 1: with n = 1024, page 1 is the first to
        // go.
        for (int32_t k = ((n - 1) >> 10) + 1; k <= (context->count - 1) >> 10; ++k) ReleasePage(context, k);
    } else {
        ResizeBlock(context->list, BlockSizeFor(n));
    }
    context->count = n;
}

void SelectOneRecord(int16_t table, int32_t record) {
    // Emptying first leaves the bitmap or paged form, so the next two calls store a plain number
    // at position 0.
    ResizeSelection(table, 0);
    ResizeSelection(table, 1);
    SetSelectedRecordNumber(0, table, record);
}

void BitmapToSelection(Handle bitmap, int16_t table) {
    // Adding 1024 to the table number asks for records deleted in the transaction to be left out:
    // 1027 means table 3. Their bits are cleared in the caller's own bitmap.
    if (table > 1024) {
        table = int16_t(table - 1024);
        if (InTransaction() && bitmap) {
            int32_t limit = std::min(TableRecordCount(table), TbxGetHandleSize(bitmap) * 8);
            uint8_t* bits = TbxDeref(bitmap);
            for (int32_t r = NextSetBit(bits, 0, limit); r >= 0; r = NextSetBit(bits, r + 1, limit))
                if (TransactionEntry(r, table) == Handle(-1)) ClearMapBit(TbxDeref(bitmap), r);
        }
    }
    TableContext* context = GetTableContext(table);
    if (!context) return;
    // Done before the form is looked at, so a former bitmap or paged selection starts over as a
    // single block. The second resize may still turn it into a paged one.
    ResizeSelection(table, 0);
    int32_t n = CountRecordsInBitmap(bitmap, table);
    if (n <= 0) return;
    ResizeSelection(table, n);
    if (!context->paged) {
        int32_t bits = std::min(TbxGetHandleSize(bitmap) * 8, TableRecordCount(table));
        // The block may be too small if the resize failed; the numbers are then not written.
        if (TbxGetHandleSize(context->list) >= n * 4)
            ListSetBits(TbxDeref(bitmap), TbxDerefAs<int32_t>(context->list), bits);
        return;
    }
    // One page buffer serves the whole conversion, so the complete list need not fit in memory.
    Handle buffer = CacheAllocate(kSelectionPageSize, kSelectionBlockKind);
    if (!buffer) {
        gUtil.LastToolboxError = memFullErr;
        return;
    }
    // cursor is a plain pointer into the bitmap that is used across process switches, so the block
    // must not move.
    TbxLockHandle(bitmap);
    RunningBitNumber = 0;
    const uint8_t* cursor = TbxDeref(bitmap);
    int16_t bitPosition = 0;
    OSErr err = OpenSelectionSwapFile(table);
    int32_t pages = (n + 1023) >> 10;
    for (int32_t k = 0; err == noErr && k < pages; ++k) {
        // The last page takes the remainder: 2500 numbers give 1024, 1024 and 452. A remainder of
        // 0, as with 2048, means the last page is full.
        int32_t m = k == pages - 1 && (n & 1023) != 0 ? (n & 1023) : kSelectionPageNumbers;
        ListNextSetBits(&cursor, &bitPosition, TbxDerefAs<int32_t>(buffer), m);
        SwitchIfSliceElapsed();
        // Another process may have taken the one open swap file meanwhile.
        err = WriteSwapPage(table, k, TbxDeref(buffer), m * 4);
    }
    gUtil.LastToolboxError = err;
    TbxUnlockHandle(bitmap);
    Release(buffer);
}

void AddTransactionRecordsToSelection(Handle bitmap, int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context || !bitmap || !InTransaction()) return;
    int32_t limit = std::min(context->transactionRecordCount, TbxGetHandleSize(bitmap) * 8);
    // Bit i stands for record kFirstTransactionRecord + i. The handle is dereferenced anew for
    // each search because the selection is resized in between.
    for (int32_t i = NextSetBit(TbxDeref(bitmap), 0, limit); i >= 0; i = NextSetBit(TbxDeref(bitmap), i + 1, limit)) {
        Handle entry = TransactionEntry(kFirstTransactionRecord + i, table);
        // Skips numbers with no cache entry and records deleted again within the transaction.
        if (!entry || entry == Handle(-1)) continue;
        ResizeSelection(table, context->count + 1);
        // ResizeSelection has already raised count, so the new last position is count - 1.
        SetSelectedRecordNumber(context->count - 1, table, kFirstTransactionRecord + i);
    }
}

OSErr WriteOutSelectionPages(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context || !context->paged) return paramErr;
    // Pages behind the last selected number are not worth writing, though the release below covers
    // the whole page table.
    int32_t pages = std::min(PageTableEntries(context), context->count > 0 ? ((context->count - 1) >> 10) + 1 : 0);
    for (int32_t k = 0; k < pages; ++k) {
        Handle page = PageSlot(context, k);
        if (!page) continue;
        int32_t dirty = 0;
        std::memcpy(&dirty, TbxDeref(page) + kPageBytes, 4);
        if (!dirty) continue;
        // On an error the pages stay in memory; those already written are marked clean and are not
        // written again on a new try.
        if (OSErr err = WriteSwapPage(table, k, TbxDeref(page), kPageBytes)) return err;
        SetPageDirty(page, 0);
    }
    for (int32_t k = 0; k < PageTableEntries(context); ++k) ReleasePage(context, k);
    Release(context->list);
    // The context is still marked as paged but has no page table, so one must be provided before
    // numbers are read or set.
    context->list = 0;
    SwapFileSlot open = OpenSwapFile();
    if (open.refNum != 0 && open.table == table && open.process == CurrentOwnerNumber()) CloseOpenSwapFile();
    return noErr;
}

int32_t ReleaseSelectionPages(int16_t table) {
    TableContext* context = GetTableContext(table);
    // Nothing is released during a resize or after WriteOutSelectionPages has dropped the page
    // table.
    if (!context || !context->paged || context->resizing || !context->list) return 0;
    int32_t freed = 0;
    for (int32_t k = 0; k < PageTableEntries(context); ++k) {
        Handle page = PageSlot(context, k);
        if (!page) continue;
        int32_t dirty = 0;
        std::memcpy(&dirty, TbxDeref(page) + kPageBytes, 4);
        // A dirty page that cannot be written stays in memory, since it holds the only copy of its
        // numbers.
        if (dirty && WriteSwapPage(table, k, TbxDeref(page), kPageBytes) != noErr) continue;
        freed += TbxGetHandleSize(page) + 16;
        // The emptied slot makes LoadPage read the page back when it is next needed.
        ReleasePage(context, k);
    }
    return freed;
}

void ClearDeletedRecordBits(Handle bitmap, int16_t table) {
    if (!bitmap) return;
    int32_t limit = std::min(TableRecordCount(table), TbxGetHandleSize(bitmap) * 8);
    WalkDeletedChain(table, [&](int32_t slot) {
        // A slot past the bitmap is skipped, but the walk goes on, as the chain is not in
        // ascending order.
        if (slot < limit) ClearMapBit(TbxDeref(bitmap), slot);
        return true;
    });
}

void SelectAllRecords(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    context->changed = 1;
    ++context->changeCount;
    UpdateTableBitmaps(table);
    bool transaction = InTransaction();
    // Used only to tell whether there is anything to select; the count kept in the end comes from
    // the bits or the list.
    int32_t expected = CountRecordsInTable(table) + (transaction ? context->netLiveRecordChange : 0);
    if (expected < 1) {
        ResizeSelection(table, 0);
    } else {
        int32_t records = TableRecordCount(table);
        Handle scratch = NewBlock(10);
        if (!scratch) {
            gUtil.LastToolboxError = memFullErr;
            return;
        }
        // Sized before it is locked and before bits is taken, so the pointer below stays valid.
        SizeRecordBitmap(scratch, table);
        TbxLockHandle(scratch);
        FillRecordBitmap(scratch, table);
        uint8_t* bits = TbxDeref(scratch);
        int32_t end = TbxGetHandleSize(scratch) * 8;
        // Filling works in whole words and the bitmap has spare bytes, so the bits past the last
        // record are cleared: with 20 records, those from 20 on.
        for (int32_t bit = records; bit < end; ++bit) ClearMapBit(bits, bit);
        WalkDeletedChain(table, [&](int32_t slot) {
            if (slot < records) ClearMapBit(TbxDeref(scratch), slot);
            return true;
        });
        if (transaction)
            for (int32_t r = 0; r < records; ++r)
                if (TransactionEntry(r, table) == Handle(-1)) ClearMapBit(TbxDeref(scratch), r);
        TbxUnlockHandle(scratch);
        // Records added in the transaction are numbered from kFirstTransactionRecord, not by table
        // slot, so the selection is made a list with those numbers appended.
        if (transaction && context->transactionRecordCount > 0) {
            BitmapToSelection(scratch, table);
            Release(scratch);
            int32_t live = 0;
            for (int32_t i = 0; i < context->transactionRecordCount; ++i) {
                Handle entry = TransactionEntry(kFirstTransactionRecord + i, table);
                // Counted beforehand so that the list is resized once and not for each record.
                if (entry && entry != Handle(-1)) ++live;
            }
            int32_t at = context->count;
            ResizeSelection(table, at + live);
            for (int32_t i = 0; i < context->transactionRecordCount; ++i) {
                Handle entry = TransactionEntry(kFirstTransactionRecord + i, table);
                if (entry && entry != Handle(-1)) SetSelectedRecordNumber(at++, table, kFirstTransactionRecord + i);
            }
        } else {
            ResizeSelection(table, 0);
            // The reset above left a small empty block, which gives way to the bitmap. scratch now
            // belongs to the context and is not released here.
            Release(context->list);
            context->list = scratch;
            context->bitmapForm = 1;
            context->count = CountRecordsInBitmap(scratch, table);
            // The leading words whose 32 bits are all set; the bits from the
            // record count on are clear, so the run ends inside the table.
            int32_t words = 0;
            while (32 * (words + 1) <= records && TbxDerefAs<uint32_t>(scratch)[words] == 0xFFFFFFFFu) ++words;
            // With 100 records and none deleted, three full words give 96; if record 40 is
            // deleted, the run stops after one word and gives 32.
            context->identityPrefix = 32 * words;
        }
    }
    context->position = 0;
    // The first selected record becomes current. reduce is 0, so the selection is not cut down to
    // it.
    if (context->count >= 1) GotoRecordInTable(GetSelectedRecordNumber(0, table), table, 0);
}

int32_t CountRecordsInTable(int16_t table) {
    TableDescriptor* descriptor = GetTableDescriptor(table);
    if (!descriptor) return 0;
    // -1 means not yet counted; another value is used without walking the chain.
    if (descriptor->liveRecordCount != -1) return descriptor->liveRecordCount;
    int32_t count = TableRecordCount(table);
    gUtil.LastToolboxError = noErr;
    WalkDeletedChain(table, [&](int32_t) {
        // Stops the walk once the count is used up, so it cannot go negative.
        if (count <= 0) return false;
        --count;
        return true;
    });
    // With 100 slots and 3 in the deleted chain, 97 is kept for later calls.
    descriptor->liveRecordCount = count;
    return count;
}

int32_t SaveSelectionToTempName(int16_t table) {
    int32_t k = ++temporaryNameCounter;
    uint8_t name[32];
    TemporaryName(k, name);
    CreateNamedSelection(name, table);
    // The number is the caller's only key to the saved selection: RestoreSelectionFromTempName
    // rebuilds the same name from it.
    return k;
}

void RestoreSelectionFromTempName(int32_t k) {
    uint8_t name[32];
    TemporaryName(k, name);
    UseNamedSelection(name);
}
