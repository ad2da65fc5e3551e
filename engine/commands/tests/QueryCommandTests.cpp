// Query and ordering commands over "Orders" (indexed long id, alpha name,
// real amount, text note), with formulas handed over as the interpreter
// hands them: the code, the position of the first token, a third entry.
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/NamedSets.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// Command numbers as RunWith takes them. Other commands appear in the tests as bare numbers, such
// as 300, 277, 64 or -653.
enum : int16_t {
    kQuery = 48,
    kOrderBy = 49,
    kApply = 70,
    kOrderByIndex = 170,
    kQuerySelection = 207,
    kLimit = 395,
    kDestination = 396,
};

class QueryCommandTest : public RecordCommandTest {
protected:
    // Field numbers count from 1 in this order, so amount is 3 and note is 4. The 0x80 on id makes
    // SetUp build an index for it; the other fields stay without one, which the tests for refused
    // index commands need.
    std::vector<TestTable> Tables() override {
        return {{"Orders",
                 {{"id", kFieldLong, 0, 0x80},
                  {"name", kFieldAlpha, 0, 0},
                  {"amount", kFieldReal, 0, 0},
                  {"note", kFieldText, 0, 0}}}};
    }
    // The code handles belong to the test, so they go first, while the harness underneath is still
    // up.
    void TearDown() override {
        for (Handle h : codes) TbxDisposeHandle(h);
        RecordCommandTest::TearDown();
    }
    // The reference names table 1 whatever the field, so formulas built here can reach "Orders"
    // and no other table.
    CodeToken Field(int16_t field) {
        CodeToken t{};
        t.kind = kFieldToken;
        t.field.field = field;
        t.field.table = 1;
        return t;
    }
    // What a code means depends on where it stands. Inside a formula 5 is "greater than" and 3
    // multiplies; as a direction in an ordering 5 is ascending and 4 descending.
    CodeToken Op(uint8_t code) {
        CodeToken t{};
        t.kind = kOperatorToken;
        t.op.code = code;
        return t;
    }
    // Whole numbers become real constants too, so Number(7) holds 7.0.
    CodeToken Number(double x) {
        CodeToken t{};
        t.kind = kConstantToken;
        t.constant.subtype = kRealConstant;
        std::memcpy(&t.constant.real, &x, 8);
        return t;
    }
    // For tokens that carry nothing but their kind: separators, parentheses and the assignment
    // sign.
    CodeToken Of(uint8_t kind) {
        CodeToken t{};
        t.kind = kind;
        return t;
    }
    // A code handle of the tokens, followed by a separator and a token the
    // formula must not take.
    Handle Code(const std::vector<CodeToken>& tokens) {
        Handle code = TbxNewHandleClear(kCodeHeaderSize);
        for (const CodeToken& t : tokens) AppendToken(code, &t);
        // AmountAbove(10) thus becomes: field 3, operator 5, 10, separator, -1. Reading past the
        // separator would bring the -1 into the formula.
        CodeToken separator = Of(kSeparatorToken), stray = Number(-1);
        AppendToken(code, &separator);
        AppendToken(code, &stray);
        // From here on TearDown owns the handle. A test must not dispose it itself, or it would be
        // freed twice.
        codes.push_back(code);
        return code;
    }
    void AddFormula(Handle code) {
        // A Handle is a number and not a pointer, so it is widened to pointer size before it goes
        // in as a raw entry.
        AddRaw(reinterpret_cast<void*>(static_cast<intptr_t>(code)));
        AddRaw(nullptr);
        AddRaw(nullptr);
    }
    // amount > x
    Handle AmountAbove(double x) { return Code({Field(3), Op(5), Number(x)}); }
    void Query(int16_t command, Handle formula) {
        RunWith(command, {[&] { AddFormula(formula); }});
    }
    // Reads the amount from the record as it is stored. The load and unload displace the current
    // record of table 1, so check that before calling this.
    double Amount(int32_t record) {
        double x = 0;
        InProcess([&] {
            LoadCurrentRecord(record, 1, 0, 0);
            TypedValue v{};
            GetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 3, &v);
            // The payload of a real is an 8-byte double.
            std::memcpy(&x, v.payload, 8);
            UnloadCurrentRecord(1);
        });
        return x;
    }
    std::vector<Handle> codes;
};

TEST_F(QueryCommandTest, AFormulaSelectsTheMatchingRecordsAndGoesToTheFirst) {
    NewOrder(1, "a", 5);
    int32_t b = NewOrder(2, "b", 15);
    int32_t c = NewOrder(3, "c", 25);
    Query(kQuery, AmountAbove(10));
    EXPECT_EQ(lastError, 0);
    // Of the amounts 5, 15 and 25 the last two are above 10, and b, the first of them, becomes the
    // current record.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{b, c}));
    EXPECT_EQ(Context().recordNumber, b);
    EXPECT_EQ(Ok(), 1);
    // Within the selection only.
    Query(kQuerySelection, AmountAbove(20));
    EXPECT_EQ(Selection(), (std::vector<int32_t>{c}));
    // A limit of one keeps the first match.
    RunWith(kLimit, {[&] { AddValue(LongValue(kFieldLong, 1)); }});
    // The three amounts are all above 0, so only the limit can bring the selection down to one
    // record.
    Query(kQuery, AmountAbove(0));
    EXPECT_EQ(Selection().size(), 1u);
}

TEST_F(QueryCommandTest, DestinationsDeliverASetANamedSelectionOrACount) {
    std::vector<int32_t> all;
    for (int i = 0; i < 6; ++i) all.push_back(NewOrder(i, "n", i * 10));
    // The amounts are 0, 10, 20, 30, 40 and 50. The selection set up here holds 10 and 40, which
    // is the result of none of the queries below, so a query that touched it would show.
    all = {all[1], all[4]};
    InProcess([&] {
        ResizeSelection(1, 2);
        SetSelectedRecordNumber(0, 1, all[0]);
        SetSelectedRecordNumber(1, 1, all[1]);
    });
    // The destination stays in the process until the next call changes it, so a query that follows
    // needs no argument for it. The second item comes as a function because RunWith clears the
    // items before it adds its own.
    auto destination = [&](int32_t mode, const std::function<void()>& second) {
        RunWith(kDestination, {[&] { AddValue(LongValue(kFieldLong, mode)); }, second});
    };
    destination(1, [&] { AddValue(testvalues::String("Big")); });
    Query(kQuery, AmountAbove(25));
    EXPECT_EQ(Selection(), all) << "a query into a set leaves the selection";
    // The literal is split because B is a hex digit: "\x03Big" would read \x03B as a single
    // escape. The count of 3 (30, 40 and 50) also shows that the query searches the whole table,
    // as the selection holds only one amount above 25.
    InProcess([] { EXPECT_EQ(CountRecordsInSet(reinterpret_cast<const uint8_t*>("\x03"
                                                                                 "Big")),
                             3); });
    destination(2, [&] { AddValue(testvalues::String("Kept")); });
    Query(kQuery, AmountAbove(35));
    InProcess([] {
        uint8_t interprocess = 0;
        EXPECT_NE(FindNamedSelection(reinterpret_cast<const uint8_t*>("\x04Kept"), &interprocess), Handle(0));
    });
    SetVariable("found", LongValue(kFieldLong, 0));
    destination(3, [&] { AddVariable("found"); });
    Query(kQuery, AmountAbove(5));
    TypedValue found = Variable("found");
    double count = 0;
    // The count arrives as a real although the variable started out as a long, so all 8 bytes are
    // read as a double. Amounts 10 to 50 make it 5.
    std::memcpy(&count, found.payload, 8);
    EXPECT_EQ(count, 5);
    // Mode 1 with an empty name, and mode 3 with a text, fall back to 0.
    for (int32_t mode : {1, 3}) {
        destination(mode, [&] { AddValue(testvalues::String(mode == 1 ? "" : "Name")); });
        // The -1 shows whether the lambda ran at all. On the first turn the destination is still 3
        // from the query above, so reading 0 means the call has reset it.
        int16_t now = -1;
        InProcess([&] { now = CurrentProcessRecord()->QueryDestination; });
        EXPECT_EQ(now, 0) << mode;
    }
}

TEST_F(QueryCommandTest, ApplyingAFormulaStoresTheRecordsItChanged) {
    int32_t a = NewOrder(1, "a", 5), b = NewOrder(2, "b", 6);
    InProcess([] { SelectAllRecords(1); });
    // amount := 7, a value neither record had. Amount loads the records again below, so it sees 7
    // only if they were saved.
    Handle assign = Code({Field(3), Of(kAssignToken), Number(7)});
    RunWith(kApply, {[&] { AddFormula(assign); }});
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Amount(a), 7);
    EXPECT_EQ(Amount(b), 7);
}

TEST_F(QueryCommandTest, OrderingByFieldsChecksItsLevelsAndFields) {
    int32_t a = NewOrder(3, "x", 1), b = NewOrder(1, "y", 3), c = NewOrder(2, "x", 2);
    InProcess([] { SelectAllRecords(1); });
    // An operator gives the direction of the field before it, and a field without one sorts
    // ascending. The two "x" records come first with the larger amount ahead, c (2) then a (1),
    // and "y" follows.
    RunWith(kOrderBy, {[&] { AddField(1, 2); }, [&] { AddField(1, 3); }, [&] { AddOperator(4); }});
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{c, a, b}));
    EXPECT_EQ(Context().recordNumber, c);
    // Thirty levels work, a thirty-first does not.
    std::vector<std::function<void()>> items;
    for (int i = 0; i < 30; ++i) items.push_back([&] { AddField(1, 1); });
    RunWith(kOrderBy, items);
    EXPECT_EQ(lastError, 0);
    items.push_back([&] { AddField(1, 1); });
    RunWith(kOrderBy, items);
    EXPECT_EQ(lastError, 25);
    // Field 4 is the text note, which cannot be sorted by.
    RunWith(kOrderBy, {[&] { AddField(1, 4); }});
    EXPECT_EQ(lastError, 10);
    // A refused ordering leaves no levels behind in the table context.
    EXPECT_EQ(Context().orderEntryCount, 0);
}

TEST_F(QueryCommandTest, OrderingThroughAnIndexNeedsTheIndex) {
    int32_t a = NewOrder(3), b = NewOrder(1), c = NewOrder(2);
    InProcess([] { SelectAllRecords(1); });
    // Amount has no index. The command then sets OK to 0 and keeps the selection in the order the
    // records were made, instead of sorting some other way.
    RunWith(kOrderByIndex, {[&] { AddField(1, 3); }});
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{a, b, c}));
    RunWith(kOrderByIndex, {[&] { AddField(1, 1); }});
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{b, c, a}));
    // Ids are a = 3, b = 1 and c = 2, so operator 4 turns the ascending b, c, a round.
    RunWith(kOrderByIndex, {[&] { AddField(1, 1); }, [&] { AddOperator(4); }});
    EXPECT_EQ(Selection(), (std::vector<int32_t>{a, c, b}));
}

// The method sees the OK of an ordering through an index in its variable.
TEST_F(QueryCommandTest, OrderingThroughAnIndexStoresOkThroughMethodText) {
    int32_t a = NewOrder(3), b = NewOrder(1), c = NewOrder(2);
    InProcess([] { SelectAllRecords(1); });
    RunText("OrderByIndex([Orders]id)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{b, c, a}));
    // OK is still 1 from the first run, so the 0 must have been stored by this one.
    RunText("OrderByIndex([Orders]amount)");
    EXPECT_EQ(Ok(), 0);
}

// Criteria after the table: a field with an optional direction, a
// direction alone for the entry before, or a formula; 296 records them
// and shows its alert instead of sorting.
TEST_F(QueryCommandTest, OrderingByFormulasTakesFieldsDirectionsAndFormulas) {
    int32_t a = NewOrder(1, "b", 25), b = NewOrder(2, "a", 5), c = NewOrder(3, "b", 15);
    InProcess([] { SelectAllRecords(1); });
    CodeToken close = Of(kCloseParenToken), separator = Of(kSeparatorToken);
    // Unlike Code, this ends the tokens with the closing parenthesis of the call, and the whole
    // list travels as one formula entry behind the table. The command itself has to split it at
    // the separators.
    auto order = [&](int16_t command, const std::vector<CodeToken>& tokens) {
        Handle code = TbxNewHandleClear(kCodeHeaderSize);
        for (const CodeToken& t : tokens) AppendToken(code, &t);
        AppendToken(code, &close);
        codes.push_back(code);
        RunWith(command, {[&] { AddTable(1); }, [&] { AddFormula(code); }});
        EXPECT_EQ(lastError, 0);
    };
    // name ascending, then amount descending (its direction given alone).
    order(300, {Field(2), separator, Field(3), separator, Op(4)});
    EXPECT_EQ(Selection(), (std::vector<int32_t>{b, a, c}));
    EXPECT_EQ(Context().recordNumber, b);
    // Operator 4 stands as a third entry but changes the second one, so there are two levels and
    // not three.
    EXPECT_EQ(Context().orderEntryCount, 2);
    // A formula: the amount negated, ascending; then the id in brackets.
    order(300, {Field(3), Op(3), Number(-1)});
    // The products are -25, -5 and -15, so ascending order gives a, c, b.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{a, c, b}));
    // The parenthesis closed here belongs to the field and must not end the list, as the direction
    // still follows.
    order(300, {Of(kOpenParenToken), Field(1), close, separator, Op(5)});
    EXPECT_EQ(Selection(), (std::vector<int32_t>{a, b, c}));
    // 296 leaves the selection as it was.
    order(296, {Field(3), Op(4)});
    // Sorting by amount descending would have given a, c, b.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{a, b, c}));
    // Without a table and no default table: error 5.
    frame = ExecutionFrame{};
    // SetUp put table 1 into the frame. With the frame wiped and no item added, the command finds
    // no table to order.
    RunWith(300);
    EXPECT_EQ(lastError, 5);
}

TEST_F(QueryCommandTest, CriteriaLinesCollectWithTheStarAndRunWithoutIt) {
    std::vector<int32_t> r;
    const char* names[] = {"Bern", "Basel", "Bern", "Genf", "Bonn", "Bern"};
    for (int i = 0; i < 6; ++i) r.push_back(NewOrder(i, names[i], i * 10));
    InProcess([] { SelectAllRecords(1); });
    // Runs one criteria line through command 277. The conjunction is optional and goes first;
    // without one, a line that follows a collected line is joined by "and". The star goes last and
    // holds the line back until one without a star runs them together.
    auto line = [&](std::function<void()> conjunction, int16_t field, const char* comparison, TypedValue value,
                    bool star) {
        std::vector<std::function<void()>> items;
        if (conjunction) items.push_back(conjunction);
        items.push_back([=, this] { AddField(1, field); });
        items.push_back([=, this] { AddValue(testvalues::String(comparison)); });
        items.push_back([=, this] { AddValue(value); });
        if (star) items.push_back([this] { AddStar(); });
        RunWith(277, items);
        EXPECT_EQ(lastError, 0);
    };
    // name = "B@" and amount >= 20, collected, then run.
    line(nullptr, 2, "=", testvalues::String("B@"), true);
    EXPECT_EQ(Selection().size(), 6u) << "a collected line leaves the selection";
    line(nullptr, 3, ">=", testvalues::Real(20), false);
    // "B@" takes the five names that begin with B, and amount >= 20 leaves those with 20, 40 and
    // 50.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{r[2], r[4], r[5]}));
    EXPECT_EQ(Context().recordNumber, r[2]);
    // A comparison text that is none of the known ones means equality; "or"
    // (operator 9) joins the next line.
    line(nullptr, 2, "==", testvalues::String("Genf"), true);
    line([this] { AddOperator(9); }, 3, "<", testvalues::Real(10), false);
    // Genf is r[3], and the amount below 10 is r[0]. Neither was in the selection before, so the
    // lines search the whole table and the earlier, finished criteria no longer count.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{r[0], r[3]}));
    // A limit of 3 keeps the first three matches; a value of the wrong type is 54.
    RunWith(kLimit, {[&] { AddValue(LongValue(kFieldLong, 3)); }});
    line(nullptr, 2, "#", testvalues::String("Genf"), false);
    // Five records are not Genf: 0, 1, 2, 4 and 5. The limit cuts off the last two.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{r[0], r[1], r[2]}));
    // The items are written out because line() expects error 0.
    RunWith(277, {[&] { AddField(1, 3); }, [&] { AddValue(testvalues::String("=")); },
                  [&] { AddValue(testvalues::Bool(true)); }});
    EXPECT_EQ(lastError, 54);
}

// Here name is indexed as well, so that keys can be looked up by text, while amount stays without
// an index for the refused case.
class KeyLookupTest : public RecordCommandTest {
protected:
    std::vector<TestTable> Tables() override {
        return {{"Orders", {{"id", kFieldLong, 0, 0x80}, {"name", kFieldAlpha, 0, 0x80}, {"amount", kFieldReal, 0, 0}}}};
    }
};

TEST_F(KeyLookupTest, AnAlphaKeyOfOtherCaseComesBackAsStored) {
    NewOrder(1, "Basel");
    int32_t bern = NewOrder(2, "Bern");
    SetVariable("key", testvalues::String("bERN"));
    // -99 is neither a record number nor the -1 for "not found", so a result the command never
    // wrote would show.
    result = LongValue(kFieldLong, -99);
    // The key goes in as a variable and not as a value because the command writes the stored
    // spelling back: "bERN" finds "Bern" and the variable then holds "Bern".
    RunWith(-653, {[&] { AddField(1, 2); }, [&] { AddVariable("key"); }});
    EXPECT_EQ(lastError, 0);
    int32_t found;
    std::memcpy(&found, result.payload, 4);
    EXPECT_EQ(found, bern);
    // A Pascal string has a length byte and at most 255 characters, hence 256 bytes.
    uint8_t text[256];
    TypedValue key = Variable("key");
    CopyValueToPString(&key, text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "Bern");
    // No such key, and a field without an index.
    SetVariable("key", testvalues::String("Genf"));
    RunWith(-653, {[&] { AddField(1, 2); }, [&] { AddVariable("key"); }});
    std::memcpy(&found, result.payload, 4);
    EXPECT_EQ(found, -1);
    RunWith(-653, {[&] { AddField(1, 3); }, [&] { AddVariable("key"); }});
    EXPECT_EQ(lastError, 19);
}

} // namespace

namespace {

class IndexSearchTest : public QueryCommandTest {
protected:
    // Ids 5, 1, 9, 3, 7 (records 0..4).
    void Orders() {
        // The table starts empty, so record numbers run from 0 in this order, and the tests below
        // use them as plain numbers.
        for (int32_t id : {5, 1, 9, 3, 7}) NewOrder(id, "n", id);
    }
    TypedValue Ids(std::vector<int32_t> ids) {
        TypedValue v{};
        NewLongArray(&v);
        for (int32_t id : ids) AppendNumberElement(&v, id);
        return v;
    }
};

TEST_F(IndexSearchTest, SearchByIndexTakesEqualitiesAndRanges) {
    Orders();
    RunWith(64, {[&] { AddField(1, 1); }, [&] { AddOperator(13); }, [&] { AddValue(LongValue(kFieldLong, 3)); },
                 [&] { AddValue(LongValue(kFieldLong, 7)); }});
    EXPECT_EQ(lastError, 0);
    // Operator 13 takes two bounds and includes both: 3 to 7 finds the ids 5, 3 and 7. They come
    // in record order 0, 3, 4; in key order record 3 would be first.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 3, 4}));
    EXPECT_EQ(Context().recordNumber, 0);
    RunWith(64, {[&] { AddField(1, 1); }, [&] { AddOperator(1); }, [&] { AddValue(LongValue(kFieldLong, 9)); }});
    // Record 2 was not in the selection before, so the search covers the whole table.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2}));
    // A date for a long field, and a field without an index.
    RunWith(64, {[&] { AddField(1, 1); }, [&] { AddOperator(1); }, [&] { AddValue(testvalues::Date(1, 1, 2000)); }});
    EXPECT_EQ(lastError, 18);
    RunWith(64, {[&] { AddField(1, 3); }, [&] { AddOperator(1); }, [&] { AddValue(LongValue(kFieldLong, 9)); }});
    EXPECT_EQ(lastError, 19);
    // Neither refused search has touched the selection.
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2}));
}

TEST_F(IndexSearchTest, ValueArraysGoToEveryDestination) {
    Orders();
    // The values are unsorted on purpose, and no record has the id 4. The other three are found in
    // records 2, 1 and 4, which the selection lists in record order.
    SetVariable("ids", Ids({9, 1, 4, 7}));
    auto query = [&] { RunWith(644, {[&] { AddField(1, 1); }, [&] { AddVariable("ids"); }}); };
    query();
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 2, 4}));
    // The variable's array is not reordered.
    TypedValue ids = Variable("ids");
    EXPECT_EQ(GetNumberElementAsLong(&ids, 1), 9);
    auto destination = [&](int32_t mode, const std::function<void()>& second) {
        RunWith(kDestination, {[&] { AddValue(LongValue(kFieldLong, mode)); }, second});
    };
    // With all five records selected, a query that changed the selection would leave three.
    InProcess([] { SelectAllRecords(1); });
    destination(1, [&] { AddValue(testvalues::String("Found")); });
    query();
    EXPECT_EQ(Selection().size(), 5u);
    InProcess([] { EXPECT_EQ(CountRecordsInSet(reinterpret_cast<const uint8_t*>("\x05" "Found")), 3); });
    destination(2, [&] { AddValue(testvalues::String("Kept")); });
    query();
    // Brings the named selection back as the current one, so that its records can be compared.
    RunWith(332, {[&] { AddValue(AlphaValue("Kept")); }});
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 2, 4}));
    SetVariable("found", LongValue(kFieldLong, 0));
    destination(3, [&] { AddVariable("found"); });
    query();
    TypedValue found = Variable("found");
    double count = 0;
    std::memcpy(&count, found.payload, 8);
    EXPECT_EQ(count, 3);
    // A real array for a long field, and a field without an index.
    TypedValue reals{};
    // The array can stay without elements: it is refused for its type, before any value matters.
    NewRealArray(&reals);
    SetVariable("reals", reals);
    RunWith(644, {[&] { AddField(1, 1); }, [&] { AddVariable("reals"); }});
    EXPECT_EQ(lastError, 54);
    RunWith(644, {[&] { AddField(1, 3); }, [&] { AddVariable("ids"); }});
    EXPECT_EQ(lastError, 19);
}

} // namespace
