// Services of the built-in commands that other code calls before the commands
// and their dispatcher exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/MacTypes.h"

// The running command's context, as the dispatcher hands it to a command.
struct CommandContext;

// A new handle holding the characters (Macintosh set, no terminator) of text
// parameter n (1-based) of the running command; 0 when there is none. The
// caller disposes of it.
Handle GetTextParameter(CommandContext* context, int32_t n);

// Tests: the parameters a command sees (a null hook: none).
using TextParameterHook = Handle (*)(CommandContext* context, int32_t n);
void SetTextParameterHook(TextParameterHook hook);

// The folder helpers: the path text of the folder a catalogue record
// describes, in the Windows code page and ending with a separator, as a
// length-prefixed string (empty when the folder is unknown or the path does
// not fit in 255 characters).
void ChooseFolder(const CInfoPBRec* record, uint8_t* path);
// Moves the characters of a length-prefixed string down one byte and ends
// them with a zero byte (an empty string becomes an empty text).
void PascalToCTextInPlace(uint8_t* buffer);

// The setter of the comparison tolerance that a command offers: 0 to 0.001
// replaces ComparisonTolerance; any other value is ignored.
void SetRealComparisonTolerance(double tolerance);

// Runs the built-in command in CommandNumber with its parameter array (one
// pointer per argument: a value, a target or operator copy, or for the rest
// of the code three entries); the result goes to CommandResultSlot and the
// errors to LastError.
void ExecuteBuiltinCommand(void** parameters, int16_t count);
// Tests: what a command does until the dispatcher exists (a null hook: nothing).
using BuiltinCommandHook = void (*)(int16_t command, void** parameters, int16_t count);
void SetBuiltinCommandHook(BuiltinCommandHook hook);

// The running command's table context: the table definition, the current
// record, the table number and its subtable path.
struct CommandTableContextRecord {
    Handle tableDefinition;
    Handle currentRecord;
    int16_t table;
    int16_t levelCount;
    int16_t levels[6];
};
extern CommandTableContextRecord* CommandTableContext;
// Set to 1 by two commands around their field reads: the field's value
// keeps the type the target value already has.
extern int16_t KeepTargetTypeFlag;
// The highest built-in command number.
extern int16_t HighestCommandNumber;
// Closes a process's communication channel (as channel code 11 does) when
// the process is released.
struct ProcessRecord;
void CloseProcessChannel(ProcessRecord* record);
