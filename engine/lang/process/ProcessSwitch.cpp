// Starting processes, switching into them and out again, and ending them.
//
// Every switch goes between the main stack (SchedulerContext) and one
// process. SwitchToProcess is the main stack's side; SwitchIfSliceElapsed
// (Scheduler.cpp) and the end calls below are the process's side.
#include "engine/core/ProcessEvents.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/services/ToolBar.h"
#include "engine/services/MenuBars.h"
#include "engine/services/FrameWindow.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "platform/toolbox/Windows.h"
#include "engine/core/process/Coroutines.h"
#include "engine/core/process/ProcessGlobals.h"
#include "engine/core/process/ProcessTable.h"
#include "engine/db/Users.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Threads.h"

#include <cstdlib>
#include <cstring>

CoroutineContext SchedulerContext;

namespace {

// The body the trampoline of a new process enters.
ProcessBody gStartingBody = nullptr;

// Slice checks that switched out (see SliceSwitchCount).
uint32_t gSliceSwitches = 0;

void ProcessTrampoline() {
    CoroutineEntered();
    ProcessBody body = gStartingBody;
    gStartingBody = nullptr;
    body();
    EndCurrentProcess();
}

// Adds the ticks since the run began to both run-time counts.
void AccountRun(ProcessEntry* e) {
    uint32_t ticks = TbxTickCount() - e->runStart;
    e->totalRunTime += ticks;
    e->runTimeSinceRead += ticks;
}

// An event wait asked for during the turn: the switch records it.
void TakeEventRequest(ProcessEntry* e) {
    if (!gScheduler.eventRequest) return;
    gScheduler.eventRequest = 0;
    e->waitingForEvent = 1;
    e->eventRecord = gScheduler.eventRequestRecord;
    e->eventMask = gScheduler.eventRequestMask;
}

void PerformResourceUpdate() {
    gScheduler.resourceUpdatePending = 0;
    TbxUpdateResFile(gScheduler.resourceUpdateFile);
}

// The switch into a process from the main stack, with a fresh slice.
void EnterWithFreshSlice(ProcessEntry* e) {
    gScheduler.currentSlice = 16 * e->slice;
    e->sliceStart = win32::GetTickCount();
    BeginTimedActivity(1);
    SwitchCoroutine(&SchedulerContext, &e->context);
}

// Runs the main-stack call process n asked for and switches back into n,
// without a new slice.
void ServeMainStackCall(int16_t n) {
    BeginTimedActivity(3);
    RunMainStackCall();
    EndTimedActivity();
    BeginTimedActivity(1);
    SwitchCoroutine(&SchedulerContext, &ProcessEntryAt(n)->context);
}

// Leaving a process for good (ended, closed or out of stack): the switch
// back to the main stack without saving anything.
[[noreturn]] void LeaveForGood() {
    EndTimedActivity();
    LeaveCoroutine(&SchedulerContext);
}

// The running process (null on the main stack or inside a main-stack call).
ProcessEntry* RunningEntry() {
    if (!gScheduler.insideProcess || gScheduler.mainCallRunning) return nullptr;
    return ProcessEntryAt(CurrentProcessNumber);
}

// A fault in the guard of the running process's stack: the process ran out
// of stack. It ends alone, with a message; every other process goes on.
bool OnStackFault(void* address) {
    if (!gScheduler.insideProcess || gScheduler.mainCallRunning) return false;
    int16_t n = CurrentProcessNumber;
    ProcessEntry* e = ProcessEntryAt(n);
    if (!e || !win32::IsInStackGuard(address, e->stackBlock, e->stackLow)) return false;
    char message[96] = "stack overflow in language process ";
    size_t at = std::strlen(message);
    char digits[8];
    int count = 0;
    for (int value = n; value > 0 || count == 0; value /= 10) digits[count++] = char('0' + value % 10);
    while (count > 0) message[at++] = digits[--count];
    message[at++] = ' ';
    message[at++] = '(';
    if (const ProcessRecord* record = gScheduler.currentRecord)
        for (int i = 1; i <= record->name[0] && i < kProcessNameSize && at < sizeof message - 3; ++i)
            message[at++] = char(record->name[i]);
    message[at++] = ')';
    message[at++] = '\n';
    message[at] = 0;
    win32::WriteStandardErrorRaw(message);
    win32::UnblockFaultSignals();
    e->overflowed = 1;
    LeaveForGood();
}

} // namespace

extern "C" void QzRunCloseHook() {
    CoroutineEntered();
    ReleaseProcessState(int16_t(-CurrentProcessNumber));
    // A close hook ends by marking the process closing; should it return,
    // the process ends all the same.
    EndCurrentProcess();
}

extern "C" void QzCloseHookResume();

void InstallStackOverflowHandler() {
    win32::InstallStackFaultHandler(OnStackFault);
}

// A process switched out keeps its port to draw in when it resumes; a
// window closed meanwhile (by another process) takes that port with it.
void ForgetClosedWindowPort(WindowPtr window) {
    for (int16_t n = 1; n <= gScheduler.processCount; ++n)
        if (ProcessEntry* e = ProcessEntryAt(n); e && e->globals.port == window) e->globals.port = nullptr;
}

int16_t PerformLaunch(ProcessBody body, int16_t slice, int32_t stackSize, uint8_t keepResourceFile) {
    TbxSetWindowClosedObserver(ForgetClosedWindowPort);
    int32_t recorded = (stackSize > 0 ? stackSize & ~3 : 0) + 40000;
    // The highest free entry, or a new one.
    int16_t n = 0;
    for (int16_t p = ProcessCount(); p >= 1 && !n; --p)
        if (!ProcessEntryAt(p)->inUse) n = p;
    if (!n) {
        n = GrowProcessTable();
        if (!n) return 0;
        if (n == 1 && !gScheduler.frontProcess) gScheduler.frontProcess = 1;
    }
    win32::CoroutineStack stack;
    if (!win32::AllocateCoroutineStack(size_t(recorded) * size_t(StackFactor()), &stack)) return 0;
    InstallStackOverflowHandler();
    gScheduler.currentSlice = 16 * slice;

    int16_t previous = CurrentProcessNumber;
    ProcessEntry* e = ProcessEntryAt(n);
    std::memset(e, 0, sizeof *e);
    e->stackBlock = stack.mapping;
    e->stackMappingSize = stack.mappingSize;
    e->stackLow = stack.low;
    e->stackTop = stack.top;
    ProcessTableChanged();
    e->runStart = TbxTickCount();
    if (!keepResourceFile) TbxUseResFile(DefaultResourceFile());

    gScheduler.insideProcess = 1;
    CurrentProcessNumber = n;
    BeginTimedActivity(1);
    e->sliceStart = win32::GetTickCount();
    CaptureCoroutineRegisters(&e->context);
    gStartingBody = body;
    ++gScheduler.launching;
    StartCoroutine(&SchedulerContext, stack.top - 64, ProcessTrampoline, stack.top, stack.low);
    // A main-stack call made in the first run is served before the process
    // goes on, as at any turn.
    while (gScheduler.mainStackCall.pending && !ProcessEntryAt(n)->releaseRequested && !ProcessEntryAt(n)->overflowed)
        ServeMainStackCall(n);
    --gScheduler.launching;

    // Back on the main stack once the body first switched out.
    gScheduler.insideProcess = 0;
    gScheduler.launchedOnce = 1;
    e = ProcessEntryAt(n);
    SaveProcessGlobals(&e->globals);
    e->globals.commandTableContext = nullptr;
    e->paused = 0;
    e->inUse = 1;
    e->waitingForEvent = 0;
    e->runningWindowHandler = 0;
    e->runningClickHandler = 0;
    CurrentProcessNumber = previous;
    TakeEventRequest(e);
    e->stackSize = recorded;
    e->slice = slice;
    AccountRun(e);
    if (gScheduler.resourceUpdatePending) {
        PerformResourceUpdate();
        gScheduler.runFirst = n;
    }
    if (gScheduler.deferredLaunch.pending) {
        DeferredLaunch d = gScheduler.deferredLaunch;
        gScheduler.deferredLaunch = DeferredLaunch{};
        int16_t other = PerformLaunch(d.body, d.slice, d.stackSize, d.keepResourceFile);
        if (d.result) *d.result = other;
    }
    e = ProcessEntryAt(n);
    if (e->releaseRequested || e->overflowed) ReleaseProcess(n);
    return n;
}

int16_t LaunchProcess(ProcessBody body, int16_t slice, int32_t stackSize, uint8_t keepResourceFile) {
    if (RunningEntry()) {
        // Not on a process's stack: the scheduler makes the launch on the
        // main stack once this process has switched out.
        int16_t result = 0;
        gScheduler.deferredLaunch = {1, body, slice, stackSize, keepResourceFile, &result};
        YieldProcess();
        // A launch not made by now is dropped: it must never be made later
        // with its answer written to this frame once it is gone.
        if (gScheduler.deferredLaunch.pending && gScheduler.deferredLaunch.result == &result)
            gScheduler.deferredLaunch = DeferredLaunch{};
        return result;
    }
    return PerformLaunch(body, slice, stackSize, keepResourceFile);
}

int16_t SwitchToProcess(SwitchWork* work) {
    int16_t n = work->process;
    ProcessEntry* e = ProcessEntryAt(n);
    if (!e || !e->inUse) return 0;
    if (gScheduler.runFirst == n) gScheduler.runFirst = 0;
    e->runStart = TbxTickCount();
    if (e->waitingForEvent && !e->runningWindowHandler) {
        e->waitingForEvent = 0;
        auto* record = static_cast<ToolboxEvent*>(e->eventRecord);
        if (e->queuedEvents == 0 && !OwnsTrackedWindow(n)) {
            if (record) record->kind = 0;
        } else {
            ToolboxEvent event{};
            int16_t mask = e->eventMask ? *e->eventMask : -1;
            TakeProcessEvent(mask, &e->eventQueue, &e->queuedEvents, &event, n);
            // The tool bar's updates are the scheduler's, not the process's.
            void* window = static_cast<void*>(TbxWindowFromReference(event.message));
            if (event.kind == 6 && window && window == ToolBarWindow()) {
                event.kind = 0;
                ToolBarRedrawMark = 1;
                ToolBarRedrawTick = TbxTickCount();
            }
            if (record) *record = event;
        }
        e = ProcessEntryAt(n);
    }
    // With no window shown the menu bar is the user process's (the first
    // one's): the tool bar's buttons follow that bar then.
    int16_t front = GetWindowProcess(FrontProcessWindow());
    if (ProcessEntry* f = ProcessEntryAt(front); !f || !f->inUse) front = 1;
    if (ToolBarWindow() && front == n) {
        UpdateToolBarForMenuBar();
        if (ToolBarRedrawMark && ProcessEntryAt(n)->modalNesting == 0) {
            BeginTimedActivity(5);
            RedrawToolBarOffscreen();
            ToolBarRedrawMark = 0;
            EndTimedActivity();
        }
        e = ProcessEntryAt(n);
    }
    SetCurrentMenuList(e->globals.menuList);
    RestoreProcessGlobals(&e->globals);
    gScheduler.insideProcess = 1;
    CurrentProcessNumber = n;

    if (e->closeHookPending) {
        e->closeHookPending = 0;
        gScheduler.inHandler = 1;
        BeginTimedActivity(6);
        // The hook runs on the process's stack, with its globals, in place of
        // wherever the process stood.
        e->context.resumePoint = reinterpret_cast<void*>(&QzCloseHookResume);
        SwitchCoroutine(&SchedulerContext, &e->context);
    } else {
        work->runAgain = 1;
        EnterWithFreshSlice(e);
        for (;;) {
            if (gScheduler.terminateNow) {
                ShutdownApplication();
                std::exit(0);
            }
            e = ProcessEntryAt(n);
            if (e->releaseRequested || e->overflowed) break;
            if (gScheduler.mainStackCall.pending) {
                ServeMainStackCall(n);
                continue;
            }
            if (gScheduler.resourceUpdatePending) {
                CurrentProcessNumber = 0;
                PerformResourceUpdate();
                work->runAgain = 0;
                CurrentProcessNumber = n;
                EnterWithFreshSlice(ProcessEntryAt(n));
                continue;
            }
            break;
        }
    }

    // Switched out.
    gScheduler.insideProcess = 0;
    gScheduler.inHandler = 0;
    e = ProcessEntryAt(n);
    SaveProcessGlobals(&e->globals);
    work->port = e->globals.port;
    CurrentProcessNumber = 0;
    TakeEventRequest(e);
    AccountRun(e);
    int16_t launched = 0;
    if (gScheduler.deferredLaunch.pending) {
        DeferredLaunch d = gScheduler.deferredLaunch;
        gScheduler.deferredLaunch = DeferredLaunch{};
        launched = PerformLaunch(d.body, d.slice, d.stackSize, d.keepResourceFile);
        if (d.result) *d.result = launched;
    }
    e = ProcessEntryAt(n);
    if (e->releaseRequested || e->overflowed || (e->endRequested && e->closing)) ReleaseProcess(n);
    if (!gScheduler.ExclusiveProcess) gScheduler.exclusiveTimerOn = 0;
    return launched;
}

void EndCurrentProcess() {
    ProcessEntry* e = RunningEntry();
    if (!e) std::abort(); // only a process body ends itself
    e->releaseRequested = 1;
    LeaveForGood();
}

void EndOtherProcess(int16_t n) {
    if (n == CurrentProcessNumber && gScheduler.insideProcess) return;
    ProcessEntry* e = ProcessEntryAt(n);
    if (e && e->inUse) ReleaseProcess(n);
}

void RequestProcessEnd(int16_t n, uint8_t doNotWait) {
    ProcessEntry* e = ProcessEntryAt(n);
    if (!e || !e->inUse) return;
    e->closing = 0;
    e->endRequested = 1;
    e->closeHookPending = 1;
    if (doNotWait) return;
    while ((e = ProcessEntryAt(n)) && e->inUse) YieldProcess();
}

void MarkProcessClosingAndYield() {
    ProcessEntry* e = RunningEntry();
    if (!e) return;
    e->closing = 1;
    gScheduler.inHandler = 0;
    // Closing at another's request: released in this turn, never resumed.
    if (e->endRequested) LeaveForGood();
    YieldProcess();
}

void ReleaseProcess(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    if (!e) return;
    if (gScheduler.eventCaptureProcess == n) gScheduler.eventCaptureProcess = 0;
    DisposeProcessWindows(n);
    e = ProcessEntryAt(n);
    bool wasInUse = e->inUse;
    e->inUse = 0;
    // A process that ended without closing its record (it ran out of
    // stack) has its record released here, on the main stack.
    if (e->overflowed && wasInUse && e->globals.processRecord)
        ReleaseProcessState(e->globals.processRecord->recordNumber);
    e = ProcessEntryAt(n);
    Handle menuList = e->globals.menuList;
    if (menuList && IsCurrentMenuList(menuList)) {
        ProcessEntry* front = ProcessEntryAt(gScheduler.frontProcess);
        if (front && front->inUse && front->globals.menuList) {
            SetCurrentMenuList(front->globals.menuList);
        } else {
            SetCurrentMenuList(gScheduler.defaultMenuList);
            TbxDrawMenuBar();
        }
    }
    // A menu list another process or the main stack still shows stays.
    bool shared = menuList == gScheduler.defaultMenuList;
    for (int16_t p = 1; p <= ProcessCount() && !shared; ++p)
        shared = p != n && ProcessEntryAt(p)->inUse && ProcessEntryAt(p)->globals.menuList == menuList;
    if (menuList && !shared && TbxIsValidHandle(menuList)) TbxDisposeHandle(menuList);
    e->globals.menuList = 0;
    ReleaseProcessMembership(n);
    ReleaseDecodedLinesHeldBy(n);
    if (e->stackBlock) {
        UnpoisonStack(e->stackLow, e->stackTop);
        win32::CoroutineStack stack{e->stackBlock, e->stackMappingSize, e->stackLow, e->stackTop};
        win32::FreeCoroutineStack(&stack);
        e->stackBlock = nullptr;
        e->stackLow = e->stackTop = nullptr;
        ProcessTableChanged();
    }
    if (e->eventQueue) TbxDisposeHandle(e->eventQueue);
    e->eventQueue = 0;
    e->queuedEvents = 0;
    ReleaseCallPool(n);
}

// --- The process's side of a switch ---

void SwitchOutAtSliceEnd(int16_t n);

namespace {

// The slice check, reading the clock (milliseconds) through `now` only when
// the slice may be used up.
template <typename Now>
inline void CheckSliceWith(Now now) {
    if (gScheduler.inHandler && !gScheduler.yieldRequested) return;
    const bool yielding = gScheduler.yieldRequested;
    gScheduler.yieldRequested = 0;
    ProcessEntry* e = RunningEntry();
    if (!e) {
        // On the main stack a slice check is a scheduler step, but not
        // inside a step's own main-stack call or a launch.
        if (!gScheduler.insideProcess && !gScheduler.launching) ScheduleProcesses(1);
        return;
    }
    int16_t n = CurrentProcessNumber;
    int32_t elapsed = int32_t(now() - e->sliceStart);
    if (elapsed < 0) elapsed = -elapsed;
    // A yield switches whatever the clocks say: the slice started by the
    // exact clock, which the coarse one may trail by more than the margin a
    // yield takes off, and a process waiting on the switch (a launch made on
    // the main stack) must not go on before it.
    if (!yielding && elapsed < gScheduler.currentSlice) return;
    SwitchOutAtSliceEnd(n);
}

} // namespace

void SwitchIfSliceElapsed() {
    // Checked before every line a method runs: the coarse clock costs a
    // fraction of the exact one and is late by less than a tick.
    CheckSliceWith([] { return uint32_t(ClockMillisecondsCoarse()); });
}

void SwitchIfSliceElapsedAt(uint32_t milliseconds) {
    CheckSliceWith([milliseconds] { return milliseconds; });
}

// The switch of a slice check that found the slice used up: out to the
// scheduler, and on resuming the handlers waiting for this process. Apart,
// so that a check that switches nothing saves no registers for it.
[[gnu::noinline]] void SwitchOutAtSliceEnd(int16_t n) {
    for (;;) {
        EndTimedActivity();
        ++gSliceSwitches;
        SwitchCoroutine(&ProcessEntryAt(n)->context, &SchedulerContext);
        // Resumed.
        ProcessRecord* record = gScheduler.currentRecord;
        if ((gScheduler.ExclusiveProcess && gScheduler.ExclusiveProcess != n) ||
            (record && record->suppressHandlers)) {
            gScheduler.clickHandler = nullptr;
            gScheduler.windowHandler = nullptr;
            ProcessEntryAt(n)->runningWindowHandler = 0;
            return;
        }
        bool ran = RunPendingClickHandler();
        ran = RunPendingWindowHandler() || ran;
        // Resumed only to run the handlers: back to the scheduler.
        if (!ran) return;
    }
}

uint32_t SliceSwitchCount() { return gSliceSwitches; }

void YieldProcess() {
    if (ProcessEntry* e = RunningEntry()) e->sliceStart -= uint32_t(gScheduler.currentSlice + 10);
    gScheduler.yieldRequested = 1;
    SwitchIfSliceElapsed();
}

int32_t CallOnMainStack(MainStackRoutine routine, int32_t* result, const intptr_t* arguments, int16_t count) {
    if (count < 0) count = 0;
    if (count > kMainStackArguments) count = kMainStackArguments;
    if (!RunningEntry()) {
        int32_t value = routine(arguments, count);
        if (result) *result = value;
        return value;
    }
    int32_t value = 0;
    MainStackCall& call = gScheduler.mainStackCall;
    call = MainStackCall{};
    call.routine = routine;
    call.result = &value;
    call.count = count;
    for (int16_t i = 0; i < count; ++i) call.arguments[i] = arguments[i];
    call.pending = 1;
    YieldProcess();
    if (result) *result = value;
    return value;
}

void RunMainStackCall() {
    MainStackCall call = gScheduler.mainStackCall;
    gScheduler.mainStackCall = MainStackCall{};
    if (!call.routine) return;
    ++gScheduler.mainCallRunning;
    int32_t value = call.routine(call.arguments, call.count);
    --gScheduler.mainCallRunning;
    if (call.result) *call.result = value;
}

// --- The thread's stack bounds ---

void GetThreadStackLimits(void* pair[2]) {
    win32::GetRecordedStackBounds(&pair[0], &pair[1]);
}

void SetThreadStackLimits(void* const pair[2]) {
    win32::SetRecordedStackBounds(pair[0], pair[1]);
}
