// The field choosers of the callback entry: the pop-up menus a responder
// answers, and a field's choice list, over a two-table structure.
#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/util/text/tests/TextFixture.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>
#include <string>
#include <vector>

namespace {

// Chooses, menu by menu, the line given for the menu's id, and keeps the
// lines each menu showed.
class MenuChooser final : public win32::DialogResponder {
public:
    // Menu id to line number, counted from 1. A menu with no entry answers 0, which the field
    // choosers treat as nothing chosen.
    std::map<int32_t, int32_t> choices;
    // The lines of the latest showing of each menu; a later showing under the same id replaces
    // them.
    std::map<int32_t, std::vector<std::string>> shown;
    // These tests need only list choices, so the other dialogs do nothing or report that nothing
    // was picked.
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    // Records the lines before looking up the answer, so a test can check a menu's contents even
    // when it chooses nothing from it. The last argument plays no part.
    int32_t ChooseListItem(int32_t menu, const std::vector<std::string>& lines, int32_t) override {
        shown[menu] = lines;
        auto it = choices.find(menu);
        return it == choices.end() ? 0 : it->second;
    }
};

// The ids the callback passes for its table menu and its field menu. The chooser tells the two
// apart by them alone.
constexpr int32_t kTableMenu = 7700, kFieldMenu = 7701;

// The engine's texts give the field reference marks.
class FieldChoosers : public EngineText {
protected:
    MenuChooser chooser;
    // The texts and the two-table structure are in place before the chooser is registered. Tests
    // refer to tables and fields by position from 1: "Cities" is table 2 and "size" its field 2.
    void SetUp() override {
        EngineText::SetUp();
        LoadTextTables();
        SetTestTables({{"People", {{"name", kFieldAlpha, 0, 0}, {"photo", kFieldPicture, 0, 0},
                                   {"data", kFieldBlob, 0, 0}, {"age", kFieldLong, 0, 0}}},
                       {"Cities", {{"city", kFieldAlpha, 0, 0}, {"size", kFieldLong, 0, 0}}}});
        win32::SetDialogResponder(&chooser);
    }
    // The responder is withdrawn first, because it points to a member of this fixture. The title
    // registry is freed so that custom titles given by one test do not carry over into the next.
    void TearDown() override {
        win32::SetDialogResponder(nullptr);
        FreeTitleRegistry();
        SetTestTables({});
        EngineText::TearDown();
    }
    // Builds a zeroed request. `tableNumber` and `fieldNumber` carry input and also receive the
    // answer. `long1` and `long2` start out non-zero, so a call that must clear them can be seen
    // to do so.
    static EngineCallbackBlock Block(int16_t table = 0, int16_t field = 0) {
        EngineCallbackBlock block;
        std::memset(&block, 0, sizeof block);
        block.tableNumber = table;
        block.fieldNumber = field;
        block.long1.Set(40);
        block.long2.Set(60);
        return block;
    }
    // Returns the callback's result code, while the other answers stay in the caller's block.
    static int16_t Call(int16_t selector, EngineCallbackBlock* block) {
        PluginCallback(selector, block);
        return block->result;
    }
    static std::string Text(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }
};

TEST_F(FieldChoosers, AFieldOfATableIsChosenAndBarredTypesAreRefused) {
    const std::vector<std::string> people = {"name", "photo", "data", "age"};
    // Line chosen, pictures allowed, field answered: a disabled line answers 0.
    struct Case {
        int32_t line;
        int16_t pictures;
        int16_t field;
    } cases[] = {{4, 0, 4}, {1, 0, 1}, {2, 0, 0}, {2, 17272, 2}, {3, 17272, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        chooser.choices = {{kFieldMenu, c.line}};
        EngineCallbackBlock block = Block(1, c.pictures);
        EXPECT_EQ(Call(48, &block), 0);
        EXPECT_EQ(block.fieldNumber, c.field) << "line " << c.line << " pictures " << c.pictures;
        // The barred fields are still listed, so a line number always equals the field's number in
        // the table.
        EXPECT_EQ(chooser.shown[kFieldMenu], people);
    }
    // With two tables, valid numbers are 1 and 2. These are one below, one above and a negative
    // number.
    for (int16_t bad : {0, 3, -1}) {
        EngineCallbackBlock block = Block(bad);
        EXPECT_EQ(Call(48, &block), kEngineNoSuchTable) << bad;
    }
}

TEST_F(FieldChoosers, ATableThenOneOfItsFieldsGiveTheReferenceText) {
    chooser.choices = {{kTableMenu, 2}, {kFieldMenu, 2}};
    EngineCallbackBlock block = Block();
    // The selector is accepted with either sign: -49 here and 49 in the loop below run the same
    // chooser.
    EXPECT_EQ(Call(-49, &block), 0);
    EXPECT_EQ(chooser.shown[kTableMenu], (std::vector<std::string>{"People", "Cities"}));
    EXPECT_EQ(chooser.shown[kFieldMenu], (std::vector<std::string>{"city", "size"}));
    EXPECT_EQ(block.tableNumber, 2);
    EXPECT_EQ(block.fieldNumber, 2);
    EXPECT_EQ(Text(block.alphaValue), "[Cities]size");

    // Nothing chosen at either step: zeros and an empty text.
    for (auto choices : {std::map<int32_t, int32_t>{}, std::map<int32_t, int32_t>{{kTableMenu, 1}}}) {
        // The first round cancels the table menu. The second picks "People" and then cancels the
        // field menu, and the table number must still come back as 0, not as 1.
        chooser.choices = choices;
        // The block starts with old numbers and an old text, so the zeros checked below can only
        // come from the call itself.
        EngineCallbackBlock none = Block(2, 2);
        std::memcpy(none.alphaValue, "\3old", 4);
        EXPECT_EQ(Call(49, &none), 0);
        EXPECT_EQ(none.tableNumber, 0);
        EXPECT_EQ(none.fieldNumber, 0);
        EXPECT_EQ(none.alphaValue[0], 0);
    }
}

TEST_F(FieldChoosers, TheVisibleNumberingListsOnlyTheTitledTablesAndFields) {
    // Only table 2 and its field 2 receive titles. That makes "Town" visible table 1 and
    // "Everyone" visible field 1, while "People" and "city", having no titles, drop out of the
    // visible numbering.
    Handle entry = GetOrCreateCustomTitles(GetTableDefinition(2));
    ASSERT_NE(entry, Handle(0));
    SetCustomTableTitle(entry, reinterpret_cast<const uint8_t*>("\4Town"));
    // The length prefix is an octal escape: "\10" is 8, the number of characters in "Everyone".
    const uint8_t* titles[] = {reinterpret_cast<const uint8_t*>("\10Everyone")};
    const int16_t fields[] = {2};
    ASSERT_TRUE(SetCustomFieldTitles(entry, titles, fields, 1));

    chooser.choices = {{kTableMenu, 1}, {kFieldMenu, 1}};
    EngineCallbackBlock block = Block();
    // This value in `long4` is what switches a request to the visible numbering; a zeroed block
    // uses the real numbers.
    block.long4 = kAlternateNumbering;
    EXPECT_EQ(Call(49, &block), 0);
    EXPECT_EQ(chooser.shown[kTableMenu], std::vector<std::string>{"Town"});
    EXPECT_EQ(chooser.shown[kFieldMenu], std::vector<std::string>{"Everyone"});
    EXPECT_EQ(block.tableNumber, 1) << "visible numbers come back";
    EXPECT_EQ(block.fieldNumber, 1);
    EXPECT_EQ(Text(block.alphaValue), "[Town]Everyone");

    // 50 reads a field reference: plainly through the tokenizer, under the
    // visible numbering by titles.
    struct TextCase {
        // Under the visible numbering titles match without regard to case. "[Town]size" finds the
        // table but answers field 0, since "size" is a real name and not a title, and
        // "[Cities]size" fails at the table, so both numbers are 0. In plain mode "vSize" is not a
        // field reference and also gives zeros.
        bool visible;
        const char* text;
        int16_t table, field;
    } texts[] = {
        {false, "[Cities]size", 2, 2}, {false, "vSize", 0, 0},
        {true, "[Town]Everyone", 1, 1}, {true, "[town]everyone", 1, 1},
        {true, "[Town]size", 1, 0},      {true, "[Cities]size", 0, 0},
    };
    for (const TextCase& c : texts) {
        // Starts from 9 and 9, numbers that no case expects, so a call that left them untouched
        // would fail.
        EngineCallbackBlock request = Block(9, 9);
        request.text[0] = uint8_t(std::strlen(c.text));
        std::memcpy(request.text + 1, c.text, request.text[0]);
        if (c.visible) request.long4 = kAlternateNumbering;
        EXPECT_EQ(Call(50, &request), 0) << c.text;
        EXPECT_EQ(request.tableNumber, c.table) << c.text;
        EXPECT_EQ(request.fieldNumber, c.field) << c.text;
    }
    EngineCallbackBlock titled = Block();
    // "\016" is octal for 14, the length of "[Town]Everyone"; copying 15 bytes includes the
    // prefix.
    std::memcpy(titled.text, "\016[Town]Everyone", 15);
    titled.long4 = kAlternateNumbering;
    Call(50, &titled);
    // Besides the two numbers, the call gives back the field's title without the table part.
    EXPECT_EQ(Text(titled.alphaValue), "Everyone");

    // 48 takes the visible table number too.
    EngineCallbackBlock one = Block(1);
    one.long4 = kAlternateNumbering;
    EXPECT_EQ(Call(48, &one), 0);
    EXPECT_EQ(one.fieldNumber, 1);
}

TEST_F(FieldChoosers, AFieldWithoutAChoiceListAnswersZerosAndBadNumbersAreRefused) {
    EngineCallbackBlock block = Block(1, 1);
    // Text and `long3` are filled beforehand, and the block already has values in `long1` and
    // `long2`, so all four checks below show real clearing.
    std::memcpy(block.text, "\3old", 4);
    block.long3.Set(9);
    EXPECT_EQ(Call(-131, &block), 0);
    EXPECT_EQ(block.text[0], 0);
    EXPECT_EQ(block.long1.Get(), 0);
    EXPECT_EQ(block.long2.Get(), 0);
    EXPECT_EQ(block.long3.Get(), 0);
    for (auto [table, field, code] : {std::tuple<int16_t, int16_t, int16_t>{3, 1, kEngineNoSuchTable},
                                      {-2, 1, kEngineNoSuchTable},
                                      {0, 1, kEngineNoSuchTable},
                                      {1, 5, kEngineNoSuchField},
                                      {2, 0, kEngineNoSuchField}}) {
        // "People" has four fields, so field 5 is one too many, and field 0 is refused in
        // "Cities". Tables 3, -2 and 0 lie outside the two that exist and give the table error
        // although field 1 would be valid in either table.
        EngineCallbackBlock bad = Block(table, field);
        EXPECT_EQ(Call(131, &bad), code) << table << "/" << field;
    }
}

// The engine dialogs' table and field arrays and lists take the same
// numbering: 224 and 225 list titles, 263 and 238 map the numbers.
TEST_F(FieldChoosers, DialogArraysAndListsFollowTheVisibleNumbering) {
    Handle entry = GetOrCreateCustomTitles(GetTableDefinition(2));
    SetCustomTableTitle(entry, reinterpret_cast<const uint8_t*>("\4Town"));
    const uint8_t* titles[] = {reinterpret_cast<const uint8_t*>("\10Everyone")};
    const int16_t fields[] = {2};
    ASSERT_TRUE(SetCustomFieldTitles(entry, titles, fields, 1));
    StartTestScheduler();
    MakeIdleTestProcesses(1);
    // The lambda captures nothing, so the dialog and every request are made and used inside test
    // process 1.
    RunInTestProcess(1, [] {
        EngineCallbackBlock block = Block();
        Call(200, &block);
        // Call 200 hands the dialog back in `long1`, and each later request must pass the same
        // pointer in again.
        void* dialog = block.long1.GetPointer();
        // Builds a request for one named variable of the dialog. The name is a plain C string,
        // unlike the length-prefixed texts elsewhere; copying one byte less than the buffer into a
        // zeroed block keeps it terminated. `long2` is reset to 0 because calls use it as an
        // element number.
        auto named = [dialog](const char* name, bool visible) {
            EngineCallbackBlock b = Block();
            b.long1.SetPointer(dialog);
            std::strncpy(reinterpret_cast<char*>(b.alphaValue), name, sizeof b.alphaValue - 1);
            b.long2.Set(0);
            if (visible) b.long4 = kAlternateNumbering;
            return b;
        };
        // Reads a whole dialog array back: 242 gives the number of elements in `long2`, then 218
        // takes an element number from 1 in `long2` and returns that element's text.
        auto elements = [&](const char* name) {
            std::vector<std::string> texts;
            EngineCallbackBlock size = named(name, false);
            Call(242, &size);
            for (int32_t n = 1; n <= size.long2.Get(); ++n) {
                EngineCallbackBlock element = named(name, false);
                element.long2.Set(n);
                Call(218, &element);
                texts.push_back(Text(element.text));
            }
            return texts;
        };
        EngineCallbackBlock request = named("aTables", true);
        Call(224, &request);
        EXPECT_EQ(elements("aTables"), std::vector<std::string>{"Town"});
        for (auto [visible, expected] :
             {std::pair<bool, std::vector<std::string>>{true, {"Everyone"}}, {false, {"name", "photo", "data", "age"}}}) {
            request = named("aFields", visible);
            // The same number means different tables: visible table 1 is "Cities" with its one
            // titled field, while real table 1 is "People" with all four names.
            request.tableNumber = 1;
            Call(225, &request);
            EXPECT_EQ(elements("aFields"), expected) << visible;
        }

        // The list of tables and fields shows the visible titles under 911,
        // the names otherwise; a table the visible numbering lacks lists
        // nothing.
        auto shown = [dialog] {
            std::vector<std::string> lines;
            // The dialog variable holds the list's reference as a number. If it leads to no list,
            // the walk below has no first item and returns no lines.
            HierList* list = HierListFromRef(GetDialogNumber(static_cast<DialogContext*>(dialog), "tList"));
            for (HierItem t = list ? list->firstItem : 0; t; t = HierItemPtr(t)->next) {
                lines.push_back(Text(HierItemPtr(t)->text));
                // Fields are the children of their table's item. They are indented by two spaces
                // so that the expected lines can show both levels in one flat list.
                for (HierItem f = HierItemPtr(t)->firstChild; f; f = HierItemPtr(f)->next)
                    lines.push_back("  " + Text(HierItemPtr(f)->text));
            }
            return lines;
        };
        struct ListCase {
            // Table 0 and visible table 1 give the same lines because only one table has a title.
            // Visible table 2 does not exist although real table 2 does, so the same number lists
            // nothing in one mode and "Cities" in the other.
            bool visible;
            int16_t table;
            std::vector<std::string> lines;
        } listCases[] = {
            {true, 0, {"Town", "  Everyone"}},
            {true, 1, {"Town", "  Everyone"}},
            {true, 2, {}},
            {false, 2, {"Cities", "  city", "  size"}},
        };
        for (const ListCase& c : listCases) {
            request = named("tList", c.visible);
            request.tableNumber = c.table;
            request.fieldNumber = 1;
            // Each call replaces what the list held, so the cases can reuse one variable.
            Call(235, &request);
            EXPECT_EQ(shown(), c.lines) << c.visible << "/" << c.table;
        }
        // The last case left the real names in the list, so it is filled again under the visible
        // numbering before an item is selected by visible numbers.
        request = named("tList", true);
        request.fieldNumber = 1;
        Call(235, &request);
        request = named("tList", true);
        request.tableNumber = 1;
        request.fieldNumber = 1;
        EXPECT_EQ(Call(263, &request), 0) << "visible table 1, field 1: Cities' size";
        // One selection is read in both numberings: visible 1 and 1 is the same field as real 2
        // and 2.
        for (auto [visible, table, field] : {std::tuple<bool, int16_t, int16_t>{true, 1, 1}, {false, 2, 2}}) {
            request = named("tList", visible);
            Call(238, &request);
            EXPECT_EQ(request.tableNumber, table) << visible;
            EXPECT_EQ(request.fieldNumber, field) << visible;
        }
        request = named("tList", false);
        Call(236, &request);
        request = named("", false);
        Call(336, &request);
    });
    ClearTestProcesses();
}

} // namespace
