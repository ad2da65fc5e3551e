// Services of the engine dialogs and lists that the utility layer calls
// before they exist. Each is deleted by the issue that builds it.
#pragma once

#include <string>
#include <vector>
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Events.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/dialogs/Dialogs.h"



// --- Older names of the dialog calls, kept until their callers move ---
// A list variable showing a hierarchical list (its reference number).
void SetDialogHierList(DialogContext* dialog, const char* variable, HierList* list);
// The item on the selected row of a list variable, 0 when none.
HierItem DialogHierListSelection(DialogContext* dialog, const char* variable);
// Ends the dialog's run: accepted or not, with an end code (1 accepted, 2
// cancelled) and the ending object's name.
void EndDialogRun(DialogContext* dialog, uint8_t accepted, int16_t code, const uint8_t* endingName);
// The ending object's name of the last run or end (empty when none).
const uint8_t* GetDialogEndingName(DialogContext* dialog);
// The ending flags of the last run: accepted, then the second (cancelled).
void GetDialogEndingFlags(DialogContext* dialog, uint8_t* accepted, uint8_t* second);
// Tests give a dialog a window of theirs.
void SetDialogWindow(DialogContext* dialog, WindowPtr window);
// The hierarchical list a variable shows (null when none).
HierList* GetDialogHierList(DialogContext* dialog, const char* variable);
// The selected row of a list variable (0: none), and selecting one.
int32_t GetDialogListRow(DialogContext* dialog, const char* variable);
void SetDialogListRow(DialogContext* dialog, const char* variable, int32_t row);
void InvalidateDialogObject(DialogContext* dialog, const char* variable);
// The last drag-and-drop event: two variable names (at most 80 characters)
// and four words; empty and zero when there was none.
void GetDialogEventInfo(DialogContext* dialog, uint8_t* first, int32_t* values, uint8_t* second);
// Tests: the form name of the last dialog shown to the responder and the
// text of one of its variables (empty when it has none).
const uint8_t* LastEngineDialogName();
const uint8_t* LastEngineDialogText(const char* variable);
void ClearLastEngineDialog();

// One event of a modeless dialog with two caller values: not taken.
uint8_t HandleDialogEventEx(DialogContext* dialog, int32_t first, int32_t second);
// One event with a caller value: the result byte; *named is set when an
// ending object's name was written to endingName.
uint8_t HandleDialogEventWithParam(DialogContext* dialog, ToolboxEvent* event, void* param, uint8_t* endingName,
                                   uint8_t* named);
// Keeps the place of the dialog's window with the structure's resources.
void SaveDialogWindowPosition(DialogContext* dialog);
