// Fields of the engine's in-memory records that live in handles: host-order
// numbers read and written at a byte offset, through memcpy so an offset
// need not be aligned.
#pragma once

#include "platform/toolbox/Memory.h"

#include <cstdint>
#include <cstring>

namespace handlefields {

inline int32_t Get32(Handle h, int offset) {
    int32_t v;
    std::memcpy(&v, TbxDeref(h) + offset, 4);
    return v;
}
inline void Put32(Handle h, int offset, int32_t v) {
    std::memcpy(TbxDeref(h) + offset, &v, 4);
}
inline int16_t Get16(Handle h, int offset) {
    int16_t v;
    std::memcpy(&v, TbxDeref(h) + offset, 2);
    return v;
}
inline void Put16(Handle h, int offset, int16_t v) {
    std::memcpy(TbxDeref(h) + offset, &v, 2);
}

} // namespace handlefields
