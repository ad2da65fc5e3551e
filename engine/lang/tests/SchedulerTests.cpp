// The scheduler step: which processes run, the sleep, exclusivity, the
// process accessors and the timing statistics.
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/tools/debugger/Explorer.h"
#include "engine/web/WebServer.h"
#include "platform/screen/TickClock.h"

#include <gtest/gtest.h>

namespace {

// A web component (code 2) that reports activity while gBusyComponent is set.
int gBusyComponent = 0;
// Answers by writing into the caller's block. Calls other than these two, and activity calls while
// the flag is 0, leave the block as it came.
void BusyWebComponent(NetCallBlock* block) {
    if (block->call == kNetInit) block->value = 2;
    if (block->call == kNetActivity && gBusyComponent) block->activity = 1;
}

// Gives each test a fresh scheduler that it drives by hand, one ScheduleProcesses call per step,
// moving the clock itself where time matters. A launched process runs at once up to its first
// yield, so turn counts start at 1 before any step is made.
class Scheduling : public ::testing::Test {
protected:
    void SetUp() override { StartTestScheduler(); }
    // The web server state, the component list and the timing switch are globals, so what one test
    // sets would otherwise reach the next.
    void TearDown() override {
        ClearTestProcesses();
        GetWebServerState() = WebServerState{};
        CloseAllNetworkComponents();
        ExplorerTimingOn = 0;
    }
    static int HistoryMarks() {
        int marks = 0;
        // The sum is the number of marked slots as long as a marked slot holds 1.
        for (uint8_t slot : gScheduler.history) marks += slot;
        return marks;
    }
    // A process that counts its turns until told to stop.
    static int16_t Counter(int* turns, const bool* stop) {
        // Only the pointers are captured, so the caller's variables must outlive the process.
        // Setting the flag is not enough to end it: the process needs one more turn to see it.
        return LaunchTestProcess([turns, stop] {
            while (!*stop) {
                ++*turns;
                YieldProcess();
            }
        });
    }
    // A process that sleeps far longer than any test runs.
    static int16_t Sleeper() {
        return LaunchTestProcess([] {
            // The delay is set first and takes hold at the yield that follows.
            DelayProcess(GetCurrentProcessNumber(), 1000000);
            YieldProcess();
        });
    }
};

// Each of the first rows sets several conditions at once and later rows drop the winning one,
// which shows what is tested next: 5 for paused, 6 for hidden, 2 for an event wait, 3 for a
// counter, 4 for a word, 1 for a delay. Hidden counts only with a modal nesting or an event wait
// in these rows; hidden alone gives 0.
TEST_F(Scheduling, ProcessStatesAreTestedInTheirOrder) {
    MakeIdleTestProcesses(1);
    LaunchTestProcess([] {});
    // The idle process took number 1, and the empty body ends within its launch, so number 2 is
    // already over.
    const int16_t ended = 2;
    EXPECT_EQ(GetProcessState(0), -100);
    EXPECT_EQ(GetProcessState(int16_t(ProcessCount() + 1)), -100);
    EXPECT_EQ(GetProcessState(ended), -1);
    int32_t counter = 1;
    int16_t word = 1;
    struct Case {
        uint8_t paused, waitingForEvent, hidden;
        bool counter, word;
        uint32_t delay;
        int16_t modal;
        int32_t state;
    } cases[] = {
        {1, 1, 1, true, true, 5, 1, 5},  {0, 1, 1, true, true, 5, 1, 6}, {0, 1, 0, true, true, 5, 1, 2},
        {0, 0, 0, true, true, 5, 1, 3},  {0, 0, 0, false, true, 5, 1, 4}, {0, 0, 0, false, false, 5, 1, 1},
        {0, 0, 1, false, false, 0, 1, 6}, {0, 0, 1, false, false, 0, 0, 0}, {0, 0, 0, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // All seven fields are written for each row, so no row depends on the one before. The last
        // rows set both wait pointers to null, so the entry does not keep pointing at this test's
        // locals.
        ProcessEntry* e = ProcessEntryAt(1);
        e->paused = c.paused;
        e->waitingForEvent = c.waitingForEvent;
        e->hidden = c.hidden;
        e->waitCounter = c.counter ? &counter : nullptr;
        e->waitWord = c.word ? &word : nullptr;
        e->delay = c.delay;
        e->modalNesting = c.modal;
        EXPECT_EQ(GetProcessState(1), c.state) << &c - cases;
    }
}

// The count is both input and output: its value on entry picks the mode, while the total is
// returned either way. The clearing mode, 0, comes last because the other two checks need the 7
// still in place.
TEST_F(Scheduling, ProcessTimeIsReadClearedOrLeftAsAsked) {
    MakeIdleTestProcesses(1);
    ProcessEntry* e = ProcessEntryAt(1);
    e->totalRunTime = 90;
    e->runTimeSinceRead = 7;
    int32_t count = -2;
    EXPECT_EQ(GetProcessTime(1, &count), 90);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(e->runTimeSinceRead, 7u) << "-2 reads without clearing";
    count = -1;
    GetProcessTime(1, &count);
    EXPECT_EQ(count, -1) << "-1 leaves the count alone";
    EXPECT_EQ(e->runTimeSinceRead, 7u);
    count = 0;
    GetProcessTime(1, &count);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(e->runTimeSinceRead, 0u);
}

TEST_F(Scheduling, ResumingWithANegatedNumberKeepsTheDelay) {
    MakeIdleTestProcesses(1);
    PauseProcess(1);
    // While paused the process reports 5, so the delay shows only after the resume.
    DelayProcess(1, 50);
    ResumeProcess(-1);
    EXPECT_EQ(GetProcessState(1), 1) << "still delayed";
    PauseProcess(1);
    // The clock has not been moved, so the 50 ticks are still to run; state 0 means the plain
    // resume dropped them.
    ResumeProcess(1);
    EXPECT_EQ(GetProcessState(1), 0);
}

TEST_F(Scheduling, AWordWaiterRunsWhenTheWordIsZeroOrItsAbortByteIsSet) {
    int16_t word = 1;
    int woken = 0;
    auto waiter = [&] {
        for (int i = 0; i < 2; ++i) {
            // The wait is registered before the yield and withdrawn after it. The scheduler looks
            // at the word through this pointer, so the word must live as long as the wait.
            SetProcessWaitWord(&word);
            YieldProcess();
            SetProcessWaitWord(nullptr);
            ++woken;
        }
    };
    int16_t n = LaunchTestProcess(waiter);
    for (int i = 0; i < 3; ++i) ScheduleProcesses(1);
    EXPECT_EQ(woken, 0);
    EXPECT_EQ(GetProcessState(n), 4);
    word = 0;
    ScheduleProcesses(1);
    EXPECT_EQ(woken, 1);
    // The waiter has already gone round its loop and waits again, so the word must be nonzero once
    // more to hold it.
    word = 1;
    ScheduleProcesses(1);
    EXPECT_EQ(woken, 1);
    // The word is still 1 here, so only the abort byte can explain the second wake. It also ends
    // the body, and nothing refers to the locals afterwards.
    GetProcessRecord(n)->abort = 1;
    ScheduleProcesses(1);
    EXPECT_EQ(woken, 2);
}

TEST_F(Scheduling, TheSleepGrowsWhileNothingIsReadyAndDropsForAReadyProcess) {
    gScheduler.minTime = 0;
    gScheduler.maxTime = 256;
    gScheduler.stepTime = 64;
    Sleeper();
    std::vector<int32_t> sleeps;
    for (int i = 0; i < 5; ++i) {
        ScheduleProcesses(1);
        sleeps.push_back(gScheduler.currentSleep);
    }
    // Each idle step adds stepTime until maxTime caps it: 192 + 64 = 256, and the fifth step stays
    // there.
    EXPECT_EQ(sleeps, (std::vector<int32_t>{64, 128, 192, 256, 256}));
    bool stop = false;
    int turns = 0;
    Counter(&turns, &stop);
    ScheduleProcesses(1);
    EXPECT_EQ(gScheduler.currentSleep, 0);
    stop = true;
    // Waits for the last process launched, the counter. The sleeper is still delayed, so waiting
    // for all processes would not do.
    RunStepsUntil([] { return GetProcessState(ProcessCount()) == -1; });
}

TEST_F(Scheduling, ANetworkBurstKeepsShortSleepsForHalfASecond) {
    gScheduler.minTime = 0;
    gScheduler.maxTime = 2048;
    gScheduler.stepTime = 64;
    Sleeper();
    WebServerState& web = GetWebServerState();
    web.running = 1;
    web.listeningVariantActive = 1;
    gBusyComponent = 1;
    ASSERT_TRUE(RegisterNetworkComponent(BusyWebComponent, nullptr));
    ScheduleProcesses(1);
    EXPECT_EQ(HistoryMarks(), 31);
    EXPECT_EQ(gScheduler.currentSleep, 0);
    // No new marks are made from here on, so the count can only fall.
    gBusyComponent = 0;
    // Each step clears the slot of the tick after it: the burst's slots go
    // one by one as the clock comes round to them.
    for (int k = 1; k <= 29; ++k) {
        ClockAdvanceTicks(1);
        ScheduleProcesses(1);
        EXPECT_EQ(gScheduler.currentSleep, 0) << "more than 30 of 60 slots marked, tick " << k;
    }
    // Only one of the 31 marks has gone after 29 ticks. The step at tick 29 still chose its sleep
    // with 31 marked and cleared the slot afterwards; the next step finds 30, no longer more than
    // 30, and the sleep grows to 64.
    EXPECT_EQ(HistoryMarks(), 30);
    ClockAdvanceTicks(1);
    ScheduleProcesses(1);
    EXPECT_EQ(gScheduler.currentSleep, 64);
}

TEST_F(Scheduling, AnExclusiveProcessKeepsOthersOutButTheFlushForNineHundredTicks) {
    bool stop = false;
    int exclusive = 0, flush = 0, other = 0;
    int16_t owner = LaunchTestProcess([&] {
        // Claimed during the launch, so exclusivity already holds when the next two processes are
        // launched.
        gScheduler.ExclusiveProcess = GetCurrentProcessNumber();
        while (!stop) {
            ++exclusive;
            YieldProcess();
        }
        // Given back before ending, so the other process gets the turn it needs to see the stop
        // flag.
        gScheduler.ExclusiveProcess = 0;
    });
    // The slot, not the body, marks the flush process. Its first turn comes at launch, before the
    // number is stored; the other three come from the exemption.
    gScheduler.EngineProcessNumbers[0] = Counter(&flush, &stop);
    Counter(&other, &stop);
    for (int i = 0; i < 3; ++i) ScheduleProcesses(1);
    EXPECT_EQ(exclusive, 4);
    EXPECT_EQ(flush, 4) << "the cache flush process is let through";
    EXPECT_EQ(other, 1) << "only its first run, at its launch";
    ClockAdvanceTicks(900);
    ScheduleProcesses(1);
    EXPECT_EQ(other, 1) << "900 ticks are not yet more than 900";
    ClockAdvanceTicks(1);
    ScheduleProcesses(1);
    EXPECT_EQ(other, 2);
    // The wait lets another process in for a turn but does not take the claim from its owner.
    EXPECT_EQ(gScheduler.ExclusiveProcess, owner);
    stop = true;
    EXPECT_TRUE(RunUntilAllEnded());
}

TEST_F(Scheduling, TheWebServerProcessRunsOnlyWhileSomethingWaitsForIt) {
    bool stop = false;
    int turns = 0;
    gScheduler.EngineProcessNumbers[1] = Counter(&turns, &stop);
    for (int i = 0; i < 3; ++i) ScheduleProcesses(1);
    EXPECT_EQ(turns, 1);
    EXPECT_EQ(CheckProcessesReady(), 0);
    GetWebServerState().workInProgress = 1;
    ScheduleProcesses(1);
    EXPECT_EQ(turns, 2);
    GetWebServerState().workInProgress = 0;
    GetWebServerState().connectionWaiting = 1;
    EXPECT_EQ(CheckProcessesReady(), 2);
    stop = true;
    // The counter sees the stop flag only on a turn, and this process gets turns only while the
    // web state asks for one.
    GetWebServerState().stopRequested = 1;
    EXPECT_TRUE(RunUntilAllEnded());
}

TEST_F(Scheduling, TimingIsKeptOnlyWhileSwitchedOnAndMovesToTheLastWindowEveryThreeSeconds) {
    bool stop = false;
    int turns = 0;
    Counter(&turns, &stop);
    ScheduleProcesses(1);
    EXPECT_EQ(gScheduler.timing.counts[1], 0);
    ExplorerTimingOn = 1;
    ScheduleProcesses(1);
    ScheduleProcesses(1);
    EXPECT_GE(gScheduler.timing.counts[1], 1);
    EXPECT_GE(gScheduler.timing.counts[2], 1) << "the event polls";
    // Taken before the clock moves. The closed window must hold exactly this count, so nothing the
    // next step adds to this entry may land in it.
    int32_t running = gScheduler.timing.counts[1];
    ClockAdvanceMilliseconds(3100);
    ScheduleProcesses(1);
    EXPECT_EQ(gScheduler.timing.lastCounts[1], running);
    // Shows that the new window started afresh instead of adding to the old count.
    EXPECT_LT(gScheduler.timing.counts[1], running + 1);
    EXPECT_GE(gScheduler.timing.idleHistory[0], 99) << "the 3.1 idle seconds";
    stop = true;
    RunStepsUntil([] { return GetProcessState(ProcessCount()) == -1; });
}

TEST_F(Scheduling, DefaultSettingsByKind) {
    const struct {
        int16_t kind, ticksBetween, minTime, maxTime;
    } cases[] = {{0, 0, 256, 4096}, {1, 0, 0, 2048}, {2, 5, 0, 256}, {7, 0, 0, 0}};
    // A kind without defaults, such as 7, still writes zeros over the -1 values, and those zeros
    // are then recognised as kind 3.
    for (const auto& c : cases) {
        int16_t t = -1, lo = -1, hi = -1;
        GetDefaultSchedulerSettings(c.kind, &t, &lo, &hi);
        EXPECT_EQ(t, c.ticksBetween) << c.kind;
        EXPECT_EQ(lo, c.minTime) << c.kind;
        EXPECT_EQ(hi, c.maxTime) << c.kind;
        EXPECT_EQ(GetSchedulerKind(t, lo, hi), c.kind > 2 ? 3 : c.kind);
    }
    // One tick away from kind 1 is enough for kind 3: the three values must match a kind together.
    EXPECT_EQ(GetSchedulerKind(1, 0, 2048), 3);
}

} // namespace
