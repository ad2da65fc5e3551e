/*
 * Checks byte swapping of single values and of arrays at odd addresses, and the parsing of
 * length-prefixed decimal text. Both need no setup and share no state.
 */
#include "platform/toolbox/Numerics.h"
#include "platform/toolbox/Swaps.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Swaps, ValuesAndUnalignedArrays) {
    EXPECT_EQ(TbxSwapWord(0x1234), 0x3412);
    EXPECT_EQ(TbxSwapLong(0x01020304u), 0x04030201u);
    uint8_t bytes[9] = {9, 1, 2, 3, 4, 5, 6, 7, 8};
    TbxSwapWordArray(bytes + 1, 2);
    const uint8_t words[9] = {9, 2, 1, 4, 3, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(bytes, words, 9), 0);
    // Works on the bytes left by the word swap, so 2 1 4 3 becomes 3 4 1 2. The leading 9 guards
    // against writes before the array.
    TbxSwapLongArray(bytes + 1, 2);
    const uint8_t longs[9] = {9, 3, 4, 1, 2, 8, 7, 6, 5};
    EXPECT_EQ(std::memcmp(bytes, longs, 9), 0);
    TbxSwapLongArray(bytes, 0);
    EXPECT_EQ(bytes[0], 9);
}

TEST(Numerics, StringToNum) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"", 0},
                 {"42", 42},
                 {"-17", -17},
                 {"+8", 8},
                 {"12ab", 12},
                 {"2147483647", 2147483647},
                 {"-2147483648", INT32_MIN}};
    for (const Case& c : cases) {
        uint8_t text[256];
        // The parser takes a length byte followed by the characters, with no terminator.
        text[0] = uint8_t(std::strlen(c.text));
        std::memcpy(text + 1, c.text, text[0]);
        int32_t value = -99;
        TbxStringToNum(text, &value);
        EXPECT_EQ(value, c.value) << c.text;
    }
}

} // namespace
