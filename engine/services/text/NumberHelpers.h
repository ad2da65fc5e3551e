// Tiny numeric helpers: reals that are not numbers, larger and smaller of
// two values, dates as day numbers and their comparisons, the packed date
// stamp, and the number a typed value stands for. No state.
#pragma once

#include "platform/toolbox/MacTypes.h"

// A stored date: day, month, year (signed 16-bit), then a spare word that
// the conversions neither read nor write. Dates order by
// year x 10000 + month x 100 + day.
struct DateRecord {
    int16_t day;
    int16_t month;
    int16_t year;
    int16_t spare;
};

bool IsNaN(const double* x);
bool IsFiniteReal(const double* x);
bool IsMaxShort(int16_t value);
bool IsMaxLong(int32_t value);
// b when a is a NaN; else a when b is a NaN; else the larger (smaller), b
// when they are equal.
double MaxRealIgnoringNaN(const double* a, const double* b);
double MinRealIgnoringNaN(const double* a, const double* b);
int16_t MaxShort(int16_t a, int16_t b);
int16_t MinShort(int16_t a, int16_t b);
int32_t MaxLong(int32_t a, int32_t b);
int32_t MinLong(int32_t a, int32_t b);

// A day number counts days from the toolbox's epoch (seconds / 86400). The
// conversion is the 32-bit toolbox one when the word at offset 62 of the
// custom settings is non-zero, else the 64-bit one.
void DateToDayNumber(const DateRecord* date, double* dayNumber);
void DayNumberToDate(double dayNumber, DateRecord* date);
bool DatesEqual(const DateRecord* a, const DateRecord* b);
bool DateAtOrBefore(const DateRecord* a, const DateRecord* b);
bool DateAtOrAfter(const DateRecord* a, const DateRecord* b);
bool DateBefore(const DateRecord* a, const DateRecord* b);
bool DateAfter(const DateRecord* a, const DateRecord* b);
bool IsCompleteDate(const DateRecord* date);
bool IsNullDate(const DateRecord* date);
// Each part of the pattern is -1 or equal to the date's part.
bool DateMatchesPattern(const DateRecord* pattern, const DateRecord* date);
// *word := today as year mod 128 (bits 0-6), month (7-10), day (11-15).
void StampPackedDate(uint16_t* word);
// Long: itself; integer: sign-extended; real: truncated toward zero; arrays
// (13-22, 26): the current element number; eight-byte value: its low 32
// bits; others 0.
int32_t TypedValueNumber(const uint8_t* value);

constexpr int kDateConversionOffset = 62;
// The custom settings word that chooses the 32-bit date conversions.
bool UsesShortDateConversion();
