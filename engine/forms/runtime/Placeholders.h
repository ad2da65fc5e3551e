// Services of the form runtime that the language runtime uses before the
// form runtime exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The current form window context and the current form's horizontal and
// vertical scroll offsets, which a language process carries.
extern void* CurrentFormContext;
extern int16_t FormScroll[2];
// The current form's scroll and origin words.
extern int16_t FormScrollOrigin[4];

// --- Record code services ---
// A hot link: a form object that shows a field of a record buffer.
struct HotLink {
    Handle data;
    uint8_t active;
    int16_t table;
    int16_t field;
    int32_t record; // -3: a new record not saved yet
    Handle recordBuffer;
    uint8_t savedTarget;
    uint8_t savedActive;
    int32_t savedRecord;
    int16_t savedTable;
    int16_t savedField;
};
// The hot-link list (empty until forms run; tests fill it).
struct HotLinkList {
    HotLink* entries = nullptr;
    int16_t count = 0;
};
extern HotLinkList gHotLinks;
// Removes entry n (1-based) and frees its handles.
void DeleteHotLink(int16_t n);
// Runs the object methods of the table's form for the event.
void RunFormObjectMethodsForEvent(Handle tableDefinition, Handle recordBuffer, void* form, void* form2, int32_t record,
                                  int16_t table, int16_t event, int16_t zero1, int16_t zero2);
// Sets every field's entry of the table in the current process's field
// modification masks to all ones.
void MarkAllFieldsModified(int16_t table);
// Lets the user pick a record of the related table whose related field
// matches the value; the record, negative when none was chosen.
int32_t RunSelectRecordDialog(int16_t relatedField, int16_t relatedTable, int16_t field, const void* value);
// Before a transaction is cancelled: when the method context's form in use
// is entering a subrecord, that subtable's entry is ended.
struct ExecutionFrame;
void EndMethodFormSubtableEntry(ExecutionFrame* context);

// Resizes every process's modified-field masks to the current field counts.
void ResizeAllModifiedFieldMasks();
// Shows the table's selection in its list and input forms until the user
// closes them (modify: for modification; listAlways: the list even for one
// record); OK 1 when accepted.
void RunSelectionForm(int16_t table, uint8_t modify, uint8_t listAlways, uint8_t option);
// The phase code the form runtime gives the running method (0: outside any
// form event) and the process's phase-23 flag.
int16_t MethodPhaseCode(const ExecutionFrame* context);
uint8_t ProcessPhase23Flag();
// Whether a form is entering a record of the table in the running process.
bool IsTableBeingEntered(int16_t table);
// Runs a form for one record buffer of the definition in a window until
// the user closes it; 1 when accepted.
int16_t RunFormInWindow(void* form, Handle definition, Handle record, uint8_t option);
// Set when the last form closed by its delete action after the user
// confirmed it.
bool FormDeletedRecordFlag();
// The table of the list form the method context has in use (0: none).
int16_t ListFormTableInUse(const ExecutionFrame* context);

// What a form window's context holds that the language reads: its form
// record.
struct FormWindowContext {
    void* formRecord;
};
// Sends a form event (its code and value) to a form in use.
void DispatchFormEvent(void* form, int16_t code, int32_t value);
// The table's input form number in the process's form settings and its
// access group (0: no input form chosen).
int16_t TableInputFormNumber(int16_t table, int16_t* group);
// Runs the loaded form's method before the form is drawn outside an event
// loop.
void RunLoadedFormMethod(Handle form, int16_t table);
// Marks the method context's form in use for a full redraw when it is shown
// in the window.
void MarkFormInUseForRedraw(ExecutionFrame* context, void* window);

// The position (from 1) of the form of that name (up to 31 characters) in
// the table definition's form list, 0 when there is none.
int16_t FindFormIndexByName(Handle definition, const uint8_t* name);
// The hot-link selectors of the engine callback entry.
struct EngineCallbackBlock;
void HandleHotLinkSelector(int16_t selector, EngineCallbackBlock* block);

// --- The form in use ---
// The record of a form that runs for data entry in a process, as far as the
// commands on the form in use read and write it: they only leave requests
// here, and the form runtime acts on them at its next step.
struct FormInUse {
    Handle form;            // the page container (its last page bounds the pages)
    int16_t table;          // the form's table
    uint8_t listForm;       // the form shows a record list
    void* window;           // the window the form runs in
    int16_t currentPage;    // from 1
    int16_t requestedPage;  // -1: none
    // The end request: the closing action (2 accept, 1 cancel) and whether
    // the entry was accepted.
    uint8_t closeRequested;
    uint8_t accepted;
    uint8_t cancelled;
    int16_t closingAction;
    // The focus request: a field (field and table, variable name empty) or a
    // variable (its designator and interprocess flag, field 0).
    uint8_t focusRequested;
    int16_t focusField;
    int16_t focusTable;
    uint8_t focusVariable[32];
    uint8_t focusInterprocess;
    // The highlight request: first and last character, from 0.
    uint8_t highlightRequested;
    int16_t highlightFirst;
    int16_t highlightLast;
    Handle editedObject;    // the object being edited (0: none)
    Handle textEdit;        // its TextEdit record (0: no entry in progress)
    uint8_t typedCharacter; // 0: none (cancels the keystroke)
    Handle focusedObject;
    // The drag state.
    uint8_t dragging;
    Handle dragObject;
    int32_t dragElement;
    int16_t dragProcess;
    int32_t dropPosition;
    // The timer: its period in ticks and the tick it was last set or fired.
    int32_t timerPeriod;
    uint32_t timerTick;
    // The cached list-line values of a record list (0: none).
    Handle lineValues;
    // Set when the form's objects must be drawn again.
    uint8_t redrawRequested;
};
// The form in use of the running method (null when no form runs for it).
FormInUse* MethodFormInUse(const ExecutionFrame* context);
// Tests hand a form in use to the running methods until the form runtime
// hangs it on the method context.
void SetMethodFormInUse(FormInUse* form);
// The source of a drag saved in the process when the drag began, read
// during the drop event: the object, its element and the process.
struct DragSource {
    Handle object;
    int32_t element;
    int16_t process;
};
DragSource ProcessDragSource();
// True for an external area object (an active object of kind 10 or 11).
bool IsAreaObject(Handle object);
// The plug-in host's hot-link entries kept for external areas, by the
// area's private data: the entry's position (from 1, 0 none), and its removal.
int16_t FindHotLinkEntry(int32_t key);
void RemoveHotLinkEntry(int16_t entry);
// Tests: adds an entry for the key.
void AddHotLinkEntryForTest(int32_t key);
