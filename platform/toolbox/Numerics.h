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
// The decimal text of a signed 32-bit value ("-12").
void TbxNumToString(int32_t value, uint8_t* out);

// A decimal number read from text: sign (0 +, 1 -), exponent and the
// significant digits as a length-prefixed string of '0'-'9' (at most 20,
// further digits only raising the exponent).
struct Decimal {
    int8_t sign;
    int16_t exponent;
    uint8_t digits[21];
};
// Reads a number from the length-prefixed text starting at *index (1-based):
// [+|-] digits [. digits] [(e|E) [+|-] digits], '.' being the decimal point.
// *index moves past what was read. *validPrefix is 1 when the whole text from
// the starting index could begin a number (an empty rest, "-", "1e" and
// "12.5" all could; "$1" and "1-2" could not), else 0.
void TbxStr2Dec(const uint8_t* text, int16_t* index, Decimal* decimal, int16_t* validPrefix);
// The real of the longest prefix of the length-prefixed text that is a whole
// number in the form above; 0 when none is.
double TbxStr2Num(const uint8_t* text);
