// The cache area's block allocator.
//
// The area is one allocation: the CacheAreaHeader at offset 0 (padded to 64
// bytes), then the zone's blocks, then the end marker. Every position kept
// inside the area is a 32-bit offset from its base, so the layout is the
// same whatever the word size: a block header stays 16 bytes, and a
// master-pointer cell is a 32-bit word that holds its block's data offset
// while the handle is live and the next free cell's handle while it is free
// (offsets never have bit 30 set, handles always do).
//
// Allocation is next fit from the rover, with coalescing on every free and
// in-place growth into a free successor; when a search fails the pool asks
// the write-back to free blocks, compacts and searches again.
#include "engine/db/Cache.h"
#include "engine/db/cache/BufferBlocks.h"
#include "engine/db/cache/CacheRoom.h"
#include "engine/db/cache/ScanReadAhead.h"

#include "engine/db/WriteBack.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstddef>
#include <cstring>

CacheState gCache;

namespace {

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kAreaHeadSize = 64; // the CacheAreaHeader, rounded up
constexpr int32_t kMaximumAreaSize = 0x40000000;
constexpr int32_t kMasterPointersPerBatch = 1024;
// How far behind the rover a freed block may lie to be searched first.
constexpr uint32_t kNearHole = 64 * 1024;
static_assert(sizeof(CacheAreaHeader) <= kAreaHeadSize);

CacheAreaHeader* Area() { return reinterpret_cast<CacheAreaHeader*>(gCache.base); }
CacheBlockHeader* Block(uint32_t offset) { return reinterpret_cast<CacheBlockHeader*>(gCache.base + offset); }
uint32_t* Cell(Handle h) { return reinterpret_cast<uint32_t*>(gCache.base + (h & ~kCacheHandleBit)); }
Handle HandleOfCell(uint32_t offset) { return kCacheHandleBit | offset; }
uint32_t DataOf(uint32_t block) { return block + kHeaderSize; }

int32_t Rounded(int32_t size) { return size <= 0 ? 0 : int32_t((uint32_t(size) + 3) & ~3u); }

bool IsFree(uint32_t block) { return Block(block)->flags == 0 && block != Area()->endMarker; }
bool IsMovable(uint32_t block) {
    const CacheBlockHeader* b = Block(block);
    return b->flags != 0 && !(b->flags & kCacheBlockLocked) && b->masterPointer != 0;
}
uint32_t NextOf(uint32_t block) {
    const CacheBlockHeader* b = Block(block);
    return block + kHeaderSize + uint32_t(b->size) + b->slack;
}
// The successor's previous-block field follows a block that changed.
void FixSuccessor(uint32_t block) { Block(NextOf(block))->previous = block; }

// Where the free blocks start: one bit per 4-byte offset of the area, set
// exactly for the free blocks (never the end marker). The next-fit search
// asks it instead of stepping over every block in use between the rover and
// the first hole that fits, which on a full area meant walking thousands of
// headers for each allocation. It gives the very block the walk would: the
// free blocks in address order from the rover, then from the first block.
// Without it (its memory refused) the search walks the blocks.
//
// Further sets of bits mark the free blocks of at least a tier's size: a
// search for a block of w bytes asks the set of the largest tier not above
// w, instead of reading the header of every smaller hole on its way (a
// record image looked for past the holes its buffers' small blocks leave,
// an address table or index page growing past every hole under 1024
// bytes), and finds the same block.
constexpr int32_t kFreeTiers[] = {64, 256, 1024};
constexpr int kFreeTierCount = int(sizeof(kFreeTiers) / sizeof(kFreeTiers[0]));
// Each set has a summary beside it, one bit per word, set whenever a bit of
// the word is (and cleared only by a scan that finds the word empty), so
// that a scan steps over 64 empty words at a time: the blocks of a tier can
// lie far apart.
struct FreeStarts {
    uint64_t* words = nullptr;
    uint64_t* tiers[kFreeTierCount] = {}; // the same bits, for the free blocks of each tier
    uint64_t* summaries[kFreeTierCount + 1] = {}; // of the words, then of each tier
    size_t count = 0;   // words
    size_t touched = 0; // one past the highest word ever written
};
FreeStarts gFreeStarts;

// The sum of the sizes of the free blocks, kept in step by every change of a
// free block, so that asking it (the write-back does, after every round)
// costs nothing instead of a walk over every block of the area.
int64_t gFreeBytes = 0;

// Marks a free block, in the tiers its size now reaches: called again
// whenever a free block's size changes.
void SetFreeStart(uint32_t block) {
    if (!gFreeStarts.words) return;
    size_t bit = block >> 2, word = bit >> 6;
    uint64_t mask = uint64_t(1) << (bit & 63);
    uint64_t summaryMask = uint64_t(1) << (word & 63);
    gFreeStarts.words[word] |= mask;
    gFreeStarts.summaries[0][word >> 6] |= summaryMask;
    int32_t size = Block(block)->size;
    for (int t = 0; t < kFreeTierCount; ++t) {
        if (size >= kFreeTiers[t]) {
            gFreeStarts.tiers[t][word] |= mask;
            gFreeStarts.summaries[t + 1][word >> 6] |= summaryMask;
        } else if (gFreeStarts.tiers[t][word] & mask) {
            // Only a bit that is set is cleared: a word of a tier no block
            // reached is never written, and its page is never made.
            gFreeStarts.tiers[t][word] &= ~mask;
        }
    }
    if (word >= gFreeStarts.touched) gFreeStarts.touched = word + 1;
}
void ClearFreeStart(uint32_t block) {
    if (!gFreeStarts.words) return;
    size_t bit = block >> 2;
    uint64_t mask = uint64_t(1) << (bit & 63);
    gFreeStarts.words[bit >> 6] &= ~mask;
    for (uint64_t* tier : gFreeStarts.tiers)
        if (tier[bit >> 6] & mask) tier[bit >> 6] &= ~mask;
}
size_t SummaryWords(size_t count) { return (count + 63) / 64; }

// Clears every word ever written. Only the words their summary marks can
// hold a bit: the others are left unwritten, so that the pages of a set no
// block reached there are never made.
void ClearTouchedFreeStarts() {
    size_t summaryWords = SummaryWords(gFreeStarts.touched);
    for (int set = 0; set <= kFreeTierCount; ++set) {
        uint64_t* words = set == 0 ? gFreeStarts.words : gFreeStarts.tiers[set - 1];
        uint64_t* summary = gFreeStarts.summaries[set];
        for (size_t s = 0; s < summaryWords; ++s) {
            for (uint64_t marks = summary[s]; marks; marks &= marks - 1) {
                size_t word = (s << 6) + size_t(__builtin_ctzll(marks));
                if (words[word]) words[word] = 0;
            }
            if (summary[s]) summary[s] = 0;
        }
    }
    gFreeStarts.touched = 0;
}
bool IsFreeStart(const uint64_t* words, uint32_t block) {
    size_t bit = block >> 2;
    return (words[bit >> 6] >> (bit & 63)) & 1;
}

// The sets are asked of the system directly, not of malloc: their pages
// must stay unmade until a bit near them is set, whatever malloc does with
// a large request (with the thresholds the program sets, it may hand out
// reused memory that calloc clears, making every page at once).
uint64_t* MapWords(size_t count) {
    void* p = mmap(nullptr, count * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint64_t*>(p);
}
void UnmapWords(uint64_t* words, size_t count) {
    if (words) munmap(words, count * sizeof(uint64_t));
}

void DropFreeStarts() {
    size_t count = gFreeStarts.count;
    UnmapWords(gFreeStarts.words, count);
    for (uint64_t* tier : gFreeStarts.tiers) UnmapWords(tier, count);
    for (uint64_t* summary : gFreeStarts.summaries) UnmapWords(summary, SummaryWords(count));
    gFreeStarts = FreeStarts{};
}

// Empties the index for an area of the current size (made anew when the
// size changed): only the words ever written are cleared.
void ResetFreeStarts() {
    size_t count = (size_t(gCache.areaSize) / 4 + 63) / 64;
    if (gFreeStarts.words && gFreeStarts.count != count) DropFreeStarts();
    if (!gFreeStarts.words) {
        gFreeStarts.count = count;
        gFreeStarts.words = MapWords(count);
        bool made = gFreeStarts.words != nullptr;
        for (uint64_t*& tier : gFreeStarts.tiers) {
            tier = MapWords(count);
            made = made && tier;
        }
        for (uint64_t*& summary : gFreeStarts.summaries) {
            summary = MapWords(SummaryWords(count));
            made = made && summary;
        }
        if (!made) DropFreeStarts();
    } else {
        ClearTouchedFreeStarts();
    }
    gFreeStarts.touched = 0;
}

// The first free block in [from, to) that `fits` accepts, in address order;
// 0 when none. `set` is 0 for every free block, t + 1 for tier t.
template <typename Fits>
uint32_t ScanFreeStarts(int set, uint32_t from, uint32_t to, Fits fits) {
    if (from >= to || !gFreeStarts.touched) return 0;
    const uint64_t* words = set == 0 ? gFreeStarts.words : gFreeStarts.tiers[set - 1];
    uint64_t* summary = gFreeStarts.summaries[set];
    size_t first = from >> 2, last = size_t(to - 1) >> 2;
    size_t word = first >> 6, lastWord = std::min(last >> 6, gFreeStarts.touched - 1);
    if (word > lastWord) return 0;
    uint64_t bits = words[word] & (~uint64_t(0) << (first & 63));
    for (;;) {
        while (bits) {
            size_t bit = (word << 6) + size_t(__builtin_ctzll(bits));
            if (bit > last) return 0;
            uint32_t block = uint32_t(bit << 2);
            if (fits(block)) return block;
            bits &= bits - 1;
        }
        // The next word with a bit, by the summary.
        for (++word;; ++word) {
            if (word > lastWord) return 0;
            uint64_t marks = summary[word >> 6] & (~uint64_t(0) << (word & 63));
            if (!marks) {
                word = ((word >> 6) << 6) + 63;
                continue;
            }
            word = ((word >> 6) << 6) + size_t(__builtin_ctzll(marks));
            if (word > lastWord) return 0;
            if (words[word]) break;
            summary[word >> 6] &= ~(uint64_t(1) << (word & 63)); // the word emptied since
        }
        bits = words[word];
    }
}

// The block a live cache handle names; 0 for a handle that names none.
uint32_t BlockOfHandle(Handle h) {
    if (!gCache.base) return 0;
    uint32_t cell = h & ~kCacheHandleBit;
    if ((cell & 3) || cell + 4 > uint32_t(gCache.areaSize)) return 0;
    uint32_t data = *Cell(h);
    if (data == 0 || (data & kCacheHandleBit) || data < kAreaHeadSize + kHeaderSize ||
        data >= uint32_t(gCache.areaSize))
        return 0;
    uint32_t block = data - kHeaderSize;
    return Block(block)->masterPointer == h ? block : 0;
}

// --- Free blocks --------------------------------------------------------------

// Frees a block, absorbing free neighbours; answers the resulting free block.
uint32_t MarkCacheBlockFree(uint32_t block) {
    CacheAreaHeader* area = Area();
    CacheBlockHeader* b = Block(block);
    b->size += b->slack;
    b->slack = 0;
    b->flags = 0;
    b->masterPointer = 0;
    gFreeBytes += b->size;
    SetFreeStart(block);
    uint32_t next = NextOf(block);
    if (IsFree(next)) {
        // The two become one: the successor's header is free room now.
        gFreeBytes += kHeaderSize;
        b->size += Block(next)->size + int32_t(kHeaderSize);
        ClearFreeStart(next);
        if (area->rover == next) area->rover = block;
        FixSuccessor(block);
    }
    uint32_t previous = b->previous;
    if (previous && IsFree(previous)) {
        gFreeBytes += kHeaderSize;
        Block(previous)->size += b->size + int32_t(kHeaderSize);
        ClearFreeStart(block);
        if (area->rover == block) area->rover = previous;
        block = previous;
        FixSuccessor(block);
    }
    SetFreeStart(block); // in the tiers of its size after the merges
    // A larger free block takes over from a free rover; a rover left on an
    // in-use block by an exact fit stays, so that the search goes on from
    // where it stopped instead of coming back to the same hole after every
    // free (which made each allocation walk the whole area again).
    uint32_t rover = area->rover;
    if (rover == 0 || rover == area->endMarker || (IsFree(rover) && Block(rover)->size < Block(block)->size))
        area->rover = block;
    else if (block < rover && rover - block <= kNearHole)
        // A hole just behind the rover is used before memory further on:
        // short-lived blocks (images being unpacked, a save's buffers) then
        // reuse the same few pages instead of each touching fresh ones, and
        // the search from it is short.
        area->rover = block;
    return block;
}

// Takes a free block for a logical size s (rounded w), splitting off what is
// left when it can hold a header of its own. (A block in use that has just
// absorbed its free successor is claimed the same way.)
void ClaimCacheBlock(uint32_t block, int32_t s, int32_t w) {
    CacheBlockHeader* b = Block(block);
    if (b->flags == 0) gFreeBytes -= b->size;
    ClearFreeStart(block);
    int32_t total = b->size + b->slack;
    if (total < w + int32_t(kHeaderSize)) {
        b->size = s;
        b->slack = uint8_t(total - s);
        Area()->rover = NextOf(block);
    } else {
        uint32_t rest = DataOf(block) + uint32_t(w);
        CacheBlockHeader* r = Block(rest);
        r->masterPointer = 0;
        r->previous = block;
        r->size = total - w - int32_t(kHeaderSize);
        r->slack = 0;
        r->flags = 0;
        r->spare = 0;
        gFreeBytes += r->size;
        FixSuccessor(rest);
        SetFreeStart(rest);
        Area()->rover = rest;
        b->size = s;
        b->slack = uint8_t(w - s);
    }
    b->flags = kCacheBlockInUse;
    b->masterPointer = 0;
}

// The first free block of at least w bytes from the rover on, skipping the
// blocks in [excludeFrom, excludeTo); 0 when there is none.
uint32_t SearchFreeBlock(int32_t w, uint32_t excludeFrom = 0, uint32_t excludeTo = 0) {
    CacheAreaHeader* area = Area();
    uint32_t start = area->rover ? area->rover : Block(area->endMarker)->previous;
    if (start == 0) start = area->firstBlock;
    if (gFreeStarts.words) {
        auto fits = [&](uint32_t b) {
            return Block(b)->size >= w && (b < excludeFrom || b >= excludeTo);
        };
        int set = 0;
        while (set < kFreeTierCount && w >= kFreeTiers[set]) ++set;
        uint32_t found = ScanFreeStarts(set, start, area->endMarker, fits);
        return found ? found : ScanFreeStarts(set, area->firstBlock, std::min(start, area->endMarker), fits);
    }
    uint32_t block = start;
    do {
        if (block == area->endMarker) {
            block = area->firstBlock;
            continue;
        }
        if (IsFree(block) && Block(block)->size >= w && (block < excludeFrom || block >= excludeTo))
            return block;
        block = NextOf(block);
    } while (block != start);
    return 0;
}

// Next fit for w bytes; when it fails, asks the write-back for room,
// compacts and tries again (once per nesting, under the recovery flag).
uint32_t FindFreeCacheBlock(int32_t w) {
    if (w > Area()->zoneSize) return 0;
    uint32_t block = SearchFreeBlock(w);
    if (block || gCache.recovery) return block;
    for (;;) {
        int32_t need = w + int32_t(kHeaderSize);
        if (need < gCache.minimumReclaim) need = gCache.minimumReclaim;
        int32_t free = CacheFreeBytes();
        if (need > free) WriteBackCache(need - free);
        gCache.recovery = 1;
        CompactCacheArea();
        block = SearchFreeBlock(w);
        if (!block) {
            if (WriteBackForAllocation(need) <= 0) {
                gCache.recovery = 0;
                return 0;
            }
            block = SearchFreeBlock(w);
        }
        gCache.recovery = 0;
        if (block) return block;
    }
}

// --- Making room low in the area ----------------------------------------------

// Moves the in-use block to a free block outside [from, to); false when no
// such block has room.
bool MoveBlockOut(uint32_t block, uint32_t from, uint32_t to) {
    CacheBlockHeader* b = Block(block);
    int32_t s = b->size, w = Rounded(s);
    uint32_t target = SearchFreeBlock(w, from, to);
    if (!target) return false;
    ClaimCacheBlock(target, s, w);
    b = Block(block);
    CacheBlockHeader* t = Block(target);
    TbxBlockMove(gCache.base + DataOf(block), gCache.base + DataOf(target), s);
    t->flags = b->flags;
    t->masterPointer = b->masterPointer;
    *Cell(t->masterPointer) = DataOf(target);
    MarkCacheBlockFree(block);
    return true;
}

// Empties a run of free and movable blocks from `start` that can hold w
// bytes, moving its blocks elsewhere; answers the free block at `start`, or
// 0 when no run could be emptied.
uint32_t MakeRoomOnce(int32_t w) {
    CacheAreaHeader* area = Area();
    uint32_t block = area->firstBlock;
    while (block != area->endMarker) {
        if (!IsFree(block) && !IsMovable(block)) {
            block = NextOf(block);
            continue;
        }
        uint32_t start = block;
        int64_t need = int64_t(w) + kHeaderSize;
        uint32_t last = 0;
        for (uint32_t r = start; r != area->endMarker && (IsFree(r) || IsMovable(r)); r = NextOf(r)) {
            need -= int64_t(Block(r)->size) + Block(r)->slack + kHeaderSize;
            if (need <= 0) {
                last = r;
                break;
            }
        }
        if (!last) {
            // The run is too short: go on after it.
            while (block != area->endMarker && (IsFree(block) || IsMovable(block))) block = NextOf(block);
            continue;
        }
        // The room ends at `limit`; a large free block at the end of the run
        // is split there, so that its far part can take the moved blocks.
        uint32_t limit = DataOf(start) + uint32_t(w);
        uint32_t end = NextOf(last);
        if (IsFree(last)) {
            if (limit < last + kHeaderSize) limit = last + kHeaderSize;
            if (end >= limit + kHeaderSize && limit > last) {
                CacheBlockHeader* l = Block(last);
                CacheBlockHeader* far = Block(limit);
                far->masterPointer = 0;
                far->previous = last;
                far->size = int32_t(end - limit - kHeaderSize);
                far->slack = 0;
                far->flags = 0;
                far->spare = 0;
                FixSuccessor(limit);
                SetFreeStart(limit);
                l->size = int32_t(limit - last - kHeaderSize);
                SetFreeStart(last);
                gFreeBytes -= kHeaderSize; // the far part's header
                if (area->rover == last) area->rover = limit;
                end = limit;
            }
        }
        // Move the run's blocks out, the first in use first, until the run
        // is one free block. The block in front of the run is locked or
        // fixed, so the run's first block never merges into it.
        for (;;) {
            uint32_t r = start;
            while (r < end && Block(r)->flags == 0) r = NextOf(r);
            if (r >= end) break;
            if (!MoveBlockOut(r, start, end)) return 0;
        }
        // The run's blocks are all free now and merged into one.
        if (Block(start)->size >= w) return start;
        block = NextOf(start);
    }
    return 0;
}

uint32_t MakeRoomInCacheArea(int32_t w) {
    if (w > Area()->zoneSize) return 0;
    uint32_t block = MakeRoomOnce(w);
    if (block) return block;
    if (gCache.recovery) return SearchFreeBlock(w);
    WriteBackForAllocation(w);
    gCache.recovery = 1;
    CompactCacheArea();
    block = MakeRoomOnce(w);
    if (!block) block = SearchFreeBlock(w);
    gCache.recovery = 0;
    return block;
}

// --- Master pointers -------------------------------------------------------------

// A free master-pointer cell (its handle), or 0 when no batch could be made.
Handle NewCacheMasterPointer() {
    CacheAreaHeader* area = Area();
    if (area->freeMasterPointers == 0) {
        int32_t count = area->masterPointersPerBatch;
        Ptr batch = CacheAllocateFixed(count * 4, 1);
        if (!batch) return 0;
        area = Area();
        uint32_t first = uint32_t(batch - gCache.base);
        auto* cells = reinterpret_cast<uint32_t*>(batch);
        for (int32_t i = 0; i < count - 1; ++i) cells[i] = HandleOfCell(first + uint32_t(i + 1) * 4);
        cells[count - 1] = area->freeMasterPointers;
        area->freeMasterPointers = HandleOfCell(first);
    }
    Handle h = area->freeMasterPointers;
    area->freeMasterPointers = *Cell(h);
    return h;
}

void PushMasterPointer(Handle h) {
    *Cell(h) = Area()->freeMasterPointers;
    Area()->freeMasterPointers = h;
}

Handle CacheAllocateHandle(int32_t size, bool fallback) {
    if (size < 0) size = 0;
    if (gCache.base) {
        Handle h = NewCacheMasterPointer();
        if (h) {
            int32_t w = Rounded(size);
            uint32_t block = FindFreeCacheBlock(w);
            if (block) {
                ClaimCacheBlock(block, size, w);
                Block(block)->masterPointer = h;
                *Cell(h) = DataOf(block);
                gUtil.LastToolboxError = noErr;
                return h;
            }
            PushMasterPointer(h);
        }
    }
    gUtil.LastToolboxError = memFullErr;
    if (!fallback) return 0;
    uint8_t gate = gUtil.ReserveReleaseAllowed;
    gUtil.ReserveReleaseAllowed = 0;
    Handle h = TbxNewHandle(size);
    gUtil.ReserveReleaseAllowed = gate;
    gUtil.LastToolboxError = TbxMemError();
    return h;
}

// --- Resizing ---------------------------------------------------------------------

// Shrinks a block in place to s (rounded w); a tail that can hold a header
// becomes a free block.
void ShrinkCacheBlock(uint32_t block, int32_t s, int32_t w) {
    CacheBlockHeader* b = Block(block);
    int32_t total = b->size + b->slack;
    int32_t tail = total - w;
    if (tail >= int32_t(kHeaderSize)) {
        uint32_t rest = DataOf(block) + uint32_t(w);
        CacheBlockHeader* r = Block(rest);
        r->masterPointer = 0;
        r->previous = block;
        r->size = tail - int32_t(kHeaderSize);
        r->slack = 0;
        r->flags = kCacheBlockInUse;
        r->spare = 0;
        b->size = s;
        b->slack = uint8_t(w - s);
        FixSuccessor(rest);
        MarkCacheBlockFree(rest);
    } else {
        b->size = s;
        b->slack = uint8_t(total - s);
    }
}

void ResizeCacheHandle(Handle h, int32_t s) {
    uint32_t block = BlockOfHandle(h);
    if (!block) {
        gUtil.LastToolboxError = memWZErr;
        return;
    }
    if (Block(block)->flags & kCacheBlockLocked) {
        gUtil.LastToolboxError = memLockedErr;
        return;
    }
    int32_t w = Rounded(s);
    CacheBlockHeader* b = Block(block);
    gUtil.LastToolboxError = noErr;
    if (w <= b->size + b->slack) {
        ShrinkCacheBlock(block, s, w);
        return;
    }
    uint32_t next = NextOf(block);
    if (IsFree(next) && int64_t(b->size) + b->slack + Block(next)->size + kHeaderSize >= w) {
        // Grow into the free successor: the two become one block, which is
        // then claimed as a free block would be.
        uint8_t flags = b->flags;
        Handle master = b->masterPointer;
        gFreeBytes -= Block(next)->size;
        b->size += b->slack + Block(next)->size + int32_t(kHeaderSize);
        b->slack = 0;
        ClearFreeStart(next);
        FixSuccessor(block);
        if (Area()->rover == next) Area()->rover = 0;
        ClaimCacheBlock(block, s, w);
        b = Block(block);
        b->flags = flags;
        b->masterPointer = master;
        return;
    }
    uint32_t target = FindFreeCacheBlock(w);
    if (!target) {
        gUtil.LastToolboxError = memFullErr;
        return;
    }
    // The search may have compacted: find the block again.
    block = BlockOfHandle(h);
    ClaimCacheBlock(target, s, w);
    b = Block(block);
    CacheBlockHeader* t = Block(target);
    TbxBlockMove(gCache.base + DataOf(block), gCache.base + DataOf(target), b->size);
    t->flags = b->flags;
    t->masterPointer = h;
    *Cell(h) = DataOf(target);
    MarkCacheBlockFree(block);
}

// Takes, at the high end of the free block f, a block of logical size s
// (rounded w) followed by a free block that completes room bytes; the low
// part of f stays free where it was. A block growing step by step (an
// address page) then grows into its own free tail instead of being copied
// past the blocks allocated right behind it at every step.
uint32_t ClaimHighWithRoom(uint32_t f, int32_t s, int32_t w, int32_t room) {
    CacheBlockHeader* lead = Block(f);
    int32_t leadSize = lead->size - room - int32_t(kHeaderSize);
    lead->size = leadSize;
    gFreeBytes -= room + int32_t(kHeaderSize);
    SetFreeStart(f);
    uint32_t block = DataOf(f) + uint32_t(leadSize);
    *Block(block) = CacheBlockHeader{0, f, s, uint8_t(w - s), kCacheBlockInUse, 0};
    uint32_t tail = DataOf(block) + uint32_t(w);
    *Block(tail) = CacheBlockHeader{0, block, room - w - int32_t(kHeaderSize), 0, 0, 0};
    FixSuccessor(tail);
    gFreeBytes += Block(tail)->size;
    SetFreeStart(tail);
    return block;
}

void ResizeCacheHandleWithRoom(Handle h, int32_t s, int32_t room) {
    uint32_t block = BlockOfHandle(h);
    int32_t w = Rounded(s);
    room = Rounded(room);
    if (!block || (Block(block)->flags & kCacheBlockLocked) || w <= Block(block)->size + Block(block)->slack ||
        room < w + 2 * int32_t(kHeaderSize)) {
        ResizeCacheHandle(h, s);
        return;
    }
    uint32_t next = NextOf(block);
    if (IsFree(next)) {
        // Growing into the free successor leaves the rest of it free; the
        // rover stays where it was, so that the next allocations do not
        // take the room this block grows into.
        uint32_t rover = Area()->rover;
        ResizeCacheHandle(h, s);
        if (rover != next && BlockOfHandle(h) == block) Area()->rover = rover;
        return;
    }
    uint32_t f = SearchFreeBlock(room + 2 * int32_t(kHeaderSize));
    if (!f) {
        ResizeCacheHandle(h, s);
        return;
    }
    uint32_t target = ClaimHighWithRoom(f, s, w, room);
    CacheBlockHeader* b = Block(block);
    CacheBlockHeader* t = Block(target);
    TbxBlockMove(gCache.base + DataOf(block), gCache.base + DataOf(target), b->size);
    t->flags = b->flags;
    t->masterPointer = h;
    *Cell(h) = DataOf(target);
    MarkCacheBlockFree(block);
    gUtil.LastToolboxError = noErr;
}

// --- The toolbox memory layer's view of cache handles ----------------------------

Ptr ResolveDeref(Handle h) {
    uint32_t block = BlockOfHandle(h);
    return block ? gCache.base + DataOf(block) : nullptr;
}
int32_t ResolveGetSize(Handle h) {
    uint32_t block = BlockOfHandle(h);
    TbxSetMemErrorFromCache(block ? noErr : memWZErr);
    return block ? Block(block)->size : 0;
}
void ResolveSetSize(Handle h, int32_t size) {
    CacheResize(h, size);
    TbxSetMemErrorFromCache(gUtil.LastToolboxError);
}
void ResolveDispose(Handle h) {
    CacheRelease(h);
    TbxSetMemErrorFromCache(gUtil.LastToolboxError);
}
uint8_t ResolveGetState(Handle h) {
    TbxSetMemErrorFromCache(noErr);
    return GetCacheBlockState(h);
}
void ResolveSetState(Handle h, uint8_t state) {
    SetCacheBlockState(h, state);
    TbxSetMemErrorFromCache(noErr);
}
constexpr CacheHandleResolver kResolver = {ResolveDeref,    ResolveGetSize,  ResolveSetSize,
                                           ResolveDispose,  ResolveGetState, ResolveSetState,
                                           &gCache.base,    &gCache.areaSize, kAreaHeadSize + kHeaderSize};
static_assert(kHeaderSize == kCacheBlockHeadBytes && offsetof(CacheBlockHeader, masterPointer) == 0 &&
              offsetof(CacheBlockHeader, size) == 8);

// The toolbox handles the pool passes on: a cache token whose area is gone
// is a handle of no one.
bool IsPoolHandle(Handle h) { return IsCacheHandle(h) && gCache.base; }

} // namespace

// --- The area ---------------------------------------------------------------------

namespace {

int32_t UsableAreaSize(int32_t size) {
    if (size > kMaximumAreaSize) size = kMaximumAreaSize;
    size &= ~3;
    return size < int32_t(kAreaHeadSize + 2 * kHeaderSize + 100) ? 0 : size;
}

// Formats the area at gCache.base of gCache.areaSize bytes.
void FormatCacheArea();

} // namespace

namespace {

// The area's memory is mapped by the engine itself, zero-filled by the
// system, and asked for in large pages: the area is a few hundred megabytes
// that live as long as the session, and filling it page by page (every new
// record's block touching a fresh small page) cost a fault per 4 KB.
constexpr size_t kLargePage = size_t(2) << 20;
bool gAreaMapped = false;

uint8_t* MapArea(size_t size) {
    size_t mapped = (size + kLargePage - 1) & ~(kLargePage - 1);
    void* memory = mmap(nullptr, mapped + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // Aligned on a large page, with the unused head and tail given back.
    uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
    if (aligned > start) munmap(memory, aligned - start);
    uintptr_t tail = aligned + mapped;
    uintptr_t end = start + mapped + kLargePage;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<uint8_t*>(aligned);
}

void UnmapArea(uint8_t* base, size_t size) {
    munmap(base, (size + kLargePage - 1) & ~(kLargePage - 1));
}

} // namespace

bool InitCacheArea(int32_t size) {
    size = UsableAreaSize(size);
    if (!size) return false;
    if (!gCache.base || gCache.areaSize != size || gCache.releaseArea) {
        FreeCacheArea();
        gCache.base = MapArea(size_t(size));
        gAreaMapped = gCache.base != nullptr;
        if (!gCache.base) gCache.base = static_cast<uint8_t*>(std::calloc(size_t(size), 1));
        if (!gCache.base) return false;
        gCache.areaSize = size;
    }
    FormatCacheArea();
    return true;
}

bool InitCacheAreaInMemory(void* memory, int32_t size, CacheAreaRelease release) {
    size = UsableAreaSize(size);
    if (!memory || !size) return false;
    if (gCache.base != memory) FreeCacheArea();
    gCache.base = static_cast<uint8_t*>(memory);
    gCache.areaSize = size;
    gCache.releaseArea = release;
    FormatCacheArea();
    return true;
}

namespace {

void FormatCacheArea() {
    ForgetKeptRecordBufferBlocks();
    // Every handle of the old contents is gone: a directory block remembered
    // by a cursor must not be taken for a new block of the same handle.
    ForgetRecordCacheCursors();
    ForgetScanReadAhead();
    const int32_t size = gCache.areaSize;
    gCache.resizing = 0;
    gCache.recovery = 0;
    CacheAreaHeader* area = Area();
    std::memset(area, 0, kAreaHeadSize);
    area->zoneSize = size - 100;
    area->firstBlock = kAreaHeadSize;
    area->endMarker = kAreaHeadSize + kHeaderSize + uint32_t(area->zoneSize);
    area->masterPointersPerBatch = kMasterPointersPerBatch;
    CacheBlockHeader* first = Block(area->firstBlock);
    *first = CacheBlockHeader{0, 0, area->zoneSize, 0, 0, 0};
    *Block(area->endMarker) = CacheBlockHeader{0, area->firstBlock, -1, 0, 0, 0};
    area->rover = area->firstBlock;
    gFreeBytes = area->zoneSize;
    ResetFreeStarts();
    SetFreeStart(area->firstBlock);
    for (uint32_t i = 0; i < 8; ++i)
        area->initialCells[i] = i < 7 ? HandleOfCell((i + 1) * 4) : 0;
    area->freeMasterPointers = HandleOfCell(0);
    TbxSetCacheHandleResolver(&kResolver);
}

} // namespace

void FreeCacheArea() {
    ForgetKeptRecordBufferBlocks();
    ForgetRecordCacheCursors();
    if (gCache.base) {
        TbxSetCacheHandleResolver(nullptr);
        if (gCache.releaseArea) gCache.releaseArea(gCache.base, gCache.areaSize);
        else if (gAreaMapped) UnmapArea(gCache.base, size_t(gCache.areaSize));
        else std::free(gCache.base);
    }
    DropFreeStarts();
    gFreeBytes = 0;
    gAreaMapped = false;
    gCache.releaseArea = nullptr;
    gCache.base = nullptr;
    gCache.areaSize = 0;
    gCache.resizing = 0;
    gCache.recovery = 0;
}

// --- Allocation -------------------------------------------------------------------

Handle CacheAllocate(int32_t size, int16_t) { return CacheAllocateHandle(size, true); }

Handle CacheAllocateWithMode(int32_t size, int16_t) { return CacheAllocateHandle(size, gCache.fallbackMode != 0); }

Ptr CacheAllocateFixed(int32_t size, uint8_t lowPlacement) {
    if (size < 0) size = 0;
    int32_t w = Rounded(size);
    uint32_t block = 0;
    if (gCache.base) block = lowPlacement ? MakeRoomInCacheArea(w) : FindFreeCacheBlock(w);
    if (!block) {
        gUtil.LastToolboxError = memFullErr;
        return nullptr;
    }
    ClaimCacheBlock(block, size, w);
    gUtil.LastToolboxError = noErr;
    return gCache.base + DataOf(block);
}

void CacheRelease(Handle h) {
    if (!IsPoolHandle(h)) {
        TbxDisposeHandle(h);
        gUtil.LastToolboxError = TbxMemError();
        return;
    }
    uint32_t block = BlockOfHandle(h);
    if (!block) {
        gUtil.LastToolboxError = memWZErr;
        return;
    }
    gUtil.LastToolboxError = noErr;
    MarkCacheBlockFree(block);
    PushMasterPointer(h);
}

void CacheResize(Handle h, int32_t newSize) {
    if (!IsPoolHandle(h)) {
        TbxSetHandleSize(h, newSize);
        gUtil.LastToolboxError = TbxMemError();
        return;
    }
    if (newSize < 0) newSize = newSize == INT32_MIN ? INT32_MAX : -newSize;
    Handle outer = gCache.resizing;
    gCache.resizing = h;
    ResizeCacheHandle(h, newSize);
    gCache.resizing = outer;
}

void CacheResizeWithRoom(Handle h, int32_t newSize, int32_t room) {
    if (!IsPoolHandle(h) || newSize < 0) {
        CacheResize(h, newSize);
        return;
    }
    Handle outer = gCache.resizing;
    gCache.resizing = h;
    ResizeCacheHandleWithRoom(h, newSize, room);
    gCache.resizing = outer;
}

void CacheResizeKeep(Handle h, int32_t newSize) {
    if (!IsPoolHandle(h)) {
        CacheResize(h, newSize);
        return;
    }
    CacheResize(h, newSize == INT32_MIN ? INT32_MAX : -newSize);
}

// --- State ------------------------------------------------------------------------

void CacheLock(Handle h) {
    if (!IsPoolHandle(h)) {
        TbxLockHandle(h);
        return;
    }
    if (uint32_t block = BlockOfHandle(h)) Block(block)->flags |= kCacheBlockLocked;
}

void CacheUnlock(Handle h) {
    if (!IsPoolHandle(h)) {
        TbxUnlockHandle(h);
        return;
    }
    if (uint32_t block = BlockOfHandle(h)) Block(block)->flags &= uint8_t(~kCacheBlockLocked);
}

bool IsCacheBlockLocked(Handle h) {
    if (!IsPoolHandle(h)) return (TbxHGetState(h) & kHandleLockedBit) != 0;
    uint32_t block = BlockOfHandle(h);
    return block && (Block(block)->flags & kCacheBlockLocked);
}

uint8_t GetCacheBlockState(Handle h) {
    if (!IsPoolHandle(h)) {
        uint8_t state = TbxHGetState(h);
        gUtil.LastToolboxError = TbxMemError();
        return state;
    }
    uint32_t block = BlockOfHandle(h);
    if (!block) return 0;
    uint8_t flags = Block(block)->flags;
    return uint8_t(((flags & kCacheBlockLocked) ? kHandleLockedBit : 0) |
                   ((flags & kCacheBlockPurgeable) ? kHandlePurgeableBit : 0) |
                   ((flags & kCacheBlockResource) ? kHandleResourceBit : 0));
}

void SetCacheBlockState(Handle h, uint8_t state) {
    if (!IsPoolHandle(h)) {
        TbxHSetState(h, state);
        gUtil.LastToolboxError = TbxMemError();
        return;
    }
    uint32_t block = BlockOfHandle(h);
    if (!block) return;
    uint8_t flags = Block(block)->flags & uint8_t(~(kCacheBlockLocked | kCacheBlockPurgeable | kCacheBlockResource));
    if (state & kHandleLockedBit) flags |= kCacheBlockLocked;
    if (state & kHandlePurgeableBit) flags |= kCacheBlockPurgeable;
    if (state & kHandleResourceBit) flags |= kCacheBlockResource;
    Block(block)->flags = flags;
}

// --- Sizes ------------------------------------------------------------------------

int32_t CacheBlockSize(Handle block) {
    if (!IsPoolHandle(block)) {
        int32_t size = TbxGetHandleSize(block);
        gUtil.LastToolboxError = noErr;
        return size;
    }
    gUtil.LastToolboxError = noErr;
    uint32_t b = BlockOfHandle(block);
    return b ? Block(b)->size : 0;
}

int32_t CacheBlockSizeWithHeader(Handle h) { return CacheBlockSize(h) + int32_t(kHeaderSize); }

int32_t CacheBlockTotalSize(Handle h) {
    if (!IsPoolHandle(h)) return 0;
    return CacheBlockSize(h) + int32_t(kHeaderSize);
}

int32_t CacheFreeBytes() { return gCache.base ? int32_t(gFreeBytes) : 0; }

int32_t CacheBlocksInUse() {
    if (!gCache.base) return 0;
    int32_t count = 0;
    for (uint32_t b = Area()->firstBlock; b != Area()->endMarker; b = NextOf(b))
        if (Block(b)->flags != 0) ++count;
    return count;
}

void ReplaceCacheBlock(Handle oldHandle, Handle newHandle) {
    if (!IsPoolHandle(oldHandle)) {
        CacheRelease(oldHandle);
        return;
    }
    uint32_t old = BlockOfHandle(oldHandle);
    if (!old) return;
    uint32_t freed = MarkCacheBlockFree(old);
    PushMasterPointer(oldHandle);
    gUtil.LastToolboxError = noErr;
    if (!IsPoolHandle(newHandle)) return;
    uint32_t block = BlockOfHandle(newHandle);
    if (!block || (Block(block)->flags & kCacheBlockLocked)) return;
    int32_t s = Block(block)->size, w = Rounded(s);
    if (!IsFree(freed) || Block(freed)->size < w) return;
    ClaimCacheBlock(freed, s, w);
    CacheBlockHeader* b = Block(block);
    CacheBlockHeader* t = Block(freed);
    TbxBlockMove(gCache.base + DataOf(block), gCache.base + DataOf(freed), s);
    t->flags = b->flags;
    t->masterPointer = newHandle;
    *Cell(newHandle) = DataOf(freed);
    MarkCacheBlockFree(block);
}

Ptr GetCacheAreaStart() { return gCache.base ? gCache.base + DataOf(Area()->firstBlock) : nullptr; }

Ptr NextCacheBlock(Ptr cursor) {
    if (!gCache.base || !cursor) return nullptr;
    uint32_t next = NextOf(uint32_t(cursor - gCache.base) - kHeaderSize);
    return next == Area()->endMarker ? nullptr : gCache.base + DataOf(next);
}

// --- Compaction -------------------------------------------------------------------

namespace {

struct Hole {
    uint32_t start;
    uint32_t length; // headers included
};

// Writes a hole as one free block behind `previous`.
void WriteHole(uint32_t start, uint32_t length, uint32_t previous) {
    CacheBlockHeader* h = Block(start);
    *h = CacheBlockHeader{0, previous, int32_t(length - kHeaderSize), 0, 0, 0};
    FixSuccessor(start);
}

} // namespace

void CompactCacheArea() {
    if (!gCache.base) return;
    CacheAreaHeader* area = Area();
    Hole holes[32];
    int count = 0;
    uint32_t holeStart = 0, holeLength = 0;
    uint32_t placed = 0; // the last block below the current hole that stays
    uint32_t block = area->firstBlock;
    while (block != area->endMarker) {
        uint32_t next = NextOf(block);
        CacheBlockHeader* b = Block(block);
        if (b->flags == 0) {
            if (!holeLength) holeStart = block;
            holeLength += uint32_t(b->size) + kHeaderSize;
        } else if (!IsMovable(block)) {
            if (holeLength) {
                WriteHole(holeStart, holeLength, placed);
                if (count < 32) holes[count++] = {holeStart, holeLength};
                placed = holeStart;
                holeLength = 0;
            }
            b->previous = placed;
            placed = block;
        } else {
            uint32_t w = uint32_t(b->size) + (b->slack & 3u);
            int fit = -1;
            for (int i = 0; i < count && fit < 0; ++i)
                if (holes[i].length >= w + kHeaderSize) fit = i;
            if (fit >= 0) {
                // Into a remembered hole below: it keeps the hole's previous
                // block, and what the hole has left either follows it as a
                // free block or becomes its slack.
                Hole& hole = holes[fit];
                uint32_t holePrevious = Block(hole.start)->previous;
                uint32_t target = hole.start;
                std::memcpy(gCache.base + target, gCache.base + block, kHeaderSize + b->size);
                CacheBlockHeader* t = Block(target);
                t->slack &= 3;
                t->previous = holePrevious;
                uint32_t rest = hole.length - (w + kHeaderSize);
                *Cell(t->masterPointer) = DataOf(target);
                if (rest < kHeaderSize) {
                    t->slack = uint8_t(t->slack + rest);
                    FixSuccessor(target);
                    holes[fit] = holes[--count];
                } else {
                    hole.start = target + kHeaderSize + w;
                    hole.length = rest;
                    WriteHole(hole.start, rest, target);
                }
                if (!holeLength) holeStart = block;
                holeLength += kHeaderSize + w + (Block(block)->slack & ~3u);
                // The old place's header is stale now; the length above was
                // taken from the block before the move, which is unchanged.
            } else if (holeLength) {
                // Slide down into the current hole.
                uint32_t extra = b->slack & ~3u;
                b->slack &= 3;
                uint32_t size = uint32_t(b->size);
                TbxBlockMove(gCache.base + block, gCache.base + holeStart, int32_t(kHeaderSize + size));
                CacheBlockHeader* t = Block(holeStart);
                t->previous = placed;
                *Cell(t->masterPointer) = DataOf(holeStart);
                placed = holeStart;
                holeStart += kHeaderSize + w;
                holeLength += extra;
            } else {
                b->previous = placed;
                placed = block;
            }
        }
        block = next;
    }
    if (holeLength) {
        WriteHole(holeStart, holeLength, placed);
        placed = holeStart;
    }
    Block(area->endMarker)->previous = placed;
    area->rover = 0;
    // The holes moved: the index of free starts and the free bytes are made
    // again from the walk.
    if (gFreeStarts.words) ClearTouchedFreeStarts();
    gFreeBytes = 0;
    for (uint32_t b = area->firstBlock; b != area->endMarker; b = NextOf(b))
        if (Block(b)->flags == 0) {
            SetFreeStart(b);
            gFreeBytes += Block(b)->size;
        }
}

bool CacheFreeStartsAgree() {
    if (!gCache.base) return true;
    if (!gFreeStarts.words) {
        int64_t bytes = 0;
        for (uint32_t b = Area()->firstBlock; b != Area()->endMarker; b = NextOf(b))
            if (Block(b)->flags == 0) bytes += Block(b)->size;
        return bytes == gFreeBytes;
    }
    size_t marked = 0, markedInTier[kFreeTierCount] = {};
    auto summarised = [](int set, size_t i) { return (gFreeStarts.summaries[set][i >> 6] >> (i & 63)) & 1; };
    for (size_t i = 0; i < gFreeStarts.touched; ++i) {
        marked += size_t(__builtin_popcountll(gFreeStarts.words[i]));
        if (gFreeStarts.words[i] && !summarised(0, i)) return false;
        for (int t = 0; t < kFreeTierCount; ++t) {
            markedInTier[t] += size_t(__builtin_popcountll(gFreeStarts.tiers[t][i]));
            if (gFreeStarts.tiers[t][i] && !summarised(t + 1, i)) return false;
        }
    }
    size_t free = 0, inTier[kFreeTierCount] = {};
    int64_t bytes = 0;
    for (uint32_t b = Area()->firstBlock; b != Area()->endMarker; b = NextOf(b)) {
        if (Block(b)->flags != 0) continue;
        if (!IsFreeStart(gFreeStarts.words, b)) return false;
        for (int t = 0; t < kFreeTierCount; ++t) {
            bool reaches = Block(b)->size >= kFreeTiers[t];
            if (IsFreeStart(gFreeStarts.tiers[t], b) != reaches) return false;
            inTier[t] += reaches;
        }
        ++free;
        bytes += Block(b)->size;
    }
    for (int t = 0; t < kFreeTierCount; ++t)
        if (inTier[t] != markedInTier[t]) return false;
    return free == marked && bytes == gFreeBytes;
}
