// The object editor against the engine double: the page and list it opens
// on, the format bookkeeping of both pages, what an accepted run writes back
// to the reference (and a cancelled one does not), and the answer the host
// bridge gives for its run.
#include "../../tests/FormDialogFixture.h"

#include "framework/foundation/FieldReference.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/FormDialogSelectors.h"
#include "framework/views/dialogs/Dialogs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The handle holds just the characters, with no terminating zero, so its size is the text's
// length. The caller owns it and must dispose of it or hand it on.
Handle Tokens(const char* text) {
    Handle h = TbxNewHandle(int32_t(std::strlen(text)));
    std::memcpy(TbxDeref(h), text, std::strlen(text));
    return h;
}

// The length comes from the handle's size because the bytes carry no terminator; a null handle
// reads as an empty string.
std::string HandleText(Handle h) {
    return h ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : std::string();
}

} // namespace

// Gives the engine double the string lists, tables and dialog variables the editor works with, and
// handlers that record what the dialog asks for or answer as the user's list selection. Tests set
// the list and tab fields before running a dialog and read the recorded ones afterwards.
class ObjectEditorTest : public FormDialogTest {
protected:
    void SetUp() override {
        FormDialogTest::SetUp();
        file = new TestResourceFile();
        // List order decides the item numbers the tests expect. The formula page joins text,
        // number, date and time formats, so "Upper" is 1, "#,##0" is 3, "Short" is 6 and "HH:MM"
        // is 8. A field page shows one list alone, numbered from 1.
        file->AddStrings(156, {"Upper", "Lower"});
        file->AddStrings(74, {"#,##0", "0.00", "0%"});
        file->AddStrings(73, {"Short", "Long"});
        file->AddStrings(148, {"HH:MM", "HH:MM:SS"});
        file->AddStrings(11003, {"Field", "Formula"});
        engine.resourceFile = file->Ref();
        bridge->RefreshApplicationInfo();
        // Each pair is a field's name and type, and fields are numbered by position from 1. In
        // Customers, Born is date field 2, Arrived time field 3, Total number field 4 and Photo
        // picture field 5.
        engine.AddTable("Customers", {{"Name", 0}, {"Born", 4}, {"Arrived", 11}, {"Total", 1}, {"Photo", 3}});
        engine.AddTable("Orders", {{"Number", 9}, {"Placed", 4}});
        for (const char* name : {"vTab", "bOK", "bCancel", "bEdit", "vFormula", "vFormat", "vFormats", "vFields"})
            engine.dialogVariables[name] = DialogVariable();
        // The tab follows the page the dialog goes to, as the form does.
        engine.On(kSelDialogGotoPage, [this](EngineCallbackBlock& b) {
            if (EngineDialogContext* c = engine.DialogContext(b.long1.Get())) c->page = int16_t(b.long2.Get());
            if (tabFollowsPage) engine.dialogVariables["vTab"].number = b.long2.Get();
        });
        // Filling the tab list selects tab 1, so tab 2 shows only if a later page change moves it.
        // A test that clears tabFollowsPage therefore keeps the tab on 1 even when the dialog goes
        // to page 2.
        engine.On(kSelArrayFromList, [this](EngineCallbackBlock& b) {
            tabList = b.long3.Get();
            engine.dialogVariables["vTab"].number = 1;
        });
        engine.On(kSelTableListSelect, [this](EngineCallbackBlock& b) {
            selectedTable = b.tableNumber;
            selectedField = b.fieldNumber;
        });
        // Answers for the user: whatever the test put in listTable and listField counts as the
        // selection, with the table in the visible numbering.
        engine.On(kSelTableListSelected, [this](EngineCallbackBlock& b) {
            b.tableNumber = listTable;
            b.fieldNumber = listField;
        });
    }
    void TearDown() override {
        delete file;
        FormDialogTest::TearDown();
    }
    std::vector<std::string> Formats() { return engine.dialogVariables["vFormats"].texts; }
    int32_t Number(const char* name) { return engine.dialogVariables[name].number; }
    // Delivers an action of the open dialog's object on a page.
    static void Act(ObjectEditorDialog* dialog, const char* name, int16_t page) {
        TestString object(name);
        dialog->ObjectAction(object, page);
    }

    // Made in SetUp and deleted in TearDown; the tests only use it through the engine.
    TestResourceFile* file = nullptr;
    bool tabFollowsPage = true;
    int32_t tabList = 0;
    int16_t selectedTable = 0, selectedField = 0;
    int16_t listTable = 0, listField = 0;
    std::vector<std::string> names;
};

// A formula has no field of its own, so the list falls back to table 1, field 1 while the dialog
// stands on page 2. The reference is read again after the dialog has gone, to show that neither
// the cancel nor the destructor touched it.
TEST_F(ObjectEditorTest, AFormulaOpensOnItsPageWithEveryFormatAndACancelWritesNothing) {
    Handle tokens = Tokens("TOKENS");
    FieldReference reference(tokens);
    // The reference keeps a copy of the tokens, so the test can dispose of its own handle at once
    // and still read "TOKENS" from the reference later.
    TbxDisposeHandle(tokens);
    UnicodeString255 format("Long");
    reference.SetFormat(&format);
    reference.SetDateFormat(2);
    // Declared outside the block so that the handle can be tested after the dialog's destructor
    // has run.
    Handle copy = 0;
    {
        ObjectEditorDialog dialog(nullptr, &reference);
        copy = dialog.GetFormula();
        EXPECT_NE(copy, reference.GetTokens()) << "the dialog edits its own copy";
        GiveWindow();
        engine.LastDialog().steps = {Step({}, "bCancel", true, false)};
        // RunModal answers true for a cancelled run and false for an accepted one.
        EXPECT_TRUE(dialog.RunModal(0)) << "cancelled";
        EXPECT_EQ(engine.LastDialog().page, 2);
        EXPECT_EQ(Formats(), (std::vector<std::string>{"Upper", "Lower", "#,##0", "0.00", "0%", "Short", "Long",
                                                       "HH:MM", "HH:MM:SS"}));
        EXPECT_EQ(Number("vFormats"), 7) << "the format text's item of every format";
        EXPECT_EQ(selectedTable, 1);
        EXPECT_EQ(selectedField, 1);
        EXPECT_EQ(tabList, 11003);
        const EngineCallbackBlock& fill = engine.Last(kSelTableListFill).in;
        EXPECT_EQ(fill.tableNumber, 0);
        auto* kinds = static_cast<const uint8_t*>(fill.long2.GetPointer());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(kinds)), "\x1F\x08\x06");
        EXPECT_FALSE(dialog.WasAccepted());
    }
    EXPECT_FALSE(TbxIsValidHandle(copy)) << "the dialog's copy of the formula is gone";
    EXPECT_EQ(HandleText(reference.GetTokens()), "TOKENS");
    // Starting from -1 shows that the 0 read below was really written by the call.
    int16_t table = -1, field = -1;
    reference.GetTableAndField(&table, &field);
    EXPECT_EQ(table, 0);
    EXPECT_EQ(reference.GetDateFormat(), 2);
}

// Here the item number counts within the formats of the field's own type: date format 2 is item 2,
// where the formula page would have it at 7. A format text not in the list gives -1, and a type
// without formats gives 0.
TEST_F(ObjectEditorTest, AFieldOpensOnTheFieldPageWithItsTypesFormatsAndTheVisibleNumbering) {
    struct Case {
        int16_t table, field;
        const char* format;
        int32_t date, time;
        std::vector<std::string> formats;
        int32_t number;
    } cases[] = {
        {0, 0, "lower", 0, 0, {"Upper", "Lower"}, 2}, // table 1, field 1, found ignoring case
        {1, 2, "", 2, 0, {"Short", "Long"}, 2},
        {1, 3, "", 0, 1, {"HH:MM", "HH:MM:SS"}, 1},
        {1, 4, "Euros", 0, 0, {"#,##0", "0.00", "0%"}, -1},
        {1, 5, "", 0, 0, {}, 0}, // a picture has no formats
    };
    for (const Case& c : cases) {
        FieldReference reference(c.table, c.field, false);
        UnicodeString255 format(c.format);
        reference.SetFormat(&format);
        reference.SetDateFormat(c.date);
        reference.SetTimeFormat(c.time);
        ObjectEditorDialog dialog(nullptr, &reference);
        GiveWindow();
        engine.LastDialog().steps = {Step({}, "bCancel", true, false)};
        dialog.RunModal(0);
        EXPECT_EQ(engine.LastDialog().page, 1) << c.field;
        EXPECT_EQ(selectedTable, 1) << c.field;
        EXPECT_EQ(selectedField, c.field > 0 ? c.field : 1);
        EXPECT_EQ(Formats(), c.formats) << c.field;
        EXPECT_EQ(Number("vFormats"), c.number) << c.field;
    }
    // With table 1 hidden, real table 2 is the first the user sees.
    engine.alternateTables = {{1, 2}};
    // Real table 2 is visible table 1, so the list must be given 1 while the dialog goes on
    // answering 2.
    FieldReference orders(int16_t(2), int16_t(2), false);
    ObjectEditorDialog dialog(nullptr, &orders);
    GiveWindow();
    engine.LastDialog().steps = {Step({}, "bCancel", true, false)};
    dialog.RunModal(0);
    EXPECT_EQ(selectedTable, 1) << "the list shows the visible numbering";
    EXPECT_EQ(selectedField, 2);
    EXPECT_EQ(dialog.GetTableNumber(), 2) << "the dialog keeps the real numbering";
    EXPECT_EQ(Formats(), (std::vector<std::string>{"Short", "Long"})) << "the type asked with real numbers";
}

// The two tables swap numbers, so a selection stored without translation would end up as table 2
// instead of 1. The reference starts with a formula to show that accepting a field also disposes
// of the old tokens.
TEST_F(ObjectEditorTest, ADoubleClickOnAFieldAcceptsItAndDropsTheFormula) {
    engine.alternateTables = {{1, 2}, {2, 1}};
    Handle tokens = Tokens("OLD");
    FieldReference reference(tokens);
    TbxDisposeHandle(tokens);
    Handle old = reference.GetTokens();
    // The formula opens on page 2, but the tab stays at the 1 it got when its list was filled.
    tabFollowsPage = false; // the user is back on the field page
    listTable = 2, listField = 4;   // visible table 2 is real table 1: Customers, Total
    ObjectEditorDialog dialog(nullptr, &reference);
    Handle copy = dialog.GetFormula();
    GiveWindow();
    // The step's last argument is false, unlike that of the bOK steps, so the acceptance has to
    // come from the dialog's own handling of the vFields event.
    engine.LastDialog().steps = {Step({Event("vFields", 13)}, "", true, false)};
    EXPECT_FALSE(dialog.RunModal(0));
    EXPECT_TRUE(dialog.WasAccepted());
    int16_t table = 0, field = 0;
    reference.GetTableAndField(&table, &field);
    EXPECT_EQ(table, 1);
    EXPECT_EQ(field, 4);
    EXPECT_EQ(reference.GetTokens(), Handle(0)) << "a field holds no formula";
    EXPECT_EQ(Formats(), (std::vector<std::string>{"#,##0", "0.00", "0%"})) << "the chosen field's formats";
    EXPECT_FALSE(TbxIsValidHandle(old)) << "the reference's formula is gone";
    EXPECT_EQ(dialog.GetFormula(), copy) << "the dialog's copy stays until it goes";
}

// Starts from a field and ends as a formula, so accepting must both store the tokens and clear the
// table and field to 0.
TEST_F(ObjectEditorTest, AnEditedFormulaAcceptedOnItsPageGoesToTheReference) {
    Handle tokens = 0;
    engine.On(kSelEditFormula, [&](EngineCallbackBlock& b) {
        EXPECT_EQ(b.long1.Get(), 2) << "the dialog's table";
        Handle h = b.handle.GetHandle();
        // The edited text goes back in the handle the dialog passed, resized in place to the three
        // characters without a terminator.
        TbxSetHandleSize(h, 3);
        std::memcpy(TbxDeref(h), "1+1", 3);
        b.long1.Set(1);
        // The user then turns to the formula page.
        engine.LastDialog().page = 2;
        engine.dialogVariables["vTab"].number = 2;
    });
    engine.On(kSelTokenize, [&](EngineCallbackBlock& b) {
        tokens = Tokens("NEW");
        b.long1.SetHandle(tokens);
    });
    FieldReference reference(int16_t(2), int16_t(1), false);
    {
        ObjectEditorDialog dialog(nullptr, &reference);
        GiveWindow();
        engine.dialogVariables["vFormula"].text = "[Orders]Number";
        engine.LastDialog().steps = {Step({Event("bEdit", 20)}, "bOK", true, true)};
        EXPECT_FALSE(dialog.RunModal(0));
        EXPECT_EQ(engine.dialogVariables["vFormula"].text, "1+1");
    }
    int16_t table = -1, field = -1;
    reference.GetTableAndField(&table, &field);
    EXPECT_EQ(table, 0);
    EXPECT_EQ(field, 0);
    // The same handle, not a copy: a formula taken over on accept belongs to the reference, unlike
    // tokens given to its constructor.
    EXPECT_EQ(reference.GetTokens(), tokens) << "the dialog handed its formula over";
}

TEST_F(ObjectEditorTest, FormatsOnTheFormulaPageSetDateAndTimeTogetherAndATextFormatClearsBoth) {
    Handle tokens = Tokens("F");
    FieldReference reference(tokens);
    TbxDisposeHandle(tokens);
    auto* dialog = new ObjectEditorDialog(nullptr, &reference);
    OpenModeless(dialog);
    ASSERT_EQ(Formats().size(), 9u);
    // Two text and three number formats come first, so item 7 is 7 - 5 = 2, the second date
    // format. The format text is emptied although vFormat shows "Long".
    engine.dialogVariables["vFormats"].number = 7; // "Long"
    Act(dialog, "vFormats", 2);
    EXPECT_EQ(dialog->GetDateFormat(), 2);
    EXPECT_EQ(Text(dialog->GetFormatText()), "");
    EXPECT_EQ(engine.dialogVariables["vFormat"].text, "Long");
    // Item 9 is 9 - 7 = 2, the second time format; the date format chosen before stays.
    engine.dialogVariables["vFormats"].number = 9; // "HH:MM:SS"
    Act(dialog, "vFormats", 2);
    EXPECT_EQ(dialog->GetDateFormat(), 2);
    EXPECT_EQ(dialog->GetTimeFormat(), 2);
    engine.dialogVariables["vFormats"].number = 4; // "0.00"
    Act(dialog, "vFormats", 2);
    EXPECT_EQ(dialog->GetDateFormat(), 0);
    EXPECT_EQ(dialog->GetTimeFormat(), 0);
    EXPECT_EQ(Text(dialog->GetFormatText()), "0.00");
    // Typed formats are looked up the same way.
    engine.dialogVariables["vFormat"].text = "hh:mm";
    // The lower-case text matches "HH:MM" at item 8, which is time format 1.
    Act(dialog, "vFormat", 2);
    EXPECT_EQ(dialog->GetTimeFormat(), 1);
    EXPECT_EQ(Number("vFormats"), 8);
    engine.dialogVariables["vFormat"].text = "Mine";
    // A text that matches no item is kept as the format text itself and clears the time format.
    Act(dialog, "vFormat", 2);
    EXPECT_EQ(dialog->GetTimeFormat(), 0);
    EXPECT_EQ(Number("vFormats"), -1);
    EXPECT_EQ(Text(dialog->GetFormatText()), "Mine");
    dialog->CloseWindow();
}

TEST_F(ObjectEditorTest, AnUnknownDateFormatShowsNothingSelectedAndStoresNoFormat) {
    FieldReference reference(int16_t(1), int16_t(2), false);
    // Starts at 1 so that the 0 read after accepting shows a real change.
    reference.SetDateFormat(1);
    auto* dialog = new ObjectEditorDialog(nullptr, &reference);
    OpenModeless(dialog);
    engine.dialogVariables["vFormat"].text = "Sometime";
    Act(dialog, "vFormat", 1);
    // On a date field an unmatched text becomes date format -1 inside the dialog; it must not
    // reach the reference in that form.
    EXPECT_EQ(dialog->GetDateFormat(), -1);
    EXPECT_EQ(Number("vFormats"), -1);
    // A chosen time format of a time field.
    listTable = 1, listField = 3;
    Act(dialog, "vFields", 1);
    EXPECT_EQ(Formats(), (std::vector<std::string>{"HH:MM", "HH:MM:SS"}));
    engine.dialogVariables["vFormat"].text = "Sometime";
    Act(dialog, "vFormat", 1);
    engine.dialogVariables["vTab"].number = 1;
    TestString ok("bOK");
    // CanAccept does the writing back itself, so the reference can be read straight after it, with
    // the dialog still open.
    EXPECT_TRUE(dialog->CanAccept(ok, 1));
    EXPECT_EQ(reference.GetDateFormat(), 0);
    EXPECT_EQ(reference.GetTimeFormat(), 0) << "-1 is no format of the reference";
    int16_t table = 0, field = 0;
    reference.GetTableAndField(&table, &field);
    EXPECT_EQ(field, 3);
    dialog->CloseWindow();
}

TEST_F(ObjectEditorTest, TheBridgeAnswersTrueOnlyForARunThatEndedAccepted) {
    struct Case {
        bool refuseOpen, accepted, answer;
    } cases[] = {{false, true, true}, {false, false, false}, {true, false, false}};
    for (const Case& c : cases) {
        engine.refuseDialogOpen = c.refuseOpen;
        // The bridge makes its own dialog, which the test cannot reach before the run, so the
        // steps are planted while the engine creates the dialog's context.
        engine.On(kSelDialogNew, [&](EngineCallbackBlock& b) {
            EngineDialogContext context;
            // Adding the number of contexts keeps the references apart from one pass to the next.
            context.reference = 7000 + int32_t(engine.dialogContexts.size());
            context.window = window;
            context.steps = {Step({}, c.accepted ? "bOK" : "bCancel", true, c.accepted)};
            engine.dialogContexts.push_back(context);
            b.long1.Set(context.reference);
        });
        FieldReference reference(int16_t(1), int16_t(1), false);
        EXPECT_EQ(bridge->RunObjectEditor(&reference), c.answer) << c.refuseOpen << c.accepted;
    }
}

TEST_F(ObjectEditorTest, TheMessageDialogsOpenTheirForms) {
    AskDialog ask(nullptr);
    AlertDialog alert(nullptr);
    ConfirmDialog confirm(nullptr);
    for (FormDialog* dialog : std::initializer_list<FormDialog*>{&ask, &alert, &confirm}) {
        // All three dialogs exist at once, so each context is found by its dialog's reference; the
        // last one made would be wrong for the first two.
        EngineDialogContext* context = engine.DialogContext(dialog->GetDialogReference());
        ASSERT_NE(context, nullptr);
        context->steps = {Step({}, "bOK", true, true)};
        EXPECT_FALSE(dialog->RunModal(0));
        names.push_back(reinterpret_cast<const char*>(engine.Last(kSelDialogOpen).in.text));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"xp_Ask", "xp_Alert", "xp_Confirm"}));
}

// The shipped forms hold, under their names, every object their dialogs
// address (each object's name is stored as its bytes).
TEST(DialogForms, TheShippedFormsHoldTheObjectsTheirDialogsAddress) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ASSERT_TRUE(shipped.IsOpen());
    struct Case {
        const char* form;
        std::vector<const char*> objects;
    } cases[] = {
        {"EditEngineObject", {"vTab", "bOK", "bCancel", "bEdit", "vFormula", "vFormat", "vFormats", "vFields"}},
        {"xp_Ask", {"vMessage", "vAnswer", "bOK", "bCancel"}},
        {"xp_Alert", {"vMessage", "bOK"}},
        {"xp_Confirm", {"vMessage", "bOK", "bCancel"}},
    };
    for (const Case& c : cases) {
        // A length byte followed by the characters: "xp_Ask" becomes 6 and six bytes. The length
        // has to fit in one byte.
        uint8_t name[256] = {uint8_t(std::strlen(c.form))};
        std::memcpy(name + 1, c.form, name[0]);
        Handle form = shipped.GetNamedResource(MakeFourCharCode("FOQZ"), name, nullptr);
        ASSERT_NE(form, 0) << c.form;
        std::string bytes = HandleText(form);
        // Searching with the closing zero keeps "vFormat" from being found inside "vFormats".
        for (const char* object : c.objects)
            EXPECT_NE(bytes.find(std::string(object) + '\0'), std::string::npos) << c.form << " " << object;
        // The bytes were copied into a string above, so the search does not need the resource.
        shipped.ReleaseResource(form);
    }
}
