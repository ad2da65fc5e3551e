// Keys, menu choices, idle and activation of a form in use, driven through
// the dispatcher with the real entry, click and keystroke steps; a method's
// run is seen through the steps the runtime notes (an object's method
// changes the keystroke as a method would).
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/tests/EntryFormFixture.h"
#include "engine/forms/runtime/tests/FormEntryFixture.h"

#include "engine/services/KeyboardSettings.h"
#include "engine/services/ToolBar.h"
#include "engine/db/Structure.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/util/Runtime.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each fixture test feeds events to the dispatcher through Key or Dispatch, or calls one runtime
// step directly, then reads back the form's fields, stored variables, entry text and the step
// names collected here. SetUp points the runtime's globals at the fixture's form and enters the
// first field; TearDown detaches them again. The step list grows until a test clears it, so it is
// cleared before the stretch a count or an absence is about. Tests that need an event queue run
// inside a test process, because that queue belongs to a process.
std::vector<std::string> gSteps;
// Holds bare addresses, compared but not followed; the activation test swaps in an observer of its
// own to fill it.
std::vector<const FormState*> gActivated;
// The keystroke an object's method leaves: a changed key, 0 to refuse it,
// 3 to move on (null: the method leaves the key alone).
int32_t (*gKeystrokeMethod)(int32_t) = nullptr;
// The observer receives its form as const, so a changed keystroke is written through this pointer
// instead. It is null between tests, and then nothing is written.
FormState* gKeyForm = nullptr;
// The step is recorded before the keystroke is touched, so a refused key is still counted. The
// write happens while the runtime is reporting "ObjectMethod", which lets the test's function
// answer in place of real method code. The match is on that exact name: a renamed step would
// silently leave keys unchanged.
void SeeStep(const char* step, const FormState*) {
    gSteps.push_back(step);
    if (gKeystrokeMethod && gKeyForm && std::string(step) == "ObjectMethod")
        gKeyForm->keystroke = gKeystrokeMethod(gKeyForm->keystroke);
}
bool Has(const std::string& step) { return std::find(gSteps.begin(), gSteps.end(), step) != gSteps.end(); }
int Count(const std::string& step) { return int(std::count(gSteps.begin(), gSteps.end(), step)); }
// The hook for companion resources: it answers any number with an empty list, handle 0 and count
// 0.
void NoCode(int16_t, Handle* list, int16_t* count) {
    *list = 0;
    *count = 0;
}

// Adds to the entry fixture a registered window, default keyboard settings, a step observer and an
// entered first field. Helpers dispatch straight to the form and return once it has been handled,
// so expectations can follow directly.
class FormKeys : public FormEntryTest {
protected:
    // Tabbing goes from the first to the second and wraps back, until a test adds more enterable
    // objects.
    Handle first = 0, second = 0;
    // The base fixture comes first because it supplies the window and form used here, and the
    // registry must exist before the window is registered in it.
    void SetUp() override {
        FormEntryTest::SetUp();
        CreateWindowRegistry(10);
        RegisterActiveFormWindow(window);
        SetCompanionResourceHook(&NoCode);
        first = Field(kName);
        second = Field(kAge);
        form.subformCount = 0;
        form.pendingPage = -1;
        form.contentRect = window->portRect;
        // A Rect is top, left, bottom, right, which is why the height stands before the width.
        form.formArea = Rect{0, 0, kHeight, kWidth};
        CurrentFormContext = &form;
        ResetKeyboardSettings();
        ResetFormEventState();
        ClearFormCallRequests();
        gKeystrokeMethod = nullptr;
        gKeyForm = &form;
        gFormRuntime.stepObserver = &SeeStep;
        EnterFormObject(&context, first);
        // Entering the field may itself report steps; they are dropped so a test starts from an
        // empty list.
        gSteps.clear();
    }
    // The observer goes first, so steps reported during the clean-up are not recorded. Pointers to
    // the form are cleared before the base fixture is torn down, which comes last.
    void TearDown() override {
        gFormRuntime.stepObserver = nullptr;
        gKeystrokeMethod = nullptr;
        gKeyForm = nullptr;
        ClearFormCallRequests();
        form.entryObject = 0;
        CurrentFormContext = nullptr;
        SetCompanionResourceHook(nullptr);
        ResetFormRuntimeState();
        DisposeWindowRegistry();
        ResetUpdateRegions();
        // Undoes the manual clock of the timer and tip tests, which would otherwise stand still
        // for whatever runs next.
        ClockUseReal();
        FormEntryTest::TearDown();
    }
    // A variable of its own place on the page, entered by tabbing.
    Handle PlacedVariable(uint8_t kind, const char* name, Rect rect) {
        Handle h = Variable(kind, name);
        FormObjectOf(h)->rect = rect;
        return h;
    }
    // The message carries just the character in its low byte, with no key code above it.
    void Key(uint8_t character, uint16_t modifiers = 0, int16_t kind = kFormKeyDown) {
        ToolboxEvent event{};
        event.kind = kind;
        event.message = character;
        event.modifiers = modifiers;
        DispatchFormEvent(&form, &event);
    }
    // What the message means depends on the code: menu number and item for a menu choice, a line
    // count for a scroll request, a window reference for an activation.
    void Dispatch(int16_t code, uint32_t message = 0, uint16_t modifiers = 0) {
        ToolboxEvent event{};
        event.kind = code;
        event.message = message;
        event.modifiers = modifiers;
        DispatchFormEvent(&form, &event);
    }
    // The entry object's method sees every keystroke (event 17).
    void GiveKeystrokeMethod(int32_t (*method)(int32_t)) {
        // The entry object is treated as a field record, so a field must be entered when this is
        // called. Both the method number and the event mask are set; the answer itself comes from
        // the given function, through SeeStep.
        FormObjectAs<FieldObjectRecord>(form.entryObject)->methodNumber = 5;
        SetMask(form.entryObject, {kMethodKeystroke});
        gKeystrokeMethod = method;
    }
    // The running process's window stack: one level a window, each with
    // the form it shows.
    static void StackWindows(std::initializer_list<std::pair<WindowPtr, FormState*>> levels) {
        // Acts on the current process. A stack set earlier is disposed first, so a test may call
        // this several times without leaking a handle.
        ProcessRecord* process = CurrentProcessRecord();
        if (process->windowLevels) TbxDisposeHandle(process->windowLevels);
        process->windowLevels = TbxNewHandleClear(int32_t(levels.size() * sizeof(WindowLevelEntry)));
        process->windowLevelCount = int16_t(levels.size());
        int i = 0;
        for (const auto& [w, f] : levels) {
            // The handle is dereferenced afresh for every level rather than keeping a pointer into
            // its block.
            WindowLevelEntry& entry = TbxDerefAs<WindowLevelEntry>(process->windowLevels)[i++];
            entry.window = w;
            entry.formState = f;
        }
    }
    // The levels point at forms local to a test, so this must run before those go out of scope.
    // Handle and count are zeroed together to keep them in agreement.
    static void UnstackWindows() {
        ProcessRecord* process = CurrentProcessRecord();
        if (process->windowLevels) TbxDisposeHandle(process->windowLevels);
        process->windowLevels = 0;
        process->windowLevelCount = 0;
    }
};

// Command, option and control must match a key's mask exactly, while shift counts only when the
// mask names it. So character 3 with shift still accepts, but 'S' with command alone does not once
// the mask asks for command and shift.
TEST(KeyboardSettingsBlock, KeysMatchTheirModifierMasks) {
    ResetKeyboardSettings();
    struct Case {
        uint8_t character;
        uint16_t modifiers;
        bool accept, cancel, line;
    } cases[] = {
        {3, 0, true, false, false},
        {3, kShiftKey, true, false, false}, // shift is not compared unless the mask names it
        {3, kCommandKey, false, false, false},
        {3, kOptionKey, false, false, false},
        {3, kControlKey, false, false, false},
        {27, 0, false, true, false},
        {27, kCommandKey, false, false, false},
        {13, 0, false, false, false},
        {13, kCommandKey, false, false, true},
        {13, kCommandKey | kOptionKey, false, false, false},
    };
    // Every row is put to all three tests, so a key that matched two meanings at once would show
    // up.
    for (const Case& c : cases) {
        EXPECT_EQ(IsAcceptKey(c.character, c.modifiers), c.accept) << int(c.character) << " " << c.modifiers;
        EXPECT_EQ(IsCancelKey(c.character, c.modifiers), c.cancel) << int(c.character) << " " << c.modifiers;
        EXPECT_EQ(IsLineKey(c.character, c.modifiers), c.line) << int(c.character) << " " << c.modifiers;
    }
    KeyboardSettings stored{};
    stored.acceptKey = 'S';
    stored.acceptModifiers = kCommandKey | kShiftKey;
    // The table begins at character 128, so 0x8A (138) uses entry 10. Entry 11, for 0x8B, stays 0,
    // and a 0 leaves the character as typed.
    stored.translation[0x8A - 128] = 'a';
    EXPECT_FALSE(LoadKeyboardSettings(reinterpret_cast<const uint8_t*>(&stored), 91)) << "a short block is refused";
    ASSERT_TRUE(LoadKeyboardSettings(reinterpret_cast<const uint8_t*>(&stored), sizeof stored));
    EXPECT_TRUE(IsAcceptKey('S', kCommandKey | kShiftKey));
    EXPECT_FALSE(IsAcceptKey('S', kCommandKey)) << "a shift the mask names must be there";
    EXPECT_EQ(TranslateTypedCharacter(0x8A), 'a');
    EXPECT_EQ(TranslateTypedCharacter(0x8B), 0x8B);
    // The settings are shared by the whole program; without this, command-shift-S would remain the
    // accept key for later tests.
    ResetKeyboardSettings();
}

// Both keys set endOfEntry and endedByKey. They are told apart by closingAction, 2 for accept and
// 1 for cancel, and by the cancelled flag.
TEST_F(FormKeys, AcceptAndCancelKeysEndTheForm) {
    Key(3, kCommandKey);
    EXPECT_EQ(form.endOfEntry, 0) << "the accept key with a modifier outside its mask does nothing";
    Key(3);
    EXPECT_EQ(form.endOfEntry, 1);
    EXPECT_EQ(form.closingAction, 2);
    EXPECT_EQ(form.cancelled, 0);
    EXPECT_EQ(form.endedByKey, 1);

    // The flags stay set after the accepted key, so they are cleared by hand; otherwise the
    // refusals below would still read 1.
    form.endOfEntry = 0;
    form.endedByKey = 0;
    Handle area = EnterRefusingArea(&form);
    Key(3);
    EXPECT_EQ(form.endOfEntry, 0) << "a refused entry keeps the form open";
    DropRefusingArea(&form, area);
    // Name is mandatory and empty.
    SetFlags(kName, kEnterable | kModifiable | kMandatory);
    Key(3);
    EXPECT_EQ(form.endOfEntry, 0) << "a missing mandatory value keeps the form open";
    EXPECT_TRUE(Has("CheckMandatoryFields"));
    // With the mandatory flag off again, the cancel key is tried on a form that has nothing left
    // to refuse.
    SetFlags(kName, kEnterable | kModifiable);

    Key(27);
    EXPECT_EQ(form.endOfEntry, 1);
    EXPECT_EQ(form.closingAction, 1);
    EXPECT_EQ(form.cancelled, 1);
    EXPECT_EQ(form.endedByKey, 1);
}

// A button's key equivalent clicks it (its method runs) instead of typing
// the character; other keys are typed.
TEST_F(FormKeys, AButtonsKeyEquivalentClicksIt) {
    StoreLong("bGo", 0);
    Handle go = Variable(kButtonKind, "bGo");
    // For a button, this option byte holds the key equivalent.
    FormObjectAs<ActiveObjectRecord>(go)->optionBytes[1] = 'g';
    FormObjectAs<ActiveObjectRecord>(go)->methodNumber = 6;
    SetMask(go, {kMethodClick});
    // Gathers the page's equivalents for the dispatcher, so it has to come after the button has
    // been given its key.
    CollectKeyEquivalents(&context);
    Type("");
    Key('g');
    EXPECT_TRUE(Has("ObjectMethod")) << "the button's method ran";
    EXPECT_EQ(EntryText(), "<none>") << "the click left the entry: nothing was typed";
    // The click took the form out of text entry, so a field is entered again to receive the next
    // key. Clearing the steps keeps the click's "ObjectMethod" out of the check that follows.
    EnterFormObject(&context, first);
    gSteps.clear();
    Key('h');
    EXPECT_FALSE(Has("ObjectMethod"));
    EXPECT_EQ(EntryText(), "h") << "another key is typed";
}

// With no text being entered, the arrow keys step the graduated indicator
// clicked last by its format's step, within its minimum and maximum.
TEST_F(FormKeys, ArrowKeysStepTheClickedIndicator) {
    StoreLong("vGauge", 50);
    Handle gauge = Variable(kThermometerKind, "vGauge");
    // A Pascal string: the octal escape ends after three digits, so the length is 7 and the text
    // "0;100;5", meaning minimum 0, maximum 100 and step 5.
    static const uint8_t kFormat[] = "\0070;100;5";
    // The record is grown to fit the format before the copy, and its address is taken afterwards
    // because resizing may move the block. The copy leaves out the terminating null of the C
    // literal, 8 bytes in all.
    TbxSetHandleSize(gauge, ActiveRecordSize(kFormat[0]));
    std::memcpy(FormObjectAs<ActiveObjectRecord>(gauge)->title, kFormat, sizeof kFormat - 1);
    // While text is being entered the arrows belong to the text, so the entry must be left first.
    ASSERT_TRUE(LeaveEntryObject(&context));
    ASSERT_EQ(form.entryText, Handle(0));
    form.lastClickObject = gauge;
    struct Step {
        uint8_t key;
        int32_t value;
    } steps[] = {{30, 55}, {29, 60}, {31, 55}, {28, 50}};
    // Characters 30 and 29 (up, right) add a step, 31 and 28 (down, left) take one away: 50, 55,
    // 60, 55, 50.
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(Long("vGauge"), s.value) << int(s.key);
    }
    // From 50, ten presses reach 100; the other twenty must leave it there.
    for (int i = 0; i < 30; ++i) Key(30);
    EXPECT_EQ(Long("vGauge"), 100) << "never past the maximum";
}

TEST_F(FormKeys, TabAndReturnMoveUnlessTheEntryTakesSeveralLines) {
    Key(9);
    EXPECT_EQ(form.entryObject, second);
    Key(9, kShiftKey);
    EXPECT_EQ(form.entryObject, first);
    Key(9);
    Key(9);
    EXPECT_EQ(form.entryObject, first) << "the move wraps at the end of the page";
    Key(13);
    EXPECT_EQ(form.entryObject, second) << "return moves out of an alpha field";

    // A text field, and a variable two lines high, keep return in their text.
    Handle notes = Field(kNotes);
    // The rectangle runs from 200 to 240, tall enough for two lines, and that height is what lets
    // this variable keep a return.
    Handle memo = PlacedVariable(kEnterableVariableKind, "vMemo", Rect{200, 10, 240, 200});
    // The notes field and the variable follow the second field in tab order, so one tab per round
    // reaches each in turn. The tab also leaves the notes field, although its text now holds a
    // return.
    for (Handle stays : {notes, memo}) {
        Key(9);
        ASSERT_EQ(form.entryObject, stays);
        Key(13);
        EXPECT_EQ(form.entryObject, stays);
        EXPECT_EQ(EntryText(), "\r");
    }
}

int32_t gRefused = 'x';
// Covers each kind of answer: 'x' gives 0, '!' gives 3, and a lower-case letter becomes a capital,
// 'b' (98) turning into 'B' (66). Other keys come back unchanged.
int32_t ChangingMethod(int32_t key) {
    if (key == gRefused) return 0;
    if (key == '!') return 3;
    return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

TEST_F(FormKeys, KeystrokeMethodChangesRefusesOrMovesOn) {
    GiveKeystrokeMethod(&ChangingMethod);
    for (uint8_t c : std::string("axb")) Key(c);
    EXPECT_EQ(EntryText(), "AB") << "a changed key is typed, a refused one is not";
    EXPECT_EQ(Count("ObjectMethod"), 3) << "the method sees every key";
    // As a method's answer 3 means move on, although as a typed character it is the accept key.
    Key('!');
    EXPECT_EQ(form.entryObject, second) << "3 moves on to the next object";
}

TEST_F(FormKeys, QueuedCharactersAreTypedInOnePass) {
    GiveKeystrokeMethod(&ChangingMethod);
    RunInTestProcess(1, [&] {
        ProcessEntry* entry = ProcessEntryAt(CurrentProcessNumber);
        for (uint8_t c : std::string("mith\tz")) {
            ToolboxEvent queued{};
            // Waiting events carry the toolbox's own key-down code, while Key dispatches the
            // form's code.
            queued.kind = kKeyDown;
            queued.message = c;
            EnqueueProcessEvent(&entry->eventQueue, &entry->queuedEvents, &queued);
        }
        gSteps.clear();
        Key('s');
        EXPECT_EQ(EntryText(), "SMITH");
        // The five are the dispatched 's' and the queued "mith". The tab ends the pass before the
        // method sees it.
        EXPECT_EQ(Count("ObjectMethod"), 5) << "each queued character goes through the method";
        std::string left;
        ToolboxEvent waiting{};
        while (TakeQueuedEvent(int16_t(1 << kKeyDown), &waiting)) left += char(waiting.message & 0xFF);
        EXPECT_EQ(left, "\tz") << "the tab and what follows it wait for their own event";
        FlushProcessEvents();
    });
}

TEST_F(FormKeys, QueuedCharactersPassTheEntryFilter) {
    // The filter made on entering the field is released before its handle is replaced. The new one
    // is a Pascal string of length 2 that lets digits through.
    if (form.entryFormat) TbxDisposeHandle(form.entryFormat);
    form.entryFormat = ParseEntryFilterText(reinterpret_cast<const uint8_t*>("\2&9"), nullptr);
    RunInTestProcess(1, [&] {
        ProcessEntry* entry = ProcessEntryAt(CurrentProcessNumber);
        // As many as the process's queue holds.
        std::string typed = "1a2b3";
        for (int i = 0; i < 40; ++i) typed += char('0' + i % 10);
        for (uint8_t c : typed) {
            ToolboxEvent queued{};
            queued.kind = kKeyDown;
            queued.message = c;
            EnqueueProcessEvent(&entry->eventQueue, &entry->queuedEvents, &queued);
        }
        Key('0');
        EXPECT_EQ(EntryText().substr(0, 4), "0123") << "the filter drops the letters";
        // Five characters and forty digits are queued, 45 in all. The dispatched '0' adds one and
        // the filter drops 'a' and 'b', which leaves 44.
        EXPECT_EQ(EntryText().size(), 44u) << "every queued character in one pass";
        FlushProcessEvents();
    });
    TbxDisposeHandle(form.entryFormat);
    // Zeroed along with the disposal so the form does not keep a handle to a released filter.
    form.entryFormat = 0;
}

// A group is formed by the first letter of the variable names: aOne and aTwo belong together,
// while bOne lies between them on the page and stands alone.
TEST_F(FormKeys, RadioArrowKeysClickTheNextButtonOfTheGroup) {
    Handle radio = PlacedVariable(kRadioButtonKind, "aOne", Rect{200, 20, 216, 120});
    Handle other = PlacedVariable(kRadioButtonKind, "bOne", Rect{220, 20, 236, 120});
    Handle next = PlacedVariable(kRadioButtonKind, "aTwo", Rect{240, 20, 256, 120});
    // The expression is 1 for aOne alone: bOne fails on its first letter and aTwo on its second.
    // So the 'a' group starts with its first button on.
    for (const char* name : {"aOne", "bOne", "aTwo"}) StoreLong(name, name[1] == 'O' && name[0] == 'a');
    // The entry text is dropped and the radio button made the entry object by hand, so the arrow
    // goes to the button and not to a text being edited.
    DisposeEntryText(&form);
    form.entryObject = radio;
    Key(31);
    EXPECT_EQ(form.entryObject, next);
    EXPECT_EQ(Long("aTwo"), 1) << "the next button of the group, past the other group's";
    EXPECT_EQ(Long("aOne"), 0);
    EXPECT_EQ(Long("bOne"), 0);
    gSteps.clear();
    form.entryObject = other;
    Key(31);
    EXPECT_EQ(form.entryObject, other) << "no other button of the group: nothing moves";
    EXPECT_EQ(Long("bOne"), 0);
    form.entryObject = 0;
}

// A scroll request to a form whose entry object is a hierarchical list
// scrolls the list its variable names; without a live list it is a click in
// scrolling mode.
TEST_F(FormKeys, AScrollRequestScrollsTheEnteredListItsVariableNames) {
    HierList list{};
    InitHierList(&list, 0, 255);
    list.objectRect = Rect{40, 220, 120, 380};
    for (int i = 1; i <= 20; ++i) {
        const std::string text = "Line " + std::to_string(i);
        uint8_t p[16] = {uint8_t(text.size())};
        std::memcpy(p + 1, text.data(), text.size());
        AppendHierListItem(&list, p, 0, 0, 0, nullptr, 1, 0, 0, &list.firstItem, &list.lastItem);
    }
    DrawHierListInWindow(&list, 0, 0, nullptr, 0, nullptr);
    // The list has to be longer than its area, or no request could move its top line.
    ASSERT_GT(list.lineCount, list.visibleLineCount);
    Handle object = PlacedVariable(kHierarchicalListKind, "hScrolled", list.objectRect);
    // The variable holds the list's reference, which is how the dispatcher gets from the entered
    // object to the list.
    StoreLong("hScrolled", HierListRef(&list));
    DisposeEntryText(&form);
    form.entryObject = object;
    struct Case {
        int16_t lines;
        int16_t top;
    } cases[] = {{-3, 3}, {2, 1}, {5, 1}, {0, 1}};
    for (const Case& c : cases) {
        gSteps.clear();
        // The count travels as 16 bits and is read back signed: -3 is sent as 65533. Negative
        // counts move towards the end, so -3 puts the top at 3 and 2 brings it back to 1. A count
        // of 5 would pass the start and leaves 1, as does 0.
        Dispatch(kFormScrollRequest, uint16_t(c.lines));
        EXPECT_EQ(list.topLineOffset, c.top) << c.lines;
        EXPECT_FALSE(Has("HandleFormMouseDown")) << c.lines;
    }
    EXPECT_EQ(list.attachedObject, uint32_t(object));
    // The variable still holds the reference after the list is gone, so the dispatcher has to
    // notice that it no longer names a live list.
    DisposeHierList(&list);
    gSteps.clear();
    Dispatch(kFormScrollRequest, uint16_t(-1));
    EXPECT_TRUE(Has("HandleFormMouseDown")) << "no live list: a click in scrolling mode";
    form.entryObject = 0;
}

// A go-to request by field finds the field's object whether the object or
// the request names the form's table or leaves it to the form.
TEST_F(FormKeys, AGotoByFieldFindsItsObjectWhicheverSideNamesTheFormsTable) {
    // A table of 0, on the object or in the request, means the form's own table, which is 1 here.
    // Only the request for table 2 names a different one and finds nothing.
    struct Case {
        uint8_t objectTable;
        int16_t gotoTable;
        bool found;
    } cases[] = {{0, 1, true}, {1, 1, true}, {1, 0, true}, {0, 0, true}, {0, 2, false}};
    for (const Case& c : cases) {
        FormObjectAs<FieldObjectRecord>(second)->table = c.objectTable;
        ASSERT_EQ(form.entryObject, first);
        form.gotoField = kAge;
        form.gotoTable = c.gotoTable;
        // Event 20 carries out the go-to stored in the form and then clears gotoField, whether or
        // not an object was found.
        Dispatch(20);
        // Without a matching object the entry is only left.
        EXPECT_EQ(form.entryObject, c.found ? second : Handle(0)) << int(c.objectTable) << " " << c.gotoTable;
        EXPECT_EQ(form.gotoField, 0);
        // A found object must be left before the first field is entered for the next case; after a
        // miss there is no entry to leave.
        if (form.entryObject) {
            ASSERT_TRUE(LeaveEntryObject(&context));
        }
        EnterFormObject(&context, first);
    }
    FormObjectAs<FieldObjectRecord>(second)->table = 0;
}

TEST_F(FormKeys, MenuFourHundredFortyFourIsOnlyKept) {
    // A menu choice packs the menu number in the high word and the item in the low word, here
    // 29097987.
    const int32_t choice = (444 << 16) | 3;
    Dispatch(kFormMenuChoice, uint32_t(choice));
    EXPECT_TRUE(Has("HandleFormMenuChoice"));
    EXPECT_FALSE(Has("LeaveEntryObjectForClick"));
    EXPECT_FALSE(Has("DoFormEditCommand"));
    EXPECT_EQ(form.menuChoice444, choice);
    gSteps.clear();
    Dispatch(kFormMenuChoice, uint32_t((262 << 16) | 4));
    EXPECT_TRUE(Has("DoFormEditCommand")) << "the edit menu goes to the form's edit commands";
    gSteps.clear();
    Dispatch(kFormMenuChoice, uint32_t((300 << 16) | 1));
    EXPECT_TRUE(Has("LeaveEntryObjectForClick")) << "an application menu accepts the entry first";
}

// The events an engine area procedure was sent: the code and the message.
std::vector<std::pair<int16_t, int32_t>> gAreaCalls;
// The parameters do not include the event's message, so it is taken from the global current event
// while the call is running.
void RecordAreaCall(const uint8_t*, int32_t*, const uint8_t*, const Rect*, int16_t code) {
    gAreaCalls.emplace_back(code, int32_t(CurrentFormEvent.firstValue));
}

TEST_F(FormKeys, AnAreaBeingEnteredIsSentTheChoiceOfItsOwnMenu) {
    // The user points at the area's menu in the menu bar and at its second
    // item.
    struct User : win32::DialogResponder {
        // Tying the responder to the object's lifetime removes it even when an ASSERT ends the
        // test early.
        User() { win32::SetDialogResponder(this); }
        ~User() override { win32::SetDialogResponder(nullptr); }
        void RunFileDialog(win32::FileDialogSession*) override {}
        bool ChooseFolder(const std::string&, std::string*) override { return false; }
        bool ChooseColor(win32::COLORREF*) override { return false; }
        // Asked twice: for the menu bar it answers 1, the sole menu in it, and for the menu itself
        // 2, the item "Out".
        int32_t ChooseListItem(int32_t dialog, const std::vector<std::string>&, int32_t) override {
            return dialog == kMenuBarChoiceDialog ? 1 : 2;
        }
    } user;
    Handle area = Variable(kPluginAreaKind, "vArea");
    std::memcpy(FormObjectAs<ActiveObjectRecord>(area)->title, "\005vArea", 6);
    SetEngineAreaProcedure(kEngineAreaProcedureCount, &RecordAreaCall);
    ProcessRecord* process = CurrentProcessRecord();
    process->engineContext = 1;
    // The area finds its procedure through the variable named after it with a '#', whose value is
    // the slot filled above.
    StoreLong("vArea#", kEngineAreaProcedureCount);
    ASSERT_TRUE(LeaveEntryObject(&context));
    form.entryObject = area;
    gAreaCalls.clear();

    constexpr int16_t kAreaMenu = 8193;
    Handle menu = TbxNewMenu(kAreaMenu, reinterpret_cast<const uint8_t*>("\004Zoom"));
    TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>("\002In"));
    TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>("\003Out"));
    // Emptying the bar first makes the new menu its first, which the answer 1 relies on.
    TbxClearMenuBar();
    TbxInsertMenu(menu, 0);

    ToolboxEvent click{};
    click.kind = kFormMouseDown;
    click.where = {5, 20};
    DispatchFormEvent(&form, &click);
    const int32_t choice = int32_t(kAreaMenu) << 16 | 2;
    // Searched for rather than compared with the whole list, because the area may be sent other
    // events around the click.
    EXPECT_NE(std::find(gAreaCalls.begin(), gAreaCalls.end(), std::pair<int16_t, int32_t>{42, choice}),
              gAreaCalls.end())
        << "the area is sent the menu event with its menu and item, not only redrawn";
    EXPECT_EQ(process->chosenMenuItem, choice);

    form.entryObject = 0;
    process->engineContext = 0;
    SetEngineAreaProcedure(kEngineAreaProcedureCount, nullptr);
    // The bar is emptied before the menu is disposed, so it does not hold on to a released menu.
    TbxClearMenuBar();
    TbxDisposeMenu(menu);
}

// An interval of -1 fires on each idle and 0 switches the timer off. With 5, counted from tick
// 1000, tick 1005 does not fire but 1006 does, and the count then restarts from 1006.
TEST_F(FormKeys, TimerFiresEveryIdleOrAfterMoreThanItsInterval) {
    ClockUseManual(1000);
    form.timerInterval = -1;
    for (int i = 0; i < 3; ++i) Dispatch(kFormIdle);
    EXPECT_EQ(Count("FormTimer"), 3);

    gSteps.clear();
    form.timerInterval = 5;
    form.timerLastTick = TbxTickCount();
    ClockAdvanceTicks(5);
    Dispatch(kFormIdle);
    EXPECT_EQ(Count("FormTimer"), 0) << "exactly the interval is not enough";
    ClockAdvanceTicks(1);
    Dispatch(kFormIdle);
    EXPECT_EQ(Count("FormTimer"), 1) << "one tick more fires";
    Dispatch(kFormIdle);
    EXPECT_EQ(Count("FormTimer"), 1) << "and the count starts again";
    form.timerInterval = 0;
    ClockAdvanceTicks(100);
    Dispatch(kFormIdle);
    EXPECT_EQ(Count("FormTimer"), 1) << "no timer";
}

// The front form is the process's modal form or, in the second half, the form of the top window. A
// request that is not served stays pending, which is why the same one is answered as soon as the
// front form changes.
TEST_F(FormKeys, OnlyTheFrontFormServesRequests) {
    RunInTestProcess(1, [&] {
        int16_t me = CurrentProcessNumber;
        FormState behind{};
        SetProcessModalForm(me, &behind);
        RequestFormCall(me);
        Dispatch(kFormIdle);
        EXPECT_FALSE(Has("RunFormMethodEvent10")) << "a form behind the modal form does not serve";
        SetProcessModalForm(me, &form);
        gSteps.clear();
        Dispatch(kFormIdle);
        EXPECT_TRUE(Has("RunFormMethodEvent10"));
        EXPECT_FALSE(IsFormCallRequested(me)) << "the request is served once";
        gSteps.clear();
        // A request to -1 asks every process for a redraw rather than one process for a call.
        RequestFormCall(-1);
        Dispatch(kFormIdle);
        EXPECT_TRUE(Has("RefreshFormNow"));
        EXPECT_FALSE(IsFormRedrawRequested(me));
        // The modal form is taken away so that the window stack alone decides which form is in
        // front.
        SetProcessModalForm(me, nullptr);

        // With a window stack, the form of its top window is the front form.
        StackWindows({{window, &behind}});
        RequestFormCall(me);
        gSteps.clear();
        Dispatch(kFormIdle);
        EXPECT_FALSE(Has("RunFormMethodEvent10")) << "another form owns the top window";
        StackWindows({{window, &form}});
        Dispatch(kFormIdle);
        EXPECT_TRUE(Has("RunFormMethodEvent10"));
        UnstackWindows();
    });
    // One bit per process, 0 to 31, so 31 is the last that can be marked.
    RequestFormCall(-1);
    EXPECT_TRUE(IsFormRedrawRequested(31));
    EXPECT_FALSE(IsFormRedrawRequested(32)) << "process 32 and above have no bit in the set";
    EXPECT_FALSE(IsFormRedrawRequested(40));
}

TEST_F(FormKeys, ActivateForAnotherFormReachesItOnlyWhileItRuns) {
    Rect bounds{60, 60, 200, 300};
    WindowPtr otherWindow =
        TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1g"), true, 0, InFrontOfAll(), true, 0);
    // A plain copy, so its handles are those of the fixture's form; just the window and the
    // running flag are made its own.
    FormState other = form;
    other.window = otherWindow;
    other.formActive = 0;
    gFormRuntime.stepObserver = [](const char* step, const FormState* f) {
        if (std::string(step) == "ActivateFormForEvent") gActivated.push_back(f);
    };
    RunInTestProcess(1, [&] {
        StackWindows({{window, &form}, {otherWindow, &other}});
        gActivated.clear();
        // The message names the window and the 1 in the modifiers marks an activation. The event
        // is dispatched to the fixture's form, which has to look up the other form in the window
        // stack.
        Dispatch(kFormActivate, TbxWindowReference(otherWindow), 1);
        EXPECT_EQ(std::count(gActivated.begin(), gActivated.end(), &other), 0) << "its event loop does not run";
        other.formActive = 1;
        gActivated.clear();
        Dispatch(kFormActivate, TbxWindowReference(otherWindow), 1);
        EXPECT_EQ(std::count(gActivated.begin(), gActivated.end(), &other), 1);
        UnstackWindows();
    });
    // The copy's text handles belong to the fixture's form, so they are dropped here and left for
    // that form to release.
    other.entryText = 0;
    other.savedText = 0;
    TbxDisposeWindow(otherWindow);
}

// Serving the step clears the object waiting for it, so a second idle finds nothing to do. Hot
// links are notified only when the summary of modified fields is not 0.
TEST_F(FormKeys, TheValueChangedStepRunsOnceAndNotifiesHotLinksOfMarkedFields) {
    for (uint32_t summary : {0u, 0xFFFFFFFFu}) {
        gFormRuntime.modifiedSummary = summary;
        form.valueChangedObject = second;
        form.valueChangePending = 1;
        gSteps.clear();
        Dispatch(kFormIdle);
        EXPECT_EQ(Count("RunValueChangedStep"), 1);
        EXPECT_EQ(form.valueChangedObject, Handle(0));
        EXPECT_EQ(Has("NotifyHotLinksOfModifiedFields"), summary != 0) << summary;
        gSteps.clear();
        Dispatch(kFormIdle);
        EXPECT_EQ(Count("RunValueChangedStep"), 0) << "served once";
    }
}

TEST_F(FormKeys, RedisplayOnlyUpdatesTheButtonsWhileASubformLineIsEdited) {
    // RedisplayChangedForm is called without the dispatcher, so the fixture's own event is given
    // its kind by hand.
    event.kind = kFormIdle;
    form.editedSubformEntry = 1;
    RedisplayChangedForm(&context);
    EXPECT_FALSE(Has("RunObjectListMethods")) << "only the buttons while a line is edited";
    form.editedSubformEntry = 0;
    gSteps.clear();
    RedisplayChangedForm(&context);
    EXPECT_TRUE(Has("RunObjectListMethods"));
}

TEST_F(FormKeys, TipsGoToTheBalloonWhenInputIsQueued) {
    ClockUseManual(5000);
    ResetToolBarState();
    // The field's tip is item 4 of the engine's list of test tips.
    auto* field = FormObjectAs<FieldObjectRecord>(first);
    field->helpTipList = 120;
    field->helpTipIndex = 4;
    EventQueueReset();
    EventQueueSetMouse(Point{85, 90}); // over the first field
    // The first idle notes the object under the mouse. The second, 600 ticks later (ten seconds at
    // 60 a second), finds the mouse still there and shows the tip. Resetting mouseOverObject makes
    // each call start the wait again.
    auto rest = [&] {
        form.mouseOverObject = 0;
        Dispatch(kFormIdle);
        ClockAdvanceTicks(600);
        Dispatch(kFormIdle);
    };
    rest();
    ASSERT_NE(ToolTipText(), nullptr);
    // The tip is a Pascal string, so its length comes from byte 0 and its text starts at byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ToolTipText() + 1), ToolTipText()[0]), "Surname.");
    EXPECT_EQ(form.mouseOverObject, first);
    HideToolTip();

    // With input waiting the system's tip shows the same text.
    ToolboxEvent key{};
    key.kind = kKeyDown;
    key.message = 'a';
    // The key stays in the queue because Dispatch hands its events straight to the form without
    // taking any from there.
    EventQueuePost(key);
    // Cleared just before the second round, so the balloon found in the log must come from it.
    TbxClearPresentationLog();
    rest();
    const auto& log = TbxPresentationLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "TipBalloon Surname."), log.end());
    field->helpTipList = field->helpTipIndex = 0;
    HideToolTip();
    // Removes the posted key, which no event loop has taken, so it does not reach a later test.
    EventQueueReset();
    ResetToolBarState();
}

} // namespace
