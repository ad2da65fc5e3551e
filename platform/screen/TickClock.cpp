#include "platform/screen/TickClock.h"

#include <time.h>

namespace {

struct ClockState {
    bool manual = false;
    uint64_t manualUnits = 0;
    uint64_t realStart = 0; // system nanoseconds at the first reading
    bool started = false;
};

ClockState& C() {
    static ClockState state;
    return state;
}

uint64_t SystemNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

} // namespace

uint64_t ClockUnits() {
    ClockState& c = C();
    if (c.manual) return c.manualUnits;
    uint64_t now = SystemNanoseconds();
    if (!c.started) {
        c.realStart = now;
        c.started = true;
    }
    // Start at one minute rather than zero, so that "0 means never" tests in
    // the engine do not trip at start-up.
    unsigned __int128 elapsed = now - c.realStart;
    return uint64_t(elapsed * 6000 / 1000000000u) + 6000u * 60u;
}

uint64_t ClockMilliseconds() { return ClockUnits() / 6; }

uint64_t ClockMillisecondsCoarse() {
    ClockState& c = C();
    if (c.manual || !c.started) return ClockMilliseconds();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    uint64_t now = uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
    // The coarse clock may read a little before the first exact reading.
    uint64_t elapsed = now > c.realStart ? now - c.realStart : 0;
    // floor(floor(ns * 6000 / 1e9) / 6) is floor(ns / 1e6).
    return elapsed / 1000000u + 1000u * 60u;
}
uint64_t ClockTicks() { return ClockUnits() / 100; }

void ClockUseManual(uint64_t startTicks) {
    C().manual = true;
    C().manualUnits = startTicks * 100;
}

void ClockAdvanceTicks(uint64_t ticks) { C().manualUnits += ticks * 100; }
void ClockAdvanceMilliseconds(uint64_t ms) { C().manualUnits += ms * 6; }
void ClockUseReal() { C().manual = false; }
bool ClockIsManual() { return C().manual; }

uint32_t TbxTickCount() { return uint32_t(ClockTicks()); }

void TbxDelay(uint32_t ticks) {
    if (ClockIsManual()) {
        ClockAdvanceTicks(ticks);
        return;
    }
    uint64_t end = ClockTicks() + ticks;
    while (ClockTicks() < end) {
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
}
