#include "engine/tools/debugger/Placeholders.h"

// Placeholder until the runtime explorer exists: nothing opens.
void OpenRuntimeExplorer() {}
// Placeholder until the runtime explorer exists: it keeps no window.
void ResetRuntimeExplorer() {}
