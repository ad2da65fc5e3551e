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

// Placeholder until the call chain exists: nothing is kept.
void PushMethodCall(int16_t, int16_t) {}

// Placeholder until the call chain exists: nothing is kept.
void SetCallChainTopFrame(int16_t*) {}

// Placeholder until the call chain exists: nothing is kept.
void ClearCallChainTopCode(int16_t*) {}

// Placeholder until the debugger window exists: there is none to show.
void ShowPendingDebugWindow(void*) {}
