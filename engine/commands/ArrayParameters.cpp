// Arrays passed by reference: the commands that fill a text or number array
// (lists of names, resources, selections) resize it, fill it element by
// element and store it back. The text forms work in the process's store
// slot between those steps; the number forms in a value of the caller's.
#include "engine/lang/CompiledCode.h"
#include "engine/lang/Commands.h"
#include "engine/commands/ParameterItems.h"

#include "engine/db/TableLookups.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

using namespace items;
using unaligned::Read;
using unaligned::Write;

namespace {

bool IsTextArray(uint8_t type) { return type == kTextArrayType || type == kStringArrayType; }
bool IsNumberArray(uint8_t type) {
    return type == kRealArrayType || type == kIntegerArrayType || type == kLongArrayType;
}

// Fetches the variable item n names into value, with the item's scope and
// element index noted in the process; false (nothing fetched) when item n
// is missing or no variable reference.
bool FetchArrayVariable(CommandCall* call, int16_t n, TypedValue* value) {
    void* item = Item(call, n);
    ProcessRecord* p = CurrentProcessRecord();
    value->type = kUndefinedValue;
    value->kind = 0;
    if (!p || !IsVariableReference(item)) return false;
    TakeItemReference(p, item);
    GetVariableValue(Designator(item), value);
    return true;
}

// Stores value into the variable item n names. A whole variable takes the
// value's handles; an element of an array takes a copy (or refuses the
// array), so the value is released after.
void StoreArrayVariable(CommandCall* call, int16_t n, TypedValue* value) {
    void* item = Item(call, n);
    ProcessRecord* p = CurrentProcessRecord();
    if (!p || !IsVariableReference(item)) {
        DisposeValue(value);
        return;
    }
    bool copies = StoreCopiesValue(p, item);
    TakeItemReference(p, item);
    SetVariableValue(Designator(item), value);
    if (copies) DisposeValue(value);
}

// In compiled mode a variable declared as an array but never given one
// arrives undefined: it becomes the empty array of its declaration, or 61.
bool MakeCompiledArray(CommandCall* call, TypedValue* value, bool (*wanted)(uint8_t)) {
    if (CompiledModeWord == 0 || wanted(value->type)) return true;
    if (MakeEmptyArrayFromUndefined(value)) return true;
    RaiseCommandError(61, call);
    return false;
}

// The element storage of a number array and its element size; null when
// element i lies outside it.
uint8_t* NumberElement(TypedValue* value, int32_t i, int32_t size) {
    Handle block = Read<Handle>(value, kValueBlockHandle);
    int32_t count = Read<int32_t>(value, kValuePayload);
    if (!block || i < 0 || i > count) return nullptr;
    if ((int64_t(i) + 1) * size > TbxGetHandleSize(block)) return nullptr;
    return TbxDeref(block) + i * size;
}

} // namespace

void ResetParameterToTextArray(void* item, TypedValue* scratch) {
    if (!IsVariableReference(item)) return;
    VariableRef reference;
    ItemVariableRef(item, &reference);
    LocateVariable(&reference, scratch);
    ClearToTextArray(scratch);
    ProcessRecord* p = CurrentProcessRecord();
    bool copies = p && StoreCopiesValue(p, item);
    StoreVariableRef(&reference, scratch);
    if (copies) DisposeValue(scratch);
}

void ResetParameterToNumberArray(void* item, TypedValue* scratch) {
    if (!IsVariableReference(item)) return;
    VariableRef reference;
    ItemVariableRef(item, &reference);
    LocateVariable(&reference, scratch);
    ClearToNumberArray(scratch);
    ProcessRecord* p = CurrentProcessRecord();
    bool copies = p && StoreCopiesValue(p, item);
    StoreVariableRef(&reference, scratch);
    if (copies) DisposeValue(scratch);
}

int32_t GetArrayParameterSize(CommandCall* call, int16_t n) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return -1;
    TypedValue* store = Store(p);
    if (!FetchArrayVariable(call, n, store)) return -1;
    if (IsTextArray(store->type)) return Read<int32_t>(store, kValuePayload);
    // An element's value is a copy of its own; a whole variable's stays the
    // variable's.
    if (p->elementIndex != -1 && !IsArrayType(store->type)) DisposeValue(store);
    return -1;
}

void GetTextArrayElement(int32_t i, uint8_t* out) {
    out[0] = 0;
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    GetTextElementAsPString(Store(p), i, out, 255);
}

void ResizeTextArrayParameter(CommandCall* call, int16_t n, int32_t count) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    TypedValue* store = Store(p);
    // A memory error of an earlier operation is not this array's.
    gUtil.LastToolboxError = 0;
    if (!FetchArrayVariable(call, n, store)) return;
    if (!MakeCompiledArray(call, store, IsTextArray)) return;
    if (LastError != 0) return;
    if (count < 0) count = 0;
    // A string array keeps its width; anything else becomes a text array.
    // The old content is released only once the new storage exists.
    bool made = store->type == kStringArrayType ? DeclareArray(store, kUndefinedValue, count, true, 0)
                                                : DeclareArray(store, kTextArrayType, count, true, 0);
    if (!made && gUtil.LastToolboxError == 0) gUtil.LastToolboxError = memFullErr;
    if (made) Write<int16_t>(store, kValueArrayCurrent, 0);
}

void AppendTextArrayElement(const uint8_t* string) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    TypedValue* store = Store(p);
    if (!IsTextArray(store->type)) return;
    int32_t before = Read<int32_t>(store, kValuePayload);
    AppendTextElement(store, string);
    if (Read<int32_t>(store, kValuePayload) == before && gUtil.LastToolboxError == 0)
        gUtil.LastToolboxError = memFullErr;
}

void SetTextArrayElement(int32_t i, const uint8_t* string) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p || string[0] == 0) return;
    SetTextElement(Store(p), i, string);
}

void StoreTextArrayParameter(CommandCall* call, int16_t n) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    TypedValue* store = Store(p);
    // After a memory error the variable still takes what was built: its old
    // storage may already be gone, and releasing the slot too would leave
    // it naming freed handles.
    int16_t error = gUtil.LastToolboxError;
    if (store->type != kUndefinedValue || error == 0) StoreArrayVariable(call, n, store);
    store->type = kUndefinedValue;
    store->kind = 0;
    if (error != 0) ReportError(62, error);
}

bool ResizeNumberArrayParameter(CommandCall* call, int16_t n, int32_t count, TypedValue* value) {
    gUtil.LastToolboxError = 0;
    if (!FetchArrayVariable(call, n, value)) return true;
    if (!MakeCompiledArray(call, value, IsNumberArray)) return true;
    if (count < 0) count = 0;
    bool made = IsNumberArray(value->type) ? DeclareArray(value, kUndefinedValue, count, true, 0)
                                           : DeclareArray(value, kRealArrayType, count, true, 0);
    if (!made && gUtil.LastToolboxError == 0) gUtil.LastToolboxError = memFullErr;
    return gUtil.LastToolboxError != 0 || LastError != 0;
}

void SetNumberArrayElement(TypedValue* value, int32_t i, int32_t number) {
    switch (value->type) {
    case kLongArrayType:
        if (uint8_t* e = NumberElement(value, i, 4)) Write<int32_t>(e, 0, number);
        break;
    case kIntegerArrayType:
        if (uint8_t* e = NumberElement(value, i, 2)) Write<int16_t>(e, 0, int16_t(number));
        break;
    case kRealArrayType:
        if (uint8_t* e = NumberElement(value, i, 8)) Write<double>(e, 0, double(number));
        break;
    default: break;
    }
}

void StoreNumberArrayParameter(CommandCall* call, int16_t n, TypedValue* value) {
    StoreArrayVariable(call, n, value);
}

bool GetNumberArrayParameter(CommandCall* call, int16_t n, std::vector<int32_t>* out) {
    out->clear();
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return false;
    TypedValue* store = Store(p);
    if (!FetchArrayVariable(call, n, store)) return false;
    if (!IsNumberArray(store->type)) {
        if (p->elementIndex != -1 && !IsArrayType(store->type)) DisposeValue(store);
        return false;
    }
    const int32_t count = Read<int32_t>(store, kValuePayload);
    for (int32_t i = 1; i <= count; ++i) {
        if (store->type == kLongArrayType) {
            const uint8_t* e = NumberElement(store, i, 4);
            out->push_back(e ? Read<int32_t>(e, 0) : 0);
        } else if (store->type == kIntegerArrayType) {
            const uint8_t* e = NumberElement(store, i, 2);
            out->push_back(e ? Read<int16_t>(e, 0) : 0);
        } else {
            const uint8_t* e = NumberElement(store, i, 8);
            const double v = e ? Read<double>(e, 0) : 0;
            out->push_back(v >= -2147483648.0 && v <= 2147483647.0 ? int32_t(v) : 0);
        }
    }
    return true;
}
