// 128-bit integers and fixed-point decimals.
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/WideInteger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// 128 bytes leave ample room for the longest 128-bit value, 39 digits and a sign.
std::string TextOf(DataObject& value) {
    UnicodeString80 text;
    value.GetText(&text, nullptr, -1);
    char buffer[128];
    text.GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}
// Lets temporaries be passed. Inside, the named parameter is an lvalue, so the call goes to the
// overload above and does not recurse.
std::string TextOf(DataObject&& value) { return TextOf(value); }

WideIntegerValue FromText(const char* text) {
    AnsiString255 s;
    s.SetFromAnsiText(text);
    WideIntegerValue value;
    value.SetFromString(&s, -1);
    return value;
}

TEST(WideInteger, TextRoundTripsAndSigns) {
    WideIntegerValue value;
    value.SetLong(-1, -1);
    EXPECT_EQ(TextOf(value), "-1");
    // GetLow64 is unsigned; the cast turns the all-ones low half back into -1.
    EXPECT_EQ(int64_t(value.GetLow64()), -1);
    value.SetLong(0, -1);
    EXPECT_EQ(TextOf(value), "0");
    WideIntegerValue big = FromText("123456789012345678901234567890");
    EXPECT_EQ(TextOf(big), "123456789012345678901234567890");
    EXPECT_EQ(TextOf(FromText("-170141183460469231731687303715884105728")),
              "-170141183460469231731687303715884105728"); // the most negative value
    // Reading stops at the decimal separator; "-" counts only while the value is 0.
    EXPECT_EQ(TextOf(FromText("1.5")), "1");
    // A later "-" is skipped and does not end the number, so the digits on both sides join up.
    EXPECT_EQ(TextOf(FromText("5-3")), "53");
    EXPECT_EQ(TextOf(FromText("-5")), "-5");
}

// The remainder is dropped: -7 / 2 gives -3, where rounding down, as an arithmetic shift does,
// would give -4. Divide returns a new object that the caller has to delete. A divisor of 0 yields
// a value as well and raises no error.
TEST(WideInteger, DivisionRoundsTowardZero) {
    struct Case {
        int64_t a, b, quotient;
    } cases[] = {{-7, 2, -3}, {7, -2, -3}, {0, 5, 0}, {-8, -2, 4}, {1000000007, 1000, 1000000}};
    for (const Case& c : cases) {
        WideInteger16 a(c.a), b(c.b);
        std::unique_ptr<WideInteger> q(WideInteger::Divide(a, b));
        EXPECT_EQ(int64_t(q->GetLow64()), c.quotient) << c.a << " / " << c.b;
    }
    WideInteger16 a(int64_t(5)), zero(int64_t(0));
    std::unique_ptr<WideInteger> q(WideInteger::Divide(a, zero));
    EXPECT_EQ(TextOf(*q), "-1"); // all one bits
}

TEST(WideInteger, ArithmeticWrapsAndMixesSizes) {
    WideInteger16 max = WideInteger16();
    max.SetReal(1e30, -1);
    // The digits after the first 1 are no error: this is the exact value of the double nearest to
    // 1e30.
    EXPECT_EQ(TextOf(max), "1000000000000000019884624838656");
    WideInteger12 small(int32_t(-3));
    // The result takes the larger of the two sizes, and the 12-byte -3 has to be sign-extended on
    // the way, or a huge positive number would be added.
    std::unique_ptr<WideInteger> sum(WideInteger::Add(max, small));
    EXPECT_EQ(sum->GetSize(), 16);
    EXPECT_EQ(TextOf(*sum), "1000000000000000019884624838653");
    std::unique_ptr<WideInteger> product(WideInteger::Multiply(small, small));
    EXPECT_EQ(product->GetSize(), 12);
    EXPECT_EQ(TextOf(*product), "9");
    // Bit 127 is the sign bit, so shifting 1 there gives the most negative value, which has to be
    // less than a -3 of the smaller size.
    std::unique_ptr<WideInteger> shifted(WideInteger::ShiftedLeft(WideInteger16(int64_t(1)), 127));
    EXPECT_TRUE(shifted->IsNegative());
    EXPECT_TRUE(shifted->IsLess(small));
    EXPECT_TRUE(small.IsGreater(*shifted));
}

TEST(WideInteger, RealsAreSetNumerically) {
    WideIntegerValue value;
    // 1e20 is above 2^64, so the value cannot have passed through a 64-bit integer.
    value.SetReal(1e20, -1);
    EXPECT_EQ(TextOf(value), "100000000000000000000");
    value.SetReal(-2.9, -1);
    EXPECT_EQ(TextOf(value), "-2");
    EXPECT_DOUBLE_EQ(FromText("-123456789012345678901234").GetReal(-1), -1.2345678901234568e23);
}

TEST(WideInteger, ComparesWithOtherKinds) {
    WideIntegerValue five;
    five.SetLong(5, -1);
    FourByteValue longFive(5);
    RealValue six(6.0);
    EXPECT_EQ(five.Compare(&longFive, 0, -1), 0);
    EXPECT_EQ(five.Compare(&six, 0, -1), -1);
    std::unique_ptr<DataObject> made(CreateValueOfType(kWideIntegerType));
    EXPECT_EQ(made->GetTypeCode(), kWideIntegerType);
    EXPECT_EQ(made->GetLong(-1), 0);
    uint8_t flat[16];
    EXPECT_EQ(five.Flatten(flat, -1), flat + 16);
    // The created value was 0, so the equality below shows that the 16 bytes carried the 5 across.
    static_cast<WideInteger*>(made.get())->Unflatten(flat, -1);
    EXPECT_EQ(made->Compare(&five, 0, -1), 0);
}

// The number is kept as an integer times 10000: 2.75 is held as 27500. Reading a long divides the
// scale out again and cuts the fraction.
TEST(Decimal, OneScaleEverywhere) {
    Decimal value;
    value.SetLong(3, -1);
    EXPECT_EQ(value.Scaled().GetLow64(), 30000u);
    value.SetReal(2.75, -1);
    EXPECT_EQ(value.Scaled().GetLow64(), 27500u);
    EXPECT_EQ(TextOf(value), "2.75");
    EXPECT_EQ(value.GetLong(-1), 2);
    EXPECT_DOUBLE_EQ(value.GetReal(-1), 2.75);
    AnsiString31 text;
    text.SetFromAnsiText("-12.345678");
    value.SetFromString(&text, -1);
    // Digits after the fourth decimal are cut, not rounded; rounding would give -12.3457.
    EXPECT_EQ(TextOf(value), "-12.3456");
    value.SetLong64(7, -1);
    EXPECT_EQ(TextOf(value), "7");
    FourByteValue seven(7);
    // Both sides have to be brought to one scale: the stored 70000 equals a plain 7.
    EXPECT_EQ(value.Compare(&seven, 0, -1), 0);
    text.SetFromAnsiText("0.05");
    value.SetFromString(&text, -1);
    // Held as 500; the zero behind the separator has to be written out, or the text would read
    // 0.5.
    EXPECT_EQ(TextOf(value), "0.05");
}

} // namespace
