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
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    *seconds = uint32_t(int64_t(now) + local.tm_gmtoff + kEpochDifference);
}

int32_t TbxReadGmtOffset() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return int32_t(local.tm_gmtoff);
}
