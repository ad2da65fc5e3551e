// Services of the engine dialogs and lists that the utility layer calls
// before they exist. Each is deleted by the issue that builds it.
#pragma once

#include <string>
#include <vector>
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Events.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/dialogs/Dialogs.h"



// Dialog variables: a named value of the current dialog. A text array holds
// texts and the number of the selected one.
struct DialogTextArray {
    uint8_t name[32];
    int16_t selected;
    int16_t count;
    uint8_t texts[16][256];
};
// The text array variable of the name, made empty (null when none can be made).
DialogTextArray* NewTextArray(const uint8_t* name);
void AppendTextElement(DialogTextArray* array, const uint8_t* text);
// Sets a numeric dialog variable; for a text array, the selected element.
void SetDialogNumber(const uint8_t* name, int32_t value);
// The text array of the name, or null (tests).
DialogTextArray* FindDialogTextArray(const uint8_t* name);

// --- Older names of the dialog calls, kept until their callers move ---
// The form of the name opened as a modal dialog (null when no 'FOQZ'
// resource has the name).
DialogContext* OpenDialogForm(const uint8_t* formName);
DialogContext* OpenDialogFormInto(const uint8_t* formName, DialogContext* context);
// Selects characters start to end of a text variable (its object entered first).
void SetDialogTextSelection(int32_t start, DialogContext* dialog, const char* variable, int32_t end);
// Each key typed while the dialog runs; true ends the dialog. Not called:
// the modal loop hands object events to event callbacks only.
using DialogKeyCallback = bool (*)(DialogContext* dialog, int16_t key, void* param);
int16_t RunDialogModalWithParam(DialogContext* dialog, uint8_t* endingObject, uint8_t* cancelled,
                                DialogKeyCallback callback, void* param = nullptr);
// A list variable showing a hierarchical list (its reference number).
void SetDialogHierList(DialogContext* dialog, const char* variable, HierList* list);
// The item on the selected row of a list variable, 0 when none.
HierItem DialogHierListSelection(DialogContext* dialog, const char* variable);
// True when the variable's object has the keyboard focus.
bool DialogFocusIs(DialogContext* dialog, const char* variable);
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
// The time-out in ticks and its start tick.
void SetDialogTimeout(DialogContext* dialog, int32_t ticks, uint32_t start);
void SetDialogObjectWords(DialogContext* dialog, const char* variable, int16_t first, int16_t second);
void InvalidateDialogObject(DialogContext* dialog, const char* variable);
// The last drag-and-drop event: two variable names (at most 80 characters)
// and four words; empty and zero when there was none.
void GetDialogEventInfo(DialogContext* dialog, uint8_t* first, int32_t* values, uint8_t* second);
const std::vector<std::string>& DialogObjectCalls(DialogContext* dialog);
// Tests: the form name of the last dialog shown to the responder and the
// text of one of its variables (empty when it has none).
const uint8_t* LastEngineDialogName();
const uint8_t* LastEngineDialogText(const char* variable);
void ClearLastEngineDialog();

// --- The dialog records the language's dialog helpers walk ---
// An object of a page: its kind (9 an active object), subkind (11 a tab
// control), bound variable (length-prefixed), two words, text-edit record
// and its active flag, and a pointer slot (a tab control's labels).
struct DialogObjectRecord {
    DialogObjectRecord* next;
    uint8_t kind;
    uint8_t subkind;
    uint8_t variableName[32];
    int16_t words[2];
    Handle textEdit;
    uint8_t textEditActive;
    void* pointerSlot;
};
struct DialogPageRecord {
    DialogObjectRecord* objects;
};
// An engine dialog: its form, pages, and time-out in ticks with its start.
struct DialogRecord {
    void* form;
    DialogPageRecord* pages;
    int16_t pageCount;
    int32_t timeout;
    uint32_t timeoutStart;
};
// Makes the dialog's variables current and puts the process's back.
void EnterDialogContext(DialogRecord* dialog);
void LeaveDialogContext(DialogRecord* dialog);



// One event of a modeless dialog with two caller values: not taken.
uint8_t HandleDialogEventEx(DialogContext* dialog, int32_t first, int32_t second);
// One event with a caller value: the result byte; *named is set when an
// ending object's name was written to endingName.
uint8_t HandleDialogEventWithParam(DialogContext* dialog, ToolboxEvent* event, void* param, uint8_t* endingName,
                                   uint8_t* named);
// Keeps the place of the dialog's window with the structure's resources.
void SaveDialogWindowPosition(DialogContext* dialog);
// Every tab control bound to the variable, on every page, gets the labels.
void SetDialogTabLabels(DialogContext* dialog, const char* variable, void* labels);
