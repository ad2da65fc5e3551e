/*
 * Checks the lookups that lead from a definition to its table, its field names and its list
 * record, and the making of empty arrays from undefined values. The fixture installs two tables,
 * with subtables nested two deep under the first. List records mirror that nesting and belong to
 * the table contexts of a process, so those tests create contexts first and look at the current
 * process's array. Teardown frees the contexts before the structure they were built over.
 */
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Fields count from 1. With the 62-byte header and 12-byte entries the tests expect, field 3's
// entry starts at 62 + 24 = 86, and the last argument picks one of the handles inside the entry.
Handle EntryHandle(Handle listRecord, int16_t field, int at) {
    Handle h;
    std::memcpy(&h, TbxDeref(listRecord) + kListRecordHeaderSize + kListRecordEntrySize * (field - 1) + at, 4);
    return h;
}

// People (Name, Address, Children[Name, Toys[Kind]]), Pets (Kind).
class TableLookups : public ::testing::Test {
protected:
    void SetUp() override {
        SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}, {"Address", kFieldAlpha, 0, 0},
                                   {"Children", kFieldSubtableType, 0, 0}}},
                       {"Pets", {{"Kind", kFieldAlpha, 0, 0}}}});
        children = NewTestDefinition({{"First", kFieldAlpha, 0, 0}, {"Toys", kFieldSubtableType, 0, 0}});
        toys = NewTestDefinition({{"Kind", kFieldAlpha, 0, 0}});
        LinkTestSubtable(children, 2, toys);
        LinkTestSubtable(GetTableDefinition(1), 3, children);
    }
    void TearDown() override {
        // The contexts go first, since freeing them still needs the table definitions and the
        // process records that point to them. Only the current array is freed here, so a test that
        // makes several has to free the others itself.
        FreeTestTableContexts();
        ClearTestProcesses();
        SetTestTables({});
    }
    Handle children = 0, toys = 0;
};

TEST_F(TableLookups, TheTableOfADefinitionIsFoundAtAnyDepth) {
    Handle people = GetTableDefinition(1);
    EXPECT_EQ(FindTableOfDefinition(toys), people);
    EXPECT_EQ(FindTableOfDefinition(children), people);
    EXPECT_EQ(FindTableOfDefinition(people), people);
    EXPECT_EQ(FindTableOfDefinition(GetTableDefinition(2)), GetTableDefinition(2));
    EXPECT_EQ(FindTableOfDefinition(NewTestDefinition({{"Loose", kFieldAlpha, 0, 0}})), 0u);
    // Containment runs downwards only: People holds toys through Children, while Children does not
    // hold People.
    EXPECT_TRUE(ContainsSubtableDefinition(people, toys));
    EXPECT_FALSE(ContainsSubtableDefinition(children, people));
}

TEST_F(TableLookups, FieldNamesAreCutToTheMaximum) {
    struct Case {
        int16_t field, maximum;
        const char* expected;
    } cases[] = {
        {2, 5, "Addre"}, {2, 31, "Address"}, {1, 0, ""}, {4, 31, ""}, {int16_t(0x8002), 31, ""},
    };
    // The cases cover a name cut to 5 characters, one that fits, a maximum of 0, field 4 of a
    // table with three fields, and 0x8002, which is negative as a 16-bit number. The two bad field
    // numbers must give an empty name.
    for (const Case& c : cases) {
        uint8_t out[256];
        GetFieldNameText(GetTableDefinition(1), c.field, out, c.maximum, 0);
        EXPECT_EQ(Text(out), c.expected) << c.field << " / " << c.maximum;
    }
    uint8_t full[256];
    // With 1 as the last argument the text names the table as well as the field. The maximum of 5
    // does not limit this whole text, since both full names must be found in it.
    GetFieldNameText(GetTableDefinition(1), 2, full, 5, 1);
    EXPECT_NE(Text(full).find("People"), std::string::npos) << Text(full);
    EXPECT_NE(Text(full).find("Address"), std::string::npos) << Text(full);
}

TEST_F(TableLookups, ListRecordsAreFoundForTablesAndSubtables) {
    EXPECT_EQ(FindTableListRecord(GetTableDefinition(1)), 0u) << "no table contexts yet";
    UseTestTableContexts();
    Handle people = CurrentTableContexts[0]->listRecord;
    ASSERT_NE(people, 0u);
    // One entry for each of the three fields: 62 + 36 = 98 bytes.
    EXPECT_EQ(TbxGetHandleSize(people), 62 + 12 * 3);
    EXPECT_EQ(Text(TbxDeref(people) + kListRecordTitle), "People");
    EXPECT_EQ(FindTableListRecord(GetTableDefinition(1)), people);
    Handle childList = EntryHandle(people, 3, kListEntryRecord);
    ASSERT_NE(childList, 0u);
    EXPECT_EQ(EntryHandle(people, 3, kListEntryDefinition), children);
    EXPECT_EQ(Text(TbxDeref(childList) + kListRecordTitle), "Children");
    EXPECT_EQ(FindTableListRecord(children), childList);
    // Toys lies two levels down, so the lookup has to go through the Children entry of People and
    // then through field 2 of that nested record.
    Handle toyList = FindTableListRecord(toys);
    EXPECT_EQ(toyList, EntryHandle(childList, 2, kListEntryRecord));
    EXPECT_NE(toyList, 0u);
    EXPECT_EQ(EntryHandle(people, 1, kListEntryRecord), 0u) << "other fields stay empty";
}

TEST_F(TableLookups, AddingFieldsKeepsTheListRecordsThatExist) {
    MakeIdleTestProcesses(2);
    UseTestTableContexts();
    MakeTestProcessCurrent(2);
    // Process 1's array is still the current one here. UseTestTableContexts would free it before
    // making process 2's, so the pointer is cleared first.
    CurrentTableContexts = nullptr;
    UseTestTableContexts();
    Handle before[2];
    for (int16_t p = 1; p <= 2; ++p)
        before[p - 1] = EntryHandle(ProcessRecordAt(p)->tableContexts[0]->listRecord, 3, kListEntryRecord);

    // Two fields are added to People; the second is a subtable.
    Handle people = GetTableDefinition(1);
    Handle added = NewTestDefinition({{"Phone", kFieldAlpha, 0, 0}, {"Cars", kFieldSubtableType, 0, 0}});
    Handle cars = NewTestDefinition({{"Make", kFieldAlpha, 0, 0}});
    LinkTestSubtable(added, 2, cars);
    // Grows the definition in its own handle, so whatever refers to People by that handle still
    // does. Descriptor addresses are taken after this, because resizing may move the block. The
    // new size is 30 + 330 = 360 bytes.
    TbxSetHandleSize(people, 30 + 66 * 5);
    std::memcpy(FieldDescriptorOf(people, 4), FieldDescriptorOf(added, 1), 66 * 2);
    int16_t five = 5;
    // The field count is the definition's first word and has to match the five descriptors now
    // present, since the rebuild is given nothing but the handle.
    std::memcpy(TbxDeref(people), &five, 2);

    // The rebuild has to reach both processes' contexts. Each record grows to 62 + 60 = 122 bytes,
    // keeps the nested handle of field 3 and gains a nested record for the new subtable in field
    // 5.
    RebuildTableListRecords(people);
    EXPECT_EQ(CurrentProcessNumber, 2) << "the current process is restored";
    for (int16_t p = 1; p <= 2; ++p) {
        Handle list = ProcessRecordAt(p)->tableContexts[0]->listRecord;
        EXPECT_EQ(TbxGetHandleSize(list), 62 + 12 * 5);
        EXPECT_EQ(EntryHandle(list, 3, kListEntryRecord), before[p - 1]);
        EXPECT_EQ(EntryHandle(list, 4, kListEntryRecord), 0u);
        Handle carList = EntryHandle(list, 5, kListEntryRecord);
        EXPECT_NE(carList, 0u);
        EXPECT_EQ(EntryHandle(list, 5, kListEntryDefinition), cars);
        EXPECT_EQ(Text(TbxDeref(carList) + kListRecordTitle), "Cars");
    }
    // The lookup answers from the current process's contexts, which are process 2's, though
    // process 1 has a Cars record too.
    EXPECT_EQ(FindTableListRecord(cars), EntryHandle(ProcessRecordAt(2)->tableContexts[0]->listRecord, 5, kListEntryRecord));
    // Process 2's contexts are freed here and process 1's made current, so that the teardown finds
    // and frees the remaining array.
    FreeTestTableContexts();
    MakeTestProcessCurrent(1);
    CurrentTableContexts = ProcessRecordAt(1)->tableContexts;
}

TEST_F(TableLookups, OnlyUndefinedArrayValuesBecomeEmptyArraysInCompiledMode) {
    SetCompiledCodeStandIn([] {});
    struct Case {
        uint8_t kind;
        int32_t size;
        uint8_t firstByte;
    } cases[] = {{13, 12, 5}, {14, 8, 0}, {18, 6, 0}, {19, 4, 0}, {22, 8, 0}};
    for (const Case& c : cases) {
        TypedValue v{};
        v.type = vt::Undefined;
        v.kind = c.kind;
        // A payload other than 0 shows that the conversion resets it: the value must read 0 as a
        // long afterwards.
        interp::Put<int32_t>(&v, vt::Payload, 77);
        ASSERT_TRUE(MakeEmptyArrayFromUndefined(&v)) << int(c.kind);
        EXPECT_EQ(v.type, c.kind);
        EXPECT_EQ(interp::LongOf(&v), 0);
        Handle h = interp::DataHandleOf(&v);
        EXPECT_EQ(TbxGetHandleSize(h), c.size) << int(c.kind);
        EXPECT_EQ(TbxDeref(h)[0], c.firstByte);
        // The value owns its new data handle and nothing else frees it, so the test has to.
        TbxDisposeHandle(h);
    }
    TypedValue strings{};
    strings.type = vt::Undefined;
    strings.kind = 21;
    interp::Put<int16_t>(&strings, vt::Payload, 10);
    ASSERT_TRUE(MakeEmptyArrayFromUndefined(&strings));
    Handle h = interp::DataHandleOf(&strings);
    // For kind 21 the payload matters: 10 is kept as the first word of the data, and the block is
    // 2 + 10 = 12 bytes long.
    EXPECT_EQ(TbxGetHandleSize(h), 12);
    EXPECT_EQ(TbxDerefAs<int16_t>(h)[0], 10);
    EXPECT_EQ(TbxDeref(h)[2], 0);
    TbxDisposeHandle(h);

    // These kinds lie just outside the range from 13 to 22 that the accepted cases come from. A
    // refusal must leave the value's type as it was.
    for (uint8_t kind : {uint8_t(12), uint8_t(23)}) {
        TypedValue v{};
        v.type = vt::Undefined;
        v.kind = kind;
        EXPECT_FALSE(MakeEmptyArrayFromUndefined(&v));
        EXPECT_EQ(v.type, vt::Undefined);
    }
    TypedValue real{};
    real.type = vt::Real;
    real.kind = 14;
    // The kind alone is not enough: kind 14 was accepted above, but here the type is not
    // Undefined.
    EXPECT_FALSE(MakeEmptyArrayFromUndefined(&real));
    SetCompiledCodeStandIn(nullptr);
    TypedValue interpreted{};
    interpreted.type = vt::Undefined;
    interpreted.kind = 14;
    EXPECT_FALSE(MakeEmptyArrayFromUndefined(&interpreted)) << "only while compiled code runs";
}

} // namespace
