// Process event queues and the patched event traps: the queue's merging and
// trimming rules, the mask test, the order of a take, and the waits of real
// processes under the manual clock.
#include "engine/core/ProcessEvents.h"
#include "engine/core/Scheduler.h"
#include "engine/core/process/ProcessTable.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ToolboxEvent Event(int16_t kind, uint32_t message = 0, uint16_t modifiers = 0) {
    ToolboxEvent e{};
    e.kind = kind;
    e.message = message;
    e.modifiers = modifiers;
    return e;
}

class ProcessEvents : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestScheduler();
        EventQueueReset();
        TbxResetWindows();
    }
    void TearDown() override {
        ClearTestProcesses();
        if (queue) TbxDisposeHandle(queue);
        TbxResetWindows();
        EventQueueReset();
    }
    void Add(ToolboxEvent e) { EnqueueProcessEvent(&queue, &count, &e); }
    std::vector<int16_t> Kinds() {
        std::vector<int16_t> kinds;
        for (int16_t i = 0; i < count; ++i) kinds.push_back(TbxDerefAs<ToolboxEvent>(queue)[i].kind);
        return kinds;
    }
    Handle queue = 0;
    int16_t count = 0;
};

TEST_F(ProcessEvents, QueueMergesAndTrims) {
    Add(Event(kAutoKey));
    Add(Event(kAutoKey));
    Add(Event(kNullEvent));
    EXPECT_EQ(Kinds(), std::vector<int16_t>{kAutoKey});
    // An activation notice then a deactivation notice cancel each other.
    Add(Event(kWindowActivationNotice, 7, 1));
    Add(Event(kWindowActivationNotice, 7, 0));
    EXPECT_EQ(Kinds(), std::vector<int16_t>{kAutoKey});
    // Past 50 the oldest input event goes, one per append; updates stay.
    TbxDisposeHandle(queue);
    queue = 0;
    count = 0;
    Add(Event(kUpdateEvent, 1));
    Add(Event(kMouseDown, 1));
    Add(Event(kKeyDown, 2));
    for (int i = 0; i < 47; ++i) Add(Event(kHighLevelEvent, uint32_t(i)));
    EXPECT_EQ(count, 50);
    Add(Event(kHighLevelEvent, 99));
    EXPECT_EQ(count, 50);
    EXPECT_EQ(Kinds()[0], kUpdateEvent);
    EXPECT_EQ(Kinds()[1], kKeyDown);
    Add(Event(kHighLevelEvent, 100));
    Add(Event(kHighLevelEvent, 101));
    EXPECT_EQ(count, 51);
}

// A process still in the table when the run ends (the start-up process of a
// refused open never ends) gives its waiting events back with the table.
TEST_F(ProcessEvents, QueuesOfProcessesThatNeverEndedGoWithTheTable) {
    const int32_t handles = TbxLiveHandleCount();
    int16_t n = GrowProcessTable();
    ASSERT_GT(n, 0);
    ProcessEntryAt(n)->inUse = 1;
    for (int16_t kind : {kKeyDown, kMouseDown}) {
        ToolboxEvent event = Event(kind, 1);
        PostEventToProcess(&event, n);
    }
    ASSERT_EQ(ProcessEntryAt(n)->queuedEvents, 2);
    DisposeProcessTable();
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

TEST_F(ProcessEvents, MaskTakesBitKindMod32OfTheSignExtendedMask) {
    struct {
        int16_t mask, kind;
        bool accepts;
    } cases[] = {
        {-1, 38, true},         {-1, 23, true},           {1 << 6, 38, true},  {1 << 6, 6, true},
        {1 << 1, 33, true},     {1 << 1, 3, false},       {int16_t(0x8000), 17, true},
        {int16_t(0x8000), 15, true}, {0x7fff, 17, false}, {-3, 1, false},      {-3, 6, true},
        {1 << 8, 8, true},      {0, 0, false},
    };
    for (auto& c : cases) EXPECT_EQ(ProcessMaskAccepts(c.mask, c.kind), c.accepts) << c.mask << " " << c.kind;
}

TEST_F(ProcessEvents, TakeOrder) {
    Rect r{100, 100, 200, 200};
    WindowPtr window = TbxNewWindow(nullptr, &r, nullptr, true, 0, InFrontOfAll(), false, 0);
    WindowPtr gone = TbxNewWindow(nullptr, &r, nullptr, true, 0, InFrontOfAll(), false, 0);
    uint32_t goneRef = TbxWindowReference(gone);
    TbxDisposeWindow(gone);
    ToolboxEvent out;
    TakeProcessEvent(-1, &queue, &count, &out, 1);
    EXPECT_EQ(out.kind, kNullEvent);
    Add(Event(kWindowActivationNotice, goneRef, 1));
    Add(Event(kKeyDown, 'a'));
    Add(Event(kUpdateEvent, TbxWindowReference(window)));
    // The stale notice goes first; updates come before older input.
    TakeProcessEvent(-1, &queue, &count, &out, 1);
    EXPECT_EQ(out.kind, kUpdateEvent);
    EXPECT_EQ(count, 1);
    TakeProcessEvent(int16_t(1 << kMouseDown), &queue, &count, &out, 1);
    EXPECT_EQ(out.kind, kNullEvent);
    TakeProcessEvent(-1, &queue, &count, &out, 1);
    EXPECT_EQ(out.kind, kKeyDown);
    EXPECT_EQ(queue, 0u);
    // A tracked deactivate becomes an activate event with 128 for its owner
    // (no registry yet: windows belong to no process).
    gEventRouting.trackedDeactivate = window;
    EXPECT_TRUE(OwnsTrackedWindow(0));
    TakeProcessEvent(-1, &queue, &count, &out, 0);
    EXPECT_EQ(out.kind, kActivateEvent);
    EXPECT_EQ(out.modifiers, 128);
    EXPECT_EQ(gEventRouting.trackedDeactivate, nullptr);
}

TEST_F(ProcessEvents, WaitsOfAProcessThroughThePatchedTraps) {
    MakeIdleTestProcesses(1);
    InstallTrapPatches();
    ProcessEntry* e = ProcessEntryAt(1);
    // 61 calls without an event yield once, 30 ticks after the last delivery.
    int yields = 0;
    bool stop = false;
    RunInTestProcess(1, [&] {
        ProcessEntryAt(1)->lastDelivery = TbxTickCount();
        ProcessEntryAt(1)->eventCalls = 0;
        ClockAdvanceTicks(31);
        ToolboxEvent ev{};
        for (int i = 0; i < 61; ++i) {
            uint32_t before = ProcessEntryAt(1)->runStart;
            TbxGetNextEvent(-1, &ev);
            if (ProcessEntryAt(1)->runStart != before) ++yields;
        }
        stop = true;
    });
    EXPECT_TRUE(stop);
    EXPECT_EQ(yields, 1);
    // EventAvail never reports updates or activates; GetNextEvent takes.
    Add(Event(kUpdateEvent, 5));
    Add(Event(kKeyDown, 'x'));
    e = ProcessEntryAt(1);
    e->eventQueue = queue;
    e->queuedEvents = count;
    queue = 0;
    count = 0;
    int16_t availKind = -1, takenKind = -1;
    RunInTestProcess(1, [&] {
        ToolboxEvent ev{};
        TbxEventAvail(int16_t(1 << kUpdateEvent), &ev);
        availKind = ev.kind;
        TbxEventAvail(-1, &ev);
        EXPECT_EQ(ev.kind, kKeyDown);
        TbxGetNextEvent(-1, &ev);
        takenKind = ev.kind;
        TbxGetNextEvent(-1, &ev);
    });
    EXPECT_EQ(availKind, kNullEvent);
    EXPECT_EQ(takenKind, kUpdateEvent);
    // An abort gives 33 to a sleeping wait and a return key in a modal dialog.
    int16_t waitKind = 0;
    uint32_t modalMessage = 0;
    RunInTestProcess(1, [&] {
        CurrentProcessRecord()->abort = 1;
        ToolboxEvent ev{};
        TbxWaitNextEvent(-1, &ev, 10, 0);
        waitKind = ev.kind;
        ProcessEntryAt(1)->modalNesting = 1;
        TbxWaitNextEvent(-1, &ev, 0, 0);
        modalMessage = ev.kind == kKeyDown ? ev.message : 0;
        ProcessEntryAt(1)->modalNesting = 0;
        CurrentProcessRecord()->abort = 0;
    });
    EXPECT_EQ(waitKind, kAbortEvent);
    EXPECT_EQ(modalMessage, 13u);
    // FlushProcessEvents removes input kinds and notices only.
    RunInTestProcess(1, [&] {
        ProcessEntry* self = ProcessEntryAt(1);
        for (int16_t kind : {int16_t(kMouseDown), int16_t(kHighLevelEvent), int16_t(kWindowActivationNotice), int16_t(kAutoKey)}) {
            ToolboxEvent ev = Event(kind, 9, 1);
            EnqueueProcessEvent(&self->eventQueue, &self->queuedEvents, &ev);
        }
        FlushProcessEvents();
        EXPECT_EQ(ProcessEntryAt(1)->queuedEvents, 1);
        ToolboxEvent ev{};
        EXPECT_TRUE(TakeQueuedEvent(-1, &ev));
        EXPECT_EQ(ev.kind, kHighLevelEvent);
    });
}

TEST_F(ProcessEvents, ActivateOnlyCallsAndTheSavedHandlers) {
    InstallTrapPatches();
    Rect r{100, 100, 200, 200};
    WindowPtr window = TbxNewWindow(nullptr, &r, nullptr, true, 0, InFrontOfAll(), false, 0);
    ToolboxEvent ev{};
    while (TbxGetNextEvent(-1, &ev)) {
        if (ev.kind == kUpdateEvent) TbxBeginUpdate(window), TbxEndUpdate(window);
    }
    for (int i = 0; i < 500; ++i) EXPECT_FALSE(TbxGetNextEvent(int16_t(1 << kActivateEvent), &ev));
    EXPECT_TRUE(TbxGetNextEvent(int16_t(1 << kActivateEvent), &ev));
    EXPECT_EQ(ev.kind, kActivateEvent);
    EXPECT_EQ(TbxWindowFromReference(ev.message), window);
    // Any other call starts the count again.
    TbxGetNextEvent(-1, &ev);
    EXPECT_FALSE(TbxGetNextEvent(int16_t(1 << kActivateEvent), &ev));
    // During the scheduler's poll the event traps lead to the toolbox.
    TrapRoutine engine = TbxNGetTrapAddress(kTrapGetNextEvent, 1);
    PointEventTrapsAtSaved();
    EXPECT_EQ(TbxNGetTrapAddress(kTrapGetNextEvent, 1), SavedTrapRoutine(kTrapGetNextEvent));
    PointEventTrapsAtEngine();
    EXPECT_EQ(TbxNGetTrapAddress(kTrapGetNextEvent, 1), engine);
    RemoveTrapPatches();
    EXPECT_EQ(TbxNGetTrapAddress(kTrapGetNextEvent, 1), SavedTrapRoutine(kTrapGetNextEvent));
}

} // namespace
