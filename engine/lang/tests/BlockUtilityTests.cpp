/*
 * Checks the zero tests and the forward copies on small local arrays against results written out
 * by hand. The zero tests get counts on and beside multiples of eight, with a non-zero value just
 * inside the count. The copies get overlapping and separate buffers, and counts that ask for
 * nothing.
 */
#include "engine/core/BlockUtilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(BlockUtilities, ZeroTestsCoverEveryValue) {
    struct Case {
        int16_t n;
        int16_t nonZeroAt; // -1: all zero
        bool expected;
    };
    // Multiples of 8 go eight at a time; the last value must count too.
    const Case longs[] = {{16, 15, false}, {16, 0, false}, {16, -1, true},
                          {8, 7, false},   {7, 6, false},  {9, 8, false},
                          {0, -1, true},   {-3, -1, true}, {24, 23, false}};
    for (const Case& c : longs) {
        std::vector<uint32_t> values(32, 0);
        // 0x100 leaves the low byte of the value zero, so a test that looked at that byte alone
        // would miss it.
        if (c.nonZeroAt >= 0) values[size_t(c.nonZeroAt)] = 0x100;
        values[31] = 1; // beyond every count: never read
        EXPECT_EQ(AreLongsZero(values.data(), c.n), c.expected) << c.n << " " << c.nonZeroAt;
    }
    uint8_t bytes[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    EXPECT_TRUE(AreBytesZero(bytes, 9));
    EXPECT_FALSE(AreBytesZero(bytes, 10));
    EXPECT_TRUE(AreBytesZero(bytes, 0));
    EXPECT_TRUE(AreBytesZero(bytes + 9, -1));
    // Any alignment.
    uint8_t odd[37] = {};
    odd[36] = 1;
    // Eight longs from odd + 1 cover bytes 1 to 32; the ninth covers 33 to 36 and so takes in the
    // 1.
    EXPECT_TRUE(AreLongsZero(odd + 1, 8));
    EXPECT_FALSE(AreLongsZero(odd + 1, 9));
}

TEST(BlockUtilities, ForwardCopiesRepeatTheFirstElementWhenShiftedUp) {
    uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    // Source comes first, then target. Each byte is read after the one before it was written, so
    // the 1 travels up.
    CopyBytesForward(bytes, bytes + 1, 5);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1}));

    uint16_t words[5] = {10, 20, 30, 40, 50};
    CopyWords(words, words + 1, 4);
    EXPECT_EQ(std::vector<uint16_t>(words, words + 5), (std::vector<uint16_t>{10, 10, 10, 10, 10}));

    // Downward and disjoint copies are plain copies; counts of 0 or less copy nothing.
    uint8_t down[5] = {1, 2, 3, 4, 5};
    CopyBytesForward(down + 1, down, 4);
    EXPECT_EQ(std::vector<uint8_t>(down, down + 5), (std::vector<uint8_t>{2, 3, 4, 5, 5}));
    uint16_t target[3] = {7, 7, 7};
    const uint16_t source[3] = {1, 2, 3};
    CopyWords(source, target, 2);
    CopyWords(source, target + 2, 0);
    CopyBytesForward(source, target + 2, -4);
    EXPECT_EQ(std::vector<uint16_t>(target, target + 3), (std::vector<uint16_t>{1, 2, 7}));
}
