// Error reporting: where every error of the language and of the engine ends.
//
// An error is recorded in LastError, which stops the running method, and is
// shown to the user (the runtime error dialog for interpreter errors, the
// general error dialog for engine errors), kept for the application's error
// method when errors are diverted to it, or both. The first error of a
// statement stands.
//
// Codes (16-bit, signed): 1 to 9999 interpreter errors (texts in 'STR#' 29);
// 0 and below engine and toolbox errors (texts in 'STR#' 35 by absolute
// value); 1000 + n a code -n that passed the runtime error dialog; -20000 - n
// compiled-code message n. Special values: 10001 a memory error already
// reported; 2001 the user chose to edit the method; -9996 out of stack;
// -10500 to -10504 damaged records and indexes.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The running process's last error (0: none).
extern int16_t LastError;
// How deep the engine's own evaluations of formulas are nested (the runtime
// error dialog offers no edit while it is above 0).
extern int16_t EvaluationNesting;
// Set by the runtime error dialog's edit button.
extern uint8_t EditRequested;

struct ErrorReportingState {
    // The report routines show nothing while it is clear.
    uint8_t ErrorMessagesOn = 1;
    // A block released so that an error dialog can be built after a memory
    // failure, and allocated again afterwards.
    Handle MemoryReserve = 0;
    // The codes ReportError and ReportPluginError are showing (0: none), so
    // that a second report does not stack a dialog over the first.
    int16_t reportErrorShowing = 0;
    int16_t pluginErrorShowing = 0;
    // Message 22 is shown as message 78 while it is set.
    uint8_t alternativeMessages = 0;
    // The process of the maintenance tools, whose index errors are always
    // shown (0: none).
    int16_t maintenanceProcess = 0;
    // A data file area held back for the time the disk runs full (-1: none);
    // given back when the user adds a segment from the error dialog.
    int32_t reservedDataArea = -1;
    int32_t reservedDataBytes = 0;
};
extern ErrorReportingState gErrors;
// Frees the reserve and puts every field back to its start-up value (tests).
void ResetErrorReporting();

// --- Interpreter errors ------------------------------------------------------
struct EvaluationContext;
// The error at the context's token (nothing without a context); the
// interpreter, which knows the context, defines it.
void RaiseInterpreterError(int16_t code, EvaluationContext* context);
// The error in a piece of code at no position.
void RaiseErrorInCode(int16_t code, Handle code2);
// Shows the runtime error dialog, or, diverted or silent, only records the
// error; answers the code as it stands after the dialog ("bContinue" and
// "bTrace" clear it). A table's name replaces the first '^' of an engine
// error's text; kinds lists the parameter kinds of error 59.
int16_t ShowRuntimeErrorDialog(int16_t code, int16_t table, Handle code2, int16_t position, const uint8_t* kinds,
                               int16_t kindCount);
// Tests: the parameter kinds the last error 59 named.
const uint8_t* LastReportedParameterKinds(int16_t* count);
// Fills the line part ("mess1") of the runtime error dialog: the line's text
// with the characters from the error position selected, or in compiled code
// the method and line the compiled-code manager names.
struct DialogContext;
void FillRuntimeErrorDialog(DialogContext* dialog, Handle lineText, int32_t position);

// --- Engine errors -----------------------------------------------------------
// The general error dialog: the message, detail and action texts (cut to 80
// characters), the explanation of the code; true when the user accepted the
// action. Web, aborting and silent processes get no dialog (false).
bool ShowErrorDialog(const uint8_t* message, const uint8_t* detail, const uint8_t* action, int16_t code);
// The report routines: message n of 'STR#' 91 is shown (unless errors are
// diverted or messages are off), the code goes to DivertedErrorCode when
// errors are diverted, and to LastError in every case.
void ReportError(int16_t message, int16_t code);
void ReportErrorWithName(int16_t message, int16_t code, const uint8_t* name);
// LastError becomes 10001 whatever the code.
void ReportMemoryError(int16_t message, int16_t code);
// Enters damaged records and indexes; 9999 is recorded as -9999.
void ReportDatabaseError(int16_t message, int16_t code, int16_t table, int32_t record);
void ReportRecordErrorWithName(int16_t message, int16_t code, int16_t table, int32_t record, const uint8_t* name);
void ReportRecordAddressError(int16_t message, int16_t code, int16_t table, int32_t record);
// Offers to delete the damaged record.
void ReportRecordError(int16_t message, int16_t code, int16_t table, int32_t record);
// Offers to rebuild the running process's current index.
void ReportIndexError(int16_t message, int16_t code, uint8_t action);
void ReportPluginError(int16_t message, int16_t code, const uint8_t* routineName);
// Show-only: LastError is left alone.
void ShowErrorText(int16_t message, int16_t code);
void ShowErrorWithName(int16_t message, int16_t code, const uint8_t* name);
void ShowFileErrorWithName(int16_t message, int16_t code, const uint8_t* name);
void ShowErrorWithNumber(int16_t message, int16_t code, int32_t number);
// A compiled-code message: a positive code is recorded as -code - 20000.
void ShowCompilerMessage(int16_t code, const uint8_t* text, int32_t number);
// Whether the plug-in with bundle id 12256 is loaded.
bool HasPlugin12256();

// The string lists of the reports.
constexpr int16_t kInterpreterErrorTexts = 29;
constexpr int16_t kEngineErrorTexts = 35;
constexpr int16_t kErrorExplanations = 90;
constexpr int16_t kErrorMessages = 91;
constexpr int16_t kErrorDetailFrames = 92;
constexpr int16_t kParameterKindFrame = 142;
constexpr int16_t kParameterKindNames = 143;
constexpr int16_t kDamageTexts = 144;
constexpr int16_t kCompilerMessageTitles = 158;
constexpr int16_t kCompilerMessages = 159;
constexpr int16_t kCompiledLocation = 164;
