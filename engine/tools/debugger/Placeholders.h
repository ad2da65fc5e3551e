// Services of the debugger and runtime explorer that the language runtime
// calls before they exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Records the stack space left (as GetStackSpace reports it) in the running
// process's call chain.
void NoteStackUseInCallChain(int32_t bytes);
// The stack space noted last (tests).
int32_t LastNotedStackUse();

// The runtime explorer's timing switch: the scheduler keeps its timing
// statistics only while it is on.
extern uint8_t ExplorerTimingOn;
