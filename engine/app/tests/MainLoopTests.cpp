#include "engine/app/MainLoop.h"
#include "engine/app/Placeholders.h"
#include "engine/app/LanguageProcesses.h"
#include "engine/lang/Errors.h"
#include "engine/lang/ProcessEntry.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Scheduler.h"
#include "engine/lang/commands/CommandTable.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/LaunchFiles.h"

#include <gtest/gtest.h>

namespace {

// The quit command asks for the program's end; while the exit method runs it
// does nothing.
TEST(MainLoop, TheQuitCommandEndsTheRunUnlessTheExitMethodRuns) {
    ResetMainLoopState();
    gMainLoop.exitMethodRunning = 1;
    QuitEngineCommand(nullptr);
    EXPECT_EQ(gMainLoop.quitRequested, 0);
    gMainLoop.exitMethodRunning = 0;
    QuitEngineCommand(nullptr);
    EXPECT_EQ(gMainLoop.quitRequested, 1);
    EXPECT_EQ(QuittingFlag, 0);
    ResetMainLoopState();
}

} // namespace

namespace {

// A pass of the main loop: a new start-up process and a new flush process;
// a database that cannot be opened sets both ready flags and the loop quits.
class MainLoopPass : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestScheduler();
        ResetMainLoopState();
        TbxSetLaunchFiles({});
    }
    void TearDown() override {
        ResetMainLoopState();
        ClearTestProcesses();
        // The open's error report keeps a memory reserve, as the run's end frees.
        ResetErrorReporting();
    }
};

TEST_F(MainLoopPass, ADatabaseThatCannotOpenEndsThePassAndTheLoop) {
    RunMainLoop();
    EXPECT_EQ(gMainLoop.openFailed, 1);
    EXPECT_EQ(gMainLoop.quitRequested, 1);
    EXPECT_EQ(QuittingFlag, 0);
    int16_t startup = 0, flush = 0;
    for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot) {
        ProcessRecord* r = ProcessRecordAt(slot);
        if (r && r->processKind == kStartupProcessKind) startup = slot;
        if (r && r->processKind == kFlushProcessKind) flush = slot;
    }
    EXPECT_EQ(startup, 1);
    EXPECT_GT(flush, 1);
}

// Processes that ignore the abort request hold the loop at most 600 ticks;
// then both ready flags count as set.
TEST_F(MainLoopPass, AbortingGivesUpAfter600Ticks) {
    LaunchTestProcess([] {
        for (;;) {
            ClockAdvanceTicks(1);
            YieldProcess();
        }
    });
    uint32_t start = TbxTickCount();
    AbortAllProcesses();
    uint32_t waited = TbxTickCount() - start;
    EXPECT_GE(waited, 600u);
    EXPECT_LT(waited, 620u);
    EXPECT_EQ(gMainLoop.startupDone, 1);
    EXPECT_EQ(gMainLoop.cacheFlushed, 1);
}

} // namespace
