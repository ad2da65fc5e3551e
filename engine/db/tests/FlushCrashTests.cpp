// A child process saves and flushes records and is killed at fixed points;
// the data file, reopened, holds exactly what its last completed flush held.
#include "engine/db/DataFile.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/tests/CrashWorkload.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/lang/tests/ProcessFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class FlushCrashTest : public DataFileTest {
protected:
    void SetUp() override {
        DataFileTest::SetUp();
        StartTestScheduler();
        plan = crash::MakePlan(7, 3, 300);
    }
    void TearDown() override {
        crash::IndexTwoFields(false);
        crash::CloseDataFile();
        ClearTestProcesses();
        DataFileTest::TearDown();
    }
    crash::Plan plan;
};

struct KillPoint {
    const char* name;
    int occurrence;
    int roundAfterKill; // the round whose records the file must hold, counted from the last reported flush
    int journalLeft;    // 1 the kill leaves a journal, 0 none, -1 either
};

TEST_F(FlushCrashTest, AKilledChildLeavesTheLastCompletedFlush) {
    const KillPoint points[] = {
        {"record saved", 5, 0, -1},      // during a save: nothing of it reached the file
        {"records written", 1, 0, 1},    // after the flush's first record write
        {"index page written", 2, 0, 1}, // in the middle of the index pages
        {"marker 0", 1, 0, 1},           // marker 0 written, the journal not deleted yet
        {"flush done", 1, 1, 0},         // just after a flush, before it could report
    };
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.name);
        crash::ChildOutcome outcome = crash::RunChild(folder.path(), plan, {point.name, point.occurrence, 1});
        ASSERT_EQ(outcome.error, "");
        ASSERT_TRUE(outcome.stopped) << "the child never reached the point";
        ASSERT_GE(outcome.lastFlushed, 1);
        if (point.journalLeft >= 0) {
            EXPECT_EQ(::access((folder / "Base.QZD.QZJ").c_str(), F_OK) == 0, point.journalLeft == 1);
        }
        int round = outcome.lastFlushed + point.roundAfterKill;
        int matched = -1;
        EXPECT_EQ(crash::CheckDataFile(folder.path(), {crash::StateAfterRound(plan, round)}, &matched), "");
        crash::CloseDataFile();
    }
}

// Two indexes: a flush asked for while a save has changed one index's key
// and not the other's nor entered the record (as another process asks for
// one while the saver waits there) does not complete: its journal stays, so
// a kill just after it returns the file to the last completed flush, both
// indexes agreeing with the records.
TEST_F(FlushCrashTest, AFlushInsideASaveLeavesItsJournalUntilTheSaveIsDone) {
    crash::IndexTwoFields(true);
    for (int occurrence : {1, 2, 7}) {
        SCOPED_TRACE(occurrence);
        crash::FaultSpec fault;
        fault.name = "flush done";
        fault.armAfter = 1;
        fault.flushAt = "index key changed";
        fault.flushOccurrence = occurrence;
        crash::ChildOutcome outcome = crash::RunChild(folder.path(), plan, fault);
        ASSERT_EQ(outcome.error, "");
        ASSERT_TRUE(outcome.stopped) << "the child never reached the point";
        ASSERT_EQ(outcome.lastFlushed, 1);
        EXPECT_EQ(::access((folder / "Base.QZD.QZJ").c_str(), F_OK), 0) << "the journal stays";
        int matched = -1;
        EXPECT_EQ(crash::CheckDataFile(folder.path(), {crash::StateAfterRound(plan, 1)}, &matched), "");
        crash::CloseDataFile();
    }
    // Run to its end, the plan leaves every record with both indexes.
    crash::FaultSpec midSave;
    midSave.name = "no such point";
    midSave.armAfter = 1;
    midSave.flushAt = "index key changed";
    midSave.flushOccurrence = 3;
    crash::ChildOutcome outcome = crash::RunChild(folder.path(), plan, midSave);
    ASSERT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.finished);
    int matched = -1;
    EXPECT_EQ(crash::CheckDataFile(folder.path(), {crash::StateAfterRound(plan, 3)}, &matched), "");
}

// A new data file killed at its first moments: while it is made, once it is
// made and before its first flush, while its first records are flushed,
// while they are all erased and others saved. Killed while it is made, it
// is not there at all (the next run makes it again); otherwise it opens as
// its last completed flush left it, and the next run saves records into it
// and reads every one back.
TEST_F(FlushCrashTest, AKillAtTheFirstMomentsOfANewDataFileLosesNothing) {
    const crash::Plan early = crash::MakePlan(11, 3, 40, true);
    const struct {
        const char* name;
        int occurrence;
    } points[] = {{"write", 3},  {"write", 24}, {"write", 30},          {"write", 40},
                  {"write", 60}, {"write", 75}, {"records written", 1}, {"flush done", 2}};
    for (const auto& point : points) {
        SCOPED_TRACE(std::string(point.name) + " #" + std::to_string(point.occurrence));
        crash::ChildOutcome outcome = crash::RunChild(folder.path(), early, {point.name, point.occurrence, -1});
        ASSERT_EQ(outcome.error, "");
        ASSERT_TRUE(outcome.stopped) << "the child never reached the point";
        std::vector<std::vector<crash::Row>> states = {crash::StateAfterRound(early, outcome.lastFlushed),
                                                       crash::StateAfterRound(early, outcome.lastFlushed + 1)};
        int matched = -1;
        EXPECT_EQ(crash::CheckDataFile(folder.path(), states, &matched, outcome.lastFlushed < 0, 100), "");
        crash::CloseDataFile();
        for (const char* name : {"/Base.QZD", "/Base.QZD.QZJ", "/Base.QZR"}) std::remove((folder.path() + name).c_str());
    }
}

TEST_F(FlushCrashTest, AChildThatRunsToTheEndLeavesEveryRecord) {
    crash::ChildOutcome outcome = crash::RunChild(folder.path(), plan, {});
    ASSERT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.lastFlushed, 3);
    int matched = -1;
    EXPECT_EQ(crash::CheckDataFile(folder.path(), {crash::StateAfterRound(plan, 3)}, &matched), "");
}

} // namespace

namespace {

TEST_F(FlushCrashTest, EachFlushJournalsBeforeItOverwritesAndDeletesTheJournalLast) {
    crash::FaultSpec tracing;
    tracing.trace = true;
    crash::ChildOutcome outcome = crash::RunChild(folder.path(), plan, tracing);
    ASSERT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.finished);
    const std::vector<std::string>& trace = outcome.trace;
    auto from = trace.begin();
    int flushes = 0;
    for (auto done = std::find(from, trace.end(), "flush done"); done != trace.end();
         from = done + 1, done = std::find(from, trace.end(), "flush done")) {
        SCOPED_TRACE("flush " + std::to_string(flushes));
        auto firstOverwrite = std::find(from, done, "write/5");
        auto journaled = std::find(from, done, "journal synced");
        auto synced = std::find(from, done, "segments synced");
        auto marker = std::find(from, done, "marker 0");
        auto deleted = std::find(from, done, "journal deleted");
        if (flushes > 0) {
            EXPECT_GE(std::count(from, done, "index page written"), 3) << "the kill at the second lands mid-pass";
            ASSERT_NE(firstOverwrite, done);
            EXPECT_LT(journaled, firstOverwrite) << "the journal is on the disk before the first overwrite";
        }
        ASSERT_NE(synced, done);
        EXPECT_LT(synced, marker) << "every segment synced before marker 0";
        EXPECT_LT(marker, deleted) << "the journal goes after marker 0";
        if (flushes > 0) {
            EXPECT_NE(deleted, done);
        }
        for (auto t = synced; t != marker; ++t)
            EXPECT_TRUE(*t == "segments synced" || *t == "write/0" || *t == "write/5") << *t;
        ++flushes;
    }
    EXPECT_EQ(flushes, 4);
}

} // namespace
