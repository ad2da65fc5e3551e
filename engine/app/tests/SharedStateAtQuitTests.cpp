// What the database's processes shared, given back when the database closes:
// everything when another database is opened next, only what must go when
// the program ends.
#include "engine/services/InternationalTables.h"
#include "engine/services/EngineQuit.h"

#include "engine/services/EngineSettings.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/NamedSets.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Variables.h"
#include "engine/db/Users.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct QuitName {
    uint8_t s[256];
    explicit QuitName(const std::string& text) {
        s[0] = uint8_t(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
    operator const uint8_t*() const { return s; }
};

// One table of 100 records and one process with its contexts.
class QuitSharedState : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitCacheArea(1 << 20));
        LoadInternationalTables();
        SetTestTables({{"Items", {{"Name", kFieldAlpha, 0, 0}}}});
        SetTestTableRecords(1, 100, 17000000);
        MakeTestProcessesWithContexts(1);
        // The engine runs with both memory reserves.
        AllocateErrorDialogReserve();
        AllocateShortageReserve();
        LastError = 0;
    }
    void TearDown() override {
        FreeProcessNamedSelections();
        ResetNamedSets();
        ResetErrorReporting();
        if (gScheduler.memoryReserve) TbxDisposeHandle(gScheduler.memoryReserve);
        gScheduler.memoryReserve = 0;
        ClearUserGroupTables();
        ClearTestProcessesWithContexts();
        ClearTestRecordCache();
        TableDescriptor* d = GetTableDescriptor(1);
        if (d && d->freedAreas) CacheRelease(d->freedAreas);
        if (d) DisposeHandleList(&d->triggerCode, &d->triggerLineCount);
        SetTestTables({});
        FreeCacheArea();
        LastError = 0;
    }

    // Interprocess named state, and the table's cached record, address
    // page, page list, freed areas and trigger code.
    void Share() {
        ResizeSelection(1, 3);
        CreateNamedSelection(kSelection, 1);
        ASSERT_NE(FindNamedSelection(kSelection, nullptr), 0u);
        // The named selection took the selection's list and made its own
        // record; the process's fresh empty list is the process's.
        handles = TbxLiveHandleCount() - 1;
        std::memcpy(&shared[0], TbxDeref(FindNamedSelection(kSelection, nullptr)) + 100, 4);
        ASSERT_EQ(CreateEmptySet(kSet, 1), noErr);
        SetTestRecordAddress(1, 7, 4096, 40);
        Handle image = CacheAllocate(32, 3);
        std::memset(TbxDeref(image), 0, 32);
        ASSERT_TRUE(StoreRecordInCache(7, 1, image));
        shared[1] = image;
        TableDescriptor* d = GetTableDescriptor(1);
        d->freedAreas = CacheAllocate(512, 12);
        d->freedCount = 1;
        shared[2] = d->freedAreas;
        shared[3] = d->pageList;
        shared[4] = d->loadedPages;
        std::memcpy(&shared[5], TbxDeref(d->loadedPages), 4);
        d->triggerCode = TbxNewHandle(8);
        Handle lines[2] = {TbxNewHandle(20), TbxNewHandle(30)};
        std::memcpy(TbxDeref(d->triggerCode), lines, 8);
        d->triggerLineCount = 2;
    }

    const QuitName kSet{std::string(1, char(215)) + "Shared"};
    const QuitName kSelection{std::string(1, char(215)) + "Chosen"};
    int32_t handles = 0;
    // Cache blocks shared by the processes: the named selection's list, the
    // cached record, the freed areas, the page list, the loaded pages and
    // the address page.
    Handle shared[6] = {};
};

TEST_F(QuitSharedState, ClosingForAnotherDatabaseGivesBackEverythingOnce) {
    Share();
    ReleaseSharedStateAtQuit(false);
    EXPECT_EQ(FindNamedSet(kSet), 0u);
    EXPECT_EQ(FindNamedSelection(kSelection, nullptr), 0u);
    TableDescriptor* d = GetTableDescriptor(1);
    EXPECT_EQ(d->recordCacheRoot, 0u);
    EXPECT_EQ(d->loadedPages, 0u);
    EXPECT_EQ(d->pageList, 0u);
    EXPECT_EQ(d->freedAreas, 0u);
    EXPECT_EQ(d->freedCount, 0);
    EXPECT_EQ(d->triggerCode, 0u);
    EXPECT_EQ(PeekCachedRecord(7, 1), 0u);
    // No handle and no shared cache block outlives the close.
    EXPECT_EQ(TbxLiveHandleCount(), handles);
    for (Handle block : shared) EXPECT_EQ(CacheBlockSize(block), 0) << block;
    // A second close finds nothing to free (a double free would end the test).
    ReleaseSharedStateAtQuit(false);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

TEST_F(QuitSharedState, AtTheProgramsEndTheCachedStateIsLeftToTheExit) {
    Share();
    ReleaseSharedStateAtQuit(true);
    EXPECT_NE(FindNamedSet(kSet), 0u);
    EXPECT_NE(FindNamedSelection(kSelection, nullptr), 0u);
    EXPECT_NE(GetTableDescriptor(1)->recordCacheRoot, 0u);
    EXPECT_NE(GetTableDescriptor(1)->triggerCode, 0u);
    for (Handle block : shared) EXPECT_GT(CacheBlockSize(block), 0) << block;
}

// The reserves a memory failure spent are made again for the next database
// (and only then), and the users and groups of the closed one go.
TEST_F(QuitSharedState, ClosingForAnotherDatabaseRemakesSpentReservesAndDropsTheUsers) {
    for (bool programEnds : {false, true}) {
        SCOPED_TRACE(programEnds);
        if (gErrors.MemoryReserve) TbxDisposeHandle(gErrors.MemoryReserve);
        gErrors.MemoryReserve = 0;
        if (gScheduler.memoryReserve) TbxDisposeHandle(gScheduler.memoryReserve);
        gScheduler.memoryReserve = 0;
        UseTestPasswordSystem(true, 0, 2);
        GetUserGroupTables().groups.push_back(TbxNewHandleClear(36));
        ReleaseSharedStateAtQuit(programEnds);
        if (programEnds) {
            EXPECT_EQ(gErrors.MemoryReserve, 0u);
            EXPECT_EQ(gScheduler.memoryReserve, 0u);
            EXPECT_EQ(GetUserGroupTables().users.size(), 2u);
        } else {
            ASSERT_NE(gErrors.MemoryReserve, 0u);
            ASSERT_NE(gScheduler.memoryReserve, 0u);
            EXPECT_EQ(TbxGetHandleSize(gErrors.MemoryReserve), kErrorDialogReserveSize);
            EXPECT_EQ(TbxGetHandleSize(gScheduler.memoryReserve), kShortageReserveSize);
            EXPECT_TRUE(GetUserGroupTables().users.empty());
            EXPECT_TRUE(GetUserGroupTables().groups.empty());
        }
        UseTestPasswordSystem(false);
    }
}

} // namespace
