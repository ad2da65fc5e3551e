// The process table's own operations, used by the launch, the switch and the
// scheduler step (and by the test fixture that makes processes).
#pragma once

#include "engine/core/ProcessEntry.h"

// Adds one entry at the end of the table (created at 1024 bytes, then sized
// to exactly count entries; the locked block is unlocked, resized and
// locked again); the new number, or 0 when the table cannot grow (count
// unchanged).
int16_t GrowProcessTable();
// Frees the table (ShutdownProcessTables).
void DisposeProcessTable();
// Bumped whenever the table moves or grows and whenever an entry's stack
// is set or freed: whoever keeps a figure read from an entry (the stack
// check keeps the running process's stack floor) reads it again after a
// change.
extern uint32_t gProcessTableGeneration;
inline uint32_t ProcessTableGeneration() { return gProcessTableGeneration; }
inline void ProcessTableChanged() { ++gProcessTableGeneration; }
// The record of process n as the globals or its entry hold it.
struct ProcessRecord;
ProcessRecord* RecordOfEntry(int16_t n);
// Lets go of the handles the method calls of process n kept for the next
// call (the process has ended, perhaps in the middle of a method).
void ReleaseCallPool(int16_t process);
