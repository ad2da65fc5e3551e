// The scheduler: yielding and the slice check.
#include "engine/lang/Scheduler.h"
#include "engine/lang/Processes.h"

void SwitchIfSliceElapsed() {
    if (gScheduler.inHandler && !gScheduler.yieldRequested) return;
    gScheduler.yieldRequested = 0;
    // With no process running there is nothing to switch away from.
    if (CurrentProcessNumber == 0) return;
}

void YieldProcess() {
    gScheduler.yieldRequested = 1;
    SwitchIfSliceElapsed();
}
