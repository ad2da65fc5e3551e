// The query editor dialogs, and the field lists the editors share.
#pragma once

#include "engine/forms/lists/HierLists.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <initializer_list>

struct QueryState;
struct CodeToken;

// The list kind "tListKind" last chose in a query editor (initially 2); it
// holds for the whole run of the engine.
extern int32_t QueryEditorListKind;

// The value entry of a boolean field: two radio buttons, true and false. A
// stored form's variable names hold 11 characters, so the pair is named
// "xboolrechv" and 1 or 2.
constexpr const char* kQueryBooleanTrue = "xboolrechv1";
constexpr const char* kQueryBooleanFalse = "xboolrechv2";

// "Search Form": builds the state's lines; the run flag is set when the
// user runs the query ("bOK2": within the selection), clear when cancelled.
void RunSearchFormEditor(QueryState* state);
// "Search On Web": six rows of field, comparator, conjunction and value;
// each row with a field and a comparator gives a line.
void RunWebSearchForm(QueryState* state);
// The editor of the running process: "Search On Web" in a web process,
// "Search Form" otherwise.
void RunQueryEditorDialog(QueryState* state);

// The lines a query form's criteria give (a handle of one slot per field
// of the table, field f at f - 1: a boolean's slot holds 1 for true or 2
// for false, another field's a handle of the text typed, or 0): a boolean
// gives an equality line (joined by none when it is the first line, else
// by and); a text of at least one character a line joined by and whose
// comparator its first characters give (LineFromQueryFormText). The lines
// and paths are resized to the count (paths empty); false when memory ran
// out.
bool BuildLinesFromQueryCriteria(Handle tableDefinition, Handle criteria, Handle lines, Handle paths,
                                 int16_t* count);


// The query form: the table's input form run as a query form; the state's
// lines are built from what was typed and its run flag set, unless the form
// was cancelled (the lines are then marked as fresh).
void RunQueryForm(QueryState* state);
// The state's lines from the form's criteria (BuildLinesFromQueryCriteria;
// no line when memory runs out).
void BuildLinesFromQueryForm(QueryState* state, Handle criteria);

// Adds the object events (form event codes) to those the dialog's object of
// the variable name reports to the dialog's callback.
struct DialogContext;
void HearObjectEvents(DialogContext* dialog, const char* name, std::initializer_list<uint8_t> events);

// Fills a tables-and-fields list (FillTableFieldList) and records in each
// item the definition it belongs to (its objectRef: a table's or a
// subtable's definition), so a chosen item names its field; nothing is
// selected.
void FillQueryFieldList(Handle tableDefinition, int16_t kind, int16_t options, HierList* list);
void TagFieldListItems(HierItem chain, Handle definition);
// The field reference of an item of such a list; false for a table item or
// no item.
bool FieldTokenOfListItem(HierItem item, CodeToken* token);
