// Services of the reports and printing that the utility layer uses before
// they exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The engine's current print record handle (0 when none).
Handle& GlobalPrintRecord();

// The print manager's state word, which a language process carries.
extern int16_t PrintManagerState;

// The printing set-up step of the database open.
void PrintSetupAtOpen();
// The order dialog of a table ("Order By"): the answer fills the table's
// order list (AddOrderByEntry) or, cancelled, sets BulkCancelFlag.
void RunOrderByDialog(int16_t table);
// The print loop's state while a report prints: the records printed so far
// and the report's current table.
int32_t PrintLoopRecordsPrinted();
int16_t PrintLoopTable();
// The print loop's current break level, and the page-break level a report
// subtotal request sets.
int16_t PrintLoopBreakLevel();
void SetPrintPageBreakLevel(int16_t level);

// Ends the print job the running process owns, if any.
void EndPrintJobIfOwner();
// The process owning the engine's print job: 0 none, -n the print manager
// open for process n, +n a document open.
extern int16_t PrintJobOwner;
// The resource file the print layer saved for the running process while it
// prints (0 none).
int16_t SavedPrintResourceFile();
// The count of print loops running (the printing nesting count).
extern int32_t PrintNestingCount;
// Waits, yielding, until no other process owns the print job.
void WaitForSharedResource(int16_t* owner);
// Puts the print-manager trap replacement in place for the job's owner.
void InstallPrintTrapReplacement();
// Runs the report editor on a report document for a table: 0 accepted with
// the document in *result, -108 accepted without one, -1 cancelled.
int16_t RunReportEditorOnDocument(Handle document, int16_t table, Handle* result);
// Frees a report document.
void DisposeReportDocument(Handle document);
// Ends the owner's whole job: its page, document, port and print manager.
void EndPrintJob();
// Set while the print job is closed (its end done already).
extern uint8_t PrintingClosed;

// --- Drawing ---
// Whether the current process prints to the printer port (its record's
// printing-to-port flag).
bool IsPrintingToPrinterPort();
// The printer's port (null while nothing prints).
struct GrafPort;
GrafPort* PrinterPort();
// Installs the printer's port (null: none); the printing layer when a job
// opens its port, and tests.
void SetPrinterPort(GrafPort* port);

// --- Range values of entry attributes as text, before the label editor ---
// A range value (a type byte and 10 value bytes: 1 and 11 a double, 4 a
// date of three 16-bit values) as text; type 5 gives an empty text.
void FormatValueForLabel(const uint8_t* typedValue, uint8_t* text);
// Asks for a font size from 1 to 127 ("ChooseAnotherSize"), offering the
// default: the size, or 0 or less when the user cancels.
int16_t RunFontSizeChooser(int16_t defaultSize);
// Tests: the size the chooser answers next (0: cancelled).
void ScriptFontSizeChooser(int16_t size);

// Draws a picture closing a printed page, by way of a metafile played into
// the current port's device context.
void DrawPictureThroughMetafile(Handle picture);
