// The scheduler's record of one language process: its run state, waits,
// timing, coroutine, event queue and the engine globals it carries while it
// is switched out.
//
// Entries live in the process table, a locked relocatable block that grows
// by one entry when every entry is in use. Entries are never removed: a
// released entry has its in-use byte clear and is reused. Since the table
// may move at a launch, a pointer into it is taken again after every yield.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstddef>

struct GrafPort;
struct ProcessRecord;
struct TableContext;

// A coroutine's saved state. The switch routine (ContextSwitch.S) reads and
// writes the words at the offsets given below; the stack bounds are the
// thread's recorded base (the upper end) and limit of the stack in use.
struct CoroutineContext {
    void* resumePoint;
    void* stackPointer;
    // rbx, rbp, r12, r13, r14, r15: what a called routine must preserve.
    uint64_t registers[6];
    void* stackBase;
    void* stackLimit;
    uint32_t mxcsr;
    uint16_t fpuControl;
};
static_assert(offsetof(CoroutineContext, stackPointer) == 8);
static_assert(offsetof(CoroutineContext, registers) == 16);
static_assert(offsetof(CoroutineContext, mxcsr) == 80);
static_assert(offsetof(CoroutineContext, fpuControl) == 84);

// The compiled-code frame and variable-binding words a process carries.
struct CompiledFrameWords {
    int16_t word1;
    int16_t word2;
    int32_t long1;
    int16_t word3;
    int32_t long2;
    int32_t long3;
    int32_t long4;
};

// The state of the built-in command call in progress: the command's
// number, the word cleared before each call and the result slot.
struct CommandCallWords {
    int16_t command;
    int16_t extraWord;
    void* resultSlot;
};

// The engine globals that belong to a process: copied into its entry when it
// switches out and back into the globals when it switches in.
struct ProcessGlobalSlots {
    GrafPort* port;
    Handle menuList;
    // Set: the menu list is not re-read at switch-out.
    uint8_t menuListFixed;
    ProcessRecord* processRecord;
    TableContext** tableContexts;
    int16_t recordStatus;
    int16_t memoryError;
    uint8_t interrupted;
    uint8_t dataError;
    int16_t lastError;
    void* formContext;
    int16_t formScroll[2];
    // The 16-bit external-call global, saved as its low byte.
    uint8_t externalCall;
    int16_t printState;
    int16_t resourceError;
    int16_t user;
    Handle groupSets[2];
    int32_t dataFilePosition;
    int16_t dataFile;
    // The data segment word (its global is 32-bit, restored sign-extended).
    int16_t segment;
    int16_t compiledArgument;
    // Restored zero-extended to 16 bits.
    uint8_t compiledSelector;
    // The active variable table and its count.
    Handle variableTable;
    int16_t variableCount;
    void* commandTableContext;
    CompiledFrameWords compiledFrame;
    int16_t dialogLevel;
    CommandCallWords commandCall;
    // The innermost running frame and the stack reserve lowered for the
    // error method: they describe the process that runs, like the error.
    void* executionFrame;
    int32_t stackReserveReduction;
    void* compiledProcessBlock;
    int16_t resourceFile;
    // The toolbox's default folder (a working-directory reference; 0 the
    // program's current directory): a command that yields inside its
    // default-folder scope keeps it to itself.
    int16_t defaultFolder;
    void* compiledCallback;
    // Restored zero-extended to 16 bits.
    uint8_t compiledMode;
};

struct ProcessEntry {
    // Set by PauseProcess: the process does not run (except while the engine
    // quits).
    uint8_t paused;
    uint8_t inUse;
    // Blocked in an event wait.
    uint8_t waitingForEvent;
    // Its windows are hidden.
    uint8_t hidden;
    // It has finished its close hook.
    uint8_t closing;
    // Another process asked it to end.
    uint8_t endRequested;
    // Its close hook runs at its next turn.
    uint8_t closeHookPending;
    int32_t stackSize;
    // Ticks: when the current run began; in total; the delay (0 none) and
    // when it began; run since GetProcessTime last cleared it.
    uint32_t runStart;
    uint32_t totalRunTime;
    uint32_t delay;
    uint32_t delayStart;
    uint32_t runTimeSinceRead;
    // Depth of modal dialogs the process runs.
    int16_t modalNesting;
    // 1: the process is considered only in every second scheduler step.
    int16_t everyOtherStep;
    // Runnable when the counter is 0 or less / the word is 0.
    int32_t* waitCounter;
    int16_t* waitWord;
    // The mapping to free at release (guard included).
    void* stackBlock;
    // The slice is 16 times this, in milliseconds.
    int32_t slice;
    CoroutineContext context;
    // Millisecond clock when the current slice began.
    uint32_t sliceStart;
    // Start and end of the usable stack.
    uint8_t* stackLow;
    uint8_t* stackTop;
    uint8_t lastWaitWasUpdate;
    // The queue of ToolboxEvent records (0 when empty) and its count.
    Handle eventQueue;
    int16_t queuedEvents;
    // Where an event wait wants its event, and which kinds it accepts.
    void* eventRecord;
    int16_t* eventMask;
    ProcessGlobalSlots globals;
    // Set while the process runs a handler posted to it.
    uint8_t runningWindowHandler;
    uint8_t runningClickHandler;
    // Event calls since an event was last delivered, and when that was.
    int32_t eventCalls;
    uint32_t lastDelivery;
    // Above 0: no window update is delivered to the process.
    int32_t updateLock;

    // --- Our own ---
    // The body ran past its stack into the guard; released at once.
    uint8_t overflowed;
    // The body asked to end (EndCurrentProcess).
    uint8_t releaseRequested;
    // The bytes of the mapping at stackBlock.
    size_t stackMappingSize;
    // AddressSanitizer's fake stack of the switched-out coroutine.
    void* fakeStack;
};
