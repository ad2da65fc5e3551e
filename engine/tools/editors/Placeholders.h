// Services of the import/export, query and formula editors that the utility
// layer calls before the editors exist. Each is deleted by the issue that
// builds it.
#pragma once

#include "engine/lang/Values.h"
#include "platform/toolbox/MacTypes.h"

// Opens the formula editor on a formula text (a text handle, changed in
// place when accepted) for a table, in a mode (3: for a plug-in); accepted
// is set when the user accepted.
void EditFormulaText(Handle text, int16_t table, int16_t mode, uint8_t* accepted);
// Runs the formula editor on the formula (a token handle); true when the
// user accepted.
bool RunFormulaEditorDialog(Handle tableDefinition, Handle formula, int32_t argument, int16_t a, int16_t b,
                            FourCharCode code);

struct ExecutionFrame;
// The query execution, before the query editor exists. A query delivers
// the records it found to the running process's query destination (the
// selection, a named set, a named selection or a count), stopping at its
// record limit; the one-shot option is cleared when it ends.
//
// Selects the table's records (within the current selection when the
// process's within-selection flag is set) for which the formula is true;
// OK 1.
void QueryTableByFormula(int16_t table, Handle formula, ExecutionFrame* frame);
// Runs the formula on every record of the selection, saving each record it
// changed; records locked by other processes go to the locked set.
void ApplyFormulaToRecords(int16_t table, Handle formula, ExecutionFrame* frame, uint8_t syntaxFlag);
// Runs the query editor on the table; OK 1 when the user ran a query.
void RunQueryEditor(int16_t table);

// One criteria line of a query, kept per table (the table context's first
// last-query handle; its word is the count, negative once the query ran):
// the field (negated for a field inside a subtable), its table, the
// comparison (1 =, 2 #, 3 >, 4 >=, 5 <, 6 <=), the value in the field's
// type, a path word and the conjunction with the lines before (1 and, 2 or,
// 3 and not). Beside each line, in the second handle, its path entry: the
// subtable field holding the field (0 none) and the token's path.
#pragma pack(push, 2)
struct QueryLine {
    int16_t field;
    int16_t table;
    uint8_t comparison;
    uint8_t spare;
    TypedValue value;
    int16_t pathWord;
    uint8_t conjunction;
    uint8_t zero[2];
};
struct QueryLinePath {
    int16_t subtableField;
    int16_t path[5];
};
#pragma pack(pop)
// Evaluates the table's criteria lines on every candidate record and
// delivers the matches; with no lines the query editor runs.
void ExecuteQuery(int16_t table, ExecutionFrame* frame);

// --- The export run's record fetches ---
class ImportExportFormat;
// Loads the next record of the export's selection and lets every export
// column capture its value; -39 past the last record.
int32_t FetchExportRecord(ImportExportFormat* handler);
// Reads records first to first + count of the selection into the export
// columns' arrays in one step; -39 when first is past the records.
int32_t ExportBlockByArrays(ImportExportFormat* handler, int32_t first, int32_t count);

// The font of the import/export editor's lists: number, size and face.
void ApplyImportExportListFont(int16_t* font, int16_t* size, int16_t* face);
