// Byte-order conversion of the standard resource types that the resource
// manager converts itself, and the big-endian field helpers of the file layout.
//
// Resources are stored big-endian. Callers read these types as host-order
// numbers:
// - 'STR#' and 'PAT#': the 16-bit count at 0 (strings and patterns are bytes);
// - 'PICT': the first five 16-bit words (picture size and frame); the opcodes
//   after them stay big-endian;
// - 'pltt': the 16-byte header as eight 16-bit words (the first is the count of
//   entries), then that many 16-byte entries of eight 16-bit words;
// - 'cicn': the pixel map, mask and one-bit image records and the colour
//   table; the mask, image and pixel rows are bytes and stay as they are;
// - 'clut': the seed (32-bit), the flags and the entry count less one, then
//   that many entries plus one of four 16-bit words;
// - 'acur': the frame count and a spare word, then that many entries of two
//   16-bit words (the frame's cursor id, a spare word);
// - 'snd ': the 42-byte header of a sampled sound (16-bit words at 0, 2, 4,
//   10, 12, 14; 32-bit fields at 6 and 16 to 39); the samples are bytes;
// - 'MENU': the id, width, height, definition id and a spare word (16-bit),
//   then the 32-bit enable flags; the title and items are bytes;
// - 'MBAR': the count, then that many 16-bit menu ids;
// - 'styl': the run count, then that many 20-byte runs (32-bit start; line
//   height, ascent, font; face and filler bytes; size, red, green, blue).
// A field whose bytes do not lie wholly inside the data is left alone, and a
// count that asks for more than the data holds stops at its end.
#pragma once

#include "platform/toolbox/MacTypes.h"

// direction 1: file order to host order; 0: host order to file order. Answers
// true when the type is one of the standard types (the data is converted in
// place), false for any other type (the data is untouched).
bool ConvertStandardResource(int16_t direction, ResType type, int32_t size, uint8_t* data);

// Big-endian reads and writes of the file layout.
inline uint16_t ReadBig16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
inline uint32_t ReadBig24(const uint8_t* p) {
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}
inline uint32_t ReadBig32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void WriteBig16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void WriteBig24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}
inline void WriteBig32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
