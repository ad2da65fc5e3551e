/*
 * Stateless helpers for bits, byte blocks and two-word counters, working on memory the caller
 * passes in. Bit vector calls index straight into the vector with no length to check, while bit
 * set calls take a size and ignore members outside it. Including, excluding and testing a member
 * share one path: InSet checks the range, then LocateBitSetMember yields the byte and mask.
 */
#include "engine/util/memory/Bits.h"

#include "platform/toolbox/Memory.h"

#include <cstring>

// n = 13 reads byte 1 and shifts it right by 5. The caller must keep n inside the vector.
uint8_t TestBit(const uint8_t* vector, int32_t n) { return (vector[n >> 3] >> (n & 7)) & 1; }
void SetBit(uint8_t* vector, int32_t n) { vector[n >> 3] = uint8_t(vector[n >> 3] | (1 << (n & 7))); }
void ClearBit(uint8_t* vector, int32_t n) { vector[n >> 3] = uint8_t(vector[n >> 3] & ~(1 << (n & 7))); }

void SetBitValue(uint8_t* vector, int32_t n, uint8_t flag) {
    if (flag)
        SetBit(vector, n);
    else
        ClearBit(vector, n);
}

// Masking n keeps the shift defined: n = 33 tests bit 1.
uint8_t TestBit32(uint32_t word, int32_t n) { return (word >> (n & 31)) & 1; }

namespace {

// A size of 2 admits members 0 to 15; a size of 0 admits none.
bool InSet(int32_t member, int32_t size) { return member >= 0 && member <= 8 * size - 1; }

} // namespace

// Member 10 of a 4-byte set is byte 4 - 1 - 1 = 2, mask 1 << 2 = 4. No range check here, so
// callers test InSet first.
void LocateBitSetMember(uint8_t* set, int16_t member, int16_t size, uint8_t** byte, uint8_t* mask) {
    *byte = set + (size - 1 - member / 8);
    *mask = uint8_t(1 << (member % 8));
}

void IncludeInBitSet(uint8_t* set, int16_t member, int16_t size) {
    if (!InSet(member, size)) return;
    uint8_t* byte;
    uint8_t mask;
    LocateBitSetMember(set, member, size, &byte, &mask);
    *byte |= mask;
}

void IncludeRangeInBitSet(uint8_t* set, int16_t first, int16_t last, int16_t size) {
    if (last < 0) return;
    if (first < 0) first = 0;
    // With size 2, a range of -3 to 20 is clamped to 0 to 15.
    int32_t top = 8 * size - 1;
    if (last > top) last = int16_t(top);
    if (first > last || first > top) return;
    // The counter is 32 bits wide because last may be 32767, which a 16-bit counter could never
    // pass.
    for (int32_t m = first; m <= last; ++m) IncludeInBitSet(set, int16_t(m), size);
}

void ExcludeFromBitSet(uint8_t* set, int16_t member, int16_t size) {
    if (!InSet(member, size)) return;
    uint8_t* byte;
    uint8_t mask;
    LocateBitSetMember(set, member, size, &byte, &mask);
    *byte = uint8_t(*byte & ~mask);
}

uint8_t BitSetContains(const uint8_t* set, int16_t member, int16_t size) {
    if (!InSet(member, size)) return 0;
    uint8_t* byte;
    uint8_t mask;
    LocateBitSetMember(const_cast<uint8_t*>(set), member, size, &byte, &mask);
    return (*byte & mask) != 0;
}

void CopyBytes(const void* source, void* destination, int32_t count) {
    if (count <= 0) return;
    if (count > 16) {
        TbxBlockMove(source, destination, count);
        return;
    }
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(destination);
    // The direction protects overlapping blocks: a destination above the source is filled from its
    // end, so source bytes are read before they are overwritten.
    if (s > d) {
        for (int32_t i = 0; i < count; ++i) d[i] = s[i];
    } else {
        for (int32_t i = count - 1; i >= 0; --i) d[i] = s[i];
    }
}

void CopyBytesAscending(const void* source, void* destination, int32_t count) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < count; ++i) d[i] = s[i];
}

void ClearBlock(void* address, int32_t count) {
    // A negative count would turn into a huge size_t, hence the test before the cast.
    if (count > 0) std::memset(address, 0, size_t(count));
}

void ClearByteRange(void* address, int32_t count) { ClearBlock(address, count); }

void FillBytesFF(void* address, int32_t count) {
    if (count > 0) std::memset(address, 0xFF, size_t(count));
}

void OrBytes(uint8_t* destination, const uint8_t* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) destination[i] |= source[i];
}

bool CompareInt64(const Int64Words& a, const Int64Words& b) {
    // Differing high words decide alone, so high -1 ranks below high 0 whatever the low words
    // hold.
    if (a.high != b.high) return a.high > b.high;
    return a.low > b.low;
}

bool Int64Equal(const Int64Words& a, const Int64Words& b) { return a.high == b.high && a.low == b.low; }

void IncrementCounter64(Int64Words& counter) {
    // The carry is tested before low wraps to 0. Adding in unsigned arithmetic avoids signed
    // overflow in high.
    if (counter.low == 0xFFFFFFFFu) counter.high = int32_t(uint32_t(counter.high) + 1);
    counter.low += 1;
}

int32_t CacheValueOnce(int32_t value, int32_t* cache) {
    // Zero marks an empty cache, so a value of 0 is not retained and a later call can still fill
    // it.
    if (*cache == 0) *cache = value;
    return *cache;
}

int32_t CacheValueOnceB(int32_t value, int32_t* cache) { return CacheValueOnce(value, cache); }
