#include "framework/foundation/ObjectHeap.h"

#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

class ObjectHeapTest : public ::testing::Test {
protected:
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
        const int32_t b = 64;
        void* hole = h.Allocate(size_t(b + extra), 0);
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
    uint8_t* p = Bytes(first);
    uint8_t* chunk = p - 48;
    struct Case {
        const void* address;
        int32_t code;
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
    EXPECT_EQ(heap.Allocate(70000, 0), nullptr);
    heap.SetByteLimit(65536 + 4096);
    void* p = heap.Allocate(70000, 0);
    EXPECT_NE(p, nullptr);
    heap.Free(p);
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

} // namespace
