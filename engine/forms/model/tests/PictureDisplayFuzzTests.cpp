#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <cstring>

int PictureDisplayFuzzInput(const uint8_t* data, size_t size);

namespace {

void Word(FuzzBytes& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// A picture value: the size word and frame in host order, a version-2
// header, a colour, a painted rectangle and an oval, the end; then the
// trailer (origin v, h and transfer mode, most significant byte first).
FuzzSeed PictureValue(int16_t trailerMode) {
    FuzzBytes b(10, 0);
    const int16_t frame[4] = {0, 0, 20, 30};
    std::memcpy(b.data() + 2, frame, 8);
    for (uint16_t w : {0x0011, 0x02FF, 0x0C00, 0xFFFE, 0, 0x0048, 0, 0x0048, 0, 0, 0, 20, 30, 0, 0}) Word(b, w);
    for (uint16_t w : {0x001A, 0xFFFF, 0, 0x8000, 0x0031, 2, 3, 15, 25}) Word(b, w);
    for (uint16_t w : {0x0051, 4, 4, 18, 28, 0x00FF}) Word(b, w);
    const uint16_t size = uint16_t(b.size());
    std::memcpy(b.data(), &size, 2);
    const size_t trailer = b.size();
    for (uint16_t w : {uint16_t(3), uint16_t(5), uint16_t(trailerMode)}) Word(b, w);
    return {b, {0, 6, 8, trailer, trailer + 2, trailer + 4}};
}

TEST(PictureDisplayFuzz, PicturesDrawInEveryModeTheSameTwiceAndChangeNothing) {
    std::vector<FuzzSeed> seeds = {PictureValue(0), PictureValue(1), PictureValue(4), PictureValue(36)};
    for (const FuzzSeed& seed : seeds) ASSERT_EQ(PictureDisplayFuzzInput(seed.bytes.data(), seed.bytes.size()), 1);
    // Too short for a trailer after the header: drawn as nothing, read no further.
    const uint8_t tiny[15] = {15, 0, 0, 0, 0, 0, 5, 0, 5, 0, 0, 0x11, 2, 0xFF, 0};
    for (size_t n = 0; n <= sizeof tiny; ++n) EXPECT_EQ(PictureDisplayFuzzInput(tiny, n), n >= 16 ? 1 : 0);
    const FuzzCounts counts = RunFuzzCampaign(PictureDisplayFuzzInput, seeds, 30, 20, 8102);
    EXPECT_GT(counts.accepted, 100);
}

} // namespace
