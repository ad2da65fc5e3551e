// Dates: the value of code 7 and the calendar arithmetic behind it.
//
// A date is a (day, month, year) triple of signed 16-bit numbers. Normalising
// rolls it over on the proleptic Gregorian calendar: month 13 is January of
// the next year, month 0 December of the previous one; a day beyond its
// month's length carries into the following months, day 0 is the last day of
// the previous month. It goes through a count of days since 1 January of
// year 0 and back, so every valid date comes back unchanged. Months below 0
// and negative years follow the same arithmetic; a year that leaves the
// 16-bit range keeps its low 16 bits.
#pragma once

#include "framework/foundation/ScalarValues.h"

// Days since 1 January of year 0 of the (normalised) date.
int64_t DaysFromDate(int64_t day, int64_t month, int64_t year);
// The date of a day count.
DateTriple DateFromDays(int64_t days);
// 0 Sunday to 6 Saturday.
int32_t DayOfWeekFromDays(int64_t days);

// The storage of a date: day, month, year.
struct DateStorage {
    int16_t fields[3];
};

// Code 7, bound: a date triple owned by the caller.
class DateValueBase : public ScalarValueOf<DateStorage> {
public:
    DateValueBase(DateStorage* storage, bool clear);

    DataObject* Clone() override;
    bool IsValue() override { return true; }
    int32_t GetTypeCode() override { return kDateType; }
    void GetDate(DateTriple* date, int32_t) override;
    void GetText(StringObject* out, StringObject* format, int32_t) override;
    void AssignNativeTo(DataObject* target, int32_t) override;
    void SetDate(const DateTriple& date, int32_t) override;
    void SetFromString(StringObject* source, int32_t) override;
    void SetFromValue(DataObject* source, int32_t) override;
    int32_t Compare(DataObject* other, int32_t flags, int32_t) override;

    DateTriple Get();
    void Normalize();
    // Adds each to its field, then normalises.
    void AddYearsMonthsDays(int32_t years, int32_t months, int32_t days);
    // 0 Sunday to 6 Saturday.
    int32_t DayOfWeek();
    // 1 when this date is later, -1 earlier, 0 equal (year, month, day).
    int32_t CompareDate(const DateTriple& date);
    // This date's seconds minus the other's.
    int64_t SecondsBetween(DateValueBase* other);
    // Today's local date; state 0.
    void SetToday();

private:
    void Put(const DateTriple& date);
};

// Code 7, self-contained.
class DateValue final : private InlineStorage<DateStorage>, public DateValueBase {
public:
    DateValue() : DateValueBase(&cell, false) {}
    explicit DateValue(const DateTriple& date);
};

int32_t CompareDates(const DateTriple& a, const DateTriple& b);
