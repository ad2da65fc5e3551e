// Space in the data file: the allocation bitmaps of each segment, first-fit
// search with a per-page cache of the longest free run, growth of a segment at
// its end, freeing and range tests.
#include "engine/db/DataFile.h"

#include "engine/services/Alerts.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/FlushState.h"
#include "engine/db/Indexes.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/cache/BlockData.h"
#include "engine/db/datafile/SegmentLengths.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/util/UtilState.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {
constexpr int16_t kPageKind = 4;
constexpr int16_t kDirectoryKind = 17;
constexpr int16_t kLargestRunKind = 18;
constexpr int32_t kLargestRunBlock = 8194;
constexpr int32_t kGrowthStep = 131072;
constexpr int32_t kReserve = 65536;
constexpr int32_t kEndingReserve = 4096;
constexpr int16_t kAllocationContext = 59;
// Beside each page in memory, one more bit per unit: set when this session
// knows the unit's bytes are no live data (it freed the unit, or the unit
// lay past the allocated end when its page was made). Only units free in the
// file's own bitmap and not known so are looked at before they are handed
// out. A page's bits start again whenever its block is read or made, so
// they never outlive it.
std::unordered_map<uint32_t, std::array<uint8_t, kBitmapPageBytes>> gKnownFree;

std::array<uint8_t, kBitmapPageBytes>& KnownFree(int16_t segment, int32_t page) {
    return gKnownFree[uint32_t(segment) << 16 | uint32_t(page)];
}

ProcessRecord* Running() {
    return CurrentProcessRecord();
}
bool InTransaction() {
    ProcessRecord* r = Running();
    return r && r->inTransaction;
}

int32_t DirectoryOffset(int16_t segment, int32_t unit) {
    return segment == 1 ? unit + 512 : 512;
}

int32_t PageCountOfEnd(int32_t allocatedEnd, int32_t unit) {
    int64_t units = (int64_t(allocatedEnd) + unit - 1) / unit;
    return int32_t((units + kBitmapPageUnits - 1) / kBitmapPageUnits);
}

// The segment's tables and bitmap pages are blocks it made and holds: they
// are read through their cells (each unit an allocation marks looks up its
// page and the page's longest run).
Handle HandleAt(Handle table, int32_t index) {
    Handle h;
    std::memcpy(&h, HeldBlockData(table) + 4 * index, 4);
    return h;
}
void SetHandleAt(Handle table, int32_t index, Handle h) {
    std::memcpy(HeldBlockData(table) + 4 * index, &h, 4);
}
int32_t LongAt(Handle table, int32_t index) {
    int32_t v;
    std::memcpy(&v, HeldBlockData(table) + 4 * index, 4);
    return v;
}
void SetLongAt(Handle table, int32_t index, int32_t v) {
    std::memcpy(HeldBlockData(table) + 4 * index, &v, 4);
}
int16_t LargestRun(const SegmentState* s, int32_t page) {
    int16_t v;
    std::memcpy(&v, HeldBlockData(s->largestRuns) + 2 * page, 2);
    return v;
}
// Per table of longest runs, for each need n up to kRunHints units: the
// pages before below[n] all have a known longest run under n. Every search
// for n units would pass over them, so it starts there instead of sweeping
// them again for every allocation (a file filled by records and index pages
// keeps small holes in most of its pages, too small for the next record).
// A table made anew starts at 0; a page given a run of n or more, or an
// unknown one, lowers below[n] to it.
constexpr int32_t kRunHints = 16;
struct FullPages {
    Handle runs;
    int32_t below[kRunHints + 1]; // [0] unused
};
std::vector<FullPages> gFullPages;
constexpr size_t kMostFullPageHints = 64;

FullPages* FullPagesOf(Handle runs) {
    for (FullPages& f : gFullPages)
        if (f.runs == runs) return &f;
    return nullptr;
}

void StartFullPages(Handle runs) {
    FullPages* f = FullPagesOf(runs);
    if (!f) {
        // Tables released long ago leave their entries behind: past a few,
        // all go (a table without one is searched from its first page).
        if (gFullPages.size() >= kMostFullPageHints) gFullPages.clear();
        gFullPages.push_back({runs, {}});
        f = &gFullPages.back();
    }
    std::fill(std::begin(f->below), std::end(f->below), 0);
}

void SetLargestRun(const SegmentState* s, int32_t page, int16_t v) {
    uint8_t* runs = reinterpret_cast<uint8_t*>(HeldBlockData(s->largestRuns));
    // A page already unknown holds every hint at or before it (nothing
    // moves a hint past an unknown page): marking it unknown again, as each
    // unit an allocation takes does, changes nothing.
    int16_t old;
    std::memcpy(&old, runs + 2 * page, 2);
    if (v == -1 && old == -1) return;
    std::memcpy(runs + 2 * page, &v, 2);
    if (FullPages* f = FullPagesOf(s->largestRuns)) {
        // A run of v units serves every need up to v; an unknown one any.
        int32_t upTo = v < 0 ? kRunHints : std::min<int32_t>(v, kRunHints);
        for (int32_t n = 1; n <= upTo; ++n)
            if (page < f->below[n]) f->below[n] = page;
    }
}

// The longest run of zero bits in a page: every allocation asks for this
// again on the page it used.
int16_t LongestFreeRun(const uint8_t* page) {
    // Taken 64 units at a time: unit i of a word is its bit i, so a used
    // word's free units at either end and between its used ones come from
    // bit counts instead of a walk over every unit.
    int32_t best = 0, run = 0;
    for (int32_t w = 0; w < kBitmapPageUnits / 64; ++w) {
        uint64_t used;
        std::memcpy(&used, page + 8 * w, 8);
        if constexpr (std::endian::native == std::endian::big) used = __builtin_bswap64(used);
        if (used == ~uint64_t(0)) {
            run = 0;
            continue;
        }
        if (used == 0) {
            run += 64;
            best = std::max(best, run);
            continue;
        }
        int low = std::countr_zero(used), high = std::countl_zero(used);
        best = std::max(best, run + low); // the run carried in ends here
        uint64_t inner = ~used & ~((uint64_t(1) << low) - 1) & (~uint64_t(0) >> high);
        if (std::popcount(inner) > best) {
            // Each step shortens every run of free units by one.
            int32_t longest = 0;
            for (uint64_t x = inner; x; x &= x >> 1) ++longest;
            best = std::max(best, longest);
        }
        run = high;
        best = std::max(best, run);
    }
    return int16_t(best);
}

// A new cleared page block in memory for page `page` (the segment's page
// count grows by one): its directory entry is -1 until it is placed.
Handle AddPageInMemory(SegmentAllocationContext* c, SegmentState* s) {
    Handle block = CacheAllocate(kBitmapPageBlock, kPageKind);
    if (!block) {
        c->error = gUtil.LastToolboxError ? gUtil.LastToolboxError : OSErr(memFullErr);
        return 0;
    }
    std::memset(TbxDeref(block), 0, kBitmapPageBlock);
    int32_t page = c->pageCount;
    CacheResize(s->bitmapDirectory, (page + 1) * 4);
    if (gUtil.LastToolboxError == noErr) CacheResize(s->loadedPages, (page + 1) * 4);
    if (gUtil.LastToolboxError != noErr) {
        c->error = gUtil.LastToolboxError;
        CacheRelease(block);
        return 0;
    }
    SetLongAt(s->bitmapDirectory, page, kNoDataAddress);
    SetHandleAt(s->loadedPages, page, block);
    KnownFree(c->segment, page).fill(0xFF);
    ++c->pageCount;
    return block;
}

// Marks one unit used in its page (made when it lies past the last page).
bool MarkUnit(SegmentAllocationContext* c, SegmentState* s, int32_t unit) {
    int32_t page = unit >> 12;
    if (page >= kMaxBitmapPages) {
        c->error = dskFulErr;
        return false;
    }
    Handle block = 0;
    while (page >= c->pageCount)
        if (!(block = AddPageInMemory(c, s))) return false;
    block = LoadAllocationBitmapPage(c, page);
    if (!block) return false;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(HeldBlockData(block));
    int32_t bit = unit & (kBitmapPageUnits - 1);
    bytes[bit >> 3] |= uint8_t(1 << (bit & 7));
    bytes[kBitmapPageBytes] |= 1;
    SetLargestRun(s, page, -1);
    return true;
}

void ReportAllocationError(OSErr err) {
    ReportError(kAllocationContext, err);
    KeepToolboxError(err);
}

// --- Checks of the free-space map ---
// Bitmaps that say a used unit is free would hand out live records, index
// pages or the file's own structures, and the next flush would write over
// them. A segment whose map contradicts itself is marked damaged once, told
// once, and gives and takes back no space from then on.

void MarkSpaceMapDamaged(SegmentState* s) {
    if (s->spaceMapDamaged) return;
    s->spaceMapDamaged = 1;
    static const char kText[] = "the data file's free-space map is damaged; the data file is open for reading only";
    uint8_t message[256];
    message[0] = uint8_t(sizeof kText - 1);
    std::memcpy(message + 1, kText, sizeof kText - 1);
    ShowAlert(message);
    // The map is no record: the data file's own entry in the damaged-record
    // registers (table 0, record 0) tells the maintenance tools that the
    // file holds damage to check and repair.
    AddDamagedRecord(0, 0);
}

// Every page directory entry names a place of the segment past the
// directory's own entries, on a unit, inside the allocated end, and no two
// name the same place.
bool DirectoryIsSound(int16_t segment, const DataSegment* e, Handle directory) {
    int32_t pages = TbxGetHandleSize(directory) / 4;
    int32_t unit = e->unit > 0 ? e->unit : 128;
    int64_t first = int64_t(DirectoryOffset(segment, unit)) + 4 * int64_t(pages);
    std::vector<int32_t> offsets;
    offsets.reserve(size_t(pages));
    for (int32_t j = 0; j < pages; ++j) {
        DataAddress address = LongAt(directory, j);
        if (address == kNoDataAddress) continue;
        int32_t offset = OffsetOfAddress(address);
        if (SegmentOfAddress(address) != segment || offset < first || offset % unit != 0 ||
            int64_t(offset) + kBitmapPageBytes > e->allocatedEnd)
            return false;
        offsets.push_back(offset);
    }
    std::sort(offsets.begin(), offsets.end());
    return std::adjacent_find(offsets.begin(), offsets.end()) == offsets.end();
}

// The places of the file's own structures: the segment table, each
// table's page list, the index descriptor table and each
// index's page list (DataAddress and length; none when not placed).
// (The directory's fields lie unaligned: each is copied out before use.)
std::vector<std::pair<DataAddress, int32_t>> StructurePlaces() {
    std::vector<std::pair<DataAddress, int32_t>> places;
    auto add = [&](DataAddress address, int32_t length) { places.emplace_back(address, length); };
    const DataFileHeader& header = gDataFile.header;
    add(header.segmentTableAddress, int32_t(sizeof(DataSegment)) * DataSegmentCount());
    const TableDirectoryHeader* head = gDataFile.tableDirectory ? TableDirectoryHead() : nullptr;
    if (!head) return places;
    const int16_t tables = head->tableCount;
    const DataAddress indexTable = head->indexTableAddress;
    // The directory itself is not among them: it moves whenever a table is
    // added (its old place freed, a new one taken), and the bitmap page read
    // back can predate that move without any damage.
    for (int16_t t = 1; t <= tables; ++t)
        if (const TableDirectoryEntry* entry = TableDirectoryEntryOf(t)) add(entry->pageListAddress, kPageListBytes);
    add(indexTable, int32_t(sizeof(IndexDescriptor)) * IndexDescriptorCount());
    for (int16_t i = 1; i <= IndexDescriptorCount(); ++i)
        if (const IndexDescriptor* d = GetIndexDescriptor(i)) add(d->pageListAddress, kIndexPageListBytes);
    return places;
}

// A page read from the file marks used the units it must: the header's first
// unit (page 0), every unit of each bitmap page that lies in it, and every
// unit of the file's own structures (StructurePlaces) that lies in it. So no
// run found in the pages read holds a bitmap page, and none the directory
// or a page list: a file whose bitmaps call their space free (left so by a
// crash of an older writer) is damaged, and no record is written over them.
bool PageIsSound(const SegmentState* s, int16_t segment, int32_t page, const uint8_t* bits, int32_t shift) {
    auto used = [&](int64_t u) {
        int32_t bit = int32_t(u & (kBitmapPageUnits - 1));
        return (bits[bit >> 3] >> (bit & 7)) & 1;
    };
    if (page == 0 && !used(0)) return false;
    int32_t pages = TbxGetHandleSize(s->bitmapDirectory) / 4;
    const int64_t first = int64_t(page) * kBitmapPageUnits, end = first + kBitmapPageUnits;
    for (const auto& [address, length] : StructurePlaces()) {
        if (address <= 0 || length <= 0 || SegmentOfAddress(address) != segment) continue;
        const int64_t from = int64_t(OffsetOfAddress(address)) >> shift;
        const int64_t to = (int64_t(OffsetOfAddress(address)) + length - 1) >> shift;
        for (int64_t u = std::max(from, first); u <= to && u < end; ++u)
            if (!used(u)) return false;
    }
    for (int32_t j = 0; j < pages; ++j) {
        DataAddress address = LongAt(s->bitmapDirectory, j);
        if (address == kNoDataAddress) continue;
        int64_t from = int64_t(OffsetOfAddress(address)) >> shift;
        int64_t to = (int64_t(OffsetOfAddress(address)) + kBitmapPageBytes - 1) >> shift;
        for (int64_t u = std::max(from, first); u <= to && u < end; ++u)
            if (!used(u)) return false;
    }
    return true;
}

// Whether a stored record header at `address` is the live record its number
// names: its address table entry points here.
bool IsLiveRecordHeader(const uint8_t* header, DataAddress address) {
    uint16_t mark;
    std::memcpy(&mark, header, 2);
    if (mark != kRecordMarkNative && mark != kRecordMarkUnchecked && mark != kRecordMarkOther &&
        mark != TbxSwapWord(kRecordMarkOther))
        return false;
    int32_t identity;
    std::memcpy(&identity, header + 6, 4);
    for (int32_t id : {identity, int32_t(TbxSwapLong(uint32_t(identity)))}) {
        int16_t table = int16_t(id & 0xFF);
        int32_t record = int32_t(uint32_t(id) >> 8);
        if (table < 1 || table > GetTableCount() || record >= TableRecordCount(table)) continue;
        int32_t length = 0;
        if (GetRecordAddress(record, table, &length) == address) return true;
    }
    return false;
}

// Before a run inside the allocated end is handed out: no unit of it may
// start a live record (the bitmap pages' own units are known to be used once
// their pages were read sound). Space never allocated before (past the end)
// holds nothing to lose.
bool RunIsFree(SegmentAllocationContext* c) {
    int32_t unit = c->entry->unit > 0 ? c->entry->unit : 128, shift = c->entry->unitShift;
    int64_t end = std::min<int64_t>(int64_t(c->start) + c->bytes, c->entry->allocatedEnd);
    if (c->start < 0 || c->start >= end) return true;
    // Units this session freed hold nothing live: most runs are of those.
    int64_t unknown = -1;
    for (int64_t u = c->start >> shift; u <= (end - 1) >> shift && unknown < 0; ++u) {
        if (!LoadAllocationBitmapPage(c, int32_t(u >> 12))) return true;
        int32_t bit = int32_t(u & (kBitmapPageUnits - 1));
        if (!((KnownFree(c->segment, int32_t(u >> 12))[size_t(bit >> 3)] >> (bit & 7)) & 1)) unknown = u << shift;
    }
    if (unknown < 0) return true;
    constexpr int32_t kPiece = 65536;
    std::vector<uint8_t> bytes;
    for (int64_t at = unknown; at < end; at += kPiece) {
        int32_t n = int32_t(std::min<int64_t>(kPiece, end - at));
        bytes.resize(size_t(n));
        DataAddress base = int32_t(at) + c->segment - 1;
        if (ReadAtDataAddress(bytes.data(), n, base, 0, 1) != noErr) return true; // past the file's end
        for (int32_t u = 0; u + kStoredRecordHeaderSize <= n; u += unit)
            if (IsLiveRecordHeader(bytes.data() + u, base + u)) return false;
    }
    return true;
}
} // namespace

int32_t SegmentPageCount(int16_t segment) {
    const SegmentState* s = SegmentRuntime(segment);
    if (s && s->bitmapDirectory) return TbxGetHandleSize(s->bitmapDirectory) / 4;
    const DataSegment* e = SegmentEntry(segment);
    return e ? PageCountOfEnd(e->allocatedEnd, e->unit) : 0;
}

OSErr LoadSegmentAllocationTable(int16_t segment) {
    DataSegment* e = SegmentEntry(segment);
    SegmentState* s = SegmentRuntime(segment);
    if (!e || !s || !s->fileRef) return KeepToolboxError(eofErr);
    DataSegmentWord = segment;
    DataFileRefNum = s->fileRef;
    if (!s->bitmapDirectory) {
        int32_t pages = PageCountOfEnd(e->allocatedEnd, e->unit);
        if (pages > kMaxBitmapPages) return KeepToolboxError(eofErr);
        Handle directory = CacheAllocate(pages * 4, kDirectoryKind);
        if (!directory)
            return KeepToolboxError(gUtil.LastToolboxError ? gUtil.LastToolboxError
                                                           : OSErr(memFullErr));
        OSErr err = noErr;
        if (pages > 0) {
            err = SeekDataAddress(DirectoryOffset(segment, e->unit) + segment - 1, 0, 0);
            if (err == noErr) err = ReadFileAt(TbxDeref(directory), pages * 4, s->fileRef);
            if (err == noErr && !gDataFile.native) TbxSwapLongArray(TbxDeref(directory), pages);
        }
        if (err != noErr) {
            CacheRelease(directory);
            return KeepToolboxError(err);
        }
        if (!DirectoryIsSound(segment, e, directory)) MarkSpaceMapDamaged(s);
        s->bitmapDirectory = directory;
    }
    int32_t pages = TbxGetHandleSize(s->bitmapDirectory) / 4;
    if (!s->loadedPages) {
        s->loadedPages = CacheAllocate(pages * 4, kDirectoryKind);
        if (!s->loadedPages)
            return KeepToolboxError(gUtil.LastToolboxError ? gUtil.LastToolboxError
                                                           : OSErr(memFullErr));
        std::memset(TbxDeref(s->loadedPages), 0, size_t(pages) * 4);
    }
    if (!s->largestRuns) {
        s->largestRuns = CacheAllocate(kLargestRunBlock, kLargestRunKind);
        if (!s->largestRuns)
            return KeepToolboxError(gUtil.LastToolboxError ? gUtil.LastToolboxError
                                                           : OSErr(memFullErr));
        std::memset(TbxDeref(s->largestRuns), 0xFF, kLargestRunBlock);
        StartFullPages(s->largestRuns);
    }
    return KeepToolboxError(noErr);
}

Handle LoadAllocationBitmapPage(SegmentAllocationContext* c, int32_t page) {
    SegmentState* s = SegmentRuntime(c->segment);
    ++gCacheStatistics.lookups;
    Handle block = HandleAt(s->loadedPages, page);
    if (block) {
        ++gCacheStatistics.hits;
        return block;
    }
    DataAddress address = LongAt(s->bitmapDirectory, page);
    OSErr err = SeekDataAddress(address, 0, 0);
    if (err == noErr && SegmentOfAddress(address) != c->segment) err = eofErr;
    if (err == noErr) {
        block = CacheAllocate(kBitmapPageBlock, kPageKind);
        if (!block) err = gUtil.LastToolboxError ? gUtil.LastToolboxError : OSErr(memFullErr);
    }
    if (err == noErr) {
        CacheLock(block);
        err = ReadFileAt(TbxDeref(block), kBitmapPageBytes, DataFileRefNum);
        CacheUnlock(block);
        if (err != noErr) {
            CacheRelease(block);
            block = 0;
        }
    }
    if (err != noErr) {
        c->error = err;
        KeepToolboxError(err);
        return 0;
    }
    TbxDeref(block)[kBitmapPageBytes] = 0;
    TbxDeref(block)[kBitmapPageBytes + 1] = 0;
    KnownFree(c->segment, page).fill(0);
    const DataSegment* e = SegmentEntry(c->segment);
    if (!PageIsSound(s, c->segment, page, reinterpret_cast<const uint8_t*>(TbxDeref(block)), e ? e->unitShift : 7)) {
        CacheRelease(block);
        MarkSpaceMapDamaged(s);
        c->error = kSpaceMapDamagedErr;
        KeepToolboxError(c->error);
        return 0;
    }
    SetHandleAt(s->loadedPages, page, block);
    return block;
}

int32_t FindFreeRunInBitmapPage(const uint8_t* page, int32_t* run, int32_t need) {
    constexpr int32_t kWords = kBitmapPageBytes / 4;
    int32_t r = *run, start = -1;
    for (int32_t w = 0; w < kWords && r < need; ++w) {
        uint32_t word;
        std::memcpy(&word, page + 4 * w, 4);
        if (word == 0xFFFFFFFFu) {
            // A page filled by records one after another is mostly used
            // words ahead of its room: the stretch of them is passed eight
            // bytes at a time, each resetting the run as the walk would.
            while (w + 2 < kWords) {
                uint64_t two;
                std::memcpy(&two, page + 4 * (w + 1), 8);
                if (two != ~uint64_t(0)) break;
                w += 2;
            }
            r = 0;
            start = (w + 1) * 32;
            continue;
        }
        if (word == 0) {
            r += 32;
            continue;
        }
        for (int32_t b = 0; b < 4 && r < need; ++b) {
            uint8_t byte = page[4 * w + b];
            int32_t unit = (4 * w + b) * 8;
            if (byte == 0) {
                r += 8;
            } else if (byte == 0xFF) {
                r = 0;
                start = unit + 8;
            } else {
                for (int32_t bit = 0; bit < 8 && r < need; ++bit) {
                    if (byte & (1 << bit)) {
                        r = 0;
                        start = unit + bit + 1;
                    } else {
                        ++r;
                    }
                }
            }
        }
    }
    *run = r;
    return start;
}

void FindFreeRunInSegment(SegmentAllocationContext* c) {
    SegmentState* s = SegmentRuntime(c->segment);
    int32_t unit = c->entry->unit, shift = c->entry->unitShift;
    int32_t need = int32_t((int64_t(unit) + c->bytes - 1) >> shift);
    int32_t threshold = need > 4090 ? 1 : need;
    c->found = 0;
    c->start = -1;
    // Pages before the hint for this need are known to be too full; a
    // larger need starts from the largest hint, whose pages are too full
    // for it as well.
    const int32_t hinted = std::min(threshold, kRunHints);
    const FullPages* full = FullPagesOf(s->largestRuns);
    int32_t first = full ? std::min(full->below[hinted], c->pageCount) : 0;
    for (int32_t d = first; d < c->pageCount && !c->found; ++d) {
        // Pages known to be too full are passed over in one sweep of the
        // cached runs (a file of many pages has most of them full).
        const uint8_t* runs = reinterpret_cast<const uint8_t*>(HeldBlockData(s->largestRuns));
        FullPages* hint = FullPagesOf(s->largestRuns);
        for (; d < c->pageCount; ++d) {
            int16_t known;
            std::memcpy(&known, runs + 2 * d, 2);
            if (known == -1 || known >= threshold) break;
            if (hint && known < hinted && hint->below[hinted] == d) ++hint->below[hinted];
        }
        if (d >= c->pageCount) break;
        int32_t largest = LargestRun(s, d);
        if (largest == -1) {
            Handle block = LoadAllocationBitmapPage(c, d);
            if (!block) return;
            const uint8_t* bits = reinterpret_cast<uint8_t*>(HeldBlockData(block));
            if (threshold == need) {
                // The page the last allocation took from is unknown again:
                // a run of the need inside it is the one the walk below
                // would find first, without measuring the whole page. The
                // page stays unknown, as taking the run would leave it.
                int32_t run = 0;
                int32_t at = FindFreeRunInBitmapPage(bits, &run, need);
                if (run >= need) {
                    c->found = 1;
                    c->start = int32_t((int64_t(d) * kBitmapPageUnits + (at == -1 ? 0 : at)) << shift);
                    break;
                }
            }
            largest = LongestFreeRun(bits);
            SetLargestRun(s, d, int16_t(largest));
        }
        if (largest < threshold) continue;
        int32_t run = 0, startPage = d, startUnit = 0;
        for (int32_t h = d; h < c->pageCount; ++h) {
            Handle block = LoadAllocationBitmapPage(c, h);
            if (!block) return;
            int32_t at =
                FindFreeRunInBitmapPage(reinterpret_cast<uint8_t*>(HeldBlockData(block)), &run, need);
            if (run == 0) {
                d = h; // the next start is after this page
                break;
            }
            if (at != -1) {
                startPage = h;
                startUnit = at;
            }
            // A run reaching the end of the last page is found however short:
            // the segment grows into the units past it.
            if (run >= need || h == c->pageCount - 1) {
                c->found = 1;
                c->start = int32_t((int64_t(startPage) * kBitmapPageUnits + startUnit) << shift);
                break;
            }
        }
    }
}

void GrowSegmentAllocation(SegmentAllocationContext* c) {
    DataSegment* e = c->entry;
    SegmentState* s = SegmentRuntime(c->segment);
    int32_t unit = e->unit, shift = e->unitShift;
    int32_t oldEnd = e->allocatedEnd;
    c->pageCountAtStart = c->pageCount;
    if (!c->found) c->start = oldEnd;
    int64_t end = int64_t(c->start) + c->bytes;
    bool quiet = false;
    if (end > e->allocatedEnd) {
        // The segment must grow: under its ceiling, with a reserve of disk.
        int64_t ceiling = (int64_t(1) << (shift + 24)) / unit * unit;
        if (e->sizeLimit > 0 && e->sizeLimit < ceiling && c->preferredSegment != -1)
            ceiling = e->sizeLimit;
        if (!(c->segment == 1 && c->preferredSegment == -1)) {
            ceiling -= kReserve;
            if (ceiling < 0) ceiling = kReserve;
        }
        if (end > ceiling) {
            c->start = -1;
            return;
        }
        int64_t newEnd = (end + unit - 1) / unit * unit;
        ProcessRecord* r = Running();
        int64_t reserve = c->preferredSegment == -1   ? 0
                          : r && r->transactionEnding ? kEndingReserve
                                                      : kReserve;
        // The length last seen is a lower bound: when it holds the new end
        // the file does; otherwise the file is asked.
        int32_t length = 0;
        OSErr err = SegmentFileLength(s->fileRef, &length, false);
        if (err != noErr || !(length >= newEnd + reserve && newEnd + reserve > 0))
            err = SegmentFileLength(s->fileRef, &length, true);
        if (err == noErr && !(length >= newEnd + reserve && newEnd + reserve > 0)) {
            int64_t grown = (newEnd + kGrowthStep - 1) / kGrowthStep * kGrowthStep + reserve;
            OSErr lengthened =
                grown > 0x7FFFFFFF ? OSErr(dskFulErr) : SetSegmentFileLength(s->fileRef, int32_t(grown));
            if (lengthened != noErr) {
                bool tryExact = true;
                if (reserve > 0) {
                    int32_t free = 0;
                    err = GetVolumeFreeBytes(s->volumeRef, &free);
                    if (err == noErr && int64_t(free) <= newEnd - length + reserve) {
                        quiet = true;
                        tryExact = false;
                    }
                }
                if (err == noErr && tryExact) {
                    err = SetSegmentFileLength(s->fileRef, int32_t(newEnd));
                    if (err == dskFulErr) quiet = true;
                }
            }
        }
        if (err != noErr || quiet) {
            c->error = quiet ? OSErr(noErr) : err;
            c->start = -1;
            e->allocatedEnd = oldEnd;
            return;
        }
        e->allocatedEnd = int32_t(newEnd);
        s->endChanged = 1;
        gDataFile.segmentTableChanged = 1;
    }
    // Mark the space used.
    for (int32_t u = c->start >> shift; u <= int32_t((end - 1) >> shift); ++u) {
        if (!MarkUnit(c, s, u)) {
            e->allocatedEnd = oldEnd;
            c->start = -1;
            return;
        }
    }
    // Place the pages added: each at the allocated end rounded up to 8
    // units, with its own units marked used.
    for (int32_t j = c->pageCountAtStart; j < c->pageCount; ++j) {
        int32_t place = ((e->allocatedEnd >> shift) + 7) & ~7;
        c->nextPageUnit = place;
        for (int32_t u = place; u < place + kBitmapPageBytes / unit; ++u)
            if (!MarkUnit(c, s, u)) {
                c->start = -1;
                return;
            }
        SetLongAt(s->bitmapDirectory, j, (place << shift) + c->segment - 1);
        Handle page = HandleAt(s->loadedPages, j);
        HeldBlockData(page)[kBitmapPageBytes] |= 1;
        SetLargestRun(s, j, -1);
        e->allocatedEnd = (place << shift) + kBitmapPageBytes;
        int32_t length = 0;
        if (SegmentFileLength(s->fileRef, &length, true) == noErr && length < e->allocatedEnd)
            SetSegmentFileLength(s->fileRef, e->allocatedEnd + kBitmapPageBytes);
        s->endChanged = 1;
        gDataFile.segmentTableChanged = 1;
    }
    if (c->pageCount > c->pageCountAtStart) s->pagesAdded = 1;
}

DataAddress AllocateDataFileSpace(int32_t bytes, int16_t preferredSegment) {
    if (bytes < 1) bytes = 1;
    if (InTransaction() && preferredSegment != -1) return kTransactionAddress;
    int16_t count = DataSegmentCount();
    if (preferredSegment > count || preferredSegment < -count) preferredSegment = 0;
    KeepToolboxError(noErr);
    OSErr last = noErr;
    for (int16_t e = 1; e <= count; ++e) {
        if (preferredSegment != 0 && std::abs(preferredSegment) != e) continue;
        SegmentState* s = SegmentRuntime(e);
        DataSegment* entry = SegmentEntry(e);
        if (!s || !entry || !s->open || !s->fileRef || s->writeProtected) continue;
        HoldFlushBit(kFlushSegments, e);
        SegmentAllocationContext c{};
        c.segment = e;
        c.bytes = bytes;
        c.preferredSegment = preferredSegment;
        c.start = -1;
        int64_t end = int64_t(entry->allocatedEnd) + bytes;
        if (end < 0 || end > kSegmentCeilingLimit) {
            c.error = dskFulErr;
        } else {
            c.error = LoadSegmentAllocationTable(e);
            if (c.error == noErr && s->spaceMapDamaged) c.error = kSpaceMapDamagedErr;
            if (c.error == noErr) {
                c.entry = SegmentEntry(e);
                c.pageCount = SegmentPageCount(e);
                FindFreeRunInSegment(&c);
                if (c.error == noErr && c.found && !RunIsFree(&c)) {
                    MarkSpaceMapDamaged(s);
                    c.error = kSpaceMapDamagedErr;
                }
                if (c.error == noErr) GrowSegmentAllocation(&c);
            }
            if (c.error != noErr) {
                ReportAllocationError(c.error);
                c.start = -1;
            }
        }
        ReleaseFlushBit(kFlushSegments, e);
        gDataFile.allocationChanged = 1;
        last = c.error;
        if (c.start != -1) {
            KeepToolboxError(noErr);
            return c.start + e - 1;
        }
    }
    KeepToolboxError(last);
    return kNoDataAddress;
}

void FreeDataFileSpace(DataAddress address, int32_t bytes) {
    if (InTransaction()) return;
    KeepToolboxError(noErr);
    if (bytes < 1 || address == kNoDataAddress) return;
    int16_t segment = SegmentOfAddress(address);
    if (!SegmentEntry(segment) || segment > DataSegmentCount()) {
        ReportAllocationError(eofErr);
        return;
    }
    HoldFlushBit(kFlushSegments, segment);
    SegmentAllocationContext c{};
    c.segment = segment;
    OSErr err = LoadSegmentAllocationTable(segment);
    // A damaged map keeps what it has: the space stays taken.
    if (err == noErr && SegmentRuntime(segment)->spaceMapDamaged) {
        ReleaseFlushBit(kFlushSegments, segment);
        return;
    }
    if (err == noErr) {
        SegmentState* s = SegmentRuntime(segment);
        int32_t shift = SegmentEntry(segment)->unitShift;
        c.pageCount = SegmentPageCount(segment);
        int32_t offset = OffsetOfAddress(address);
        int64_t last = (int64_t(offset) + bytes - 1) >> shift;
        for (int64_t u = offset >> shift; u <= last && err == noErr; ++u) {
            int32_t page = int32_t(u >> 12);
            if (u < 0 || page >= c.pageCount) {
                err = eofErr;
                break;
            }
            Handle block = LoadAllocationBitmapPage(&c, page);
            if (!block) {
                err = c.error;
                break;
            }
            uint8_t* bits = reinterpret_cast<uint8_t*>(TbxDeref(block));
            int32_t bit = int32_t(u & (kBitmapPageUnits - 1));
            bits[bit >> 3] &= uint8_t(~(1 << (bit & 7)));
            KnownFree(segment, page)[size_t(bit >> 3)] |= uint8_t(1 << (bit & 7));
            bits[kBitmapPageBytes] |= 1;
            SetLargestRun(s, page, -1);
        }
    }
    if (err != noErr) ReportAllocationError(err);
    ReleaseFlushBit(kFlushSegments, segment);
    gDataFile.allocationChanged = 1;
}

bool TestAllocationRange(DataAddress address, int32_t bytes) {
    if (bytes < 1) return true;
    int16_t segment = SegmentOfAddress(address);
    if (!SegmentEntry(segment) || segment > DataSegmentCount()) return true;
    HoldFlushBit(kFlushSegments, segment);
    bool free = true;
    SegmentAllocationContext c{};
    c.segment = segment;
    if (LoadSegmentAllocationTable(segment) == noErr) {
        int32_t shift = SegmentEntry(segment)->unitShift;
        c.pageCount = SegmentPageCount(segment);
        int32_t offset = OffsetOfAddress(address);
        int64_t last = (int64_t(offset) + bytes - 1) >> shift;
        for (int64_t u = offset >> shift; u <= last && free; ++u) {
            int32_t page = int32_t(u >> 12);
            if (page >= c.pageCount) break; // past the last page nothing is in use
            Handle block = LoadAllocationBitmapPage(&c, page);
            if (!block) {
                free = false;
                break;
            }
            int32_t bit = int32_t(u & (kBitmapPageUnits - 1));
            if (TbxDeref(block)[bit >> 3] & (1 << (bit & 7))) free = false;
        }
    } else {
        free = false;
    }
    ReleaseFlushBit(kFlushSegments, segment);
    KeepToolboxError(noErr);
    return free;
}
OSErr WriteSegmentTable() {
    Handle table = gDataFile.segmentTable;
    const SegmentState* first = SegmentRuntime(1);
    if (!table || !first) return KeepToolboxError(paramErr);
    int32_t size = GetSegmentTableSize();
    bool placed = false;
    if (gDataFile.header.segmentTableAddress == kNoDataAddress) {
        DataAddress address = AllocateDataFileSpace(size, -1);
        if (address == kNoDataAddress)
            return gUtil.LastToolboxError ? gUtil.LastToolboxError : KeepToolboxError(dskFulErr);
        gDataFile.header.segmentTableAddress = address;
        placed = true;
    }
    OSErr err = SeekDataAddress(gDataFile.header.segmentTableAddress, 0, 1);
    if (err != noErr) return err;
    if (gDataFile.native) {
        err = WriteFileAt(TbxDeref(table), size, DataFileRefNum);
    } else {
        // The table stays in host order in memory: a converted copy is
        // written, or, without room for one, the table itself is converted,
        // written and converted back.
        Handle copy = table;
        if (TbxHandToHand(&copy) == noErr && copy) {
            SwapDataSegments(reinterpret_cast<DataSegment*>(TbxDeref(copy)), size / 326, 1);
            err = WriteFileAt(TbxDeref(copy), size, DataFileRefNum);
            TbxDisposeHandle(copy);
        } else {
            uint8_t state = TbxHGetState(table);
            TbxLockHandle(table);
            DataSegment* entries = reinterpret_cast<DataSegment*>(TbxDeref(table));
            SwapDataSegments(entries, size / 326, 1);
            err = WriteFileAt(entries, size, DataFileRefNum);
            SwapDataSegments(entries, size / 326, 0);
            TbxHSetState(table, state);
        }
    }
    if (err == noErr && placed) {
        err = SetFileMark(first->fileRef, fsFromStart, 0);
        if (err == noErr)
            err = WriteHeaderInFileOrder(&gDataFile.header, first->fileRef, gDataFile.native);
    }
    return KeepToolboxError(err);
}
