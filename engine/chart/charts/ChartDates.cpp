/*
 * Converts between day numbers and calendar dates by whole four-year cycles, then years, then
 * months. Steps of days and weeks are plain addition; steps of months and years go through a date,
 * count in months from year 0 and come back through DayNumber. Subtracting months or years is
 * adding a negative count.
 */
#include "engine/chart/charts/ChartDates.h"

#include <algorithm>

namespace {

constexpr int32_t kCycleDays = 1461;
constexpr int16_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool Leap(int32_t year) { return year % 4 == 0; }

int32_t MonthDays(int32_t month, int32_t year) { return month == 2 && Leap(year) ? 29 : kMonthDays[month - 1]; }

// A month count from year 0 and the day kept, back to a day number.
int32_t FromMonths(int32_t months, int32_t day) {
    const int32_t year = months / 12, month = months % 12 + 1;
    // The day is added to the month's first: past the end it runs on.
    return DayNumber(1, int16_t(month), int16_t(year)) + day - 1;
}

} // namespace

int32_t DayNumber(int16_t day, int16_t month, int16_t year) {
    if (day < 1 || month < 1 || year < 1) return 1;
    static constexpr int32_t kYearStart[4] = {0, 366, 731, 1096};
    int32_t n = kCycleDays * (year / 4) + kYearStart[year % 4];
    for (int32_t m = 1; m < month && m <= 12; m++) n += MonthDays(m, year);
    return n + day;
}

void DateOfDayNumber(int32_t number, int16_t* day, int16_t* month, int16_t* year) {
    if (number <= 0) {
        *day = 1, *month = 1, *year = 0;
        return;
    }
    int32_t y = 4 * ((number - 1) / kCycleDays);
    int32_t rest = (number - 1) % kCycleDays;
    // The first year of a cycle is its leap year, so only it takes 366 days; a rest of 366 gives 1
    // January of the second.
    for (int32_t length = 366; rest >= length; length = 365) {
        rest -= length;
        y++;
    }
    int32_t m = 1;
    while (m < 12 && rest >= MonthDays(m, y)) rest -= MonthDays(m++, y);
    *day = int16_t(rest + 1);
    *month = int16_t(m);
    *year = int16_t(y);
}

int32_t AddDateStep(int32_t number, int16_t unit, int32_t count) {
    if (unit == 2) return number + count;
    if (unit == 3) return number + 7 * count;
    int16_t d, m, y;
    DateOfDayNumber(number, &d, &m, &y);
    // From 31 January, one month on is the first of February plus 30 days: 2 March in a leap year,
    // 3 March otherwise.
    const int32_t months = y * 12 + (m - 1) + (unit == 5 ? 12 * count : count);
    return FromMonths(std::max(0, months), d);
}

int32_t SubtractDateStep(int32_t number, int16_t unit, int32_t count) {
    if (unit == 2) return std::max(1, number - count);
    if (unit == 3) return std::max(1, number - 7 * count);
    return AddDateStep(number, unit, -count);
}
