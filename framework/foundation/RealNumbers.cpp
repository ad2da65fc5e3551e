#include "framework/foundation/RealNumbers.h"

#include <bit>
#include <cfenv>
#include <cstring>

namespace {

constexpr int32_t kExtendedBias = 16383;
constexpr int32_t kDoubleBias = 1023;
constexpr uint64_t kIntegerBit = uint64_t(1) << 63;

void StoreExtended(bool negative, int32_t exponent, uint64_t mantissa, uint8_t* out) {
    uint16_t head = uint16_t((negative ? 0x8000 : 0) | (exponent & 0x7FFF));
    out[0] = uint8_t(head >> 8);
    out[1] = uint8_t(head);
    for (int i = 0; i < 8; ++i)
        out[2 + i] = uint8_t(mantissa >> (56 - 8 * i));
}

double FromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

constexpr uint64_t kInfinityBits = uint64_t(0x7FF) << 52;
constexpr uint64_t kLargestBits = kInfinityBits - 1;

// Whether a value cut to `kept` moves one unit away from zero, given how the
// dropped bits compare with half a unit (-1 below, 0 equal, 1 above) and
// whether any were dropped at all.
bool RoundsAway(int mode, uint64_t kept, int half, bool inexact, bool negative) {
    if (!inexact) return false;
    switch (mode) {
    case FE_TOWARDZERO: return false;
    case FE_UPWARD: return !negative;
    case FE_DOWNWARD: return negative;
    default: return half > 0 || (half == 0 && (kept & 1) != 0);
    }
}

// The magnitude of a value too large for a double, by rounding direction.
uint64_t OverflowBits(int mode, bool negative) {
    switch (mode) {
    case FE_TOWARDZERO: return kLargestBits;
    case FE_UPWARD: return negative ? kLargestBits : kInfinityBits;
    case FE_DOWNWARD: return negative ? kInfinityBits : kLargestBits;
    default: return kInfinityBits;
    }
}

} // namespace

void DoubleToExtended(double value, uint8_t* out) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    bool negative = (bits >> 63) != 0;
    int32_t exponent = int32_t((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    if (exponent == 0x7FF) {
        // Infinity keeps a bare integer bit; a NaN keeps its payload.
        StoreExtended(negative, 0x7FFF, kIntegerBit | (fraction << 11), out);
    } else if (exponent == 0) {
        if (fraction == 0) {
            StoreExtended(negative, 0, 0, out);
        } else {
            // A subnormal double is a normal extended: value = fraction * 2^-1074.
            int shift = std::countl_zero(fraction);
            int32_t power = (63 - shift) - 1074;
            StoreExtended(negative, power + kExtendedBias, fraction << shift, out);
        }
    } else {
        StoreExtended(negative, exponent - kDoubleBias + kExtendedBias,
                      kIntegerBit | (fraction << 11), out);
    }
}

void ExtendedToDouble(const uint8_t* in, double* out) {
    ExtendedToDoubleRounded(in, out, FE_TONEAREST);
}

void ExtendedToDoubleRounded(const uint8_t* in, double* out, int roundingMode) {
    uint16_t head = uint16_t((in[0] << 8) | in[1]);
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = (mantissa << 8) | in[2 + i];
    bool negative = (head >> 15) != 0;
    uint64_t sign = uint64_t(negative) << 63;
    int32_t exponent = head & 0x7FFF;

    if (exponent == 0x7FFF) {
        uint64_t payload = (mantissa << 1) >> 12; // the fraction without the integer bit
        if ((mantissa << 1) == 0) {
            *out = FromBits(sign | kInfinityBits);
        } else {
            // A NaN stays a NaN (quiet), whatever survives of its payload.
            *out = FromBits(sign | kInfinityBits | (uint64_t(1) << 51) | payload);
        }
        return;
    }
    if (mantissa == 0) {
        *out = FromBits(sign);
        return;
    }
    // power: the binary exponent of the mantissa's top bit. Denormal and
    // unnormal extended values are normalised here.
    int32_t power = (exponent == 0 ? 1 : exponent) - kExtendedBias;
    int shift = std::countl_zero(mantissa);
    mantissa <<= shift;
    power -= shift;
    if (power > kDoubleBias) {
        *out = FromBits(sign | OverflowBits(roundingMode, negative));
        return;
    }
    // Keep 53 bits for a normal result, fewer for a subnormal one; the unit
    // of the kept bits is then 2^(power - 52), or 2^-1074 below 2^-1022.
    int drop = power >= -1022 ? 11 : 11 + (-1022 - power);
    // Below 64 dropped bits the kept part survives; at 64 only the halfway
    // comparison does; beyond, the value lies below half the smallest subnormal.
    uint64_t kept = 0;
    int half = -1;
    bool inexact = true;
    if (drop <= 64) {
        uint64_t rest = drop == 64 ? mantissa : mantissa & ((uint64_t(1) << drop) - 1);
        uint64_t halfUnit = uint64_t(1) << (drop - 1);
        if (drop < 64) kept = mantissa >> drop;
        half = rest > halfUnit ? 1 : (rest == halfUnit ? 0 : -1);
        inexact = rest != 0;
    }
    if (RoundsAway(roundingMode, kept, half, inexact, negative)) ++kept;
    // Adding the kept bits (with their integer bit at 2^52) to the exponent
    // field lets a carry out of the mantissa raise the exponent.
    uint64_t bits = power >= -1022 ? (uint64_t(power + kDoubleBias - 1) << 52) + kept : kept;
    if (bits >= kInfinityBits) bits = OverflowBits(roundingMode, negative);
    *out = FromBits(sign | bits);
}

void DoubleArrayToExtended(const double* in, uint8_t* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        DoubleToExtended(in[i], out + 10 * i);
}

void ExtendedArrayToDouble(const uint8_t* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        ExtendedToDouble(in + 10 * i, out + i);
}

double FixedToReal(uint32_t x) {
    return double(x >> 16) + double(x & 0xFFFF) / 65536.0;
}
