/*
 * Turns date records and counts of seconds into Pascal strings and reads such text back. Both
 * directions take the field order and separator from IntlOrder, and both place two-digit years
 * with GetCenturyWindow, so a numeric date reads back as itself only while those settings stay the
 * same. Reading ignores the layout: ReadDigitGroups pulls out up to three runs of digits and the
 * callers give them their meaning. An unreadable date becomes the empty date, while an unreadable
 * time clears gUtil.TimeTextValid.
 */
#include "engine/services/text/DateTimeText.h"
#include "engine/services/TextTables.h"

#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int16_t kMaxText = 81; // buffer size of an 80-character text

const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// Adds at most one zero, which is enough because callers pass a padTo of 0 or 2: 7 becomes "07"
// with 2 and stays "7" with 0.
void DecimalText(int32_t value, uint8_t* out, int16_t padTo) {
    LongToPString(value, out);
    if (out[0] < padTo) {
        uint8_t zero[2] = {1, '0'};
        InsertPString(zero, out, 1);
    }
}

// Without a table the order is 0, month-day-year, and the separator a slash.
void IntlOrder(uint8_t* order, uint8_t* separator) {
    const uint8_t* intl = TbxDeref(TbxIUGetIntl(0));
    *order = intl ? intl[7] : 0;
    *separator = intl ? intl[9] : '/';
}

void Join3(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t separator) {
    BuildPString(out, kMaxText, {a, PChar(separator), b, PChar(separator), c});
}

// Replaces the last (digits - 1) characters by the full year when the year
// has more than four digits.
void FixLongYear(uint8_t* out, int16_t year) {
    // For year 12345 the cut is 4: "January 1, 2345" loses "2345" and gains "12345". The text must
    // therefore end with the year's last digits.
    uint8_t full[16];
    LongToPString(year, full);
    if (full[0] <= 4) return;
    int16_t cut = int16_t(full[0] - 1);
    out[0] = uint8_t(out[0] > cut ? out[0] - cut : 0);
    BuildPString(out, kMaxText, {out, full});
}

// A byte counts as a digit when it lies within the ten codes starting at one of the table's zero
// characters.
bool IsDigit(uint8_t c) {
    for (uint16_t zero : GetTextTables().DigitZeroChars)
        if (c >= zero && c <= zero + 9) return true;
    return false;
}

// Up to three groups of digits of the text (each at most 20 characters,
// further digits overwriting the last); empty groups have length 0.
void ReadDigitGroups(const uint8_t* text, uint8_t groups[3][21]) {
    uint8_t copy[kMaxText];
    CopyPString(text, copy, kMaxText);
    int i = 1, n = copy[0];
    // "12/25/2024" gives "12", "25" and "2024". Whatever stands between runs only separates them,
    // a minus sign included, and a fourth run is ignored.
    for (int g = 0; g < 3; ++g) {
        groups[g][0] = 0;
        while (i <= n && !IsDigit(copy[i])) ++i;
        while (i <= n && IsDigit(copy[i])) {
            if (groups[g][0] < 20) ++groups[g][0];
            groups[g][groups[g][0]] = copy[i++];
        }
    }
}

void TimeWord(uint8_t* out, int16_t item) { GetIndexedString(out, kTimeWordsList, item); }

} // namespace

// With setting 19 and pivot 30 the window is base 1900 and offset 30, the years 1930 to 2029.
void GetCenturyWindow(int16_t* base, int16_t* offset) {
    int16_t c = gUtil.CenturySetting;
    if (c != 0) {
        *base = int16_t(c * 100);
        *offset = gUtil.CenturyPivot;
        return;
    }
    DateTimeRec origin{};
    TbxSecs2Date(0, &origin);
    // Two origin years are not rounded down: 1321 gives 1400 and 1282 gives 1300. Others are cut,
    // as 1904 to 1900, which also brings the offset of 30.
    if (origin.year == 1321) *base = 1400;
    else if (origin.year == 1282) *base = 1300;
    else *base = int16_t(origin.year / 100 * 100);
    *offset = *base == 1900 ? 30 : 0;
}

void SetDefaultCentury(int16_t century, int16_t pivot) {
    gUtil.CenturySetting = century < 1 ? 0 : century;
    // The remainder keeps the pivot's sign: 130 gives 30, while -5 stays -5 until the next line
    // makes it 0.
    int16_t p = int16_t(pivot % 100);
    gUtil.CenturyPivot = p < 0 ? 0 : p;
}

void FormatLongDate(int16_t year, int16_t month, int16_t day, bool fullName, uint8_t* out) {
    const char* name = month >= 1 && month <= 12 ? kMonthNames[month - 1] : "";
    char text[96];
    // The precision does the cutting: 4 turns "September" into "Sept" and leaves "May" whole, and
    // 40 exceeds every name. A month outside 1 to 12 has an empty name.
    std::snprintf(text, sizeof text, "%.*s %d, %d", fullName ? 40 : 4, name, day, year);
    size_t n = std::strlen(text);
    if (n > 80) n = 80;
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text, n);
}

void DateToText(const DateRecord* date, uint8_t* out, int16_t form) {
    uint8_t order, separator;
    IntlOrder(&order, &separator);
    // Tested before the form is looked at, so every form shows such a date as zeros. The day is
    // not consulted.
    if (date->month == 0 && date->year == 0) {
        uint8_t zeros[3] = {2, '0', '0'};
        Join3(out, zeros, zeros, zeros, separator);
        return;
    }
    if (form == 0 || form == 4 || form == 7 || form == 15) {
        // The table below has six rows; a larger order leaves out untouched.
        if (order > 5) return;
        uint8_t d[16], m[16], y[16];
        DecimalText(date->day, d, 2);
        DecimalText(date->month, m, 2);
        int16_t base, offset;
        GetCenturyWindow(&base, &offset);
        // Two digits are written only for years that TextToDate will put back in the same century.
        // With base 1900 and offset 30, 2029 becomes "29" but 2030 is written in full.
        if ((form == 0 || form == 4) && date->year >= base + offset && date->year < base + offset + 100)
            DecimalText(date->year % 100, y, 2);
        else
            LongToPString(date->year, y);
        // Rows are indexed by the order and must agree with the positions table in TextToDate, or
        // numeric dates would not read back.
        const uint8_t* parts[6][3] = {{m, d, y}, {d, m, y}, {y, m, d}, {m, y, d}, {d, y, m}, {y, d, m}};
        Join3(out, parts[order][0], parts[order][1], parts[order][2], separator);
        return;
    }
    uint8_t text[256];
    if (form >= 1 && form <= 3) {
        static const int16_t toolboxForm[4] = {0, shortDate, abbrevDate, longDate};
        if (UsesShortDateConversion()) {
            DateTimeRec record{date->year, date->month, date->day, 0, 0, 0, 0};
            uint32_t seconds = 0;
            TbxDate2Secs(&record, &seconds);
            TbxIUDatePString(seconds, toolboxForm[form], text, 0);
            CopyPString(text, out, kMaxText);
            return;
        }
        LongDateRec record{};
        record.year = date->year;
        record.month = date->month;
        record.day = date->day;
        int64_t seconds = 0;
        TbxLongDate2Secs(&record, &seconds);
        // Going to seconds and back leaves the record holding the date those seconds stand for,
        // before the seconds are taken from it again.
        TbxLongSecs2Date(&seconds, &record);
        TbxLongDate2Secs(&record, &seconds);
        TbxLongDateString(&seconds, toolboxForm[form], text, 0);
        CopyPString(text, out, kMaxText);
        if (form == 3) FixLongYear(out, date->year);
        return;
    }
    // Forms not handled above end here. With the variable at 1 the text is built from the English
    // month names, otherwise from the resource fetched below.
    if (TbxGetScriptManagerVariable(18) == 1) {
        FormatLongDate(date->year, date->month, date->day, form == 5, out);
        return;
    }
    LongDateRec record{};
    record.year = date->year;
    record.month = date->month;
    record.day = date->day;
    int64_t seconds = 0;
    TbxLongDate2Secs(&record, &seconds);
    Handle intl = TbxGetResource(MakeFourCharCode("itl1"), 2000);
    TbxLongDateString(&seconds, form == 5 ? longDate : abbrevDate, text, intl);
    CopyPString(text, out, kMaxText);
    FixLongYear(out, date->year);
}

DateRecord* TextToDate(const uint8_t* text, DateRecord* date) {
    uint8_t groups[3][21];
    ReadDigitGroups(text, groups);
    // The whole record is replaced below, so the caller's spare word is saved and put back.
    int16_t spare = date->spare;
    // All three parts are required: "12/25" gives the empty date.
    if (!groups[0][0] || !groups[1][0] || !groups[2][0]) {
        *date = DateRecord{0, 0, 0, spare};
        return date;
    }
    int32_t g[3] = {PStringToLong(groups[0]), PStringToLong(groups[1]), PStringToLong(groups[2])};
    uint8_t order, separator;
    IntlOrder(&order, &separator);
    // Which group holds the day, the month and the year.
    static const int positions[6][3] = {{1, 0, 2}, {0, 1, 2}, {2, 1, 0}, {2, 0, 1}, {0, 2, 1}, {1, 2, 0}};
    // An order beyond the table is read as month-day-year.
    const int* p = positions[order <= 5 ? order : 0];
    int32_t day = g[p[0]], month = g[p[1]], year = g[p[2]];
    // With base 1900 and offset 30, 29 becomes 2029 and 30 becomes 1930. Years from 100 up are
    // taken as written.
    if (year < 100 && (day || month || year)) {
        int16_t base, offset;
        GetCenturyWindow(&base, &offset);
        int32_t y = year;
        year = y + base;
        if (y < offset) year += 100;
    }
    // A part beyond the 16-bit fields is no date: cut, it would read as another.
    if (day > 0 && month > 0 && year >= 0 && day <= 32767 && month <= 32767 && year <= 32767)
        *date = DateRecord{int16_t(day), int16_t(month), int16_t(year), spare};
    else *date = DateRecord{0, 0, 0, spare};
    return date;
}

bool IsValidDate(const DateRecord* date) {
    // In this mode a date is valid when the 32-bit toolbox conversion to seconds and back returns
    // the same day, month and year.
    if (gUtil.DoubleByteMode) {
        DateTimeRec record{date->year, date->month, date->day, 0, 0, 0, 0};
        uint32_t seconds = 0;
        TbxDate2Secs(&record, &seconds);
        DateTimeRec back{};
        TbxSecs2Date(seconds, &back);
        return back.year == date->year && back.month == date->month && back.day == date->day;
    }
    if (date->year < 0 || date->year > 22000) return false;
    // The empty date counts as valid here, so callers that need a real day must test for it
    // themselves.
    if (IsNullDate(date)) return true;
    if (date->month < 1 || date->month > 12) return false;
    static const int16_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int16_t y = date->year;
    // 2000 is a leap year and 1900 is not; the flag then adds one day to February's 28.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int16_t length = int16_t(lengths[date->month - 1] + (date->month == 2 && leap));
    return date->day >= 1 && date->day <= length;
}

void SecondsToTimeText(int32_t seconds, uint8_t* out, int16_t form) {
    // 3725 seconds split into 1, 2 and 5. Forms below 3 pad them to 01, 02 and 05, form 5 pads
    // only the minutes, and the others pad nothing.
    int32_t h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    uint8_t hours[16], minutes[16], secs[16], separator[256], word[256];
    DecimalText(h, hours, form < 3 ? 2 : 0);
    DecimalText(m, minutes, form < 3 || form == 5 ? 2 : 0);
    DecimalText(s, secs, form < 3 ? 2 : 0);
    TimeWord(separator, 7);
    // Forms 3 and 4 append to out, so it must start empty in case there are no hours to write.
    out[0] = 0;
    switch (form) {
    case 2: BuildPString(out, kMaxText, {hours, separator, minutes}); break;
    case 3:
    case 4:
        if (h > 0) {
            TimeWord(word, h == 1 ? 1 : 4);
            BuildPString(out, kMaxText, {hours, word});
        }
        // Form 4 always shows the minutes and ends there. Form 3 drops zero minutes but always
        // shows the seconds.
        if (form == 4 || m > 0) {
            TimeWord(word, (form == 4 ? m < 2 : m == 1) ? 2 : 5);
            BuildPString(out, kMaxText, {out, minutes, word});
        }
        if (form == 3) {
            TimeWord(word, s < 2 ? 3 : 6);
            BuildPString(out, kMaxText, {out, secs, word});
        }
        break;
    case 5: {
        // Whole days are dropped, then hours 0 and 12 both show as 12 and hour 13 as 1. The word
        // is item 8 before noon and 9 from noon on.
        int32_t hour = h % 24;
        int32_t dial = hour % 12 == 0 ? 12 : hour % 12;
        LongToPString(dial, hours);
        TimeWord(word, hour < 12 ? 8 : 9);
        BuildPString(out, kMaxText, {hours, separator, minutes, word});
        break;
    }
    default: BuildPString(out, kMaxText, {hours, separator, minutes, separator, secs}); break;
    }
}

void TextToTime(const uint8_t* text, int32_t* seconds) {
    uint8_t copy[kMaxText], afternoonWord[256];
    CopyPString(text, copy, kMaxText);
    GetIndexedString(afternoonWord, kTimeWordsList, 10);
    uint8_t p[2] = {1, 'p'}, a[2] = {1, 'a'}, A[2] = {1, 'A'};
    bool afternoon = (afternoonWord[0] && FindPStringBytes(afternoonWord, copy)) || FindPStringBytes(p, copy);
    bool morning = FindPStringBytes(a, copy) || FindPStringBytes(A, copy);
    gUtil.TimeTextValid = 1;
    uint8_t groups[3][21];
    ReadDigitGroups(copy, groups);
    // A missing group counts as 0, so "7" reads as seven o'clock.
    int32_t h = groups[0][0] ? PStringToLong(groups[0]) : 0;
    int32_t m = groups[1][0] ? PStringToLong(groups[1]) : 0;
    int32_t s = groups[2][0] ? PStringToLong(groups[2]) : 0;
    // 12 in the morning is hour 0, 12 in the afternoon stays 12, and 3 in the afternoon becomes
    // 15.
    if (h == 12 && morning) h = 0;
    else if (h < 12 && afternoon) h += 12;
    // Only the flag is cleared; the sum is still stored, so "1:75" gives 8100 seconds.
    if (m > 59 || s > 59) gUtil.TimeTextValid = 0;
    // A time past the 32-bit count of seconds is unreadable: wrapped, it
    // would read as another time (or a negative one, which shows as no time
    // text reads back).
    bool fits = true;
    for (const uint8_t* group : groups) {
        int digits = 0;
        for (int i = 1; i <= group[0]; ++i)
            if (digits > 0 || group[i] != '0') ++digits;
        // Nine significant digits cannot overflow 32 bits, so a longer group marks a number that
        // may have wrapped. Leading zeros do not count.
        fits &= digits <= 9;
    }
    // Summed in 64 bits because nine-digit hours times 3600 exceed 32. The last time that fits is
    // 596523:14:07.
    int64_t total = int64_t(s) + 60 * (int64_t(m) + 60 * int64_t(h));
    if (!fits || total > INT32_MAX) {
        gUtil.TimeTextValid = 0;
        *seconds = 0;
        return;
    }
    *seconds = int32_t(total);
}
