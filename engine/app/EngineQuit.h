// Ending language processes and the database at quit.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The longest wait, in ticks, for processes to end by themselves.
inline constexpr uint32_t kProcessEndTimeout = 600;

// Asks the live process of that slot to end (its abort flag, resumed and
// woken) and waits up to kProcessEndTimeout ticks; a process still alive
// then is ended through the scheduler. The caller's process record and
// table contexts are kept. Nothing for a slot without a live process.
void AbortProcess(int16_t slot);
