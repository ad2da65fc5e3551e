// The scheduler settings: the defaults by kind and the "schd" resource of
// the structure.
#include "engine/core/Scheduler.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "engine/lang/resources/StructureResources.h"

namespace {
// The resource is an array of 16-bit words. Words 0 to 2 hold ticksBetween, maxTime and minTime,
// in that order, and SaveSchedulerSettings writes the other ten as zero.
constexpr FourCharCode kSettingsType = MakeFourCharCode("schd");
constexpr int kSettingsWords = 13;
} // namespace

void GetDefaultSchedulerSettings(int16_t kind, int16_t* ticksBetween, int16_t* minTime, int16_t* maxTime) {
    // One row for each kind, in the order ticksBetween, minTime, maxTime.
    static const int16_t kDefaults[3][3] = {{0, 256, 4096}, {0, 0, 2048}, {5, 0, 256}};
    if (kind < 0 || kind > 2) {
        *ticksBetween = *minTime = *maxTime = 0;
        return;
    }
    *ticksBetween = kDefaults[kind][0];
    *minTime = kDefaults[kind][1];
    *maxTime = kDefaults[kind][2];
}

// Reverse lookup through the default rows: 5, 0, 256 gives kind 2, and a combination that matches
// no row gives 3.
int16_t GetSchedulerKind(int16_t ticksBetween, int16_t minTime, int16_t maxTime) {
    for (int16_t kind = 0; kind < 3; ++kind) {
        int16_t t, lo, hi;
        GetDefaultSchedulerSettings(kind, &t, &lo, &hi);
        if (t == ticksBetween && lo == minTime && hi == maxTime) return kind;
    }
    return 3;
}

int16_t GetSchedulerResourceId() {
    return 1;
}

void ReadSchedulerSettings(int16_t id, int16_t* ticksBetween, int16_t* minTime, int16_t* maxTime) {
    if (id < 0) id = GetSchedulerResourceId();
    // Most significant byte first in the file; converted by type.
    int16_t words[kSettingsWords] = {};
    // A failed read is not reported; the caller gets the defaults of kind 1, which are 0, 0 and
    // 2048.
    if (ReadResourceData(kSettingsType, id, words, int32_t(sizeof words), 0) != 0) {
        GetDefaultSchedulerSettings(1, ticksBetween, minTime, maxTime);
        return;
    }
    // The words must be in machine order before the limits below are applied. The times are stored
    // in units of 256, so a stored 16 becomes 4096.
    SwapResourceFromFile(1, kSettingsType, int32_t(sizeof words), words);
    *ticksBetween = words[0] < 0 ? 0 : words[0] > 60 ? 60 : words[0];
    *maxTime = int16_t((words[1] & 0xFF) * 256);
    *minTime = int16_t((words[2] & 0xFF) * 256);
}

int16_t SaveSchedulerSettings(int16_t id, int16_t ticksBetween, int16_t minTime, int16_t maxTime) {
    if (id < 0) id = GetSchedulerResourceId();
    int16_t words[kSettingsWords] = {};
    words[0] = ticksBetween;
    // The division drops the remainder: a time of 300 is stored as 1 and reads back as 256.
    words[1] = int16_t(maxTime / 256);
    words[2] = int16_t(minTime / 256);
    SwapResourceToFile(1, kSettingsType, int32_t(sizeof words), words);
    return WriteResourceData(kSettingsType, id, words, int32_t(sizeof words), 0);
}
