// The parameter operations' shared reading of items: which item a number
// names, whether it is a reference, and the process scratch a by-reference
// access works in. Private to the parameter operations.
#pragma once

#include "engine/lang/Processes.h"
#include "engine/lang/Variables.h"
#include "engine/lang/commands/Commands.h"
#include "engine/lang/commands/UnalignedAccess.h"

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
inline bool IsVariableReference(const void* item) {
    if (!IsReference(item)) return false;
    if (IsCompiledReference(item)) return true;
    uint8_t kind = Kind(item);
    return kind != kFieldItem && kind != kParameterItem && kind != 0;
}

// The designator a reference item names: the name of an interpreted item,
// the encoded reference of a compiled one.
inline const uint8_t* Designator(void* item) { return static_cast<uint8_t*>(item) + kName; }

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
    std::memcpy(reference->designator, Designator(item), 32);
    reference->scope = ItemScope(item);
    reference->element = ItemElement(item);
    reference->column = -1;
}

} // namespace items
