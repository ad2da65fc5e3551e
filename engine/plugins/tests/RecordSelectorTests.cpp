// The record family of the callback entry, asked through the entry itself
// over a real data file: a table "People" (id, name, notes, score) with a
// few saved records.
#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableTitles.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/core/Variables.h"
#include "engine/core/Values.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/PluginHost.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/plugins/tests/CallbackRecordDataFuzz.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <functional>
#include <tuple>
#include <vector>

namespace {

// Sends record requests through the plug-in callback entry and checks both the answers and what
// they leave in the database. The fixture saves three people as records 0, 1 and 2 and selects
// them all, so positions and record numbers agree until a test sorts or narrows the selection. The
// current record and selection of table 1 are shared state: one request moves or loads, the next
// reads. The later tests run fuzz campaigns over the same table, then attach watches whose routine
// collects the ids it is given in gWatchCalls.
constexpr int32_t kBeforeSelection = 17000000;

// Builds on IndexTest, whose own SetUp must run before anything here and whose TearDown must run
// after it.
class RecordSelectors : public IndexTest {
protected:
    // The order matters: the table is defined and laid out first, then its record count and lock
    // maps are set, then the process contexts are made, and only then can records be saved through
    // them.
    void SetUp() override {
        IndexTest::SetUp();
        // Requests address fields by their place in this list, from 1: id is 1, name 2, notes 3
        // and score 4.
        SetTestTables({{"People",
                        {{"id", kFieldLong, 0, 0},
                         {"name", kFieldAlpha, 0, 0},
                         {"notes", kFieldText, 0, 0},
                         {"score", kFieldReal, 0, 0}}}});
        LayOutTestDefinition(GetTableDefinition(1));
        SetTestTableRecords(1, 0, kNoDeletedRecord);
        BuildLockMaps(0);
        // Named selections belong to a process: the requests come from process 1.
        MakeTestProcessesWithContexts(1);
        // The table starts empty, so Ann, Bob and Cy become records 0, 1 and 2. Many expected
        // values below rest on these three ids and scores.
        for (auto [id, name, score] : std::vector<std::tuple<int32_t, const char*, double>>{
                 {10, "Ann", 3.5}, {11, "Bob", -2}, {12, "Cy", 7.25}}) {
            // -3 asks for a new record that is not yet in the file. The Set calls fill its buffer,
            // and SaveNewRecord gives it a record number.
            LoadCurrentRecord(-3, 1, 0, 0);
            Set(1, LongValue(id));
            Set(2, AlphaValue(name));
            Set(4, RealValue(score));
            SaveNewRecord(1, 0);
        }
        SelectAllRecords(1);
        // Cleared last, so an error met during a test is not one left over from the set-up.
        LastError = 0;
    }
    // Named selections and sets that belong to the process are freed while its context still
    // exists. The record cache is emptied before the table definitions it was filled under are
    // replaced.
    void TearDown() override {
        FreeTitleRegistry();
        FreeProcessNamedSelections();
        FreeProcessSets();
        ResetNamedSets();
        ClearTestProcessesWithContexts();
        ResetRecordLocks();
        ClearTestRecordCache();
        SetTestTables({});
        ResetPluginHostState();
        // Fuzzed variable selectors can create interprocess variables.
        ResetVariableState();
        IndexTest::TearDown();
    }
    // The context is looked up at each use, so no pointer to it is held across a request.
    TableContext* Context() { return GetTableContext(1); }
    // Writes into the buffer of the current record and saves nothing. The value is taken by copy,
    // so a temporary can be passed although SetFieldValue wants an address.
    void Set(int16_t field, TypedValue v) { SetFieldValue(GetTableDefinition(1), Context()->recordBuffer, field, &v); }
    static EngineCallbackBlock Block(int16_t table = 1, int16_t field = 0) {
        EngineCallbackBlock block;
        std::memset(&block, 0, sizeof block);
        block.tableNumber = table;
        block.fieldNumber = field;
        return block;
    }
    // Calls the entry; the block's result.
    static int16_t Call(int16_t selector, EngineCallbackBlock* block) {
        PluginCallback(selector, block);
        return block->result;
    }
    // Reads field 1 through request 17 in a block of its own, so a test can check where it stands
    // without disturbing the block it is working with. It needs a current record.
    int32_t CurrentId() {
        EngineCallbackBlock block = Block(1, 1);
        EXPECT_EQ(Call(17, &block), 0);
        return block.longValue.Get();
    }
};

TEST_F(RecordSelectors, BadTablePositionFieldAndMissingRecordAreRefusedWithTheirCodes) {
    // The table sits just outside its limits: one table exists, so 0, 2, 7 and -1 fail; positions
    // run from 0 to 2, so 3 and -1 fail; fields run from 1 to 4, so 0, 5 and 9 fail.
    struct Case {
        int16_t selector, table, field;
        int32_t recordArg;
        int16_t expected;
    } cases[] = {
        {6, 0, 0, 0, kEngineNoSuchTable},       {6, 2, 0, 0, kEngineNoSuchTable},
        {12, 7, 1, 0, kEngineNoSuchTable},      {17, -1, 1, 0, kEngineNoSuchTable},
        {5, 1, 0, 3, kEngineOutOfSelection},    {5, 1, 0, -1, kEngineOutOfSelection},
        {96, 1, 0, 3, kEngineOutOfSelection},   {12, 1, 5, 0, kEngineNoSuchField},
        {17, 1, 0, 0, kEngineNoSuchField},      {18, 1, 9, 0, kEngineNoSuchField},
        {510, 1, 5, 0, kEngineNoSuchField},
    };
    for (const Case& c : cases) {
        EngineCallbackBlock block = Block(c.table, c.field);
        block.recordArg = c.recordArg;
        EXPECT_EQ(Call(c.selector, &block), c.expected) << c.selector << " " << c.table;
    }
    // With the record unloaded, table 1 and field 2 are still valid, so the refusal can only be
    // about the missing record.
    UnloadCurrentRecord(1);
    EngineCallbackBlock block = Block(1, 2);
    EXPECT_EQ(Call(17, &block), kEngineNoCurrentRecord);
    EXPECT_EQ(Call(18, &block), kEngineNoCurrentRecord);
}

TEST_F(RecordSelectors, MovingThroughTheSelection) {
    EngineCallbackBlock block = Block();
    EXPECT_EQ(Call(6, &block), 0);
    EXPECT_EQ(block.long1.Get(), 3);
    EXPECT_EQ(Call(8, &block), 0);
    EXPECT_EQ(CurrentId(), 10);
    // 3 steps to the next record and 51 reports where the selection stands. From Ann at position
    // 0, one step gives Bob and the answer 1.
    Call(3, &block);
    EXPECT_EQ(CurrentId(), 11);
    Call(51, &block);
    EXPECT_EQ(block.long1.Get(), 1);
    // Positions count from 0, so 2 is the third and last record, Cy.
    block.recordArg = 2;
    EXPECT_EQ(Call(5, &block), 0);
    EXPECT_EQ(CurrentId(), 12);
    // 16 asks whether the selection has run past its end. On the last record the answer is still
    // 0; it takes one more step to make it 1.
    Call(16, &block);
    EXPECT_EQ(block.long1.Get(), 0);
    Call(3, &block);
    Call(16, &block);
    EXPECT_EQ(block.long1.Get(), 1) << "past the end";
    Call(73, &block);
    EXPECT_EQ(block.recordArg, -1) << "no record there";

    // Back to position 0, then one more step back: before the selection.
    Call(8, &block);
    Call(15, &block);
    EXPECT_EQ(block.long1.Get(), 0);
    EXPECT_EQ(Call(4, &block), 0);
    // Stepping back from position 0 does not give -1 but this large marker, and no record is
    // current. 15 then answers 1, and a step forward lands on position 0 again.
    EXPECT_EQ(Context()->position, kBeforeSelection);
    EXPECT_EQ(Context()->recordNumber, -1);
    Call(15, &block);
    EXPECT_EQ(block.long1.Get(), 1);
    Call(3, &block);
    EXPECT_EQ(CurrentId(), 10) << "the next record after the start is the first";

    // 96 narrows the selection to the record at the given position. Position 1 is Bob, so the
    // count drops from 3 to 1 and the id is 11.
    block.recordArg = 1;
    EXPECT_EQ(Call(96, &block), 0);
    Call(6, &block);
    EXPECT_EQ(block.long1.Get(), 1);
    EXPECT_EQ(CurrentId(), 11);
}

TEST_F(RecordSelectors, FieldsReadAndWriteThroughTheirTypedSlots) {
    EngineCallbackBlock block = Block();
    Call(8, &block);
    block = Block(1, 2);
    // The literal is split because D is a hex digit: written as one, \x05D would be read as a
    // single escape and not as the length 5 followed by Diana.
    std::memcpy(block.alphaValue, "\x05" "Diana", 6);
    EXPECT_EQ(Call(18, &block), 0);
    EXPECT_EQ(block.long1.Get(), kFieldAlpha);
    block = Block(1, 4);
    // Far beyond what a float can hold, so the value survives only if it is stored and returned as
    // a double.
    block.realValue = 1e300;
    EXPECT_EQ(Call(18, &block), 0);

    // A text: the engine keeps a copy and releases the caller's handle.
    Handle text = TbxNewHandle(5);
    std::memcpy(TbxDeref(text), "notes", 5);
    block = Block(1, 3);
    block.textHandle = text;
    block.textLength = 5;
    EXPECT_EQ(Call(18, &block), 0);
    EXPECT_FALSE(TbxIsValidHandle(text));
    Handle kept = block.handle.GetHandle();
    ASSERT_TRUE(TbxIsValidHandle(kept));

    block = Block(1, 2);
    EXPECT_EQ(Call(17, &block), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.alphaValue + 1), block.alphaValue[0]), "Diana");
    block = Block(1, 4);
    // Set to 0 beforehand so that the 1 checked below is known to be written by the read request.
    block.realFormat = 0;
    Call(17, &block);
    EXPECT_EQ(block.realValue, 1e300);
    EXPECT_EQ(block.realFormat, 1);
    block = Block(1, 3);
    Call(17, &block);
    EXPECT_EQ(block.textLength, 5);
    // Reading a text gives the handle held by the record, not a copy. A caller that disposed of it
    // would take the text away from the record.
    EXPECT_EQ(block.textHandle, kept) << "the record's own handle";
    EXPECT_EQ(block.long1.Get(), kFieldText);
}

TEST_F(RecordSelectors, TablesFieldsAndTheVisibleNumbering) {
    EngineCallbackBlock block = Block();
    Call(9, &block);
    EXPECT_EQ(block.long1.Get(), 1);
    Call(10, &block);
    EXPECT_EQ(block.long1.Get(), 4);
    Call(11, &block);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.text + 1), block.text[0]), "People");
    block = Block(1, 4);
    EXPECT_EQ(Call(12, &block), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.text + 1), block.text[0]), "score");
    EXPECT_EQ(block.long1.Get(), kFieldReal);
    // Table 0: the definition in `handle`.
    block = Block(0, 2);
    // With table 0 the definition itself stands in for a table number, and field 2 resolves to
    // name just as it would through table 1.
    block.handle.SetHandle(GetTableDefinition(1));
    EXPECT_EQ(Call(12, &block), 0);
    EXPECT_EQ(block.long1.Get(), kFieldAlpha);

    // 911 without any visible table: the structure's own numbering.
    block = Block();
    // This value in long4 switches the requests to the visible numbering. No titles have been made
    // yet, so 301 counts 0 tables although the structure has one.
    block.long4 = kAlternateNumbering;
    Call(301, &block);
    EXPECT_EQ(block.long1.Get(), 0);
    // A visible-table entry without field titles: the definition's count.
    ASSERT_TRUE(GetOrCreateCustomTitles(GetTableDefinition(1)));
    Call(301, &block);
    EXPECT_EQ(block.long1.Get(), 1);
    block = Block();
    block.long4 = kAlternateNumbering;
    // The new entry has no field titles of its own, so the field count falls back to the
    // definition's 4.
    EXPECT_EQ(Call(10, &block), 0);
    EXPECT_EQ(block.long1.Get(), 4);
    block = Block(2);
    block.long4 = kAlternateNumbering;
    EXPECT_EQ(Call(10, &block), kEngineNoSuchTable) << "only one visible table";
    block = Block(1);
    // 302 and 382 write their answer over tableNumber. With one table the number is 1 on both
    // sides.
    EXPECT_EQ(Call(302, &block), 0);
    EXPECT_EQ(block.tableNumber, 1);
    EXPECT_EQ(Call(382, &block), 0);
    EXPECT_EQ(block.tableNumber, 1);
}

TEST_F(RecordSelectors, SortingByLinesAndANegativeLineCount) {
    // The block ends in a variable list of lines, so the buffer is sized for the one line written
    // below.
    std::vector<uint8_t> bytes(EngineBlockSizeForLines(1));
    auto* block = reinterpret_cast<EngineCallbackBlock*>(bytes.data());
    block->tableNumber = 1;
    // A count below 0 is accepted and treated as no lines: the result is 0 and record 0 stays
    // first.
    block->lineCount = -1;
    EXPECT_EQ(Call(13, block), 0);
    EXPECT_EQ(GetSelectedRecordNumber(0, 1), 0) << "nothing sorted";
    // Field 4 descending gives 7.25, 3.5, -2, which is record order 2, 0, 1. The checks look at
    // the first and last positions.
    EngineSortLine line{};
    line.number = 4;
    line.order = kSortDescending;
    std::memcpy(block->lines, &line, sizeof line);
    block->lineCount = 1;
    EXPECT_EQ(Call(13, block), 0);
    EXPECT_EQ(GetSelectedRecordNumber(0, 1), 2) << "score 7.25 first";
    EXPECT_EQ(GetSelectedRecordNumber(2, 1), 1) << "score -2 last";
}

TEST_F(RecordSelectors, QueriesByCriteriaLinesSelectTheMatches) {
    // score > 0, then (score > 0) and name = "Cy", then a bad field.
    auto line = [](EngineCallbackBlock* block, int n, uint8_t conjunction, int16_t field, uint8_t comparison) {
        // Criteria lines are 50 bytes apart: the conjunction at 0, the field number at 2, the
        // comparison at 6 and the value from 8. The lambda returns the address of the value so
        // that the caller can copy in a number or a string.
        uint8_t* raw = block->lines + 50 * n;
        raw[0] = conjunction;
        std::memcpy(raw + 2, &field, 2);
        raw[6] = comparison;
        return raw + 8;
    };
    EngineCallbackBlock block = Block();
    block.lineCount = 1;
    const double zero = 0;
    // Field 4 with comparison 3 reads score > 0. It matches 3.5 and 7.25 but not -2, hence the
    // count of 2.
    std::memcpy(line(&block, 0, 0, 4, 3), &zero, 8);
    EXPECT_EQ(Call(14, &block), 0);
    EXPECT_EQ(Context()->count, 2);

    // Two lines need more room than the one-line query above, so the block is laid over a larger
    // buffer, aligned for the doubles it may hold.
    alignas(8) uint8_t bytes[EngineBlockSizeForLines(2)] = {};
    auto* two = reinterpret_cast<EngineCallbackBlock*>(bytes);
    two->tableNumber = 1;
    two->lineCount = 2;
    std::memcpy(line(two, 0, 0, 4, 3), &zero, 8);
    // Conjunction 1 joins this line to the one before with and; comparison 1 is equality. Of Ann
    // and Cy, who pass the score test, only Cy has the name.
    std::memcpy(line(two, 1, 1, 2, 1), "\2Cy", 3);
    EXPECT_EQ(Call(14, two), 0);
    EXPECT_EQ(Context()->count, 1);

    block = Block();
    block.lineCount = 1;
    // Field 9 does not exist. The count is still the 1 of the previous query, so a refused query
    // leaves the selection alone.
    line(&block, 0, 0, 9, 1);
    EXPECT_EQ(Call(14, &block), kEngineNoSuchField);
    EXPECT_EQ(Context()->count, 1);
}

TEST_F(RecordSelectors, AggregatesFollowTheCommandTable) {
    // 1 sum, 2 average, 3 maximum, 4 minimum; anything else 0.
    std::pair<int32_t, double> cases[] = {{1, 8.75}, {2, 8.75 / 3}, {3, 7.25}, {4, -2}, {5, 0}, {0, 0}};
    for (auto [kind, expected] : cases) {
        EngineCallbackBlock block = Block(1, 4);
        // Without this starting value, kinds 5 and 0 could pass by leaving the slot alone; they
        // must write a 0 over the 99.
        block.realValue = 99;
        block.long1.Set(kind);
        EXPECT_EQ(Call(510, &block), 0);
        EXPECT_DOUBLE_EQ(block.realValue, expected) << kind;
    }
}

TEST_F(RecordSelectors, RecordDataRoundTripsInEitherByteOrder) {
    EngineCallbackBlock block = Block();
    block.handle.SetHandle(0);
    EngineCallbackBlock before = block;
    EXPECT_EQ(Call(27, &block), 0);
    // This byte is put back to the value it has in the saved copy, so the comparison is about the
    // rest of the block.
    block.realFormat = 0;
    EXPECT_EQ(std::memcmp(&block, &before, sizeof block), 0) << "handle 0 changes nothing";

    // 26 then 27 into a fresh record gives the same fields back.
    block.recordArg = 2;
    Call(5, &block);
    // 26 packs the current record into a new handle that belongs to the caller, who still has to
    // dispose of it after 27 has read it.
    EXPECT_EQ(Call(26, &block), 0);
    Handle data = block.handle.GetHandle();
    ASSERT_TRUE(data);
    // With no current record left, the id read further down can only come from the packed data.
    UnloadCurrentRecord(1);
    block = Block();
    block.handle.SetHandle(data);
    EXPECT_EQ(Call(27, &block), 0);
    TbxDisposeHandle(data);
    // The unpacked record is a new, unsaved one: -3, not the 2 it was packed from.
    EXPECT_EQ(Context()->recordNumber, -3);
    EXPECT_EQ(CurrentId(), 12);

    // Data written in either byte order: the other one is flipped first.
    for (bool other : {false, true}) {
        SCOPED_TRACE(other);
        // The two rounds use different ids, 20 and 21, so the second round cannot pass on the
        // record left by the first.
        RecordBytes bytes = RecordWriter(other)
                                .Long(kFieldLong, other ? 21 : 20)
                                .Alpha("Dee")
                                .Data(kFieldText, "")
                                .Real(0.5)
                                .Bytes();
        int16_t first;
        std::memcpy(&first, bytes.data(), 2);
        // The data opens with a 16-bit 1. In the other byte order the same two bytes read as
        // 0x0100, or 256, and that is how the orders can be told apart.
        EXPECT_EQ(first, other ? 256 : 1);
        Handle copy = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(copy), bytes.data(), bytes.size());
        block = Block();
        block.handle.SetHandle(copy);
        EXPECT_EQ(Call(27, &block), 0);
        TbxDisposeHandle(copy);
        EXPECT_EQ(CurrentId(), other ? 21 : 20);
        EngineCallbackBlock name = Block(1, 2);
        Call(17, &name);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name.alphaValue + 1), name.alphaValue[0]), "Dee");
    }
    // Data the reader refuses leaves the current record as it was.
    Handle junk = TbxNewHandle(6);
    // The first word becomes 0x7F7F, which is neither 1 nor 256. After the refusal the id must
    // still be 21, from the last round of the loop.
    std::memset(TbxDeref(junk), 0x7F, 6);
    block = Block();
    block.handle.SetHandle(junk);
    EXPECT_NE(Call(27, &block), 0);
    TbxDisposeHandle(junk);
    EXPECT_EQ(CurrentId(), 21);
}

TEST_F(RecordSelectors, RecordDataReadsAsTextTypesAndANewCurrentRecord) {
    EngineCallbackBlock block = Block();
    block.recordArg = 2;
    Call(5, &block); // Cy: 12, 7.25
    ASSERT_EQ(Call(26, &block), 0);
    Handle data = block.handle.GetHandle();
    ASSERT_TRUE(data);
    struct Case {
        int32_t field;
        std::string text;
    } cases[] = {{1, "12"}, {2, "Cy"}, {4, "7.25"}};
    // 151 gives the field as text in alphaValue and 150 gives its type in long3. Both take the
    // packed record in handle and the field number in long2, and neither uses up the data.
    for (const Case& c : cases) {
        block = Block();
        block.handle.SetHandle(data);
        block.long2.Set(c.field);
        EXPECT_EQ(Call(151, &block), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block.alphaValue + 1), block.alphaValue[0]), c.text);
        block = Block();
        block.handle.SetHandle(data);
        block.long2.Set(c.field);
        EXPECT_EQ(Call(150, &block), 0);
        // Field numbers start at 1 and the list at 0, so field 4 looks up entry 3, the real type.
        EXPECT_EQ(block.long3.Get(), std::vector<int32_t>({kFieldLong, kFieldAlpha, kFieldText, kFieldReal})[size_t(c.field - 1)]);
    }
    // A text field comes as a copy of its own.
    block = Block();
    block.handle.SetHandle(data);
    block.long2.Set(3);
    EXPECT_EQ(Call(151, &block), 0);
    // Cy was saved without notes, so there may be no handle at all. If there is one it is a copy,
    // and freeing it falls to the caller.
    if (block.textHandle) TbxDisposeHandle(block.textHandle);
    // Bad fields and tables are refused; 151 leaves the current record alone.
    for (auto [table, field, expected] : std::vector<std::tuple<int16_t, int32_t, int16_t>>{
             {1, 0, kEngineNoSuchField}, {1, 5, kEngineNoSuchField}, {2, 1, kEngineNoSuchTable}}) {
        block = Block(table);
        block.handle.SetHandle(data);
        block.long2.Set(field);
        EXPECT_EQ(Call(151, &block), expected);
    }
    // Position 2 was loaded at the start, and it is still current after all the 150 and 151 calls,
    // including the refused ones.
    EXPECT_EQ(Context()->recordNumber, 2);
    // 128 leaves the unpacked record as a new current record.
    block = Block();
    block.handle.SetHandle(data);
    block.long2.Set(1);
    // Unlike 151, this request replaces the current record. The id is 12 as before, but the record
    // number is now -3.
    EXPECT_EQ(Call(128, &block), 0);
    EXPECT_EQ(Context()->recordNumber, -3);
    EXPECT_EQ(CurrentId(), 12);
    TbxDisposeHandle(data);
}

// Frees the arrays of a 504 answer and the answer.
void DisposeAnswer(Handle answer) {
    // The answer is a 16-bit count followed by items of 10 bytes each. The arrays go first,
    // because their handles are stored in the answer itself.
    int16_t count;
    std::memcpy(&count, TbxDeref(answer), 2);
    for (int16_t i = 0; i < count; ++i) {
        // The answer is dereferenced again for each item, so no pointer into it is held across
        // DisposeValue.
        const uint8_t* item = reinterpret_cast<const uint8_t*>(TbxDeref(answer)) + 2 + 10 * i;
        TypedValue array{};
        array.type = item[0];
        // The 8 bytes after an item's type and filler go to the same offset, 2, in the TypedValue,
        // which is then complete enough to be disposed of.
        std::memcpy(reinterpret_cast<uint8_t*>(&array) + 2, item + 2, 8);
        DisposeValue(&array);
    }
    TbxDisposeHandle(answer);
}

TEST_F(RecordSelectors, SelectionRangesCopyIntoPackedArrays) {
    // Builds a 504 request: a header with the first position, the count and the number of pairs,
    // then 4 bytes for each table and field pair. The caller owns the handle.
    auto request = [](int32_t first, int32_t count, std::vector<std::pair<int16_t, int16_t>> pairs) {
        Handle h = TbxNewHandleClear(int32_t(kSelectionArraysPairs + 4 * pairs.size()));
        auto* header = reinterpret_cast<SelectionArraysHeader*>(TbxDeref(h));
        header->address.Set(first);
        header->value = count;
        header->table = 1;
        header->pairCount = int16_t(pairs.size());
        for (size_t i = 0; i < pairs.size(); ++i) {
            int16_t pair[2] = {pairs[i].first, pairs[i].second};
            std::memcpy(TbxDeref(h) + kSelectionArraysPairs + 4 * i, pair, 4);
        }
        return h;
    };
    // Given as a handle, or as the address of its data as the framework does.
    Handle h = request(2, 2, {{1, 1}, {1, 2}});
    EngineCallbackBlock block = Block();
    // The address is taken straight before the call, so nothing can move the data between taking
    // it and using it.
    block.handle.SetPointer(TbxDeref(h));
    ASSERT_EQ(Call(504, &block), 0);
    DisposeAnswer(block.handle.GetHandle());
    block = Block();
    block.handle.SetHandle(h);
    ASSERT_EQ(Call(504, &block), 0);
    Handle packed = block.handle.GetHandle();
    // The answer replaces the request in the block, but the request's own handle stays with the
    // caller and is disposed of separately.
    ASSERT_NE(packed, h);
    // Two bytes of count and one 10-byte item for each of the two pairs, 22 bytes in all.
    ASSERT_EQ(TbxGetHandleSize(packed), 2 + 2 * 10);
    const uint8_t* item = reinterpret_cast<const uint8_t*>(TbxDeref(packed)) + 2;
    int32_t count;
    Handle storage;
    std::memcpy(&count, item + 2, 4);
    std::memcpy(&storage, item + 6, 4);
    EXPECT_EQ(item[0], kLongArrayType);
    EXPECT_EQ(count, 2);
    int32_t second;
    // Element 0 of an array takes a slot too, so element 2 lies 8 bytes in. It is Cy's id, 12.
    std::memcpy(&second, reinterpret_cast<const uint8_t*>(TbxDeref(storage)) + 4 * 2, 4);
    EXPECT_EQ(second, 12);
    // The item as the published layout reads it, which the framework's
    // reader of the answer uses too.
    FieldArrayListExportItem published;
    std::memcpy(&published, item, sizeof published);
    // Copied to locals because EXPECT_EQ binds its arguments by reference, and in this packed item
    // the count starts at byte 2, which is not aligned for a 32-bit value.
    const int32_t publishedCount = published.count;
    const Handle publishedArray = published.array;
    EXPECT_EQ(published.arrayType, kLongArrayType);
    EXPECT_EQ(publishedCount, 2);
    EXPECT_EQ(publishedArray, storage);
    // The arrays are the caller's now.
    DisposeAnswer(packed);
    TbxDisposeHandle(h);
    // A bad pair refuses the whole request.
    for (auto [pair, expected] : std::vector<std::pair<std::pair<int16_t, int16_t>, int16_t>>{
             {{3, 1}, kEngineNoSuchTable}, {{1, 9}, kEngineNoSuchField}}) {
        h = request(0, 0, {pair});
        block = Block();
        block.handle.SetHandle(h);
        EXPECT_EQ(Call(504, &block), expected);
        // After a refusal the block still holds the request's handle, so there is no answer to
        // free.
        EXPECT_EQ(block.handle.GetHandle(), h);
        TbxDisposeHandle(h);
    }
}

TEST_F(RecordSelectors, SelectionsTransferIntoArrayVariablesByEntries) {
    // Room for exactly one entry of 42 bytes: the variable's name at 0, a long at 32, a byte at
    // 36, the field at 38 and the table at 40.
    Handle entries = TbxNewHandleClear(42);
    uint8_t* entry = reinterpret_cast<uint8_t*>(TbxDeref(entries));
    std::memcpy(entry, "\4aIds", 5);
    const int32_t whole = -1;
    const int16_t field = 1, table = 1;
    std::memcpy(entry + 32, &whole, 4);
    entry[36] = 1;
    std::memcpy(entry + 38, &field, 2);
    std::memcpy(entry + 40, &table, 2);
    // First and last 0 take the whole selection, 3 records. From 2 to 3 is 2 records, with both
    // ends included. A last before the first, 3 to 1, gives an empty array and no error.
    struct Case {
        int32_t first, last, size;
    } cases[] = {{0, 0, 3}, {2, 3, 2}, {3, 1, 0}};
    for (const Case& c : cases) {
        EngineCallbackBlock block = Block();
        block.handle.SetHandle(entries);
        block.long1.Set(c.first);
        block.long2.Set(c.last);
        block.long3.Set(1);
        EXPECT_EQ(Call(166, &block), 0);
        TypedValue ids{};
        // The array is fetched by name after each transfer, so the size checked is what the
        // request left in the variable, replacing the previous round's.
        FetchVariable(reinterpret_cast<const uint8_t*>("\4aIds"), &ids);
        EXPECT_EQ(ArraySize(&ids), c.size) << c.first;
    }
    // More pairs than entries: refused.
    EngineCallbackBlock block = Block();
    block.handle.SetHandle(entries);
    // Two entries would need 84 bytes and the handle has 42, so the count is refused before a
    // second entry is read.
    block.long3.Set(2);
    EXPECT_EQ(Call(166, &block), -1);
    TbxDisposeHandle(entries);
    Handle* variables;
    int16_t* count;
    // The transfers created aIds in the process's variable table, so the test empties that table
    // itself.
    GetProcessVariableTable(&variables, &count);
    DisposeVariableTable(variables, count);
}

TEST_F(RecordSelectors, RecordStreamCommandsCreateReplaceAndDelete) {
    EngineCallbackBlock block = Block();
    block.recordArg = 2;
    Call(5, &block); // Cy, 12
    ASSERT_EQ(Call(26, &block), 0);
    Handle data = block.handle.GetHandle();
    // Builds a 24-byte command: the kind at 8, the record at 14, the table at 18 and the data size
    // at 20. The command goes by address and the data by handle, so the same packed record serves
    // several commands.
    auto command = [&](uint8_t kind, int32_t record) {
        uint8_t bytes[24] = {};
        bytes[8] = kind;
        int16_t table = 1;
        int32_t size = TbxGetHandleSize(data);
        std::memcpy(bytes + 14, &record, 4);
        std::memcpy(bytes + 18, &table, 2);
        std::memcpy(bytes + 20, &size, 4);
        EngineCallbackBlock b = Block();
        b.long1.SetPointer(bytes);
        b.handle.SetHandle(data);
        return Call(106, &b);
    };
    // A new record gets the next number, 3; one that cannot get 99 says so.
    EXPECT_EQ(command(1, 3), 0);
    EXPECT_EQ(TableRecordCount(1), 4);
    // The record is created even though the wanted number cannot be had. It gets the next number,
    // 4, and the count rises to 5 while the result reports the mismatch.
    EXPECT_EQ(command(1, 99), -9000);
    EXPECT_EQ(TableRecordCount(1), 5);
    // Record 0 takes Cy's data.
    EXPECT_EQ(command(3, 0), 0);
    // The record is loaded again so that the id comes from what was stored and not from a buffer
    // that was already in memory.
    LoadCurrentRecord(0, 1, 0, 0);
    EXPECT_EQ(CurrentId(), 12);
    // Taken just before the deletion, so the check does not depend on how many records the earlier
    // commands made.
    const int32_t live = CountRecordsInTable(1);
    EXPECT_EQ(command(2, 1), 0);
    EXPECT_EQ(CountRecordsInTable(1), live - 1);
    EXPECT_EQ(command(3, 50), kEngineOutOfSelection);
    // Kinds 1, 2 and 3 create, delete and replace; 7 is none of them and gives -1.
    EXPECT_EQ(command(7, 0), -1);
    // The refused commands must also leave the record I/O level balanced, or later access would
    // find it still raised.
    EXPECT_EQ(RecordIODepth(), 0);
    TbxDisposeHandle(data);
}

TEST_F(RecordSelectors, NamedSelectionsAndSets) {
    EngineCallbackBlock block = Block();
    std::memcpy(block.text, "\x04none", 5);
    EXPECT_EQ(Call(355, &block), -9977);
    std::memcpy(block.text, "\x04kept", 5);
    // The same block is used to the end of the test, so this flag and the name stay set for the
    // requests that follow.
    block.flagA = 1;
    EXPECT_EQ(Call(354, &block), 0);
    // The selection is cut to one record first, so that the count of 3 after 355 proves it was
    // restored.
    block.recordArg = 0;
    Call(96, &block);
    Call(6, &block);
    EXPECT_EQ(block.long1.Get(), 1);
    EXPECT_EQ(Call(355, &block), 0);
    Call(6, &block);
    EXPECT_EQ(block.long1.Get(), 3) << "the named selection is back";
    // 356 drops the named selection. Asking for it again gives -9977, the same answer as for a
    // name that never existed.
    EXPECT_EQ(Call(356, &block), 0);
    EXPECT_EQ(Call(355, &block), -9977);

    std::memcpy(block.text, "\x03set", 4);
    // Sets follow the same course: 28 makes one from the current selection, 96 cuts the selection
    // down, 29 brings it back from the set and 76 removes the set.
    EXPECT_EQ(Call(28, &block), 0);
    block.recordArg = 0;
    Call(96, &block);
    EXPECT_EQ(Call(29, &block), 0);
    Call(6, &block);
    EXPECT_EQ(block.long1.Get(), 3);
    EXPECT_EQ(Call(76, &block), 0);
    EXPECT_FALSE(FindNamedSet(block.text));
}

TEST_F(RecordSelectors, DeletingTheSelectionEmptiesIt) {
    EngineCallbackBlock block = Block();
    EXPECT_EQ(Call(7, &block), 0);
    Call(6, &block);
    EXPECT_EQ(block.long1.Get(), 0);
    EXPECT_EQ(CountRecordsInTable(1), 0);
    // With nothing selected there is no first record to stand on, so the selection also counts as
    // being before its start.
    Call(15, &block);
    EXPECT_EQ(block.long1.Get(), 1);
}

} // namespace

// --- The block fuzz campaign, over the same table ---

#include "engine/plugins/tests/CallbackBlockFuzz.h"
#include "engine/lang/Tokenizer.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/tests/FuzzInputs.h"

namespace {

// Makes a seed from a request: the selector's low byte, its high byte, a choice byte, then the
// block as raw bytes. Selector 301, for example, starts with 0x2D and 0x01. The fill callback runs
// after the defaults of table 1 and field 2, so it can override them.
FuzzSeed SeedFor(int16_t selector, uint8_t choice, const std::function<void(EngineCallbackBlock*)>& fill) {
    EngineCallbackBlock block;
    std::memset(&block, 0, sizeof block);
    block.tableNumber = 1;
    block.fieldNumber = 2;
    fill(&block);
    FuzzSeed seed;
    seed.bytes = {uint8_t(selector), uint8_t(selector >> 8), choice};
    const auto* raw = reinterpret_cast<const uint8_t*>(&block);
    seed.bytes.insert(seed.bytes.end(), raw, raw + sizeof block);
    // The record position, the line count and the text's length.
    seed.sizeFields = {3 + offsetof(EngineCallbackBlock, recordArg), 3 + offsetof(EngineCallbackBlock, lineCount),
                       3 + offsetof(EngineCallbackBlock, text)};
    return seed;
}

TEST_F(RecordSelectors, FuzzedRecordDataIsRefusedWithoutChangeOrReadsBack) {
    std::vector<FuzzSeed> seeds;
    for (bool other : {false, true}) {
        RecordBytes bytes =
            RecordWriter(other).Long(kFieldLong, 30).Alpha("Eve").Data(kFieldText, "note").Real(1.5).Bytes();
        // The leading byte selects the request, so with both byte orders there are four seeds.
        for (uint8_t request : {0, 1}) {
            FuzzSeed seed;
            seed.bytes = {request};
            seed.bytes.insert(seed.bytes.end(), bytes.begin(), bytes.end());
            seeds.push_back(seed);
        }
    }
    FuzzCounts counts = RunFuzzCampaign(CallbackRecordDataFuzzInput, seeds, 40, 100, 4343);
    // Lower bounds on both outcomes keep the campaign honest: if its inputs were all refused or
    // all accepted, it would no longer test the other path.
    EXPECT_GT(counts.accepted, 10);
    EXPECT_GT(counts.refused, 10);
}

TEST_F(RecordSelectors, FuzzedBlocksAreAnsweredOrRefusedWithoutChange) {
    InitResourceManager();
    std::string path = folder / "Fuzz.QZB";
    int16_t file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("BAS5"), 0);
    ASSERT_GT(file, 0);
    const FourCharCode type = MakeFourCharCode("TEXT");
    // Two real resources, so that the resource requests seeded below with this type and id 128
    // have something to find.
    for (int16_t id : {128, 129}) {
        AddResource(TbxNewHandleClear(4), type, id);
    }
    // Static storage keeps the address handed to SetCallbackFuzzWorld good for the whole campaign.
    static const uint8_t setName[] = "\x04kept";
    CreateSetFromSelection(setName, 1, 0);
    SetCallbackFuzzWorld({file, type, setName});

    std::vector<FuzzSeed> seeds;
    // The returned filler keeps only the pointer to the name, which is enough because it is called
    // with string literals. It writes the length byte first and then uses it as the copy size.
    auto named = [](const char* name) {
        return [name](EngineCallbackBlock* b) {
            b->text[0] = uint8_t(std::strlen(name));
            std::memcpy(b->text + 1, name, b->text[0]);
        };
    };
    // These start from the plain block: table 1, field 2 and zeros elsewhere. Mutation then leads
    // them away from a well-formed request.
    for (int16_t selector : {3, 5, 6, 9, 10, 11, 12, 15, 16, 17, 26, 51, 73, 96, 301, 353, 510})
        seeds.push_back(SeedFor(selector, 0, [](EngineCallbackBlock*) {}));
    // The literal is split because a and b are hex digits and would otherwise become part of the
    // \x02 escape.
    seeds.push_back(SeedFor(18, 1, [](EngineCallbackBlock* b) { std::memcpy(b->alphaValue, "\x02" "ab", 3); }));
    seeds.push_back(SeedFor(19, 0xFF, named("vFuzz")));
    seeds.push_back(SeedFor(20, 0xFF, named("vFuzz")));
    seeds.push_back(SeedFor(28, 0, named("other")));
    seeds.push_back(SeedFor(355, 0, named("none")));
    seeds.push_back(SeedFor(47, 0, [](EngineCallbackBlock* b) { b->long1.Set(9); }));
    seeds.push_back(SeedFor(424, 0xFF, [](EngineCallbackBlock* b) { b->long2.Set(4); }));
    for (int16_t selector : {312, 313, 317, 318, 320, 324, 325, 326, 392, 417})
        seeds.push_back(SeedFor(selector, 2, [&](EngineCallbackBlock* b) {
            // Type and id match a resource added above, so the unmutated seed names something that
            // exists.
            b->long1.Set(int32_t(type));
            b->long2.Set(128);
        }));
    // Report documents whole and damaged, made and loaded; a region area.
    for (uint8_t choice : {0x08, 0x18, 0x28, 0x38}) {
        seeds.push_back(SeedFor(527, choice, [](EngineCallbackBlock* b) {
            b->flagA = 1;
            b->fieldNumber = 2;
        }));
        seeds.push_back(SeedFor(530, choice, [](EngineCallbackBlock* b) {
            b->long1.Set(int32_t(MakeFourCharCode("TITL")));
            b->long2.Set(1);
            b->long3.Set(3);
        }));
    }
    seeds.push_back(SeedFor(526, 0, [](EngineCallbackBlock*) {}));
    seeds.push_back(SeedFor(520, 1, [](EngineCallbackBlock* b) { b->textLength = 12; }));
    seeds.push_back(SeedFor(180, 0, [](EngineCallbackBlock* b) { b->long3.Set(40); }));
    FuzzCounts counts = RunFuzzCampaign(CallbackBlockFuzzInput, seeds, 30, 300, 4242);
    EXPECT_GT(counts.accepted, 100);
    EXPECT_GT(counts.refused, 100);

    // The set and the resource file are released here while both still exist; the manager is reset
    // only after its file is closed.
    DeleteNamedSet(setName);
    CloseResourceFile(file);
    ResetResourceManager();
    ResetCommandNameIndex();
}

// What the watch routine was told: one list of ids per call.
std::vector<std::vector<int32_t>> gWatchCalls;
// The routine the watches call. It gets the window's key and a handle to count 32-bit ids, which
// are copied out at once so that the record of the call does not depend on the handle afterwards.
void NoteFiredWatches(void*, intptr_t key, Handle* ids, int32_t count) {
    EXPECT_EQ(key, 77);
    std::vector<int32_t> fired(static_cast<size_t>(count));
    std::memcpy(fired.data(), TbxDeref(*ids), size_t(count) * 4);
    gWatchCalls.push_back(fired);
}

// Two record watches on one table fire once each after a save and not
// again until the next change; removing the last watch drops the window's
// collection, and a new watch makes another.
TEST_F(RecordSelectors, RecordWatchesFireOnceAfterEachSave) {
    gWatchCalls.clear();
    ExternalWindowRecord window;
    // The key ties everything together: requests name the window by putting 77 in handle, and the
    // routine is given it back.
    window.areaKey = 77;
    GetPluginHostState().externalWindows.push_back(window);
    // Attaches a watch on field 2: the routine's address goes in long1, the watch's id in long2
    // and the process in long3. 502 watches the table's records and 501 the field.
    auto watch = [&](int16_t selector, int16_t table, int32_t id) {
        EngineCallbackBlock block = Block(table, 2);
        block.handle.Set(77);
        block.long1.SetPointer(reinterpret_cast<void*>(&NoteFiredWatches));
        block.long2.Set(id);
        block.long3.Set(CurrentProcessNumber);
        return Call(selector, &block);
    };
    EXPECT_EQ(watch(502, 1, 1), 0);
    EXPECT_EQ(watch(502, 1, 2), 0);
    // Table 9 does not exist, so id 3 is never attached. This is why four watches are counted
    // below and not five.
    EXPECT_EQ(watch(502, 9, 3), 4001);
    EXPECT_EQ(watch(501, 1, 4), 0);
    EXPECT_EQ(watch(501, 1, 5), 0);
    ExternalWindowRecord* record = GetExternalWindowRecord(1);
    ASSERT_TRUE(record->watches);
    EXPECT_EQ(record->watches->watches.size(), 4u);

    CheckExternalWindowWatches();
    EXPECT_TRUE(gWatchCalls.empty()) << "nothing changed yet";
    LoadCurrentRecord(-3, 1, 0, 0);
    Set(1, LongValue(13));
    SaveNewRecord(1, 0);
    CheckExternalWindowWatches();
    ASSERT_EQ(gWatchCalls.size(), 1u);
    // One call carries both record watches. The field watches 4 and 5 are on field 2, while the
    // new record was given a value in field 1, and they stay out of the list.
    EXPECT_EQ(gWatchCalls[0], (std::vector<int32_t>{1, 2}));
    CheckExternalWindowWatches();
    EXPECT_EQ(gWatchCalls.size(), 1u) << "not again until the next change";

    // Watches with a bad field, and for a key nobody has, attach nothing.
    EngineCallbackBlock bad = Block(1, 9);
    bad.handle.Set(77);
    EXPECT_EQ(Call(501, &bad), 4003);
    EXPECT_EQ(watch(502, 1, 6), 0);
    // The ids attached successfully, including 6 from just above. The collection may go only when
    // the last of them is removed.
    for (int32_t id : {1, 2, 4, 5, 6}) {
        EngineCallbackBlock remove = Block();
        remove.handle.Set(77);
        remove.long1.Set(id);
        EXPECT_EQ(Call(503, &remove), 0);
    }
    EXPECT_FALSE(GetExternalWindowRecord(1)->watches) << "the last watch took the collection";
    // A variable watch needs a name in text and no table check. Attaching it makes a fresh
    // collection, which holds this one watch.
    EngineCallbackBlock variable = Block();
    variable.handle.Set(77);
    variable.text[0] = 3;
    std::memcpy(variable.text + 1, "vNb", 3);
    EXPECT_EQ(Call(500, &variable), 0);
    ASSERT_TRUE(GetExternalWindowRecord(1)->watches);
    EXPECT_EQ(GetExternalWindowRecord(1)->watches->watches.size(), 1u);
    GetPluginHostState().externalWindows.clear();
}

// A field watch also fires inside an entry level once the table's current
// record changed since the level began; a process variable's watch reads the
// bit of the entry level (level n owns bit 31 - n), an interprocess
// variable's the bit of the process.
TEST_F(RecordSelectors, FieldAndVariableWatchesFollowTheEntryLevel) {
    ProcessRecord* process = CurrentProcessRecord();
    ASSERT_TRUE(process);
    // The process's bit must fit in a 32-bit mask and also differ from bit 31, which belongs to
    // entry level 0; the cases below rely on the two being distinct.
    ASSERT_LT(CurrentProcessNumber, 31);
    gWatchCalls.clear();
    ExternalWindowRecord window;
    window.areaKey = 77;
    GetPluginHostState().externalWindows.push_back(window);
    // The block is taken by copy, so the templates for the local and the shared variable are not
    // changed by the call.
    auto attach = [&](int16_t selector, EngineCallbackBlock block, int32_t id) {
        block.handle.Set(77);
        block.long1.SetPointer(reinterpret_cast<void*>(&NoteFiredWatches));
        block.long2.Set(id);
        block.long3.Set(CurrentProcessNumber);
        return Call(selector, &block);
    };
    // Runs one check and returns the ids it reported, or an empty list when the routine was not
    // called. Clearing first keeps the results of earlier checks out.
    auto fired = [&] {
        gWatchCalls.clear();
        CheckExternalWindowWatches();
        return gWatchCalls.empty() ? std::vector<int32_t>{} : gWatchCalls[0];
    };
    ASSERT_EQ(attach(501, Block(1, 2), 1), 0);
    EXPECT_EQ(fired(), std::vector<int32_t>{});
    gDatabase.databaseOpened = 1; // the level keeps the tables' counters
    ASSERT_TRUE(EnterEntryLevel());
    EXPECT_EQ(fired(), std::vector<int32_t>{}) << "the record is the one the level began with";
    // Saving a new record inside the level changes the table's current record, and that is enough
    // to fire the field watch although field 2 was not set.
    LoadCurrentRecord(-3, 1, 0, 0);
    Set(1, LongValue(13));
    SaveNewRecord(1, 0);
    EXPECT_EQ(fired(), std::vector<int32_t>{1});
    // The level is left while the database still counts as opened, the state in which it was
    // entered.
    LeaveEntryLevel();
    gDatabase.databaseOpened = 0;
    EXPECT_EQ(fired(), std::vector<int32_t>{}) << "outside a level only the field's own mark counts";
    // The field watch is removed so that the lists further down can hold only 2 and 3, the
    // variable watches.
    EngineCallbackBlock remove = Block();
    remove.handle.Set(77);
    remove.long1.Set(1);
    EXPECT_EQ(Call(503, &remove), 0);

    // Finds a variable's change mask by comparing the length byte and the name in each record,
    // numbered from 1. The result points into the handle's data, so it is fetched again for each
    // use and not kept; an unknown name gives null.
    auto mask = [](const char* name, bool interprocess) -> uint8_t* {
        Handle* own = nullptr;
        int16_t* owned = nullptr;
        GetProcessVariableTable(&own, &owned);
        Handle table = interprocess ? gVariables.interprocessTable : *own;
        const int16_t count = interprocess ? gVariables.interprocessCount : *owned;
        for (int16_t i = 1; i <= count; ++i) {
            Handle record = VariableRecordAt(table, count, i);
            const uint8_t* n = reinterpret_cast<const uint8_t*>(TbxDeref(record)) + kVariableName;
            if (n[0] == std::strlen(name) && std::memcmp(n + 1, name, n[0]) == 0)
                return reinterpret_cast<uint8_t*>(TbxDeref(record)) + kVariableChangeMask;
        }
        return nullptr;
    };
    TypedValue one = LongValue(1);
    EngineCallbackBlock local = Block(), shared = Block();
    local.text[0] = 5;
    std::memcpy(local.text + 1, "vSeen", 5);
    shared.text[0] = 7;
    std::memcpy(shared.text + 1, "vShared", 7);
    // This flag makes the watch look for an interprocess variable; without it the name is taken as
    // the process's own.
    shared.flagA = 1;
    // Both variables are stored before the watches are attached, so that their records exist and
    // the masks can be found.
    StoreVariable(local.text, &one);
    StoreInterprocessVariable(shared.text, &one);
    ASSERT_EQ(attach(500, local, 2), 0);
    ASSERT_EQ(attach(500, shared, 3), 0);
    ASSERT_TRUE(mask("vSeen", false) && mask("vShared", true));
    const uint32_t processBit = uint32_t(1) << CurrentProcessNumber;
    struct Case {
        int16_t level;
        uint32_t local, shared;
        std::vector<int32_t> expected;
    };
    // At level 0 the process variable reads bit 31 and the shared one the process's bit, so both
    // fire; with the bits exchanged neither does. Level 2 reads bit 29 and ignores bit 31. Level
    // 40 would need bit -9, which does not exist, and there the process variable's watch fires
    // with an empty mask.
    for (const Case& c : {Case{0, 1u << 31, processBit, {2, 3}}, Case{0, processBit, 1u << 31, {}},
                          Case{2, 1u << 29, 0, {2}}, Case{2, 1u << 31, 0, {}}, Case{40, 0, 0, {2}}}) {
        process->entryLevel = c.level;
        // Both masks are written afresh for each case, so whatever the previous check left in them
        // has no effect.
        std::memcpy(mask("vSeen", false), &c.local, 4);
        std::memcpy(mask("vShared", true), &c.shared, 4);
        EXPECT_EQ(fired(), c.expected) << c.level << " " << c.local << " " << c.shared;
    }
    // The level was set by hand, without entering one, so it must be 0 again before the teardown
    // works with this process.
    process->entryLevel = 0;
    GetPluginHostState().externalWindows.clear();
}

} // namespace
