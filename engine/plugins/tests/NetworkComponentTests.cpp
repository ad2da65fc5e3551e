/*
 * Checks the table of network components, and the engine calls that go through it, against fake
 * components. A test sets the answers in a Fake, registers its entry and calls the engine; the
 * entry records a copy of every block it receives and then writes its answers into the original.
 * Registration order gives the table positions, counted from 1, while the component's code decides
 * whether it is the web component. The fakes are shared by the tests, so they are reset before
 * each one, and the table is emptied after it.
 */
#include "engine/plugins/NetworkComponents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/lang/tests/ProcessFixture.h"
#include "engine/tools/debugger/Explorer.h"
#include "platform/screen/TickClock.h"

namespace {

// Fake components: each records the blocks it was called with and answers
// from the fields below.
struct Fake {
    // Code 2 is the web component's, so fakes left at this default clash with each other and a
    // test gives one of them code 1 to register two.
    int16_t code = 2;
    // A negative result makes the component refuse its registration.
    int32_t initResult = 0;
    int32_t pendingResult = 0; // left in the result of reads, writes and closes
    intptr_t activity = 42;    // left in field 44 of calls 1 and 15
    std::vector<NetCallBlock> calls;
    // This is the caller's own block and not a copy: a test completes the operation by writing
    // into it, which works only while the caller is still waiting.
    NetCallBlock* pending = nullptr;
};
Fake gFakes[3];

// An entry is a plain function pointer with no state of its own, so each k makes a separate
// function tied to gFakes[k].
template <int k>
void FakeEntry(NetCallBlock* block) {
    Fake& f = gFakes[k];
    // The copy is taken before any answer is written, so it shows what the engine sent.
    f.calls.push_back(*block);
    static const uint8_t kName[] = "\x04" "fake";
    switch (block->call) {
    case kNetInit:
        block->result = f.initResult;
        block->value = f.code;
        block->name = kName;
        block->context = &f;
        break;
    case kNetIdle:
    case kNetActivity:
        block->activity = f.activity;
        break;
    case kNetAccept:
        block->connection = 9;
        block->remoteAddress = 0x0100007F; // 127.0.0.1 in network order
        block->localAddress = 0x0200007F;
        break;
    case kNetRead:
    case kNetWrite:
    case kNetClose:
        block->result = f.pendingResult;
        // A positive result means the operation is not finished. The block is kept, and a read
        // gets no length yet.
        if (f.pendingResult > 0) f.pending = block;
        else if (block->call == kNetRead) block->length = 3;
        break;
    default:
        break;
    }
}

class NetworkComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (Fake& f : gFakes) f = Fake{};
    }
    void TearDown() override {
        CloseAllNetworkComponents();
        ClearTestProcesses();
        ExplorerTimingOn = 0;
    }
};

TEST_F(NetworkComponentTest, OnlyTheFirstComponentOfACodeStays) {
    gFakes[1].initResult = -1;
    EXPECT_TRUE(RegisterNetworkComponent(FakeEntry<0>, nullptr));
    EXPECT_FALSE(RegisterNetworkComponent(FakeEntry<1>, nullptr)) << "refuses call 0";
    EXPECT_FALSE(RegisterNetworkComponent(FakeEntry<2>, nullptr)) << "same code";
    EXPECT_EQ(GetNetworkComponentCount(), 1);
    // The third fake accepts call 0, and only then is its code found to be taken, so it has to be
    // closed again: two calls in all.
    ASSERT_EQ(gFakes[2].calls.size(), 2u);
    EXPECT_EQ(gFakes[2].calls[1].call, kNetDeInit);
    EXPECT_EQ(gFakes[0].calls[0].value, int32_t(0xF0010674)) << "the engine version";
    EXPECT_EQ(FindNetworkComponentByCode(2), 1);
    EXPECT_EQ(FindNetworkComponentByCode(1), 0);
    EXPECT_EQ(std::memcmp(NetworkComponentName(1), "\x04" "fake", 5), 0);
    CloseAllNetworkComponents();
    EXPECT_EQ(gFakes[0].calls.back().call, kNetDeInit);
    EXPECT_EQ(gFakes[0].calls.back().context, &gFakes[0]) << "its own context";
    EXPECT_EQ(GetNetworkComponentCount(), 0);
}

TEST_F(NetworkComponentTest, ListenOptionsGoToTheWebComponent) {
    EXPECT_EQ(SetListenPort(0), -1) << "no web component";
    gFakes[0].code = 1;
    ASSERT_TRUE(RegisterNetworkComponent(FakeEntry<0>, nullptr));
    ASSERT_TRUE(RegisterNetworkComponent(FakeEntry<1>, nullptr));
    SetListenPort(0);
    SetListenOptionAtla(0x7F000002);
    ASSERT_EQ(gFakes[1].calls.size(), 3u);
    const NetCallBlock& port = gFakes[1].calls[1];
    EXPECT_EQ(port.call, kNetSetOption);
    // The engine presets this result before the call, and it shows here because the copy precedes
    // the fake's answer.
    EXPECT_EQ(port.result, -444);
    EXPECT_EQ(port.option, kNetOptionPort);
    // Port 0 is sent on as 80.
    EXPECT_EQ(port.value, 80);
    EXPECT_EQ(gFakes[1].calls[2].option, kNetOptionAddress);
    EXPECT_EQ(gFakes[1].calls[2].value, 0x7F000002);
    EXPECT_EQ(gFakes[0].calls.size(), 1u) << "the other component hears nothing";
}

TEST_F(NetworkComponentTest, PollsAnswerOnlyForTheWebComponent) {
    gFakes[0].code = 1;
    ASSERT_TRUE(RegisterNetworkComponent(FakeEntry<0>, nullptr));
    ASSERT_TRUE(RegisterNetworkComponent(FakeEntry<1>, nullptr));
    // Non-zero fields show that a failed poll clears the event and does not merely leave it alone.
    NetworkEvent event{1, 2, 3, 4};
    EXPECT_EQ(PollNetworkEvent(1, &event), -1);
    EXPECT_EQ(event.connection, 0);
    EXPECT_EQ(event.value2, 0);
    EXPECT_EQ(event.remoteAddress, 0u);
    EXPECT_EQ(event.localAddress, 0u);
    EXPECT_EQ(PollNetworkEvent(2, &event), 0);
    EXPECT_EQ(event.connection, 9);
    EXPECT_EQ(event.remoteAddress, 0x7F000001u) << "host order";
    EXPECT_EQ(event.localAddress, 0x7F000002u);
    // Outside the table: result 0, nobody called.
    NetCallBlock block{};
    block.call = kNetIdle;
    block.result = 7;
    // Two components are registered, so position 3 is the first one past the end.
    CallNetworkComponent(&block, 3);
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(gFakes[0].calls.size(), 1u) << "only its call 0";
    EXPECT_EQ(gFakes[1].calls.size(), 2u);
}

TEST_F(NetworkComponentTest, ActivityAnswers) {
    struct Case {
        intptr_t answer;
        int16_t activity;
    } cases[] = {{42, 0}, {1, 2}, {7, 1}};
    ASSERT_TRUE(RegisterNetworkComponent(FakeEntry<0>, nullptr));
    for (const Case& c : cases) {
        gFakes[0].activity = c.answer;
        EXPECT_EQ(QueryNetworkActivity(), c.activity) << c.answer;
        EXPECT_EQ(IdleNetworkComponents(), c.activity) << c.answer;
    }
}

TEST_F(NetworkComponentTest, APendingReadWaitsWhileOthersRun) {
    ASSERT_TRUE(RegisterNetworkComponent(FakeEntry<0>, nullptr));
    StartTestScheduler();
    // Done at once: no wait.
    char buffer[16];
    int32_t length = 16;
    EXPECT_EQ(ReadNetConnection(5, buffer, &length, 1), 0);
    EXPECT_EQ(length, 3);

    gFakes[0].pendingResult = 1;
    bool done = false, stop = false;
    // Both processes capture these locals by reference, so the test must let them end before it
    // returns.
    int others = 0;
    int16_t status = -99;
    LaunchTestProcess([&] {
        int32_t n = 16;
        status = ReadNetConnection(5, buffer, &n, 1);
        length = n;
        done = true;
    });
    LaunchTestProcess([&] {
        while (!stop) {
            ++others;
            YieldProcess();
        }
    });
    // Launching has already run the reader up to its wait, so its block is there to be completed.
    ASSERT_NE(gFakes[0].pending, nullptr);
    RunStepsUntil([&] { return others >= 5; });
    EXPECT_FALSE(done) << "the reader sleeps on its result";
    gFakes[0].pending->length = 2;
    // The reader waits on the result, so the length is filled in before the 0 that lets it go on.
    gFakes[0].pending->result = 0;
    EXPECT_TRUE(RunStepsUntil([&] { return done; }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(length, 2);
    stop = true;
    RunUntilAllEnded();
}

TEST_F(NetworkComponentTest, StatisticsPeriodsRollOverAfter180Ticks) {
    ClockUseManual(1000);
    ExplorerTimingOn = 1;
    ASSERT_TRUE(RegisterNetworkComponent(FakeEntry<0>, nullptr));
    IdleNetworkComponents();
    IdleNetworkComponents();
    ClockAdvanceTicks(180);
    IdleNetworkComponents();
    EXPECT_EQ(LastNetworkCallStatistics().counts[kNetIdle], 0) << "180 ticks are still the same period";
    ClockAdvanceTicks(1);
    IdleNetworkComponents();
    // Two calls at tick 1000, one at 1180 and one at 1181 make four: the call that finds the
    // period over is still counted in it, and then the period is closed.
    EXPECT_EQ(LastNetworkCallStatistics().counts[kNetIdle], 4);
    EXPECT_STREQ(NetworkCallName(17), "c_AltRead");
    EXPECT_STREQ(NetworkCallName(32), "sch_Sheduler");
    // The clock is shared by all tests and TearDown does not restore it.
    ClockUseReal();
}

}  // namespace
