// The campaign over damaged 'POSW' frame lists.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <cstring>

int WindowFramesFuzzInput(const uint8_t* data, size_t size);

namespace {

// The selector byte, a frame, then entries of the given contexts.
FuzzSeed Frames(uint8_t selector, const std::vector<int16_t>& contexts) {
    FuzzSeed seed{FuzzBytes{selector, 0, 40, 0, 40, 1, 194, 1, 44}, {}};
    for (int16_t c : contexts) {
        const uint8_t entry[10] = {uint8_t(c >> 8), uint8_t(c), 0, 50, 0, 10, 1, 0, 1, 144};
        seed.bytes.insert(seed.bytes.end(), entry, entry + 10);
    }
    return seed;
}

TEST(WindowFramesFuzz, DamagedFrameListsAreRefusedWholeAndAcceptedOnesReadBack) {
    std::vector<FuzzSeed> seeds = {Frames(4, {}), Frames(0, {1, 2}), Frames(5, {1, 1, 3}), Frames(6, {7})};
    // A cut entry, a stray byte, and a list far larger than any window needs.
    FuzzSeed cut = Frames(4, {1, 2});
    for (int i = 0; i < 3; ++i) cut.bytes.pop_back();
    seeds.push_back(cut);
    FuzzSeed stray = Frames(0, {2});
    stray.bytes.push_back(9);
    seeds.push_back(stray);
    std::vector<int16_t> many(3000, 4);
    seeds.push_back(Frames(4, many));
    for (const FuzzSeed& seed : seeds) WindowFramesFuzzInput(seed.bytes.data(), seed.bytes.size());
    EXPECT_EQ(WindowFramesFuzzInput(seeds[4].bytes.data(), seeds[4].bytes.size()), 0) << "a cut entry is refused";
    EXPECT_EQ(WindowFramesFuzzInput(seeds[2].bytes.data(), seeds[2].bytes.size()), 1) << "duplicates: the first";
    FuzzCounts counts = RunFuzzCampaign(WindowFramesFuzzInput, seeds, 400, 100, 64);
    EXPECT_GT(counts.accepted, 100);
    EXPECT_GT(counts.refused, 100);
}

} // namespace
