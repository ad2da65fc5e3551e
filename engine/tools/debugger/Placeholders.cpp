#include "engine/tools/debugger/Placeholders.h"

namespace {
bool gDialogAccepts = false;
} // namespace

// Placeholder until the runtime explorer exists: nothing opens.
void OpenRuntimeExplorer() {}
// Placeholder until the runtime explorer exists: it keeps no window.
void ResetRuntimeExplorer() {}

// Placeholder until the breakpoint dialog exists: answers the scripted choice once.
bool EditBreakpoint(int32_t) {
    bool accepted = gDialogAccepts;
    gDialogAccepts = false;
    return accepted;
}

// Placeholder until the breakpoint dialog exists.
void ScriptBreakpointDialog(bool accept) { gDialogAccepts = accept; }
