#include "engine/tools/admin/Placeholders.h"

// Placeholder until the users-and-groups file exists: no key, so the data is left as it is.
void ScrambleWithKeyOf(void*, int32_t, const void*) {}
