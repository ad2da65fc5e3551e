#include "engine/db/Cache.h"
#include "engine/db/cache/CacheRoom.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr int32_t kArea = 64 * 1024;
constexpr int32_t kZone = kArea - 100;

const CacheAreaHeader* AreaHead() { return reinterpret_cast<const CacheAreaHeader*>(gCache.base); }
const CacheBlockHeader* At(uint32_t offset) {
    return reinterpret_cast<const CacheBlockHeader*>(gCache.base + offset);
}
uint32_t OffsetOf(Ptr data) { return uint32_t(data - gCache.base) - 16; }
uint32_t NextOffset(uint32_t block) { return block + 16 + uint32_t(At(block)->size) + At(block)->slack; }

struct Walked {
    uint32_t offset;
    CacheBlockHeader header;
};

// Every block from the first to the end marker.
std::vector<Walked> Walk() {
    std::vector<Walked> blocks;
    for (uint32_t b = AreaHead()->firstBlock; b != AreaHead()->endMarker; b = NextOffset(b))
        blocks.push_back({b, *At(b)});
    return blocks;
}

// The allocator's invariants: blocks tile the zone up to the end marker,
// the previous-block chain holds, free blocks have no slack or owner, every
// master pointer addresses its block's data, the rover starts a block, and
// CacheFreeBytes agrees with the walk.
void ExpectConsistent() {
    uint32_t previous = 0;
    int64_t free = 0;
    std::set<uint32_t> starts;
    uint32_t b = AreaHead()->firstBlock;
    while (b != AreaHead()->endMarker) {
        ASSERT_LT(b, AreaHead()->endMarker) << "blocks overrun the end marker";
        const CacheBlockHeader* h = At(b);
        ASSERT_EQ(h->previous, previous) << "previous-block chain at " << b;
        ASSERT_GE(h->size, 0);
        starts.insert(b);
        if (h->flags == 0) {
            EXPECT_EQ(h->slack, 0);
            EXPECT_EQ(h->masterPointer, 0u);
            free += h->size;
        } else {
            EXPECT_TRUE(h->flags & kCacheBlockInUse);
            if (h->masterPointer) {
                EXPECT_EQ(TbxDeref(h->masterPointer), gCache.base + b + 16);
            }
        }
        previous = b;
        b = NextOffset(b);
    }
    EXPECT_EQ(At(AreaHead()->endMarker)->previous, previous);
    EXPECT_EQ(At(AreaHead()->endMarker)->size, -1);
    uint32_t rover = AreaHead()->rover;
    EXPECT_TRUE(rover == 0 || rover == AreaHead()->endMarker || starts.count(rover)) << "rover inside a block";
    EXPECT_EQ(CacheFreeBytes(), free);
    EXPECT_TRUE(CacheFreeStartsAgree()) << "the index of free blocks differs from the walk";
}

class CacheArea : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitCacheArea(kArea));
        gUtil.ReserveReleaseAllowed = 1;
    }
    void TearDown() override {
        TbxClearAllocationFailures();
        TbxSetGrowZone(nullptr);
        gCache.fallbackMode = 0;
        FreeCacheArea();
    }
};

TEST_F(CacheArea, AZoneSizedRequestFitsOnlyAnEmptyArea) {
    Handle whole = CacheAllocateWithMode(kZone, 0);
    ASSERT_TRUE(IsCacheHandle(whole));
    EXPECT_EQ(CacheBlockSize(whole), kZone);
    CacheRelease(whole);
    EXPECT_EQ(CacheFreeBytes(), kZone);

    Handle small = CacheAllocateWithMode(0, 0);
    ASSERT_NE(small, 0u);
    EXPECT_EQ(CacheAllocateWithMode(kZone, 0), 0u);
    EXPECT_EQ(gUtil.LastToolboxError, memFullErr);
    CacheRelease(small);

    // One byte more fails at once: no compaction moves the block above the hole.
    Handle a = CacheAllocateWithMode(100, 0), b = CacheAllocateWithMode(100, 0);
    CacheRelease(a);
    Ptr before = TbxDeref(b);
    EXPECT_EQ(CacheAllocateWithMode(kZone + 1, 0), 0u);
    EXPECT_EQ(gUtil.LastToolboxError, memFullErr);
    EXPECT_EQ(TbxDeref(b), before);
    ExpectConsistent();
}

TEST_F(CacheArea, ZeroBytesGiveAValidEmptyHandle) {
    Handle h = CacheAllocate(0, 8);
    ASSERT_TRUE(IsCacheHandle(h));
    EXPECT_EQ(gUtil.LastToolboxError, 0);
    EXPECT_EQ(CacheBlockSize(h), 0);
    EXPECT_EQ(TbxGetHandleSize(h), 0);
    EXPECT_NE(TbxDeref(h), nullptr);
    EXPECT_EQ(CacheBlockSizeWithHeader(h), 16);
    EXPECT_EQ(CacheBlockTotalSize(h), 16);
    CacheRelease(h);
    ExpectConsistent();
}

// Only a handle whose cell leads to a block that names it as its owner
// reaches a block: a released handle, a token forged to look like a cell
// (here inside a block whose bytes hold another block's data offset), a
// misaligned cell, a cell past the area and a cell holding a free-list link
// all give no block, a size of 0 and memWZErr, and a live one after each.
TEST_F(CacheArea, OnlyAHandleItsBlockNamesReachesTheBlock) {
    Handle live = CacheAllocate(40, 8);
    Handle decoy = CacheAllocate(40, 8);
    Handle released = CacheAllocate(40, 8);
    ASSERT_TRUE(live && decoy && released);
    CacheRelease(released);
    const uint32_t liveData = uint32_t(TbxDeref(live) - gCache.base);
    std::memcpy(TbxDeref(decoy), &liveData, 4);
    const Handle forged = kCacheHandleBit | uint32_t(TbxDeref(decoy) - gCache.base);
    // The cell after the released one on the free list, never used.
    Handle freeCell = 0;
    std::memcpy(&freeCell, gCache.base + (AreaHead()->freeMasterPointers & ~kCacheHandleBit), 4);
    ASSERT_TRUE(freeCell != 0 && IsCacheHandle(freeCell) && freeCell != released);
    struct Case {
        const char* what;
        Handle h;
    };
    for (const Case& c : {Case{"released", released}, Case{"forged inside a block", forged},
                          Case{"misaligned", Handle(live + 2)}, Case{"past the area", kCacheHandleBit | uint32_t(kArea)},
                          Case{"a never-used cell", freeCell}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TbxDeref(c.h), nullptr);
        EXPECT_EQ(TbxGetHandleSize(c.h), 0);
        EXPECT_EQ(TbxMemError(), memWZErr);
        EXPECT_EQ(TbxDeref(live), gCache.base + liveData);
        EXPECT_EQ(TbxGetHandleSize(live), 40);
        EXPECT_EQ(TbxMemError(), noErr);
    }
    CacheRelease(live);
    CacheRelease(decoy);
    ExpectConsistent();
}

// What is left of a free block after a claim: a free block when it can hold
// a header (even of size 0), slack otherwise.
TEST_F(CacheArea, ARemainderOfSixteenBytesIsAFreeBlockAndFifteenAreSlack) {
    Handle h = CacheAllocateWithMode(kZone - 16, 0);
    std::vector<Walked> blocks = Walk();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].header.slack, 0);
    EXPECT_EQ(blocks[1].header.flags, 0);
    EXPECT_EQ(blocks[1].header.size, 0);
    ExpectConsistent();
    CacheRelease(h);

    h = CacheAllocateWithMode(kZone - 15, 0);
    blocks = Walk();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].header.size, kZone - 15);
    EXPECT_EQ(blocks[0].header.slack, 15);
    ExpectConsistent();
    CacheRelease(h);
    EXPECT_EQ(CacheFreeBytes(), kZone);
}

TEST_F(CacheArea, FreeingBetweenTwoFreeBlocksLeavesOne) {
    Handle a = CacheAllocate(40, 0), b = CacheAllocate(50, 0), c = CacheAllocate(60, 0),
           d = CacheAllocate(10, 0);
    uint32_t first = OffsetOf(TbxDeref(a));
    CacheRelease(a);
    CacheRelease(c);
    CacheRelease(b);
    std::vector<Walked> blocks = Walk();
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].offset, first);
    EXPECT_EQ(blocks[0].header.flags, 0);
    EXPECT_EQ(blocks[0].header.size, 40 + 52 + 60 + 32);
    EXPECT_EQ(blocks[1].offset, OffsetOf(TbxDeref(d)));
    uint32_t rover = AreaHead()->rover;
    EXPECT_FALSE(rover > first && rover < blocks[1].offset) << "the rover points into the merged block";
    ExpectConsistent();
    CacheRelease(d);
    EXPECT_EQ(Walk().size(), 1u);
}

TEST_F(CacheArea, LockedBlocksAreNeverResizedAndAFailedResizeChangesNothing) {
    Handle h = CacheAllocate(100, 0);
    CacheLock(h);
    for (int32_t size : {50, 100, 200}) {
        CacheResize(h, size);
        EXPECT_EQ(gUtil.LastToolboxError, memLockedErr) << size;
        EXPECT_EQ(CacheBlockSize(h), 100);
    }
    TbxSetHandleSize(h, 20);
    EXPECT_EQ(TbxMemError(), memLockedErr) << "the toolbox call reaches the area";
    CacheUnlock(h);

    std::memset(TbxDeref(h), 0x5A, 100);
    Handle filler = CacheAllocateWithMode(CacheFreeBytes() - 16, 0);
    ASSERT_NE(filler, 0u);
    Ptr before = TbxDeref(h);
    CacheResize(h, 5000);
    EXPECT_EQ(gUtil.LastToolboxError, memFullErr);
    EXPECT_EQ(CacheBlockSize(h), 100);
    EXPECT_EQ(TbxDeref(h), before);
    EXPECT_EQ(before[99], 0x5A);
    ExpectConsistent();

    // With room the block grows and keeps its bytes; shrinking frees a tail.
    CacheRelease(filler);
    CacheResize(h, 5000);
    EXPECT_EQ(gUtil.LastToolboxError, 0);
    EXPECT_EQ(CacheBlockSize(h), 5000);
    EXPECT_EQ(TbxDeref(h)[99], 0x5A);
    CacheResizeKeep(h, 40);
    EXPECT_EQ(CacheBlockSize(h), 40);
    EXPECT_EQ(TbxDeref(h)[39], 0x5A);
    ExpectConsistent();
    CacheRelease(h);
}

TEST_F(CacheArea, TheNinthHandleAllocatesALowBatchOfMasterPointers) {
    std::vector<Handle> handles;
    for (int i = 0; i < 8; ++i) handles.push_back(CacheAllocate(24, 0));
    EXPECT_EQ(CacheBlocksInUse(), 8);
    Handle ninth = CacheAllocate(24, 0);
    EXPECT_EQ(CacheBlocksInUse(), 10) << "the handle and a fixed batch";
    std::vector<Walked> blocks = Walk();
    const Walked& batch = blocks[0];
    EXPECT_EQ(batch.header.masterPointer, 0u) << "the lowest block is the fixed batch";
    EXPECT_NE(batch.header.flags, 0);
    EXPECT_EQ(batch.header.size, 4 * 1024);
    uint32_t cell = ninth & ~kCacheHandleBit;
    EXPECT_EQ(cell, batch.offset + 16) << "the batch's first cell";
    for (Handle h : handles) EXPECT_LT(h & ~kCacheHandleBit, 32u) << "the first eight are the header's cells";
    ExpectConsistent();
    // Released cells are used again before any new batch.
    CacheRelease(handles[3]);
    EXPECT_EQ(CacheAllocate(8, 0), handles[3]);
}

TEST_F(CacheArea, TheStateByteMapsToTheFlagBits) {
    Handle h = CacheAllocate(8, 0);
    struct Case {
        uint8_t state;
        uint8_t flagBits;
    };
    for (Case c : {Case{0x80, kCacheBlockLocked}, Case{0x40, kCacheBlockPurgeable}, Case{0x20, kCacheBlockResource},
                   Case{0xE0, 7}, Case{0x1F, 0}}) {
        SetCacheBlockState(h, c.state);
        EXPECT_EQ(Walk()[0].header.flags, kCacheBlockInUse | c.flagBits) << int(c.state);
        EXPECT_EQ(GetCacheBlockState(h), c.state & 0xE0);
        EXPECT_EQ(TbxHGetState(h), c.state & 0xE0);
        EXPECT_EQ(IsCacheBlockLocked(h), (c.state & 0x80) != 0);
    }
    TbxHSetState(h, 0);
    TbxLockHandle(h);
    EXPECT_TRUE(IsCacheBlockLocked(h));
    CacheUnlock(h);
    EXPECT_EQ(GetCacheBlockState(h), 0);
    CacheRelease(h);
}

// A toolbox handle given to the pool behaves as the toolbox call does, and
// the toolbox calls given a cache handle reach the pool.
TEST_F(CacheArea, ToolboxAndCacheHandlesGoEachToTheirOwner) {
    Handle t = TbxNewHandle(10);
    int32_t live = TbxLiveHandleCount();
    EXPECT_EQ(CacheBlockSize(t), 10);
    EXPECT_EQ(CacheBlockTotalSize(t), 0);
    CacheResize(t, 30);
    EXPECT_EQ(gUtil.LastToolboxError, 0);
    EXPECT_EQ(TbxGetHandleSize(t), 30);
    CacheResizeKeep(t, 20);
    EXPECT_EQ(TbxGetHandleSize(t), 20);
    CacheLock(t);
    EXPECT_EQ(TbxHGetState(t) & kHandleLockedBit, kHandleLockedBit);
    EXPECT_TRUE(IsCacheBlockLocked(t));
    EXPECT_EQ(GetCacheBlockState(t), kHandleLockedBit);
    CacheUnlock(t);
    SetCacheBlockState(t, kHandlePurgeableBit);
    EXPECT_EQ(TbxHGetState(t), kHandlePurgeableBit);
    CacheRelease(t);
    EXPECT_EQ(TbxLiveHandleCount(), live - 1);

    Handle c = CacheAllocate(10, 0);
    ASSERT_TRUE(IsCacheHandle(c));
    EXPECT_EQ(TbxLiveHandleCount(), live - 1) << "a cache block is not a toolbox handle";
    TbxSetHandleSize(c, 300);
    EXPECT_EQ(TbxMemError(), 0);
    EXPECT_EQ(CacheBlockSize(c), 300);
    EXPECT_EQ(TbxGetHandleSize(c), 300);
    Handle copy = c;
    ASSERT_EQ(TbxHandToHand(&copy), 0);
    EXPECT_FALSE(IsCacheHandle(copy));
    TbxDisposeHandle(copy);
    int32_t freeBefore = CacheFreeBytes();
    TbxDisposeHandle(c);
    EXPECT_GT(CacheFreeBytes(), freeBefore);
    ExpectConsistent();
}

int gGrowZoneRuns = 0;
uint8_t gGateSeen = 9;
int32_t RecordGate(int32_t) {
    ++gGrowZoneRuns;
    gGateSeen = gUtil.ReserveReleaseAllowed;
    return 0;
}

TEST_F(CacheArea, WithNoRoomOnlyCacheAllocateFallsBackWithTheGateClosed) {
    Handle filler = CacheAllocate(kZone, 0);
    ASSERT_TRUE(IsCacheHandle(filler));
    int32_t live = TbxLiveHandleCount();
    EXPECT_EQ(CacheAllocateWithMode(10, 0), 0u);
    EXPECT_EQ(gUtil.LastToolboxError, memFullErr);
    EXPECT_EQ(TbxLiveHandleCount(), live);

    Handle fallback = CacheAllocate(10, 0);
    ASSERT_NE(fallback, 0u);
    EXPECT_FALSE(IsCacheHandle(fallback));
    EXPECT_EQ(gUtil.LastToolboxError, 0);
    EXPECT_EQ(CacheBlockSize(fallback), 10);
    CacheRelease(fallback);

    gCache.fallbackMode = 1;
    fallback = CacheAllocateWithMode(10, 0);
    EXPECT_FALSE(IsCacheHandle(fallback));
    CacheRelease(fallback);

    // The fallback's toolbox allocation runs with the memory-shortage gate
    // closed, and the gate opens again after it.
    TbxSetGrowZone(RecordGate);
    TbxFailAllocationsAfter(0);
    gGrowZoneRuns = 0;
    EXPECT_EQ(CacheAllocate(10, 0), 0u);
    EXPECT_EQ(gUtil.LastToolboxError, memFullErr);
    EXPECT_GT(gGrowZoneRuns, 0);
    EXPECT_EQ(gGateSeen, 0);
    EXPECT_EQ(gUtil.ReserveReleaseAllowed, 1);
    CacheRelease(filler);
}

TEST_F(CacheArea, WithoutAnAreaEveryBlockIsAToolboxHandle) {
    FreeCacheArea();
    Handle h = CacheAllocate(12, 0);
    ASSERT_NE(h, 0u);
    EXPECT_FALSE(IsCacheHandle(h));
    EXPECT_EQ(CacheAllocateWithMode(12, 0), 0u);
    EXPECT_EQ(CacheFreeBytes(), 0);
    EXPECT_EQ(GetCacheAreaStart(), nullptr);
    CacheRelease(h);
}

TEST_F(CacheArea, ReplacingABlockMovesTheNewOneIntoTheFreedSpace) {
    Handle old = CacheAllocate(200, 0);
    Handle keep = CacheAllocate(20, 0);
    Handle fresh = CacheAllocate(100, 0);
    std::memset(TbxDeref(fresh), 7, 100);
    Ptr oldPlace = TbxDeref(old);
    ReplaceCacheBlock(old, fresh);
    EXPECT_EQ(TbxDeref(fresh), oldPlace);
    EXPECT_EQ(TbxDeref(fresh)[99], 7);
    EXPECT_EQ(CacheBlockSize(fresh), 100);
    ExpectConsistent();
    CacheRelease(keep);
    CacheRelease(fresh);
}

// A short-lived block freed just behind the rover is where the next
// allocation of its size goes, so that a save's or a load's passing blocks
// reuse the same memory instead of walking into fresh pages; a hole far
// behind is left for the search to reach in its turn. The area itself starts
// zero-filled on a large-page boundary, and again after being freed.
TEST_F(CacheArea, AHoleJustBehindTheRoverIsUsedFirst) {
    struct Case {
        const char* name;
        int32_t between; // bytes kept between the hole and the rover
        bool reused;
    };
    const Case cases[] = {{"adjacent", 0, true}, {"a little further", 2000, true}, {"far behind", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeCacheArea();
        const int32_t area = c.reused ? kArea : 256 * 1024;
        ASSERT_TRUE(InitCacheArea(area));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(gCache.base) % (2u << 20), 0u) << "not on a large page";
        for (int32_t k = 0; k < area; k += 4096) ASSERT_EQ(gCache.base[k + 100], 0) << k;
        Handle hole = CacheAllocate(120, 0);
        Handle kept = c.between ? CacheAllocate(c.between, 0) : 0;
        // Far behind: more than the near distance of blocks after the hole.
        std::vector<Handle> far;
        if (!c.reused)
            for (int k = 0; k < 80; ++k) far.push_back(CacheAllocate(1000, 0));
        Handle last = CacheAllocate(40, 0);
        Ptr where = TbxDeref(hole);
        CacheRelease(hole);
        Handle next = CacheAllocate(120, 0);
        if (c.reused) EXPECT_EQ(TbxDeref(next), where);
        else EXPECT_GT(TbxDeref(next), TbxDeref(last));
        ExpectConsistent();
        for (Handle h : far) CacheRelease(h);
        for (Handle h : {kept, last, next})
            if (h) CacheRelease(h);
        ExpectConsistent();
    }
}

// Next fit, whatever the size asked: the first free block from the rover on
// (then from the first block) that holds the request, as a walk over the
// blocks finds it, small holes and large ones mixed (holes on both sides of
// each size tier the search skips by: 64, 256 and 1024 bytes).
TEST_F(CacheArea, ARequestTakesTheFirstFreeBlockFromTheRoverThatHoldsIt) {
    const int32_t holes[] = {300, 1500, 1020, 1100, 3000, 500, 2000, 40, 60, 64, 70, 250, 256, 260, 12};
    std::vector<Handle> freed, kept;
    for (int32_t size : holes) {
        freed.push_back(CacheAllocate(size, 0));
        kept.push_back(CacheAllocate(40, 0));
    }
    for (Handle h : freed) CacheRelease(h);
    ExpectConsistent();
    // Where the walk says a request of w bytes goes.
    auto walkFinds = [](int32_t w) -> uint32_t {
        uint32_t start = AreaHead()->rover ? AreaHead()->rover : At(AreaHead()->endMarker)->previous;
        if (start == 0) start = AreaHead()->firstBlock;
        auto fits = [&](uint32_t b) { return At(b)->flags == 0 && At(b)->size >= w; };
        for (uint32_t b = start; b != AreaHead()->endMarker; b = NextOffset(b))
            if (fits(b)) return b;
        for (uint32_t b = AreaHead()->firstBlock; b != start; b = NextOffset(b))
            if (fits(b)) return b;
        return 0;
    };
    for (int32_t w : {200, 1000, 1020, 1024, 1100, 1200, 2000, 2900, 4000, 100, 1024, 62, 64, 66, 252, 256, 258, 8, 40, 64,
                      256, 12}) {
        SCOPED_TRACE(w);
        uint32_t expected = walkFinds(w);
        ASSERT_NE(expected, 0u);
        Handle h = CacheAllocate(w, 0);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(OffsetOf(TbxDeref(h)), expected);
        ExpectConsistent();
        kept.push_back(h); // the holes fill in turn
    }
    for (Handle h : kept) CacheRelease(h);
    ExpectConsistent();
}

TEST_F(CacheArea, TheWalkVisitsEveryBlock) {
    Handle a = CacheAllocate(10, 0), b = CacheAllocate(20, 0);
    std::vector<Ptr> seen;
    for (Ptr p = GetCacheAreaStart(); p; p = NextCacheBlock(p)) seen.push_back(p);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], TbxDeref(a));
    EXPECT_EQ(seen[1], TbxDeref(b));
    EXPECT_EQ(CacheBlockHeaderOf(seen[2])->flags, 0);
    CacheRelease(a);
    CacheRelease(b);
}

// Allocations, frees, resizes, locks, fixed blocks and compactions in a
// random order: after every step the invariants hold, locked and fixed blocks
// stay where they are, and every block keeps its bytes.
TEST_F(CacheArea, ARandomWorkloadKeepsTheInvariants) {
    std::mt19937 rng(20240601);
    struct Live {
        int32_t size;
        uint8_t fill;
        bool locked;
        Ptr lockedAt;
    };
    std::map<Handle, Live> live;
    std::vector<std::pair<Ptr, int32_t>> fixed;
    auto check = [&]() {
        ExpectConsistent();
        for (auto& [h, l] : live) {
            ASSERT_EQ(CacheBlockSize(h), l.size);
            if (l.locked) {
                ASSERT_EQ(TbxDeref(h), l.lockedAt) << "a locked block moved";
            }
            Ptr p = TbxDeref(h);
            for (int32_t i = 0; i < l.size; i += 7) ASSERT_EQ(p[i], l.fill);
        }
        for (auto& [p, size] : fixed) {
            ASSERT_EQ(CacheBlockHeaderOf(p)->masterPointer, 0u);
            ASSERT_EQ(CacheBlockHeaderOf(p)->size, size);
            for (int32_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0xF1);
        }
    };
    uint8_t nextFill = 1;
    for (int step = 0; step < 3000; ++step) {
        int op = int(rng() % 100);
        if (op < 40 || live.empty()) {
            int32_t size = int32_t(rng() % (rng() % 8 == 0 ? 6000 : 300));
            Handle h = CacheAllocateWithMode(size, 0);
            if (!h) continue;
            ASSERT_TRUE(IsCacheHandle(h));
            std::memset(TbxDeref(h), nextFill, size_t(size));
            live[h] = {size, nextFill, false, nullptr};
            nextFill = uint8_t(nextFill % 250 + 1);
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            Handle h = it->first;
            Live& l = it->second;
            if (op < 65) {
                CacheRelease(h);
                live.erase(it);
            } else if (op < 85) {
                int32_t size = int32_t(rng() % 2000);
                CacheResize(h, size);
                if (l.locked) {
                    ASSERT_EQ(gUtil.LastToolboxError, memLockedErr);
                } else if (gUtil.LastToolboxError == 0) {
                    if (size > l.size) std::memset(TbxDeref(h) + l.size, l.fill, size_t(size - l.size));
                    l.size = size;
                } else {
                    ASSERT_EQ(gUtil.LastToolboxError, memFullErr);
                }
            } else if (op < 93) {
                if (l.locked) CacheUnlock(h);
                else CacheLock(h);
                l.locked = !l.locked;
                l.lockedAt = TbxDeref(h);
            } else if (op < 96) {
                int32_t size = int32_t(rng() % 64);
                if (Ptr p = CacheAllocateFixed(size, uint8_t(rng() % 2))) {
                    std::memset(p, 0xF1, size_t(size));
                    fixed.push_back({p, size});
                }
            } else {
                CompactCacheArea();
            }
        }
        check();
        if (HasFatalFailure()) {
            ADD_FAILURE() << "at step " << step;
            return;
        }
    }
}

// A block grown step by step while small blocks are allocated after each
// step, resized plainly or with room for what it will become: with room it
// moves at most once, keeps its bytes and logical size at every step, and
// the small blocks still go where the rover was.
TEST_F(CacheArea, ABlockGrowingWithRoomMovesOnceAndKeepsItsBytes) {
    constexpr int32_t kStep = 512, kRoom = 8192;
    int32_t freeAfterPlain = 0;
    for (bool withRoom : {false, true}) {
        SCOPED_TRACE(withRoom ? "with room" : "plain");
        Handle page = CacheAllocate(kStep, 0);
        ASSERT_TRUE(IsCacheHandle(page));
        std::memset(TbxDeref(page), 0x11, kStep);
        std::vector<Handle> smalls;
        int moves = 0;
        for (int32_t size = kStep; size + kStep <= kRoom - 64;) {
            Handle small = CacheAllocate(40, 0);
            ASSERT_TRUE(IsCacheHandle(small));
            smalls.push_back(small);
            Ptr before = TbxDeref(page);
            if (withRoom) CacheResizeWithRoom(page, size + kStep, kRoom);
            else CacheResize(page, size + kStep);
            ASSERT_EQ(gUtil.LastToolboxError, noErr);
            ASSERT_EQ(CacheBlockSize(page), size + kStep);
            moves += TbxDeref(page) != before;
            for (int32_t i = 0; i < size; ++i) ASSERT_EQ(TbxDeref(page)[i], uint8_t(0x11 + i / kStep)) << i;
            std::memset(TbxDeref(page) + size, 0x11 + size / kStep, kStep);
            size += kStep;
            ExpectConsistent();
        }
        if (withRoom) EXPECT_EQ(moves, 1);
        else EXPECT_GT(moves, 5);
        for (Handle small : smalls) CacheRelease(small);
        CacheRelease(page);
        ExpectConsistent();
        // All but the batch of master pointers the handles needed.
        if (!withRoom) freeAfterPlain = CacheFreeBytes();
        else EXPECT_EQ(CacheFreeBytes(), freeAfterPlain);
    }
}

// Room that no free block holds, a locked block and a shrink: the resize
// with room does what the plain resize does.
TEST_F(CacheArea, AResizeWithRoomFallsBackToThePlainResize) {
    Handle block = CacheAllocate(100, 0);
    Handle after = CacheAllocate(16, 0);
    CacheResizeWithRoom(block, 200, kZone);
    EXPECT_EQ(gUtil.LastToolboxError, noErr);
    EXPECT_EQ(CacheBlockSize(block), 200);
    CacheResizeWithRoom(block, 50, 4096);
    EXPECT_EQ(CacheBlockSize(block), 50);
    CacheLock(block);
    CacheResizeWithRoom(block, 300, 4096);
    EXPECT_EQ(gUtil.LastToolboxError, memLockedErr);
    EXPECT_EQ(CacheBlockSize(block), 50);
    CacheUnlock(block);
    ExpectConsistent();
    CacheRelease(after);
    CacheRelease(block);
    EXPECT_EQ(CacheFreeBytes(), kZone);
}

} // namespace
