#include "platform/toolbox/FixedPoint.h"

#include <cmath>

namespace {

uint64_t Magnitude(int64_t v) { return v < 0 ? uint64_t(-v) : uint64_t(v); }

// A magnitude with its sign, saturated to the 32-bit range.
int32_t Signed(uint64_t magnitude, bool negative) {
    if (negative) return magnitude >= 0x80000000ull ? kFixedNegativeLimit : -int32_t(magnitude);
    return magnitude > 0x7FFFFFFFull ? kFixedPositiveLimit : int32_t(magnitude);
}

// The product of two 32-bit values, shifted right by `shift` bits with the
// dropped half rounded away from zero.
int32_t ShiftedProduct(int32_t a, int32_t b, int shift) {
    uint64_t product = Magnitude(a) * Magnitude(b); // at most 2^62
    uint64_t rounded = (product + (uint64_t(1) << (shift - 1))) >> shift;
    return Signed(rounded, (a < 0) != (b < 0));
}

// (numerator << shift) / denominator, rounded to the nearest, halves away
// from zero; a zero denominator saturates by the numerator's sign.
int32_t ShiftedQuotient(int64_t numerator, int64_t denominator, int shift) {
    if (denominator == 0) return numerator < 0 ? kFixedNegativeLimit : kFixedPositiveLimit;
    uint64_t n = Magnitude(numerator) << shift; // at most 2^47
    uint64_t d = Magnitude(denominator);
    uint64_t q = (2 * n + d) / (2 * d);
    return Signed(q, (numerator < 0) != (denominator < 0));
}

Fract RoundedFract(double value) {
    return Fract(std::llround(value * double(kFractOne))); // |value| <= 1: always in range
}

} // namespace

Fixed TbxFixMul(Fixed a, Fixed b) { return ShiftedProduct(a, b, 16); }

Fixed TbxFixDiv(Fixed a, Fixed b) { return ShiftedQuotient(a, b, 16); }

Fixed TbxFixRatio(int16_t numerator, int16_t denominator) { return ShiftedQuotient(numerator, denominator, 16); }

int32_t TbxFracMul(int32_t x, Fract f) { return ShiftedProduct(x, f, 30); }

Fract TbxFracSin(Fixed angle) { return RoundedFract(std::sin(double(angle) / kFixedOne)); }

Fract TbxFracCos(Fixed angle) { return RoundedFract(std::cos(double(angle) / kFixedOne)); }

int32_t TbxFix2Long(Fixed x) {
    uint64_t rounded = (Magnitude(x) + 0x8000) >> 16;
    return x < 0 ? -int32_t(rounded) : int32_t(rounded);
}

Fixed TbxLong2Fix(int32_t x) {
    if (x > 0x7FFF) return kFixedPositiveLimit;
    if (x < -0x8000) return kFixedNegativeLimit;
    return Fixed(uint32_t(x) << 16);
}
