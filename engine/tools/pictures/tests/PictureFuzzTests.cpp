// The fuzz campaigns of the pictures subsystem: each target runs over its
// seeds, their truncations and mutations and some noise (short in CTest;
// the libFuzzer programs run them long).
#include "engine/tools/pictures/tests/PictureFuzz.h"

#include "engine/tools/pictures/tests/PictureFixture.h"

#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

namespace {

using PictureFuzz = PicturePortTest;

FuzzSeed RoundTripSeed(std::vector<uint8_t> bytes) { return FuzzSeed{std::move(bytes), {1, 3}}; }

TEST_F(PictureFuzz, GifWbmpRoundTrip) {
    std::vector<FuzzSeed> seeds = {
        // 40 x 30: a colour, a rectangle, a line, an oval, a text.
        RoundTripSeed({0, 39, 0, 29, 0, 0, 200, 10, 30, 1, 2, 0, 3, 0, 30, 0, 20, 0, 4, 0, 0, 0, 0, 39, 0, 29, 0,
                       3, 5, 0, 2, 0, 35, 0, 25, 0, 6, 3, 'a', 'b', 'c', 4, 2, 0, 20, 0}),
        // 300 x 2 with raw opcode bytes after a pen size.
        RoundTripSeed({1, 43, 1, 1, 0, 5, 3, 3, 7, 0x00, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00}),
        // 512 x 512, nothing drawn.
        RoundTripSeed({0, 255, 1, 255, 1}),
    };
    for (const FuzzSeed& seed : seeds)
        EXPECT_EQ(FuzzGifWbmpRoundTrip(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FuzzGifWbmpRoundTrip, seeds, 6, 20, 0x9816101);
    EXPECT_GT(counts.accepted, 0);
}

} // namespace
