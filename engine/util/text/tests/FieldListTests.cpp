/*
 * Fills hierarchical lists with tables and fields, moves their items, finds rows under a point,
 * and builds a list record and a popup of choices. The fixture defines three tables and makes the
 * second a subtable of the first. Texts turns a whole list into one string, so a single comparison
 * checks order, nesting and titles together. The structure, the custom titles and the visibility
 * of tables outlive a list, so TearDown resets them after each test.
 */
#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/forms/text/FieldLists.h"
#include "engine/forms/text/ListItemHelpers.h"
#include "platform/toolbox/Memory.h"
#include "TextFixture.h"

#include <vector>

namespace {

class FieldLists : public EngineText {
protected:
    HierList list{};
    void SetUp() override {
        EngineText::SetUp();
        InitHierList(&list, 0, 255);
        // 1 People: Name (indexed), Notes (text), Photo (picture), Data (BLOB), Kids (subtable of table 2).
        SetTestTables({{"People",
                        {{"Name", 0, 0, 0x80}, {"Notes", 2, 0, 0}, {"Photo", 3, 0, 0}, {"Data", 30, 0, 0},
                         {"Kids", 7, 0, 0}}},
                       {"Kids", {{"Age", 9, 0, 0}}},
                       {"Hidden", {{"X", 0, 0, 0}}}});
        // The subtable field has to point at its table: the handle of table 2's definition goes
        // into the field's descriptor at byte 40. The tables must already exist for this.
        Handle kids = GetTableDefinition(2);
        std::memcpy(FieldDescriptorOf(GetTableDefinition(1), 5) + 40, &kids, 4);
    }
    void TearDown() override {
        DisposeHierList(&list);
        SetTestTables({});
        FreeTitleRegistry();
        // One test hides table 3, and the next must find it visible again.
        SetTestInvisibleTable(3, false);
        EngineText::TearDown();
    }
    // The texts of a chain, child chains in brackets.
    static std::string Texts(HierItem item) {
        std::string out;
        // A null item ends a chain, so an empty list gives an empty string. A child chain goes
        // through the same function, to any depth.
        for (; item; item = HierItemPtr(item)->next) {
            if (!out.empty()) out += ",";
            out += Str(HierItemPtr(item)->text);
            if (HierItemPtr(item)->firstChild) out += "{" + Texts(HierItemPtr(item)->firstChild) + "}";
        }
        return out;
    }
    const HierListItem* First() { return HierItemPtr(list.firstItem); }
    const HierListItem* Last() { return HierItemPtr(list.lastItem); }
    HierItem Selected() { return list.selectedLine ? GetSelectedHierListItem(&list) : 0; }
};

TEST_F(FieldLists, FieldsByFlags) {
    struct Case {
        // Without flags the text and BLOB fields are left out and subtables are included.
        int16_t flags;
        const char* texts;
    } cases[] = {{0, "Name,Photo,[Kids]{Age}"},
                 {kWithTexts, "Name,Notes,Photo,[Kids]{Age}"},
                 {kWithBlobs, "Name,Photo,Data,[Kids]{Age}"},
                 {kNoSubtables, "Name,Photo"}};
    for (const Case& c : cases) {
        // A fill replaces what the list held, so the cases can share one list.
        FillTableFieldList(GetTableDefinition(1), 1, c.flags, &list);
        EXPECT_EQ(Texts(list.firstItem), c.texts) << c.flags;
    }
    FillTableFieldList(GetTableDefinition(1), 1, kExpandAll, &list);
    // In QuickDraw's style bits 1 is bold and 2 is italic, which sets the indexed field and the
    // subtable apart.
    EXPECT_EQ(First()->style, 1) << "indexed";
    EXPECT_EQ(First()->picture, kFieldIconBase + 0);
    EXPECT_EQ(Last()->style, 2);
    EXPECT_TRUE(Last()->expanded);
    int16_t height = 0, width = 0;
    GetItemPictureSize(kTableIcon, &height, &width);
    EXPECT_EQ(list.minLineHeight, height + 2) << "the table picture's height and a margin";
}

TEST_F(FieldLists, TablesAndCustomTitles) {
    // Without a table definition the list covers tables 3 down to 1, each with its fields as
    // children.
    FillTableFieldList(0, 3, kNoSubtables, &list);
    EXPECT_EQ(Texts(list.firstItem), "[Hidden]{X},[Kids]{Age},[People]{Name,Photo}") << "highest table first";
    SetTestInvisibleTable(3, true);
    FillTableFieldList(0, 3, kNoSubtables | kCustomTitles, &list);
    EXPECT_EQ(Texts(list.firstItem), "[Kids]{Age},[People]{Name,Photo}");
    // The registry stays locked from the fetching of the People entry until its titles are set,
    // kept and compacted.
    LockTitleRegistry();
    Handle people = GetOrCreateCustomTitles(GetTableDefinition(1));
    SetCustomTableTitle(people, P("Person"));
    P photo("Photo"), name("Name");
    const uint8_t* titles[] = {photo, name};
    // The two arrays run in parallel: title 1 belongs to field 3 and title 2 to field 1. Their
    // order becomes the order in the list, and fields not named here do not appear.
    const int16_t fields[] = {3, 1};
    ASSERT_TRUE(SetCustomFieldTitles(people, titles, fields, 2));
    MarkCustomTitlesKept(GetTableDefinition(1));
    CompactTitleRegistry();
    UnlockTitleRegistry();
    FillTableFieldList(0, 3, kCustomTitles, &list);
    EXPECT_EQ(Texts(list.firstItem), "[Person]{Photo,Name}") << "tables without an entry are left out";
    // Without the custom titles flag the real names return. Kids now stands under its parent and
    // no longer among the top tables, and the hidden table stays out.
    FillTableFieldList(0, 3, 0, &list);
    EXPECT_EQ(Texts(list.firstItem), "[People]{Name,Photo,[Kids]{Age}}");
    EXPECT_TRUE(IsSubtableOf(GetTableDefinition(1), GetTableDefinition(2)));
    EXPECT_FALSE(IsSubtableOf(GetTableDefinition(2), GetTableDefinition(1)));
}

TEST_F(FieldLists, MovingItems) {
    FillTableFieldList(GetTableDefinition(1), 1, kWithTexts | kWithBlobs, &list);
    ASSERT_EQ(Texts(list.firstItem), "Name,Notes,Photo,Data,[Kids]{Age}");
    // Cleared after the fill, so that the check below sees only what the move does.
    list.changed = 0;
    int16_t detached = -1;
    MoveListItem(&list, 2, 2, &detached);
    EXPECT_EQ(Texts(list.firstItem), "Name,Notes,Photo,Data,[Kids]{Age}");
    EXPECT_EQ(list.changed, 0) << "the same position changes nothing";
    // Position -1 means the end of the list.
    MoveListItem(&list, 1, -1, &detached);
    EXPECT_EQ(Texts(list.firstItem), "Notes,Photo,Data,[Kids]{Age},Name");
    ASSERT_NE(Selected(), 0u);
    EXPECT_EQ(Str(HierItemPtr(Selected())->text), "Name");
    EXPECT_EQ(Str(Last()->text), "Name");
    // Positions count the items of sublists too: Notes 1, Photo 2, Data 3, [Kids] 4, Age 5, Name
    // 6. Age therefore moves from inside [Kids] to the second place of the top level.
    MoveListItem(&list, 5, 2, &detached);
    EXPECT_EQ(Texts(list.firstItem), "Notes,Age,Photo,Data,[Kids],Name") << "the sublist's item comes out";
    // Position -2 takes the item out of the list without freeing it. Its handle is fetched first,
    // because the list can no longer lead to it afterwards and the test must dispose of it.
    HierItem age = FindListItemAtPosition(&list, 2);
    MoveListItem(&list, 2, -2, &detached);
    EXPECT_EQ(detached, 1);
    EXPECT_EQ(Texts(list.firstItem), "Notes,Photo,Data,[Kids],Name");
    EXPECT_EQ(Selected(), 0u) << "the detached item was selected";
    EXPECT_EQ(CountListItems(list.firstItem), 5);
    DisposeHierListItems(&list, age);
    MoveListItem(&list, 5, 1, &detached);
    EXPECT_EQ(Texts(list.firstItem), "Name,Notes,Photo,Data,[Kids]");
    // Moving the last item away has to update the list's link to its end.
    EXPECT_EQ(Str(Last()->text), "[Kids]");
}

TEST_F(FieldLists, RowsUnderAPoint) {
    FillTableFieldList(GetTableDefinition(1), 1, kExpandAll, &list);
    // The rectangle is top, left, bottom, right. With lines of 10 from a top of 10, a point at 45
    // gives (45 - 10) / 10 = 3, counted from 0: Name, Photo, [Kids], Age. The four rows end at 50,
    // so from there to 200 the list is empty.
    list.contentRect = Rect{10, 0, 200, 100};
    list.lineHeight = 10;
    list.triangleAppearance = 1;
    list.iconColumnWidth = 8;
    Rect r{};
    EXPECT_EQ(ListRowAtPoint(&list, 15, &r), 0);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(ListRowAtPoint(&list, 45, &r), 3) << "Age, inside the expanded subtable";
    EXPECT_EQ(r.left, 18);
    EXPECT_EQ(ListRowAtPoint(&list, 55, &r), -1) << "below the last row";
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.bottom, 200);
    // 5 lies above the list's top, and the rectangle may be left out.
    EXPECT_EQ(ListRowAtPoint(&list, 5, nullptr), -1);
}

TEST_F(FieldLists, ListRecordFromElements) {
    Handle elements = TbxNewHandle(8);
    for (int i = 0; i < 2; ++i) {
        Handle e = TbxNewHandleClear(20);
        // The word at byte 2 is the number of extra bytes after the 18 fixed ones, 0 and 1 here,
        // so the elements take 18 and 19 bytes.
        int16_t extra = int16_t(i);
        std::memcpy(TbxDeref(e) + 2, &extra, 2);
        TbxDeref(e)[5] = uint8_t(7 + i);
        std::memcpy(TbxDeref(elements) + 4 * i, &e, 4);
    }
    Handle record = BuildListRecordFromArray(elements, true);
    // A header of 10 bytes, then for each element a length word and its bytes: 10 + 20 + 21 = 51.
    ASSERT_EQ(TbxGetHandleSize(record), 10 + 2 + 18 + 2 + 19);
    const int16_t* words = TbxDerefAs<int16_t>(record);
    EXPECT_EQ(words[0], 80);
    EXPECT_EQ(words[4], -2);
    EXPECT_EQ(words[5], 18);
    // The first element's bytes start at 12, after the header and its length word, so its byte 5
    // is at 17.
    EXPECT_EQ(TbxDeref(record)[12 + 5], 7);
    TbxDisposeHandle(record);
}

TEST_F(FieldLists, ThreeChoices) {
    DialogContext* dialog = NewDialogContext();
    ASSERT_NE(dialog, nullptr);
    FillThreeChoicePopup(dialog, "vChoice", 2);
    TypedValue array{};
    GetDialogValue(dialog, "vChoice", &array);
    // The calls below read elements of a text array, so the type and the size are settled first.
    ASSERT_EQ(array.type, kTextArray);
    ASSERT_EQ(ArraySize(&array), 3);
    uint8_t text[256];
    GetTextElementAsPString(&array, 1, text, 255);
    EXPECT_EQ(Str(text), "Yes");
    GetTextElementAsPString(&array, 3, text, 255);
    EXPECT_EQ(Str(text), "Ask");
    // The number of the dialog variable is the chosen element, counted from 1, as passed to the
    // fill.
    EXPECT_EQ(GetDialogNumber(dialog, "vChoice"), 2);
    DisposeDialogContext(dialog);
}

} // namespace
