// Services of the reports that others use before they exist. Each is
// deleted by the issue that builds it.
#pragma once

#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/MacTypes.h"

class DialogItem;
struct ReportEditorState;

// The report editor's report area (item 7): the working record's grid.
DialogItem* NewReportAreaPane(ReportEditorState* state);
// Makes the record (none: a new record for the table) the working record,
// its columns copied, and shows it.
void LoadIntoArea(ReportEditorState* state, const ReportDocument* record);
// The style menus' choices for the area's selection, and the selection's
// size (0 when it has none).
void SetCellFont(ReportEditorState* state, int16_t font);
void SetCellSize(ReportEditorState* state, int16_t size);
void SetCellStyle(ReportEditorState* state, int16_t item, bool on);
void SetCellJustification(ReportEditorState* state, int16_t item);
int16_t SelectionSize(ReportEditorState* state);
// Keeps the edit, font and style menus, the buttons and the boxes in step
// with the area's selection.
void UpdateReportAreaMenus(ReportEditorState* state);
// The headers-and-footers dialog on the record, and whether there is one.
bool HeadersFootersDialogExists();
void RunHeadersFootersDialog(ReportDocument* record);
