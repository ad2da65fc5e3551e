// Temporary bodies for services of the foundation that are not built yet. Each
// does the least its callers need and goes when the service is built.
#include "framework/foundation/DataObject.h"
#include "framework/foundation/EngineServices.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/RootObject.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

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

// Placeholder until the array kinds exist: an undefined value.
DataObject* CreateStagedValueOfType(int32_t) { return new NullValue; }

// Placeholder until the picture classes exist: no picture can be made.
DataObject* CreatePictureOfKind(int32_t) { return nullptr; }
