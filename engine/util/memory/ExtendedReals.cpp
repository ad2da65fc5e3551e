#include "engine/util/memory/ExtendedReals.h"

#include "platform/toolbox/Memory.h"

#include <cfenv>
#include <cstring>

namespace {

constexpr uint64_t kIntegerBit = uint64_t(1) << 63;
constexpr uint64_t kInfinityBits = 0x7FF0000000000000u;
constexpr uint64_t kLargestBits = 0x7FEFFFFFFFFFFFFFu;

// Whether a value cut to `kept` must move one unit away from zero, given the
// comparison of the dropped bits with half a unit (-1 below, 0 equal, 1 above)
// and whether any were dropped at all.
bool RoundAway(uint64_t kept, int half, bool inexact, bool negative) {
    if (!inexact) return false;
    switch (std::fegetround()) {
    case FE_TOWARDZERO: return false;
    case FE_UPWARD: return !negative;
    case FE_DOWNWARD: return negative;
    default: return half > 0 || (half == 0 && (kept & 1));
    }
}

// The bits of a double too large for the format, by rounding direction.
uint64_t OverflowBits(bool negative) {
    switch (std::fegetround()) {
    case FE_TOWARDZERO: return kLargestBits;
    case FE_UPWARD: return negative ? kLargestBits : kInfinityBits;
    case FE_DOWNWARD: return negative ? kInfinityBits : kLargestBits;
    default: return kInfinityBits;
    }
}

} // namespace

void DoubleToMacExtended(double value, uint8_t* destination) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    uint16_t sign = uint16_t((bits >> 63) << 15);
    int32_t exponent = int32_t((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & 0xFFFFFFFFFFFFFu;
    uint16_t top;
    uint64_t significand;
    if (exponent == 0x7FF) { // infinity or NaN (its payload kept)
        top = 0x7FFF;
        significand = kIntegerBit | (fraction << 11);
    } else if (exponent == 0) {
        if (fraction == 0) {
            top = 0;
            significand = 0;
        } else { // a denormal double is a normal extended
            int shift = __builtin_clzll(fraction);
            significand = fraction << shift;
            top = uint16_t(15372 - shift);
        }
    } else {
        top = uint16_t(exponent + 15360);
        significand = kIntegerBit | (fraction << 11);
    }
    top |= sign;
    destination[0] = uint8_t(top >> 8);
    destination[1] = uint8_t(top);
    for (int i = 0; i < 8; ++i) destination[2 + i] = uint8_t(significand >> (56 - 8 * i));
}

void MacExtendedToDouble(const uint8_t* extended, double* destination) {
    uint16_t top = uint16_t((extended[0] << 8) | extended[1]);
    uint64_t significand = 0;
    for (int i = 0; i < 8; ++i) significand = (significand << 8) | extended[2 + i];
    bool negative = (top & 0x8000) != 0;
    int32_t exponent = top & 0x7FFF;
    uint64_t sign = uint64_t(negative) << 63;
    uint64_t bits;
    if (exponent == 0x7FFF) {
        uint64_t fraction = (significand << 1) >> 12;
        if ((significand << 1) == 0)
            bits = kInfinityBits;
        else
            bits = kInfinityBits | (fraction ? fraction : uint64_t(1) << 51);
    } else if (significand == 0) {
        bits = 0;
    } else {
        if (exponent == 0) exponent = 1; // extended denormals share the smallest exponent
        int shift = __builtin_clzll(significand);
        significand <<= shift;
        int32_t e = exponent - shift - 16383; // value = 1.f x 2^e
        if (e > 1023) {
            bits = OverflowBits(negative);
        } else {
            // Keep 53 bits for a normal result, fewer for a denormal one.
            int drop = e >= -1022 ? 11 : 11 + (-1022 - e);
            uint64_t kept = drop < 64 ? significand >> drop : 0;
            int half;
            bool inexact;
            if (drop < 64) {
                uint64_t lost = significand & ((uint64_t(1) << drop) - 1);
                uint64_t halfUnit = uint64_t(1) << (drop - 1);
                half = lost > halfUnit ? 1 : (lost == halfUnit ? 0 : -1);
                inexact = lost != 0;
            } else {
                half = drop == 64 ? (significand > kIntegerBit ? 1 : (significand == kIntegerBit ? 0 : -1)) : -1;
                inexact = true;
            }
            if (RoundAway(kept, half, inexact, negative)) ++kept;
            // For a normal result the integer bit lifts the exponent field by
            // one, and a carry out of the significand lifts it once more.
            bits = e >= -1022 ? (uint64_t(e + 1022) << 52) + kept : kept;
            if (bits >= kInfinityBits) bits = OverflowBits(negative);
        }
    }
    bits |= sign;
    std::memcpy(destination, &bits, 8);
}

OSErr ReplaceExtendedArrayByReal(Handle* variable) {
    int32_t count = TbxGetHandleSize(*variable) / 10;
    Handle reals = TbxNewHandle(count * 8);
    OSErr err = TbxMemError();
    if (err != noErr) return err;
    for (int32_t i = 0; i < count; ++i) {
        double value;
        MacExtendedToDouble(TbxDeref(*variable) + 10 * i, &value);
        std::memcpy(TbxDeref(reals) + 8 * i, &value, 8);
    }
    *variable = reals;
    return noErr;
}

OSErr ConvertExtendedArrayToReal(Handle source, Handle destination) {
    int32_t count = TbxGetHandleSize(source) / 10;
    if (TbxGetHandleSize(destination) != count * 8) {
        TbxSetHandleSize(destination, count * 8);
        OSErr err = TbxMemError();
        if (err != noErr) return err;
    }
    uint8_t sourceState = TbxHGetState(source);
    uint8_t destinationState = TbxHGetState(destination);
    TbxLockHandle(source);
    TbxLockHandle(destination);
    for (int32_t i = 0; i < count; ++i) {
        double value;
        MacExtendedToDouble(TbxDeref(source) + 10 * i, &value);
        std::memcpy(TbxDeref(destination) + 8 * i, &value, 8);
    }
    TbxHSetState(source, sourceState);
    TbxHSetState(destination, destinationState);
    return noErr;
}

OSErr ConvertRealArrayToExtended(Handle* variable) {
    if (!*variable) return noErr;
    int32_t count = TbxGetHandleSize(*variable) / 8;
    Handle extended = TbxNewHandle(count * 10);
    OSErr err = TbxMemError();
    if (err != noErr) return err;
    for (int32_t i = 0; i < count; ++i) {
        double value;
        std::memcpy(&value, TbxDeref(*variable) + 8 * i, 8);
        DoubleToMacExtended(value, TbxDeref(extended) + 10 * i);
    }
    *variable = extended;
    return noErr;
}

namespace {

constexpr int32_t kRowSize = 12;
constexpr uint8_t kTwoDimensionalRealArray = 14;

Handle RowHandle(Handle block, int32_t row) {
    Handle h;
    std::memcpy(&h, TbxDeref(block) + row * kRowSize + 6, 4);
    return h;
}

void SetRowHandle(Handle block, int32_t row, Handle h) {
    std::memcpy(TbxDeref(block) + row * kRowSize + 6, &h, 4);
}

} // namespace

OSErr ConvertArrayKind14(Handle* variable) {
    Handle old = *variable;
    int32_t size = TbxGetHandleSize(old);
    if (size < 1 || TbxDeref(old)[0] != kTwoDimensionalRealArray) return noErr;
    Handle block = TbxNewHandleClear(size);
    OSErr err = TbxMemError();
    if (err != noErr) return err;
    int32_t rows = size / kRowSize;
    for (int32_t row = 0; row < rows; ++row) {
        std::memcpy(TbxDeref(block) + row * kRowSize, TbxDeref(old) + row * kRowSize, kRowSize);
        Handle elements = RowHandle(block, row);
        err = ConvertRealArrayToExtended(&elements);
        if (err != noErr) {
            SetRowHandle(block, row, 0);
            for (int32_t done = 0; done < row; ++done)
                if (Handle h = RowHandle(block, done)) TbxDisposeHandle(h);
            TbxDisposeHandle(block);
            return err;
        }
        SetRowHandle(block, row, elements);
    }
    *variable = block;
    return noErr;
}

OSErr CopyArrayHandle(Handle source, Handle destination) {
    int32_t sourceRows = TbxGetHandleSize(source) / kRowSize;
    int32_t destinationRows = TbxGetHandleSize(destination) / kRowSize;
    for (int32_t row = sourceRows; row < destinationRows; ++row)
        if (Handle h = RowHandle(destination, row)) TbxDisposeHandle(h);
    TbxSetHandleSize(destination, TbxGetHandleSize(source));
    OSErr err = TbxMemError();
    if (err == noErr) // rows new to the destination own nothing until filled
        for (int32_t row = destinationRows; row < sourceRows; ++row) SetRowHandle(destination, row, 0);
    for (int32_t row = 0; row < sourceRows && err == noErr; ++row) {
        if (row >= destinationRows) {
            Handle fresh = TbxNewHandle(0);
            err = TbxMemError();
            if (err != noErr) {
                SetRowHandle(destination, row, 0);
                break;
            }
            uint8_t* d = TbxDeref(destination) + row * kRowSize;
            const uint8_t* s = TbxDeref(source) + row * kRowSize;
            std::memcpy(d, s, 4);
            std::memcpy(d + 10, s + 10, 2);
            SetRowHandle(destination, row, fresh);
        }
        Handle elements = RowHandle(destination, row);
        err = ConvertExtendedArrayToReal(RowHandle(source, row), elements);
        if (err == noErr) {
            int32_t last = TbxGetHandleSize(elements) / 8 - 1;
            std::memcpy(TbxDeref(destination) + row * kRowSize + 2, &last, 4);
        }
    }
    for (int32_t row = 0; row < sourceRows; ++row)
        if (Handle h = RowHandle(source, row)) TbxDisposeHandle(h);
    TbxDisposeHandle(source);
    return err;
}
