#include "engine/forms/items/DialogItems.h"
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

int PostedMessageFuzzInput(const uint8_t* data, size_t size);

namespace {

TEST(PostedMessageFuzz, ForgedIdsCallNothingAndRealMessagesArriveOnce) {
    // Posts to each responder, forged ids (one naming the first real block,
    // the largest and none), ordinary events, and dispatches between them.
    FuzzSeed mixed{{0, 4, 8, 1, 1, 0, 0, 0, 3, 1, 0xFF, 0xFF, 0xFF, 0xFF, 2, 6, 0, 1, 0, 0, 0, 0, 3, 0, 3}, {}};
    FuzzSeed forgedOnly{{1, 7, 0, 0, 0, 1, 0x80, 0, 0, 0, 3}, {}};
    FuzzSeed postsOnly{{0, 0, 0, 4, 4, 8}, {}};
    std::vector<FuzzSeed> seeds = {mixed, forgedOnly, postsOnly};
    EXPECT_EQ(PostedMessageFuzzInput(mixed.bytes.data(), mixed.bytes.size()), 1);
    EXPECT_EQ(PostedMessageFuzzInput(postsOnly.bytes.data(), postsOnly.bytes.size()), 0);
    FuzzCounts counts = RunFuzzCampaign(PostedMessageFuzzInput, seeds, 300, 100, 12);
    EXPECT_GT(counts.accepted, 200);
    EXPECT_GT(counts.refused, 20);
    EXPECT_EQ(PendingResponderMessages(), 0);
}

} // namespace
