// The database maintenance commands through method text, over the record
// tests' data file: field indexes made and removed (waiting for the index
// work or not), the log file stopped, transactions, the cache flush woken,
// and another data file checked and asked of the restart.
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/services/MainLoop.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/DataFile.h"
#include "engine/db/FileLocations.h"
#include "engine/db/FlushState.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/Indexes.h"
#include "engine/db/Structure.h"
#include "engine/db/Transactions.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/win32/tests/TempFolder.h"

#include <string>

namespace {

class MaintenanceCommands : public RecordCommandTest {
protected:
    void TearDown() override {
        ResetIndexJobs();
        gMainLoop.restartRequest = gMainLoop.abortRequest = 0;
        gPendingDataFile = PendingDataFileRequest{};
        RecordCommandTest::TearDown();
    }
    bool Indexed(int16_t field) { return (FieldFlagsOf(GetTableDefinition(1), field) & kFieldIndexed) != 0; }
    // A file beside the data file, with its type.
    std::string MakeFile(const std::string& name, FourCharCode type) {
        folder_.Write(name, "x");
        const std::string path = folder_ / name;
        FSSpec location{};
        TbxPathToFSSpec(path.c_str(), &location);
        FInfo info{};
        TbxFSpGetFInfo(&location, &info);
        info.fdType = type;
        TbxFSpSetFInfo(&location, &info);
        return path;
    }
    TempFolder folder_;
};

TEST_F(MaintenanceCommands, AnIndexIsMadeOrRemovedOnlyWhenThatChangesSomething) {
    ASSERT_TRUE(Indexed(1));
    ASSERT_FALSE(Indexed(2));
    RunText("SetFieldIndex([Orders]id;ReturnTrue)");
    RunText("SetFieldIndex([Orders]name;ReturnFalse)");
    EXPECT_EQ(lastError, 0);
    EXPECT_TRUE(IndexJobs().empty()) << "nothing to do, nothing waited for";

    // With the star the command returns while the index is still to build.
    RunText("SetFieldIndex([Orders]name;ReturnTrue;150;*)");
    EXPECT_TRUE(Indexed(2));
    ASSERT_EQ(IndexJobs().size(), 1u);
    EXPECT_EQ(IndexJobs()[0].status, kCreateJobWaiting);
    EXPECT_EQ(IndexJobs()[0].fill, 100) << "fill values above 99 give 100";
    ResetIndexJobs();

    // Removing discards the field's index, never builds it again.
    const int16_t index = GetFieldIndexNumber(GetTableDefinition(1), 1);
    RunText("SetFieldIndex([Orders]id;ReturnFalse;*)");
    EXPECT_FALSE(Indexed(1));
    ASSERT_EQ(IndexJobs().size(), 1u);
    EXPECT_EQ(IndexJobs()[0].status, kDiscardJobWaiting);
    EXPECT_EQ(IndexJobs()[0].index, index);
    ResetIndexJobs();
}

TEST_F(MaintenanceCommands, WithoutTheStarTheCommandWaitsForTheIndexWork) {
    // The index builder stands in: it takes the job after 20 ticks.
    int16_t fill = -1;
    uint32_t doneAt = 0;
    bool stop = false;
    LaunchTestProcess([&] {
        const uint32_t start = TbxTickCount();
        while (!stop) {
            ClockAdvanceTicks(1);
            if (!IndexJobs().empty() && TbxTickCount() - start >= 20) {
                fill = IndexJobs().front().fill;
                IndexJobs().clear();
                doneAt = TbxTickCount();
            }
            YieldProcess();
        }
    });
    RunText("SetFieldIndex([Orders]amount;ReturnTrue;0)");
    EXPECT_EQ(fill, 0) << "fill values below 1 give 0";
    EXPECT_NE(doneAt, 0u);
    EXPECT_GE(TbxTickCount(), doneAt) << "it came back once the work was done";
    EXPECT_TRUE(IndexJobs().empty());
    stop = true;
    RunStepsUntil([] { return GetProcessState(ProcessCount()) == -1; });
}

TEST_F(MaintenanceCommands, TheStarOnlyStopsTheLog) {
    RunText("SetLogFile(*)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Ok(), 1);
}

TEST_F(MaintenanceCommands, ATransactionStartsAndTheFlushIsWoken) {
    RunText("BeginTransaction");
    InProcess([] {
        EXPECT_EQ(CurrentProcessRecord()->inTransaction, 1);
        CancelTransaction();
    });
    gFlush.lastFlushTick = TbxTickCount();
    RunText("RequestCacheFlush");
    EXPECT_GT(TbxTickCount() - gFlush.lastFlushTick, FlushIntervalTicks()) << "a flush is due";
}

TEST_F(MaintenanceCommands, AnotherDataFileIsCheckedAndAskedOfTheRestart) {
    // The data file the engine has open.
    const FSSpec kept = gDataFile.segment1Location;
    const std::string current = MakeFile("Base.QZD", kDataFileType);
    TbxPathToFSSpec(current.c_str(), &gDataFile.segment1Location);
    const std::string text = MakeFile("Notes.txt", MakeFourCharCode("TEXT"));
    const std::string stranger = MakeFile("Other.QZD", kDataFileType);
    const struct {
        std::string line;
        int16_t ok;
        bool restart;
        uint8_t create;
    } cases[] = {
        // The current data file is not checked again.
        {"OpenOtherDataFile(\"" + current + "\")", 1, true, 0},
        {"OpenOtherDataFile(\"" + text + "\")", 0, false, 0},
        // A data file whose resource file names no structure of ours.
        {"OpenOtherDataFile(\"" + stranger + "\")", 0, false, 0},
        {"CreateOtherDataFile(\"" + stranger + "\")", 0, false, 0},
        {"CreateOtherDataFile(\"" + current + "2\")", 1, true, 1},
        {"OpenOtherDataFile(\"\")", 1, true, 0},
        {"CreateOtherDataFile(\"\")", 1, true, 1},
    };
    for (const auto& c : cases) {
        gMainLoop.restartRequest = 0;
        gPendingDataFile = PendingDataFileRequest{};
        RunText(c.line);
        EXPECT_EQ(Ok(), c.ok) << c.line;
        EXPECT_EQ(gMainLoop.restartRequest != 0, c.restart) << c.line;
        EXPECT_EQ(gPendingDataFile.create, c.create) << c.line;
    }
    gPendingDataFile = PendingDataFileRequest{};
    RunText("OpenOtherDataFile(\"" + current + "\")");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(gPendingDataFile.present, 1);
    EXPECT_EQ(TbxFSpPath(&gPendingDataFile.location), current);
    gDataFile.segment1Location = kept;
}

} // namespace
