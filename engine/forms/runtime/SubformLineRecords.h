// What the subform line and subform routing code share inside the form
// runtime.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct FormState;

// The line kind of the form's edited subform entry: the negated related
// table, or the subtable field; with no entry, the form's own table as a
// related table (a list form's line).
int16_t EditedLineKind(FormState* form);
// Puts the replacement (null: nothing) in place of a subrecord in both
// chains of the subtable field and frees the subrecord; false when the
// subrecord is not in the field.
bool ReplaceSubrecordInField(Handle definition, Handle record, int16_t field, Handle subrecord, Handle replacement);
// Frees the copy kept of the subrecord edited in the subform's form.
void DropEditedLineCopy(FormState* form, int16_t kind);
