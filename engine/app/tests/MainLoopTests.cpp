#include "engine/app/MainLoop.h"
#include "engine/app/Placeholders.h"
#include "engine/lang/commands/CommandTable.h"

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
