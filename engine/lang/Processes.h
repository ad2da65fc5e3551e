// Language processes as the rest of the engine sees them: the process record
// of the running process, the ways a process yields the thread, and the
// operations on processes by number.
//
// All processes run on the engine's one thread, each on a stack of its own.
// A process gives up the thread only at a yield: YieldProcess, the slice
// check SwitchIfSliceElapsed (between method lines and in every long engine
// loop), or a wait. Code between two yields runs alone, so the per-process
// globals need no lock. Process numbers are 1-based; 0 is the scheduler on
// the main stack.
#pragma once

#include "engine/lang/ProcessEntry.h"
#include "engine/lang/ProcessRecord.h"

// --- The running process ---
// The running process's number (0: no process runs).
extern int16_t CurrentProcessNumber;
int16_t GetCurrentProcessNumber();
// The running process's record (on the main stack: process 1's while it
// lives); null when none.
ProcessRecord* CurrentProcessRecord();
// The owner number of locks, sets, flags and the flush: the record number
// of the running process's record (0 when none).
int16_t CurrentOwnerNumber();

// --- Processes by number ---
// The number of entries of the process table; process numbers run from 1
// to this count.
int16_t ProcessCount();
// The entry of a process number (valid until the next yield or launch);
// null outside 1 to ProcessCount().
ProcessEntry* ProcessEntryAt(int16_t number);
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

// --- Yielding ---
// Gives the thread to the scheduler now; code after the call runs at the
// process's next turn. With no process running: one scheduler step.
void YieldProcess();
// Switches to the scheduler when the running process's slice is used up or
// a yield was requested; with no process running it runs a scheduler step.
void SwitchIfSliceElapsed();
// n in range: lowers (lower set) or raises the process's update lock; n = 0:
// the global switching lock; other numbers are ignored.
void AdjustSwitchLock(int16_t n, uint8_t lower);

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
