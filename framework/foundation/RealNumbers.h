// Conversions between the host's double and the stored forms of real
// numbers: the 10-byte extended real kept in streams and resources, and the
// 16.16 fixed-point number.
//
// An extended real is 10 bytes, most significant byte first: bytes 0-1 hold
// the sign (top bit) and a 15-bit exponent biased by 16383; bytes 2-9 hold a
// 64-bit mantissa whose top bit is the explicit integer bit. The conversion
// is done in integer arithmetic, so it gives the same result on any host.
#pragma once

#include <cstdint>

// Writes value as an extended real into out[0..9]. Every double is exactly
// representable, so this never rounds; infinities and NaNs keep their kind.
void DoubleToExtended(double value, uint8_t* out);
// Reads the extended real in[0..9] into *out, rounded to the nearest double
// (ties to even); too large gives an infinity, too small a subnormal or zero.
// A NaN reads as a quiet NaN.
void ExtendedToDouble(const uint8_t* in, double* out);
// The same, rounding in the given direction (FE_TONEAREST, FE_TOWARDZERO,
// FE_UPWARD or FE_DOWNWARD of <cfenv>): the engine converts in the direction
// the floating-point environment is set to, as the processor would.
void ExtendedToDoubleRounded(const uint8_t* in, double* out, int roundingMode);
// The same for n values (10 bytes each on the extended side).
void DoubleArrayToExtended(const double* in, uint8_t* out, int32_t n);
void ExtendedArrayToDouble(const uint8_t* in, double* out, int32_t n);

// A 16.16 fixed-point number as a double: the high 16 bits are the unsigned
// integer part, the low 16 bits the fraction in 65536ths.
double FixedToReal(uint32_t x);
