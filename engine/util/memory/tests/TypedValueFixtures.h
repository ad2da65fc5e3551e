// Language values for the serialised value tests: handles made from bytes,
// payload fields by offset, arrays over element blocks, and one value of
// every type the serialised form knows.
#pragma once

#include "engine/core/Values.h"

#include <cstring>
#include <vector>

using ValueBytes = std::vector<uint8_t>;

Handle ToHandle(const ValueBytes& bytes);
// The handle's bytes; none for a null handle.
ValueBytes FromHandle(Handle h);

template <typename T> void Put(TypedValue& v, int offset, T x) {
    std::memcpy(reinterpret_cast<uint8_t*>(&v) + offset, &x, sizeof x);
}
template <typename T> T Get(const TypedValue& v, int offset) {
    T x;
    std::memcpy(&x, reinterpret_cast<const uint8_t*>(&v) + offset, sizeof x);
    return x;
}

TypedValue Value(uint8_t type);
TypedValue Array(uint8_t type, int32_t last, int16_t current, Handle block);
// An array block of handles (pictures) or of length-and-handle entries
// (texts); an empty item has no handle.
Handle ElementBlock(const std::vector<ValueBytes>& items, bool texts);

// One value of every type the format knows, with empty arrays and empty
// elements among them, and a few types that are their type byte alone. The
// caller disposes of them.
std::vector<TypedValue> ValuesOfEveryType();
