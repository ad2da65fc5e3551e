// Language processes for tests.
#pragma once

#include "engine/lang/Processes.h"

// Makes n live process entries, each with a fresh record of its own (record
// number = process number), without running them; process 1 is current.
void MakeIdleTestProcesses(int16_t n);
// Makes process n the running one (its number and record current).
void MakeTestProcessCurrent(int16_t n);
// Frees the entries and records made above and clears the scheduler.
void ClearTestProcesses();
