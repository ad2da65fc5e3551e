/*
 * Copies, fills and compares raw memory; a count of zero or less touches nothing and compares as
 * equal.
 */
#include "framework/foundation/Bytes.h"

#include <cstring>

void MoveBytes(const void* source, void* destination, int32_t count) {
    if (count > 0) std::memmove(destination, source, size_t(count));
}

void FillBytes(void* address, int32_t count, int32_t value) {
    auto* p = static_cast<uint8_t*>(address);
    uint8_t byte = uint8_t(value);
    while (count > 0 && (reinterpret_cast<uintptr_t>(p) & 3) != 0) {
        *p++ = byte;
        --count;
    }
    // The multiplication repeats the byte in all four positions of the word: 0xAB gives
    // 0xABABABAB.
    uint32_t word = byte * 0x01010101u;
    while (count >= 4) {
        std::memcpy(p, &word, 4);
        p += 4;
        count -= 4;
    }
    while (count > 0) {
        *p++ = byte;
        --count;
    }
}

bool EqualBytes(const void* a, const void* b, int32_t n) {
    return n <= 0 || std::memcmp(a, b, size_t(n)) == 0;
}
