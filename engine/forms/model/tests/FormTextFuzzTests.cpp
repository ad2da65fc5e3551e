/*
 * Runs the text fuzz target under gtest, first over hand-written seeds as they are, then over a
 * campaign that starts from them. The fixture has to be ready before either: references read
 * variables, which live in a process, and the 250 characters of vLong make a reference of 7
 * characters grow. The target's return value feeds the accepted and refused counts, whose lower
 * bounds show that both outcomes were reached.
 */
#include "engine/forms/model/Forms.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/tests/ValueBuilders.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <string>

int FormTextFuzzInput(const uint8_t* data, size_t size);

namespace {

FuzzSeed Seed(uint8_t choice, const std::string& text, std::vector<size_t> sizeFields = {}) {
    FuzzSeed seed;
    seed.bytes.push_back(choice);
    seed.bytes.insert(seed.bytes.end(), text.begin(), text.end());
    seed.sizeFields = std::move(sizeFields);
    return seed;
}

// The texts run over the engine's collation and a process with a long text
// variable, so that references expand to more than they take.
class FormTextFuzz : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(1);
        TypedValue value = testvalues::Text(std::string(250, 'x'));
        StoreVariable(reinterpret_cast<const uint8_t*>("\005vLong"), &value);
    }
    void TearDown() override {
        ClearTestProcesses();
        EngineText::TearDown();
    }
};

TEST_F(FormTextFuzz, TextsStayWithinTheirLimitsAndExpandAlike) {
    std::string many;
    for (int i = 0; i < 200; ++i) many += "<vLong> ";
    // The low two bits of the first byte choose the reader. For reader 2 the higher bits set the
    // maximum: 2 | (10 << 2) gives 10 * 9 - 20 = 70, while 2 | 0x80 gives 268, beyond 255, and
    // also turns resolving on.
    std::vector<FuzzSeed> seeds = {
        Seed(0, ":12,3"),
        Seed(0, ":128,1"),
        Seed(1, "Total: <<vLong>> and <vLong;###> <unclosed"),
        Seed(1, many),
        Seed(2 | (10 << 2), "<vLong><vLong>"),
        Seed(2 | 0x80, ":12,3<vLong>"),
        Seed(3, "0;100;10;0;18;###"),
        Seed(3, ";;;;;"),
    };
    for (const FuzzSeed& seed : seeds) FormTextFuzzInput(seed.bytes.data(), seed.bytes.size());
    FuzzCounts counts = RunFuzzCampaign(FormTextFuzzInput, seeds, 150, 100, 2061);
    EXPECT_GT(counts.accepted, 200);
    EXPECT_GT(counts.refused, 50);
}

} // namespace
