#include "engine/services/MainLoop.h"
#include "engine/app/EngineStartup.h"
#include "engine/services/MainWindow.h"
#include "engine/plugins/NetworkComponents.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "engine/services/EngineQuit.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Scheduler.h"
#include "engine/commands/CommandTable.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/LaunchFiles.h"
#include "platform/toolbox/Startup.h"

#include <gtest/gtest.h>

#include <algorithm>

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

namespace {

// A restart asked for during a pass (as opening another database does)
// ends the pass, rebuilds the processes, the scheduler and the main window,
// and runs a second pass with a new start-up and flush process.
int gRestartSteps = 0;

TEST_F(MainLoopPass, ARestartRunsASecondPassWithNewProcessesAndMainWindow) {
    TbxClearPresentationLog();
    TbxResetStartup();
    CreateMainWindow();
    WindowPtr first = MainWindow();
    gRestartSteps = 0;
    NetworkPollHook = [] {
        if (++gRestartSteps == 1) gMainLoop.restartRequest = gMainLoop.abortRequest = 1;
    };
    RunMainLoop();
    NetworkPollHook = nullptr;
    EXPECT_EQ(gMainLoop.restarts, 1);
    EXPECT_EQ(gMainLoop.quitRequested, 1) << "the second pass quits";
    EXPECT_EQ(QuittingFlag, 0);
    ASSERT_NE(MainWindow(), nullptr);
    EXPECT_NE(MainWindow(), first) << "a new main window";
    EXPECT_EQ(GetWindowProcess(MainWindow()), 1) << "owned by process 1";
    // The second pass's own start-up and flush processes, in a list begun anew.
    int16_t startup = 0, flush = 0;
    for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot) {
        ProcessRecord* r = ProcessRecordAt(slot);
        if (r && r->processKind == kStartupProcessKind) ++startup;
        if (r && r->processKind == kFlushProcessKind) ++flush;
    }
    EXPECT_EQ(startup, 1);
    EXPECT_EQ(flush, 1);
    EXPECT_EQ(ProcessRecordAt(1)->processKind, kStartupProcessKind);
    const auto& log = TbxPresentationLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "DrawMenuBar"), log.end()) << "the default menu bar is drawn";
    const auto& startupLog = TbxStartupLog();
    EXPECT_NE(std::find(startupLog.begin(), startupLog.end(), "SetStartupFlags 0 1"), startupLog.end());
    // The scheduler made its tables again: the run's end frees them once more.
    EXPECT_EQ(gScheduler.tablesShutDown, 0);
    DisposeMainWindow();
}

} // namespace

namespace {

// Once the globals are set up the arrow cursor shows, and the current
// font's line height is kept.
TEST(MainLoopStartup, DrawingDefaultsShowTheArrowAndKeepTheLineHeight) {
    TbxClearPresentationLog();
    gEngineStartup.lineHeight = 0;
    TakeDrawingDefaults();
    FontInfo info{};
    TbxGetFontInfo(&info);
    EXPECT_EQ(gEngineStartup.lineHeight, info.ascent + info.descent + info.leading);
    EXPECT_GT(gEngineStartup.lineHeight, 0);
    const auto& log = TbxPresentationLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "SetCursor 0"), log.end());
    TbxClearPresentationLog();
}

} // namespace
