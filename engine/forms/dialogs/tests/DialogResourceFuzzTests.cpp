/*
 * Runs the dialog fuzz targets inside the unit tests. Each test builds seed inputs in its target's
 * byte layout, hands them to RunFuzzCampaign and expects both accepted and refused inputs in the
 * counts. The targets hold the detailed checks, so a seed must follow the order in which its
 * target reads bytes.
 */
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

int DialogResourceFuzzInput(const uint8_t* data, size_t size);
int DialogVariableFuzzInput(const uint8_t* data, size_t size);

namespace {

// Places and styles: whole, cut short, long and odd.
TEST(DialogResourceFuzz, CampaignOverPlacesAndStyles) {
    FuzzBytes place{0, 0x00, 0x28, 0x00, 0x32, 0x01, 0x2C, 0x02, 0x58};
    // One selector byte, then a 34-byte header and three 68-byte entries. The target refuses fewer
    // than 238 data bytes, so cutStyle, one byte short, is refused.
    FuzzBytes style(1 + 34 + 3 * 68, 0);
    style[0] = 1;
    for (int i = 0; i < 3; ++i) {
        uint8_t* s = style.data() + 1 + 34 + i * 68;
        s[0] = 6;
        std::memcpy(s + 1, i ? "Arial " : "Geneva", 6);
        // The target compares the sizes it reads with this byte of the first two entries, here 9
        // and 10, so distinct values expose a mixed-up entry.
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

// Names at and past 31 characters and empty; texts at and past 255
// characters; numbers, reals and array positions at their limits.
TEST(DialogVariableFuzz, CampaignOverTheSettersAndGetters) {
    auto seed = [](const std::string& name, uint8_t setter, FuzzBytes value) {
        FuzzBytes bytes{uint8_t(name.size())};
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(setter);
        bytes.insert(bytes.end(), value.begin(), value.end());
        return FuzzSeed{bytes, {0}};
    };
    // Low byte first, as the target copies the bytes straight into an integer or double:
    // le(INT32_MIN, 4) gives 00 00 00 80.
    auto le = [](int64_t v, int n) {
        FuzzBytes b;
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
        return b;
    };
    const std::string longest(31, 'v'), tooLong(40, 'w');
    // The leading 02 00 is the current element, 2. The return splits the rest into 300 c's, which
    // the target cuts to 255, and "d".
    FuzzBytes text255(255, 'a'), text300(300, 'b'), elements{0x02, 0x00};
    elements.insert(elements.end(), 300, 'c');
    elements.push_back('\r');
    elements.push_back('d');
    // Infinity and a NaN; the target skips its equality check for NaN, which never equals itself.
    FuzzBytes huge = le(int64_t(0x7FF0000000000000), 8), nan = le(int64_t(0x7FF8000000000001), 8);
    std::vector<FuzzSeed> seeds = {
        seed("vText", 0, text255),       seed(longest, 1, text300),  seed(tooLong, 0, {'x'}),
        seed("", 1, text300),            seed("", 6, elements),      seed("vNumber", 2, le(INT32_MIN, 4)),
        seed("vNumber", 2, le(INT32_MAX, 4)), seed("vReal", 3, huge), seed("vReal", 3, nan),
        seed("vDate", 4, le(-1, 6)),     seed("vTime", 5, le(-1, 4)), seed("aList", 6, elements),
        seed("aList", 6, {0xFF, 0x7F}),  seed("aList", 6, {0xFF, 0xFF, '\r', '\r'})};
    FuzzCounts counts = RunFuzzCampaign(DialogVariableFuzzInput, seeds, 120, 40, 102);
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
}

// Whole values of every type code as a caller may hand them, over a
// variable with a value and without: sound, and with handles freed, too
// short or of the wrong kind.
TEST(DialogVariableFuzz, CampaignOverWholeValuesWithDamagedHandles) {
    std::vector<FuzzSeed> seeds;
    for (int type = 0; type < 40; ++type)
        for (int damage = 0; damage < 4; ++damage)
            seeds.push_back(FuzzSeed{{6, 'v', 'W', 'h', 'o', 'l', 'e', 7, uint8_t(type & 1), uint8_t(type),
                                      uint8_t(damage), 3, 2, 7, 5, 1, 3, 'x', 'y', 'z'},
                                     {0}});
    FuzzCounts counts = RunFuzzCampaign(DialogVariableFuzzInput, seeds, 12, 40, 107);
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
}

} // namespace
