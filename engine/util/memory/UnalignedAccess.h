// Parameter items and value payloads are packed byte by byte: their
// multi-byte fields are read and written through memcpy.
#pragma once

#include <cstdint>
#include <cstring>

namespace unaligned {
template <typename T> T Read(const void* p, int offset) {
    T x;
    std::memcpy(&x, static_cast<const uint8_t*>(p) + offset, sizeof x);
    return x;
}
template <typename T> void Write(void* p, int offset, T x) {
    std::memcpy(static_cast<uint8_t*>(p) + offset, &x, sizeof x);
}
} // namespace unaligned
