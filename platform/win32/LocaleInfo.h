// Locale settings (GetLocaleInfoA) from a fixed table, and the wall clock
// behind GetLocalTime and GetSystemTime.
//
// The table is US English: decimal ".", thousands ",", date "/", time ":",
// "AM" and "PM", the week starting on Sunday (first day 6), the 12-hour clock
// (time format "0"), month-day-year (date order "0"), and the English day and
// month names. Every locale id answers from the same table; tests and
// start-up options may replace entries.
//
// The wall clock is the system's real-time clock and the zone of the process
// (TZ); tests set it to a fixed UTC time and zone offset instead, and it then
// stays put until set again.
#pragma once

#include "platform/win32/Files.h"
#include "platform/win32/Locale.h" // LCID, LOCALE_USER_DEFAULT

namespace win32 {

using LCTYPE = DWORD;

constexpr LCTYPE LOCALE_SDECIMAL = 0x0E;
constexpr LCTYPE LOCALE_STHOUSAND = 0x0F;
constexpr LCTYPE LOCALE_SDATE = 0x1D;
constexpr LCTYPE LOCALE_STIME = 0x1E;
constexpr LCTYPE LOCALE_IDATE = 0x21;
constexpr LCTYPE LOCALE_ITIME = 0x23;
constexpr LCTYPE LOCALE_S1159 = 0x28;
constexpr LCTYPE LOCALE_S2359 = 0x29;
constexpr LCTYPE LOCALE_SDAYNAME1 = 0x2A;         // Monday ... LOCALE_SDAYNAME7 (0x30) Sunday
constexpr LCTYPE LOCALE_SABBREVDAYNAME1 = 0x31;   // Mon ... 0x37 Sun
constexpr LCTYPE LOCALE_SMONTHNAME1 = 0x38;       // January ... 0x43 December
constexpr LCTYPE LOCALE_SABBREVMONTHNAME1 = 0x44; // Jan ... 0x4F Dec
constexpr LCTYPE LOCALE_IFIRSTDAYOFWEEK = 0x100C; // "0" Monday ... "6" Sunday
constexpr LCTYPE LOCALE_SDAYNAME7 = LOCALE_SDAYNAME1 + 6;
constexpr LCTYPE LOCALE_SABBREVDAYNAME7 = LOCALE_SABBREVDAYNAME1 + 6;

constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// Copies the setting and its zero into data: answers the characters copied
// with the zero; with size 0 the size needed. 0 with 122 when the buffer is
// too small, with 1004 for a type the table lacks.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size);
// Replaces one entry (a null value removes it); ResetLocaleInfo restores the table.
void SetLocaleInfoEntry(LCTYPE type, LPCSTR value);
void ResetLocaleInfo();

// The current date and time in the local zone / in UTC (day of week 0 Sunday).
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
// Tests: the wall clock stands at utcMilliseconds after 1970-01-01 00:00 UTC,
// in a zone localOffsetSeconds east of UTC. UseRealWallClock goes back.
void SetWallClock(int64_t utcMilliseconds, int32_t localOffsetSeconds);
void UseRealWallClock();

} // namespace win32
