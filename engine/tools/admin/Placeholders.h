// Services of the structure tools that the database open calls before they
// exist. Each goes when what it stands for is built.
#pragma once

#include <cstdint>

// The structure check offered at open; 0, -128 (cancelled) or its error.
int16_t CheckStructureResources();
