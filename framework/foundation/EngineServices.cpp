#include "framework/foundation/EngineServices.h"

namespace {

constexpr EngineServices kFrameworkOnly = {
    PlaceholderDateToText,
    PlaceholderSecondsToTimeText,
    PlaceholderFormatNumber,
    PlaceholderFormatTextWithMask,
};

EngineServices gServices = kFrameworkOnly;

} // namespace

EngineServices& GetEngineServices() { return gServices; }

void ResetEngineServices() { gServices = kFrameworkOnly; }
