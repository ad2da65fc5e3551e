/*
 * Tests of how the cache gives memory back: what a write-back releases and in which order, what
 * keeps an entry in place, and which steps a failed toolbox allocation sets off. Record images
 * with a chosen use counter, or index pages, are put in the cache, WriteBackCache is asked for a
 * number of bytes, and lookups show what is left. A negative counter stands for a change the flush
 * still has to write, a positive one for the uses that decide the order of release. Guards and
 * settings are globals, so a test that changes one by hand puts it back.
 */
#include "engine/services/EngineMenus.h"
#include "engine/forms/items/DialogItems.h"
#include "engine/services/EngineGlobals.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/FlushState.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Structure.h"
#include "engine/db/WriteBack.h"
#include "engine/db/index/IndexPages.h"
#include "engine/core/NamedFlags.h"
#include "engine/core/Scheduler.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include "platform/toolbox/International.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string>* gSteps = nullptr;
void Step(const char* name) {
    // The hook gets every fault point, so only names whose first 8 characters are "shortage" are
    // kept.
    if (gSteps && std::strncmp(name, "shortage", 8) == 0) gSteps->push_back(name);
    // Releasing the reserve makes room again: the notice's window can be made.
    if (std::strcmp(name, "shortage: reserve") == 0) TbxClearAllocationFailures();
}

// Sets up one table, number 1, whose records the tests store with counters of their own choosing.
class WriteBackTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        NoteRecordedSegmentEnds();
        ResetWriteBackState();
        SetTestTables({{"T", {{"a", kFieldAlpha, 0, 0}}}});
    }
    void TearDown() override {
        // The hook, the grow zone and the planned allocation failures go first, so that the rest
        // of the teardown runs without them.
        SetFaultPointHook(nullptr);
        gSteps = nullptr;
        TbxSetGrowZone(nullptr);
        TbxClearAllocationFailures();
        ClearTestRecordCache();
        SetTestTables({});
        ResetWriteBackState();
        DisposeDialogItemFactories();
        IndexTest::TearDown();
    }
    // Stores a record of table 1 with n data bytes, 200 unless told otherwise: 14 + n bytes are
    // reserved in the file and 6 + n in the cache. A negative counter makes it a changed record
    // and also sets changedBlocks, which the flush goes by.
    Handle Image(int32_t record, int16_t counter, int32_t n = 200) {
        DataAddress address = AllocateDataFileSpace(14 + n, 1);
        Handle image = CacheAllocate(6 + n, 2);
        uint8_t* p = reinterpret_cast<uint8_t*>(TbxDeref(image));
        std::memcpy(p, &counter, 2);
        std::memcpy(p + 2, &address, 4);
        std::memset(p + 6, 'x', size_t(n));
        StoreRecordInCache(record, 1, image);
        // Written again after the store, so the test's value stands whatever storing did to it.
        // The handle is dereferenced anew because its block may have moved.
        std::memcpy(TbxDeref(image), &counter, 2); // the uses the test gives it
        if (counter < 0) gFlush.changedBlocks = 1;
        return image;
    }
    // Returns 0 for a record that is not in the cache.
    int16_t Counter(int32_t record) {
        Handle h = PeekCachedRecord(record, 1);
        int16_t c = 0;
        if (h) std::memcpy(&c, TbxDeref(h), 2);
        return c;
    }
};

TEST_F(WriteBackTest, ChangedRecordsStayUntilTheFlushWroteThem) {
    Image(0, -1);
    Image(1, 1);
    TbxFailNextFileTransfers(1000);
    // 1 << 20 bytes is far more than the two images hold, so whatever may be released is released.
    int32_t freed = WriteBackCache(1 << 20);
    TbxFailNextFileTransfers(0);
    EXPECT_GT(freed, 0);
    EXPECT_EQ(LookupCachedRecord(1, 1), 0u) << "a clean record goes";
    EXPECT_NE(LookupCachedRecord(0, 1), 0u) << "a changed record stays while the flush cannot write it";
    // With transfers working again, one call both gets record 0 written and releases it.
    WriteBackCache(1 << 20);
    EXPECT_EQ(LookupCachedRecord(0, 1), 0u) << "released once the flush wrote it";
}

TEST_F(WriteBackTest, LeastUsedGoFirstAndTheCountsDecay) {
    Image(0, 7);
    Image(1, 2);
    Image(2, 1);
    Image(3, 4);
    // An image counts as 200 data bytes, 6 for its head and 16 more for the block, 222 in all.
    // Asking for 444 is met by the two lowest counters, 1 and 2, so records 2 and 1 go, while 4
    // and 7 stay and drop to 3 and 6.
    int32_t one = 200 + 6 + 16;
    EXPECT_GE(WriteBackCache(2 * one), 2 * one);
    EXPECT_EQ(LookupCachedRecord(2, 1), 0u);
    EXPECT_EQ(LookupCachedRecord(1, 1), 0u);
    EXPECT_EQ(Counter(3), 3) << "decayed one step toward 1";
    EXPECT_EQ(Counter(0), 6);

    gWriteBack.running = 1;
    EXPECT_EQ(WriteBackCache(one), 0) << "a nested write-back does nothing";
    gWriteBack.running = 0;

    // Nothing releasable and nothing changed: no waiting.
    ClearTestRecordCache();
    gFlush.changedBlocks = 0;
    // With no changes there is no flush to wait for, so the clock must not have moved.
    uint32_t before = TbxTickCount();
    EXPECT_EQ(WriteBackCache(one), 0);
    EXPECT_EQ(TbxTickCount(), before);
}

TEST_F(WriteBackTest, IndexPagesGoByUseAndOnlyWhenWritten) {
    int16_t index = AddIndex(kFieldLong, 0, 8);
    ASSERT_TRUE(LockIndex(index));
    for (int32_t r = 0; r < 50; ++r) {
        TypedValue v = LongValue(r);
        InsertIndexKey(&v, r);
    }
    UnlockIndex();
    int32_t cached = 0;
    auto count = [&] {
        cached = 0;
        ForEachCachedIndexPage(index, [](int32_t, Handle, void* n) { ++*static_cast<int32_t*>(n); }, &cached);
        return cached;
    };
    int32_t pages = count();
    ASSERT_GT(pages, 3);
    // Set after the last ASSERT, so no early return can leave this global at 0.
    CompactIdlePagesSetting = 0;
    TbxFailNextFileTransfers(1000);
    WriteBackCache(1 << 20);
    TbxFailNextFileTransfers(0);
    EXPECT_EQ(count(), pages) << "pages awaiting the flush stay";
    WriteBackCache(1 << 20);
    EXPECT_EQ(count(), 0);
    CompactIdlePagesSetting = 1;
}

// Storing a record whose directory path needs a new level block, with the
// area full: the write-back that makes room must not release the table's
// other records, since freeing them would free the level blocks the store is
// walking.
TEST_F(WriteBackTest, AStoreThatMakesRoomKeepsItsOwnTablesDirectory) {
    Image(0, 1);
    Handle image = CacheAllocate(6 + 200, 2);
    std::memset(TbxDeref(image), 0, 206);
    // What stays free holds no 1 KB level block. (No write-back while
    // filling: a block that does not fit is asked for smaller.)
    gWriteBack.running = 1;
    // Each size is used until it no longer fits and is then halved, from 65536 down to 32, which
    // fills even small gaps until fewer than 1000 bytes are free.
    for (int32_t size = 65536; size >= 32 && CacheFreeBytes() >= 1000;)
        if (!CacheAllocateFixed(size, 0)) size /= 2;
    gWriteBack.running = 0;
    ASSERT_LT(CacheFreeBytes(), 1000);
    ASSERT_NE(LookupCachedRecord(0, 1), 0u) << "the filling released nothing";
    // Write-backs are allowed again by now, so the store can make room for the level block that
    // record 70000 needs.
    ASSERT_TRUE(StoreRecordInCache(70000, 1, image));
    EXPECT_NE(LookupCachedRecord(0, 1), 0u);
    EXPECT_EQ(LookupCachedRecord(70000, 1), image);

    // The guards: nothing of the guarded table or index is released.
    gCacheDirectory.recordGuard = 1;
    // The same call is made with the guard and without it, so the guard alone accounts for record
    // 0 staying.
    WriteBackCache(1 << 20);
    EXPECT_NE(LookupCachedRecord(0, 1), 0u);
    gCacheDirectory.recordGuard = 0;
    WriteBackCache(1 << 20);
    EXPECT_EQ(LookupCachedRecord(0, 1), 0u);
}

TEST_F(WriteBackTest, KeepCacheReserveTopsUpAfterAWriteBack) {
    int16_t noted = WriteBackCounter();
    for (int32_t r = 0; r < 10; ++r) Image(r, 1, 2000);
    // A reserve well above what is free.
    gCache.minimumReclaim = 2 * CacheFreeBytes();
    // The counter still equals the noted value, so nothing is released although the reserve asked
    // for is twice what is free.
    KeepCacheReserve(noted);
    EXPECT_NE(LookupCachedRecord(0, 1), 0u) << "no write-back ran since the note";
    // One byte is enough to move the counter and leaves other records for the top-up to release.
    // The free bytes are measured after it, so the growth comes from KeepCacheReserve alone.
    WriteBackCache(1);
    int32_t before = CacheFreeBytes();
    KeepCacheReserve(noted);
    EXPECT_GT(CacheFreeBytes(), before);
    gCache.minimumReclaim = 0;
}

TEST_F(WriteBackTest, TheShortageCallbackFreesInItsOrderOnceStartUpIsDone) {
    std::vector<std::string> steps;
    gSteps = &steps;
    SetFaultPointHook(Step);
    EXPECT_EQ(FreeMemoryOnShortage(100), 0);
    EXPECT_TRUE(steps.empty()) << "nothing before the engine's globals are set";
    InitEngineGlobals();
    if (gResources.dataMarker == 0) InitResourceManager();
    gUtil.ReserveReleaseAllowed = 1;
    TbxClearPresentationLog();
    // A toolbox allocation that fails calls it through the grow zone.
    TbxFailAllocationsAfter(0);
    // The allocation fails at first, and Step lifts the failure at the reserve step. Whether a
    // handle comes back in the end is left open, so it is disposed only if there is one.
    Handle h = TbxNewHandle(100);
    TbxClearAllocationFailures();
    if (h) TbxDisposeHandle(h);
    // The allocation being helped stays noted while a shortage is handled;
    // a scheduler step clears it otherwise.
    EXPECT_GE(gWriteBack.pendingAllocation, 100);
    gScheduler.memoryShortage = 1;
    ScheduleProcesses(0);
    EXPECT_GE(gWriteBack.pendingAllocation, 100);
    gScheduler.memoryShortage = 0;
    ScheduleProcesses(0);
    EXPECT_EQ(gWriteBack.pendingAllocation, 0);
    std::vector<std::string> expected = {"shortage: pictures",      "shortage: resources", "shortage: hot links",
                                         "shortage: compiled code", "shortage: event method", "shortage: web",
                                         "shortage: plug-ins",      "shortage: debugger",  "shortage: reserve"};
    // This has to stop the test, because std::equal would otherwise read past the end of a shorter
    // list. Steps after the expected nine are allowed.
    ASSERT_GE(steps.size(), expected.size()) << ::testing::PrintToString(steps);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), steps.begin())) << ::testing::PrintToString(steps);
    const auto& log = TbxPresentationLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "GetNewDialog 900"), log.end()) << "the memory-full notice";
    EXPECT_NE(std::find(log.begin(), log.end(), "DisposeDialog 900"), log.end());
    EXPECT_TRUE(gWriteBack.reserveUsed);
    // Only this test sets up the engine's globals, and the fixture's TearDown does not release
    // them, so it is done here.
    gUtil.ReserveReleaseAllowed = 0;
    ReleaseEngineMenus();
    DisposeNamedFlagRegistry();
    RemoveToolboxPatch();
    ReleaseEngineGlobals();
    // The text tables took the toolbox's international record.
    TbxResetInternationalSettings();
}

} // namespace
