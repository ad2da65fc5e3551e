// The real-number functions of the language, over the toolbox numerics.
#pragma once

#include <cstdint>

// Rounds in the current direction and converts to a 32-bit integer.
int32_t RoundRealToLong(const double* x);
int32_t RoundRealToLongCopy(const double* x);
double NaturalLog(const double* x);
// e^x, computed as 2 to the power x log2 e.
double RealExp(const double* x);
double RealCosine(const double* x);
double RealSine(const double* x);
double RealTangent(const double* x);
double RealArcTangent(const double* x);
// Toolbox direction codes: 0 nearest, 1 toward zero, 2 upward, 3 downward.
void SetRoundingMode(int16_t direction);
double RealPower(const double* x, const double* y);
// form: the style in the high 16 bits, the digit count in the low 16 bits.
void RealToDecimalText(int32_t form, const double* x, uint8_t* destination);
