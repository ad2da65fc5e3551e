// The language runtime's event waits and modal dialog steps inside real
// processes: what the event method is offered, the nested wait, a modal
// dialog that waits for its own dialog to come forward, the resource file
// update deferred to the main stack, a captured event passed on, and a posted
// click handler run inside its process.
#include "engine/db/tests/DataFileFixture.h"
#include "engine/core/EventMethod.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each test runs code inside simulated processes and then checks from outside what that code
// received or changed. RunInTestProcess runs a body in one of the idle processes, while
// LaunchTestProcess starts a process of its own that RunStepsUntil moves forward, so a test can
// look at it in the middle of a wait. The recording functions append to file-level vectors, which
// the tests empty before use and compare afterwards. The fixture resets the scheduler, the event
// queue, the windows and the event method around each test, because they are global state.
struct Offer {
    int16_t kind;
    int32_t formObject;
};
std::vector<Offer> gOffers;
// Answers 0 for each event it is offered. In the second table below, the waits that offer an event
// here are also expected to answer 0.
int32_t RecordingMethod(void* event, int32_t formObject, void*) {
    gOffers.push_back({static_cast<ToolboxEvent*>(event)->kind, formObject});
    return 0;
}

// Takes every event and owed activate of the running process.
void DrainOwnEvents() {
    // The entry is looked up through CurrentProcessNumber, so this has to run inside the process
    // whose queue it empties.
    ProcessEntry* self = ProcessEntryAt(CurrentProcessNumber);
    ToolboxEvent e{};
    // The mask of -1 selects every kind, so a null event means that nothing is left. With a
    // narrower mask it could also mean that nothing matched.
    do TakeProcessEvent(-1, &self->eventQueue, &self->queuedEvents, &e, CurrentProcessNumber);
    while (e.kind != kNullEvent);
}

// The mouse-downs queued for process n.
int CountMouseDowns(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    int count = 0;
    // The queue handle is tested first, so a process whose handle is zero counts as having no
    // clicks.
    for (int16_t i = 0; e->eventQueue && i < e->queuedEvents; ++i)
        count += TbxDerefAs<ToolboxEvent>(e->eventQueue)[i].kind == kMouseDown;
    return count;
}

// A key press with only the kind and the character set. Modifiers are left at zero for the caller
// to add.
ToolboxEvent Key(uint8_t character) {
    ToolboxEvent e{};
    e.kind = kKeyDown;
    e.message = character;
    return e;
}

class ProcessWaits : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestScheduler();
        EventQueueReset();
        TbxResetWindows();
        CreateWindowRegistry(10);
        ResetEventMethod();
        gOffers.clear();
    }
    // Takes away what the tests add on top of SetUp as well: the trap patches, the processes and
    // the event method. The patches come off before the trap table itself is reset.
    void TearDown() override {
        win32::SetDialogResponder(nullptr);
        RemoveTrapPatches();
        ClearTestProcesses();
        ResetEventMethod();
        DisposeWindowRegistry();
        TbxResetWindows();
        TbxResetTrapTable();
        EventQueueReset();
    }
    // Makes the window from inside process p so that p becomes its owner. The tests install the
    // trap patches before calling this. The title is a Pascal string whose first byte is its
    // length, 1.
    WindowPtr OpenIn(int16_t p, Rect bounds = Rect{100, 100, 200, 300}) {
        WindowPtr w = nullptr;
        RunInTestProcess(p, [&] {
            w = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), true, 0, InFrontOfAll(),
                              true, 0);
        });
        return w;
    }
};

// Runs two tables of waits. In the first no method is installed and events must arrive unchanged.
// In the second RecordingMethod is installed, and the window kind, the mask and the filter flag
// decide whether it gets to see the event.
TEST_F(ProcessWaits, TheEventMethodIsOfferedWhatTheWaitAsksFor) {
    MakeIdleTestProcesses(1);
    InstallTrapPatches();
    WindowPtr window = OpenIn(1);
    // An activate left over from opening the window would otherwise reach the first wait ahead of
    // its key.
    RunInTestProcess(1, DrainOwnEvents);
    // No method installed and filtering off: every wait sees its events
    // unchanged, and no event is a null event, not the method's kind 18.
    int16_t answer = -1;
    ToolboxEvent got{};
    struct {
        int16_t mask;
        int ticks; // -1: WaitProcessEvent; else GetProcessEvent with the filter flag
        bool filter;
    } waits[] = {{-1, -1, false}, {-2, -1, false}, {-1, 5, true}, {-1, 5, false}};
    for (const auto& w : waits) {
        SCOPED_TRACE(::testing::Message() << "mask " << w.mask << " ticks " << w.ticks << " filter " << w.filter);
        auto wait = [&] {
            // Cleared before each wait, so a wait that fills in nothing cannot pass on the event
            // of the wait before it.
            got = ToolboxEvent{};
            answer = w.ticks < 0 ? WaitProcessEvent(w.mask, &got) : GetProcessEvent(w.mask, &got, w.ticks, w.filter);
        };
        ToolboxEvent key = Key('k');
        key.modifiers = kShiftKey;
        RunInTestProcess(1, [&] {
            ProcessEntry* self = ProcessEntryAt(1);
            // Put straight into the process's own queue, so the wait finds the key already there.
            EnqueueProcessEvent(&self->eventQueue, &self->queuedEvents, &key);
            wait();
        });
        // 257 is the answer when an event is delivered and 0 the answer when there is none.
        EXPECT_EQ(answer, 257);
        EXPECT_EQ(got.kind, kKeyDown);
        EXPECT_EQ(uint32_t(got.message), uint32_t(key.message));
        EXPECT_EQ(int(got.modifiers), int(key.modifiers));
        // The key was taken by the first wait, so this second one meets an empty queue.
        RunInTestProcess(1, wait);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(got.kind, kNullEvent);
    }
    EXPECT_TRUE(gOffers.empty());

    SetEventMethod(&RecordingMethod);
    struct {
        bool palette, queued, inDialog;
        int16_t mask;
        int ticks; // -1: WaitProcessEvent; else GetProcessEvent with the filter flag
        // An offeredKind of -1 says that the method must not be called; any other value is the
        // event kind it must see, exactly once.
        int16_t answer, offeredKind;
    } cases[] = {
        {false, true, false, -1, -1, 257, -1},        // a document window's key is not offered
        {true, true, false, -1, -1, 0, kKeyDown},     // a palette's key is, and taken
        {true, true, false, -2, -1, 257, -1},         // -2 leaves the method out
        {true, false, false, -1, -1, 0, kEventMethodNoEvent},
        {false, false, false, -1, -1, 0, -1},         // no event comes back as 18, not offered
        {true, true, true, -1, -1, 0, kKeyDown},      // in a dialog: the front dialog's value
        {true, true, false, -1, 5, 257, -1},          // GetProcessEvent without the filter flag
    };
    for (const auto& c : cases) {
        gOffers.clear();
        // A window of kind 5000 is treated as a palette here, and one of kApplicationWindowKind as
        // a document window.
        TbxSetWindowKind(window, int16_t(c.palette ? 5000 : kApplicationWindowKind));
        RunInTestProcess(1, [&] {
            ProcessEntry* self = ProcessEntryAt(1);
            if (c.queued) {
                ToolboxEvent key = Key('p');
                EnqueueProcessEvent(&self->eventQueue, &self->queuedEvents, &key);
            }
            // Set and cleared within the same run, so the draining and the next case do not start
            // out in a dialog.
            CurrentProcessRecord()->inDialog = c.inDialog;
            got = ToolboxEvent{};
            answer = c.ticks < 0 ? WaitProcessEvent(c.mask, &got) : GetProcessEvent(c.mask, &got, c.ticks, false);
            CurrentProcessRecord()->inDialog = 0;
            DrainOwnEvents();
        });
        SCOPED_TRACE(::testing::Message() << "palette " << c.palette << " queued " << c.queued << " mask " << c.mask);
        EXPECT_EQ(answer, c.answer);
        // With a method installed, an empty wait hands back the method's own no-event kind,
        // whether or not the method was called.
        if (!c.queued) {
            EXPECT_EQ(got.kind, kEventMethodNoEvent);
        }
        if (c.offeredKind < 0) {
            EXPECT_TRUE(gOffers.empty());
        } else {
            ASSERT_EQ(gOffers.size(), 1u);
            EXPECT_EQ(gOffers[0].kind, c.offeredKind);
            // The process has a single window, so that window is the front one a dialog wait
            // reports. Outside a dialog the method gets 0.
            EXPECT_EQ(gOffers[0].formObject, c.inDialog ? int32_t(TbxWindowReference(window)) : 0);
        }
    }
}

// The process is launched rather than run to its end, because the checks have to see it while it
// is still waiting.
TEST_F(ProcessWaits, AWaitWithoutTicksIsANestedWait) {
    bool done = false;
    int16_t answer = -1;
    ToolboxEvent got{};
    int16_t n = LaunchTestProcess([&] {
        answer = GetProcessEvent(-1, &got, 0, false);
        done = true;
    });
    ASSERT_GT(n, 0);
    // The condition also stops on done, so a wait that returns too early ends the loop and is
    // caught by the count below.
    RunStepsUntil([&] { return ProcessEntryAt(n)->waitingForEvent != 0 || done; }, 5);
    // While it waits the scheduler counts processes as ready.
    EXPECT_EQ(gScheduler.nestedEventWaits, 1);
    EXPECT_EQ(CheckProcessesReady(), 2);
    ToolboxEvent key = Key('n');
    PostEventToProcess(&key, n);
    ASSERT_TRUE(RunStepsUntil([&] { return done; }));
    EXPECT_EQ(answer, 257);
    EXPECT_EQ(got.kind, kKeyDown);
    // The count has to fall with the wait: one left over would keep the scheduler counting
    // processes as ready.
    EXPECT_EQ(gScheduler.nestedEventWaits, 0);
}

// The first half follows a launched process step by step while its dialog is hidden and then
// shown. The second half runs whole modal steps in idle process 1 and counts how often the dialog
// had to be answered.
TEST_F(ProcessWaits, AModalDialogWaitsForItsDialogAndIgnoresADimmedDefaultButton) {
    MakeIdleTestProcesses(1);
    InstallTrapPatches();
    // Gives out its answers one per showing of a dialog and notes each showing in shown, so the
    // size of shown tells how often the step asked.
    ScriptedResponder answers;
    // The process's dialog is hidden behind its document window.
    WindowPtr own = nullptr;
    bool go = false, done = false;
    int16_t item = -1;
    // The body works on the test's locals by reference, so the test waits for done before it goes
    // on to use them again.
    int16_t n = LaunchTestProcess([&] {
        Rect bounds{50, 50, 150, 250};
        TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1d"), true, 0, InFrontOfAll(), true, 0);
        own = TbxGetNewDialog(500, nullptr, InFrontOfAll());
        TbxHideWindow(own);
        while (!go) YieldProcess();
        item = RunModalDialogStep(own);
        done = true;
    });
    ASSERT_TRUE(RunStepsUntil([&] { return own != nullptr; }));
    EXPECT_EQ(GetWindowProcess(own), n);
    EXPECT_EQ(TbxGetWindowKind(own), kDialogWindowKind);
    answers.answers = {"1"};
    go = true;
    // The step is not expected to finish here, so the number of scheduler steps is limited to 20.
    RunStepsUntil([&] { return done; }, 20);
    EXPECT_FALSE(done) << "the step waits while its dialog is not the process's front window";
    // The nesting is already counted during the wait, before the dialog has been shown for an
    // answer, and drops back to 0 when the step returns.
    EXPECT_EQ(ProcessEntryAt(n)->modalNesting, 1);
    EXPECT_EQ(int(answers.shown.size()), 0);
    TbxShowWindow(own);
    ASSERT_TRUE(RunStepsUntil([&] { return done; }));
    EXPECT_EQ(item, 1);
    EXPECT_EQ(int(answers.shown.size()), 1);
    EXPECT_EQ(ProcessEntryAt(n)->modalNesting, 0);

    TbxDisposeDialog(own);
    // Item 1 a button whose control is inactive: hitting it is ignored.
    RunInTestProcess(1, [&] { own = TbxGetNewDialog(502, nullptr, InFrontOfAll()); });
    // A zeroed control record is enough, since the test sets only the highlight. The handle stays
    // the test's own and is freed after the dialog is gone.
    Handle button = TbxNewHandleClear(int32_t(sizeof(ControlRecord)));
    TbxDerefAs<ControlRecord>(button)->contrlHilite = kControlInactive;
    Rect box{10, 10, 30, 80};
    TbxSetDialogItem(own, 1, 4, button, &box);
    answers.shown.clear();
    // The two hits on inactive item 1 are dropped and the dialog is asked again; the third answer,
    // item 2, ends the step. That makes three showings.
    answers.answers = {"1", "1", "2"};
    RunInTestProcess(1, [&] { item = RunModalDialogStep(own); });
    EXPECT_EQ(item, 2);
    EXPECT_EQ(int(answers.shown.size()), 3);
    TbxDerefAs<ControlRecord>(button)->contrlHilite = 0;
    answers.shown.clear();
    // With the button active the first answer already ends the step, so the 2 stays unused and
    // there is one showing.
    answers.answers = {"1", "2"};
    RunInTestProcess(1, [&] { item = RunModalDialogStep(own); });
    EXPECT_EQ(item, 1);
    EXPECT_EQ(int(answers.shown.size()), 1);
    TbxDisposeDialog(own);
    TbxDisposeHandle(button);
}

struct ResFileCall {
    int16_t refNum;
    int16_t process;
    uint8_t insideProcess;
};
std::vector<ResFileCall> gResFileCalls;
// Notes the process that is current when the routine runs, which can differ from the one that
// asked for the update.
void RecordUpdateResFile(int16_t refNum) {
    gResFileCalls.push_back({refNum, CurrentProcessNumber, gScheduler.mainCallRunning});
}

TEST_F(ProcessWaits, AResourceFileUpdateOfAProcessRunsOnTheMainStack) {
    gResFileCalls.clear();
    // The toolbox's own routine, as the patches save it, records its calls.
    TbxNSetTrapAddress(AsTrapRoutine(&RecordUpdateResFile), kTrapUpdateResFile, 1);
    MakeIdleTestProcesses(1);
    InstallTrapPatches();
    bool afterUpdate = false;
    RunInTestProcess(1, [&] {
        TbxUpdateResFile(7);
        // Evaluated in the same body right after the call: a size of 1 shows that the process was
        // held until the update had been made.
        afterUpdate = gResFileCalls.size() == 1;
    });
    ASSERT_EQ(gResFileCalls.size(), 1u);
    EXPECT_EQ(gResFileCalls[0].refNum, 7);
    EXPECT_EQ(gResFileCalls[0].process, 0) << "made by the scheduler, not inside the process";
    EXPECT_TRUE(afterUpdate) << "the process goes on once the file is written";
    // Outside a process the call goes straight through.
    TbxUpdateResFile(8);
    ASSERT_EQ(gResFileCalls.size(), 2u);
    EXPECT_EQ(gResFileCalls[1].refNum, 8);
}

// Calls TakeProcessEvent directly, first with an abort competing with a queued key, then with an
// empty queue and an activate still owed.
TEST_F(ProcessWaits, TakeGivesAbortFirstAndMakesTheOwedActivate) {
    MakeIdleTestProcesses(1);
    Rect r{100, 100, 200, 200};
    WindowPtr window = TbxNewWindow(nullptr, &r, nullptr, true, 0, InFrontOfAll(), false, 0);
    ToolboxEvent out{};
    RunInTestProcess(1, [&] {
        ProcessEntry* self = ProcessEntryAt(1);
        ToolboxEvent key = Key('a');
        EnqueueProcessEvent(&self->eventQueue, &self->queuedEvents, &key);
        CurrentProcessRecord()->abort = 1;
        TakeProcessEvent(-1, &self->eventQueue, &self->queuedEvents, &out, 1);
        CurrentProcessRecord()->abort = 0;
        // The abort was delivered in place of the key, so the key is still queued and has to be
        // removed.
        FlushProcessEvents();
    });
    EXPECT_EQ(out.kind, kAbortEvent);
    // The tracked activate window, with nothing queued, becomes an activate
    // with 129 for its owner, once.
    Handle queue = 0;
    int16_t count = 0;
    gEventRouting.trackedActivate = window;
    int16_t owner = GetWindowProcess(window);
    // The mask lets through activates alone, and the queue is an empty local one, so the event can
    // come only from trackedActivate.
    TakeProcessEvent(int16_t(1 << kActivateEvent), &queue, &count, &out, owner);
    EXPECT_EQ(out.kind, kActivateEvent);
    EXPECT_EQ(out.modifiers, 129);
    EXPECT_EQ(TbxWindowFromReference(out.message), window);
    TakeProcessEvent(-1, &queue, &count, &out, owner);
    EXPECT_EQ(out.kind, kNullEvent);
}

// Window rectangles run top, left, bottom, right and clicks are given vertical first. The point
// (150, 200) lies inside process 2's window, while (90, 200) is 10 above its top edge and so falls
// on the title bar.
TEST_F(ProcessWaits, ACapturedEventGoesOnToItsWindowsOwner) {
    MakeIdleTestProcesses(3);
    InstallTrapPatches();
    OpenIn(2, Rect{100, 100, 200, 300});
    WindowPtr own = OpenIn(3, Rect{300, 400, 400, 600});
    WindowPtr toolboxDialog = OpenIn(1, Rect{100, 400, 200, 600});
    TbxSetWindowKind(toolboxDialog, kToolboxDialogKind);
    auto click = [](int16_t v, int16_t h) {
        ToolboxEvent e{};
        e.kind = kMouseDown;
        e.where = Point{v, h};
        return e;
    };
    struct {
        ToolboxEvent event;
        int16_t queuedFor2;
        const char* logged;
    } cases[] = {
        {click(150, 200), 1, nullptr},         // content of process 2's window
        {click(90, 200), 0, "DragWindow"},     // its title bar: dragged here, not passed on
        {click(350, 500), 0, nullptr},         // the capture process's own window
    };
    for (const auto& c : cases) {
        TbxClearPresentationLog();
        // Remembered before the click, because the drag replaces GetKeys for its duration.
        TrapRoutine getKeys = TbxNGetTrapAddress(kTrapGetKeys, 1);
        // Empties process 2's queue so that the count below covers this case alone.
        RunInTestProcess(2, DrainOwnEvents);
        RunInTestProcess(3, [&] {
            SetEventCaptureProcess(3);
            ToolboxEvent event = c.event;
            ForwardCapturedEvent(&event);
            // Capture is ended within the same run, so later cases and events are not routed to
            // process 3.
            SetEventCaptureProcess(0);
        });
        EXPECT_EQ(CountMouseDowns(2), c.queuedFor2) << c.event.where.v;
        if (c.logged) {
            const auto& log = TbxPresentationLog();
            EXPECT_NE(std::find(log.begin(), log.end(), std::string(c.logged)), log.end());
        }
        EXPECT_EQ(TbxNGetTrapAddress(kTrapGetKeys, 1), getKeys) << "GetKeys is put back after a drag";
    }
    (void)own;
    // The close box of a toolbox dialog window closes it, as a dialog,
    // without tracking.
    TbxClearPresentationLog();
    RunInTestProcess(3, [&] {
        SetEventCaptureProcess(3);
        // 10 above the dialog's top edge of 100 and 12 to the right of its left edge of 400, which
        // is where the close box sits.
        ToolboxEvent event = click(90, 412);
        ForwardCapturedEvent(&event);
        SetEventCaptureProcess(0);
    });
    EXPECT_FALSE(TbxIsWindow(toolboxDialog));
    const auto& log = TbxPresentationLog();
    EXPECT_NE(std::find(log.begin(), log.end(), std::string("DisposeDialog 0")), log.end());
}

struct ClickRun {
    int16_t process;
    int16_t kind;
    void* data;
    uint8_t inHandler;
};
std::vector<ClickRun> gClickRuns;
// Reads the scheduler's inHandler flag during the call, since it is back at 0 by the time the test
// can look.
void RecordClick(void* event, void* data) {
    gClickRuns.push_back({CurrentProcessNumber, static_cast<ToolboxEvent*>(event)->kind, data, gScheduler.inHandler});
}

TEST_F(ProcessWaits, APostedClickHandlerRunsInsideItsProcess) {
    gClickRuns.clear();
    MakeIdleTestProcesses(1);
    int data = 0;
    gScheduler.clickHandler = &RecordClick;
    gScheduler.clickHandlerData = &data;
    gScheduler.clickEvent = ToolboxEvent{};
    gScheduler.clickEvent.kind = kMouseDown;
    // An empty body is enough: the handler runs because the process gets a turn, not because of
    // anything the body does.
    RunInTestProcess(1, [] {});
    ASSERT_EQ(gClickRuns.size(), 1u);
    EXPECT_EQ(gClickRuns[0].process, 1);
    EXPECT_EQ(gClickRuns[0].kind, kMouseDown);
    EXPECT_EQ(gClickRuns[0].data, &data);
    EXPECT_EQ(gClickRuns[0].inHandler, 1);
    // The handler is removed once it has run, so the next turn of a process does not run it again.
    EXPECT_EQ(gScheduler.clickHandler, nullptr);
    EXPECT_EQ(gScheduler.inHandler, 0);
}

} // namespace

