// Creating language processes: slots, memory checks, kinds and names.
#include "engine/services/InternationalTables.h"
#include "engine/services/MenuBars.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/services/MainLoop.h"

#include "engine/db/Cache.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/services/Printing.h"
#include "platform/toolbox/Windows.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

class LanguageProcesses : public ::testing::Test {
protected:
    void SetUp() override { StartTestScheduler(); }
    void TearDown() override {
        TbxClearAllocationFailures();
        ClearTestProcesses();
    }
    // A process that waits until released by the flag.
    int16_t Sleeper(const char* name, bool* stop) {
        int16_t n = LaunchTestProcess(
            [stop] {
                while (!*stop) YieldProcess();
            },
            name);
        return TestRecordOf(n);
    }
};

const uint8_t kName[] = "\005named";

void Idle() {}

TEST_F(LanguageProcesses, AnEndedSlotIsReusedBeforeTheListGrows) {
    bool stop2 = false, stop3 = false;
    int16_t slot2 = 0, slot3 = 0;
    Sleeper("one", &stop2);
    slot2 = Sleeper("two", &stop2);
    slot3 = Sleeper("three", &stop3);
    ASSERT_EQ(slot2, 2);
    ASSERT_EQ(slot3, 3);
    stop2 = true; // slots 1 and 2 end
    ASSERT_TRUE(RunStepsUntil([&] { return ProcessRecordAt(2)->released; }));
    int16_t count = ProcessRecordCount();
    int16_t slot = CreateLanguageProcess(Idle, -1, 40000, kName, 0);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(ProcessRecordCount(), count);
    EXPECT_EQ(ProcessRecordAt(slot)->processKind, kDefaultProcessKind);
    stop3 = true;
    ASSERT_TRUE(RunUntilAllEnded());
}

TEST_F(LanguageProcesses, AFailingMemoryProbeGivesBackTheSlotItAdded) {
    gUtil.LastToolboxError = 0;
    int16_t count = ProcessRecordCount();
    TbxFailAllocationsAbove(99999);
    EXPECT_EQ(CreateLanguageProcess(Idle, -1, 40000, kName, 0), 0);
    TbxClearAllocationFailures();
    EXPECT_EQ(gUtil.LastToolboxError, memFullErr);
    EXPECT_EQ(ProcessRecordCount(), count);
}

// The main loop keeps the record of a process that just ended current; a
// creation that reuses ended slots must not free that record, even when it
// then fails (here: the memory probe refuses the stack) and gives the
// creator its current record back.
TEST_F(LanguageProcesses, ACreationNeverFreesTheRecordItsCreatorHasCurrent) {
    bool stop = false;
    Sleeper("one", &stop);
    int16_t slot = Sleeper("two", &stop);
    stop = true;
    ASSERT_TRUE(RunStepsUntil([&] { return ProcessRecordAt(1)->released && ProcessRecordAt(slot)->released; }));
    ProcessRecord* ended = ProcessRecordAt(slot);
    ProcessRecord* saved = gScheduler.currentRecord;
    gScheduler.currentRecord = ended;
    TbxFailAllocationsAbove(99999);
    EXPECT_EQ(CreateLanguageProcess(Idle, -1, 40000, kName, 0), 0);
    TbxClearAllocationFailures();
    EXPECT_EQ(gScheduler.currentRecord, ended);
    EXPECT_EQ(ProcessRecordAt(slot), ended);
    EXPECT_EQ(ended->released, 1);
    // Created for real, the new process takes another slot.
    int16_t created = CreateLanguageProcess(Idle, -1, 40000, kName, 0);
    EXPECT_NE(created, 0);
    EXPECT_NE(created, slot);
    EXPECT_EQ(gScheduler.currentRecord, ended);
    gScheduler.currentRecord = saved;
    ASSERT_TRUE(RunUntilAllEnded());
}

TEST_F(LanguageProcesses, KindsAreSetOnLiveRecordsOnly) {
    bool stop = false;
    int16_t slot = Sleeper("k", &stop);
    SetProcessKind(slot, kStartupProcessKind);
    EXPECT_EQ(ProcessRecordAt(slot)->processKind, kStartupProcessKind);
    SetProcessKind(0, 7);
    SetProcessKind(-1, 7);
    stop = true;
    ASSERT_TRUE(RunUntilAllEnded());
    SetProcessKind(slot, kFlushProcessKind);
    EXPECT_EQ(ProcessRecordAt(slot)->processKind, kStartupProcessKind);
}

TEST_F(LanguageProcesses, FindingByNameAnswersTheHigherOfTwoMatches) {
    bool stop = false;
    Sleeper("worker", &stop);
    Sleeper("other", &stop);
    int16_t second = Sleeper("worker", &stop);
    const uint8_t worker[] = "\006WORKER";
    EXPECT_EQ(FindProcessByName(worker), second);
    const uint8_t none[] = "\004none";
    EXPECT_EQ(FindProcessByName(none), 0);
    stop = true;
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(FindProcessByName(worker), 0);
}

TEST_F(LanguageProcesses, AMissingStackSettingGives40000) { EXPECT_EQ(GetStackSizeSetting(31000), 40000); }

// A process made while a database is open (the exit method's, a menu's)
// works on the data from its first statement: it has a context per table.
TEST_F(LanguageProcesses, AProcessMadeWithTheDatabaseOpenHasAContextPerTable) {
    ASSERT_TRUE(InitCacheArea(1 << 20));
    LoadInternationalTables();
    SetTestTables({{"Items", {{"Name", kFieldAlpha, 0, 0}}}, {"Lines", {{"Code", kFieldAlpha, 0, 0}}}});
    gDatabase.databaseOpened = 1;
    static bool seen[2];
    seen[0] = seen[1] = false;
    int16_t slot = CreateLanguageProcess(
        [] {
            ProcessRecord* self = CurrentProcessRecord();
            seen[0] = self && self->tableContexts && CurrentTableContexts == self->tableContexts;
            seen[1] = GetTableContext(1) && GetTableContext(2) && !GetTableContext(3);
        },
        1, 40000, kName, 0);
    ASSERT_GT(slot, 0);
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_TRUE(seen[0]);
    EXPECT_TRUE(seen[1]);
    // The caller's own contexts are left as they were.
    EXPECT_EQ(CurrentTableContexts, nullptr);
    EXPECT_EQ(ProcessRecordAt(slot)->tableContexts, nullptr);
    gDatabase.databaseOpened = 0;
    SetTestTables({});
    FreeCacheArea();
}

// While a process builds another one it is marked and the switch lock is
// up; afterwards its interpreter state is its own again, and the new
// process has its frame, its stack-sign flag and a place in the live count.
TEST_F(LanguageProcesses, TheCreatorIsMarkedAndGetsItsStateBack) {
    static int16_t lockSeen;
    static uint8_t markSeen;
    static ProcessRecord* creator;
    lockSeen = -1;
    markSeen = 9;
    int16_t live = LiveLanguageProcesses;
    int16_t slot = 0;
    int16_t n = LaunchTestProcess([&] {
        creator = CurrentProcessRecord();
        ExecutionFrame frame{};
        CurrentExecutionFrame = &frame;
        CommandNumber = 77;
        slot = CreateLanguageProcess(
            [] {
                lockSeen = gScheduler.switchLock;
                markSeen = creator->creatingProcess;
            },
            1, -40000, kName, 0);
        EXPECT_EQ(CurrentExecutionFrame, &frame);
        EXPECT_EQ(CommandNumber, 77);
        EXPECT_EQ(CurrentProcessRecord(), creator);
        EXPECT_EQ(creator->creatingProcess, 0);
        CurrentExecutionFrame = nullptr;
        CommandNumber = 0;
    });
    ASSERT_TRUE(RunStepsUntil([&] { return slot != 0; }));
    EXPECT_GE(lockSeen, 1);
    EXPECT_EQ(markSeen, 1);
    EXPECT_EQ(gScheduler.switchLock, 0);
    ProcessRecord* record = ProcessRecordAt(slot);
    EXPECT_EQ(record->negativeStackSize, 1);
    ASSERT_TRUE(RunUntilAllEnded());
    (void)n;
    // Both processes ended: the count is back, the frame given back.
    EXPECT_EQ(LiveLanguageProcesses, live);
    EXPECT_EQ(ProcessRecordAt(slot)->methodCallFrame, 0u);
}

TEST_F(LanguageProcesses, ANewRecordHasAZeroedMethodCallFrame) {
    static Handle frame;
    static uint8_t zeroed;
    frame = 0;
    zeroed = 0;
    int16_t slot = CreateLanguageProcess(
        [] {
            frame = CurrentProcessRecord()->methodCallFrame;
            zeroed = TbxGetHandleSize(frame) == kMethodCallFrameSize;
            for (int i = 0; zeroed && i < kMethodCallFrameSize; ++i) zeroed = TbxDeref(frame)[i] == 0;
        },
        1, 40000, kName, 0);
    ASSERT_GT(slot, 0);
    EXPECT_NE(frame, 0u);
    EXPECT_TRUE(zeroed);
    EXPECT_EQ(ProcessRecordAt(slot)->negativeStackSize, 0);
    ASSERT_TRUE(RunUntilAllEnded());
}

// An ending process gives up what names it or belongs to it: the print job
// it owns ends, its language windows close (the level list goes too), and
// it is no longer the front process.
TEST_F(LanguageProcesses, AnEndingProcessEndsItsPrintJobAndClosesItsWindows) {
    static WindowPtr window;
    static int16_t number;
    bool stop = false;
    int16_t slot = Sleeper("printer", &stop);
    ProcessRecord* record = ProcessRecordAt(slot);
    number = record->processNumber;
    Rect bounds{10, 10, 110, 210};
    window = TbxNewWindow(nullptr, &bounds, kName, false, 0, reinterpret_cast<WindowPtr>(-1), false, 0);
    ASSERT_NE(window, nullptr);
    record->windowLevels = TbxNewHandle(sizeof(WindowLevelEntry));
    TbxDerefAs<WindowLevelEntry>(record->windowLevels)[0] = WindowLevelEntry{window, 0, 1};
    record->windowLevelCount = 1;
    record->currentLanguageWindow = window;
    PrintJobOwner = slot;
    gScheduler.frontProcess = number;
    ReleaseProcessState(slot);
    EXPECT_EQ(PrintJobOwner, 0);
    EXPECT_FALSE(TbxIsWindow(window));
    EXPECT_EQ(record->windowLevels, 0u);
    EXPECT_EQ(gScheduler.frontProcess, 0);
    EXPECT_TRUE(record->released);
    stop = true;
    ASSERT_TRUE(RunUntilAllEnded());
}

// A process ending while the program goes on gives its menu bars back and
// asks for a menu bar redraw; at the program's end its menus stay for the
// whole to go.
TEST_F(LanguageProcesses, AnEndingProcessReleasesItsMenusUnlessTheProgramEnds) {
    for (int16_t programEnds : {0, 1}) {
        bool stop = false;
        int16_t slot = Sleeper("menus", &stop);
        ProcessRecordAt(slot)->menuBarNumber = 3;
        gScheduler.menuBarRedrawTick = 0;
        ClockAdvanceTicks(5);
        gMainLoop.quitRequested = programEnds;
        ReleaseProcessState(slot);
        gMainLoop.quitRequested = 0;
        EXPECT_EQ(ProcessRecordAt(slot)->menuBarNumber, programEnds ? 3 : 0) << programEnds;
        EXPECT_EQ(gScheduler.menuBarRedrawTick, programEnds ? 0u : TbxTickCount()) << programEnds;
        gScheduler.menuBarRedrawTick = 0;
        stop = true;
        ASSERT_TRUE(RunUntilAllEnded());
    }
}

// A creation told not to wait returns once the scheduler has launched the
// process, before the process reports its start; told to wait, it returns
// only after that report. The option's absolute value becomes the slice.
TEST_F(LanguageProcesses, ANegativeWaitOptionReturnsOnceLaunched) {
    static bool stop;
    static bool reported[16];
    stop = false;
    std::fill(std::begin(reported), std::end(reported), false);
    struct Seen {
        int16_t slot = 0;
        bool reportedAtReturn = true;
        uint8_t startingAtReturn = 9;
    };
    static Seen noWait, waited;
    noWait = waited = Seen{};
    // A body that reports its start a few turns after it began, as a web
    // connection does: the creation itself must not report it.
    static const ProcessBody lateStarter = [] {
        for (int i = 0; i < 5; ++i) YieldProcess();
        ProcessRecord* self = CurrentProcessRecord();
        reported[self->recordNumber] = true;
        self->starting = 0;
        while (!stop) YieldProcess();
    };
    SetBodyReportsItsStart(lateStarter);
    LaunchTestProcess([] {
        noWait.slot = CreateLanguageProcess(lateStarter, -3, 40000, kName, 0);
        if (noWait.slot) noWait.reportedAtReturn = reported[noWait.slot];
        waited.slot = CreateLanguageProcess(lateStarter, 3, 40000, kName, 0);
        if (waited.slot) {
            waited.reportedAtReturn = reported[waited.slot];
            waited.startingAtReturn = ProcessRecordAt(waited.slot)->starting;
        }
    });
    ASSERT_TRUE(RunStepsUntil([] { return waited.slot != 0; }));
    ASSERT_GT(noWait.slot, 0);
    ASSERT_LT(waited.slot, 16);
    EXPECT_FALSE(noWait.reportedAtReturn);
    EXPECT_TRUE(waited.reportedAtReturn);
    EXPECT_EQ(waited.startingAtReturn, 0);
    ProcessRecord* record = ProcessRecordAt(noWait.slot);
    EXPECT_FALSE(record->released);
    EXPECT_EQ(ProcessEntryAt(record->processNumber)->slice, 3);
    stop = true;
    ASSERT_TRUE(RunUntilAllEnded());
}

// A body that does not report its own start (the start-up and flush
// processes') releases a waiting creator as soon as it begins.
TEST_F(LanguageProcesses, AnOrdinaryBodyReleasesAWaitingCreatorAtOnce) {
    static bool stop, began, creatorBack, beganBeforeCreatorBack;
    stop = began = creatorBack = beganBeforeCreatorBack = false;
    LaunchTestProcess([] {
        int16_t slot = CreateLanguageProcess(
            [] {
                began = true;
                for (int i = 0; i < 5 && !creatorBack; ++i) YieldProcess();
                while (!stop) YieldProcess();
            },
            3, 40000, kName, 0);
        EXPECT_GT(slot, 0);
        beganBeforeCreatorBack = began;
        creatorBack = true;
        EXPECT_EQ(ProcessRecordAt(slot)->starting, 0);
    });
    ASSERT_TRUE(RunStepsUntil([] { return creatorBack; }));
    EXPECT_TRUE(beganBeforeCreatorBack);
    stop = true;
    ASSERT_TRUE(RunUntilAllEnded());
}

// Beside the start-up and flush processes, a new process starts with its
// creator's menu list, and keeps it past its first switch; the creator's
// list stays its own. The lists go with the processes.
TEST_F(LanguageProcesses, ANewProcessStartsWithItsCreatorsMenuList) {
    static bool stop;
    static Handle creatorList, seenAtStart, seenLater, creatorAfter;
    stop = false;
    seenAtStart = seenLater = creatorAfter = 0;
    creatorList = TbxNewHandle(8);
    // The first process shows a list of its own: the scheduler makes it
    // current between turns (no window is in front), launches included.
    LaunchTestProcess([] {
        SetCurrentMenuList(TbxNewHandle(8));
        while (!stop) YieldProcess();
    });
    LaunchTestProcess([] {
        SetCurrentMenuList(creatorList);
        int16_t slot = CreateLanguageProcess(
            [] {
                seenAtStart = GetCurrentMenuList();
                YieldProcess();
                YieldProcess();
                seenLater = GetCurrentMenuList();
                while (!stop) YieldProcess();
            },
            1, 40000, kName, 0);
        EXPECT_GT(slot, 0);
        YieldProcess();
        creatorAfter = GetCurrentMenuList();
        while (!stop) YieldProcess();
    });
    ASSERT_TRUE(RunStepsUntil([] { return seenLater != 0 && creatorAfter != 0; }));
    EXPECT_EQ(seenAtStart, creatorList);
    EXPECT_EQ(seenLater, creatorList);
    EXPECT_EQ(creatorAfter, creatorList);
    // The last of the two to end gives the list back.
    stop = true;
    ASSERT_TRUE(RunUntilAllEnded());
}

} // namespace
