// The form event dispatcher alone: the handlers are still recording
// stand-ins, so each test reads the steps the dispatcher took, in order.
#include "engine/core/Errors.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"

#include "engine/services/EngineQuit.h"
#include "engine/services/MainLoop.h"
#include "engine/db/Records.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/forms/model/Forms.h"
#include "platform/toolbox/TextEdit.h"
#include "engine/core/EventMethod.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/Bits.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Sends single events to one hand-built form and checks which steps the dispatcher reports and in
// what order. The fixture installs SeeStep as the step observer, so step names collect in gSteps;
// Dispatch empties that list, sends one event and hands back a copy. Much of what decides the
// outcome lives outside the form, in the process record, the quit and restart flags and the
// current form context, and it outlasts a test unless it is put back. Tests that look at what the
// dispatcher writes into the event call DispatchFormEvent themselves, because Dispatch keeps its
// event local.
std::vector<std::string> gSteps;
void SeeStep(const char* step, const FormState*) { gSteps.push_back(step); }

// These are reported even when nothing is pending: SetUp leaves the page at -1 and no go-to
// object, and the names are still expected. A page that really turned shows as
// RedisplayChangedForm instead. Lists are compared whole, so the order counts.
const std::vector<std::string> kCommonSteps = {"PendingPage", "PendingGoto", "PendingSelection", "ErrorMethod",
                                               "Redisplay"};

// Holds a form filled in by hand instead of being opened, so only the members set here have
// meaning. A test that needs an entry or a scroll bar adds it itself.
class FormDispatch : public FormRuntimeTest {
protected:
    FormState form{};
    WindowPtr window = nullptr;
    Handle pages = 0;
    void SetUp() override {
        FormRuntimeTest::SetUp();
        Rect bounds{40, 40, 240, 340};
        window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1f"), true, 0, InFrontOfAll(),
                              true, 0);
        pages = NewFormRecord();
        // Page 2 is the last, which gives the page tests a bound: from page 1 a request for 2 can
        // be met and one for 3 cannot.
        SetFormLastPage(pages, 2);
        form.window = window;
        form.tableNumber = 1;
        form.formLoaded = 1;
        // Zero subforms still counts as a form with a loaded page; -1 is the value that stands for
        // no page.
        form.subformCount = 0;
        form.pendingPage = -1;
        form.pendingSelectionStart = form.pendingSelectionEnd = -1;
        form.pageContainer = pages;
        form.currentPage = 1;
        form.contentRect = window->portRect;
        // The list is global and would otherwise still hold the steps of the test before. The
        // observer goes in last, so nothing done above is recorded.
        gSteps.clear();
        gFormRuntime.stepObserver = &SeeStep;
    }
    // The observer goes first so that the clean-up adds no steps. The entry is dropped while the
    // window and the base fixture still exist, and the page container and window follow after the
    // form has let go of its entry.
    void TearDown() override {
        gFormRuntime.stepObserver = nullptr;
        ClearEntry();
        ResetEventMethod();
        ResetFormRuntimeState();
        SetDrawingRecording(false);
        ClearDrawingLog();
        DisposeFormObject(pages);
        ReleasePendingUpdateRegion(window);
        TbxDisposeWindow(window);
        FormRuntimeTest::TearDown();
    }
    // The position stays zero, so a click position found in the event after a dispatch was written
    // by the dispatcher.
    ToolboxEvent Event(int16_t code, uint32_t message = 0, uint16_t modifiers = 0) {
        ToolboxEvent event{};
        event.kind = code;
        event.message = message;
        event.modifiers = modifiers;
        return event;
    }
    // As after an event that went through the key handler, which clears the
    // key continuity: the Edit menu is not brought up to date first.
    std::vector<std::string> Dispatch(int16_t code, uint32_t message = 0, uint16_t modifiers = 0) {
        gSteps.clear();
        // An event that is not a key leaves this at 1, and the next dispatch would then report
        // UpdateFormEditMenu first and upset the comparisons of whole lists.
        form.keyContinuity = 0;
        ToolboxEvent event = Event(code, message, modifiers);
        DispatchFormEvent(&form, &event);
        return gSteps;
    }
    // The form's entry: a long field holding a typed number beyond the long
    // range, so that leaving it is refused.
    Handle enteredField = 0;
    // Expects no entry to be open, since it overwrites the form's record, text and object without
    // freeing them. ClearEntry is its counterpart and has to run before the next call.
    void EnterRefusedValue() {
        form.tableDefinition = GetTableDefinition(1);
        LayOutTestDefinition(form.tableDefinition);
        NewRecordBuffer(form.tableDefinition, &form.record, 1);
        form.modificationAllowed = 1;
        enteredField = NewFieldObjectRecord();
        FormObjectAs<FieldObjectRecord>(enteredField)->field = 2;
        SetObjectEdited(enteredField, true);
        const Rect frame{0, 0, 16, 200};
        form.entryText = TbxTENew(&frame, &frame);
        // Eleven digits: 99999999999 is far above 2147483647, the largest 32-bit long.
        TbxTESetText("99999999999", 11, form.entryText);
        form.entryObject = enteredField;
    }
    // Frees what EnterRefusedValue made and zeroes the members it frees by hand, so TearDown can
    // call it again after a test already has. An entry object that a test supplied itself is only
    // forgotten here, and that test must dispose it.
    void ClearEntry() {
        DisposeEntryText(&form);
        DisposeSavedEntryText(&form);
        form.entryObject = 0;
        if (enteredField) DisposeFormObject(enteredField);
        enteredField = 0;
        // The buffer is freed with the definition it was laid out from; both were set together by
        // EnterRefusedValue.
        if (form.record) FreeRecordBuffer(form.tableDefinition, form.record);
        form.record = 0;
        ReleaseSubformEntries(&form);
    }
    static bool Has(const std::vector<std::string>& steps, const std::string& step) {
        return std::find(steps.begin(), steps.end(), step) != steps.end();
    }
};

// Goes through codes that have no handler, then one that has, then the life-cycle codes, so the
// common steps are seen alone, after a handler and left out.
TEST_F(FormDispatch, ACodeWithoutAHandlerStillRunsEveryCommonStep) {
    std::vector<int16_t> codes = {2, 4, 7, 9, 10, 11, 12, 13, 14, 15, 20, 23, 30, 37, 40, 55, 69, 71, 98};
    for (int16_t code = 24; code <= 29; ++code) codes.push_back(code);
    for (int16_t code : codes) EXPECT_EQ(Dispatch(code), kCommonSteps) << "code " << code;
    // A handled code runs its handler first, then the same steps.
    std::vector<std::string> show = Dispatch(kFormMenuChoice, 0x01BC0003);
    // Stops the test before show[0] and begin() + 1 would read an empty list.
    ASSERT_FALSE(show.empty());
    EXPECT_EQ(show[0], "HandleFormMenuChoice");
    // With the first name removed the rest must match exactly, so the handler accounts for one
    // step and the common ones follow unchanged.
    EXPECT_EQ(std::vector<std::string>(show.begin() + 1, show.end()), kCommonSteps);
    // After an event that did not pass the key handler the Edit menu is
    // brought up to date first.
    gSteps.clear();
    // Sent without Dispatch, which would clear keyContinuity. The value 1 left by the call before
    // is what makes the menu update come first.
    ToolboxEvent again = Event(20);
    DispatchFormEvent(&form, &again);
    ASSERT_FALSE(gSteps.empty());
    EXPECT_EQ(gSteps[0], "UpdateFormEditMenu");
    EXPECT_EQ(form.keyContinuity, 1);
    // The life-cycle codes skip them.
    for (int16_t code : {kFormLoad, kFormShowRecord}) {
        // Only two of the common steps are looked for here; the list is not compared as a whole.
        std::vector<std::string> steps = Dispatch(code);
        EXPECT_FALSE(Has(steps, "PendingGoto")) << code;
        EXPECT_FALSE(Has(steps, "ErrorMethod")) << code;
    }
}

// Answers 0 for whatever it is offered, which the dispatcher takes to mean that the event was
// dealt with.
int32_t TakeEverything(void*, int32_t, void*) { return 0; }

TEST_F(FormDispatch, ARawEventTheEventMethodTookSkipsTheHandlerAndEverySteps) {
    // A key aimed at a palette window is the event method's.
    TbxSetWindowKind(window, 5000);
    SetEventMethod(&TakeEverything);
    // The context and flag are noted beforehand because the early way out of the dispatcher must
    // put them back just as the full path does.
    void* before = CurrentFormContext;
    uint8_t flag = CurrentProcessRecord()->formEventFlag;
    // Page 2 exists, so the after-event steps would turn to it and reset the request to -1.
    // Finding 2 still there shows that they did not run.
    form.pendingPage = 2;
    EXPECT_EQ(Dispatch(kFormKeyDown, 'a'), (std::vector<std::string>{"ClipToEntryObject"}));
    EXPECT_EQ(form.pendingPage, 2) << "no after-event step ran";
    EXPECT_EQ(CurrentFormContext, before);
    EXPECT_EQ(CurrentProcessRecord()->formEventFlag, flag);
    // Idle is offered but never skipped; codes from 16 on are not offered.
    std::vector<std::string> idle = Dispatch(kFormIdle);
    EXPECT_TRUE(Has(idle, "IdleForm"));
    EXPECT_FALSE(Has(idle, "ClipToEntryObject"));
}

// Takes one shortcut character as a key press and the other as a repeated key, both with the
// command bit 0x100. The last two checks remove one condition each: the character without the
// command key, and the command key with another character.
TEST_F(FormDispatch, TheFlushShortcutWithTheCommandKeyOnlyFlushes) {
    CurrentProcessRecord()->webRequest.IsWebProcess = 1;
    form.webForm = 0;
    EXPECT_FALSE(Has(Dispatch(kFormKeyDown, '!', 0x100), "HandleFormKey"));
    EXPECT_FALSE(Has(Dispatch(kFormAutoKey, '~', 0x100), "HandleFormKey"));
    EXPECT_TRUE(Has(Dispatch(kFormKeyDown, '!'), "HandleFormKey")) << "without the command key it is typed";
    EXPECT_TRUE(Has(Dispatch(kFormKeyDown, 'q', 0x100), "HandleFormKey"));
    // The process record is shared with later tests, so the web setting is taken back.
    CurrentProcessRecord()->webRequest.IsWebProcess = 0;
}

TEST_F(FormDispatch, AFormWithoutALoadedPageIgnoresInputAndErasesOnUpdate) {
    // Makes the form one without a loaded page; the value goes back to 0 further down, before the
    // normal update is tried.
    form.subformCount = -1;
    CurrentProcessRecord()->webRequest.IsWebProcess = 1;
    for (int16_t code : {kFormMouseDown, kFormKeyDown, kFormScrollRequest})
        EXPECT_TRUE(Dispatch(code, 'a').empty()) << code;
    CurrentProcessRecord()->webRequest.IsWebProcess = 0;
    // Recording is on for this one dispatch and the log is emptied first, so an erase found in it
    // comes from this update.
    SetDrawingRecording(true);
    ClearDrawingLog();
    EXPECT_TRUE(Dispatch(kFormUpdate, TbxWindowReference(window)).empty());
    const std::vector<std::string>& log = DrawingLog();
    // rfind with position 0 is a test for a prefix: a line counts if it starts with EraseRect,
    // whatever rectangle follows.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) { return line.rfind("EraseRect", 0) == 0; }))
        << "the window is erased";
    SetDrawingRecording(false);
    // With a page the update goes to the window's drawing, inactive meanwhile.
    form.subformCount = 0;
    // Starts at 1 so that the check after the dispatch shows the active state restored and not
    // merely left at zero.
    form.formActive = 1;
    EXPECT_EQ(Dispatch(kFormUpdate)[0], "UpdateFormWindow");
    EXPECT_EQ(form.formActive, 1);
}

TEST_F(FormDispatch, APendingPageTurnsOnlyWithinTheFormAndAfterAValidLeave) {
    struct Case {
        int16_t pending;
        bool refuse;
        int16_t pageAfter;
    };
    // From page 1 with 2 as the last: 2 turns, 3 is past the end, 2 with a refused entry stays, 0
    // is below the first page, and -1 is no request at all.
    const Case cases[] = {{2, false, 2}, {3, false, 1}, {2, true, 1}, {0, false, 1}, {-1, false, 1}};
    for (const Case& c : cases) {
        // The first case ends on page 2, so the starting page is set again for each one.
        form.currentPage = 1;
        form.pendingPage = c.pending;
        if (c.refuse) EnterRefusedValue();
        std::vector<std::string> steps = Dispatch(20);
        // Cleared before the checks, which read only the page and the steps, so the refused text
        // cannot carry over into the next case.
        ClearEntry();
        EXPECT_EQ(form.currentPage, c.pageAfter) << c.pending << " " << c.refuse;
        // The request is used up in each case, the refused one included: it is dropped and not
        // tried again at the next event.
        EXPECT_EQ(form.pendingPage, -1);
        EXPECT_EQ(Has(steps, "RedisplayChangedForm"), c.pageAfter == 2) << c.pending;
    }
    // A refused validation blocks the go-to request as well.
    EnterRefusedValue();
    // An enterable variable, so that the synthetic click keeps the entry on it.
    Handle target = NewFormObjectOfType(kActiveObjectType);
    FormObjectAs<ActiveObjectRecord>(target)->kind = kEnterableVariableKind;
    // A Pascal string: the length byte 5 and the five characters of vGoto make the 6 bytes copied,
    // without the C terminator.
    std::memcpy(FormObjectAs<ActiveObjectRecord>(target)->variableName, "\5vGoto", 6);
    form.pendingGotoObject = target;
    std::vector<std::string> steps = Dispatch(20);
    EXPECT_FALSE(Has(steps, "EnterFormObject"));
    EXPECT_EQ(form.pendingGotoObject, Handle(0));
    ClearEntry();
    // The same request is made again with the refused entry gone, so the refusal is the only thing
    // that differs from the dispatch above.
    form.pendingGotoObject = target;
    gSteps.clear();
    // Kept in a variable of the test because the dispatcher writes the click position into the
    // event it is given.
    ToolboxEvent event = Event(20);
    DispatchFormEvent(&form, &event);
    EXPECT_TRUE(Has(gSteps, "EnterFormObject"));
    EXPECT_TRUE(Has(gSteps, "HandleFormClick"));
    EXPECT_EQ(form.entryObject, target);
    int16_t h = event.where.h;
    EXPECT_EQ(h, -1000) << "a synthetic click on the form's own table";
    // Takes the target out of form.entryObject without freeing it, so the form no longer points at
    // the object when the next line disposes it.
    ClearEntry();
    DisposeFormObject(target);
}

TEST_F(FormDispatch, AQuittingOrAbortingProcessEndsEveryFormButOneAskedToStay) {
    struct Case {
        uint8_t abort;
        uint8_t quitting;
        int16_t restart;
        uint8_t keepOpen;
        bool ended;
    };
    // After a case with nothing raised, three cases raise one flag each, so each is shown to be
    // enough by itself. The last raises all three and keepOpenOnAbort still wins.
    const Case cases[] = {{0, 0, 0, 0, false}, {1, 0, 0, 0, true}, {0, 1, 0, 0, true},
                          {0, 0, 1, 0, true},  {1, 1, 1, 1, false}};
    for (const Case& c : cases) {
        // Both flags were set by an earlier case and would make a later one look ended.
        form.endOfEntry = form.cancelled = 0;
        form.keepOpenOnAbort = c.keepOpen;
        CurrentProcessRecord()->abort = c.abort;
        QuittingFlag = c.quitting;
        gMainLoop.restartRequest = c.restart;
        Dispatch(kFormIdle);
        EXPECT_EQ(form.endOfEntry, c.ended ? 1 : 0);
        EXPECT_EQ(form.cancelled, c.ended ? 1 : 0);
    }
    // These are global, and left raised they would end the forms of the tests that follow.
    CurrentProcessRecord()->abort = 0;
    QuittingFlag = 0;
    gMainLoop.restartRequest = 0;
}

// Builds the state the dispatcher looks for: the form's window in front and its vertical bar drawn
// inactive. Idle is sent three times, changing first the background flag and then the bar.
TEST_F(FormDispatch, IdleBecomesAnActivationWhileTheFrontFormsScrollBarShowsInactive) {
    Rect bar{0, 285, 185, 301};
    // The Toolbox's argument order gives a bar at value 0 in a range of 0 to 10; 16 is its scroll
    // bar kind.
    form.verticalScrollBar = TbxNewControl(window, &bar, reinterpret_cast<const uint8_t*>("\0"), true, 0, 0, 10, 16, 0);
    ASSERT_NE(form.verticalScrollBar, Handle(0));
    TbxSelectWindow(window);
    // 255 is the Toolbox's highlight value for an inactive control, and 0, set further down, makes
    // it active again.
    TbxHiliteControl(form.verticalScrollBar, 255);
    ToolboxEvent event = Event(kFormIdle);
    gSteps.clear();
    DispatchFormEvent(&form, &event);
    // The event is changed in place, so the caller's own copy now says activate.
    EXPECT_EQ(int16_t(event.kind), kFormActivate);
    uint32_t message = event.message;
    uint16_t modifiers = event.modifiers;
    EXPECT_EQ(message, TbxWindowReference(window));
    EXPECT_EQ(modifiers, 129);
    EXPECT_EQ(gSteps[0], "ActivateFormForEvent");
    // The activation comes in front of the idle work and does not replace it.
    EXPECT_TRUE(Has(gSteps, "IdleForm"));
    // In the background, or with an active bar, idle stays idle.
    gEventRouting.background = 1;
    // Made anew, since the dispatch above turned the old one into an activation.
    event = Event(kFormIdle);
    DispatchFormEvent(&form, &event);
    EXPECT_EQ(int16_t(event.kind), kFormIdle);
    // Back in the foreground before the last case, so there the active bar alone keeps the event
    // idle.
    gEventRouting.background = 0;
    TbxHiliteControl(form.verticalScrollBar, 0);
    event = Event(kFormIdle);
    DispatchFormEvent(&form, &event);
    EXPECT_EQ(int16_t(event.kind), kFormIdle);
    TbxDisposeControl(form.verticalScrollBar);
}

TEST_F(FormDispatch, TheErrorMethodRunsForAPendingErrorButTheQuietOnes) {
    ProcessRecord* process = CurrentProcessRecord();
    // Length byte 7 and seven letters, 8 bytes in all.
    std::memcpy(process->ErrorMethodName, "\7Catcher", 8);
    // No such method in the structure: RunMethodByName clears the pending
    // error when it was asked, and leaves it when it was not.
    for (int16_t quiet : {2000, 2001, 10001}) {
        process->DivertedErrorCode = quiet;
        Dispatch(20);
        EXPECT_EQ(process->DivertedErrorCode, quiet) << "not run for " << quiet;
    }
    process->DivertedErrorCode = 54;
    process->abort = 1;
    Dispatch(20);
    EXPECT_EQ(process->DivertedErrorCode, 54) << "not run while aborting";
    process->abort = 0;
    // The dispatch with abort set has ended the form and marked it cancelled, so both are cleared
    // before the form is used again.
    form.endOfEntry = form.cancelled = 0;
    Dispatch(20);
    EXPECT_EQ(process->DivertedErrorCode, 0);
    process->DivertedErrorCode = -9996;
    Dispatch(20);
    EXPECT_EQ(process->DivertedErrorCode, 0);
    EXPECT_EQ(StackReserveReduction, 0) << "the reporting mode is put back";
    // A zero length byte makes the name empty, so later tests run without an error method.
    process->ErrorMethodName[0] = 0;
}

// The error method of a stack overflow runs with the engine's error
// reporting in its reduced-stack mode, any other in the normal mode; the
// mode is seen when the method's code is loaded.
int32_t gModeAtLoad = -1;
// Called while a method's code is being loaded, the one moment when the mode can be seen from
// outside, since it is back to 0 after the dispatch. It hands back an empty list of resources.
void SeeMethodLoad(int16_t, Handle* list, int16_t* count) {
    gModeAtLoad = StackReserveReduction;
    *list = 0;
    *count = 0;
}

TEST_F(FormDispatch, AStackOverflowsErrorMethodRunsInTheReducedStackMode) {
    // A method directory of one entry, with the name at its start and the resource number at
    // kMethodResourceOffset, so that looking up Catcher succeeds here and goes on to load code.
    Handle directory = TbxNewHandleClear(kMethodEntrySize);
    std::memcpy(TbxDeref(directory), "\7Catcher", 8);
    const int16_t resource = 100;
    std::memcpy(TbxDeref(directory) + kMethodResourceOffset, &resource, 2);
    const Handle savedDirectory = gStructure.methodDirectory;
    const int32_t savedCount = gStructure.methodCount;
    gStructure.methodDirectory = directory;
    gStructure.methodCount = 1;
    SetCompanionResourceHook(&SeeMethodLoad);
    ProcessRecord* process = CurrentProcessRecord();
    std::memcpy(process->ErrorMethodName, "\7Catcher", 8);
    struct Case {
        int16_t error;
        int32_t mode; // -1: the method is not run
    } cases[] = {{-9996, 4000}, {54, 0}, {10001, -1}};
    // For -9996 the hook sees 4000, for 54 it sees 0, and for 10001 it is not called, so the -1
    // set at the top of the loop stays. That keeps "not run" apart from the normal mode 0.
    for (const Case& c : cases) {
        gModeAtLoad = -1;
        process->DivertedErrorCode = c.error;
        Dispatch(20);
        EXPECT_EQ(gModeAtLoad, c.mode) << c.error;
        EXPECT_EQ(StackReserveReduction, 0) << c.error;
        // The error that is not run for stays pending, so it is cleared by hand.
        process->DivertedErrorCode = 0;
    }
    process->ErrorMethodName[0] = 0;
    SetCompanionResourceHook(nullptr);
    // The engine's own directory goes back before the temporary one is disposed, so gStructure
    // does not point at a freed handle.
    gStructure.methodDirectory = savedDirectory;
    gStructure.methodCount = savedCount;
    TbxDisposeHandle(directory);
    // The catcher has no code, which is reported as a damaged method: the
    // report's memory reserve goes with the test.
    ResetErrorReporting();
}

TEST_F(FormDispatch, TheProcessFormContextAndFlagComeBackAfterANestedDispatch) {
    // A plain copy, sharing the window and page handles of the first form. It owns nothing and
    // must not be cleaned up separately.
    FormState other = form;
    other.tableNumber = 2;
    // The observer is a plain function pointer, which only a lambda without captures converts to,
    // so what it needs is held in statics.
    static FormState* gOther;
    static void* gSeenInside;
    gOther = &other;
    gSeenInside = nullptr;
    // The observer dispatches to the other form from inside a handler.
    gFormRuntime.stepObserver = [](const char* step, const FormState* f) {
        gSteps.push_back(step);
        // Only the outer form's menu step starts the inner dispatch. The steps of the inner one
        // come through this same observer and must not start another.
        if (std::string(step) == "HandleFormMenuChoice" && f != gOther) {
            ToolboxEvent inner{};
            inner.kind = kFormIdle;
            DispatchFormEvent(gOther, &inner);
            // Read after the inner dispatch has returned but while the outer handler is still
            // running.
            gSeenInside = CurrentFormContext;
        }
    };
    // A starting context other than &form, so that restoring it can be told from leaving the form
    // current.
    CurrentFormContext = nullptr;
    CurrentProcessRecord()->formEventFlag = 0;
    Dispatch(kFormMenuChoice);
    EXPECT_EQ(gSeenInside, &form) << "the outer form is current again after the inner dispatch";
    EXPECT_EQ(CurrentFormContext, nullptr);
    EXPECT_EQ(CurrentProcessRecord()->formEventFlag, 0);
}

// A handler that yields lets another process run with its own form context
// and flag; the dispatching process finds its form current again when it
// resumes, and its own context and flag back after the dispatch.
TEST_F(FormDispatch, TheFormContextAndFlagComeBackWhenAHandlerYieldsToAnotherProcess) {
    static void* gAfterYield;
    static bool gYielded;
    gAfterYield = nullptr;
    gYielded = false;
    gFormRuntime.stepObserver = [](const char* step, const FormState*) {
        // Yields once only; the steps before and after the menu choice pass through untouched.
        if (std::string(step) != "HandleFormMenuChoice" || gYielded) return;
        gYielded = true;
        YieldProcess();
        gAfterYield = CurrentFormContext;
    };
    // Starting values that differ from the expected null and 0, so a dispatch that never got to
    // its end is noticed.
    void* contextAfter = &form;
    uint8_t flagAfter = 9;
    bool otherRan = false, dispatched = false;
    FormState other{};
    LaunchTestProcess(
        [&] {
            CurrentFormContext = nullptr;
            CurrentProcessRecord()->formEventFlag = 0;
            ToolboxEvent event = Event(kFormMenuChoice);
            DispatchFormEvent(&form, &event);
            contextAfter = CurrentFormContext;
            flagAfter = CurrentProcessRecord()->formEventFlag;
            dispatched = true;
        },
        "dispatching");
    // Checked directly after the launch: the new process has by then run as far as its yield and
    // is waiting inside the handler.
    ASSERT_TRUE(gYielded) << "the handler yielded";
    LaunchTestProcess(
        [&] {
            // The second process leaves its own context and flag 1 behind, both different from
            // what the first must find when it resumes.
            CurrentFormContext = &other;
            CurrentProcessRecord()->formEventFlag = 1;
            otherRan = true;
        },
        "other");
    // The fixture's idle processes never end: run until the dispatch is done.
    ASSERT_TRUE(RunStepsUntil([&] { return dispatched; }));
    EXPECT_TRUE(otherRan);
    EXPECT_EQ(gAfterYield, &form) << "the form is current again after the yield";
    EXPECT_EQ(contextAfter, nullptr);
    EXPECT_EQ(flagAfter, 0);
}

TEST_F(FormDispatch, AMethodRunForAFormSeesItsEventAndList) {
    ExecutionFrame frame{};
    // The frame holds a number for the form, not its address, and the queries below find the form
    // through that number.
    frame.contextLong = FormStateReference(&form);
    frame.secondContextByte = 13;
    EXPECT_EQ(MethodPhaseCode(&frame), 13);
    EXPECT_EQ(ListFormTableInUse(&frame), 0);
    form.listForm = 1;
    EXPECT_EQ(ListFormTableInUse(&frame), 1);
    EXPECT_EQ(FormStateReference(&form), frame.contextLong) << "one number per form";
    // The frame keeps the old number. Both queries then answer 0, although secondContextByte still
    // holds 13.
    ReleaseFormStateReference(&form);
    EXPECT_EQ(MethodPhaseCode(&frame), 0) << "a released form is no longer found";
    EXPECT_EQ(ListFormTableInUse(&frame), 0);
    EXPECT_EQ(MethodPhaseCode(nullptr), 0);
    EXPECT_EQ(ProcessPhase23Flag(), 0);

    EXPECT_FALSE(IsTableBeingEntered(2));
    // Sets the bit of table 2 in a set of 32 bytes; the check of table 1 shows that its neighbour
    // is untouched.
    IncludeInBitSet(CurrentProcessRecord()->busyTables, 2, 32);
    EXPECT_TRUE(IsTableBeingEntered(2));
    EXPECT_FALSE(IsTableBeingEntered(1));
    std::memset(CurrentProcessRecord()->busyTables, 0, 32);
}

} // namespace
