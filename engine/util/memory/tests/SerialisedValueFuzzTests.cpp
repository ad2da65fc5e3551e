// Drives the serialised value reader's fuzz target with every truncation and
// deterministic mutations of every value type as the writer encodes it, in
// both byte orders, and with random bytes.
#include "engine/lang/Placeholders.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/memory/SerialisedValues.h"
#include "engine/util/memory/tests/SerialisedValueFuzz.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

Handle ToHandle(const FuzzBytes& b) {
    Handle h = TbxNewHandle(int32_t(b.size()));
    if (!b.empty()) std::memcpy(TbxDeref(h), b.data(), b.size());
    return h;
}
template <typename T> void Put(TypedValue& v, int offset, T x) {
    std::memcpy(reinterpret_cast<uint8_t*>(&v) + offset, &x, sizeof x);
}
TypedValue Value(uint8_t type) {
    TypedValue v{};
    v.type = type;
    return v;
}
TypedValue Array(uint8_t type, int32_t last, int16_t current, Handle block) {
    TypedValue v = Value(type);
    Put<int32_t>(v, 2, last);
    Put<Handle>(v, kValueBlockHandle, block);
    Put<int16_t>(v, kValueArrayCurrent, current);
    return v;
}
// An element block of handles (pictures) or of length-and-handle entries (texts).
Handle ElementBlock(const std::vector<FuzzBytes>& items, bool texts) {
    FuzzBytes block;
    for (const FuzzBytes& item : items) {
        Handle h = item.empty() ? 0 : ToHandle(item);
        uint8_t entry[6];
        int16_t length = int16_t(item.size());
        std::memcpy(entry, &length, 2);
        std::memcpy(entry + 2, &h, 4);
        block.insert(block.end(), texts ? entry : entry + 2, entry + 6);
    }
    return ToHandle(block);
}

// One value of every type the format knows, empty arrays and empty elements
// among them, and a few of the types that are their type byte alone.
std::vector<TypedValue> EveryType() {
    std::vector<TypedValue> values;
    for (uint8_t type : {0, 3, 5, 31, 200})
        values.push_back(Value(type));
    TypedValue v = Value(1);
    Put<double>(v, 2, -2.5e-310);
    values.push_back(v);
    v = Value(2);
    Put<int16_t>(v, 2, 5);
    Put<Handle>(v, kValueTextHandle, ToHandle({'h', 'e', 'l', 'l', 'o'}));
    values.push_back(v);
    values.push_back(Value(2));
    v = Value(4);
    Put<int16_t>(v, 2, 31), Put<int16_t>(v, 4, 12), Put<int16_t>(v, 6, 1999);
    values.push_back(v);
    v = Value(6);
    v.payload[0] = 1;
    values.push_back(v);
    for (uint8_t type : {9, 11}) {
        v = Value(type);
        Put<int32_t>(v, 2, -3600);
        values.push_back(v);
    }
    for (int32_t size : {8, 12}) {
        v = Value(10);
        Put<int32_t>(v, 2, size);
        Put<Handle>(v, kValueBlockHandle, ToHandle(FuzzBytes(size_t(size), 0x31)));
        values.push_back(v);
    }
    v = Value(30);
    Put<int32_t>(v, 2, 3);
    Put<Handle>(v, kValueBlockHandle, ToHandle({7, 8, 9}));
    values.push_back(v);
    v = Value(24);
    Put<int16_t>(v, 2, 20);
    std::memcpy(v.payload + 2, "\x03" "abc", 4);
    values.push_back(v);
    v = Value(25);
    Put<int32_t>(v, 2, -1), Put<int32_t>(v, 6, 7);
    values.push_back(v);
    double reals[] = {0.5, -1e300};
    Handle realBlock = TbxNewHandle(16);
    std::memcpy(TbxDeref(realBlock), reals, 16);
    values.push_back(Array(14, 1, 1, realBlock));
    values.push_back(Array(15, 2, -2, ToHandle({1, 2, 3, 4, 5, 6})));
    values.push_back(Array(15, -1, 0, TbxNewHandle(0)));
    values.push_back(Array(16, 1, 0, ToHandle({1, 2, 3, 4, 5, 6, 7, 8})));
    values.push_back(Array(17, 0, 0, ToHandle({1, 0, 2, 0, 0xCF, 7})));
    values.push_back(Array(18, 2, 1, ElementBlock({{}, {'a', 'b'}, {'c'}}, true)));
    values.push_back(
        Array(19, 2, 2, ElementBlock({{1, 2, 3}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, false)));
    values.push_back(Array(21, 1, 1, ToHandle({4, 0, 2, 'h', 'i', 0, 0, 0, 0, 0})));
    values.push_back(Array(22, 9, 3, ToHandle({0xA5, 0x03})));
    values.push_back(Array(22, 0, 0, ToHandle({1})));
    values.push_back(Array(26, 0, 0, ToHandle({1, 2, 3, 4, 5, 6, 7, 8})));
    return values;
}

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
    std::vector<TypedValue> values = EveryType();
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
    ASSERT_EQ(seeds.size(), 58u);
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
