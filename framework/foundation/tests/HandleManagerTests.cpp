/*
 * Checks the global handle manager and the byte helpers that move, fill and compare memory. The
 * handle tests allocate through the manager and look at the result through the toolbox's own
 * dereference, so both views have to agree. Two toolbox switches, failing allocations and moving
 * blocks on resize, are shared by the whole process and have to be off again before the next test.
 */
#include "framework/foundation/Bytes.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"

#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class HandleManagerTest : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT, so a test stopped halfway cannot leave allocations failing
    // for the ones after it.
    void TearDown() override {
        TbxClearAllocationFailures();
        TbxSetMoveOnResize(false);
    }
    HandleManager& hm = *GetHandleManager();
};

// Fetch the address anew after a resize, as the block may have moved; the handle itself stays the
// same.
uint8_t* Block(Handle h) {
    return TbxDeref(h);
}

TEST_F(HandleManagerTest, SetHandleSizeClearZeroesOnlyTheAddedBytes) {
    // Forces a new address on resizing, so that growing has to carry the ten old bytes over and
    // cannot pass by extending in place.
    TbxSetMoveOnResize(true);
    Handle h = hm.NewHandle(10, 0);
    ASSERT_NE(h, 0u);
    for (int i = 0; i < 10; ++i)
        Block(h)[i] = uint8_t(0xA0 + i);
    ASSERT_TRUE(hm.SetHandleSizeClear(h, 16));
    EXPECT_EQ(hm.GetHandleSize(h), 16);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Block(h)[i], 0xA0 + i) << i;
    for (int i = 10; i < 16; ++i)
        EXPECT_EQ(Block(h)[i], 0) << i;
    std::memset(Block(h), 0x77, 16);
    // Shrinking from 16 to 12 has no added bytes, so the zero fill must not touch the twelve that
    // remain.
    ASSERT_TRUE(hm.SetHandleSizeClear(h, 12));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Block(h)[i], 0x77) << "shrinking fills nothing";
    hm.DisposeHandle(h);
}

TEST_F(HandleManagerTest, AResizeThatCannotTakeAnswersFalse) {
    Handle h = hm.NewHandle(16, 0);
    TbxFailAllocationsAfter(0);
    // A failed resize leaves the handle valid at its old size of 16, so the caller can go on using
    // it and still has to dispose of it.
    EXPECT_FALSE(hm.SetHandleSize(h, 1 << 20));
    EXPECT_FALSE(hm.SetHandleSizeClear(h, 1 << 20));
    EXPECT_EQ(hm.GetHandleSize(h), 16);
    EXPECT_EQ(hm.NewHandle(8, 0), 0u) << "no memory gives null";
    EXPECT_EQ(hm.NewPointer(8), nullptr);
    TbxClearAllocationFailures();
    hm.DisposeHandle(h);
}

// An empty handle is a real one and differs from null: it is valid with size 0 and must be
// released, while null is not a handle.
TEST_F(HandleManagerTest, NewEmptyHandleIsAValidZeroByteHandle) {
    Handle h = hm.NewEmptyHandle();
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(TbxIsValidHandle(h));
    EXPECT_EQ(hm.GetHandleSize(h), 0);
    EXPECT_EQ(hm.IsHandle(h), 1);
    EXPECT_EQ(hm.IsHandle(0), 0);
    hm.ReleaseHandle(h);
    EXPECT_FALSE(TbxIsValidHandle(h));
}

TEST_F(HandleManagerTest, IsHandleLockedOnlyBetweenLockAndUnlock) {
    Handle h = hm.NewHandle(32, 0);
    EXPECT_EQ(hm.IsHandleLocked(h), 0);
    void* address = hm.LockHandle(h);
    EXPECT_EQ(address, Block(h));
    EXPECT_EQ(hm.IsHandleLocked(h), 1);
    hm.UnlockHandle(h);
    EXPECT_EQ(hm.IsHandleLocked(h), 0);
    hm.LockHandle(h);
    EXPECT_EQ(hm.ToToolboxHandle(h, 1), h);
    EXPECT_EQ(hm.IsHandleLocked(h), 0) << "handing a handle to the toolbox unlocks it";
    EXPECT_EQ(hm.FromToolboxHandle(h, 1), h);
    hm.DisposeHandle(h);
}

// Each copy gets memory of its own and is disposed of separately, while the original stays valid
// to the end.
TEST_F(HandleManagerTest, CopiesCarryTheBytes) {
    const char text[] = "relocatable";
    Handle original = hm.NewHandleFromData(text, sizeof text);
    ASSERT_NE(original, 0u);
    Handle duplicate = hm.DuplicateHandle(original);
    Handle copy = hm.CopyHandle(original);
    auto* pointer = static_cast<uint8_t*>(hm.NewPointerFromHandle(original));
    for (Handle h : {duplicate, copy}) {
        ASSERT_NE(h, 0u);
        EXPECT_NE(h, original);
        EXPECT_EQ(hm.GetHandleSize(h), int32_t(sizeof text));
        EXPECT_EQ(std::memcmp(Block(h), text, sizeof text), 0);
        hm.DisposeHandle(h);
    }
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(std::memcmp(pointer, text, sizeof text), 0);
    hm.DisposePointer(pointer);
    auto* clear = static_cast<uint8_t*>(hm.NewPointerClear(24));
    Handle cleared = hm.NewHandleClear(24, 0);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(clear[i] | Block(cleared)[i], 0);
    hm.DisposePointer(clear);
    hm.DisposeHandle(cleared);
    hm.DisposeHandle(original);
}

TEST_F(HandleManagerTest, DuplicateHandleAnswersNullWhenTheCopyCannotBeMade) {
    Handle h = hm.NewHandle(64, 0);
    TbxFailAllocationsAfter(0);
    EXPECT_EQ(hm.DuplicateHandle(h), 0u);
    EXPECT_EQ(hm.CopyHandle(h), 0u);
    TbxClearAllocationFailures();
    hm.DisposeHandle(h);
}

TEST(Bytes, MoveBytesShiftsOverlappingRangesBothWays) {
    uint8_t up[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The target starts one byte after the source. Copying forwards would overwrite 1 with 0
    // before reading it and spread the 0 over the whole range; the right result ends in 6, 7 with
    // the 9 untouched.
    MoveBytes(up, up + 1, 8);
    const uint8_t upWanted[10] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 9};
    EXPECT_EQ(std::memcmp(up, upWanted, 10), 0);
    uint8_t down[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MoveBytes(down + 1, down, 8);
    const uint8_t downWanted[10] = {1, 2, 3, 4, 5, 6, 7, 8, 8, 9};
    EXPECT_EQ(std::memcmp(down, downWanted, 10), 0);
    MoveBytes(up, down, 0);
    EXPECT_EQ(std::memcmp(down, downWanted, 10), 0) << "count 0 moves nothing";
}

TEST(Bytes, FillBytesWritesExactlyCountBytes) {
    // Every start offset against the word boundaries, with guard bytes around.
    for (int start = 0; start < 8; ++start) {
        for (int32_t count : {0, 1, 7, 13}) {
            alignas(16) uint8_t area[32];
            std::memset(area, 0xEE, sizeof area);
            // Only the low byte of the value is used, so 0x1234 fills with 0x34. Four guard bytes
            // come before the earliest start, and the latest range, start 7 with count 13, ends at
            // byte 24 of 32.
            FillBytes(area + 4 + start, count, 0x1234);
            for (int i = 0; i < 32; ++i) {
                bool inside = i >= 4 + start && i < 4 + start + count;
                ASSERT_EQ(area[i], inside ? 0x34 : 0xEE)
                    << "start " << start << " count " << count << " byte " << i;
            }
        }
    }
}

TEST(Bytes, EqualBytesComparesExactlyN) {
    const char a[] = "abcdef";
    const char b[] = "abcdeX";
    EXPECT_TRUE(EqualBytes(a, b, 5));
    EXPECT_FALSE(EqualBytes(a, b, 6));
    EXPECT_TRUE(EqualBytes(a, b, 0));
    EXPECT_TRUE(EqualBytes(a, b, -1)) << "a negative count compares nothing";
}

} // namespace
