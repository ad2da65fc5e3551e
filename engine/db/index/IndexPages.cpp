// The page primitives: loading (from the cache, or from the data file one
// page or a run of adjacent pages at a time), releasing, allocating, saving
// and freeing pages of the claimed index, byte-order conversion, the checks
// a page read from the file must pass, and the compact form of idle pages.
#include "engine/core/Errors.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/TransactionKeys.h"

#include "engine/db/Cache.h"
#include "engine/db/FlushState.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/ProcessRecord.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/ExtendedReals.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <algorithm>
#include <vector>

// Moves index pages between the data file, the cache and the callers. Loading takes a page from
// the cache or reads, checks and decodes it, and hands it over pinned; releasing gives the pin
// back. Saving settles the page's place in the file and marks it for writing, and
// PrepareIndexPageImage later makes the bytes to write. The public page calls work on the index
// number in IndexContext, so LockIndex must come first, and inside a transaction they turn to the
// process's own copy. Calls that allocate can move blocks, which is why headers and descriptors
// are looked up again after them.
IndexState gIndex;
uint8_t IndexErrorFlag = 0;
uint8_t CompactIdlePagesSetting = 1;

namespace {

constexpr int16_t kPageBlockKind = 7;
constexpr int32_t kReadAheadLimit = 1000;

// --- Byte order ---

void Swap16(uint8_t* p) { StoreAt<uint16_t>(p, TbxSwapWord(LoadAt<uint16_t>(p))); }
void Swap32(uint8_t* p) { StoreAt<uint32_t>(p, TbxSwapLong(LoadAt<uint32_t>(p))); }

// The head: U and N as 16-bit values, the leftmost child as 32-bit.
void SwapHead(uint8_t* head) {
    Swap16(head);
    Swap16(head + 2);
    Swap32(head + 4);
}

void SwapOffsets(uint8_t* offsets, int32_t count) {
    for (int32_t i = 0; i < count; ++i) Swap32(offsets + 4 * i);
}

// The keys, found through offsets already in host order.
void SwapKeys(uint8_t keyType, uint8_t* keys, const uint8_t* offsets, int32_t count) {
    // The value is found at byte 8 of each entry, behind the record and child. The offsets are
    // trusted here, so pages from the file go through CheckPageParts first.
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* entry = keys + LoadAt<int32_t>(offsets + 4 * i);
        Swap32(entry);
        Swap32(entry + 4);
        uint8_t* v = entry + 8;
        switch (keyType) {
        case kFieldDate:
            Swap16(v);
            Swap16(v + 2);
            Swap16(v + 4);
            break;
        case kFieldBoolean:
        case kFieldInteger:
            Swap16(v);
            break;
        case kFieldLong:
        case kFieldTime:
            Swap32(v);
            break;
        default: // alpha, real and type-25 values keep their bytes
            break;
        }
    }
}

// The checks of a page in host order: the count, and every offset and key
// size inside the U bytes of keys, which with the offsets must fit in room.
OSErr CheckPageParts(uint8_t keyType, int32_t used, int32_t count, const uint8_t* keys, const uint8_t* offsets,
                     int32_t room, int16_t maxKeys) {
    // 256 is also the ceiling of MaxKeysPerPage, so it holds whatever maximum the caller passes.
    if (count < 0 || count > maxKeys || count > 256) return -10501;
    // The 8 is the head in front of the keys. Ten long keys need 120 bytes of entries, 40 of
    // offsets and 8 of head, 168 in all.
    if (used < 0 || int64_t(used) + 4 * count + 8 > room) return -10501;
    // The entries lie one after another without overlapping, so that no
    // conversion of one key changes another.
    int32_t fixed = IndexKeySize(keyType, 0);
    int32_t end = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t offset = LoadAt<int32_t>(offsets + 4 * i);
        // Each entry must start at or after the end of the one before. The bound of used - 9 keeps
        // byte 8 of the entry inside the keys, since the next step reads it as the length of an
        // alpha key.
        if (offset < end || offset > used - 9) return -10501;
        int32_t size = keyType == kFieldAlpha ? ((keys[offset + 8] + 10) & ~1) : fixed;
        // A key type without a fixed size gives 0 and is refused here. The end of the entry is
        // checked as well, because its start says nothing about a long text.
        if (size <= 0 || offset + size > used) return -10501;
        end = offset + size;
    }
    return noErr;
}

bool FileIsNative() { return gDataFile.native != 0; }

int16_t ClaimedIndex() { return IndexContext()->indexNumber; }

Handle NewPageBlock(int32_t size) {
    Handle page = CacheAllocate(size, kPageBlockKind);
    if (!page) gUtil.LastToolboxError = -108;
    return page;
}

// Clears all header fields, so the page starts neither modified, nor due for writing, nor
// compacted. The one pin belongs to the caller.
void InitialiseHeader(IndexPageHeader* page, DataAddress address, uint8_t keyType) {
    std::memset(page, 0, sizeof(IndexPageHeader));
    page->address = address;
    page->keyType = keyType;
    page->pinCount = 1;
}

// Data file space for a page, retried while the report of a full file let
// the user add segments.
DataAddress AllocatePageSpace(int32_t bytes) {
    for (;;) {
        int16_t segments = DataSegmentCount();
        DataAddress address = AllocateDataFileSpace(bytes, 0);
        if (address != -1) return address;
        ReportError(11, -9999);
        // A grown segment count is the sign that space was added during the report. Without it
        // another try would fail the same way, so the loop ends.
        if (DataSegmentCount() == segments) {
            gUtil.LastToolboxError = -9999;
            return -1;
        }
    }
}

// Rounds up, so one byte beyond a whole unit takes another unit.
int32_t Units(int32_t bytes) { return (bytes + kIndexPageUnit - 1) / kIndexPageUnit; }

// --- Reading ---

bool FastAccessFor(int16_t table) {
    TableContext* context = GetTableContext(table);
    // A table without a context is treated as having fast access, which lets ReadIndexPageFromFile
    // try a run of pages first.
    return !context || context->fastAccess;
}

// One page at its address, read whole (the table entry's length) and
// decoded.
Handle ReadSinglePage(const IndexDescriptor* descriptor, DataAddress address, int32_t length, int16_t maxKeys) {
    // A page has at least its 8-byte head, and a larger length than the scratch size is refused
    // before memory is taken for it.
    if (length < 8 || length > kIndexScratchSize) {
        gUtil.LastToolboxError = -10501;
        return 0;
    }
    std::vector<uint8_t> image(static_cast<size_t>(length));
    uint8_t keyType = descriptor->keyType;
    OSErr err = ReadAtDataAddress(image.data(), length, address, 0, 1);
    if (err) return 0;
    Handle page = 0;
    err = DecodeStoredIndexPage(image.data(), length, keyType, maxKeys, FileIsNative(), &page);
    if (err) {
        gUtil.LastToolboxError = err;
        return 0;
    }
    // Decoding knows nothing of the file position and leaves address 0; SaveIndexPage and
    // FreeIndexPage need the real one to give the space back.
    PageOf(page)->address = address;
    return page;
}

// One page of a run, as its address table entry describes it. The length is the exact one;
// positions in the buffer advance by the rounded length.
struct RunPage {
    int32_t number;
    DataAddress address;
    int32_t length;
};

uint8_t* TakeReadAheadBuffer(bool* owned) {
    *owned = false;
    // One shared buffer is kept between reads. A caller that finds it busy gets a private one, and
    // owned tells GiveReadAheadBuffer to delete it. Each way out after taking a buffer must give
    // it back, or the shared one stays busy and later reads allocate their own.
    if (!gIndex.readAheadBusy) {
        if (!gIndex.readAheadBuffer) gIndex.readAheadBuffer = new uint8_t[kIndexScratchSize];
        gIndex.readAheadBusy = 1;
        return gIndex.readAheadBuffer;
    }
    *owned = true;
    return new uint8_t[kIndexScratchSize];
}

void GiveReadAheadBuffer(uint8_t* buffer, bool owned) {
    if (owned)
        delete[] buffer;
    else
        gIndex.readAheadBusy = 0;
}

// U and N of a stored page in host order.
void StoredCounts(const uint8_t* head, int32_t* used, int32_t* count) {
    // The counts are widened through a signed 16-bit type, so a stored value above 32767 turns
    // negative and fails the range checks of the caller.
    uint16_t u = LoadAt<uint16_t>(head), n = LoadAt<uint16_t>(head + 2);
    if (!FileIsNative()) u = TbxSwapWord(u), n = TbxSwapWord(n);
    *used = int16_t(u);
    *count = int16_t(n);
}

// A run of pages adjacent in the file read in one call. Declines (null,
// error 0) when there is no run worth reading or a page does not fit what
// its table entry says; -10501 for a page whose count is out of range.
Handle ReadPageRun(int16_t index, const IndexDescriptor* descriptor, int32_t pageNumber, DataAddress address,
                   int32_t length, int16_t maxKeys) {
    // Cleared so that a null result can be read two ways: with error 0 the caller goes on to read
    // the single page, with another error it gives up.
    gUtil.LastToolboxError = noErr;
    const DataSegment* entry = SegmentEntry(SegmentOfAddress(address));
    if (!entry || length <= 4 || length > kIndexScratchSize) return 0;
    uint8_t keyType = descriptor->keyType;
    int32_t pageCount = descriptor->pageCount;
    int32_t unit = entry->unit > 0 ? entry->unit : 128;
    // Pages occupy whole units of their segment, so with a unit of 128 a page of 300 bytes takes
    // 384 and the next one must start there.
    auto rounded = [unit](int32_t bytes) { return (bytes + unit - 1) / unit * unit; };
    std::vector<RunPage> run{{pageNumber, address, length}};
    int32_t total = rounded(length);
    DataAddress next = address + total;
    for (int32_t q = pageNumber + 1; q < pageCount && int32_t(run.size()) < kReadAheadLimit; ++q) {
        // The run ends at a page that is already cached: its copy in memory is the one in use and
        // may be newer than the file.
        if (LookupCachedIndexPage(q, index, 0)) break;
        int32_t qLength = 0;
        DataAddress qAddress = GetIndexPageAddress(q, index, &qLength);
        // Zero and negative entries are links between free pages, not places in the file. Any gap
        // also ends the run, since the whole run is read in one piece.
        if (qAddress <= 0 || qAddress != next || qLength <= 4) break;
        if (total + rounded(qLength) >= kIndexScratchSize) break;
        run.push_back({q, qAddress, qLength});
        total += rounded(qLength);
        next = qAddress + rounded(qLength);
    }
    // The lookups above may have left an error for a neighbour, which must not count against the
    // requested page.
    gUtil.LastToolboxError = noErr;
    // A run of one page gains nothing here and is left to ReadSinglePage.
    if (run.size() < 2) return 0;
    // The last page is read to its exact length without the padding. Pages of 300 and 200 bytes in
    // units of 128 total 640, and 640 - 256 + 200 = 584 bytes are read.
    int32_t readBytes = total - rounded(run.back().length) + run.back().length;
    bool owned = false;
    uint8_t* buffer = TakeReadAheadBuffer(&owned);
    OSErr err = ReadAtDataAddress(buffer, readBytes, address, 0, 1);
    if (err) {
        GiveReadAheadBuffer(buffer, owned);
        // A failed read of the run is turned into a refusal, so the requested page still gets its
        // own read.
        gUtil.LastToolboxError = noErr;
        return 0;
    }
    // Every page of the run must hold its count and fit its entry first.
    int32_t position = 0;
    // This pass comes before any decoding, so a run that fails it leaves none of its pages in the
    // cache.
    for (const RunPage& p : run) {
        int32_t used, count;
        StoredCounts(buffer + position, &used, &count);
        if (count < 0 || count > maxKeys) {
            GiveReadAheadBuffer(buffer, owned);
            gUtil.LastToolboxError = -10501;
            return 0;
        }
        if (used < 0 || int64_t(used) + 4 * count + 8 > p.length) {
            GiveReadAheadBuffer(buffer, owned);
            return 0;
        }
        position += rounded(p.length);
    }
    Handle requested = 0;
    position = 0;
    err = noErr;
    for (const RunPage& p : run) {
        const uint8_t* image = buffer + position;
        position += rounded(p.length);
        bool wanted = p.number == pageNumber;
        // Looked up once more, because a neighbour may have entered the cache since the run was
        // put together, and that copy must not be replaced by the one from the file.
        if (!wanted && LookupCachedIndexPage(p.number, index, 0)) continue;
        Handle block = 0;
        OSErr decoded = DecodeStoredIndexPage(image, p.length, keyType, maxKeys, FileIsNative(), &block);
        // A neighbour that can't be decoded is skipped without an error, as nobody asked for it;
        // just the requested page passes its error on.
        if (decoded) {
            if (wanted) err = decoded;
            continue;
        }
        IndexPageHeader* header = PageOf(block);
        header->address = p.address;
        if (wanted) {
            requested = block;
            // A weight of -1 marks a block that the cache doesn't hold. ReleaseIndexPage then
            // frees it instead of lowering the pin count.
            if (!EnterIndexPageInCache(p.number, index, block)) PageOf(block)->keepWeight = -1;
        } else {
            // Pages read ahead have no user yet, so they enter unpinned and with a low weight.
            // Left pinned, they would have no one to release them.
            header->keepWeight = 1;
            header->pinCount = 0;
            if (!EnterIndexPageInCache(p.number, index, block)) CacheRelease(block);
        }
    }
    GiveReadAheadBuffer(buffer, owned);
    gUtil.LastToolboxError = requested ? OSErr(noErr) : err;
    return requested;
}

// --- Compact form ---

constexpr int32_t kCompactCount = 16;
// The compact form reuses the page block from byte 16 on: the count in 16 and 17, the leftmost
// child in 18 to 21, the full block size in 22 and 23, and the packed keys from 24.
constexpr int32_t kCompactLeftmost = 18;
constexpr int32_t kCompactBlockSize = 22;
constexpr int32_t kCompactKeys = 24;

// Eight-byte keys are left out and must stay so while the packing has no case for them:
// DecodeIndexPage would take them for four-byte values.
bool CompactableType(uint8_t keyType) {
    switch (keyType) {
    case kFieldAlpha:
    case kFieldReal:
    case kFieldDate:
    case kFieldBoolean:
    case kFieldInteger:
    case kFieldLong:
    case kFieldTime:
        return true;
    default:
        return false;
    }
}

uint8_t* ScratchBuffer() {
    // Allocated at first use and kept until ResetIndexState. Its contents last only until the next
    // user of the buffer.
    if (!gIndex.scratch) gIndex.scratch = new uint8_t[kIndexScratchSize];
    return gIndex.scratch;
}

// A page of the process's transaction copy: its own block, read back from
// the transaction file when it was written there.
bool LoadTransactionCopy(int32_t pageNumber, int16_t index, Handle* page) {
    // Cleared first, so that a page that is missing without a cause on record is reported as -9975
    // and not with a stale error.
    gUtil.LastToolboxError = noErr;
    Handle found = ReadIndexPageFromTransaction(pageNumber, index);
    if (!found) {
        FailIndexOperation(gUtil.LastToolboxError != noErr ? gUtil.LastToolboxError : OSErr(-9975));
        return false;
    }
    IndexPageHeader* header = PageOf(found);
    const IndexDescriptor* descriptor = GetIndexDescriptor(index);
    if (descriptor) header->keyType = descriptor->keyType;
    // The table owns the copy: a release never drops it.
    header->keepWeight = 0;
    ++header->pinCount;
    // A fresh load starts as unmodified; a caller that changes the page sets the mark again, since
    // SaveIndexPage skips pages without it.
    header->modified = 0;
    *page = found;
    return true;
}

// A new page of the transaction copy, numbered by the first free slot of
// the process's page table for the index.
bool AllocateTransactionCopy(int16_t index, int32_t* pageNumber, Handle* page) {
    const IndexDescriptor* descriptor = GetIndexDescriptor(index);
    if (!descriptor) {
        FailIndexOperation(-10500);
        return false;
    }
    uint8_t keyType = descriptor->keyType;
    int32_t number = FirstFreeTransactionIndexPage(index);
    // A negative number means that no slot was found, and it ends in the same memory error as a
    // failed block.
    Handle block = number >= 0 ? NewPageBlock(kNewIndexPageBlock) : 0;
    if (!block) {
        FailIndexOperation(-108);
        return false;
    }
    IndexPageHeader* header = PageOf(block);
    // The address stays 0, since a page of the copy takes no data file space here.
    InitialiseHeader(header, 0, keyType);
    header->leftmost = -1;
    header->storedSize = 8;
    header->keepWeight = 0;
    header->modified = 1;
    header->mustWrite = 1;
    // When the page table can't take the page, nothing else refers to the block, so it is released
    // here.
    if (!NoteTransactionIndexPage(number, index, block)) {
        CacheRelease(block);
        FailIndexOperation(-108);
        return false;
    }
    *pageNumber = number;
    *page = block;
    return true;
}

} // namespace

// --- Public conversions and checks ---

void SwapIndexPage(IndexPageHeader* page, uint8_t toFile) {
    uint8_t* head = reinterpret_cast<uint8_t*>(page) + kIndexPageHeadOffset;
    uint8_t* offsets = reinterpret_cast<uint8_t*>(page->offsets);
    uint8_t* keys = head + 8;
    if (toFile) {
        // The keys are found through the offsets and the offsets through the count, so each must
        // still be in host order when used. Towards the file the order is therefore keys, offsets,
        // head, and the other way round when coming from it.
        int32_t count = page->count;
        SwapKeys(page->keyType, keys, offsets, count);
        SwapOffsets(offsets, count);
        SwapHead(head);
    } else {
        SwapHead(head);
        SwapOffsets(offsets, page->count);
        SwapKeys(page->keyType, keys, offsets, page->count);
    }
}

OSErr CheckIndexPage(const IndexPageHeader* page, int32_t storedLength, int16_t maxKeys) {
    const uint8_t* keys = reinterpret_cast<const uint8_t*>(page) + kIndexKeyAreaOffset;
    return CheckPageParts(page->keyType, page->used, page->count, keys,
                          reinterpret_cast<const uint8_t*>(page->offsets), storedLength, maxKeys);
}

// In the file a page is head, keys, offsets; in memory the offset table stands in front of the
// head, so the keys end the block and can grow. The new page comes back pinned once, with address
// 0 and not yet in the cache.
OSErr DecodeStoredIndexPage(const uint8_t* image, int32_t length, uint8_t keyType, int16_t maxKeys, uint8_t native,
                            Handle* page) {
    *page = 0;
    if (length < 8) return -10501;
    // The head is converted in a local copy, so the image itself stays as it was read.
    uint8_t head[8];
    std::memcpy(head, image, 8);
    if (!native) SwapHead(head);
    int32_t used = LoadAt<int16_t>(head), count = LoadAt<int16_t>(head + 2);
    // Checked before the offsets are copied, because used and count decide which bytes of the
    // image that copy takes.
    if (count < 0 || count > maxKeys || count > 256) return -10501;
    if (used < 0 || int64_t(used) + 4 * count + 8 > length) return -10501;
    // Offsets in host order, checked with the keys before anything is kept.
    std::vector<uint8_t> offsets(image + 8 + used, image + 8 + used + 4 * count);
    if (!native) SwapOffsets(offsets.data(), count);
    OSErr err = CheckPageParts(keyType, used, count, image + 8, offsets.data(), length, maxKeys);
    if (err) return err;
    Handle block = NewPageBlock(IndexPageBlockSize(used));
    if (!block) return -108;
    IndexPageHeader* header = PageOf(block);
    InitialiseHeader(header, 0, keyType);
    uint8_t* stored = reinterpret_cast<uint8_t*>(header) + kIndexPageHeadOffset;
    std::memcpy(stored, head, 8);
    std::memcpy(stored + 8, image + 8, size_t(used));
    if (count) std::memcpy(header->offsets, offsets.data(), size_t(4 * count));
    // The keys are converted last, when the offsets are known to be in range and in host order.
    if (!native) SwapKeys(keyType, stored + 8, offsets.data(), count);
    // The size is worked out from the contents and not taken from length. SaveIndexPage compares
    // it with the new size to see whether the page still fits its units.
    header->storedSize = int16_t(used + 4 * count + 8);
    header->keepWeight = 0;
    *page = block;
    return noErr;
}

void FailIndexOperation(OSErr code) {
    IndexErrorFlag = 1;
    ReportIndexError(11, code, 0);
}

Handle ReadIndexPageFromFile(int16_t index, int32_t pageNumber, DataAddress address, int32_t length) {
    const IndexDescriptor* descriptor = GetIndexDescriptor(index);
    if (!descriptor) {
        gUtil.LastToolboxError = -10500;
        return 0;
    }
    int16_t maxKeys = int16_t(std::min(2 * descriptor->halfMaxKeys, 256));
    if (FastAccessFor(descriptor->table) && length > 4) {
        Handle page = ReadPageRun(index, descriptor, pageNumber, address, length, maxKeys);
        // An error here means that the page is damaged or memory is short, and it is final. Null
        // without an error means that no run was read, and the single read follows.
        if (page || gUtil.LastToolboxError) return page;
        // Reading and allocating may have moved the descriptor table, so the pointer is fetched
        // again, as it is after the delay below.
        descriptor = GetIndexDescriptor(index);
    }
    Handle page = ReadSinglePage(descriptor, address, length, maxKeys);
    // One more try after a short pause, for read errors. Refused contents (-10501) and lack of
    // memory (-108) are excluded, as reading again doesn't cure them.
    if (!page && gUtil.LastToolboxError != -10501 && gUtil.LastToolboxError != -108) {
        TbxDelay(10);
        descriptor = GetIndexDescriptor(index);
        page = ReadSinglePage(descriptor, address, length, maxKeys);
    }
    if (!page) return 0;
    PageOf(page)->pinCount = 1;
    // The page is usable even when the cache has no place for it; it then belongs to the caller
    // alone and goes at its release.
    if (!EnterIndexPageInCache(pageNumber, index, page)) PageOf(page)->keepWeight = -1;
    return page;
}

// --- Page primitives ---

bool LoadIndexPage(int32_t pageNumber, Handle* page) {
    *page = 0;
    // On success the page is pinned for the caller, who must balance it with ReleaseIndexPage or
    // FreeIndexPage. On failure the handle stays null and IndexErrorFlag is set.
    ProcessRecord* context = IndexContext();
    int16_t index = context->indexNumber;
    Handle found = 0;
    if (OnTransactionCopy()) return LoadTransactionCopy(pageNumber, index, page);
    for (;;) {
        found = LookupCachedIndexPage(pageNumber, index, context->scanMode ? 0 : 1);
        if (!found || gFlush.blockBeingWritten != found) break;
        // After the wait the page is looked up anew, because the handle found before may no longer
        // be the cached one.
        WaitWhileFlushWrites(found);
    }
    if (found) {
        IndexPageHeader* header = PageOf(found);
        // The key count and used bytes lie a kilobyte further on, behind the
        // offset table: fetched now, they are there when the page is searched.
        __builtin_prefetch(reinterpret_cast<const uint8_t*>(header) + kIndexPageHeadOffset);
        ++header->pinCount;
        header->modified = 0;
        // A scan lowers the weight of each page it meets in the cache, but not below 1, which
        // keeps it apart from the special values 0 and -1.
        if (context->scanMode && header->keepWeight > 1) --header->keepWeight;
    } else {
        int32_t length = 0;
        DataAddress address = GetIndexPageAddress(pageNumber, index, &length);
        if (address == -2) {
            IndexErrorFlag = 1;
            return false;
        }
        // The entry of a free page holds a link of zero or less, so a tree that leads to one is
        // reported as damaged with -10500.
        if (address <= 0) {
            FailIndexOperation(-10500);
            return false;
        }
        found = ReadIndexPageFromFile(index, pageNumber, address, length);
        if (!found) {
            FailIndexOperation(gUtil.LastToolboxError ? gUtil.LastToolboxError : -10501);
            return false;
        }
    }
    const IndexDescriptor* descriptor = GetIndexDescriptor(index);
    // The type is set before the decoding below, which picks the layout of the packed keys by it.
    PageOf(found)->keyType = descriptor ? descriptor->keyType : PageOf(found)->keyType;
    if (PageOf(found)->compacted && !DecodeIndexPage(found)) {
        // The pin taken above is given back, since the caller gets no page to release.
        if (PageOf(found)->pinCount > 0) --PageOf(found)->pinCount;
        FailIndexOperation(-108);
        return false;
    }
    *page = found;
    return true;
}

void ReleaseIndexPage(Handle* page) {
    if (!*page) return;
    IndexPageHeader* header = PageOf(*page);
    // A block outside the cache has this caller as its one owner and is freed; a cached one just
    // loses a pin. The caller's handle is cleared either way, so a second release does nothing.
    if (header->keepWeight == -1)
        CacheRelease(*page);
    else if (header->pinCount > 0)
        --header->pinCount;
    *page = 0;
}

bool AllocateIndexPage(int32_t* pageNumber, Handle* page) {
    *page = 0;
    int16_t index = ClaimedIndex();
    if (OnTransactionCopy()) return AllocateTransactionCopy(index, pageNumber, page);
    IndexDescriptor* descriptor = GetIndexDescriptor(index);
    if (!descriptor) {
        FailIndexOperation(-10500);
        return false;
    }
    uint8_t keyType = descriptor->keyType;
    // File space is taken before memory and the address table entry comes last, so each failure
    // below gives back what was already taken. A new page starts with one unit.
    DataAddress address = AllocatePageSpace(kIndexPageUnit);
    if (address == -1) {
        FailIndexOperation(gUtil.LastToolboxError ? gUtil.LastToolboxError : -9999);
        return false;
    }
    Handle block = NewPageBlock(kNewIndexPageBlock);
    if (!block) {
        FreeDataFileSpace(address, kIndexPageUnit);
        FailIndexOperation(-108);
        return false;
    }
    descriptor = GetIndexDescriptor(index);
    int32_t number;
    // Freed page numbers are used before the index grows. The table entry of a free page holds the
    // negated number of the next one: with firstFree 7 and entry -3, page 7 is taken and firstFree
    // becomes 3.
    if (descriptor->firstFree >= 0) {
        number = descriptor->firstFree;
        int32_t length = 0;
        DataAddress link = GetIndexPageAddress(number, index, &length);
        descriptor = GetIndexDescriptor(index);
        // The end mark closes the chain, and so does a positive entry, which is a real address and
        // no link.
        descriptor->firstFree = link == kLastFreeIndexPage || link > 0 ? -1 : -link;
    } else {
        number = descriptor->pageCount;
    }
    OSErr err = SetIndexPageAddress(number, index, address, kIndexPageUnit);
    if (err) {
        CacheRelease(block);
        FreeDataFileSpace(address, kIndexPageUnit);
        FailIndexOperation(err);
        return false;
    }
    descriptor = GetIndexDescriptor(index);
    // The count grows only after the entry has been stored, and only for a number from the end; a
    // reused number lies below it.
    if (number == descriptor->pageCount) ++descriptor->pageCount;
    IndexPageHeader* header = PageOf(block);
    InitialiseHeader(header, address, keyType);
    header->leftmost = -1;
    header->storedSize = 8;
    // The block is not in the cache until SaveIndexPage enters it, so releasing it before that
    // would free it and lose the page.
    header->keepWeight = -1;
    // Set from the start, as SaveIndexPage returns at once for a page that isn't modified.
    header->modified = 1;
    header->mustWrite = 1;
    *pageNumber = number;
    *page = block;
    return true;
}

bool SaveIndexPage(int32_t pageNumber, Handle page) {
    IndexPageHeader* header = PageOf(page);
    // True here means that there was nothing to save. A caller that changes a page without setting
    // modified gets this answer too, and the change isn't marked for writing.
    if (!header->modified) return true;
    int16_t index = ClaimedIndex();
    int32_t stored = header->used + 4 * header->count + 8;
    if (OnTransactionCopy()) {
        // The copy is the process's own: it goes to the transaction file
        // only when memory runs short.
        header->storedSize = int16_t(stored);
        header->mustWrite = 1;
        header->modified = 0;
        return true;
    }
    // At least one byte is assumed, so a stored size of 0 still counts as the one unit a page
    // occupies.
    int32_t oldUnits = Units(std::max<int32_t>(header->storedSize, 1));
    int32_t newUnits = Units(stored);
    DataAddress oldAddress = header->address;
    // The page moves only when it needs a different number of units. Growth or shrinking within
    // its units keeps the address.
    if (newUnits != oldUnits) {
        DataAddress address = AllocatePageSpace(newUnits * kIndexPageUnit);
        if (address == -1) {
            FailIndexOperation(gUtil.LastToolboxError ? gUtil.LastToolboxError : -9999);
            return false;
        }
        OSErr err = SetIndexPageAddress(pageNumber, index, address, newUnits * kIndexPageUnit);
        if (err) {
            FreeDataFileSpace(address, newUnits * kIndexPageUnit);
            FailIndexOperation(err);
            return false;
        }
        PageOf(page)->address = address;
    }
    header = PageOf(page);
    header->storedSize = int16_t(stored);
    // Nothing is written here: the mark leaves the page to the later write-back, which needs it in
    // the cache.
    header->mustWrite = 1;
    bool entered = EnterIndexPageInCache(pageNumber, index, page);
    PageOf(page)->modified = 0;
    // The old space is given back only now that the table entry and the header name the new
    // address; freed earlier, it could be handed out while the entry still pointed to it.
    if (newUnits != oldUnits) FreeDataFileSpace(oldAddress, oldUnits * kIndexPageUnit);
    if (!entered) {
        FailIndexOperation(-108);
        return false;
    }
    return true;
}

void FreeIndexPage(int32_t pageNumber, Handle* page) {
    int16_t index = ClaimedIndex();
    if (OnTransactionCopy()) {
        // Only dropped from the process's page table, which releases it.
        if (PageOf(*page)->pinCount > 0) --PageOf(*page)->pinCount;
        RemoveProcessIndexPage(pageNumber, index);
        *page = 0;
        return;
    }
    IndexPageHeader* header = PageOf(*page);
    // The size is worked out as SaveIndexPage does it, so that exactly the units the page holds
    // are freed.
    FreeDataFileSpace(header->address, Units(std::max<int32_t>(header->storedSize, 1)) * kIndexPageUnit);
    // Noted before the block goes, as the header can't be read afterwards.
    bool cached = header->keepWeight != -1;
    if (cached) {
        // The caller's pin is taken off before the cache is told to drop the page.
        --header->pinCount;
        RemoveCachedIndexPage(pageNumber, index);
    } else {
        CacheRelease(*page);
    }
    *page = 0;
    IndexDescriptor* descriptor = GetIndexDescriptor(index);
    // The page goes to the front of the free chain. With firstFree 3, freeing page 7 stores -3 in
    // entry 7 and makes firstFree 7; an empty chain stores the end mark, because 0 is a valid page
    // number.
    int32_t link = descriptor->firstFree >= 0 ? -descriptor->firstFree : kLastFreeIndexPage;
    SetIndexPageAddress(pageNumber, index, link, 0);
    GetIndexDescriptor(index)->firstFree = pageNumber;
}

// Makes room for used bytes of keys and never shrinks the block. Growing may move it, so pointers
// into the page must be taken again after the call.
bool ResizeIndexPage(Handle page, int32_t used) {
    int32_t wanted = IndexPageBlockSize(used);
    if (CacheBlockSize(page) >= wanted) return true;
    CacheResize(page, wanted);
    return gUtil.LastToolboxError == noErr && CacheBlockSize(page) >= wanted;
}

// --- Compact form ---

int32_t CompactIdleIndexPage(Handle page) {
    if (!CompactIdlePagesSetting || !page) return 0;
    IndexPageHeader* header = PageOf(page);
    int32_t count = header->count;
    // A pinned page may have pointers into it, and a changed one still has to be written, so both
    // are left as they are. The result is the number of bytes gained, 0 for a page left alone.
    if (header->compacted || header->pinCount > 0 || header->mustWrite || header->modified || count < 1 ||
        count > 256 || !CompactableType(header->keyType))
        return 0;
    uint8_t keyType = header->keyType;
    const uint8_t* keys = KeyAreaOf(page);
    std::vector<IndexKey> all(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) UnpackIndexKey(keyType, keys + header->offsets[i], &all[size_t(i)]);
    bool noChildren = true, shortChildren = true, threeBytes = true;
    for (const IndexKey& key : all) {
        if (key.child != -1) noChildren = false;
        // The leaf mark -1 fits into 16 bits as well, so pages with mixed children still qualify
        // for the short form.
        if (key.child < -32767 || key.child > 32767) shortChildren = false;
        // 16777215 is the largest number that three bytes hold.
        if (key.record < 0 || key.record > 16777215) threeBytes = false;
    }
    // These are codes and not byte counts: 0 stores no child, 2 stores 16 bits and 1 stores the
    // full 32 bits. DecodeIndexPage reads them the same way.
    uint8_t width = noChildren ? 0 : (shortChildren ? 2 : 1);
    // Equal runs are kept once only when every value is the same bytes.
    bool allEqual = true;
    for (const IndexKey& key : all) {
        const IndexKey& first = all[0];
        switch (keyType) {
        case kFieldAlpha:
            // The comparison starts at the length byte, so texts of different length differ at
            // once, before bytes past the shorter one matter.
            allEqual = allEqual && std::memcmp(key.alpha, first.alpha, size_t(first.alpha[0]) + 1) == 0;
            break;
        case kFieldBoolean:
        case kFieldInteger:
            allEqual = allEqual && key.shortValue == first.shortValue;
            break;
        case kFieldLong:
        case kFieldTime:
            allEqual = allEqual && key.longValue == first.longValue;
            break;
        default:
            // Reals and dates are stored one by one and have no flag byte in front, here as in the
            // decoding.
            allEqual = false;
            break;
        }
    }
    uint8_t* out = ScratchBuffer();
    int32_t n = 0;
    auto put = [&](const void* bytes, int32_t size) {
        std::memcpy(out + n, bytes, size_t(size));
        n += size;
    };
    if (keyType == kFieldAlpha || keyType == kFieldInteger || keyType == kFieldBoolean || keyType == kFieldLong ||
        keyType == kFieldTime) {
        if (keyType == kFieldBoolean) {
            // Keys are in order: the false ones first.
            int16_t falseCount = 0;
            // The values themselves aren't stored for booleans. With ten keys and a count of 3,
            // decoding makes the first three false and the other seven true, which relies on the
            // key order.
            for (const IndexKey& key : all) falseCount = int16_t(falseCount + (key.shortValue == 0));
            put(&falseCount, 2);
        } else {
            uint8_t flag = allEqual ? 1 : 0;
            put(&flag, 1);
            if (allEqual) {
                if (keyType == kFieldAlpha) put(all[0].alpha, all[0].alpha[0] + 1);
                else if (keyType == kFieldInteger) put(&all[0].shortValue, 2);
                else put(&all[0].longValue, 4);
            }
        }
    }
    for (const IndexKey& key : all) {
        switch (keyType) {
        case kFieldAlpha:
            if (!allEqual) put(key.alpha, key.alpha[0] + 1);
            break;
        case kFieldReal:
            // The ten stored bytes are copied from the page, as the unpacked key holds just a
            // double. The position of key in the vector gives its offset, so the loop must go over
            // references into all.
            put(keys + PageOf(page)->offsets[&key - all.data()] + 8, 10);
            break;
        case kFieldDate:
            put(key.date, 6);
            break;
        case kFieldInteger:
            if (!allEqual) put(&key.shortValue, 2);
            break;
        case kFieldLong:
        case kFieldTime:
            if (!allEqual) put(&key.longValue, 4);
            break;
        default:
            break;
        }
        if (width == 1) put(&key.child, 4);
        if (width == 2) {
            int16_t child = int16_t(key.child);
            put(&child, 2);
        }
        // Three bytes copy the low part of the number, as the host keeps the low byte first. A
        // leaf of 200 differing long keys then packs into 1 + 200 * 7 = 1401 bytes instead of 2400
        // for the entries alone.
        put(&key.record, threeBytes ? 3 : 4);
    }
    int32_t oldSize = CacheBlockSize(page);
    int32_t newSize = kCompactKeys + n;
    // Until here the packed form exists only in the scratch buffer, so a page that wouldn't shrink
    // is left untouched.
    if (newSize >= oldSize) return 0;
    header = PageOf(page);
    uint8_t* base = reinterpret_cast<uint8_t*>(header);
    int16_t blockSize = int16_t(oldSize);
    // Read before the compact fields are stored, since they are written over the block itself.
    int32_t leftmost = header->leftmost;
    StoreAt<int16_t>(base + kCompactCount, int16_t(count));
    StoreAt<int32_t>(base + kCompactLeftmost, leftmost);
    // The full size is kept so that DecodeIndexPage can give the block its old room back.
    StoreAt<int16_t>(base + kCompactBlockSize, blockSize);
    std::memcpy(base + kCompactKeys, out, size_t(n));
    header->compacted = 1;
    header->childWidth = width;
    header->threeByteRecords = threeBytes ? 1 : 0;
    CacheResize(page, newSize);
    return oldSize - CacheBlockSize(page);
}

bool DecodeIndexPage(Handle page) {
    IndexPageHeader* header = PageOf(page);
    if (!header->compacted) return true;
    // The packed keys are copied out first: growing the block may move it,
    // and the write-back it may call uses the compaction scratch buffer.
    int32_t packedSize = std::max<int32_t>(CacheBlockSize(page) - kCompactKeys, 0);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(header);
    int32_t count = LoadAt<int16_t>(base + kCompactCount);
    int32_t leftmost = LoadAt<int32_t>(base + kCompactLeftmost);
    int32_t blockSize = LoadAt<int16_t>(base + kCompactBlockSize);
    std::vector<uint8_t> packed(base + kCompactKeys, base + kCompactKeys + packedSize);
    const uint8_t* in = packed.data();
    uint8_t keyType = header->keyType, width = header->childWidth, threeBytes = header->threeByteRecords;
    // The block gets its former size, and at least the part in front of the keys, before entries
    // are written into it.
    CacheResize(page, std::max<int32_t>(blockSize, kIndexKeyAreaOffset));
    // The header hasn't been changed yet, so after a failure the page is still marked as compacted
    // and its packed keys can be decoded later.
    if (gUtil.LastToolboxError != noErr) return false;
    int32_t p = 0;
    auto take = [&](void* bytes, int32_t size) {
        std::memcpy(bytes, in + p, size_t(size));
        p += size;
    };
    uint8_t allEqual = 0;
    int16_t falseCount = 0;
    IndexKey common{};
    // The reading follows CompactIdleIndexPage step by step: the boolean count or the flag first,
    // then the common value if there is one, then value, child and record of each key. A change to
    // one side needs the same change in the other.
    if (keyType == kFieldBoolean) {
        take(&falseCount, 2);
    } else if (keyType == kFieldAlpha || keyType == kFieldInteger || keyType == kFieldLong || keyType == kFieldTime) {
        take(&allEqual, 1);
        if (allEqual) {
            if (keyType == kFieldAlpha) {
                common.alpha[0] = in[p];
                take(common.alpha, in[p] + 1);
            } else if (keyType == kFieldInteger) {
                take(&common.shortValue, 2);
            } else {
                take(&common.longValue, 4);
            }
        }
    }
    header = PageOf(page);
    uint8_t* keys = KeyAreaOf(page);
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Each key starts from the common value, so for an equal run just the child and the record
        // remain to be read.
        IndexKey key = common;
        switch (keyType) {
        case kFieldAlpha:
            // The next byte is the length, and the length byte is taken along with the text.
            if (!allEqual) take(key.alpha, in[p] + 1);
            break;
        case kFieldReal: {
            uint8_t extended[10];
            take(extended, 10);
            MacExtendedToDouble(extended, &key.real);
            break;
        }
        case kFieldDate:
            take(key.date, 6);
            break;
        case kFieldBoolean:
            key.shortValue = i < falseCount ? 0 : 1;
            break;
        case kFieldInteger:
            if (!allEqual) take(&key.shortValue, 2);
            break;
        default:
            if (!allEqual) take(&key.longValue, 4);
            break;
        }
        key.child = -1;
        if (width == 1) take(&key.child, 4);
        if (width == 2) {
            int16_t child;
            take(&child, 2);
            // The signed 16-bit value is widened, so -1 comes back as -1.
            key.child = child;
        }
        // Cleared first, because a three-byte record leaves the high byte unwritten.
        key.record = 0;
        take(&key.record, threeBytes ? 3 : 4);
        // The entries are laid one after another in key order, so used is both the offset of this
        // key and the total so far. Two long keys get the offsets 0 and 12 and end with used at
        // 24.
        header->offsets[i] = used;
        PackIndexKey(keyType, &key, keys + used);
        used += KeyEntrySizeOf(keyType, &key);
    }
    header->used = int16_t(used);
    header->count = int16_t(count);
    header->leftmost = leftmost;
    // Cleared at the very end, when the normal fields are valid again.
    header->compacted = 0;
    header->childWidth = 0;
    header->threeByteRecords = 0;
    return true;
}

bool PrepareIndexPageImage(Handle page, uint8_t* buffer, int32_t* length) {
    // A packed page has no valid offset table, so it is expanded first, which can fail for lack of
    // memory. The buffer must have room for 8 + used + 4 * count bytes.
    if (PageOf(page)->compacted && !DecodeIndexPage(page)) return false;
    IndexPageHeader* header = PageOf(page);
    int32_t used = header->used, count = header->count;
    const uint8_t* head = reinterpret_cast<const uint8_t*>(header) + kIndexPageHeadOffset;
    // Head and keys lie next to each other in memory and go in one copy; the offsets, which stand
    // in front of them there, follow at the end as the file has them.
    std::memcpy(buffer, head, size_t(8 + used));
    std::memcpy(buffer + 8 + used, header->offsets, size_t(4 * count));
    if (!FileIsNative()) {
        // The conversion is done in the buffer alone, so the cached page stays in host order for
        // its readers. The offsets are still needed in host order to find the keys, which is why
        // the keys are turned first.
        SwapKeys(header->keyType, buffer + 8, buffer + 8 + used, count);
        SwapOffsets(buffer + 8 + used, count);
        SwapHead(buffer);
    }
    *length = 8 + used + 4 * count;
    return true;
}
