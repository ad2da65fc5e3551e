// Drives the byte-swap descriptions' fuzz target with every truncation and
// deterministic mutations of description texts (the engine's own and one
// using every element kind), and with random bytes.
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

int FuzzByteSwapDescriptions(const uint8_t* data, size_t size);

namespace {

// Every element kind, arrays of both forms, a union with cases, and counts
// that reach past short data.
const char* kEveryKind = "Pair 11\r"
                         "short\r"
                         "byte [2]\r"
                         "end\r"
                         "Listed 12\r"
                         "short n\r"
                         "align4\r"
                         "array n Pair\r"
                         "long [3]\r"
                         "end\r"
                         "Tagged 13\n"
                         "short tag\n"
                         "union tag\n"
                         "case 1\n"
                         "long\n"
                         "repeat 40 Pair\n"
                         "endcase\n"
                         "case 2\n"
                         "pstring\n"
                         "align2\n"
                         "short m\n"
                         "array m Listed\n"
                         "endcase\n"
                         "endunion\n"
                         "extended [2]\n"
                         "skip 3\n"
                         "end\n";

FuzzSeed SeedOf(const std::string& text) {
    FuzzSeed seed;
    seed.bytes.assign(text.begin(), text.end());
    // The numbers of the text: the fields worth setting to edge values.
    for (size_t i = 0; i < text.size(); ++i)
        if (std::isdigit(uint8_t(text[i])) && (i == 0 || !std::isdigit(uint8_t(text[i - 1]))))
            seed.sizeFields.push_back(i);
    return seed;
}

TEST(ByteSwapDescriptionFuzz, DamagedTextsAreRefusedCleanlyOrWalkSafely) {
    ResetUtilState();
    TbxResetResources();
    ASSERT_GE(TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE), 1);
    Handle stored = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
    ASSERT_NE(stored, 0u);
    std::string engineText(reinterpret_cast<char*>(TbxDeref(stored)),
                           size_t(TbxGetHandleSize(stored)));
    std::vector<FuzzSeed> seeds = {SeedOf(engineText), SeedOf(kEveryKind)};
    for (const FuzzSeed& seed : seeds)
        ASSERT_EQ(FuzzByteSwapDescriptions(seed.bytes.data(), seed.bytes.size()), 1);

    int32_t handles = TbxLiveHandleCount();
    FuzzCounts counts = RunFuzzCampaign(FuzzByteSwapDescriptions, seeds, 1500, 1000, 20261213);
    // Both outcomes must be common, or the mutations miss the parser's checks.
    EXPECT_GT(counts.accepted, 500);
    EXPECT_GT(counts.refused, 1000);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
    TbxResetResources();
    ResetUtilState();
}

} // namespace
