// Asking processes to end at quit.
#include "engine/services/EngineGlobals.h"
#include "engine/services/EngineQuit.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/services/MainLoop.h"
#include "engine/services/MainWindow.h"
#include "engine/db/TableContext.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/IndexJobs.h"

#include "engine/core/Errors.h"
#include "engine/core/EventMethod.h"
#include "engine/core/NamedFlags.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/plugins/PluginHost.h"
#include "engine/db/Structure.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Users.h"
#include "engine/web/WebServer.h"
#include "engine/util/resources/ResourceWatchers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Windows.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/TickClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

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
    // It captured every event: the capture ends with it.
    SetEventCaptureProcess(n);
    uint32_t start = TbxTickCount();
    AbortProcess(slot);
    EXPECT_TRUE(ProcessRecordAt(slot)->released);
    EXPECT_LT(TbxTickCount() - start, 10u);
    EXPECT_EQ(GetEventCaptureProcess(), 0);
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

// At quit the plug-ins' files close and their table empties, and every
// named flag a process held is let go.
TEST_F(EngineQuit, PluginsUnloadAndSharedFlagsAreReleased) {
    const char* path = "/tmp/qz_quit_plugin.RSR";
    TbxCreateResFile(path);
    int16_t file = TbxOpenResFile(path);
    ASSERT_GT(file, 0);
    BeginPluginTables(1);
    PluginEntry entry{};
    entry.resFile = file;
    AppendPluginEntry(entry);
    GetPluginRoutineTables().routines = TbxNewHandle(76);
    GetPluginRoutineTables().routineCount = 1;
    UnloadPlugins();
    EXPECT_EQ(PluginCount(), 0);
    EXPECT_EQ(GetPluginEntry(1), nullptr);
    EXPECT_EQ(GetPluginRoutineTables().routines, 0u);
    // The file was closed: closing it again finds nothing open.
    TbxCloseResFile(file);
    EXPECT_NE(TbxResError(), noErr);
    std::remove(path);

    CreateNamedFlagRegistry();
    const uint8_t name[] = "\004Lock";
    int16_t n = LaunchTestProcess([&] {
        SetNamedFlag(name, 0);
        for (;;) YieldProcess();
    });
    ASSERT_EQ(GetNamedFlagOwner(name), TestRecordOf(n));
    ReleaseSharedStateAtQuit(true);
    EXPECT_EQ(GetNamedFlagOwner(name), 0);
    DisposeNamedFlagRegistry();
}

// The quit makes the engine's own main window the current port, whatever
// the library answers for its main-window record (the frame's handles).
TEST_F(EngineQuit, TheQuitMakesTheEnginesMainWindowCurrent) {
    Rect bounds{-10200, -10200, -10000, -10000};
    const uint8_t title[] = "\004Main";
    WindowPtr main = TbxNewWindow(nullptr, &bounds, title, false, 8, InFrontOfAll(), false, -1111);
    WindowPtr other = TbxNewWindow(nullptr, &bounds, title, false, 8, InFrontOfAll(), false, -1111);
    ASSERT_NE(main, nullptr);
    WindowPtr saved = gMainWindow.window;
    gMainWindow.window = main;
    int frame = 0;
    PortInitRecord record{};
    record.size = sizeof record;
    record.frameWindow = &frame;
    TbxOpenPortResources(&record);
    TbxSetPort(other);
    CreateNamedFlagRegistry();
    ReleaseSharedStateAtQuit(true);
    DisposeNamedFlagRegistry();
    GrafPtr current = nullptr;
    TbxGetPort(&current);
    EXPECT_EQ(current, main);
    gMainWindow.window = saved;
    TbxDisposeWindow(other);
    TbxDisposeWindow(main);
    TbxResetStartup();
}

// A process that ends leaves its slot as a header: its name stays readable,
// and what it made (its variables, its named flag) is given back.
TEST_F(EngineQuit, AnEndedProcessKeepsItsNameAndNothingElse) {
    CreateNamedFlagRegistry();
    // What an empty process leaves behind (the scheduler's reserve and
    // tables, its entry until reused) is the measure.
    for (const char* name : {"first", "second"}) {
        LaunchTestProcess([] { YieldProcess(); }, name);
        ASSERT_TRUE(RunUntilAllEnded());
    }
    int32_t handles = TbxLiveHandleCount();
    int16_t n = LaunchTestProcess(
        [] {
            TypedValue value{};
            value.type = 1;
            double x = 2.5;
            std::memcpy(value.payload, &x, sizeof x);
            StoreVariableByName(reinterpret_cast<const uint8_t*>("\006vCount"), &value);
            SetNamedFlag(reinterpret_cast<const uint8_t*>("\004Busy"), 0);
            // A deferred call still queued, and the stack a trigger left.
            QueueProcessCall(GetCurrentProcessNumber(), [](FourCharCode, int16_t, int16_t) {}, 0x54455854, 1, 0);
            CurrentProcessRecord()->triggerStack = TbxNewHandle(16);
            YieldProcess();
        },
        "keeper");
    int16_t slot = TestRecordOf(n);
    EXPECT_NE(ProcessRecordAt(slot)->variableTable, 0u);
    ASSERT_TRUE(RunUntilAllEnded());
    ProcessRecord* record = ProcessRecordAt(slot);
    EXPECT_TRUE(record->released);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->name + 1), record->name[0]), "keeper");
    EXPECT_EQ(record->variableTable, 0u);
    EXPECT_EQ(record->callQueue, nullptr);
    EXPECT_EQ(record->triggerStack, 0u);
    EXPECT_EQ(GetNamedFlagOwner(reinterpret_cast<const uint8_t*>("\004Busy")), 0);
    // The process leaves no more behind than an empty one did.
    EXPECT_LE(TbxLiveHandleCount(), handles);
    DisposeNamedFlagRegistry();
}

} // namespace

namespace {

// The exit method runs in a process of its own, once, and only after the
// start-up methods began.
class ExitMethod : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestScheduler();
        ResetMainLoopState();
        gDatabase.databaseOpened = 1;
        ExitMethodResourceSetting = 7;
    }
    void TearDown() override {
        gDatabase.databaseOpened = 0;
        ExitMethodResourceSetting = 0;
        ResetMainLoopState();
        ClearTestProcesses();
    }
    int16_t SlotNamed(const char* name) {
        for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot) {
            ProcessRecord* r = ProcessRecordAt(slot);
            if (r && r->name[0] == std::strlen(name) && std::memcmp(r->name + 1, name, r->name[0]) == 0) return slot;
        }
        return 0;
    }
};

TEST_F(ExitMethod, NothingRunsWhenTheStartupMethodsNeverBegan) {
    RunExitMethod();
    EXPECT_EQ(SlotNamed("$xx"), 0);
    EXPECT_EQ(gMainLoop.exitMethodDone, 0);
}

TEST_F(ExitMethod, ItRunsOnceInAProcessOfItsOwnThatKeepsItsNameWhenEnded) {
    gMainLoop.startupMethodsDone = 1;
    gMainLoop.startupDone = gMainLoop.cacheFlushed = 1;
    RunExitMethod();
    int16_t slot = SlotNamed("$xx");
    ASSERT_GT(slot, 0);
    ProcessRecord* record = ProcessRecordAt(slot);
    EXPECT_TRUE(record->released);
    EXPECT_EQ(record->processKind, kDefaultProcessKind);
    EXPECT_EQ(gMainLoop.exitMethodRunning, 0);
    EXPECT_EQ(gMainLoop.exitMethodDone, 1);
    // The ready flags are put back.
    EXPECT_EQ(gMainLoop.startupDone, 1);
    EXPECT_EQ(gMainLoop.cacheFlushed, 1);
    // Once per quit.
    int16_t count = ProcessRecordCount();
    record->name[0] = 0;
    RunExitMethod();
    EXPECT_EQ(SlotNamed("$xx"), 0);
    EXPECT_EQ(ProcessRecordCount(), count);
}

} // namespace

namespace {

// The quit with a database open: processes are asked to end, waited for at
// most 600 ticks, and ended by force after that.
class QuitWithProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestScheduler();
        ResetMainLoopState();
        gDatabase.databaseOpened = 1;
    }
    void TearDown() override {
        gDatabase.databaseOpened = 0;
        ResetMainLoopState();
        // The quit made the error dialog's reserve again.
        ResetErrorReporting();
        ClearTestProcesses();
    }
    static bool IsLiveRecordForTest(int16_t slot) {
        ProcessRecord* r = ProcessRecordAt(slot);
        return r && r->inUse && !r->released;
    }
    static bool Ended(int16_t slot, int16_t n) {
        ProcessEntry* entry = ProcessEntryAt(n);
        return ProcessRecordAt(slot)->released && !(entry && entry->inUse);
    }
};

TEST_F(QuitWithProcesses, AProcessIgnoringItsAbortFlagIsEndedAfterTheTimeout) {
    int16_t n = LaunchTestProcess([] {
        for (;;) {
            ClockAdvanceTicks(1);
            YieldProcess();
        }
    });
    int16_t slot = TestRecordOf(n);
    uint32_t start = TbxTickCount();
    QuitEngine(1);
    uint32_t waited = TbxTickCount() - start;
    EXPECT_GE(waited, kProcessEndTimeout);
    EXPECT_LT(waited, kProcessEndTimeout + 20);
    EXPECT_TRUE(Ended(slot, n));
    EXPECT_EQ(QuittingFlag, 0);
    EXPECT_EQ(gDatabase.databaseOpened, 0);
}

// Index jobs belong to the database that queued them: after its quit none
// is left for the next database's flush process to start.
TEST_F(QuitWithProcesses, WaitingIndexJobsAreForgottenAtTheQuit) {
    IndexJobs().push_back(IndexJobEntry{});
    IndexJobs().push_back(IndexJobEntry{});
    QuitEngine(0);
    EXPECT_FALSE(IndexJobsWaiting());
    EXPECT_EQ(gDatabase.databaseOpened, 0);
}

// What the closed database left queued for its processes, and its event
// method, do not reach the next one.
TEST_F(QuitWithProcesses, TheQuitEmptiesTheNotificationQueueAndEndsTheEventMethod) {
    uint8_t record[kNotificationSize] = {0, 3};
    PostNotification(record);
    ASSERT_EQ(gNotifications.count, 1);
    gEventMethod.filtering = 1;
    gEventMethod.method = [](void*, int32_t, void*) { return int32_t(0); };
    QuitEngine(0);
    EXPECT_EQ(gNotifications.count, 0);
    EXPECT_EQ(gNotifications.records, 0u);
    EXPECT_EQ(gEventMethod.method, nullptr);
    EXPECT_EQ(gEventMethod.filtering, 0);
}

// The scheduler's shared table starts empty for the next database: what the
// ended processes wrote there, even while they were being asked to end, is
// cleared and the table keeps its 2728 entries.
TEST_F(QuitWithProcesses, TheQuitClearsTheSchedulersSharedTable) {
    gShell.sharedTable.assign(2728, 7);
    LaunchTestProcess([] {
        while (!CurrentProcessRecord()->abort) YieldProcess();
        gShell.sharedTable[2727] = 9;
    });
    QuitEngine(1);
    ASSERT_EQ(gShell.sharedTable.size(), 2728u);
    EXPECT_EQ(std::count(gShell.sharedTable.begin(), gShell.sharedTable.end(), 0), 2728);
    gShell.sharedTable.clear();
}

// A running web server is stopped before the processes are asked to end.
TEST_F(QuitWithProcesses, TheQuitStopsARunningWebServer) {
    GetWebServerState().running = 1;
    QuitEngine(0);
    EXPECT_EQ(GetWebServerState().running, 0);
    EXPECT_EQ(gDatabase.databaseOpened, 0);
}

// Closing the database for another frees its tables' descriptions; at the
// program's end they are left to the exit. Either way the current user is
// forgotten and the password module unloaded.
TEST_F(QuitWithProcesses, TheQuitFreesTheTableDescriptionsOnlyForAnotherDatabase) {
    for (bool programEnds : {false, true}) {
        gDatabase.databaseOpened = 1;
        gMainLoop.quitRequested = programEnds;
        gStructure.tables.assign(2, TableDescriptor{});
        CurrentUser = 3;
        PasswordModuleActive = 1;
        QuitEngine(0);
        EXPECT_EQ(GetTableCount(), programEnds ? 2 : 0) << programEnds;
        EXPECT_EQ(CurrentUser, 0) << programEnds;
        EXPECT_EQ(PasswordModuleActive, 0) << programEnds;
        EXPECT_EQ(gDatabase.databaseOpened, 0) << programEnds;
        gStructure.tables.clear();
    }
}

// SIGTERM arriving while the quit waits for a process neither shortens nor
// repeats the quit: the handler only notes it.
TEST_F(QuitWithProcesses, ASignalDuringTheQuitChangesNothing) {
    InstallQuitSignalHandlers();
    gMainLoop.quitRequested = 1;
    int16_t n = LaunchTestProcess([] {
        for (int i = 0;; ++i) {
            if (i == 100 && CurrentProcessRecord()->abort) std::raise(SIGTERM);
            ClockAdvanceTicks(1);
            YieldProcess();
        }
    });
    int16_t slot = TestRecordOf(n);
    uint32_t start = TbxTickCount();
    QuitEngine(1);
    uint32_t waited = TbxTickCount() - start;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    EXPECT_EQ(QuitSignalReceived, 1);
    EXPECT_EQ(gMainLoop.signalHandled, 0);
    EXPECT_GE(waited, kProcessEndTimeout);
    EXPECT_LT(waited, kProcessEndTimeout + 20);
    EXPECT_TRUE(Ended(slot, n));
    EXPECT_EQ(gMainLoop.quitRequested, 1);
    EXPECT_EQ(QuittingFlag, 0);
    EXPECT_EQ(gDatabase.databaseOpened, 0);
}

// An engine loop that gives the main loop no turn asks whether to stop: a
// quit signal not acted on yet says so, and marks the running process
// aborted so that it stops at its next line; once the main loop has acted on
// the signal, only an aborted process stops.
TEST_F(QuitWithProcesses, AnEngineLoopSeesAQuitSignalNotActedOnYet) {
    static bool done, seen, aborted, afterwards;
    done = seen = aborted = false;
    afterwards = true;
    LaunchTestProcess([] {
        QuitSignalReceived = 1;
        seen = QuitRequested();
        aborted = CurrentProcessRecord()->abort == 1;
        CurrentProcessRecord()->abort = 0;
        gMainLoop.signalHandled = 1;
        afterwards = QuitRequested();
        done = true;
    });
    EXPECT_TRUE(RunStepsUntil([] { return done; }, 100));
    QuitSignalReceived = 0;
    gMainLoop.signalHandled = 0;
    EXPECT_TRUE(seen);
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(afterwards);
}

// A process that calls the quit while one is under way ends itself; the
// quit under way goes on without waiting for the timeout.
TEST_F(QuitWithProcesses, ASecondQuitDuringAQuitEndsOnlyItsOwnProcess) {
    static bool returned;
    static int calls;
    returned = false;
    calls = 0;
    int16_t n = LaunchTestProcess([] {
        while (!CurrentProcessRecord()->abort) {
            ClockAdvanceTicks(1);
            YieldProcess();
        }
        ++calls;
        QuitEngine(1);
        returned = true;
    });
    int16_t slot = TestRecordOf(n);
    uint32_t start = TbxTickCount();
    QuitEngine(1);
    EXPECT_LT(TbxTickCount() - start, 20u);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(returned);
    EXPECT_TRUE(Ended(slot, n));
    EXPECT_EQ(QuittingFlag, 0);
    EXPECT_EQ(gDatabase.databaseOpened, 0);
}

// A quit request reaching the main stack while a quit is under way (it
// came in during one of the quit's own scheduler steps) leaves that quit
// alone and gives the caller its globals back.
TEST_F(QuitWithProcesses, AQuitRequestDuringAQuitKeepsTheCallersGlobals) {
    bool stop = false;
    int16_t n = LaunchTestProcess([&] {
        while (!stop) YieldProcess();
    });
    int16_t other = TestRecordOf(n);
    ProcessRecord own{};
    TableContext* contexts[1] = {};
    gScheduler.currentRecord = &own;
    CurrentTableContexts = contexts;
    QuittingFlag = 1;
    QuitLastStage = 1;
    QuitEngine(1);
    EXPECT_EQ(gScheduler.currentRecord, &own);
    EXPECT_EQ(CurrentTableContexts, contexts);
    // The quit under way still has its flags and its database.
    EXPECT_EQ(QuittingFlag, 1);
    EXPECT_EQ(QuitLastStage, 1);
    EXPECT_EQ(gDatabase.databaseOpened, 1);
    EXPECT_TRUE(IsLiveRecordForTest(other));
    QuittingFlag = 0;
    QuitLastStage = 0;
    gScheduler.currentRecord = nullptr;
    CurrentTableContexts = nullptr;
    stop = true;
    ASSERT_TRUE(RunUntilAllEnded());
}

// A form operation that must finish holds the quit past the timeout until
// it lowers the busy counter.
TEST_F(QuitWithProcesses, ABusyFormOperationHoldsTheQuitPastTheTimeout) {
    static uint32_t lowered;
    lowered = 0;
    int16_t n = LaunchTestProcess([] {
        while (!CurrentProcessRecord()->abort) YieldProcess();
        ++FormBusyCounter;
        for (int i = 0; i < 700; ++i) {
            ClockAdvanceTicks(1);
            YieldProcess();
        }
        lowered = TbxTickCount();
        --FormBusyCounter;
    });
    int16_t slot = TestRecordOf(n);
    FormBusyCounter = 5; // left over: the quit starts from 0
    uint32_t start = TbxTickCount();
    QuitEngine(1);
    EXPECT_GE(lowered - start, 700u);
    EXPECT_GE(TbxTickCount(), lowered);
    EXPECT_EQ(FormBusyCounter, 0);
    EXPECT_TRUE(Ended(slot, n));
}

// The exit method running holds the quit: nothing is ended before it has
// finished.
TEST_F(QuitWithProcesses, AQuitWhileTheExitMethodRunsWaitsForIt) {
    static uint8_t quittingSeen;
    quittingSeen = 9;
    gMainLoop.exitMethodRunning = 1;
    uint32_t start = TbxTickCount();
    LaunchTestProcess([] {
        for (int i = 0; i < 50; ++i) {
            ClockAdvanceTicks(1);
            YieldProcess();
        }
        quittingSeen = QuittingFlag;
        gMainLoop.exitMethodRunning = 0;
    });
    QuitEngine(1);
    EXPECT_GE(TbxTickCount() - start, 50u);
    EXPECT_EQ(quittingSeen, 0);
    EXPECT_EQ(gMainLoop.exitMethodRunning, 0);
    EXPECT_EQ(gDatabase.databaseOpened, 0);
}

} // namespace
