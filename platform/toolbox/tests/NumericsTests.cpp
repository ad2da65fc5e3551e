/*
 * Checks number formatting, parsing and rounding in the toolbox. Text from TbxNum2Str is compared
 * with fixed strings and then, over many values, digit counts and rounding directions, with what
 * the C library prints. Parsing is checked both for the flag that a text could still become a
 * number and for the value of its longest numeric prefix. The rounding direction set by
 * TbxSetRound stays in force after a test, so the tests that change it finish by setting it back
 * to nearest.
 */
#include "platform/toolbox/Numerics.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Formats x and turns the Pascal result into a string. Under style 0 digits counts significant
// digits, so 5 gives 1.2346e+3; under style 1 it counts places after the point, so 2 gives 2.67.
std::string Text(int16_t style, int16_t digits, double x) {
    DecForm form{style, digits};
    uint8_t out[256];
    TbxNum2Str(&form, x, out);
    return std::string(reinterpret_cast<char*>(out + 1), out[0]);
}

TEST(Numerics, DecimalTextIsCorrectlyRounded) {
    EXPECT_EQ(Text(0, 5, 1234.5678), "1.2346e+3");
    EXPECT_EQ(Text(0, 3, -0.000123456), "-1.23e-4");
    EXPECT_EQ(Text(0, 1, 0.0), "0e+0");
    EXPECT_EQ(Text(0, 17, 0.1), "1.0000000000000001e-1");
    EXPECT_EQ(Text(0, 4, 1e300), "1.000e+300");
    EXPECT_EQ(Text(1, 2, 2.675), "2.67") << "the double just below 2.675";
    EXPECT_EQ(Text(0, 5, INFINITY), "INF");
    EXPECT_EQ(Text(0, 5, NAN), "NAN");
}

// What the C library prints for the scientific form, as TbxNum2Str has
// always written it: the text a short exact value must also get.
std::string LibraryScientific(int digits, double x) {
    char buffer[400];
    // One digit stands before the point, so the precision asked of the library is one less than
    // the digits wanted.
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, x);
    std::string text = buffer;
    // The index skips the e and the sign. The library writes at least two exponent digits, so
    // leading zeros are dropped until one digit is left: e+03 becomes e+3 and e+00 becomes e+0.
    size_t first = text.find('e') + 2;
    while (first + 1 < text.size() && text[first] == '0') text.erase(first, 1);
    return text;
}

TEST(Numerics, ShortExactValuesGiveTheLibrarysScientificText) {
    std::vector<double> values = {0.0, -0.0, 1, -1, 2.5, 0.5, 0.0625, 0.125, 10, 100, 1e6, 25000.75, 123456789,
                                  1234567890123.0625, 3.5e13, -7.25, 99999.9375, 1e13, 0.1, 1.0 / 3, 1e-5,
                                  std::ldexp(1.0, 45), std::ldexp(1.0, 45) - 0.0625, std::ldexp(1.0, 48),
                                  std::ldexp(1.0, -5), 5e-324, 1e300, -1e16, 4503599627370495.5};
    for (int i = 1; i <= 20000; i += 7) values.push_back(i * 2.5), values.push_back(-i / 16.0);
    // The counts 0 and 41 lie just outside the accepted range and must behave like 1 and 40.
    const int digitCounts[] = {0, 1, 2, 3, 6, 15, 17, 19, 40, 41};
    const int16_t modes[] = {kRoundToNearest, kRoundUpward, kRoundDownward, kRoundTowardZero};
    for (int16_t mode : modes) {
        // Both texts are made after the direction is set, so neither is left over from another
        // mode.
        TbxSetRound(mode);
        for (double x : values)
            for (int digits : digitCounts) {
                int clamped = digits < 1 ? 1 : digits > 40 ? 40 : digits;
                ASSERT_EQ(Text(0, int16_t(digits), x), LibraryScientific(clamped, x))
                    << x << " with " << digits << " digits, rounding " << mode;
            }
    }
    TbxSetRound(kRoundToNearest);
}

// Any other finite value: random bit patterns (subnormals and the largest
// included), cents as records hold them, and short binary fractions whose
// exact expansion ends on a 5 just past the digits asked (a tie, to even).
TEST(Numerics, AnyFiniteValueGivesTheLibrarysScientificText) {
    std::mt19937_64 random(77);
    std::vector<double> values = {DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 0.3, 2.675, 1e23, 9.5e-7,
                                  std::ldexp(1.0, -5), std::ldexp(3.0, -7), std::ldexp(5.0, -11), 1e22, 5e-1};
    for (int i = 0; i < 3000; ++i) {
        // Any 64 bits form some double. Infinities and NaNs are filtered out below, as their text
        // is not in scientific form.
        uint64_t bits = random();
        double x;
        std::memcpy(&x, &bits, 8);
        if (std::isfinite(x)) values.push_back(x);
        values.push_back(double(random() % 100000000) / 100.0);
        // Setting the lowest bit makes the numerator odd, so the fraction cannot be reduced and
        // its decimal expansion ends in 5. For a tie take 1/32 = 0.03125: at three digits it lies
        // halfway between 3.12e-2 and 3.13e-2, and rounding to nearest picks the even 3.12e-2.
        values.push_back(-std::ldexp(double(random() % 4096 | 1), -int(5 + random() % 60)));
    }
    const int digitCounts[] = {1, 2, 3, 4, 6, 9, 15, 17, 19, 25, 40};
    const int16_t modes[] = {kRoundToNearest, kRoundUpward, kRoundDownward, kRoundTowardZero};
    for (int16_t mode : modes) {
        TbxSetRound(mode);
        for (double x : values)
            for (int digits : digitCounts)
                ASSERT_EQ(Text(0, int16_t(digits), x), LibraryScientific(digits, x))
                    << std::hexfloat << x << " with " << digits << " digits, rounding " << mode;
    }
    TbxSetRound(kRoundToNearest);
}

TEST(Numerics, RoundingDirections) {
    TbxSetRound(kRoundUpward);
    EXPECT_EQ(TbxRoundToIntegral(1.2), 2.0);
    TbxSetRound(kRoundDownward);
    EXPECT_EQ(TbxRoundToIntegral(-1.2), -2.0);
    TbxSetRound(kRoundTowardZero);
    EXPECT_EQ(TbxRoundToIntegral(-1.7), -1.0);
    TbxSetRound(kRoundToNearest);
    // 2.5 is a tie and goes to the even neighbour, 2, not up to 3.
    EXPECT_EQ(TbxRoundToIntegral(2.5), 2.0);
    EXPECT_EQ(TbxPower(2, 10), 1024.0);
}

} // namespace

namespace {

// Writes text as a Pascal string and returns the buffer, so the call can stand as an argument. The
// text may have at most 255 bytes, and the buffer needs one more than the text.
uint8_t* P(uint8_t* buffer, const char* text) {
    buffer[0] = uint8_t(std::string(text).size());
    std::memcpy(buffer + 1, text, buffer[0]);
    return buffer;
}

TEST(Numerics, DecimalPrefixFlagAndLongestPrefixValue) {
    // Valid means the text is a number or the start of one, so "-" and "1e" pass although
    // unfinished. The value comes from the longest prefix that is a number, even when the flag is
    // 0: "1-2" gives 1.
    struct Case {
        const char* text;
        int16_t valid;
        double value;
    } cases[] = {{"", 1, 0},       {"-", 1, 0},          {"12.5", 1, 12.5},   {"1e", 1, 1},
                 {"1e-3", 1, 1e-3}, {"$1", 0, 0},        {"1-2", 0, 1},       {"-.5x", 0, -0.5},
                 {"abc", 0, 0},     {"1234.50", 1, 1234.5}, {"0x1F", 0, 0}, {"inf", 0, 0}};
    for (const Case& c : cases) {
        uint8_t text[256];
        P(text, c.text);
        // The index counts from 1, as byte 0 holds the length.
        int16_t index = 1, valid = -1;
        Decimal d;
        TbxStr2Dec(text, &index, &d, &valid);
        EXPECT_EQ(valid, c.valid) << c.text;
        EXPECT_EQ(TbxStr2Num(text), c.value) << c.text;
    }
    uint8_t text[256];
    int16_t index = 1, valid = 0;
    Decimal d;
    TbxStr2Dec(P(text, "-0.0125e2"), &index, &d, &valid);
    // Sign, digits and exponent come apart: 0.0125e2 is 1.25, or 125 * 10^-2, with the leading
    // zeros dropped. The text has nine characters, so the index ends at 10, just past the last.
    EXPECT_EQ(d.sign, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.digits + 1), d.digits[0]), "125");
    EXPECT_EQ(d.exponent, -2);
    EXPECT_EQ(index, 10);
}

TEST(Numerics, LongToDecimalText) {
    uint8_t out[256];
    // The smallest 32-bit value has no positive counterpart, so a conversion that simply negates
    // it would overflow. It is written as a difference because 2147483648 does not fit an int.
    TbxNumToString(-2147483647 - 1, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), out[0]), "-2147483648");
}

} // namespace
