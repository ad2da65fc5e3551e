// The scheduler's state: the process table, the turn-taking and the sleep,
// exclusivity, and the main-stack call. One instance, gScheduler; tests put
// it back with ResetSchedulerGlobals.
#pragma once

#include "engine/lang/ProcessEntry.h"

struct ProcessRecord;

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
    // The engine is quitting: paused, delayed and waiting processes run.
    uint8_t quitting = 0;
    // An event wait is nested inside the scheduler; a cache flush runs.
    int16_t nestedEventWaits = 0;
    uint8_t flushInProgress = 0;
};

extern SchedulerState gScheduler;
