// Asking processes to end at quit.
#include "engine/app/EngineQuit.h"

#include "engine/lang/ProcessRecord.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/TickClock.h"

#include <gtest/gtest.h>

namespace {

class EngineQuit : public ::testing::Test {
protected:
    void SetUp() override { StartTestScheduler(); }
    void TearDown() override { ClearTestProcesses(); }
};

TEST_F(EngineQuit, AProcessThatHeedsTheAbortEndsAtOnce) {
    int16_t n = LaunchTestProcess([] {
        while (!CurrentProcessRecord()->abort) {
            ClockAdvanceTicks(1);
            YieldProcess();
        }
    });
    int16_t slot = TestRecordOf(n);
    uint32_t start = TbxTickCount();
    AbortProcess(slot);
    EXPECT_TRUE(ProcessRecordAt(slot)->released);
    EXPECT_LT(TbxTickCount() - start, 10u);
}

TEST_F(EngineQuit, AProcessIgnoringTheAbortIsEndedAfterTheTimeout) {
    int16_t n = LaunchTestProcess([] {
        for (;;) {
            ClockAdvanceTicks(1);
            YieldProcess();
        }
    });
    int16_t slot = TestRecordOf(n);
    uint32_t start = TbxTickCount();
    AbortProcess(slot);
    EXPECT_TRUE(ProcessRecordAt(slot)->released);
    uint32_t waited = TbxTickCount() - start;
    EXPECT_GE(waited, kProcessEndTimeout);
    EXPECT_LT(waited, kProcessEndTimeout + 20);
    // Asking again is harmless.
    AbortProcess(slot);
    AbortProcess(0);
}

} // namespace
