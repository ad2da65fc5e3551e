// Framework processes on the engine's scheduler, through the engine's own
// callback entry: the stack they ask for, sleeping, the start handshake,
// stepping, aborting from inside and from another process, periodic runs,
// messages between processes and the event loop's dispatch.
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/FrameworkProcesses.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/PluginInterface.h"
#include "framework/foundation/ProcessMessage.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/ViewsGlobals.h"
#include "framework/views/WindowView.h"
#include "framework/views/controls/EventRecord.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Input.h"
#include "platform/toolbox/Environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Drives framework process objects from inside engine processes and checks both what they ask of
// the engine and what they do. Each request passes through NotingEntry, which records it in
// gRequests before handing it to PluginCallback, while gLog holds the order of process creations
// and start-ups. Both lists are globals that the fixture clears before a test. A test starts its
// process object from an idle test process, then turns the scheduler with RunStepsUntil until a
// condition holds. The event loop test posts events to a process by its number and compares the
// calls its window noted.
struct Request {
    int16_t selector;
    int32_t long1, long2, long3;
    std::string name;
};
std::vector<Request> gRequests;
std::vector<std::string> gLog;

// The engine's entry, with each request noted first.
void NotingEntry(int16_t selector, void* block) {
    auto* b = static_cast<EngineCallbackBlock*>(block);
    // The name is length-prefixed: a first byte of 5 followed by "first" gives "first". The length
    // is passed on, so no terminating zero is needed.
    std::string name(reinterpret_cast<const char*>(b->alphaValue + 1), b->alphaValue[0]);
    // The longs are copied before the entry runs, so the note holds what was asked even if the
    // call writes into the same block.
    gRequests.push_back({selector, b->long1.Get(), b->long2.Get(), b->long3.Get(), name});
    if (selector == -158) gLog.push_back("new " + name);
    PluginCallback(selector, block);
}

// Returns copies, so a result stays usable after gRequests grows or is cleared.
std::vector<Request> RequestsOf(int16_t selector) {
    std::vector<Request> found;
    for (const Request& r : gRequests)
        if (r.selector == selector) found.push_back(r);
    return found;
}

class FrameworkProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        gRequests.clear();
        gLog.clear();
        InitHostBridge(NotingEntry);
        // Numbers 1 and 2 are what the tests give to RunInTestProcess: one to start a process
        // object, the other to act on it from elsewhere.
        MakeIdleTestProcesses(2);
    }
    void TearDown() override {
        // Processes go before the bridge, because routines here yield through GetHostBridge().
        ClearTestProcesses();
        DisposeHostBridge();
        ResetPluginHostState();
        GetFoundationGlobals().engineCallback = nullptr;
    }
};

// A process without event loop that counts its steps and asks for more
// until it has made `wanted`; what a step does besides is up to the test.
class SteppingProcess : public EngineProcess {
public:
    SteppingProcess(const char* name, int32_t stackSize, int wanted)
        : EngineProcess(nullptr, nullptr, stackSize, false), wanted(wanted) {
        label.SetFromAnsiText(name);
        // The parameter hides the inherited member of the same name, hence this->. The base was
        // given no name, so the label is copied in here.
        this->name.CopyFrom(&label);
        hasEventLoop = 0;
    }
    // The two log entries enclose the yields, so anything another process logs meanwhile lands
    // between them and shows up as an overlap.
    void OnStart() override {
        gLog.push_back("start " + Label());
        for (int i = 0; i < yieldsInOnStart; ++i) GetHostBridge()->YieldTime(-1);
        gLog.push_back("started " + Label());
    }
    bool Step() override {
        // Each step takes time, so that the loop's yield lets others run
        // when the slice is used up.
        ClockAdvanceTicks(2);
        // Counted before onStep runs, so a callback sees the current step included.
        ++steps;
        if (onStep) onStep(this);
        // True asks for another step. With wanted 3, steps 1 and 2 return true and step 3 returns
        // false; a negative wanted always returns true, so only an abort ends the loop.
        return wanted < 0 || steps < wanted;
    }
    void OnEnd() override { ended = true; }
    std::string Label() {
        char text[64];
        label.GetCString(text, sizeof text, kAnsiKind);
        // The return type makes a std::string from the buffer before the buffer goes out of scope.
        return text;
    }

    UnicodeString255 label;
    int wanted;
    int steps = 0;
    int yieldsInOnStart = 0;
    bool ended = false;
    std::function<void(SteppingProcess*)> onStep;
};

// The end is recognised by the engine process number being 0. An object that has no number yet
// would pass at once, so call this only after Start has returned.
bool RunUntilEnded(ProcessObject* process) {
    return RunStepsUntil([&] { return process->GetEngineProcess() == 0; }, 5000);
}

// A stack size of 0 is replaced by 16000, while 24000 is kept as given.
TEST_F(FrameworkProcesses, AStartAsksForTheDefaultStackAndAStepLoopMakesTheStepsAsked) {
    struct Case {
        int32_t stackSize, asked;
        int wanted;
    } cases[] = {{0, 16000, 1}, {24000, 24000, 3}};
    for (const Case& c : cases) {
        // Cleared for each case, so that the count of one creation request below covers this case
        // alone.
        gRequests.clear();
        SteppingProcess process("stepper", c.stackSize, c.wanted);
        EXPECT_EQ(process.GetStackSize(), c.asked);
        RunInTestProcess(1, [&] { process.Start(); });
        // The process object is a local, so its engine process must be over before the scope
        // closes.
        ASSERT_TRUE(RunUntilEnded(&process));
        EXPECT_EQ(process.steps, c.wanted);
        EXPECT_TRUE(process.ended);
        std::vector<Request> made = RequestsOf(-158);
        ASSERT_EQ(made.size(), 1u);
        // The stack size travels negated in the third long: 24000 is sent as -24000.
        EXPECT_EQ(made[0].long3, -c.asked);
    }
}

TEST_F(FrameworkProcesses, SleepDelaysTheProcessBySixtiethsOfASecond) {
    SteppingProcess process("sleeper", 0, 1);
    int32_t number = 0;
    process.onStep = [&](SteppingProcess* self) {
        // Taken during the step, because the number is back to 0 once the process has ended.
        number = self->GetEngineProcess();
        self->Sleep(1000);
    };
    RunInTestProcess(1, [&] { process.Start(); });
    ASSERT_TRUE(RunUntilEnded(&process));
    std::vector<Request> delays = RequestsOf(-89);
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_EQ(delays[0].long1, number);
    // Sleep takes milliseconds and the request carries sixtieths: 1000 * 60 / 1000 = 60.
    EXPECT_EQ(delays[0].long2, 60);
}

TEST_F(FrameworkProcesses, AbortFromInsideDoesNotWaitAndFromElsewhereWaitsForTheEnd) {
    // From inside: the step returns at once and the loop ends after it.
    SteppingProcess inside("inside", 0, -1);
    bool returned = false;
    inside.onStep = [&](SteppingProcess* self) {
        self->Abort();
        // Reached only if Abort hands control back. Waiting here for its own end could never
        // finish, since the loop cannot end before this step returns.
        returned = true;
    };
    RunInTestProcess(1, [&] { inside.Start(); });
    ASSERT_TRUE(RunUntilEnded(&inside));
    EXPECT_TRUE(returned);
    // Step returned true, as wanted is negative, so a count of 1 shows that the abort stopped the
    // loop and not the step's result.
    EXPECT_EQ(inside.steps, 1);
    EXPECT_GE(inside.GetState(), kProcessEnded);

    // From another process: Abort returns once the routine has finished.
    SteppingProcess endless("endless", 0, -1);
    RunInTestProcess(1, [&] { endless.Start(); });
    RunStepsUntil([&] { return endless.steps >= 3; });
    EXPECT_FALSE(endless.ended);
    bool finishedWhenReturned = false;
    RunInTestProcess(2, [&] {
        endless.Abort();
        // Evaluated inside process 2 straight after Abort. A check made after more scheduler turns
        // would also pass if Abort had returned too early.
        finishedWhenReturned = endless.ended && endless.GetEngineProcess() == 0;
    });
    EXPECT_TRUE(finishedWhenReturned);
}

TEST_F(FrameworkProcesses, TwoStartsInARowAreSerialisedByTheHandshake) {
    SteppingProcess first("first", 0, 1), second("second", 0, 1);
    // Five yields during the first start-up give the second starter its chances to run. Without
    // the handshake, "new second" could come before "started first".
    first.yieldsInOnStart = 5;
    bool firstDone = false, secondDone = false;
    // Both starters run at once, in processes of their own.
    LaunchTestProcess([&] {
        first.Start();
        firstDone = true;
    });
    LaunchTestProcess([&] {
        second.Start();
        secondDone = true;
    });
    // Both starts must have returned before the waits below, which would take an object still
    // without a number for one that has ended.
    ASSERT_TRUE(RunStepsUntil([&] { return firstDone && secondDone; }, 5000));
    ASSERT_TRUE(RunUntilEnded(&first));
    ASSERT_TRUE(RunUntilEnded(&second));
    // Each process took up its own object, and the second was made only
    // after the first had taken up its own.
    std::vector<std::string> expected = {"new first", "start first", "started first",
                                         "new second", "start second", "started second"};
    EXPECT_EQ(gLog, expected);
    EXPECT_EQ(first.steps, 1);
    EXPECT_EQ(second.steps, 1);
}

// A bare process object for the timing of periodic runs.
class PlainProcess : public ProcessObject {
public:
    // The scheduling calls do nothing, so the outcome depends on the clock and RunPeriodic alone.
    void Sleep(int32_t) override {}
    void Resume() override {}
    void Start() override {}
    void Pause() override {}
    void Idle() override { ++idles; }
    int idles = 0;
};

// The interval is 30 and the distance must exceed it. After the run at 1000, 1010 and 1030 are too
// near and 1031 runs; 1041 is only 10 later. Then 1000 lies 31 before the last run, so it runs,
// and so does 969, 31 before that.
TEST_F(FrameworkProcesses, APeriodicRunComesOnlyAfterMoreThanTheIntervalEitherWayRound) {
    ClockUseManual(1000);
    PlainProcess process;
    EXPECT_EQ(process.GetState(), kProcessMadeEmpty);
    EXPECT_EQ(TbxGetProcessInterval(), 30);
    ASSERT_TRUE(process.RunPeriodic()); // the first run sets the last run
    struct Case {
        uint64_t now;
        bool runs;
    } cases[] = {{1010, false}, {1030, false}, {1031, true}, {1041, false}, {1000, true}, {969, true}};
    // Taken after the first run, so that only the cases below are counted.
    int idles = process.idles;
    for (const Case& c : cases) {
        ClockUseManual(c.now);
        EXPECT_EQ(process.RunPeriodic(), c.runs) << c.now;
        // A bool adds 1 or 0, so Idle must be called exactly once for each run and not at all
        // otherwise.
        idles += c.runs;
        EXPECT_EQ(process.idles, idles) << c.now;
    }
}

TEST_F(FrameworkProcesses, AMessageToAnotherProcessIsAnsweredAndDeletedByItsSender) {
    SteppingProcess receiver("receiver", 0, -1);
    receiver.onStep = [](SteppingProcess* self) {
        // Null means that no message is waiting, and the step simply goes by.
        if (ProcessMessage* message = self->TakeNextMessage()) {
            int32_t kind, target;
            intptr_t data;
            message->GetFields(&kind, &target, &data);
            // The answer comes last, after all fields are read: once it is set, the sender may
            // delete the message. Here it is 1 + 2 + 40 = 43.
            message->SetAnswer(uint8_t(kind + target + *reinterpret_cast<int*>(data)));
        }
    };
    RunInTestProcess(1, [&] { receiver.Start(); });
    int payload = 40;
    uint8_t answer = 0;
    RunInTestProcess(2, [&] {
        // The sender owns the message throughout and the receiver only borrows it. The data is the
        // address of payload, which outlives the exchange.
        auto* message = new ProcessMessage(1, 2, reinterpret_cast<intptr_t>(&payload), 7);
        EXPECT_FALSE(message->HasAnswer());
        receiver.PostMessage(message);
        while (!message->HasAnswer()) GetHostBridge()->YieldTime(-1);
        answer = message->GetAnswer();
        delete message;
    });
    EXPECT_EQ(answer, 43);
    EXPECT_EQ(receiver.TakeNextMessage(), nullptr);
    // The receiver would step forever, so it is aborted before the test's locals go away.
    RunInTestProcess(1, [&] { receiver.Abort(); });
    EXPECT_EQ(receiver.GetEngineProcess(), 0);
}

// --- The event loop ---

// A window view that notes what the event loop asks of it.
class NotingWindow : public WindowView {
public:
    // The cast gives nullptr a definite pointer type for choosing the base constructor.
    NotingWindow() : WindowView(static_cast<WindowOwner*>(nullptr), 5, true, true, true) {}
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override {
        if (code == -994) calls.push_back("close");
        return WindowView::HandleMessage(sender, code, argument);
    }
    // Not passed on to the base, so the window keeps its size and the later cases' coordinates
    // still hold.
    void Zoom() override { calls.push_back("zoom"); }
    void SetSize(int32_t w, int32_t h, bool redraw) override {
        // Sizing done before started is set stays out of the notes; the base is called either way.
        if (started) calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
        WindowView::SetSize(w, h, redraw);
    }
    int32_t HandleKeyDown(void*) override {
        calls.push_back("key");
        return 0;
    }
    bool DispatchMouseEvent(EventRecord* event) override {
        // The place is noted in the window's own coordinates: a press 30 right of and 40 below the
        // content's corner reads "down 30,40".
        calls.push_back(std::string(event->buttonUp ? "up " : "down ") + std::to_string(event->x) + "," +
                        std::to_string(event->y));
        return true;
    }
    void PropagateIdle(bool flag) override {
        // Only calls with a false flag are counted, though both kinds go on to the base.
        if (!flag) ++idles;
        WindowView::PropagateIdle(flag);
    }
    void Render(GraphicsPort* port) override {
        calls.push_back("draw");
        WindowView::Render(port);
    }
    bool started = false;
    int idles = 0;
    std::vector<std::string> calls;
};

class LoopProcess : public EngineProcess {
public:
    // Leaves hasEventLoop as the base sets it, unlike SteppingProcess, so this one takes events
    // instead of steps.
    LoopProcess() : EngineProcess(nullptr, nullptr, 0, false) {}
    void Idle() override { ++idles; }
    void OnEnd() override { ended = true; }
    int idles = 0;
    bool ended = false;
};

class FrameworkEventLoop : public FrameworkProcesses {
protected:
    void SetUp() override {
        EventQueueReset();
        win32::ResetInput();
        TbxResetTrapTable();
        TbxResetWindows();
        InitGraphics();
        // The base set-up comes last, so its processes are made on a fresh queue, window list and
        // graphics.
        FrameworkProcesses::SetUp();
    }
    void TearDown() override {
        // The reverse of the set-up: processes are cleared first, while the windows and graphics
        // they use still exist.
        FrameworkProcesses::TearDown();
        TbxResetWindows();
        TbxResetDevices();
        ShutdownGraphics();
        ResetGraphicsGlobals();
        ResetViewsGlobals();
        TbxResetTrapTable();
        EventQueueReset();
        win32::ResetInput();
    }
};

ToolboxEvent EventAt(int16_t kind, int32_t h, int32_t v, uint32_t message = 0) {
    ToolboxEvent event{};
    event.kind = kind;
    event.message = message;
    // Arguments come as h, v but a Point is built v first: EventAt(kind, 30, 5) gives Point{5,
    // 30}.
    event.where = Point{int16_t(v), int16_t(h)};
    return event;
}

TEST_F(FrameworkEventLoop, TheLoopDispatchesEachKindOfEventAsItsWindowExpects) {
    auto* view = new NotingWindow;
    view->MoveTo(60, 80, false);
    view->SetSize(300, 200, false);
    view->SetVisible(true);
    view->started = true;
    LoopProcess process;
    RunInTestProcess(1, [&] {
        process.Start();
        process.AddWindow(view);
    });
    ASSERT_NE(process.GetEngineProcess(), 0);
    EXPECT_EQ(process.FindWindow(view->GetWindow()), view);
    // Events are posted by the number in the process record, which is looked up here from the
    // engine process.
    int16_t number = ProcessRecordAt(int16_t(process.GetEngineProcess()))->processNumber;
    Rect content = TbxWindowContentRect(view->GetWindow());
    // Five above the content's top edge, which puts a press in the title bar.
    int32_t titleV = content.top - 5;
    // The first update (the window was just shown) goes first.
    RunStepsUntil([&] { return !view->calls.empty(); }, 200);
    EXPECT_EQ(view->calls, std::vector<std::string>{"draw"});

    // The order matters: the rectangle was read once, and the grow box really resizes the window,
    // so cases measured from the right or bottom edge stand no later than it. That drag goes from
    // 5 inside the corner to 45 right and 35 below, a move of 50 and 40, so 300x200 becomes
    // 350x240.
    struct Case {
        const char* name;
        ToolboxEvent event;
        std::vector<PointerStep> pointer; // the press's course, for the boxes
        std::vector<std::string> calls;
    } cases[] = {
        {"content", EventAt(kMouseDown, content.left + 30, content.top + 40), {}, {"down 30,40"}},
        {"release", EventAt(kMouseUp, content.left + 5, content.top + 6), {}, {"up 5,6"}},
        {"close box",
         EventAt(kMouseDown, content.left + 10, titleV),
         {{1, Point{int16_t(titleV), int16_t(content.left + 10)}, false}},
         {"close"}},
        {"close box left outside",
         EventAt(kMouseDown, content.left + 10, titleV),
         {{1, Point{int16_t(titleV + 100), int16_t(content.left + 10)}, false}},
         {}},
        {"zoom box",
         EventAt(kMouseDown, content.right - 10, titleV),
         {{1, Point{int16_t(titleV), int16_t(content.right - 10)}, false}},
         {"zoom"}},
        {"grow box",
         EventAt(kMouseDown, content.right - 5, content.bottom - 5),
         {{1, Point{int16_t(content.bottom + 35), int16_t(content.right + 45)}, false}},
         {"size 350x240"}},
        {"menu bar", EventAt(kMouseDown, 30, 5), {}, {}},
        // Keys go only to a window the engine holds active.
        {"key to an inactive window", EventAt(kKeyDown, 0, 0, 'a'), {}, {}},
    };
    for (const Case& c : cases) {
        view->calls.clear();
        if (!c.pointer.empty()) {
            // Mouse and button are set to match the press before the event is posted, so tracking
            // starts from the same place as the event.
            EventQueueSetMouse(c.event.where);
            EventQueueSetButton(true);
            EventQueueScriptPointer(c.pointer.data(), int(c.pointer.size()));
        }
        PostEventToProcess(&c.event, number);
        // The condition is never true, so all 40 steps run. That gives an unwanted call time to
        // appear, which the cases expecting none depend on.
        RunStepsUntil([] { return false; }, 40);
        EXPECT_EQ(view->calls, c.calls) << c.name;
        // Drops what is left of the pointer script, so that it cannot steer the next case.
        EventQueueReset();
        EventQueueSetButton(false);
    }

    // Each event was offered to the engine's dialogs at the first long,
    // where the engine reads it (a 0 there is the idle offer).
    ASSERT_FALSE(RequestsOf(-360).empty());
    for (const Request& r : RequestsOf(-360)) EXPECT_NE(r.long1, 0);

    // Once the engine holds the window active, keys and auto-keys reach it.
    GetHostBridge()->SetWindowActivatable(view, true);
    GetHostBridge()->ActivateProcessWindow(view);
    // Asserted, because without the active flag the keys below would not reach the window.
    ASSERT_EQ(GetHostBridge()->GetWindowFlag2(view), 1);
    for (int16_t kind : {kKeyDown, kAutoKey}) {
        view->calls.clear();
        ToolboxEvent key = EventAt(kind, 0, 0, 'a');
        PostEventToProcess(&key, number);
        RunStepsUntil([] { return false; }, 40);
        EXPECT_EQ(view->calls, std::vector<std::string>{"key"}) << kind;
    }

    // A null event idles the process and its windows.
    int idles = process.idles, windowIdles = view->idles;
    ToolboxEvent null = EventAt(kNullEvent, 0, 0);
    PostEventToProcess(&null, number);
    // Compared with the counts taken just before, as earlier turns of the loop may have idled
    // already.
    RunStepsUntil([&] { return process.idles > idles; }, 200);
    EXPECT_GT(process.idles, idles);
    EXPECT_GT(view->idles, windowIdles);

    // An update draws the window inside the update.
    view->calls.clear();
    // The message carries the window's reference, which tells the loop what to draw.
    ToolboxEvent update = EventAt(kUpdateEvent, 0, 0, TbxWindowReference(view->GetWindow()));
    PostEventToProcess(&update, number);
    RunStepsUntil([] { return false; }, 40);
    EXPECT_EQ(view->calls, std::vector<std::string>{"draw"});

    // Kind 33 ends the loop and the process.
    ToolboxEvent end = EventAt(kEndProcessEvent, 0, 0);
    PostEventToProcess(&end, number);
    ASSERT_TRUE(RunUntilEnded(&process));
    EXPECT_TRUE(process.ended);
    EXPECT_GE(process.GetState(), kProcessEnded);
    // The process object lives until the end of the scope, longer than the view, so it must let go
    // of the view before the delete.
    process.RemoveWindow(view);
    delete view;
}

} // namespace
