/*
 * Checks the tick clock in its manual mode, where time moves only by the amounts given, and in its
 * real mode. The manual tests switch back to the real clock at their end, since the mode is
 * shared.
 */
#include "platform/screen/TickClock.h"

#include <gtest/gtest.h>

namespace {

TEST(TickClock, ManualClockDrivesTicksExactly) {
    ClockUseManual(500);
    EXPECT_EQ(TbxTickCount(), 500u);
    for (int i = 1; i <= 120; ++i) {
        ClockAdvanceTicks(1);
        ASSERT_EQ(TbxTickCount(), 500u + i);
    }
    // 1000 ms are 60 ticks, so 620 becomes 680.
    ClockAdvanceMilliseconds(1000);
    EXPECT_EQ(TbxTickCount(), 680u);
    EXPECT_EQ(ClockMilliseconds(), 680u * 1000 / 60);
    ClockUseReal();
}

TEST(TickClock, TicksWrapAtThirtyTwoBits) {
    ClockUseManual(0xFFFFFFFFull);
    EXPECT_EQ(TbxTickCount(), 0xFFFFFFFFu);
    // 0xFFFFFFFF + 2 is 0x100000001: the 32-bit count keeps 1, the 64-bit count keeps everything.
    ClockAdvanceTicks(2);
    EXPECT_EQ(TbxTickCount(), 1u);
    EXPECT_EQ(ClockTicks(), 0x100000001ull);
    ClockUseReal();
}

TEST(TickClock, RealClockNeverGoesBackwards) {
    ClockUseReal();
    uint64_t last = ClockUnits();
    for (int i = 0; i < 100000; ++i) {
        uint64_t now = ClockUnits();
        ASSERT_GE(now, last);
        last = now;
    }
}

} // namespace
