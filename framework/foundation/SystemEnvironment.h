// The system environment: the machine and the user's settings as the
// framework sees them. Only what strings and values already need is here.
#pragma once

#include <cstdint>

class StringObject;

// The local date and time, each a 16-bit number, in this order.
struct LocalDateTime {
    int16_t year;
    int16_t month;
    int16_t day;
    int16_t dayOfWeek;
    int16_t hour;
    int16_t minute;
    int16_t second;
    int16_t millisecond;
};

void GetLocalDateTime(LocalDateTime* record);

class SystemEnvironment {
public:
    // The class of the Windows version (2, 4 and 6 compare characters as UTF-16).
    int32_t GetOSVersionClass();
    // The text for true or false.
    void GetBooleanText(StringObject* string, bool value);
};

// The framework's one system environment.
SystemEnvironment* GetSystemEnvironment();
