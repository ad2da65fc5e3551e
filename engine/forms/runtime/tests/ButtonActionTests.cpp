// Buttons of a form in use: the enabling of standard-action buttons, the
// emptiness of fields and the mandatory check that guards accepting, the
// standard actions and page moves, and the deletion of a subform line.
#include "engine/forms/runtime/tests/FormEntryFixture.h"
#include "engine/services/EngineResources.h"

#include "engine/services/KeyboardSettings.h"
#include "engine/db/RecordLocks.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/ButtonPalettes.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Regions.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Presentation.h"

namespace {

// Carries the value a test wants the button's method to leave; the observer below is given just a
// step name and the form, so the value travels through this global.
int16_t gResultFromMethod = 0;
// Plays the part of an object's method: at the step named "ObjectMethod" it writes the chosen
// value to FormPendingResult, and at other steps it leaves the pending result alone.
void MethodLeavesResult(const char* step, const FormState*) {
    if (std::string(step) == "ObjectMethod") FormPendingResult = gResultFromMethod;
}
// Answers the companion-resource hook with a null list and a count of zero, so a form under test
// finds no code there.
void NoCode(int16_t, Handle* list, int16_t* count) {
    *list = 0;
    *count = 0;
}

class ButtonActions : public FormEntryTest {
protected:
    void SetUp() override {
        FormEntryTest::SetUp();
        // The confirmations' forms are read in host order, as the program reads them.
        TbxSetResFileFlipProc(file, FlipEngineFileResource);
        SetCompanionResourceHook(&NoCode);
    }
    // The observer, the hook and the record locks are reached through globals, so they are undone
    // here; left in place they would act on the next test. The base fixture is torn down last.
    void TearDown() override {
        gFormRuntime.stepObserver = nullptr;
        SetCompanionResourceHook(nullptr);
        ResetRecordLocks();
        ClearTestRecordCache();
        FormEntryTest::TearDown();
    }
    // The record of a process variable (0 when there is none).
    static Handle VariableRecord(const char* name) {
        // Builds a length-prefixed name: the first byte is the length and the characters follow,
        // which leaves room for 31 of them.
        uint8_t designator[32] = {uint8_t(std::strlen(name))};
        std::memcpy(designator + 1, name, std::strlen(name));
        Handle* table = nullptr;
        int16_t* count = nullptr;
        GetProcessVariableTable(&table, &count);
        // Variable records are numbered from 1, and a table that was not handed out is skipped, so
        // the search then ends with 0.
        for (int16_t i = 1; table && count && i <= *count; ++i) {
            Handle r = VariableRecordAt(*table, *count, i);
            if (r && CompareVariableNames(TbxDeref(r), designator) == 0) return r;
        }
        return 0;
    }
    // Its flags word and change mask.
    static void VariableState(const char* name, uint16_t* flags, int32_t* mask) {
        Handle r = VariableRecord(name);
        ASSERT_NE(r, Handle(0)) << name;
        std::memcpy(flags, TbxDeref(r) + kVariableFlags, 2);
        std::memcpy(mask, TbxDeref(r) + kVariableChangeMask, 4);
    }
    // Zeroes the change mask so that a later non-zero mask proves a new mark. A name without a
    // record is left alone.
    static void ClearMask(const char* name) {
        if (Handle r = VariableRecord(name)) std::memset(TbxDeref(r) + kVariableChangeMask, 0, 4);
    }
    // Stores 0 first, so the button's variable is already a defined number when the object is
    // made. The action is the button's standard action, which tests may later change in
    // optionBytes[0].
    Handle Button(const char* name, uint8_t action) {
        StoreLong(name, 0);
        return Variable(kButtonKind, name, action);
    }
    static void StoreText(const char* name, const std::string& text) {
        uint8_t designator[32] = {uint8_t(std::strlen(name))};
        std::memcpy(designator + 1, name, std::strlen(name));
        TypedValue old{};
        FetchVariable(designator, &old);
        // The old value must be fetched and disposed of before the store, since afterwards the
        // variable no longer leads to it. An undefined variable has nothing to dispose of. The new
        // text is not disposed of here: its handle stays with the variable.
        if (old.type != kUndefinedValue) DisposeValue(&old);
        TypedValue v = DataValue(kTextValue, text);
        StoreVariable(designator, &v);
    }
    // Whether a point of the window (local) waits for the next update.
    bool WaitsForUpdate(Point local) const {
        // The update region is kept in global coordinates, so the local point is converted first;
        // the parameter is a copy and the caller's point does not change.
        TbxLocalToGlobal(&local);
        return TbxPtInRgn(local, AsWindowRecord(window)->updateRgn);
    }
    // Gives the first message text of the i-th dialog shown, or an empty string when fewer were
    // shown, so a comparison fails instead of reading past the end.
    static std::string Shown(const ScriptedResponder& user, size_t i) {
        return i < user.shown.size() ? user.shown[i].texts.at("mess0") : std::string();
    }
};

// One button is reused for a table of form states; each row sets the action, the page and the
// form's flags, then reads bit 15 of the variable's flags, which is set when the button is
// disabled. The second half checks the return value and the change mask, which must move only when
// that bit does.
TEST_F(ButtonActions, ButtonStatesGoToBit15AndMarkTheVariableOnlyWhenTheyChange) {
    SetFormLastPage(pages, 3);
    struct Case {
        uint8_t action;
        int16_t page;
        uint8_t list, query, displayOnly, modification, next, previous;
        bool disabled;
    };
    // With three pages, action 9 is disabled on page 1 and enabled on page 2, while action 8 is
    // disabled on page 3 and enabled on page 2. A list form disables 8 even on page 1. Action 7
    // depends on modification being allowed, 3 on a next record and 4 on a previous one.
    const Case cases[] = {
        {9, 1, 0, 0, 0, 1, 1, 1, true},   {9, 2, 0, 0, 0, 1, 1, 1, false}, {10, 1, 0, 0, 0, 1, 1, 1, true},
        {8, 3, 0, 0, 0, 1, 1, 1, true},   {8, 2, 0, 0, 0, 1, 1, 1, false}, {11, 3, 0, 0, 0, 1, 1, 1, true},
        {8, 1, 1, 0, 0, 1, 1, 1, true},   {3, 1, 1, 0, 0, 1, 1, 1, true},  {4, 1, 0, 1, 0, 1, 1, 1, true},
        {5, 1, 0, 0, 1, 1, 1, 1, true},   {6, 1, 0, 0, 0, 1, 1, 1, false}, {3, 1, 0, 0, 0, 1, 0, 1, true},
        {4, 1, 0, 0, 0, 1, 1, 0, true},   {7, 1, 0, 0, 0, 0, 1, 1, true},  {7, 1, 0, 0, 0, 1, 1, 1, false},
        {12, 1, 0, 0, 0, 1, 1, 1, true},
    };
    Handle button = Button("bAct", 0);
    for (const Case& c : cases) {
        FormObjectAs<ActiveObjectRecord>(button)->optionBytes[0] = c.action;
        form.currentPage = c.page;
        form.listForm = c.list;
        form.queryMode = c.query;
        form.displayOnly = c.displayOnly;
        form.modificationAllowed = c.modification;
        form.hasNextRecord = c.next;
        form.hasPreviousRecord = c.previous;
        UpdateButtonStates(form.pageObjects, &context);
        uint16_t flags;
        int32_t mask;
        VariableState("bAct", &flags, &mask);
        // The variable's own value plays no part: the disabled state is kept in the top bit of the
        // 16-bit flags word.
        EXPECT_EQ((flags & 0x8000) != 0, c.disabled) << "action " << int(c.action) << " page " << c.page;
    }
    // Bit 15 unchanged: the variable is not marked again.
    ClearMask("bAct");
    // The form is still as the last row left it, with action 12 disabled, so a second update finds
    // nothing to change, returns false and leaves the cleared mask at 0.
    EXPECT_FALSE(UpdateButtonStates(form.pageObjects, &context));
    uint16_t flags;
    int32_t mask;
    VariableState("bAct", &flags, &mask);
    EXPECT_EQ(mask, 0);
    // Action 9 on page 2 is enabled, so bit 15 goes from set to clear; the update returns true and
    // sets all 32 bits of the mask, read here as -1.
    form.currentPage = 2;
    FormObjectAs<ActiveObjectRecord>(button)->optionBytes[0] = 9;
    EXPECT_TRUE(UpdateButtonStates(form.pageObjects, &context));
    VariableState("bAct", &flags, &mask);
    EXPECT_EQ(mask, -1);
}

TEST_F(ButtonActions, EmptinessByFieldType) {
    struct Case {
        int16_t field;
        TypedValue value;
        bool empty;
    };
    // The values probe the edges of the test: 40000 is beyond a signed 16-bit length and 70000
    // beyond an unsigned one, 1 << 40 has zero in its low four bytes, and a date with one part set
    // counts as filled. A Boolean of 0 is a real answer, so it is not empty.
    std::vector<Case> cases = {
        {kName, AlphaValue(""), true},          {kName, AlphaValue("x"), false},
        {kSalary, RealValue(0), true},          {kSalary, RealValue(0.5), false},
        {kNotes, DataValue(kTextValue, ""), true}, {kNotes, DataValue(kTextValue, "t"), false},
        {kNotes, DataValue(kTextValue, std::string(40000, 'l')), false},
        {kPhoto, DataValue(kPictureValue, ""), true}, {kPhoto, DataValue(kPictureValue, "pict"), false},
        {kPhoto, DataValue(kPictureValue, std::string(70000, 'p')), false},
        {kBorn, DateValue(0, 0, 0), true},      {kBorn, DateValue(1, 0, 0), false},
        {kCount, WordValue(kIntegerValue, 0), true}, {kCount, WordValue(kIntegerValue, -1), false},
        {kAge, LongValue(kLongValue, 0), true}, {kStart, LongValue(kTimeValue, 1), false},
        {kBig, EightByteValue(0), true},        {kBig, EightByteValue(int64_t(1) << 40), false},
        {kActive, WordValue(kBooleanValue, 0), false},
    };
    for (Case& c : cases) {
        // A text or picture field takes the handle it is given and leaves
        // the one it held to the caller.
        TypedValue old{};
        // Only text and picture fields hold a handle. For the other types old stays zeroed, so
        // held below comes out as 0 and nothing is disposed of. The read has to precede
        // SetFieldValue, which replaces the handle.
        if (c.field == kNotes || c.field == kPhoto) GetFieldValue(definition, record, c.field, &old);
        SetFieldValue(definition, record, c.field, &c.value);
        Handle held = 0;
        // The handle sits two bytes into the payload, so it is copied out bytewise rather than
        // read through a pointer that might be misaligned.
        std::memcpy(&held, old.payload + 2, sizeof held);
        if (held) TbxDisposeHandle(held);
        EXPECT_EQ(IsFieldEmpty(definition, record, c.field), c.empty) << "field " << c.field;
    }
    EXPECT_FALSE(IsFieldEmpty(definition, record, kData)) << "a BLOB is never empty";
    EXPECT_FALSE(IsFieldEmpty(definition, record, kLines)) << "nor a subtable";
}

TEST_F(ButtonActions, AMissingMandatoryValueStopsAcceptWithOneAlert) {
    ScriptedResponder user;
    // Two answers are ready although one alert is expected, so a second alert would be answered
    // and then show up in the count at the end instead of stalling the test.
    user.answers = {"bOK", "bOK"};
    SetFlags(kAge, kEnterable | kModifiable | kMandatory);
    Handle accept = Button("bAccept", 2);
    // Age has no value yet, so the accept action stops at the mandatory check: one alert is shown
    // and endOfEntry stays 0.
    RunButtonAction(accept, &context);
    EXPECT_EQ(form.endOfEntry, 0);
    ASSERT_EQ(user.shown.size(), 1u);
    const std::string text = Shown(user, 0);
    EXPECT_NE(text.find("Age"), std::string::npos) << text;
    EXPECT_NE(text.find("[People]"), std::string::npos) << text;
    // The message names the field before its table.
    EXPECT_LT(text.find("Age"), text.find("[People]"));
    // Filled, the entry ends as accepted.
    TypedValue age = LongValue(kLongValue, 30);
    SetFieldValue(definition, record, kAge, &age);
    RunButtonAction(accept, &context);
    EXPECT_EQ(form.endOfEntry, 1);
    EXPECT_EQ(form.cancelled, 0);
    // closingAction keeps the number of the standard action that ended the entry, here 2 for
    // accept.
    EXPECT_EQ(form.closingAction, 2);
    // Still one alert in all: the second accept passed the check without asking anything.
    EXPECT_EQ(user.shown.size(), 1u);
}

TEST_F(ButtonActions, AMandatoryFieldOnPageTwoRefusesAcceptFromPageOne) {
    ScriptedResponder user;
    SetFormLastPage(pages, 2);
    // The field lies on page 2 while page 1 is current, so the check has to look beyond the
    // objects of the page being shown.
    Handle name = Field(kName, 0, 2);
    auto* f = FormObjectAs<FieldObjectRecord>(name);
    // The filter starts zeroed, so only the two bytes set next apply to the field.
    f->entryFilter = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
    TbxDerefAs<EntryFilterRecord>(f->entryFilter)->enterable = 1;
    TbxDerefAs<EntryFilterRecord>(f->entryFilter)->byte5 = 1; // mandatory
    form.currentPage = 1;
    // True means that a mandatory value is missing and the form must not be accepted.
    EXPECT_TRUE(CheckMandatoryFields(&context));
    EXPECT_EQ(user.shown.size(), 1u);
    // Display-only forms, list forms and queries are not checked.
    for (uint8_t* flag : {&form.displayOnly, &form.listForm, &form.queryMode}) {
        *flag = 1;
        // The field is still empty; each flag is raised alone and lowered again, which shows that
        // any one of the three is enough to skip the check.
        EXPECT_FALSE(CheckMandatoryFields(&context));
        *flag = 0;
    }
    EXPECT_EQ(user.shown.size(), 1u);
}

TEST_F(ButtonActions, DeletingTheRecordAsksFirst) {
    Handle erase = Button("bDelete", 7);
    {
        // Without anyone to answer, nothing happens.
        RunButtonAction(erase, &context);
        EXPECT_EQ(form.endOfEntry, 0);
    }
    {
        // This responder lives in its own block so that it is gone before the next one, with a
        // different answer, is made.
        ScriptedResponder user;
        user.answers = {"bCancel"};
        RunButtonAction(erase, &context);
        EXPECT_EQ(form.endOfEntry, 0);
        ASSERT_EQ(user.shown.size(), 1u);
        EXPECT_EQ(user.shown[0].name, "areyousur");
    }
    ScriptedResponder user;
    user.answers = {"bOK"};
    RunButtonAction(erase, &context);
    EXPECT_EQ(form.endOfEntry, 1);
    // A confirmed deletion ends the entry with cancelled set, just as the cancel action does;
    // closingAction is 7 here and 1 after a cancel, and that tells the two apart.
    EXPECT_EQ(form.cancelled, 1);
    EXPECT_EQ(form.closingAction, 7);
}

TEST_F(ButtonActions, AResultOfThreeLeftByTheButtonsMethodKeepsTheFormOpen) {
    gFormRuntime.stepObserver = &MethodLeavesResult;
    Handle accept = Button("bAccept", 2);
    // The button needs both a method number and the click event in its mask for its method to run;
    // the observer then supplies the method's result.
    FormObjectAs<ActiveObjectRecord>(accept)->methodNumber = 4;
    SetMask(accept, {kMethodClick});
    // In each pass the accept action first sets endOfEntry to 1, then the method step runs. A
    // result of 0 leaves it at 1, while a result of 3 puts it back to 0 and the form stays open.
    for (int16_t result : {int16_t(0), int16_t(3)}) {
        gResultFromMethod = result;
        form.endOfEntry = 0;
        RunButtonAction(accept, &context);
        ASSERT_EQ(form.endOfEntry, 1);
        // The hit object and the action result are set by hand, in place of the click that would
        // have left them in the context.
        context.hitObject = accept;
        context.actionResult = 1;
        RunButtonMethodAndLineAction(&context);
        EXPECT_EQ(form.endOfEntry, result == 3 ? 0 : 1) << result;
    }
    // Action 15 does nothing itself; 1 cancels.
    FormObjectAs<ActiveObjectRecord>(accept)->optionBytes[0] = 15;
    form.endOfEntry = 0;
    RunButtonAction(accept, &context);
    EXPECT_EQ(form.endOfEntry, 0);
    FormObjectAs<ActiveObjectRecord>(accept)->optionBytes[0] = 1;
    RunButtonAction(accept, &context);
    EXPECT_EQ(form.endOfEntry, 1);
    EXPECT_EQ(form.cancelled, 1);
    EXPECT_EQ(form.closingAction, 1);
}

// Runs the page actions from given pages of a two-page form, then enters page 2 once more to check
// which object takes the entry and which keys the form listens to.
TEST_F(ButtonActions, PageActionsStayWithinTheForm) {
    SetFormLastPage(pages, 2);
    Handle second = Field(kAge, 0, 2);
    Field(kName, 0, 1);
    struct Case {
        int16_t action, from, to;
    };
    // Each row is action, starting page, resulting page. Action 8 goes to the next page and stays
    // on 2 when already there, 9 goes back and stays on 1, 11 goes to the last page and 10 to the
    // first. The last row ends on page 1, so the later move to page 2 is a real page change.
    const Case cases[] = {{9, 1, 1}, {8, 1, 2}, {8, 2, 2}, {9, 2, 1}, {11, 1, 2}, {10, 2, 1}};
    for (const Case& c : cases) {
        if (form.currentPage != c.from) GoToFormPage(c.from, &context);
        ASSERT_EQ(form.currentPage, c.from);
        RunPageAction(c.action, &context);
        EXPECT_EQ(form.currentPage, c.to) << c.action << " from " << c.from;
    }
    // The new page's first enterable object is entered, and its buttons'
    // keys join the key set.
    StoreLong("bGo", 0);
    // The button is added to page 2 while page 1 is shown; its key can join the set only when the
    // page is entered.
    Handle go = AddObject(NewVariableObject(kButtonKind, "bGo"), Rect{5, 220, 25, 300}, 2);
    FormObjectAs<ActiveObjectRecord>(go)->optionBytes[1] = 'g';
    // The keyboard settings' own keys join it too.
    gKeyboardSettings.cancelKey = 'q';
    GoToFormPage(2, &context);
    // The settings are global, so they are put back before the checks; the key set was already
    // built with 'q' in it.
    ResetKeyboardSettings();
    EXPECT_EQ(form.entryObject, second);
    for (int key : {3, 9, 13, int('g'), int('q')})
        EXPECT_TRUE(BitSetContains(form.keyEquivalents, int16_t(key), 32)) << key;
    // A key that nothing asked for must be absent, otherwise a set with every bit on would pass
    // the checks above.
    EXPECT_FALSE(BitSetContains(form.keyEquivalents, 'h', 32));
    ReleaseSubformEntries(&form);
}

TEST_F(ButtonActions, APageChangeRedrawsTheFormControlsAndUpdatesTheEntryPalette) {
    SetFormLastPage(pages, 2);
    form.lastPage = 2;
    Field(kName, 0, 1);
    Field(kAge, 0, 2);
    // One control of the form, one of the engine, one of the form already hidden.
    const Rect formRect{200, 20, 216, 120}, engineRect{250, 20, 266, 120}, hiddenRect{280, 20, 296, 120};
    // Makes a scroll bar (definition 16) with an empty title and a range of 0 to 1. The reference
    // number tells whose control it is: 0 for the form's, -1 for the engine's.
    const auto control = [&](const Rect& r, bool visible, intptr_t reference) {
        return TbxNewControl(window, &r, reinterpret_cast<const uint8_t*>("\0"), visible, 0, 0, 1, 16, reference);
    };
    Handle own = control(formRect, true, 0);
    Handle engine = control(engineRect, true, -1);
    Handle hidden = control(hiddenRect, false, 0);
    RegisterWindow(window, 1, 8);
    // The window must lead to the form while the palette is made and updated; the context it had
    // before is kept and put back at the end.
    void* savedContext = ExchangeWindowFormContext(window, &form);
    CreateButtonPalette(window);
    ASSERT_NE(form.palette, nullptr);
    const auto paletteEnabled = [&](uint8_t command) {
        // The entry palette: icon buttons, the two counters (6 and 7), icon buttons.
        for (int32_t i = 1; i <= form.palette->CountItems(); ++i) {
            // Items are counted from 1, and items 6 and 7 are counters, not icon buttons, so the
            // cast below must not reach them.
            if (i == 6 || i == 7) continue;
            if (auto* b = static_cast<PaletteIconButton*>(form.palette->ItemAt(i)); b->command == command)
                return b->enabled != 0;
        }
        ADD_FAILURE() << "no palette button " << int(command);
        return false;
    };
    // Empties the update region first, so that whatever waits afterwards was marked by the page
    // change.
    ReleasePendingUpdateRegion(window);
    GoToFormPage(2, &context);
    // Tests a point four pixels in from the top left corner; for formRect that is (204, 24).
    const auto waits = [&](const Rect& r) { return WaitsForUpdate(Point{int16_t(r.top + 4), int16_t(r.left + 4)}); };
    EXPECT_TRUE(waits(formRect)) << "the form's control is redrawn with the new page";
    EXPECT_TRUE(TbxDerefAs<ControlRecord>(own)->contrlVis) << "and shown again";
    EXPECT_TRUE(TbxDerefAs<ControlRecord>(engine)->contrlVis) << "an engine control is left alone";
    EXPECT_EQ(TbxGetCRefCon(engine), -1);
    EXPECT_FALSE(TbxDerefAs<ControlRecord>(hidden)->contrlVis) << "a hidden control stays hidden";
    // On page 2 of 2 there is a page before and none after, so action 9 is enabled and 8 is not;
    // going back to page 1 reverses both.
    EXPECT_TRUE(paletteEnabled(9)) << "the previous-page button answers page 2";
    EXPECT_FALSE(paletteEnabled(8));
    GoToFormPage(1, &context);
    EXPECT_FALSE(paletteEnabled(9));
    EXPECT_TRUE(paletteEnabled(8));
    // The palette goes while the window still has the form's context, then the context is put
    // back, and the window is unregistered last.
    DisposeButtonPalette(window);
    ExchangeWindowFormContext(window, savedContext);
    UnregisterWindow(window);
    for (Handle c : {own, engine, hidden}) TbxDisposeControl(c);
    ReleaseSubformEntries(&form);
}

TEST_F(ButtonActions, DialogButtonTitlesWidenTheirButtonsLeftwardsOnlyInADialog) {
    Handle ok = Button("bOK", 2);
    Handle cancel = Button("bCancel", 1);
    // The OK button is 40 wide and the Cancel button 50, with a gap of 10 between them; the checks
    // below rest on these numbers.
    FormObjectOf(ok)->rect = Rect{200, 300, 220, 340};
    FormObjectOf(cancel)->rect = Rect{200, 240, 220, 290};
    const std::string longTitle = "Keep every change made here";
    form.dialogOkTitle[0] = uint8_t(longTitle.size());
    std::memcpy(form.dialogOkTitle + 1, longTitle.data(), longTitle.size());
    // Copies three bytes: the length 2 and the two letters.
    std::memcpy(form.dialogCancelTitle, "\2No", 3);
    const auto title = [](Handle h) {
        const uint8_t* t = FormObjectAs<ActiveObjectRecord>(h)->title;
        return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
    };
    // Outside a dialog nothing changes.
    SetDialogButtonTitles(&form);
    EXPECT_EQ(title(ok), "");
    CurrentProcessRecord()->inDialog = 1;
    SetDialogButtonTitles(&form);
    // The dialog flag belongs to the process, so it is cleared before the checks, where a failed
    // assertion could leave the test early.
    CurrentProcessRecord()->inDialog = 0;
    EXPECT_EQ(title(ok), longTitle);
    EXPECT_EQ(title(cancel), "No");
    const auto* a = FormObjectAs<ActiveObjectRecord>(ok);
    // Text is measured with the current port's font, size and face, so the button's own are
    // selected before its title is measured.
    TbxTextFont(a->font);
    TbxTextSize(a->size);
    TbxTextFace(a->face);
    const int16_t width = TbxStringWidth(a->title);
    ASSERT_GT(width + 20, 40) << "the title is wider than the button";
    // The button needs the title's width plus 20. With a width of 150, say, it needs 170 and grows
    // by 130: OK then runs from 170 to 340 and Cancel from 110 to 160, so the gap of 10 is kept.
    const int16_t grown = int16_t(width + 20 - 40);
    EXPECT_EQ(FormObjectOf(ok)->rect.right, 340);
    EXPECT_EQ(FormObjectOf(ok)->rect.left, 340 - width - 20);
    EXPECT_EQ(FormObjectOf(cancel)->rect.left, 240 - grown) << "the Cancel button moves with the OK button";
    EXPECT_EQ(FormObjectOf(cancel)->rect.right, 290 - grown) << "and stays as wide, its title fits";
}

TEST_F(ButtonActions, TextFieldsAskingForAScrollBarGetOneMeasuredFromTheirText) {
    // Both fields ask for a bar; only the text field gets one.
    Handle notes = Field(kNotes);
    Handle name = Field(kName);
    for (Handle h : {notes, name}) {
        auto* f = FormObjectAs<FieldObjectRecord>(h);
        f->entryFilter = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
        // Byte 7 of the entry filter is the request for a scroll bar.
        TbxDeref(f->entryFilter)[7] = 1;
    }
    auto setNotes = [&](const std::string& text) {
        // The record takes the new text's handle; the one it held goes.
        TypedValue old{};
        // The old handle is read before the field is set and disposed of after, when the record no
        // longer uses it.
        GetFieldValue(definition, record, kNotes, &old);
        TypedValue v = DataValue(kTextValue, text);
        SetFieldValue(definition, record, kNotes, &v);
        DisposeValue(&old);
    };
    setNotes("1\r2\r3\r4\r5\r6");
    BuildSubformEntries(&context);
    // The field object stores the bar in 32 bits; going through uint32_t widens it to a handle
    // without extending the sign.
    const Handle bar = Handle(uint32_t(FormObjectAs<FieldObjectRecord>(notes)->scrollBar));
    ASSERT_TRUE(TbxIsControl(bar));
    EXPECT_EQ(FormObjectAs<FieldObjectRecord>(name)->scrollBar, 0);
    // Right of the object, 16 wide, one point taller at each end.
    const Rect& object = FormObjectOf(notes)->rect;
    const Rect& r = TbxDerefAs<ControlRecord>(bar)->contrlRect;
    EXPECT_EQ(r.left, object.right + 1);
    EXPECT_EQ(r.right, object.right + 17);
    EXPECT_EQ(r.top, object.top - 1);
    EXPECT_EQ(r.bottom, object.bottom + 1);
    // A 20-point field shows one line of six: five to scroll through.
    EXPECT_EQ(TbxGetControlMaximum(bar), 5);
    // Each record shown sets the maximum from its own text.
    setNotes("one line");
    // Moves the bar off the top first, so that the value of 0 found below shows that the set-up
    // pulled it back along with the maximum.
    TbxSetControlValue(bar, 3);
    SetUpPageTextScrollBars(&context);
    EXPECT_EQ(TbxGetControlMaximum(bar), 0);
    EXPECT_EQ(TbxGetControlValue(bar), 0);
    setNotes("");
    SetUpPageTextScrollBars(&context);
    EXPECT_EQ(TbxGetControlMaximum(bar), 0);
    // The bar goes with the page.
    ReleaseSubformEntries(&form);
    EXPECT_EQ(FormObjectAs<FieldObjectRecord>(notes)->scrollBar, 0);
    EXPECT_FALSE(TbxIsControl(bar));
}

// The same scroll bar rules for variables: a text variable and an undefined one get a bar, while a
// number gets none even when it asks.
TEST_F(ButtonActions, TextVariablesAskingForAScrollBarGetOneAnUndefinedOneAnEmptyBar) {
    const auto storeText = &ButtonActions::StoreText;
    storeText("vNotes", "1\r2\r3\r4\r5\r6");
    StoreLong("vCount", 4);
    Handle notes = Variable(kEnterableVariableKind, "vNotes");
    Handle none = Variable(kVariableKind, "vNeverSet");
    Handle count = Variable(kEnterableVariableKind, "vCount");
    Handle plain = Variable(kEnterableVariableKind, "vPlain");
    // vPlain is left out and has no filter, so it shows that a text object without the request
    // gets no bar.
    for (Handle h : {notes, none, count}) {
        auto* a = FormObjectAs<ActiveObjectRecord>(h);
        a->entryFilter = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
        TbxDeref(a->entryFilter)[7] = 1;
    }
    // A variable object keeps its bar in longs[0]; the lambda reads it anew each time, so it also
    // shows when the bar has been released.
    const auto barOf = [](Handle h) { return Handle(uint32_t(FormObjectAs<ActiveObjectRecord>(h)->longs[0])); };
    BuildSubformEntries(&context);
    ASSERT_TRUE(TbxIsControl(barOf(notes)));
    const Rect& object = FormObjectOf(notes)->rect;
    const Rect& r = TbxDerefAs<ControlRecord>(barOf(notes))->contrlRect;
    EXPECT_EQ(r.left, object.right + 1);
    EXPECT_EQ(r.right, object.right + 17);
    EXPECT_EQ(TbxGetControlMaximum(barOf(notes)), 5) << "one line of six shows";
    ASSERT_TRUE(TbxIsControl(barOf(none)));
    EXPECT_EQ(TbxGetControlMaximum(barOf(none)), 0) << "an undefined variable";
    EXPECT_EQ(barOf(count), Handle(0)) << "a number shows no text";
    EXPECT_EQ(barOf(plain), Handle(0)) << "not asked for";
    // A record shown again measures the variable's text as it is now.
    storeText("vNotes", "one\rtwo");
    SetUpPageTextScrollBars(&context);
    // Two lines with one in view leave one line to scroll to.
    EXPECT_EQ(TbxGetControlMaximum(barOf(notes)), 1);
    // The handle is copied before the release, which clears the object's own reference, so that
    // the control itself can be checked afterwards.
    const Handle bar = barOf(notes);
    ReleaseSubformEntries(&form);
    EXPECT_EQ(barOf(notes), Handle(0));
    EXPECT_FALSE(TbxIsControl(bar)) << "the bar goes with the page";
}

TEST_F(ButtonActions, AMethodChangingAListOrATextVariableRebuildsTheListAndResetsTheTextBar) {
    StoreText("vNotes", "1\r2\r3\r4\r5\r6");
    Handle notes = Variable(kEnterableVariableKind, "vNotes");
    auto* a = FormObjectAs<ActiveObjectRecord>(notes);
    a->entryFilter = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
    TbxDeref(a->entryFilter)[7] = 1;
    HierList list{};
    InitHierList(&list, 0, 255);
    StoreLong("hItems", HierListRef(&list));
    Handle items = AddVariable(kHierarchicalListKind + 1, "hItems", Rect{60, 20, 160, 200});
    BuildSubformEntries(&context);
    const Handle bar = Handle(uint32_t(a->longs[0]));
    ASSERT_TRUE(TbxIsControl(bar));
    // A value other than 0 is set first, so that the first pass can show the bar being returned to
    // the top.
    TbxSetControlValue(bar, 4);
    struct Case {
        const char* text;
        int16_t maximum;
    };
    // Each pass: a method stores both variables, the form refreshes.
    for (const Case& c : {Case{"one\rtwo", 1}, Case{"", 0}, Case{"a\rb\rc\rd", 3}}) {
        RunObjectListMethods(&context);
        StoreText("vNotes", c.text);
        // The reference stored is the one already there; the store itself counts as the change,
        // and the list is laid out again.
        StoreLong("hItems", HierListRef(&list));
        // The list's rectangle and the window's update region are emptied, so the checks below can
        // only pass if the refresh filled both.
        list.objectRect = Rect{};
        ReleasePendingUpdateRegion(window);
        RefreshChangedObjects(&context);
        EXPECT_EQ(TbxGetControlMaximum(bar), c.maximum) << c.text;
        EXPECT_EQ(TbxGetControlValue(bar), 0) << "the bar goes back to the top";
        Rect expected{};
        GetObjectWindowBounds(FormObjectVisitor{items, &form}, &expected);
        EXPECT_TRUE(TbxEqualRect(&list.objectRect, &expected)) << "the list is laid out in the object's place";
        EXPECT_TRUE(WaitsForUpdate(Point{70, 30})) << "and waits for the update";
        // Moves the bar for the next pass; after the last one it stays at 2, within the maximum of
        // 3, for the check that an unchanged pass leaves it there.
        TbxSetControlValue(bar, 2);
    }
    // A pass that changes nothing leaves the bar where the user put it.
    RunObjectListMethods(&context);
    RefreshChangedObjects(&context);
    EXPECT_EQ(TbxGetControlValue(bar), 2);
    // The page lets go of its lists before the list itself is disposed of.
    ReleasePageHierLists(form.pageObjects);
    DisposeHierList(&list);
    ReleaseSubformEntries(&form);
    EXPECT_EQ(CurrentProcessRecord()->entryLevel, 0);
}

TEST_F(ButtonActions, ALockedRelatedLineIsKeptAndASubtableLineFreedOrSetAside) {
    ScriptedResponder user;
    SubformEntry* entry = AddSubformArea(Rect{200, 10, 280, 300}, 3);
    entry->lineCount = 3;
    form.currentSubformArea = entry->areaObject;
    // Record 1 of table 2 is locked by process 2 (its entry in the lock map).
    SetTestTableRecords(2, 3, 17000000);
    BuildLockMaps(0);
    ASSERT_TRUE(LockRecord(2, 1));
    Handle page = TbxDerefAs<Handle>(gRecordLocks.pageLists[1])[0];
    // LockRecord has just taken the lock for the running process; the owner in the lock page is
    // overwritten with 2 so that the record counts as locked by another process, which the next
    // assertion confirms.
    TbxDerefAs<int16_t>(page)[1] = 2;
    ASSERT_EQ(GetLockingProcess(2, 1), 2);
    entry->selectedLine = 2;
    // The selected line's record is locked elsewhere, so the deletion shows one message and
    // changes neither the selection nor the line count.
    DeleteSubformLine(&context);
    ASSERT_EQ(user.shown.size(), 1u);
    uint8_t expected[256];
    GetIndexedString(expected, kSubformLineMessages, 2);
    EXPECT_EQ(Shown(user, 0), std::string(reinterpret_cast<char*>(expected + 1), expected[0]));
    EXPECT_EQ(GetTableContext(2)->count, 3) << "the line is kept";
    EXPECT_EQ(FormSubformEntry(&form, 1)->lineCount, 3);
    // The entry is fetched again from the form after the deletion rather than reached through the
    // earlier pointer.
    entry = FormSubformEntry(&form, 1);

    // A subtable: the never-saved subrecord is freed, the saved one set aside.
    Handle fresh = 0, saved = 0;
    NewRecordBuffer(lines, &fresh, 0);
    NewRecordBuffer(lines, &saved, 0);
    // The lowest bit of the first changed-fields byte marks a subrecord that has not been saved;
    // it is set for fresh and cleared for saved.
    TbxDerefAs<RecordBuffer>(fresh)->changedFields[0] |= 1;
    TbxDerefAs<RecordBuffer>(saved)->changedFields[0] &= uint8_t(~1);
    TbxDerefAs<RecordBuffer>(fresh)->nextSubrecord = saved;
    SetSubrecordsOfField(definition, record, kLines, fresh);
    // Pointing the area at the subtable field makes the deletion work on the record's subrecords
    // instead of the records of a table.
    FormObjectAs<SubformObjectRecord>(entry->areaObject)->tableReference = kLines;
    for (int i = 0; i < 2; ++i) {
        FormSubformEntry(&form, 1)->selectedLine = 1;
        DeleteSubformLine(&context);
    }
    EXPECT_EQ(FormSubformEntry(&form, 1)->lineCount, 1);
    EXPECT_EQ(GetSubrecordsOfField(definition, record, kLines), Handle(0));
    // The saved subrecord is no longer in the chain but is kept in the field's extra handle.
    EXPECT_EQ(GetSubtableFieldExtra(definition, record, kLines), saved);
    // The parent record's field is marked as changed: its number picks the byte by eighths and the
    // bit by the remainder, so field 10 would be bit 2 of byte 1.
    EXPECT_NE(TbxDerefAs<RecordBuffer>(record)->changedFields[kLines >> 3] & (1 << (kLines & 7)), 0);
}

} // namespace

namespace {

TEST_F(ButtonActions, ClicksTrackedByTheLookChangeCheckBoxesAndRadioButtons) {
    EventQueueReset();
    // The mouse button is already up, so tracking ends at once and the pointer's position decides
    // whether the click counts.
    EventQueueSetButton(false);
    SelectLook(1);
    StoreLong("cBox", 0);
    StoreLong("rOne", 0);
    StoreLong("rTwo", 1);
    Handle box = Variable(kCheckBoxKind, "cBox");
    // Every click object of the fixture lies at (5, 220)-(25, 300) in the window.
    Point inside{int16_t(40 + 15), int16_t(40 + 260)}, outside{int16_t(40 + 150), int16_t(40 + 20)};
    // Released outside the box, the click gives an action result of 0 and the variable keeps its
    // value; the same call with the pointer inside turns it to 1.
    EventQueueSetMouse(outside);
    ClickCheckBox(box, &context);
    EXPECT_EQ(context.actionResult, 0);
    EXPECT_EQ(Long("cBox"), 0);
    EventQueueSetMouse(inside);
    ClickCheckBox(box, &context);
    EXPECT_EQ(context.actionResult, 1);
    EXPECT_EQ(Long("cBox"), 1);
    Handle one = Variable(kRadioButtonKind, "rOne");
    // The second radio button's handle is not needed, but the object must be on the page for the
    // click on the first to turn its variable off.
    Variable(kRadioButtonKind, "rTwo");
    ClickRadioButton(one, &context);
    EXPECT_EQ(context.actionResult, 1);
    EXPECT_EQ(Long("rOne"), 1);
    EXPECT_EQ(Long("rTwo"), 0);
    // The look and the event queue outlast the test, so both are reset for the tests that follow.
    ResetCurrentLook();
    EventQueueReset();
}

} // namespace
