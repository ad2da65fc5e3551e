// The scheduler step, the readiness test, start-up and shutdown, and the
// timing statistics.
#include "engine/core/Scheduler.h"
#include "engine/services/ToolBar.h"
#include "engine/services/MenuBars.h"
#include "engine/core/ProcessWindows.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/FrameWindow.h"
#include "engine/services/EngineQuit.h"
#include "engine/services/MainLoop.h"
#include "engine/db/WriteBack.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/Processes.h"
#include "engine/core/process/ProcessGlobals.h"
#include "engine/core/process/ProcessTable.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/plugins/PluginHost.h"
#include "engine/tools/debugger/Explorer.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/web/WebServer.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Kernel.h"

#include <cstdlib>
#include <cstring>

namespace {

// Each slot holds 0 or 1, so the sum is the number of marked slots among the 60 that the scheduler
// step indexes by tick modulo 60.
int HistoryMarks() {
    int marks = 0;
    for (uint8_t slot : gScheduler.history) marks += slot;
    return marks;
}

// The zero test keeps an unset engine process number, 0, from matching process number 0.
bool IsWebServerProcess(int16_t p) {
    return p != 0 && p == gScheduler.EngineProcessNumbers[1];
}

// The web server process has work: a connection, a parked network event or
// a pending connection.
bool WebServerHasWork() {
    const WebServerState& web = GetWebServerState();
    return web.connectionWaiting || web.parkedEvent || web.pendingConnection;
}

// Step 2: the network poll; whether the network is active.
bool PollNetwork() {
    BeginTimedActivity(3);
    bool active = false;
    WebServerState& web = GetWebServerState();
    // An installed hook replaces the built-in poll entirely, and the result is then false whatever
    // the hook did.
    if (NetworkPollHook) {
        NetworkPollHook();
    } else if (web.running) {
        // A new event is fetched only when nothing is outstanding, because there is a single
        // parking place and a second event would overwrite the first.
        if (!web.listeningVariantActive && !web.connectionWaiting && !web.pendingConnection && !web.parkedEvent) {
            NetworkEvent event;
            // An event without a connection is dropped here: it is neither parked nor counted as
            // activity.
            if (PollNetworkEvent(web.component, &event) == 0 && event.connection) {
                web.parked = event;
                active = true;
                web.parkedEvent = 1;
            }
        } else {
            active = QueryNetworkActivity() == 2;
        }
    }
    EndTimedActivity();
    return active;
}

// The owner of the front process window, or process 1.
int16_t FrontWindowProcess() {
    int16_t owner = GetWindowProcess(FrontProcessWindow());
    return owner ? owner : 1;
}

// Step 5.2, before the event call: the menu bar of the front window's
// process, a redraw asked for at least 15 ticks ago, and the memory reserve.
void PrepareEventPoll(uint32_t now) {
    if (gScheduler.launchedOnce) {
        ProcessEntry* owner = ProcessEntryAt(FrontWindowProcess());
        SetCurrentMenuList(owner && owner->inUse ? owner->globals.menuList : gScheduler.defaultMenuList);
    }
    // Zero means no redraw is wanted. For a request at tick 1000 the bar is left alone at 1014 and
    // drawn from 1015 on, which lets requests close together share one drawing.
    if (gScheduler.menuBarRedrawTick && now - gScheduler.menuBarRedrawTick >= 15) {
        int16_t owner = GetWindowProcess(FrontVisibleWindow());
        // With no window shown the bar is the user's process's (the first
        // one), which takes the clicks in it: it is drawn now, not at the
        // first click.
        if (ProcessEntry* e = ProcessEntryAt(owner); !e || !e->inUse) owner = 1;
        // Process 1 may itself be out of use, so the entry is tested again. If it is, the tick
        // stays set and the redraw is tried again at a later poll.
        if (ProcessEntry* e = ProcessEntryAt(owner); e && e->inUse) {
            BeginTimedActivity(5);
            // Drawing works on the current menu list, so the list chosen above for the front
            // window's process is put back afterwards.
            Handle saved = GetCurrentMenuList();
            SetCurrentMenuList(e->globals.menuList);
            TbxDrawMenuBar();
            SetCurrentMenuList(saved);
            gScheduler.menuBarRedrawTick = 0;
            EndTimedActivity();
        }
    }
    if (!gScheduler.memoryReserve && !gScheduler.memoryShortage && now - gScheduler.reserveAttemptTick > 600) {
        // Stamped before the probe, so a failed attempt also waits more than 600 ticks before the
        // next one.
        gScheduler.reserveAttemptTick = now;
        // The 128000-byte probe is released before 64000 bytes are taken, so the reserve returns
        // only when twice its size could be had, and rebuilding it does not use up the last free
        // memory.
        if (Handle probe = NewHandleNoGrow(128000)) {
            TbxDisposeHandle(probe);
            gScheduler.memoryReserve = TbxNewHandle(64000);
            gScheduler.lowMemoryReported = 0;
        }
    }
}

// Step 5.2: the event call itself; whether an event came.
bool PollEvent(SwitchWork& work) {
    // currentSleep counts in 1/256 ticks, so 640 gives a sleep of 2 ticks and anything below 256
    // gives none.
    uint32_t sleepTicks = uint32_t(gScheduler.currentSleep) / 256;
    BeginTimedActivity(2);
    // The saved traps are in force only around the event call. They and the engine's traps must be
    // switched back as a pair, with no exit in between.
    PointEventTrapsAtSaved();
    // The old flag value is restored rather than cleared, so an outer call that had already set it
    // keeps it.
    int16_t savedCall = ExternalCallFlag;
    ExternalCallFlag = 1;
    // -1 accepts every event kind; -1025 has all bits set except 1024, the bit for high-level
    // events.
    int16_t mask = ExcludeHighLevelEvents ? -1025 : -1;
    bool got = TbxWaitNextEvent(mask, &work.event, sleepTicks, 0);
    ExternalCallFlag = savedCall;
    PointEventTrapsAtEngine();
    EndTimedActivity();
    if (!got || work.event.kind == 0) {
        // Only an empty poll moves this tick. After a real event the next step may therefore poll
        // again at once, while after an empty one it waits ticksBetween ticks.
        gScheduler.lastIdleTick = TbxTickCount();
        work.event.kind = 0;
    }
    TrackToolTip(&work.event);
    // Updates for the tool bar and for hidden windows are finished here and their kind set to 0,
    // so no process gets to see them. Other updates go on to routing.
    if (work.event.kind == 6) {
        void* window = static_cast<void*>(TbxWindowFromReference(work.event.message));
        if (window && window == ToolBarWindow()) {
            ToolBarRedrawMark = 1;
            ToolBarRedrawTick = TbxTickCount();
            RunUpdateBracket(window);
            work.event.kind = 0;
        } else if (!IsWindowVisible(window)) {
            RunUpdateBracket(window);
            work.event.kind = 0;
        } else {
            FindWindowNeedingUpdate(&work.event);
        }
    }
    return work.event.kind != 0;
}

// Step 6: routes the polled event; false when the step stops here.
bool RouteEvent(SwitchWork& work, uint32_t now) {
    int16_t n = DeliverEventToProcess(&work);
    ProcessEntry* e = ProcessEntryAt(n);
    // Without a live process to take the event there is nothing left to route, and the step
    // carries on to run the processes.
    if (!e || !e->inUse) return true;
    e->eventCalls = 0;
    e->lastDelivery = now;
    if (DeliverUpdateToOwner(&work, n)) return false;
    e = ProcessEntryAt(n);
    int16_t kind = work.event.kind;
    bool updateOrActivate = kind == 6 || kind == 8;
    // The event may skip the queue only if the process is waiting for one and is not in a window
    // handler. Normally the queue must also be empty, so that the event does not overtake older
    // ones, no exclusive or run-first process may be set, and kinds 6 and 8 are excluded. An event
    // mask of -3 waives this second group of conditions.
    bool direct = e->waitingForEvent && !e->runningWindowHandler &&
                  ((!updateOrActivate && !gScheduler.ExclusiveProcess && e->queuedEvents == 0 && !gScheduler.runFirst) ||
                   (e->eventMask && *e->eventMask == -3));
    if (direct) {
        // The record is filled and the wait cleared before the switch, so the process resumes with
        // its event in place and no delay left over.
        if (e->eventRecord) *static_cast<ToolboxEvent*>(e->eventRecord) = work.event;
        e->waitingForEvent = 0;
        e->delay = 0;
        work.process = n;
        SwitchToProcess(&work);
    } else if (kind == 6) {
        CoalesceUpdateEvents(&e->eventQueue, &e->queuedEvents, &work.event);
    } else {
        EnqueueProcessEvent(&e->eventQueue, &e->queuedEvents, &work.event);
    }
    return true;
}

// Step 7.4: whether process p runs at this step.
bool ProcessRuns(int16_t p, ProcessEntry* e, uint32_t now) {
    const ProcessRecord* record = e->globals.processRecord;
    bool abort = record && record->abort;
    bool quitting = QuittingFlag != 0;
    // Unsigned subtraction keeps this right when the tick count wraps. A delay of 10 started at
    // tick 500 is over from tick 510.
    bool delayOver = e->delay && now - e->delayStart >= e->delay;
    WebServerState& web = GetWebServerState();
    // With a wait word, the delay serves as a timeout: the process runs when the word becomes zero
    // or when the time is up, whichever comes first.
    if (e->waitWord) {
        if (*e->waitWord == 0 || (record && record->webRequest.IsWebProcess && (quitting || abort)) ||
            (IsWebServerProcess(p) && web.stopRequested) || delayOver || quitting) {
            e->delay = 0;
            return true;
        }
        // An abort alone also lets the process run, but leaves its delay set.
        return abort;
    }
    // Neither a delay nor quitting ends a counter wait; only the counter reaching zero or below,
    // or an abort, does.
    if (e->waitCounter) return *e->waitCounter <= 0 || abort;
    if (e->delay) {
        // Queued events cut a delay short only for a process that is waiting for an event; a plain
        // pause runs its full time.
        if (delayOver || (e->queuedEvents && e->waitingForEvent) || quitting) {
            e->delay = 0;
            return true;
        }
        return false;
    }
    if (!IsWebServerProcess(p)) return true;
    // The handover comes before the stop test and the final work test, so both see the state it
    // leaves behind.
    if (web.parkedEvent) HandParkedEventToServer();
    if (web.stopRequested || quitting) {
        FreePendingConnection();
        return true;
    }
    return web.workInProgress || web.parkedEvent || web.pendingConnection;
}

} // namespace

// One step polls the network and, if asked, one event, then gives each ready process a turn. With
// pollEvents at 0 the event part and the sleep adjustment are skipped, but the network is still
// polled once.
void ScheduleProcesses(uint8_t pollEvents) {
    // Read once for the whole step: delays, the exclusive timer and the history are all measured
    // against this tick, even if the event call slept in between.
    uint32_t now = TbxTickCount();
    if (!gScheduler.memoryShortage) gWriteBack.pendingAllocation = 0;
    SwitchWork work{};
    for (;;) {
        bool networkActive = PollNetwork();
        if (networkActive)
            for (uint32_t k = 0; k <= 30; ++k) gScheduler.history[(now - k) % 60] = 1;
        ProcessEntry* first = ProcessEntryAt(1);
        if (first && first->inUse) LoadLanguageState(&first->globals);
        if (!pollEvents) break;
        // Any sign of work drops the sleep to its minimum at once, while quiet steps lengthen it
        // gradually up to the maximum. With a step of 64, four quiet steps add one tick.
        if (networkActive || CheckProcessesReady() == 2 || HistoryMarks() > 30) {
            gScheduler.currentSleep = gScheduler.minTime;
        } else {
            gScheduler.currentSleep += gScheduler.stepTime;
            if (gScheduler.currentSleep > gScheduler.maxTime) gScheduler.currentSleep = gScheduler.maxTime;
        }
        work.repeatPoll = 0;
        work.event = ToolboxEvent{};
        if (now - gScheduler.lastIdleTick >= uint32_t(gScheduler.ticksBetween)) {
            PrepareEventPoll(now);
            PollEvent(work);
        }
        // When routing ends the step, no process gets a turn and the history is left untouched.
        if (work.event.kind != 0 && !RouteEvent(work, now)) return;
        if (!work.repeatPoll) break;
    }

    // The parity alternates between 0 and 1. A process with everyOtherStep at 1 is passed over
    // when the parity is 0 and considered when it is 1; one with 0 is considered at both.
    gScheduler.stepParity ^= 1;
    bool anyRan = false;
    bool letThrough = false;
    // The count is read again on each pass, so a process added during the loop can still get its
    // turn in this step.
    for (int16_t p = 1; p <= ProcessCount(); ++p) {
        if (!gScheduler.exclusiveOperation) {
            if (gScheduler.ExclusiveProcess) {
                if (!gScheduler.exclusiveTimerOn) {
                    // The timer starts at the first step that sees an exclusive process. Once more
                    // than 900 ticks have passed, the others are let through at each step until
                    // exclusivity ends and the timer is switched off.
                    gScheduler.exclusiveTimerOn = 1;
                    gScheduler.exclusiveTimerStart = now;
                } else if (now - gScheduler.exclusiveTimerStart > 900) {
                    letThrough = true;
                }
            } else {
                gScheduler.exclusiveTimerOn = 0;
            }
        }
        ProcessEntry* e = ProcessEntryAt(p);
        if (!e->inUse) continue;
        if (gScheduler.runFirst) {
            // A run-first process shuts out all others and is itself spared the pause, parity and
            // exclusive tests, though it must still pass the readiness test.
            if (p != gScheduler.runFirst) continue;
        } else {
            // Quitting overrides pause, parity and exclusivity, so processes held back by them can
            // still get turns while the engine closes.
            if ((e->paused || e->everyOtherStep > gScheduler.stepParity) && !QuittingFlag) continue;
            int16_t exclusive = gScheduler.ExclusiveProcess;
            if (!QuittingFlag && exclusive && exclusive != p && !letThrough &&
                !(p == gScheduler.EngineProcessNumbers[0] && !gScheduler.contextRebuild))
                continue;
        }
        if (!ProcessRuns(p, e, now)) continue;
        anyRan = true;
        work.process = p;
        // A launch made for p during its turn: p is looked at again.
        if (SwitchToProcess(&work) > 0) --p;
    }
    // The slot ahead still holds a mark from the previous round of 60 and is cleared before the
    // tick reaches it. At tick 119, slot 0 is cleared and slot 59 marked.
    gScheduler.history[(now + 1) % 60] = 0;
    if (anyRan) gScheduler.history[now % 60] = 1;
}

// Returns 2 when some process could run and 0 otherwise, which decides whether the next sleep is
// short. It follows the same order of waits as the test before a turn but changes nothing, and it
// does not report a delay that has merely run out.
int16_t CheckProcessesReady() {
    if (gScheduler.nestedEventWaits > 0 || gScheduler.flushInProgress) return 2;
    for (int16_t p = 1; p <= ProcessCount(); ++p) {
        ProcessEntry* e = ProcessEntryAt(p);
        if (!e->inUse || e->paused) continue;
        if (e->waitWord) {
            if (*e->waitWord == 0) return 2;
        } else if (e->waitCounter) {
            if (*e->waitCounter <= 0) return 2;
        } else if (!e->delay) {
            if (!IsWebServerProcess(p) || WebServerHasWork()) return 2;
        } else if (e->queuedEvents && e->waitingForEvent) {
            return 2;
        }
    }
    return 0;
}

// --- Start-up and shutdown ---

void ResetSchedulerGlobals() {
    // The reserve must go first, since the assignment below overwrites the handle to it.
    if (gScheduler.memoryReserve && TbxIsValidHandle(gScheduler.memoryReserve)) TbxDisposeHandle(gScheduler.memoryReserve);
    gScheduler = SchedulerState();
    ProcessTableChanged();
    ResetEventRouting();
}

void InitScheduler() {
    // The defaults are set first because each one is then passed on as the fallback for its
    // setting in the ini file.
    GetDefaultSchedulerSettings(1, &gScheduler.ticksBetween, &gScheduler.minTime, &gScheduler.maxTime);
    gScheduler.stepTime = 64;
    gScheduler.maxTime = int16_t(ReadEngineIniInt("MAXTIME", gScheduler.maxTime));
    gScheduler.minTime = int16_t(ReadEngineIniInt("MINTIME", gScheduler.minTime));
    gScheduler.ticksBetween = int16_t(ReadEngineIniInt("TICKSBETWEEN", gScheduler.ticksBetween));
    gScheduler.stepTime = int16_t(ReadEngineIniInt("STEPTIME", gScheduler.stepTime));
    gScheduler.launchedOnce = gScheduler.inHandler = gScheduler.yieldRequested = gScheduler.terminateNow = 0;
    gScheduler.ExclusiveProcess = 0;
    gScheduler.eventCaptureProcess = 0;
    gScheduler.engineResourceFile = TbxCurResFile();
    gScheduler.customResource = TbxGetResource(MakeFourCharCode("CUST"), 0);
    gScheduler.defaultMenuList = GetCurrentMenuList();
    CreateWindowRegistry(10);
    // The tables made here are freed once more at the end.
    gScheduler.tablesShutDown = 0;
    // An existing table and its count are kept when this runs again. A new one is locked so that
    // its block stays in place.
    if (!gScheduler.processTable) {
        gScheduler.processTable = TbxNewHandleClear(1024);
        if (gScheduler.processTable) TbxLockHandle(gScheduler.processTable);
        gScheduler.processCount = 0;
        ProcessTableChanged();
    }
    InstallTrapPatches();
    RegisterOpenWindows();
    // The tool-bar-shown setting: the first long of the engine's own "TBar"
    // 128, most significant byte first; shown when it is missing.
    int32_t shown = 1;
    Handle toolBar = TbxGetResource(MakeFourCharCode("TBar"), 128);
    // A resource shorter than four bytes counts as missing, so the tool bar is shown. Bytes 0, 0,
    // 0, 1 give 1; any nonzero value shows it.
    if (toolBar && TbxGetHandleSize(toolBar) >= 4) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(TbxDeref(toolBar));
        shown = int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    }
    if (shown) CreateToolBarWindow();
    else CloseToolBarWindow();
}

void ShutdownProcessTables() {
    if (gScheduler.tablesShutDown) return;
    // Set before the disposal, so a further call returns at once until start-up clears the flag
    // again.
    gScheduler.tablesShutDown = 1;
    DisposeProcessTable();
    DisposeWindowRegistry();
    RemoveTrapPatches();
}

void ShutdownScheduler() {
    RemoveToolboxPatch();
    ShutdownProcessTables();
}

void TerminateEngine() {
    SaveWindowPlacement();
    // In the middle of a process's turn the engine does not exit on the spot: it leaves a request
    // and yields, and this call can return to its caller. Otherwise it shuts down and does not
    // return.
    if (gScheduler.insideProcess && !gScheduler.mainCallRunning) {
        gScheduler.terminateNow = 1;
        YieldProcess();
        return;
    }
    ShutdownApplication();
    std::exit(0);
}

// --- Timing ---

void BeginTimedActivity(int16_t category) {
    TimingStatistics& t = gScheduler.timing;
    // Counted even with timing off, so that begin and end stay balanced if timing is switched on
    // or off between them. The count runs downwards: it falls here and rises again at the end.
    --t.nesting;
    if (!ExplorerTimingOn) return;
    int64_t now = 0;
    win32::QueryPerformanceCounter(&now);
    // There is one open activity and no stack, so beginning another before the end replaces the
    // category and start time of the first.
    t.openCategory = category;
    t.openedAt = now;
    if (!t.windowLength) {
        int64_t frequency = 0;
        win32::QueryPerformanceFrequency(&frequency);
        // The frequency is counts per second, so the window is three seconds: 30,000,000 counts at
        // a frequency of 10,000,000.
        t.windowLength = 3 * frequency;
    }
    // The first timed call only sets the starting point; with no earlier end there is no gap to
    // count as idle.
    if (!t.started) {
        t.started = 1;
        t.windowStart = now;
        t.windowIdle = 0;
        for (int c = 0; c < kTimedCategories; ++c) t.counts[c] = 0, t.totals[c] = 0;
        t.lastEnd = now;
        return;
    }
    // Time between the end of one activity and the start of the next counts as idle and is kept in
    // category 0.
    int64_t idle = now - t.lastEnd;
    t.totals[0] += idle;
    t.windowIdle += idle;
    if (now - t.windowStart > t.windowLength && t.windowLength > 0) {
        // Idle time as a percentage of the window: 24,000,000 of 30,000,000 counts gives 80. The
        // history is a ring of ten, so after entry 9 comes entry 0.
        t.idleHistory[t.idleHistoryNext] = uint8_t(t.windowIdle * 100 / t.windowLength);
        t.idleHistoryNext = int16_t((t.idleHistoryNext + 1) % 10);
        t.windowStart = now;
        t.windowIdle = 0;
        // The finished window's figures are kept as a complete set while the running ones start
        // again from zero.
        for (int c = 0; c < kTimedCategories; ++c) {
            t.lastCounts[c] = t.counts[c];
            t.lastTotals[c] = t.totals[c];
            t.counts[c] = 0;
            t.totals[c] = 0;
        }
    }
}

int16_t EndTimedActivity() {
    TimingStatistics& t = gScheduler.timing;
    ++t.nesting;
    int16_t category = t.openCategory;
    if (!ExplorerTimingOn || !t.started) return category;
    int64_t now = 0;
    win32::QueryPerformanceCounter(&now);
    // The close hook's category 6 has no slot: not counted.
    if (category >= 0 && category < kTimedCategories) {
        t.totals[category] += now - t.openedAt;
        ++t.counts[category];
    }
    // Also set for a category that is not counted, so its duration does not turn up as idle time
    // at the next begin.
    t.lastEnd = now;
    t.openCategory = 0;
    return category;
}
