// The query, ordering, statistics and set commands against SQL: 400 sales
// generated from a fixed seed are stored through the commands that create
// and store records (68, 53) into a table of a data file the test fixtures
// make, and into an in-memory SQLite table of the same columns. Each
// command's answer must equal the SQL one. Names are plain capitalised
// words, so the engine's order and COLLATE NOCASE agree; amounts are
// multiples of 0.25, so sums are exact.
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/lang/TokenizedCode.h"
#include "platform/toolbox/Memory.h"
#include "engine/lang/interp/tests/ValueBuilders.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Field numbers count from 1 in the order of the fields of "Sales" in Tables(), and must change
// with it.
enum : int16_t { kCustomer = 1, kCity = 2, kAmount = 3, kQuantity = 4, kPaid = 5 };

// One row, kept in memory beside the two tables so that a record number can be turned back into
// its values.
struct Sale {
    std::string customer, city;
    double amount;
    int32_t quantity;
    bool paid;
};

class SqlComparison : public RecordCommandTest {
protected:
    // 0x80 marks an indexed field: customer and quantity have an index, city, amount and paid do
    // not. The tests depend on this mix to reach both indexed and sequential work.
    std::vector<TestTable> Tables() override {
        return {{"Sales",
                 {{"customer", kFieldAlpha, 2, 0x80},
                  {"city", kFieldAlpha, 0, 0},
                  {"amount", kFieldReal, 0, 0},
                  {"quantity", kFieldLong, 0, 0x80},
                  {"paid", kFieldBoolean, 0, 0}}},
                {"Customers", {{"name", kFieldAlpha, 0, 0x80}, {"region", kFieldAlpha, 0, 0}}}};
    }
    // The sale's customer relates to the customer's name.
    void LinkDefinitions() override {
        int16_t name = 1;
        // Copied bytewise because the descriptor is a plain byte block addressed by offsets.
        std::memcpy(FieldDescriptorOf(GetTableDefinition(1), kCustomer) + kFieldRelatedField, &name, 2);
    }
    void SetUp() override {
        RecordCommandTest::SetUp();
        ASSERT_EQ(sqlite3_open(":memory:", &sql), SQLITE_OK);
        Exec("CREATE TABLE sales(customer TEXT, city TEXT, amount REAL, quantity INTEGER, paid INTEGER)");
        Exec("CREATE TABLE customers(name TEXT, region TEXT)");
        std::mt19937 rng(20260);
        const char* customers[] = {"Adler", "Berg", "Conti", "Dorn", "Egli", "Frey", "Graf", "Huber"};
        const char* cities[] = {"Basel", "Bern", "Biel", "Chur", "Genf", "Luzern", "Sitten", "Zug"};
        for (int i = 0; i < 400; ++i) {
            // The braces fix the order in which the random numbers are drawn, from left to right,
            // so the same seed gives the same sales. Amounts run from 0 to 249.75, quantities from
            // 0 to 39, and about two sales in three are paid.
            Sale s{customers[rng() % 8], cities[rng() % 8], double(rng() % 1000) * 0.25, int32_t(rng() % 40),
                   rng() % 3 != 0};
            // Appended in the order they are stored, so a sale's index here is its record number,
            // which counts from 0. SaleOf depends on it.
            sales.push_back(s);
            Store(s);
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(sql, "INSERT INTO sales VALUES(?,?,?,?,?)", -1, &insert, nullptr);
            sqlite3_bind_text(insert, 1, s.customer.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, s.city.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, s.amount);
            sqlite3_bind_int(insert, 4, s.quantity);
            sqlite3_bind_int(insert, 5, s.paid);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_finalize(insert);
        }
        // Stored in the order of the array, so customer record 2 is Conti and record 5 is Frey, as
        // the join test expects.
        for (int i = 0; i < 8; ++i) {
            InProcess([&] {
                // -3 in place of a record number starts a new record, whose buffer is filled and
                // then saved.
                LoadCurrentRecord(-3, 2, 0, 0);
                TypedValue v = AlphaValue(customers[i]);
                SetFieldValue(GetTableDefinition(2), GetTableContext(2)->recordBuffer, 1, &v);
                SaveCurrentRecordAndSelect(2);
                UnloadCurrentRecord(2);
            });
            Exec(("INSERT INTO customers VALUES('" + std::string(customers[i]) + "', 'North')").c_str());
        }
        // Leaves the whole table selected, which the ordering test takes as its starting point.
        RunWith(47);
    }
    // The formula handles are released before the base fixture is torn down, since no command
    // disposes of them.
    void TearDown() override {
        for (Handle h : codes) TbxDisposeHandle(h);
        sqlite3_close(sql);
        RecordCommandTest::TearDown();
    }
    void Exec(const char* statement) { ASSERT_EQ(sqlite3_exec(sql, statement, nullptr, nullptr, nullptr), SQLITE_OK); }
    double Scalar(const std::string& query) {
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(sql, query.c_str(), -1, &s, nullptr), SQLITE_OK) << query;
        // Without a row the answer is NaN, which equals nothing, so a failed query can't pass as a
        // match. A NULL, such as sum() over no rows, reads as 0.
        double x = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_double(s, 0) : NAN;
        sqlite3_finalize(s);
        return x;
    }
    // A new record made by 68, its fields set, stored by 53.
    void Store(const Sale& s) {
        // 68 makes the new record current, so its buffer is the one the fields go into; 53 then
        // stores that same record. Nothing may change the current record in between.
        RunWith(68);
        InProcess([&] {
            Handle definition = GetTableDefinition(1);
            Handle buffer = GetTableContext(1)->recordBuffer;
            TypedValue v = AlphaValue(s.customer);
            SetFieldValue(definition, buffer, kCustomer, &v);
            v = AlphaValue(s.city);
            SetFieldValue(definition, buffer, kCity, &v);
            v = RealValue(s.amount);
            SetFieldValue(definition, buffer, kAmount, &v);
            v = LongValue(kFieldLong, s.quantity);
            SetFieldValue(definition, buffer, kQuantity, &v);
            v = testvalues::Bool(s.paid);
            SetFieldValue(definition, buffer, kPaid, &v);
        });
        RunWith(53);
    }
    // A criteria line of 277 (star: another line follows).
    void Line(int16_t field, const char* comparison, TypedValue value, bool star) {
        std::vector<std::function<void()>> items = {[=, this] { AddField(1, field); },
                                                    [=, this] { AddValue(testvalues::String(comparison)); },
                                                    [=, this] { AddValue(value); }};
        if (star) items.push_back([this] { AddStar(); });
        RunWith(277, items);
        ASSERT_EQ(lastError, 0);
    }
    // Runs a statistics function on the current selection. Functions are called by their negated
    // number, so 1 to 4 become -1 to -4: sum, average, maximum and minimum.
    double Function(int16_t command, int16_t field) {
        // The undefined type lets the function choose its own. If it gives no real number, the NaN
        // below makes the comparison fail.
        result.type = kUndefinedValue;
        RunWith(int16_t(-command), {[=, this] { AddField(1, field); }});
        double x = NAN;
        if (result.type == kRealValue) std::memcpy(&x, result.payload, 8);
        return x;
    }
    // A formula as the interpreter hands it over: its code (the tokens, a
    // separator and a token it must not take), the first position, a third
    // entry.
    void AddFormula(const std::vector<CodeToken>& tokens) {
        Handle code = TbxNewHandleClear(kCodeHeaderSize);
        for (const CodeToken& t : tokens) AppendToken(code, &t);
        CodeToken separator{};
        separator.kind = kSeparatorToken;
        AppendToken(code, &separator);
        AppendToken(code, &separator);
        // The fixture keeps the handle until TearDown, because the parameter below carries just
        // its number and the code has to outlive the command.
        codes.push_back(code);
        // The handle is an integer, widened to a pointer to fit the raw parameter.
        AddRaw(reinterpret_cast<void*>(static_cast<intptr_t>(code)));
        AddRaw(nullptr);
        AddRaw(nullptr);
    }
    static CodeToken FieldToken(int16_t field) {
        CodeToken t{};
        t.kind = kFieldToken;
        t.field.field = field;
        t.field.table = 1;
        return t;
    }
    static CodeToken Op(uint8_t code) {
        CodeToken t{};
        t.kind = kOperatorToken;
        t.op.code = code;
        return t;
    }
    // The operand is stored as a real, matching the amount field it is compared with.
    static CodeToken Number(double x) {
        CodeToken t{};
        t.kind = kConstantToken;
        t.constant.subtype = kRealConstant;
        std::memcpy(&t.constant.real, &x, 8);
        return t;
    }
    // Valid for records of table 1 alone, with numbers from 0 to 399.
    const Sale& SaleOf(int32_t record) { return sales[size_t(record)]; }

    sqlite3* sql = nullptr;
    std::vector<Handle> codes;
    std::vector<Sale> sales;
};

TEST_F(SqlComparison, FormulaQueriesCountAndSum) {
    // amount >= 100 & paid (operators 12 and 8, evaluated left to right).
    RunWith(48, {[&] { AddFormula({FieldToken(kAmount), Op(12), Number(100), Op(8), FieldToken(kPaid)}); }});
    ASSERT_EQ(lastError, 0);
    const std::string where = " FROM sales WHERE amount >= 100 AND paid";
    // No count is -1, so a function that wrote nothing would be noticed.
    result = LongValue(kLongValue, -1);
    RunWith(-76);
    int32_t count;
    std::memcpy(&count, result.payload, 4);
    EXPECT_EQ(double(count), Scalar("SELECT count(*)" + where));
    // Guards against both sides agreeing on an empty or tiny selection; about 160 of the 400 sales
    // are expected.
    EXPECT_GT(count, 50);
    EXPECT_EQ(Function(1, kAmount), Scalar("SELECT sum(amount)" + where));
}

TEST_F(SqlComparison, CriteriaQueriesAndSums) {
    // A trailing @ stands for any ending, like % in LIKE, and picks Basel, Bern and Biel. # two
    // lines below means not equal.
    Line(kCity, "=", testvalues::String("B@"), true);
    Line(kQuantity, ">", LongValue(kFieldLong, 5), true);
    Line(kCustomer, "#", testvalues::String("Conti"), false);
    const std::string where = " FROM sales WHERE city LIKE 'B%' AND quantity > 5 AND customer <> 'Conti'";
    EXPECT_EQ(double(Selection().size()), Scalar("SELECT count(*)" + where));
    EXPECT_EQ(Function(1, kAmount), Scalar("SELECT sum(amount)" + where));
}

TEST_F(SqlComparison, IndexRangesAndTheirStatistics) {
    // Operator 13 takes two bounds and includes both, as BETWEEN does: quantities 10 and 30 belong
    // to the result.
    RunWith(64, {[&] { AddField(1, kQuantity); }, [&] { AddOperator(13); },
                 [&] { AddValue(LongValue(kFieldLong, 10)); }, [&] { AddValue(LongValue(kFieldLong, 30)); }});
    ASSERT_EQ(lastError, 0);
    const std::string where = " FROM sales WHERE quantity BETWEEN 10 AND 30";
    EXPECT_EQ(double(Selection().size()), Scalar("SELECT count(*)" + where));
    double average = Scalar("SELECT avg(amount)" + where);
    // The sums are exact, but an average need not be a multiple of 0.25 and may be rounded
    // differently on the two sides, so it gets a relative tolerance.
    EXPECT_NEAR(Function(2, kAmount), average, std::fabs(average) * 1e-9);
    EXPECT_EQ(Function(3, kAmount), Scalar("SELECT max(amount)" + where));
    EXPECT_EQ(Function(4, kAmount), Scalar("SELECT min(amount)" + where));
}

TEST_F(SqlComparison, OrderingByCityAndAmountDescending) {
    // Operator 4 after a field sorts it in descending order; city has no operator and ascends.
    RunWith(49, {[&] { AddField(1, kCity); }, [&] { AddField(1, kAmount); }, [&] { AddOperator(4); }});
    ASSERT_EQ(lastError, 0);
    // Compares values, not record numbers, because sales with the same city and amount may come in
    // either order.
    std::vector<std::tuple<std::string, double>> ours, theirs;
    for (int32_t record : Selection()) ours.emplace_back(SaleOf(record).city, SaleOf(record).amount);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(sql, "SELECT city, amount FROM sales ORDER BY city COLLATE NOCASE, amount DESC", -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        theirs.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_double(s, 1));
    sqlite3_finalize(s);
    EXPECT_EQ(ours, theirs);
    // Stepping with 50 and 51 walks the same order.
    RunWith(50);
    std::vector<int32_t> stepped;
    // 50 goes to the first record of the selection and 51 to the next. The number is read before
    // each step, so the last 51 runs past the end without adding an entry.
    for (size_t i = 0; i < ours.size(); ++i) {
        stepped.push_back(Context().recordNumber);
        RunWith(51);
    }
    EXPECT_EQ(stepped, Selection());
}

TEST_F(SqlComparison, SumsByTheIndexAndByTheRecordsAgree) {
    // More than 5 % of the table (the index of quantity), and fewer (a walk).
    for (int32_t limit : {12, 1}) {
        Line(kQuantity, "<", LongValue(kFieldLong, limit), false);
        std::string where = " FROM sales WHERE quantity < " + std::to_string(limit);
        double count = Scalar("SELECT count(*)" + where);
        EXPECT_EQ(double(Selection().size()), count);
        // Checks that the data really reaches both ways of summing: 5 % of 400 is 20, quantities
        // below 12 give about 120 sales and below 1 about 10.
        EXPECT_EQ(count > 20, limit == 12);
        // total() gives 0 for an empty selection where sum() gives NULL.
        EXPECT_EQ(Function(1, kQuantity), Scalar("SELECT total(quantity)" + where)) << limit;
    }
}

TEST_F(SqlComparison, IntersectedSetsCountAsBothConditions) {
    Line(kPaid, "=", testvalues::Bool(true), false);
    RunWith(116, {[&] { AddValue(AlphaValue("Paid")); }});
    Line(kAmount, ">=", testvalues::Real(100), false);
    RunWith(116, {[&] { AddValue(AlphaValue("Large")); }});
    // The first two names are the sets to intersect and the third receives the result.
    RunWith(121, {[&] { AddValue(AlphaValue("Paid")); }, [&] { AddValue(AlphaValue("Large")); },
                  [&] { AddValue(AlphaValue("Both")); }});
    result = LongValue(kLongValue, -1);
    RunWith(-195, {[&] { AddValue(AlphaValue("Both")); }});
    int32_t count;
    std::memcpy(&count, result.payload, 4);
    // Set bits are counted here, not a selection, so the answer depends on 116 and 121 having
    // marked the right records.
    EXPECT_EQ(double(count), Scalar("SELECT count(*) FROM sales WHERE paid AND amount >= 100"));
}

TEST_F(SqlComparison, ManyRecordsOfACustomerAsTheJoin) {
    for (int32_t customer : {2, 5}) {
        // Makes the customer's record current in table 2, since 262 starts from the current record
        // and selects the related sales in table 1.
        InProcess([&] { GotoRecordInTable(customer, 2, 1); });
        RunWith(262, {[&] { AddField(2, 1); }});
        ASSERT_EQ(lastError, 0);
        std::string name = customer == 2 ? "Conti" : "Frey";
        EXPECT_EQ(double(Selection(1).size()),
                  Scalar("SELECT count(*) FROM sales JOIN customers ON sales.customer = customers.name "
                         "WHERE customers.name = '" + name + "'"));
        // About 50 sales per customer are expected, so a join that matched next to nothing would
        // fail here.
        EXPECT_GT(Selection(1).size(), 10u);
    }
}

} // namespace
