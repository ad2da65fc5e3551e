/*
 * Compares and converts small values: numbers with NaN or limit checks, date records, and typed
 * values reduced to a long. DateToDayNumber and DayNumberToDate are inverse steps that both ask
 * UsesShortDateConversion which toolbox clock to use, so the setting should not change between
 * them. The ordered date comparisons share DateKey, while equality and the null test look at the
 * fields themselves.
 */
#include "engine/services/text/NumberHelpers.h"

#include "engine/services/EngineSettings.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Numerics.h"

#include <cmath>
#include <cstring>

bool IsNaN(const double* x) { return std::isnan(*x); }
bool IsFiniteReal(const double* x) { return std::isfinite(*x); }
bool IsMaxShort(int16_t value) { return value == 32767; }
bool IsMaxLong(int32_t value) { return value == 2147483647; }

double MaxRealIgnoringNaN(const double* a, const double* b) {
    if (std::isnan(*a)) return *b;
    if (std::isnan(*b)) return *a;
    return *a > *b ? *a : *b;
}

double MinRealIgnoringNaN(const double* a, const double* b) {
    if (std::isnan(*a)) return *b;
    if (std::isnan(*b)) return *a;
    return *a < *b ? *a : *b;
}

int16_t MaxShort(int16_t a, int16_t b) { return a > b ? a : b; }
int16_t MinShort(int16_t a, int16_t b) { return a < b ? a : b; }
int32_t MaxLong(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t MinLong(int32_t a, int32_t b) { return a < b ? a : b; }

bool UsesShortDateConversion() {
    int16_t choice;
    // Read from the settings at each call, so a changed word takes effect with the next
    // conversion. The copy avoids relying on the alignment of the byte block.
    std::memcpy(&choice, CustomSettings() + kDateConversionOffset, 2);
    return choice != 0;
}

void DateToDayNumber(const DateRecord* date, double* dayNumber) {
    double seconds;
    if (UsesShortDateConversion()) {
        DateTimeRec record{date->year, date->month, date->day, 0, 0, 0, 0};
        uint32_t s = 0;
        TbxDate2Secs(&record, &s);
        seconds = double(s);
    } else {
        LongDateRec record{};
        record.year = date->year;
        record.month = date->month;
        record.day = date->day;
        int64_t s = 0;
        TbxLongDate2Secs(&record, &s);
        seconds = double(s);
    }
    *dayNumber = seconds * (1.0 / 86400);
    // 1/86400 has no exact double, so the product may miss a whole day slightly; rounding restores
    // it. The mode is set first so that one left by other code does not decide the result.
    SetRoundingMode(0);
    *dayNumber = TbxRoundToIntegral(*dayNumber);
}

void DayNumberToDate(double dayNumber, DateRecord* date) {
    double seconds = dayNumber * 86400;
    if (UsesShortDateConversion()) {
        // Rounded to the toolbox's unsigned count: a signed long would not
        // hold the seconds of any date after January 1972.
        DateTimeRec record{};
        SetRoundingMode(0);
        double rounded = TbxRoundToIntegral(seconds);
        // Clamped before the cast, because converting a double outside the unsigned range is
        // undefined in C++.
        TbxSecs2Date(rounded <= 0 ? 0u : rounded >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(rounded), &record);
        date->day = record.day;
        date->month = record.month;
        date->year = record.year;
    } else {
        // The fraction of a second is cut off. Day number 1.5 gives 129600 seconds, which still
        // lies in day 1.
        int64_t s = int64_t(seconds);
        LongDateRec record{};
        TbxLongSecs2Date(&s, &record);
        date->day = record.day;
        date->month = record.month;
        date->year = record.year;
    }
}

namespace {
// 15 March 2024 gives 20240315. Order holds for months and days of at most two digits; beyond that
// keys can tie, as month 1 day 100 with month 2 day 0.
int32_t DateKey(const DateRecord* d) { return int32_t(d->year) * 10000 + d->month * 100 + d->day; }
} // namespace

bool DatesEqual(const DateRecord* a, const DateRecord* b) {
    return a->day == b->day && a->month == b->month && a->year == b->year;
}
bool DateAtOrBefore(const DateRecord* a, const DateRecord* b) { return DateKey(a) <= DateKey(b); }
bool DateAtOrAfter(const DateRecord* a, const DateRecord* b) { return DateKey(a) >= DateKey(b); }
bool DateBefore(const DateRecord* a, const DateRecord* b) { return DateKey(a) < DateKey(b); }
bool DateAfter(const DateRecord* a, const DateRecord* b) { return DateKey(a) > DateKey(b); }
// Not the opposite of IsNullDate: a record with only a year is neither complete nor null.
bool IsCompleteDate(const DateRecord* d) { return d->day && d->month && d->year; }
bool IsNullDate(const DateRecord* d) { return !d->day && !d->month && !d->year; }

bool DateMatchesPattern(const DateRecord* pattern, const DateRecord* date) {
    return (pattern->day == -1 || pattern->day == date->day) &&
           (pattern->month == -1 || pattern->month == date->month) &&
           (pattern->year == -1 || pattern->year == date->year);
}

// 15 March 2024 packs as 104 + 3 x 128 + 15 x 2048 = 31208. The year is kept modulo 128, so its
// century cannot be recovered from the word.
void StampPackedDate(uint16_t* word) {
    uint32_t now = 0;
    TbxGetDateTime(&now);
    DateTimeRec today{};
    TbxSecs2Date(now, &today);
    *word = uint16_t((today.year & 127) | ((today.month & 15) << 7) | (today.day << 11));
}

int32_t TypedValueNumber(const uint8_t* value) {
    uint8_t kind = value[0];
    if (kind == kLongType) return ReadValueField<int32_t>(value, kPayloadOffset);
    if (kind == kIntegerType) return ReadValueField<int16_t>(value, kPayloadOffset);
    if (kind == kRealType) {
        double real = std::trunc(ReadValueField<double>(value, kPayloadOffset));
        // NaN must go first: it fails both comparisons below and would reach the cast. Other reals
        // are clamped, so 3.9 gives 3 and 1e10 gives 2147483647.
        if (std::isnan(real)) return 0;
        return real >= 2147483647.0 ? 2147483647 : real <= -2147483648.0 ? int32_t(-2147483647 - 1) : int32_t(real);
    }
    if (kind == kEightByteType) return int32_t(GetEightByteValue(value + kPayloadOffset));
    if ((kind >= 13 && kind <= 22) || kind == 26) return ReadValueField<int16_t>(value, kArrayCurrentOffset);
    return 0;
}
