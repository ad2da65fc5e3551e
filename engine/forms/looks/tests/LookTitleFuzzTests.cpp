// Drives the looks' title fuzz target with mutations of titles that reach
// the edges: huge ranges, zero, negative and tiny steps, text where numbers
// belong, and grids of many columns.
#include "engine/forms/looks/tests/LookTitleFuzz.h"

#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

FuzzSeed Seed(uint8_t part, uint8_t look, uint8_t flags, double value, const std::string& title) {
    FuzzSeed seed{FuzzBytes(11, 0), {}};
    seed.bytes[0] = part;
    seed.bytes[1] = look;
    seed.bytes[2] = flags;
    std::memcpy(seed.bytes.data() + 3, &value, 8);
    seed.bytes.insert(seed.bytes.end(), title.begin(), title.end());
    return seed;
}

TEST(LookTitleFuzz, TitlesAndValuesOfEveryIndicatorAndGrid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<FuzzSeed> seeds = {
        Seed(1, 0, 0x12, 50, "0;100;10;;18"),
        Seed(2, 1, 0x13, -1e300, "-1e300;1e300;1;;19;###"),
        Seed(3, 2, 0x12, nan, "0;0;0;;18"),
        Seed(1, 3, 0x16, 1e9, "100;0;-5;;2"),
        Seed(2, 4, 0x13, 3, "0;1;0.0000001;;16;0.00"),
        Seed(4, 2, 0x12, 0, "1000;1000"),
        Seed(0, 1, 0x0A, 1, "Yes;No"),
        Seed(3, 3, 0x12, 75, "abc;def;ghi;;63"),
    };
    const FuzzCounts counts = RunFuzzCampaign(&FuzzLookTitle, seeds, 6, 40, 4711);
    EXPECT_GT(counts.accepted, 100);
}

} // namespace
