/*
 * Checks the conversion between doubles and 10-byte extended reals stored most significant byte
 * first: a word of sign and 15-bit exponent, then a 64-bit mantissa with an explicit leading bit.
 * Widening is exact, so known encodings and round trips have to match bit for bit. Narrowing drops
 * bits, so separate cases pin rounding, overflow and subnormal results. Where the processor has
 * 80-bit arithmetic, random values are compared with it, and a last test covers 16.16 fixed-point
 * numbers.
 */
#include "framework/foundation/RealNumbers.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using Extended = std::array<uint8_t, 10>;

// Comparing the bits tells 0.0 from -0.0, which == takes for equal.
uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return bits;
}

Extended Encode(double value) {
    Extended out;
    DoubleToExtended(value, out.data());
    return out;
}

double Decode(const Extended& in) {
    double out;
    ExtendedToDouble(in.data(), &out);
    return out;
}

// An extended real from its sign-and-exponent word and its mantissa.
Extended Make(uint16_t head, uint64_t mantissa) {
    Extended out;
    // The most significant byte comes first, in the word and in the mantissa alike.
    out[0] = uint8_t(head >> 8);
    out[1] = uint8_t(head);
    for (int i = 0; i < 8; ++i)
        out[2 + i] = uint8_t(mantissa >> (56 - 8 * i));
    return out;
}

// The explicit integer bit alone: a mantissa of exactly 1.0.
constexpr uint64_t kOne = uint64_t(1) << 63;

TEST(RealNumbers, KnownEncodings) {
    // The exponent is biased by 0x3FFF: 3.0 is 1.5 times 2, so the head is 0x4000 and the mantissa
    // has its top two bits set. DBL_MAX has 53 one bits followed by 11 zeros.
    struct Case {
        double value;
        uint16_t head;
        uint64_t mantissa;
    };
    const Case cases[] = {
        {1.0, 0x3FFF, kOne},
        {2.0, 0x4000, kOne},
        {3.0, 0x4000, 0xC000000000000000},
        {-0.5, 0xBFFE, kOne},
        {0.0, 0x0000, 0},
        {-0.0, 0x8000, 0},
        {std::numeric_limits<double>::infinity(), 0x7FFF, kOne},
        {-std::numeric_limits<double>::infinity(), 0xFFFF, kOne},
        {std::ldexp(1.0, -1074), 0x3FFF - 1074, kOne}, // the smallest subnormal
        {DBL_MAX, 0x3FFF + 1023, 0xFFFFFFFFFFFFF800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Encode(c.value), Make(c.head, c.mantissa));
        EXPECT_EQ(Bits(Decode(Make(c.head, c.mantissa))), Bits(c.value));
    }
}

TEST(RealNumbers, TableRoundTripsExactly) {
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             0.5,
                             1024.0,
                             std::ldexp(1.0, -1022),
                             std::ldexp(1.0, 1023),
                             0.1,
                             -1.0 / 3.0,
                             3.141592653589793,
                             1e300,
                             -1e-300,
                             123456789.125,
                             DBL_MAX,
                             -DBL_MIN,
                             std::ldexp(1.0, -1074),
                             std::ldexp(0.75, -1030), // subnormal
                             DBL_EPSILON,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Bits(Decode(Encode(value))), Bits(value));
    }
    double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN only has to stay a NaN; its bits are not compared.
    EXPECT_TRUE(std::isnan(Decode(Encode(nan))));

    const double several[3] = {1.0, -2.5, 1e-10};
    uint8_t stored[30];
    double back[3];
    DoubleArrayToExtended(several, stored, 3);
    ExtendedArrayToDouble(stored, back, 3);
    EXPECT_EQ(std::memcmp(several, back, sizeof several), 0);
    // The second element starts 10 bytes in, so the array form packs its values without padding.
    EXPECT_EQ(std::memcmp(stored + 10, Encode(-2.5).data(), 10), 0);
}

// Mantissas with more than 53 significant bits round to nearest, ties to even.
TEST(RealNumbers, RoundsToNearestEven) {
    struct Case {
        uint16_t head;
        uint64_t mantissa;
        double expected;
    };
    const double one = 1.0;
    // Of the 64 mantissa bits a normal double keeps 53, so the low 11 are dropped and 0x400 is
    // exactly half of the last kept bit, 0x800. In the mantissa ending in C00 that kept bit is
    // odd, so the tie goes up to 0x1000, which is 2^-51. Below 2^-1022 fewer bits are kept, and
    // the unit stays at 2^-1074.
    const Case cases[] = {
        {0x3FFF, 0x8000000000000400, one},                           // 1 + 2^-53: tie, stays even
        {0x3FFF, 0x8000000000000C00, one + std::ldexp(1.0, -51)},    // 1 + 3*2^-53: tie, up to even
        {0x3FFF, 0x8000000000000401, one + std::ldexp(1.0, -52)},    // just above half
        {0x3FFF, 0x80000000000003FF, one},                           // just below half
        {0x3FFF, 0xFFFFFFFFFFFFFFFF, 2.0},                           // carries into the exponent
        {0xBFFF, 0x8000000000000401, -(one + std::ldexp(1.0, -52))}, // the sign follows
        {0x3FFF + 1023, 0xFFFFFFFFFFFFFFFF, std::numeric_limits<double>::infinity()},
        {0x3FFF + 1024, kOne, std::numeric_limits<double>::infinity()},
        {0x3FFF - 1075, kOne, 0.0},                                  // half the smallest subnormal
        {0x3FFF - 1074, 0xC000000000000000, std::ldexp(1.0, -1073)}, // 1.5 units: tie, to even
        {0x3FFF - 1075, 0xC000000000000000, std::ldexp(1.0, -1074)}, // 0.75 units
        {0x3FFF - 1075, 0x8000000000000001, std::ldexp(1.0, -1074)},
        {0x3FFF - 1023, 0xFFFFFFFFFFFFFFFF, DBL_MIN}, // rounds up to the smallest normal
        {0x0000, 0x4000000000000000, 0.0},            // an extended denormal
        {0x3FFF, 0x4000000000000000, 0.5},            // an unnormal, normalised
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.head << " " << c.mantissa);
        EXPECT_EQ(Bits(Decode(Make(c.head, c.mantissa))), Bits(c.expected));
    }
}

#if LDBL_MANT_DIG == 64 && defined(__x86_64__)
// Random values checked against the processor's own 80-bit arithmetic, used
// here only as an independent oracle.
TEST(RealNumbers, AgreesWithTheHardwareOnRandomValues) {
    std::mt19937_64 random(12345);
    for (int i = 0; i < 100000; ++i) {
        // Exponents around the double range and past both of its ends.
        uint16_t exponent = uint16_t(0x3FFF - 1100 + random() % 2200);
        uint16_t head = uint16_t(exponent | (random() % 2 ? 0x8000 : 0));
        // The leading bit is set so that each value is normalised, as the hardware expects.
        uint64_t mantissa = random() | kOne;
        // Clearing the low ten bits leaves an exact tie whenever bit 10 is set, which random
        // mantissas would almost never give.
        if (i % 4 == 0) mantissa &= ~uint64_t(0x3FF) | (random() % 3 == 0 ? 0x400 : 0);
        Extended stored = Make(head, mantissa);
        long double hardware = 0;
        // The processor stores the same ten bytes lowest first, so they are reversed on the way in
        // and on the way back.
        uint8_t raw[16] = {};
        for (int b = 0; b < 8; ++b)
            raw[b] = stored[9 - b];
        raw[8] = stored[1];
        raw[9] = stored[0];
        std::memcpy(&hardware, raw, 10);
        // The cast rounds to nearest even by default, the rule the decoder is held to.
        ASSERT_EQ(Bits(Decode(stored)), Bits(double(hardware)))
            << std::hex << head << " " << mantissa;

        double value;
        uint64_t bits = random();
        std::memcpy(&value, &bits, 8);
        // Random bits can form a NaN, whose encoding is not pinned here.
        if (std::isnan(value)) continue;
        long double widened = value;
        std::memcpy(raw, &widened, 10);
        Extended expected;
        for (int b = 0; b < 8; ++b)
            expected[9 - b] = raw[b];
        expected[1] = raw[8];
        expected[0] = raw[9];
        ASSERT_EQ(Encode(value), expected) << value;
    }
}
#endif

TEST(RealNumbers, FixedToReal) {
    // The low 16 bits are the fraction: 98304 / 65536 = 1.5.
    EXPECT_EQ(FixedToReal(98304), 1.5);
    EXPECT_EQ(FixedToReal(0x00010000), 1.0);
    EXPECT_EQ(FixedToReal(1), 1.0 / 65536);
    EXPECT_EQ(FixedToReal(0xFFFF8000), 65535.5); // the integer part is unsigned
}

} // namespace
