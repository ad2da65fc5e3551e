// Drives the value functions' and the parameter operations' fuzz targets
// with seeds, their truncations and deterministic mutations, and random
// bytes.
#include "engine/commands/tests/CommandFuzz.h"

#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/International.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CommandFuzz : public ::testing::Test {
protected:
    void SetUp() override { StartCommandFuzz(); }
    // The process goes before the international settings that the functions loaded while running
    // in it.
    void TearDown() override {
        EndCommandFuzz();
        TbxResetInternationalSettings();
    }
};

// The first two bytes land where the targets read their selectors; for the value functions, rest
// is the text.
FuzzSeed Seed(uint8_t first, uint8_t second, const std::string& rest) {
    FuzzSeed seed;
    seed.bytes = {first, second};
    seed.bytes.insert(seed.bytes.end(), rest.begin(), rest.end());
    return seed;
}

TEST_F(CommandFuzz, TextsFromOutsideGiveValuesWithinTheLimits) {
    const std::vector<std::string> texts = {"12abc", "1e400", "nan", "13/13/2003", "0/0/0", "12:99:00", "", "EUR",
                                            "ITL", "abc\x81", std::string(40, '\x81'), "-3.5e-2", "99:99:99"};
    std::vector<FuzzSeed> seeds;
    // 17 functions by 13 texts give 221 seeds. The option byte changes with both indexes and wraps
    // at 256: function 1 with text 2 gets 74 + 11 = 85, or 0x55.
    for (uint8_t f = 0; f < 17; ++f)
        for (size_t i = 0; i < texts.size(); ++i) seeds.push_back(Seed(f, uint8_t(i * 37 + f * 11), texts[i]));
    seeds.push_back(Seed(6, 0x4B, std::string(32767, '9')));
    // Function byte 8 splits the 32766 characters into two texts of 16383, and 0x9A gives each the
    // length word 16483, past its handle.
    seeds.push_back(Seed(8, 0x9A, std::string(32766, 'x')));
    FuzzCounts counts = RunFuzzCampaign(FuzzValueFunctions, seeds, 6, 800, 20261301);
    // The floors on both counts make the test fail if nearly all inputs end the same way.
    EXPECT_GT(counts.accepted, 500);
    EXPECT_GT(counts.refused, 500);
}

TEST_F(CommandFuzz, ParameterItemsGiveTheirErrorsOrNothing) {
    std::vector<FuzzSeed> seeds;
    for (uint8_t type = 0; type <= 32; ++type) {
        // Bit 0 makes a reference and the upper four bits choose the write: 0x91 is a reference
        // with the number array write, 0x50 a value with the text write from bytes.
        for (uint8_t form : {0x00, 0x01, 0x31, 0x61, 0x81, 0x91, 0xB1, 0x03, 0x50, 0x60}) {
            FuzzSeed seed;
            seed.bytes = {type, form, uint8_t(type % 10), 1, uint8_t(type % 8), uint8_t(type * 7), 0};
            for (int i = 0; i < 24; ++i) seed.bytes.push_back(uint8_t(i * 29 + type));
            // Offset 5 is where MakeItem reads the handle size, and 7 is where the payload begins.
            seed.sizeFields = {5, 7, 9};
            seeds.push_back(seed);
        }
    }
    // References of the variables to each element edge, and the token kinds
    // of fields and method parameters.
    for (uint8_t kind : {3, 9, 13, 0}) {
        for (uint8_t variable = 0; variable < 10; ++variable) {
            for (uint8_t element = 0; element < 8; ++element) {
                FuzzSeed seed;
                // Bit 1 stays clear, so the variable byte picks the name. The write rotates with
                // both indexes: variable 9 with element 7 gives 16 % 12 = 4, form 0x41.
                seed.bytes = {kind, uint8_t(0x01 | ((variable + element) % 12) << 4), variable, 1, element, 0, 0};
                seeds.push_back(seed);
            }
        }
    }
    FuzzCounts counts = RunFuzzCampaign(FuzzParameterItems, seeds, 4, 600, 20261302);
    EXPECT_GT(counts.accepted, 300);
    EXPECT_GT(counts.refused, 100);
}

} // namespace
