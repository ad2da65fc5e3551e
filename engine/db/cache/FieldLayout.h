// What the record buffer and the stored record code share about a field's
// inline data, and unaligned reads of the numbers in it.
#pragma once

#include "engine/db/Structure.h"
#include "engine/util/memory/ExtendedReals.h"
#include "framework/foundation/RealNumbers.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Memory.h"

#include <cfenv>
#include <cstddef>
#include <cstring>

namespace fieldlayout {

// Text, picture and BLOB fields keep their data apart from the inline data.
inline bool IsSeparateType(uint8_t type) {
    return type == kFieldText || type == kFieldPicture || type == kFieldBlob;
}

// The inline bytes of a fixed-width type; -1 for an alpha (its string's
// length decides), the types kept apart and the unknown ones.
inline int32_t FixedWidth(uint8_t type) {
    switch (type) {
    case kFieldReal:
        return 10;
    case kFieldDate:
        return 6;
    case kFieldBoolean:
    case kFieldInteger:
        return 2;
    case kFieldLong:
    case kFieldTime:
        return 4;
    case kFieldEightByte:
    case kFieldSubtableType:
        return 8;
    default:
        return -1;
    }
}

// Clears N bytes (N a constant of at least 16) with plain 16-byte stores.
// The compiler turns a memset of a hundred bytes or more into a string
// instruction whose start-up costs more than the stores, and every record
// loaded and field read clears such a block.
template <size_t N> [[gnu::always_inline]] inline void ClearFixedBytes(void* destination) {
    static_assert(N >= 16);
    using Chunk = uint8_t __attribute__((vector_size(16), aligned(1)));
    const Chunk zero = {};
    auto* d = static_cast<uint8_t*>(destination);
#pragma GCC unroll 32
    for (size_t i = 0; i + 16 <= N; i += 16) std::memcpy(d + i, &zero, 16);
    if (N % 16) std::memcpy(d + N - 16, &zero, 16);
}

inline int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline int32_t Long(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// A field's descriptor and a definition's field count, read in place as
// FieldDescriptorOf and FieldCountOf read them, without the call: the record
// code asks them for every field of every record it makes, copies or saves.
inline uint8_t* DescriptorOf(Handle definition, int16_t field) {
    return TbxDeref(definition) + kFieldDescriptorOffset + kFieldDescriptorSize * (field - 1);
}
inline int16_t FieldCountIn(Handle definition) {
    return Word(TbxDeref(definition) + kDefinitionFieldCount);
}

inline Handle HandleAt(const uint8_t* p) {
    Handle v;
    std::memcpy(&v, p, 4);
    return v;
}

// A stored real (10-byte extended) as a double. A real saved from a double
// converts exactly, and an exact conversion is the same in every rounding
// direction: only the others ask the floating-point environment, which
// costs more than the conversion on a scan of many records.
inline double StoredReal(const uint8_t* p) {
    int32_t exponent = ((p[0] << 8) | p[1]) & 0x7FFF;
    bool normal = exponent >= 16383 - 1022 && exponent <= 16383 + 1023 && (p[2] & 0x80) != 0;
    double x;
    if (normal && p[9] == 0 && (p[8] & 0x07) == 0) {
        // Exact: the sign, the exponent rebased and the 52 fraction bits
        // under the explicit integer bit make the double as they stand.
        uint64_t mantissa;
        std::memcpy(&mantissa, p + 2, 8);
        mantissa = __builtin_bswap64(mantissa); // stored high byte first
        uint64_t bits = (uint64_t(p[0] & 0x80) << 56) | (uint64_t(exponent - 16383 + 1023) << 52) |
                        ((mantissa >> 11) & ((uint64_t(1) << 52) - 1));
        std::memcpy(&x, &bits, 8);
        return x;
    }
    MacExtendedToDouble(p, &x);
    return x;
}

} // namespace fieldlayout
