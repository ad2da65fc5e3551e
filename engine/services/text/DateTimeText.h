// Dates and times as text, and back.
//
// Date forms: 0, 4, 7 and 15 are numeric (0 and 4 with two-digit years inside
// the century window, 7 and 15 in full), joined in the international date
// order with its separator; 1 short, 2 abbreviated and 3 long are the
// toolbox's texts; 5 and above are the long (5) and abbreviated forms.
// Time forms: 0, 1 and 6+ h:mm:ss, 2 h:mm, 3 and 4 in words, 5 a 12-hour dial.
// Texts are at most 80 characters; words and separators come from
// 'STR#' 149.
//
// The century window: a base year B and an offset O derived from the
// century setting (gUtil.CenturySetting C, CenturyPivot P): with C set,
// B = 100 C and O = P; else B is the toolbox clock's origin year rounded
// down to a century and O is 30 for B = 1900, else 0. Two-digit years read
// as B + year, 100 more below O.
#pragma once

#include "engine/services/text/NumberHelpers.h"

void DateToText(const DateRecord* date, uint8_t* out, int16_t form);
// Fills and gives back the record; unreadable text gives the empty date.
DateRecord* TextToDate(const uint8_t* text, DateRecord* date);
bool IsValidDate(const DateRecord* date);
void SecondsToTimeText(int32_t seconds, uint8_t* out, int16_t form);
// Sets gUtil.TimeTextValid (0 when minutes or seconds exceed 59).
void TextToTime(const uint8_t* text, int32_t* seconds);
// "%s %d, %d" with the month name (cut to four characters unless full).
void FormatLongDate(int16_t year, int16_t month, int16_t day, bool fullName, uint8_t* out);

// The century window in force.
void GetCenturyWindow(int16_t* base, int16_t* offset);
// Sets the century setting as the language command does: a century below 1
// means automatic; the pivot is taken modulo 100, a negative result as 0.
void SetDefaultCentury(int16_t century, int16_t pivot);

constexpr int16_t kTimeWordsList = 149;
