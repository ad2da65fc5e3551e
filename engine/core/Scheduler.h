// The scheduler's state: the process table, the turn-taking and the sleep,
// exclusivity, deferred launches and main-stack calls, and the timing
// statistics. One instance, gScheduler; tests put it back with
// ResetSchedulerGlobals.
//
// The scheduler runs on the thread's own stack (the main stack). Each step
// (ScheduleProcesses) polls the network and the event queue once and gives
// every runnable process one turn; a process gives the thread back when it
// yields or its slice is used up.
#pragma once

#include "engine/core/ProcessEntry.h"

struct ProcessRecord;

// The 16-byte event record of the toolbox event calls.
#include "platform/toolbox/Events.h"

// What a scheduler step and SwitchToProcess say to each other; lives in the
// step's frame.
struct SwitchWork {
    int16_t process;
    // Receives the number of a process launched on the process's behalf
    // during its turn (a deferred launch).
    int16_t* launched;
    // The event the step polled; its message holds the window of update and
    // activate events.
    ToolboxEvent event;
    // The graphics port that was current when the process last switched out.
    void* port;
    // Cleared before each poll and set by the event routing for every event
    // but updates and dropped activates: the step then polls again before
    // running processes.
    uint8_t repeatPoll;
    uint8_t runAgain;
};

// A launch asked for from inside a process: made on the main stack right
// after the launcher switched out.
struct DeferredLaunch {
    uint8_t pending;
    void (*body)();
    int16_t slice;
    int32_t stackSize;
    uint8_t keepResourceFile;
    int16_t* result;
};

// A call that must run on the main stack: the routine, where its result
// goes, and its argument words. The count is kept apart from the words, so
// that an argument of 0 arrives like any other.
using MainStackRoutine = int32_t (*)(const intptr_t* arguments, int16_t count);
constexpr int kMainStackArguments = 9;
struct MainStackCall {
    uint8_t pending;
    MainStackRoutine routine;
    int32_t* result;
    intptr_t arguments[kMainStackArguments];
    int16_t count;
};

// The timing of the scheduler's activities: 0 time outside any activity, 1
// running processes, 2 polling toolbox events, 3 network polling and main-
// stack calls, 5 tool bar and menu bar updates. Kept only while the runtime
// explorer's timing switch is on.
constexpr int kTimedCategories = 6;
struct TimingStatistics {
    int16_t nesting = 1;
    int16_t openCategory;
    int64_t openedAt;
    int64_t lastEnd;
    // Three times the counter frequency: the length of one window.
    int64_t windowLength;
    int64_t windowStart;
    uint8_t started;
    int64_t windowIdle;
    int32_t counts[kTimedCategories];
    int64_t totals[kTimedCategories];
    int32_t lastCounts[kTimedCategories];
    int64_t lastTotals[kTimedCategories];
    // The share of category-0 time per window, in percent.
    uint8_t idleHistory[10];
    int16_t idleHistoryNext;
};

struct SchedulerState {
    // The process table: a locked block of ProcessEntry records and its count.
    Handle processTable = 0;
    int16_t processCount = 0;
    // The running process's record (the process-record global).
    ProcessRecord* currentRecord = nullptr;
    // The process list by record number: a handle of record pointers.
    Handle recordList = 0;
    int16_t recordCount = 0;

    // Settings (ticks; the times in 1/256 tick).
    int16_t ticksBetween = 0;
    int16_t minTime = 0;
    int16_t maxTime = 2048;
    int16_t stepTime = 64;
    // The sleep passed to the event call, in 1/256 tick.
    int32_t currentSleep = 0;
    // Slot tick mod 60: 1 when a process ran or the network was busy.
    uint8_t history[60] = {};
    uint32_t lastIdleTick = 0;
    uint8_t stepParity = 0;

    // The process that holds the engine alone (0 none), the timer that lets
    // others through after 900 ticks, and the engine's own exclusive
    // operation flag (index page loads, cache write-back).
    int16_t ExclusiveProcess = 0;
    uint8_t exclusiveTimerOn = 0;
    uint32_t exclusiveTimerStart = 0;
    uint8_t exclusiveOverride = 0;
    uint8_t exclusiveOperation = 0;
    // The two engine processes: [0] the cache flush process, [1] the web
    // server process (0: none).
    int16_t EngineProcessNumbers[2] = {0, 0};
    int16_t frontProcess = 0;
    int16_t runFirst = 0;
    uint8_t launchedOnce = 0;
    uint8_t insideProcess = 0;
    uint8_t inHandler = 0;
    uint8_t yieldRequested = 0;
    uint8_t terminateNow = 0;
    // Raised by code that changes pending update regions or disposes windows.
    int16_t switchLock = 0;
    // The current slice in milliseconds.
    int32_t currentSlice = 0;
    // A table-context rebuild is in progress (the flush process is then
    // kept out too).
    uint8_t contextRebuild = 0;
    // An event wait is nested inside the scheduler; a cache flush runs.
    int16_t nestedEventWaits = 0;
    uint8_t flushInProgress = 0;

    // A launch from inside a process, made on the main stack.
    DeferredLaunch deferredLaunch = {};
    // Set while a launch is being made on the main stack, and while a main-
    // stack call runs on a process's behalf.
    uint8_t launching = 0;
    uint8_t mainCallRunning = 0;
    // The process that receives every mouse and key event (0 none).
    int16_t eventCaptureProcess = 0;
    MainStackCall mainStackCall = {};
    // A resource file update asked for inside a process (toolbox reference;
    // pending flag), written on the main stack.
    uint8_t resourceUpdatePending = 0;
    int16_t resourceUpdateFile = 0;
    // The default resource file of processes: the structure's while a
    // structure is open (set by the database open; 0 none), else the
    // engine's own, noted at start-up.
    int16_t structureResourceFile = 0;
    int16_t engineResourceFile = 0;
    // The menu bar noted at start-up: shown when no process has one.
    Handle defaultMenuList = 0;
    // The "CUST" 0 resource kept at start-up.
    Handle customResource = 0;
    // The tick of a requested menu bar redraw (0 none).
    uint32_t menuBarRedrawTick = 0;
    // The memory reserve and the tick of the last try to make it again.
    Handle memoryReserve = 0;
    uint32_t reserveAttemptTick = 0;
    uint8_t memoryShortage = 0;
    uint8_t lowMemoryReported = 0;
    // An event wait of a process asked for during its turn: where the event
    // goes and which kinds it accepts.
    uint8_t eventRequest = 0;
    void* eventRequestRecord = nullptr;
    int16_t* eventRequestMask = nullptr;
    // The posted handlers of the running process.
    void (*windowHandler)(void*, void*) = nullptr;
    void* windowHandlerArguments[2] = {nullptr, nullptr};
    // The click handler (event, data) and the mouse-down it is posted for.
    void (*clickHandler)(void*, void*) = nullptr;
    void* clickHandlerData = nullptr;
    ToolboxEvent clickEvent = {};
    // Patches of the toolbox traps are installed; removed once.
    uint8_t tablesShutDown = 0;
    // Every process record gets a unique serial number from this counter.
    int32_t serialCounter = 0;
    // Set by the debugger's "trace the next process" command: the next
    // language process to start takes it (tracing a process does nothing
    // more here); showing a call record in the debugger clears it too.
    uint8_t traceNextProcess = 0;

    TimingStatistics timing = {};
};

extern SchedulerState gScheduler;
// The context of the main stack, which every switch out of a process resumes.
extern CoroutineContext SchedulerContext;

// --- The step and its parts ---
// One scheduler step (on the main stack): the main loop and most callers
// pass 1; a caller that only wants processes to run passes 0.
void ScheduleProcesses(uint8_t pollEvents);
// Runs the work record's process until it switches back; the number of a
// process launched on its behalf during the turn, else 0.
int16_t SwitchToProcess(SwitchWork* work);
// 2 when some process can run, else 0.
int16_t CheckProcessesReady();
// The scheduler's side of CallOnMainStack.
void RunMainStackCall();

// --- Start-up and shutdown ---
void InitScheduler();
void ResetSchedulerGlobals();
void ShutdownProcessTables();
void ShutdownScheduler();
// Ends the engine at once: from inside a process through the scheduler.
void TerminateEngine();

// --- Settings ---
// Defaults by kind: 0 (0, 256, 4096), 1 (0, 0, 2048), 2 (5, 0, 256), any
// other (0, 0, 0).
void GetDefaultSchedulerSettings(int16_t kind, int16_t* ticksBetween, int16_t* minTime, int16_t* maxTime);
// 0, 1 or 2 when the triple equals that kind's defaults, else 3.
int16_t GetSchedulerKind(int16_t ticksBetween, int16_t minTime, int16_t maxTime);
// The "schd" resource id (1).
int16_t GetSchedulerResourceId();
// Reads "schd" (a negative id means 1): TICKSBETWEEN clamped to 0..60, the
// two times from the low byte of their words, times 256; the kind-1
// defaults when it cannot be read.
void ReadSchedulerSettings(int16_t id, int16_t* ticksBetween, int16_t* minTime, int16_t* maxTime);
// Writes the 13 words (creating the resource), marks it changed and writes
// the file; the resource error.
int16_t SaveSchedulerSettings(int16_t id, int16_t ticksBetween, int16_t minTime, int16_t maxTime);

// --- Timing ---
void BeginTimedActivity(int16_t category);
int16_t EndTimedActivity();
