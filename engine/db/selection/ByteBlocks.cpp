// The engine's small byte-block helpers: comparisons, searches, directed
// copies, nibble letters, the stored-record checksum and a few odd ones.
#include "engine/db/RecordBitmaps.h"

#include <algorithm>
#include <cstring>

namespace {

struct PseudoRandomState {
    uint32_t a = 0;
    uint32_t b = 0;
} gPseudoRandom;

// Copies whole units of T and drops a remainder: 7 bytes as uint16_t move 3 units and the last
// byte stays behind. With overlapping blocks the direction matters: backward suits a destination
// above the source, forward one below it.
template <typename T> void CopyUnits(void* destination, const void* source, int32_t bytes, bool backward) {
    int32_t n = bytes / int32_t(sizeof(T));
    auto* d = static_cast<uint8_t*>(destination);
    auto* s = static_cast<const uint8_t*>(source);
    for (int32_t k = 0; k < n; ++k) {
        int32_t i = backward ? n - 1 - k : k;
        T unit;
        // Going through a local lets either address be unaligned for T.
        std::memcpy(&unit, s + i * int32_t(sizeof(T)), sizeof(T));
        std::memcpy(d + i * int32_t(sizeof(T)), &unit, sizeof(T));
    }
}

} // namespace

// A count of zero or less compares as equal, without reading either block.
bool AreBytesEqual(const void* a, const void* b, int32_t n) { return n <= 0 || std::memcmp(a, b, size_t(n)) == 0; }

bool ContainsByte(const void* buffer, int32_t n, uint8_t value) {
    return n > 0 && std::memchr(buffer, value, size_t(n)) != nullptr;
}

int32_t FindByteInRange(uint8_t value, const void* buffer, int32_t start, int32_t end) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    for (int32_t i = start; i < end; ++i)
        if (p[i] == value) return i;
    return -1;
}

void ZeroMatchingBytes(void* buffer, int32_t n, uint8_t value) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < n; ++i)
        if (p[i] == value) p[i] = 0;
}

// Takes the source first, unlike the directed copies below.
void CopyBytesBackward(const void* source, void* destination, int32_t n) {
    CopyUnits<uint8_t>(destination, source, n, true);
}
void CopyBytesDown(void* destination, const void* source, int32_t n) { CopyUnits<uint8_t>(destination, source, n, true); }
void CopyByteRange(void* destination, const void* source, int32_t n) { CopyUnits<uint8_t>(destination, source, n, false); }
void CopyShorts(void* destination, const void* source, int32_t n) { CopyUnits<uint16_t>(destination, source, n, false); }
void CopyShortsBackward(void* destination, const void* source, int32_t n) {
    CopyUnits<uint16_t>(destination, source, n, true);
}
void CopyLongs(void* destination, const void* source, int32_t n) { CopyUnits<uint32_t>(destination, source, n, false); }
void CopyLongsBackward(void* destination, const void* source, int32_t n) {
    CopyUnits<uint32_t>(destination, source, n, true);
}

void PStringToBytes(const uint8_t* string, uint8_t* destination) { std::memmove(destination, string + 1, string[0]); }

void BytesToPString(const uint8_t* source, uint8_t* destination, int32_t n) {
    // A length byte holds no more than 255.
    n = std::clamp(n, 0, 255);
    // The characters move before the length is written, so a source that overlaps destination[0]
    // is still read intact.
    std::memmove(destination + 1, source, size_t(n));
    destination[0] = uint8_t(n);
}

void EncodeNibbleLetters(const uint8_t* source, int32_t n, uint8_t* destination) {
    for (int32_t i = 0; i < n; ++i) {
        uint8_t b = source[i];
        // Each nibble becomes a character from '@' to 'O': 0x3A gives 'C' and 'J'. The destination
        // needs 2 * n bytes.
        destination[2 * i] = uint8_t((b >> 4) + 0x40);
        destination[2 * i + 1] = uint8_t((b & 15) + 0x40);
    }
}

// Here n counts decoded bytes, so 2 * n letters are read. For 'C' and 'J' the shift gives 0x430,
// the second letter 0x0A, and the cast leaves 0x3A.
void DecodeNibbleLetters(const uint8_t* source, int32_t n, uint8_t* destination) {
    for (int32_t i = 0; i < n; ++i)
        destination[i] = uint8_t((source[2 * i] << 4) | uint8_t(source[2 * i + 1] - 0x40));
}

uint16_t XorChecksum16(const void* block, int32_t n) {
    // Just the low 16 bits of n count, and an odd last byte is left out: 7 gives 3 words, 65536
    // gives none.
    int32_t words = int32_t((uint32_t(n) & 0xFFFF) / 2);
    const uint8_t* p = static_cast<const uint8_t*>(block);
    uint16_t sum = 0;
    for (int32_t i = 0; i < words; ++i) {
        uint16_t w;
        std::memcpy(&w, p + 2 * i, 2);
        sum ^= w;
    }
    return sum;
}

void XorWordsWithValue(void* block, int32_t n, uint16_t value) {
    auto* p = static_cast<uint8_t*>(block);
    // Rounds up, so an odd n also changes the byte after it: 5 changes 3 words. The block must
    // have room for that byte.
    for (int32_t i = 0; i < (n + 1) / 2; ++i) {
        uint16_t w;
        std::memcpy(&w, p + 2 * i, 2);
        w ^= value;
        std::memcpy(p + 2 * i, &w, 2);
    }
}

void ClearProcessNumbers(int16_t* entries, int32_t n, int16_t process) {
    for (int32_t i = 0; i < n; ++i) {
        int16_t e = entries[i];
        // For process 5, both 5 and -5 become 0.
        if ((e > 0 && e == process) || (e <= 0 && e == -process)) entries[i] = 0;
    }
}

// Tests the second argument against the first: a = 5, b = 3 gives 1, and equal values give 0.
int16_t IsUnsignedBelow(uint32_t a, uint32_t b) { return b < a ? 1 : 0; }

int32_t NextPseudoRandom() {
    PseudoRandomState& r = gPseudoRandom;
    r.a += r.b;
    // Both values are at most 65521 before the addition, so a single subtraction brings the sum
    // back to a value that fits in 16 bits.
    if (r.a > 65521) r.a -= 65521;
    r.b += r.a;
    if (r.b > 65521) r.b -= 65521;
    return int32_t((r.a << 16) | (r.b & 0xFFFF));
}
