#include "engine/tools/debugger/Placeholders.h"
#include "platform/toolbox/Memory.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Scheduler.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Values.h"
#include "engine/lang/Variables.h"
#include "engine/tools/admin/Placeholders.h"

#include <cstring>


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

// --- Borrowing another process's language state ---

// Placeholder until the debugger's process scope exists: the record, table
// contexts and variables (reached through the record) of process n.
ProcessContextScope::ProcessContextScope(int16_t process) {
    ProcessEntry* entry = ProcessEntryAt(process);
    ProcessRecord* record = GetProcessRecord(process);
    if (!entry || !entry->inUse || !record || record->released) return;
    active_ = true;
    savedRecord_ = gScheduler.currentRecord;
    savedContexts_ = CurrentTableContexts;
    ++gScheduler.switchLock;
    borrowed_ = record;
    savedNoYield_ = record->noYield;
    record->noYield = 1;
    // The running process's own state is in the globals, not its entry.
    if (process == CurrentProcessNumber) return;
    gScheduler.currentRecord = record;
    CurrentTableContexts = static_cast<TableContext**>(entry->globals.tableContexts);
}

ProcessContextScope::~ProcessContextScope() {
    if (!active_) return;
    borrowed_->noYield = savedNoYield_;
    gScheduler.currentRecord = savedRecord_;
    CurrentTableContexts = savedContexts_;
    --gScheduler.switchLock;
}

// --- Reference nodes ---

namespace {

class VariableReferenceNode : public ExplorerNode {
public:
    explicit VariableReferenceNode(const VariableRef& reference) : reference_(reference) {}
    int32_t GetKind() const override { return reference_.scope == 2 ? 2 : 3; }
    void GetValue(TypedValue* value) override {
        TypedValue found{};
        found.type = kUndefinedValue;
        LocateVariable(&reference_, &found);
        DuplicateValue(&found, value);
        ClearVariableRefValue(&reference_, &found);
    }
    bool SetValue(const TypedValue* value) override {
        // A variable without a value takes the value's type.
        TypedValue current{};
        current.type = kUndefinedValue;
        LocateVariable(&reference_, &current);
        const bool undefined = current.type == kUndefinedValue;
        ClearVariableRefValue(&reference_, &current);
        return AssignVariableRef(&reference_, value, !undefined);
    }

private:
    VariableRef reference_;
};

class FieldReferenceNode : public ExplorerNode {
public:
    FieldReferenceNode(int16_t table, int16_t field) : table_(table), field_(field) {}
    int32_t GetKind() const override { return 9; }
    void GetValue(TypedValue* value) override {
        std::memset(value, 0, sizeof *value);
        value->type = kUndefinedValue;
        const TableContext* context = GetTableContext(table_);
        if (!context || !context->recordBuffer) return;
        TypedValue stored{};
        GetFieldValue(GetTableDefinition(table_), context->recordBuffer, field_, &stored);
        DuplicateValue(&stored, value);
    }
    bool SetValue(const TypedValue* value) override {
        // A field is written only for a user of the table's save group.
        if (!IsCurrentUserInGroup(TableAccessGroup(table_, kSaveAccessGroup))) return false;
        TableContext* context = GetTableContext(table_);
        if (!context || !context->recordBuffer) return false;
        SetFieldValue(GetTableDefinition(table_), context->recordBuffer, field_, value);
        return true;
    }

private:
    int16_t table_, field_;
};

// A literal element index: "{", a real constant, "}" from token `at`.
bool ReadLiteralIndex(Handle tokens, int32_t* at, int32_t* index) {
    CodeToken open{}, number{}, close{};
    int32_t position = *at;
    ReadToken(tokens, &open, &position);
    ReadToken(tokens, &number, &position);
    ReadToken(tokens, &close, &position);
    if (open.kind != kOpenBraceToken || number.kind != kConstantToken ||
        number.constant.subtype != kRealConstant || close.kind != kCloseBraceToken)
        return false;
    double real;
    std::memcpy(&real, &number.constant.real, sizeof real);
    if (!(real >= 0 && real <= 2147483647.0)) return false;
    *index = int32_t(real);
    *at = position;
    return true;
}

}  // namespace

// Placeholder until the explorer's node factory exists: the strict rule
// itself, with plain variable and field nodes.
ExplorerNode* MakeReferenceNodeFromTokens(Handle contextTable, Handle tokens) {
    if (!tokens) return nullptr;
    ExplorerNode* node = nullptr;
    int32_t at = 0;
    CodeToken first{};
    ReadToken(tokens, &first, &at);
    if (first.kind == kVariableToken || first.kind == kInterprocessToken) {
        VariableRef reference{};
        const uint8_t length = first.name[0] < 31 ? first.name[0] : 31;
        reference.designator[0] = length;
        std::memcpy(reference.designator + 1, first.name + 1, length);
        reference.element = -1;
        reference.column = -1;
        reference.scope = first.kind == kInterprocessToken ? 2 : 1;
        bool ok = length > 0;
        if (ok && ReadLiteralIndex(tokens, &at, &reference.element))
            ReadLiteralIndex(tokens, &at, &reference.column);
        CodeToken last{};
        ReadToken(tokens, &last, &at);
        if (ok && last.kind == kEndToken) node = new VariableReferenceNode(reference);
    } else if (first.kind == kFieldToken && first.field.levels == 0 && first.field.field > 0) {
        const int16_t table = first.field.table ? first.field.table : TableNumberOf(contextTable);
        CodeToken last{};
        ReadToken(tokens, &last, &at);
        if (last.kind == kEndToken && table >= 1 && table <= GetTableCount() &&
            first.field.field <= TableFieldCount(table))
            node = new FieldReferenceNode(table, first.field.field);
    }
    TbxDisposeHandle(tokens);
    return node;
}
