// Where a plain variable name of a decoded line was found last: the table
// of its scope, that table's count, the position and the lookup generation
// it was found under. A slot is only a hint: it is used while the scope's
// table and count are still those (a variable added to it moves the
// count), no table has lost a variable, been reordered or been disposed of
// since (the generation; a method's local table emptied for the next call
// keeps it, see EmptyVariableTable), and the record at the position
// carries exactly the name; anything else looks the name up as
// the scoped fetch does and notes the answer again. So a variable made
// later, cleared, or belonging to another process is found exactly as by
// name.
#pragma once

#include "engine/core/Variables.h"

#include <cstring>

struct VariableSlot {
    Handle table = 0;
    int16_t count = 0;
    int16_t position = 0;
    uint32_t generation = 0;
};

// As FetchLocalVariable (scope 0), FetchVariable (1) or
// FetchInterprocessVariable (2) of a name of at most 31 characters, with the
// same value and the same position and fixed-type flag noted in the process.
void FetchVariableThroughSlot(uint8_t scope, const uint8_t* name, VariableSlot* slot, TypedValue* value);

// A number, date or boolean stored over a variable that the slot still
// finds holding one, of no declared type and with a record of the new
// value's size: the record is marked and written where it lies, and the
// process notes the position and fixed-type flag, as fetching the variable
// through the slot and storing the value at the found position would.
// False, nothing done, in every other case.
bool StoreShortValueThroughSlot(uint8_t scope, const uint8_t* name, VariableSlot* slot, const TypedValue* value);

// A value stored over a variable that the slot still finds, as the scoped
// store (StoreLocalVariable, StoreVariable, StoreInterprocessVariable) of a
// variable that exists stores it: the record marked as that store marks it
// and written (resized when the value's size asks), the position noted in
// the process. False, nothing done, when the slot does not find it.
bool StoreThroughSlot(uint8_t scope, const uint8_t* name, VariableSlot* slot, const TypedValue* value);

// Characters added to a text variable that the slot still finds ($t:=$t+"..."),
// leaving what fetching it as an operand (a copy of its text), adding a text
// of the characters and storing the sum would: the same characters, cut
// where the operator cuts them, the same change marks and subkind, and the
// process noting the position and fixed-type flag. The variable keeps its
// own block, grown where it lies, in place of the copy. Only for a text in a
// record of a text's size whose block is live, neither locked nor purgeable,
// while no test changes how blocks are made; false, nothing done, in every
// other case (and when the block cannot grow).
bool AppendToTextThroughSlot(uint8_t scope, const uint8_t* name, VariableSlot* slot, const uint8_t* chars,
                             int32_t length);

// A variable pinned for a run of code that keeps no lookup between its
// lines: the record FetchVariableThroughSlot finds for the name, its
// position in the scope's table and whether its type is fixed. It stays
// right while no table gains or loses a variable (VariableLookupGeneration)
// and the process is not switched out.
struct PinnedVariable {
    Handle record = 0;
    int16_t position = 0;
    uint8_t fixedType = 0;
};
// False, with nothing pinned, when the scope has no variable of exactly that
// name or names are not looked up plainly at the moment (compiled mode for
// process variables, references to compiled variables).
bool PinVariable(uint8_t scope, const uint8_t* name, VariableSlot* slot, PinnedVariable* pinned);
// Moves whenever a variable table gains or loses a variable, is reordered or
// is disposed of: what holds a record's position checks it.
uint32_t VariableLookupGeneration();
// What a store marks in a record (its bytes already dereferenced) when the
// entry levels may still see changes (VariableMarksOpen): the variable,
// for every entry level and for the redisplay; from level 32 on no level is
// left to see it.
inline void MarkVariableBytesChanged(uint8_t* record) {
    int32_t all = -1;
    std::memcpy(record + kVariableChangeMask, &all, 4);
    uint16_t flags;
    std::memcpy(&flags, record + kVariableFlags, 2);
    flags |= kRedisplayFlag;
    std::memcpy(record + kVariableFlags, &flags, 2);
}
