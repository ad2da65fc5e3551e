// Statistics over the selection of "Orders" (indexed long id, alpha name,
// real amount, time spent) and over the subrecords of a subtable.
#include "engine/commands/tests/RecordCommandFixture.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"

#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// Functions that return a value are run by negative numbers.
enum : int16_t { kSum = -1, kAverage = -2, kMaximum = -3, kMinimum = -4, kVariance = -27 };

class StatisticsCommandTest : public RecordCommandTest {
protected:
    std::vector<TestTable> Tables() override {
        return {{"Orders",
                 {{"id", kFieldLong, 0, 0x80},
                  {"name", kFieldAlpha, 0, 0},
                  {"amount", kFieldReal, 0, 0},
                  {"spent", kFieldTime, 0, 0},
                  {"lines", kFieldSubtableType, 0, 0}}}};
    }
    // Field 5 gets a subtable of a single long field. Its definition is laid out before it is
    // linked to the parent's.
    void LinkDefinitions() override {
        Handle subtable = NewTestDefinition({{"q", kFieldLong, 0, 0}});
        LayOutTestDefinition(subtable);
        LinkTestSubtable(GetTableDefinition(1), 5, subtable);
    }
    double Real(int16_t command, const std::function<void()>& item) {
        // The result is typed as real beforehand, so its 8 payload bytes can be read as a double
        // whichever field is asked about. A function that computes nothing leaves the 0.
        result = RealValue(0);
        result.type = kRealValue;
        RunWith(command, {item});
        double x;
        std::memcpy(&x, result.payload, 8);
        return x;
    }
    // The selection belongs to the process, so it is replaced from inside it.
    void Select(const std::vector<int32_t>& records) {
        InProcess([&] { StoreRecordListForTest(records); });
    }
    static void StoreRecordListForTest(const std::vector<int32_t>& records) {
        // The selection is sized before it is filled, with positions counting from 0. The current
        // record is unloaded last, as it may not belong to the new selection.
        ResizeSelection(1, int32_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i) SetSelectedRecordNumber(int32_t(i), 1, records[i]);
        UnloadCurrentRecord(1);
    }
};

TEST_F(StatisticsCommandTest, SelectionsAtAndAboveFivePercentSumTheSame) {
    std::vector<int32_t> records;
    for (int i = 0; i < 40; ++i) records.push_back(NewOrder(i + 1, "n", 0.25 * i));
    // 2 of 40 is exactly 5 %: the selection is walked; 3 go through the index.
    for (size_t n : {size_t(2), size_t(3), size_t(40)}) {
        Select(std::vector<int32_t>(records.begin(), records.begin() + std::ptrdiff_t(n)));
        // The ids are 1 to n, so three records sum to 3 x 4 / 2 = 6. Their amounts 0, 0.25 and 0.5
        // average 0.25 x 2 / 2 = 0.25.
        double expected = n * (n + 1) / 2.0;
        EXPECT_EQ(Real(kSum, [&] { AddField(1, 1); }), expected) << n;
        EXPECT_EQ(Real(kMaximum, [&] { AddField(1, 1); }), double(n)) << n;
        EXPECT_EQ(Real(kMinimum, [&] { AddField(1, 1); }), 1.0) << n;
        EXPECT_DOUBLE_EQ(Real(kAverage, [&] { AddField(1, 3); }), 0.25 * (n - 1) / 2.0) << n;
    }
}

TEST_F(StatisticsCommandTest, ATimeFieldGivesATimeInAnUndefinedResult) {
    InProcess([] {
        LoadCurrentRecord(-3, 1, 0, 0);
        TypedValue v = LongValue(kFieldTime, 3600);
        SetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 4, &v);
        SaveCurrentRecordAndSelect(1);
    });
    // With no type given in advance, the function takes it from the field: a time here, held as a
    // 4 byte count of seconds rather than a real.
    result.type = kUndefinedValue;
    RunWith(kSum, {[&] { AddField(1, 4); }});
    EXPECT_EQ(result.type, kTimeValue);
    int32_t seconds;
    std::memcpy(&seconds, result.payload, 4);
    EXPECT_EQ(seconds, 3600);
}

TEST_F(StatisticsCommandTest, SubrecordsGiveTheirOwnStatistics) {
    // A new parent record without subrecords, so the first checks see what each statistic gives
    // over no values.
    InProcess([] { LoadCurrentRecord(-3, 1, 0, 0); });
    auto sub = [&] { AddSubfield(1, 5, 1); };
    EXPECT_EQ(Real(kAverage, sub), 0);
    // The maximum starts at -1e50 and the minimum at 1e50, and no value replaces them.
    EXPECT_EQ(Real(kMaximum, sub), -1e50);
    EXPECT_EQ(Real(kMinimum, sub), 1e50);
    EXPECT_EQ(Real(kVariance, sub), 0) << "fewer than two values have no variance";
    for (int32_t q : {2, 4, 9}) {
        // 72 adds a subrecord to field 5, still without a value.
        RunWith(72, {[&] { AddField(1, 5); }});
        InProcess([&] {
            Handle h = GetTableContext(1)->recordBuffer;
            TypedValue list{};
            GetFieldValue(GetTableDefinition(1), h, 5, &list);
            Handle s;
            // The field's value is the handle of the first subrecord. The others hang off it as a
            // chain, and the newest is its last link, where the walk below stops.
            std::memcpy(&s, list.payload, 4);
            while (TbxDerefAs<RecordBuffer>(s)->nextSubrecord) s = TbxDerefAs<RecordBuffer>(s)->nextSubrecord;
            TypedValue v = LongValue(kFieldLong, q);
            Handle subtable;
            // Subrecord fields are described by the subtable's definition, not the parent's, so
            // that is what the value is set through.
            std::memcpy(&subtable, FieldDescriptorOf(GetTableDefinition(1), 5) + kFieldSubtable, 4);
            SetFieldValue(subtable, s, 1, &v);
        });
    }
    EXPECT_EQ(Real(kSum, sub), 15);
    EXPECT_EQ(Real(kAverage, sub), 5);
    EXPECT_EQ(Real(kMaximum, sub), 9);
    // (3 x 101 - 225) / (3 x 2)
    EXPECT_EQ(Real(kVariance, sub), 13);
    // The subtable has one field, so field 2 does not exist.
    RunWith(kSum, {[&] { AddSubfield(1, 5, 2); }});
    EXPECT_EQ(lastError, 0) << "a field outside the subtable computes nothing";
}

} // namespace

namespace {

TEST_F(StatisticsCommandTest, ReportStateOutsidePrintingShowsRuntimeErrors) {
    // 77 must survive, showing that a refused function leaves the result alone.
    result = LongValue(kLongValue, 77);
    RunWith(-101);
    // The dialog records a negative runtime error as 1000 + its magnitude.
    EXPECT_EQ(lastError, 1004);
    int32_t untouched;
    std::memcpy(&untouched, result.payload, 4);
    EXPECT_EQ(untouched, 77);
    RunWith(-97, {[&] { AddField(1, 3); }});
    // A runtime error of -7 is recorded as 1007, as -4 was as 1004 above.
    EXPECT_EQ(lastError, 1007);
    // While printing, the print loop's level and subtotals answer.
    InProcess([] { CurrentProcessRecord()->printing = 1; });
    // Undefined again, so that the type checked below was chosen by the function.
    result.type = kUndefinedValue;
    RunWith(-101);
    EXPECT_EQ(lastError, 0);
    result.type = kUndefinedValue;
    RunWith(-97, {[&] { AddField(1, 3); }});
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(result.type, kRealValue);
    // Field 2 is the alpha name, which has no subtotal; this error is recorded without the added
    // 1000.
    RunWith(-97, {[&] { AddField(1, 2); }});
    EXPECT_EQ(lastError, 2);
    // Cleared so that the teardown does not find the process printing.
    InProcess([] { CurrentProcessRecord()->printing = 0; });
}

} // namespace
