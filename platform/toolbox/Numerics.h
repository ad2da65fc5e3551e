// The toolbox real-number calls, over the C floating-point environment.
#pragma once

#include <cstdint>

// Rounding directions of TbxSetRound, as the toolbox numbers them.
enum : int16_t {
    kRoundToNearest = 0,
    kRoundTowardZero = 1,
    kRoundUpward = 2,
    kRoundDownward = 3,
};

// A decimal form: style 0 gives `digits` significant digits in the form
// "mantissa e signed exponent" ("1.25e+3"); style 1 gives `digits` digits
// after the point ("1250.00"). Infinities give "INF" / "-INF", NaN "NAN".
struct DecForm {
    int16_t style;
    int16_t digits;
};

// x rounded to an integral value in the current direction.
double TbxRoundToIntegral(double x);
// Sets the current rounding direction; other codes are ignored.
void TbxSetRound(int16_t direction);
double TbxPower(double x, double y);
// out receives a length-prefixed string, correctly rounded.
void TbxNum2Str(const DecForm* form, double x, uint8_t* out);
// The 32-bit integer written in a length-prefixed string: an optional '+' or
// '-', then decimal digits. Reading stops at the first other character;
// values beyond 32 bits wrap.
void TbxStringToNum(const uint8_t* text, int32_t* value);
