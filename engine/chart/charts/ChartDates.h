// Day numbers of charts of dates: day 1 is 1 January of year 0 and every
// year divisible by 4 is a leap year (a four-year cycle of 1461 days).
// Stored documents hold such numbers, so the calendar stays as it is.
#pragma once

#include <cstdint>

// 1 when the day, month or year is below 1.
int32_t DayNumber(int16_t day, int16_t month, int16_t year);
// 1 January of year 0 for a number of 0 or less.
void DateOfDayNumber(int32_t number, int16_t* day, int16_t* month, int16_t* year);
// Units: 2 days, 3 weeks, 4 months, 5 years. Months and years keep the day
// of the month (a day past the month's end runs on into the next).
int32_t AddDateStep(int32_t number, int16_t unit, int32_t count);
// Days and weeks give at least day 1.
int32_t SubtractDateStep(int32_t number, int16_t unit, int32_t count);
