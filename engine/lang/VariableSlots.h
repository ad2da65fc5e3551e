// Where a plain variable name of a decoded line was found last: the table
// of its scope, that table's count, the position and the lookup generation
// it was found under. A slot is only a hint: it is used while the scope's
// table and count are still those, no variable has been added to or
// removed from any table since (the generation), and the record at the
// position carries exactly the name; anything else looks the name up as
// the scoped fetch does and notes the answer again. So a variable made
// later, cleared, or belonging to another process is found exactly as by
// name.
#pragma once

#include "engine/lang/Variables.h"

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
