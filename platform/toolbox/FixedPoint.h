// The toolbox's fixed-point arithmetic.
//
// Fixed is a signed 16.16 number (65536 = 1.0); Fract a signed 2.30 fraction
// (0x40000000 = 1.0, the range -2 to just under 2). Layout, projection and
// printing code do their geometry in these, and pixels land where they do
// because of the exact rounding, so every call here is exact to the last bit:
// - products and quotients are computed wide and rounded to the nearest
//   representable value, halves away from zero (the arithmetic works on
//   magnitudes and puts the sign back);
// - a result beyond the range saturates to 0x7FFFFFFF or 0x80000000 by the
//   sign of the true result; dividing by zero saturates by the sign of the
//   dividend (0x7FFFFFFF for a zero dividend);
// - sines and cosines are the correctly rounded values of the angle as given,
//   a Fixed number of radians.
#pragma once

#include <cstdint>

using Fixed = int32_t;
using Fract = int32_t;

constexpr Fixed kFixedOne = 0x10000;
constexpr Fract kFractOne = 0x40000000;
constexpr int32_t kFixedPositiveLimit = 0x7FFFFFFF;
constexpr int32_t kFixedNegativeLimit = int32_t(0x80000000);

// a x b.
Fixed TbxFixMul(Fixed a, Fixed b);
// a / b.
Fixed TbxFixDiv(Fixed a, Fixed b);
// numerator / denominator of two 16-bit integers, as Fixed.
Fixed TbxFixRatio(int16_t numerator, int16_t denominator);
// x x f for any 32-bit x and a Fract f: the result is of x's kind.
int32_t TbxFracMul(int32_t x, Fract f);
// Sine and cosine of an angle in Fixed radians.
Fract TbxFracSin(Fixed angle);
Fract TbxFracCos(Fixed angle);
// The nearest long integer.
int32_t TbxFix2Long(Fixed x);
// A long integer as Fixed (saturating beyond -32768 ... 32767).
Fixed TbxLong2Fix(int32_t x);
