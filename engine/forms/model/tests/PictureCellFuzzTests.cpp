/*
 * Drives the picture-cell fuzz target from hand-made seeds: each is laid out byte by byte as the
 * target reads it, must be accepted by itself, and then feeds a campaign whose count of accepted
 * inputs shows that enough got past the length check.
 */
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <string>

int PictureCellFuzzInput(const uint8_t* data, size_t size);

namespace {

// A frame, a point, a default, the flag byte and a description.
FuzzSeed Seed(int16_t width, int16_t height, int16_t v, int16_t h, const std::string& text, bool menu) {
    FuzzBytes b;
    // Rect order, so the frame is top 0, left 0, bottom, right; the final -1 is the hit test's
    // default.
    for (int16_t w : {int16_t(0), int16_t(0), height, width, v, h, int16_t(-1)}) {
        b.push_back(uint8_t(uint16_t(w) >> 8));
        b.push_back(uint8_t(w));
    }
    b.push_back(menu ? 1 : 0);
    b.insert(b.end(), text.begin(), text.end());
    return {b, {0, 2, 4, 6, 8, 10, 12}};
}

TEST(PictureCellFuzz, CellsStayInTheirFrameAndHitsAnswerACellOrTheDefault) {
    const std::vector<FuzzSeed> seeds = {
        Seed(31, 20, 5, 5, "3;2;:1;0;0", false), Seed(30, 21, 19, 29, "3;2;?2;4;4;1", true),
        Seed(7, 3, 1, 1, "20;20;:3;7;30", false), Seed(100, 100, 50, 50, "0;4;:9", false),
        Seed(-5, 10, 2, 2, "2;-3;:1", true),     Seed(32000, 32000, 31999, 0, "999;999;:1", false),
    };
    for (const FuzzSeed& seed : seeds) ASSERT_EQ(PictureCellFuzzInput(seed.bytes.data(), seed.bytes.size()), 1);
    const FuzzCounts counts = RunFuzzCampaign(PictureCellFuzzInput, seeds, 40, 20, 8117);
    EXPECT_GT(counts.accepted, 100);
}

} // namespace
