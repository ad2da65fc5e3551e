// Drives the serialised value reader's fuzz target with every truncation and
// deterministic mutations of every value type as the writer encodes it, in
// both byte orders, and with random bytes.
#include "engine/core/Values.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/core/memory/SerialisedValues.h"
#include "engine/util/memory/tests/SerialisedValueFuzz.h"
#include "engine/util/memory/tests/TypedValueFixtures.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

FuzzBytes Written(TypedValue& v, uint8_t swap) {
    GrowableBuffer b;
    InitBuffer(&b, swap, 1);
    EXPECT_EQ(WriteValueToBuffer(&b, &v), 0);
    FuzzBytes out{swap};
    out.insert(out.end(), TbxDeref(b.handle), TbxDeref(b.handle) + b.length);
    FreeBuffer(&b);
    return out;
}

// Each value alone and all of them in a row, in both orders. The size and
// count fields sit after the swap byte and the type byte: the size, length
// or last index at 2, an array's current element at 6, its first element's
// size at 10.
std::vector<FuzzSeed> Seeds() {
    std::vector<TypedValue> values = ValuesOfEveryType();
    std::vector<FuzzSeed> seeds;
    for (uint8_t swap : {0, 1}) {
        FuzzSeed all{{swap}, {}};
        for (TypedValue& value : values) {
            FuzzBytes bytes = Written(value, swap);
            for (size_t at : {size_t(2), size_t(6), size_t(10)})
                all.sizeFields.push_back(all.bytes.size() - 1 + at);
            all.bytes.insert(all.bytes.end(), bytes.begin() + 1, bytes.end());
            seeds.push_back({bytes, {2, 6, 10}});
        }
        seeds.push_back(all);
    }
    for (TypedValue& value : values)
        DisposeValue(&value);
    return seeds;
}

TEST(SerialisedValueFuzz, DamagedEncodingsAreRefusedCleanlyOrHoldTogether) {
    ResetUtilState();
    int32_t handles = TbxLiveHandleCount();
    std::vector<FuzzSeed> seeds = Seeds();
    for (const FuzzSeed& seed : seeds)
        EXPECT_GT(FuzzSerialisedValues(seed.bytes.data(), seed.bytes.size()), 0);
    FuzzCounts counts = RunFuzzCampaign(FuzzSerialisedValues, seeds, 120, 2000, 20261212);
    // Both outcomes must be common, or the mutations miss the readers' checks.
    EXPECT_GT(counts.accepted, 2000);
    EXPECT_GT(counts.refused, 2000);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
    ResetUtilState();
}

} // namespace
