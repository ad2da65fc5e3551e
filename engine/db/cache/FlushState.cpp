// The in-use bits shared by the cache flush and the other processes.
#include "engine/db/FlushState.h"

#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"

// Keeps, per bitmap and unit, one owning process and its hold depth; another process yields in
// HoldFlushBit until the owner's ReleaseFlushBit calls bring the depth to zero.
FlushState gFlush;

void ResetFlushState() {
    gFlush = FlushState{};
}

bool IsFlushProcess() {
    int16_t flush = gScheduler.EngineProcessNumbers[0];
    // With entry 0 at zero, no caller counts as the flush and holds are recorded for all.
    return flush != 0 && flush == GetCurrentProcessNumber();
}

void HoldFlushBit(FlushBitmap bitmap, int32_t unit) {
    if (IsFlushProcess()) return;
    int16_t me = GetCurrentProcessNumber();
    FlushHolds& held = gFlush.held[bitmap];
    for (;;) {
        // Searched again after each yield, as the owner may have erased the entry meanwhile.
        FlushHold* found = held.find(unit);
        if (!found) {
            held[unit] = FlushHold{me, 1};
            return;
        }
        if (found->owner == me) {
            ++found->depth;
            return;
        }
        YieldProcess();
    }
}

void ReleaseFlushBit(FlushBitmap bitmap, int32_t unit) {
    if (IsFlushProcess()) return;
    FlushHolds& held = gFlush.held[bitmap];
    FlushHold* found = held.find(unit);
    if (!found || found->owner != GetCurrentProcessNumber()) return;
    // Two holds by one process need two releases: depth 2, 1, then 0 erases the entry.
    if (--found->depth <= 0) held.erase(unit);
}

bool IsFlushBitHeld(FlushBitmap bitmap, int32_t unit) {
    return gFlush.held[bitmap].count(unit) != 0;
}

void WaitWhileFlushWrites(Handle block) {
    if (IsFlushProcess()) return;
    while (block && gFlush.blockBeingWritten == block)
        YieldProcess();
}
