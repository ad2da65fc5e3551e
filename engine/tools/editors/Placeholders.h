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

struct QueryState;
// Runs the query editor on the state's lines; clears the run flag when the
// user cancels.
void RunQueryEditorDialog(QueryState* state);
// Runs the table's input form as a query form and builds the state's lines
// from what was typed; the run flag stays clear when the form is cancelled.
void RunQueryForm(QueryState* state);
// Opens the index search window on the table; OK 1 when the user searched.
void RunIndexSearchWindow(int16_t table);

// The font of the import/export editor's lists: number, size and face.
void ApplyImportExportListFont(int16_t* font, int16_t* size, int16_t* face);
