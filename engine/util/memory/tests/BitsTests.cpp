/*
 * Checks bit vectors, reversed bit sets, overlapping copies, two-word counters, conversions
 * between doubles and 10-byte extended reals, and the real functions. Expected bytes are spelled
 * out, so the tests pin the stored layout as well as the round trip. Some tests change state that
 * outlives them, namely the rounding direction and the forced allocation failures, and put it back
 * before they end. Handles are disposed by hand.
 */
#include "engine/util/memory/Bits.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/memory/RealFunctions.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

TEST(Bits, VectorBitsCountFromTheLeastSignificant) {
    uint8_t v[4] = {};
    // Bit 9 is bit 1 of byte 1, hence the value 2.
    SetBit(v, 9);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(TestBit(v, 9), 1);
    EXPECT_EQ(TestBit(v, 8), 0);
    // A nonzero value other than 1 sets just the one bit; 7 must not spill into bits 1 and 2.
    SetBitValue(v, 0, 7);
    EXPECT_EQ(v[0], 1);
    SetBitValue(v, 0, 0);
    ClearBit(v, 9);
    EXPECT_EQ(v[0] | v[1], 0);
    // The bit number wraps at 32, so 63 means bit 31, the only one set.
    EXPECT_EQ(TestBit32(0x80000000u, 63), 1);
}

TEST(Bits, ReversedSetsStartInTheLastByte) {
    uint8_t set[4] = {};
    // The last argument is the set's size in bytes. Member 0 is the low bit of the last byte and
    // member 31 the high bit of the first; 32 and -1 fall outside and must change nothing.
    IncludeInBitSet(set, 0, 4);
    IncludeInBitSet(set, 31, 4);
    IncludeInBitSet(set, 32, 4);
    IncludeInBitSet(set, -1, 4);
    EXPECT_EQ(set[3], 1);
    EXPECT_EQ(set[0], 128);
    EXPECT_EQ(set[1] | set[2], 0);
    EXPECT_TRUE(BitSetContains(set, 31, 4));
    EXPECT_FALSE(BitSetContains(set, 32, 4));
    EXPECT_FALSE(BitSetContains(set, -3, 4));
    ExcludeFromBitSet(set, 31, 4);
    ExcludeFromBitSet(set, 40, 4);
    EXPECT_EQ(set[0], 0);

    uint8_t one[1] = {};
    // The range is clipped to the 8 members: -3 to 5 becomes 0 to 5, which is 0x3F.
    IncludeRangeInBitSet(one, -3, 5, 1);
    EXPECT_EQ(one[0], 0x3F);
    one[0] = 0;
    // Three empty cases: a range that ends before member 0, one whose end precedes its start, and
    // one that starts past member 7.
    IncludeRangeInBitSet(one, 0, -1, 1);
    IncludeRangeInBitSet(one, 6, 5, 1);
    IncludeRangeInBitSet(one, 8, 20, 1);
    EXPECT_EQ(one[0], 0);
    // Clipped to members 6 and 7: 0x40 + 0x80 = 0xC0.
    IncludeRangeInBitSet(one, 6, 100, 1);
    EXPECT_EQ(one[0], 0xC0);
}

TEST(Bits, CopiesHandleOverlapBothWays) {
    // Source and destination lie 3 bytes apart, so they overlap at both lengths. Copying upward
    // byte by byte from the front would overwrite source bytes before they were read; memmove
    // supplies the right answer.
    for (int count : {10, 40}) {
        uint8_t buffer[64], expected[64];
        for (int i = 0; i < 64; ++i) buffer[i] = expected[i] = uint8_t(i);
        std::memmove(expected + 3, expected, size_t(count));
        CopyBytes(buffer, buffer + 3, count);
        EXPECT_EQ(std::memcmp(buffer, expected, 64), 0) << count;
        for (int i = 0; i < 64; ++i) buffer[i] = expected[i] = uint8_t(i);
        std::memmove(expected, expected + 3, size_t(count));
        CopyBytes(buffer + 3, buffer, count);
        EXPECT_EQ(std::memcmp(buffer, expected, 64), 0) << count;
    }
    uint8_t a[5] = {1, 1, 1, 1, 1}, b[5] = {2, 0, 0, 0, 4};
    OrBytes(a, b, 5);
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(a[4], 5);
    FillBytesFF(a, 2);
    ClearBlock(a + 2, 3);
    EXPECT_EQ(a[1], 255);
    EXPECT_EQ(a[2], 0);
}

TEST(Bits, Counters64) {
    // The low word is full, so the increment has to carry into the high word.
    Int64Words c{0, 4294967295u};
    IncrementCounter64(c);
    EXPECT_EQ(c.high, 1);
    EXPECT_EQ(c.low, 0u);
    // Where true is expected, the first value is the greater one. The high word decides even
    // against a full low word.
    EXPECT_FALSE(CompareInt64({0, 4294967295u}, {1, 0}));
    EXPECT_TRUE(CompareInt64({1, 0}, {0, 4294967295u}));
    EXPECT_TRUE(CompareInt64({0, 0}, {-1, 4294967295u})) << "the high word compares signed";
    EXPECT_TRUE(Int64Equal({3, 4}, {3, 4}));
    int32_t cache = 0;
    // A zero cache takes the first value; after that the stored 5 wins over the 6 passed in.
    EXPECT_EQ(CacheValueOnce(5, &cache), 5);
    EXPECT_EQ(CacheValueOnce(6, &cache), 5);
}

// Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, neither of which == does.
uint64_t BitsOf(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

TEST(ExtendedRealsTest, OneHasTheClassicBytes) {
    uint8_t x[10];
    DoubleToMacExtended(1.0, x);
    // The first two bytes hold the sign and the exponent biased by 16383 (0x3FFF); the significand
    // follows with its leading 1 stored, hence 0x80.
    const uint8_t expected[10] = {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(x, expected, 10), 0);
    double back = 0;
    MacExtendedToDouble(x, &back);
    EXPECT_EQ(back, 1.0);
}

TEST(ExtendedRealsTest, EdgeRealsRoundTrip) {
    const double inf = std::numeric_limits<double>::infinity();
    // top0 and top1 are the sign and exponent, sig0 the first significand byte. The smallest
    // denormal, 2^-1074, becomes a normal extended number: 16383 - 1074 = 15309 = 0x3BCD. For -2.5
    // = -1.25 * 2, the exponent 0x4000 with the sign gives 0xC000, and 1.25 gives 0xA0.
    struct Case {
        double value;
        uint8_t top0, top1, sig0;
    } cases[] = {
        {0.0, 0x00, 0x00, 0x00},
        {-0.0, 0x80, 0x00, 0x00},
        {std::numeric_limits<double>::denorm_min(), 0x3B, 0xCD, 0x80},
        {std::numeric_limits<double>::min() / 2, 0x3C, 0x00, 0x80},
        {std::numeric_limits<double>::max(), 0x43, 0xFE, 0xFF},
        {inf, 0x7F, 0xFF, 0x80},
        {-inf, 0xFF, 0xFF, 0x80},
        {-2.5, 0xC0, 0x00, 0xA0},
        {std::numeric_limits<double>::quiet_NaN(), 0x7F, 0xFF, 0xC0},
    };
    for (const Case& c : cases) {
        uint8_t x[10];
        DoubleToMacExtended(c.value, x);
        EXPECT_EQ(x[0], c.top0) << c.value;
        EXPECT_EQ(x[1], c.top1) << c.value;
        EXPECT_EQ(x[2], c.sig0) << c.value;
        // No case has the value 1, so a result that was not written shows up.
        double back = 1;
        MacExtendedToDouble(x, &back);
        EXPECT_EQ(BitsOf(back), BitsOf(c.value)) << c.value;
    }
}

TEST(ExtendedRealsTest, NarrowingRoundsInTheCurrentDirection) {
    // 1 + 2^-60: between 1 and the next double, closer to 1.
    uint8_t x[10] = {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0x08};
    double nearest, up, zero;
    MacExtendedToDouble(x, &nearest);
    std::fesetround(FE_UPWARD);
    MacExtendedToDouble(x, &up);
    std::fesetround(FE_TOWARDZERO);
    MacExtendedToDouble(x, &zero);
    // The direction goes back to nearest before the checks, as it would otherwise carry over into
    // later code on this thread.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(nearest, 1.0);
    EXPECT_EQ(up, std::nextafter(1.0, 2.0));
    EXPECT_EQ(zero, 1.0);
    // Beyond the double range: infinity to nearest; the largest double toward zero.
    uint8_t huge[10] = {0x7F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0};
    MacExtendedToDouble(huge, &nearest);
    EXPECT_TRUE(std::isinf(nearest));
    // Below the double range: 0.
    uint8_t tiny[10] = {0x00, 0x01, 0x80, 0, 0, 0, 0, 0, 0, 0};
    MacExtendedToDouble(tiny, &nearest);
    EXPECT_EQ(nearest, 0.0);
}

TEST(ExtendedRealsTest, RealArraysConvertBothWays) {
    Handle reals = TbxNewHandle(16);
    double values[2] = {1.5, -3.25};
    std::memcpy(TbxDeref(reals), values, 16);
    // The conversion puts a new handle in the variable and leaves the old one to the caller, which
    // is why all three are disposed at the end. Two reals grow from 2 * 8 to 2 * 10 bytes.
    Handle extended = reals;
    ASSERT_EQ(ConvertRealArrayToExtended(&extended), 0);
    ASSERT_NE(extended, reals);
    EXPECT_EQ(TbxGetHandleSize(extended), 20);
    Handle back = extended;
    ASSERT_EQ(ReplaceExtendedArrayByReal(&back), 0);
    EXPECT_EQ(std::memcmp(TbxDeref(back), values, 16), 0);

    // With allocation failing, the variable must still hold the handle it came with.
    TbxFailAllocationsAfter(0);
    Handle unchanged = extended;
    EXPECT_EQ(ReplaceExtendedArrayByReal(&unchanged), memFullErr);
    EXPECT_EQ(unchanged, extended);
    TbxClearAllocationFailures();
    for (Handle h : {reals, extended, back}) TbxDisposeHandle(h);
}

TEST(ExtendedRealsTest, TwoDimensionalArraysRoundTrip) {
    // Two rows of reals: {1, 2} and {3}.
    Handle rows[2] = {TbxNewHandle(16), TbxNewHandle(8)};
    double first[2] = {1, 2}, second[1] = {3};
    std::memcpy(TbxDeref(rows[0]), first, 16);
    std::memcpy(TbxDeref(rows[1]), second, 8);
    // Each row takes 12 bytes: the kind at 0, a 32-bit last index at 2, the handle of the row's
    // reals at 6 and a number at 10 that must survive the copies. The last index is left at zero
    // here.
    Handle block = TbxNewHandleClear(24);
    for (int r = 0; r < 2; ++r) {
        uint8_t* row = TbxDeref(block) + 12 * r;
        row[0] = 14;
        std::memcpy(row + 6, &rows[r], 4);
        row[10] = uint8_t(r + 1);
    }
    Handle stored = block;
    ASSERT_EQ(ConvertArrayKind14(&stored), 0);
    ASSERT_NE(stored, block);
    Handle storedRow;
    std::memcpy(&storedRow, TbxDeref(stored) + 6, 4);
    EXPECT_EQ(TbxGetHandleSize(storedRow), 20);

    Handle destination = TbxNewHandle(0);
    ASSERT_EQ(CopyArrayHandle(stored, destination), 0);
    ASSERT_EQ(TbxGetHandleSize(destination), 24);
    for (int r = 0; r < 2; ++r) {
        uint8_t* row = TbxDeref(destination) + 12 * r;
        Handle h;
        int32_t last;
        std::memcpy(&h, row + 6, 4);
        std::memcpy(&last, row + 2, 4);
        EXPECT_EQ(row[0], 14);
        EXPECT_EQ(row[10], r + 1);
        // The last index was zero in the source block, so it has to be worked out from the row's
        // size: 16 / 8 - 1 = 1.
        EXPECT_EQ(last, r == 0 ? 1 : 0);
        EXPECT_EQ(std::memcmp(TbxDeref(h), r == 0 ? first : second, r == 0 ? 16 : 8), 0);
        // The copy has row handles of its own, separate from those in rows.
        TbxDisposeHandle(h);
    }
    TbxDisposeHandle(destination);
    for (Handle h : rows) TbxDisposeHandle(h);
    TbxDisposeHandle(block);
}

TEST(RealFunctionsTest, RoundingAndText) {
    double x = 2.5, y = -2.5;
    // 2.5 is a tie, which rounding to nearest takes to the even 2; rounding upward gives 3, and
    // takes -2.5 to -2.
    EXPECT_EQ(RoundRealToLong(&x), 2);
    SetRoundingMode(2);
    EXPECT_EQ(RoundRealToLong(&x), 3);
    EXPECT_EQ(RoundRealToLongCopy(&y), -2);
    // The mode outlives the test, so it is set back to nearest.
    SetRoundingMode(0);
    double one = 1;
    EXPECT_NEAR(RealExp(&one), M_E, 1e-15);
    uint8_t text[256];
    double big = 1234.5678;
    RealToDecimalText((0 << 16) | 6, &big, text);
    // Six significant digits round 1234.5678 to 1.23457e+3. The text starts with a length byte, so
    // the characters begin at text + 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "1.23457e+3");
}

} // namespace
