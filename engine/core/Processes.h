// Language processes as the rest of the engine sees them: the process record
// of the running process, the ways a process yields the thread, and the
// operations on processes by number.
//
// All processes run on the engine's one thread, each on a stack of its own.
// A process gives up the thread only at a yield: YieldProcess, the slice
// check SwitchIfSliceElapsed (between method lines and in every long engine
// loop), or a wait. Code between two yields runs alone, so the per-process
// globals need no lock. Process numbers are 1-based; 0 is the scheduler on
// the main stack. Every accessor that takes a number does nothing (or
// answers 0, false, or -100 for the state) outside 1 to ProcessCount().
#pragma once

#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Scheduler.h"
#include "engine/core/process/ProcessTable.h"

// How many times a slice check has given the processor away so far: code
// that keeps what it found (in the variable tables, in the data file) across
// a call that may yield knows from a change that other code may have run in
// between.
uint32_t SliceSwitchCount();

// --- The running process ---
// The running process's number (0: no process runs).
extern int16_t CurrentProcessNumber;
inline int16_t GetCurrentProcessNumber() { return CurrentProcessNumber; }
// The running process's record (on the main stack: process 1's while it
// lives); null when none. Read inline: the interpreter asks for it many
// times on every line.
inline ProcessRecord* CurrentProcessRecord() { return gScheduler.currentRecord; }
// The owner number of locks, sets, flags and the flush: the record number
// of the running process's record (0 when none).
int16_t CurrentOwnerNumber();

// --- Processes by number ---
// The number of entries of the process table; process numbers run from 1
// to this count.
int16_t ProcessCount();
// The table's first entry as ProcessEntryAt last found it, and the table
// and generation it was found under: the table's block is locked, and moves
// only when the table grows or goes, which changes the generation.
struct ProcessTableBase {
    Handle table = 0;
    uint32_t generation = 0;
    ProcessEntry* first = nullptr;
};
extern ProcessTableBase gProcessTableBase;
// ProcessEntryAt through the handle, noting the first entry as it goes.
ProcessEntry* FindProcessEntry(int16_t number);
// The entry of a process number (valid until the next yield or launch);
// null outside 1 to ProcessCount(). Read inline: the slice check asks for
// the running process's entry before every line a method runs.
inline ProcessEntry* ProcessEntryAt(int16_t number) {
    if (number < 1 || number > gScheduler.processCount || !gScheduler.processTable) return nullptr;
    const ProcessTableBase& base = gProcessTableBase;
    if (base.table == gScheduler.processTable && base.generation == gProcessTableGeneration)
        return base.first + (number - 1);
    return FindProcessEntry(number);
}
// The record of process number n, through its entry's process-record slot
// (the running process's from the global); null when n names none.
ProcessRecord* GetProcessRecord(int16_t number);

// --- The process list, by record number ---
int16_t ProcessRecordCount();
// Null outside 1 to ProcessRecordCount().
ProcessRecord* ProcessRecordAt(int16_t recordNumber);
// Stores a record in slot recordNumber (1 to count + 1; count + 1 adds a
// slot) and gives it that record number; false when the list cannot grow.
bool SetProcessRecordAt(int16_t recordNumber, ProcessRecord* record);
// Empties the list (its records are the caller's).
void ClearProcessRecordList();

// --- Starting and ending ---
// A process body: runs on the process's own stack and ends with
// EndCurrentProcess.
using ProcessBody = void (*)();
// Starts a process: the body runs at once until its first yield. The slice
// is 16 times `slice` milliseconds; the stack holds (stackSize rounded down
// to a multiple of 4) + 40000 recorded bytes. Unless keepResourceFile is
// set the default resource file is made current first. The new number, or 0
// when no stack could be had. From inside a process the launch is made on
// the main stack once the caller has switched out; the caller gets the
// number when it resumes.
int16_t LaunchProcess(ProcessBody body, int16_t slice, int32_t stackSize, uint8_t keepResourceFile);
// The last call of every body: the process is released and never resumed.
[[noreturn]] void EndCurrentProcess();
// Releases process n at once, unless it is the running one.
void EndOtherProcess(int16_t n);
// Asks process n to end through its close hook, which runs at n's next
// turn on n's own stack; unless doNotWait, yields until n is gone.
void RequestProcessEnd(int16_t n, uint8_t doNotWait);
// The end of a close hook: marks the running process closing and yields;
// the process is released in the same turn.
void MarkProcessClosingAndYield();
// Frees process n: its windows, menu list, stack and event queue.
void ReleaseProcess(int16_t n);

// --- Yielding ---
// Gives the thread to the scheduler now; code after the call runs at the
// process's next turn. With no process running: one scheduler step.
void YieldProcess();
// Switches to the scheduler when the running process's slice is used up or
// a yield was requested; with no process running it runs a scheduler step.
void SwitchIfSliceElapsed();
// The same check for a caller that has just read the exact clock: its
// reading in milliseconds (as ClockMilliseconds gives them) stands for the
// clock's.
void SwitchIfSliceElapsedAt(uint32_t milliseconds);
// n in range: lowers (lower set) or raises the process's update lock; n = 0:
// the global switching lock; other numbers are ignored.
void AdjustSwitchLock(int16_t n, uint8_t lower);
// From a process: runs the routine on the main stack before the process
// resumes, with the `count` argument words (at most 9), and stores its
// result through `result`. From the main stack: runs it at once.
int32_t CallOnMainStack(int32_t (*routine)(const intptr_t* arguments, int16_t count), int32_t* result,
                        const intptr_t* arguments, int16_t count);

// --- Waits and run state ---
void PauseProcess(int16_t n);
// A positive n also clears the delay; -n resumes process n and keeps it.
void ResumeProcess(int16_t n);
// Sleeps process n for the ticks, from now.
void DelayProcess(int16_t n, int32_t ticks);
// The running process waits until the counter is 0 or less / the word is
// 0 (null clears); nothing without a running process.
void SetProcessWaitCounter(int32_t* counter);
void SetProcessWaitWord(int16_t* word);
// Writes value into the word process n waits on, when n is live and waits
// on that word (or word is null); whether it wrote.
bool SetProcessWaitWordValue(int16_t n, int16_t value, int16_t* word);
void ClearProcessWaitWord(int16_t n);
void ClearProcessWaitCounter(int16_t n);
// -100 out of range, -1 free, 5 paused, 6 waiting for an event and hidden,
// 2 waiting for an event, 3 on a counter, 4 on a word, 1 delayed, 6 hidden
// in a modal dialog, 0 otherwise.
int32_t GetProcessState(int16_t n);
bool IsProcessHidden(int16_t n);
// The total ticks run. *count receives the ticks since the last read and,
// unless the caller passed -2, they are cleared; with -1 nothing is read.
int32_t GetProcessTime(int16_t n, int32_t* count);
uint32_t GetProcessDelayStart(int16_t n);
// The serial number and the kind of n's record; 0 for a free entry.
int32_t GetProcessExtraValue1(int16_t n);
int32_t GetProcessExtraValue2(int16_t n);
// The every-other-step flag (values clamped to 0..1).
void SetProcessEntryFlag(int16_t n, int16_t value);
int16_t GetProcessEntryFlag(int16_t n);
void SetProcessSlice(int16_t n, int32_t slice);
void SetProcessRunStart(int16_t n, uint32_t tick);
// The menu list of n; a negative n sets the menu-list-fixed flag of -n to
// whether the value is not 0.
Handle GetProcessMenuList(int16_t n);
void SetProcessMenuList(int16_t n, Handle menuList);
void* GetProcessCompiledBlock(int16_t n);
void* GetProcessTableContext(int16_t n);
// n's user, whether it has all rights (by the one rule of the users'
// all-rights flag) and its two membership vectors.
void GetProcessUserInfo(int16_t n, int16_t* user, uint8_t* allRights, Handle* groupsA, Handle* groupsB);
// Asks the users-and-groups test with n's user, groups and record current.
bool IsProcessUserInGroup(int16_t group, int16_t n);
// Clears n's record status, resource and memory errors, interrupted and
// data error flags and last error (the web server, between requests).
void ResetProcessErrorState(int16_t n);
// The default form-window context of n's live record, else null.
void* GetProcessFormContext(int16_t n);

// --- Borrowing a window's process state ---
struct WindowProcessContext {
    ProcessRecord* record;
    int16_t memoryError;
    int16_t compiledArgument;
    int16_t processNumber;
    void* tableContexts;
    // The process whose state was borrowed (0 none).
    int16_t borrowed;
};
// Makes the language state of the process that owns the window current,
// without switching stacks; Leave writes it back and restores the holder's.
void EnterWindowProcessContext(WindowProcessContext* holder, void* window);
void LeaveWindowProcessContext(WindowProcessContext* holder);

// --- The stack ---
// The bytes still free below the current stack position, divided by the
// stack factor (so the engine's thresholds keep their figures); also noted
// in the debugger's call chain.
int32_t GetStackSpace();
// The start of the running process's stack block (null on the main stack).
void* GetProcessStackBlock();
// The factor by which real stacks exceed their recorded size: 4, and 8
// under AddressSanitizer, whose frames are larger.
int32_t StackFactor();
// The thread's recorded stack base and limit, as a pair of words.
void GetThreadStackLimits(void* pair[2]);
void SetThreadStackLimits(void* const pair[2]);
