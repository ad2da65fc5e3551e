// The toolbox clock and calendar.
//
// Seconds count from midnight of 1 January 1904 in local time, so a count is
// a reading of the local wall clock and the conversions are pure calendar
// arithmetic (no time zone is applied to them). The calendar is the proleptic
// Gregorian one. The 32-bit forms cover 1904 to 2040 (unsigned seconds); the
// 64-bit forms cover the years 0 to 22000 and beyond.
//
// The clock: TbxGetDateTime reads the toolbox clock of DateTime.h (the
// system's local wall clock, or in tests a base that moves with the manual
// tick clock).
//
// Date texts (the library's own forms; the engine shows them unchanged):
// - short (form 0): day, month and year in decimal, unpadded, year in full,
//   joined in the date order of the international settings with their date
//   separator ("3/5/1999" month-day-year with '/');
// - long (form 1): "Friday, March 5, 1999";
// - abbreviated (form 2): "Fri, Mar 5, 1999".
// The year is written in full up to 9999; from 10000 on only its last four
// digits are written, zero-padded ("0005" for 10005).
#pragma once

#include "platform/toolbox/MacTypes.h"

struct DateTimeRec {
    int16_t year;
    int16_t month;
    int16_t day;
    int16_t hour;
    int16_t minute;
    int16_t second;
    int16_t dayOfWeek; // 1 Sunday to 7 Saturday
};

struct LongDateRec {
    int16_t era; // 0
    int16_t year;
    int16_t month;
    int16_t day;
    int16_t hour;
    int16_t minute;
    int16_t second;
    int16_t dayOfWeek; // 1 Sunday to 7 Saturday
    int16_t dayOfYear; // 1 to 366
    int16_t weekOfYear;
    int16_t pm;
    int16_t reserved[3];
};

enum : int16_t { shortDate = 0, longDate = 1, abbrevDate = 2 };

// Fields outside their range carry into the next larger unit (month 13 is
// January of the next year, day 0 the last day of the month before).
// Results outside the 32-bit range wrap.
void TbxDate2Secs(const DateTimeRec* date, uint32_t* seconds);
void TbxSecs2Date(uint32_t seconds, DateTimeRec* date);
void TbxLongDate2Secs(const LongDateRec* date, int64_t* seconds);
void TbxLongSecs2Date(const int64_t* seconds, LongDateRec* date);

void TbxGetDateTime(uint32_t* seconds);

// The date of the seconds as text in one of the three forms above; the
// international resource is not consulted (it may be 0).
void TbxIUDatePString(uint32_t seconds, int16_t form, uint8_t* out, Handle intlResource);
void TbxLongDateString(const int64_t* seconds, int16_t form, uint8_t* out, Handle intlResource);
