#include "engine/lang/Placeholders.h"

#include "engine/app/Placeholders.h"
#include "engine/db/Placeholders.h"
#include "engine/db/Structure.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/util/memory/PStrings.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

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
Handle HandleAt(const TypedValue* value, int offset) {
    Handle h;
    std::memcpy(&h, reinterpret_cast<const uint8_t*>(value) + offset, 4);
    return h;
}
} // namespace

// Placeholder until the interpreter's values exist: releases the payload
// handles of the types the serialised form reads.
void DisposeValue(TypedValue* value) {
    switch (value->type) {
    case 2:
        if (Handle h = HandleAt(value, kValueTextHandle)) TbxDisposeHandle(h);
        break;
    case 23:
        if (Handle h = HandleAt(value, 2)) TbxDisposeHandle(h);
        break;
    case 10:
    case 30:
    case 14:
    case 15:
    case 16:
    case 17:
    case 21:
    case 22:
    case 26:
        if (Handle h = HandleAt(value, kValueBlockHandle)) TbxDisposeHandle(h);
        break;
    case 18:
    case 19:
    case 31: {
        Handle block = HandleAt(value, kValueBlockHandle);
        if (!block) break;
        int stride = value->type == 18 ? 6 : 4, at = value->type == 18 ? 2 : 0;
        int32_t n = TbxGetHandleSize(block) / stride;
        for (int32_t i = 0; i < n; ++i) {
            Handle element;
            std::memcpy(&element, TbxDeref(block) + i * stride + at, 4);
            if (element) TbxDisposeHandle(element);
        }
        TbxDisposeHandle(block);
        break;
    }
    default:
        break;
    }
    std::memset(value->payload, 0, 10);
}

// Placeholder until the interpreter's values exist: texts, pictures, BLOBs
// and pointers get their own handles; other values are copied as they are.
void DuplicateValue(const TypedValue* source, TypedValue* destination) {
    if (source == destination) return;
    DisposeValue(destination);
    *destination = *source;
    int offset = source->type == 2 ? kValueTextHandle : (source->type == 10 || source->type == 30) ? kValueBlockHandle
                                                      : source->type == 23 ? 2 : 0;
    if (!offset) return;
    Handle h = HandleAt(source, offset), copy = 0;
    if (h) {
        copy = TbxNewHandle(TbxGetHandleSize(h));
        if (!copy) {
            destination->type = 5;
            return;
        }
        std::memcpy(TbxDeref(copy), TbxDeref(h), size_t(TbxGetHandleSize(h)));
    }
    std::memcpy(reinterpret_cast<uint8_t*>(destination) + offset, &copy, 4);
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

// Placeholder until values exist: the bytes of the typed value.
void CopyValueShallow(const uint8_t* source, uint8_t* target) { std::memcpy(target, source, 12); }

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
