/*
 * Answers locale settings from a table of strings and fills in the date and time from a real or a
 * fixed clock. Both live in one process-wide state, built with the default table at first use. The
 * time calls pick a millisecond count, shift it by the zone offset when local time is wanted, and
 * pass it to Fill, which converts it through a FILETIME.
 */
#include "platform/win32/LocaleInfo.h"

#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace win32 {

namespace {

const char* const kDayNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday"};
const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

std::map<LCTYPE, std::string> DefaultTable() {
    std::map<LCTYPE, std::string> t = {
        {LOCALE_SDECIMAL, "."}, {LOCALE_STHOUSAND, ","}, {LOCALE_SDATE, "/"},
        {LOCALE_STIME, ":"},    {LOCALE_IDATE, "0"},     {LOCALE_ITIME, "0"},
        {LOCALE_S1159, "AM"},   {LOCALE_S2359, "PM"},    {LOCALE_IFIRSTDAYOFWEEK, "6"},
    };
    // The name keys run on from the first of each group: for i = 2, key 0x2C holds "Wednesday" and
    // 0x33 holds "Wed".
    for (int i = 0; i < 7; ++i) {
        t[LOCALE_SDAYNAME1 + i] = kDayNames[i];
        t[LOCALE_SABBREVDAYNAME1 + i] = std::string(kDayNames[i], 3);
    }
    for (int i = 0; i < 12; ++i) {
        t[LOCALE_SMONTHNAME1 + i] = kMonthNames[i];
        t[LOCALE_SABBREVMONTHNAME1 + i] = std::string(kMonthNames[i], 3);
    }
    return t;
}

// The locale table and the wall clock setting.
struct LocaleState {
    std::map<LCTYPE, std::string> table = DefaultTable();
    bool manualClock = false;
    // This and the offset below count only while manualClock is set.
    int64_t utcMilliseconds = 0;
    int32_t localOffsetSeconds = 0;
};

LocaleState& State() {
    static LocaleState state;
    return state;
}

void Fill(int64_t ms, SYSTEMTIME* out) {
    // Rounds the seconds down rather than towards zero, so times before 1970 keep a positive
    // fraction: -1 ms becomes second -1 plus 999,000,000 ns, and 1500 ms becomes second 1 plus
    // 500,000,000 ns.
    FILETIME ft = FileTimeFromUnix(ms / 1000 - (ms % 1000 < 0 ? 1 : 0),
                                   ((ms % 1000 + 1000) % 1000) * 1000000);
    FileTimeToSystemTime(&ft, out);
}

int64_t RealUtcMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

int GetLocaleInfoA(LCID, LCTYPE type, LPSTR data, int size) {
    auto& table = State().table;
    auto found = table.find(type);
    if (found == table.end()) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    int needed = int(found->second.size()) + 1;
    // Asked before the buffer is looked at, so a size query may pass null: "Monday" answers 7. A
    // buffer that is too small is left untouched, with no shortened copy.
    if (size == 0) return needed;
    if (!data || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, found->second.c_str(), size_t(needed));
    return needed;
}

// After a removal GetLocaleInfoA fails for that type with ERROR_INVALID_FLAGS until the entry is
// set again or the table is reset.
void SetLocaleInfoEntry(LCTYPE type, LPCSTR value) {
    if (value)
        State().table[type] = value;
    else
        State().table.erase(type);
}

// Restores the settings only; a fixed wall clock stays in force.
void ResetLocaleInfo() {
    State().table = DefaultTable();
}

void GetSystemTime(SYSTEMTIME* time) {
    if (!time) return;
    Fill(State().manualClock ? State().utcMilliseconds : RealUtcMilliseconds(), time);
}

void GetLocalTime(SYSTEMTIME* time) {
    if (!time) return;
    LocaleState& s = State();
    if (s.manualClock) {
        Fill(s.utcMilliseconds + int64_t(s.localOffsetSeconds) * 1000, time);
        return;
    }
    // The clock is read once, so the zone offset is the one for the very instant being reported,
    // daylight saving included.
    int64_t ms = RealUtcMilliseconds();
    time_t seconds = time_t(ms / 1000);
    tm local;
    localtime_r(&seconds, &local);
    // Shifts the UTC count by the zone and breaks it up as if it were UTC: an offset of 3600 s
    // adds 3,600,000 ms.
    Fill(ms + int64_t(local.tm_gmtoff) * 1000, time);
}

void SetWallClock(int64_t utcMilliseconds, int32_t localOffsetSeconds) {
    State().manualClock = true;
    State().utcMilliseconds = utcMilliseconds;
    State().localOffsetSeconds = localOffsetSeconds;
}

void UseRealWallClock() {
    State().manualClock = false;
}

} // namespace win32
