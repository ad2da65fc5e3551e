// Language processes for tests: real processes on their own stacks, driven
// by scheduler steps on the test's (main) stack with the manual clock.
#pragma once

#include "engine/core/Processes.h"

#include <functional>

// Clears the scheduler and the process list and starts the manual clock
// unless the test already runs it.
void StartTestScheduler();
// Launches a process that runs `body` (through CreateLanguageProcess, so it
// has a record of its own) without waiting for its start; the process
// number. The body runs at once until its first yield.
int16_t LaunchTestProcess(std::function<void()> body, const char* name = "test", int16_t slice = 1,
                          int32_t stackSize = 40000);
// The record number of process n's record.
int16_t TestRecordOf(int16_t n);
// Runs scheduler steps until `done` answers true (false after maxSteps).
bool RunStepsUntil(const std::function<bool()>& done, int maxSteps = 1000);
// Runs steps until no process is left in use.
bool RunUntilAllEnded(int maxSteps = 100000);

// Processes that wait for work: each runs the functions RunInTestProcess
// hands it, on its own stack, until the fixture is cleared. Process 1 is the
// first; the record number of process p is p.
void MakeIdleTestProcesses(int16_t n);
// Runs fn in process p (which must be one of the idle processes) and waits
// for it to finish.
void RunInTestProcess(int16_t p, const std::function<void()>& fn);
// Makes process 1's language state (record, table contexts and the rest)
// current, as each scheduler step does at its start for the main stack.
void LoadFirstProcessState();
// Makes process p's language state current on the test's own stack, for
// tests that call per-process services without switching to the process.
void MakeTestProcessCurrent(int16_t n);
// Ends every process, frees the records made above and clears the scheduler.
void ClearTestProcesses();
