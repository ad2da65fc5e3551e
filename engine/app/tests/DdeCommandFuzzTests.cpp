// Drives the instance socket's command fuzz target with the commands a
// second instance sends, their truncations and mutations, and the edges of
// the form: the shortest path, the longest command, a zero byte inside.
#include "engine/services/FrameWindow.h"
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <string>

int DdeCommandFuzzInput(const uint8_t* data, size_t size);

namespace {

FuzzBytes Bytes(const std::string& text) { return FuzzBytes(text.begin(), text.end()); }

TEST(DdeCommandFuzz, OnlyOpenCommandsWithAPathAreKeptWhole) {
    struct Case {
        std::string text;
        int accepted;
    } cases[] = {
        {"[open(/data/Base.QZB)]", 1},
        {"[open(x)]", 1},
        {"[open(" + std::string(247, 'p') + ")]", 1},
        {"[open(" + std::string(248, 'p') + ")]", 0},
        {"[open()]", 0},
        {"[open(/a)]" + std::string(1, '\0') + "tail", 1},
        {"[open(/a" + std::string(1, '\0') + ")]", 0},
        {"[OPEN(/a)]", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        FuzzBytes bytes = Bytes(c.text);
        EXPECT_EQ(DdeCommandFuzzInput(bytes.data(), bytes.size()), c.accepted) << c.text.size();
    }
    std::vector<FuzzSeed> seeds = {{Bytes("[open(/data/Base.QZB)]"), {}},
                                   {Bytes("[open(" + std::string(240, 'a') + ")]"), {}},
                                   {Bytes("[open(x)]"), {}}};
    FuzzCounts counts = RunFuzzCampaign(DdeCommandFuzzInput, seeds, 400, 200, 31);
    EXPECT_GT(counts.accepted, 50);
    EXPECT_GT(counts.refused, 200);
    PendingOpenRequest()[0] = 0;
}

} // namespace
