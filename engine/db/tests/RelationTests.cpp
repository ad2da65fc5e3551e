#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/Placeholders.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/lang/Errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Tables 1 to 8, each with an indexed id (field 1) and a link (field 2); the
// links are automatic relations to field 1 of another table.
class RelationTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        std::vector<TestTable> tables;
        for (int t = 1; t <= 8; ++t) tables.push_back({"T", {{"id", kFieldLong, 0, 0x80}, {"link", kFieldLong, 0, 0}}});
        SetTestTables(tables);
        for (int16_t t = 1; t <= 8; ++t) {
            LayOutTestDefinition(GetTableDefinition(t));
            int16_t index = AddIndex(kFieldLong);
            std::memcpy(FieldDescriptorOf(GetTableDefinition(t), 1) + kFieldIndexNumber, &index, 2);
            SetTestTableRecords(t, 0, kNoDeletedRecord);
        }
        BuildLockMaps(0);
        UseTestTableContexts();
        LastError = 0;
    }
    void TearDown() override {
        FreeTestTableContexts();
        ResetRecordLocks();
        ClearTestRecordCache();
        SetTestTables({});
        IndexTest::TearDown();
    }
    static void Relate(int16_t table, int16_t field, int16_t to) {
        uint8_t* d = FieldDescriptorOf(GetTableDefinition(table), field);
        int16_t one = 1;
        std::memcpy(d + kFieldRelatedTable, &to, 2);
        std::memcpy(d + kFieldRelatedField, &one, 2);
        d[kFieldFlags] |= uint8_t(kFieldAutomaticRelation);
    }
    static void Save(int16_t table, int32_t id, int32_t link) {
        LoadCurrentRecord(-3, table, 0, 0);
        TypedValue a = LongValue(kFieldLong, id), b = LongValue(kFieldLong, link);
        SetFieldValue(GetTableDefinition(table), GetTableContext(table)->recordBuffer, 1, &a);
        SetFieldValue(GetTableDefinition(table), GetTableContext(table)->recordBuffer, 2, &b);
        SaveNewRecord(table, 0);
        UnloadCurrentRecord(table);
    }
};

TEST_F(RelationTest, TheOneRelationWalkStopsAfterSixLevels) {
    for (int16_t t = 1; t <= 8; ++t) {
        if (t < 8) Relate(t, 2, int16_t(t + 1));
        Save(t, 1, 1);
    }
    ASSERT_EQ(LastError, 0);
    LoadCurrentRecord(0, 1, 1, 0);
    for (int16_t t = 2; t <= 7; ++t) EXPECT_TRUE(GetTableContext(t)->loaded) << "table " << t;
    EXPECT_FALSE(GetTableContext(8)->loaded) << "a seventh level is not followed";
}

TEST_F(RelationTest, ATableReachedTwiceIsLoadedOnce) {
    // Table 1 relates to table 2 by its link and to table 3 by its id; table
    // 2 relates to table 3 too.
    Relate(1, 2, 2);
    Relate(2, 2, 3);
    for (int16_t t = 1; t <= 3; ++t) Save(t, 1, 1);
    uint8_t* d = FieldDescriptorOf(GetTableDefinition(1), 1);
    int16_t three = 3, one = 1;
    std::memcpy(d + kFieldRelatedTable, &three, 2);
    std::memcpy(d + kFieldRelatedField, &one, 2);
    d[kFieldFlags] |= uint8_t(kFieldAutomaticRelation);
    int32_t before = GetTableContext(3)->currentRecordChangeCount;
    LoadCurrentRecord(0, 1, 1, 0);
    EXPECT_TRUE(GetTableContext(3)->loaded);
    // One load: an unload (none current, no count) and the load itself.
    EXPECT_EQ(GetTableContext(3)->currentRecordChangeCount, before + 1);
}

TEST(IndexJobsTest, ACreateJobQueuedTwiceWaitsOnce) {
    SetTestTables({{"T", {{"n", kFieldLong, 0, 0x80}}}});
    ResetIndexJobs();
    QueueTableIndexJobs(GetTableDefinition(1), 1, 0, 50, 1);
    QueueTableIndexJobs(GetTableDefinition(1), 1, 0, 50, 1);
    EXPECT_EQ(IndexJobs().size(), 1u);
    IndexJobs()[0].status = kDiscardJobRunning;
    QueueTableIndexJobs(GetTableDefinition(1), 1, 0, 50, 1);
    EXPECT_EQ(IndexJobs().size(), 2u) << "a running discard job lets a create job wait after it";
    ResetIndexJobs();
    SetTestTables({});
}

} // namespace
