// What the record, selection, set, relation and subrecord commands share:
// the table a command works on (a table reference, the star, or the method's
// default table), reading a table reference, and the step every table
// command ends with (the method context back in place and its table's
// current record noted).
#pragma once

#include "engine/lang/Commands.h"

struct TableContext;

// The table a reference item names when it is a field reference of field 0;
// 0 for anything else (a value, a variable, a field, the star, no item).
int16_t TableReferenceParameter(CommandCall* call, int16_t n);
// The field reference item n carries: its table (0: the method's), field and
// subtable path; false when item n is not a field reference.
bool FieldReferenceParameter(CommandCall* call, int16_t n, int16_t* table, int16_t* field, int16_t* levelCount,
                             int16_t* path);
// The raw field token of item n (null when it is not a field reference).
const uint8_t* FieldTokenParameter(CommandCall* call, int16_t n);
// Resolves a field token against the method context's table and current
// record (subtable paths followed): its definition, record and field.
void ResolveFieldTokenInContext(CommandCall* call, const uint8_t* token, Handle* definition, Handle* record,
                                int16_t* field);
// The method's default table; 0 when it has none.
int16_t DefaultTableOf(CommandCall* call);
// The usual rule: parameter 1 names the table (the command's own parameters
// then start at 2), else the default table (they start at 1). Without
// either the error is raised and 0 answered.
int16_t CommandTable(CommandCall* call, int16_t* firstOwnParameter, int16_t missingError = 5);
// The running process's context of the table (null when it has none).
TableContext* CommandTableContextOf(int16_t table);
// The method context back in place and its table's current record noted.
void FinishTableCommand(CommandCall* call);

// The variable a reference item names (the whole variable or an element);
// false, with error 30 raised, when item n names none.
struct VariableRef;
bool VariableParameterRef(CommandCall* call, int16_t n, VariableRef* reference);
// Whether n names a record of the table: a stored record, or inside a
// transaction one the transaction created.
bool IsRecordOfTable(int16_t table, int32_t n);

// Shows a runtime error of a command (-4, -7: report state asked outside
// printing) in the runtime error dialog at the command's method.
void ShowCommandRuntimeError(int16_t code, CommandCall* call);

// Positions before the first record of a selection.
constexpr int32_t kBeforeFirstRecord = 17000000;

// --- Formulas passed unevaluated ---
// The formula whose three entries start at item n (the code, the position
// of its first token, a third entry) copied into code of its own: the
// tokens up to the first separator or closing parenthesis outside its own
// parentheses, or the end; compiled code (position -1) becomes a stub
// holding the routine and its context. A field reference without a table
// raises 27 and answers null.
Handle CopyFormulaParameter(CommandCall* call, int16_t n);
// Runs the formula in the method context into result (undefined first).
void RunFormulaInContext(CommandCall* call, Handle formula, TypedValue* result);
// The operator code of an operator item (-1 when item n is none).
int16_t OperatorParameter(CommandCall* call, int16_t n);
// The running process's OK.
void SetProcessOk(int16_t ok);
// Held by a command that reports through OK: whichever way the command
// ends, the process's OK value is stored into the variable OK, so a method
// never reads the OK of an earlier command after a failure.
struct OkVariableAtEnd {
    OkVariableAtEnd() = default;
    OkVariableAtEnd(const OkVariableAtEnd&) = delete;
    OkVariableAtEnd& operator=(const OkVariableAtEnd&) = delete;
    ~OkVariableAtEnd();
};
