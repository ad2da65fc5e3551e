#include "engine/tools/debugger/Placeholders.h"

namespace {
int32_t gLastNotedStackUse = 0;
} // namespace

// Placeholder until the call chain exists: the figure is kept for tests.
void NoteStackUseInCallChain(int32_t bytes) {
    gLastNotedStackUse = bytes;
}

int32_t LastNotedStackUse() {
    return gLastNotedStackUse;
}

// Placeholder until the runtime explorer exists: timing off.
uint8_t ExplorerTimingOn = 0;
