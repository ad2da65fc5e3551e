// The flush's shared state and its in-use bits.
//
// Bits held by the flush and holds by other processes are kept apart: the
// flush skips a unit any other process holds, and the others wait only on
// the flush. Several processes may hold one unit at once (a count).
#include "engine/db/CacheFlush.h"

#include "engine/lang/Processes.h"

#include <unordered_map>
#include <unordered_set>

FlushState gFlush;

namespace {

uint64_t Key(FlushBitmap bitmap, int64_t unit) { return (uint64_t(bitmap) << 56) ^ uint64_t(unit); }

struct FlushBits {
    std::unordered_set<uint64_t> flushHeld;
    std::unordered_map<uint64_t, int32_t> othersHeld;
};
FlushBits bits;

} // namespace

bool InFlushProcess() {
    return gFlush.flushProcess != 0 && GetCurrentProcessNumber() == gFlush.flushProcess;
}

void HoldFlushBit(FlushBitmap bitmap, int64_t unit) {
    uint64_t key = Key(bitmap, unit);
    if (InFlushProcess()) {
        bits.flushHeld.insert(key);
        return;
    }
    while (bits.flushHeld.count(key)) YieldProcess();
    ++bits.othersHeld[key];
}

void ReleaseFlushBit(FlushBitmap bitmap, int64_t unit) {
    uint64_t key = Key(bitmap, unit);
    if (InFlushProcess()) {
        bits.flushHeld.erase(key);
        return;
    }
    auto it = bits.othersHeld.find(key);
    if (it != bits.othersHeld.end() && --it->second <= 0) bits.othersHeld.erase(it);
}

bool FlushBitHeldByOthers(FlushBitmap bitmap, int64_t unit) {
    return !bits.othersHeld.empty() && bits.othersHeld.count(Key(bitmap, unit)) != 0;
}

void WaitWhileFlushWrites(Handle block) {
    if (!block || InFlushProcess()) return;
    while (gFlush.writingBlock == block) YieldProcess();
}

void ResetFlushState() {
    gFlush = FlushState{};
    bits = FlushBits{};
}
