#include "engine/lang/Placeholders.h"

#include "engine/app/Placeholders.h"
#include "engine/db/Placeholders.h"
#include "engine/db/Structure.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Scheduler.h"
#include "engine/util/memory/PStrings.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

// Placeholder until compiled code can be loaded: no callback, nothing in use.
CompiledCodeManager& GetCompiledCodeManager() {
    static CompiledCodeManager manager{nullptr, 0, 0, nullptr, 0};
    return manager;
}

// Placeholder until the variable areas exist: none.
uint8_t* ProcessVariableBase() {
    return nullptr;
}

// Placeholder until the variable areas exist: none.
uint8_t* InterprocessVariableBase() {
    return nullptr;
}

// Placeholder until windows keep update regions: nothing to add to.
void InvalidateWindowRect(void*, const Rect*) {}

namespace {
struct TestVariable {
    uint8_t name[32];
    TypedValue value;
};
std::vector<TestVariable> testVariables;

bool SameName(const uint8_t* a, const uint8_t* b) {
    if (a[0] != b[0]) return false;
    for (int i = 1; i <= a[0]; ++i)
        if (std::tolower(a[i]) != std::tolower(b[i])) return false;
    return true;
}
} // namespace

// Placeholder until variables exist: a list of the values stored so far.
void FetchVariable(const uint8_t* designator, TypedValue* value) {
    for (const TestVariable& v : testVariables)
        if (SameName(v.name, designator)) {
            *value = v.value;
            return;
        }
    value->type = kUndefinedValue;
}

// Placeholder until variables exist: a list of the values stored so far.
void StoreVariable(const uint8_t* designator, TypedValue* value) {
    for (TestVariable& v : testVariables)
        if (SameName(v.name, designator)) {
            v.value = *value;
            return;
        }
    TestVariable v{};
    std::memcpy(v.name, designator, std::min<size_t>(designator[0], 31) + 1);
    v.name[0] = uint8_t(std::min<int>(designator[0], 31));
    v.value = *value;
    testVariables.push_back(v);
}

void ClearTestVariables() {
    for (TestVariable& v : testVariables) DisposeValue(&v.value);
    testVariables.clear();
}

// Placeholder until language variables exist: the value stays in the process record.
void SetOKVariable() {}

namespace {
struct TestMethodTable {
    int16_t count = 0;
    MethodTableEntry entries[64] = {};
} testMethods;
} // namespace

// Placeholder until the method table exists: the methods tests set.
int16_t MethodTableCount() { return testMethods.count; }

// Placeholder until the method table exists.
MethodTableEntry* MethodTableAt(int16_t index) {
    return index >= 0 && index < testMethods.count ? &testMethods.entries[index] : nullptr;
}

// Placeholder until the method table exists.
void SetTestMethodTable(const MethodTableEntry* entries, int16_t count) {
    testMethods.count = count < 0 ? 0 : (count > 64 ? 64 : count);
    for (int16_t i = 0; i < testMethods.count; ++i) testMethods.entries[i] = entries[i];
}

namespace {
TokenizeFormulaHook gTokenizeFormulaHook = nullptr;
} // namespace

// Placeholder until the tokenizer exists: no tokens (or what a test hook makes).
void TokenizeFormula(Handle tableDefinition, Handle tokens, Handle text, int32_t length, int16_t) {
    if (tokens && TbxGetHandleSize(tokens) >= kCodeHeaderSize) std::memset(TbxDeref(tokens) + kCodeCountOffset, 0, 2);
    if (gTokenizeFormulaHook) gTokenizeFormulaHook(tableDefinition, tokens, text, length);
}

void SetTokenizeFormulaHook(TokenizeFormulaHook hook) { gTokenizeFormulaHook = hook; }

// Placeholder until the detokenizer exists: the empty text.
void DetokenizeToHandle(Handle, Handle, Handle* text, int16_t, int16_t, int16_t) {
    if (*text) TbxSetHandleSize(*text, 0);
    else *text = TbxNewHandle(0);
}

// Placeholder until the method table has names: the empty name.
void GetMethodTokenName(uint8_t* out, const uint8_t*) { out[0] = 0; }

// Placeholder until the constant tables exist: the empty name.
void GetConstantTokenName(uint8_t* out, const uint8_t*) { out[0] = 0; }

// Placeholder until the structure is read: walks the test tables' definitions.
bool ResolveFieldPath(const int16_t* values, Handle* table, int16_t* field) {
    Handle definition = GetTableDefinition(values[0]);
    int16_t number = values[1];
    for (int16_t i = 0; definition && i <= values[2]; ++i) {
        if (number < 1 || number > FieldCountOf(definition)) return false;
        if (i == values[2]) break;
        const uint8_t* descriptor = FieldDescriptorOf(definition, number);
        if (descriptor[32] != 7) return false;
        std::memcpy(&definition, descriptor + 40, sizeof definition);
        number = values[3 + i];
    }
    if (!definition) return false;
    *table = definition;
    *field = number;
    return true;
}

// --- Running code for the editors and the explorer ---

int16_t LastError = 0;
int16_t EvaluationNesting = 0;

// Placeholder until errors are reported: the code is recorded, nothing shown.
void ReportError(int16_t, int16_t code) { LastError = code; }

// Placeholders until error reporting exists: the code is recorded, nothing is shown.
void ReportDatabaseError(int16_t, int16_t code, int16_t, int32_t) { LastError = code == 9999 ? -9999 : code; }
void ReportRecordAddressError(int16_t, int16_t code, int16_t, int32_t) { LastError = code; }
void ReportIndexError(int16_t, int16_t code, uint8_t) { LastError = code; }
void ShowErrorText(int16_t, int16_t) {}
void ShowErrorWithName(int16_t, int16_t, const uint8_t*) {}
void ShowFileErrorWithName(int16_t, int16_t, const uint8_t*) {}

namespace {
struct TestRunState {
    ExecuteMethodHook executeHook = nullptr;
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

// Placeholder until the call chain exists: a count of the entries.
void PopCallChain() {
    if (testRun.callChainDepth > 0) --testRun.callChainDepth;
}

int16_t TestCallChainDepth() { return testRun.callChainDepth; }

// Placeholder until the interpreter exists: the method is not run (a test
// hook stands for it); the result is undefined.
int16_t ExecuteMethod(Handle tableDefinition, CommandContext*, void*, Handle code, uint8_t, TypedValue* result,
                      uint8_t, int16_t table, uint8_t, int32_t, uint8_t, int16_t, Handle, ExecutionFrame* frame) {
    if (result) {
        result->type = 5;
        result->kind = 0;
    }
    if (testRun.executeHook) testRun.executeHook(tableDefinition, code, result, table, frame);
    return 0;
}

void SetExecuteMethodHook(ExecuteMethodHook hook) { testRun.executeHook = hook; }

// --- Variables ---

Handle ActiveVariableTable = 0;
int16_t ActiveVariableCount = 0;

namespace {
FindVariableIndexHook gFindVariableIndexHook = nullptr;
} // namespace

// Placeholder until variables exist: nothing is found (or what a test hook finds).
int16_t FindVariableIndex(const uint8_t* name) {
    return gFindVariableIndexHook ? gFindVariableIndexHook(name) : -1;
}

void SetFindVariableIndexHook(FindVariableIndexHook hook) { gFindVariableIndexHook = hook; }

// --- Field references ---

// Placeholder until field references are made by the tokenizer: the table of
// the definition and no subtable path.
void MakeFieldToken(Handle tableDefinition, int16_t field, CodeToken* token) {
    *token = CodeToken{};
    token->kind = kFieldToken;
    token->field.table = tableDefinition ? TableNumberOf(tableDefinition) : 0;
    token->field.field = field;
}

// Placeholder until the detokenizer exists: the bracketed table name and the
// field's name.
void GetFieldFullName(Handle tableDefinition, int16_t field, uint8_t* out) {
    out[0] = 0;
    if (!tableDefinition) return;
    uint8_t table[256], name[33] = {0};
    GetTableName(TableNumberOf(tableDefinition), table);
    if (field >= 1 && field <= FieldCountOf(tableDefinition)) CopyPString(FieldDescriptorOf(tableDefinition, field), name, 32);
    BuildPString(out, 256, {ShortString(104, 2), table, ShortString(104, 3), name});
}

// --- Globals a language process carries ---

// Placeholders until compiled code runs: all clear.
int16_t CompiledArgumentWord = 0;
int16_t CompiledSelectorWord = 0;
CompiledFrameWords CompiledFrame = {};
void* CompiledProcessBlock = nullptr;
void* CompiledCallbackPointer = nullptr;
int16_t CompiledModeWord = 0;
// Placeholders until built-in commands are called: no call in progress.
CommandCallWords CommandCallState = {};
void* CurrentCommandTableContext = nullptr;
// Placeholder until variables exist: no context.
void* VariableContext[2] = {nullptr, nullptr};

// --- The event traps, process event queues and window registry ---

// Placeholders until the trap patches exist: nothing is patched.
void InstallTrapPatches() {}
void RemoveTrapPatches() {}
void PointEventTrapsAtSaved() {}
void PointEventTrapsAtEngine() {}
void PointTrapA8FDAtSaved() {}

// Placeholder until events are routed to processes: no process handles it.
int16_t DeliverEventToProcess(SwitchWork*) { return 0; }

// Placeholder until process event queues exist: the event is appended.
void EnqueueProcessEvent(Handle* queue, int16_t* count, const ToolboxEvent* event) {
    if (event->kind == 0) return;
    if (!*queue) *queue = TbxNewHandle(0);
    if (!*queue || TbxPtrAndHand(event, *queue, int32_t(sizeof *event)) != 0) return;
    ++*count;
}

// Placeholder until update regions exist: queued like any other event.
void CoalesceUpdateEvents(Handle* queue, int16_t* count, const ToolboxEvent* event) {
    EnqueueProcessEvent(queue, count, event);
}

// Placeholder until process event queues exist: a null event.
void TakeProcessEvent(int16_t, Handle*, int16_t*, ToolboxEvent* event, int16_t) { *event = ToolboxEvent{}; }

// Placeholder until activate events are tracked: none.
bool OwnsTrackedWindow(int16_t) { return false; }

// Placeholder until update regions exist: the event stays as it is.
void FindWindowNeedingUpdate(ToolboxEvent*) {}

// Placeholder until update delivery exists: not handled here.
bool DeliverUpdateToOwner(SwitchWork*, int16_t) { return false; }

// Placeholder until handlers are posted to processes: the click handler the
// scheduler holds, if any.
bool RunPendingClickHandler() {
    auto handler = gScheduler.clickHandler;
    if (!handler) return false;
    gScheduler.clickHandler = nullptr;
    handler(gScheduler.clickHandlerArgument);
    return true;
}

// Placeholder until handlers are posted to processes: the window handler the
// scheduler holds, if any.
bool RunPendingWindowHandler() {
    auto handler = gScheduler.windowHandler;
    if (!handler) return false;
    gScheduler.windowHandler = nullptr;
    handler(gScheduler.windowHandlerArguments[0], gScheduler.windowHandlerArguments[1]);
    return true;
}

// Placeholders until the window registry exists: no window is registered.
void CreateWindowRegistry(int16_t) {}
void DisposeWindowRegistry() {}
void RegisterOpenWindows() {}
int16_t GetWindowProcess(void*) { return 0; }
void* FrontProcessWindow() { return nullptr; }
void* FrontVisibleWindow() { return nullptr; }
bool IsWindowVisible(void* window) { return window != nullptr; }
void RunUpdateBracket(void*) {}
void DisposeProcessWindows(int16_t) {}
