#include "framework/foundation/EngineServices.h"

namespace {
EngineServices gServices;
}

EngineServices& GetEngineServices() { return gServices; }

void ResetEngineServices() { gServices = EngineServices{}; }
