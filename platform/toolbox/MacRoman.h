// The Macintosh character set of the engine's texts and resources.
//
// Bytes 0-127 are ASCII. Byte 0xDB is the currency sign, as in the character
// set the engine's stored texts were written in (and as the engine's own
// western 'macu' table has it).
#pragma once

#include <cstdint>

// The UTF-16 character of a Macintosh byte.
char16_t MacRomanToUnicode(uint8_t byte);
// The Macintosh byte of a character, or -1 when the set has none.
int MacRomanFromUnicode(uint32_t ch);
