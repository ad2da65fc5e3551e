// What the report's files share among themselves (others include
// Reports.h): one execution's state, the record walk every destination
// follows, column values and break-row cell texts.
#pragma once

#include "engine/tools/reports/Reports.h"

#include <string>
#include <vector>

// One column's value for the current record.
struct ReportValue {
    std::string text; // as displayed
    uint8_t type = 0; // field type, or the formula result's value type
    double number = 0;
    double minimum = 0;
    double maximum = 0;
    double count = 1;
};

// The break level of a record and what each destination does at the steps
// of the record walk.
struct ReportRun;
struct ReportOutput {
    virtual ~ReportOutput() = default;
    // Before each record (its 0-based position); false stops the walk.
    virtual void BeforeRecord(ReportRun&, int32_t) {}
    virtual void BreakRows(ReportRun& run, int16_t downTo) = 0;
    virtual void DetailLine(ReportRun& run) = 0;
};

struct ReportRun {
    int16_t table = 0;
    ReportDocument* record = nullptr;
    Handle definition = 0;
    int16_t breakLevel = 0;
    // The printer's state.
    int16_t reportPageNumber = 0;
    Rect page{};
    int16_t pageHeight = 0;
    bool pageBegun = false;
    bool pageFresh = false;
    int16_t lineEnd = 0;
    // Columns whose values are times (break values formatted as times).
    std::vector<uint8_t> timeColumns;
    // The current record's values and each column's value at the last break.
    std::vector<ReportValue> values;
    std::vector<std::string> breakValues;

    int16_t ColumnCount() const { return record->columnCount; }
    ReportColumn& Column(int16_t index) { return ReportColumns(record)[index]; } // 0-based
    ReportBreakRow& Row(int16_t column, int16_t row) { return ReportBreakRows(&Column(column))[row - 1]; }
    int32_t RecordCount() const;
};

// The blank value: the engine's empty numeric value.
double BlankReal();
bool IsBlank(double v);

// Sets up the table's order from the sort entries and sorts the selection;
// false when a sort that asked was cancelled (OK 0) and checkOk is set.
bool SortForReport(ReportRun& run, bool checkOk);
// Makes the record at the position current and runs the formula columns.
void LoadReportRecord(ReportRun& run, int32_t position);
// Every column's value for the current record.
void ComputeColumnValues(ReportRun& run);
void ResetReportAccumulators(ReportRun& run);
// The walk: each record's break rows, accumulation and detail line; after
// the last one, every level's break rows. progress: under the thermometer.
void WalkReportRecords(ReportRun& run, ReportOutput& output, bool progress, int16_t progressMessage);
// The break row cell text of row r of a column (0-based) and its
// justification (DrawTextInBox's: -1 right, 0 left, 1 centred); one line
// per function, separated by carriage returns.
std::string BreakRowCellText(ReportRun& run, int16_t column, int16_t row, int16_t* justification,
                             std::vector<std::string>* lines = nullptr);
// The break value of level L (empty for the grand total).
std::string BreakValueOfLevel(ReportRun& run, int16_t level);
// A column's number as text: the count as an integer, times as times,
// else the number with the column's format.
std::string FormatBreakNumber(ReportRun& run, int16_t column, double value, bool isCount);
// The label with its first "#" replaced.
std::string ExpandBreakLabel(const uint8_t* label, const std::string& value);

// Destinations.
void PrintReport(ReportRun& run, bool skipJobDialog, bool preview);
void OutputReportToTextFile(ReportRun& run);
SylkReportWriter* OutputReportToSylk(ReportRun& run);
void OutputReportGraph(ReportRun& run);
