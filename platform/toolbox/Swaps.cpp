/*
 * Reverses the byte order of 16-bit and 32-bit values, singly or in place over an array.
 */
#include "platform/toolbox/Swaps.h"

#include <cstring>

uint16_t TbxSwapWord(uint16_t value) {
    // The shift works on a promoted int and the cast drops the excess: 0x1234 gives 0x123412, cut
    // to 0x3412.
    return uint16_t((value >> 8) | (value << 8));
}

uint32_t TbxSwapLong(uint32_t value) {
    return __builtin_bswap32(value);
}

void TbxSwapWordArray(void* data, int32_t count) {
    uint8_t* p = static_cast<uint8_t*>(data);
    for (int32_t i = 0; i < count; ++i, p += 2) {
        uint8_t t = p[0];
        p[0] = p[1];
        p[1] = t;
    }
}

void TbxSwapLongArray(void* data, int32_t count) {
    uint8_t* p = static_cast<uint8_t*>(data);
    for (int32_t i = 0; i < count; ++i, p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        v = __builtin_bswap32(v);
        std::memcpy(p, &v, 4);
    }
}
