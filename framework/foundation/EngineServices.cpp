/*
 * Holds the single process-wide table, empty until entries are installed.
 */
#include "framework/foundation/EngineServices.h"

namespace {

EngineServices gServices = {};

} // namespace

EngineServices& GetEngineServices() { return gServices; }

void ResetEngineServices() { gServices = EngineServices{}; }
