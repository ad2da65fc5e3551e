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

// Placeholder until the debugger exists: tracing does nothing.
void DebuggerTraceHook() {}
// Placeholder until the call chain exists: nothing is kept.
void PushMethodCall(int16_t, int16_t) {}

// Placeholder until the call chain exists: nothing is kept.
void SetCallChainTopFrame(int16_t*) {}

// Placeholder until the call chain exists: nothing is kept.
void ClearCallChainTopCode(int16_t*) {}

// Placeholder until the debugger window exists: there is none to show.
void ShowPendingDebugWindow(void*) {}

namespace {
struct TestRunState {
    int16_t callChainDepth = 0;
} testRun;
} // namespace

// Placeholder until the call chain exists: the entry's own fields.
void GetCallChainEntryLocals(const CallChainEntry* entry, Handle* table, int16_t* count, ExecutionFrame** frame) {
    *table = entry->localVariableTable;
    *count = entry->localVariableCount;
    *frame = entry->frame;
}

// Placeholder until the call chain exists: a count of the entries.
void PushEvaluationCall(Handle) { ++testRun.callChainDepth; }
// Placeholder until the call chain exists: only the depth is counted.
void PushPluginCall(Handle) { ++testRun.callChainDepth; }

// Placeholder until the call chain exists: a count of the entries.
void PopCallChain() {
    if (testRun.callChainDepth > 0) --testRun.callChainDepth;
}

int16_t TestCallChainDepth() { return testRun.callChainDepth; }

// Placeholder until the runtime explorer exists: timing off.
uint8_t ExplorerTimingOn = 0;

// Placeholder until the debugger exists: it holds nothing to release.
int32_t DebuggerReleaseMemory() { return 0; }

// Placeholder until the debugger exists: the call chain keeps no entry.
void PushTableMethodCall(int16_t, int16_t) {}
// Placeholder until the debugger exists: the trace entry does nothing.
void TraceStub(int16_t, int16_t) {}
// Placeholder until the debugger exists: no request is ever pending.
void CancelDebuggerRequest() {}

// Placeholder until the debugger exists: nobody to tell.
void DebuggerOpenDatabase() {}

// Placeholder until the runtime explorer exists: nothing opens.
void OpenRuntimeExplorer() {}

// Placeholder until the debugger keeps breakpoints: never locked.
uint8_t BreakpointStorageLocked = 0;

// Placeholders until the debugger exists: it has no window to close.
void DebuggerQuit(int16_t) {}
void ResetRuntimeExplorer() {}
// Placeholders until the debugger exists: it keeps no chain and no state per process.
void AttachCallChainToProcess(ProcessRecord*) {}
void ResetProcessDebugState(ProcessRecord*) {}

// Placeholder until the debugger exists: there is no object to make.
void CreateDebuggerObject() {}

// Placeholders until the debugger exists: it has nothing to note.
void DebuggerNoteFormLoaded(int16_t, Handle) {}
void DebuggerNoteFormResourceLoaded(uint8_t, void*, int16_t, Handle) {}

// Placeholder until the debugger keeps references into code: nothing to forget.
void DebuggerNoteHandleListDisposed(Handle) {}
// Placeholder until the debugger keeps references into code: nothing to forget.
void DebuggerNoteCodeDisposed(Handle) {}

// Placeholders until the call chain exists: only the depth is counted.
void PushAreaObjectMethodCall(int16_t, Handle, Handle) { ++testRun.callChainDepth; }
void PushFormObjectEntryByNumber(int16_t, int16_t, Handle) { ++testRun.callChainDepth; }
void PushFormMethodCall(int16_t) { ++testRun.callChainDepth; }
void PushObjectMethodCall(int16_t, int16_t) { ++testRun.callChainDepth; }
void PushFormObjectMethodCall(int16_t, Handle) { ++testRun.callChainDepth; }
