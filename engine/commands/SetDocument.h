// The set document ('SETT'): the remembered record (4 bytes), the number n
// of record bits (4 bytes), then n / 8 + 2 bytes of bitmap, bit r in byte
// r >> 3 under the mask 1 << (r & 7). Numbers are most significant byte
// first.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t kSetDocumentHeader = 8;

struct SetDocumentHeader {
    int32_t remembered;
    int32_t bits;
};

// The header of the bytes; false when there are fewer than 8 or the bit
// count is negative (a damaged document).
bool DecodeSetDocumentHeader(const uint8_t* bytes, int32_t size, SetDocumentHeader* header);
// How many bitmap bytes a document of n bits holds.
inline int32_t SetDocumentBitmapBytes(int32_t n) { return n / 8 + 2; }
// Reads the bitmap of a document of n bits for a table of c records into
// bitmap (bitmapBytes long, at least c / 8 + 4): min(n, c) / 8 + 2 bytes
// from source, then the 32 bits after bit min(n, c) - 1 cleared so that no
// record beyond those read is in the set. False, bitmap untouched, when
// source holds fewer bytes.
bool ReadSetDocumentBits(const uint8_t* source, int32_t available, int32_t n, int32_t c, uint8_t* bitmap,
                         int32_t bitmapBytes);
// The whole document of a set of n bits.
void EncodeSetDocument(int32_t remembered, int32_t n, const uint8_t* bitmap, std::vector<uint8_t>* out);
