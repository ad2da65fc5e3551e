#include "engine/tools/admin/Placeholders.h"

#include <cstdint>

// Placeholder until format upgrades exist: an older format cannot be upgraded.
bool UpgradeStructureFormat() { return false; }

// Placeholder until the structure check exists: nothing to report.
int16_t CheckStructureResources() { return 0; }
