// Services of the reports and printing that the utility layer uses before
// they exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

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

// --- The print job's layer, recording until the print manager exists ---
// What the layer was asked, in order ("OpenPrintManager", "BeginPrintDocument",
// "FinishPrintDocument", "ClosePrintPort", "ClosePrintManager", "EndPrintJob",
// "PageSetupDialog", "JobDialog", "Band <print position> <height>",
// "PrintSelectionWithBreaks <table> <option> <record mode>",
// "PrintRecordsCommand <table> <option> <name given> <name>",
// "RunReportDocument <table> <option>", "RunReportEditor <table>"), for
// tests. Cleared by ResetPrintLayerForTests.
std::vector<std::string>& PrintLayerCalls();
void ResetPrintLayerForTests();
// Opens the print manager for the current process (the job's owner becomes
// -process unless a document of it is open) and closes it (no owner).
void OpenPrintManager();
void ClosePrintManager();
// Begins a print document (owner +process, print position 0, a new page);
// the print error, 0 when it opened.
OSErr BeginPrintDocument();
// Ends the open print document (in preview, shows the preview); the error.
OSErr FinishPrintDocument();
void ClosePrintPort();
// Whether a print document is open, and the vertical print position on
// its current page.
bool PrintDocumentOpen();
int16_t& PrintPosition();
// The number of the page being printed.
int32_t PrintPageCounter();
// A form's band of that height about to be drawn at the print position.
void NotePrintedBand(int16_t position, int16_t height);
// The print manager's last error, and its setting (128 the cancel code).
OSErr GetPrintError();
void SetPrintError(OSErr error);
// The page setup and job dialogs on the job's print record: true when
// accepted. Tests script the answers (both accepted until scripted).
bool RunPageSetupDialog();
bool RunPrintJobDialog();
void ScriptPrintDialogs(bool pageSetupAccepted, bool jobAccepted);
// The page rectangle of the job's 120-byte print record (its printable
// page, at bytes 8 to 15 as top, left, bottom, right); a letter page at 72
// dots per inch when there is no record.
Rect PrintRecordPageRect();
// Prints the table's selection (or, in record mode, its current record)
// with the output form, breaks and subtotals; option: no print dialogs; a
// negated table: without the form's stored print settings.
void PrintSelectionWithBreaks(int16_t table, uint8_t option, uint8_t recordMode);
// Prints the selection's records with a named form, or labels.
void PrintRecordsCommand(const uint8_t* name, int16_t table, uint8_t option, uint8_t nameGiven);
// A stored report document: true when it loads (into *report); running it
// frees it; the report editor for a table.
bool OpenReportDocument(const uint8_t* name, int16_t table, Handle* report);
void RunReportDocument(int16_t table, Handle report, uint8_t option);
void RunReportEditor(int16_t table);
