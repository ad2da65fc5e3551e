// Record bitmaps and the engine's word-level block helpers.
//
// Every bitmap of the engine numbers its bits the same way: bit n lives in
// byte n >> 3 under the mask 1 << (n & 7), so bit 0 is the least significant
// bit of byte 0. A record bitmap (RecordSet) is a cache or toolbox handle of
// such a bitmap for one table, bit n standing for record n; its size is even
// and at least two bytes more than its bits need (ResizeBitmap), so that a
// 16- or 32-bit word read at its end stays inside the block.
//
// The table argument of the record-bitmap operations stands for a count of
// bits: a positive table t for the table's record count (deleted slots
// included), a negative -t for the number of records the running process's
// transaction has created in table t (bit i for record 18000000 + i). The
// word operations cover ceil(count / 16) 16-bit words.
#pragma once

#include "platform/toolbox/MacTypes.h"

// --- Bits --------------------------------------------------------------------
void SetMapBit(uint8_t* bitmap, int32_t n);
void ClearMapBit(uint8_t* bitmap, int32_t n);
bool TestMapBit(const uint8_t* bitmap, int32_t n);
// Keeps bit n and clears the other seven bits of its byte.
void AndMapBit(uint8_t* bitmap, int32_t n);

// --- Words (n 16-bit words; 0 or less does nothing) ----------------------------
void ClearWords(void* block, int32_t n);
void FillWordsWithOnes(void* block, int32_t n);
void NotWords(void* block, int32_t n);
void AndWords(void* destination, const void* source, int32_t n);
void OrWords(void* destination, const void* source, int32_t n);
void AndNotWords(void* destination, const void* source, int32_t n);
// True when some word of a shares a set bit with the same word of b.
bool BitmapsIntersect(const void* a, const void* b, int32_t n);

// --- Scans and counts ----------------------------------------------------------
// The first set bit from start below limit; -1 when none (also when start is
// at or past the limit).
int32_t NextSetBit(const uint8_t* bitmap, int32_t start, int32_t limit);
// The bit number of the set bit of index n (from 0); the caller guarantees
// more than n set bits.
int32_t FindNthSetBit(const uint8_t* bitmap, int32_t n);
// The set bits among bits 0 to n - 1.
int32_t CountSetBits(const uint8_t* bitmap, int32_t n);
// Writes the numbers of the set bits among bits 0 to n - 1 in ascending
// order; answers how many.
int32_t ListSetBits(const uint8_t* bitmap, int32_t* output, int32_t n);
// The running bit number of ListNextSetBits, reset to 0 by its caller.
extern int32_t RunningBitNumber;
// Writes the running numbers of the next n set bits from the cursor (a byte
// address and the next bit inside that byte, 8: past it) and leaves the
// cursor on the bit after the last one written.
void ListNextSetBits(const uint8_t** cursor, int16_t* bitPosition, int32_t* output, int32_t n);
// The longest run of clear bits in the block's first 512 bytes.
int32_t LongestZeroRun(Handle bitmap);
// The index of the first 32-bit entry that is not -1 (no limit).
int32_t FindFirstNotMinusOne(const void* entries);

// --- Record bitmaps --------------------------------------------------------------
int32_t NextSetRecordBit(Handle bitmap, int32_t start, int16_t table);
void IntersectRecordBitmaps(Handle destination, Handle source, int16_t table);
void UnionRecordBitmaps(Handle destination, Handle source, int16_t table);
void SubtractRecordBitmaps(Handle destination, Handle source, int16_t table);
void ClearRecordBitmap(uint8_t* bitmap, int16_t table);
void InvertRecordBitmap(uint8_t* bitmap, int16_t table);
// Sets every bit of the words that hold the table's records (bits past the
// last record inside the last word too); nothing for a null handle.
void FillRecordBitmap(Handle bitmap, int16_t table);
// The set bits among the table's records and the handle's bits; 0 for null.
int32_t CountRecordsInBitmap(Handle bitmap, int16_t table);
// Resizes to ((bits + 7) >> 3) + 3 bytes rounded down to even, the added
// bytes cleared; LastToolboxError holds the result of the resize.
void ResizeBitmap(Handle bitmap, int32_t bits);
// ResizeBitmap to the table's count (a positive table's highlighted records
// brought up to date first).
void SizeRecordBitmap(Handle bitmap, int16_t table);

// --- Block helpers -----------------------------------------------------------------
// True when the n bytes are equal (n of 0 or less: true).
bool AreBytesEqual(const void* a, const void* b, int32_t n);
bool ContainsByte(const void* buffer, int32_t n, uint8_t value);
// The first position p, start <= p < end, holding value; -1 none.
int32_t FindByteInRange(uint8_t value, const void* buffer, int32_t start, int32_t end);
void ZeroMatchingBytes(void* buffer, int32_t n, uint8_t value);
// Copies from the last byte down (for moves to higher addresses).
void CopyBytesBackward(const void* source, void* destination, int32_t n);
void CopyBytesDown(void* destination, const void* source, int32_t n);
// Copies from the first byte up.
void CopyByteRange(void* destination, const void* source, int32_t n);
// n / 2 16-bit words (n / 4 32-bit words), upward or from the last one down.
void CopyShorts(void* destination, const void* source, int32_t n);
void CopyShortsBackward(void* destination, const void* source, int32_t n);
void CopyLongs(void* destination, const void* source, int32_t n);
void CopyLongsBackward(void* destination, const void* source, int32_t n);
// The characters of a length-prefixed string, without its length byte.
void PStringToBytes(const uint8_t* string, uint8_t* destination);
// destination := n (at most 255) as the length byte, then the n bytes.
void BytesToPString(const uint8_t* source, uint8_t* destination, int32_t n);
// Each byte as two characters 0x40 + high nibble, 0x40 + low nibble.
void EncodeNibbleLetters(const uint8_t* source, int32_t n, uint8_t* destination);
void DecodeNibbleLetters(const uint8_t* source, int32_t n, uint8_t* destination);
// The exclusive or of the 16-bit words of the first (n mod 65536) bytes,
// rounded down to even: the checksum of stored records and cache blocks,
// which stored data depends on, so a 70000-byte record is covered over its
// first 4464 bytes only.
uint16_t XorChecksum16(const void* block, int32_t n);
void XorWordsWithValue(void* block, int32_t n, uint16_t value);
// Clears each entry that names process p: a positive entry equal to p, or
// an entry of 0 or less equal to -p.
void ClearProcessNumbers(int16_t* entries, int32_t n, int16_t process);
// 1 when b < a compared unsigned.
int16_t IsUnsignedBelow(uint32_t a, uint32_t b);
int32_t NextPseudoRandom();
