#include "engine/services/Alerts.h"
#include "engine/services/EngineResources.h"
#include "engine/db/Backup.h"

#include "engine/db/DataFile.h"
#include "engine/db/Transactions.h"
#include "engine/db/tests/CrashWorkload.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Drawing.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>


namespace {

class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetBackupState();
        ResetTransactionState();
        MakeTestProcessesWithContexts(4);
        ShowAlert(reinterpret_cast<const uint8_t*>(""));
    }
    void TearDown() override {
        for (int16_t p = 1; p <= 4; ++p) RunInTestProcess(p, [] { CancelTransaction(); });
        ClearTestProcessesWithContexts();
        ResetBackupState();
        ResetTransactionState();
        ShowAlert(reinterpret_cast<const uint8_t*>(""));
    }
    static bool BackupDone() { return gBackup.processNumber == 0; }
};

struct Seen {
    int calls = 0;
    int32_t userState = -1;
    uint8_t inProgress = 0;
    uint8_t step = 9;
    int16_t three = 0;
};
Seen gSeen;
int16_t gUserProcess = 0;

void RecordingCallback(uint8_t* block) {
    ++gSeen.calls;
    gSeen.userState = GetProcessState(gUserProcess);
    gSeen.inProgress = gTransactions.backupInProgress;
    // The component gets the address of the data-file name field.
    auto* whole = reinterpret_cast<BackupBlock*>(block - offsetof(BackupBlock, dataFileName));
    gSeen.step = whole->step;
    gSeen.three = whole->three;
}

TEST_F(BackupTest, TheStartStepPausesUserProcessesAroundTheCallback) {
    gSeen = {};
    gUserProcess = 2;
    ProcessRecordAt(2)->processKind = 1;
    DelayProcess(2, 30);
    SetBackupCallback(RecordingCallback);
    EXPECT_EQ(PluginBackupRequest(3), 0) << "another kind does nothing";
    EXPECT_TRUE(BackupDone());
    ASSERT_EQ(PluginBackupRequest(1), 0);
    EXPECT_FALSE(BackupDone());
    EXPECT_EQ(PluginBackupRequest(1), -1) << "one backup at a time";
    EXPECT_EQ(PluginBackupRequest(2), -1);
    ASSERT_TRUE(RunStepsUntil(BackupDone, 500));
    EXPECT_EQ(gSeen.calls, 1);
    EXPECT_EQ(gSeen.userState, 5) << "paused during the hand-over";
    EXPECT_EQ(gSeen.inProgress, 1) << "no transaction may start meanwhile";
    EXPECT_EQ(gSeen.step, 1);
    EXPECT_EQ(gSeen.three, 3);
    EXPECT_EQ(GetProcessState(2), 1) << "resumed with its delay kept";
    EXPECT_EQ(ProcessRecordAt(2)->pausedByBackup, 0);
    EXPECT_EQ(gTransactions.backupInProgress, 0);
    SetBackupCallback(nullptr);
}

TEST_F(BackupTest, TheIdleWaitLastsUntilTransactionsEnd) {
    gSeen = {};
    gUserProcess = 3;
    SetBackupCallback(RecordingCallback);
    RunInTestProcess(4, [] { StartTransaction(0); });
    EXPECT_TRUE(AreOtherProcessesBusy());
    ASSERT_EQ(PluginBackupRequest(1), 0);
    EXPECT_FALSE(RunStepsUntil(BackupDone, 100)) << "waits while process 4 is in its transaction";
    EXPECT_EQ(gSeen.calls, 0);
    EXPECT_EQ(gBackup.waitingForIdle, 1);
    RunInTestProcess(4, [] { CancelTransaction(); });
    EXPECT_TRUE(RunStepsUntil(BackupDone, 500));
    EXPECT_EQ(gSeen.calls, 1);
    SetBackupCallback(nullptr);
}

// While the backup waits for a process in its transaction, a window of 300
// x 70 centred across the main window's area shows its message in red; it
// goes when the wait ends. Saved as screenshots/backup-wait.png.
TEST_F(BackupTest, TheIdleWaitShowsItsMessageWindowUntilTheWaitEnds) {
    const int16_t engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engineFile, 0);
    TbxSetResFileFlipProc(engineFile, FlipEngineFileResource);
    // The window layer's patches register each window with its process,
    // which its updates then reach.
    InstallTrapPatches();
    // The backup process starts with the engine's file current, as it does
    // in the program.
    const int16_t savedEngineFile = gScheduler.engineResourceFile;
    gScheduler.engineResourceFile = engineFile;
    WindowPtr before = TbxFrontWindow();
    RunInTestProcess(4, [] { StartTransaction(0); });
    ASSERT_EQ(PluginBackupRequest(1), 0);
    // Time passes between the steps, so that each step asks for events.
    auto later = [] {
        ClockAdvanceTicks(1);
        return BackupDone();
    };
    EXPECT_FALSE(RunStepsUntil(later, 100));
    WindowPtr window = TbxFrontWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window, before);
    const Rect port = window->portRect;
    EXPECT_EQ(port.right - port.left, 300);
    EXPECT_EQ(port.bottom - port.top, 70);
    Rect area{};
    GetMainWindowArea(&area);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    Point corner{port.top, port.left};
    TbxLocalToGlobal(&corner);
    TbxSetPort(saved);
    EXPECT_EQ(corner.h, (area.left + area.right - 300) / 2);
    EXPECT_EQ(corner.v, area.bottom - 110);
    Surface* surface = TbxPortSurface(window);
    ASSERT_NE(surface, nullptr);
    int red = 0, elsewhere = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 300; ++x) {
            const uint32_t pixel = surface->At(x, y);
            const bool isRed = (pixel >> 16 & 0xFF) > 0xA0 && (pixel >> 8 & 0xFF) < 0x40 && (pixel & 0xFF) < 0x40;
            if (!isRed) continue;
            if (x >= 10 && x < 280 && y >= 10) ++red;
            else ++elsewhere;
        }
    EXPECT_GT(red, 100) << "the message, in red";
    EXPECT_EQ(elsewhere, 0) << "inside its box";
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window, dir + "/backup-wait.png"));
    RunInTestProcess(4, [] { CancelTransaction(); });
    EXPECT_TRUE(RunStepsUntil(later, 500));
    EXPECT_NE(TbxFrontWindow(), window) << "the window goes with the wait";
    RemoveTrapPatches();
    gScheduler.engineResourceFile = savedEngineFile;
    TbxCloseResFile(engineFile);
}

TEST_F(BackupTest, WithoutACallbackOrALogNothingIsHandedOver) {
    gSeen = {};
    ASSERT_EQ(PluginBackupRequest(1), 0);
    EXPECT_TRUE(RunStepsUntil(BackupDone, 500));
    EXPECT_EQ(gSeen.calls, 0);
    // The end step without a log hands nothing over either.
    SetBackupCallback(RecordingCallback);
    ASSERT_EQ(PluginBackupRequest(2), 0);
    EXPECT_FALSE(BackupDone());
    EXPECT_TRUE(RunStepsUntil(BackupDone, 500));
    EXPECT_EQ(gSeen.calls, 0);
    SetBackupCallback(nullptr);
}

// The consistency of a copy: the component copies the data file while a
// user process keeps saving; the copy, opened afresh in another process,
// holds exactly the records of a completed flush, reads back whole and its
// index holds exactly its records' keys.
class BackupCopyTest : public DataFileTest {
protected:
    void SetUp() override {
        DataFileTest::SetUp();
        StartTestScheduler();
        ResetBackupState();
    }
    void TearDown() override {
        crash::CloseDataFile();
        ClearTestProcesses();
        ResetBackupState();
        DataFileTest::TearDown();
    }
};

TEST_F(BackupCopyTest, ACopyMadeWhileAnotherProcessSavesHoldsACompletedFlush) {
    // Creations, rewrites in place, moves and deletions in four rounds.
    crash::Plan plan = crash::MakePlan(5, 4, 60);
    std::string copy = folder.path() + "/copy";
    std::filesystem::create_directories(copy);
    crash::ChildOutcome outcome = crash::RunBackupChild(folder.path(), copy, plan, 2);
    ASSERT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.finished);
    int beforeRound3 = int(plan.rounds[1].size() + plan.rounds[2].size());
    int total = beforeRound3 + int(plan.rounds[3].size() + plan.rounds[4].size());
    EXPECT_GT(outcome.copiedAtStep, beforeRound3) << "the copy was made while the saver was inside a round";
    EXPECT_LT(outcome.copiedAtStep, total);
    EXPECT_EQ(outcome.lastFlushed, 4) << "the saver went on after the copy";
    int matched = -1;
    EXPECT_EQ(crash::CheckDataFile(copy, {crash::StateAfterSteps(plan, outcome.copiedAtStep)}, &matched), "");
}

} // namespace
