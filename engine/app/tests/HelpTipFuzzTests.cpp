// Drives the help tips' fuzz target with tip lists of references and
// names, their truncations and mutations, and the edges: numbers past
// 32767, a reference without its index, buffers of one byte.
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

int HelpTipFuzzInput(const uint8_t* data, size_t size);
void CloseHelpTipFuzzFile();

namespace {

// The asked id, list, index and length, then the entries.
FuzzBytes Input(int16_t id, int16_t list, int16_t index, uint8_t length, std::initializer_list<std::string> texts) {
    FuzzBytes out{uint8_t(id >> 8), uint8_t(id), uint8_t(list >> 8), uint8_t(list), uint8_t(index >> 8), uint8_t(index),
                  length, 0};
    int16_t tip = 1;
    for (const std::string& text : texts) {
        uint8_t entry[18] = {};
        entry[0] = uint8_t(std::min<size_t>(text.size(), 15));
        std::memcpy(entry + 1, text.data(), entry[0]);
        entry[16] = uint8_t(tip >> 8), entry[17] = uint8_t(tip);
        ++tip;
        out.insert(out.end(), entry, entry + 18);
    }
    return out;
}

TEST(HelpTipFuzz, TipListsAndRequestsStayInsideTheirBytes) {
    const int16_t engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engineFile, 0);
    const FuzzBytes sound = Input(0, 120, 4, 255, {":120,4", "Name", ":99999,1", ":120,", ":1,32767"});
    EXPECT_EQ(HelpTipFuzzInput(sound.data(), sound.size()), 1);
    const FuzzBytes tiny = Input(0, 120, 4, 0, {});
    EXPECT_EQ(HelpTipFuzzInput(tiny.data(), tiny.size()), 0) << "a one-byte buffer holds no text";
    const FuzzBytes missing = Input(5, 30000, 400, 40, {"Name"});
    EXPECT_EQ(HelpTipFuzzInput(missing.data(), missing.size()), 0);
    std::vector<FuzzSeed> seeds = {{sound, {}}, {missing, {}}};
    FuzzCounts counts = RunFuzzCampaign(HelpTipFuzzInput, seeds, 150, 100, 5099);
    EXPECT_GT(counts.accepted, 20);
    EXPECT_GT(counts.refused, 20);
    CloseHelpTipFuzzFile();
    TbxCloseResFile(engineFile);
}

} // namespace
