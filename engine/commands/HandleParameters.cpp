// Pictures and BLOBs named by a parameter (a field, a method parameter, a
// variable or an element of a picture or BLOB array), the table and field
// designations commands accept as numbers or as a pointer, and the
// "DOCUMENT" variable.
#include "engine/lang/Commands.h"
#include "engine/commands/ParameterItems.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/util/memory/PStrings.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

using namespace items;
using unaligned::Read;
using unaligned::Write;

namespace {

enum class TargetKind { None, Field, Parameter, Variable, Element };

// Where a picture or BLOB parameter lives.
struct HandleTarget {
    TargetKind kind = TargetKind::None;
    void* item = nullptr;
    // A method parameter's slot number.
    int16_t parameter = 0;
    // An element: its index, and whether the array is of the wanted kind.
    int32_t element = -1;
    bool elementMatches = false;
};

uint8_t ArrayTypeFor(uint8_t kind) { return kind == kBlobValue ? kBlobArray : kPictureArray; }
uint8_t FieldTypeFor(uint8_t kind) { return kind == kBlobValue ? uint8_t(kFieldBlob) : uint8_t(kFieldPicture); }

bool HasParameterSlot(const ExecutionFrame* frame, int16_t n) {
    return frame && frame->parameterBlock && n >= 0 && n <= frame->parameterCount &&
           TbxGetHandleSize(frame->parameterBlock) >= (int32_t(n) + 1) * int32_t(sizeof(TypedValue));
}

uint8_t* ParameterSlot(const ExecutionFrame* frame, int16_t n) {
    return TbxDeref(frame->parameterBlock) + int32_t(n) * int32_t(sizeof(TypedValue));
}

// The element slot of a picture or BLOB array (4 bytes: the handle); null
// when the element lies outside the array or its element block.
uint8_t* ElementSlot(const TypedValue* array, int32_t i) {
    Handle block = Read<Handle>(array, kValueBlockHandle);
    int32_t count = Read<int32_t>(array, kValuePayload);
    if (!block || i < 0 || i > count || (int64_t(i) + 1) * 4 > TbxGetHandleSize(block)) return nullptr;
    return TbxDeref(block) + i * 4;
}

// Resolves a field item against the method context's table; the call's
// scratch fields receive the definition, the record and the field number.
bool ResolveFieldItem(CommandCall* call, void* item) {
    ExecutionFrame* frame = call->methodContext;
    Handle contextDefinition = frame ? frame->tableDefinition : 0;
    Handle contextRecord = 0;
    if (frame) GetCurrentRecordOfPath(contextDefinition, &contextRecord, frame->table);
    Handle definition = 0, record = 0;
    int16_t field = 0;
    ResolveFieldTokenWithSubtable(static_cast<const uint8_t*>(item), &definition, &record, &field, contextDefinition,
                                  contextRecord);
    call->resolvedTable = definition;
    call->resolvedRecord = reinterpret_cast<void*>(uintptr_t(record));
    call->resolvedField = field;
    return definition && record && field >= 1 && field <= FieldCountOf(definition);
}

Handle ResolvedRecord(CommandCall* call) { return Handle(reinterpret_cast<uintptr_t>(call->resolvedRecord)); }

bool FieldHoldsKind(CommandCall* call, uint8_t kind) {
    return FieldDescriptorOf(call->resolvedTable, call->resolvedField)[kFieldType] == FieldTypeFor(kind);
}

// The handle the resolved field holds now (the field's own).
Handle FieldHandle(CommandCall* call) {
    TypedValue current;
    GetFieldValue(call->resolvedTable, ResolvedRecord(call), call->resolvedField, &current);
    return Read<Handle>(&current, kValueTextHandle);
}

// Puts the handle into the resolved field; its size word carries the
// marker that the handle is the field's data as it stands.
void WriteFieldHandle(CommandCall* call, Handle handle) {
    TypedValue stored{};
    stored.type = FieldDescriptorOf(call->resolvedTable, call->resolvedField)[kFieldType];
    Write<int16_t>(&stored, kValuePayload, -1);
    Write<Handle>(&stored, kValueTextHandle, handle);
    SetFieldValue(call->resolvedTable, ResolvedRecord(call), call->resolvedField, &stored);
}

// Locates parameter n's target and fetches a method parameter's or a
// variable's current value (a shallow copy) into value. An element index
// out of range raises 53 and gives no target.
HandleTarget LocateHandleTarget(CommandCall* call, int16_t n, uint8_t kind, TypedValue* value) {
    HandleTarget target;
    value->type = kUndefinedValue;
    value->kind = 0;
    void* item = Item(call, n);
    ProcessRecord* p = CurrentProcessRecord();
    if (!IsReference(item) || !p) return target;
    target.item = item;
    if (!IsCompiledReference(item) && Kind(item) == kFieldItem) {
        if (ResolveFieldItem(call, item)) target.kind = TargetKind::Field;
        return target;
    }
    if (!IsCompiledReference(item) && Kind(item) == kParameterItem) {
        int16_t number = Read<int16_t>(item, kName);
        if (number < 0) number = number == INT16_MIN ? 0 : int16_t(-number);
        if (!HasParameterSlot(call->methodContext, number)) return target;
        std::memcpy(value, ParameterSlot(call->methodContext, number), sizeof(TypedValue));
        p->fixedType = 0;
        target.kind = TargetKind::Parameter;
        target.parameter = number;
        return target;
    }
    if (!IsVariableReference(item)) return target;
    // The whole variable first: an element of a picture or BLOB array is
    // reached through its array.
    TakeItemReference(p, item);
    p->elementIndex = -1;
    p->fixedType = 0;
    GetVariableValue(Designator(item), value);
    target.kind = TargetKind::Variable;
    int32_t element = ItemElement(item);
    if (element != -1 && (value->type == kPictureArray || value->type == kBlobArray)) {
        if (!ElementSlot(value, element)) {
            RaiseCommandError(53, call);
            target.kind = TargetKind::None;
            return target;
        }
        target.kind = TargetKind::Element;
        target.element = element;
        target.elementMatches = value->type == ArrayTypeFor(kind);
    }
    return target;
}

// Stores value into the variable or method parameter the target names (a
// shallow copy: its handles pass on).
void WriteBack(CommandCall* call, const HandleTarget& target, TypedValue* value) {
    if (target.kind == TargetKind::Parameter) {
        std::memcpy(ParameterSlot(call->methodContext, target.parameter), value, sizeof(TypedValue));
        return;
    }
    ProcessRecord* p = CurrentProcessRecord();
    TakeItemReference(p, target.item);
    p->elementIndex = -1;
    SetVariableValue(Designator(target.item), value);
}

void MakeHandleValue(TypedValue* value, uint8_t kind, Handle handle) {
    value->type = kind;
    value->kind = 0;
    Write<int32_t>(value, kValuePayload, handle ? TbxGetHandleSize(handle) : 0);
    Write<Handle>(value, kValueBlockHandle, handle);
}

// A variable takes the kind when it holds it, holds nothing, or has no
// declared type.
bool VariableTakes(const TypedValue* current, uint8_t kind) {
    ProcessRecord* p = CurrentProcessRecord();
    return current->type == kind || current->type == kUndefinedValue || !p || !p->fixedType;
}

void FreeHandle(Handle handle) {
    if (handle) TbxDisposeHandle(handle);
}

} // namespace

Handle GetHandleParameter(CommandCall* call, int16_t n, uint8_t kind, TypedValue* scratch) {
    HandleTarget target = LocateHandleTarget(call, n, kind, scratch);
    switch (target.kind) {
    case TargetKind::Field: return FieldHoldsKind(call, kind) ? FieldHandle(call) : 0;
    case TargetKind::Element:
        return target.elementMatches ? Read<Handle>(ElementSlot(scratch, target.element), 0) : 0;
    case TargetKind::Parameter:
    case TargetKind::Variable: return scratch->type == kind ? Read<Handle>(scratch, kValueBlockHandle) : 0;
    default: return 0;
    }
}

Handle GetPictureParameter(CommandCall* call, int16_t n, TypedValue* scratch) {
    return GetHandleParameter(call, n, kPictureValue, scratch);
}

Handle GetBlobParameter(CommandCall* call, int16_t n, TypedValue* scratch) {
    return GetHandleParameter(call, n, kBlobValue, scratch);
}

void StoreHandleInParameter(CommandCall* call, int16_t n, Handle handle, uint8_t kind) {
    ProcessRecord* p = CurrentProcessRecord();
    TypedValue none;
    TypedValue* store = p ? Store(p) : &none;
    HandleTarget target = LocateHandleTarget(call, n, kind, store);
    switch (target.kind) {
    case TargetKind::Field: {
        if (!FieldHoldsKind(call, kind)) break;
        Handle previous = FieldHandle(call);
        if (previous && previous != handle) TbxDisposeHandle(previous);
        WriteFieldHandle(call, handle);
        return;
    }
    case TargetKind::Element: {
        if (!target.elementMatches) break;
        uint8_t* slot = ElementSlot(store, target.element);
        Handle previous = Read<Handle>(slot, 0);
        if (previous && previous != handle) TbxDisposeHandle(previous);
        Write<Handle>(ElementSlot(store, target.element), 0, handle);
        store->type = kUndefinedValue;
        return;
    }
    case TargetKind::Parameter:
    case TargetKind::Variable:
        if (!VariableTakes(store, kind)) break;
        if (!(store->type == kind && Read<Handle>(store, kValueBlockHandle) == handle)) DisposeValue(store);
        MakeHandleValue(store, kind, handle);
        WriteBack(call, target, store);
        store->type = kUndefinedValue;
        return;
    case TargetKind::None:
        // No place to put it (a value where a reference is needed, or an
        // element out of range, already reported): the handle is let go.
        FreeHandle(handle);
        if (!IsReference(Item(call, n)) && Item(call, n)) RaiseCommandError(30, call);
        return;
    }
    store->type = kUndefinedValue;
    FreeHandle(handle);
    RaiseCommandError(64, call);
}

void SetPictureParameter(CommandCall* call, int16_t n, Handle handle) {
    StoreHandleInParameter(call, n, handle, kPictureValue);
}

void SetBlobParameter(CommandCall* call, int16_t n, Handle handle) {
    StoreHandleInParameter(call, n, handle, kBlobValue);
}

void BindHandleToParameter(CommandCall* call, int16_t n, Handle handle, uint8_t kind, TypedValue* value) {
    TypedValue located;
    HandleTarget target = LocateHandleTarget(call, n, kind, &located);
    switch (target.kind) {
    case TargetKind::Field:
        if (FieldHoldsKind(call, kind)) WriteFieldHandle(call, handle);
        return;
    case TargetKind::Element:
        if (target.elementMatches) Write<Handle>(ElementSlot(&located, target.element), 0, handle);
        return;
    case TargetKind::Parameter:
    case TargetKind::Variable:
        if (!VariableTakes(&located, kind)) return;
        MakeHandleValue(value, kind, handle);
        WriteBack(call, target, value);
        return;
    default: return;
    }
}

void SetPictureParameterData(CommandCall* call, int16_t n, Handle handle, TypedValue* value) {
    BindHandleToParameter(call, n, handle, kPictureValue, value);
}

void SetBlobParameterData(CommandCall* call, int16_t n, Handle handle, TypedValue* value) {
    BindHandleToParameter(call, n, handle, kBlobValue, value);
}

// --- Table and field designations ---

namespace {

bool IsNumberValue(const TypedValue* v) {
    return v && (v->type == kRealValue || v->type == kLongValue || v->type == kEightByteValue);
}

// The field pointer a pointer value carries: false unless it is one.
bool FieldPointerOf(const TypedValue* v, int16_t* table, int16_t* field) {
    if (!v || v->type != kPointerValue) return false;
    Handle record = Read<Handle>(v, kValuePayload);
    if (!record || TbxGetHandleSize(record) < 6) return false;
    const uint8_t* r = TbxDeref(record);
    if (r[0] != 0) return false;
    *field = Read<int16_t>(r, 2);
    *table = Read<int16_t>(r, 4);
    return true;
}

int16_t NumberToShort(CommandCall* call, int16_t n) {
    int32_t x = GetLongParameter(call, n);
    return int16_t(x < INT16_MIN ? INT16_MIN : (x > INT16_MAX ? INT16_MAX : x));
}

} // namespace

int16_t GetFieldDesignationParameter(CommandCall* call, Handle* definition, int16_t* field) {
    int16_t table = 0;
    *field = 0;
    int16_t form = 1;
    if (IsNumberValue(ValueParameter(call, 1))) {
        table = NumberToShort(call, 1);
        *field = NumberToShort(call, 2);
        form = 2;
    } else if (!FieldPointerOf(ValueParameter(call, 1), &table, field)) {
        return 1;
    }
    if (table > 0 && *field > 0) *definition = GetTableDefinition(table);
    return form;
}

void GetTableDesignationParameter(CommandCall* call, Handle* definition, int16_t* table) {
    *table = 0;
    int16_t field = 0;
    if (IsNumberValue(ValueParameter(call, 1))) *table = NumberToShort(call, 1);
    else FieldPointerOf(ValueParameter(call, 1), table, &field);
    if (*table > 0) *definition = GetTableDefinition(*table);
}

// --- The "DOCUMENT" variable ---

void SetDocumentVariable(const uint8_t* path) {
    static const uint8_t kDocument[32] = {8, 'D', 'O', 'C', 'U', 'M', 'E', 'N', 'T'};
    TypedValue current{};
    FetchVariable(kDocument, &current);
    if (current.type == kStringValue) {
        int16_t width = Read<int16_t>(&current, kValuePayload);
        uint8_t text[256];
        CopyPString(path, text, 256);
        TruncatePString(text, width < 0 ? 0 : width);
        std::memcpy(current.payload + 2, text, size_t(text[0]) + 1);
    } else {
        DisposeValue(&current);
        SetValueFromPString(path, &current);
    }
    StoreVariable(kDocument, &current);
}
