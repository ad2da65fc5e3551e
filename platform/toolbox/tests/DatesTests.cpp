/*
 * Converts dates to seconds and back at the edges of the 32-bit and 64-bit ranges, checks the date
 * texts against fixed strings, and reads the time from the manual and the real clock. The
 * international settings and the clock are shared state, so the tests that change them put them
 * back.
 */
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/DateTime.h"

#include "platform/screen/TickClock.h"
#include "platform/toolbox/International.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

TEST(Dates, EpochAndThirtyTwoBitRange) {
    DateTimeRec date{1904, 1, 1, 0, 0, 0, 0};
    // Starts at 1 so that the expected 0 has to be written by the call.
    uint32_t seconds = 1;
    TbxDate2Secs(&date, &seconds);
    EXPECT_EQ(seconds, 0u);
    TbxSecs2Date(0, &date);
    EXPECT_EQ(date.year, 1904);
    // Days of the week count from Sunday as 1, which makes Friday 6.
    EXPECT_EQ(date.dayOfWeek, 6) << "1 January 1904 was a Friday";
    // The largest 32-bit count falls on 6 February 2040.
    TbxSecs2Date(0xFFFFFFFFu, &date);
    EXPECT_EQ(date.year, 2040);
    EXPECT_EQ(date.month, 2);
    EXPECT_EQ(date.day, 6);
    DateTimeRec carry{1999, 13, 0, 0, 0, 0, 0}; // month 13, day 0: 31 December 1999
    TbxDate2Secs(&carry, &seconds);
    TbxSecs2Date(seconds, &date);
    EXPECT_EQ(date.year, 1999);
    EXPECT_EQ(date.month, 12);
    EXPECT_EQ(date.day, 31);
}

TEST(Dates, SixtyFourBitFormsCoverYearsZeroTo22000) {
    for (int16_t year : {0, 1, 1582, 1900, 2000, 2400, 9999, 10005, 22000}) {
        LongDateRec date{};
        date.year = year;
        date.month = 2;
        // Takes one day off 29 when the year is no leap year: 1900 gives 28, while 2000, 2400 and
        // year 0 divide by 400 and keep 29. A converter with another leap rule would spill into
        // March or change the day.
        date.day = 29 - (year % 4 != 0 || (year % 100 == 0 && year % 400 != 0));
        int64_t seconds = 0;
        TbxLongDate2Secs(&date, &seconds);
        LongDateRec back{};
        TbxLongSecs2Date(&seconds, &back);
        EXPECT_EQ(back.year, year);
        EXPECT_EQ(back.month, 2);
        EXPECT_EQ(back.day, date.day) << year;
    }
}

TEST(Dates, DateTextsInTheirThreeForms) {
    TbxResetInternationalSettings();
    DateTimeRec date{1999, 3, 5, 0, 0, 0, 0};
    uint32_t seconds = 0;
    TbxDate2Secs(&date, &seconds);
    uint8_t out[256];
    TbxIUDatePString(seconds, shortDate, out, 0);
    EXPECT_EQ(Text(out), "3/5/1999");
    TbxIUDatePString(seconds, longDate, out, 0);
    EXPECT_EQ(Text(out), "Friday, March 5, 1999");
    TbxIUDatePString(seconds, abbrevDate, out, 0);
    EXPECT_EQ(Text(out), "Fri, Mar 5, 1999");
    TbxSetInternationalSettings(InternationalSettings{',', 1, '.', 1, 0, 0});
    TbxIUDatePString(seconds, shortDate, out, 0);
    EXPECT_EQ(Text(out), "5.3.1999");
    // The text below is checked by its ending, so it needs the default order, in which the year
    // comes last.
    TbxResetInternationalSettings();
    LongDateRec far{};
    far.year = 10005;
    far.month = 1;
    far.day = 2;
    int64_t longSeconds = 0;
    TbxLongDate2Secs(&far, &longSeconds);
    TbxLongDateString(&longSeconds, longDate, out, 0);
    EXPECT_EQ(Text(out).substr(Text(out).size() - 4), "0005") << "the last four digits of the year";
}

TEST(Dates, ManualClockMovesWithTheTicks) {
    ClockUseManual(0);
    TbxSetManualDateTimeBase(1000);
    // At about 60 ticks a second, 125 ticks are two whole seconds and a bit, so 1000 becomes 1002.
    ClockAdvanceTicks(125);
    uint32_t now = 0;
    TbxGetDateTime(&now);
    EXPECT_EQ(now, 1002u);
    // This base is below the bound checked at the end, so the test fails if the real clock still
    // answers from it.
    TbxSetManualDateTimeBase(3000000000u);
    ClockUseReal();
    TbxGetDateTime(&now);
    EXPECT_GT(now, 3786825600u) << "after 2024";
}

} // namespace
