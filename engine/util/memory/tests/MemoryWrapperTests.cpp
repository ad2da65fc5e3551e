/*
 * Exercises the checked and quiet handle allocators, the clone and string helpers, the counted
 * lists and the scoped handle lock. Failures are provoked through global toolbox switches, and
 * results are read from the returned handle, the block's bytes and the last error kept in the
 * global utility state. Because that state outlives a test, the fixture resets it before each of
 * its tests and clears allocation failures afterwards.
 */
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class MemoryWrappers : public ::testing::Test {
protected:
    void SetUp() override { ResetUtilState(); }
    // Clears allocation failures only. A test that installs a grow-zone routine or turns on moving
    // resizes must undo that itself.
    void TearDown() override { TbxClearAllocationFailures(); }
};

// Mirrors the four bytes at the start of a list block; the elements follow at byte 4.
struct ListHeader {
    int16_t count;
    int16_t size;
};

ListHeader Header(Handle list) { return *TbxDerefAs<ListHeader>(list); }
// The pointer goes straight into the block, so fetch it again after any call that may resize the
// list.
int16_t* Elements(Handle list) { return reinterpret_cast<int16_t*>(TbxDeref(list) + 4); }

Handle ListOf(std::initializer_list<int16_t> values) {
    Handle list = NewCountedList(2);
    for (int16_t v : values) {
        // Appending only makes the slot and raises the count, so the value is then stored at index
        // count - 1.
        AppendCountedListElement(list);
        Elements(list)[Header(list).count - 1] = v;
    }
    return list;
}

TEST_F(MemoryWrappers, NegativeSizeMakesNoCallAndReportsThePreviousCall) {
    TbxFailAllocationsAfter(0);
    Handle failed = NewHandleChecked(10);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(gUtil.LastToolboxError, memFullErr);
    TbxClearAllocationFailures();
    // Allocation works again by now, so the null result comes from the negative size alone.
    EXPECT_EQ(NewHandleChecked(-1), 0u);
    EXPECT_EQ(gUtil.LastToolboxError, memFullErr) << "the word still holds the previous call's result";

    Handle empty = NewHandleChecked(0);
    ASSERT_NE(empty, 0u);
    EXPECT_EQ(gUtil.LastToolboxError, 0);
    EXPECT_EQ(TbxGetHandleSize(empty), 0);
    // A null handle can therefore come with an error word of 0; callers that pass computed sizes
    // must test the handle.
    EXPECT_EQ(NewHandleChecked(-1), 0u);
    EXPECT_EQ(gUtil.LastToolboxError, 0);
    EXPECT_EQ(DisposeHandleChecked(empty), 0);
}

// The gate goes back to what it held: a caller that closed it keeps it closed.
TEST_F(MemoryWrappers, NoGrowRestoresTheReserveFlag) {
    // Tries both settings, since a wrapper that simply wrote a fixed value back would pass with
    // one of them.
    for (uint8_t gate : {uint8_t(0), uint8_t(1)}) {
        gUtil.ReserveReleaseAllowed = gate;
        Handle h = NewHandleNoGrow(8);
        EXPECT_EQ(gUtil.ReserveReleaseAllowed, gate);
        EXPECT_EQ(SetHandleSizeNoGrow(h, 16), 0);
        EXPECT_EQ(gUtil.ReserveReleaseAllowed, gate);
        TbxDisposeHandle(h);
    }
}

// The grow-zone routine sees the flag as the shortage callback would.
uint8_t gFlagSeenByGrowZone = 9;
// Returning 0 reports that nothing was freed, so the allocation goes on to fail. The recorded flag
// starts at 9, a value the gate is not given here, so the check also fails if this routine is
// never called.
int32_t RecordFlag(int32_t) {
    gFlagSeenByGrowZone = gUtil.ReserveReleaseAllowed;
    return 0;
}

TEST_F(MemoryWrappers, FailingAllocatorsReturnNullWithMemFull) {
    gUtil.ReserveReleaseAllowed = 1;
    TbxSetGrowZone(RecordFlag);
    TbxFailAllocationsAfter(0);
    EXPECT_EQ(NewHandleNoGrow(100), 0u);
    EXPECT_EQ(gUtil.LastToolboxError, memFullErr);
    EXPECT_EQ(gFlagSeenByGrowZone, 0) << "the reserve is never spent by a quiet allocation";
    TbxSetGrowZone(nullptr);
    EXPECT_EQ(NewHandleChecked(100), 0u);
    EXPECT_EQ(gUtil.LastToolboxError, memFullErr);
    TbxClearAllocationFailures();

    Handle source = NewHandleChecked(5);
    std::memcpy(TbxDeref(source), "abcde", 5);
    TbxFailAllocationsAfter(0);
    // A made-up value, to prove that a failed clone overwrites the output with 0 and does not
    // leave it as it was.
    Handle copy = 123;
    CloneHandle(source, &copy);
    EXPECT_EQ(copy, 0u);
    copy = 123;
    CloneHandleNoGrow(source, &copy);
    EXPECT_EQ(copy, 0u);
    EXPECT_FALSE(CopyHandleNoGrowOk(source, &copy));
    EXPECT_EQ(copy, 0u);
    TbxClearAllocationFailures();
    EXPECT_EQ(std::memcmp(TbxDeref(source), "abcde", 5), 0);
    TbxDisposeHandle(source);
}

TEST_F(MemoryWrappers, ClonesCopyEveryByte) {
    Handle source = NewHandleChecked(5);
    std::memcpy(TbxDeref(source), "abcde", 5);
    using Clone = void (*)(Handle, Handle*);
    for (Clone clone : {Clone(CloneHandle), Clone(CloneHandleNoGrow), Clone(CloneToCacheHandle),
                        Clone(CloneCacheBlock), Clone(CloneCacheHandle)}) {
        Handle copy = 0;
        clone(source, &copy);
        ASSERT_NE(copy, 0u);
        ASSERT_EQ(TbxGetHandleSize(copy), 5);
        EXPECT_EQ(std::memcmp(TbxDeref(copy), "abcde", 5), 0);
        TbxDisposeHandle(copy);
    }
    // An empty source gives a real handle of size 0, which callers can tell apart from the null of
    // a failed clone.
    Handle empty = NewHandleChecked(0), copy = 0;
    CloneHandle(empty, &copy);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(TbxGetHandleSize(copy), 0);
    TbxDisposeHandle(copy);
    TbxDisposeHandle(empty);
    TbxDisposeHandle(source);
}

TEST_F(MemoryWrappers, StringsAndTrailers) {
    Handle h = 0;
    int16_t length = -1;
    // The length byte is not stored: the new handle holds just the three characters, and the
    // length comes back separately.
    PStringToNewHandle(reinterpret_cast<const uint8_t*>("\3abc"), &h, &length);
    EXPECT_EQ(length, 3);
    ASSERT_EQ(TbxGetHandleSize(h), 3);
    uint8_t back[256];
    HandleBytesToPString(h, back, 2);
    EXPECT_EQ(std::memcmp(back, "\2ab", 3), 0);
    TbxDisposeHandle(h);

    h = NewHandleChecked(10);
    std::memset(TbxDeref(h), 0, 10);
    int16_t two = 0x0102;
    int32_t four = 0x03040506;
    // The trailer fills the last six bytes, the four-byte value before the two-byte one: in a
    // 10-byte block they start at 4 and 8.
    SetHandleTrailer(h, &two, &four);
    EXPECT_EQ(std::memcmp(TbxDeref(h) + 4, &four, 4), 0);
    EXPECT_EQ(std::memcmp(TbxDeref(h) + 8, &two, 2), 0);
    TbxDisposeHandle(h);
}

TEST_F(MemoryWrappers, FailedGrowLeavesTheListAlone) {
    Handle list = ListOf({1, 2, 3});
    // The two switches together make any growth need a new block, which is then refused.
    TbxFailAllocationsAbove(0);
    TbxSetMoveOnResize(true);
    GrowCountedList(list, 100);
    InsertCountedListElement(list, 0, nullptr);
    TbxSetMoveOnResize(false);
    TbxClearAllocationFailures();
    EXPECT_EQ(Header(list).count, 3);
    // The header takes 4 bytes and three elements take 6, so count and block size still agree
    // after both failed calls.
    EXPECT_EQ(TbxGetHandleSize(list), 10);
    EXPECT_EQ(Elements(list)[0], 1);
    DisposeCountedList(&list);
    EXPECT_EQ(list, 0u);
}

TEST_F(MemoryWrappers, CountedListIndexesAreClamped) {
    Handle list = ListOf({1, 2, 3});
    TbxLockHandle(list);
    int16_t nine = 9;
    InsertCountedListElements(list, 9, &nine, 1);
    ASSERT_EQ(Header(list).count, 4);
    EXPECT_EQ(Elements(list)[3], 9) << "an index past the count appends";
    EXPECT_TRUE(TbxHGetState(list) & kHandleLockedBit) << "the lock state is kept";
    int16_t pair[2] = {7, 8};
    // A negative index counts as 0, so the pair goes in front.
    InsertCountedListElements(list, -4, pair, 2);
    EXPECT_EQ(TbxGetHandleSize(list), 4 + 6 * 2);
    EXPECT_EQ((std::vector<int16_t>(Elements(list), Elements(list) + 6)), (std::vector<int16_t>{7, 8, 1, 2, 3, 9}));

    // Of six elements only four lie from index 2 on, so the count of 10 is cut to 4.
    RemoveCountedListElements(list, 2, 10);
    EXPECT_EQ(Header(list).count, 2);
    RemoveCountedListElements(list, 5, 1);
    EXPECT_EQ(Header(list).count, 2) << "an index past the end removes nothing";
    RemoveCountedListElement(list, 0);
    EXPECT_EQ(Header(list).count, 1);
    EXPECT_EQ(Elements(list)[0], 8);
    EXPECT_EQ(TbxGetHandleSize(list), 6);
    ClearCountedList(list);
    EXPECT_EQ(Header(list).count, 0);
    EXPECT_EQ(TbxGetHandleSize(list), 4);
    DisposeCountedList(&list);
}

TEST_F(MemoryWrappers, RemovingThreeFromThreeKeepsOnlyTheFirstTwo) {
    Handle list = ListOf({1, 2, 3});
    RemoveCountedListElements(list, 2, 10);
    EXPECT_EQ(Header(list).count, 2);
    EXPECT_EQ(Elements(list)[1], 2);
    DisposeCountedList(&list);
}

TEST(HandleLockGuard, RestoresTheStateItFound) {
    Handle h = TbxNewHandle(4);
    TbxHPurge(h);
    {
        HandleLock outer(h);
        EXPECT_TRUE(TbxHGetState(h) & kHandleLockedBit);
        EXPECT_EQ(outer.Address(), TbxDeref(h));
        { HandleLock inner(h); }
        EXPECT_TRUE(TbxHGetState(h) & kHandleLockedBit) << "the inner guard found it locked";
    }
    // The handle was purgeable and unlocked before the guards, so the outer one must clear the
    // lock bit without losing the purgeable bit.
    EXPECT_EQ(TbxHGetState(h) & (kHandleLockedBit | kHandlePurgeableBit), kHandlePurgeableBit);
    TbxDisposeHandle(h);
}

} // namespace
