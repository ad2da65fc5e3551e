#include "engine/tools/debugger/Placeholders.h"
#include "platform/toolbox/Memory.h"

#include <vector>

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

// --- Placeholders until the breakpoint list and the call chain exist ---
namespace {
struct BreakpointPlaceholderState {
    std::vector<Breakpoint> list;
    int32_t nextId = 1;
    bool dialogAccepts = false;
    const DebuggerMethod* chainMethod = nullptr;
    CallChainEntry chainEntry{};
};
BreakpointPlaceholderState& Breakpoints() {
    static BreakpointPlaceholderState state;
    return state;
}
} // namespace

// Placeholder until the breakpoint list exists: a list of breakpoints in memory.
int32_t AddBreakpoint(const DebuggerMethod* method, int16_t line, int16_t stop) {
    Breakpoint breakpoint;
    breakpoint.stop = stop;
    breakpoint.id = Breakpoints().nextId++;
    breakpoint.method = method;
    breakpoint.line = line;
    Breakpoints().list.push_back(breakpoint);
    return breakpoint.id;
}

// Placeholder until the breakpoint list exists.
void RemoveBreakpoint(int32_t id) {
    auto& list = Breakpoints().list;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->id == id) {
            if (it->condition) TbxDisposeHandle(it->condition);
            list.erase(it);
            return;
        }
}

// Placeholder until the breakpoint list exists.
Breakpoint* FindBreakpoint(int32_t id) {
    for (Breakpoint& breakpoint : Breakpoints().list)
        if (breakpoint.id == id) return &breakpoint;
    return nullptr;
}

// Placeholder until the breakpoint list exists.
Breakpoint* GetBreakpointAt(int32_t n) {
    auto& list = Breakpoints().list;
    return n >= 1 && n <= int32_t(list.size()) ? &list[size_t(n - 1)] : nullptr;
}

// Placeholder until the breakpoint list exists.
int32_t CountBreakpoints() { return int32_t(Breakpoints().list.size()); }

// Placeholder until the breakpoint list exists.
int32_t FindBreakpointAtLine(const DebuggerMethod* method, int16_t line) {
    for (const Breakpoint& breakpoint : Breakpoints().list)
        if (breakpoint.method == method && breakpoint.line == line) return breakpoint.id;
    return 0;
}

// Placeholder until the breakpoint dialog exists: answers the scripted choice once.
bool EditBreakpoint(int32_t) {
    bool accepted = Breakpoints().dialogAccepts;
    Breakpoints().dialogAccepts = false;
    return accepted;
}

// Placeholder until the breakpoint dialog exists.
void ScriptBreakpointDialog(bool accept) { Breakpoints().dialogAccepts = accept; }

// Placeholder until the breakpoint list exists.
void ClearBreakpoints() {
    while (!Breakpoints().list.empty()) RemoveBreakpoint(Breakpoints().list.back().id);
    Breakpoints().nextId = 1;
}

// Placeholder until the call chain exists: the one method tests put there.
CallChainEntry* FindCallChainEntry(const DebuggerMethod* method) {
    return method && method == Breakpoints().chainMethod ? &Breakpoints().chainEntry : nullptr;
}

// Placeholder until the call chain exists.
const DebuggerMethod* GetLastCallChainMethod() { return Breakpoints().chainMethod; }

// Placeholder until the call chain exists.
void SetCallChainMethod(const DebuggerMethod* method) { Breakpoints().chainMethod = method; }
