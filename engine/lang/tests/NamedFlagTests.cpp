// Named flags held by processes: taking, waiting, handing over, and the end
// of a holder.
#include "engine/db/Structure.h"
#include "engine/core/NamedFlags.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/TickClock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives the named-flag registry from several scheduled test processes and checks who owns a flag
// after each step. SetIn makes one request from inside a chosen process and gives back its answer,
// 0 for taken and 1 for refused. The fixture makes three idle processes, so the ones a test
// launches to hold or wait come after them, from number 4 on. Ownership is read back as a process
// number, with 0 for nobody. Names are passed as a length byte followed by the characters, so a
// text must stay within 255.
struct Name {
    uint8_t bytes[256];
    explicit Name(const std::string& text) {
        bytes[0] = uint8_t(text.size());
        for (size_t i = 0; i < text.size(); ++i) bytes[i + 1] = uint8_t(text[i]);
    }
    operator const uint8_t*() const { return bytes; }
};

class NamedFlags : public ::testing::Test {
protected:
    void SetUp() override {
        MakeIdleTestProcesses(3);
        CreateNamedFlagRegistry();
    }
    void TearDown() override {
        DisposeNamedFlagRegistry();
        ClearTestProcesses();
        // The rule is a global, so leaving it at 1 would let later tests run without ownership.
        OldNamedFlagRule = 0;
    }
    static uint8_t SetIn(int16_t p, const Name& name, int32_t ticks) {
        // 9 is neither answer, so a request that never ran cannot pass for a 0 or a 1.
        uint8_t answer = 9;
        RunInTestProcess(p, [&] { answer = SetNamedFlag(name, ticks); });
        return answer;
    }
};

TEST_F(NamedFlags, TheHolderGetsItAgainAndOthersFailAtOnce) {
    Name lock("Invoices");
    EXPECT_EQ(SetIn(1, lock, 0), 0);
    EXPECT_EQ(SetIn(1, lock, 0), 0) << "the holder again";
    uint32_t before = TbxTickCount();
    EXPECT_EQ(SetIn(2, lock, 0), 1);
    EXPECT_EQ(TbxTickCount(), before) << "ticks 0: no wait";
    EXPECT_EQ(GetNamedFlagOwner(lock), 1);
    RunInTestProcess(2, [&] { ClearNamedFlag(lock); });
    EXPECT_EQ(GetNamedFlagOwner(lock), 1) << "only the holder clears it";
    RunInTestProcess(1, [&] { ClearNamedFlag(lock); });
    EXPECT_EQ(GetNamedFlagOwner(lock), 0);
    EXPECT_EQ(GetNamedFlagRegistry()->GetCount(), 0) << "a cleared flag nobody waits for is gone";
}

TEST_F(NamedFlags, ClearingHandsTheFlagToTheFirstWaiterStillWaiting) {
    Name lock("Stock");
    EXPECT_EQ(SetIn(1, lock, 0), 0);
    int answers[2] = {9, 9};
    bool stop = false;
    // Launch order is waiting order: process 4 waits up to 600 ticks, process 5 up to 60.
    // Advancing the clock by 61 later runs out the second limit only.
    for (int i = 0; i < 2; ++i) {
        // Each waits in a process of its own and then stays (a holder that
        // ended would release the flag).
        LaunchTestProcess([&, i] {
            answers[i] = SetNamedFlag(lock, i == 0 ? 600 : 60);
            while (!stop) YieldProcess();
        });
    }
    EXPECT_EQ(GetNamedFlagRegistry()->GetCount(), 1);
    RunInTestProcess(1, [&] { ClearNamedFlag(lock); });
    RunStepsUntil([&] { return answers[0] != 9; });
    EXPECT_EQ(answers[0], 0) << "the first waiter owns it";
    EXPECT_EQ(answers[1], 9) << "the second keeps waiting";
    EXPECT_EQ(GetNamedFlagOwner(lock), 4) << "the first waiter's record";
    ClockAdvanceTicks(61);
    RunStepsUntil([&] { return answers[1] != 9; });
    EXPECT_EQ(answers[1], 1) << "its ticks ran out";
    // The launched bodies use stop and answers by reference, so they have to finish while this
    // frame still exists.
    stop = true;
    RunStepsUntil([] { return GetProcessState(ProcessCount()) == -1; });
}

TEST_F(NamedFlags, AHoldersEndWakesEveryWaiterWhoFindTheFlagGone) {
    Name lock("Report");
    bool release = false;
    LaunchTestProcess([&] {
        SetNamedFlag(lock, 0);
        while (!release) YieldProcess();
    });
    int answers[2] = {9, 9};
    // The limit is so high that an answer of 1 comes from the holder's end and not from ticks
    // running out.
    for (int i = 0; i < 2; ++i) LaunchTestProcess([&, i] { answers[i] = SetNamedFlag(lock, 100000); });
    ScheduleProcesses(1);
    EXPECT_EQ(answers[0], 9);
    release = true;
    RunStepsUntil([&] { return answers[0] != 9 && answers[1] != 9; }, 10);
    EXPECT_EQ(answers[0], 1);
    EXPECT_EQ(answers[1], 1);
    EXPECT_EQ(GetNamedFlagOwner(lock), 0);
}

TEST_F(NamedFlags, NamesAreCutTo31Characters) {
    std::string forty(40, 'n');
    // The x at index 35 lies past the cut, so this name and the one of 31 n's become equal.
    forty[35] = 'x';
    EXPECT_EQ(SetIn(1, Name(forty), 0), 0);
    EXPECT_EQ(SetIn(2, Name(std::string(31, 'n')), 0), 1) << "the same flag";
    EXPECT_EQ(GetNamedFlagOwner(Name(std::string(31, 'n'))), 1);
}

TEST_F(NamedFlags, WithoutARegistrySettingFailsAndReadingAnswersZero) {
    // TearDown disposes the registry again, so the call has to accept one that is already gone.
    DisposeNamedFlagRegistry();
    EXPECT_EQ(SetIn(1, Name("Any"), 0), 1);
    EXPECT_EQ(GetNamedFlagOwner(Name("Any")), 0);
}

TEST_F(NamedFlags, TheOldRuleIgnoresOwnership) {
    OldNamedFlagRule = 1;
    Name lock("Old");
    EXPECT_EQ(SetIn(1, lock, 0), 0);
    EXPECT_EQ(SetIn(1, lock, 0), 1) << "held counts as held by another, even for the holder";
    RunInTestProcess(2, [&] { ClearNamedFlag(lock); });
    EXPECT_EQ(GetNamedFlagOwner(lock), 0) << "anyone may clear it";
}

} // namespace
