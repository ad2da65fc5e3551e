#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <cstring>

int DialogResourceFuzzInput(const uint8_t* data, size_t size);

namespace {

// Places and styles: whole, cut short, long and odd.
TEST(DialogResourceFuzz, CampaignOverPlacesAndStyles) {
    FuzzBytes place{0, 0x00, 0x28, 0x00, 0x32, 0x01, 0x2C, 0x02, 0x58};
    FuzzBytes style(1 + 34 + 3 * 68, 0);
    style[0] = 1;
    for (int i = 0; i < 3; ++i) {
        uint8_t* s = style.data() + 1 + 34 + i * 68;
        s[0] = 6;
        std::memcpy(s + 1, i ? "Arial " : "Geneva", 6);
        s[66] = uint8_t(9 + i);
        s[67] = uint8_t(i);
    }
    FuzzBytes cutPlace(place.begin(), place.begin() + 5);
    FuzzBytes cutStyle(style.begin(), style.end() - 1);
    FuzzBytes longStyle = style;
    longStyle.resize(style.size() + 300, 0xEE);
    std::vector<FuzzSeed> seeds = {{place, {}}, {cutPlace, {}}, {style, {}}, {cutStyle, {}}, {longStyle, {}},
                                   {{0}, {}},   {{1}, {}}};
    FuzzCounts counts = RunFuzzCampaign(DialogResourceFuzzInput, seeds, 400, 6, 804);
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
}

} // namespace
