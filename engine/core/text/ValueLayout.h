// Where the display helpers find the parts of a typed value of the language:
// a type byte, a subkind byte, then the payload from byte 2, in native byte
// order, handles as 32-bit tokens:
// - alpha (0): a length-prefixed string; real (1): 8 bytes; text (2): a
//   16-bit length and the handle of the characters; date (4): day, month,
//   year (16-bit each); boolean (6): a byte; integer (8): 16-bit; long (9)
//   and time (11): 32-bit; picture (3, 10) and BLOB (30): a 32-bit size and a
//   handle; pointer (23): the handle of a pointer record; string variable
//   (24): a 16-bit capacity and a length-prefixed string; eight-byte value
//   (25): a 64-bit integer;
// - arrays (13-22, 26, 29, 31, 32): the 32-bit element count, the element
//   block's handle and the 16-bit current element number; element 0 comes
//   before elements 1 to count.
#pragma once

#include "engine/core/Values.h"

#include <cstdint>
#include <cstring>

enum : uint8_t {
    kAlphaType = 0,
    kRealType = 1,
    kTextType = 2,
    kPictureType = 3,
    kDateType = 4,
    kUndefinedType = 5,
    kBooleanType = 6,
    kIntegerType = 8,
    kLongType = 9,
    kPicture2Type = 10,
    kTimeType = 11,
    kPointerType = 23,
    kStringVariableType = 24,
    kEightByteType = 25,
    kBlobType = 30,
};

constexpr int kPayloadOffset = 2;
constexpr int kHandleAfterSizeOffset = kValueBlockHandle; // picture, BLOB: the handle after the size
constexpr int kTextHandleOffset = kValueTextHandle;       // text: the handle after the length
constexpr int kArrayCountOffset = 2;
constexpr int kArrayHandleOffset = kValueBlockHandle;
constexpr int kArrayCurrentOffset = kValueArrayCurrent;
constexpr int kValueSize = 12; // an array value, and an element of a two-dimensional array

template <typename T> T ReadValueField(const uint8_t* value, int offset) {
    T field;
    std::memcpy(&field, value + offset, sizeof field);
    return field;
}

template <typename T> void WriteValueField(uint8_t* value, int offset, T field) {
    std::memcpy(value + offset, &field, sizeof field);
}
