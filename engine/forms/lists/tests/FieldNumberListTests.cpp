/*
 * Checks which field and table numbers the list builders hand out, and in what order. Each test
 * builds a list from a small set of test tables, copies the numbers out of the returned handle and
 * compares them. The outcome depends on shared state: the invisible flags, DistinguishedProcess
 * and, when custom titles are asked for, the title registry. The caller owns the returned handles
 * and disposes of them after each build.
 */
#include "engine/forms/dialogs/ChoiceLists.h"

#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/Processes.h"
#include "engine/util/text/tests/TextFixture.h"

namespace {

class FieldNumberLists : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        InitTitleRegistry();
        // 1 People: Name, Secret (invisible), Kids (subtable), Age.
        // 2 Only: a subtable field alone. 3 Hidden: an invisible table.
        SetTestTables({{"People", {{"Name", 0, 0, 0}, {"Secret", 0, 0, 0x01}, {"Kids", 7, 0, 0}, {"Age", 9, 0, 0}}},
                       {"Only", {{"Kids", 7, 0, 0}}},
                       {"Hidden", {{"X", 0, 0, 0}}}});
        SetTestInvisibleTable(3, true);
    }
    void TearDown() override {
        // These settings are global and outlive the test, so they are put back before the base
        // fixture is taken down.
        DistinguishedProcess = -1;
        SetTestInvisibleTable(3, false);
        FreeTitleRegistry();
        SetTestTables({});
        EngineText::TearDown();
    }
    // Skips the 16-bit slot in front. The handle may have room for more numbers than were filled
    // in, so the count and not the size says how many to read.
    static std::vector<int16_t> Fields(Handle list, int16_t count) {
        std::vector<int16_t> out(static_cast<size_t>(count), 0);
        std::memcpy(out.data(), TbxDeref(list) + 2, 2 * size_t(count));
        return out;
    }
    // Entries are 8 bytes apart and begin with the table number; the rest of an entry is not
    // looked at.
    static std::vector<int16_t> Tables(Handle list, int16_t count) {
        std::vector<int16_t> out;
        for (int16_t i = 0; i < count; ++i) out.push_back(*reinterpret_cast<int16_t*>(TbxDeref(list) + 8 * i));
        return out;
    }
};

TEST_F(FieldNumberLists, InvisibleFieldsOnlyForTheDistinguishedProcess) {
    Handle list = 0;
    int16_t count = 0;
    BuildTableFieldNumberList(GetTableDefinition(1), &list, &count, false);
    EXPECT_EQ(Fields(list, count), (std::vector<int16_t>{1, 3, 4}));
    // Three numbers are listed but there is room for all four fields: 2 * (4 + 1) = 10 bytes.
    EXPECT_EQ(TbxGetHandleSize(list), 2 * (4 + 1)) << "a slot in front and room for every field";
    EXPECT_EQ(*reinterpret_cast<int16_t*>(TbxDeref(list)), 0);
    TbxDisposeHandle(list);
    DistinguishedProcess = CurrentProcessNumber;
    BuildTableFieldNumberList(GetTableDefinition(1), &list, &count, false);
    EXPECT_EQ(Fields(list, count), (std::vector<int16_t>{1, 2, 3, 4}));
    TbxDisposeHandle(list);
    Handle all = 0;
    BuildStructureFieldLists(&all, &count, false);
    EXPECT_EQ(Tables(all, count), (std::vector<int16_t>{1, 2, 3})) << "the distinguished process sees every table";
    DisposeStructureFieldLists(all, count);
    DistinguishedProcess = -1;
    BuildStructureFieldLists(&all, &count, false);
    EXPECT_EQ(Tables(all, count), (std::vector<int16_t>{1, 2})) << "no invisible table";
    // Takes the count as well as the handle, unlike the single-table list, which is one plain
    // handle.
    DisposeStructureFieldLists(all, count);
    EXPECT_FALSE(HasNoVisibleFields(1));
    EXPECT_TRUE(HasNoVisibleFields(2)) << "a table of only subtable fields";
}

// Titles are given for Age (4) and Name (1) in that order, so the list is 4, 1 and not the
// ascending order of the structure; Kids (3) has no title and is left out.
TEST_F(FieldNumberLists, CustomTitlesGiveTheOrder) {
    LockTitleRegistry();
    Handle people = GetOrCreateCustomTitles(GetTableDefinition(1));
    Handle only = GetOrCreateCustomTitles(GetTableDefinition(2));
    // Titles are Pascal strings: the first byte is the length.
    const uint8_t age[] = {3, 'A', 'g', 'e'}, name[] = {4, 'N', 'a', 'm', 'e'};
    const uint8_t* titles[] = {age, name};
    const int16_t fields[] = {4, 1};
    ASSERT_TRUE(SetCustomFieldTitles(people, titles, fields, 2));
    ASSERT_TRUE(SetCustomFieldTitles(only, nullptr, nullptr, -1));
    UnlockTitleRegistry();
    Handle list = 0;
    int16_t count = 0;
    BuildTableFieldNumberList(GetTableDefinition(1), &list, &count, true);
    EXPECT_EQ(Fields(list, count), (std::vector<int16_t>{4, 1}));
    TbxDisposeHandle(list);
    Handle all = 0;
    BuildStructureFieldLists(&all, &count, true);
    EXPECT_EQ(Tables(all, count), (std::vector<int16_t>{1})) << "in title order, a table without visible fields left out";
    DisposeStructureFieldLists(all, count);
}

} // namespace
