#include "engine/tools/admin/Placeholders.h"

#include <cstdint>

// Placeholder until the structure check exists: nothing to report.
int16_t CheckStructureResources() { return 0; }
