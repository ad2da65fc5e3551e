#include "platform/toolbox/DateTime.h"

#include "platform/screen/TickClock.h"

#include <ctime>

namespace {
// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 2082844800;
uint32_t gManualBase = 3000000000u;
} // namespace

void TbxSetManualDateTimeBase(uint32_t seconds) {
    gManualBase = seconds;
}

void TbxReadDateTime(uint32_t* seconds) {
    if (ClockIsManual()) {
        *seconds = gManualBase + uint32_t(ClockTicks() / 60);
        return;
    }
    // The local offset is worked out once a second: a copy of a structure
    // stamps every resource it adds. A zone set again since (tzset) is a
    // new key.
    struct LastRead {
        std::time_t now = -1;
        long zone = 0;
        int daylight = 0;
        const char* names[2] = {nullptr, nullptr};
        uint32_t seconds = 0;
    };
    static LastRead last;
    std::time_t now = std::time(nullptr);
    if (now == last.now && timezone == last.zone && daylight == last.daylight && tzname[0] == last.names[0] &&
        tzname[1] == last.names[1]) {
        *seconds = last.seconds;
        return;
    }
    std::tm local{};
    localtime_r(&now, &local);
    *seconds = uint32_t(int64_t(now) + local.tm_gmtoff + kEpochDifference);
    last = {now, timezone, daylight, {tzname[0], tzname[1]}, *seconds};
}

int32_t TbxReadGmtOffset() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return int32_t(local.tm_gmtoff);
}
