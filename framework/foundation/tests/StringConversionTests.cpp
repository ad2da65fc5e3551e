// The text forms of numbers, dates and times (US English locale unless a test
// says otherwise).
#include "framework/foundation/DateValue.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The size passed counts the terminator, so at most 511 characters come back, and a zero inside
// the text would end the returned string early.
std::string Text(StringObject& s) {
    char buffer[512];
    s.GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

std::u16string Unicode(StringObject& s) {
    // The limit is given in UTF-16 units, not bytes, so passing sizeof buffer here would allow
    // twice the room there is.
    char16_t buffer[512];
    s.GetUnicodeText(buffer, 512);
    return buffer;
}

// Formats 18, 19, 20 and 21 give a fixed 2, 4, 8 and 16 hexadecimal digits and keep the low ones,
// so 0x1234 in format 18 is "34". Format 17 drops leading zeros, which leaves nothing at all for
// zero. Format 21 widens -1 without its sign, hence the eight leading zeros.
TEST(NumberText, IntegerFormats) {
    struct Case {
        int32_t value;
        int32_t format;
        const char* text;
    } cases[] = {
        {0x1234, 18, "34"},      {0x1234, 19, "1234"}, {0x1234, 20, "00001234"},
        {0, 17, ""},             {0xABC, 17, "ABC"},   {-1, 17, "FFFFFFFF"},
        {-1, 21, "00000000FFFFFFFF"},
        {0, 0, "0"},             {-45, 0, "-45"},      {INT32_MIN, 0, "-2147483648"},
        {0x41424344, 16, "ABCD"}, {7, 99, ""},
    };
    for (const Case& c : cases) {
        UnicodeString80 s;
        s.SetFromNumber(c.value, c.format);
        EXPECT_EQ(Text(s), c.text) << c.value << " format " << c.format;
        // An unknown format such as 99 yields an empty text but does not put the string in error.
        EXPECT_EQ(s.GetState(-1), 0);
    }
    AnsiString255 s;
    s.AppendUnsigned(4294967295u, 0);
    EXPECT_EQ(Text(s), "4294967295");
    // The 64-bit entry point widens -1 to sixteen digits, where the 32-bit one above stops at
    // eight.
    s.SetFromNumber64(-1, 17);
    EXPECT_EQ(Text(s), std::string(16, 'F'));
    s.SetFromNumber64(INT64_MIN, 0);
    EXPECT_EQ(Text(s), "-9223372036854775808");
    s.SetFromNumber(5, 1); // an integer in a real format goes through the real
    EXPECT_EQ(Text(s), "5.00000000000000");
}

// The last argument is the number of decimals, and -1 leaves it to the format: format 2 then
// writes six, format 3 only as many as the value needs. Infinity is compared as UTF-16 because the
// Windows Western character set has no such sign.
TEST(NumberText, Reals) {
    UnicodeString80 s;
    s.SetFromReal(std::numeric_limits<double>::infinity(), 1, 2);
    EXPECT_EQ(Unicode(s), u"+\u221E");
    s.SetFromReal(-std::numeric_limits<double>::infinity(), 3, -1);
    EXPECT_EQ(Unicode(s), u"-\u221E");
    s.SetFromReal(std::nan(""), 2, -1);
    EXPECT_EQ(Text(s), "NaN");
    s.SetFromReal(2.5, 1, 2);
    EXPECT_EQ(Text(s), "2.50");
    s.SetFromReal(0.1, 3, -1);
    EXPECT_EQ(Text(s), "0.1");
    s.SetFromReal(1234.5, 2, -1);
    EXPECT_EQ(Text(s), "1.234500E+03");
    s.SetFromReal(-7.9, 0, -1); // truncated toward zero
    EXPECT_EQ(Text(s), "-7");
    s.SetFromReal(1e12, 0, -1); // beyond 32 bits: a 64-bit integer
    EXPECT_EQ(Text(s), "1000000000000");
    // The fraction is cut before the hexadecimal form is made: 255.9 becomes 255, then "FF".
    s.SetFromReal(255.9, 18, -1);
    EXPECT_EQ(Text(s), "FF");
    // AppendReal adds to what is there, so without this the result would still begin with "FF".
    // The separator it is given replaces the locale's point.
    s.Clear();
    s.AppendReal(2.5, 1, u',', 2);
    EXPECT_EQ(Text(s), "2,50");
}

// The limit is not the string's capacity: -1e230 in fixed point would take a sign, 231 digits, a
// point and 14 decimals, 247 characters in a string that holds 255, and still gets the exponent
// form.
TEST(NumberText, FixedPointTooLongForTheWorkAreaUsesTheExponentForm) {
    AnsiString255 s;
    s.SetFromReal(1e300, 1, 2);
    EXPECT_EQ(Text(s), "1.00E+300");
    s.SetFromReal(-1e230, 1, -1);
    EXPECT_EQ(Text(s), "-1.00000000000000E+230");
}

// Reading skips what it cannot use instead of failing: a minus counts only before the first digit,
// and letters and grouping commas are passed over. The integer forms stop at the decimal point. A
// value too large keeps its low 32 bits, so 4294967297, which is 2^32 + 1, reads as 1.
TEST(NumberReading, IntegersAndReals) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"-12", -12}, {"12-3", 123}, {"12a3", 123}, {"1.99", 1},
                 {"", 0},      {"--5", -5},   {"4294967297", 1}, {"1,234", 1234}};
    for (const Case& c : cases) {
        AnsiString31 s;
        s.SetFromAnsiText(c.text);
        EXPECT_EQ(s.ParseLong(), c.value) << c.text;
        EXPECT_EQ(s.GetLong(-1), c.value) << c.text;
    }
    AnsiString31 s;
    s.SetFromAnsiText("-9223372036854775807");
    EXPECT_EQ(s.ParseLong64(), -9223372036854775807LL);
    s.SetFromAnsiText("-1.25");
    EXPECT_DOUBLE_EQ(s.ParseReal(u'.'), -1.25);
    EXPECT_DOUBLE_EQ(s.GetReal(-1), -1.25);
    s.SetFromAnsiText("3,75");
    EXPECT_DOUBLE_EQ(s.ParseReal(u','), 3.75);
    // A second decimal point is skipped like a stray letter, and the digits after it go on as
    // decimals.
    s.SetFromAnsiText("1.2.3");
    EXPECT_DOUBLE_EQ(s.ParseReal(u'.'), 1.23);
    s.SetFromAnsiText("ff-1g");
    EXPECT_EQ(s.ParseHex(), 0xFF1u);
    // A short text fills the code from its high byte and leaves zeros below: 'A' is 0x41, 'B' is
    // 0x42, then two zero bytes.
    s.SetFromAnsiText("AB");
    EXPECT_EQ(s.GetFourCharCode(), 0x41420000u);
    s.SetFromFourCharCode(0x54455854);
    EXPECT_EQ(s.GetFourCharCode(), 0x54455854u);
}

// A time needs a colon or an AM/PM designator, so "10" alone is refused while "12 PM" is taken.
// Minutes must be below 60, but hours may pass 24, as in "100:00", because the result is a count
// of seconds. A leading minus negates the whole sum: "-1:30" is -5400.
TEST(TimeReading, DesignatorsSeparatorsAndLimits) {
    struct Case {
        const char* text;
        int32_t seconds;
    } cases[] = {
        {"1:30 PM", 13 * 3600 + 30 * 60},
        {"12 PM", 43200},
        {"12 AM", 0},
        {"12:15 am", 15 * 60},
        {"11:00:05 AM", 11 * 3600 + 5},
        {"1:60", kInvalidTime},
        {"1:2:3:4", kInvalidTime},
        {"10", kInvalidTime},
        {"10:x", kInvalidTime},
        {"-1:30", -(3600 + 30 * 60)},
        {"100:00", 100 * 3600},
        {"7:", 7 * 3600},
    };
    for (const Case& c : cases) {
        UnicodeString31 s;
        s.SetFromAnsiText(c.text);
        EXPECT_EQ(s.ParseTime(), c.seconds) << c.text;
    }
}

TEST(DateReading, MonthDayYearOrder) {
    DateValue today;
    today.SetToday();
    // With no century value set, a short year falls in the current century. In 2024 this gives
    // 2000, so "3/4/5" is expected in 2005.
    int16_t century = int16_t(today.Get().year / 100 * 100);
    struct Case {
        const char* text;
        DateTriple date;
    } cases[] = {
        {"3/4/5", {4, 3, int16_t(century + 5)}},
        {"3/4", {0, 0, 0}},
        {"3-4-5", {0, 0, 0}},
        {"/3/4", {0, 0, 0}},
        {"3/4/5/6", {0, 0, 0}},
        {"13/31/1999", {31, 13, 1999}},
        {"0/4/1999", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        UnicodeString31 s;
        s.SetFromAnsiText(c.text);
        DateTriple date;
        // A refused text sets day, month and year to zero, which tells failure apart from a date.
        // A zero month is refused, but 13 is passed through, so the caller cannot take the month
        // to be in range.
        s.ParseDate(&date);
        EXPECT_EQ(date.day, c.date.day) << c.text;
        EXPECT_EQ(date.month, c.date.month) << c.text;
        EXPECT_EQ(date.year, c.date.year) << c.text;
    }
}

TEST(DateReading, CenturyValue) {
    SystemEnvironment* environment = GetSystemEnvironment();
    // The value opens a window of a hundred years: 30 to 99 become 1930 to 1999, and 00 to 29
    // become 2000 to 2029.
    environment->SetCenturyValue(1930);
    UnicodeString31 s;
    DateTriple date;
    s.SetFromAnsiText("1/2/29");
    s.ParseDate(&date);
    EXPECT_EQ(date.year, 2029);
    s.SetFromAnsiText("1/2/30");
    s.ParseDate(&date);
    EXPECT_EQ(date.year, 1930);
    // The environment is shared by the whole process, and a window left here would change how
    // other tests read short years.
    environment->SetCenturyValue(0);
}

TEST(ValueGuess, ByTheTextsShape) {
    struct Case {
        const char* text;
        int32_t type;
    } cases[] = {
        {"123", kLongType},       {"-1,234", kLongType},  {"123456789", kRealType},
        {"1.5", kRealType},       {"12:30", kTimeType},   {"1/2/2003", kDateType},
        {"hello", kStringType},   {"1.2.3", kStringType},
    };
    for (const Case& c : cases) {
        UnicodeString31 s;
        s.SetFromAnsiText(c.text);
        // With true the result is a new object even when the text stays a string, so the caller
        // may delete it without checking.
        DataObject* value = s.ParseToValue(true);
        EXPECT_EQ(value->GetTypeCode(), c.type) << c.text;
        EXPECT_NE(value, &s);
        delete value;
    }
    UnicodeString31 s;
    s.SetFromAnsiText("-1,234");
    DataObject* value = s.ParseToValue(false);
    EXPECT_EQ(value->GetLong(-1), -1234);
    delete value;
    s.SetFromAnsiText("words");
    // With false a text that is no number, time or date comes back as the string itself. Deleting
    // that result would destroy a local variable, so a caller must compare the pointers first.
    EXPECT_EQ(s.ParseToValue(false), &s);
}

TEST(StringValues, WritingsUseTheTextForms) {
    UnicodeString80 s;
    s.SetLong64(-5000000000LL, -1);
    EXPECT_EQ(Text(s), "-5000000000");
    s.SetReal(1.0 / 3.0, -1);
    EXPECT_EQ(Text(s), "0.33333333333333");
    s.SetShort(-3, -1);
    EXPECT_EQ(s.GetShort(-1), -3);
    s.SetFromAnsiText("12:00:01");
    // Noon is 12 * 3600 = 43200 seconds, plus one.
    EXPECT_EQ(s.GetTime(-1), 43201);
    s.SetFromAnsiText("2/29/2000");
    DateTriple date;
    s.GetDate(&date, -1);
    EXPECT_EQ(date.day, 29);
    EXPECT_EQ(date.month, 2);
}

} // namespace
