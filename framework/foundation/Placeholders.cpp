// Temporary bodies for services of the foundation that are not built yet. Each
// does the least its callers need and goes when the service is built.
#include "framework/foundation/DataObject.h"
#include "framework/foundation/EngineServices.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/RootObject.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

// Placeholder until shared memory segments exist: no segment can be opened yet.
Handle HandleManager::NewHandleFromSegment(const StringObject&) {
    lastError_ = kSegmentNotRead;
    return 0;
}

// Placeholder until HandleStream exists: answers "cannot be streamed".
int32_t RootObject::ReadFromHandle(Handle, int32_t) {
    return kNotStreamable;
}

// Placeholder until HandleStream exists: answers "cannot be streamed".
int32_t RootObject::WriteToHandle(Handle*, int32_t) {
    return kNotStreamable;
}

// Placeholder until MemoryStream exists: answers "cannot be streamed".
int32_t RootObject::ReadFromBuffer(const void*, int32_t, int32_t) {
    return kNotStreamable;
}

namespace {

void SetPascal(uint8_t* text, const char* source) {
    size_t n = std::strlen(source);
    if (n > 255) n = 255;
    text[0] = uint8_t(n);
    std::memcpy(text + 1, source, n);
}

} // namespace

// Placeholder until the engine installs its date formats: day/month/year.
void PlaceholderDateToText(const int16_t date[3], uint8_t* text, int32_t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d", date[0], date[1], date[2]);
    SetPascal(text, buffer);
}

// Placeholder until the engine installs its time formats: hours:minutes:seconds.
void PlaceholderSecondsToTimeText(int32_t seconds, uint8_t* text, int32_t) {
    char buffer[32];
    int64_t s = seconds;
    std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld", s < 0 ? "-" : "",
                  (long long)(std::llabs(s) / 3600), (long long)(std::llabs(s) / 60 % 60),
                  (long long)(std::llabs(s) % 60));
    SetPascal(text, buffer);
}

// Placeholder until the engine installs its number formats: the text stays as it is.
void PlaceholderFormatNumber(uint8_t*, const uint8_t*) {}

// Placeholder until the engine installs its text formats: '#' placeholders filled from the right.
void PlaceholderFormatTextWithMask(uint8_t* text, const uint8_t* format) {
    uint8_t result[256];
    int out = 256, remaining = text[0];
    for (int i = format[0]; i >= 1 && out > 1; --i) {
        if (format[i] != '#') result[--out] = format[i];
        else if (remaining > 0) result[--out] = text[remaining--];
    }
    text[0] = uint8_t(256 - out);
    std::memcpy(text + 1, result + out, size_t(256 - out));
}

// Placeholder until the wide-integer and array kinds exist: an undefined value.
DataObject* CreateStagedValueOfType(int32_t) { return new NullValue; }

// Placeholder until the system environment exists: the local clock of the C library.
void GetLocalDateTime(LocalDateTime* record) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    *record = LocalDateTime{int16_t(local.tm_year + 1900), int16_t(local.tm_mon + 1),
                            int16_t(local.tm_mday),        int16_t(local.tm_wday),
                            int16_t(local.tm_hour),        int16_t(local.tm_min),
                            int16_t(local.tm_sec),         0};
}

// Placeholder until the system environment exists: the UTF-16 class.
int32_t SystemEnvironment::GetOSVersionClass() { return 6; }

// Placeholder until the application's boolean texts can be read: "True" and "False".
void SystemEnvironment::GetBooleanText(StringObject* string, bool value) {
    string->SetFromText(value ? "True" : "False", 1);
}

// Placeholder until the system environment exists: one object with no state.
SystemEnvironment* GetSystemEnvironment() {
    static SystemEnvironment environment;
    return &environment;
}

namespace {

// The text of a string as ANSI characters.
std::string AnsiText(StringObject* string) {
    char buffer[256];
    string->GetCString(buffer, sizeof buffer, 1);
    return buffer;
}

void SetNumberText(StringObject* string, const char* format, auto value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    string->SetFromText(buffer, 1);
}

} // namespace

// Placeholder until the string readings of values exist: compares with the text for true.
bool StringObject::GetBoolean(int32_t) {
    UnicodeString15 text;
    GetSystemEnvironment()->GetBooleanText(&text, true);
    return CompareString(&text, 0) == 0;
}

// Placeholder until the string readings of values exist: a decimal integer.
int16_t StringObject::GetShort(int32_t) { return Low16(std::strtoll(AnsiText(this).c_str(), nullptr, 10)); }

// Placeholder until the string readings of values exist: a decimal integer.
int32_t StringObject::GetLong(int32_t) { return Low32(std::strtoll(AnsiText(this).c_str(), nullptr, 10)); }

// Placeholder until the string readings of values exist: a decimal integer.
int64_t StringObject::GetLong64(int32_t) { return std::strtoll(AnsiText(this).c_str(), nullptr, 10); }

// Placeholder until the string readings of values exist: a number of seconds.
int32_t StringObject::GetTime(int32_t index) { return GetLong(index); }

// Placeholder until the string readings of values exist: a real with a point.
double StringObject::GetReal(int32_t) { return std::strtod(AnsiText(this).c_str(), nullptr); }

// Placeholder until the string readings of values exist: no date.
void StringObject::GetDate(DateTriple* date, int32_t) { *date = DateTriple{0, 0, 0}; }

// Placeholder until the string writings of values exist: the text for true or false.
void StringObject::SetBoolean(uint8_t value, int32_t) {
    GetSystemEnvironment()->GetBooleanText(this, value != 0);
}

// Placeholder until the string writings of values exist: decimal.
void StringObject::SetShort(int16_t value, int32_t) { SetNumberText(this, "%d", int(value)); }

// Placeholder until the string writings of values exist: decimal.
void StringObject::SetLong(int32_t value, int32_t) { SetNumberText(this, "%d", int(value)); }

// Placeholder until the string writings of values exist: decimal.
void StringObject::SetLong64(int64_t value, int32_t) { SetNumberText(this, "%lld", (long long)value); }

// Placeholder until the string writings of values exist: 14 significant digits.
void StringObject::SetReal(double value, int32_t) { SetNumberText(this, "%.14g", value); }

// Placeholder until the string writings of values exist: the engine's default time form.
void StringObject::SetTime(int32_t seconds, int32_t) {
    uint8_t text[256];
    GetEngineServices().SecondsToTimeText(seconds, text, 0);
    SetFromPascal(text);
}

// Placeholder until the string writings of values exist: the engine's default date form.
void StringObject::SetDate(const DateTriple& date, int32_t) {
    uint8_t text[256];
    int16_t fields[3] = {date.day, date.month, date.year};
    GetEngineServices().DateToText(fields, text, 0);
    SetFromPascal(text);
}

// Placeholder until streams exist: answers "cannot be streamed".
int32_t StringObject::ReadFromStream(Stream*, int32_t) { return kNotStreamable; }

// Placeholder until streams exist: answers "cannot be streamed".
int32_t StringObject::WriteToStream(Stream*, int32_t) { return kNotStreamable; }
