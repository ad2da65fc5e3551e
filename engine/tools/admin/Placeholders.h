// Services of the structure tools that the database open calls before they
// exist. Each goes when what it stands for is built.
#pragma once

#include <cstdint>

// Brings an older structure format up to the current one; false on failure.
bool UpgradeStructureFormat();
// The structure check offered at open; 0, -128 (cancelled) or its error.
int16_t CheckStructureResources();
