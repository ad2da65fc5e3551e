/*
 * Pins down how the scalar value classes convert, compare, flatten and carry their state, and how
 * dates are counted. Values are mostly set through one type's setter and read through another's
 * getter, so truncation, wrapping and sign show in the result. State 0 goes with a usable value, 1
 * with the null value and 2 with an error. The text test swaps in global engine services and has
 * to restore them at its end, because they outlive the test.
 */
#include "framework/foundation/DateValue.h"
#include "framework/foundation/EngineServices.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr int32_t kCurrent = -1;

// The factory returns a raw pointer that the caller has to delete; the wrapper takes over that
// ownership.
std::unique_ptr<DataObject> Make(int32_t code) { return std::unique_ptr<DataObject>(CreateValueOfType(code)); }

// Each row holds the code asked for, the type code reported and the state. Codes without a value
// type, such as 9, 99 or -5, yield the same null value as code 0 and not a null pointer, so
// callers have to look at the state.
TEST(Values, CreateValueOfTypeGivesTheEmptyValueOfEachCode) {
    struct Case {
        int32_t code, typeCode;
        uint8_t state;
    } cases[] = {{0, 0, 1},  {1, 1, 0},  {2, 2, 0},  {3, 3, 0},  {5, 5, 0},    {6, 6, 0},
                 {7, 7, 0},  {8, 8, 0},  {9, 0, 1},  {12, 0, 1}, {103, 0, 1},  {99, 0, 1},
                 {108, 0, 1}, {-5, 0, 1}, {4, 4, 0},  {100, 100, 0}, {107, 107, 0}};
    for (auto c : cases) {
        auto value = Make(c.code);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetTypeCode(), c.typeCode) << c.code;
        EXPECT_EQ(value->GetState(kCurrent), c.state) << c.code;
    }
    EXPECT_EQ(Make(6)->GetLong(kCurrent), -1);
    // Both matching pairs lie 99 apart (13 and 112, 109 and 10), but the mapping has gaps: 110
    // gives 0, not 11.
    EXPECT_EQ(ArrayCodeForElementCode(13), 112);
    EXPECT_EQ(ArrayCodeForElementCode(14), 0);
    EXPECT_EQ(ElementCodeForArrayCode(109), 10);
    EXPECT_EQ(ElementCodeForArrayCode(110), 0);
}

TEST(Values, BooleanKeepsItsByteButStoresConversionsAsOne) {
    BooleanValue b;
    b.SetBoolean(2, kCurrent);
    EXPECT_EQ(b.GetLong(kCurrent), 2);
    EXPECT_TRUE(b.GetBoolean(kCurrent));
    b.SetLong(2, kCurrent);
    EXPECT_EQ(b.GetLong(kCurrent), 1);
    // NaN is unequal to 0, so a bare "!= 0" test would store 1 here; the conversion has to treat
    // it as false.
    b.SetReal(std::nan(""), kCurrent);
    EXPECT_EQ(b.GetLong(kCurrent), 0);
}

TEST(Values, GettersKeepTheLowBitsOfTruncatedValues) {
    RealValue real(2.9);
    EXPECT_EQ(real.GetLong(kCurrent), 2);
    // Truncation goes toward zero; rounding down would give -3.
    real.SetReal(-2.9, kCurrent);
    EXPECT_EQ(real.GetLong(kCurrent), -2);
    real.SetReal(70000.0, kCurrent);
    // 70000 - 65536 = 4464: the value is cut to an integer first and then to its low 16 bits.
    EXPECT_EQ(real.GetShort(kCurrent), 4464);
    FourByteValue four(65536);
    EXPECT_EQ(four.GetShort(kCurrent), 0);
    // The boolean looks at the full value, not at the low 16 bits, which are 0 here.
    EXPECT_TRUE(four.GetBoolean(kCurrent));
    Int64Value wide(0x100000005LL);
    EXPECT_EQ(wide.GetLong(kCurrent), 5);
    ShortValue s(-3);
    EXPECT_EQ(s.GetLong64(kCurrent), -3);
}

// Casting NaN or an out-of-range double to an integer is undefined in C++, so the range has to be
// tested first. NaN becomes 0 and the rest stops at the 64-bit limits. The last case is 2^63, the
// first double above INT64_MAX. Narrow getters then take low bits of the limited value: infinity
// reads as -1 through GetLong, minus infinity as 0.
TEST(Values, UnrepresentableRealsGiveDefinedIntegers) {
    double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int64_t wide;
    } cases[] = {{std::nan(""), 0}, {inf, INT64_MAX}, {-inf, INT64_MIN},
                 {1e30, INT64_MAX}, {-1e30, INT64_MIN}, {9223372036854775808.0, INT64_MAX}};
    for (auto c : cases) {
        RealValue real(c.x);
        EXPECT_EQ(real.GetLong64(kCurrent), c.wide);
        EXPECT_EQ(real.GetLong(kCurrent), Low32(c.wide));
        EXPECT_EQ(real.GetShort(kCurrent), Low16(c.wide));
        Int64Value target;
        target.SetReal(c.x, kCurrent);
        EXPECT_EQ(target.GetLong64(kCurrent), c.wide);
    }
    EXPECT_FALSE(RealValue(std::nan("")).GetBoolean(kCurrent));
}

TEST(Values, TimeIsNoBoolean) {
    // 3725 is 1 * 3600 + 2 * 60 + 5. Setting a boolean leaves it as it was, and SetMinutes
    // replaces only the middle part.
    TimeValue time(3725);
    EXPECT_FALSE(time.GetBoolean(kCurrent));
    time.SetBoolean(0, kCurrent);
    EXPECT_EQ(time.GetTime(kCurrent), 3725);
    EXPECT_EQ(time.GetHours(), 1);
    EXPECT_EQ(time.GetMinutes(), 2);
    EXPECT_EQ(time.GetSeconds(), 5);
    time.SetMinutes(10);
    EXPECT_EQ(time.GetTime(kCurrent), 3600 + 600 + 5);
}

// The receiver decides how the other side is read, so swapping the two can change the answer: null
// against 5 is not comparable, while 5 against null reads the null as 0 and gives 1. A result of 0
// is no proof of equality either, since NaN is neither less nor greater than 1.
TEST(Values, ComparisonsReadTheOtherThroughOneGetter) {
    NullValue null;
    FourByteValue four(5);
    EXPECT_EQ(null.Compare(&four, 0, kCurrent), kNotComparable);
    EXPECT_EQ(four.Compare(&null, 0, kCurrent), 1);
    FourByteValue zero(0);
    EXPECT_EQ(zero.Compare(&null, 0, kCurrent), 0);
    RealValue nan(std::nan("")), one(1.0);
    EXPECT_EQ(nan.Compare(&one, 0, kCurrent), 0);
    ShortValue minus(-1);
    EXPECT_EQ(minus.Compare(&four, 0, kCurrent), -1);
    // 1 February against 31 January: the month has to weigh more than the day.
    DateValue a(DateTriple{1, 2, 2000}), b(DateTriple{31, 1, 2000});
    EXPECT_EQ(a.Compare(&b, 0, kCurrent), 1);
}

TEST(Values, StateTravelsWithCopies) {
    NullValue null;
    FourByteValue four(7);
    // Both ways of taking over another value bring its state along; only storing a plain number
    // resets it to 0.
    four.SetFromValue(&null, kCurrent);
    EXPECT_EQ(four.GetState(kCurrent), 1);
    four.ConvertFrom(&null, kCurrent);
    EXPECT_EQ(four.GetState(kCurrent), 1);
    four.SetLong(3, kCurrent);
    EXPECT_EQ(four.GetState(kCurrent), 0);
}

// A string in error whose boolean reading is still true.
class TrueInError : public UnicodeBufferString {
public:
    TrueInError() : UnicodeBufferString(buffer_, 8, true) { SetState(2, kCurrent); }
    bool GetBoolean(int32_t) override { return true; }
    DataObject* Clone() override { return nullptr; }

private:
    char16_t buffer_[10];
};

TEST(Values, BooleanSetFromStringStoresItsReadingWhateverTheState) {
    TrueInError source;
    // Starts at false, so the true read below can only have come from the source, even though the
    // state is copied as 2.
    BooleanValue b(0);
    b.SetFromString(&source, kCurrent);
    EXPECT_EQ(b.GetState(kCurrent), 2);
    EXPECT_TRUE(b.GetBoolean(kCurrent));
    FourByteValue four(9);
    four.SetFromString(&source, kCurrent); // other kinds fetch nothing in error
    EXPECT_EQ(four.GetState(kCurrent), 2);
    EXPECT_EQ(four.GetLong(kCurrent), 9);
}

// An out-of-range month is carried into the year, and the day is then counted on from the start of
// that month. Day 400 of January 2001 uses up the 365 days of 2001 and leaves day 35 of 2002,
// which is 4 February. Day 0 is the last day of the month before. 1900 has no 29 February, 2000
// has one.
TEST(Values, DatesNormaliseOnTheGregorianCalendar) {
    struct Case {
        DateTriple in, out;
    } cases[] = {
        {{31, 12, 2004}, {31, 12, 2004}}, {{29, 2, 2001}, {1, 3, 2001}},
        {{0, 3, 2000}, {29, 2, 2000}},    {{15, 13, 1999}, {15, 1, 2000}},
        {{29, 2, 1900}, {1, 3, 1900}},    {{29, 2, 2000}, {29, 2, 2000}},
        {{1, 0, 2000}, {1, 12, 1999}},    {{-1, 3, 2000}, {28, 2, 2000}},
        {{32, 1, 2000}, {1, 2, 2000}},    {{400, 1, 2001}, {4, 2, 2002}},
    };
    for (auto c : cases) {
        DateValue date;
        date.SetDate(c.in, kCurrent);
        DateTriple out;
        date.GetDate(&out, kCurrent);
        EXPECT_EQ(out.day, c.out.day) << c.in.day << "." << c.in.month << "." << c.in.year;
        EXPECT_EQ(out.month, c.out.month) << c.in.day << "." << c.in.month << "." << c.in.year;
        EXPECT_EQ(out.year, c.out.year) << c.in.day << "." << c.in.month << "." << c.in.year;
    }
}

TEST(Values, EveryValidDateRoundTripsThroughTheDayCount) {
    static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Day 0 is 1.1.0, and the leap rule is extended back to it, so year 0 has 366 days. The
    // counter rises by one per valid date, which shows that the day count has neither gaps nor
    // repeats.
    int64_t expected = 0;
    for (int year = 0; year <= 32767; ++year) {
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        for (int month = 1; month <= 12; ++month) {
            int length = kLengths[month - 1] + (month == 2 && leap);
            for (int day = 1; day <= length; ++day, ++expected) {
                int64_t days = DaysFromDate(day, month, year);
                // ASSERT ends the test at the first mismatch; the loops visit about 12 million
                // dates, and one slip would fail the rest too.
                ASSERT_EQ(days, expected) << day << "." << month << "." << year;
                DateTriple back = DateFromDays(days);
                ASSERT_TRUE(back.day == day && back.month == month && back.year == year)
                    << day << "." << month << "." << year;
            }
        }
    }
}

TEST(Values, DayOfWeekAndDifferences) {
    DateValue a(DateTriple{1, 1, 1900}), b(DateTriple{4, 7, 1776}), c(DateTriple{1, 1, 1970});
    // Monday counts as 1: 1.1.1900 was a Monday, the other two dates were Thursdays.
    EXPECT_EQ(a.DayOfWeek(), 1);
    EXPECT_EQ(b.DayOfWeek(), 4);
    EXPECT_EQ(c.DayOfWeek(), 4);
    // The argument is subtracted from the receiver. 70 * 365 days plus 17 leap days make 25567;
    // times 86400 that exceeds 32 bits, hence the cast.
    EXPECT_EQ(c.SecondsBetween(&a), int64_t(25567) * 86400);
    // One month on is 1 February 1900; 30 more days pass its 28 days and end on 3 March.
    a.AddYearsMonthsDays(0, 1, 30);
    EXPECT_EQ(a.CompareDate(DateTriple{3, 3, 1900}), 0);
}

TEST(Values, FlattenedSizesAndRoundTrip) {
    std::unique_ptr<DataObject> values[] = {Make(1), Make(2), Make(3), Make(6), Make(5),
                                            std::unique_ptr<DataObject>(new Int64Value(-5)),
                                            Make(7), Make(0)};
    int32_t sizes[] = {1, 2, 4, 4, 8, 8, 6, 0};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(values[i]->GetFlatSize(), sizes[i]);
        uint8_t bytes[16];
        // Flatten returns the position just behind its bytes, so values can be written one after
        // another; the null value writes nothing.
        EXPECT_EQ(values[i]->Flatten(bytes, kCurrent), bytes + sizes[i]);
    }
    Int64Value wide(-5), copy;
    uint8_t bytes[8];
    wide.Flatten(bytes, kCurrent);
    EXPECT_EQ(copy.Unflatten(bytes, kCurrent), bytes + 8);
    EXPECT_EQ(copy.GetLong64(kCurrent), -5);
}

TEST(Values, FourByteValueBaseWorksOnCallerStorage) {
    int32_t storage = 1234;
    {
        // With false the value adopts what the storage holds, with true it clears it first. In
        // both cases the caller keeps the storage, which has to outlive the value and survives its
        // deletion.
        FourByteValueBase kept(&storage, false);
        EXPECT_EQ(kept.GetState(kCurrent), 0);
        EXPECT_EQ(kept.GetLong(kCurrent), 1234);
    }
    auto* value = new FourByteValueBase(&storage, true);
    EXPECT_EQ(storage, 0);
    value->SetLong(77, kCurrent);
    EXPECT_EQ(storage, 77);
    delete value;
    EXPECT_EQ(storage, 77);
}

// What the engine's date and mask routines would write, in their simplest form.
void TestDateText(const int16_t date[3], uint8_t* text, int32_t) {
    // snprintf returns the character count without the closing zero, which is just what the length
    // byte needs. Three 16-bit numbers and two slashes take at most 20 characters, so the text is
    // never cut.
    text[0] = uint8_t(std::snprintf(reinterpret_cast<char*>(text + 1), 255, "%d/%d/%d", date[0], date[1], date[2]));
}

// Fills the '#' places from the right, so the last character lands in the last place: "1234" in
// "##-##" gives "12-34". Spare places keep their '#', spare leading characters are dropped. The
// result is built in a separate buffer because it replaces the text still being read.
void TestMask(uint8_t* text, const uint8_t* mask) {
    uint8_t out[256];
    int n = mask[0], next = text[0];
    std::memcpy(out, mask, size_t(n) + 1);
    for (int i = n; i >= 1 && next >= 1; --i)
        if (out[i] == '#') out[i] = text[next--];
    std::memcpy(text, out, size_t(n) + 1);
}

TEST(Values, TextOfValuesGoesThroughTheStringSetters) {
    // The routines have to be in place before GetText needs them. The checks below use EXPECT, so
    // a failed one still reaches the reset at the end.
    GetEngineServices().DateToText = TestDateText;
    GetEngineServices().FormatTextWithMask = TestMask;
    UnicodeString255 text;
    FourByteValue(-42).GetText(&text, nullptr, kCurrent);
    EXPECT_EQ(text.CompareText("-42", kAnsiKind, 1), 0);
    DateValue(DateTriple{31, 12, 2004}).GetText(&text, nullptr, kCurrent);
    EXPECT_EQ(text.CompareText("31/12/2004", kAnsiKind, 1), 0);
    UnicodeString255 mask;
    mask.SetFromText("##-##", kAnsiKind);
    UnicodeString255 digits;
    digits.SetFromText("1234", kAnsiKind);
    digits.GetText(&text, &mask, kCurrent);
    EXPECT_EQ(text.CompareText("12-34", kAnsiKind, 1), 0);
    ResetEngineServices();
}

} // namespace
