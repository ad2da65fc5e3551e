// Bit vectors, reversed bit sets, byte blocks and 64-bit counters.
//
// Bit vector: bit n is the bit of value 2^(n mod 8) in byte n / 8 (bit 0 is
// the least significant bit of byte 0).
// Reversed bit set of n bytes (the layout of stored structures): member i is
// the bit of value 2^(i mod 8) in byte n - 1 - i / 8, so member 0 lives in the
// last byte; members run from 0 to 8n - 1 and others are ignored.
// 64-bit counter: two 32-bit words, high word first; the high word compares
// signed, the low word unsigned.
#pragma once

#include <cstdint>

uint8_t TestBit(const uint8_t* vector, int32_t n);
void SetBit(uint8_t* vector, int32_t n);
void ClearBit(uint8_t* vector, int32_t n);
void SetBitValue(uint8_t* vector, int32_t n, uint8_t flag);
uint8_t TestBit32(uint32_t word, int32_t n);

void LocateBitSetMember(uint8_t* set, int16_t member, int16_t size, uint8_t** byte, uint8_t* mask);
void IncludeInBitSet(uint8_t* set, int16_t member, int16_t size);
void IncludeRangeInBitSet(uint8_t* set, int16_t first, int16_t last, int16_t size);
void ExcludeFromBitSet(uint8_t* set, int16_t member, int16_t size);
uint8_t BitSetContains(const uint8_t* set, int16_t member, int16_t size);

// Byte blocks; counts of 0 or less do nothing.
void CopyBytes(const void* source, void* destination, int32_t count); // overlap-safe
void CopyBytesAscending(const void* source, void* destination, int32_t count);
void ClearBlock(void* address, int32_t count);
void ClearByteRange(void* address, int32_t count);
void FillBytesFF(void* address, int32_t count);
void OrBytes(uint8_t* destination, const uint8_t* source, int32_t count);

struct Int64Words {
    int32_t high;
    uint32_t low;
};
bool CompareInt64(const Int64Words& a, const Int64Words& b); // a > b
bool Int64Equal(const Int64Words& a, const Int64Words& b);
void IncrementCounter64(Int64Words& counter);

// When *cache is 0 it receives value; answers *cache.
int32_t CacheValueOnce(int32_t value, int32_t* cache);
int32_t CacheValueOnceB(int32_t value, int32_t* cache);
