/*
 * Calls an engine routine by name, with every public call form ending in Run. Run makes sure
 * number_ is known, marshals the arguments into a relocatable block, makes the engine call and
 * then tears the block down. The variadic forms first gather their arguments into a temporary
 * list. number_ is the state the calls share: zero means unresolved, so SetName clears it and
 * Resolve fills it.
 */
#include "framework/foundation/RoutineRef.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleItemList.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"

#include <cstdarg>
#include <cstring>

RoutineRef::RoutineRef() : name_(new UnicodeString31) {}

RoutineRef::RoutineRef(StringObject* name) : name_(new UnicodeString31) {
    if (name) name_->CopyFrom(name);
}

RoutineRef::~RoutineRef() {
    delete name_;
}

void RoutineRef::SetName(StringObject* name) {
    name_->Clear();
    if (name) name_->CopyFrom(name);
    // Without this reset, Resolve would return early and calls would still reach the routine of
    // the old name.
    number_ = 0;
}

bool RoutineRef::Resolve() {
    if (number_ != 0) return true;
    EngineCallbackBlock block = NewRequestBlock();
    PutRequestText(block.text, name_, kAlphaValueMax);
    number_ = HostBridge::Call(kSelMethodNumber, &block) == 0 ? block.long1.Get() : 0;
    return number_ != 0;
}

DataObject* RoutineRef::Run(PointerList* parameters, bool wantResult) {
    HostBridge* bridge = GetHostBridge();
    if (!bridge || !Resolve()) return nullptr;
    int32_t n = parameters ? parameters->GetCount() : 0;
    // Two parameters give three records, 780 bytes; a null list still gets the result record.
    Handle block = TbxNewHandleClear((n + 1) * int32_t(sizeof(EngineValueRecord)));
    if (!block) return nullptr;
    TbxLockHandle(block);
    auto* records = reinterpret_cast<EngineValueRecord*>(TbxDeref(block));
    records[0].type = kEngineUndefined;
    for (int32_t i = 1; i <= n; ++i) {
        DataObject* value;
        // GetAt answers the address of the list's slot, so the pointer is copied out of it. A null
        // entry keeps its zero-filled record, so later parameters hold their positions.
        std::memcpy(&value, parameters->GetAt(i), sizeof value);
        if (value) bridge->ValueToDescriptor(value, &records[i]);
    }
    TbxUnlockHandle(block);

    EngineCallbackBlock request = NewRequestBlock();
    request.long1.Set(number_);
    request.long2.Set(n);
    request.handle.SetHandle(block);
    bool done = HostBridge::Call(kSelCallMethod, &request) == 0;

    TbxLockHandle(block);
    // The block was unlocked during the call and may have moved, so the earlier address cannot be
    // reused.
    records = reinterpret_cast<EngineValueRecord*>(TbxDeref(block));
    DataObject* result =
        done && wantResult ? bridge->CreateValueForDescriptor(&records[0]) : nullptr;
    // Runs after a failed call too, and only once the result has been converted from record 0.
    for (int32_t i = 0; i <= n; ++i) {
        EngineCallbackBlock dispose = NewRequestBlock();
        dispose.long1.SetPointer(&records[i]);
        HostBridge::Call(kSelDisposeValue, &dispose);
    }
    TbxUnlockHandle(block);
    TbxDisposeHandle(block);
    return result;
}

DataObject* RoutineRef::CallWithResult(PointerList* parameters) {
    return Run(parameters, true);
}

void RoutineRef::Call(PointerList* parameters) {
    Run(parameters, false);
}

namespace {

// A list of the values up to the ending null.
void CollectArguments(PointerList* list, DataObject* first, va_list rest) {
    // A null first argument gives an empty list.
    for (DataObject* value = first; value; value = va_arg(rest, DataObject*))
        list->AddLast(&value);
}

} // namespace

DataObject* RoutineRef::CallWithResultArgs(DataObject* first, ...) {
    PointerList list;
    va_list rest;
    va_start(rest, first);
    CollectArguments(&list, first, rest);
    va_end(rest);
    return CallWithResult(&list);
}

void RoutineRef::CallArgs(DataObject* first, ...) {
    PointerList list;
    va_list rest;
    va_start(rest, first);
    CollectArguments(&list, first, rest);
    va_end(rest);
    Call(&list);
}
