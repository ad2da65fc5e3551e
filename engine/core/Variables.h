// Language variables: the tables they live in, lookup and creation, fetch
// and store for every scope, references with element indexes (what commands
// receive), and the process variable "OK".
//
// A variable table is a handle of 32-bit variable record handles sorted by
// name, with a 16-bit count kept beside it: one per process (a count of -5
// means the process shares the first process's table and count), one
// interprocess table (which also holds the named constants), one local
// table per running method. The core works on the active table; every
// scoped entry point installs its own table for the call and puts the
// previous one back, never across a yield.
//
// A designator is a 32-byte buffer: a name (length-prefixed, at most 31
// characters) or an encoded compiled reference (length 5, a kind byte below
// 10, a 32-bit reference number). Names compare with the engine's text
// ordering, the wildcard '@' active.
#pragma once

#include "engine/core/Values.h"
#include "platform/toolbox/MacTypes.h"


// The 32-byte buffer that names a variable (see above).
using VariableDesignator = uint8_t[32];

// A variable record (one handle per variable): the name, the flags word
// (bit 13 the type is fixed; for a named constant its index in its group),
// the change mask (bit n: process n has not seen the last change; for a
// named constant its group), then the value's type, subkind and payload of
// the stored size. Multi-byte fields are unaligned: read them with memcpy.
constexpr int kVariableName = 0;
constexpr int kVariableFlags = 32;
constexpr int kVariableChangeMask = 34;
constexpr int kVariableValue = 38;
constexpr int32_t kVariableRecordBase = 40; // the record without its payload
constexpr uint16_t kFixedTypeFlag = 0x2000;
// Set with the change mark when a value is stored; the form refresh clears it.
constexpr uint16_t kRedisplayFlag = 0x4000;

// The tables of the language. activeTable and activeCount are what the
// core works on.
struct VariableState {
    Handle activeTable = 0;
    int16_t activeCount = 0;
    Handle interprocessTable = 0;
    int16_t interprocessCount = 0;
};
extern VariableState gVariables;
// Disposes the interprocess table and its records and clears the state (tests, quit).
void ResetVariableState();

// Disposes every variable of a table (values and records) and the table;
// *table and *count become 0. A count of -5 (the table is the first
// process's) disposes nothing.
void DisposeVariableTable(Handle* table, int16_t* count);
// Disposes of the variables of a table (count > 0, not locked) as
// DisposeVariableTable does, but keeps the table itself, emptied, for reuse
// (*count becomes 0); false, with nothing done or the table left empty but
// not shrunk, otherwise. With keepRecords, up to a few of the records
// (their values disposed of) are kept as spares: the next variables made
// take them in place of new handles, until ReleaseSpareVariableRecords
// disposes of what is left.
bool EmptyVariableTable(Handle table, int16_t* count, bool keepRecords = false);
void ReleaseSpareVariableRecords();
// Lookups remember where a name was found last (see Variables.cpp); this
// forgets them all. Whatever adds variables to a table, removes them or
// reorders it calls it.
void VariableTablesChanged();
// The payload bytes a value of the type keeps in a variable record.
int32_t StoredPayloadSize(const TypedValue* value);

// --- Core, on the active table ---
// 1-based position when found; else minus the position where it would be
// inserted (-1 for an empty table).
int16_t FindVariableIndex(const uint8_t* designator);
// value := a shallow copy of the variable (its handles stay the
// variable's); undefined when it is missing or the name empty. Notes the
// position found (-1 for an empty table) and the fixed-type flag in the
// process. interprocess marks a compiled access as one to an interprocess
// variable.
void FetchVariableInContext(const uint8_t* designator, TypedValue* value, bool interprocess = false);
// Stores the value (its handles now the variable's), creating the variable
// when missing; names are cut to 31 characters; an empty name stores
// nothing. Memory failures report 53 (table or new record) or 54 (resize).
void StoreVariableInContext(const uint8_t* designator, const TypedValue* value, bool interprocess = false);
// Stores into the record at that position of the table.
void StoreVariableAtIndex(Handle table, int16_t position, const TypedValue* value);
// The record handle at a 1-based position of a table (0 outside it).
Handle VariableRecordAt(Handle table, int16_t count, int16_t position);

// --- Scoped entry points ---
void FetchVariable(const uint8_t* designator, TypedValue* value);
void StoreVariable(const uint8_t* designator, const TypedValue* value);
void FetchInterprocessVariable(const uint8_t* designator, TypedValue* value);
void StoreInterprocessVariable(const uint8_t* designator, const TypedValue* value);
void FetchLocalVariable(const uint8_t* designator, TypedValue* value);
void StoreLocalVariable(const uint8_t* designator, const TypedValue* value);
// The name (at most 80 characters read) through StoreVariable.
void StoreVariableByName(const uint8_t* name, const TypedValue* value);
int16_t FindVariableInProcessTable(const uint8_t* designator);
// True when the name is in the interprocess table; a named constant of a
// group up to 14999 then turns the name into its 5-byte encoded reference
// (mark 2, the group, the index).
bool IsInterprocessVariableName(uint8_t* name);
// Defines a named constant in the interprocess table: a copy of the value
// under the name (cut to 31 characters), with its group (the id of its
// constant list) and its index in the list.
void StoreNamedConstant(const uint8_t* name, const TypedValue* value, int16_t group, int16_t index);
// The running process's table and count, after the sharing rule.
void GetProcessVariableTable(Handle** table, int16_t** count);

// --- Compiled references ---
bool IsSameVariable(const uint8_t* a, const uint8_t* b);
void MakeVariablePointer(const uint8_t* designator, uint8_t* out, bool interprocess);
void RelativizeVariablePointer(uint8_t* designator, uint8_t scope);
// out receives the designator's name (a copy outside compiled mode).
void GetVariableRefName(const uint8_t* designator, uint8_t* out);

// --- References with element indexes ---
struct VariableRef {
    VariableDesignator designator;
    int32_t element; // -1: the whole variable
    int32_t column;  // the second index of a two-dimensional array; -1 none
    uint8_t scope;   // 0 local, 1 process, 2 interprocess
};
uint8_t GetVariableScope(const VariableRef* reference);
// The reference a command's variable parameter names: its designator, its
// element index and scope; no second index.
struct AssignmentTarget;
void MakeVariableRefFromToken(const AssignmentTarget* parameter, VariableRef* reference);
// On the reference the process holds (scope and indexes in its record).
void GetVariableValue(const uint8_t* designator, TypedValue* value);
void SetVariableValue(const uint8_t* designator, TypedValue* value);
void LocateVariable(const VariableRef* reference, TypedValue* value);
void StoreVariableRef(const VariableRef* reference, TypedValue* value);
// After LocateVariable: an element copy is disposed; value becomes undefined.
void ClearVariableRefValue(const VariableRef* reference, TypedValue* value);
// Puts a copy of the value into the variable, converting with convert set
// when the types differ; false when it cannot be converted.
bool AssignVariableRef(const VariableRef* reference, const TypedValue* value, bool convert);
void SetVariableString(const VariableRef* reference, const uint8_t* text);
void SetVariableLong(const VariableRef* reference, int32_t number);
void SetVariableBoolean(const VariableRef* reference, bool truth);
void SetVariableDate(const VariableRef* reference, int16_t day, int16_t month, int16_t year);
// Writes the process's OK value into the variable "OK".
void SetOKVariable();
