// Modified-field marks and entry levels: the level tables, what a new
// process, a new table and a new field start with, clearing from a level,
// the level counter's bounds and the marks of stored variables.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/TableContext.h"
#include "engine/core/Variables.h"
#include "engine/core/Values.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

class ModifiedMarks : public FormRuntimeTest {
protected:
    ProcessRecord* process = nullptr;
    void SetUp() override {
        FormRuntimeTest::SetUp();
        process = CurrentProcessRecord();
        ASSERT_NE(process, nullptr);
    }
    void TearDown() override {
        for (int16_t n = 1; n <= kProcesses; ++n) {
            ProcessRecord* p = GetProcessRecord(n);
            while (p && p->entryLevel > 0) {
                MakeTestProcessCurrent(n);
                LeaveEntryLevel();
            }
            if (p && p->variableCount >= 0) DisposeVariableTable(&p->variableTable, &p->variableCount);
        }
        ResetVariableState();
        ResetFormRuntimeState();
        FormRuntimeTest::TearDown();
    }
    // Every mark of the running process, table by table.
    std::vector<std::vector<uint32_t>> Marks() {
        std::vector<std::vector<uint32_t>> all;
        for (int16_t t = 1; t <= GetTableCount(); ++t) {
            all.emplace_back();
            for (int16_t f = 1; f <= TableFieldCount(t); ++f) all.back().push_back(FieldModificationMark(t, f));
        }
        return all;
    }
};

TEST_F(ModifiedMarks, LevelTablesGiveEachLevelItsBitAndTheDeeperOnes) {
    EXPECT_EQ(gFormRuntime.levelMask[0], 0xFFFFFFFFu);
    EXPECT_EQ(gFormRuntime.keepMask[0], 0u);
    for (int n = 1; n < 32; ++n) {
        EXPECT_EQ(gFormRuntime.levelMask[n], (1u << (32 - n)) - 1) << n;
        EXPECT_EQ(gFormRuntime.keepMask[n], ~gFormRuntime.levelMask[n]) << n;
    }
    EXPECT_EQ(gFormRuntime.levelMask[31], 1u);
    EXPECT_EQ(gFormRuntime.keepMask[1], 0x80000000u);

    // The test-and-clear: a level that looked keeps only the levels above
    // it in the summary, so an outer level still sees the change.
    gFormRuntime.modifiedSummary = 0xFFFFFFFFu;
    EXPECT_TRUE(TakeModifiedSummary(3));
    EXPECT_EQ(gFormRuntime.modifiedSummary, 0xE0000000u);
    EXPECT_FALSE(TakeModifiedSummary(3));
    EXPECT_TRUE(TakeModifiedSummary(2));
    EXPECT_EQ(gFormRuntime.modifiedSummary, 0xC0000000u);
}

TEST_F(ModifiedMarks, ANewProcessHasEveryMarkSetAndClearingKeepsTheLevelsAbove) {
    std::vector<std::vector<uint32_t>> allSet = {{~0u, ~0u, ~0u}, {~0u, ~0u}};
    ASSERT_EQ(Marks(), allSet);

    ClearModifiedMarksFromLevel(0);
    EXPECT_EQ(Marks(), allSet) << "level 0 changes nothing";
    ClearModifiedMarksFromLevel(3);
    EXPECT_EQ(Marks(), (std::vector<std::vector<uint32_t>>{{0xE0000000u, 0xE0000000u, 0xE0000000u},
                                                            {0xE0000000u, 0xE0000000u}}));

    // Storing a field marks it again at every level, with the summary.
    gFormRuntime.modifiedSummary = 0;
    MarkOneFieldModified(2, 2);
    EXPECT_EQ(FieldModificationMark(2, 2), ~0u);
    EXPECT_EQ(FieldModificationMark(2, 1), 0xE0000000u);
    EXPECT_EQ(gFormRuntime.modifiedSummary, ~0u);
    // Fields and tables outside the marks are ignored.
    MarkOneFieldModified(2, 3);
    MarkOneFieldModified(3, 1);
    MarkAllFieldsModified(9);
    EXPECT_EQ(FieldModificationMark(2, 3), 0u);

    // The other process's marks are its own.
    MakeTestProcessCurrent(2);
    EXPECT_EQ(Marks(), allSet);

    // A web process is never cleared.
    CurrentProcessRecord()->webRequest.IsWebProcess = 1;
    ClearModifiedMarksFromLevel(5);
    EXPECT_EQ(Marks(), allSet);
    CurrentProcessRecord()->webRequest.IsWebProcess = 0;
}

TEST_F(ModifiedMarks, ANewTableStartsMarkedAndANewFieldUnmarked) {
    ClearModifiedMarksFromLevel(1);
    MakeTestProcessCurrent(2);
    ClearModifiedMarksFromLevel(2);
    // The structure gains a field in table 2 and a third table; the
    // contexts of the new table come with it.
    SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}, {"Age", kFieldLong, 0, 0}, {"City", kFieldAlpha, 0, 0}}},
                   {"Cities", {{"Name", kFieldAlpha, 0, 0}, {"Size", kFieldLong, 0, 0}, {"Zip", kFieldAlpha, 0, 0}}},
                   {"Roads", {{"Name", kFieldAlpha, 0, 0}}}});
    ResizeAllModifiedFieldMasks();
    for (int16_t n = 1; n <= kProcesses; ++n) {
        MakeTestProcessCurrent(n);
        uint32_t kept = n == 1 ? 0x80000000u : 0xC0000000u;
        EXPECT_EQ(Marks(), (std::vector<std::vector<uint32_t>>{{kept, kept, kept}, {kept, kept, 0u}, {~0u}}))
            << "process " << n;
    }
}

TEST_F(ModifiedMarks, MarkingATableSetsEveryFieldAndTheSummary) {
    ClearModifiedMarksFromLevel(1);
    gFormRuntime.modifiedSummary = 0;
    MarkAllFieldsModified(1);
    EXPECT_EQ(gFormRuntime.modifiedSummary, ~0u);
    EXPECT_EQ(Marks(), (std::vector<std::vector<uint32_t>>{{~0u, ~0u, ~0u}, {0x80000000u, 0x80000000u}}));
}

// Loading and releasing a table's current record mark all its fields and set
// the summary word; the other table is left alone.
TEST_F(ModifiedMarks, LoadingAndReleasingTheCurrentRecordMarkItsTable) {
    const std::vector<std::vector<uint32_t>> tableOne = {{~0u, ~0u, ~0u}, {0x80000000u, 0x80000000u}};
    for (bool load : {true, false}) {
        ClearModifiedMarksFromLevel(1);
        gFormRuntime.modifiedSummary = 0;
        if (load) LoadCurrentRecord(-3, 1, 0, 0);
        else UnloadCurrentRecord(1);
        EXPECT_EQ(gFormRuntime.modifiedSummary, ~0u) << load;
        EXPECT_EQ(Marks(), tableOne) << load;
    }
    // Releasing a table with no current record marks nothing.
    ClearModifiedMarksFromLevel(1);
    gFormRuntime.modifiedSummary = 0;
    UnloadCurrentRecord(1);
    EXPECT_EQ(gFormRuntime.modifiedSummary, 0u);
}

TEST_F(ModifiedMarks, ThirtyOneLevelsAreTheMostAndEveryLeaveBalancesItsEnter) {
    GetTableContext(1)->currentRecordChangeCount = 7;
    GetTableContext(2)->currentRecordChangeCount = 11;
    ASSERT_TRUE(EnterEntryLevel());
    EXPECT_EQ(process->entryLevel, 1);
    EXPECT_EQ(SavedTableCounter(1, 1), 7);
    EXPECT_EQ(SavedTableCounter(1, 2), 11);
    for (int n = 2; n <= 31; ++n) ASSERT_TRUE(EnterEntryLevel()) << n;
    EXPECT_EQ(process->entryLevel, 31);
    EXPECT_FALSE(EnterEntryLevel());
    EXPECT_EQ(process->entryLevel, 32);
    // A slot never filled, or beyond the slots, reads as empty.
    EXPECT_EQ(SavedTableCounter(32, 1), 0);
    EXPECT_EQ(SavedTableCounter(40, 1), 0);
    EXPECT_EQ(SavedTableCounter(-1, 1), 0);
    EXPECT_EQ(SavedTableCounter(31, 3), 0);
    LeaveEntryLevel();
    EXPECT_EQ(process->entryLevel, 31);
    EXPECT_EQ(SavedTableCounter(31, 2), 11);
    while (process->entryLevel > 0) LeaveEntryLevel();
    EXPECT_EQ(SavedTableCounter(1, 1), 0) << "a left level frees its slot";
}

TEST_F(ModifiedMarks, AStoredVariableIsMarkedOnlyBelowLevelThirtyTwo) {
    TypedValue v{};
    v.type = kLongType;
    WriteValueField(reinterpret_cast<uint8_t*>(&v), 2, int32_t(5));
    uint8_t name[32] = {1, 'v'};
    StoreVariable(name, &v);
    auto record = [&] { return VariableRecordAt(process->variableTable, process->variableCount, 1); };
    auto mark = [&] { return ReadValueField<uint32_t>(TbxDeref(record()), kVariableChangeMask); };
    auto flags = [&] { return ReadValueField<uint16_t>(TbxDeref(record()), kVariableFlags); };
    EXPECT_EQ(mark(), ~0u) << "a new variable starts marked";

    // Cleared as a refresh would, then stored below level 32: marked again.
    WriteValueField(TbxDeref(record()), kVariableChangeMask, uint32_t(0));
    WriteValueField(TbxDeref(record()), kVariableFlags, uint16_t(0));
    StoreVariable(name, &v);
    EXPECT_EQ(mark(), ~0u);
    EXPECT_EQ(flags(), kRedisplayFlag);

    // At level 32 nothing is left to see it.
    WriteValueField(TbxDeref(record()), kVariableChangeMask, uint32_t(0));
    WriteValueField(TbxDeref(record()), kVariableFlags, uint16_t(0));
    while (process->entryLevel < 32) EnterEntryLevel();
    StoreVariable(name, &v);
    EXPECT_EQ(mark(), 0u);
    EXPECT_EQ(flags(), 0u);
    LeaveEntryLevel();
    StoreVariable(name, &v);
    EXPECT_EQ(mark(), ~0u);
}

// The modified flags a pass clears, for field counts around the byte edges:
// bit 0 (the record as a whole), the bits past the last field and the
// changed flags stay as they were.
TEST_F(ModifiedMarks, ClearingTheModifiedFlagsTouchesOnlyTheFieldsBits) {
    Handle definition = GetTableDefinition(1);
    Handle buffer = 0;
    NewRecordBuffer(definition, &buffer, 0);
    ASSERT_NE(buffer, 0u);
    auto header = [&] { return TbxDerefAs<RecordBuffer>(buffer); };
    const int16_t fields = header()->fieldCount;
    for (int16_t count : {0, 1, 2, 6, 7, 8, 9, 15, 16, 17, 60, 63, 64, 510, 511, 600}) {
        std::memset(header()->modifiedFields, 0xFF, sizeof header()->modifiedFields);
        std::memset(header()->changedFields, 0xFF, sizeof header()->changedFields);
        header()->fieldCount = count;
        ClearSecondFieldFlags(definition, buffer);
        for (int bit = 0; bit < 512; ++bit) {
            const bool set = (header()->modifiedFields[bit >> 3] >> (bit & 7)) & 1;
            EXPECT_EQ(set, bit == 0 || bit > count) << "count " << count << ", bit " << bit;
            EXPECT_TRUE((header()->changedFields[bit >> 3] >> (bit & 7)) & 1) << "count " << count << ", bit " << bit;
        }
        EXPECT_EQ(header()->fieldCount, count);
    }
    header()->fieldCount = fields;
    FreeRecordBuffer(definition, buffer);
}

} // namespace
