// The query editor ("Search Form", opened by a query command without a
// formula) and the web query form, answered by a scripted responder that
// selects list lines and presses buttons as a user would.
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/CurrentRecords.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/tools/editors/EditorMenus.h"
#include "engine/tools/editors/QueryEditor.h"
#include "engine/tools/editors/Queries.h"
#include "engine/tools/editors/tests/EditorDialogFixture.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// These numbers are the one-based positions of the fields listed in Tables() below. The tests also
// use them as line ids in the editor's field list, so the two orders must stay the same.
enum : int16_t { kId = 1, kName = 2, kAmount = 3, kFlag = 4, kDay = 5 };

class QueryEditorTest : public EditorDialogTest {
protected:
    std::vector<TestTable> Tables() override {
        return {{"Items",
                 {{"id", kFieldLong, 0, 0x80},
                  {"name", kFieldAlpha, 0, 0},
                  {"amount", kFieldReal, 0, 0},
                  {"flag", kFieldBoolean, 0, 0},
                  {"day", kFieldDate, 0, 0}}}};
    }
};

} // namespace

TEST_F(QueryEditorTest, ANewEditorHasOneEmptyLineAndItsRunButtonsOff) {
    int asks = 0;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        // An empty answer presses nothing. Other dialogs get it before asks is raised, so the
        // count covers the query form alone.
        if (d->name != "Search Form") return "";
        ++asks;
        EXPECT_EQ(Elements(d->texts["sfields"]).size(), 1u);
        EXPECT_EQ(d->texts["sfields"], "");
        EXPECT_EQ(d->numbers["sfields"], 1) << "the empty line is selected";
        EXPECT_FALSE(Enabled(d, "bOK"));
        EXPECT_FALSE(Enabled(d, "bOK2"));
        return "bCancel";
    };
    // Taken before the command runs, so that the comparison after the cancel shows the editor
    // changed nothing.
    const std::vector<int32_t> before = Selection();
    RunText("QueryByFormula([Items])");
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(Ok(), 0) << "cancelled";
    EXPECT_EQ(Selection(), before);
}

// The responder notes the dialog's state before it acts, so entry n of logic and selected shows
// the effect of answer n - 1. Three additions make the four lines seen at entry 3, and the two
// insertions show at entries 4 and 5.
TEST_F(QueryEditorTest, InsertingAndAddingLinesSetConjunctionsAndTheSelection) {
    // Adding always joins by and; inserting before line 1 joins by none;
    // inserting before line 2 of four selects line 4.
    int asks = 0;
    std::vector<std::string> logic;
    std::vector<int32_t> selected;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Search Form") return "";
        logic.push_back(d->texts["slogic"]);
        selected.push_back(d->numbers["sfields"]);
        switch (asks++) {
        case 0:
        case 1:
        case 2: return "badd";
        // The insertion goes before the selected line, so the selection is moved first and the
        // button pressed in the same answer.
        case 3: d->numbers["sfields"] = 2; return "bins";
        case 4: d->numbers["sfields"] = 1; return "bins";
        default: return "bCancel";
        }
    };
    RunText("QueryByFormula([Items])");
    ASSERT_EQ(asks, 6);
    EXPECT_EQ(Elements(logic[3]), (std::vector<std::string>{"", "And", "And", "And"}));
    EXPECT_EQ(selected[3], 4) << "an added line is selected";
    EXPECT_EQ(Elements(logic[4]), (std::vector<std::string>{"", "And", "And", "And", "And"}));
    EXPECT_EQ(selected[4], 4) << "the count before the insertion";
    // The old first line keeps its empty conjunction when it becomes the second, which is why two
    // empty elements stand at the front of the six.
    EXPECT_EQ(Elements(logic[5]), (std::vector<std::string>{"", "", "And", "And", "And", "And"}));
}

// The same three answers are played twice, once as a plain query and once as a query in selection.
// What differs is the command, the process flag and the button that may run the query.
TEST_F(QueryEditorTest, AFieldAndAComparatorChosenRunTheQueryAndInSelectionOnlyTheSecondButton) {
    for (int32_t id : {5, 10, 15}) NewOrder(id);
    for (bool inSelection : {false, true}) {
        SCOPED_TRACE(inSelection);
        // The query in selection needs a selection that holds all three records. Otherwise a count
        // of 2 could come from what was selected before and not from the criterion.
        InProcess([&] {
            SelectAllRecords(1);
            CurrentProcessRecord()->queryWithinSelection = inSelection ? 1 : 0;
        });
        int asks = 0;
        // One entry is kept for each time the dialog asks: the first is the state on opening, the
        // last the state once field and comparator are set.
        std::vector<bool> ok, ok2;
        user.engine = [&](win32::EngineDialog* d) -> std::string {
            if (d->name != "Search Form") return "";
            ok.push_back(Enabled(d, "bOK"));
            ok2.push_back(Enabled(d, "bOK2"));
            switch (asks++) {
            case 0: return ClickListLine(d, "lfields", kId);
            case 1: return ClickListLine(d, "lcomp", kCompareGreater);
            // The value is written into its entry and the run button pressed in one answer, so the
            // editor has to take over the typed text when the button ends it.
            case 2: d->texts["rechval"] = "7"; return inSelection ? "bOK2" : "bOK";
            default: return "bCancel";
            }
        };
        RunText(inSelection ? "QuerySelectionByFormula([Items])" : "QueryByFormula([Items])");
        // Guards the reads of the first and last entries below: if the editor did not open, the
        // vectors would be empty.
        ASSERT_GE(ok.size(), 3u);
        EXPECT_FALSE(ok2[0]);
        EXPECT_TRUE(ok2.back()) << "a field and a comparator";
        EXPECT_EQ(ok.back(), !inSelection);
        EXPECT_EQ(Ok(), 1);
        // Of the ids 5, 10 and 15, the last two are above 7.
        EXPECT_EQ(Selection().size(), 2u) << "id > 7";
    }
}

// The form is called directly on a hand-made QueryState, with no command around it. The first
// answer fills four rows and names a value entry, which keeps the form open; the second takes the
// screenshot and accepts.
TEST_F(QueryEditorTest, TheWebFormMakesALineOfEachRowWithAFieldAndAComparator) {
    int asks = 0;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Search On Web") return "";
        if (asks++ > 0) {
            SaveDialogScreenshot(*d);
            return "bOK";
        }
        // Element 1 is empty: element 3 is the second field, name.
        d->numbers["field1"] = 3;
        // The comparator and conjunction lists also begin with an empty element, so a code is
        // chosen by its value plus one.
        d->numbers["comp1"] = 1 + kCompareEqual;
        d->texts["val1"] = "Bern";
        d->numbers["field2"] = 2; // no comparator
        d->numbers["comp3"] = 2;  // no field
        d->numbers["field4"] = 2;
        d->numbers["comp4"] = 1 + kCompareGreater;
        d->numbers["logic4"] = 1 + kConjunctionOr;
        d->texts["val4"] = "12";
        return "val1";
    };
    InProcess([] {
        // The form needs the table and its definition set beforehand. It leaves the line and path
        // handles in the state, and the caller disposes of them.
        QueryState state{};
        state.table = 1;
        state.tableDefinition = GetTableDefinition(1);
        RunWebSearchForm(&state);
        EXPECT_EQ(state.run, 1);
        ASSERT_EQ(state.count, 2);
        const QueryCriteriaLine* lines = TbxDerefAs<QueryCriteriaLine>(state.lines);
        EXPECT_EQ(lines[0].field, kName);
        EXPECT_EQ(lines[0].comparator, kCompareEqual);
        EXPECT_EQ(lines[0].conjunction, kConjunctionNone);
        // A text value starts with its length byte, and "Bern" has four characters.
        EXPECT_EQ(lines[0].value[0], 4);
        EXPECT_EQ(lines[1].field, kId);
        EXPECT_EQ(lines[1].comparator, kCompareGreater);
        EXPECT_EQ(lines[1].conjunction, kConjunctionOr);
        // The text "12" was converted by the type of the chosen field: id is a long, so the line
        // holds a number.
        EXPECT_EQ(LineLong(&lines[1]), 12);
        TbxDisposeHandle(state.lines);
        TbxDisposeHandle(state.paths);
    });
}

TEST_F(QueryEditorTest, AQueryFormsCriteriaBecomeLines) {
    // Slots by field: id ">=150", name "", amount none, flag false.
    InProcess([] {
        // The criteria block is an array with one handle-sized slot for each of the table's five
        // fields, in field order.
        Handle criteria = TbxNewHandleClear(5 * int32_t(sizeof(Handle)));
        auto text = [](const char* s) {
            // The text has neither a length byte nor a terminator, so its length is the size of
            // the handle. An empty criterion is therefore a handle of size 0, which is not the
            // same as an empty slot.
            Handle h = TbxNewHandle(int32_t(std::strlen(s)));
            std::memcpy(TbxDeref(h), s, std::strlen(s));
            return h;
        };
        // Text criteria are stored as handles, but the boolean's slot holds the number 2 itself.
        // It must not be dereferenced or disposed of, which is why just the first two slots are
        // released at the end.
        Handle slots[5] = {text(">=150"), text(""), 0, 2, 0};
        std::memcpy(TbxDeref(criteria), slots, sizeof slots);
        Handle lines = TbxNewHandle(0), paths = TbxNewHandle(0);
        // The count starts at an impossible value, so the check below passes only if the call
        // writes it.
        int16_t count = -1;
        ASSERT_TRUE(BuildLinesFromQueryCriteria(GetTableDefinition(1), criteria, lines, paths, &count));
        // The empty name text and the 0 slots of amount and day give no line, which leaves id and
        // flag.
        ASSERT_EQ(count, 2);
        const QueryCriteriaLine* l = TbxDerefAs<QueryCriteriaLine>(lines);
        EXPECT_EQ(l[0].field, kId);
        EXPECT_EQ(l[0].comparator, kCompareGreaterOrEqual);
        // Here the first line is joined by And, whereas the web form gives its first line no
        // conjunction.
        EXPECT_EQ(l[0].conjunction, kConjunctionAnd);
        EXPECT_EQ(LineLong(&l[0]), 150);
        EXPECT_EQ(l[1].field, kFlag);
        EXPECT_EQ(l[1].comparator, kCompareEqual);
        EXPECT_EQ(l[1].valueType, kFieldBoolean);
        EXPECT_EQ(LineWord(&l[1]), 0) << "2 is false";
        // Each line has a path entry at the same index. Its length is 0 for a field that lies
        // directly in the table.
        EXPECT_EQ(TbxDerefAs<QueryPath>(paths)[1].length, 0);
        TbxDisposeHandle(slots[0]);
        TbxDisposeHandle(slots[1]);
        TbxDisposeHandle(criteria);
        TbxDisposeHandle(lines);
        TbxDisposeHandle(paths);
    });
}

TEST_F(QueryEditorTest, AQueryFormThatCannotOpenLeavesTheSelection) {
    // The table has no input form: the query form ends at once, cancelled.
    for (int32_t id : {5, 10, 15}) NewOrder(id);
    // All three records are selected first, so that an emptied or narrowed selection would show in
    // the count.
    InProcess([] { SelectAllRecords(1); });
    RunText("OpenQueryEditor([Items])");
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Selection().size(), 3u);
}

TEST_F(QueryEditorTest, ReturnInTheLastLinesValueAddsALineAndGoesToTheFieldList) {
    // The user picks the field and the comparator (the value entry then has
    // the focus), types 7 and Return.
    int asks = 0;
    std::vector<bool> inValue;
    std::vector<std::string> lines, values;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Search Form") return "";
        // The entry being typed into shows its selected range.
        inValue.push_back(d->selections.count("rechval") > 0);
        lines.push_back(d->texts["sfields"]);
        values.push_back(d->texts["sval"]);
        switch (asks++) {
        case 0: return ClickListLine(d, "lfields", kId);
        case 1: return ClickListLine(d, "lcomp", kCompareGreater);
        case 2:
            // The keys are queued and the dialog told to run on events. The empty answer then
            // presses no button, and the editor handles 7 and Return itself before it asks again.
            PostKeys("7\r");
            d->runOnEvents = true;
            return "";
        default: return "bCancel";
        }
    };
    RunText("QueryByFormula([Items])");
    // A fourth request proves that the editor was still open after Return.
    ASSERT_EQ(asks, 4);
    EXPECT_TRUE(inValue[2]) << "the comparator chosen, the value is typed";
    EXPECT_EQ(Elements(lines[2]), (std::vector<std::string>{"id"}));
    EXPECT_EQ(Elements(lines[3]), (std::vector<std::string>{"id", ""})) << "a line added after the last";
    EXPECT_EQ(Elements(values[3])[0], "7") << "the value typed is the first line's";
    EXPECT_FALSE(inValue[3]) << "the focus left the value for the field list";
    EXPECT_EQ(Ok(), 0) << "Return did not accept the dialog";
}

// The table's input form (id above name) run as the query form: the user
// clicks into a field, types its criterion, and accepts with Enter.
class QueryFormTest : public QueryEditorTest {
protected:
    void SetUp() override {
        QueryEditorTest::SetUp();
        // Without this form the query form would end at once, as the test of a form that cannot
        // open shows.
        GiveTableForm(1, {kId, kName});
        // The form runs in the process's form window.
        RunText("vWin:=OpenFormWindow(\"Form\")");
        // The runner state is global. It is cleared here and again in TearDown so that a loop hook
        // set by one test cannot run in another.
        gFormRunner = FormRunnerState{};
    }
    void TearDown() override {
        // The hook goes before the windows are closed, so closing them cannot call it.
        gFormRunner = FormRunnerState{};
        InProcess([] { CloseProcessWindowsToLevel(0); });
        QueryEditorTest::TearDown();
    }
    // What the user types into each field (by field number; an empty text
    // leaves the field alone) before pressing Enter.
    static std::vector<std::string>& Typed() {
        // The loop hook captures nothing, so the texts and the pass count it uses have to be
        // static. They outlive a test and must be set anew for each run.
        static std::vector<std::string> typed;
        return typed;
    }
    static int& Passes() {
        static int passes;
        return passes;
    }
    // Installs a hook that plays the whole user session on its first call with a form: a click and
    // the keys for each field that has a text, then Enter. A second call means Enter did not end
    // the form.
    static void Play() {
        Passes() = 0;
        gFormRunner.loopHook = [](FormState* form) {
            if (!form) return;
            if (Passes()++ > 0) {
                ADD_FAILURE() << "the form did not end";
                // Ends the form by force, so that a failure is reported and the test does not loop
                // for ever.
                form->endOfEntry = form->cancelled = 1;
                return;
            }
            // Clicks and keys go through the form's own handling.
            auto send = [form](int16_t kind, uint32_t message, Point where) {
                ToolboxEvent event{};
                event.kind = kind;
                event.message = message;
                event.where = where;
                if (kind == kMouseUp) event.modifiers = kButtonUp;
                DispatchFormEvent(form, &event);
            };
            // Fields are visited in the order of the page's object list, not by field number.
            // Fields without a text, or beyond the end of Typed(), are passed over.
            for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
                const FormObjectRecord* header = FormObjectOf(object);
                if (header->type != kFieldObjectType) continue;
                const int16_t field = FormObjectAs<FieldObjectRecord>(object)->field;
                if (field < 1 || size_t(field) > Typed().size() || Typed()[size_t(field - 1)].empty()) continue;
                // The vertical coordinate comes first in a Point, so the middle of top and bottom
                // precedes that of left and right.
                Point where{int16_t((header->rect.top + header->rect.bottom) / 2),
                            int16_t((header->rect.left + header->rect.right) / 2)};
                GrafPtr saved = nullptr;
                // Object rectangles are in window coordinates, but events carry screen
                // coordinates. The conversion works on the current port, so the form's window is
                // made current for it and the old port put back.
                TbxGetPort(&saved);
                TbxSetPort(form->window);
                TbxLocalToGlobal(&where);
                TbxSetPort(saved);
                // Keeps the queue's mouse position equal to the one in the events sent next.
                EventQueueSetMouse(where);
                send(kMouseDown, 0, where);
                send(kMouseUp, 0, where);
                // The cast to an unsigned byte keeps a character above 127 from being
                // sign-extended into the upper bits of the message.
                for (char c : Typed()[size_t(field - 1)]) send(kKeyDown, uint8_t(c), where);
            }
            // Character code 3 is the Enter key, as distinct from Return, which is 13.
            send(kKeyDown, 3, Point{});
        };
    }
};

TEST_F(QueryFormTest, TheCriteriaTypedIntoTheInputFormSelectTheMatchingRecords) {
    for (auto [id, name] : {std::pair{3, "Bea"}, {7, "Bob"}, {9, "Al"}, {12, "Ben"}}) NewOrder(id, name);
    InProcess([] { SelectAllRecords(1); });
    // Typed texts go by field number: id first, then name. In the first case ">5" leaves 7, 9 and
    // 12, and "B@" then drops 9, whose name is "Al".
    const struct {
        std::vector<std::string> typed;
        std::vector<int32_t> ids;
    } cases[] = {
        {{">5", "B@"}, {7, 12}}, // id above 5 and a name starting with B
        {{"", "Al"}, {9}},
        {{"<=7", ""}, {3, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed[0] + " " + c.typed[1]);
        Typed() = c.typed;
        Play();
        RunText("OpenQueryEditor([Items])");
        EXPECT_EQ(Passes(), 1) << "the form ran";
        EXPECT_EQ(Ok(), 1);
        std::vector<int32_t> ids;
        for (int32_t record : Selection()) {
            // The selection holds record numbers, so each record is made current to read its id.
            InProcess([&] { GotoRecordInTable(record, 1, 0); });
            ids.push_back(CurrentLong(kId));
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
        // The query has narrowed the selection. It is widened again so that each case starts from
        // all four records.
        InProcess([] { SelectAllRecords(1); });
    }
}

TEST_F(QueryEditorTest, ABooleanFieldTakesItsValueFromTheTrueAndFalseButtons) {
    int asks = 0;
    bool checked = false;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Search Form") return "";
        // The two additions leave the third line selected, so the field chosen next goes there and
        // the lines before it stay empty.
        switch (asks++) {
        case 0:
        case 1: return "badd";
        case 2: return ClickListLine(d, "lfields", kFlag);
        case 3:
            EXPECT_TRUE(Shown(d, kQueryBooleanTrue));
            EXPECT_TRUE(Shown(d, kQueryBooleanFalse));
            EXPECT_FALSE(Shown(d, "rechval"));
            EXPECT_FALSE(Shown(d, "enumrechval"));
            EXPECT_EQ(Elements(d->texts["sval"]).back(), "False") << "a new line's value is false";
            EXPECT_EQ(Elements(d->texts["sfields"]), (std::vector<std::string>{"", "", "flag"}));
            SaveDialogScreenshot(*d);
            checked = true;
            return "bCancel";
        default: return "bCancel";
        }
    };
    RunText("QueryByFormula([Items])");
    // Without this the test would pass even if the editor never reached the fourth request, where
    // the checks are.
    EXPECT_TRUE(checked);
}

namespace {

// The Edit menu's whole flag and items 1 to 9 as "1" (on) and "0" (off).
std::string EditMenuState(Handle edit) {
    // The position in the string is the item number, with 0 for the menu as a whole. "1011111010"
    // thus means that the menu is on and items 1, 7 and 9 are off.
    std::string state;
    for (int16_t item = 0; item <= 9; ++item) state += TbxIsItemEnabled(edit, item) ? '1' : '0';
    return state;
}

} // namespace

TEST_F(QueryEditorTest, EachEditorTurnsTheOtherMenusOffAndKeepsItsOwnEditItems) {
    struct Case {
        const char* editor;
        void (*set)(bool editing);
        // While the editor is active, menus 1 up to this one are off and the rest up to 9 stay on.
        // With 7, menus 8 and 9 stay on; with 9, none does.
        int16_t lastMenuOff;
        const char* editWhileEditing;
        // Leaving an editor does not bring back the earlier item states: items 3 to 6 start off
        // but are on afterwards, except item 6 after the index search.
        const char* editAfter;
    };
    // Before each case the Edit menu has items 3 to 6 off and the rest on.
    const Case cases[] = {
        {"query editor", [](bool e) { SetQueryEditorMenus(e, false); }, 7, "1011111010", "1011111011"},
        {"query form", [](bool e) { SetQueryEditorMenus(e, true); }, 7, "1011111011", "1011111011"},
        {"index search", [](bool e) { SetIndexSearchMenus(e); }, 7, "1011110111", "1011110111"},
        {"import and export", [](bool e) { SetMenuBarForEditor(e); }, 9, "1111111111", "1111111111"},
    };
    static const uint8_t kTitle[] = "\x04Menu", kItem[] = "\x04Item";
    std::vector<Handle> made;
    // Returns the menu already in the bar, or makes one with nine items and puts it in the bar so
    // that the next lookup finds it. Those made here are remembered, because they alone are
    // disposed of at the end.
    auto menu = [&](int16_t id) {
        Handle m = TbxGetMenuHandle(id);
        if (m) return m;
        m = TbxNewMenu(id, kTitle);
        for (int i = 0; i < 9; ++i) TbxAppendMenu(m, kItem);
        TbxInsertMenu(m, 0);
        made.push_back(m);
        return m;
    };
    Handle edit = menu(262);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor);
        for (int16_t id = 1; id <= 9; ++id) {
            // Item 0 stands for the whole menu. Menu 2 is left out of the setup and of both
            // checks.
            if (id != 2) TbxEnableItem(menu(id), 0);
        }
        for (int16_t item = 0; item <= 9; ++item) {
            if (item >= 3 && item <= 6) TbxDisableItem(edit, item);
            else TbxEnableItem(edit, item);
        }
        // A menu title is highlighted first, so that the 0 read below can come only from the
        // editor's call.
        SetHilitedMenu(3);
        c.set(true);
        EXPECT_EQ(HilitedMenu(), 0);
        EXPECT_EQ(EditMenuState(edit), c.editWhileEditing);
        for (int16_t id = 1; id <= 9; ++id) {
            if (id == 2) continue;
            EXPECT_EQ(TbxIsItemEnabled(menu(id), 0), id > c.lastMenuOff) << "menu " << id;
        }
        c.set(false);
        EXPECT_EQ(EditMenuState(edit), c.editAfter);
        for (int16_t id = 1; id <= 9; ++id) {
            if (id == 2) continue;
            EXPECT_TRUE(TbxIsItemEnabled(menu(id), 0)) << "menu " << id;
        }
    }
    for (Handle m : made) TbxDisposeMenu(m);
}
