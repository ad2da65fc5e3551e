// Services of the import/export, query and formula editors that the utility
// layer calls before the editors exist. Each is deleted by the issue that
// builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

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
