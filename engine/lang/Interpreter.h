// The interpreter: what the rest of the engine uses to run the language's
// code, and the globals a running command or method reads.
#pragma once

#include "engine/core/Values.h"
#include "platform/toolbox/MacTypes.h"

// The tolerance of real comparisons: two reals within it of each other are
// equal. 0.000001 at start-up; the command that changes it takes 0 to 0.001.
extern double ComparisonTolerance;
constexpr double kDefaultComparisonTolerance = 0.000001;

// result := left (code) right, the operators of the language (see
// engine/lang/interp/Operators.h for the codes and results). The result is
// made undefined first; a set negate byte negates the right operand before
// use. An undefined left value with code 3 starts an expression: the result
// is a copy of the right operand. destination is the value the caller will
// replace by the result; the operator reads only left and right.
int16_t ApplyValueOperator(TypedValue* destination, TypedValue* left, TypedValue* right, uint8_t code,
                           TypedValue* result, uint8_t negate);

// --- Frames ---

// What a built-in command may put in place of its caller's context; opaque
// here, passed through.
struct CommandContext;
struct SharedMethodCode;

constexpr int kSubtableLevels = 6;

// One running method or formula, on the running process's stack. The
// interpreter passes the context values (the two pointers, the bytes and
// the long) through to commands and nested calls without reading them.
struct ExecutionFrame {
    // The table the code runs for (null when none).
    Handle tableDefinition;
    // Commands may replace it; copied back to the reader after each command
    // and to the caller of the line loop after each line.
    CommandContext* commandContext;
    void* third;
    uint8_t contextByte;
    // Always positive; a caller that passed it negative also handed down the
    // process's subtable levels.
    int16_t table;
    uint8_t secondContextByte;
    int32_t contextLong;
    // -1 when the call has no parameter list.
    int16_t parameterCount;
    // 260-byte values: slot 0 the result, slots 1 to n the parameters.
    Handle parameterBlock;
    int16_t subtableLevels[kSubtableLevels];
    int16_t subtableLevelCount;
    // The code being read (null between lines and for compiled code).
    Handle runningCode;
    // A whole method's frame (RunMethodWithFrame; null and 0 for a formula):
    // its lines, their count (negative: the scanned form), its code id and
    // the line it runs. The debugger's call chain and code list read them.
    Handle methodLines;
    int16_t methodLineCount;
    int16_t methodNumber;
    int16_t* runningLine;
    // Set by the debugger's step: the method stops before its next line.
    uint8_t stepFlag;
};

// The innermost running frame (null outside code); every call puts back the
// value it found.
extern ExecutionFrame* CurrentExecutionFrame;
// Bytes taken off the stack thresholds while the error method runs for an
// out-of-stack error (4000 then, 0 otherwise).
extern int32_t StackReserveReduction;

// Lets go of the decoded lines' cache places that runs of lines in process
// n held: the process has ended, perhaps in the middle of such a line.
void ReleaseDecodedLinesHeldBy(int16_t process);

// Runs one piece of code: as statements (statement mode set; the result
// stays undefined) or as an expression whose value goes to result. The
// result is undefined first in every case. Runs in the frame when one is
// given, else in a frame made from the arguments (a negative table hands
// down the process's subtable levels). Does nothing while LastError is set;
// in an aborting process LastError becomes 4448. The status is 0.
int16_t ExecuteMethod(Handle tableDefinition, CommandContext* context, void* third, Handle code,
                      uint8_t statementMode, TypedValue* result, uint8_t contextByte, int16_t table,
                      uint8_t secondContextByte, int32_t contextLong, uint8_t callerByte, int16_t parameterCount,
                      Handle parameterBlock, ExecutionFrame* frame);

// Runs a whole method: lines is a handle of one code handle per line (from
// line 1); a positive count is the linked form, a negative one the scanned
// form, 0 an empty method. The method gets a frame and a fresh local table;
// errors after a line go to the error method.
void RunMethodWithFrame(uint8_t callerByte, Handle lines, int16_t lineCount, Handle tableDefinition,
                        CommandContext* context, void* third, uint8_t contextByte, int16_t table,
                        uint8_t secondContextByte, int32_t contextLong, int16_t parameterCount,
                        Handle parameterBlock, int16_t methodNumber);
// RunMethodWithFrame after the stack check (out of stack: -9996 and nothing
// runs); nothing when there is nothing to run.
void InvokeMethodCode(Handle lines, int16_t lineCount, Handle tableDefinition, CommandContext* context,
                      void* third, uint8_t contextByte, int16_t table, uint8_t secondContextByte,
                      int32_t contextLong, int16_t parameterCount, Handle parameterBlock, int16_t methodNumber);
// InvokeMethodCode for a method's code as LoadSharedMethodCode holds it:
// its lines run in their method form, made at their first run and kept
// with them, so that a method run at every event reads its lines once.
void InvokeSharedMethodCode(const SharedMethodCode& code, Handle tableDefinition, CommandContext* context,
                            void* third, uint8_t contextByte, int16_t table, uint8_t secondContextByte,
                            int32_t contextLong, int16_t parameterCount, Handle parameterBlock, int16_t methodNumber);
// As InvokeMethodCode for a caller outside the interpreter: the current
// object reference is cleared first; a count of 0 only checks the abort.
void CallMethod(Handle lines, int16_t lineCount, Handle tableDefinition, CommandContext* context, void* third,
                uint8_t contextByte, int16_t table, uint8_t secondContextByte, int32_t contextLong,
                int16_t parameterCount, Handle parameterBlock, int16_t methodNumber);
// The method and line the user asked to edit from the error dialog.
extern int16_t EditRequestedMethod;
extern int16_t EditRequestedLine;

// Runs the project method of that name without parameters; *found becomes 1
// once the method is found and allowed for the current user.
void RunMethodByName(const uint8_t* name, uint8_t* found);
// How deep calls of methods by name are nested (no busy cursor meanwhile).
extern int16_t MethodByNameNesting;

// --- Built-in command calls ---

// The command being called: its number, the slot for its result (type 5
// when the call is a function, 8 for a statement), a flag for command 70
// and a word cleared before each call.
extern int16_t CommandNumber;
extern TypedValue* CommandResultSlot;
extern uint8_t Command70Flag;
extern int16_t CommandExtraWord;
// Set when a project method ran while a reference argument was read.
extern uint8_t MethodRanFlag;

// A statement's target and a reference argument of a command: kind 3 a
// field (the body of a field reference token), 9 a variable (its name), 22
// none; scope 0 local, 1 process, 2 interprocess; element indexes -1 when
// absent; literal set for a name made from computed text (looked up without
// the wildcard). A command receives a copy with owned set to 1.
#pragma pack(push, 2)
struct AssignmentTarget {
    uint8_t kind;
    uint8_t owned;
    union {
        uint8_t name[32];
        struct {
            int16_t field;
            int16_t table;
            int16_t levelCount;
            int16_t path[5];
        } fieldRef;
    };
    uint8_t scope;
    uint8_t literal;
    int32_t elementIndex;
    int32_t secondElementIndex;
};
#pragma pack(pop)
static_assert(sizeof(AssignmentTarget) == 44);

// --- Field references ---

// The subtable-level stack of the running process: push a field number,
// pop it again. Beyond six levels only the depth is counted, so pushes and
// pops stay paired without touching the fields that follow the stack.
void PushProcessContextWord(int16_t field);
void PopProcessContextWord();
// Refreshes the current record of the command's table context from the
// table's current state (and down its subtable path).
void RefreshCommandTableCursor();
// A field reference token (kind 3): its table (0: the context's) and the
// path of subtable fields lead to a definition and a field number (0 when
// the token is no field reference or leads nowhere).
void ResolveFieldToken(const uint8_t* token, Handle* definition, int16_t* field, Handle contextDefinition);
// The same, with the record to read: the table's current record, then the
// current subrecord of each level; field 0 when one of them is missing.
void ResolveFieldTokenWithSubtable(const uint8_t* token, Handle* definition, Handle* record, int16_t* field,
                                   Handle contextDefinition, Handle contextRecord);
// The field number the last resolution found.
extern int16_t LastResolvedField;
// *record := the current record of the table (a negative number counts by
// its absolute value), descended through the process's subtable levels when
// the definition is a subtable's.
void GetCurrentRecordOfPath(Handle definition, Handle* record, int16_t table);
// Reads the field into value: alpha and text as text, real, integer, long
// and eight-byte as reals, pictures and BLOBs with handles of their own;
// the empty value of the field's type without a record. While
// KeepTargetTypeFlag is set the value's previous type is kept where it can
// hold the field (string, long, eight-byte).
void GetFieldTokenValue(const uint8_t* token, TypedValue* value);
// Stores the value into the field, converted to its type; pairs the field
// does not take store nothing.
void SetFieldTokenValue(const uint8_t* token, TypedValue* value);
