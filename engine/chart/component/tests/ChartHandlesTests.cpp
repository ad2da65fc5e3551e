// The component's handles: what counts as valid, locking across resizes,
// resources released to their file, and the copies.
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/tests/ChartTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Exercises the handle helpers on blocks the toolbox really allocates, purges and frees. New
// handles come locked, and every helper first has to recognise a usable handle: an unusable one is
// left as it is and, where the helper returns an error, gives nilHandleErr. Disposal goes two
// ways, to the owning file for a resource and to the memory manager for the rest.
TEST(ChartHandles, DeadOddPurgedAndNoHandlesAreInvalidAndLeftAlone) {
    Handle live = NewChartHandle(16);
    ASSERT_NE(live, 0u);
    EXPECT_TRUE(IsValidHandle(live));
    EXPECT_TRUE(IsHandleLocked(live));
    Handle purged = TbxNewHandle(16);
    TbxHPurge(purged);
    TbxPurgeMem(0);
    Handle dead = TbxNewHandle(8);
    TbxDisposeHandle(dead);
    const int32_t count = TbxLiveHandleCount();
    // In turn: no handle, an odd value, a purged block, a freed one, and two values that were
    // never handed out.
    for (Handle h : {Handle(0), Handle(3), purged, dead, Handle(0x7FFFFFFE), Handle(0x40000002)}) {
        SCOPED_TRACE(h);
        EXPECT_FALSE(IsValidHandle(h));
        EXPECT_FALSE(IsHandleLocked(h));
        DisposeChartHandle(h);
        LockChartHandle(h);
        EXPECT_EQ(SetChartHandleSize(h, 40), nilHandleErr);
        Handle copy = h;
        EXPECT_EQ(DuplicateChartHandle(&copy), nilHandleErr);
        EXPECT_EQ(copy, h);
    }
    EXPECT_EQ(TbxLiveHandleCount(), count);
    // The toolbox disposes of the purged handle here because DisposeChartHandle left it alone
    // above.
    TbxDisposeHandle(purged);
    DisposeChartHandle(live);
}

TEST(ChartHandles, AResizedHandleIsLockedAfterWhateverItWasBefore) {
    for (bool lockedBefore : {true, false}) {
        Handle h = NewChartHandle(4);
        // A new handle is locked already, so only the other case needs a step.
        if (!lockedBefore) UnlockChartHandle(h);
        EXPECT_EQ(IsHandleLocked(h), lockedBefore);
        EXPECT_EQ(SetChartHandleSize(h, 4000), noErr);
        EXPECT_EQ(TbxGetHandleSize(h), 4000);
        EXPECT_TRUE(IsHandleLocked(h));
        DisposeChartHandle(h);
    }
}

TEST(ChartHandles, AResourceIsReleasedToItsFileNotFreed) {
    EngineResourceFile resources;
    const ResType list = MakeFourCharCode("STR#");
    Handle strings = TbxGetResource(list, 14521);
    ASSERT_NE(strings, 0u);
    EXPECT_TRUE(IsResourceHandle(strings));
    Handle own = NewChartHandle(2);
    EXPECT_FALSE(IsResourceHandle(own));
    DisposeChartHandle(own);
    DisposeChartHandle(strings);
    // The file still knows the resource and reads it afresh.
    Handle again = TbxGetResource(list, 14521);
    // Disposing of the first handle must not have taken the resource out of its file, or this
    // would be 0.
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(IsValidHandle(again));
    int16_t count;
    std::memcpy(&count, TbxDeref(again), 2);
    EXPECT_EQ(count, 66);
}

TEST(ChartHandles, ADuplicateHasTheSameBytesInABlockOfItsOwn) {
    Handle h = NewChartHandle(3);
    std::memcpy(TbxDeref(h), "abc", 3);
    Handle copy = h;
    ASSERT_EQ(DuplicateChartHandle(&copy), noErr);
    EXPECT_NE(copy, h);
    EXPECT_EQ(std::memcmp(TbxDeref(copy), "abc", 3), 0);
    DisposeChartHandle(copy);
    DisposeChartHandle(h);
    char out[4] = "xyz";
    // A length of zero and a missing source both leave the target untouched. The last copy, of two
    // bytes, keeps the third: "xyz" becomes "abz".
    CopyChartBytes("abc", out, 0);
    CopyChartBytes(nullptr, out, 3);
    EXPECT_STREQ(out, "xyz");
    CopyChartBytes("abc", out, 2);
    EXPECT_STREQ(out, "abz");
}

} // namespace
