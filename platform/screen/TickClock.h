// The clock behind the toolbox ticks (sixtieths of a second) and the Win32
// milliseconds.
//
// Time is counted in 64 bits in units of 1/6000 second, so that one tick (100
// units) and one millisecond (6 units) are both exact. The real source is the
// system's monotonic clock, so it never goes backwards; tests switch to a
// manual clock and advance it by hand, and never sleep.
#pragma once

#include <cstdint>

// Time since the clock started, in 1/6000 second.
uint64_t ClockUnits();
uint64_t ClockMilliseconds();
uint64_t ClockTicks();
// ClockMilliseconds read from the system's coarse clock: a few times cheaper,
// for checks made very often, and behind the exact reading by at most the
// system's timer interval (a few milliseconds, well under a tick). The same
// as ClockMilliseconds with the manual clock.
uint64_t ClockMillisecondsCoarse();

// Tests: from now on time moves only when advanced (starting at `startTicks`).
void ClockUseManual(uint64_t startTicks = 0);
void ClockAdvanceTicks(uint64_t ticks);
void ClockAdvanceMilliseconds(uint64_t ms);
// Back to the system clock.
void ClockUseReal();
bool ClockIsManual();

// Ticks since start-up, wrapping at 32 bits as the engine's counters expect.
uint32_t TbxTickCount();

// Waits until the tick count has moved on by at least `ticks`. With the
// manual clock the wait is the clock moving on by exactly that many ticks.
void TbxDelay(uint32_t ticks);
