/*
 * Checks how an object heap rounds, splits, merges, grows and reports its blocks, and that it
 * places them where a simpler reference heap does. The fixture's tests use small layouts that can
 * be worked out by hand: a 16-byte header before each payload, payloads in multiples of 16, and a
 * sentinel after the last block of a chunk. The placement test feeds one seeded stream of requests
 * to both heaps and turns each address into a chunk number and an offset, since raw addresses
 * differ between them. Allocation failures are injected through a global switch that has to be
 * cleared after use.
 */
#include "framework/foundation/ObjectHeap.h"

#include "platform/toolbox/Memory.h"
#include "platform/win32/Kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

class ObjectHeapTest : public ::testing::Test {
protected:
    // The injected failure is global, so clearing it here keeps a test that stops early from
    // starving the next one.
    void TearDown() override { TbxClearAllocationFailures(); }

    void* Alloc(size_t size) {
        void* p = heap.Allocate(size, 0);
        EXPECT_NE(p, nullptr);
        return p;
    }
    // The payload size of the block starting at p, from the heap's own figures.
    int32_t UsedPayloadOf(size_t request) {
        ObjectHeap fresh;
        fresh.Allocate(request, 0);
        return int32_t(fresh.Statistics().usedBytes);
    }

    ObjectHeap heap;
};

uint8_t* Bytes(void* p) {
    return static_cast<uint8_t*>(p);
}

TEST_F(ObjectHeapTest, RequestsRoundToSixteenWithAThirtyTwoByteMinimum) {
    // Payloads are request + 15 with the low four bits cleared, but at least 32: 33 gives 48, 100
    // gives 112, and 0 still gets a block of 32.
    struct Case {
        size_t request;
        int32_t payload;
    } cases[] = {{0, 32}, {1, 32}, {16, 32}, {32, 32}, {33, 48}, {48, 48}, {49, 64}, {100, 112}};
    for (const Case& c : cases)
        EXPECT_EQ(UsedPayloadOf(c.request), c.payload) << c.request;
    void* p = Alloc(33);
    EXPECT_EQ(heap.GetRequestedSize(p), 33);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
}

TEST_F(ObjectHeapTest, SplitsOnlyWhenTheRestCanHoldAFreeBlock) {
    // A hole of a chosen size, fenced by a block in use above it.
    for (int32_t extra : {32, 48}) {
        ObjectHeap h;
        // A rest needs 48 bytes, 16 for its header and 32 for the smallest payload. The hole of 96
        // leaves 32 and is handed out whole; the hole of 112 leaves 48 and is split.
        const int32_t b = 64;
        void* hole = h.Allocate(size_t(b + extra), 0);
        // Without this block in use, freeing the hole would merge it with the chunk's rest. Its
        // request of 16 takes a 32-byte payload, which is the + 32 in the sums below.
        void* fence = h.Allocate(16, 0);
        h.Free(hole);
        void* p = h.Allocate(size_t(b), 0);
        ASSERT_EQ(p, hole) << "best fit takes the hole, not the chunk's large rest";
        uint8_t* rest = Bytes(p) + b + 16;
        if (extra == 32) {
            EXPECT_EQ(h.Statistics().usedBytes, 96 + 32) << "b + 32 is handed out whole";
            EXPECT_EQ(h.ClassifyPointer(rest, nullptr), kHeapInUsedPayload);
        } else {
            EXPECT_EQ(h.Statistics().usedBytes, 64 + 32) << "b + 48 is split";
            EXPECT_EQ(h.ClassifyPointer(rest, nullptr), kHeapFreePayloadStart);
            EXPECT_EQ(h.ClassifyPointer(rest + 32, nullptr), kHeapHeaderStart)
                << "the rest is a 32-byte free block";
        }
        EXPECT_EQ(h.CheckConsistency(), nullptr);
        h.Free(fence);
    }
}

TEST_F(ObjectHeapTest, ALargeRequestAddsAChunkOfExactlyItsRoundedSize) {
    void* p = Alloc(65537);
    ObjectHeapStatistics s = heap.Statistics();
    EXPECT_EQ(s.chunkCount, 2);
    EXPECT_EQ(s.totalBytes, 65536 + 65552);
    EXPECT_EQ(s.usedBytes, 65552);
    EXPECT_EQ(s.largestFree, 65536) << "the new chunk is used whole";
    heap.Free(p);
    EXPECT_EQ(heap.CheckConsistency(), nullptr);
}

TEST_F(ObjectHeapTest, FreeingNeighboursInEitherOrderMergesThem) {
    for (bool lowerFirst : {true, false}) {
        ObjectHeap h;
        void* a = h.Allocate(64, 0);
        void* b = h.Allocate(80, 0);
        void* fence = h.Allocate(16, 0);
        h.Free(lowerFirst ? a : b);
        h.Free(lowerFirst ? b : a);
        EXPECT_EQ(h.ClassifyPointer(a, nullptr), kHeapFreePayloadStart);
        EXPECT_EQ(h.ClassifyPointer(b, nullptr), kHeapInFreePayload);
        EXPECT_EQ(h.CheckConsistency(), nullptr);
        EXPECT_EQ(h.Allocate(64 + 80 + 16, 0), a) << "one free block of the sum + 16";
        EXPECT_EQ(h.ClassifyPointer(fence, nullptr), kHeapUsedPayloadStart);
    }
}

TEST_F(ObjectHeapTest, EqualSizesGoLastFiledFirstAndTheTreeNodeLast) {
    void* blocks[3];
    void* fences[3];
    for (int i = 0; i < 3; ++i) {
        blocks[i] = Alloc(64);
        fences[i] = Alloc(16);
    }
    // In the terms of TreeHeap below, blocks[0] is filed first and becomes the tree node, and the
    // later two chain up behind it, newest first.
    for (void* p : blocks)
        heap.Free(p);
    EXPECT_EQ(heap.CheckConsistency(), nullptr);
    EXPECT_EQ(heap.Allocate(64, 0), blocks[2]) << "the one filed last";
    EXPECT_EQ(heap.Allocate(64, 0), blocks[1]);
    EXPECT_EQ(heap.Allocate(64, 0), blocks[0]) << "the tree node once it has no chain";
    EXPECT_EQ(heap.CheckConsistency(), nullptr);
    (void)fences;
}

TEST_F(ObjectHeapTest, ClassifyPointerNamesEveryPartOfAChunk) {
    void* first = Alloc(40);
    void* second = Alloc(40);
    // Each 40-byte request gets a payload of 48, so second lies at p + 64 and the payload of the
    // free rest at second + 64.
    uint8_t* p = Bytes(first);
    uint8_t* chunk = p - 48;
    struct Case {
        const void* address;
        int32_t code;
        // The start of the part that the address falls inside, or null when the address is itself
        // a start or lies outside the heap.
        const void* containing;
    } cases[] = {
        {chunk, kHeapChunkStart, nullptr},
        {chunk + 8, kHeapInChunkHead, chunk},
        {p - 16, kHeapHeaderStart, nullptr},
        {p - 8, kHeapInHeader, p - 16},
        {p, kHeapUsedPayloadStart, nullptr},
        {p + 47, kHeapInUsedPayload, p},
        {Bytes(second) + 48 + 16, kHeapFreePayloadStart, nullptr},
        {Bytes(second) + 48 + 20, kHeapInFreePayload, Bytes(second) + 48 + 16},
        {chunk + 48 + 65536, kHeapNotInHeap, nullptr}, // the sentinel
        {&cases, kHeapNotInHeap, nullptr},
    };
    for (const Case& c : cases) {
        // A value that is neither null nor an expected address shows that null is really written,
        // not just left in place.
        void* containing = reinterpret_cast<void*>(1);
        EXPECT_EQ(heap.ClassifyPointer(c.address, &containing), c.code)
            << (Bytes(const_cast<void*>(c.address)) - chunk);
        EXPECT_EQ(containing, c.containing);
    }
    heap.Free(second);
    EXPECT_EQ(heap.ClassifyPointer(second, nullptr), kHeapFreePayloadStart)
        << "freed and not merged downwards";
    heap.Free(first);
    EXPECT_EQ(heap.ClassifyPointer(first, nullptr), kHeapFreePayloadStart);
    EXPECT_EQ(heap.ClassifyPointer(second, nullptr), kHeapInFreePayload) << "merged downwards";
}

TEST_F(ObjectHeapTest, StatisticsCountEverySentinelAsABlock) {
    // a takes 112 bytes. b takes 32 and, once freed, joins the rest of the first chunk, which
    // leaves 65536 - 112 - 16 = 65408 free bytes in one block.
    void* a = Alloc(100);
    void* b = Alloc(10);
    void* big = Alloc(70000);
    heap.Free(b);
    int32_t chunks, blocks, used, largestUsed, freeBlocks, largestFree;
    int64_t total, usedBytes, freeBytes;
    heap.GatherStatistics(&chunks, &blocks, &total, &used, &usedBytes, &largestUsed, &freeBlocks,
                          &freeBytes, &largestFree);
    EXPECT_EQ(chunks, 2);
    EXPECT_EQ(blocks, 2 + 2 + 1) << "a, the merged free rest, big, and two sentinels";
    EXPECT_EQ(total, 65536 + 70000);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(usedBytes, 112 + 70000);
    EXPECT_EQ(largestUsed, 70000);
    EXPECT_EQ(freeBlocks, 1);
    EXPECT_EQ(freeBytes, 65536 - 112 - 16);
    EXPECT_EQ(largestFree, freeBytes);
    EXPECT_EQ(heap.GetTotalBytes(), total);
    EXPECT_EQ(heap.GetUsedBytes(), usedBytes);
    EXPECT_EQ(heap.GetLargestUsedBlock(), largestUsed);
    EXPECT_EQ(heap.GetFreeBytes(), freeBytes);
    EXPECT_EQ(heap.GetLargestFreeBlock(), largestFree);
    heap.Free(a);
    heap.Free(big);
}

// The callback the tests install: frees its reserve once, then has nothing left.
int gCallbackCalls = 0;
// A non-zero result makes the heap try again and zero makes it give up. The counter carries over
// between calls, so it has to be set to 0 before a test relies on the first one.
int32_t ClearFailuresOnce(size_t) {
    ++gCallbackCalls;
    if (gCallbackCalls > 1) return 0;
    TbxClearAllocationFailures();
    return 1;
}

TEST_F(ObjectHeapTest, GrowthObeysTheSwitchTheLimitAndTheCallback) {
    heap.SetGrowthAllowed(false);
    EXPECT_FALSE(heap.IsGrowthAllowed());
    EXPECT_EQ(heap.Allocate(70000, 0), nullptr);
    heap.SetGrowthAllowed(true);

    // The limit may be passed by any amount while 4096 bytes or more remain below it.
    heap.SetByteLimit(65536 + 4095);
    // The new chunk would pass the limit either way; what decides is the room left before it is
    // added, 4095 here and 4096 below.
    EXPECT_EQ(heap.Allocate(70000, 0), nullptr);
    heap.SetByteLimit(65536 + 4096);
    void* p = heap.Allocate(70000, 0);
    EXPECT_NE(p, nullptr);
    heap.Free(p);
    // Zero means no limit: the 200000-byte request below succeeds although the heap already holds
    // 65536 bytes.
    heap.SetByteLimit(0);

    TbxFailAllocationsAfter(0);
    EXPECT_EQ(heap.Allocate(200000, 0), nullptr) << "no callback: the refusal is final";
    gCallbackCalls = 0;
    EXPECT_EQ(heap.SetLowMemoryCallback(ClearFailuresOnce), nullptr);
    EXPECT_NE(heap.Allocate(200000, 0), nullptr) << "the callback freed something";
    EXPECT_EQ(gCallbackCalls, 1);
    TbxFailAllocationsAfter(0);
    EXPECT_EQ(heap.Allocate(300000, 0), nullptr);
    EXPECT_EQ(gCallbackCalls, 2);
    EXPECT_EQ(heap.SetLowMemoryCallback(nullptr), ClearFailuresOnce);
}

TEST_F(ObjectHeapTest, AHeapWithoutItsFirstChunkStartsEmptyAndGrowsLater) {
    // The constructor asks for the first chunk, so the failure has to be in force before the heap
    // is made and is lifted right after.
    TbxFailAllocationsAfter(0);
    ObjectHeap empty;
    TbxClearAllocationFailures();
    EXPECT_EQ(empty.Statistics().chunkCount, 0);
    void* p = empty.Allocate(10, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(empty.GetTotalBytes(), 65536);
    EXPECT_EQ(empty.CheckConsistency(), nullptr);
    empty.Free(p);
}

// Random allocate/free of a realistic mix, with a full walk of the chunks and
// the tree after every step and the blocks' contents checked before release.
TEST_F(ObjectHeapTest, ChurnKeepsTheTreeAndBoundaryTagsSound) {
    std::mt19937 rng(2024);
    struct Live {
        uint8_t* p;
        size_t size;
        uint8_t mark;
    };
    std::vector<Live> live;
    for (int step = 0; step < 6000; ++step) {
        // The first half allocates in about 60 of 100 steps so that the heap fills up, the second
        // in 40 so that it drains. With nothing live, a step can only allocate.
        bool allocate = live.empty() || rng() % 100 < (step < 3000 ? 60 : 40);
        if (allocate) {
            size_t size = rng() % 50 == 0 ? 60000 + rng() % 20000 : rng() % 300;
            auto* p = Bytes(heap.Allocate(size, 0));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            ASSERT_EQ(heap.ClassifyPointer(p, nullptr), kHeapUsedPayloadStart);
            uint8_t mark = uint8_t(step);
            std::memset(p, mark, size);
            live.push_back({p, size, mark});
        } else {
            size_t i = rng() % live.size();
            Live l = live[i];
            live[i] = live.back();
            live.pop_back();
            for (size_t k = 0; k < l.size; ++k)
                ASSERT_EQ(l.p[k], l.mark) << "step " << step;
            ASSERT_EQ(heap.GetRequestedSize(l.p), int32_t(l.size));
            heap.Free(l.p);
        }
        const char* fault = heap.CheckConsistency();
        ASSERT_EQ(fault, nullptr) << fault << " at step " << step;
    }
    for (const Live& l : live)
        heap.Free(l.p);
    ObjectHeapStatistics s = heap.Statistics();
    EXPECT_EQ(s.usedBlocks, 0);
    EXPECT_EQ(s.freeBlocks, s.chunkCount) << "everything merged back into one block a chunk";
    EXPECT_EQ(heap.CheckConsistency(), nullptr);
}

// The heap as it was with one search tree for every free size and no top
// block, kept here to show that the bins and the top block hand out exactly
// the blocks it did.
class TreeHeap {
public:
    // The first three fields form the 16-byte header that every block has. The four links lie in
    // the payload and hold good only while the block is free, which is why no payload is smaller
    // than 32 bytes.
    struct Block {
        // The block just below in the same chunk, null for the chunk's first block and for the
        // sentinel.
        Block* previous;
        // Payload bytes: positive while free, negated while in use, -1 for the sentinel that ends
        // a chunk.
        int32_t size;
        int32_t requested;
        Block* smaller;
        Block* larger;
        // The parent in the tree or, for a block in a chain of equal sizes, the block before it
        // there.
        Block* up;
        Block* same;
    };
    TreeHeap() { Grow(65536); }
    ~TreeHeap() {
        for (void* c : chunks) win32::GlobalFree(c);
    }
    std::vector<uint8_t*> chunks; // chunk starts in the order they were added

    void* Allocate(size_t size) {
        int32_t b = int32_t(std::max<size_t>((size + 15) & ~size_t(15), 32));
        Block* block = Find(b, true);
        if (!block) return nullptr;
        int32_t s = block->size;
        // A split needs 16 bytes for the new header and 32 for the links. Taking b = 112 from a
        // fresh 65536 leaves a rest of 65536 - 112 - 16 = 65408.
        if (s >= b + 48) {
            Block* rest = After(block, b);
            rest->previous = block;
            rest->size = s - b - 16;
            Block* next = After(rest, rest->size);
            // The block above has to point back to the rest, or a later Free would merge with the
            // wrong block. A sentinel keeps its null.
            if (next->size != -1) next->previous = rest;
            File(rest);
            s = b;
        }
        // This is s, not b: a block handed out whole keeps its full size, so that After still
        // reaches its neighbour.
        block->size = -s;
        block->requested = int32_t(size);
        return reinterpret_cast<uint8_t*>(block) + 16;
    }
    // Merges upwards, then downwards, and files the result once. A neighbour leaves the tree
    // before its size changes, since the tree is ordered by size.
    void Free(void* address) {
        auto* block = reinterpret_cast<Block*>(static_cast<uint8_t*>(address) - 16);
        block->size = -block->size;
        Block* next = After(block, block->size);
        if (next->size > 0) {
            Remove(next);
            block->size += next->size + 16;
            Block* beyond = After(block, block->size);
            if (beyond->size != -1) beyond->previous = block;
        }
        Block* previous = block->previous;
        if (previous && previous->size > 0) {
            Block* beyond = After(block, block->size);
            if (beyond->size != -1) beyond->previous = previous;
            Remove(previous);
            previous->size += block->size + 16;
            block = previous;
        }
        File(block);
    }

private:
    static Block* After(Block* b, int32_t payload) {
        return reinterpret_cast<Block*>(reinterpret_cast<uint8_t*>(b) + 16 + payload);
    }
    // Best fit: an exact size if there is one, else the smallest larger one. Each turn to the
    // smaller side records a tighter candidate, so the last one recorded is the best.
    Block* Find(int32_t b, bool allowGrowth) {
        Block* candidate = nullptr;
        for (Block* node = root; node;) {
            if (node->size == b) {
                Block* taken = node->same ? node->same : node;
                Remove(taken);
                return taken;
            }
            if (b < node->size) {
                candidate = node;
                node = node->smaller;
            } else {
                node = node->larger;
            }
        }
        if (candidate) {
            // Here the node itself is taken even when it has a chain, unlike the exact match
            // above. This choice decides which block is handed out, and so what the placement test
            // expects.
            Remove(candidate);
            return candidate;
        }
        // Growing files a block of at least b bytes, so the second search succeeds; false keeps it
        // from growing again.
        if (allowGrowth && Grow(b)) return Find(b, false);
        return nullptr;
    }
    bool Grow(int32_t b) {
        int32_t capacity = std::max(b, 65536);
        // The extra 64 bytes are 32 for the chunk head, 16 for the first header and 16 for the
        // sentinel.
        auto* chunk = static_cast<uint8_t*>(win32::GlobalAlloc(0, size_t(capacity) + 64));
        if (!chunk) return false;
        chunks.push_back(chunk);
        auto* first = reinterpret_cast<Block*>(chunk + 32);
        Block* sentinel = After(first, capacity);
        first->previous = nullptr;
        first->size = capacity;
        sentinel->previous = nullptr;
        // Negative, so Free takes it for a block in use and stops merging at the chunk's end.
        sentinel->size = -1;
        File(first);
        return true;
    }
    // An equal size goes right behind the node, in front of earlier chain members. Find takes the
    // member behind the node, so for an exact fit the last one filed is the first one reused.
    void File(Block* block) {
        block->smaller = block->larger = block->up = block->same = nullptr;
        if (!root) {
            root = block;
            return;
        }
        for (Block* node = root;;) {
            if (block->size == node->size) {
                block->up = node;
                block->same = node->same;
                if (node->same) node->same->up = block;
                node->same = block;
                return;
            }
            Block*& side = block->size < node->size ? node->smaller : node->larger;
            if (!side) {
                side = block;
                block->up = node;
                return;
            }
            node = side;
        }
    }
    void Remove(Block* block) {
        Block* up = block->up;
        if (up && up->same == block) {
            up->same = block->same;
            if (block->same) block->same->up = up;
            return;
        }
        Block* replacement;
        if (Block* member = block->same) {
            // The first chain member has the same size, so it can take over the node's place
            // without changing the order. Its same link already leads to the remaining members.
            replacement = member;
            replacement->smaller = block->smaller;
            replacement->larger = block->larger;
            if (replacement->smaller) replacement->smaller->up = replacement;
            if (replacement->larger) replacement->larger->up = replacement;
        } else if (!block->smaller) {
            replacement = block->larger;
        } else if (!block->larger) {
            replacement = block->smaller;
        } else {
            // With two children, the largest block of the smaller side takes the place: it is
            // larger than the rest of that side and smaller than everything on the other.
            replacement = block->smaller;
            if (replacement->larger) {
                while (replacement->larger)
                    replacement = replacement->larger;
                // Read before replacement->up is overwritten further down. The moved block has no
                // larger child, so its smaller subtree can fill the gap it leaves.
                Block* parent = replacement->up;
                parent->larger = replacement->smaller;
                if (replacement->smaller) replacement->smaller->up = parent;
                replacement->smaller = block->smaller;
                replacement->smaller->up = replacement;
            }
            replacement->larger = block->larger;
            replacement->larger->up = replacement;
        }
        if (replacement) replacement->up = up;
        if (!up)
            root = replacement;
        else if (up->smaller == block)
            up->smaller = replacement;
        else
            up->larger = replacement;
    }

    Block* root = nullptr;
};

// The chunks of one heap in the order it added them, learnt from the blocks
// it hands out: a chunk is added only when nothing free fits a request, and
// then its first block is what the request gets.
struct ChunkMap {
    std::vector<std::pair<const uint8_t*, const uint8_t*>> chunks; // start, end

    // The chunk number and offset of a block just handed out for size bytes.
    std::pair<size_t, ptrdiff_t> Place(const void* p, size_t size) {
        auto* a = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < chunks.size(); ++i)
            if (a >= chunks[i].first && a < chunks[i].second) return {i, a - chunks[i].first};
        // An address in no known range means that the heap has just grown, so this is the first
        // payload, 48 bytes into the chunk. The length follows Grow: 70000 bytes give a range of
        // 70064. Place has to see each block as it is handed out, or a new chunk would be recorded
        // with the wrong start.
        size_t capacity = std::max<size_t>((size + 15) & ~size_t(15), 65536);
        chunks.push_back({a - 48, a - 48 + capacity + 64});
        return {chunks.size() - 1, 48};
    }
};

// Seeded campaigns of allocations and releases (at random, in bursts freed
// newest first, around the largest binned size, and whole chunks) run on
// both heaps: every block handed out lies at the same place of the same chunk.
TEST(ObjectHeapPlacement, BlocksLieWhereTheTreeHeapPutThem) {
    struct Campaign {
        uint32_t seed;
        int steps;
        int allocatePercent; // of the steps that are not bursts
        int burstPercent;    // steps that allocate a burst and free it newest first
        size_t smallest, largest;
        int chunkPercent; // requests of 60,000 bytes or more
    } campaigns[] = {
        {1, 20000, 55, 0, 1, 256, 0},     {2, 20000, 50, 30, 1, 300, 1},
        {3, 8000, 60, 10, 3900, 4400, 0}, {4, 8000, 55, 20, 1, 9000, 2},
        {5, 20000, 70, 0, 16, 64, 0},     {6, 6000, 45, 50, 200, 2000, 5},
    };
    for (const Campaign& c : campaigns) {
        std::mt19937 rng(c.seed);
        ObjectHeap heap;
        TreeHeap tree;
        ChunkMap ourChunks, treeChunks;
        struct Pair {
            void* ours;
            void* tree;
        };
        std::vector<Pair> live;
        auto request = [&] {
            if (c.chunkPercent && int(rng() % 100) < c.chunkPercent) return size_t(60000 + rng() % 30000);
            return c.smallest + rng() % (c.largest - c.smallest + 1);
        };
        auto allocate = [&](size_t size) {
            Pair pair{heap.Allocate(size, 0), tree.Allocate(size)};
            EXPECT_EQ(ourChunks.Place(pair.ours, size), treeChunks.Place(pair.tree, size))
                << "seed " << c.seed << " size " << size;
            return pair;
        };
        auto release = [&](const Pair& pair) {
            heap.Free(pair.ours);
            tree.Free(pair.tree);
        };
        // Once the placements part, the free blocks differ too and later mismatches tell nothing
        // new, so the campaign stops.
        for (int step = 0; step < c.steps && !::testing::Test::HasFailure(); ++step) {
            if (int(rng() % 100) < c.burstPercent) {
                std::vector<Pair> burst;
                for (uint32_t k = 1 + rng() % 32; k > 0; --k)
                    burst.push_back(allocate(request()));
                while (!burst.empty()) {
                    release(burst.back());
                    burst.pop_back();
                }
            } else if (live.empty() || int(rng() % 100) < c.allocatePercent) {
                live.push_back(allocate(request()));
            } else {
                size_t i = rng() % live.size();
                release(live[i]);
                live[i] = live.back();
                live.pop_back();
            }
            if (step % 500 == 0) {
                ASSERT_EQ(heap.CheckConsistency(), nullptr) << "seed " << c.seed;
            }
        }
        ASSERT_EQ(heap.CheckConsistency(), nullptr);
        EXPECT_EQ(size_t(heap.Statistics().chunkCount), tree.chunks.size());
        for (const Pair& pair : live)
            release(pair);
        EXPECT_EQ(heap.Statistics().freeBlocks, heap.Statistics().chunkCount);
    }
}

} // namespace
