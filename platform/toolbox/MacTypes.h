// Basic types shared by every toolbox call.
//
// The engine was laid out for a 32-bit process in which a handle was the
// address of a master pointer. Here a handle is a 32-bit token that names an
// entry of the toolbox layer's master-pointer table, so every structure that
// keeps a handle in four bytes (stored records, parameter blocks, sort
// entries) keeps its exact layout. `TbxDeref` turns a token into the block's
// current address.
#pragma once

#include <cstddef>
#include <cstdint>

using Handle = uint32_t; // 0 is "no handle"
using Ptr = uint8_t*;
using OSErr = int16_t;
using FourCharCode = uint32_t;
using ResType = FourCharCode;
using Boolean = uint8_t;

// Builds a four-character code from its text form, first character in the high byte.
constexpr FourCharCode MakeFourCharCode(const char (&text)[5]) {
    return (FourCharCode(uint8_t(text[0])) << 24) | (FourCharCode(uint8_t(text[1])) << 16) |
           (FourCharCode(uint8_t(text[2])) << 8) | FourCharCode(uint8_t(text[3]));
}

// Result codes of the toolbox calls, as the engine tests them.
enum : OSErr {
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,   // not enough memory, or a locked block that cannot grow in place
    nilHandleErr = -109, // the handle is 0 or was purged where a block was needed
    memWZErr = -111,     // the handle names no live block (disposed, or never made)
    memPurErr = -112,    // a locked block cannot be purged
    memLockedErr = -117,
};

// Handle state byte, as answered by TbxHGetState.
enum : uint8_t {
    kHandleLockedBit = 0x80,
    kHandlePurgeableBit = 0x40,
    kHandleResourceBit = 0x20,
};

// A rectangle in port coordinates: top, left, bottom, right (16-bit each).
struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct Point {
    int16_t v;
    int16_t h;
};
