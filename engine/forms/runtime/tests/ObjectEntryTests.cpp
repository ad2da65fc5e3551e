// Entering and leaving the objects of a form: which objects may be entered,
// the text an entered date field shows, what leaving runs and refuses, radio
// groups, and the entry moving away from an object a method hid.
#include "engine/forms/runtime/tests/FormEntryFixture.h"

#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/ProcessWindows.h"
#include "engine/db/Users.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/Bits.h"
#include "engine/services/text/DateTimeText.h"

#include <algorithm>

namespace {

// Takes form objects through entry: asking whether one may be entered, entering it, typing, then
// leaving, which checks and stores the value, runs the object's methods and may refuse, keeping
// the entry where it is. The form's entryObject and entryText are the state the tests watch
// between these calls. The step observer and the area hook append to global lists that outlive a
// test, so a list is emptied before the call whose steps are to be counted exactly. Field flags,
// query mode and look are set as each case needs them.
std::vector<std::string> gSteps;
void SeeStep(const char* step, const FormState*) { gSteps.push_back(step); }

class ObjectEntry : public FormEntryTest {
protected:
    void SetUp() override {
        FormEntryTest::SetUp();
        gSteps.clear();
        // Installed after the base has set up and removed before the base is torn down, so the
        // fixture's own steps stay out of the list.
        gFormRuntime.stepObserver = &SeeStep;
        SetCompanionResourceHook(&NoCode);
    }
    void TearDown() override {
        gFormRuntime.stepObserver = nullptr;
        SetCompanionResourceHook(nullptr);
        ResetCurrentLook();
        FormEntryTest::TearDown();
    }
    static void NoCode(int16_t, Handle* list, int16_t* count) {
        *list = 0;
        *count = 0;
    }
    static int Count(const std::string& step) { return int(std::count(gSteps.begin(), gSteps.end(), step)); }
    // Asking has a side effect: it goes through the test's context and writes the picture and
    // boolean marks into the form's entryObjectAttributes, which some tests read afterwards.
    bool Enterable(Handle object, bool tabbing = false) { return IsObjectEnterable(&context, object, tabbing); }
};

TEST_F(ObjectEntry, WhichObjectsMayBeEntered) {
    Handle name = Field(kName), blob = Field(kData), lines = Field(kLines), picture = Field(kPhoto),
           flag = Field(kActive), size = Field(2, 2);
    struct Case {
        const char* what;
        Handle object;
        uint16_t flags;   // of the object's field
        bool query;
        int32_t record;   // the form's record number
        bool expected;
    };
    // Record -3 is a new record, where kEnterable is enough; a saved one needs kModifiable as
    // well, unless the field is of another table. A query ignores the flags, so alpha and boolean
    // pass with 0, but it turns down pictures, BLOBs and fields of another table even with
    // kEnterable.
    const Case cases[] = {
        {"alpha, new record", name, kEnterable, false, -3, true},
        {"alpha, saved record, not modifiable", name, kEnterable, false, 5, false},
        {"alpha, saved record, modifiable", name, kEnterable | kModifiable, false, 5, true},
        {"alpha without 0x400", name, kModifiable, false, -3, false},
        {"BLOB", blob, kEnterable | kModifiable, false, -3, false},
        {"subtable", lines, kEnterable | kModifiable, false, -3, false},
        {"other table, 0x400 alone", size, kEnterable, false, 5, true},
        {"query: alpha", name, 0, true, 5, true},
        {"query: boolean", flag, 0, true, 5, true},
        {"query: picture", picture, kEnterable, true, 5, false},
        {"query: BLOB", blob, kEnterable, true, 5, false},
        {"query: another table", size, kEnterable, true, 5, false},
    };
    for (const Case& c : cases) {
        const auto* f = FormObjectAs<FieldObjectRecord>(c.object);
        SetFlags(f->field, c.flags, f->table ? f->table : 1);
        form.queryMode = c.query;
        form.recordNumber = c.record;
        EXPECT_EQ(Enterable(c.object), c.expected) << c.what;
    }
    // The last case leaves a query on saved record 5, and the name was last given no flags. All
    // three are put back so that the name may be entered again and each refusal below has a single
    // cause.
    form.queryMode = 0;
    form.recordNumber = -3;
    SetFlags(kName, kEnterable);
    // A read-only record, a form that allows no modification.
    GetTableContext(1)->readOnly = 1;
    EXPECT_FALSE(Enterable(name));
    GetTableContext(1)->readOnly = 0;
    form.modificationAllowed = 0;
    EXPECT_FALSE(Enterable(name));
    form.modificationAllowed = 1;
    // The picture and boolean flags of the event context.
    Enterable(picture);
    EXPECT_EQ(form.entryObjectAttributes[0], 1);
    Enterable(flag);
    EXPECT_EQ(form.entryObjectAttributes[1], 1);
    // Tabbing asks the tab stop, and both bytes of a boolean field.
    SetFlags(kActive, kEnterable);
    // Only focusFrame is cleared, so the boolean refuses a tab while still accepting entry without
    // one. The alpha field below does the same on focusFlag2.
    FormObjectAs<FieldObjectRecord>(flag)->focusFrame = 0;
    EXPECT_TRUE(Enterable(flag, false));
    EXPECT_FALSE(Enterable(flag, true));
    FormObjectAs<FieldObjectRecord>(name)->focusFlag2 = 0;
    EXPECT_FALSE(Enterable(name, true));
    EXPECT_TRUE(Enterable(name, false));
}

TEST_F(ObjectEntry, ButtonsAskTheLookAndSubformAreasTheirRelatedTable) {
    StoreLong("bOK", 0);
    StoreLong("r1", 0);
    Handle button = Variable(kButtonKind, "bOK");
    Handle radio = Variable(kRadioButtonKind, "r1");
    SelectLook(0); // look 1: push buttons take no focus
    EXPECT_FALSE(Enterable(button, true));
    EXPECT_TRUE(Enterable(radio, true));
    // A tab from the start skips the button for the radio button.
    EXPECT_EQ(FindEnterableObject(&context, form.pageObjects, button, true), radio);
    SelectLook(1); // look 2: they do
    EXPECT_TRUE(Enterable(button, true));

    SubformEntry* entry = AddSubformArea(Rect{200, 10, 280, 300}, 2);
    Handle area = entry->areaObject;
    // With 0x800 the area may be entered; 0xC00 further down adds 0x400, which refuses it although
    // 0x800 is still set.
    FormObjectAs<SubformObjectRecord>(area)->option = 0x800;
    EXPECT_TRUE(Enterable(area));
    IncludeInBitSet(CurrentProcessRecord()->busyTables, 2, 32);
    EXPECT_FALSE(Enterable(area)) << "its related table is being entered";
    std::memset(CurrentProcessRecord()->busyTables, 0, 32);
    FormObjectAs<SubformObjectRecord>(area)->option = 0xC00;
    EXPECT_FALSE(Enterable(area));
}

TEST_F(ObjectEntry, AnEnteredDateShowsTheLongYearOnlyWhenItsFormatAsksForIt) {
    TypedValue born = DateValue(7, 3, 2024);
    SetFieldValue(definition, record, kBorn, &born);
    Handle date = Field(kBorn);
    struct Case {
        const char* filter;  // entry filter's text ("" none)
        uint8_t display;     // the object's own date format (0 none)
        int16_t form;
    };
    // Form 4 is the default and 7 the long year. With no filter the object's format decides: 7 and
    // 15 ask for the long year, 5 does not. A filter overrules it: a run of four placeholders
    // gives 7 even with no format, while ##/##/## gives 4 in spite of format 7.
    const Case cases[] = {{"", 0, 4}, {"", 7, 7}, {"", 15, 7}, {"", 5, 4},
                          {"##/##/####", 7, 7}, {"00-00-0000", 0, 7}, {"^^^^", 0, 7}, {"##/##/##", 7, 4}};
    for (const Case& c : cases) {
        auto* f = FormObjectAs<FieldObjectRecord>(date);
        // The object holds one filter handle, so the one of the case before is disposed of first;
        // the zero that follows keeps a case without a filter from finding the dead handle.
        if (f->entryFilter) TbxDisposeHandle(f->entryFilter);
        f->entryFilter = 0;
        if (c.filter[0]) {
            f->entryFilter = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
            auto* e = TbxDerefAs<EntryFilterRecord>(f->entryFilter);
            e->enterable = 1;
            e->filter[0] = uint8_t(std::strlen(c.filter));
            std::memcpy(e->filter + 1, c.filter, e->filter[0]);
        }
        f->format[0] = c.display ? 1 : 0;
        f->format[1] = c.display;
        EXPECT_EQ(EnteredDateForm(date), c.form) << c.filter << " " << int(c.display);
    }
    // Without a filter the entry text is the date in that form.
    auto* f = FormObjectAs<FieldObjectRecord>(date);
    TbxDisposeHandle(f->entryFilter);
    f->entryFilter = 0;
    for (uint8_t display : {uint8_t(7), uint8_t(0)}) {
        f = FormObjectAs<FieldObjectRecord>(date);
        f->format[0] = display ? 1 : 0;
        f->format[1] = display;
        EnterFormObject(&context, date);
        uint8_t expected[256];
        const DateRecord d{7, 3, 2024, 0};
        DateToText(&d, expected, display == 7 ? 7 : 4);
        EXPECT_EQ(EntryText(), std::string(reinterpret_cast<char*>(expected + 1), expected[0]));
        EXPECT_EQ(form.entryObject, date);
        EXPECT_TRUE(LeaveEntryObject(&context, false));
    }
}

TEST_F(ObjectEntry, InQueryModeABooleanFieldGetsNoEntryText) {
    form.queryMode = 1;
    Handle flag = Field(kActive), name = Field(kName);
    EnterFormObject(&context, flag);
    EXPECT_EQ(form.entryObject, flag);
    EXPECT_EQ(form.entryText, Handle(0));
    EXPECT_TRUE(LeaveEntryObject(&context));
    EnterFormObject(&context, name);
    ASSERT_NE(form.entryText, Handle(0));
    // What is typed becomes the field's criterion, kept when the field is
    // entered again.
    Type("Sm");
    EXPECT_TRUE(LeaveEntryObject(&context));
    EnterFormObject(&context, name);
    EXPECT_EQ(EntryText(), "Sm");
}

TEST_F(ObjectEntry, LeavingRunsTheExitMethodAndTheChangeMethodOnlyAfterAnEdit) {
    Handle age = Field(kAge);
    FormObjectAs<FieldObjectRecord>(age)->methodNumber = 7;
    // Names the events the method is to run for, here entering, storing a value and leaving, so
    // each count below tells how many of them took place.
    SetMask(age, {kMethodObjectLeft, kMethodValueStored, kMethodObjectEntered});
    EnterFormObject(&context, age);
    EXPECT_EQ(Count("ObjectMethod"), 1) << "event 15";
    gSteps.clear();
    EXPECT_TRUE(LeaveEntryObject(&context));
    EXPECT_EQ(Count("ObjectMethod"), 1) << "the exit method alone";
    EXPECT_EQ(Count("NotifyHotLinksOfModifiedFields"), 0) << "nothing stored, nothing to tell";
    EXPECT_EQ(form.entryObject, Handle(0));

    EnterFormObject(&context, age);
    Type("42");
    // Emptied after entering, which ran the method once for itself; the counts then belong to
    // leaving alone.
    gSteps.clear();
    EXPECT_TRUE(LeaveEntryObject(&context));
    EXPECT_EQ(Count("ObjectMethod"), 2) << "the change method, then the exit method";
    EXPECT_EQ(Count("NotifyHotLinksOfModifiedFields"), 1) << "the hot links hear of the stored field";
    TypedValue stored{};
    GetFieldValue(definition, record, kAge, &stored);
    int32_t n;
    std::memcpy(&n, stored.payload, 4);
    EXPECT_EQ(n, 42);
    EXPECT_FALSE(IsObjectEdited(age));
}

TEST_F(ObjectEntry, ARefusedValueKeepsTheEntryAndItsTypedText) {
    ScriptedResponder user;
    Handle age = Field(kAge);
    FormObjectAs<FieldObjectRecord>(age)->methodNumber = 7;
    SetMask(age, {kMethodObjectLeft, kMethodValueStored});
    EnterFormObject(&context, age);
    // Eleven digits, past 2147483647, the largest value a signed 4-byte integer can hold.
    Type("99999999999");
    gSteps.clear();
    EXPECT_FALSE(LeaveEntryObject(&context));
    EXPECT_EQ(form.entryObject, age);
    EXPECT_EQ(EntryText(), "99999999999");
    // The mask asks for both events, so 0 shows that a refused value stops before the change
    // method as well as the exit method.
    EXPECT_EQ(Count("ObjectMethod"), 0) << "no exit method";
    EXPECT_EQ(user.shown.size(), 1u);
}

TEST_F(ObjectEntry, TheRelatedLookUpNeedsATextOrAMandatoryFieldAndTheRightToCreate) {
    ScriptedResponder user;
    Handle city = Field(kCity);
    SetFlags(kCity, kEnterable | kModifiable | 0x40);
    // The related table may not be read: a lookup shows list 160 item 2.
    UseTestPasswordSystem(true);
    SetTableGroup(2, kLoadAccessGroup, 5);
    struct Case {
        const char* typed;
        uint16_t extra;
        size_t alerts;
    };
    // Each alert stands for one look-up tried on table 2. Typing nothing tries none unless
    // kMandatory is set; a typed text tries one without it. Leaving succeeds in all three.
    const Case cases[] = {{"", 0, 0}, {"Paris", 0, 1}, {"", kMandatory, 1}};
    for (const Case& c : cases) {
        SetFlags(kCity, kEnterable | kModifiable | 0x40 | c.extra);
        user.shown.clear();
        EnterFormObject(&context, city);
        Type(c.typed);
        EXPECT_TRUE(LeaveEntryObject(&context)) << c.typed;
        EXPECT_EQ(user.shown.size(), c.alerts) << "'" << c.typed << "' " << c.extra;
    }
    // Readable but no right to create a record there: the value not found
    // is refused without asking to create it.
    SetTableGroup(2, kLoadAccessGroup, 0);
    SetTableGroup(2, kCreateAccessGroup, 5);
    SetFlags(kCity, kEnterable | kModifiable | 0x40);
    EnterFormObject(&context, city);
    Type("Lyon");
    EXPECT_FALSE(LeaveEntryObject(&context));
    EXPECT_EQ(form.entryObject, city);
    UseTestPasswordSystem(false);
}

TEST_F(ObjectEntry, RadioButtonsOfOneLetterInEitherCaseAreOneGroup) {
    // The first letter makes the group: r and R match, the second letters do not matter, and xB
    // stays apart though it shares an X with rX. All three start at 1 so that a button switched
    // off can be seen.
    StoreLong("rX", 1);
    StoreLong("Ry", 1);
    StoreLong("xB", 1);
    Handle first = Variable(kRadioButtonKind, "rX");
    Handle second = Variable(kRadioButtonKind, "Ry");
    Handle other = Variable(kRadioButtonKind, "xB");
    EXPECT_TRUE(IsSameRadioGroup(first, second));
    EXPECT_FALSE(IsSameRadioGroup(first, other));
    // Clicking the button already on sets it to 1 again and the others off.
    EXPECT_TRUE(SetRadioButtonOn(first, &context));
    EXPECT_EQ(Long("rX"), 1);
    EXPECT_EQ(Long("Ry"), 0);
    EXPECT_EQ(Long("xB"), 1);
    EXPECT_TRUE(SetRadioButtonOn(second, &context));
    EXPECT_EQ(Long("rX"), 0);
    EXPECT_EQ(Long("Ry"), 1);
}

TEST_F(ObjectEntry, HidingTheEnteredObjectFromAMethodMovesTheEntryOn) {
    Handle name = Field(kName), age = Field(kAge);
    EnterFormObject(&context, name);
    ASSERT_EQ(form.entryObject, name);
    // The method hides it, as the object commands do.
    FormObjectOf(name)->hidden = 1;
    FormObjectOf(name)->changed = 1;
    RefreshChangedObjects(form.pageObjects, definition, record, form.entryObject, &form);
    EXPECT_EQ(form.entryObject, age);
    EXPECT_NE(form.entryText, Handle(0));
}

// The search for the first enterable object answers a field whose flags
// refuse entry without the whole question: it must find what asking every
// object in turn finds, and leave the event context's picture and boolean
// flags as the last object asked leaves them.
TEST_F(ObjectEntry, TheFirstEnterableObjectIsWhatAskingEachInTurnFinds) {
    Field(2, 2);
    Field(kName);
    Field(kActive);
    Field(kPhoto);
    struct Case {
        const char* what;
        uint16_t photoFlags, nameFlags, flagFlags, sizeFlags;
        bool query, modifiable;
    };
    const Case cases[] = {
        {"none enterable", 0, 0, 0, 0, false, true},
        {"the name", 0, kEnterable, 0, 0, false, true},
        {"the boolean last of its table", 0, 0, kEnterable, 0, false, true},
        {"only the other table's field", 0, 0, 0, kEnterable, false, true},
        {"a picture refused by its flags", kModifiable, 0, 0, 0, false, true},
        {"a query asks every field", 0, 0, 0, 0, true, true},
        {"a form that allows no changes", kEnterable, kEnterable, kEnterable, kEnterable, false, false},
    };
    for (const Case& c : cases) {
        SetFlags(kPhoto, c.photoFlags);
        SetFlags(kName, c.nameFlags);
        SetFlags(kActive, c.flagFlags);
        SetFlags(2, c.sizeFlags, 2);
        form.queryMode = c.query;
        form.modificationAllowed = c.modifiable;
        Handle expected = 0;
        for (Handle o = form.pageObjects; o; o = FormObjectOf(o)->next) {
            const uint8_t type = FormObjectOf(o)->type;
            const bool asked = type == kFieldObjectType || type == kActiveObjectType || type == kSubformObjectType;
            if (asked && IsObjectEnterable(&context, o, true)) {
                expected = o;
                break;
            }
        }
        // What the plain walk left is saved, then both marks are set to 7, so that equality below
        // proves the search wrote them itself and did not just find the walk's leftovers.
        const int32_t attributes[2] = {form.entryObjectAttributes[0], form.entryObjectAttributes[1]};
        form.entryObjectAttributes[0] = form.entryObjectAttributes[1] = 7;
        EXPECT_EQ(FindFirstEnterableObject(&context, true), expected) << c.what;
        EXPECT_EQ(form.entryObjectAttributes[0], attributes[0]) << c.what;
        EXPECT_EQ(form.entryObjectAttributes[1], attributes[1]) << c.what;
    }
    form.queryMode = 0;
    form.modificationAllowed = 1;
}

TEST_F(ObjectEntry, TheStartObjectIsTheGotoTargetElseTheFirstEnterable) {
    Handle name = Field(kName), age = Field(kAge);
    EnterStartObject(&context);
    EXPECT_EQ(form.entryObject, name);
    EXPECT_TRUE(LeaveEntryObject(&context));
    // A field number here overrides the search for the first enterable object. It is used once:
    // the start resets it to 0, so it does not steer a later one.
    form.gotoField = kAge;
    EnterStartObject(&context);
    EXPECT_EQ(form.entryObject, age);
    EXPECT_EQ(form.gotoField, 0);
    EXPECT_TRUE(Count("HandleFormClick") >= 1) << "the synthetic click on the entered object";
}

} // namespace

namespace {

std::vector<int16_t> gAreaEvents;
int16_t gAreaAnswer = 0;
// Notes each event in the order it arrives. Only kAreaLeft is a question here, so only then is the
// reply written; for other events it stays as the caller had it.
void AreaAnswers(Handle, bool) {
    gAreaEvents.push_back(CurrentFormEvent.eventCode);
    if (CurrentFormEvent.eventCode == kAreaLeft) CurrentFormEvent.reply = gAreaAnswer;
}

TEST_F(ObjectEntry, AnEnteredAreaIsAskedWhenItIsLeftAndMayRefuse) {
    Handle area = Variable(kPluginAreaKind, "vArea");
    FormObjectDrawTestHook = &AreaAnswers;
    struct Case {
        bool forGood;
        int16_t answer;
        bool valid;
        std::vector<int16_t> events;
    };
    // Without forGood the area is asked and then entered again. Leaving for good is told in a
    // second event, which does not come when the area refuses: there the question is the only
    // event.
    const std::vector<Case> cases = {{false, 0, true, {kAreaLeft, kAreaEntered}},
                                     {true, 0, true, {kAreaLeft, kAreaLeftForGood}},
                                     {true, kAreaRefusesLeave, false, {kAreaLeft}}};
    for (const Case& c : cases) {
        // Focus is set again because a case may have ended without it, and before the list is
        // emptied, so that an event sent by setting it is not counted.
        SetObjectFocus(area, true);
        gAreaEvents.clear();
        gAreaAnswer = c.answer;
        EntryCheckContext check;
        check.object = area;
        check.form = &form;
        check.areaLeave = c.forGood;
        EXPECT_EQ(ValidateAndStoreEntry(&check), c.valid) << c.forGood << " " << c.answer;
        EXPECT_EQ(gAreaEvents, c.events) << c.forGood << " " << c.answer;
    }
    // An area not entered is left without a word.
    SetObjectFocus(area, false);
    gAreaEvents.clear();
    EntryCheckContext check;
    check.object = area;
    check.form = &form;
    EXPECT_TRUE(ValidateAndStoreEntry(&check));
    EXPECT_TRUE(gAreaEvents.empty());
    // The hook is a global that would outlast the test, so it is taken out here; the checks above
    // are EXPECTs and let the test reach this line when they fail.
    FormObjectDrawTestHook = nullptr;
}

} // namespace

namespace {

TEST_F(ObjectEntry, APlainFormWindowIsActivatableOnlyWithSomethingToEnterOrPress) {
    // A registry that already exists is only borrowed; one made here is also disposed of here,
    // after the window has been taken out of it.
    const bool madeRegistry = gWindowRegistry.entries == nullptr;
    if (madeRegistry) CreateWindowRegistry(8);
    RegisterWindow(window, 1, 2);
    Variable(kVariableKind, "vShown");
    // A shown variable offers nothing to enter or press. The answer is checked twice, as returned
    // and as kept for the window.
    EXPECT_FALSE(UpdateWindowActivatable(&context));
    EXPECT_FALSE(IsWindowActivatable(window));
    StoreLong("bGo", 0);
    Handle go = Variable(kButtonKind, "bGo");
    // With entry set to 0, the key equivalent is what makes the button count.
    FormObjectAs<ActiveObjectRecord>(go)->optionBytes[1] = 3; // a key equivalent
    FormObjectAs<ActiveObjectRecord>(go)->entry = 0;
    EXPECT_TRUE(UpdateWindowActivatable(&context));
    EXPECT_TRUE(IsWindowActivatable(window));
    UnregisterWindow(window);
    if (madeRegistry) DisposeWindowRegistry();
}

} // namespace
