/*
 * Exercises the handle and pointer allocator, its injected failures and the reading of the
 * system's free memory. A handle is a token that stays the same while its block may move, so the
 * tests fetch the address again after a step that can move it. TbxMemError describes the latest
 * call, so it is read before another call can replace the result. Failure limits, forced moves and
 * the grow zone are shared by the whole process and reset by the fixture; tests that change the
 * partition, strict checks or cache resolver set them back themselves.
 */
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/SystemMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Every test leaves the allocator as it found it.
class Memory : public ::testing::Test {
protected:
    // Runs even when an assertion ended the test early, so a limit or grow zone left in force
    // cannot make the next test fail.
    void TearDown() override {
        TbxClearAllocationFailures();
        TbxSetMoveOnResize(false);
        TbxSetGrowZone(nullptr);
    }
};

// Writes 3, 10, 17 and so on, wrapping at 256: byte 36 is 255 and byte 37 is 6. Neighbouring bytes
// differ, so contents shifted by a move would show.
void FillPattern(Handle h) {
    Ptr p = TbxDeref(h);
    for (int32_t i = 0; i < TbxGetHandleSize(h); ++i) p[i] = uint8_t(i * 7 + 3);
}

// The count comes from the caller because after growth only the old bytes hold the pattern. It
// must not exceed the block's size.
bool HasPattern(Handle h, int32_t count) {
    Ptr p = TbxDeref(h);
    for (int32_t i = 0; i < count; ++i)
        if (p[i] != uint8_t(i * 7 + 3)) return false;
    return true;
}

TEST_F(Memory, TokensKeepTheReservedBitsClear) {
    // Starts at size 0, so an empty block has to meet the token and alignment rules too.
    for (int i = 0; i < 100; ++i) {
        Handle h = TbxNewHandle(i);
        ASSERT_NE(h, 0u);
        // Bit 0 and bit 31 are the reserved ones; a token with either set is refused as a bad
        // handle further down.
        EXPECT_EQ(h & 0x80000001u, 0u);
        EXPECT_FALSE(IsCacheHandle(h));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(TbxDeref(h)) % 16, 0u);
        TbxDisposeHandle(h);
    }
}

TEST_F(Memory, ResizeKeepsContentsAcrossMoves) {
    TbxSetMoveOnResize(true);
    Handle h = TbxNewHandle(100);
    FillPattern(h);
    // Kept only to compare addresses; after the resize it must not be read through.
    Ptr before = TbxDeref(h);
    TbxSetHandleSize(h, 5000);
    EXPECT_EQ(TbxMemError(), noErr);
    EXPECT_EQ(TbxGetHandleSize(h), 5000);
    EXPECT_NE(TbxDeref(h), before) << "every resize of an unlocked block moves in this mode";
    EXPECT_TRUE(HasPattern(h, 100));
    FillPattern(h);
    TbxSetHandleSize(h, 10);
    EXPECT_EQ(TbxGetHandleSize(h), 10);
    EXPECT_TRUE(HasPattern(h, 10));
    TbxSetHandleSize(h, 0);
    EXPECT_EQ(TbxGetHandleSize(h), 0);
    EXPECT_NE(TbxDeref(h), nullptr) << "a 0-byte block is still a block";
    TbxDisposeHandle(h);
}

// Growth as the allocator does it (no forced moves): an unlocked block grown
// step by step, with a new neighbour after each step so that it cannot always
// grow where it lies, keeps its bytes and its handle whether it moves or not.
// A locked block grows only into the room it has and never moves.
TEST_F(Memory, GrowthKeepsContentsAndALockedBlockNeverMoves) {
    Handle h = TbxNewHandle(24);
    FillPattern(h);
    std::vector<Handle> neighbours;
    int moves = 0;
    // Grows by about a third each time: 24, 37, 54, 77. The first pass asks for the size the block
    // already has.
    for (int32_t size = 24; size < 300000; size += size / 3 + 5) {
        Ptr before = TbxDeref(h);
        // Only the bytes present before the resize carry the pattern, so this is as far as the
        // check may go.
        int32_t filled = TbxGetHandleSize(h);
        TbxSetHandleSize(h, size);
        ASSERT_EQ(TbxMemError(), noErr);
        ASSERT_EQ(TbxGetHandleSize(h), size);
        ASSERT_TRUE(HasPattern(h, filled)) << "at " << size << " bytes";
        EXPECT_EQ(TbxRecoverHandle(TbxDeref(h)), h);
        moves += TbxDeref(h) != before;
        FillPattern(h);
        neighbours.push_back(TbxNewHandle(16));
    }
    EXPECT_GT(moves, 0) << "the neighbours should have made the block move at least once";

    TbxLockHandle(h);
    Ptr locked = TbxDeref(h);
    int32_t size = TbxGetHandleSize(h);
    // Grows the locked block a byte at a time until it is refused, which finds the room it has
    // without assuming a figure. size then holds the last length that was granted.
    for (;;) {
        TbxSetHandleSize(h, size + 1);
        if (TbxMemError() != noErr) break;
        ASSERT_EQ(TbxDeref(h), locked);
        ++size;
    }
    EXPECT_EQ(TbxMemError(), memFullErr);
    EXPECT_EQ(TbxGetHandleSize(h), size);
    EXPECT_EQ(TbxDeref(h), locked);
    TbxSetHandleSize(h, 10); // shrinking a locked block keeps its address too
    EXPECT_EQ(TbxDeref(h), locked);
    EXPECT_TRUE(HasPattern(h, 10));
    TbxUnlockHandle(h);
    // More than the locked block could get, so this passes only because the unlocked block is free
    // to move. The ten bytes left by the shrink must come along.
    TbxSetHandleSize(h, size + 100000);
    EXPECT_EQ(TbxMemError(), noErr);
    EXPECT_TRUE(HasPattern(h, 10));

    TbxDisposeHandle(h);
    for (Handle n : neighbours)
        TbxDisposeHandle(n);
}

TEST_F(Memory, NewHandleClearIsZeroedAndNegativeSizeFails) {
    Handle h = TbxNewHandleClear(333);
    for (int i = 0; i < 333; ++i) ASSERT_EQ(TbxDeref(h)[i], 0);
    TbxDisposeHandle(h);
    // A failed request gives the null token 0, and the reason is in TbxMemError.
    EXPECT_EQ(TbxNewHandle(-1), 0u);
    EXPECT_NE(TbxMemError(), noErr);
}

TEST_F(Memory, StateByteRoundTripsAndLockedBlockStaysPut) {
    Handle h = TbxNewHandle(64);
    FillPattern(h);
    EXPECT_EQ(TbxHGetState(h), 0);
    TbxLockHandle(h);
    TbxHPurge(h);
    EXPECT_EQ(TbxHGetState(h), kHandleLockedBit | kHandlePurgeableBit);
    uint8_t saved = TbxHGetState(h);
    TbxUnlockHandle(h);
    TbxHNoPurge(h);
    EXPECT_EQ(TbxHGetState(h), 0);
    // Sets the whole state byte at once, so the block is locked again, which the resizes below
    // depend on.
    TbxHSetState(h, saved | kHandleResourceBit);
    EXPECT_EQ(TbxHGetState(h), kHandleLockedBit | kHandlePurgeableBit | kHandleResourceBit);

    // Locked: a resize that must move fails with -108 and changes nothing.
    TbxSetMoveOnResize(true);
    Ptr before = TbxDeref(h);
    // A megabyte with forced moves on cannot be met in place, and the lock forbids the move.
    TbxSetHandleSize(h, 1 << 20);
    EXPECT_EQ(TbxMemError(), memFullErr);
    EXPECT_EQ(TbxGetHandleSize(h), 64);
    EXPECT_EQ(TbxDeref(h), before);
    EXPECT_TRUE(HasPattern(h, 64));
    // Shrinking a locked block happens in place.
    TbxSetHandleSize(h, 8);
    EXPECT_EQ(TbxMemError(), noErr);
    EXPECT_EQ(TbxDeref(h), before);
    TbxHSetState(h, 0);
    TbxDisposeHandle(h);
}

TEST_F(Memory, PurgedHandleIsValidAndEmptyUntilReallocated) {
    Handle keep = TbxNewHandle(32);
    Handle purgeable = TbxNewHandle(4096);
    Handle lockedPurgeable = TbxNewHandle(16);
    TbxHPurge(purgeable);
    TbxHPurge(lockedPurgeable);
    TbxLockHandle(lockedPurgeable);
    // The purge takes the 4096-byte block although only one byte is asked for, and passes over the
    // block that is purgeable but locked.
    TbxPurgeMem(1);
    EXPECT_TRUE(TbxIsValidHandle(purgeable));
    EXPECT_EQ(TbxGetHandleSize(purgeable), 0);
    EXPECT_EQ(TbxDeref(purgeable), nullptr);
    EXPECT_EQ(TbxGetHandleSize(keep), 32);
    EXPECT_EQ(TbxGetHandleSize(lockedPurgeable), 16) << "locked blocks are never purged";
    // Resizing gives the purged handle a new block under the same token, so code that kept the
    // token can go on using it. The old contents are gone.
    TbxSetHandleSize(purgeable, 10);
    EXPECT_EQ(TbxMemError(), noErr);
    EXPECT_NE(TbxDeref(purgeable), nullptr);
    TbxUnlockHandle(lockedPurgeable);
    for (Handle h : {keep, purgeable, lockedPurgeable}) TbxDisposeHandle(h);

    Handle empty = TbxNewEmptyHandle();
    EXPECT_TRUE(TbxIsValidHandle(empty));
    EXPECT_EQ(TbxGetHandleSize(empty), 0);
    TbxDisposeHandle(empty);
}

// Every way a block's bytes may change, or code may come by an address to
// keep and write through, gives the handle a stamp it never had; reading
// the block, its size and state and unlocking it leave the stamp alone. A
// handle made again in a disposed one's entry never meets the old stamps.
TEST_F(Memory, ChangeStampsMoveWithEveryChange) {
    // The entries run in order on one handle, and later ones build on the state earlier ones
    // leave. Moving or removing one can take away what the next needs.
    struct Change {
        const char* what;
        void (*change)(Handle h);
    } changes[] = {
        {"lock", [](Handle h) { TbxLockHandle(h); }},
        {"lock of a locked handle", [](Handle h) { TbxLockHandle(h); }},
        {"purgeable while locked", [](Handle h) { TbxHPurge(h); }},
        {"resize within its room", [](Handle h) {
             // The entries before this one left the handle locked.
             TbxUnlockHandle(h);
             TbxSetHandleSize(h, 10);
         }},
        {"resize beyond its room", [](Handle h) { TbxSetHandleSize(h, 5000); }},
        {"append", [](Handle h) { TbxPtrAndHand("ab", h, 2); }},
        {"empty", [](Handle h) { TbxEmptyHandle(h); }},
        {"purge", [](Handle h) {
             // The entry before emptied the handle, so it needs a block again before there is
             // anything to purge.
             TbxSetHandleSize(h, 16);
             TbxHPurge(h);
             TbxPurgeMem(0);
         }},
    };
    Handle h = TbxNewHandle(32);
    std::vector<uint32_t> seen;
    // Starts as true so that the check below proves the call writes it.
    bool locked = true;
    seen.push_back(TbxHandleStamp(h, &locked));
    EXPECT_FALSE(locked);
    for (const Change& c : changes) {
        uint32_t before = TbxHandleStamp(h, &locked);
        (void)TbxDeref(h);
        (void)TbxGetHandleSize(h);
        (void)TbxHGetState(h);
        // Unlocking is tried only where there is no lock to take off; a locked handle must stay
        // locked for the next entry.
        if (!locked) TbxUnlockHandle(h);
        EXPECT_EQ(TbxHandleStamp(h, &locked), before) << "reading before " << c.what;
        c.change(h);
        uint32_t after = TbxHandleStamp(h, &locked);
        // Compares with every stamp seen so far and not just the last, so a stamp that returns to
        // an older value is caught too.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), after), 0) << c.what;
        seen.push_back(after);
    }
    TbxDisposeHandle(h);
    EXPECT_EQ(TbxHandleStamp(h, &locked), 0u) << "a disposed handle";
    Handle again = TbxNewHandle(32);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), TbxHandleStamp(again, &locked)), 0);
    TbxDisposeHandle(again);
}

TEST_F(Memory, RecoverHandleFindsTheBlocksHandle) {
    Handle a = TbxNewHandle(40), b = TbxNewHandle(40);
    EXPECT_EQ(TbxRecoverHandle(TbxDeref(a)), a);
    EXPECT_EQ(TbxRecoverHandle(TbxDeref(b)), b);
    TbxSetMoveOnResize(true);
    TbxSetHandleSize(a, 4000);
    EXPECT_EQ(TbxRecoverHandle(TbxDeref(a)), a) << "the moved block still knows its handle";
    TbxDisposeHandle(a);
    TbxDisposeHandle(b);
}

TEST_F(Memory, MemErrorReportsTheLastCall) {
    Handle h = TbxNewHandle(16);
    EXPECT_EQ(TbxMemError(), noErr);
    TbxFailAllocationsAbove(1000);
    TbxSetHandleSize(h, 100000);
    EXPECT_EQ(TbxMemError(), memFullErr);
    // The failed resize left the size at 16. This call succeeds and so clears the error, which the
    // next line relies on.
    EXPECT_EQ(TbxGetHandleSize(h), 16);
    EXPECT_EQ(TbxMemError(), noErr);
    TbxDisposeHandle(h);
}

// Globals, because a grow zone is a plain function and has no other way to report back to the
// test.
int gGrowZoneCalls = 0;
int32_t gGrowZoneAsked = 0;
// Returns 0, for nothing freed, so the request fails after this one call.
int32_t CountingGrowZone(int32_t bytes) {
    gGrowZoneCalls++;
    gGrowZoneAsked = bytes;
    return 0;
}
// Lifts the injected failure and reports bytes freed, so the second try of the same request can
// succeed.
int32_t FreeingGrowZone(int32_t) {
    gGrowZoneCalls++;
    TbxClearAllocationFailures(); // stands for memory given back
    return 1000;
}

TEST_F(Memory, FailureAsksTheGrowZoneThenFails) {
    gGrowZoneCalls = 0;
    TbxSetGrowZone(CountingGrowZone);
    // Lets no further allocation through. It stays in force for the second half of the test, where
    // the grow zone itself lifts it.
    TbxFailAllocationsAfter(0);
    EXPECT_EQ(TbxNewHandle(500), 0u);
    EXPECT_EQ(TbxMemError(), memFullErr);
    EXPECT_EQ(gGrowZoneCalls, 1);
    // At least, not exactly: the allocator may ask for more than the caller's 500 bytes.
    EXPECT_GE(gGrowZoneAsked, 500);
    EXPECT_EQ(TbxNewPtr(10), nullptr);

    gGrowZoneCalls = 0;
    TbxSetGrowZone(FreeingGrowZone);
    Handle h = TbxNewHandle(500);
    EXPECT_NE(h, 0u) << "the request is retried after the grow zone freed memory";
    EXPECT_EQ(gGrowZoneCalls, 1);
    TbxDisposeHandle(h);
}

TEST_F(Memory, ShortagePurgesBeforeAskingTheGrowZone) {
    Handle purgeable = TbxNewHandle(256);
    TbxHPurge(purgeable);
    gGrowZoneCalls = 0;
    TbxSetGrowZone(CountingGrowZone);
    TbxFailAllocationsAfter(0);
    // The request still fails after the purge, since the injected failure does not depend on free
    // space. That lets one call show both steps: the purgeable block is emptied and the grow zone
    // is then asked once.
    EXPECT_EQ(TbxNewHandle(8), 0u);
    EXPECT_EQ(TbxGetHandleSize(purgeable), 0);
    EXPECT_EQ(gGrowZoneCalls, 1);
    TbxDisposeHandle(purgeable);
}

TEST_F(Memory, CountedFailuresAllowTheFirstAllocations) {
    // The count covers successes to come: a and b use up the two, and the third request fails.
    TbxFailAllocationsAfter(2);
    Handle a = TbxNewHandle(1), b = TbxNewHandle(1);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_EQ(TbxNewHandle(1), 0u);
    TbxClearAllocationFailures();
    TbxDisposeHandle(a);
    TbxDisposeHandle(b);
}

TEST_F(Memory, CopiesAndAppends) {
    Handle h = TbxNewHandle(50);
    FillPattern(h);
    Handle copy = h;
    // Replaces the token it is given with that of the copy, so a second variable is passed and h
    // keeps the original.
    ASSERT_EQ(TbxHandToHand(&copy), noErr);
    EXPECT_NE(copy, h);
    EXPECT_TRUE(HasPattern(copy, 50));
    // Appending part of the block to itself works even when the block moves.
    TbxSetMoveOnResize(true);
    EXPECT_EQ(TbxPtrAndHand(TbxDeref(h), h, 50), noErr);
    EXPECT_EQ(TbxGetHandleSize(h), 100);
    EXPECT_EQ(std::memcmp(TbxDeref(h), TbxDeref(h) + 50, 50), 0);
    EXPECT_EQ(TbxHandAndHand(copy, h), noErr);
    EXPECT_EQ(TbxGetHandleSize(h), 150);
    TbxDisposeHandle(h);
    TbxDisposeHandle(copy);
}

TEST_F(Memory, PointersAndBlockMove) {
    Ptr p = TbxNewPtrClear(33);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TbxGetPtrSize(p), 33);
    for (int i = 0; i < 33; ++i) ASSERT_EQ(p[i], 0);
    for (int i = 0; i < 33; ++i) p[i] = uint8_t(i);
    // Source and destination overlap. Bytes 0 to 9 must arrive at 1 to 10 unharmed; a plain
    // forward copy would spread the first byte and leave p[10] at 0 instead of 9.
    TbxBlockMove(p, p + 1, 10);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[10], 9);
    TbxBlockMove(p + 1, p, 10);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[9], 9);
    TbxDisposePtr(p);
}

TEST_F(Memory, FreeMemFollowsThePartition) {
    EXPECT_GT(TbxFreeMem(), 0);
    TbxSetMemoryPartition(1 << 20, 4);
    int32_t before = TbxFreeMem();
    EXPECT_LE(before, 4 << 20);
    Handle h = TbxNewHandle(100000);
    // Free memory falls by exactly the bytes asked for, without any overhead of the block.
    EXPECT_EQ(TbxFreeMem(), before - 100000);
    TbxDisposeHandle(h);
    // Ends the partition set above, so later tests do not run inside its 4 MB.
    TbxSetMemoryPartition(0, 0);
}

// The system's free memory: MemAvailable, or a control group's headroom
// below its limit when less (cgroup v2 from the program's group up, or the
// v1 memory controller's group); -1 when nothing can be read.
TEST(SystemFreeMemory, IsTheLeastOfAvailableMemoryAndTheGroupsHeadroom) {
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time out of each other's files.
    const fs::path root = fs::temp_directory_path() / ("qz_sysmem_" + std::to_string(::getpid()));
    auto write = [&](const std::string& path, const std::string& text) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    const std::string meminfo = "MemTotal:       8000000 kB\nMemFree:        1000 kB\nMemAvailable:    2000 kB\n";
    // Each row lists the files to create and the result in bytes. MemAvailable is 2048000 bytes,
    // and a group counts only when it leaves less: 900000 - 100000 gives 800000, and the parent's
    // 300000 - 250000 gives 50000 although the inner group has no limit. A group over its limit
    // gives 0, not a negative number.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        int64_t free;
    } cases[] = {
        {"nothing readable", {}, -1},
        {"available memory alone", {{"proc/meminfo", meminfo}}, 2000 * 1024},
        {"a v2 group without a limit",
         {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/app\n"},
          {"sys/fs/cgroup/app/memory.max", "max\n"}, {"sys/fs/cgroup/app/memory.current", "5000\n"}},
         2000 * 1024},
        {"a v2 group's limit below it",
         {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/app/run\n"},
          {"sys/fs/cgroup/app/run/memory.max", "900000\n"}, {"sys/fs/cgroup/app/run/memory.current", "100000\n"}},
         800000},
        {"a parent group's limit",
         {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/app/run\n"},
          {"sys/fs/cgroup/app/run/memory.max", "max\n"}, {"sys/fs/cgroup/app/run/memory.current", "100000\n"},
          {"sys/fs/cgroup/app/memory.max", "300000\n"}, {"sys/fs/cgroup/app/memory.current", "250000\n"}},
         50000},
        {"a group over its limit", {{"proc/self/cgroup", "0::/app\n"},
          {"sys/fs/cgroup/app/memory.max", "1000\n"}, {"sys/fs/cgroup/app/memory.current", "2000\n"}}, 0},
        {"a v1 memory group",
         {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "7:cpu,cpuacct:/x\n4:memory:/job\n"},
          {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "1048576\n"},
          {"sys/fs/cgroup/memory/job/memory.usage_in_bytes", "48576\n"}},
         1000000},
    };
    for (const Case& c : cases) {
        // Clears the last case's files, as a leftover group limit would change the next result.
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& [path, text] : c.files) write(path, text);
        TbxSetSystemMemoryRoot(root.c_str());
        EXPECT_EQ(TbxSystemFreeMemory(), c.free) << c.what;
    }
    // Null goes back to the real system's files, which the last check reads.
    TbxSetSystemMemoryRoot(nullptr);
    fs::remove_all(root);
    EXPECT_GT(TbxSystemFreeMemory(), 0) << "this system says";
}

TEST_F(Memory, LiveCountsReturnAfterDispose) {
    // Compared by difference, because other handles may be live already.
    int32_t count = TbxLiveHandleCount();
    int64_t bytes = TbxLiveHandleBytes();
    Handle h = TbxNewHandle(1234);
    EXPECT_EQ(TbxLiveHandleCount(), count + 1);
    EXPECT_EQ(TbxLiveHandleBytes(), bytes + 1234);
    TbxDisposeHandle(h);
    EXPECT_EQ(TbxLiveHandleCount(), count);
    EXPECT_EQ(TbxLiveHandleBytes(), bytes);
}

TEST_F(Memory, DisposedHandleIsCaught) {
    Handle h = TbxNewHandle(8);
    TbxDisposeHandle(h);
    Handle reused = TbxNewHandle(8); // takes the same entry with a new generation
    EXPECT_NE(reused, h);
    EXPECT_FALSE(TbxIsValidHandle(h));
    // Without strict checks a dead handle gives an error and an empty result; with them the
    // program stops.
    TbxSetStrictHandleChecks(false);
    EXPECT_EQ(TbxGetHandleSize(h), 0);
    EXPECT_EQ(TbxMemError(), memWZErr);
    TbxSetStrictHandleChecks(true);
    // The death check runs the call in a child process, so this one lives on and can dispose of
    // the handle.
    EXPECT_DEATH(TbxGetHandleSize(h), "names no live block");
    EXPECT_DEATH(TbxDeref(h), "names no live block");
    TbxDisposeHandle(reused);
}

// Every per-access call refuses what names no live block, whatever shortcut
// it takes for a live one: the same result and the same error as ever, and a
// fatal stop in strict mode. A purged handle is not refused: it is live and
// empty.
TEST_F(Memory, PerAccessCallsRefuseWhatNamesNoLiveBlock) {
    Handle disposed = TbxNewHandle(8);
    TbxDisposeHandle(disposed);
    Handle live = TbxNewHandle(24);
    // Gives the live handle a state other than 0, so a refused call that wrote to it by mistake
    // would show below.
    TbxHSetState(live, kHandleResourceBit);
    Handle purged = TbxNewHandle(4096);
    TbxHPurge(purged);
    TbxPurgeMem(1);
    const Handle neverMade = (0x3FFFF0u << 1); // an index far past the table
    struct Case {
        const char* what;
        Handle h;
        OSErr err;
    };
    const Case refused[] = {
        {"null", 0, nilHandleErr},
        {"disposed", disposed, memWZErr},
        {"never made", neverMade, memWZErr},
        {"odd token", live | 1u, memWZErr},
        {"negative token", live | 0x80000000u, memWZErr},
    };
    TbxSetStrictHandleChecks(false);
    for (const Case& c : refused) {
        EXPECT_EQ(TbxDeref(c.h), nullptr) << c.what;
        EXPECT_EQ(TbxGetHandleSize(c.h), 0) << c.what;
        EXPECT_EQ(TbxMemError(), c.err) << c.what;
        (void)TbxGetHandleSize(live);
        // The call on the live handle just before cleared the error, so the code checked next
        // comes from this call and not from an earlier refusal.
        EXPECT_EQ(TbxHGetState(c.h), 0) << c.what;
        EXPECT_EQ(TbxMemError(), c.err) << c.what;
        (void)TbxGetHandleSize(live);
        TbxLockHandle(c.h);
        EXPECT_EQ(TbxMemError(), c.err) << c.what;
        EXPECT_FALSE(TbxIsValidHandle(c.h)) << c.what;
    }
    // The refusals left the live handles alone.
    EXPECT_EQ(TbxHGetState(live), kHandleResourceBit);
    EXPECT_EQ(TbxGetHandleSize(live), 24);
    // A purged handle answers as an empty live one.
    EXPECT_EQ(TbxDeref(purged), nullptr);
    EXPECT_EQ(TbxGetHandleSize(purged), 0);
    EXPECT_EQ(TbxMemError(), noErr);
    // The state belongs to the handle and not to its block, so a purged handle can still be
    // locked.
    TbxLockHandle(purged);
    EXPECT_EQ(TbxHGetState(purged), kHandleLockedBit | kHandlePurgeableBit);
    EXPECT_EQ(TbxMemError(), noErr);
    TbxSetStrictHandleChecks(true);
    for (const Case& c : refused) {
        if (!c.h) continue; // 0 is an error, never a fatal one
        EXPECT_DEATH(TbxDeref(c.h), "TbxDeref was given") << c.what;
        EXPECT_DEATH(TbxHGetState(c.h), "TbxHGetState was given") << c.what;
    }
    TbxDisposeHandle(live);
    TbxDisposeHandle(purged);
}

// A tiny stand-in for the cache area: one block behind one token.
uint8_t gCacheBlock[64];
int32_t gCacheSize = 64;
uint8_t gCacheState = 0;
// The entries, in order: address, size, resize, empty, read state, write state. They ignore the
// token, as there is just one block.
const CacheHandleResolver kCacheResolver = {
    [](Handle) -> Ptr { return gCacheBlock; },
    [](Handle) { return gCacheSize; },
    [](Handle, int32_t size) {
        gCacheSize = size;
        // A resolver that resizes reports the outcome itself through this call.
        TbxSetMemErrorFromCache(noErr);
    },
    [](Handle) { gCacheSize = 0; },
    [](Handle) { return gCacheState; },
    [](Handle, uint8_t state) { gCacheState = state; },
};

TEST_F(Memory, CacheHandlesGoToTheRegisteredResolver) {
    TbxSetCacheHandleResolver(&kCacheResolver);
    // The cache bit alone sends a token to the resolver; the rest of it is arbitrary here.
    Handle cacheHandle = kCacheHandleBit | 0x10;
    EXPECT_EQ(TbxDeref(cacheHandle), gCacheBlock);
    EXPECT_EQ(TbxGetHandleSize(cacheHandle), 64);
    TbxSetHandleSize(cacheHandle, 32);
    EXPECT_EQ(gCacheSize, 32);
    // The resolver has no entry for locking, so the lock arrives as a new state byte with the
    // locked bit set.
    TbxLockHandle(cacheHandle);
    EXPECT_EQ(gCacheState, kHandleLockedBit);
    TbxSetCacheHandleResolver(nullptr);
}

} // namespace
