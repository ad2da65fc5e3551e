// Running criteria queries over "Items" (indexed long id, indexed alpha
// name, unindexed real amount, indexed real score, indexed integer small,
// unindexed alpha note). Every index case is checked against the
// sequential scan of the same lines.
#include "engine/services/Progress.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/commands/tests/RecordCommandFixture.h"
#include "engine/tools/editors/Queries.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Field numbers follow the order in Tables() below. The index phase test compares them to see how
// the lines were reordered.
enum : int16_t { kId = 1, kName = 2, kAmount = 3, kScore = 4, kSmall = 5, kNote = 6 };

struct ItemRow {
    int32_t id;
    const char* name;
    double amount;
    double score;
    int16_t small;
    const char* note;
};

// The rows are saved in this order, so a row's position is its record number, and the expected
// results below are such positions. The values include edges: the lowest and highest 16-bit
// integers, and 10.00005 just above 10.
const ItemRow kRows[] = {
    {100, "Bern", 5, 10.00005, -32768, "x"}, {150, "Basel", 15, 10, 0, "ax"}, {200, "Bonn", 25, 9.9, 5, "b"},
    {250, "Genf", 35, 20, 32767, "x"},       {120, "Berlin", 45, 30, -1, "y"}, {90, "Zug", 55, 10.5, 100, "x"},
    {300, "Bern", 65, 11, 7, "z"},           {180, "Chur", 75, 12, 8, "x"},
};

// One criterion as a test writes it. The conjunction is 0 for none, 1 for and, 2 for or and 3 for
// except; the value is text, which MakeLine converts to the type of the field.
struct LineCase {
    int16_t field;
    uint8_t comparator;
    uint8_t conjunction;
    const char* value;
};

class QueryExecutionTest : public RecordCommandTest {
protected:
    // The fourth value of a field is its attribute: 0x80 makes it indexed. Changing it would turn
    // the index cases below into scans, or the reverse.
    std::vector<TestTable> Tables() override {
        return {{"Items",
                 {{"id", kFieldLong, 0, 0x80},
                  {"name", kFieldAlpha, 0, 0x80},
                  {"amount", kFieldReal, 0, 0},
                  {"score", kFieldReal, 0, 0x80},
                  {"small", kFieldInteger, 0, 0x80},
                  {"note", kFieldAlpha, 0, 0}}}};
    }
    void TearDown() override {
        // The editor's radio buttons keep their icons once loaded.
        InProcess([] { ReleaseCheckIcons(); });
        RecordCommandTest::TearDown();
    }
    void SetUp() override {
        RecordCommandTest::SetUp();
        InProcess([] {
            Handle definition = GetTableDefinition(1);
            for (const ItemRow& row : kRows) {
                // The row has no record yet, so -3 is passed where other calls pass a record
                // number. The buffer is fetched after this call, then filled field by field and
                // saved as a new record.
                LoadCurrentRecord(-3, 1, 0, 0);
                Handle buffer = GetTableContext(1)->recordBuffer;
                TypedValue v = LongValue(kFieldLong, row.id);
                SetFieldValue(definition, buffer, kId, &v);
                v = AlphaValue(row.name);
                SetFieldValue(definition, buffer, kName, &v);
                v = RealValue(row.amount);
                SetFieldValue(definition, buffer, kAmount, &v);
                v = RealValue(row.score);
                SetFieldValue(definition, buffer, kScore, &v);
                v = LongValue(kFieldInteger, row.small);
                SetFieldValue(definition, buffer, kSmall, &v);
                v = AlphaValue(row.note);
                SetFieldValue(definition, buffer, kNote, &v);
                SaveCurrentRecordAndSelect(1);
                // The saved record is let go before the next row is begun.
                UnloadCurrentRecord(1);
            }
            SelectAllRecords(1);
        });
    }

    // Builds a line as the editor would store it: the field's type is read from the table
    // definition, and the text is converted to that type.
    static QueryCriteriaLine MakeLine(const LineCase& given) {
        QueryCriteriaLine line{};
        line.field = given.field;
        line.comparator = given.comparator;
        line.conjunction = given.conjunction;
        uint8_t text[256];
        // The text gets a length byte in front, so a value can have at most 255 characters.
        text[0] = uint8_t(std::strlen(given.value));
        std::memcpy(text + 1, given.value, text[0]);
        TextToLineValue(text, FieldDescriptorOf(GetTableDefinition(1), given.field)[kFieldType], &line);
        return line;
    }
    // The caller owns both handles. The paths stay zeroed, because every field used here lies
    // directly in the table.
    static void MakeHandles(const std::vector<LineCase>& cases, Handle* lines, Handle* paths) {
        *lines = TbxNewHandleClear(int32_t(sizeof(QueryCriteriaLine) * cases.size()));
        *paths = TbxNewHandleClear(int32_t(sizeof(QueryPath) * cases.size()));
        // The right side of an assignment is evaluated first, so the handle is dereferenced after
        // MakeLine has returned. A pointer taken earlier could go stale if memory moved.
        for (size_t i = 0; i < cases.size(); ++i) TbxDerefAs<QueryCriteriaLine>(*lines)[i] = MakeLine(cases[i]);
    }
    // The selection in list form, holding the records.
    static void SelectRecords(const std::vector<int32_t>& records) {
        // Resizing to 0 first drops the old selection, so the second call starts from an empty one
        // and each position is then filled.
        ResizeSelection(1, 0);
        ResizeSelection(1, int32_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i) SetSelectedRecordNumber(int32_t(i), 1, records[i]);
    }
    // Another process holds the record's lock.
    void LockByAnotherProcess(int32_t record) {
        // The lock is first taken by the test's own process, which makes the lock page exist. The
        // owner in its entry is then overwritten with process number 2.
        InProcess([&] { ASSERT_TRUE(LockRecord(1, record)); });
        Handle pages = gRecordLocks.pageLists[0];
        Handle page;
        // The table's page list is an array of 4-byte handles, each page covering kLockPageRecords
        // records. Within a page, a record has a 2-byte entry that holds the number of the owning
        // process.
        std::memcpy(&page, TbxDeref(pages) + 4 * (record / kLockPageRecords), 4);
        int16_t other = 2;
        std::memcpy(TbxDeref(page) + 2 * (record % kLockPageRecords), &other, 2);
    }
    static std::vector<int32_t> SortedSet(const char* name) {
        std::vector<int32_t> records;
        uint8_t pname[64];
        pname[0] = uint8_t(std::strlen(name));
        std::memcpy(pname + 1, name, pname[0]);
        // Walking the record numbers upwards gives a sorted result. The bound is the number of
        // rows in kRows.
        for (int32_t r = 0; r < 8; ++r)
            if (IsRecordInSet(pname, r)) records.push_back(r);
        return records;
    }
    static std::vector<int32_t> SortedSelection() {
        std::vector<int32_t> records;
        for (int32_t p = 0; p < GetTableContext(1)->count; ++p) records.push_back(GetSelectedRecordNumber(p, 1));
        // Selections come in differing orders depending on how the records were found, so they are
        // sorted before being compared.
        std::sort(records.begin(), records.end());
        return records;
    }

    // Runs the lines over every record, through the indexes or (scanning)
    // as a query in a selection of every record small enough to be scanned;
    // the records found, sorted. The handed-back lines go to order.
    std::vector<int32_t> Query(const std::vector<LineCase>& cases, bool scanning,
                               std::vector<QueryCriteriaLine>* order = nullptr, int16_t* ok = nullptr) {
        std::vector<int32_t> found;
        InProcess([&] {
            SelectAllRecords(1);
            // With all records selected the share is 8 × 100000 / 8 = 100000, which just meets
            // this threshold. A query in selection is therefore scanned, while the plain query
            // uses the indexes.
            GetTableContext(1)->indexUseThreshold = 100000;
            CurrentProcessRecord()->queryWithinSelection = scanning;
            Handle lines, paths;
            MakeHandles(cases, &lines, &paths);
            auto count = int16_t(cases.size());
            // With 1 as the sixth argument the call disposes of the lines and paths; with 0 it
            // hands them back. The latter is asked for when the caller wants to see their order.
            int16_t result = ExecuteQuery(1, 0, &lines, &paths, &count, order ? 0 : 1, 0);
            if (ok) *ok = result;
            if (order) {
                // The count comes back negative, so subtracting it from the start gives the end of
                // the lines.
                order->assign(TbxDerefAs<QueryCriteriaLine>(lines), TbxDerefAs<QueryCriteriaLine>(lines) - count);
                EXPECT_EQ(count, -int16_t(cases.size())) << "kept lines go back with a negative count";
                TbxDisposeHandle(lines);
                TbxDisposeHandle(paths);
            } else {
                // Once the lines are disposed of, the handle is cleared and the count is 0, so the
                // caller has nothing left to release.
                EXPECT_EQ(lines, Handle(0));
                EXPECT_EQ(count, 0);
            }
            found = SortedSelection();
        });
        return found;
    }
};

using Records = std::vector<int32_t>;

TEST_F(QueryExecutionTest, IndexedAndScannedQueriesFindTheSameRecords) {
    // Expected values are record numbers. In "except", ids from 100 up leave out record 5 (90),
    // and removing the two "Bern" records 0 and 6 gives 1, 2, 3, 4 and 7. "past the integers" asks
    // for more than 32767, where a bound of value plus one would overflow.
    const struct Case {
        const char* what;
        std::vector<LineCase> lines;
        Records expected;
    } cases[] = {
        {"range pair", {{kId, kCompareGreaterOrEqual, 0, "100"}, {kId, kCompareLessOrEqual, 1, "200"}}, {0, 1, 2, 4, 7}},
        {"open range pair", {{kId, kCompareGreater, 0, "100"}, {kId, kCompareLess, 1, "200"}}, {1, 4, 7}},
        {"real just above", {{kScore, kCompareGreater, 0, "10"}}, {0, 3, 4, 5, 6, 7}},
        {"lowest integer", {{kSmall, kCompareLess, 0, "0"}}, {0, 4}},
        {"past the integers", {{kSmall, kCompareGreater, 0, "32767"}}, {}},
        {"highest integer", {{kSmall, kCompareGreaterOrEqual, 0, "32767"}}, {3}},
        {"trailing wildcard", {{kName, kCompareEqual, 0, "B@"}}, {0, 1, 2, 4, 6}},
        {"inner wildcard", {{kName, kCompareEqual, 0, "B@n"}}, {0, 2, 4, 6}},
        {"contains", {{kName, kCompareContains, 0, "er"}}, {0, 4, 6}},
        {"does not contain", {{kName, kCompareNotContains, 0, "er"}}, {1, 2, 3, 5, 7}},
        {"not equal", {{kName, kCompareNotEqual, 0, "Bern"}}, {1, 2, 3, 4, 5, 7}},
        {"unindexed and indexed", {{kNote, kCompareEqual, 0, "x"}, {kId, kCompareGreaterOrEqual, 1, "150"}}, {3, 7}},
        {"unindexed or indexed", {{kNote, kCompareEqual, 0, "x"}, {kId, kCompareEqual, 2, "300"}}, {0, 3, 5, 6, 7}},
        {"indexed or", {{kId, kCompareEqual, 0, "100"}, {kId, kCompareEqual, 2, "300"}}, {0, 6}},
        {"except", {{kId, kCompareGreaterOrEqual, 0, "100"}, {kName, kCompareEqual, 3, "Bern"}}, {1, 2, 3, 4, 7}},
        {"unindexed real", {{kAmount, kCompareGreater, 0, "50"}, {kSmall, kCompareGreaterOrEqual, 1, "0"}}, {5, 6, 7}},
    };
    for (const Case& c : cases) {
        // Each case runs twice against one expected list, so a difference shows which of the two
        // ways is wrong.
        EXPECT_EQ(Query(c.lines, false), c.expected) << c.what << " through the indexes";
        EXPECT_EQ(Query(c.lines, true), c.expected) << c.what << " scanned";
    }
}

// The index phase alone: which lines lead, how many it resolves, and the
// candidates it leaves for the sequential phase.
TEST_F(QueryExecutionTest, TheIndexPhaseResolvesTheLeadingIndexedLines) {
    // The comparators are plain numbers here: 1 is equal, 4 at least, 5 less, 6 at most and 7
    // contains. order is the field sequence after the phase, and prefix the number of leading
    // lines it resolved.
    const struct Case {
        const char* what;
        std::vector<LineCase> lines;
        std::vector<int16_t> order;
        int16_t prefix;
        Records candidates;
    } cases[] = {
        {"A and B, B indexed", {{kNote, 1, 0, "x"}, {kId, 4, 1, "150"}}, {kId, kNote}, 1, {1, 2, 3, 6, 7}},
        {"A or B, A indexed", {{kId, 4, 0, "150"}, {kNote, 1, 2, "x"}}, {kId, kNote}, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"range on one field", {{kId, 4, 0, "100"}, {kName, 1, 1, "B@"}, {kId, 6, 1, "200"}},
         {kId, kId, kName}, 3, {0, 1, 2, 4}},
        {"inner wildcard", {{kName, 1, 0, "B@n"}}, {kName}, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"trailing wildcard, contains", {{kName, 7, 0, "B@"}}, {kName}, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"trailing wildcard, less", {{kName, 5, 0, "Bo@"}}, {kName}, 1, {0, 1, 4, 6}},
    };
    for (const Case& c : cases) {
        // In the range case the two id lines are brought together, giving records 0, 1, 2, 4 and
        // 7; "B@" then drops 7 ("Chur"). An or with an unindexed line resolves nothing, since a
        // record outside the index result may still match.
        InProcess([&] {
            QueryState state{};
            state.table = 1;
            state.tableDefinition = state.contextDefinition = GetTableDefinition(1);
            MakeHandles(c.lines, &state.lines, &state.paths);
            state.count = int16_t(c.lines.size());
            QueryScan scan{};
            scan.state = &state;
            scan.candidates = TbxNewHandleClear(4);
            SizeRecordBitmap(scan.candidates, 1);
            // Every record starts as a candidate, so a phase that resolves no line leaves all
            // eight for the scan.
            FillRecordBitmap(scan.candidates, 1);
            SearchLinesByIndex(&scan, false);
            EXPECT_EQ(scan.prefix, c.prefix) << c.what;
            std::vector<int16_t> order;
            for (int16_t i = 0; i < state.count; ++i) order.push_back(TbxDerefAs<QueryCriteriaLine>(state.lines)[i].field);
            EXPECT_EQ(order, c.order) << c.what;
            // This picks out the first case. The id line moved to the front must lose its And, and
            // the note line it passed must take one, or the criteria would no longer mean the
            // same.
            if (c.order.size() == 2 && c.order[0] == kId && c.prefix == 1) {
                EXPECT_EQ(TbxDerefAs<QueryCriteriaLine>(state.lines)[0].conjunction, kConjunctionNone);
                EXPECT_EQ(TbxDerefAs<QueryCriteriaLine>(state.lines)[1].conjunction, kConjunctionAnd);
            }
            Records candidates;
            for (int32_t r = 0; r < 8; ++r)
                if (TestMapBit(reinterpret_cast<uint8_t*>(TbxDeref(scan.candidates)), r)) candidates.push_back(r);
            EXPECT_EQ(candidates, c.candidates) << c.what;
            TbxDisposeHandle(scan.candidates);
            TbxDisposeHandle(state.lines);
            TbxDisposeHandle(state.paths);
        });
    }
}

// A not-equal line takes the complement of an index result, and the slot of an erased record would
// fall into that complement. Counting it would give 7 here in place of 6.
TEST_F(QueryExecutionTest, ANotEqualLineByIndexYieldsNoDeletedSlot) {
    RunText("SelectEveryRecord([Items])");
    RunText("StepToFirstRecord([Items])");
    RunText("EraseCurrentRecord([Items])");
    ASSERT_EQ(lastError, 0);
    int32_t counted = -1;
    InProcess([&] {
        // Destination 3 asks for a count, which arrives in queryState[0].
        CurrentProcessRecord()->QueryDestination = 3;
        Handle lines, paths;
        MakeHandles({{kId, kCompareNotEqual, 0, "150"}}, &lines, &paths);
        int16_t count = 1;
        ExecuteQuery(1, 0, &lines, &paths, &count, 1, 0);
        counted = CurrentProcessRecord()->queryState[0];
        // The destination stays set after a query, so it is put back by hand.
        CurrentProcessRecord()->QueryDestination = 0;
    });
    EXPECT_EQ(counted, 6) << "7 live records, one of them 150";
}

// By id the first three matches would be 100, 120 and 150, which are records 0, 4 and 1. The
// expected 0, 1 and 2 show that the limit keeps the lowest record numbers, not the first index
// entries.
TEST_F(QueryExecutionTest, ALimitKeepsTheLowestRecordsOfAnIndexedQuery) {
    InProcess([] { CurrentProcessRecord()->queryLimit = 3; });
    EXPECT_EQ(Query({{kId, kCompareGreaterOrEqual, 0, "100"}}, false), (Records{0, 1, 2}));
    // A scan stops at the third match.
    EXPECT_EQ(Query({{kNote, kCompareNotEqual, 0, "q"}}, true).size(), 3u);
    // The limit outlasts a query, as the second query above relies on, so it has to be cleared.
    InProcess([] { CurrentProcessRecord()->queryLimit = 0; });
}

TEST_F(QueryExecutionTest, AnOrLineInASelectionNeverLeavesIt) {
    std::vector<int32_t> found;
    InProcess([&] {
        SelectRecords({1, 2});
        CurrentProcessRecord()->queryWithinSelection = 1;
        Handle lines, paths;
        // The first line matches record 0, outside the selection, and the second matches record 1,
        // inside it. The or must not bring record 0 in.
        MakeHandles({{kId, kCompareEqual, 0, "100"}, {kId, kCompareEqual, 2, "150"}}, &lines, &paths);
        int16_t count = 2;
        ExecuteQuery(1, 0, &lines, &paths, &count, 1, 0);
        found = SortedSelection();
        EXPECT_EQ(CurrentProcessRecord()->queryWithinSelection, 0) << "query in selection lasts one call";
    });
    EXPECT_EQ(found, (Records{1}));
}

// A selection of s records of l is scanned without indexes when
// s × 100000 / l is at most the table's threshold: the lines then keep
// their order.
TEST_F(QueryExecutionTest, ASmallSelectionIsScannedWithoutIndexes) {
    // Two of eight records give 25000. That is within 30000, so the lines are scanned as they
    // stand; it is above 20000, so the indexes are used and the id line moves ahead of the note
    // line.
    for (int32_t threshold : {30000, 20000}) {
        std::vector<int16_t> order;
        Records found;
        InProcess([&] {
            SelectRecords({3, 4});
            GetTableContext(1)->indexUseThreshold = threshold;
            CurrentProcessRecord()->queryWithinSelection = 1;
            Handle lines, paths;
            MakeHandles({{kNote, kCompareEqual, 0, "x"}, {kId, kCompareGreater, 1, "100"}}, &lines, &paths);
            int16_t count = 2;
            ExecuteQuery(1, 0, &lines, &paths, &count, 0, 0);
            // The lines are handed back with a negative count, hence the minus sign in the bound.
            for (int16_t i = 0; i < -count; ++i) order.push_back(TbxDerefAs<QueryCriteriaLine>(lines)[i].field);
            TbxDisposeHandle(lines);
            TbxDisposeHandle(paths);
            found = SortedSelection();
        });
        // The result is the same either way: record 4 has an id above 100 but the note "y".
        EXPECT_EQ(found, (Records{3}));
        EXPECT_EQ(order, threshold == 30000 ? (std::vector<int16_t>{kNote, kId}) : (std::vector<int16_t>{kId, kNote}))
            << "2 of 8 is 25000 per 100000, threshold " << threshold;
    }
}

TEST_F(QueryExecutionTest, DestinationsAndTheEditor) {
    // A named set and a count leave the selection as it was.
    InProcess([] {
        ProcessRecord* process = CurrentProcessRecord();
        // Destination 1 sends the result to the set named in queryDestinationName.
        process->QueryDestination = 1;
        // The literal is split because F is a hex digit and would otherwise be read as part of the
        // escape. The six bytes are the length and the five letters.
        std::memcpy(process->queryDestinationName, "\x05" "Found", 6);
    });
    // The return value is of no use here, because it reads the selection. The result is looked up
    // in the set below.
    Query({{kName, kCompareEqual, 0, "Bern"}}, false);
    InProcess([] {
        EXPECT_EQ(CountRecordsInSet(reinterpret_cast<const uint8_t*>("\x05" "Found")), 2);
        EXPECT_EQ(GetTableContext(1)->count, 8);
        CurrentProcessRecord()->QueryDestination = 0;
    });
    // No lines: the editor opens; cancelled, it leaves the selection and OK 0.
    int16_t ok = -1;
    Records before, after;
    InProcess([&] {
        SelectRecords({5});
        // Null handles with a count of 0 mean that there are no criteria, and this is what makes
        // the call open the editor.
        Handle lines = 0, paths = 0;
        int16_t count = 0;
        ok = ExecuteQuery(1, 0, &lines, &paths, &count, 1, 0);
        after = SortedSelection();
    });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(after, (Records{5}));
    EXPECT_EQ(Ok(), 0);
}

// The query commands build the lines from method text.
TEST_F(QueryExecutionTest, CriteriaCommandsRunThroughTheIndexes) {
    // The trailing * keeps the query open, and the next command adds its line with & and runs
    // both. Of the four records with note "x", 0 and 5 have ids below 150, which leaves 3 and 7.
    RunText("QueryByCriteria([Items];[Items]id;>=;150;*)");
    RunText("QueryByCriteria([Items]; & ;[Items]note;=;\"x\")");
    ASSERT_EQ(lastError, 0);
    InProcess([] { EXPECT_EQ(SortedSelection(), (Records{3, 7})); });
    // This searches the two records just found, so the single match also shows that the selection
    // was narrowed and not replaced.
    RunText("QuerySelectionByCriteria([Items];[Items]name;=;\"Genf\")");
    InProcess([] { EXPECT_EQ(SortedSelection(), (Records{3})); });
    EXPECT_EQ(Ok(), 1);
}

TEST_F(QueryExecutionTest, WithTheLockCheckHeldRecordsGoToTheLockedSet) {
    // Record 3 has the note "x", so it matches the query and would be selected if its lock were
    // not checked.
    LockByAnotherProcess(3);
    Records found, held;
    InProcess([&] {
        SelectAllRecords(1);
        UnloadCurrentRecord(1);
        // The flag turns the lock check on for the next query; the call clears it again.
        CurrentProcessRecord()->queryOptionFlag = 1;
        CurrentProcessRecord()->queryOptionValue = 0;
        Handle lines, paths;
        MakeHandles({{kNote, kCompareEqual, 0, "x"}}, &lines, &paths);
        int16_t count = 1;
        ExecuteQuery(1, 0, &lines, &paths, &count, 1, 0);
        found = SortedSelection();
        held = SortedSet("LockedSet");
        EXPECT_EQ(CurrentProcessRecord()->queryOptionFlag, 0) << "the lock check lasts one call";
        EXPECT_NE(GetLockingProcess(1, 5), 0) << "a found record stays locked for the query's process";
    });
    // Four records have the note "x". The held one is missing here and stands in the set instead.
    EXPECT_EQ(found, (Records{0, 5, 7}));
    EXPECT_EQ(held, (Records{3}));
}

// Formula queries over "Invoices", whose field 2 "lines" is a subtable of a
// long "n".
class FormulaQueryTest : public RecordCommandTest {
protected:
    std::vector<TestTable> Tables() override {
        return {{"Invoices", {{"id", kFieldLong, 0, 0x80}, {"lines", kFieldSubtableType, 0, 0}}}};
    }
    // The subtable's definition must be laid out before it is linked to field 2. The fixture keeps
    // its handle, because the values of subrecords are set through it.
    void LinkDefinitions() override {
        subtable = NewTestDefinition({{"n", kFieldLong, 0, 0}});
        LayOutTestDefinition(subtable);
        LinkTestSubtable(GetTableDefinition(1), 2, subtable);
    }
    void TearDown() override {
        // Code() only collects the handles it makes, so they are released here, while the process
        // still exists.
        InProcess([this] {
            for (Handle h : codes) TbxDisposeHandle(h);
        });
        RecordCommandTest::TearDown();
    }
    // A saved invoice of the id whose lines hold the numbers.
    int32_t Invoice(int32_t id, const std::vector<int32_t>& numbers) {
        RunText("MakeNewCurrentRecord([Invoices])");
        RunText("[Invoices]id:=" + std::to_string(id));
        for (int32_t n : numbers) {
            // Each number gets a new subrecord, which becomes the current one. Its value is then
            // written through the subtable's definition, not that of the invoice.
            RunWith(72, {[&] { AddField(1, 2); }});
            InProcess([&] {
                Handle sub = CurrentSubrecordOf(GetTableDefinition(1), 2);
                TypedValue v = LongValue(kFieldLong, n);
                SetFieldValue(subtable, sub, 1, &v);
            });
        }
        RunText("StoreCurrentRecord([Invoices])");
        // The record number is read before the record is unloaded, as the context may not hold it
        // afterwards.
        int32_t record = Context().recordNumber;
        InProcess([] { UnloadCurrentRecord(1); });
        return record;
    }
    // Builds a formula directly from tokens: a cleared header, then each token appended in order.
    // The test must not dispose of the result, because TearDown does.
    Handle Code(const std::vector<CodeToken>& tokens) {
        Handle code = 0;
        InProcess([&] {
            code = TbxNewHandleClear(kCodeHeaderSize);
            for (const CodeToken& t : tokens) AppendToken(code, &t);
        });
        codes.push_back(code);
        return code;
    }
    // With a subfield the token gets a path of one level, so Field(2, 1) stands for n in the
    // subtable lines. Without one it names a field of the invoice itself.
    static CodeToken Field(int16_t field, int16_t subfield = 0) {
        CodeToken t{};
        t.kind = kFieldToken;
        t.field.field = field;
        t.field.table = 1;
        if (subfield) {
            t.field.levels = 1;
            t.field.path[0] = subfield;
        }
        return t;
    }
    static CodeToken Op(uint8_t code) {
        CodeToken t{};
        t.kind = kOperatorToken;
        t.op.code = code;
        return t;
    }
    // Numbers are stored as reals, even when the formula compares them with a long field or
    // assigns them to one. The eight bytes are copied into the token.
    static CodeToken Number(double x) {
        CodeToken t{};
        t.kind = kConstantToken;
        t.constant.subtype = kRealConstant;
        std::memcpy(&t.constant.real, &x, 8);
        return t;
    }
    Handle subtable = 0;
    std::vector<Handle> codes;
};

TEST_F(FormulaQueryTest, AFormulaTrueForASubrecordSelectsItsRecord) {
    int32_t a = Invoice(1, {3, 4});
    int32_t b = Invoice(2, {5, 9});
    Invoice(3, {});
    // lines'n = 9 holds only for b's second line; id > 0 for every invoice.
    Handle nine = Code({Field(2, 1), Op(6), Number(9)});
    // Operator 5 is "greater than" and operator 6, in the formula above, is "equal".
    Handle any = Code({Field(1), Op(5), Number(0)});
    Records found;
    InProcess([&] {
        // A cancelled formula editor leaves the interruption set: the query
        // is a new run all the same.
        InterruptedFlag = 1;
        // The formula is tried on each line of an invoice, and one true result is enough. Invoice
        // a has 3 and 4 and the third has no lines, so b alone is found.
        QueryByFormula(nine, 0, 0, 1, nullptr);
        for (int32_t p = 0; p < GetTableContext(1)->count; ++p) found.push_back(GetSelectedRecordNumber(p, 1));
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        // A limit of 2 stops the walk at the second match.
        CurrentProcessRecord()->queryLimit = 2;
        QueryByFormula(any, 0, 0, 1, nullptr);
        // All three invoices satisfy id > 0, so a count of 2 can come only from the limit.
        EXPECT_EQ(GetTableContext(1)->count, 2);
        CurrentProcessRecord()->queryLimit = 0;
    });
    EXPECT_EQ(found, (Records{b}));
    (void)a;
}

TEST_F(FormulaQueryTest, ApplyingAFormulaLeavesHeldRecordsInTheLockedSet) {
    Invoice(1, {});
    Invoice(2, {});
    Invoice(3, {});
    CodeToken assignToken{};
    assignToken.kind = kAssignToken;
    // The formula sets id to 7, a value none of the three invoices has, so a changed record is
    // easy to tell.
    Handle assign = Code({Field(1), assignToken, Number(7)});
    // An empty selection: an empty "LockedSet" and OK 1.
    InProcess([&] {
        ResizeSelection(1, 0);
        ApplyFormulaToSelection(assign, 1, 0, nullptr);
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        // The set itself is looked up as well, since a count of 0 alone would not show that an
        // empty set had been made.
        EXPECT_NE(FindNamedSet(reinterpret_cast<const uint8_t*>("\x09LockedSet")), Handle(0));
        EXPECT_EQ(CountRecordsInSet(reinterpret_cast<const uint8_t*>("\x09LockedSet")), 0);
    });
    // Record 1 held by another process: left as it was, and in the set.
    InProcess([] { LockRecord(1, 1); });
    Handle pages = gRecordLocks.pageLists[0];
    Handle page;
    std::memcpy(&page, TbxDeref(pages), 4);
    int16_t other = 2;
    // Record 1 has the second 2-byte entry of the first lock page, hence the offset of 2. Writing
    // 2 there makes another process its owner.
    std::memcpy(TbxDeref(page) + 2, &other, 2);
    std::vector<int32_t> ids;
    InProcess([&] {
        SelectAllRecords(1);
        UnloadCurrentRecord(1);
        // An interruption left by an earlier run (a cancelled formula
        // editor, a stopped query) is not this run's.
        InterruptedFlag = 1;
        ApplyFormulaToSelection(assign, 1, 0, nullptr);
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        EXPECT_EQ(CountRecordsInSet(reinterpret_cast<const uint8_t*>("\x09LockedSet")), 1);
        EXPECT_TRUE(IsRecordInSet(reinterpret_cast<const uint8_t*>("\x09LockedSet"), 1));
        for (int32_t r = 0; r < 3; ++r) {
            LoadCurrentRecord(r, 1, 0, 0);
            TypedValue v{};
            // The records are read back from storage one at a time, so the check covers what was
            // saved and not what was left in a buffer.
            GetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 1, &v);
            int32_t id;
            std::memcpy(&id, v.payload, 4);
            ids.push_back(id);
            UnloadCurrentRecord(1);
        }
    });
    // Records 0 and 2 took the new value; record 1 kept its id of 2 because it was held.
    EXPECT_EQ(ids, (std::vector<int32_t>{7, 2, 7}));
}

} // namespace
