#include "engine/services/Progress.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/Indexes.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Sorting.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/Values.h"
#include "engine/db/Users.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Things (code long, name alpha 20, score real), none indexed at first.
class IndexBuildingTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        SetTestTables({{"Things", {{"code", kFieldLong, 0, 0}, {"name", kFieldAlpha, 0, 0}, {"score", kFieldReal, 0, 0}}}});
        LayOutTestDefinition(Definition());
        int16_t length = 20;
        std::memcpy(FieldDescriptorOf(Definition(), 2) + kFieldCreationValue, &length, 2);
        SetTestTableRecords(1, 0, kNoDeletedRecord);
        BuildLockMaps(0);
        UseTestTableContexts();
        ResetIndexBuilding();
        LastError = 0;
    }
    void TearDown() override {
        InterruptedFlag = 0;
        GetUserGroupTables().designer = 0;
        FreeTableOrderList(1);
        FreeTestTableContexts();
        ResetRecordLocks();
        ClearTestRecordCache();
        SetTestTables({});
        IndexTest::TearDown();
    }
    Handle Definition() { return GetTableDefinition(1); }
    void NewRecords(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            LoadCurrentRecord(-3, 1, 0, 0);
            Handle buffer = GetTableContext(1)->recordBuffer;
            TypedValue v = LongValue((i * 7919) % (n / 3 + 1));
            SetFieldValue(Definition(), buffer, 1, &v);
            v = AlphaValue("n" + std::to_string((i * 31) % 97));
            SetFieldValue(Definition(), buffer, 2, &v);
            v = RealValue(double((i * 13) % 101) / 4);
            SetFieldValue(Definition(), buffer, 3, &v);
            SaveNewRecord(1, 0);
            ASSERT_EQ(LastError, 0);
        }
        UnloadCurrentRecord(1);
    }
    IndexJobKey KeyOf(int16_t field) {
        IndexJobKey key;
        EXPECT_TRUE(MakeIndexJobKey(Definition(), field, &key));
        return key;
    }
    int16_t Create(int16_t field) {
        return CreateIndexDescriptor(uint8_t(FieldDescriptorOf(Definition(), field)[kFieldType]), KeyOf(field));
    }
    std::vector<IndexKey> Keys(int16_t index) {
        EXPECT_TRUE(LockIndex(index));
        std::vector<IndexKey> keys = CheckedIndexKeys(index);
        UnlockIndex();
        return keys;
    }
    void MarkPending(int16_t field) {
        uint8_t* d = FieldDescriptorOf(Definition(), field);
        uint16_t flags = uint16_t(kFieldIndexed | kFieldRebuildIndex);
        std::memcpy(d + kFieldFlags, &flags, 2);
        int16_t none = -1;
        std::memcpy(d + kFieldIndexNumber, &none, 2);
    }
    int16_t IndexOfField(int16_t field) { return LoadAt<int16_t>(FieldDescriptorOf(Definition(), field) + kFieldIndexNumber); }
    uint16_t FlagsOf(int16_t field) { return FieldFlagsOf(Definition(), field); }
};

TEST_F(IndexBuildingTest, KeysPerPageFollowTheFillPercentage) {
    struct Case {
        int16_t maxKeys, fill, k;
    } cases[] = {{128, 50, 96}, {254, 50, 190}, {128, 0, 64}, {128, 100, 127}, {256, 100, 255}};
    for (const Case& c : cases) EXPECT_EQ(KeysPerBuiltPage(c.maxKeys, c.fill), c.k) << c.maxKeys << " " << c.fill;
}

// The bottom-up build fills pages to k keys and needs no split: its tree is
// whole, holds exactly the keys the scan build enters, and takes the fewest
// pages, none of them freed.
TEST_F(IndexBuildingTest, BottomUpBuildHoldsTheScanBuildsKeysInFewestPages) {
    const int32_t n = 1500;
    NewRecords(n);
    for (int16_t field : {1, 2, 3}) {
        SCOPED_TRACE(field);
        int16_t bottomUp = Create(field);
        ASSERT_GE(bottomUp, 1);
        ASSERT_TRUE(BuildIndexWithProgress(KeyOf(field), bottomUp, 50));
        EXPECT_EQ(IndexErrorFlag, 0);
        int16_t scanned = Create(field);
        BuildIndexByScan(KeyOf(field), scanned);
        EXPECT_EQ(IndexErrorFlag, 0);
        std::vector<IndexKey> a = Keys(bottomUp), b = Keys(scanned);
        ASSERT_EQ(a.size(), size_t(n));
        ASSERT_EQ(b.size(), size_t(n));
        uint8_t type = GetIndexDescriptor(bottomUp)->keyType;
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].record, b[i].record) << i;
            TypedValue v;
            IndexKeyToValue(type, &a[i], &v);
            ASSERT_EQ(CompareValueWithIndexKey(&v, &b[i], -1, 1), 0) << i;
        }
        const IndexDescriptor* d = GetIndexDescriptor(bottomUp);
        int32_t k = KeysPerBuiltPage(int16_t(2 * d->halfMaxKeys), 50);
        int32_t leaves = (n + 1 + k) / (k + 1);
        EXPECT_EQ(d->firstFree, -1);
        EXPECT_EQ(d->pageCount, leaves + 1) << "the leaves and one root";
        EXPECT_EQ(gIndex.buildIndex, 0);
        EXPECT_EQ(gIndexBuild.key.kind, 8);
    }
    std::vector<std::string>& calls = RecordedProgressCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "close");
}

// The job list drives the builds: pending fields become indexed, the pending
// mark goes, and a table without records or a subtable field falls back to
// the scan.
TEST_F(IndexBuildingTest, CreateJobsIndexPendingFields) {
    NewRecords(40);
    MarkPending(1);
    MarkPending(3);
    QueueIndexJobsRecursive(Definition(), nullptr);
    ASSERT_EQ(IndexJobs().size(), 2u);
    RunIndexJobs();
    EXPECT_TRUE(IndexJobs().empty());
    for (int16_t field : {1, 3}) {
        EXPECT_EQ(FlagsOf(field) & (kFieldIndexed | kFieldRebuildIndex), kFieldIndexed) << field;
        int16_t index = GetFieldIndexNumber(Definition(), field);
        ASSERT_GE(index, 1);
        EXPECT_EQ(Keys(index).size(), 40u);
    }
    // A second create job for the same field replaces the index it had.
    int16_t before = IndexOfField(1);
    QueueTableIndexJobs(Definition(), 1, 0, 50, 0);
    RunIndexJobs();
    EXPECT_GE(GetFieldIndexNumber(Definition(), 1), 1);
    EXPECT_EQ(Keys(GetFieldIndexNumber(Definition(), 1)).size(), 40u);
    EXPECT_EQ(GetFieldIndexNumber(Definition(), 1), before) << "the freed slot is reused";
}

// An index the user agreed to repair (or one an interrupted operation
// names) is dropped by its field at once and built again by the jobs; the
// dialogs name it by table and field.
TEST_F(IndexBuildingTest, AnIndexMarkedForRebuildingIsDiscardedAndBuiltAgain) {
    NewRecords(40);
    MarkPending(2);
    QueueIndexJobsRecursive(Definition(), nullptr);
    RunIndexJobs();
    int16_t index = GetFieldIndexNumber(Definition(), 2);
    ASSERT_GE(index, 1);
    uint8_t name[256];
    GetIndexDisplayName(index, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "[Things]name");
    GetIndexDisplayName(int16_t(IndexDescriptorCount() + 1), name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), std::to_string(IndexDescriptorCount() + 1));

    MarkIndexForRebuilding(index);
    EXPECT_EQ(IndexOfField(2), -1) << "no query uses it meanwhile";
    EXPECT_TRUE(FlagsOf(2) & kFieldRebuildIndex);
    ASSERT_EQ(IndexJobs().size(), 2u);
    EXPECT_EQ(IndexJobs()[0].status, kDiscardJobWaiting);
    EXPECT_EQ(IndexJobs()[1].status, kCreateJobWaiting);
    MarkIndexForRebuilding(index);
    EXPECT_EQ(IndexJobs().size(), 2u) << "marked twice, queued once";
    RunIndexJobs();
    EXPECT_TRUE(IndexJobs().empty());
    EXPECT_EQ(FlagsOf(2) & (kFieldIndexed | kFieldRebuildIndex), kFieldIndexed);
    int16_t rebuilt = GetFieldIndexNumber(Definition(), 2);
    ASSERT_GE(rebuilt, 1);
    EXPECT_EQ(Keys(rebuilt).size(), 40u);
}

// "bStopAll" ends the build and drops the remaining jobs, leaving their
// fields without index; "bStop" stops one build and the next job runs.
TEST_F(IndexBuildingTest, StopDialogStopsOneBuildOrAll) {
    NewRecords(20);
    for (const char* answer : {"bStopAll", "bStop"}) {
        SCOPED_TRACE(answer);
        ScriptedResponder responder;
        responder.answers = {answer};
        MarkPending(1);
        MarkPending(2);
        QueueTableIndexJobs(Definition(), 1, 0, 50, 0);
        QueueTableIndexJobs(Definition(), 2, 0, 50, 0);
        InterruptedFlag = 1;
        GetUserGroupTables().designer = 1;
        RunIndexJobs();
        ASSERT_EQ(responder.shown.size(), 1u);
        EXPECT_EQ(responder.shown[0].name, "StopIndexing");
        EXPECT_TRUE(IndexJobs().empty());
        EXPECT_EQ(IndexOfField(1), -1);
        EXPECT_EQ(FlagsOf(1) & (kFieldIndexed | kFieldRebuildIndex), 0);
        if (std::string(answer) == "bStopAll") {
            EXPECT_EQ(IndexOfField(2), -1);
            EXPECT_EQ(FlagsOf(2) & (kFieldIndexed | kFieldRebuildIndex), 0);
        } else {
            EXPECT_EQ(FlagsOf(2) & (kFieldIndexed | kFieldRebuildIndex), kFieldIndexed);
            ASSERT_GE(IndexOfField(2), 1);
            EXPECT_EQ(Keys(IndexOfField(2)).size(), 20u);
        }
        EXPECT_EQ(gIndexBuild.stop, 0);
        EXPECT_EQ(gIndexBuild.stopAll, 0);
    }
}

// A discard frees every page, address page and the page list (a new build
// of the same size takes no new room in the file) and makes the slot free;
// a discard job for a free slot does nothing.
TEST_F(IndexBuildingTest, DiscardFreesTheIndexAndItsSlot) {
    NewRecords(600);
    int16_t index = Create(1);
    ASSERT_TRUE(BuildIndexWithProgress(KeyOf(1), index, 50));
    int32_t end = SegmentEntry(1)->allocatedEnd;
    DiscardIndex(index);
    const IndexDescriptor* d = GetIndexDescriptor(index);
    EXPECT_EQ(d->keyType, kFreeIndexSlot);
    Handle pageList = d->pageList, addressPages = d->addressPages;
    EXPECT_EQ(pageList, 0u);
    EXPECT_EQ(addressPages, 0u);
    EXPECT_TRUE(d->flags & kIndexDescriptorChanged);
    EXPECT_EQ(Create(1), index) << "the free slot is reused";
    ASSERT_TRUE(BuildIndexWithProgress(KeyOf(1), index, 50));
    EXPECT_EQ(SegmentEntry(1)->allocatedEnd, end);
    DiscardIndex(index);
    IndexJobEntry job;
    job.index = index;
    job.key = KeyOf(1);
    job.status = kDiscardJobWaiting;
    IndexJobs().push_back(job);
    RunIndexJobs();
    EXPECT_EQ(GetIndexDescriptor(index)->keyType, kFreeIndexSlot);
    EXPECT_EQ(GetIndexDescriptor(index)->claim, 0);
    DiscardIndex(0);
    DiscardIndex(int16_t(IndexDescriptorCount() + 1));
}

// The descriptor table gets a stored area with its first entry and moves
// when its size in 512-byte units changes.
TEST_F(IndexBuildingTest, DescriptorTableGrowsAndMoves) {
    ASSERT_EQ(IndexDescriptorCount(), 0);
    std::vector<DataAddress> areas;
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(Create(1), i + 1);
        areas.push_back(DataAddress(TableDirectoryHead()->indexTableAddress));
    }
    EXPECT_GT(areas[0], 0);
    for (int i = 1; i < 11; ++i) EXPECT_EQ(areas[size_t(i)], areas[0]) << i; // 11 x 44 bytes fit 512
    EXPECT_NE(areas[11], areas[0]);
    EXPECT_EQ(TableDirectoryHead()->indexCount, 12);
    const IndexDescriptor* d = GetIndexDescriptor(12);
    EXPECT_EQ(d->root, -1);
    EXPECT_EQ(d->firstFree, -1);
    EXPECT_EQ(d->field, 1);
    EXPECT_EQ(d->table, 1);
    EXPECT_EQ(d->halfMaxKeys, MaxKeysPerPage(kFieldLong, 0) / 2);
    EXPECT_TRUE(d->flags & kIndexDescriptorWrite);
}

// While a scan build runs, keys of records past its position are left to
// the scan.
TEST_F(IndexBuildingTest, ChangesPastTheScanPositionAreLeftToTheScan) {
    int16_t index = Create(1);
    gIndex.buildIndex = index;
    gIndex.buildRecord = 5;
    ASSERT_TRUE(LockIndex(index));
    TypedValue v = LongValue(3);
    InsertIndexKey(&v, 4);
    InsertIndexKey(&v, 9);
    UnlockIndex();
    gIndex.buildIndex = 0;
    std::vector<IndexKey> keys = Keys(index);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].record, 4);
}

} // namespace
