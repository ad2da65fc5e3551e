// Services of the engine dialogs and lists that the utility layer calls
// before they exist. Each is deleted by the issue that builds it.
#pragma once

#include <string>
#include <vector>
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Events.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/dialogs/Dialogs.h"


// Makes the value an empty boolean array (type 22): count 0, current
// element 0, a 2-byte element storage holding 0. The value's previous
// content is not released.
struct TypedValue;
void NewBooleanArrayValue(TypedValue* value);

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

// The current dialog nesting level, which a language process carries.
extern int16_t DialogLevel;

// --- Engine dialog forms ---
// An engine dialog opened from its form by name, with the variables it was
// given. Each is answered by the dialog responder (AnswerEngineDialog);
// without one it ends cancelled.
struct DialogContext;
DialogContext* OpenDialogForm(const uint8_t* formName);
// Sets a text variable ("mess0").
void SetDialogText(DialogContext* dialog, const char* variable, const uint8_t* text);
// Selects characters start to end of a text variable.
void SetDialogTextSelection(int32_t start, DialogContext* dialog, const char* variable, int32_t end);
void SetDialogVariableEnabled(DialogContext* dialog, const char* variable, uint8_t enabled);
// Runs the dialog until an object ends it: non-zero once one has, with that
// object's name in endingObject (empty when cancelled) and accepted set when
// it accepts (any ending object but "bCancel").
int16_t RunDialogModal(DialogContext* dialog, uint8_t* endingObject, uint8_t* accepted);
// A fresh context, not opened; OpenDialogFormInto opens a form into it.
DialogContext* NewDialogContext();
DialogContext* OpenDialogFormInto(const uint8_t* formName, DialogContext* context);
// Each key typed while the dialog runs; true ends the dialog.
using DialogKeyCallback = bool (*)(DialogContext* dialog, int16_t key, void* param);
// RunDialogModal with a key callback: cancelled is set when the dialog
// ended on "bCancel" or with no ending object.
int16_t RunDialogModalWithParam(DialogContext* dialog, uint8_t* endingObject, uint8_t* cancelled,
                                DialogKeyCallback callback, void* param = nullptr);
// True when the length-prefixed name and the zero-terminated name are equal
// as variable names are (case ignored).
bool NameEquals(const uint8_t* name, const char* other);
void CloseDialogForm(DialogContext* dialog);
// A list variable ("tFields") showing a hierarchical list, which stays the
// caller's. The responder sees the rows' texts (depth first, "\r" between
// them) as the variable's text and picks a row by setting its number (1-based;
// 0 none).
void SetDialogHierList(DialogContext* dialog, const char* variable, HierList* list);
// The item on the selected row of a list variable, 0 when none.
HierItem DialogHierListSelection(DialogContext* dialog, const char* variable);
// True when the variable's object has the keyboard focus.
bool DialogFocusIs(DialogContext* dialog, const char* variable);
// The text of a text variable (empty when it has none).
void GetDialogText(DialogContext* dialog, const char* variable, uint8_t* text);
// --- Dialog variables, by name (each names a variable of the dialog's own
// table; a setter creates the variable) ---
// The variable as the table holds it (its handles stay the variable's);
// undefined for a missing one or a null context.
void GetDialogValue(DialogContext* dialog, const char* variable, TypedValue* value);
// Stores the value, which then belongs to the variable (released at once
// for an empty name); with releaseOld the variable's previous value is
// released first.
void SetDialogValue(DialogContext* dialog, const char* variable, const TypedValue* value, bool releaseOld);
// A long integer as it is, a real truncated, an array its current element
// number; 0 for any other type.
int32_t GetDialogNumber(DialogContext* dialog, const char* variable);
// An array: its current element number; any other value becomes the long.
void SetDialogNumber(DialogContext* dialog, const char* variable, int32_t value);
void GetDialogReal(DialogContext* dialog, const char* variable, double* value);
void SetDialogReal(DialogContext* dialog, const char* variable, double value);
// Day, month and year (three zero words for another type).
void GetDialogDate(DialogContext* dialog, const char* variable, int16_t* date);
void SetDialogDate(DialogContext* dialog, const char* variable, const int16_t* date);
int32_t GetDialogTime(DialogContext* dialog, const char* variable);
void SetDialogTime(DialogContext* dialog, const char* variable, int32_t seconds);
// A new handle (the caller's) of the characters; 0 for an empty value.
Handle GetDialogTextAsHandle(DialogContext* dialog, const char* variable);
// The variable becomes a text or picture owning the handle (0: empty).
void SetDialogTextFromHandle(DialogContext* dialog, const char* variable, Handle text);
void SetDialogPicture(DialogContext* dialog, const char* variable, Handle picture);
// Frees the variables and the context without closing a window.
void DisposeDialogContext(DialogContext* dialog);
// Ends the dialog's run: accepted or not, with an end code (1 accepted, 2
// cancelled) and the ending object's name.
void EndDialogRun(DialogContext* dialog, uint8_t accepted, int16_t code, const uint8_t* endingName);
// The ending object's name of the last run or end (empty when none).
const uint8_t* GetDialogEndingName(DialogContext* dialog);
// The ending flags of the last run: accepted, then the second (cancelled).
void GetDialogEndingFlags(DialogContext* dialog, uint8_t* accepted, uint8_t* second);
// The dialog's window (null until one is shown); tests give one.
WindowPtr GetDialogWindow(DialogContext* dialog);
void SetDialogWindow(DialogContext* dialog, WindowPtr window);
// The current page, and going to a page.
int16_t GetDialogCurrentPage(DialogContext* dialog);
void GotoDialogPage(DialogContext* dialog, int16_t page);
// The hierarchical list a variable shows (null when none).
HierList* GetDialogHierList(DialogContext* dialog, const char* variable);
// The selected row of a list variable (0: none), and selecting one.
int32_t GetDialogListRow(DialogContext* dialog, const char* variable);
void SetDialogListRow(DialogContext* dialog, const char* variable, int32_t row);
// The time-out in ticks and its start tick.
void SetDialogTimeout(DialogContext* dialog, int32_t ticks, uint32_t start);
// Null for a null context.
DialogPluginValues* GetDialogPluginValues(DialogContext* dialog);
// Object settings by variable name (active objects) or object name, and
// the form events sent from outside. Until the dialogs' forms are drawn each
// is kept, in order, as "<operation> <name> <values>" (DialogObjectCalls).
void SetDialogObjectEnterable(DialogContext* dialog, const char* variable, uint8_t enterable);
// A 12-byte limit value: the minimum with minimum set, else the maximum.
void SetDialogObjectEntryRange(DialogContext* dialog, const char* variable, const uint8_t* limit, uint8_t minimum);
void SetDialogObjectEntryFilter(DialogContext* dialog, const char* variable, const uint8_t* filter);
void SetDialogObjectFormat(DialogContext* dialog, const char* variable, const uint8_t* format);
void SetDialogObjectAttribute(DialogContext* dialog, const char* variable, uint8_t attribute);
void SetDialogObjectWords(DialogContext* dialog, const char* variable, int16_t first, int16_t second);
void SetDialogVariableObjectsVisible(DialogContext* dialog, const char* variable, uint8_t visible);
void SetDialogNamedObjectsVisible(DialogContext* dialog, const char* object, uint8_t visible);
void SetDialogStaticText(DialogContext* dialog, const char* name, uint8_t byVariable, const uint8_t* text);
void RefreshDialogObjectText(DialogContext* dialog, const char* object);
void InvalidateDialogVariableObject(DialogContext* dialog, const char* variable, const Rect* area);
void InvalidateDialogObject(DialogContext* dialog, const char* variable);
void GotoDialogObject(DialogContext* dialog, const char* variable);
void BeginDialogUpdate(DialogContext* dialog);
void EndDialogUpdate(DialogContext* dialog);
// The rectangle of the variable's (or else the named) object; empty when none.
void GetDialogVariableObjectRect(DialogContext* dialog, const char* variable, Rect* area);
// The entry object's name (empty when none).
void GetDialogFocusObjectName(DialogContext* dialog, uint8_t* name);
// The last drag-and-drop event: two variable names (at most 80 characters)
// and four words; empty and zero when there was none.
void GetDialogEventInfo(DialogContext* dialog, uint8_t* first, int32_t* values, uint8_t* second);
const std::vector<std::string>& DialogObjectCalls(DialogContext* dialog);
// Tests: the form name of the last dialog run and the text of one of its
// variables (empty when it has none); cleared by ClearLastEngineDialog.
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

// The four engine dialog windows whose typed keys are filtered (the first
// two take names, the third whole numbers, the fourth decimal numbers).
extern void* KeyFilterDialogWindows[4];


// --- Form drawing's look and list services, before they exist ---
// --- Modeless engine dialogs run from outside the engine ---
// One event of a modeless dialog with two caller values: the result byte
// (1 when the dialog took the event).
uint8_t HandleDialogEventEx(DialogContext* dialog, int32_t first, int32_t second);
// One event with a caller value that every object event is handed to: the
// result byte; *named is set when an ending object's name (length-prefixed,
// at most 31 characters) was written to endingName.
uint8_t HandleDialogEventWithParam(DialogContext* dialog, ToolboxEvent* event, void* param, uint8_t* endingName,
                                   uint8_t* named);
// Hands the dialog's form one form event (a layout after a resize).
void DispatchDialogEvent(DialogContext* dialog, ToolboxEvent* event);
// Keeps the place of the dialog's window with the structure's resources.
void SaveDialogWindowPosition(DialogContext* dialog);
// Every tab control bound to the variable, on every page, gets the labels.
void SetDialogTabLabels(DialogContext* dialog, const char* variable, void* labels);
