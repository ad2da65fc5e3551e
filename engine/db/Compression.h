// Compressed BLOB and picture data.
//
// A compressed BLOB is a self-describing container, every number in it a
// 32-bit value with its most significant byte first whatever the machine:
//
//   header (12 bytes): 'ZoKa', the method ('LZSS' or 'LZ3a'), the
//                      uncompressed length
//   then one block per 32000 bytes of uncompressed data (the last holding
//   the remainder, none for a remainder of 0):
//     stored length, checksum of the uncompressed block, checksum of the
//     stored bytes (0 in a raw block), flag (1 compressed, 0 raw), then the
//     stored bytes.
//
// Method 1 is the LHA -lh5- scheme (LZSS over an 8192-byte dictionary with
// static Huffman coding of blocks), method 2 the LZRW3-A algorithm. A block
// is stored compressed only when that saves at least 16 bytes, so random
// data grows by 16 bytes a block plus the header.
//
// Results: the new length, or 0 for a null handle, or an error: -1 not
// compressed data, -2 another method, -3 stored bytes damaged, -4 an
// expanded block damaged, -5 too short to compress (under 255 bytes), -6
// already compressed, -108 not enough memory.
#pragma once

#include "platform/toolbox/MacTypes.h"

constexpr int32_t kCompressionBlockSize = 32000;
constexpr int32_t kCompressionHeaderSize = 12;
constexpr int32_t kCompressionBlockHeaderSize = 16;
constexpr uint32_t kCompressedMagic = 0x5A6F4B61; // 'ZoKa'
constexpr uint32_t kMethodLzss = 0x4C5A5353;      // 'LZSS'
constexpr uint32_t kMethodLz3a = 0x4C5A3361;      // 'LZ3a'

// Compresses the handle's whole content in place with method 1 or 2.
int32_t CompressBlob(int16_t method, Handle h);
// Expands a container in place; the handle ends at the uncompressed length,
// after an error too (its content is then undefined past what expanded).
// A handle that is not a container is left as it was.
int32_t ExpandBlob(Handle h);
// The method (1, 2, or 0 when the handle is no container or has another
// method), the stored size and the expanded size; 0, 0, 0 for null.
void GetCompressionInfo(Handle h, int16_t* method, int32_t* storedSize, int32_t* expandedSize);
// The checksum of the container: for each group of four bytes, taken most
// significant first, sum = (sum XOR group) rotated left by one; each
// remaining byte the same way.
uint32_t RotateXorChecksum(const uint8_t* bytes, int32_t n);

// The methods: each answers the length it wrote, or a negative result when
// it cannot (-108 for its working memory, -1 when the output does not fit,
// -4 for damaged input). The expanders write exactly `expected` bytes or
// fail; no method reads or writes outside the buffers it is given.
int32_t CompressLh5(const uint8_t* source, int32_t length, uint8_t* destination, int32_t capacity);
int32_t ExpandLh5(const uint8_t* source, int32_t length, uint8_t* destination, int32_t expected);
int32_t CompressLzrw3a(const uint8_t* source, int32_t length, uint8_t* destination, int32_t capacity);
int32_t ExpandLzrw3a(const uint8_t* source, int32_t length, uint8_t* destination, int32_t expected);
