// The stack check of the interpreter's hot paths (every line, every call):
// GetStackSpace() < threshold without a call. It reads the running
// process's stack floor as GetStackSpace last found it, while the process,
// the table and its generation are still those it was found under, and
// notes a new least space in the debugger's call chain as GetStackSpace
// does; anything else (the main stack, a floor not yet read, a new process
// or table) asks GetStackSpace.
#pragma once

#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/process/ProcessTable.h"

#include <cstdint>

// Known when the program is built, so that the division of every stack
// check is a shift rather than a division by a number read at run time.
#if defined(__SANITIZE_ADDRESS__)
constexpr int32_t kStackFactor = 8;
#else
constexpr int32_t kStackFactor = 4;
#endif

// The stack floor of the process last asked about, as its entry held it,
// and what it was read under.
struct StackFloor {
    int16_t number = -1;
    int16_t count = -1;
    Handle table = 0;
    uint32_t generation = 0;
    uint8_t* low = nullptr;
};
extern StackFloor gStackFloor;

// As GetStackSpace() < threshold (StackReserveReduction is the caller's).
[[gnu::always_inline]] inline bool StackSpaceBelow(int32_t threshold) {
    const StackFloor& floor = gStackFloor;
    const uint8_t* low = floor.low;
    if (low && gScheduler.insideProcess && !gScheduler.mainCallRunning && floor.number == CurrentProcessNumber &&
        floor.generation == gProcessTableGeneration && floor.table == gScheduler.processTable &&
        floor.count == gScheduler.processCount) {
        const uint8_t* here = static_cast<const uint8_t*>(__builtin_frame_address(0));
        int64_t free = here > low ? (here - low) / kStackFactor : 0;
        int32_t space = free > INT32_MAX ? INT32_MAX : int32_t(free);
        // NoteStackUseInCallChain: a new least figure, noted while the
        // debugger counts processes.
        const ProcessRecord* p = gScheduler.currentRecord;
        auto* chain = p ? static_cast<CallChain*>(p->callChain) : nullptr;
        if (chain && (chain->lowestStack < 0 || space < chain->lowestStack) && gDebuggerStateNow &&
            gDebuggerStateNow->processCount >= 1)
            chain->lowestStack = space;
        return space < threshold;
    }
    return GetStackSpace() < threshold;
}
