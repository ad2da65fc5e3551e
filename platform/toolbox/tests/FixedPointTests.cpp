/*
 * Pins the fixed point arithmetic to exact results, given as tables of raw integers. A Fixed has
 * 16 fraction bits, so 65536 is 1.0; a Fract has 30, so 0x40000000 is 1.0. The tables expect
 * rounding to the nearest value with ties away from zero, and saturation at the 32-bit limits
 * instead of wrapping.
 */
#include "platform/toolbox/FixedPoint.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kMax = 0x7FFFFFFF;
constexpr int32_t kMin = int32_t(0x80000000);

// One table row; the one-operand conversions below leave b at 0 and do not read it.
struct Binary {
    int32_t a, b, expected;
};

TEST(FixedPoint, FixMulGolden) {
    // 1 x 0x8000 is half of the smallest step and rounds to 1, and -1 x 0x8000 to -1. 100.0 x
    // 400.0 is 40000.0, beyond the largest Fixed of just under 32768, so it saturates.
    const Binary cases[] = {
        {0, 12345678, 0},           {65536, 65536, 65536},    {-65536, 65536, -65536},
        {0x8000, 0x8000, 0x4000},   {1, 1, 0},                {1, 0x8000, 1},
        {-1, 0x8000, -1},           {0x34000, -0x20000, -0x68000},
        {kMin, 65536, kMin},        {kMin, -65536, kMax},     {kMax, kMax, kMax},
        {kMax, -kMax, kMin},        {100 << 16, 400 << 16, kMax},
    };
    for (const Binary& c : cases) EXPECT_EQ(TbxFixMul(c.a, c.b), c.expected) << c.a << " x " << c.b;
}

TEST(FixedPoint, FixDivGolden) {
    // A zero divisor gives the limit with the dividend's sign, and 0 / 0 counts as positive. 2.0 /
    // 3.0 is 43690.67 raw and rounds to 43691.
    const Binary cases[] = {
        {65536, 65536, 65536}, {1 << 16, 3 << 16, 21845}, {2 << 16, 3 << 16, 43691},
        {-(2 << 16), 3 << 16, -43691}, {1, 131072, 1}, {-1, 131072, -1},
        {0, 5, 0}, {7, 0, kMax}, {0, 0, kMax}, {-1, 0, kMin},
        {32767 << 16, 1, kMax}, {kMin, 65536, kMin}, {kMin, -65536, kMax},
        {90 << 16, 3753576, 102981},
    };
    for (const Binary& c : cases) EXPECT_EQ(TbxFixDiv(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(FixedPoint, FixRatioGolden) {
    // The operands are whole 16-bit numbers. -32768 / 1 just fits as kMin, but -32768 / -1 would
    // be 32768.0 and saturates.
    const Binary cases[] = {
        {1, 2, 32768},   {1, 3, 21845},        {2, 3, 43691},          {-1, 3, -21845},
        {0, 7, 0},       {32767, 1, 0x7FFF0000}, {-32768, 1, kMin},    {-32768, -1, kMax},
        {5, 0, kMax},    {-5, 0, kMin},        {0, 0, kMax},           {1, -2, -32768},
    };
    for (const Binary& c : cases)
        EXPECT_EQ(TbxFixRatio(int16_t(c.a), int16_t(c.b)), c.expected) << c.a << " / " << c.b;
}

TEST(FixedPoint, FracMulGolden) {
    // A Fixed times a Fract stays a Fixed, as the product drops 30 bits: 3 x 0x15555555 is just
    // under 1 and rounds up to 1.
    const Binary cases[] = {
        {65536, 0x40000000, 65536}, {65536, 0x20000000, 32768}, {1, 0x20000000, 1},
        {-1, 0x20000000, -1},       {12345, 0, 0},              {1000, -0x40000000, -1000},
        {3, 0x15555555, 1},         {kMin, 0x40000000, kMin},   {kMin, -0x40000000, kMax},
        {kMax, kMax, kMax},         {kMax, -kMax, kMin},
    };
    for (const Binary& c : cases) EXPECT_EQ(TbxFracMul(c.a, c.b), c.expected) << c.a << " x " << c.b;
}

TEST(FixedPoint, SinesAndCosinesOfTheQuarterTurns) {
    // Angles are Fixed radians: 0, pi/2, pi, 3 pi/2 (nearest Fixed), -pi/2,
    // one radian and the smallest angle.
    struct Case {
        Fixed angle;
        // The cosine of 102944 is -4783 and not 0, because that angle lies slightly past pi/2 and
        // a Fract is fine enough to show it.
        Fract sine, cosine;
    } cases[] = {
        {0, 0, 0x40000000},          {102944, 0x40000000, -4783}, {205887, 6818, -0x40000000},
        {308831, -0x40000000, -2035}, {-102944, -0x40000000, -4783},
        {65536, 903522590, 580145183}, {1, 16384, 0x40000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TbxFracSin(c.angle), c.sine) << c.angle;
        EXPECT_EQ(TbxFracCos(c.angle), c.cosine) << c.angle;
    }
}

TEST(FixedPoint, LongConversionsRoundAndSaturate) {
    // kMax rounds up to 32768, which a 32-bit result can hold, so this direction needs no
    // saturation.
    const Binary toLong[] = {
        {0, 0, 0},       {65536, 0, 1},   {0x8000, 0, 1},  {0x7FFF, 0, 0},   {-0x8000, 0, -1},
        {0x18000, 0, 2}, {-0x18000, 0, -2}, {kMax, 0, 32768}, {kMin, 0, -32768},
    };
    for (const Binary& c : toLong) EXPECT_EQ(TbxFix2Long(c.a), c.expected) << c.a;
    const Binary toFixed[] = {
        {0, 0, 0},       {1, 0, 65536},         {-1, 0, -65536},   {32767, 0, 0x7FFF0000},
        {-32768, 0, kMin}, {32768, 0, kMax},    {-32769, 0, kMin},
    };
    for (const Binary& c : toFixed) EXPECT_EQ(TbxLong2Fix(c.a), c.expected) << c.a;
}

} // namespace
