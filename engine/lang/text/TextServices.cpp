/*
 * Adapts the date and time routines to the framework's service table by narrowing the 32-bit
 * format to 16 bits, and installs them there with the number and mask formatters.
 */
#include "engine/lang/text/TextServices.h"
#include "engine/services/TextTables.h"

#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "framework/foundation/EngineServices.h"

namespace {

void DateService(const int16_t date[3], uint8_t* text, int32_t format) {
    DateRecord record{date[0], date[1], date[2], 0};
    // The text is already an empty string before DateToText runs.
    text[0] = 0;
    DateToText(&record, text, int16_t(format));
}

void TimeService(int32_t seconds, uint8_t* text, int32_t format) {
    SecondsToTimeText(seconds, text, int16_t(format));
}

} // namespace

void InitTextServices() {
    LoadTextTables();
    EngineServices& services = GetEngineServices();
    services.DateToText = DateService;
    services.SecondsToTimeText = TimeService;
    services.FormatNumber = FormatNumberText;
    services.FormatTextWithMask = FormatTextWithMask;
}
