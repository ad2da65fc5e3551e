// The engine callback entry as the framework reaches it in the program: the
// host bridge holds the engine's own entry, no engine double.
#include "engine/plugins/Placeholders.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct ProgramEntry : ::testing::Test {
    void SetUp() override { GetFoundationGlobals().engineCallback = &PluginCallback; }
    void TearDown() override { ResetFoundationGlobals(); }
};

// A request nobody answers is refused with -1 in `result`, and the answer
// fields keep what the caller put there: a refusal never reads as success.
TEST_F(ProgramEntry, UnansweredBridgeRequestIsRefusedAndLeavesAnswersAlone) {
    EngineCallbackBlock block;
    std::memset(&block, 0, sizeof block);
    block.tableNumber = 1;
    block.long1.Set(0x5A5A5A5A);
    block.longValue.Set(-77);
    block.shortValue = 1234;
    EngineCallbackBlock before = block;

    EXPECT_EQ(HostBridge::Call(kSelCountSelectedRecords, &block), -1);
    EXPECT_EQ(block.result, -1);
    block.result = 0;
    block.realFormat = before.realFormat;
    EXPECT_EQ(std::memcmp(&block, &before, sizeof block), 0);
}

} // namespace
