// The engine globals that belong to a process (ProcessGlobalSlots): copied
// into its entry when it switches out and back when it switches in.
#pragma once

#include "engine/core/ProcessEntry.h"
#include "engine/core/Scheduler.h"

// Switch-in: every slot into its global. The port and the resource file are
// set only when they differ; the data file's position is set from the start
// of the file before the data file reference is restored, and only when a
// data file is open; restoring the user recomputes the all-rights flag (ComputeAllRightsFlag).
void RestoreProcessGlobals(const ProcessGlobalSlots* slots);
// Switch-out: every global into its slot; the resource file then becomes the
// default one and the external-call flag is cleared. The menu list is re-read
// unless fixed.
void SaveProcessGlobals(ProcessGlobalSlots* slots);
// The language state of process 1 that a scheduler step loads so that code
// on the main stack sees it: variable context, compiled-code state, command
// call, dialog level, compiled process block, record and table contexts.
void LoadLanguageState(const ProcessGlobalSlots* slots);
// The resource file a process starts with and the main stack keeps: the
// structure's when one is open, else the engine's.
int16_t DefaultResourceFile();

// Whether the slice check before a line may skip reading the clock because
// the line before it was short (a few variable reads and stores, no call):
// only inside a running process with no yield requested. A line loop asks
// the clock at least once every few short lines, so a process yields well
// within a tick of when reading it before every line would have made it.
// Asked before nearly every line: made inline.
inline bool SliceCheckMayWait() {
    return !gScheduler.yieldRequested && gScheduler.insideProcess && !gScheduler.mainCallRunning;
}
