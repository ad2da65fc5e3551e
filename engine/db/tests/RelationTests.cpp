#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/IndexScans.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/SelectionArrays.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Tables whose field 1 is an indexed long id, empty, with the process's
// contexts over them.
class RelationFixture : public IndexTest {
protected:
    void StartTables(int16_t count) {
        for (int16_t t = 1; t <= count; ++t) {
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
};

// Tables 1 to 8, each with an indexed id (field 1) and a link (field 2); the
// links are automatic relations to field 1 of another table.
class RelationTest : public RelationFixture {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        std::vector<TestTable> tables;
        for (int t = 1; t <= 8; ++t) tables.push_back({"T", {{"id", kFieldLong, 0, 0x80}, {"link", kFieldLong, 0, 0}}});
        SetTestTables(tables);
        for (int16_t t = 1; t <= 8; ++t) LayOutTestDefinition(GetTableDefinition(t));
        StartTables(8);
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

// A damaged related-one record is reported while a record loads; the
// automatic many selection that follows runs its own search and must not
// wipe that report, or a query over the records never sees the damage.
TEST_F(RelationTest, AManySelectionKeepsAnErrorReportedBeforeIt) {
    // Table 2's id holds the lines of table 1's link, automatically.
    uint8_t* d = FieldDescriptorOf(GetTableDefinition(2), 1);
    int16_t one = 1, link = 2;
    std::memcpy(d + kFieldRelatedTable, &one, 2);
    std::memcpy(d + kFieldRelatedField, &link, 2);
    uint16_t flags = 0;
    std::memcpy(&flags, d + kFieldFlags, 2);
    flags |= kFieldAutomaticMany;
    std::memcpy(d + kFieldFlags, &flags, 2);
    Save(2, 7, 0);
    Save(1, 1, 7);
    ASSERT_EQ(LastError, 0);
    LoadCurrentRecord(0, 1, 0, 0);
    for (int16_t earlier : {int16_t(0), int16_t(-10502)}) {
        LastError = earlier;
        RelationWalk walk = NewRelationWalk();
        SelectRelatedManyRecords(GetTableDefinition(2), 2, 1, 2, &walk);
        EXPECT_EQ(GetTableContext(2)->count, 1) << earlier;
        EXPECT_EQ(LastError, earlier);
    }
    UnloadCurrentRecord(1);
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

namespace {

// Orders (id, part, lines) and Parts (id, name, kinds); the subtable lines
// has a field part, the subtable kinds a field code.
class SubtableRelationSaveTest : public RelationFixture {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        SetTestTables({{"Orders", {{"id", kFieldLong, 0, 0x80}, {"part", kFieldLong, 0, 0}, {"lines", kFieldSubtableType, 0, 0}}},
                       {"Parts", {{"id", kFieldLong, 0, 0x80}, {"name", kFieldAlpha, 0, 0}, {"kinds", kFieldSubtableType, 0, 0}}}});
        lines = NewTestDefinition({{"part", kFieldLong, 0, 0}});
        kinds = NewTestDefinition({{"code", kFieldLong, 0, 0}});
        LinkTestSubtable(GetTableDefinition(1), 3, lines);
        LinkTestSubtable(GetTableDefinition(2), 3, kinds);
        for (Handle d : {GetTableDefinition(1), GetTableDefinition(2), lines, kinds}) LayOutTestDefinition(d);
        StartTables(2);
    }
    // An automatic relation to field 1 of Parts (or of the subtable kinds,
    // reached through Parts' field 3, with a path).
    static void RelateToParts(Handle definition, int16_t field, bool intoKinds) {
        uint8_t* d = FieldDescriptorOf(definition, field);
        int16_t parts = 2, one = 1, depth = intoKinds ? 1 : 0, step = intoKinds ? 3 : 0;
        std::memcpy(d + kFieldRelatedTable, &parts, 2);
        std::memcpy(d + kFieldRelatedField, &one, 2);
        std::memcpy(d + kFieldInvisibleSubtable, &depth, 2);
        std::memcpy(d + kFieldInvisibleSubtable + 2, &step, 2);
        d[kFieldFlags] |= uint8_t(kFieldAutomaticRelation);
    }
    static void Put(Handle definition, Handle buffer, int16_t field, int32_t x) {
        TypedValue v = LongValue(kFieldLong, x);
        SetFieldValue(definition, buffer, field, &v);
    }
    Handle lines = 0, kinds = 0;
};

// Saving a record follows its own plain relations only: a relation whose
// related field lies in a subtable of the other table never made a record
// of that table current (it picks a subrecord of the record already
// current), and a relation held by a field of the record's subtable belongs
// to the subrecord, which is saved inside the record. Only the plain
// relation saves the new part the user filled in.
// A transfer that keeps the current records takes each one out with its
// current subrecords and puts both back: the records read meanwhile neither
// see nor reset them.
TEST_F(SubtableRelationSaveTest, AKeptCurrentRecordKeepsItsCurrentSubrecord) {
    Handle orders = GetTableDefinition(1);
    for (int32_t id : {1, 2}) {
        LoadCurrentRecord(-3, 1, 0, 0);
        Handle order = GetTableContext(1)->recordBuffer;
        Put(orders, order, 1, id);
        Handle line = 0;
        NewRecordBuffer(lines, &line, 0);
        Put(lines, line, 1, 10 * id);
        TypedValue chain = ChainValue(line);
        SetFieldValue(orders, order, 3, &chain);
        SetSubrecordsOfField(orders, order, 3, line);
        SaveCurrentRecord(1, 0);
        ASSERT_EQ(LastError, 0);
    }
    LoadCurrentRecord(0, 1, 0, 0);
    Handle buffer = GetTableContext(1)->recordBuffer;
    TypedValue chain{};
    GetFieldValue(orders, buffer, 3, &chain);
    Handle line;
    std::memcpy(&line, chain.payload, 4);
    ASSERT_NE(line, 0u);
    Handle list = FindTableListRecord(orders);
    ASSERT_NE(list, 0u);
    const int32_t at = kListRecordHeaderSize + kListRecordEntrySize * 2 + kListEntrySubrecord;
    std::memcpy(TbxDeref(list) + at, &line, 4);
    ResizeSelection(1, 2);
    SetSelectedRecordNumber(0, 1, 0);
    SetSelectedRecordNumber(1, 1, 1);
    GetTableContext(1)->fastAccess = 0; // every record is loaded in turn
    TypedValue ids{};
    ids.type = 5;
    {
        FieldArrayList transfer;
        transfer.keepCurrentRecords = 1;
        AddFieldArrayPairForTable(&transfer, &ids, 1, 1);
        Handle detached;
        std::memcpy(&detached, TbxDeref(list) + at, 4);
        EXPECT_EQ(detached, 0u) << "the link leaves with the record";
        SelectionToArrays(&transfer, 0, 1, 1);
        TypedValue read;
        ASSERT_TRUE(GetFieldArrayListArrayRef(&transfer, 0, &read));
        EXPECT_EQ(ArraySize(&read), 2);
        DisposeValue(&transfer.items[0].array);
    }
    EXPECT_EQ(GetTableContext(1)->recordBuffer, buffer);
    EXPECT_EQ(GetTableContext(1)->recordNumber, 0);
    Handle current;
    std::memcpy(&current, TbxDeref(list) + at, 4);
    EXPECT_EQ(current, line);
}

struct SubtableRelationCase {
    const char* what;
    bool plain, intoKinds, fromLines;
    int32_t partsSaved;
};

class SubtableRelationSave : public SubtableRelationSaveTest,
                             public ::testing::WithParamInterface<SubtableRelationCase> {};

TEST_P(SubtableRelationSave, OnlyPlainRelationsSaveTheRelatedRecord) {
    const SubtableRelationCase& c = GetParam();
    if (c.plain) RelateToParts(GetTableDefinition(1), 2, c.intoKinds);
    if (c.fromLines) RelateToParts(lines, 1, false);
    // A new part, filled in and not saved yet.
    LoadCurrentRecord(-3, 2, 0, 0);
    Put(GetTableDefinition(2), GetTableContext(2)->recordBuffer, 1, 7);
    // A new order with one line for part 7.
    LoadCurrentRecord(-3, 1, 0, 0);
    Handle order = GetTableContext(1)->recordBuffer;
    Put(GetTableDefinition(1), order, 1, 1);
    Put(GetTableDefinition(1), order, 2, 7);
    Handle line = 0;
    NewRecordBuffer(lines, &line, 0);
    ASSERT_NE(line, 0u);
    Put(lines, line, 1, 7);
    TypedValue chain = ChainValue(line);
    SetFieldValue(GetTableDefinition(1), order, 3, &chain);
    SetSubrecordsOfField(GetTableDefinition(1), order, 3, line);

    SaveCurrentRecord(1, 0);
    EXPECT_EQ(LastError, 0);
    EXPECT_EQ(TableRecordCount(1), 1);
    EXPECT_EQ(TableRecordCount(2), c.partsSaved);
    EXPECT_EQ(GetTableContext(2)->recordNumber, c.partsSaved ? 0 : -3);

    // The order reads back with its line.
    Handle stored = 0;
    ASSERT_EQ(LoadRecordBuffer(GetTableDefinition(1), &stored, 0, 1, 0, 0), noErr);
    TypedValue v{};
    GetFieldValue(GetTableDefinition(1), stored, 3, &v);
    Handle first;
    std::memcpy(&first, v.payload, 4);
    ASSERT_NE(first, 0u);
    TypedValue part{};
    GetFieldValue(lines, first, 1, &part);
    int32_t number;
    std::memcpy(&number, part.payload, 4);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(reinterpret_cast<RecordBuffer*>(TbxDeref(first))->nextSubrecord, 0u);
    FreeRecordBuffer(GetTableDefinition(1), stored);
}

INSTANTIATE_TEST_SUITE_P(Relations, SubtableRelationSave,
                         ::testing::Values(SubtableRelationCase{"plain", true, false, false, 1},
                                           SubtableRelationCase{"intoSubtableOfParts", true, true, false, 0},
                                           SubtableRelationCase{"fromFieldOfLines", false, false, true, 0}),
                         [](const ::testing::TestParamInfo<SubtableRelationCase>& info) { return info.param.what; });

} // namespace

namespace {

// Along a chain of relations whose fields have no index, the records of the
// starting selection are loaded with the path's relations and the target's
// records they reach become its selection.
TEST_F(RelationTest, AChainWithoutIndexesIsFollowedRecordByRecord) {
    Relate(1, 2, 2);
    Relate(2, 2, 3);
    for (int32_t id : {5, 6, 7}) Save(3, id, 0);
    Save(2, 1, 6);
    Save(2, 2, 7);
    Save(1, 1, 1);
    Save(1, 2, 2);
    Save(1, 3, 1);
    ASSERT_EQ(LastError, 0);
    auto selection = [](int16_t table) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < GetTableContext(table)->count; ++i) out.push_back(GetSelectedRecordNumber(i, table));
        return out;
    };
    const struct {
        std::vector<int32_t> start, target;
    } cases[] = {{{0, 2}, {1}}, {{0, 1, 2}, {1, 2}}, {{}, {}}};
    for (const auto& c : cases) {
        ResizeSelection(1, int32_t(c.start.size()));
        for (size_t i = 0; i < c.start.size(); ++i) SetSelectedRecordNumber(int32_t(i), 1, c.start[i]);
        EXPECT_TRUE(SelectRelatedRecordsAlongPath(1, 3));
        EXPECT_EQ(selection(3), c.target);
    }
}

} // namespace
