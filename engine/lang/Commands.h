// The built-in commands as the rest of the engine sees them: the one entry
// that runs a command by number, the record a running command receives, and
// the operations through which every command reads its parameters, writes
// back by-reference targets, sets its result and raises its errors.
//
// The caller of ExecuteBuiltinCommand sets CommandNumber (negative: called as
// a function), CommandResultSlot and CurrentExecutionFrame (the running
// method's context) first; parameter items are numbered from 1 and stay the
// caller's. A value item is a TypedValue whose second byte is 0; a reference
// item is a copy of the naming token (an AssignmentTarget) whose second byte
// is 1; compiled code passes a reference as a long value whose second byte
// is 1.
#pragma once

#include "engine/core/Values.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

struct ExecutionFrame;
struct AssignmentTarget;

// Large enough for the display state a command brackets (form settings,
// nesting word, scroll and origin words, offsets, menu bar number).
constexpr int kCommandSpareSize = 32;

// One command's call, on the dispatcher's stack while the command runs;
// commands never keep its address.
struct CommandCall {
    int16_t command;
    TypedValue* result;
    // Written by the picture and BLOB helpers when a parameter is a field:
    // the table definition, the record that holds the field (a subrecord
    // for a subtable field) and the field number.
    Handle resolvedTable;
    void* resolvedRecord;
    int16_t resolvedField;
    uint8_t spare[kCommandSpareSize];
    ExecutionFrame* methodContext;
    void** parameters;
    int16_t parameterCount;
};

using CommandImplementation = void (*)(CommandCall* call);

// The running command's table context: the table definition, the current
// record, the table number and its subtable path. The interpreter refreshes
// the current record from the table's state after each table command; the
// process switch keeps one per process.
struct CommandTableContextRecord {
    Handle tableDefinition;
    Handle currentRecord;
    int16_t table;
    int16_t levelCount;
    int16_t levels[6];
};
extern CommandTableContextRecord* CommandTableContext;

// The highest command number of the first table: names and checks stop here.
extern int16_t HighestCommandNumber;

// Runs the command in CommandNumber over the parameter items (null: none);
// a count of -1 runs nothing at all.
void ExecuteBuiltinCommand(void** parameters, int16_t count);
// Tests: a hook that stands for every command's implementation while set
// (the dispatcher's prologue and epilogue still run).
using BuiltinCommandHook = void (*)(int16_t command, void** parameters, int16_t count);
void SetBuiltinCommandHook(BuiltinCommandHook hook);
// The implementation the first (1 to 700) or second (2049 to 2065) table
// holds for a number; null when the number has none.
CommandImplementation FindCommandImplementation(int16_t number);

// 2049's mode: while set, a field read keeps the type its target has.
extern int16_t KeepTargetTypeFlag;

// The animated busy cursor of the epilogue.
struct BusyCursorState {
    // Set at start-up and at shutdown: the 'acur' is to be (re)loaded.
    uint8_t needsLoad = 1;
    // The loaded 'acur' (0 none) and its frames' cursor handles.
    Handle resource = 0;
    int16_t frameCount = 0;
    int16_t currentFrame = 0;
    Handle frames[64] = {};
    uint32_t lastFrameTick = 0;
};
extern BusyCursorState gBusyCursor;
void LoadAnimatedCursor();
void ShowBusyCursorFrame();
void AdvanceBusyCursor(int16_t setting);
void ResetBusyCursor();

// --- Reading value parameters ---
int32_t GetLongParameter(CommandCall* call, int16_t n);
double GetRealParameter(CommandCall* call, int16_t n);
uint8_t GetBooleanParameter(CommandCall* call, int16_t n);
void GetStringParameter(CommandCall* call, int16_t n, uint8_t* out);
// A new handle of the characters of a text or string parameter (no length
// byte); null for other types, or when memory runs out (LastToolboxError).
Handle GetTextParameter(CommandCall* call, int16_t n);
// A toolbox date-time record: year, month, day, hour, minute, second.
struct DateTimeRecord {
    int16_t year, month, day, hour, minute, second, dayOfWeek;
};
void GetDateParameter(CommandCall* call, int16_t n, DateTimeRecord* out);
void GetTimeParameter(CommandCall* call, int16_t n, DateTimeRecord* out);
bool GetOptionalLongParameter(CommandCall* call, int16_t n, int32_t* out);
bool GetOptionalStringParameter(CommandCall* call, int16_t n, uint8_t* out);
bool GetOptionalDateParameter(CommandCall* call, int16_t n, DateTimeRecord* out);
bool GetOptionalTimeParameter(CommandCall* call, int16_t n, DateTimeRecord* out);
bool GetOptionalBooleanParameter(CommandCall* call, int16_t n, uint8_t* out);
bool IsStarParameter(CommandCall* call, int16_t n);
// The value item n (null beyond the count or when it is a reference).
TypedValue* ValueParameter(CommandCall* call, int16_t n);

// --- By reference ---
// The process's scratch for the reference being worked on: the fetched
// value and the value to store.
struct CommandScratch {
    TypedValue fetched;
    TypedValue store;
};
CommandScratch& ProcessCommandScratch();
void* FetchVariableParameter(CommandCall* call, int16_t n);
// Reads the variable item n names into value (a shallow copy: its handles
// stay the variable's until it is stored back with SetVariableParameter).
// False, with error 30 raised, when the item is not a variable.
bool ReadVariable(CommandCall* call, int16_t n, void** item, TypedValue* value);
void StoreVariableParameter(void* item);
bool GetLongFromVariableParameter(CommandCall* call, int16_t n, int32_t* out);
void SetLongVariableParameter(CommandCall* call, int16_t n, int32_t value);
void SetRealVariableParameter(CommandCall* call, int16_t n, double value);
void SetBooleanVariableParameter(CommandCall* call, int16_t n, uint8_t value);
void SetTimeVariableParameter(CommandCall* call, int16_t n, const DateTimeRecord* record);
void SetDateVariableParameter(CommandCall* call, int16_t n, const DateTimeRecord* record);
void SetStringVariableParameter(CommandCall* call, int16_t n, const uint8_t* string);
void SetTextVariableParameterFromHandle(CommandCall* call, int16_t n, Handle handle);
void SetTextVariableParameterFromBytes(CommandCall* call, int16_t n, const uint8_t* bytes, int32_t length);
// Stores a value (its handles passing to the variable) into the variable or
// element a reference item names.
void SetVariableParameter(void* item, TypedValue* value);

// Makes the variable an item names an empty text (or number) array and
// stores it back; scratch receives the located value on the way.
void ResetParameterToTextArray(void* item, TypedValue* scratch);
void ResetParameterToNumberArray(void* item, TypedValue* scratch);

// --- Arrays by reference ---
// A text array is filled in the process's store slot: its size (-1 when
// the variable holds no text or string array), a resize to count + 1
// cleared elements (a string array keeps its width; anything else becomes
// a text array), appends and element writes, then the store back (error 62
// when memory ran out meanwhile).
int32_t GetArrayParameterSize(CommandCall* call, int16_t n);
void GetTextArrayElement(int32_t i, uint8_t* out);
void ResizeTextArrayParameter(CommandCall* call, int16_t n, int32_t count);
void AppendTextArrayElement(const uint8_t* string);
// An empty string leaves the element as it is.
void SetTextArrayElement(int32_t i, const uint8_t* string);
void StoreTextArrayParameter(CommandCall* call, int16_t n);
// A number array is filled in the caller's value: a long, integer or real
// array keeps its type, anything else becomes a real array. True when an
// error (memory or other) is pending and the command should stop.
bool ResizeNumberArrayParameter(CommandCall* call, int16_t n, int32_t count, TypedValue* value);
void SetNumberArrayElement(TypedValue* value, int32_t i, int32_t number);
void StoreNumberArrayParameter(CommandCall* call, int16_t n, TypedValue* value);
// The elements 1 to the size of the number array parameter n names, as
// longs (reals truncated); false when it names no number array.
bool GetNumberArrayParameter(CommandCall* call, int16_t n, std::vector<int32_t>* out);

// --- Table and field designations ---
// Parameters 1 and 2 as table and field numbers (gives 2), or parameter 1
// as a field pointer (gives 1; nothing found when it is none). *definition
// receives the table's definition when both numbers are positive.
int16_t GetFieldDesignationParameter(CommandCall* call, Handle* definition, int16_t* field);
// Parameter 1 as a table number or the table of a field pointer.
void GetTableDesignationParameter(CommandCall* call, Handle* definition, int16_t* table);

// --- Pictures (kind 10) and BLOBs (kind 30) in fields and variables ---
// The handle the field, method parameter, variable or array element that
// parameter n names holds (the target's own: never free it); null for
// another type. Element indexes run from 0 to the count (else 53).
Handle GetHandleParameter(CommandCall* call, int16_t n, uint8_t kind, TypedValue* scratch);
Handle GetPictureParameter(CommandCall* call, int16_t n, TypedValue* scratch);
Handle GetBlobParameter(CommandCall* call, int16_t n, TypedValue* scratch);
// The handle passes to the target, which releases what it held. A target
// that cannot hold the kind (a field of another type, a declared variable
// of another type) frees the handle and raises 64.
void StoreHandleInParameter(CommandCall* call, int16_t n, Handle handle, uint8_t kind);
void SetPictureParameter(CommandCall* call, int16_t n, Handle handle);
void SetBlobParameter(CommandCall* call, int16_t n, Handle handle);
// Writes a handle back into a target whose value the command read with
// GetHandleParameter, releasing nothing; a target of another type is left
// alone. A variable receives value, made {kind, size, handle}.
void BindHandleToParameter(CommandCall* call, int16_t n, Handle handle, uint8_t kind, TypedValue* value);
void SetPictureParameterData(CommandCall* call, int16_t n, Handle handle, TypedValue* value);
void SetBlobParameterData(CommandCall* call, int16_t n, Handle handle, TypedValue* value);

// --- Results ---
void SetBooleanResult(CommandCall* call, int32_t value);
void SetLongResult(CommandCall* call, int32_t value);
void SetRealResult(CommandCall* call, double value);
void SetStringResult(CommandCall* call, const uint8_t* string);
void SetTextResultFromHandle(CommandCall* call, Handle handle);

// The real comparison level's setter: 0 to 0.001 replaces
// ComparisonTolerance; any other value is ignored.
void SetRealComparisonTolerance(double tolerance);

// --- Display state ---
// A command that runs a form, a dialog or a print loop in its process keeps
// the process's form settings, nesting word, scroll, origin and offset words
// and menu bar in its call's spare area meanwhile (the nesting word is
// cleared), and puts them back after, reinstalling the menu bar.
void SaveProcessDisplayState(CommandCall* call);
void RestoreProcessDisplayState(CommandCall* call);

// --- Errors and system variables ---
void RaiseCommandError(int16_t code, CommandCall* call);
void SetOKVariableLong(int32_t value);
// The process variable "DOCUMENT" takes the path: a string variable keeps
// its width, anything else becomes a text.
void SetDocumentVariable(const uint8_t* path);

// --- Windows of a process ---
// Opens a window of the type on the rectangle with the title as the
// process's new current window (pushed on its window levels, the window
// below no longer activatable); null when it cannot be made.
void* OpenProcessWindow(int16_t type, const Rect* rect, bool floating, const uint8_t* title);
// The same with the window's variant (the layer kind the window registry
// files it under; 0 lets the registry choose by type) and the name of the
// method its close box runs (length-prefixed, cut to 31 characters; null or
// empty: none).
void* OpenProcessWindow(int16_t type, const Rect* rect, int32_t variant, bool floating, const uint8_t* title,
                        const uint8_t* closeMethod);
