// The order-by editor through the sort (the dialog answered by a scripted
// responder that selects lines as a user would and presses buttons), its
// criteria list, the conversion of formulas into criteria, and the font
// size chooser.
#include "engine/tools/reports/ReportTools.h"
#include "engine/tools/reports/tests/PrintFixture.h"

#include "engine/services/Progress.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/text/FormulaText.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <filesystem>

namespace {

// Answers the order-by dialog by the names of its objects. Work on tables, selections and sort
// lists goes through InProcess, while the responder lambdas work on the dialog object they are
// handed.
class OrderBy : public PrintTest {
protected:
    // Selects a line of a list of the dialog (a live list's number is its
    // selected line).
    static void SelectLine(win32::EngineDialog* d, const char* list, int16_t line) {
        // The lookup comes first because operator[] would quietly add a missing list, and the test
        // would go on with a selection no dialog sees. A failed ASSERT leaves this helper only;
        // the responder that called it still presses its button.
        ASSERT_TRUE(d->numbers.count(list)) << list;
        d->numbers[list] = line;
    }
    static bool Enabled(win32::EngineDialog* d, const char* name) {
        // A control with no entry counts as enabled. The count also keeps operator[] from
        // inserting a false for it.
        return !d->enabled.count(name) || d->enabled[name];
    }
    // Copies the table's criteria out, so that they can be looked at after InProcess returns. A
    // table without an order list gives an empty vector.
    std::vector<OrderByEntry> OrderList(int16_t table = 1) {
        std::vector<OrderByEntry> entries;
        InProcess([&] {
            TableContext* c = GetTableContext(table);
            for (int32_t i = 0; c->orderList && i < c->orderEntryCount; ++i) {
                OrderByEntry e;
                // Entries lie packed at 6 bytes each, so the third starts at byte 12. The handle
                // is dereferenced anew each round and the bytes are copied, which asks nothing of
                // their alignment.
                std::memcpy(&e, TbxDeref(c->orderList) + 6 * i, 6);
                entries.push_back(e);
            }
            // Handle and count must agree: no list with a count of zero, or a list with at least
            // one entry. Each test that calls OrderList checks this rule along the way.
            EXPECT_EQ(c->orderList == 0, c->orderEntryCount == 0);
        });
        return entries;
    }
    static void Shot(win32::EngineDialog* d, const std::string& name) {
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        // A reference that gives no window leaves the picture out without failing the test.
        if (WindowPtr w = TbxWindowFromReference(d->window))
            SavePortPng(w, std::string(QZ_SCREENSHOT_DIR) + "/" + name + ".png");
    }
};

} // namespace

// Plays four rounds of the dialog: three criteria added, then OK. The criteria are read back from
// the table's order list afterwards, in the order they were chosen.
TEST_F(OrderBy, OkIsOffUntilACriterionExistsAndTheSortRunsByTheFieldsChosen) {
    Order(2, "b");
    Order(1, "a");
    InProcess([] { SelectAllRecords(1); });
    int asks = 0;
    std::vector<bool> okEnabled;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Order By") return "";
        // Recorded before the answer is given, so element n tells how the button stood after n
        // answers: off at first, on from the first criterion onwards.
        okEnabled.push_back(Enabled(d, "bOK"));
        switch (asks++) {
        case 0: SelectLine(d, "tFields", 1); return "bOne"; // id
        case 1: return "bOne";                            // the next line: name
        case 2: SelectLine(d, "tFields", 3); return "bOne"; // amount
        case 3: Shot(d, "order_by_three_criteria"); return "bOK";
        default: return "";
        }
    };
    RunText("OrderByFields");
    EXPECT_EQ(okEnabled, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(Ok(), 1);
    std::vector<OrderByEntry> list = OrderList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].field.field, 1);
    EXPECT_EQ(list[1].field.field, 2) << "the field list's selection moved on after bOne";
    EXPECT_EQ(list[2].field.field, 3);
    // Two records went in and two must come out, since a sort reorders the selection and drops
    // nothing.
    EXPECT_EQ(Selection().size(), 2u);
    InProcess([] { EXPECT_EQ(InterruptedFlag, 0); });
}

// Tries three lines in turn and cancels on the fourth ask, which leaves one more state of the OK
// button than there are lines.
TEST_F(OrderBy, TheFieldListsSubtableAndType10FieldsAreNotTakenAsCriteria) {
    // "bOne" on each line of Extras' fields: a type-10 field, a subtable,
    // an alpha field; only the last becomes a criterion (and "bOK" comes on
    // with it).
    const struct {
        int16_t line;
        bool taken;
    } lines[] = {{1, false}, {2, false}, {3, true}};
    size_t asks = 0;
    std::vector<bool> okEnabled;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Order By") return "";
        okEnabled.push_back(Enabled(d, "bOK"));
        // Must come before the indexing below: once asks is 3 the table is used up, and lines[3]
        // would be past its end.
        if (asks == std::size(lines)) return "bCancel";
        SelectLine(d, "tFields", lines[asks++].line);
        return "bOne";
    };
    // Extras is the default table of the method text.
    const ExecutionFrame kept = frame;
    // Points the frame at table 3 so that the method's sort works on Extras instead of Orders. The
    // saved copy goes back right after the run, before anything else uses the frame.
    InProcess([&] {
        frame.table = 3;
        frame.tableDefinition = GetTableDefinition(3);
    });
    RunText("OrderByFields");
    frame = kept;
    ASSERT_EQ(asks, std::size(lines));
    bool any = false;
    for (size_t i = 0; i < std::size(lines); ++i) {
        any = any || lines[i].taken;
        // Element 0 is the state before the first answer, so the state after line i is at i + 1.
        // The expected values after the three lines are false, false, true, because one accepted
        // criterion keeps the button on.
        EXPECT_EQ(okEnabled[i + 1], any) << "after line " << lines[i].line;
    }
    // The dialog was left with bCancel, which keeps the criteria added, so the list can still be
    // read here.
    const std::vector<OrderByEntry> list = OrderList(3);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].field.field, 3);
}

// Adds one criterion and then cancels. OK is 0 and InterruptedFlag is 1, the reverse of the run
// that ends in bOK, while the edited list stays with the table.
TEST_F(OrderBy, CancelKeepsTheEditsAndTheSortDoesNotRun) {
    Order(2, "b");
    Order(1, "a");
    InProcess([] { SelectAllRecords(1); });
    // Taken before the dialog runs and compared element by element, so a change of order shows as
    // well as a change of members.
    const std::vector<int32_t> before = Selection();
    int asks = 0;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Order By") return "";
        if (asks++ == 0) {
            SelectLine(d, "tFields", 1);
            return "bOne";
        }
        return "bCancel";
    };
    RunText("OrderByFields");
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Selection(), before) << "not sorted";
    EXPECT_EQ(OrderList().size(), 1u) << "the criterion added stays";
    InProcess([] { EXPECT_EQ(InterruptedFlag, 1); });
}

// Starts from one criterion put in by code, removes it in the dialog and then cancels. The handle
// must be gone too, not just the count at zero.
TEST_F(OrderBy, RemovingTheLastCriterionLeavesNoOrderList) {
    Order(1, "a");
    InProcess([] {
        SelectAllRecords(1);
        AddOrderByEntry(1, 1, 1, 2, 0, 0);
    });
    int asks = 0;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Order By") return "";
        // The counter goes up in the test itself: the first ask falls through to the removal, and
        // each later one cancels.
        if (asks++ > 0) return "bCancel";
        SelectLine(d, "tSortedFlds", 1);
        return "bRemoveOne";
    };
    InProcess([] { SortSelection(1, 0, 0, 1); });
    std::vector<OrderByEntry> list = OrderList();
    EXPECT_TRUE(list.empty());
    InProcess([] {
        EXPECT_EQ(GetTableContext(1)->orderList, 0u);
        EXPECT_EQ(GetTableContext(1)->orderEntryCount, 0);
    });
}

// Drives the list with real mouse events instead of setting its numbers, because the direction
// changes by where in the line the click lands. The same responder serves both runs, with clicks
// saying how many to post.
TEST_F(OrderBy, AClickOnTheDirectionZoneTurnsTheCriterionRoundAndASecondTurnsItBack) {
    Order(1, "a");
    InProcess([] {
        SelectAllRecords(1);
        AddOrderByEntry(1, 1, 1, 2, 0, 0);
    });
    // Clicks (two seconds apart, so no two make a double click) in the
    // middle of the first criterion's direction zone (16 pixels ending 5
    // before the line's right edge), then OK.
    int clicks = 0, asks = 0;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Order By") return "";
        // With clicks at 2, asks 0 and 1 each post a click and ask 2 presses OK, so each click is
        // handled before the next is posted.
        if (asks++ >= clicks) return "bOK";
        WindowPtr window = TbxWindowFromReference(d->window);
        win32::RECT area{};
        // Finds the criteria list by its place. The rectangle of tSortedFlds is compared with the
        // centre of each live list, which is moved by the window's origin because the list keeps
        // window coordinates.
        for (const auto& [name, r] : d->objects)
            if (name == "tSortedFlds") area = r;
        const Point origin = WindowOriginOnScreen(window);
        HierList* sorted = nullptr;
        for (HierList* list = LiveHierLists; list; list = list->olderList) {
            const int32_t h = (list->contentRect.left + list->contentRect.right) / 2 + origin.h;
            const int32_t v = (list->contentRect.top + list->contentRect.bottom) / 2 + origin.v;
            if (h >= area.left && h < area.right && v >= area.top && v < area.bottom) sorted = list;
        }
        // Cancelling ends the dialog, where an empty answer without events would give it nothing
        // to act on.
        if (!sorted) {
            ADD_FAILURE() << "no criteria list";
            return "bCancel";
        }
        const Rect line = HierListLineRect(sorted, 1);
        ToolboxEvent click{};
        // Half of the 16 pixel zone is 8, so the click is 13 left of the edge: with a right edge
        // at 300 the zone is 279 to 295 and the click lands at 287, before the origin is added.
        click.where = Point{int16_t((line.top + line.bottom) / 2 + origin.v), int16_t(line.right - 5 - 8 + origin.h)};
        click.kind = kMouseDown;
        ClockAdvanceTicks(120);
        // The mouse is moved as well as the event posted, so a reading of its current position
        // agrees with the click.
        EventQueueSetMouse(click.where);
        EventQueuePost(click);
        // The same event is posted again as the release; its place is kept, so the press and the
        // release fall on one point.
        click.kind = kMouseUp;
        click.modifiers = kButtonUp;
        EventQueuePost(click);
        // No button is named, so the dialog has to run on the queued events, and this flag asks
        // for that.
        d->runOnEvents = true;
        return "";
    };
    clicks = 1;
    InProcess([] { SortSelection(1, 0, 0, 1); });
    ASSERT_EQ(OrderList().size(), 1u);
    EXPECT_EQ(OrderList()[0].ascending, 0) << "one click: descending";
    // A list a sort used is not offered again: a fresh one.
    InProcess([] { AddOrderByEntry(1, 1, 1, 2, 0, 0); });
    clicks = 2;
    // The responder holds the counter by reference, and the first run left it at 2. Without the
    // reset the second run would press OK at once.
    asks = 0;
    InProcess([] { SortSelection(1, 0, 0, 1); });
    ASSERT_EQ(OrderList().size(), 1u);
    EXPECT_EQ(OrderList()[0].ascending, 1) << "two clicks: ascending again";
}

// Works on the list class directly, without a dialog. Field numbers follow the fixture's tables,
// so 5 and 6 of Orders are the picture and the BLOB.
TEST_F(OrderBy, TheCriteriaListRefusesPicturesSubtablesBlobsAndA31stAndTogglesDirections) {
    InProcess([] {
        SortEntryList list(GetTableDefinition(1), 1, nullptr);
        auto field = [](int16_t f) {
            SortEntry e{};
            e.ascending = 1;
            e.isField = 1;
            e.field.field = f;
            return e;
        };
        EXPECT_FALSE(list.InsertEntry(field(5), -1)) << "a picture";
        EXPECT_FALSE(list.InsertEntry(field(6), -1)) << "a BLOB";
        SortEntryList extras(GetTableDefinition(3), 3, nullptr);
        EXPECT_FALSE(extras.InsertEntry(field(1), -1)) << "a type-10 field";
        EXPECT_FALSE(extras.InsertEntry(field(2), -1)) << "a subtable";
        EXPECT_EQ(extras.Count(), 0);
        EXPECT_TRUE(list.InsertEntry(field(4), -1)) << "a text field sorts";
        // The text field is already in, so counting from 1 adds 29 more and reaches 30. They are
        // all field 1: a field that is already a criterion is not refused.
        for (int i = 1; i < kMostSortEntries; ++i) EXPECT_TRUE(list.InsertEntry(field(1), -1)) << i;
        EXPECT_EQ(list.Count(), 30);
        // Field 2 is an alpha field, a kind that sorts, so the refusal can only come from the full
        // list.
        EXPECT_FALSE(list.InsertEntry(field(2), -1)) << "a 31st";
        list.ToggleDirection(0);
        EXPECT_EQ(list.EntryAt(0).ascending, 0);
        list.ToggleDirection(0);
        EXPECT_EQ(list.EntryAt(0).ascending, 1) << "twice: ascending again";
        // The text field went in first and is at index 0. Field 2 was turned away as the 31st and
        // must not be found, which gives -1.
        EXPECT_EQ(list.FindFieldEntry(4, 0), 0);
        EXPECT_EQ(list.FindFieldEntry(2, 0), -1);
    });
}

// Follows criteria between their two forms, a field number and a tokenized formula, in both
// directions.
TEST_F(OrderBy, AFormulaThatIsOneFieldBecomesAFieldCriterionAndAnEmptyOneRemovesIt) {
    InProcess([] {
        Handle definition = GetTableDefinition(1);
        // Each call makes a new handle, which passes to the conversion or edit it is given to.
        auto tokens = [&](const char* text) {
            Handle code = 0;
            TokenizeFormulaText(definition, reinterpret_cast<const uint8_t*>(text), int32_t(std::strlen(text)),
                                &code);
            return code;
        };
        SortEntryList list(definition, 1, nullptr);
        SortEntry entry{};
        entry.ascending = 1;
        Handle formula = tokens("[Orders]name");
        ConvertFormulaToSortEntry(&formula, &entry, nullptr);
        EXPECT_EQ(formula, 0u) << "the caller's handle is taken";
        EXPECT_EQ(entry.isField, 1);
        EXPECT_EQ(entry.field.field, 2);
        // A field inside a larger expression is not a field reference, so this entry stays a
        // formula and holds the handle.
        formula = tokens("[Orders]amount*2");
        SortEntry computed{};
        ConvertFormulaToSortEntry(&formula, &computed, nullptr);
        EXPECT_EQ(computed.isField, 0);
        const Handle computedFormula = computed.formula;
        ASSERT_NE(computedFormula, 0u);
        // The order matters below: the name field becomes entry 0 and the computed formula entry
        // 1.
        ASSERT_TRUE(list.InsertEntry(entry, -1));
        ASSERT_TRUE(list.InsertEntry(computed, -1));
        // Edited into a field reference, then emptied.
        list.ApplyEditedFormula(1, tokens("[Orders]id"));
        EXPECT_EQ(list.EntryAt(1).isField, 1);
        EXPECT_EQ(list.EntryAt(1).field.field, 1);
        // A code block with no tokens counts as an emptied formula. Entry 0 goes, and the id
        // criterion moves from index 1 to 0.
        list.ApplyEditedFormula(0, TbxNewHandleClear(kNewCodeSize));
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(list.EntryAt(0).field.field, 1);
        // A field criterion's formula is one field reference.
        Handle code = SortEntryToFormula(list.EntryAt(0), 0);
        SortEntry back{};
        ConvertFormulaToSortEntry(&code, &back, nullptr);
        EXPECT_EQ(back.isField, 1);
        EXPECT_EQ(back.field.field, 1);
    });
}

// While typed is 0 the responder presses nothing and the chooser answers -1000. Sizes 0 and 200
// are both replaced by 12 as the starting value, while 9 is shown as it is.
TEST_F(OrderBy, TheFontSizeChooserStartsFromAProperSizeAndCancelAnswersMinus1000) {
    std::vector<int32_t> shown;
    int32_t typed = 0;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "ChooseAnotherSize") return "";
        // Noted before a size is typed, so it is the value the dialog opened with.
        shown.push_back(d->numbers["Size"]);
        if (shown.size() == 1) Shot(d, "choose_another_size");
        if (typed <= 0) return "";
        d->numbers["Size"] = typed;
        return "bOK";
    };
    InProcess([&] {
        EXPECT_EQ(RunFontSizeChooser(0), -1000);
        EXPECT_EQ(RunFontSizeChooser(200), -1000);
        typed = 18;
        EXPECT_EQ(RunFontSizeChooser(9), 18);
    });
    EXPECT_EQ(shown, (std::vector<int32_t>{12, 12, 9}));
}

// Builds typed values by hand: the type in byte 0 and the data from byte 2 on, so a real takes
// bytes 2 to 9 of the 12.
TEST_F(OrderBy, ARangeValueShowsAsTheTextItWasTypedFrom) {
    InProcess([] {
        uint8_t typed[12] = {}, text[256];
        typed[0] = 1;
        const double real = 12.5;
        std::memcpy(typed + 2, &real, 8);
        FormatValueForLabel(typed, text);
        // The result is a length byte followed by the characters, so the string starts at text + 1
        // and is text[0] long.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "12.5");
        typed[0] = 5;
        // The bytes of 12.5 are still in place; the empty text shows that the type decides and not
        // the data.
        FormatValueForLabel(typed, text);
        EXPECT_EQ(text[0], 0) << "type 5: none";
        typed[0] = 4;
        // Year, month and day as three 16-bit numbers; 2001, 2, 3 comes out with the month first
        // and two digits of the year.
        const int16_t date[3] = {2001, 2, 3};
        std::memcpy(typed + 2, date, 6);
        FormatValueForLabel(typed, text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "02/03/01") << "the short date form";
    });
}
