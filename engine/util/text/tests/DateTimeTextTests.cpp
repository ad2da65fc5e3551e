/*
 * Converts dates and times to text and back, and compares the results with known values. The
 * helpers Date, Time and Word wrap the engine's Pascal-string output so that a test can compare
 * plain strings. Results depend on shared settings, such as the date order and separator, the
 * century window, the time words and the digit sets. A setting holds for the calls after it, so
 * the order of statements within a test matters.
 */
#include "engine/services/TextTables.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/DateTimeText.h"
#include "TextFixture.h"

namespace {

using DateTimeText = EngineText;

std::string Date(DateRecord d, int16_t form) {
    // The buffer starts as a valid five-character Pascal string, so a conversion that writes
    // nothing is seen as "untou".
    uint8_t out[256] = {5, 'u', 'n', 't', 'o', 'u'};
    DateToText(&d, out, form);
    return Str(out);
}

std::string Time(int32_t seconds, int16_t form) {
    uint8_t out[256];
    SecondsToTimeText(seconds, out, form);
    return Str(out);
}

std::string Word(int16_t item) {
    uint8_t out[256];
    GetIndexedString(out, kTimeWordsList, item);
    return Str(out);
}

TEST_F(DateTimeText, NumericFormsInEveryOrder) {
    // Order 1 puts the day first, then the month and the year.
    SetIntl('.', 1, '/');
    DateRecord d{5, 3, 1999, 0};
    EXPECT_EQ(Date(d, 0), "05/03/99");
    EXPECT_EQ(Date(d, 7), "05/03/1999");
    // With the pivot at 30, "29" reads back as 2029 but "30" as 1930, so 2030 has to keep its four
    // digits.
    EXPECT_EQ(Date(DateRecord{5, 3, 2029, 0}, 0), "05/03/29");
    EXPECT_EQ(Date(DateRecord{5, 3, 2030, 0}, 0), "05/03/2030") << "outside the window of B 1900, O 30";
    for (int16_t form : {0, 1, 3, 5, 7})
        EXPECT_EQ(Date(DateRecord{0, 0, 0, 0}, form), "00/00/00") << form;
    const char* byOrder[6] = {"03-05-1999", "05-03-1999", "1999-03-05", "03-1999-05", "05-1999-03", "1999-05-03"};
    for (uint8_t order = 0; order < 6; ++order) {
        SetIntl('.', order, '-');
        EXPECT_EQ(Date(d, 15), byOrder[order]) << int(order);
    }
    // The known orders are 0 to 5, so 9 matches none of them.
    SetIntl('.', 9, '-');
    EXPECT_EQ(Date(d, 7), "untou") << "an unknown order leaves the output alone";
}

TEST_F(DateTimeText, ToolboxAndLongForms) {
    DateRecord d{5, 3, 1999, 0};
    EXPECT_EQ(Date(d, 1), "3/5/1999");
    EXPECT_EQ(Date(d, 2), "Fri, Mar 5, 1999");
    EXPECT_EQ(Date(d, 3), "Friday, March 5, 1999");
    SetSettingsWord(kDateConversionOffset, 1);
    EXPECT_EQ(Date(d, 3), "Friday, March 5, 1999") << "through the 32-bit conversion";
    // The setting is shared, so it goes back to 0 before the remaining forms are checked.
    SetSettingsWord(kDateConversionOffset, 0);
    EXPECT_EQ(Date(DateRecord{2, 1, 12345, 0}, 3), "Tuesday, January 2, 12345") << "years of five digits in full";
    EXPECT_EQ(Date(d, 5), "Friday, March 5, 1999");
    EXPECT_EQ(Date(d, 6), "Fri, Mar 5, 1999");
    uint8_t out[256];
    FormatLongDate(2001, 9, 11, false, out);
    EXPECT_EQ(Str(out), "Sept 11, 2001");
    FormatLongDate(2001, 9, 11, true, out);
    EXPECT_EQ(Str(out), "September 11, 2001");
    // Month 13 has no name, so the name stays empty and the text starts with the space that would
    // follow it.
    FormatLongDate(2001, 13, 1, true, out);
    EXPECT_EQ(Str(out), " 1, 2001");
}

TEST_F(DateTimeText, ReadingDatesWithTheCenturyWindow) {
    // The texts here give the month first, while a DateRecord holds day, month, year: "3/4/5" is
    // day 4 of month 3. Reading does not check the length of the month, so 31 April comes through;
    // IsValidDate is what refuses it. A zero or oversized part, or a missing one, gives the zero
    // date.
    struct Case {
        const char* text;
        DateRecord date;
    } cases[] = {{"3/4/5", {4, 3, 2005, 0}},     {"12.31.29", {31, 12, 2029, 0}}, {"12.31.30", {31, 12, 1930, 0}},
                 {"1/2", {0, 0, 0, 0}},          {"x 4-31-2001", {31, 4, 2001, 0}}, {"0/5/99", {0, 0, 0, 0}},
                 {"0/0/0", {0, 0, 0, 0}},        {"2/2/2003200", {0, 0, 0, 0}},   {"2/70000/3", {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        // Starting from nines shows that a refused text really sets the date to zero and does not
        // just leave it alone.
        DateRecord d{9, 9, 9, 0};
        TextToDate(P(c.text), &d);
        EXPECT_TRUE(DatesEqual(&d, &c.date)) << c.text << " gives " << d.day << "." << d.month << "." << d.year;
    }
    // The window now starts at 1950, so 50 to 99 fall in the 1900s and 0 to 49 in the 2000s.
    SetDefaultCentury(19, 50);
    DateRecord d{};
    TextToDate(P("1/2/49"), &d);
    EXPECT_EQ(d.year, 2049);
    TextToDate(P("1/2/50"), &d);
    EXPECT_EQ(d.year, 1950);
    SetDefaultCentury(-3, -7);
    // Negative settings are stored as 0.
    EXPECT_EQ(gUtil.CenturySetting, 0);
    EXPECT_EQ(gUtil.CenturyPivot, 0);
    // A group keeps 20 characters, further digits overwriting its last one.
    TextToDate(P(std::string(29, '0') + "7/2/3"), &d);
    // The group had 30 digits: the first 19 zeros stay and the final 7 ends up in the twentieth
    // place, which reads as 7.
    EXPECT_EQ(d.month, 7);
    EXPECT_EQ(d.day, 2);
    // Only the first 80 characters are read.
    TextToDate(P(std::string(79, ' ') + "1/2/3"), &d);
    // After 79 blanks only the "1" is within the limit, so there is no complete date.
    EXPECT_EQ(d.month, 0);
}

TEST_F(DateTimeText, ValidDates) {
    // The zero date counts as valid, but a zero day in a real month does not. 2000 is a leap year
    // and 1900 is not, and 22000 is the last year accepted.
    struct Case {
        DateRecord date;
        bool valid;
    } cases[] = {{{31, 4, 2001, 0}, false}, {{29, 2, 2000, 0}, true}, {{29, 2, 1900, 0}, false},
                 {{1, 1, 22000, 0}, true},  {{1, 1, 22001, 0}, false}, {{0, 0, 0, 0}, true},
                 {{1, 13, 2000, 0}, false}, {{0, 1, 2000, 0}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsValidDate(&c.date), c.valid) << c.date.day << "." << c.date.month << "." << c.date.year;
}

TEST_F(DateTimeText, TimeForms) {
    // The separator and the half-day marks come from the word list, so the expected texts follow
    // the list in use.
    const std::string sep = Word(7), am = Word(8), pm = Word(9);
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds.
    EXPECT_EQ(Time(3725, 0), "01" + sep + "02" + sep + "05");
    EXPECT_EQ(Time(3725, 2), "01" + sep + "02");
    EXPECT_EQ(Time(3725, 3), "1" + Word(1) + "2" + Word(5) + "5" + Word(6));
    EXPECT_EQ(Time(3725, 4), "1" + Word(1) + "2" + Word(5));
    EXPECT_EQ(Time(65, 4), "1" + Word(2)) << "the singular minute word below 2 minutes";
    EXPECT_EQ(Time(0, 4), "0" + Word(2));
    EXPECT_EQ(Time(0, 3), "0" + Word(3)) << "0 seconds and the singular word";
    EXPECT_EQ(Time(3725, 5), "1" + sep + "02" + am);
    // On the twelve-hour clock hour 0 and hour 12 are both written as 12, and only the half-day
    // word tells them apart.
    EXPECT_EQ(Time(0, 5), "12" + sep + "00" + am);
    EXPECT_EQ(Time(12 * 3600, 5), "12" + sep + "00" + pm);
    EXPECT_EQ(Time(13 * 3600 + 5 * 60, 5), "1" + sep + "05" + pm);
    EXPECT_EQ(Time(30 * 3600, 1), "30" + sep + "00" + sep + "00") << "durations beyond a day";
    EXPECT_EQ(Time(30 * 3600 + 5, 6), "30" + sep + "0" + sep + "5") << "unpadded from form 3 on";
}

TEST_F(DateTimeText, ReadingTimes) {
    // A time with 75 minutes is marked invalid but still gives its sum, 36000 + 4500 = 40500. A
    // total beyond 32 bits gives 0 instead: 596523:14:07 is exactly 2147483647, and one second
    // more is refused.
    struct Case {
        const char* text;
        int32_t seconds;
        int16_t valid;
    } cases[] = {{"2:30 PM", 52200, 1}, {"12:15 am", 900, 1}, {"10:75", 40500, 0},
                 {"1:02:05", 3725, 1},  {"", 0, 1},           {"12 pm", 43200, 1},
                 {"596523:14:07", 2147483647, 1}, {"596523:14:08", 0, 0}, {"666666", 0, 0},
                 {"1:0:4294967296", 0, 0}, {"0000000000001:1", 3660, 1}};
    for (const Case& c : cases) {
        int32_t seconds = -1;
        TextToTime(P(c.text), &seconds);
        EXPECT_EQ(seconds, c.seconds) << c.text;
        EXPECT_EQ(gUtil.TimeTextValid, c.valid) << c.text;
    }
}

TEST_F(DateTimeText, DigitsOfEveryDigitSet) {
    GetTextTables().DigitZeroChars[1] = 0xB0; // a second set of digits from byte 0xB0
    DateRecord d{};
    // The byte from the second set adds nothing to the number: "1", 0xB0, "2" reads as 12 and not
    // as 102.
    TextToDate(P("1\xB0" "2/3/4"), &d);
    EXPECT_EQ(d.month, 12) << "a digit of the second set does not end the group";
    EXPECT_EQ(d.day, 3);
    EXPECT_EQ(d.year, 2004);
    int32_t seconds = 0;
    TextToTime(P("1\xB9:2"), &seconds);
    EXPECT_EQ(seconds, 3600 + 120);
}

TEST_F(DateTimeText, TheFrameworkReachesTheEngineRoutines) {
    uint8_t out[256];
    // The service takes the date as three plain words in the order day, month, year.
    int16_t date[3] = {5, 3, 1999};
    GetEngineServices().DateToText(date, out, 0);
    EXPECT_EQ(Str(out), "03/05/99");
    GetEngineServices().SecondsToTimeText(3725, out, 0);
    EXPECT_EQ(Str(out), "01:02:05");
}

} // namespace
