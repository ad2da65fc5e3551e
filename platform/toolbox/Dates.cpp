/*
 * Converts between dates and seconds counted from the start of 1904, and writes dates as text.
 * Both directions go through a day number relative to 1 January 1970: ToSeconds builds it from a
 * date with DaysFromCivil, and FromSeconds splits it again with CivilFromDays. The work is done in
 * 64 bits, so times before 1904 are valid inside; the short calls narrow the result to 32 bits and
 * the long ones keep it whole.
 */
#include "platform/toolbox/Dates.h"

#include "platform/toolbox/DateTime.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days from 1 January 1970 of a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, so a leap day falls at the end of one: January and February
    // belong to the year before.
    y -= m <= 2;
    // Eras are blocks of 400 years, or 146097 days. The shift for negative years makes the
    // division round down.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days since 1 March. 153 is the length of five months from March, and the rounding yields the
    // 31 and 30 day pattern: April starts at 31, May at 61.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 1 March of year 0 to 1 January 1970.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, by the same March-based eras.
void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The leap days are taken out before dividing by 365, or the last days of an era would spill
    // into a year too many.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2);
}

// -24107, the day number on which the toolbox's seconds begin.
const int64_t kEpochDays = DaysFromCivil(1904, 1, 1);

// Rounds down where plain division rounds towards zero: FloorDiv(-1, 86400) is -1, not 0. Expects
// a positive divisor here.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Seconds from the epoch of any year, month, day and time, the month and the
// smaller fields carrying over.
int64_t ToSeconds(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    // Month 14 of 2000 gives m0 = 13, which becomes February 2001; month 0 is December of the year
    // before. The day is simply added, so 31 April comes out as 1 May.
    int64_t m0 = month - 1;
    year += FloorDiv(m0, 12);
    m0 -= FloorDiv(m0, 12) * 12;
    int64_t days = DaysFromCivil(year, m0 + 1, 1) + day - 1 - kEpochDays;
    return days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

struct Broken {
    int64_t year, month, day, hour, minute, second, dayOfWeek, dayOfYear;
};

Broken FromSeconds(int64_t seconds) {
    Broken b;
    int64_t days = FloorDiv(seconds, kSecondsPerDay);
    // Never negative, thanks to the floor: second -1 is day -1 with 86399 left, 23:59:59 on 31
    // December 1903.
    int64_t rest = seconds - days * kSecondsPerDay;
    int64_t absolute = days + kEpochDays;
    CivilFromDays(absolute, &b.year, &b.month, &b.day);
    b.hour = rest / 3600;
    b.minute = rest / 60 % 60;
    b.second = rest % 60;
    // 1 January 1970 was a Thursday (5 counting Sunday as 1).
    b.dayOfWeek = (absolute % 7 + 7 + 4) % 7 + 1;
    b.dayOfYear = absolute - DaysFromCivil(b.year, 1, 1) + 1;
    return b;
}

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Writes a Pascal string, so out needs room for the length byte and up to 255 characters.
void SetText(uint8_t* out, const char* text) {
    size_t n = std::strlen(text);
    if (n > 255) n = 255;
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text, n);
}

void DateString(int64_t seconds, int16_t form, uint8_t* out) {
    Broken b = FromSeconds(seconds);
    char year[16];
    // Years from 10000 on show their last four digits: 12004 prints as 2004.
    if (b.year >= 10000) std::snprintf(year, sizeof year, "%04d", int(b.year % 10000));
    else std::snprintf(year, sizeof year, "%d", int(b.year));
    char text[96];
    if (form == longDate || form == abbrevDate) {
        const char* month = kMonths[b.month - 1];
        const char* day = kDays[b.dayOfWeek - 1];
        // 40 is longer than any name, so the long form is not cut: "Friday, January 1, 1904"
        // against "Fri, Jan 1, 1904".
        int cut = form == abbrevDate ? 3 : 40;
        std::snprintf(text, sizeof text, "%.*s, %.*s %d, %s", cut, day, cut, month, int(b.day), year);
    } else {
        const uint8_t* intl = TbxDeref(TbxIUGetIntl(0));
        // Byte 7 picks the order of the parts and byte 9 the separator. Order 1 with '.' writes 1
        // February 1904 as "1.2.1904". Without the resource it is month, day, year with '/'.
        int order = intl ? intl[7] : 0;
        char separator = intl ? char(intl[9]) : '/';
        char d[8], m[8];
        std::snprintf(d, sizeof d, "%d", int(b.day));
        std::snprintf(m, sizeof m, "%d", int(b.month));
        const char* parts[6][3] = {{m, d, year}, {d, m, year}, {year, m, d},
                                   {m, year, d}, {d, year, m}, {year, d, m}};
        if (order > 5) order = 0;
        std::snprintf(text, sizeof text, "%s%c%s%c%s", parts[order][0], separator, parts[order][1], separator,
                      parts[order][2]);
    }
    SetText(out, text);
}

} // namespace

// The result wraps modulo 2^32, so only dates from 1904 to early February 2040 come back unchanged
// through TbxSecs2Date.
void TbxDate2Secs(const DateTimeRec* date, uint32_t* seconds) {
    *seconds = uint32_t(ToSeconds(date->year, date->month, date->day, date->hour, date->minute, date->second));
}

void TbxSecs2Date(uint32_t seconds, DateTimeRec* date) {
    Broken b = FromSeconds(int64_t(seconds));
    *date = DateTimeRec{int16_t(b.year),   int16_t(b.month),  int16_t(b.day),      int16_t(b.hour),
                        int16_t(b.minute), int16_t(b.second), int16_t(b.dayOfWeek)};
}

// Only the fields from year to second are read; dayOfWeek, dayOfYear, weekOfYear and pm have no
// say.
void TbxLongDate2Secs(const LongDateRec* date, int64_t* seconds) {
    *seconds = ToSeconds(date->year, date->month, date->day, date->hour, date->minute, date->second);
}

void TbxLongSecs2Date(const int64_t* seconds, LongDateRec* date) {
    Broken b = FromSeconds(*seconds);
    *date = LongDateRec{};
    date->year = int16_t(b.year);
    date->month = int16_t(b.month);
    date->day = int16_t(b.day);
    date->hour = int16_t(b.hour);
    date->minute = int16_t(b.minute);
    date->second = int16_t(b.second);
    date->dayOfWeek = int16_t(b.dayOfWeek);
    date->dayOfYear = int16_t(b.dayOfYear);
    // Weeks are counted in sevens from 1 January, whatever the weekday: day 7 is in week 1, day 8
    // in week 2 and day 365 in week 53.
    date->weekOfYear = int16_t((b.dayOfYear - 1) / 7 + 1);
    date->pm = b.hour >= 12;
}

void TbxGetDateTime(uint32_t* seconds) { TbxReadDateTime(seconds); }

void TbxIUDatePString(uint32_t seconds, int16_t form, uint8_t* out, Handle) {
    DateString(int64_t(seconds), form, out);
}

void TbxLongDateString(const int64_t* seconds, int16_t form, uint8_t* out, Handle) {
    DateString(*seconds, form, out);
}
