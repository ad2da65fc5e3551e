/*
 * Does calendar arithmetic on a running count of days and builds the date value on it.
 * DaysFromDate accepts days and months out of range, and DateFromDays turns a count into a valid
 * date, so passing a triple through both normalises it. Normalize and AddYearsMonthsDays do that,
 * while DayOfWeek and SecondsBetween stop at the count. Get and Put copy the three fields
 * unchecked, so the setters that take a date from outside normalise after Put.
 */
#include "framework/foundation/DateValue.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"

namespace {

// Days from 1 January of year 0 to 1 January 1970.
constexpr int64_t kDaysTo1970 = 719528;

// C++ division rounds toward zero, so a negative quotient with a remainder is lowered by one:
// FloorDiv(-1, 12) is -1, and FloorMod(-1, 12) is 11.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

} // namespace

// The count runs in 400-year eras starting on 1 March, so that the leap day
// is the last day of its year and a day beyond the month's end simply
// counts on into the following months.
int64_t DaysFromDate(int64_t day, int64_t month, int64_t year) {
    // Month 0 of 2024 gives year 2024 - 1 and month 11 + 1, that is December 2023.
    year += FloorDiv(month - 1, 12);
    month = FloorMod(month - 1, 12) + 1;
    int64_t y = year - (month <= 2);
    int64_t era = FloorDiv(y, 400);
    int64_t yearOfEra = y - era * 400;
    // The 153 term counts the days before a month, with March as 0: April gives (153 + 2) / 5 =
    // 31.
    int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 counts from 1 March of year 0. Adding kDaysTo1970 moves the origin 60 days back to 1
    // January, year 0 being a leap year.
    return era * 146097 + dayOfEra - 719468 + kDaysTo1970;
}

DateTriple DateFromDays(int64_t days) {
    int64_t z = days - kDaysTo1970 + 719468;
    int64_t era = FloorDiv(z, 146097);
    int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days so that 365 divides evenly: the era's last day, 146096, becomes
    // 146096 - 100 + 4 - 1 = 145999, which gives year 399.
    int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yearOfEra + era * 400 + (month <= 2);
    return DateTriple{int16_t(day), int16_t(month), Low16(year)};
}

int32_t DayOfWeekFromDays(int64_t days) {
    // 1 January 1970 was a Thursday.
    return int32_t(FloorMod(days - kDaysTo1970 + 4, 7));
}

int32_t CompareDates(const DateTriple& a, const DateTriple& b) {
    if (a.year != b.year) return CompareOrder(a.year, b.year);
    if (a.month != b.month) return CompareOrder(a.month, b.month);
    return CompareOrder(a.day, b.day);
}

DateValueBase::DateValueBase(DateStorage* storage, bool clear) : ScalarValueOf(storage) {
    if (clear) Clear();
}

// InlineStorage is the first base, so cell exists before its address reaches DateValueBase.
DateValue::DateValue(const DateTriple& date) : DateValueBase(&cell, false) {
    cell = DateStorage{{date.day, date.month, date.year}};
}

DateTriple DateValueBase::Get() {
    const int16_t* f = Value().fields;
    return DateTriple{f[0], f[1], f[2]};
}

void DateValueBase::Put(const DateTriple& date) {
    Value() = DateStorage{{date.day, date.month, date.year}};
}

DataObject* DateValueBase::Clone() { return new DateValue(Get()); }
void DateValueBase::GetDate(DateTriple* date, int32_t) { *date = Get(); }
void DateValueBase::AssignNativeTo(DataObject* target, int32_t) { target->SetDate(Get(), -1); }

void DateValueBase::GetText(StringObject* out, StringObject* format, int32_t) {
    out->SetDate(Get(), -1);
    if (format && format->GetLength() != 0) out->ApplyTextFormat(format);
}

void DateValueBase::SetDate(const DateTriple& date, int32_t) {
    Put(date);
    state_ = 0;
    Normalize();
}

void DateValueBase::SetFromString(StringObject* source, int32_t) {
    uint8_t state = source->GetState(-1);
    SetState(state, -1);
    // An undefined text leaves the stored date as it was; just the state changes.
    if (state != 0) return;
    DateTriple date;
    source->GetDate(&date, -1);
    Put(date);
    Normalize();
}

void DateValueBase::SetFromValue(DataObject* source, int32_t) {
    DateTriple date;
    source->GetDate(&date, -1);
    Put(date);
    SetState(source->GetState(-1), -1);
    // An undefined source's triple stays as it came; normalising would turn 0/0/0 into 30 November
    // of year -1.
    if (state_ == 0) Normalize();
}

int32_t DateValueBase::Compare(DataObject* other, int32_t, int32_t) {
    DateTriple date;
    other->GetDate(&date, -1);
    return CompareDates(Get(), date);
}

void DateValueBase::Normalize() {
    DateTriple d = Get();
    Put(DateFromDays(DaysFromDate(d.day, d.month, d.year)));
}

// Adding one month to 31 January 2023 makes 31 February, which rolls over to 3 March.
void DateValueBase::AddYearsMonthsDays(int32_t years, int32_t months, int32_t days) {
    DateTriple d = Get();
    Put(DateFromDays(DaysFromDate(int64_t(d.day) + days, int64_t(d.month) + months,
                                  int64_t(d.year) + years)));
}

int32_t DateValueBase::DayOfWeek() {
    DateTriple d = Get();
    return DayOfWeekFromDays(DaysFromDate(d.day, d.month, d.year));
}

int32_t DateValueBase::CompareDate(const DateTriple& date) { return CompareDates(Get(), date); }

int64_t DateValueBase::SecondsBetween(DateValueBase* other) {
    DateTriple a = Get(), b = other->Get();
    return (DaysFromDate(a.day, a.month, a.year) - DaysFromDate(b.day, b.month, b.year)) * 86400;
}

void DateValueBase::SetToday() {
    LocalDateTime now;
    GetLocalDateTime(&now);
    Put(DateTriple{now.day, now.month, now.year});
    state_ = 0;
}
