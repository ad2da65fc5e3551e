// Keys, menu choices, idle and activation of a form in use, driven through
// the dispatcher; the handlers other work still owns are recording
// stand-ins whose steps the tests read.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/Placeholders.h"
#include "engine/forms/runtime/tests/EntryFormFixture.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"

#include "engine/app/KeyboardSettings.h"
#include "engine/forms/model/Forms.h"
#include "engine/util/Runtime.h"
#include "engine/lang/ProcessEntry.h"
#include "engine/lang/ProcessEvents.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/ProcessWindows.h"
#include "engine/lang/Processes.h"
#include "engine/app/Placeholders.h"
#include "engine/app/ToolBar.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gSteps;
void SeeStep(const char* step, const FormState*) { gSteps.push_back(step); }
bool Has(const std::string& step) { return std::find(gSteps.begin(), gSteps.end(), step) != gSteps.end(); }
std::vector<const FormState*> gActivated;
int Count(const std::string& step) { return int(std::count(gSteps.begin(), gSteps.end(), step)); }

class FormKeys : public FormRuntimeTest {
protected:
    FormState form{};
    WindowPtr window = nullptr;
    Handle pages = 0;
    Handle first = 0, second = 0;
    void SetUp() override {
        FormRuntimeTest::SetUp();
        Rect bounds{40, 40, 240, 340};
        window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1f"), true, 0, InFrontOfAll(),
                              true, 0);
        CreateWindowRegistry(10);
        RegisterActiveFormWindow(window);
        pages = NewFormRecord();
        SetFormLastPage(pages, 1);
        first = Field(1, Rect{10, 10, 30, 150});
        second = Field(3, Rect{40, 10, 60, 150});
        FormObjectOf(first)->next = second;
        InitEntryForm(&form, window, pages, first);
        form.tableDefinition = GetTableDefinition(1);
        gFormHandlerAnswers = FormHandlerAnswers{};
        ResetKeyboardSettings();
        ResetFormEventState();
        ClearFormCallRequests();
        gSteps.clear();
        gFormRuntime.stepObserver = &SeeStep;
    }
    void TearDown() override {
        gFormRuntime.stepObserver = nullptr;
        gFormHandlerAnswers = FormHandlerAnswers{};
        ClearFormCallRequests();
        SetFormOfWindow(window, nullptr);
        if (form.entryText) TbxTEDispose(form.entryText);
        ResetFormRuntimeState();
        DisposeFormObject(first); // and the chain after it
        DisposeFormObject(pages);
        DisposeWindowRegistry();
        ResetUpdateRegions();
        TbxDisposeWindow(window);
        ClockUseReal();
        FormRuntimeTest::TearDown();
    }
    static Handle Field(int16_t field, Rect rect) {
        Handle object = NewFieldObjectRecord();
        FormObjectOf(object)->rect = rect;
        FormObjectAs<FieldObjectRecord>(object)->field = field;
        return object;
    }
    void GiveEntryText() {
        TbxSetPort(window);
        Rect r{10, 10, 30, 150};
        form.entryText = TbxTENew(&r, &r);
    }
    std::string EntryText() {
        if (!form.entryText) return {};
        const TERec* te = TbxDerefAs<TERec>(form.entryText);
        return std::string(reinterpret_cast<const char*>(TbxDeref(te->hText)), size_t(te->teLength));
    }
    void Key(uint8_t character, uint16_t modifiers = 0, int16_t kind = kFormKeyDown) {
        ToolboxEvent event{};
        event.kind = kind;
        event.message = character;
        event.modifiers = modifiers;
        DispatchFormEvent(&form, &event);
    }
    void Dispatch(int16_t code, uint32_t message = 0, uint16_t modifiers = 0) {
        ToolboxEvent event{};
        event.kind = code;
        event.message = message;
        event.modifiers = modifiers;
        DispatchFormEvent(&form, &event);
    }
};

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
    for (const Case& c : cases) {
        EXPECT_EQ(IsAcceptKey(c.character, c.modifiers), c.accept) << int(c.character) << " " << c.modifiers;
        EXPECT_EQ(IsCancelKey(c.character, c.modifiers), c.cancel) << int(c.character) << " " << c.modifiers;
        EXPECT_EQ(IsLineKey(c.character, c.modifiers), c.line) << int(c.character) << " " << c.modifiers;
    }
    KeyboardSettings stored{};
    stored.acceptKey = 'S';
    stored.acceptModifiers = kCommandKey | kShiftKey;
    stored.translation[0x8A - 128] = 'a';
    EXPECT_FALSE(LoadKeyboardSettings(reinterpret_cast<const uint8_t*>(&stored), 91)) << "a short block is refused";
    ASSERT_TRUE(LoadKeyboardSettings(reinterpret_cast<const uint8_t*>(&stored), sizeof stored));
    EXPECT_TRUE(IsAcceptKey('S', kCommandKey | kShiftKey));
    EXPECT_FALSE(IsAcceptKey('S', kCommandKey)) << "a shift the mask names must be there";
    EXPECT_EQ(TranslateTypedCharacter(0x8A), 'a');
    EXPECT_EQ(TranslateTypedCharacter(0x8B), 0x8B);
    ResetKeyboardSettings();
}

TEST_F(FormKeys, AcceptAndCancelKeysEndTheForm) {
    Key(3, kCommandKey);
    EXPECT_EQ(form.endOfEntry, 0) << "the accept key with a modifier outside its mask does nothing";
    Key(3);
    EXPECT_EQ(form.endOfEntry, 1);
    EXPECT_EQ(form.closingAction, 2);
    EXPECT_EQ(form.cancelled, 0);
    EXPECT_EQ(form.endedByKey, 1);
    EXPECT_TRUE(Has("RunButtonClickMethods") || Has("LeaveEntryObject"));

    form.endOfEntry = 0;
    form.endedByKey = 0;
    gFormHandlerAnswers.refuseValidation = true;
    Key(3);
    EXPECT_EQ(form.endOfEntry, 0) << "a refused entry keeps the form open";
    gFormHandlerAnswers.refuseValidation = false;
    gFormHandlerAnswers.mandatoryMissing = true;
    Key(3);
    EXPECT_EQ(form.endOfEntry, 0) << "a missing mandatory value keeps the form open";
    gFormHandlerAnswers.mandatoryMissing = false;

    Key(27);
    EXPECT_EQ(form.endOfEntry, 1);
    EXPECT_EQ(form.closingAction, 1);
    EXPECT_EQ(form.cancelled, 1);
    EXPECT_EQ(form.endedByKey, 1);
}

TEST_F(FormKeys, TabAndReturnMoveUnlessTheFieldIsText) {
    Key(9);
    EXPECT_EQ(form.entryObject, second);
    Key(9, kShiftKey);
    EXPECT_EQ(form.entryObject, first);
    Key(9);
    Key(9);
    EXPECT_EQ(form.entryObject, first) << "the move wraps at the end of the page";
    Key(13);
    EXPECT_EQ(form.entryObject, second) << "return moves out of an alpha field";

    // A text field keeps return in its text.
    SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}, {"Notes", kFieldText, 0, 0}, {"City", kFieldAlpha, 0, 0}}},
                   {"Cities", {{"Name", kFieldAlpha, 0, 0}, {"Size", kFieldLong, 0, 0}}}});
    form.tableDefinition = GetTableDefinition(1);
    FormObjectAs<FieldObjectRecord>(second)->field = 2;
    GiveEntryText();
    Key(13);
    EXPECT_EQ(form.entryObject, second);
    EXPECT_EQ(EntryText(), "\r");
}

int32_t gRefused = 'x';
int32_t ChangingMethod(int32_t key, bool after) {
    if (after) return key;
    if (key == gRefused) return 0;
    if (key == '!') return 3;
    return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

TEST_F(FormKeys, KeystrokeMethodChangesRefusesOrMovesOn) {
    GiveEntryText();
    gFormHandlerAnswers.keystrokeMethod = &ChangingMethod;
    for (uint8_t c : std::string("axb")) Key(c);
    EXPECT_EQ(EntryText(), "AB") << "a changed key is typed, a refused one is not";
    EXPECT_EQ(Count("KeystrokeMethod"), 3);
    EXPECT_EQ(Count("KeystrokeMethodAfter"), 2) << "the method runs again after each accepted key";
    Key('!');
    EXPECT_EQ(form.entryObject, second) << "3 moves on to the next object";
    EXPECT_EQ(EntryText(), "AB");
}

TEST_F(FormKeys, QueuedCharactersAreTypedInOnePass) {
    GiveEntryText();
    gFormHandlerAnswers.keystrokeMethod = &ChangingMethod;
    RunInTestProcess(1, [&] {
        ProcessEntry* entry = ProcessEntryAt(CurrentProcessNumber);
        for (uint8_t c : std::string("mith\tz")) {
            ToolboxEvent queued{};
            queued.kind = kKeyDown;
            queued.message = c;
            EnqueueProcessEvent(&entry->eventQueue, &entry->queuedEvents, &queued);
        }
        gSteps.clear();
        Key('s');
        EXPECT_EQ(EntryText(), "SMITH");
        EXPECT_EQ(Count("KeystrokeMethod"), 5) << "each queued character goes through the method";
        std::string left;
        ToolboxEvent waiting{};
        while (TakeQueuedEvent(int16_t(1 << kKeyDown), &waiting)) left += char(waiting.message & 0xFF);
        EXPECT_EQ(left, "\tz") << "the tab and what follows it wait for their own event";
        FlushProcessEvents();
    });
}

TEST_F(FormKeys, QueuedCharactersPassTheEntryFilter) {
    GiveEntryText();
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
        EXPECT_EQ(EntryText().size(), 44u) << "every queued character in one pass";
        FlushProcessEvents();
    });
    TbxDisposeHandle(form.entryFormat);
    form.entryFormat = 0;
}

TEST_F(FormKeys, RadioArrowKeysClickTheNextButtonOfTheGroup) {
    Handle radio = NewActiveObjectRecord();
    Handle next = NewActiveObjectRecord();
    FormObjectAs<ActiveObjectRecord>(radio)->kind = kRadioButtonKind;
    FormObjectAs<ActiveObjectRecord>(next)->kind = kRadioButtonKind;
    FormObjectOf(next)->rect = Rect{70, 20, 86, 120};
    form.entryObject = radio;
    gFormHandlerAnswers.nextRadioButton = next;
    Key(31);
    EXPECT_TRUE(Has("HandleFormClick"));
    gSteps.clear();
    gFormHandlerAnswers.nextRadioButton = 0;
    Key(31);
    EXPECT_FALSE(Has("HandleFormClick")) << "no other button of the group: nothing is clicked";
    form.entryObject = first;
    DisposeFormObject(next);
    DisposeFormObject(radio);
}

TEST_F(FormKeys, MenuFourHundredFortyFourIsOnlyKept) {
    const int32_t choice = (444 << 16) | 3;
    Dispatch(kFormMenuChoice, uint32_t(choice));
    EXPECT_TRUE(Has("HandleFormMenuChoice"));
    EXPECT_FALSE(Has("LeaveEntryObjectForClick"));
    EXPECT_FALSE(Has("DoFormEditCommand"));
    gSteps.clear();
    Dispatch(kFormMenuChoice, uint32_t((262 << 16) | 4));
    EXPECT_TRUE(Has("DoFormEditCommand")) << "the edit menu goes to the form's edit commands";
    gSteps.clear();
    gFormHandlerAnswers.refuseValidation = true;
    Dispatch(kFormMenuChoice, uint32_t((300 << 16) | 1));
    EXPECT_TRUE(Has("LeaveEntryObjectForClick")) << "an application menu accepts the entry first";
}

TEST_F(FormKeys, TimerFiresEveryIdleOrAfterMoreThanItsInterval) {
    ClockUseManual(1000);
    form.timerInterval = -1;
    for (int i = 0; i < 3; ++i) Dispatch(kFormIdle);
    EXPECT_EQ(Count("FormTimer"), 3);

    gSteps.clear();
    form.timerInterval = 5;
    form.lastTimerTick = TbxTickCount();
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
        RequestFormCall(-1);
        Dispatch(kFormIdle);
        EXPECT_TRUE(Has("RefreshFormNow"));
        EXPECT_FALSE(IsFormRedrawRequested(me));
        SetProcessModalForm(me, nullptr);

        // With a window stack, the form of its top window is the front form.
        ProcessRecord* process = CurrentProcessRecord();
        process->windowLevels = TbxNewHandleClear(int32_t(sizeof(WindowLevelEntry)));
        process->windowLevelCount = 1;
        TbxDerefAs<WindowLevelEntry>(process->windowLevels)[0].window = window;
        SetFormOfWindow(window, &behind);
        RequestFormCall(me);
        gSteps.clear();
        Dispatch(kFormIdle);
        EXPECT_FALSE(Has("RunFormMethodEvent10")) << "another form owns the top window";
        SetFormOfWindow(window, &form);
        Dispatch(kFormIdle);
        EXPECT_TRUE(Has("RunFormMethodEvent10"));
        SetFormOfWindow(window, nullptr);
        TbxDisposeHandle(process->windowLevels);
        process->windowLevels = 0;
        process->windowLevelCount = 0;
    });
    RequestFormCall(-1);
    EXPECT_TRUE(IsFormRedrawRequested(31));
    EXPECT_FALSE(IsFormRedrawRequested(32)) << "process 32 and above have no bit in the set";
    EXPECT_FALSE(IsFormRedrawRequested(40));
}

TEST_F(FormKeys, ActivateForAnotherFormReachesItOnlyWhileItRuns) {
    Rect bounds{60, 60, 200, 300};
    WindowPtr otherWindow =
        TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1g"), true, 0, InFrontOfAll(), true, 0);
    FormState other = form;
    other.window = otherWindow;
    other.formActive = 0;
    SetFormOfWindow(otherWindow, &other);
    gFormRuntime.stepObserver = [](const char* step, const FormState* f) {
        if (std::string(step) == "ActivateFormForEvent") gActivated.push_back(f);
    };
    gActivated.clear();
    Dispatch(kFormActivate, TbxWindowReference(otherWindow), 1);
    EXPECT_EQ(std::count(gActivated.begin(), gActivated.end(), &other), 0) << "its event loop does not run";
    other.formActive = 1;
    gActivated.clear();
    Dispatch(kFormActivate, TbxWindowReference(otherWindow), 1);
    EXPECT_EQ(std::count(gActivated.begin(), gActivated.end(), &other), 1);
    SetFormOfWindow(otherWindow, nullptr);
    TbxDisposeWindow(otherWindow);
}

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
    ToolboxEvent event{};
    event.kind = kFormIdle;
    FormEventContext context{};
    context.form = &form;
    context.event = &event;
    form.editedSubformEntry = 1;
    RedisplayChangedForm(&context);
    EXPECT_TRUE(Has("UpdateButtonStates"));
    form.editedSubformEntry = 0;
    gSteps.clear();
    RedisplayChangedForm(&context);
    EXPECT_TRUE(Has("UpdateButtonStates"));
}

TEST_F(FormKeys, TipsGoToTheBalloonWhenInputIsQueued) {
    ClockUseManual(5000);
    ResetToolBarState();
    SetHelpTipTextForTest(reinterpret_cast<const uint8_t*>("\010Surname."));
    EventQueueReset();
    EventQueueSetMouse(Point{60, 90}); // over the first field
    auto rest = [&] {
        form.mouseOverObject = 0;
        Dispatch(kFormIdle);
        ClockAdvanceTicks(600);
        Dispatch(kFormIdle);
    };
    rest();
    ASSERT_NE(ToolTipText(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ToolTipText() + 1), ToolTipText()[0]), "Surname.");
    EXPECT_EQ(form.mouseOverObject, first);
    HideToolTip();

    // With input waiting the system's tip shows the same text.
    ToolboxEvent key{};
    key.kind = kKeyDown;
    key.message = 'a';
    EventQueuePost(key);
    TbxClearPresentationLog();
    rest();
    const auto& log = TbxPresentationLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "TipBalloon Surname."), log.end());
    SetHelpTipTextForTest(nullptr);
    HideToolTip();
    EventQueueReset();
    ResetToolBarState();
}

} // namespace
