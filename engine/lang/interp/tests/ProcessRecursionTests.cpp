// Methods running in real language processes under the scheduler.
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/toolbox/Memory.h"

using namespace testvalues;

namespace {

// Runs interpreted methods in scheduled processes of their own and checks how recursion without an
// end is stopped. The fixture defines the methods and zeroes the interprocess variables they
// write; each test launches processes, runs the scheduler until all have ended, then reads the
// error codes and those variables. The starting -1 tells a probe that never ran from a noted
// reserve.
int32_t gReserveInErrorMethod = -1;

// Routine 1 yields the thread; routine 2 notes the stack reserve the error
// method runs with.
void RunRoutine(int16_t*, int16_t routine, void**, int16_t, void*) {
    if (routine == 1) YieldProcess();
    if (routine == 2) gReserveInErrorMethod = StackReserveReduction;
}

class ProcessRecursion : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        StartTestScheduler();
        // The place in this list is the number RunRoutine receives: pause is 1, probe is 2.
        DefineRoutines({{"pause", {}}, {"probe", {}}}, RunRoutine);
        // Recurse and Deep have no end condition: Recurse calls itself as a statement, Deep inside
        // an assignment. <>depth goes up before the yield and the next call, so it counts the
        // levels entered.
        DefineMethods({{"Recurse", {"<>depth:=<>depth+1", "r:pause", "m:Recurse"}},
                       {"OnError", {"<>caught:=ERROR", "r:probe"}},
                       {"Count", {"For($i;1;50)", "<>count:=<>count+1", "r:pause", "End for"}},
                       {"Deep", {"<>depth:=<>depth+1", "r:pause", "$0:=m:Deep($1+1)"}},
                       {"DeepStart", {"$d:=m:Deep(1)"}}});
        SetShared("depth", Real(0));
        SetShared("count", Real(0));
        SetShared("caught", Real(0));
    }
    // Runs the method by name in a process of its own; the error it ended
    // with goes to *error.
    static int16_t Launch(const char* method, bool withErrorMethod, int16_t* error) {
        // The closure copies the pointers, not what they point to: error must outlive the process,
        // so callers run the scheduler to the end before reading it.
        return LaunchTestProcess([=] {
            ProcessRecord* p = CurrentProcessRecord();
            if (withErrorMethod) {
                p->ErrorMethodActive = 1;
                std::vector<uint8_t> n = PName("OnError");
                std::memcpy(p->ErrorMethodName, n.data(), n.size());
            }
            uint8_t found = 0;
            std::vector<uint8_t> name = PName(method);
            RunMethodByName(name.data(), &found);
            *error = LastError;
            LastError = 0;
        });
    }
};

TEST_F(ProcessRecursion, EndlessRecursionEndsWithOutOfStackWhileAnotherProcessRuns) {
    // 99 is none of the expected results, so a process that never stored its error fails the
    // checks.
    int16_t recursing = 99, counting = 99;
    Launch("Recurse", false, &recursing);
    Launch("Count", false, &counting);
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(recursing, -9996) << "the stack check stops the recursion before the guard";
    EXPECT_GT(SharedReal("depth"), 20);
    EXPECT_EQ(counting, 0);
    EXPECT_DOUBLE_EQ(SharedReal("count"), 50) << "the other process ran to its end";
}

TEST_F(ProcessRecursion, CallLinesRecursingEndWithOutOfStackAfterTheTableGrewAndProcessesSwitched) {
    // Each level of Deep yields, so that other processes run between its
    // calls; the table of processes grows while it recurses.
    int16_t counting[3] = {99, 99, 99}, deep = 99, later = 99;
    for (int16_t& c : counting) Launch("Count", false, &c);
    Launch("DeepStart", false, &deep);
    Launch("Count", false, &later);
    EXPECT_GE(ProcessCount(), 5);
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(deep, -9996) << "the stack check stops the recursion before the guard";
    EXPECT_GT(SharedReal("depth"), 20);
    for (int16_t c : counting) EXPECT_EQ(c, 0);
    EXPECT_EQ(later, 0);
    // Four Count processes add 50 each to the same variable: 4 * 50 = 200.
    EXPECT_DOUBLE_EQ(SharedReal("count"), 200) << "the other processes ran to their end";
}

TEST_F(ProcessRecursion, TheErrorMethodRunsWithTheThresholdsLowered) {
    int16_t recursing = 99;
    Launch("Recurse", true, &recursing);
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_DOUBLE_EQ(SharedReal("caught"), -9996);
    EXPECT_EQ(gReserveInErrorMethod, 4000);
    EXPECT_EQ(recursing, 0) << "the error method dealt with it; the methods returned";
    // The reduction of 4000 noted inside OnError is gone once the process has ended.
    EXPECT_EQ(StackReserveReduction, 0);
}

} // namespace
