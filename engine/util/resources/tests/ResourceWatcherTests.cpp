/*
 * Checks that a resource change reaches each registered watcher on the process that registered it,
 * and not before that process waits. Registration fills the shared list gUtil.ResourceWatchers, an
 * announcement queues calls on the process records, and Wait drains the queue of one process. The
 * routines registered here append to the global calls vector, so its order shows who waited first,
 * and SetUp must empty it between tests.
 */
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleArray.h"
#include "engine/util/resources/ResourceWatchers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Call {
    int16_t process; // the process the routine ran on
    FourCharCode type;
    int16_t id, kind;
    bool operator==(const Call&) const = default;
};
std::vector<Call> calls;

void Record(FourCharCode type, int16_t id, int16_t kind) {
    calls.push_back({CurrentProcessNumber, type, id, kind});
}
// Shifts the id so that the log tells the two routines apart: a change of id 7 is logged as 1007
// here and as 7 by Record.
void RecordToo(FourCharCode type, int16_t id, int16_t kind) {
    Record(type, id + 1000, kind);
}

constexpr FourCharCode kPict = MakeFourCharCode("PICT"), kText = MakeFourCharCode("TEXT");

class Watchers : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUtilState();
        MakeIdleTestProcesses(3);
        calls.clear();
    }
    void TearDown() override {
        for (int16_t p = 1; p <= ProcessCount(); ++p) {
            // The queues go while their records can still be reached, before ClearTestProcesses;
            // deleting a null queue does nothing.
            delete GetProcessRecord(p)->callQueue;
            GetProcessRecord(p)->callQueue = nullptr;
        }
        ClearTestProcesses();
        ResetUtilState();
    }
    // Runs the waits of process p.
    static void Wait(int16_t p) { RunInTestProcess(p, RunDeferredProcessCalls); }
};

TEST_F(Watchers, NothingWithoutWatchers) {
    NotifyResourceChange(kPict, 1, kResourceAdded);
    EXPECT_EQ(gUtil.ResourceWatchers, nullptr);
    for (int16_t p = 1; p <= 3; ++p)
        EXPECT_EQ(GetProcessRecord(p)->callQueue, nullptr);
}

TEST_F(Watchers, RegisteringTwiceKeepsOneEntryOwnedByTheLast) {
    RunInTestProcess(1, [] { RegisterResourceWatcher(kPict, Record); });
    RunInTestProcess(2, [] { RegisterResourceWatcher(kPict, Record); });
    EXPECT_EQ(gUtil.ResourceWatchers->GetCount(), 1);
    NotifyResourceChange(kPict, 5, kResourceMarkedChanged);
    Wait(1);
    EXPECT_TRUE(calls.empty());
    Wait(2);
    // The last number is the kind: 1 for a marked change, while the tests below expect 2 for added
    // and 3 for removed.
    EXPECT_EQ(calls, (std::vector<Call>{{2, kPict, 5, 1}}));
}

TEST_F(Watchers, EachWatcherRunsOnItsOwnProcessAtItsNextWait) {
    RunInTestProcess(2, [] { RegisterResourceWatcher(kPict, Record); });
    RunInTestProcess(3, [] {
        RegisterResourceWatcher(kPict, RecordToo);
        RegisterResourceWatcher(kText, Record);
    });
    RunInTestProcess(1, [] {
        NotifyResourceChange(kPict, 7, kResourceAdded);
        NotifyResourceChange(kPict, 8, kResourceRemoved);
    });
    EXPECT_TRUE(calls.empty()) << "nothing runs inside the announcement";
    // Process 3 waits first, so its calls lead the log; within one process they keep the order of
    // the announcements. Its kText watcher stays silent.
    Wait(3);
    Wait(2);
    EXPECT_EQ(calls,
              (std::vector<Call>{
                  {3, kPict, 1007, 2}, {3, kPict, 1008, 3}, {2, kPict, 7, 2}, {2, kPict, 8, 3}}));
    calls.clear();
    Wait(2);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Watchers, CallsForUnknownOrBusyProcessesAreDropped) {
    QueueProcessCall(4, Record, kPict, 1, 1);
    QueueProcessCall(0, Record, kPict, 1, 1);
    // Process 2 exists, unlike 4 and 0, but its released flag alone is enough to have the call
    // dropped.
    GetProcessRecord(2)->released = 1;
    QueueProcessCall(2, Record, kPict, 1, 1);
    for (int16_t p = 1; p <= 3; ++p)
        EXPECT_EQ(GetProcessRecord(p)->callQueue, nullptr);
}

TEST_F(Watchers, ClosingTheDatabaseRemovesOnlyTheClosingProcesssWatchers) {
    RunInTestProcess(1, [] {
        RegisterResourceWatcher(kPict, Record);
        RegisterResourceWatcher(kText, Record);
    });
    RunInTestProcess(2, [] {
        RegisterResourceWatcher(kPict, RecordToo);
        NotifyResourceChange(kPict, 1, kResourceAdded);
    });
    // Process 1 still has the kPict call announced by process 2 in its queue. Disposal discards it
    // unrun along with both its watchers, so the later Wait(1) logs nothing.
    RunInTestProcess(1, DisposeProcessCallQueue);
    EXPECT_EQ(GetProcessRecord(1)->callQueue, nullptr);
    EXPECT_EQ(gUtil.ResourceWatchers->GetCount(), 1);
    NotifyResourceChange(kText, 2, kResourceAdded);
    Wait(1);
    Wait(2);
    EXPECT_EQ(calls, (std::vector<Call>{{2, kPict, 1001, 2}}));
    UnregisterResourceWatcher(kPict, RecordToo);
    // Removing a watcher that is already gone must leave the list as it is.
    UnregisterResourceWatcher(kPict, RecordToo);
    EXPECT_EQ(gUtil.ResourceWatchers->GetCount(), 0);
}

} // namespace
