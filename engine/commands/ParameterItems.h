// The parameter operations' shared reading of items: which item a number
// names, whether it is a reference, and the process scratch a by-reference
// access works in. Private to the parameter operations.
#pragma once

#include "engine/lang/CompiledCode.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/lang/Commands.h"
#include "engine/util/memory/UnalignedAccess.h"

#include <cstring>

namespace items {

// Offsets of a reference item (a copy of an assignment target).
constexpr int kName = 2;
constexpr int kScope = 34;
constexpr int kElement = 36;
constexpr uint8_t kFieldItem = 3;
constexpr uint8_t kParameterItem = 13;

inline void* Item(CommandCall* call, int16_t n) {
    if (!call || n < 1 || n > call->parameterCount || !call->parameters) return nullptr;
    return call->parameters[n - 1];
}

inline uint8_t Kind(const void* item) { return static_cast<const uint8_t*>(item)[0]; }
inline bool IsReference(const void* item) { return item && static_cast<const uint8_t*>(item)[1] == 1; }

// A compiled reference: a long value marked as a reference.
inline bool IsCompiledReference(const void* item) {
    return IsReference(item) && Kind(item) == kLongValue && CompiledModeWord != 0;
}

// A reference to a variable (or an element of one): neither a field, a
// method parameter nor an operator.
// A local variable needs the running method's table: without one there is
// no variable to read or to take what a command stores.
inline bool IsVariableReference(const void* item) {
    if (!IsReference(item)) return false;
    if (IsCompiledReference(item)) return true;
    uint8_t kind = Kind(item);
    if (kind == kFieldItem || kind == kParameterItem || kind == 0) return false;
    // An empty name names no variable: nothing could take a stored value.
    if (static_cast<const uint8_t*>(item)[kName] == 0) return false;
    if (static_cast<const uint8_t*>(item)[kScope] == 0) {
        ProcessRecord* p = CurrentProcessRecord();
        return p && p->localVariableTable;
    }
    return true;
}

// The designator a reference item names: the name of an interpreted item,
// the encoded reference of a compiled one. A copy whose length is held to
// the 31 characters a name may have, so a damaged length byte never sends
// the variable access past the item's 32 bytes.
struct DesignatorCopy {
    uint8_t bytes[32];
    operator const uint8_t*() const { return bytes; }
};
inline DesignatorCopy Designator(void* item) {
    DesignatorCopy copy;
    std::memcpy(copy.bytes, static_cast<uint8_t*>(item) + kName, 32);
    if (copy.bytes[0] > 31) copy.bytes[0] = 31;
    return copy;
}

inline TypedValue* Fetched(ProcessRecord* p) { return reinterpret_cast<TypedValue*>(p->commandFetched); }
inline TypedValue* Store(ProcessRecord* p) { return reinterpret_cast<TypedValue*>(p->commandStore); }

inline uint8_t ItemScope(void* item) { return IsCompiledReference(item) ? 1 : unaligned::Read<uint8_t>(item, kScope); }
inline int32_t ItemElement(void* item) {
    return IsCompiledReference(item) ? -1 : unaligned::Read<int32_t>(item, kElement);
}

// Notes the item's scope and element index in the process, as the
// variable access reads them.
inline void TakeItemReference(ProcessRecord* p, void* item) {
    p->referenceScope = ItemScope(item);
    p->elementIndex = ItemElement(item);
    p->secondElementIndex = -1;
}

// The variable reference an item names.
inline void ItemVariableRef(void* item, VariableRef* reference) {
    *reference = VariableRef{};
    std::memcpy(reference->designator, Designator(item).bytes, 32);
    reference->scope = ItemScope(item);
    reference->element = ItemElement(item);
    reference->column = -1;
}

// Whether a store through the item leaves the stored value with the caller:
// an element of an array (or a byte of a BLOB) is written as a copy, or
// refused; a whole variable, a row of a two-dimensional array and the
// numbered variable an index on a plain variable names take the value.
inline bool StoreCopiesValue(ProcessRecord* p, void* item) {
    if (ItemElement(item) == -1) return false;
    TypedValue whole{};
    TakeItemReference(p, item);
    p->elementIndex = -1;
    GetVariableValue(Designator(item), &whole);
    TakeItemReference(p, item);
    return (IsArrayValueType(whole.type) && whole.type != kTwoDimensionalArray) || whole.type == kBlobValue;
}

} // namespace items
