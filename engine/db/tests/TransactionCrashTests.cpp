// A child process validates a transaction and is killed at fixed points of
// the validation; the data file, reopened, holds none of the transaction or
// all of it, never a part.
#include "engine/db/tests/CrashWorkload.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/lang/tests/ProcessFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

namespace {

// The expected contents come from the plan: StateAfterRound(plan, 1) is the file before the
// transaction, StateAfterRound(plan, 2) the file with the whole of it. A test passes just one of
// them to CheckDataFile, so a mixture fails.
class TransactionCrashTest : public DataFileTest {
protected:
    void SetUp() override {
        DataFileTest::SetUp();
        StartTestScheduler();
        // 30 records, then one transaction creating 50 and modifying 10.
        plan = crash::MakeTransactionPlan(11, 30, 50, 10);
    }
    // CheckDataFile leaves the data file open, so it is closed here before the processes and the
    // base fixture are torn down.
    void TearDown() override {
        crash::CloseDataFile();
        ClearTestProcesses();
        DataFileTest::TearDown();
    }
    crash::Plan plan;
};

TEST_F(TransactionCrashTest, AValidationKilledPartWayLeavesNoneOfTheTransaction) {
    // The transaction touches 60 records, 50 created and 10 modified, so stopping at the 25th
    // write-back leaves some done and the rest not.
    const struct {
        const char* name;
        int occurrence;
    } points[] = {
        {"validation holds the data file", 1},
        {"transaction record written back", 25},
        {"validation entry written", 1},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        crash::ChildOutcome outcome = crash::RunChild(folder.path(), plan, {point.name, point.occurrence, 1});
        ASSERT_EQ(outcome.error, "");
        ASSERT_TRUE(outcome.stopped) << "the child never reached the point";
        // Round 1 was the last flush, so its state is what the reopened file must show.
        EXPECT_EQ(outcome.lastFlushed, 1);
        int matched = -1;
        EXPECT_EQ(crash::CheckDataFile(folder.path(), {crash::StateAfterRound(plan, 1)}, &matched), "");
        // The next pass runs another child on the same folder, so the file must not stay open
        // here.
        crash::CloseDataFile();
    }
}

TEST_F(TransactionCrashTest, AFlushDuringTheWriteBackKeepsTheJournalUntilTheValidationEnds) {
    // The flush comes at the 10th write-back and the kill at the 25th, so records of an unfinished
    // transaction have already been flushed when the child dies.
    crash::FaultSpec fault{"transaction record written back", 25, 1};
    fault.flushAt = "transaction record written back";
    fault.flushOccurrence = 10;
    crash::ChildOutcome outcome = crash::RunChild(folder.path(), plan, fault);
    ASSERT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.stopped);
    // Undoing those flushed records needs the journal. Its presence is tested before CheckDataFile
    // reopens the data file.
    EXPECT_EQ(::access((folder / "Base.QZD.QZJ").c_str(), F_OK), 0) << "the journal outlived the flush";
    int matched = -1;
    EXPECT_EQ(crash::CheckDataFile(folder.path(), {crash::StateAfterRound(plan, 1)}, &matched), "");
}

TEST_F(TransactionCrashTest, AValidatedTransactionIsWholeAfterItsFlush) {
    // An empty fault lets the child run to its end, so it reports finished rather than stopped.
    crash::ChildOutcome outcome = crash::RunChild(folder.path(), plan, {});
    ASSERT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.finished);
    int matched = -1;
    EXPECT_EQ(crash::CheckDataFile(folder.path(), {crash::StateAfterRound(plan, 2)}, &matched), "");
}

TEST_F(TransactionCrashTest, AKillHalfwayThroughTheFlushAfterAValidationLeavesNoneOfTheTransaction) {
    // Both runs below use this plan, so the writes counted in the first apply to the second.
    plan.flushAfterValidation = true;
    // A run without a kill shows the flush the validation asks for and how
    // many data-file writes it makes; it holds the whole transaction.
    crash::FaultSpec tracing;
    tracing.trace = true;
    crash::ChildOutcome whole = crash::RunChild(folder.path(), plan, tracing);
    ASSERT_EQ(whole.error, "");
    ASSERT_TRUE(whole.finished);
    int writes = 0;
    auto entry = std::find(whole.trace.begin(), whole.trace.end(), "validation entry written");
    ASSERT_NE(entry, whole.trace.end());
    auto done = std::find(entry, whole.trace.end(), "flush done");
    ASSERT_NE(done, whole.trace.end()) << "the validation did not flush";
    // Counts the trace entries that begin with "write", from the validation entry up to the first
    // completed flush after it.
    for (auto it = entry; it != done; ++it) writes += it->rfind("write", 0) == 0;
    // With at least 3 writes, writes / 2 is at least 1 and leaves writes still to come after the
    // kill.
    ASSERT_GT(writes, 2);
    int matched = -1;
    EXPECT_EQ(crash::CheckDataFile(folder.path(), {crash::StateAfterRound(plan, 2)}, &matched), "");
    crash::CloseDataFile();

    crash::FaultSpec fault{"write", writes / 2, 1};
    // Arming at the point where the count above began makes the two counts agree: of 9 writes, the
    // kill falls on the 4th.
    fault.armAt = "validation entry written";
    crash::ChildOutcome outcome = crash::RunChild(folder.path(), plan, fault);
    ASSERT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.stopped) << "the child never reached the point";
    EXPECT_EQ(outcome.lastFlushed, 1);
    // The validation entry had been written, yet the state is still round 1, because the flush
    // carrying it never completed.
    EXPECT_EQ(crash::CheckDataFile(folder.path(), {crash::StateAfterRound(plan, 1)}, &matched), "");
}

} // namespace
