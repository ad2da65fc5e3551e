/*
 * Runs the operations that walk an index on behalf of a selection: ordering, sorting, aggregates,
 * distinct values, related records and queries with an array. The fixture builds one table of
 * eight records with three indexes and saves the records through the ordinary path, so their keys
 * are entered as each is saved. A test then sets the selection by hand, calls one operation and
 * reads the selection or the result back. Some operations choose between the index and the records
 * by the share of the table selected, which tests steer through the table's threshold.
 */
#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/IndexScans.h"
#include "engine/db/Indexes.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// People (id long indexed, name alpha, score real indexed, boss long
// related to People's id).
class IndexScanTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        SetTestTables({{"People",
                        {{"id", kFieldLong, 0, 0x80}, {"name", kFieldAlpha, 0, 0}, {"score", kFieldReal, 0, 0x80},
                         {"boss", kFieldLong, 1, 0x80}}}});
        LayOutTestDefinition(Definition());
        // Field 4 points at field 1 as its related field, so the table is related to itself
        // through boss and id.
        int16_t related = 1;
        std::memcpy(FieldDescriptorOf(Definition(), 4) + kFieldRelatedField, &related, 2);
        // The link is set in both directions: the field's descriptor gets the index number, and
        // the index's descriptor gets its field and table. This has to be done before the records
        // are made, because saving a record is what enters its keys.
        for (int16_t f : {1, 3, 4}) {
            int16_t index = AddIndex(FieldDescriptorOf(Definition(), f)[kFieldType]);
            std::memcpy(FieldDescriptorOf(Definition(), f) + kFieldIndexNumber, &index, 2);
            GetIndexDescriptor(index)->field = f;
            GetIndexDescriptor(index)->table = 1;
        }
        SetTestTableRecords(1, 0, kNoDeletedRecord);
        BuildLockMaps(0);
        UseTestTableContexts();
        LastError = 0;
        // Records 0..7: id 10 + r, score by the table below, boss id 10 or 11.
        const double scores[] = {3, 1, 4, 1, 5, 9, 2, 6};
        for (int r = 0; r < 8; ++r) NewRecord(10 + r, scores[r], r % 2 ? 11 : 10);
        // No record stays loaded, so a test that needs a current record passes or selects one
        // itself.
        UnloadCurrentRecord(1);
    }
    // The base fixture is torn down last, after what was built on top of it has been released.
    void TearDown() override {
        FreeTableOrderList(1);
        FreeTestTableContexts();
        ResetRecordLocks();
        ClearTestRecordCache();
        SetTestTables({});
        IndexTest::TearDown();
    }
    Handle Definition() { return GetTableDefinition(1); }
    // Loading record -3 starts a new, empty record whose buffer the three values go into. Records
    // are numbered in the order they are saved, so id 10 + r belongs to record r. The name is left
    // unset.
    void NewRecord(int32_t id, double score, int32_t boss) {
        LoadCurrentRecord(-3, 1, 0, 0);
        TypedValue v = LongValue(id);
        SetFieldValue(Definition(), GetTableContext(1)->recordBuffer, 1, &v);
        v = RealValue(score);
        SetFieldValue(Definition(), GetTableContext(1)->recordBuffer, 3, &v);
        v = LongValue(boss);
        SetFieldValue(Definition(), GetTableContext(1)->recordBuffer, 4, &v);
        SaveNewRecord(1, 0);
        ASSERT_EQ(LastError, 0);
    }
    // The selection is written entry by entry, bypassing queries. Its order is kept, and it may
    // hold duplicates or numbers without a record, which some tests use.
    void Select(const std::vector<int32_t>& records) {
        ResizeSelection(1, int32_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i) SetSelectedRecordNumber(int32_t(i), 1, records[i]);
    }
    std::vector<int32_t> Selection() {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < GetTableContext(1)->count; ++i) out.push_back(GetSelectedRecordNumber(i, 1));
        return out;
    }
};

TEST_F(IndexScanTest, OrderingByAnIndexDropsRecordsWithoutAKey) {
    Select({7, 2, 5, 0, 20});
    // The table is made to look 21 records long so that 20 is within range, though it was not
    // saved and has no key. The walk by score meets 3, 4, 6 and 9, which are records 0, 2, 7 and
    // 5, and 20 is not met at all.
    SetTestTableRecords(1, 21, kNoDeletedRecord);
    OrderSelectionByIndex(Definition(), 3, 1, 1);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 2, 7, 5})) << "record 20 has no key";
    Select({7, 2, 5, 0});
    OrderSelectionByIndex(Definition(), 3, 1, 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{5, 7, 2, 0}));
}

TEST_F(IndexScanTest, TheSortUsesTheIndexAboveTheTablesThreshold) {
    // The threshold counts thousandths of a percent of the table's records: 5 of 8 is 62500, above
    // 50000, and 3 of 8 is 37500, below it.
    GetTableContext(1)->indexUseThreshold = 50000;
    // 5 of 8 records (62.5%) uses the index: a record without a key drops out.
    Select({7, 2, 5, 0, 3});
    AddOrderByEntry(1, 1, 1, 3, 0, 0);
    SetTestTableRecords(1, 8, kNoDeletedRecord);
    EXPECT_EQ(SortSelection(1, 0, 0, 0), 1);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{3, 0, 2, 7, 5}));
    // 3 of 8 (37.5%) sorts the records: equal keys would keep every record.
    Select({7, 2, 5});
    AddOrderByEntry(1, 1, 0, 3, 0, 0);
    EXPECT_EQ(SortSelection(1, 0, 0, 0), 1);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{5, 7, 2}));
}

TEST_F(IndexScanTest, AggregatesWalkTheIndexAndCountTheCurrentRecordAsPassed) {
    // Kinds 1 to 4 are sum, average, maximum and minimum. Scores 3, 1, 4 and 1 give 9, 2.25, 4 and
    // 1. For the current record the value passed replaces the indexed one: records 0 and 5 give 3
    // + 100 = 103, not 3 + 9. An empty selection gives an average of 0 without dividing by the
    // count.
    struct Case {
        int16_t kind;
        std::vector<int32_t> selection;
        int32_t current;
        double passed;
        double expected;
    };
    for (const Case& c : std::vector<Case>{
             {1, {0, 1, 2, 3}, -1, 0, 9},
             {2, {0, 1, 2, 3}, -1, 0, 2.25},
             {3, {0, 1, 2, 3}, -1, 0, 4},
             {4, {0, 1, 2, 3}, -1, 0, 1},
             {3, {5}, 5, 0.5, 0.5}, // the only record is the current one: the value passed
             {2, {}, -1, 0, 0},
             {1, {0, 5}, 5, 100, 103},
         }) {
        Select(c.selection);
        EXPECT_DOUBLE_EQ(AggregateFieldByIndex(c.kind, 1, 3, c.current, c.passed), c.expected)
            << "kind " << c.kind << " over " << c.selection.size();
    }
}

TEST_F(IndexScanTest, DistinctValuesComeSortedThroughTheIndexOrTheRecords) {
    // Five of eight records is 62500, so threshold 0 takes the index and 100000 takes the records.
    // Both ways must give the same list, with the score 1 of records 1 and 3 appearing once.
    for (int32_t threshold : {0, 100000}) {
        GetTableContext(1)->indexUseThreshold = threshold;
        TypedValue array;
        std::memset(&array, 0, sizeof array);
        array.type = kUndefinedValue;
        Select({0, 1, 2, 3, 5});
        uint8_t changed = 0;
        EXPECT_EQ(CollectDistinctValues(&array, 1, GetFieldIndexNumber(Definition(), 3), kFieldReal, 1, &changed), 0);
        EXPECT_EQ(array.type, kRealArray);
        std::vector<double> values;
        for (int32_t i = 1; i <= ArraySize(&array); ++i) values.push_back(GetNumberElementAsReal(&array, i));
        EXPECT_EQ(values, (std::vector<double>{1, 3, 4, 9})) << "threshold " << threshold;
        Select({});
        // A negative index argument is minus a field number, so -1 means field 1. The array still
        // holds reals from the call above and has to become an empty long array.
        EXPECT_EQ(CollectDistinctValues(&array, 1, -1, kFieldLong, 1, &changed), 0);
        EXPECT_EQ(array.type, kLongArray) << "an empty selection: an empty array of the field's kind";
        EXPECT_EQ(ArraySize(&array), 0);
        DisposeValue(&array);
    }
    TypedValue notArray = LongValue(3);
    uint8_t changed = 0;
    // A plain long is neither an array nor undefined, so it is refused with error 61.
    EXPECT_EQ(CollectDistinctValues(&notArray, 1, -1, kFieldLong, 1, &changed), 61);
}

// By the records, each value is added once, into a long array made anew or
// into an integer array handed in holding other values (emptied first).
TEST_F(IndexScanTest, DistinctValuesByTheRecordsAddEachValueOnce) {
    GetTableContext(1)->indexUseThreshold = 100000;
    // Records 1 and 3 are selected twice, and boss has just two values among all the records, so
    // duplicates come both from the selection and from the data.
    Select({0, 1, 2, 3, 4, 5, 6, 7, 1, 3});
    struct Case {
        bool integerArray;
        int16_t field;
        std::vector<int32_t> expected;
    } cases[] = {
        {false, 4, {10, 11}},
        {false, 1, {10, 11, 12, 13, 14, 15, 16, 17}},
        {true, 4, {10, 11}},
    };
    for (const Case& c : cases) {
        TypedValue array;
        std::memset(&array, 0, sizeof array);
        array.type = kUndefinedValue;
        if (c.integerArray) {
            NewIntegerArray(&array);
            // The old values would show if the array were not emptied: 99 is no boss, and 11 would
            // appear more than once.
            for (int16_t v : {11, 99, 11}) AppendIntegerElement(&array, v);
        }
        uint8_t changed = 0;
        EXPECT_EQ(CollectDistinctValues(&array, 1, int16_t(-c.field), kFieldLong, 0, &changed), 0);
        std::vector<int32_t> values;
        for (int32_t i = 1; i <= ArraySize(&array); ++i) values.push_back(GetNumberElementAsLong(&array, i));
        EXPECT_EQ(values, c.expected) << "field " << c.field << (c.integerArray ? " into an integer array" : "");
        DisposeValue(&array);
    }
}

TEST_F(IndexScanTest, RelatedRecordsNeedARelation) {
    // Field 2, the name, has no related field.
    EXPECT_EQ(SelectRelatedRecords(1, 2), -9951);
    // Record 1 has id 11: the records whose boss is 11.
    Select({1});
    EXPECT_EQ(SelectRelatedRecords(1, 4), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 3, 5, 7}));
}

TEST_F(IndexScanTest, QueriesWithAnArrayGoToTheQueryDestination) {
    TypedValue ids;
    std::memset(&ids, 0, sizeof ids);
    NewLongArray(&ids);
    // Ids 15 and 12 belong to records 5 and 2, and 99 to none. The selection comes back in record
    // order, 2 before 5, not in the order of the array.
    for (int32_t id : {15, 12, 99}) AppendNumberElement(&ids, id);
    ProcessRecord* process = IndexContext();
    ASSERT_NE(process, nullptr);
    process->QueryDestination = 0;
    EXPECT_EQ(QueryWithValueArray(1, 1, &ids), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(GetTableContext(1)->recordNumber, 2) << "the first record becomes current";
    // A selection the query could not produce, so that a change to it would be noticed when
    // destination 3 stores the count in queryState.
    Select({7});
    process->QueryDestination = 3;
    QueryWithValueArray(1, 1, &ids);
    EXPECT_EQ(process->queryState[0], 2);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{7})) << "a count leaves the selection";
    DisposeValue(&ids);
}


// Ordering (nearly) the whole table walks in scan mode: its page reads are
// not counted as uses (a page read lowers its weight by one instead), and
// the pages' keep weight is raised by one beforehand, up to 10. A smaller
// selection counts each read.
TEST_F(IndexScanTest, OrderingTheWholeTableWalksInScanMode) {
    int16_t index = GetFieldIndexNumber(Definition(), 3);
    // The callback is a plain function pointer, so the lambda inside cannot capture, and the
    // weight travels through the context pointer.
    auto setWeights = [index](int16_t weight) {
        ForEachCachedIndexPage(
            index,
            [](int32_t, Handle page, void* context) {
                TbxDerefAs<IndexPageHeader>(page)->keepWeight = *static_cast<int16_t*>(context);
            },
            &weight);
    };
    auto weights = [index] {
        std::vector<int16_t> out;
        ForEachCachedIndexPage(
            index,
            [](int32_t, Handle page, void* context) {
                static_cast<std::vector<int16_t>*>(context)->push_back(TbxDerefAs<IndexPageHeader>(page)->keepWeight);
            },
            &out);
        return out;
    };
    // The eight keys fit in one page, so a walk reads one page and each case has a single weight
    // to check.
    ASSERT_EQ(weights().size(), 1u);
    const struct {
        int16_t before;
        std::vector<int32_t> selection;
        int16_t after;
    } cases[] = {
        {3, {0, 1, 2, 3, 4, 5, 6}, 4},    // 7 of 8: the read counts
        {3, {0, 1, 2, 3, 4, 5, 6, 7}, 3}, // raised to 4, the read lowers it again
        {14, {0, 1, 2, 3, 4, 5, 6, 7}, 13}, // above 10: no raise
    };
    for (const auto& c : cases) {
        // The weight is set anew for each case, since the walk before has changed it.
        setWeights(c.before);
        Select(c.selection);
        OrderSelectionByIndex(Definition(), 3, 1, 1);
        EXPECT_EQ(weights(), std::vector<int16_t>{c.after}) << c.before << " over " << c.selection.size();
    }
}

} // namespace
