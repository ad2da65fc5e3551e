// The formula editor ("Calc Editor") and the formula documents it loads
// and saves.
#pragma once

#include "engine/forms/lists/HierLists.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>

struct FSSpec;

// The list kind "tListKind" last chose in a formula editor (initially 2),
// for the whole run of the engine; a table-less editor leaves 3.
extern int32_t FormulaEditorListKind;

// The title shown for editors of other kinds than the query (0) and
// applied (1) formulas. A stored form's variable names hold 11 characters.
constexpr const char* kFormulaTitleGeneric = "TitleGenerc";

// Runs "Calc Editor" on a formula (a token handle, changed in place when
// accepted) of the table definition (none for a table-less formula). Kind:
// 0 a query formula, 1 a formula applied to records, 4 a table-less
// expression, other values generic. tokenizerFlag is passed on to the
// tokenizer (set: field names without a table keep table 0); loading
// allows "bLoad" and "bSave"; the formula documents have the file type.
// Sets the engine's stop flag when cancelled; true when accepted.
bool RunFormulaEditorDialog(Handle tableDefinition, Handle formula, int32_t kind, int16_t tokenizerFlag,
                            int16_t loadingAllowed, FourCharCode fileType);
// Edits a formula given as text (a text handle): tokenized, edited with
// EditFormula in the kind, and written back into the handle (resized) when
// accepted; true when a text was written.
bool EditFormulaText(int16_t table, int32_t kind, Handle text);

// Fills "tRoutines": by theme (the command themes holding a command the
// 'EnCm' 128 filter allows) or the allowed commands by name; then the
// project methods with code (hidden ones too for kind 4) by name; then,
// when the filter allows plug-in routines, each plug-in's routine groups
// and the routines listed apart from the groups. A line's object reference
// holds what it stands for in its high word (1 theme, 2 command, 3 method,
// 4 plug-in routine, 5 plug-in group; a group's plug-in in the low word).
void FillRoutineList(HierList* list, bool byTheme, int32_t kind);

// A formula document: a big-endian int16 length n, then the n bytes of the
// text. False when the data is shorter than its length word says or the
// length is negative.
bool ParseFormulaDocument(const uint8_t* data, int32_t size, int32_t* textLength);
// Writes a document's bytes (replacing a file that exists); the file type
// and the engine's creator. kFormulaNotCreated when the file could not be
// created, else the write's result.
constexpr OSErr kFormulaNotCreated = -32001;
OSErr WriteFormulaDocument(const FSSpec* file, FourCharCode type, const uint8_t* bytes, int32_t size);
// Reads a document's text into a new handle. kFormulaNotOpened when the
// file cannot be opened; another error when it cannot be read or is not a
// formula document.
constexpr OSErr kFormulaNotOpened = -32002;
OSErr ReadFormulaDocument(const FSSpec* file, Handle* text);
