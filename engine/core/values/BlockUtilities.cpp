#include "engine/core/BlockUtilities.h"

#include <cstring>

bool AreBytesZero(const void* block, int16_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    for (int16_t i = 0; i < n; ++i)
        if (bytes[i]) return false;
    return true;
}

bool AreLongsZero(const void* block, int16_t n) {
    // Values are read with memcpy: callers pass blocks of any alignment.
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    auto at = [bytes](int32_t i) {
        uint32_t v;
        std::memcpy(&v, bytes + 4 * i, 4);
        return v;
    };
    if (n > 0 && n % 8 == 0) {
        for (int32_t i = 0; i < n; i += 8)
            if (at(i) | at(i + 1) | at(i + 2) | at(i + 3) | at(i + 4) | at(i + 5) | at(i + 6) |
                at(i + 7))
                return false;
        return true;
    }
    for (int32_t i = 0; i < n; ++i)
        if (at(i)) return false;
    return true;
}

// Both copies go element by element so that an overlapping destination above
// the source sees the elements already written, as callers of these
// routines expect; memmove would not.
void CopyWords(const void* source, void* destination, int32_t n) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint8_t* to = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < n; ++i) {
        to[2 * i] = from[2 * i];
        to[2 * i + 1] = from[2 * i + 1];
    }
}

void CopyBytesForward(const void* source, void* destination, int32_t n) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint8_t* to = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < n; ++i)
        to[i] = from[i];
}
