/*
 * Checks custom table and field titles: how they change the field lists and single titles, how the
 * title registry is compacted and locked, and how the field dialog turns a chosen line into a
 * field number. SetTitles writes an entry into the shared registry gTitles, and Build then fills
 * the fixture's list from a definition and returns it as one line of text. The registry's entries
 * refer to table definitions, so it is set up and freed while the structure handling is available
 * and is released before the test tables go.
 */
#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds a text as a length byte followed by its characters, cut to the 255 that the length byte
// can count. Bytes after the text are not set. The conversion hands out a pointer into the object
// itself, so a temporary serves only for the call it is passed to.
struct PText {
    uint8_t s[256];
    explicit PText(const std::string& text) {
        s[0] = uint8_t(text.size() > 255 ? 255 : text.size());
        std::memcpy(s + 1, text.data(), s[0]);
    }
    operator const uint8_t*() const { return s; }
};

std::string Str(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The texts of a chain, child chains in braces.
std::string Texts(HierItem item) {
    std::string out;
    for (; item; item = HierItemPtr(item)->next) {
        if (!out.empty()) out += ",";
        out += Str(HierItemPtr(item)->text);
        if (HierItemPtr(item)->firstChild) out += "{" + Texts(HierItemPtr(item)->firstChild) + "}";
    }
    return out;
}

void PutWord(uint8_t* at, int16_t value) { std::memcpy(at, &value, 2); }

// 1 People: Name (alpha, indexed), Born (date), Notes (text), Kids
// (subtable: Age, Birthday), Pet (related to Pets' Kind), Secret (invisible).
// 2 Pets: Kind, Owner (related back to People's Name).
class TableTitles : public ::testing::Test {
protected:
    HierList list{};
    Handle kids = 0;
    void SetUp() override {
        InitTitleRegistry();
        InitHierList(&list, 0, 255);
        SetTestTables({{"People",
                        {{"Name", kFieldAlpha, 0, 0x80},
                         {"Born", kFieldDate, 0, 0},
                         {"Notes", kFieldText, 0, 0},
                         {"Kids", kFieldSubtableType, 0, 0},
                         {"Pet", kFieldAlpha, 2, 0},
                         {"Secret", kFieldLong, 0, 0x01}}},
                       {"Pets", {{"Kind", kFieldAlpha, 0, 0}, {"Owner", kFieldAlpha, 1, 0}}}});
        kids = NewTestDefinition({{"Age", kFieldLong, 0, 0}, {"Birthday", kFieldDate, 0, 0}});
        LinkTestSubtable(People(), 4, kids);
        // SetTestTables gives only the related table, so the field it relates to is written
        // separately. Pet leads to Pets' Kind and Owner back to People's Name, which makes a
        // circle the list builder must not follow for ever.
        PutWord(FieldDescriptorOf(People(), 5) + kFieldRelatedField, 1);
        PutWord(FieldDescriptorOf(GetTableDefinition(2), 2) + kFieldRelatedField, 1);
    }
    void TearDown() override {
        DisposeHierList(&list);
        // Registry entries name their tables by definition handle, so the registry is freed while
        // those definitions still exist.
        FreeTitleRegistry();
        SetTestTables({});
    }
    static Handle People() { return GetTableDefinition(1); }
    // Gives the table the titles as the language's title commands do.
    static Handle SetTitles(Handle definition, const std::string& title, std::vector<std::pair<std::string, int16_t>> fields) {
        // The lock is held from finding the entry to compacting, so no other writer sees or
        // changes a half-made entry.
        LockTitleRegistry();
        Handle entry = GetOrCreateCustomTitles(definition);
        SetCustomTableTitle(entry, PText(title));
        std::vector<PText> texts;
        for (auto& f : fields) texts.emplace_back(f.first);
        std::vector<const uint8_t*> titles;
        std::vector<int16_t> numbers;
        // Pointers are taken only once all the texts are in place. Taken while the vector was
        // still growing, they could point into storage it has since left.
        for (size_t i = 0; i < fields.size(); ++i) {
            titles.push_back(texts[i]);
            numbers.push_back(fields[i].second);
        }
        EXPECT_TRUE(SetCustomFieldTitles(entry, titles.data(), numbers.data(), int16_t(fields.size())));
        // Compacting drops entries without a mark and clears the marks of the others, so every
        // entry has to be marked again each time. Otherwise setting one table's titles would
        // remove another's.
        for (int16_t i = 0; i < gTitles.count; ++i) MarkCustomTitlesKept(CustomTitlesDefinition(CustomTitlesAt(i)));
        CompactTitleRegistry();
        UnlockTitleRegistry();
        return entry;
    }
    std::string Build(Handle definition, bool subtables, bool relations, bool custom, const uint8_t* filter = nullptr) {
        // Starts from an empty list on every call, so the result holds this build alone. Items
        // from an earlier build are gone afterwards and must not be used.
        DisposeHierList(&list);
        InitHierList(&list, 0, 255);
        BuildTableFieldList(definition, &list, subtables, 0, relations, custom, true, filter);
        return Texts(list.firstItem);
    }
};

TEST_F(TableTitles, FieldTitlesOrderHideAndCutTitles) {
    EXPECT_EQ(Build(People(), true, true, true), "Name,Born,Notes,Kids{Age,Birthday},Pet{Kind,Owner}")
        << "no titles: every visible field; the relation back to People is not followed again";
    std::string longTitle(40, 'x');
    SetTitles(People(), longTitle, {{"Third", 3}, {longTitle, 1}});
    // The list follows the order of the titles, not of the fields: field 3 comes before field 1.
    // Fields without a title are left out, and the title of 40 characters is cut to 31.
    EXPECT_EQ(Build(People(), true, true, true), "Third," + std::string(31, 'x'));
    // With custom titles turned off the same registry changes nothing, and the structure's own
    // names and order return.
    EXPECT_EQ(Build(People(), true, true, false), "Name,Born,Notes,Kids{Age,Birthday},Pet{Kind,Owner}");
    uint8_t title[256];
    GetFieldTitle(People(), 2, title);
    EXPECT_EQ(Str(title), "") << "a field without an item is hidden";
    GetFieldTitle(People(), 3, title);
    EXPECT_EQ(Str(title), "Third");
    GetTableTitle(People(), title);
    EXPECT_EQ(Str(title), std::string(31, 'x'));
    GetFieldTitle(GetTableDefinition(2), 1, title);
    EXPECT_EQ(Str(title), "Kind") << "a table without an entry keeps its names";
    GetTableTitle(GetTableDefinition(2), title);
    EXPECT_EQ(Str(title), "Pets");
    GetTableTitle(kids, title);
    EXPECT_EQ(Str(title), "") << "a subtable has no name of its own";
    // Setting titles again replaces the earlier ones for this table. An empty table title is no
    // title, unlike a field missing from the list, which is hidden.
    SetTitles(People(), "", {{"Born", 2}});
    GetTableTitle(People(), title);
    EXPECT_EQ(Str(title), "People") << "an empty title shows the structure's name";
}

TEST_F(TableTitles, TablesWithoutTitlesAreNotShownOnceTitlesAreInUse) {
    Handle pets = SetTitles(GetTableDefinition(2), "Animals", {{"Sort", 1}});
    // One entry for Pets is enough to put titles in use, and People, which has none, then lists
    // nothing. This holds only when custom titles are asked for, as the next check shows.
    EXPECT_EQ(Build(People(), false, false, true), "");
    EXPECT_EQ(Build(People(), false, false, false), "Name,Born,Notes,Kids,Pet");
    EXPECT_EQ(Build(kids, false, false, true), "Age,Birthday") << "a subtable is shown by its fields";
    // An entry without field titles keeps the table's own fields.
    ASSERT_TRUE(SetCustomFieldTitles(pets, nullptr, nullptr, -1));
    // A count of -1 means that no field titles were given, which differs from a list that leaves
    // fields out: both Kind and Owner show again.
    EXPECT_EQ(Build(GetTableDefinition(2), false, false, true), "Kind,Owner");
}

TEST_F(TableTitles, FilterSublistsFlagsAndIcons) {
    const uint8_t dates[] = {5, 0};
    EXPECT_EQ(Build(People(), false, false, false, dates), "Born");
    const uint8_t datesAndSubtables[] = {5, 8, 0};
    // The filter is a list of field kinds ended by 0. Letting subtables through does not admit
    // their whole content: the filter applies to the child chain as well, so Birthday stays and
    // Age goes.
    EXPECT_EQ(Build(People(), true, false, false, datesAndSubtables), "Born,Kids{Birthday}");
    Build(People(), true, true, false);
    ASSERT_EQ(Texts(list.firstItem), "Name,Born,Notes,Kids{Age,Birthday},Pet{Kind,Owner}");
    auto next = [](HierItem item) { return HierItemPtr(item)->next; };
    const HierListItem* name = HierItemPtr(list.firstItem);
    // Three steps from the first item lead to Kids, the fourth field. The item pointers taken here
    // belong to the list just built and are used only before the next Build.
    HierItem kidsHandle = next(next(next(list.firstItem)));
    const HierListItem* kidsItem = HierItemPtr(kidsHandle);
    EXPECT_EQ(name->style, 1) << "indexed";
    EXPECT_EQ(name->picture, 1150);
    EXPECT_EQ(name->number, 1);
    EXPECT_EQ(Handle(name->objectRef), People()) << "the item's own definition";
    EXPECT_EQ(kidsItem->style, 2);
    EXPECT_EQ(kidsItem->picture, 1157);
    EXPECT_EQ(Handle(HierItemPtr(kidsItem->firstChild)->objectRef), kids);
    EXPECT_EQ(HierItemPtr(kidsItem->next)->style, 0) << "a related field is kind 0";
    int16_t widest = 0;
    // Measures the pictures themselves, so the expected width follows the resources. A picture
    // whose size is not filled in counts as 0 and cannot widen the column.
    for (int32_t picture = 1150; picture <= 1180; ++picture) {
        int16_t height = 0, width = 0;
        GetItemPictureSize(picture, &height, &width);
        widest = std::max(widest, width);
    }
    EXPECT_EQ(list.iconColumnWidth, widest + 3) << "the widest type picture and a margin";
    EXPECT_EQ(Build(People(), false, false, false), "Name,Born,Notes,Kids,Pet");
    // Style 2 above came with the child chain. Built without subtables, the same field gets style
    // 0.
    EXPECT_EQ(HierItemPtr(next(next(next(list.firstItem))))->style, 0) << "a subtable without its child chain";
}

TEST_F(TableTitles, CompactKeepsMarkedEntriesInOrder) {
    Handle people = GetOrCreateCustomTitles(People());
    Handle pets = GetOrCreateCustomTitles(GetTableDefinition(2));
    // Asking again returns the existing entry, so a table has at most one. People is therefore at
    // index 0 and Pets at 1.
    EXPECT_EQ(GetOrCreateCustomTitles(People()), people);
    EXPECT_EQ(CustomFieldTitleCount(people), -1);
    EXPECT_EQ(FindCustomTitlesIndex(GetTableDefinition(2)), 1);
    // Only Pets is marked, so compacting removes People and moves Pets from index 1 to 0. Its
    // handle stays the same, but an index kept from before would be wrong.
    MarkCustomTitlesKept(GetTableDefinition(2));
    CompactTitleRegistry();
    ASSERT_EQ(gTitles.count, 1);
    EXPECT_EQ(CustomTitlesAt(0), pets);
    EXPECT_EQ(FindCustomTitles(People()), 0);
    EXPECT_EQ(TbxDeref(pets)[kTitleEntryKept], 0) << "marks are cleared";
    // One 4-byte handle for the one entry left.
    EXPECT_EQ(TbxGetHandleSize(gTitles.entries), 4) << "the registry shrinks";
    DeleteCustomTitles(GetTableDefinition(2));
    EXPECT_EQ(gTitles.count, 0);
}

TEST_F(TableTitles, WritersWaitOnTheRegistryLock) {
    StartTestScheduler();
    std::vector<std::string> order;
    bool release = false;
    LaunchTestProcess([&] {
        // Takes the lock and keeps it while yielding, so that the second process gets its turns
        // while the registry is held. Both processes use this test's local variables by reference
        // and must end before it returns.
        LockTitleRegistry();
        order.push_back("first holds");
        while (!release) YieldProcess();
        order.push_back("first releases");
        UnlockTitleRegistry();
    });
    LaunchTestProcess([&] {
        LockTitleRegistry();
        order.push_back("second holds");
        UnlockTitleRegistry();
    });
    EXPECT_TRUE(RunStepsUntil([&] { return order.size() == 1; }));
    // The condition never holds, so this simply runs up to 20 more steps. The second process has
    // time to try for the lock, and the order must still have one line.
    RunStepsUntil([] { return false; }, 20);
    EXPECT_EQ(order.size(), 1u) << "the second writer waits";
    release = true;
    EXPECT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(order, (std::vector<std::string>{"first holds", "first releases", "second holds"}));
    // An owner of 0 means that no process holds the lock.
    EXPECT_EQ(gTitles.owner, 0);
    ClearTestProcesses();
}

TEST_F(TableTitles, SelectFieldDialogAnswersTheChosenField) {
    EngineDialogResources engine;
    ASSERT_GT(engine.file, 0);
    SetTitles(People(), "Persons", {{"When", 2}, {"Who", 1}});
    ScriptedResponder responder;
    responder.edit = [](win32::EngineDialog* dialog) { dialog->numbers["tFields"] = 2; };
    responder.answers = {"bOK", "bCancel"};
    EXPECT_EQ(SelectFieldDialog(People(), PText("Pick one")), 1);
    ASSERT_EQ(responder.shown.size(), 1u);
    EXPECT_EQ(responder.shown[0].name, "Select Field");
    EXPECT_EQ(responder.shown[0].texts["vTitre"], "Pick one");
    EXPECT_EQ(responder.shown[0].texts["tFields"], "When\rWho") << "custom titles outside engine dialogs";
    EXPECT_EQ(SelectFieldDialog(People(), PText("Pick one")), 0) << "cancelled";
    // The list shows its first line selected: the user clears it.
    responder.edit = [](win32::EngineDialog* dialog) { dialog->numbers["tFields"] = 0; };
    responder.answers = {"bOK"};
    // Accepting with no line selected gives 0, the same result as cancelling, so a caller cannot
    // tell the two apart.
    EXPECT_EQ(SelectFieldDialog(People(), PText("Pick one")), 0) << "no line selected";
    // Return in the list (the object being entered) accepts; other keys do not.
    DialogContext* dialog = OpenDialogForm("Select Field", nullptr, 1, 5, 0, nullptr, 1);
    ASSERT_NE(dialog, nullptr);
    // The fixture's list is still empty. It only gives the object a list to hold while it is the
    // one being entered.
    SetDialogNumber(dialog, "tFields", HierListRef(&list));
    GotoDialogObject(dialog, "tFields");
    // The order matters: nothing resets endOfEntry between the rounds, so the key that must not
    // accept comes first.
    for (auto [key, accepted] : {std::make_pair('a', 0), std::make_pair('\r', 1)}) {
        ToolboxEvent typed{};
        typed.kind = kKeyDown;
        typed.message = uint8_t(key);
        SelectFieldKey(dialog, &typed, nullptr, 0, 0);
        EXPECT_EQ(dialog->form.endOfEntry, accepted) << key;
        EXPECT_EQ(dialog->form.cancelled, 0);
    }
    CloseDialogForm(dialog);
}

} // namespace
