// Services of the form runtime that the language runtime uses before the
// form runtime exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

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
// Lets the user pick a record of the related table whose related field
// matches the value; the record, negative when none was chosen.
int32_t RunSelectRecordDialog(int16_t relatedField, int16_t relatedTable, int16_t field, const void* value);
// Before a transaction is cancelled: when the method context's form in use
// is entering a subrecord, that subtable's entry is ended.
struct ExecutionFrame;
void EndMethodFormSubtableEntry(ExecutionFrame* context);

// Shows the table's selection in its list and input forms until the user
// closes them (modify: for modification; listAlways: the list even for one
// record); OK 1 when accepted.
void RunSelectionForm(int16_t table, uint8_t modify, uint8_t listAlways, uint8_t option);
// Runs the form at a position of the definition's form list for one record
// buffer in a window until the user closes it; 1 when accepted.
int16_t RunFormInWindow(int16_t formIndex, Handle definition, Handle record, uint8_t option);
// Set when the last form closed by its delete action after the user
// confirmed it.
bool FormDeletedRecordFlag();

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
// The plug-in host's hot-link entries kept for external areas, by the
// area's private data: the entry's position (from 1, 0 none), and its removal.
int16_t FindHotLinkEntry(int32_t key);
void RemoveHotLinkEntry(int16_t entry);
// Tests: adds an entry for the key.
void AddHotLinkEntryForTest(int32_t key);

// --- Handlers of form events, until each is built ---
// Each records its call through NoteFormStep, so the dispatcher is tested
// alone; tests steer the few answers through gFormHandlerAnswers.
struct FormEventContext;
struct FormState;
struct FormHandlerAnswers {
    bool refuseValidation = false;  // leaving the entry object fails
    bool mandatoryMissing = false;  // a mandatory value is missing
    bool liveHierList = false;      // the entry object's list is alive
    bool externalWindow = false;    // the window is a plug-in's
    bool enterable = true;          // objects may be entered
    // The keystroke method: the key it leaves (null: the key unchanged).
    int32_t (*keystrokeMethod)(int32_t key, bool after) = nullptr;
    // The radio button the arrow keys reach (null: none).
    Handle nextRadioButton = 0;
};
extern FormHandlerAnswers gFormHandlerAnswers;
// Object colours (until the runtime sets them itself).
void SetObjectColors(FormEventContext* context);
// Entry, buttons, pages and the life-cycle handlers.
void LoadFormForEvent(FormEventContext* context);
void ShowFormRecord(FormEventContext* context);
void LeaveFormRecord(FormEventContext* context);
void RefreshAreasBeforeClose(FormEventContext* context);
void DetachPageHierLists(FormEventContext* context);
void CloseFormForEvent(FormEventContext* context);
bool LeaveEntryObject(FormEventContext* context);
bool CheckMandatoryFields(FormEventContext* context);
void GoToFormPage(int16_t page, FormEventContext* context);
bool IsObjectEnterable(FormEventContext* context, Handle object);
bool IsObjectReentryPending(FormEventContext* context, Handle target);
void EnterFormObject(FormEventContext* context, Handle object);
// Clicks in a form and subform routing.
void RouteEventToSubform(FormEventContext* context);
bool LeaveEntryObjectForClick(FormEventContext* context);
void HandleFormClick(FormEventContext* context);
// The Edit menu and the web bridge.
void UpdateFormEditMenu(FormEventContext* context);
void SetUpWebForm(FormEventContext* context);
void CloseWebForm(FormEventContext* context);
void BindPostedFormData(FormEventContext* context);
void HandleWebFormRefresh(FormEventContext* context);
void NotifyAreaObjectsOfClose(FormEventContext* context);
// Whether a window is a plug-in's external window (the answer a test set).
bool FindExternalWindow(void* window);


// --- Used by clicks, keys, idle and activation until their owners land ---
// The entry object's keystroke method with event 17 (28 after the key):
// the key as the method left it.
int32_t RunKeystrokeMethod(int32_t keystroke, bool after, FormEventContext* context);
// The next (or previous) radio button of the object's group, wrapping.
Handle FindNextRadioButton(Handle radio, Handle chain, bool backwards);
// Adds a line to the current subform area and enters it.
void AddSubformLine(FormEventContext* context);
// The form's edit commands, the buttons' states, page actions, hot links.
void DoFormEditCommand(FormEventContext* context, int32_t choice);
bool UpdateButtonStates(FormEventContext* context);
void RunPageAction(int16_t action, FormEventContext* context);
void NotifyHotLinksOfModifiedFields(FormEventContext* context);
