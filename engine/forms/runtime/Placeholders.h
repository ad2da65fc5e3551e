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
struct ExecutionFrame;

// The hot-link selectors of the engine callback entry.
struct EngineCallbackBlock;
void HandleHotLinkSelector(int16_t selector, EngineCallbackBlock* block);
// Tells the plug-ins whose hot links watch the fields an entry stored.
struct FormState;
void NotifyHotLinksOfModifiedFields(FormState* form);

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
    bool liveHierList = false;      // the entry object's list is alive
    bool externalWindow = false;    // the window is a plug-in's
};
extern FormHandlerAnswers gFormHandlerAnswers;
// Object colours (until the runtime sets them itself).
void SetObjectColors(FormEventContext* context);
// The Edit menu and the web bridge.
void UpdateFormEditMenu(FormEventContext* context);
void SetUpWebForm(FormEventContext* context);
void CloseWebForm(FormEventContext* context);
void BindPostedFormData(FormEventContext* context);
void HandleWebFormRefresh(FormEventContext* context);
void NotifyAreaObjectsOfClose(FormEventContext* context);
// Whether a window is a plug-in's external window (the answer a test set).
bool FindExternalWindow(void* window);
// The form's edit commands and the hot links of modified fields.
void DoFormEditCommand(FormEventContext* context, int32_t choice);
void NotifyHotLinksOfModifiedFields(FormEventContext* context);
