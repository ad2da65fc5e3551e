// Subrecord commands over a table "Invoices" whose field 2 "lines" is a
// subtable of a long "n" and an alpha "s", on a new invoice record.
#include "engine/commands/TableCommandSupport.h"
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/services/EngineQuit.h"
#include "engine/chart/ChartComponent.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/plugins/PluginHost.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

enum : int16_t {
    kCount = -7,
    kNoCurrent = -37,
    kFirst = 61,
    kNext = 62,
    kCreate = 72,
    kDelete = 96,
    kSort = 107,
    kAll = 109,
    kPrevious = 111,
    kLast = 201,
    kAdd = 202,
};

class SubrecordCommandTest : public RecordCommandTest {
protected:
    std::vector<TestTable> Tables() override {
        return {{"Invoices", {{"id", kFieldLong, 0, 0x80}, {"lines", kFieldSubtableType, 0, 0}}}};
    }
    // The subtable has its own definition, apart from table 1's. Its handle is kept because Add
    // must name it to write subfields 1 and 2; the invoice definition would give the wrong fields.
    void LinkDefinitions() override {
        subtable = NewTestDefinition({{"n", kFieldLong, 0, 0}, {"s", kFieldAlpha, 0, 0}});
        LayOutTestDefinition(subtable);
        LinkTestSubtable(GetTableDefinition(1), 2, subtable);
    }
    void SetUp() override {
        RecordCommandTest::SetUp();
        // Record number -3 loads a new record, so a test begins with no subrecords.
        InProcess([] { LoadCurrentRecord(-3, 1, 0, 0); });
    }
    void On(int16_t command) {
        RunWith(command, {[&] { AddField(1, 2); }});
    }
    // Creates a subrecord holding n and s.
    Handle Add(int32_t n, const std::string& s) {
        // Creating makes the new subrecord current, which is how its handle is obtained. The
        // values are then written straight into it, without a command.
        On(kCreate);
        Handle sub = Current();
        InProcess([&] {
            TypedValue v = LongValue(kFieldLong, n);
            SetFieldValue(subtable, sub, 1, &v);
            v = AlphaValue(s);
            SetFieldValue(subtable, sub, 2, &v);
        });
        return sub;
    }
    // Gives 0 when no subrecord is current.
    Handle Current() {
        Handle h = 0;
        InProcess([&] { h = CurrentSubrecordOf(GetTableDefinition(1), 2); });
        return h;
    }
    Handle Record() { return Context(1).recordBuffer; }
    std::vector<Handle> Subselection() {
        std::vector<Handle> out;
        Handle record = Record();
        InProcess([&] {
            // Follows the selection links from the head until a 0 handle, so the result shows the
            // order of the subselection as well as its members.
            for (Handle h = GetSubrecordsOfField(GetTableDefinition(1), record, 2); h;
                 h = TbxDerefAs<RecordBuffer>(h)->nextSelectedSubrecord)
                out.push_back(h);
        });
        return out;
    }
    bool NoCurrent() {
        RunWith(kNoCurrent, {[&] { AddField(1, 2); }});
        return result.payload[0] != 0;
    }
    Handle subtable = 0;
};

// Stepping off either end leaves no current subrecord but keeps the subselection: the count is
// still 3 after the step past c, and the last subrecord can be reached after stepping back past a.
TEST_F(SubrecordCommandTest, StepsThroughTheSubselectionAndOffItsEnd) {
    Handle a = Add(1, "a"), b = Add(2, "b"), c = Add(3, "c");
    EXPECT_EQ(Subselection(), (std::vector<Handle>{a, b, c}));
    On(kFirst);
    EXPECT_EQ(Current(), a);
    On(kNext);
    EXPECT_EQ(Current(), b);
    On(kPrevious);
    EXPECT_EQ(Current(), a);
    On(kPrevious);
    EXPECT_EQ(Current(), Handle(0));
    On(kLast);
    EXPECT_EQ(Current(), c);
    EXPECT_FALSE(NoCurrent());
    On(kNext);
    EXPECT_EQ(Current(), Handle(0));
    EXPECT_TRUE(NoCurrent());
    // A value no count can have, so a result left unwritten cannot pass for 3.
    result = LongValue(kFieldLong, -99);
    RunWith(kCount, {[&] { AddField(1, 2); }});
    int32_t count;
    std::memcpy(&count, result.payload, 4);
    EXPECT_EQ(count, 3);
}

// Deleting b leaves a and c in the record but out of the subselection, so going to the first finds
// nothing. Selecting all links a and c again and makes a current.
TEST_F(SubrecordCommandTest, DeletionEmptiesTheSubselectionUntilAllAreSelected) {
    Handle a = Add(1, "a");
    Add(2, "b");
    Handle c = Add(3, "c");
    On(kFirst);
    On(kNext);
    On(kDelete);
    EXPECT_EQ(Current(), Handle(0));
    On(kFirst);
    EXPECT_EQ(Current(), Handle(0));
    EXPECT_TRUE(Subselection().empty());
    On(kAll);
    EXPECT_EQ(Current(), a);
    EXPECT_EQ(Subselection(), (std::vector<Handle>{a, c}));
}

TEST_F(SubrecordCommandTest, OnlyStoredSubrecordsReachTheDeletedChain) {
    Handle fresh = Add(1, "new");
    On(kDelete);
    Handle deleted = 0;
    Handle record = Record();
    InProcess([&] { deleted = GetSubtableFieldExtra(GetTableDefinition(1), record, 2); });
    EXPECT_EQ(deleted, Handle(0)) << "a subrecord made since the load is freed";
    (void)fresh;
    Handle stored = Add(2, "stored");
    // Clearing the low bit of the first changed-fields byte makes this subrecord pass for one
    // already stored, so deletion chains it instead of freeing it.
    InProcess([&] { TbxDerefAs<RecordBuffer>(stored)->changedFields[0] &= 0xFE; });
    On(kDelete);
    InProcess([&] { deleted = GetSubtableFieldExtra(GetTableDefinition(1), record, 2); });
    EXPECT_EQ(deleted, stored);
}

TEST_F(SubrecordCommandTest, SortingKeepsTheOrderOfEqualKeysAsTheInsertionRuleGives) {
    // The key is a field number in the subtable: 1 for "n", 2 for "s".
    struct Case {
        int16_t key;
        bool descending;
        std::vector<std::pair<int32_t, std::string>> rows;
        std::vector<int> expected; // indexes into rows
    };
    // Ties differ by key type. With longs 2, 1, 2 the equal rows keep their creation order (1, 0,
    // 2); with alphas b, a, b the later b comes first (1, 2, 0).
    const Case cases[] = {
        {1, false, {{2, "A"}, {1, "x"}, {2, "B"}}, {1, 0, 2}},
        {2, false, {{0, "b"}, {0, "a"}, {0, "b"}}, {1, 2, 0}},
        {1, true, {{1, "x"}, {3, "y"}, {2, "z"}}, {1, 2, 0}},
        {1, false, {{5, "one"}}, {0}},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, or the rows of the case before would be sorted along with
        // these.
        InProcess([] { LoadCurrentRecord(-3, 1, 0, 0); });
        std::vector<Handle> made;
        for (const auto& row : c.rows) made.push_back(Add(row.first, row.second));
        RunWith(kSort, {[&] { AddField(1, 2); }, [&] { AddSubfield(1, 2, c.key); },
                        [&] {
                            // Operator 4 after the key asks for descending order; without it the
                            // sort ascends.
                            if (c.descending) AddOperator(4);
                        }});
        std::vector<Handle> expected;
        for (int i : c.expected) expected.push_back(made[size_t(i)]);
        EXPECT_EQ(Subselection(), expected) << "key " << c.key << (c.descending ? " descending" : "");
        EXPECT_EQ(Current(), expected[0]);
    }
}

// Field 1 of the invoice is a plain long, so stepping in it gives error 6. As a sort key it lies
// outside the subtable, which gives error 22.
TEST_F(SubrecordCommandTest, ErrorsForFieldsThatAreNoSubtableOrKeysOutsideIt) {
    RunWith(kFirst, {[&] { AddField(1, 1); }});
    EXPECT_EQ(lastError, 6);
    Add(1, "a");
    RunWith(kSort, {[&] { AddField(1, 2); }, [&] { AddField(1, 1); }});
    EXPECT_EQ(lastError, 22);
}

TEST_F(SubrecordCommandTest, AFormThatIsNotAcceptedLeavesTheListAsItWas) {
    Handle a = Add(1, "a");
    RunWith(kAdd, {[&] { AddField(1, 2); }, [&] { AddValue(testvalues::String("Entry")); }});
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Subselection(), (std::vector<Handle>{a}));
    // Add had made this subrecord current; the entry that was not accepted keeps it in the list
    // but leaves none current.
    EXPECT_EQ(Current(), Handle(0));
}

// What the chart component is given to draw from a subtable's subrecords:
// the labels of one field, a series of another.
struct DrawnChart {
    // Stays at -1 if the plug-in is never called, which an empty label array (0) would not show.
    int32_t labels = -1;
    std::vector<double> values;
    std::string series;
};
DrawnChart gDrawn;
// Stands in for the chart plug-in's entry point. The block is an array of pointers, of which 3, 4
// and 5 are the labels, the series names and the values. It is a plain function, so it can only
// report through the global.
void RecordChartFromData(int32_t routine, void* block, intptr_t*, intptr_t* answer) {
    if (routine != 27) return;
    void** arguments = static_cast<void**>(block);
    const auto* labels = static_cast<const TypedValue*>(arguments[3]);
    const auto* series = static_cast<const TypedValue*>(arguments[4]);
    const auto* values = static_cast<const TypedValue*>(arguments[5]);
    gDrawn.labels = ArraySize(labels);
    uint8_t name[256];
    GetTextElementAsPString(series, 1, name, 255);
    // The name is a Pascal string: its length is in byte 0 and its text starts at byte 1.
    gDrawn.series.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    // Array elements count from 1. Values are appended, so the global must be reset before a
    // drawing is checked.
    for (int32_t i = 1; i <= ArraySize(values); ++i) gDrawn.values.push_back(GetNumberElementAsReal(values, i));
    *answer = 1;
}

TEST_F(SubrecordCommandTest, AChartIsDrawnFromTheSubselection) {
    BeginPluginTables(1);
    PluginEntry chart{};
    chart.bundleId = kChartBundleId;
    chart.allowed = 1;
    chart.resFile = -1;
    chart.entry = RecordChartFromData;
    AppendPluginEntry(chart);
    gDrawn = DrawnChart{};
    Add(10, "a");
    Add(20, "b");
    SetVariable("vArea", testvalues::Long(3));
    // Labels come from "s" and values from "n". The series takes the name of its field, and the
    // values 10 and 20 follow the subselection's order.
    RunText("DrawChartFromData(vArea;1;[Invoices]lines's;[Invoices]lines'n)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(gDrawn.labels, 2);
    EXPECT_EQ(gDrawn.series, "n");
    EXPECT_EQ(gDrawn.values, (std::vector<double>{10, 20}));
    // Series of text are refused; a field outside a subtable is none.
    RunText("DrawChartFromData(vArea;1;[Invoices]lines'n;[Invoices]lines's)");
    EXPECT_EQ(lastError, 18);
    RunText("DrawChartFromData(vArea;1;[Invoices]id;[Invoices]lines'n)");
    EXPECT_EQ(lastError, 41);
    UnloadPlugins();
}

} // namespace
