// Reports: a tabular listing of a table's selection defined by one
// ReportDocument (framework/foundation/PluginInterface.h gives its exact
// layout): column titles, one detail line per record, break rows with
// subtotals where a sort column's value changes, and a grand total. Here:
// making, loading, saving and freeing documents, running them to their
// destination (printer, text file, SYLK for the spreadsheet add-on, graph)
// and the report editor.
#pragma once

#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

class SylkReportWriter;

// --- The document ---

// A report document file: type "QZSE", extension ".QRP".
constexpr FourCharCode kReportDocumentType = MakeFourCharCode("QZSE");
// The two words a file of the current format starts with.
constexpr uint16_t kReportFormatMarker = 0x801A;
constexpr int32_t kReportRecordBytes = 834;
constexpr int32_t kReportColumnFileBytes = 194;
constexpr int32_t kOldReportColumnFileBytes = 174;
constexpr int32_t kReportBreakRowBytes = 112;
// The editor's limits.
constexpr int16_t kMostReportSortEntries = 20;
constexpr int16_t kMostReportBreakRows = 19;
// Destinations.
enum : uint8_t {
    kReportToGraph = 0,
    kReportToPrinter = 1,
    kReportToNothing = 2,
    kReportToDiskFile = 3,
    kReportToSpreadsheet = 4,
};
// Break-row functions (bit 0 is the byte's most significant bit).
enum : uint8_t {
    kReportSum = 0x80,
    kReportAverage = 0x40,
    kReportMinimum = 0x20,
    kReportMaximum = 0x10,
    kReportCount = 0x08,
};
// The engine's error texts of report documents.
constexpr int16_t kReportReadErrorText = 69;
constexpr int16_t kReportWriteErrorText = 70;

// A new record's values for the table: margins 25/25/15/15, the engine's
// list font and size everywhere, framed cells, one break row (the grand
// total), the printer, the print manager's default print record and an
// empty column handle.
void InitReportDefaults(int16_t table, ReportDocument* record);
// An 834-byte handle holding a new record; 0 when memory fails.
Handle NewReportDocument(int16_t table);

// The bits of HiddenLines: 0 titles, 1 detail lines, r + 1 break row r.
bool ReportLineHidden(const ReportDocument* record, int32_t bit);
void SetReportLineHidden(ReportDocument* record, int32_t bit, bool hidden);
// The column entries and a column's break rows (null when there are none).
ReportColumn* ReportColumns(const ReportDocument* record);
ReportBreakRow* ReportBreakRows(const ReportColumn* column);

// Loads the file the name resolves to (the open-document dialog, report
// documents; an empty name asks) into the record, building its columns,
// break rows and formulas; the file's location is copied out when asked.
// A missing file or a cancelled dialog answers false quietly; a file that
// cannot be read shows error text 69 with the document's name.
bool LoadReportDocument(const uint8_t* name, ReportDocument* record, FSSpec* location);
// LoadReportDocument into a new handle: null in *report when it fails.
// The table is not used.
bool OpenReportDocument(const uint8_t* name, int16_t table, Handle* report);
// Writes the record to the remembered location, or to one chosen in the
// save-document dialog when its name is empty (then remembered). Errors
// show text 70; false when it was not written whole or the dialog was
// cancelled.
bool SaveReportDocument(const ReportDocument* record, FSSpec* location);

// The file image of a record, most significant byte first (the record with
// DefaultFont negated, then per column its entry, its break rows and a
// formula column's code). False when a formula could not be converted; the
// image is whole all the same.
bool WriteReportDocumentBytes(const ReportDocument* record, std::vector<uint8_t>* bytes);
// Reads a file image into the record (which owns nothing yet): 0, or the
// error of a file that is cut short or whose counts do not fit it
// (eofErr, paramErr, memFullErr), in which case the record owns nothing.
// Formulas that no longer match the structure load empty.
OSErr ReadReportDocumentBytes(const uint8_t* bytes, int32_t size, ReportDocument* record);
// True when a document handle from outside (a plug-in) holds what the
// engine relies on: its size, counts within the editor's limits, a column
// handle of ColumnCount entries each with BreakRowCount rows.
bool CheckReportDocument(Handle document);

// Appends a new column: a field column without a field, automatic width,
// width 20, the record's default font, size and style, and BreakRowCount
// new break rows; false when memory fails (the record is unchanged).
bool AppendReportColumn(ReportDocument* record);

// A copy of the record's columns, rows and formulas owned by the copy.
bool CopyReportColumns(const ReportDocument* from, ReportDocument* to);
// Frees every column's formula and break rows, then the columns;
// ColumnCount becomes 0.
void DisposeReportColumns(ReportDocument* record);
// Frees the document with everything it owns; a null handle is ignored.
void DisposeReportDocument(Handle document);

// --- Running a report ---

// Computes the report over the table's selection and sends it to the
// record's destination; the SYLK writer for destination 4 when the output
// completed (the caller owns it), else null.
SylkReportWriter* ExecuteReport(int16_t table, ReportDocument* record, bool skipJobDialog, bool preview);
// Runs the document and frees it (the caller's handle is cleared), then
// shows a SYLK result in the spreadsheet add-on's window.
void RunReportDocument(int16_t table, Handle* report, uint8_t skipJobDialog);
// Hands the SYLK text to the spreadsheet add-on's window ("_QZ Glassmere"),
// when that add-on is loaded; the writer is destroyed in every case.
void ShowReportInGlassmereWindow(SylkReportWriter* writer);
// The running number the next add-on window's title gets.
int32_t NextReportWindowNumber();

// --- The report editor ---

// Runs the editor for the table on the caller's document handle (null
// handle: a new record, stored into a new handle), or without one on the
// table's remembered report; the edits go back when the window closes,
// unless the run ended with "Cancel" (the plug-in's file menu). Answers
// that flag, also given in *discard.
uint8_t RunReportEditor(int16_t table, Handle* callerHandle, uint8_t* discard);
