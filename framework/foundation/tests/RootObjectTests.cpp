/*
 * Checks the default answers of a root object's streaming methods, the way its new and delete pass
 * through the object heap held by the foundation globals, and what an allocation does when memory
 * runs out. The out-of-memory tests force allocations to fail and install a low-memory callback on
 * that shared heap. The test that goes on in this process therefore has to undo both, while the
 * death test can leave them set because its statement runs in a child that exits.
 */
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/RootObject.h"

#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

ObjectHeap& Heap() {
    return *GetFoundationGlobals().objectHeap;
}

int gDestroyed = 0;

// A class that streams nothing of its own.
class Plain : public RootObject {
public:
    ~Plain() override { ++gDestroyed; }
    int64_t payload[5] = {};
};

TEST(RootObject, AClassWithoutStreamingAnswersMinusTwoToAllFive) {
    Plain plain;
    Handle h = 0;
    uint8_t buffer[8] = {};
    EXPECT_EQ(plain.ReadFromStream(nullptr, 0), -2);
    EXPECT_EQ(plain.WriteToStream(nullptr, 0), -2);
    EXPECT_EQ(plain.ReadFromHandle(h, 0), -2);
    EXPECT_EQ(plain.WriteToHandle(&h, 0), -2);
    EXPECT_NE(h, 0) << "the variable receives a new handle even so";
    // WriteToHandle answers -2 but has still made a handle, which belongs to the caller and is
    // given back here.
    TbxDisposeHandle(h);
    EXPECT_EQ(plain.ReadFromBuffer(buffer, 8, 0), -2);
    // Starts at 7 so that the 0 below proves QueryInfo wrote the result.
    int32_t result = 7;
    EXPECT_EQ(plain.QueryInfo(3, &result), 1);
    EXPECT_EQ(result, 0);
}

TEST(RootObject, NewAndDeleteGoThroughTheObjectHeap) {
    gDestroyed = 0;
    RootObject* object = new Plain;
    EXPECT_TRUE(IsObjectPointer(object));
    EXPECT_EQ(Heap().GetRequestedSize(object), int32_t(sizeof(Plain)));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
    delete object;
    EXPECT_EQ(gDestroyed, 1) << "the virtual destructor reaches the subclass";
    EXPECT_FALSE(IsObjectPointer(object));
}

TEST(AllocateObject, FreeObjectOfNullDoesNothing) {
    int64_t used = Heap().GetUsedBytes();
    FreeObject(nullptr);
    EXPECT_EQ(Heap().GetUsedBytes(), used);
    EXPECT_EQ(Heap().CheckConsistency(), nullptr);
}

int gAsked = 0;
// Lifts the forced failure on the first call and answers 1, so the heap's next try can succeed.
// Further calls answer 0, meaning nothing was freed.
int32_t FreeSomethingOnce(size_t) {
    if (gAsked++ > 0) return 0;
    TbxClearAllocationFailures();
    return 1;
}

TEST(AllocateObject, AsksTheLowMemoryCallbackAndTriesAgain) {
    gAsked = 0;
    TbxFailAllocationsAfter(0);
    Heap().SetLowMemoryCallback(FreeSomethingOnce);
    void* block = AllocateObject(1 << 20);
    Heap().SetLowMemoryCallback(nullptr);
    TbxClearAllocationFailures();
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(gAsked, 1);
    FreeObject(block);
}

int32_t ReportAndGiveUp(size_t size) {
    std::fprintf(stderr, "[asked for %zu]\n", size);
    return 0;
}

TEST(AllocateObjectDeathTest, StopsWithAMessageWhenTheSystemHasNothingLeft) {
    // The threadsafe style starts the test program afresh for the child, so it does not inherit
    // the heap as earlier tests left it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The callback answers 0, yet its line is expected twice before the final message and exit
    // code 1.
    EXPECT_EXIT(
        {
            TbxFailAllocationsAfter(0);
            Heap().SetLowMemoryCallback(ReportAndGiveUp);
            AllocateObject(1 << 20);
            std::fprintf(stderr, "returned\n");
        },
        ::testing::ExitedWithCode(1),
        "\\[asked for 1048576\\].*\\[asked for 1048576\\].*Out of memory: the object heap cannot "
        "provide 1048576 bytes");
}

} // namespace
