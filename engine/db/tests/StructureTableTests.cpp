/*
 * Checks the byte layout of table definitions, of the table properties entry and of record data by
 * reading words at raw offsets and comparing them with what the accessors return. SetTestTables
 * installs a structure in memory, NewTestDefinition makes further definitions, and
 * LinkTestSubtable hangs these on a subtable field. The tests share that one installed structure,
 * so it has to be removed by installing an empty list of tables before the next test starts.
 */
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/tools/admin/Maintenance.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class StructureTables : public ::testing::Test {
protected:
    void TearDown() override { SetTestTables({}); }
    static std::string Name(int16_t table) {
        uint8_t name[256];
        GetTableName(table, name);
        return std::string(reinterpret_cast<char*>(name + 1), name[0]);
    }
    // Copies the two bytes, so the offset needs no alignment, and dereferences the handle anew on
    // each call instead of keeping a pointer into its block.
    static int16_t Word(Handle h, int32_t at) {
        int16_t v;
        std::memcpy(&v, TbxDeref(h) + at, 2);
        return v;
    }
};

TEST_F(StructureTables, DefinitionsKeepTheCountAtZeroAndTheTableNumberAtSix) {
    SetTestTables(
        {{"People",
          {{"Name", kFieldAlpha, 0, 0}, {"Age", kFieldLong, 0, 0x80}, {"Notes", kFieldText, 0, 1}}},
         {"Pets", {{"Kind", kFieldAlpha, 1, 0}}}});
    ASSERT_EQ(GetTableCount(), 2);
    Handle people = GetTableDefinition(1);
    EXPECT_EQ(Word(people, 0), 3);
    EXPECT_EQ(Word(people, 6), 1);
    EXPECT_EQ(Word(GetTableDefinition(2), 6), 2);
    EXPECT_EQ(TableNumberOf(people), 1);
    EXPECT_EQ(FieldCountOf(people), 3);
    // A definition is a 30-byte header followed by 66 bytes for each field. Three fields give 30 +
    // 198 = 228 bytes, and field 2 starts at byte 96.
    EXPECT_EQ(TbxGetHandleSize(people), 30 + 3 * 66);
    EXPECT_EQ(FieldDescriptorOf(people, 2) - TbxDeref(people), 30 + 66);
    EXPECT_EQ(FieldFlagsOf(people, 2), kFieldIndexed) << "byte 49 is the flags word's high byte";
    EXPECT_EQ(FieldFlagsOf(people, 3), kFieldInvisible);
    EXPECT_EQ(TbxDeref(people)[8], 1) << "a text field";
    EXPECT_EQ(Word(GetTableDefinition(2), 30 + kFieldRelatedTable), 1);
    EXPECT_EQ(TableFieldCount(1), 3);
    // Table numbers run from 1 to the table count, here 2. Both neighbours of that range, 0 and 3,
    // must give -1 rather than read a definition.
    EXPECT_EQ(TableFieldCount(3), -1);
    EXPECT_EQ(TableFieldCount(0), -1);
    EXPECT_EQ(GetTableDefinition(3), 0u);
    EXPECT_EQ(Name(2), "Pets");
    EXPECT_EQ(Name(3), "");
    // The descriptors start as the open builds them.
    const TableDescriptor* d = GetTableDescriptor(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->liveRecordCount, -1);
    EXPECT_EQ(d->indexUseThreshold, 9000);
    EXPECT_EQ(d->secondSetting, 1);
    EXPECT_EQ(d->thirdSetting, 10);
}

TEST_F(StructureTables, TheInvisibleFlagIsByteTwelveOfThePropertiesEntry) {
    SetTestTables({{"A", {}}, {"B", {}}});
    SetTestInvisibleTable(2, true);
    EXPECT_FALSE(IsTableInvisible(1));
    EXPECT_TRUE(IsTableInvisible(2));
    // The entries follow a 78-byte header and take 14 bytes per table, so table 2's entry starts
    // at 92 and its flag is byte 104.
    EXPECT_EQ(TbxDeref(gStructure.properties)[78 + 14 + 12], 1);
    EXPECT_FALSE(IsTableInvisible(3));
    EXPECT_EQ(Word(gStructure.properties, 0), 2);
    EXPECT_EQ(Word(gStructure.properties, 10), 4444);
    SetTestTables({});
    EXPECT_FALSE(IsTableInvisible(2));
    EXPECT_EQ(GetTableCount(), 0);
}

TEST_F(StructureTables, ASubtableOfASubtableBelongsToTheTopTable) {
    SetTestTables(
        {{"Plain", {{"Name", kFieldAlpha, 0, 0}}},
         {"Orders", {{"Number", kFieldLong, 0, 0}, {"Lines", kFieldSubtableType, 0, 0}}}});
    Handle lines =
        NewTestDefinition({{"Item", kFieldAlpha, 0, 0}, {"Parts", kFieldSubtableType, 0, 0}});
    Handle parts = NewTestDefinition({{"Part", kFieldAlpha, 0, 0}});
    LinkTestSubtable(GetTableDefinition(2), 2, lines);
    LinkTestSubtable(lines, 2, parts);
    EXPECT_EQ(FindTableOfHandle(parts), 2);
    EXPECT_EQ(FindTableOfHandle(lines), 2);
    EXPECT_EQ(FindTableOfHandle(GetTableDefinition(1)), 1);
    Handle stray = NewTestDefinition({});
    EXPECT_EQ(FindTableOfHandle(stray), 0);
    EXPECT_EQ(FindTableOfHandle(0), 0);
    // A definition that holds itself ends the search.
    LinkTestSubtable(parts, 1, parts);
    // Field 1 of parts was created as an alpha field. As a subtable field it makes the search
    // follow the link and meet parts again. The search for stray matches nothing, so it has to go
    // through the whole tree and get past this loop.
    TbxDeref(parts)[30 + kFieldType] = kFieldSubtableType;
    EXPECT_EQ(FindTableOfHandle(stray), 0);
}

} // namespace

namespace {

TEST(RecordLayout, FieldsFollowOneAnotherByTheirSizes) {
    Handle definition = NewTestDefinition({{"When", kFieldDate, 0, 0},
                                           {"Lines", kFieldSubtableType, 0, 0},
                                           {"Notes", kFieldText, 0, 0},
                                           {"Count", kFieldLong, 0, 0},
                                           {"Odd", 13, 0, 0}});
    ComputeRecordLayout(definition);
    // Offsets add up the sizes so far: the date takes 6 bytes (0 to 6), the subtable 8 (6 to 14),
    // the text none (14 to 14) and the long 4 (14 to 18). Type 13 then repeats the 4 before it,
    // which ends the data at 22.
    const int32_t expected[] = {0, 6, 14, 14, 18};
    for (int16_t f = 1; f <= 5; ++f) {
        int32_t offset;
        std::memcpy(&offset, FieldDescriptorOf(definition, f) + kFieldDataOffset, 4);
        EXPECT_EQ(offset, expected[f - 1]) << f;
    }
    int16_t size;
    std::memcpy(&size, TbxDeref(definition) + kDefinitionDataSize, 2);
    EXPECT_EQ(size, 22) << "the odd type takes the size before it";
    EXPECT_EQ(TbxDeref(definition)[8], 1);
    EXPECT_EQ(TbxDeref(definition)[9], 1);
    Handle texts = NewTestDefinition({{"A", kFieldText, 0, 0}, {"B", kFieldBlob, 0, 0}});
    ComputeRecordLayout(texts);
    std::memcpy(&size, TbxDeref(texts) + kDefinitionDataSize, 2);
    // Text and blob fields take no room in this layout, so a definition made only of them has a
    // data size of 0.
    EXPECT_EQ(size, 0);
    EXPECT_EQ(TbxDeref(texts)[8], 1);
    SetTestTables({}); // frees the fixture's definitions
}

} // namespace
