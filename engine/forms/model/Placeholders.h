// Services of the form model that the utility layer uses before the form
// model exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"


// --- Drawing ---
// The entries of a kind that an object's framework drop target holds.
int32_t CountDropTargetEntries(void* dropTarget, int16_t kind, int16_t flags);

