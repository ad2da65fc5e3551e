// Drives the decoded lines' fuzz target with its corpus, deterministic
// mutations of it and random bytes: every line must leave what its tokens
// leave.
#include "engine/lang/interp/tests/DecodedLineFuzz.h"

#include "engine/lang/interp/Evaluation.h"
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

namespace {

class DecodedLineFuzz : public ::testing::Test {
protected:
    void SetUp() override { StartDecodedLineFuzz(); }
    void TearDown() override { EndDecodedLineFuzz(); }
};

TEST_F(DecodedLineFuzz, TheCorpusRunsAlikeDecodedAndFromItsTokens) {
    int decodedLines = 0, routineLines = 0, decodedRoutineLines = 0, functionLines = 0, decodedFunctionLines = 0;
    const auto corpus = DecodedLineCorpus();
    const int64_t conditions = interp::DecodedConditionsRun();
    for (const std::vector<uint8_t>& input : corpus) {
        bool decoded = false;
        const std::string text = DecodedLineText(input.data(), input.size());
        EXPECT_EQ(DecodedLineDifference(input.data(), input.size(), &decoded), "") << text;
        decodedLines += decoded ? 1 : 0;
        if (text.find("r:") != std::string::npos) {
            ++routineLines;
            decodedRoutineLines += decoded ? 1 : 0;
        }
        if (text.find('@') != std::string::npos) {
            ++functionLines;
            decodedFunctionLines += decoded ? 1 : 0;
        }
    }
    // Every routine the corpus calls as an operand is fit for the decoded
    // form; so are the functions of all but two lines (an element read
    // after a function, an element target indexed by a parameter).
    EXPECT_GT(routineLines, 0);
    EXPECT_EQ(decodedRoutineLines, routineLines);
    EXPECT_EQ(decodedFunctionLines, functionLines - 2);
    // Lines the decoded form does not take run from their tokens twice: the
    // corpus must reach the decoded form itself.
    EXPECT_GE(decodedLines, int(corpus.size()) / 2);
    // So must it reach the conditions' decoded form.
    EXPECT_GT(interp::DecodedConditionsRun() - conditions, int64_t(corpus.size()));
}

TEST_F(DecodedLineFuzz, MutatedLinesRunAlikeDecodedAndFromTheirTokens) {
    std::vector<FuzzSeed> seeds;
    for (const std::vector<uint8_t>& input : DecodedLineCorpus()) seeds.push_back({input, {}});
    FuzzCounts counts = RunFuzzCampaign(FuzzDecodedLine, seeds, 40, 200, 20261215);
    EXPECT_GT(counts.accepted, 0) << "lines that ran clean";
    EXPECT_GT(counts.refused, 0) << "lines that raised an error";
}

} // namespace
