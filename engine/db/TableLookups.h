// Lookups from a table or subtable definition: the table it belongs to, a
// field's name, and the running process's list record of it; the upkeep of
// every process's list records when a definition changes; and the empty
// array that compiled code makes of an undefined array value.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct TypedValue;

// The definition of the table that is, or holds through subtable fields at
// any depth, the given definition; null when none.
Handle FindTableOfDefinition(Handle definition);
// The subtable definition a subtable field holds; null for any other field,
// a field outside the definition, or no definition (null or -1).
Handle SubtableOfField(Handle definition, int16_t field);
// True when a subtable field of the definition, at any depth, holds sought.
bool ContainsSubtableDefinition(Handle definition, Handle sought);
// out := the field's name cut to maximum characters, or with fullName the
// table-qualified display name; empty for a field number with bit 15 set or
// outside the definition's fields.
void GetFieldNameText(Handle definition, int16_t field, uint8_t* out, int16_t maximum, uint8_t fullName);
// The running process's list record of a table or subtable definition; null
// when the process has no table contexts or none holds it.
Handle FindTableListRecord(Handle definition);
// Searches the subtable fields of a definition, descending into the list
// records of listRecord's entries, for the list record of sought.
Handle FindSubtableListRecord(Handle definition, Handle listRecord, Handle sought);
// Brings the list record of the definition, in every live process that has
// table contexts, into line with the definition.
void RebuildTableListRecords(Handle definition);
// Rebuilds one list record and, recursively, those of its subtables; flags
// -1 keeps the record's title and word.
void SyncTableListRecord(Handle listRecord, Handle definition, const uint8_t* title, int32_t flags);

// While compiled code runs: an undefined value carrying an array type (13
// to 22) becomes an empty array of that type; false for any other value,
// which is left unchanged.
bool MakeEmptyArrayFromUndefined(TypedValue* value);
