// The serialised form of a language value, the file format of variables
// stored in BLOBs and documents: a type byte, then a payload by type (16-bit
// and 32-bit integers in the buffer's byte order; reals as 10-byte extended
// reals, the same in both orders):
//   1 real: 10 bytes           2 text: 16-bit length, the bytes
//   4 date: three 16-bit       6 boolean: 1 byte
//   9 long, 11 time: 32-bit    30 BLOB: 32-bit size, the bytes (never swapped)
//   10 picture: 32-bit size, the bytes; swapped pictures of more than 10
//      bytes have their 10-byte header swapped as five 16-bit words
//   24 string variable: 16-bit declared length, a length-prefixed string
//   25 eight-byte value: the 64-bit integer as two 32-bit values, its two
//      halves in the order memory holds them (low half first here)
//   arrays: 32-bit last index n, 32-bit current element, then n + 1
//      elements: 14 extended reals, 15 16-bit, 16 32-bit, 17 three 16-bit,
//      18 a 16-bit length and the bytes, 19 a 32-bit size and the bytes
//      (header swapped as for 10), 21 a 16-bit element size E then
//      (n + 1) x E bytes, 22 (n + 8) / 8 bytes of bits, 26 as 25
//   any other type: the type byte alone.
#pragma once

#include "engine/util/memory/GrowableBuffer.h"

struct TypedValue;

// Appends the value; the value is unchanged afterwards. The result is the
// error of the last append (non-zero after any failure).
OSErr WriteValueToBuffer(GrowableBuffer* buffer, TypedValue* value);
// Reads one value into *value, which owns the handles made for it. Any
// failure releases the value, leaves it undefined (type 5) and answers -1
// (short or inconsistent data, including a count or size the remaining bytes
// cannot hold) or -108.
OSErr ReadValueFromBuffer(GrowableBuffer* buffer, TypedValue* value);
