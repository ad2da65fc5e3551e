#include "platform/toolbox/Numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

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

TEST(Numerics, RoundingDirections) {
    TbxSetRound(kRoundUpward);
    EXPECT_EQ(TbxRoundToIntegral(1.2), 2.0);
    TbxSetRound(kRoundDownward);
    EXPECT_EQ(TbxRoundToIntegral(-1.2), -2.0);
    TbxSetRound(kRoundTowardZero);
    EXPECT_EQ(TbxRoundToIntegral(-1.7), -1.0);
    TbxSetRound(kRoundToNearest);
    EXPECT_EQ(TbxRoundToIntegral(2.5), 2.0);
    EXPECT_EQ(TbxPower(2, 10), 1024.0);
}

} // namespace
