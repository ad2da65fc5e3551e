#include "engine/lang/Placeholders.h"

#include "engine/lang/Errors.h"
#include "engine/util/memory/MemoryWrappers.h"

#include "engine/app/Placeholders.h"
#include "engine/db/Placeholders.h"
#include "engine/db/Structure.h"
#include "engine/lang/Processes.h"
#include "engine/plugins/Placeholders.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Scheduler.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

// Placeholder until compiled code can be loaded: no callback, nothing in use.
CompiledCodeManager& GetCompiledCodeManager() {
    static CompiledCodeManager manager{nullptr, 0, 0, nullptr, 0, {0, 0, 0}, nullptr};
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

// --- Variables ---

Handle ActiveVariableTable = 0;
int16_t ActiveVariableCount = 0;

namespace {
FindVariableIndexHook gFindVariableIndexHook = nullptr;
} // namespace

namespace {
// 0 equal, 1 the entry sorts after the name, 2 before: letters compare
// without case; a name holding the wildcard goes through the engine's
// comparison.
int16_t NameOrder(const uint8_t* entry, const uint8_t* name) {
    for (int i = 1; i <= name[0]; ++i)
        if (name[i] == WildcardChar()) return int16_t(ComparePStringsIntl(entry, name, 1) & 0xFF);
    for (int i = 1; i <= entry[0] && i <= name[0]; ++i) {
        int a = std::tolower(entry[i]), b = std::tolower(name[i]);
        if (a != b) return a > b ? 1 : 2;
    }
    return entry[0] == name[0] ? 0 : (entry[0] > name[0] ? 1 : 2);
}
} // namespace

// Placeholder until variables exist: a linear search of the active table by
// name, the wildcard on (or what a test hook finds).
int16_t FindVariableIndex(const uint8_t* name) {
    if (gFindVariableIndexHook) return gFindVariableIndexHook(name);
    if (!ActiveVariableTable || ActiveVariableCount <= 0) return -1;
    for (int16_t i = 0; i < ActiveVariableCount; ++i) {
        Handle record;
        std::memcpy(&record, TbxDeref(ActiveVariableTable) + 4 * i, 4);
        int16_t order = NameOrder(TbxDeref(record), name);
        if (order == 0) return int16_t(i + 1);
        if (order == 1) return int16_t(-(i + 1));
    }
    return int16_t(-(ActiveVariableCount + 1));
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
// Placeholder until variables exist: no context.
void* VariableContext[2] = {nullptr, nullptr};

// --- Variables by scope ---

uint8_t LenientIndexFlag = 0;
Handle InterprocessVariableTable = 0;
int16_t InterprocessVariableCount = 0;

namespace {

constexpr int kRecordValue = 38;
constexpr int kRecordFlags = 32;
constexpr int32_t kRecordSize = kRecordValue + 260;

Handle RecordAt(Handle table, int16_t position) {
    Handle record;
    std::memcpy(&record, TbxDeref(table) + 4 * (position - 1), 4);
    return record;
}

// The core fetch and store on the active table.
void FetchActive(const uint8_t* name, TypedValue* value) {
    value->type = 5;
    value->kind = 0;
    ProcessRecord* p = CurrentProcessRecord();
    if (p) p->lastFoundIndex = -1;
    if (!name[0]) return;
    int16_t at = FindVariableIndex(name);
    if (p) p->lastFoundIndex = ActiveVariableCount > 0 ? at : -1;
    if (at <= 0) return;
    Handle record = RecordAt(ActiveVariableTable, at);
    std::memcpy(value, TbxDeref(record) + kRecordValue, sizeof(TypedValue));
    if (p) p->fixedType = (TbxDeref(record)[kRecordFlags + 1] & 0x20) ? 1 : 0;
}

void StoreActive(const uint8_t* name, TypedValue* value) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!name[0]) {
        if (p) p->lastFoundIndex = -1;
        return;
    }
    uint8_t cut[32];
    CopyPString(name, cut, 32);
    if (cut[0] > 31) cut[0] = 31;
    int16_t at = FindVariableIndex(cut);
    if (at <= 0) {
        int16_t insert = at < 0 ? int16_t(-at) : 1;
        if (!ActiveVariableTable) ActiveVariableTable = TbxNewHandle(0);
        Handle record = TbxNewHandle(kRecordSize);
        if (!record) return;
        std::memset(TbxDeref(record), 0, kRecordSize);
        std::memcpy(TbxDeref(record), cut, size_t(cut[0]) + 1);
        int32_t mask = -1;
        std::memcpy(TbxDeref(record) + kRecordFlags + 2, &mask, 4);
        TbxSetHandleSize(ActiveVariableTable, 4 * (ActiveVariableCount + 1));
        uint8_t* entries = TbxDeref(ActiveVariableTable);
        std::memmove(entries + 4 * insert, entries + 4 * (insert - 1), size_t(4 * (ActiveVariableCount - insert + 1)));
        std::memcpy(entries + 4 * (insert - 1), &record, 4);
        ++ActiveVariableCount;
        at = insert;
    }
    if (p) p->lastFoundIndex = at;
    StoreVariableAtIndex(ActiveVariableTable, at, value);
}

// Runs a core operation on a table held elsewhere.
template <typename Op> void WithTable(Handle* table, int16_t* count, Op op) {
    Handle savedTable = ActiveVariableTable;
    int16_t savedCount = ActiveVariableCount;
    ActiveVariableTable = *table;
    ActiveVariableCount = *count < 0 ? 0 : *count;
    op();
    *table = ActiveVariableTable;
    *count = ActiveVariableCount;
    ActiveVariableTable = savedTable;
    ActiveVariableCount = savedCount;
}

ProcessRecord* VariableOwner() {
    ProcessRecord* p = CurrentProcessRecord();
    if (p && p->variableCount == -5) p = ProcessRecordAt(1);
    return p;
}

} // namespace

// Placeholder until variables exist: the current process's table.
void FetchVariable(const uint8_t* designator, TypedValue* value) {
    ProcessRecord* p = VariableOwner();
    if (!p) {
        FetchActive(designator, value);
        return;
    }
    WithTable(&p->variableTable, &p->variableCount, [&] { FetchActive(designator, value); });
}

// Placeholder until variables exist: the current process's table.
void StoreVariable(const uint8_t* designator, TypedValue* value) {
    ProcessRecord* p = VariableOwner();
    if (!p) {
        StoreActive(designator, value);
        return;
    }
    WithTable(&p->variableTable, &p->variableCount, [&] { StoreActive(designator, value); });
}

// Placeholder until variables exist: the running method's table.
void FetchLocalVariable(const uint8_t* designator, TypedValue* value) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p || !p->localVariableTable) {
        value->type = 5;
        value->kind = 0;
        return;
    }
    WithTable(&p->localVariableTable, &p->localVariableCount, [&] { FetchActive(designator, value); });
}

// Placeholder until variables exist: the running method's table.
void StoreLocalVariable(const uint8_t* designator, TypedValue* value) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p || !p->localVariableTable) return;
    WithTable(&p->localVariableTable, &p->localVariableCount, [&] { StoreActive(designator, value); });
}

// Placeholder until variables exist: the interprocess table.
void FetchInterprocessVariable(const uint8_t* designator, TypedValue* value) {
    WithTable(&InterprocessVariableTable, &InterprocessVariableCount, [&] { FetchActive(designator, value); });
}

// Placeholder until variables exist: the interprocess table.
void StoreInterprocessVariable(const uint8_t* designator, TypedValue* value) {
    WithTable(&InterprocessVariableTable, &InterprocessVariableCount, [&] { StoreActive(designator, value); });
}

// Placeholder until variables exist: the process's table (or the active one) emptied.
void ClearTestVariables() {
    ProcessRecord* p = VariableOwner();
    Handle* table = p ? &p->variableTable : &ActiveVariableTable;
    int16_t* count = p ? &p->variableCount : &ActiveVariableCount;
    for (int16_t i = 1; *table && i <= *count; ++i) {
        Handle record = RecordAt(*table, i);
        DisposeValue(reinterpret_cast<TypedValue*>(TbxDeref(record) + kRecordValue));
        TbxDisposeHandle(record);
    }
    if (*table) TbxDisposeHandle(*table);
    *table = 0;
    *count = 0;
}

// Placeholder until variables exist: the record keeps room for any value.
void StoreVariableAtIndex(Handle table, int16_t position, TypedValue* value) {
    if (!table || position < 1 || TbxGetHandleSize(table) < 4 * position) return;
    Handle record = RecordAt(table, position);
    std::memcpy(TbxDeref(record) + kRecordValue, value, sizeof(TypedValue));
    int32_t mask = -1;
    std::memcpy(TbxDeref(record) + kRecordFlags + 2, &mask, 4);
}


// --- Arrays ---

namespace {

int32_t ElementSize(uint8_t type) {
    switch (type) {
    case 14: return 8;
    case 15: return 2;
    case 16:
    case 32: return 4;
    case 18: return 6;
    default: return 0;
    }
}

template <typename T> T Field(const TypedValue* v, int offset) {
    T x;
    std::memcpy(&x, reinterpret_cast<const uint8_t*>(v) + offset, sizeof x);
    return x;
}
template <typename T> void SetField(TypedValue* v, int offset, T x) {
    std::memcpy(reinterpret_cast<uint8_t*>(v) + offset, &x, sizeof x);
}

// The element index the process holds, checked against the array; false
// (error 53 reported) outside 0 to the count.
bool CurrentIndex(const TypedValue* array, int32_t* index) {
    ProcessRecord* p = CurrentProcessRecord();
    *index = p ? p->elementIndex : -1;
    int32_t count = array->type == 30 ? Field<int32_t>(array, 2) - 1 : Field<int32_t>(array, 2);
    if (*index < 0 || *index > count) {
        ReportErrorInCurrentMethod(53);
        return false;
    }
    return true;
}

} // namespace

// Placeholder until arrays exist: real, integer, long, time and text arrays
// and the bytes of a BLOB.
void GetCurrentArrayElement(TypedValue* array, TypedValue* value) {
    DisposeValue(value);
    value->type = 5;
    value->kind = 0;
    int32_t index;
    if (!CurrentIndex(array, &index)) return;
    Handle block = Field<Handle>(array, 6);
    if (!block) return;
    const uint8_t* data = TbxDeref(block);
    double real;
    switch (array->type) {
    case 14: std::memcpy(&real, data + 8 * index, 8); break;
    case 15: {
        int16_t x;
        std::memcpy(&x, data + 2 * index, 2);
        real = x;
        break;
    }
    case 16: {
        int32_t x;
        std::memcpy(&x, data + 4 * index, 4);
        real = x;
        break;
    }
    case 32:
    case 30: {
        int32_t x = array->type == 30 ? data[index] : 0;
        if (array->type == 32) std::memcpy(&x, data + 4 * index, 4);
        value->type = array->type == 30 ? 9 : 11;
        SetField(value, 2, x);
        return;
    }
    case 18: {
        int16_t length;
        Handle text;
        std::memcpy(&length, data + 6 * index, 2);
        std::memcpy(&text, data + 6 * index + 2, 4);
        Handle copy = TbxNewHandle(text ? length : 0);
        if (text && length > 0) std::memcpy(TbxDeref(copy), TbxDeref(text), size_t(length));
        value->type = 2;
        SetField(value, 2, int16_t(text ? length : 0));
        SetField(value, 4, copy);
        return;
    }
    default: return;
    }
    value->type = 1;
    SetField(value, 2, real);
}

// Placeholder until arrays exist: real, integer, long, time and text arrays
// and the bytes of a BLOB.
void StoreCurrentArrayElement(TypedValue* array, TypedValue* value) {
    int32_t index;
    if (!CurrentIndex(array, &index)) return;
    Handle block = Field<Handle>(array, 6);
    if (!block) return;
    bool number = value->type == 1 || value->type == 9 || value->type == 11;
    double real = value->type == 1 ? Field<double>(value, 2) : double(Field<int32_t>(value, 2));
    uint8_t* data = TbxDeref(block);
    switch (array->type) {
    case 14:
        if (!number) break;
        std::memcpy(data + 8 * index, &real, 8);
        return;
    case 15:
    case 16:
    case 32:
    case 30: {
        if (!number) break;
        int32_t x = value->type == 1 ? RoundRealToLong(&real) : Field<int32_t>(value, 2);
        if (array->type == 30) data[index] = uint8_t(x);
        else if (array->type == 15) {
            int16_t s = int16_t(x);
            std::memcpy(data + 2 * index, &s, 2);
        } else std::memcpy(data + 4 * index, &x, 4);
        return;
    }
    case 18: {
        if (value->type != 2) break;
        Handle old;
        std::memcpy(&old, data + 6 * index + 2, 4);
        if (old) TbxDisposeHandle(old);
        int16_t length = Field<int16_t>(value, 2);
        Handle source = Field<Handle>(value, 4), copy = 0;
        if (source && length > 0) {
            copy = TbxNewHandle(length);
            std::memcpy(TbxDeref(copy), TbxDeref(source), size_t(length));
        } else length = 0;
        data = TbxDeref(block);
        std::memcpy(data + 6 * index, &length, 2);
        std::memcpy(data + 6 * index + 2, &copy, 4);
        return;
    }
    default: break;
    }
    ReportErrorInCurrentMethod(54);
}

// Placeholder until arrays exist: real (1, 14), integer (8, 15), long (9,
// 16), time (11, 32) and text (2, 18) arrays.
bool DeclareArray(TypedValue* value, uint8_t elementType, int32_t count, uint8_t quiet, int16_t) {
    uint8_t type = elementType;
    switch (elementType) {
    case 1: type = 14; break;
    case 8: type = 15; break;
    case 9: type = 16; break;
    case 11: type = 32; break;
    case 2: type = 18; break;
    case 5: type = value->type; break;
    default: break;
    }
    int32_t size = ElementSize(type);
    if (!size || count < 0) return false;
    DisposeValue(value);
    Handle block = TbxNewHandle((count + 1) * size);
    if (!block) {
        value->type = 5;
        if (!quiet) ReportError(62, TbxMemError());
        return false;
    }
    std::memset(TbxDeref(block), 0, size_t((count + 1) * size));
    value->type = type;
    value->kind = 0;
    SetField(value, 2, count);
    SetField(value, 6, block);
    SetField(value, 10, int16_t(0));
    return true;
}

// --- The project method directory ---

// Placeholder until the method table exists: a linear search by name.
int16_t FindMethodByName(Handle table, int16_t count, const uint8_t* name) {
    for (int16_t i = 0; table && i < count; ++i)
        if ((ComparePStringsIntl(TbxDeref(table) + kMethodEntrySize * i, name, 1) & 0xFF) == 0) return int16_t(i + 1);
    return 0;
}

// Placeholder until the routine index exists: a linear search of the routine table.
int16_t FindRoutineByName(const uint8_t* name) {
    for (int16_t i = 0; PluginCommandTable && i < PluginCommandCount; ++i)
        if ((ComparePStringsIntl(TbxDeref(PluginCommandTable) + sizeof(PluginCommandEntry) * i, name, 1) & 0xFF) == 0)
            return int16_t(i + 1);
    return 0;
}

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

// --- Services the error reports use ---

// Placeholder until the detokenizer exists: an empty line.
int16_t MakeTextEditOfCode(Handle, Handle, int32_t, Handle* lineText, int32_t* textPosition) {
    *textPosition = 0;
    *lineText = NewHandleNoGrow(0);
    return *lineText ? 0 : memFullErr;
}

// Placeholder until plug-ins are loaded: none.
int16_t FindPluginByBundleId(int32_t) { return 0; }
