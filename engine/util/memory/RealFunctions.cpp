/*
 * Real-number functions that take their operands by pointer and leave the work to the C math
 * library or the toolbox numerics; only the conversion to a 32-bit integer adds checks of its own.
 */
#include "engine/util/memory/RealFunctions.h"

#include "platform/toolbox/Numerics.h"

#include <cmath>
#include <cstdint>

// A NaN gives 0 and a value past the 32-bit range its nearest bound: the
// plain conversion of either is undefined.
int32_t RoundRealToLong(const double* x) {
    double r = TbxRoundToIntegral(*x);
    // Only a NaN differs from itself; it would slip through both range comparisons below.
    if (r != r) return 0;
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return int32_t(r);
}
int32_t RoundRealToLongCopy(const double* x) { return RoundRealToLong(x); }
double NaturalLog(const double* x) { return std::log(*x); }
double RealExp(const double* x) { return std::exp2(*x * M_LOG2E); }
double RealCosine(const double* x) { return std::cos(*x); }
double RealSine(const double* x) { return std::sin(*x); }
double RealTangent(const double* x) { return std::tan(*x); }
double RealArcTangent(const double* x) { return std::atan(*x); }
void SetRoundingMode(int16_t direction) { TbxSetRound(direction); }
double RealPower(const double* x, const double* y) { return TbxPower(*x, *y); }

void RealToDecimalText(int32_t form, const double* x, uint8_t* destination) {
    // For example, 0x00010006 gives style 1 with 6 digits.
    DecForm decimal{int16_t(form >> 16), int16_t(form & 0xFFFF)};
    TbxNum2Str(&decimal, *x, destination);
}
