/*
 * Checks the statistics computed over a selection and the subtotals and statistics gathered while
 * printing breaks. The selection tests write rows, choose records and compare
 * ComputeSelectionStatistic with worked numbers or with a sum made by loading each record, while
 * the records come from the file, the cache or a transaction. The break tests build tokenized code
 * one token at a time, let the engine find the operands in it, then load records as the current
 * one, accumulate them and read the totals back by kind and level. Print entries are shared state,
 * so the fixture resets them after each test.
 */
#include "engine/db/CacheDirectory.h"
#include "engine/core/Processes.h"
#include "engine/db/Cache.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/Transactions.h"
#include "engine/core/ProcessRecord.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/FieldStatistics.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/bulk/BreakOperands.h"
#include "engine/db/tests/BulkFixture.h"
#include "engine/lang/TokenizedCode.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Field numbers of the test table. A row gives its date as three values, so the amount is the
// sixth value of a row but field 4.
enum : int16_t { kNumber = 1, kName = 2, kWhen = 3, kAmount = 4 };

class FieldStatisticsTest : public BulkTest {
protected:
    void SetUp() override {
        BulkTest::SetUp();
        // The amounts 2.5, 10 and -4 add up to 8.5, and the numbers 5, -3 and 8 to 10; the
        // expected values below rest on these.
        WriteRows({{5, "a", 1, 1, 2000, 2.5}, {-3, "b", 1, 1, 2000, 10}, {8, "c", 1, 1, 2000, -4}});
    }
    void TearDown() override {
        // Subtotals and breaks would otherwise carry over into the next test's entries.
        ResetPrintSubtotals();
        ResetPrintBreaks();
        BulkTest::TearDown();
    }
};

TEST_F(FieldStatisticsTest, StatisticsReadEveryRecordButTheCurrentOne) {
    struct Case {
        // Kind 1 is the sum, 2 the mean, 3 the maximum and 4 the minimum.
        int16_t kind;
        std::vector<int32_t> selection;
        // The record whose stored value is replaced by passed, or -1 for none.
        int32_t current;
        double passed;
        double expected;
    };
    for (const Case& c : std::vector<Case>{
             {1, {0, 1, 2}, -1, 0, 8.5},
             {2, {0, 1, 2}, -1, 0, 8.5 / 3},
             {3, {0, 1, 2}, -1, 0, 10},
             {4, {0, 1, 2}, -1, 0, -4},
             {3, {}, -1, 0, 0},        // not -1e200
             {2, {}, -1, 0, 0},        // nothing to divide
             {4, {1}, -1, 0, 10},      // starts at 1e200: the one value
             {3, {0}, 0, 99, 99},      // the current record counts with the value passed
             {1, {0, 1}, 1, 100, 102.5},
         }) {
        // In the last case record 1 is current, so its stored 10 is ignored and the value passed
        // is used: 2.5 + 100 = 102.5.
        SelectRecords(c.selection);
        EXPECT_DOUBLE_EQ(ComputeSelectionStatistic(c.kind, 1, kAmount, c.current, c.passed), c.expected)
            << "kind " << c.kind << " over " << c.selection.size();
    }
    SelectRecords({0, 1, 2});
    EXPECT_DOUBLE_EQ(ComputeSelectionStatistic(1, 1, kNumber, -1, 0), 10) << "longs count as reals";
    EXPECT_DOUBLE_EQ(ComputeSelectionStatistic(1, 1, kName, -1, 7), 7) << "an alpha gives the value passed";
    // Without a table the result is 0 and the value passed is not used, unlike the alpha field
    // above, which gives it back.
    EXPECT_DOUBLE_EQ(ComputeSelectionStatistic(1, 0, kAmount, -1, 7), 0);
}

// A statistic gives the same bits whether its records come from the file
// (the first pass caches them) or straight from their cached images, in the
// selection's order, with a purged record read again in between.
using SelectionStatisticsTest = BulkTest;

TEST_F(SelectionStatisticsTest, CachedAndLoadedRecordsGiveTheSameBits) {
    std::vector<BulkRow> rows;
    // Most of these amounts have no exact binary form, so adding them in another order can change
    // the last bits. Record 9, for example, gets 0.1 * 2 + 0.009, about 0.209. The numbers run
    // from -5 to 5.
    for (int32_t i = 0; i < 40; ++i) rows.push_back({i * 37 % 11 - 5, "r", 1, 1, 2000, 0.1 * (i % 7) + 1e-3 * i, i});
    WriteRows(rows);
    std::vector<int32_t> order;
    // The selection goes down from 39 to 0 in steps of 3 and then up again from 0 to 39: 28
    // entries, each record twice, and not in file order.
    for (int32_t i = 39; i >= 0; i -= 3) order.push_back(i);
    for (int32_t i = 0; i < 40; i += 3) order.push_back(i);
    SelectRecords(order);
    for (int16_t field : {kAmount, kNumber}) {
        for (int16_t kind = 1; kind <= 4; ++kind) {
            // With no image left in the cache, the next statistic has to read its records from the
            // file.
            for (int32_t r = 0; r < 40; ++r) RemoveCachedRecord(r, 1);
            double cold = ComputeSelectionStatistic(kind, 1, field, -1, 0);
            // Drops only record 30, the fourth of the order, so the warm pass mixes cached images
            // with one read from the file.
            RemoveCachedRecord(order[3], 1);
            double warm = ComputeSelectionStatistic(kind, 1, field, -1, 0);
            // Record 24, the sixth of the order, is the current one here and counts as 0.25
            // whatever is stored. The same call is repeated below on an emptied cache.
            double again = ComputeSelectionStatistic(kind, 1, field, order[5], 0.25);
            for (int32_t r = 0; r < 40; ++r) RemoveCachedRecord(r, 1);
            double coldAgain = ComputeSelectionStatistic(kind, 1, field, order[5], 0.25);
            // The bytes are compared because == would accept 0.0 for -0.0, and a tolerance would
            // hide a changed order of addition.
            EXPECT_EQ(std::memcmp(&cold, &warm, 8), 0) << "field " << field << " kind " << kind;
            EXPECT_EQ(std::memcmp(&again, &coldAgain, 8), 0) << "field " << field << " kind " << kind;
        }
    }
    // A plain sum over the rows, starting from zero and in selection order. It matches bit for bit
    // only if the statistic adds in that order too.
    double sum = 0;
    for (int32_t r : order) sum += rows[size_t(r)].amount;
    double cached = ComputeSelectionStatistic(1, 1, kAmount, -1, 0);
    EXPECT_EQ(std::memcmp(&cached, &sum, 8), 0) << "summed in the selection's order";
}

// A sum reads each record as it stands for the process: a changed image in
// the cache (not flushed yet) over the file's bytes, a deleted slot as
// nothing, a buffer changed but not saved not at all, and inside a
// transaction the transaction's own images and deletions. The selection's
// statistic and a record-by-record load agree on every one.
TEST_F(SelectionStatisticsTest, SumsReadRecordsAsTheyStandForTheProcess) {
    std::vector<BulkRow> rows;
    // The amounts are the powers of two from 1 to 128, so a record left out or counted twice shows
    // in the total, and the sums are exact enough to compare with ==.
    for (int32_t i = 0; i < 8; ++i) rows.push_back({i, "r", 1, 1, 2000, double(1 << i)});
    WriteRows(rows);
    // Builds a cached image of a record by hand: a cleared prefix with the record's file address
    // at byte 2, then the stored bytes without their header. The first two bytes of the prefix
    // hold the counter that is changed below.
    auto image = [&](int32_t r, double amount) {
        RecordBytes bytes = StoredRecordBytes(RowBytes({r, "r", 1, 1, 2000, amount}), kRecordMarkNative, r, 1);
        int32_t n = int32_t(bytes.size()) - kStoredRecordHeaderSize;
        Handle h = CacheAllocate(n + kCachedRecordPrefix, 2);
        std::memset(TbxDeref(h), 0, kCachedRecordPrefix);
        std::memcpy(TbxDeref(h) + 2, &addresses[size_t(r)], 4);
        std::memcpy(TbxDeref(h) + kCachedRecordPrefix, bytes.data() + kStoredRecordHeaderSize, size_t(n));
        return h;
    };
    Handle definition = GetTableDefinition(1);
    // Adds the amounts one loaded record at a time. A record that fails to load or gives no
    // buffer, such as a deleted one, is left out, as the statistic should leave it out.
    auto loadedSum = [&] {
        double total = 0;
        for (int32_t r = 0; r < 8; ++r) {
            Handle buffer = 0;
            if (LoadRecordBuffer(definition, &buffer, r, 1, 0, 0) != noErr || !buffer) continue;
            TypedValue v{};
            GetFieldValue(definition, buffer, kAmount, &v);
            double x;
            std::memcpy(&x, v.payload, 8);
            total += x;
            FreeRecordBuffer(definition, buffer);
        }
        return total;
    };
    SelectRecords({0, 1, 2, 3, 4, 5, 6, 7});
    for (int32_t r : {0, 1, 5}) CacheRecord(r);
    // Record 1 holds 2 in the file and 1000 in this image.
    Handle changed = image(1, 1000);
    int16_t counter = -1; // differs from the file
    std::memcpy(TbxDeref(changed), &counter, 2);
    ASSERT_TRUE(StoreRecordInCache(1, 1, changed));
    SetTestRecordAddress(1, 2, -17000001, 0); // deleted
    Handle unsaved = 0;
    // Record 3 is loaded into a buffer of its own and its amount set to a million. Nothing saves
    // it, so the sums must go on using the stored 8.
    ASSERT_EQ(LoadRecordBuffer(definition, &unsaved, 3, 1, 0, 0), noErr);
    TypedValue big{};
    big.type = kFieldReal;
    double million = 1e6;
    std::memcpy(big.payload, &million, 8);
    SetFieldValue(definition, unsaved, kAmount, &big);
    // Record 1 counts as 1000 in place of 2, and the deleted record 2 adds nothing in place of 4,
    // which makes 1249.
    double expected = 1 + 1000 + 8 + 16 + 32 + 64 + 128;
    EXPECT_EQ(ComputeSelectionStatistic(1, 1, kAmount, -1, 0), expected);
    EXPECT_EQ(loadedSum(), expected);
    EXPECT_EQ(ComputeSelectionStatistic(3, 1, kAmount, -1, 0), 1000);

    // The flag is set directly, without starting a real transaction, so that images entered from
    // here on belong to the transaction alone.
    CurrentProcessRecord()->inTransaction = 1;
    ASSERT_TRUE(EnterRecordInCache(4, 1, image(4, 0.5)));
    // A handle of -1 in place of an image marks the record as deleted within the transaction.
    ASSERT_TRUE(EnterRecordInCache(6, 1, Handle(-1)));
    // Record 4 drops from 16 to 0.5 and record 6 loses its 64: 1249 - 16 + 0.5 - 64 = 1169.5.
    double inTransaction = expected - 16 + 0.5 - 64;
    EXPECT_EQ(ComputeSelectionStatistic(1, 1, kAmount, -1, 0), inTransaction);
    EXPECT_EQ(loadedSum(), inTransaction);
    CurrentProcessRecord()->inTransaction = 0;
    // The transaction's images hang in this tree. Once they are disposed of, and the flag is off,
    // the sum must return to 1249.
    DisposeRecordTree(&GetTableContext(1)->existingRecordTree);
    EXPECT_EQ(ComputeSelectionStatistic(1, 1, kAmount, -1, 0), expected) << "the transaction's images gone";
    FreeRecordBuffer(definition, unsaved);
}

// A cached image that cannot give the field where it lies (stored in
// another type, or stored before the field was added) is loaded and
// converted as the record's buffer gives it; the images around it are read
// in place. The statistic and a record-by-record load agree.
TEST_F(SelectionStatisticsTest, CachedImagesOfAnotherLayoutAreLoaded) {
    WriteRows({{0, "r", 1, 1, 2000, 1}, {1, "r", 1, 1, 2000, 2}, {2, "r", 1, 1, 2000, 4}, {3, "r", 1, 1, 2000, 8}});
    for (int32_t r = 0; r < 4; ++r) CacheRecord(r);
    auto enter = [&](int32_t r, const RecordBytes& data) {
        RecordBytes bytes = StoredRecordBytes(data, kRecordMarkNative, r, 1);
        int32_t n = int32_t(bytes.size()) - kStoredRecordHeaderSize;
        Handle h = CacheAllocate(n + kCachedRecordPrefix, 2);
        std::memset(TbxDeref(h), 0, kCachedRecordPrefix);
        std::memcpy(TbxDeref(h) + 2, &addresses[size_t(r)], 4);
        std::memcpy(TbxDeref(h) + kCachedRecordPrefix, bytes.data() + kStoredRecordHeaderSize, size_t(n));
        ASSERT_TRUE(StoreRecordInCache(r, 1, h));
    };
    // Record 1 has its amount stored as a long of 7, and record 3 ends after the name, with
    // neither date nor amount. Records 0 and 2 keep the usual layout.
    enter(1, RecordWriter().Long(kFieldLong, 1).Alpha("r").Date(1, 1, 2000).Long(kFieldLong, 7).Bytes());
    enter(3, RecordWriter().Long(kFieldLong, 3).Alpha("r").Bytes());
    Handle definition = GetTableDefinition(1);
    double loaded = 0;
    for (int32_t r = 0; r < 4; ++r) {
        Handle buffer = 0;
        ASSERT_EQ(LoadRecordBuffer(definition, &buffer, r, 1, 0, 0), noErr);
        TypedValue v{};
        GetFieldValue(definition, buffer, kAmount, &v);
        double x;
        std::memcpy(&x, v.payload, 8);
        loaded += x;
        UnlockRecord(r, 1);
        FreeRecordBuffer(definition, buffer);
    }
    SelectRecords({0, 1, 2, 3});
    // The images replace the file's 2 and 8 by 7 and 0, so the sum is 12. The mean below is 12 / 4
    // = 3; leaving record 3 out would give 4.
    EXPECT_EQ(loaded, 1 + 7 + 4 + 0);
    EXPECT_EQ(ComputeSelectionStatistic(1, 1, kAmount, -1, 0), loaded);
    EXPECT_EQ(ComputeSelectionStatistic(2, 1, kAmount, -1, 0), loaded / 4) << "the record without the field counts";
    EXPECT_EQ(ComputeSelectionStatistic(4, 1, kAmount, -1, 0), 0);
}

// Builds tokenized calls of the form command(operand). Command appends the command and the open
// parenthesis, and Field or Variable appends the operand and closes it, so each Command has to be
// followed by exactly one of them.
class BreakOperandTest : public FieldStatisticsTest {
protected:
    Handle code = 0;
    void SetUp() override {
        FieldStatisticsTest::SetUp();
        code = TbxNewHandleClear(kNewCodeSize);
    }
    void TearDown() override {
        TbxDisposeHandle(code);
        FieldStatisticsTest::TearDown();
    }
    void Command(int16_t number) {
        CodeToken t{};
        t.kind = kCommandToken;
        t.number = number;
        AppendToken(code, &t);
        t = CodeToken{};
        t.kind = kOpenParenToken;
        AppendToken(code, &t);
    }
    void Field(int16_t field) {
        CodeToken t{};
        t.kind = kFieldToken;
        t.field.field = field;
        t.field.table = 1;
        AppendToken(code, &t);
        Close();
    }
    void Variable(const char* name) {
        CodeToken t{};
        t.kind = kVariableToken;
        // The token's name is length-prefixed: the length goes into byte 0 and the characters
        // follow without a terminator.
        t.name[0] = uint8_t(std::strlen(name));
        std::memcpy(t.name + 1, name, t.name[0]);
        AppendToken(code, &t);
        Close();
    }
    // The accumulating functions read the current record, so the first record of the selection has
    // to be loaded before they are called.
    static void LoadCurrentRecordForTest() { LoadCurrentRecord(GetSelectedRecordNumber(0, 1), 1, 0, 0); }
    void Close() {
        CodeToken t{};
        t.kind = kCloseParenToken;
        AppendToken(code, &t);
    }
};

TEST_F(BreakOperandTest, CommandTokensMapToTheirKinds) {
    struct Case {
        int16_t command;
        int subtotalKind; // -1 none
        int statisticKind;
    };
    const std::vector<Case> cases = {{97, 0, -1}, {6, 1, -1}, {5, 2, -1}, {1, -1, 0}, {2, -1, 0}, {3, -1, 4},
                                     {4, -1, 3},  {26, -1, 0}, {27, -1, 1}, {28, -1, 1}, {7, -1, -1}};
    for (const Case& c : cases) {
        Command(c.command);
        Field(kAmount);
    }
    // Both scanners read the same code, and each must pick out its own commands and pass over the
    // rest. Command 7 belongs to neither.
    std::vector<BreakOperandHit> subtotals = ScanSubtotalOperands(code, 1);
    std::vector<BreakOperandHit> statistics = ScanBreakStatisticOperands(code, 1);
    std::vector<int> gotSubtotal, gotStatistic, wantSubtotal, wantStatistic;
    for (const BreakOperandHit& h : subtotals) gotSubtotal.push_back(h.kind);
    for (const BreakOperandHit& h : statistics) gotStatistic.push_back(h.kind);
    // The hits must come in the order of the code: kinds 0, 1, 2 for the subtotals and 0, 0, 4, 3,
    // 0, 1, 1 for the statistics.
    for (const Case& c : cases) {
        if (c.subtotalKind >= 0) wantSubtotal.push_back(c.subtotalKind);
        if (c.statisticKind >= 0) wantStatistic.push_back(c.statisticKind);
    }
    EXPECT_EQ(gotSubtotal, wantSubtotal);
    EXPECT_EQ(gotStatistic, wantStatistic);
}

TEST_F(BreakOperandTest, AnOperandNamedTwiceMakesOneEntryAndLevelsOutsideGiveZero) {
    Command(97);
    Field(kAmount);
    Command(97);
    Field(kAmount);
    Command(97);
    Field(kName); // not numeric: no entry
    Command(97);
    Variable("vTotal");
    // Four calls leave two entries: the amount named twice makes one, the alpha field none, and
    // the variable one.
    AddSubtotalOperands(code, 1);
    ASSERT_EQ(PrintSubtotalEntries().size(), 2u);
    SetPrintBreakLevels(2);
    SelectRecords({0});
    LoadCurrentRecordForTest();
    // Record 0 adds 2.5 on each call. The second call breaks at level 2, which restarts that level
    // alone, so levels 0 and 1 reach 5 while level 2 holds 2.5.
    AccumulatePrintSubtotals(1);
    AccumulatePrintSubtotals(2);
    EXPECT_DOUBLE_EQ(GetBreakSubtotal(0, kAmount, 1, 0, nullptr), 5);
    EXPECT_DOUBLE_EQ(GetBreakSubtotal(0, kAmount, 1, 1, nullptr), 5);
    EXPECT_DOUBLE_EQ(GetBreakSubtotal(0, kAmount, 1, 2, nullptr), 2.5) << "reset at the level that broke";
    EXPECT_DOUBLE_EQ(GetBreakSubtotal(0, kAmount, 1, 21, nullptr), 0);
    EXPECT_DOUBLE_EQ(GetBreakSubtotal(0, kAmount, 1, -1, nullptr), 0);
    EXPECT_DOUBLE_EQ(GetBreakSubtotal(0, kNumber, 1, 0, nullptr), 0) << "no such entry";
}

TEST_F(BreakOperandTest, BreakStatisticsAccumulateByKind) {
    for (int16_t command : {1, 27, 4, 3}) {
        Command(command);
        Field(kAmount);
    }
    AddBreakStatisticOperands(code, 1);
    ASSERT_EQ(PrintBreakStatisticEntries().size(), 4u);
    // The minimum starts at a value far above the test's amounts, so the first record accumulated
    // replaces it.
    EXPECT_DOUBLE_EQ(GetSubtotalValue(3, kAmount, 1, 0, nullptr), 1e50) << "a minimum starts unset";
    // Records are selected and loaded one at a time, since each accumulation takes in just the
    // current record.
    for (int32_t record : {0, 1, 2}) {
        SelectRecords({record});
        LoadCurrentRecordForTest();
        AccumulateBreakStatistics();
    }
    EXPECT_DOUBLE_EQ(GetSubtotalValue(0, kAmount, 1, 0, nullptr), 8.5);
    // Kind 1 is the sum of squares: 2.5, 10 and -4 give 6.25 + 100 + 16 = 122.25.
    EXPECT_DOUBLE_EQ(GetSubtotalValue(1, kAmount, 1, 0, nullptr), 6.25 + 100 + 16);
    // Kinds 3 and 4 are the minimum and the maximum here, the reverse of the kinds
    // ComputeSelectionStatistic takes.
    EXPECT_DOUBLE_EQ(GetSubtotalValue(3, kAmount, 1, 0, nullptr), -4);
    EXPECT_DOUBLE_EQ(GetSubtotalValue(4, kAmount, 1, 0, nullptr), 10);
}

} // namespace
