// The two random sources: the toolbox generator, reproducible from its seed,
// and the secure source, which never repeats itself in practice.
#include "platform/toolbox/Random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(Random, TheGeneratorRepeatsFromItsSeed) {
    TbxSetRandomSeed(1);
    const int16_t first = TbxRandom(), second = TbxRandom();
    TbxSetRandomSeed(1);
    EXPECT_EQ(TbxRandom(), first);
    EXPECT_EQ(TbxRandom(), second);
    EXPECT_EQ(first, 16807);
}

TEST(Random, TheSecureSourceFillsEveryByteAndDiffersEachTime) {
    // 64 draws of 8 bytes: a repeat, or a byte position that stays zero in
    // all of them, would mean the buffer is not really filled.
    std::set<uint64_t> seen;
    uint8_t orBytes[8] = {};
    for (int i = 0; i < 64; ++i) {
        uint8_t bytes[8] = {};
        ASSERT_TRUE(TbxSecureRandomBytes(bytes, sizeof bytes));
        for (int k = 0; k < 8; ++k) orBytes[k] |= bytes[k];
        uint64_t value;
        std::memcpy(&value, bytes, 8);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 64u);
    for (uint8_t b : orBytes) EXPECT_NE(b, 0);
    // A large request is filled whole (getrandom may answer in pieces).
    std::vector<uint8_t> big(1 << 20, 0);
    ASSERT_TRUE(TbxSecureRandomBytes(big.data(), big.size()));
    size_t zeros = 0;
    for (uint8_t b : big) zeros += b == 0;
    EXPECT_LT(zeros, big.size() / 128) << "about 1 in 256 bytes is 0";
}

TEST(Random, ASetSourceReplacesTheKernelsUntilCleared) {
    TbxSetSecureRandomSource([](void* buffer, size_t length) {
        std::memset(buffer, 7, length);
        return true;
    });
    uint8_t byte = 0;
    EXPECT_TRUE(TbxSecureRandomBytes(&byte, 1));
    EXPECT_EQ(byte, 7);
    TbxSetSecureRandomSource([](void*, size_t) { return false; });
    EXPECT_FALSE(TbxSecureRandomBytes(&byte, 1));
    TbxSetSecureRandomSource(nullptr);
    EXPECT_TRUE(TbxSecureRandomBytes(&byte, 1));
}

}  // namespace
