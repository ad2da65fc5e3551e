// The number, text, date and time functions, run through the dispatcher.
#include "engine/commands/tests/CommandHarness.h"
#include "platform/win32/tests/TempFolder.h"

#include "engine/services/EngineSettings.h"
#include "engine/services/MainLoop.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Scheduler.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/text/NumberFormats.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace testvalues;

namespace {

// Runs functions by their number. The value placed in `result` beforehand decides the type of the
// answer, so the same command can be tried with a real, a long or a text result.
class ValueFunctions : public CommandHarness {
protected:
    void TearDown() override {
        CommandHarness::TearDown();
        // The date texts read the international record; it is released here.
        TbxResetInternationalSettings();
        // Some tests write single words of this block and one loads the engine's whole settings.
        // Clearing it keeps those values from the next test.
        std::memset(CustomSettings(), 0, 128);
    }
    // Runs command n as a function over the values into a result of the
    // given starting value; the result is left in `result`.
    void Call(int16_t n, const std::vector<TypedValue>& values, const TypedValue& start = Undefined()) {
        ClearItems();
        for (const auto& v : values) AddValue(v);
        // The old result may own a text block, so it is disposed before the assignment below
        // overwrites it.
        InProcess([&] { DisposeValue(&result); });
        result = start;
        // A negative number runs the command as a function, which leaves its answer in `result`;
        // the plain number runs it as a statement, as SettingsKeepTheirRanges does.
        Run(int16_t(-n));
        EXPECT_EQ(lastError, 0);
    }
    double RealResult(int16_t n, const std::vector<TypedValue>& values) {
        Call(n, values);
        EXPECT_EQ(result.type, kRealValue);
        return interp::RealOf(&result);
    }
    // Starting from a long makes the function convert its answer: command 8 on 3.7 gives the real
    // 3 with RealResult and the long 3 here.
    int32_t LongResult(int16_t n, const std::vector<TypedValue>& values) {
        Call(n, values, Long(0));
        EXPECT_EQ(result.type, kLongValue);
        return interp::LongOf(&result);
    }
    // A start value of String type carries the width the answer has to fit; without one the answer
    // comes as the function chooses.
    std::string TextResult(int16_t n, const std::vector<TypedValue>& values, const TypedValue& start = Undefined()) {
        Call(n, values, start);
        return TextOf(result);
    }
};

// The integer part goes down, not towards zero: -3.2 gives -4. The decimal part drops the sign
// instead of measuring from that integer, so -2.25 gives 0.25 and not 0.75; the two parts need not
// add up to a negative number.
TEST_F(ValueFunctions, IntegerAndDecimalParts) {
    EXPECT_DOUBLE_EQ(RealResult(8, {Real(3.7)}), 3);
    EXPECT_DOUBLE_EQ(RealResult(8, {Real(-3.2)}), -4);
    EXPECT_EQ(LongResult(8, {Real(3.7)}), 3);
    EXPECT_EQ(LongResult(8, {Real(-3.2)}), -4);
    EXPECT_EQ(LongResult(8, {Long(-9)}), -9);
    EXPECT_DOUBLE_EQ(RealResult(9, {Real(2.25)}), 0.25);
    EXPECT_DOUBLE_EQ(RealResult(9, {Real(-2.25)}), 0.25);
    EXPECT_EQ(LongResult(9, {Real(2.25)}), 0);
    EXPECT_DOUBLE_EQ(RealResult(9, {Long(7)}), 0);
}

// Command 94 rounds halves away from zero, so -2.5 gives -3. Command 95 goes down, so -1.5 gives
// -2, but forgives a tiny shortfall: 0.289999999999 at two places scales to 28.9999999999 and
// counts as 29, while 1.999999999 scales to 199.9999999 and stays 199.
TEST_F(ValueFunctions, RoundingAndTruncationAsWritten) {
    struct Case {
        int16_t command;
        double x, places, expected;
    } cases[] = {
        {94, 2.5, 0, 3},           {94, -2.5, 0, -3},        {94, 0.49999995, 0, 1},
        // A fraction of 0.4999999 already rounds up: the language has always
        // had this threshold.
        {94, 0.4999998, 0, 0},     {94, 1.2345, 2, 1.23},     {94, 1.235, 2, 1.24},
        {95, 1.999999999, 2, 1.99}, {95, 0.289999999999, 2, 0.29}, {95, -1.5, 0, -2},
    };
    for (const Case& c : cases) {
        // The expected decimals have no exact binary form, hence the small margin instead of
        // equality.
        EXPECT_NEAR(RealResult(c.command, {Real(c.x), Real(c.places)}), c.expected, 1e-12)
            << c.command << " " << c.x << " " << c.places;
    }
    EXPECT_EQ(LongResult(94, {Real(2.5), Long(0)}), 3);
}

TEST_F(ValueFunctions, RemaindersNeverFailOnZero) {
    // The remainder takes the sign of the dividend: -7 is -2 times 3 with -1 left.
    EXPECT_EQ(LongResult(98, {Long(-7), Long(3)}), -1);
    EXPECT_EQ(LongResult(98, {Long(7), Long(0)}), 0);
    // In C++ this remainder is undefined, because the quotient 2147483648 does not fit 32 bits; it
    // has to be answered without dividing.
    EXPECT_EQ(LongResult(98, {Long(INT32_MIN), Long(-1)}), 0);
    // Reals are made whole first: 7.4 and 3 leave 1, not 1.4. In the same way 0.2 becomes a zero
    // divisor below, which gives 0.
    EXPECT_DOUBLE_EQ(RealResult(98, {Real(7.4), Real(3)}), 1);
    EXPECT_DOUBLE_EQ(RealResult(98, {Real(-7), Real(2)}), -1);
    EXPECT_DOUBLE_EQ(RealResult(98, {Real(5), Real(0.2)}), 0);
    EXPECT_DOUBLE_EQ(RealResult(98, {Real(1e300), Real(1e-300)}), 0);
    Call(98, {EightByte(int64_t(1) << 40 | 5), EightByte(1 << 20)}, EightByte(0));
    EXPECT_EQ(interp::EightByteOf(&result), 5);
    // Starts from 3, so the 0 must have been written by the function and is not just left over.
    Call(98, {EightByte(9), EightByte(0)}, EightByte(3));
    EXPECT_EQ(interp::EightByteOf(&result), 0);
    // As a long the absolute value is rounded, so 2.6 gives 3; as a real it keeps its fraction.
    EXPECT_EQ(LongResult(99, {Real(-2.6)}), 3);
    EXPECT_DOUBLE_EQ(RealResult(99, {Real(-2.6)}), 2.6);
}

TEST_F(ValueFunctions, RandomNumbersAndDaysOfWeek) {
    for (int i = 0; i < 200; ++i) {
        // The range is that of a non-negative 16-bit integer, and both ends are allowed.
        int32_t r = LongResult(100, {});
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
    // 1 January 2000 was a Saturday, 2 January a Sunday; both conversion pairs.
    for (int16_t flag : {0, 1}) {
        // The word at byte 62 of the settings selects the conversion pair. Both must number the
        // days alike, with Sunday as 1 and Saturday as 7.
        std::memcpy(CustomSettings() + 62, &flag, 2);
        EXPECT_EQ(LongResult(114, {Date(1, 1, 2000)}), 7);
        EXPECT_EQ(LongResult(114, {Date(2, 1, 2000)}), 1);
    }
    int16_t zero = 0;
    std::memcpy(CustomSettings() + 62, &zero, 2);
    // Commands 23, 24 and 25 take the day, the month and the year; 4 May keeps day and month
    // apart.
    EXPECT_EQ(LongResult(23, {Date(4, 5, 1999)}), 4);
    EXPECT_EQ(LongResult(24, {Date(4, 5, 1999)}), 5);
    EXPECT_EQ(LongResult(25, {Date(4, 5, 1999)}), 1999);
}

// 31 January plus a month has no day 31 to land on and becomes the last of February, 28 or 29 by
// the year. One year and 22 months from 15 March 2001 carry over two year ends to 15 January 2004,
// and 13 months and a day back from 1 January 2001 give 30 November 1999.
TEST_F(ValueFunctions, AddingToDatesFitsTheDayToTheMonth) {
    struct Case {
        TypedValue date;
        int32_t years, months, days;
        int16_t day, month, year;
    } cases[] = {
        {Date(31, 1, 2001), 0, 1, 0, 28, 2, 2001},  {Date(31, 1, 2004), 0, 1, 0, 29, 2, 2004},
        {Date(15, 3, 2001), 0, -3, 0, 15, 12, 2000}, {Date(15, 3, 2001), 1, 22, 0, 15, 1, 2004},
        {Date(28, 2, 2001), 0, 0, 1, 1, 3, 2001},    {Date(1, 1, 2001), 0, -13, -1, 30, 11, 1999},
    };
    for (const Case& c : cases) {
        Call(393, {c.date, Long(c.years), Long(c.months), Long(c.days)});
        ASSERT_EQ(result.type, kDateValue);
        // A date value holds its day, month and year as 16-bit words at bytes 2, 4 and 6.
        EXPECT_EQ(interp::Get<int16_t>(&result, 2), c.day);
        EXPECT_EQ(interp::Get<int16_t>(&result, 4), c.month);
        EXPECT_EQ(interp::Get<int16_t>(&result, 6), c.year);
    }
}

TEST_F(ValueFunctions, SettingsKeepTheirRanges) {
    ClearItems();
    AddValue(Long(19));
    AddValue(Long(-130));
    Run(392);
    EXPECT_EQ(gUtil.CenturySetting, 19);
    // A negative pivot becomes 0. One above 99 keeps its last two digits, so 245 gives 45 below.
    EXPECT_EQ(gUtil.CenturyPivot, 0);
    ClearItems();
    AddValue(Long(20));
    AddValue(Long(245));
    Run(392);
    EXPECT_EQ(gUtil.CenturyPivot, 45);
    // These globals lie outside the settings block that TearDown clears, so the test puts them
    // back itself.
    gUtil.CenturySetting = 0;
    gUtil.CenturyPivot = 0;

    // One level too large and one negative: both leave the default tolerance in force, while
    // 0.0005 further down is accepted.
    for (double level : {0.01, -0.0001}) {
        ClearItems();
        AddValue(Real(level));
        Run(623);
        EXPECT_EQ(ComparisonTolerance, kDefaultComparisonTolerance);
    }
    ClearItems();
    AddValue(Real(0.0005));
    Run(623);
    EXPECT_EQ(ComparisonTolerance, 0.0005);
    ComparisonTolerance = kDefaultComparisonTolerance;
}

// Positions count from 1. A start of 0 is taken as 1 without shortening the length, so two
// characters from 0 are "ab". A length running past the end is cut, and a negative one gives an
// empty text.
TEST_F(ValueFunctions, Substrings) {
    EXPECT_EQ(TextResult(12, {Text("abcdef"), Long(3)}), "cdef");
    EXPECT_EQ(TextResult(12, {Text("abcdef"), Long(0), Long(2)}), "ab");
    EXPECT_EQ(TextResult(12, {Text("abcdef"), Long(5), Long(10)}), "ef");
    EXPECT_EQ(TextResult(12, {Text("abcdef"), Long(7)}), "");
    EXPECT_EQ(TextResult(12, {Text("abcdef"), Long(2), Long(-1)}), "");
    // The answer goes into a string of width 2, which "bc" just fills.
    EXPECT_EQ(TextResult(12, {String("abcdef", 10), Long(2), Long(3)}, String("", 2)), "bc");
    EXPECT_EQ(LongResult(16, {Text("abcdef")}), 6);
    EXPECT_EQ(LongResult(91, {Text("A")}), 65);
    EXPECT_EQ(LongResult(91, {Text("")}), 0);
    // Only the low byte of the code counts: 0x141 becomes 0x41, which is "A".
    EXPECT_EQ(TextResult(90, {Long(0x141)}), "A");
    // The search ignores case and answers with a position counted from 1; 0 means not found.
    EXPECT_EQ(LongResult(15, {Text("CD"), Text("abcdef")}), 3);
    EXPECT_EQ(LongResult(15, {Text("x"), Text("abcdef")}), 0);
}

// TextLength counts what a copy of its argument would hold: a string within
// its width, a text within its block.
TEST_F(ValueFunctions, TextLengthCountsWhatACopyWouldHold) {
    TypedValue beyond = Text("abc");
    // The first word of a text's payload is its length. Here it claims 9 characters while the
    // block still holds 3.
    interp::Put<int16_t>(&beyond, vt::Payload, 9);
    TypedValue negative = Text("abc");
    // A negative length in a text falls back to what the block holds, 3, whereas a negative width
    // in a string counts as 0.
    interp::Put<int16_t>(&negative, vt::Payload, -1);
    TypedValue shorter = Text("abcdef");
    interp::Put<int16_t>(&shorter, vt::Payload, 2);
    const struct {
        const char* what;
        TypedValue value;
        int32_t length;
    } cases[] = {
        {"a string longer than its width", String("abcdef", 4), 4},
        {"a string of a negative width", String("abc", -2), 0},
        {"a string", String("abc", 10), 3},
        {"an empty text", Text(""), 0},
        {"a length beyond the block", beyond, 3},
        {"a negative length", negative, 3},
        {"a length within the block", shorter, 2},
        {"a number", Long(5), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LongResult(16, {c.value}), c.length) << c.what;
}

TEST_F(ValueFunctions, EditingTexts) {
    // The insertion goes before the given position. One past the end appends, and a negative one
    // inserts at the front.
    EXPECT_EQ(TextResult(231, {Text("abef"), Text("cd"), Long(3)}), "abcdef");
    EXPECT_EQ(TextResult(231, {Text("ab"), Text("cd"), Long(99)}), "abcd");
    EXPECT_EQ(TextResult(231, {Text("ab"), Text("cd"), Long(-4)}), "cdab");
    std::string big(32000, 'x');
    // 32000 and 767 characters would make exactly 32767. The insertion is then left out
    // altogether, not cut to fit, so the text keeps its 32000.
    EXPECT_EQ(TextResult(231, {Text(big), Text(std::string(767, 'y')), Long(1)}).size(), 32000u);
    EXPECT_EQ(TextResult(232, {Text("abcdef"), Long(2), Long(3)}), "aef");
    EXPECT_EQ(TextResult(232, {Text("abcdef"), Long(5), Long(99)}), "abcd");
    EXPECT_EQ(TextResult(232, {Text("abcdef"), Long(7), Long(1)}), "abcdef");
    EXPECT_EQ(TextResult(233, {Text("a-b-c"), Text("-"), Text("+")}), "a+b+c");
    // The fourth argument limits how many occurrences are replaced; without it all of them are.
    // The search ignores case, so "L" takes out both letters of "Hello".
    EXPECT_EQ(TextResult(233, {Text("a-b-c"), Text("-"), Text("::"), Long(1)}), "a::b-c");
    EXPECT_EQ(TextResult(233, {Text("Hello"), Text("L"), Text("")}), "Heo");
    // An empty search text matches nothing. Treating it as a match at every position would never
    // move forward.
    EXPECT_EQ(TextResult(233, {Text("abc"), Text(""), Text("x")}), "abc");
    EXPECT_EQ(TextResult(233, {Text("ab"), Text("abc"), Text("x")}), "ab");
    // Overwriting never lengthens the text: "XYZ" at position 5 of six characters loses its last
    // letter, and position 0 changes nothing.
    EXPECT_EQ(TextResult(234, {Text("abcdef"), Text("XY"), Long(2)}), "aXYdef");
    EXPECT_EQ(TextResult(234, {Text("abcdef"), Text("XYZ"), Long(5)}), "abcdXY");
    EXPECT_EQ(TextResult(234, {Text("abc"), Text("XYZ"), Long(0)}), "abc");
}

TEST_F(ValueFunctions, CaseChanges) {
    EXPECT_EQ(TextResult(13, {Text("abc xyz")}), "ABC XYZ");
    EXPECT_EQ(TextResult(14, {Text("ABC xyz")}), "abc xyz");
    // Bytes above 127 are changed only in part: 0x80 becomes 0x8A, while 0xCC stays as it is.
    std::string accented = "\x80\xCC";
    EXPECT_EQ(TextResult(14, {Text(accented)}), "\x8A\xCC");
}

TEST_F(ValueFunctions, ConversionsBetweenTextsAndNumbers) {
    EXPECT_EQ(LongResult(11, {Text("12abc")}), 12);
    EXPECT_DOUBLE_EQ(RealResult(11, {Text("12.5")}), 12.5);
    // The C library would read this word as a not-a-number value, which would spread through later
    // arithmetic; here it counts as text without digits and gives 0.
    EXPECT_DOUBLE_EQ(RealResult(11, {Text("nan")}), 0);
    EXPECT_DOUBLE_EQ(RealResult(11, {Text("")}), 0);
    EXPECT_DOUBLE_EQ(RealResult(11, {Bool(true)}), 1);
    EXPECT_EQ(TextResult(10, {Long(-42)}), "-42");
    EXPECT_EQ(TextResult(10, {Long(1234), Text("###0")}), "1234");
    EXPECT_FALSE(TextResult(180, {Time(3725)}).empty());
    Call(179, {Text("1:02:05")});
    EXPECT_EQ(result.type, kTimeValue);
    // 1:02:05 is 3600 + 120 + 5 seconds.
    EXPECT_EQ(interp::LongOf(&result), 3725);
    Call(102, {Text("")});
    ASSERT_EQ(result.type, kDateValue);
    // A month of 0 marks the empty date, so a text without a date still gives a date value and no
    // error.
    EXPECT_EQ(interp::Get<int16_t>(&result, 4), 0);
    Call(33, {});
    EXPECT_EQ(result.type, kDateValue);
    EXPECT_GE(interp::Get<int16_t>(&result, 6), 1904);
}

// The engine's settings loaded as start-up loads them, from its own
// resource file (which hands its records out in host order): a real turned
// into text in method text drops the noise digits the settings give (4),
// so the double nearest 9457.12 reads "9457.12", not the 17 digits it holds;
// the record's other figures come through as written too.
TEST_F(ValueFunctions, RealsAsTextDropTheNoiseDigitsOfTheEnginesSettings) {
    RunText("vT:=\"\"");
    const int16_t saved = TbxCurResFile();
    // Open already (by the line above): it becomes current. Its records are
    // converted as it loads them once the byte-swap descriptions are read,
    // as at start-up.
    ASSERT_GT(TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE), 0);
    // Has to come before LoadEngineSettings: records loaded without the descriptions would not be
    // converted to host order, and the figures checked below would be wrong.
    ASSERT_EQ(LoadByteSwapDescriptions(""), noErr);
    LoadEngineSettings();
    DisposeByteSwapDescriptions();
    TbxUseResFile(saved);
    EXPECT_EQ(ReadCustomWord(kNoiseDigitsOffset), 4);
    EXPECT_EQ(StartupStackSize(), 50000);
    struct Case {
        const char* line;
        const char* text;
    } cases[] = {
        {"vT:=ToText(RoundNumber(9457.12;2))", "9457.12"},
        {"vT:=ToText(13997.4)", "13997.4"},
        {"vT:=\"Average: \"+ToText(RoundNumber(283146064/29940;2))", "Average: 9457.12"},
        {"vT:=ToText(0.7)", "0.7"},
        // Every real drops its noise digits, not only those ending in a
        // run of nines or zeros.
        {"vT:=ToText(1/3)", "0.333333333333333"},
        {"vT:=ToText((7+8+9+12+3+12.5+11+10+8+10+8.5+4)/12)", "8.58333333333333"},
        {"vT:=ToText(0.1+0.2)", "0.3"},
        // A real divided by zero is an infinity (no error); an integer
        // division or remainder by zero is 0.
        {"vT:=ToText(1/0)", "INF"},
        {"vT:=ToText(-1/0)", "-INF"},
        {"vT:=ToText(7\\0)", "0"},
        {"vT:=ToText(7.5\\0)", "0"},
        {"vT:=ToText(7%0)", "0"},
    };
    for (const Case& c : cases) {
        RunText(c.line);
        EXPECT_EQ(lastError, 0) << c.line;
        EXPECT_EQ(TextOf(Variable("vT")), c.text) << c.line;
    }
    // Loading the settings also set the international values, the memory partition and the cache
    // size. TearDown does not cover the last two, so all three are put back here.
    SetInternationalValues(nullptr, 0);
    TbxSetMemoryPartition(0, 0);
    SetCacheAreaSetting(kDefaultCacheAreaSize);
}

TEST_F(ValueFunctions, CurrenciesConvertThroughTheEuro) {
    int16_t saved = TbxCurResFile();
    int16_t file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(file, 0);
    // Opening the file made it the current one. The previous one is put back, because the
    // conversion finds its rates through engineResourceFile instead.
    TbxUseResFile(saved);
    gScheduler.engineResourceFile = file;
    // At 1936.27 lire to the euro, 10 euros are 19362.7, and lire have no decimals, so the answer
    // is 19363. The rounding follows the target currency even when nothing is converted: 1000.4
    // lire become 1000.
    double lire = RealResult(676, {Real(10), Text("EUR"), Text("ITL")});
    EXPECT_DOUBLE_EQ(lire, 19363);
    EXPECT_DOUBLE_EQ(RealResult(676, {Real(1000.4), Text("ITL"), Text("ITL")}), 1000);
    // Euros to euros come back as given, without rounding to cents.
    EXPECT_DOUBLE_EQ(RealResult(676, {Real(12.345), Text("EUR"), Text("EUR")}), 12.345);
    EXPECT_DOUBLE_EQ(RealResult(676, {Real(1.95583), Text("DEM"), Text("EUR")}), 1);
    // Goes through the euro: 100 / 1.95583 is about 51.129 euros, and times 6.55957 that is
    // 335.386 francs, rounded to 335.39.
    EXPECT_DOUBLE_EQ(RealResult(676, {Real(100), Text("DEM"), Text("FRF")}), 335.39);
    // Codes compare on their first three characters; an unknown one has no rate.
    EXPECT_DOUBLE_EQ(RealResult(676, {Real(1), Text("EURO"), Text("DEMARK")}), 1.96);
    EXPECT_DOUBLE_EQ(RealResult(676, {Real(5), Text("XXX"), Text("EUR")}), 0);
    EXPECT_DOUBLE_EQ(RealResult(676, {Real(5), Text(""), Text("")}), 0);
    // Cleared before the file is closed, so that no later lookup uses the number of a closed file.
    gScheduler.engineResourceFile = 0;
    TbxCloseResFile(file);
}

// Texts from outside: any bytes through the text functions give a value,
// never more than the text limit, never a read past a handle.
TEST_F(ValueFunctions, ArbitraryTextsNeverBreakTheFunctions) {
    std::vector<std::string> texts = {"", "\x81", std::string(32767, '9'), "1e400", "-", "\xFF\x00\x81", "99:99:99",
                                      "0/0/0", std::string(300, '\x81')};
    for (const std::string& t : texts) {
        // Call also expects lastError to be 0, so none of these texts may raise an error, whatever
        // value comes back.
        for (int16_t n : {11, 102, 179, 91, 16, 13, 14, 360}) Call(n, {Text(t), Long(1), Long(2)});
        // Asks for more characters than a text can hold, so the length has to be limited by what
        // is there.
        Call(12, {Text(t), Long(2), Long(40000)});
        Call(15, {Text(t), Text(t)});
        // Inserting the text of 32767 characters into itself would double it, far over the limit
        // checked below.
        Call(231, {Text(t), Text(t), Long(3)});
        EXPECT_LE(TextOf(result).size(), 32767u);
        Call(232, {Text(t), Long(-5), Long(1 << 30)});
        // Replaces the first character by the whole text wherever it occurs. For the 32767 nines
        // the full answer would need over a thousand million characters, so the size must be
        // checked before the result is built.
        Call(233, {Text(t), Text(t.substr(0, 1)), Text(t)});
        EXPECT_LE(TextOf(result).size(), 32767u);
        // Adding the text's length to this position would overflow 32 bits, so the range has to be
        // tested without that sum.
        Call(234, {Text(t), Text(t), Long(INT32_MAX)});
        // Here the outside text is the format and not the value, applied to a number of 301
        // digits.
        Call(10, {Real(1e300), Text(t)});
    }
}

// Texts and resources from outside with their pinned answers: a number read
// from the digits it has (an overflowing real is a conversion failure, 0), a
// date whose month is out of range kept for the validity check to refuse, a
// missing day the empty date, minutes beyond 59 counted on; a 'euro' rate
// of the wrong size is no rate, and an 'acur' reads only the frames it holds.
TEST_F(ValueFunctions, NamedOutsideCasesGiveTheirAnswers) {
    struct Case {
        const char* text;
        int32_t asLong;
        double asReal;
        int16_t day, month, year;
        int32_t seconds;
    } cases[] = {
        {"12abc", 12, 12, 0, 0, 0, 0},
        {"1e400", 1400, 0, 0, 0, 0, 27600},
        {"nan", 0, 0, 0, 0, 0, 0},
        {"13/13/2003", 13132003, 13132003, 13, 13, 2003, 49583},
        {"12/0/2003", 1202003, 1202003, 0, 0, 0, 45203},
        {"12:99:00", 129900, 129900, 99, 12, 2000, 12 * 3600 + 99 * 60},
        {"", 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The long collects the digits and passes over the rest: "1e400" gives 1400 and
        // "12/0/2003" gives 1202003. The real reads the same "1e400" as an exponent, which
        // overflows to 0.
        EXPECT_EQ(LongResult(11, {Text(c.text)}), c.asLong) << c.text;
        EXPECT_EQ(RealResult(11, {Text(c.text)}), c.asReal) << c.text;
        // The fields are read month first. "12:99:00" is therefore month 12, day 99 and year 2000,
        // kept although no such day exists, while the day 0 of "12/0/2003" empties the whole date.
        Call(102, {Text(c.text)});
        ASSERT_EQ(result.type, kDateValue) << c.text;
        EXPECT_EQ(interp::Get<int16_t>(&result, 2), c.day) << c.text;
        EXPECT_EQ(interp::Get<int16_t>(&result, 4), c.month) << c.text;
        EXPECT_EQ(interp::Get<int16_t>(&result, 6), c.year) << c.text;
        // Characters that are not digits separate hours, minutes and seconds, and large fields
        // carry over. "1e400" is 1 hour and 400 minutes, 3600 + 24000 = 27600; "13/13/2003" is
        // 46800 + 780 + 2003 = 49583.
        Call(179, {Text(c.text)});
        EXPECT_EQ(interp::LongOf(&result), c.seconds) << c.text;
    }

    TempFolder folder;
    std::string path = folder / "Outside.RSR";
    TbxCreateResFile(path.c_str());
    int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GT(file, 0);
    // Adds a resource to the current file, which is the one just opened. The file takes over the
    // handle, so it is not disposed here. The name becomes a length byte and characters in 8
    // bytes, so it may have at most 7.
    auto add = [](FourCharCode type, int16_t id, const char* name, const std::vector<uint8_t>& bytes) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        uint8_t pname[8] = {uint8_t(std::strlen(name))};
        std::memcpy(pname + 1, name, pname[0]);
        TbxAddResource(h, type, id, pname);
    };
    // Four bytes cannot hold a double, so the size has to be checked before the rate is read. Both
    // directions of the conversion must then answer 0.
    add(MakeFourCharCode("euro"), 300, "XQZ", {0x40, 0x24, 0, 0});
    gScheduler.engineResourceFile = file;
    EXPECT_EQ(RealResult(676, {Real(10), Text("EUR"), Text("XQZ")}), 0);
    EXPECT_EQ(RealResult(676, {Real(10), Text("XQZ"), Text("EUR")}), 0);
    gScheduler.engineResourceFile = 0;

    // 50 frames announced, two present: ids 7 and 9.
    int16_t header[6] = {50, 0, 7, 0, 9, 0};
    std::vector<uint8_t> acur(sizeof header);
    std::memcpy(acur.data(), header, sizeof header);
    add(MakeFourCharCode("acur"), 1, "", acur);
    // 68 bytes make a whole cursor: 32 of image, 32 of mask and 4 for the hot spot. The different
    // fill bytes keep the two apart.
    add(MakeFourCharCode("CURS"), 7, "", std::vector<uint8_t>(68, 1));
    add(MakeFourCharCode("CURS"), 9, "", std::vector<uint8_t>(68, 2));
    LoadAnimatedCursor();
    EXPECT_EQ(gBusyCursor.frameCount, 2);
    // Compares the handles themselves: the frames have to be the file's own cursors, in the order
    // the list gives them.
    EXPECT_EQ(gBusyCursor.frames[0], TbxGetCursor(7));
    EXPECT_EQ(gBusyCursor.frames[1], TbxGetCursor(9));
    EXPECT_NE(gBusyCursor.frames[0], gBusyCursor.frames[1]);
    // The frames refer to cursors from this file, so they are let go before it is closed.
    ResetBusyCursor();
    TbxCloseResFile(file);
}

} // namespace
