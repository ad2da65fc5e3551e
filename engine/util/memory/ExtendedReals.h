// The 10-byte extended reals of stored data and the 8-byte reals the engine
// computes with.
//
// Extended real: the IEEE 754 80-bit double-extended format (sign, 15-bit
// exponent biased by 16383, 64-bit significand with an explicit integer bit),
// stored most significant byte first in every byte order. The conversions are
// done in software, never through the host's long double, so the stored form
// is the same on every machine.
//
// A two-dimensional real array is a block of 12-byte rows, the first byte of
// the block 14 for such an array; each row holds its last index (bytes 2-5),
// the handle of its element block (bytes 6-9) and its current element
// (bytes 10-11). Handles are 32-bit tokens, so the rows stay exact.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Narrows to the nearest double in the current rounding direction (fegetround).
void MacExtendedToDouble(const uint8_t* extended, double* destination);
// Exact: every double has an extended form.
void DoubleToMacExtended(double value, uint8_t* destination);

// *variable := a new handle of the reals of the extended reals it held; the
// old handle stays with the caller. A memory error leaves *variable alone.
OSErr ReplaceExtendedArrayByReal(Handle* variable);
// destination := the reals of the extended reals in source.
OSErr ConvertExtendedArrayToReal(Handle source, Handle destination);
// The reverse of ReplaceExtendedArrayByReal; a null handle does nothing.
OSErr ConvertRealArrayToExtended(Handle* variable);
// A two-dimensional array whose rows hold reals becomes a new block whose
// rows hold extended reals (*variable replaced; the old block stays with the
// caller).
OSErr ConvertArrayKind14(Handle* variable);
// destination's rows := real arrays converted from source's extended rows;
// the source and its rows are consumed whatever happens.
OSErr CopyArrayHandle(Handle source, Handle destination);
