// Drives the clipboard and menu item text fuzz targets with seeds, their
// truncations and deterministic mutations, and random bytes.
#include "engine/commands/tests/InterfaceFuzz.h"

#include "engine/util/tests/FuzzInputs.h"
#include "platform/screen/TickClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

FuzzSeed Seed(std::vector<uint8_t> head, const std::string& rest) {
    FuzzSeed seed;
    seed.bytes = std::move(head);
    seed.bytes.insert(seed.bytes.end(), rest.begin(), rest.end());
    return seed;
}

// Every command over clipboards of each type, held alone or beside another,
// asked with the same, another or a three-character type; pictures around
// 7 bytes and texts around 32,000 and 32,767 bytes.
TEST(InterfaceFuzz, ClipboardCommands) {
    StartInterfaceFuzz();
    std::vector<FuzzSeed> seeds;
    const std::vector<std::string> payloads = {"", "x", "123456", "PICT123456", "ABCDEFGH", std::string(300, 'z')};
    for (uint8_t command = 0; command < 8; ++command)
        for (uint8_t choice : {0, 1, 2, 4, 8, 16, 17, 18, 24})
            for (size_t p = 0; p < payloads.size(); ++p)
                seeds.push_back(Seed({command, choice, 0}, payloads[p]));
    for (uint8_t grow : {1, 3, 0x81, 0xFF, 0x7F, 0x83})
        for (uint8_t command : {6, 7, 0, 1})
            seeds.push_back(Seed({command, 0, grow}, "text"));
    int answered = 0;
    for (const FuzzSeed& seed : seeds) answered += FuzzClipboardCommands(seed.bytes.data(), seed.bytes.size());
    EXPECT_GT(answered, 100);
    FuzzCounts counts = RunFuzzCampaign(FuzzClipboardCommands, seeds, 2, 300, 20261214);
    EXPECT_GT(counts.accepted, 200);
    EXPECT_GT(counts.refused, 200);
    EndInterfaceFuzz();
}

// Texts full of semicolons and the menu metacharacters, empty items, items
// of 254 to 256 characters, for each command and item number.
TEST(InterfaceFuzz, MenuItemTexts) {
    ClockUseManual(600);
    ASSERT_TRUE(StartMenuFuzz());
    const std::vector<std::string> texts = {
        "A;B;;C", "A;B;", ";", "", "(-;!x^1/K<B", ";;;", "Item\r(Open", std::string("x\0y;z", 5),
    };
    const std::vector<std::string> longTexts = {std::string(254, 'a') + ";b", std::string(255, 'c') + ";d",
                                                std::string(256, 'e'), std::string(40, ';')};
    std::vector<FuzzSeed> seeds;
    for (uint8_t command = 0; command < 3; ++command) {
        for (uint8_t item = 0; item < 6; ++item)
            for (const std::string& text : texts) seeds.push_back(Seed({command, item}, text));
        for (const std::string& text : longTexts) seeds.push_back(Seed({command, 2}, text));
    }
    FuzzCounts counts = RunFuzzCampaign(FuzzMenuItemTexts, seeds, 2, 200, 20261215);
    EXPECT_GT(counts.accepted, 200);
    EXPECT_GT(counts.refused, 20);
    EndMenuFuzz();
    ClockUseReal();
}

} // namespace
