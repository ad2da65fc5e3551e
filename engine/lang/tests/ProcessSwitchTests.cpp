// Launching, switching and ending language processes on their own stacks.
#include "engine/db/DataFile.h"
#include "engine/db/DataFile.h"
#include "engine/core/NamedFlags.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/db/Users.h"
#include "engine/util/UtilState.h"
#include "engine/util/Drawing.h"
#include "engine/core/Errors.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <vector>

namespace {

class Processes : public ::testing::Test {
protected:
    void SetUp() override { StartTestScheduler(); }
    void TearDown() override { ClearTestProcesses(); }
};

TEST_F(Processes, TheFirstLaunchIsProcessOneAndTheFrontProcess) {
    std::vector<std::string> trace;
    int16_t n = LaunchTestProcess([&] {
        trace.push_back("start " + std::to_string(GetCurrentProcessNumber()));
        YieldProcess();
        trace.push_back("resumed");
    });
    EXPECT_EQ(n, 1);
    EXPECT_EQ(gScheduler.frontProcess, 1);
    EXPECT_EQ(trace, (std::vector<std::string>{"start 1"})) << "the body runs at once until its first yield";
    // Back on the main stack no process is current, hence 0. A process waiting for its next turn
    // has state 0, and one whose entry is free has -1.
    EXPECT_EQ(GetCurrentProcessNumber(), 0);
    EXPECT_EQ(GetProcessState(1), 0);
    EXPECT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(trace, (std::vector<std::string>{"start 1", "resumed"}));
    EXPECT_EQ(GetProcessState(1), -1);
}

// A process switched out keeps its port for when it resumes; a window that
// another process closes meanwhile must not come back as that port.
TEST_F(Processes, AWindowClosedWhileAProcessIsOutIsNotItsPortWhenItResumes) {
    Rect bounds{100, 100, 200, 300};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), true, 0,
                                    InFrontOfAll(), false, 0);
    ASSERT_NE(window, nullptr);
    // Starts as the window to be closed, so the test also fails if the process never gets as far
    // as reading its port.
    GrafPtr resumedWith = window;
    LaunchTestProcess([&] {
        TbxSetPort(window);
        YieldProcess();
        TbxGetPort(&resumedWith);
    });
    TbxDisposeWindow(window);
    RunUntilAllEnded();
    EXPECT_NE(resumedWith, window);
}

TEST_F(Processes, ALaunchFromAProcessIsMadeOnTheMainStackAfterItSwitchedOut) {
    std::vector<std::string> trace;
    int16_t child = 0;
    LaunchTestProcess([&] {
        trace.push_back("parent launches");
        // The parent gives up the thread inside this call. The child runs up to its yield before
        // the parent gets its number back, so the child's line falls between the parent's two.
        child = LaunchTestProcess([&] {
            // The digit is the truth value of having a stack block, 1 for a process's own stack
            // and 0 for the main one; it is not a process number.
            trace.push_back("child runs on the stack of " + std::to_string(GetProcessStackBlock() != nullptr));
            YieldProcess();
        });
        trace.push_back("parent resumed with " + std::to_string(child));
    });
    RunUntilAllEnded();
    EXPECT_EQ(trace, (std::vector<std::string>{"parent launches", "child runs on the stack of 1",
                                               "parent resumed with 2"}));
}

TEST_F(Processes, TheHighestFreeEntryIsReusedAndAFullTableGrowsByOne) {
    bool stop = false;
    auto idle = [&] {
        while (!stop) YieldProcess();
    };
    for (int i = 0; i < 4; ++i) LaunchTestProcess(idle);
    EXPECT_EQ(ProcessCount(), 4);
    // With 2 and 3 free, the next launches take 3 and then 2. The one after finds 1 to 4 in use
    // and adds entry 5.
    EndOtherProcess(2);
    EndOtherProcess(3);
    EXPECT_EQ(LaunchTestProcess(idle), 3) << "the highest free entry first";
    EXPECT_EQ(LaunchTestProcess(idle), 2);
    EXPECT_EQ(LaunchTestProcess(idle), 5) << "every entry in use: one more";
    EXPECT_EQ(ProcessCount(), 5);
    // The bodies read stop from this frame, so they have to end before the test returns.
    stop = true;
    EXPECT_TRUE(RunUntilAllEnded());
}

TEST_F(Processes, TheStackSizeIsRoundedAndGetsTheFixedAllowance) {
    // LaunchProcess is called without the fixture's wrapper, and the body ends its process itself.
    // That happens before the call returns, so the checks below read an entry that is already free
    // but still holds its stack size.
    int16_t n = LaunchProcess([] { EndCurrentProcess(); }, 1, 10002, 0);
    EXPECT_EQ(ProcessEntryAt(n)->stackSize, 50000);
    EXPECT_EQ(GetProcessState(n), -1) << "a body that ends in its first run is released at once";
    EXPECT_EQ(ProcessEntryAt(n)->stackBlock, nullptr);
}

TEST_F(Processes, AProcessThatNeverYieldsKeepsTheThreadUntilItsSliceHasElapsed) {
    std::vector<int> order;
    auto body = [&](int id) {
        return [&order, id] {
            for (int i = 0; i < 3; ++i) {
                order.push_back(id);
                // The manual clock has not moved since the turn began, so this check returns
                // without switching and both entries of an id land in the same turn.
                SwitchIfSliceElapsed();
                order.push_back(id);
                // The slice is 16 ms; after that the slice check gives the thread up.
                ClockAdvanceMilliseconds(16);
                YieldCallback();
            }
        };
    };
    LaunchTestProcess(body(1));
    LaunchTestProcess(body(2));
    EXPECT_EQ(order, (std::vector<int>{1, 1, 2, 2}));
    // One step gives both processes a turn, which adds 1, 1, 2, 2 once more.
    ScheduleProcesses(1);
    EXPECT_EQ(order, (std::vector<int>{1, 1, 2, 2, 1, 1, 2, 2}));
    RunUntilAllEnded();
}

TEST_F(Processes, YieldingAlwaysSwitches) {
    int turns = 0;
    LaunchTestProcess([&] {
        // The loop has no exit; it is the teardown that releases this process.
        for (;;) {
            ++turns;
            YieldProcess();
        }
    });
    EXPECT_EQ(turns, 1);
    ScheduleProcesses(1);
    ScheduleProcesses(1);
    EXPECT_EQ(turns, 3) << "one turn per step although the slice never elapses";
}

// The slice starts by the exact clock and the check reads the coarse one,
// which a busy machine can hold back by more than a tick: a yield switches
// all the same, and a launch asked from a process is made before it goes on
// (a web server handing a connection to a new process answered 503 when
// neither happened).
TEST_F(Processes, YieldingSwitchesWhenTheCoarseClockTrailsTheSliceStart) {
    int turns = 0;
    std::vector<int16_t> launched;
    LaunchTestProcess([&] {
        // Bounded, so that a yield that does not switch fails the test
        // instead of spinning.
        while (turns < 100) {
            ++turns;
            // Puts the start of the slice ahead of the clock by the slice and 12 more, so that by
            // the clock the slice cannot have elapsed when the yield below is reached.
            ProcessEntryAt(GetCurrentProcessNumber())->sliceStart += uint32_t(gScheduler.currentSlice) + 12;
            if (turns == 2) {
                // A launch from a process has to give up the thread to be made on the main stack.
                // Moving the start ahead again makes sure that this switch, too, does not depend
                // on an elapsed slice.
                ProcessEntryAt(GetCurrentProcessNumber())->sliceStart += uint32_t(gScheduler.currentSlice) + 12;
                launched.push_back(LaunchProcess([] { EndCurrentProcess(); }, 1, 10000, 0));
            }
            YieldProcess();
        }
    });
    EXPECT_EQ(turns, 1);
    ScheduleProcesses(1);
    // The launch leaves in the middle of turn 2 and the process comes back to that same turn
    // within the step, so the count is 2 and the launched number is already stored.
    EXPECT_EQ(turns, 2);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_GT(launched[0], 0) << "the launch is made, not dropped";
    EXPECT_FALSE(gScheduler.deferredLaunch.pending);
}

// Each process finds its own port, resource file, data-file position and
// user after every switch, and its own floating-point rounding.
TEST_F(Processes, EachProcessFindsItsOwnGlobalsAfterASwitch) {
    TempFolder folder;
    folder.Write("Data.QZD", std::string(1000, 'x'));
    int16_t file = 0;
    ASSERT_EQ(TbxFSOpenPath((folder / "Data.QZD").c_str(), &file), noErr);
    int16_t resourceFiles[2];
    for (int i = 0; i < 2; ++i) {
        std::string path = folder / ("Own" + std::to_string(i) + ".RSR");
        TbxCreateResFile(path.c_str());
        resourceFiles[i] = TbxOpenResFile(path.c_str());
        ASSERT_GT(resourceFiles[i], 0);
    }
    int16_t mainFile = TbxCurResFile();
    DataFileRefNum = file;
    int16_t savedUser = CurrentUser;
    UseTestPasswordSystem(true);
    GrafPort ports[2]{};
    std::vector<std::string> failures;
    auto body = [&](int id) {
        // The id is copied because the outer call has returned by the time the process resumes.
        // The other captures live in the test's frame, which outlasts both processes.
        return [&, id] {
            TbxSetPort(&ports[id]);
            TbxUseResFile(resourceFiles[id]);
            // Both processes use the same open file, the first at position 100 and the second at
            // 200, so a position that is not restored shows up as the other's.
            TbxSetFPos(file, fsFromStart, 100 * (id + 1));
            CurrentUser = int16_t(id == 0 ? 1 : 7);
            AllRightsFlag = id == 0;
            LastError = int16_t(10 + id);
            std::fesetround(id == 0 ? FE_DOWNWARD : FE_TONEAREST);
            for (int turn = 0; turn < 5; ++turn) {
                YieldProcess();
                GrafPtr port = nullptr;
                TbxGetPort(&port);
                int32_t position = -1;
                TbxGetFPos(file, &position);
                // Shows that the arithmetic follows the rounding mode, not just the mode's
                // reading. A third is stored slightly low in both modes, and three times it is
                // exactly 1 - 2^-54: rounding down gives a value below 1, rounding to nearest
                // gives 1. The volatile makes the product be computed at run time.
                volatile double third = 1.0 / 3.0;
                bool down = third * 3.0 < 1.0;
                const bool own[] = {port == &ports[id], TbxCurResFile() == resourceFiles[id],
                                    position == 100 * (id + 1), LastError == 10 + id,
                                    AllRightsFlag == (id == 0),
                                    (std::fegetround() == FE_DOWNWARD) == (id == 0), down == (id == 0)};
                // A failure is noted as process and check, both from 0, so 1:2 means that the
                // second process lost its file position.
                for (size_t k = 0; k < std::size(own); ++k)
                    if (!own[k]) failures.push_back(std::to_string(id) + ":" + std::to_string(k));
                // Move the shared file's mark: the other process must not see it.
                TbxSetFPos(file, fsFromStart, 100 * (id + 1) + 1);
                TbxSetFPos(file, fsFromStart, 100 * (id + 1));
            }
            std::fesetround(FE_TONEAREST);
        };
    };
    LaunchTestProcess(body(0));
    LaunchTestProcess(body(1));
    EXPECT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "the main stack keeps its own rounding";
    TbxUseResFile(mainFile);
    for (int16_t ref : resourceFiles) TbxCloseResFile(ref);
    DataFileRefNum = 0;
    TbxFSClose(file);
    UseTestPasswordSystem(false);
    CurrentUser = savedUser;
    LastError = 0;
    // The ports are locals of this test, so the current port must not go on pointing at one of
    // them after it returns.
    TbxSetPort(nullptr);
}

TEST_F(Processes, TheRecordedStackBoundsFollowTheStackInUse) {
    void* main[2];
    GetThreadStackLimits(main);
    void* inside[2] = {nullptr, nullptr};
    void* block = nullptr;
    LaunchTestProcess([&] {
        // Yields first, so that the bounds are read after a switch back into the process and not
        // just after its start.
        YieldProcess();
        GetThreadStackLimits(inside);
        block = GetProcessStackBlock();
    });
    RunUntilAllEnded();
    EXPECT_EQ(inside[1], block) << "the limit is the start of the process's stack";
    // Element 0 is the upper end and element 1 the lower. The fixture asks for 40000 by default,
    // and the stack must be larger than that even after scaling, as the fixed allowance comes on
    // top.
    EXPECT_GT(static_cast<char*>(inside[0]) - static_cast<char*>(inside[1]), 40000 * StackFactor());
    void* after[2];
    GetThreadStackLimits(after);
    EXPECT_EQ(after[0], main[0]);
    EXPECT_EQ(after[1], main[1]);
}

TEST_F(Processes, OnlyUserOneHasAllRightsWhilePasswordsAreOn) {
    // The flag is recomputed at each switch by the one rule: user 0 is no
    // user, and has no rights of its own.
    UseTestPasswordSystem(true);
    const struct {
        int16_t user;
        uint8_t allRights;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {15, 0}};
    for (const auto& c : cases) {
        // 9 is neither answer, so a process that never reached its reading fails the check.
        uint8_t rights = 9;
        LaunchTestProcess([&] {
            CurrentUser = c.user;
            // Sets the flag to the wrong value on purpose: user 1 leaves with 0 and must come back
            // with 1, the others leave with 1 and must come back with 0. Only recomputing it at
            // the switch can give the expected result.
            AllRightsFlag = 1 - c.allRights;
            YieldProcess();
            rights = AllRightsFlag;
        });
        RunUntilAllEnded();
        EXPECT_EQ(rights, c.allRights) << c.user;
    }
    UseTestPasswordSystem(false);
}

// Many switches among processes with large frames, and a stack reused after
// a process ended: clean under AddressSanitizer.
TEST_F(Processes, TenThousandSwitchesAmongThreeProcessesRunClean) {
    int64_t sums[3] = {0, 0, 0};
    auto body = [&](int id) {
        return [&, id] {
            volatile uint8_t buffer[16000];
            // 3334 yields in each of three processes make 10002. A byte is written before each
            // yield and read after it, so the frame has to survive the switch.
            for (int i = 0; i < 3334; ++i) {
                buffer[i % sizeof buffer] = uint8_t(i);
                YieldProcess();
                sums[id] += buffer[i % sizeof buffer];
            }
        };
    };
    for (int id = 0; id < 3; ++id) LaunchTestProcess(body(id));
    // A yielding process gets one turn per step, so about 3334 steps are needed and 5000 leaves
    // room.
    EXPECT_TRUE(RunUntilAllEnded(5000));
    for (int id = 0; id < 3; ++id) EXPECT_GT(sums[id], 0);
    // The ended stacks are gone; new processes take new ones and run clean.
    int runs = 0;
    LaunchTestProcess([&] {
        volatile uint8_t buffer[30000];
        buffer[0] = 1;
        YieldProcess();
        runs += buffer[0];
    });
    EXPECT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(runs, 1);
}

// Each recursion writes into its frame after the inner call returns, so no
// optimiser can turn it into a loop on one frame. Both recurse without end on
// purpose: the guard page stops them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int32_t RecurseWithoutChecks(int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    int32_t inner = RecurseWithoutChecks(depth + 1);
    frame[511] = char(inner);
    return inner + frame[0];
}

__attribute__((noinline)) int32_t HugeFrames(int depth) {
    // One call moves the stack by more than 102400 bytes and the first write is at the low end of
    // the array, so it can land well past a guard that would stop small frames.
    volatile char frame[100 * 1024];
    frame[0] = char(depth);
    int32_t inner = HugeFrames(depth + 1);
    frame[1] = char(inner);
    return inner + frame[0];
}
#pragma GCC diagnostic pop

__attribute__((noinline)) int32_t RecurseWhileRoomLeft(int depth) {
    volatile char frame[256];
    frame[0] = char(depth);
    // The check comes before the deeper call, while there is still room for it. The depth reached
    // is handed back unchanged through the frames.
    if (GetStackSpace() < 2000) return depth;
    int32_t inner = RecurseWhileRoomLeft(depth + 1);
    frame[1] = char(inner);
    (void)frame[1];
    return inner;
}

TEST_F(Processes, ARunawayRecursionEndsOnlyItsOwnProcess) {
    int finished = 0;
    auto worker = [&] {
        for (int i = 0; i < 20; ++i) YieldProcess();
        ++finished;
    };
    LaunchTestProcess(worker, "first");
    testing::internal::CaptureStderr();
    int16_t runaway = LaunchTestProcess(
        [] {
            // Yields first, so that the launch returns the process number and the overflow comes
            // in a later step, with a neighbour on either side still running.
            YieldProcess();
            RecurseWithoutChecks(0);
        },
        "runaway");
    LaunchTestProcess(worker, "third");
    EXPECT_TRUE(RunUntilAllEnded());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("stack overflow in language process " + std::to_string(runaway) + " (runaway)"),
              std::string::npos)
        << err;
    EXPECT_EQ(GetProcessState(runaway), -1);
    // Both workers had yields left when the overflow came, so a count of 2 shows that they were
    // scheduled to their end.
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(ProcessEntryAt(runaway)->stackBlock, nullptr);
    // A free entry has no record, so TestRecordOf answers 0 once the process has ended. The
    // fallback is 2 because the runaway was the second launch and its record has the same number.
    EXPECT_TRUE(ProcessRecordAt(TestRecordOf(runaway) ? TestRecordOf(runaway) : 2)->released);
}

TEST_F(Processes, AFrameLargerThanTheGuardStillEndsInTheGuard) {
    testing::internal::CaptureStderr();
    int16_t n = LaunchTestProcess(
        [] {
            YieldProcess();
            HugeFrames(0);
        },
        "huge");
    RunUntilAllEnded();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("stack overflow in language process " + std::to_string(n)), std::string::npos) << err;
    EXPECT_EQ(GetProcessState(n), -1);
}

TEST_F(Processes, ARecursionThatChecksTheStackSpaceStopsBeforeTheGuard) {
    int depth = 0;
    int32_t left = 0;
    LaunchTestProcess([&] {
        depth = RecurseWhileRoomLeft(0);
        left = GetStackSpace();
    });
    RunUntilAllEnded();
    EXPECT_GT(depth, 10);
    // The recursion stopped with less than 2000 left of at least 40000. After it has unwound, more
    // than 38000 must be free again.
    EXPECT_GT(left, 40000 - 2000) << "back at the top the stack is free again";
}

TEST_F(Processes, AnEndRequestRunsTheCloseHookOnTheProcessesOwnStack) {
    std::vector<std::string> trace;
    CreateNamedFlagRegistry();
    int16_t n = LaunchTestProcess([&] {
        // The leading byte 4 is the length of the name. The flag's owner is kept as a record
        // number, so releasing that record has to clear the owner as well.
        SetNamedFlag(reinterpret_cast<const uint8_t*>("\4Busy"), 0);
        CurrentUser = 5;
        for (;;) {
            trace.push_back("turn");
            YieldProcess();
        }
    });
    // Read while the process is still in use, as the lookup answers 0 after its end.
    int16_t record = TestRecordOf(n);
    ASSERT_GT(record, 0);
    EXPECT_EQ(GetNamedFlagOwner(reinterpret_cast<const uint8_t*>("\4Busy")), record);
    // The request is carried out by the scheduler step that follows. A process that was resumed
    // instead would go round its loop and add a second turn to the trace.
    RequestProcessEnd(n, 1);
    ScheduleProcesses(1);
    EXPECT_EQ(trace, (std::vector<std::string>{"turn"})) << "never resumed";
    EXPECT_EQ(GetProcessState(n), -1) << "released in the same turn";
    EXPECT_TRUE(ProcessRecordAt(record)->released) << "the hook released the process's own record";
    EXPECT_EQ(GetNamedFlagOwner(reinterpret_cast<const uint8_t*>("\4Busy")), 0);
    DisposeNamedFlagRegistry();
    CurrentUser = 0;
}

TEST_F(Processes, AProcessEndingInATransactionHasItCancelled) {
    ProcessRecord* record = nullptr;
    LaunchTestProcess([&] {
        record = CurrentProcessRecord();
        // The body returns with this still set, so the 0 read afterwards can only come from the
        // ending of the process.
        record->inTransaction = 1;
        YieldProcess();
    });
    ASSERT_NE(record, nullptr);
    // The record outlives its process: ending only marks it released, and the fixture's teardown
    // disposes of it. That is why the pointer can still be read below.
    RunUntilAllEnded();
    EXPECT_EQ(record->inTransaction, 0);
    EXPECT_TRUE(record->released);
}

TEST_F(Processes, AMainStackCallRunsBeforeTheCallerResumesWithEveryArgument) {
    // The routine is passed as a plain function, which cannot capture locals, so what it sees is
    // left in statics.
    static std::vector<intptr_t> received;
    static bool onMainStack = false;
    auto routine = [](const intptr_t* arguments, int16_t count) -> int32_t {
        received.assign(arguments, arguments + count);
        onMainStack = GetProcessStackBlock() == nullptr;
        // Outside the 16-bit range of -32768 to 32767, so a result cut to 16 bits on its way back
        // would not match.
        return -70000;
    };
    int32_t result = 0;
    LaunchTestProcess([&] {
        const intptr_t arguments[] = {1, 2, 0, 4};
        // The arguments and the result are reached by pointer while the main stack runs the
        // routine. The array can be a local because this process stays switched out inside the
        // call until the routine has returned.
        CallOnMainStack(routine, &result, arguments, 4);
    });
    RunUntilAllEnded();
    EXPECT_EQ(received, (std::vector<intptr_t>{1, 2, 0, 4})) << "a zero argument and the one after it arrive";
    EXPECT_TRUE(onMainStack);
    EXPECT_EQ(result, -70000);
}

} // namespace
