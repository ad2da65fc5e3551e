/*
 * Checks how process records are numbered and found, how switch locks are counted and how free
 * stack space is measured. One test fills the record list by hand; the others let the fixture
 * launch idle processes, then call the services from the test's own stack. The list, the process
 * table and the scheduler are global, so each test's teardown clears them for the next.
 */
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"

#include <gtest/gtest.h>

namespace {

class ProcessRecords : public ::testing::Test {
protected:
    void TearDown() override { ClearTestProcesses(); }
};

TEST_F(ProcessRecords, ListKeepsRecordsByRecordNumber) {
    ProcessRecord a{}, b{};
    EXPECT_FALSE(SetProcessRecordAt(2, &a)) << "no gaps";
    EXPECT_TRUE(SetProcessRecordAt(1, &a));
    EXPECT_TRUE(SetProcessRecordAt(2, &b));
    EXPECT_EQ(ProcessRecordCount(), 2);
    EXPECT_EQ(ProcessRecordAt(2), &b);
    EXPECT_EQ(b.recordNumber, 2);
    EXPECT_EQ(ProcessRecordAt(0), nullptr);
    EXPECT_EQ(ProcessRecordAt(3), nullptr);
    EXPECT_TRUE(SetProcessRecordAt(1, &b)) << "a slot is reused";
    EXPECT_EQ(b.recordNumber, 1);
    // Both records are locals of this test, so the list must drop them before the teardown, which
    // disposes of whatever is still listed.
    ClearProcessRecordList();
    EXPECT_EQ(ProcessRecordCount(), 0);
}

TEST_F(ProcessRecords, RecordsOfProcessesComeFromTheirEntriesOrTheGlobal) {
    MakeIdleTestProcesses(3);
    EXPECT_EQ(ProcessCount(), 3);
    EXPECT_EQ(GetProcessRecord(2), ProcessRecordAt(2));
    EXPECT_EQ(CurrentProcessRecord(), ProcessRecordAt(1));
    EXPECT_EQ(CurrentOwnerNumber(), 1);
    ProcessEntryAt(3)->inUse = 0;
    EXPECT_EQ(GetProcessRecord(3), nullptr) << "a free entry has no record";
    // Put back in use because the teardown looks only at entries in use when it waits for
    // processes to end.
    ProcessEntryAt(3)->inUse = 1;
    EXPECT_EQ(GetProcessRecord(0), nullptr);
    EXPECT_EQ(GetProcessRecord(4), nullptr);
    EXPECT_EQ(ProcessEntryAt(4), nullptr);
}

TEST_F(ProcessRecords, SwitchLocksCountPerProcessAndGlobally) {
    MakeIdleTestProcesses(2);
    // A second argument of 0 adds a lock and 1 takes one off, so process 2 goes 1, 2, 1. Process 0
    // stands for the global lock; 3 and -1 lie outside the table and must change nothing.
    AdjustSwitchLock(2, 0);
    AdjustSwitchLock(2, 0);
    AdjustSwitchLock(2, 1);
    AdjustSwitchLock(0, 0);
    AdjustSwitchLock(3, 0);
    AdjustSwitchLock(-1, 0);
    EXPECT_EQ(ProcessEntryAt(2)->updateLock, 1);
    EXPECT_EQ(ProcessEntryAt(1)->updateLock, 0);
    EXPECT_EQ(gScheduler.switchLock, 1);
}

// Writes into its frame after the inner call, so the frames stay distinct.
__attribute__((noinline)) int32_t SpaceBelow(int depth) {
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth == 0) return GetStackSpace();
    int32_t inner = SpaceBelow(depth - 1);
    frame[1] = char(inner);
    (void)frame;
    return inner;
}

TEST_F(ProcessRecords, StackSpaceOnTheMainStackShrinksWithDepth) {
    // The call chain of the process on the main stack hears of it while
    // the debugger counts processes.
    MakeIdleTestProcesses(1);
    CreateDebuggerObject();
    AttachCallChainToProcess(CurrentProcessRecord());
    int32_t shallow = SpaceBelow(0);
    EXPECT_GT(shallow, 1000);
    EXPECT_EQ(CurrentCallChain()->lowestStack, shallow) << "the call chain hears of it";
    ResetProcessDebugState(CurrentProcessRecord());
    DestroyDebuggerObject();
    int32_t deep = SpaceBelow(20);
    // Twenty more frames hold at least 20 * 1024 = 20480 bytes, and the space is reported divided
    // by StackFactor(). The 64 is slack for small differences between the two readings.
    EXPECT_LT(deep, shallow - 20 * 1024 / StackFactor() + 64);
    EXPECT_EQ(GetProcessStackBlock(), nullptr);
}

} // namespace
