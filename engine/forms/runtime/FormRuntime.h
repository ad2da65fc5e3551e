// What the rest of the engine uses of the form runtime: the per-process
// modified-field marks and entry levels, the event-mask tests of form
// objects, and the look-ups from names to the forms of a table.
//
// Marks. Every language process keeps one 32-bit mark per field of every
// table (ProcessRecord::fieldModificationMarks: per table a handle of marks)
// and every variable keeps one in its record. A mark has one bit per entry
// level, level n owning bit 31 - n: storing sets all 32 bits, and a level
// that has looked clears its own bit and those of the deeper levels, so an
// enclosing level still sees the change when its turn comes. The summary
// word is set whenever any mark is, so a refresh learns cheaply that
// nothing changed.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct AreaEventRecord;
struct ExecutionFrame;
struct FormEventContext;
struct FormState;
struct ProcessRecord;
struct ToolboxEvent;

// --- Modified-field marks and entry levels ---
// Levels 0 to 32 have a slot of saved table counters; deeper levels none.
constexpr int kEntryLevelSlots = 33;
constexpr int16_t kDeepestMarkedLevel = 31;

// Tests watch the dispatcher's steps and the handlers it calls, in order.
using FormStepObserver = void (*)(const char* step, const FormState* form);

struct FormRuntimeState {
    FormStepObserver stepObserver = nullptr;
    // The two characters that flush the cache when typed with the command
    // key in a form (0 until read from the engine's strings).
    uint8_t flushShortcuts[2] = {};
    bool flushShortcutsRead = false;
    // Set to all ones whenever a field mark is set.
    uint32_t modifiedSummary = 0xFFFFFFFFu;
    // LevelMask[n]: the bits of level n and every deeper level (the low
    // 32 - n bits); KeepMask[n]: its complement, the levels above n.
    uint32_t levelMask[32] = {};
    uint32_t keepMask[32] = {};
};
extern FormRuntimeState gFormRuntime;
// Puts the state back to its start-up values (tests); owns nothing.
void ResetFormRuntimeState();
// Tells the step observer, when one watches, of a step.
void NoteFormStep(const char* step, const FormState* form);

// Sets every field mark of the table in the running process, and the summary
// word.
void MarkAllFieldsModified(int16_t table);
// Sets one field's mark in the running process and the summary word (field
// from 1; nothing outside the process's marks).
void MarkOneFieldModified(int16_t table, int16_t field);
// The running process's mark of a field (0 outside its marks).
uint32_t FieldModificationMark(int16_t table, int16_t field);
// Keeps the high `level` bits of every field mark of the running process
// (level 0 keeps everything); nothing for a web process or without an open
// database.
void ClearModifiedMarksFromLevel(int16_t level);
// Brings a process's marks to the current tables and fields: a new table's
// fields start marked at every level, a new field of a known table unmarked.
void ResizeModifiedFieldMasks(ProcessRecord* process);
// The same for every process of the process list.
void ResizeAllModifiedFieldMasks();
// Frees a process's marks and its saved level counters.
void DisposeModifiedFieldMasks(ProcessRecord* process);
// Opens a deeper entry level for the running process; false once the level
// reaches 32 (the level stays raised: every enter is paired with a leave).
bool EnterEntryLevel();
void LeaveEntryLevel();
// The running process's saved current-record counter of a table at a level,
// 0 for a slot never filled or out of range.
int32_t SavedTableCounter(int16_t level, int16_t table);
// The test-and-clear of the refresh steps: whether anything was marked since
// the level last looked; when so, the summary keeps only the levels above.
bool TakeModifiedSummary(int16_t level);
// Whether storing a variable now marks it (the entry level is below 32).
bool VariableMarksOpen();

// --- Event masks ---
// Event 0 and 2 always pass. IsObjectEventEnabled filters only the form
// itself (type 17); IsObjectEventInMask tests the object's own mask, and an
// event 13 that only bit 4 accepts is announced as 4 in *runAs.
bool IsObjectEventEnabled(Handle object, uint8_t event);
bool IsObjectEventInMask(Handle object, uint8_t event, uint8_t* runAs);
// An active object of kind 10 (chart area) or 11 (plug-in area).
bool IsAreaObject(Handle object);

// --- Forms of a table by name ---
// The access group and the markers an entry of a table's form list holds.
struct FormListEntryInfo {
    int16_t formNumber;
    int16_t methodNumber;
    int16_t group;
    int16_t headerMarker;
    int16_t detailMarker;
    int16_t breakMarker;
};
// The 1-based position of the form whose name matches the name's first 31
// characters (variable-name rules), 0 for an empty name or none.
int16_t FindFormIndexByName(Handle definition, const uint8_t* name);
// The same over a form list, the default index when the name is empty or
// absent.
int16_t FindSubformFormIndex(const uint8_t* name, int16_t defaultIndex, Handle list);
// An entry's values; false (all 0) outside the list.
bool ReadFormListEntry(Handle list, int16_t entry, FormListEntryInfo* info);
// The table's input form number in the process's form settings (its form
// list position, 0 none chosen) and the form's access group.
int16_t TableInputFormNumber(int16_t table, int16_t* group);

// --- Form events ---
// The codes a form receives: 0 to 15 the toolbox event kinds, the others
// the runtime's own.
enum FormEventCode : int16_t {
    kFormMouseDown = 1,
    kFormKeyDown = 3,
    kFormAutoKey = 5,
    kFormUpdate = 6,
    kFormActivate = 8,
    kFormLoad = 16,
    kFormClose = 17,
    kFormIdle = 18,
    kFormMayAccept = 19,
    kFormShowRecord = 21,
    kFormLeaveRecord = 22,
    kFormBeginRefresh = 31,
    kFormEndRefresh = 32,
    kFormRunFormMethod = 33,
    kFormValidateEntry = 34,
    kFormLayout = 35,
    kFormMenuChoice = 36,
    kFormGoto = 37,
    kFormEngineActivate = 38,
    kFormScrollRequest = 39,
    kFormAboutToClose = 70,
    kFormWebPost = 99,
    kFormWebRefresh = 100,
};
// The codes the application's methods receive, a space of their own.
enum MethodEventCode : uint8_t {
    kMethodFirstDisplay = 1,
    kMethodBeforeSave = 3,
    kMethodClick = 4,
    kMethodRunOnRequest = 10,
    kMethodActivated = 11,
    kMethodDeactivated = 12,
    kMethodDoubleClick = 13,
    kMethodObjectLeft = 14,
    kMethodObjectEntered = 15,
    kMethodKeystroke = 17,
    kMethodMenuChoice = 18,
    kMethodAreaAnswer = 19,
    kMethodValueStored = 20,
    kMethodAfterLayout = 29,
};
// Every form event travels in the toolbox's 16-byte event record; an area of
// a plug-in gets its events in the plug-in interface's record.
using FormEventRecord = AreaEventRecord;

// The process's form context (the FormState whose event runs; switched with
// the process) and the current form's scroll and origin words.
extern void* CurrentFormContext;
extern int16_t FormScrollOrigin[4];

// Dispatches one event to a form in use: makes it current, lets the event
// method and plug-in windows see raw events, runs the event's handler and
// the after-event steps. Handlers answer through the event's message (19,
// 34) and the form's end-of-entry, cancelled and closing-action fields.
void DispatchFormEvent(FormState* form, ToolboxEvent* event);
// The engine's current form event record: the event code, its first value
// (for event 602 the area block's address) and second value, and in place
// of the toolbox record's mouse and modifiers: mouseV the word a method
// call leaves -1 when the form's pending entries are to be handled, mouseH
// the byte copied from the object, reply the answer (0x600: consumed by a
// plug-in area).
extern FormEventRecord CurrentFormEvent;
constexpr int16_t kAreaConsumedAnswer = 0x600;

// The form's pending list (FormState::pendingEntries): an entry is added at
// the head (false when no memory is left); the entries newest first.
bool AddPendingFormEntry(FormState* form, Handle entry);
int32_t CountPendingFormEntries(const FormState* form);
Handle PendingFormEntryAt(const FormState* form, int32_t index); // from 0, the newest; 0 outside
// Gives an entry of the form's pending list to the form's runtime
// controller with the value: the entry leaves the list (freed when empty).
void HandlePendingFormEntry(FormState* form, Handle entry, int16_t value);

// Live forms by reference number, for the 32-bit context value a method
// carries: a form gets a number while registered (0 is none).
int32_t FormStateReference(FormState* form);
FormState* FormStateFromReference(int32_t reference);
void ReleaseFormStateReference(FormState* form);

// What a running method sees of the form it runs for: the method event
// code (0 outside form events), the phase-23 flag (never given), whether a
// form of the process is entering a new record of the table, the table of
// the list form in use (0 none).
int16_t MethodPhaseCode(const ExecutionFrame* context);
uint8_t ProcessPhase23Flag();
bool IsTableBeingEntered(int16_t table);
int16_t ListFormTableInUse(const ExecutionFrame* context);
// Marks the method's form for a full redraw when it is shown in the window.
void MarkFormInUseForRedraw(ExecutionFrame* context, void* window);

// Takes the method code the form model's companion loader left (lines and
// count) away from it; the caller runs it and releases it with
// DisposeHandleList.
void TakeCompanionCode(Handle* lines, int16_t* count);
// Loads a method's code by number and takes it.
void LoadMethodCode(int16_t method, Handle* lines, int16_t* count);

// --- Walks over the objects of a form ---
// The form-state argument of RunFormObjectMethodsForEvent1 that stands for
// none and also keeps the table method from running.
extern FormState* const kNoFormStateNoTableMethod;
// Runs, for one event, the methods of every field and active object of
// every page of the form at formIndex of the definition's form list (or of
// loadedForm when given), descending into subform areas on subtable fields
// for each subrecord, then the table method and the form method of
// formMethodIndex (none below 1). Only when the form's own mask has the
// event; the walk stops at the first language error. With a form state, its
// page objects are joined again for its current page at the end.
void RunFormObjectMethodsForEvent(Handle definition, Handle record, int16_t formIndex, int16_t formMethodIndex,
                                  int32_t passedWord, int16_t table, uint8_t event, Handle loadedForm,
                                  FormState* form);
// The same walk for event 1 over the form's own method; no table method
// for kNoFormStateNoTableMethod or a list form.
void RunFormObjectMethodsForEvent1(Handle definition, Handle record, int16_t formIndex, Handle objects, int16_t table,
                                   FormState* form);
// A form run as a dialog without a record: when the form's mask has event 1,
// the methods of the active objects of every page, then the given form
// method, with table 1; the form state's current page is kept.
void RunDialogObjectMethodsForEvent1(Handle container, Handle formMethod, int16_t formWord, int16_t formNumber,
                                     Handle objects, FormState* form);
// Whether running the form for the event could run any method: a table
// method, a form method, an object method under its mask, or a subform area
// on a subtable field (whose subrecords' forms may have some).
bool FormHasMethodsForEvent(Handle definition, int16_t formIndex, uint8_t event);
// The methods of the field and active objects of an area (a chain, or a form
// for its page 1 with page 0 in front) that meet the band from bandTop to
// bandBottom; with a field filter only field objects of that field. The
// current record is re-read after each.
void RunAreaObjectMethods(Handle definition, Handle record, Handle area, Handle objects, int16_t table, uint8_t event,
                          int16_t bandTop, int16_t bandBottom, int16_t fieldFilter);


// --- Object and form methods ---
// Runs, for one event, the object's method (a nonzero number and the event
// in the object's mask), then the table method and the form method of the
// form concerned (the subform's for a nonzero entry index, then the main
// form's), each under its owner's mask. Objects -1, -5 and -6 stand for none
// and run as events 10, 11 and 12; with line -1 the object method runs as a
// bare method. The process's subtable path and object reference are as
// before afterwards, the form holds its record as the methods left it, and
// its current object name stays the object's only after events 4, 13, 17, 19
// and 20.
void CallFormObjectMethod(Handle definition, Handle record, int16_t objectMethod, int16_t entryIndex, int16_t line,
                          Handle object, uint8_t event, FormEventContext* context);
// "UserSet" of the process holds the form table's highlighted records: the
// bitmap behind the set's header, the set grown to its size plus 100 bytes.
void PublishUserSet(FormEventContext* context);
// Runs the form method that LoadFormCompanionResource left, once, for a form
// drawn outside an event loop, and releases its code.
void RunLoadedFormMethod(Handle form, int16_t table);
// After a window layout: a list form publishes its highlighted records, then
// the table and form methods get event 29.
void RunResizeEventMethods(FormEventContext* context);

// --- Subform entries of the page shown ---
// Builds the entries (and the related-tables set and area-object list) of
// the form's current page: one per subform area on a subtable field of the
// form's table or on a related table the user may read, its line markers
// clamped to the area; an area whose table or form cannot be used gets none.
void BuildSubformEntries(FormEventContext* context);
// Frees the entries, their line forms and scroll bars, and the area list.
void ReleaseSubformEntries(FormState* form);
// The entry at a 1-based index, null outside the form's entries.
struct SubformEntry;
SubformEntry* FormSubformEntry(FormState* form, int16_t index);
// The 1-based index of the entry whose area object is the object, 0 none.
int16_t FindFormObjectEntryIndex(Handle object, FormState* form);
// The subrecords of a subtable field in the record: their number, the n-th
// (from 0; null past the last), the position of one (the count when it is
// not there) and whether it is there.
int16_t CountSubrecords(Handle definition, Handle record, int16_t field);
Handle GetNthSubrecord(Handle definition, Handle record, int16_t field, int16_t n);
int16_t FindSubrecordIndex(Handle definition, Handle record, int16_t field, Handle subrecord);
bool ContainsSubrecord(Handle definition, Handle record, int16_t field, Handle subrecord);
// The table a method of the object works on: the form's, or with a nonzero
// entry index on a related table that table and its current record number;
// a field object of another table gives that table, its current record
// number, its definition and its record buffer (none unless loaded).
void GetObjectTableContext(Handle definition, Handle record, Handle object, Handle* outDefinition, Handle* outRecord,
                           int16_t entryIndex, int32_t* outRecordNumber, int16_t* outTable, FormState* form);
// The form table's current record down the process's subtable path; none
// for a list form or while an engine dialog runs.
void ResolveFormRecordBuffer(Handle* out, int16_t table, FormState* form);
// The same into the form's record, with the form's own subtable path in the
// process for the time of it.
void SyncFormRecordBuffer(FormState* form);
// Before a line of a related table is left: with the structure's option, a
// transaction around it; a new or modified record of the line gets the line
// form's validate methods and, still current, is saved (a new one joining
// the selection); the related table's record is then released and the line
// no longer edited.
void SaveSubformLineRecord(int16_t line, int16_t relatedTable, FormState* form);
// The same for the current subform area's line.
void SaveLinkedLineRecord(int16_t relatedTable, FormEventContext* context);
// Leaving an object: its method with event 14 on the table its context
// gives, the form's change-method flag set meanwhile.
void RunObjectExitMethod(Handle definition, Handle record, Handle object, int16_t entryIndex, int16_t line,
                         FormEventContext* context);

// --- The current port's update region ---
// Adds the rectangle, or the region, to the update region of the current
// port's window (local coordinates).
void InvalidateCurrentPortRect(const Rect* rect);
void InvalidateCurrentPortRegion(Handle region);

// --- Form window drawing, layout, scrolling and refresh ---
// The drawing offsets are FormScroll (the form's scroll position); every
// routine below that draws puts them, the process's drawing rectangle and
// the port's clip back as they were, since methods it runs may yield.
struct GrafPort;
struct SubformEntry;
// The information band over the top of a form window, when the form has one.
constexpr int16_t kInfoBandHeight = 66;
int16_t GetInfoBandHeight(const FormState* form);
// The scroll offsets become the drawing offsets, the form area the drawing
// rectangle and the clip.
void SetFormScrollAndClip(FormEventContext* context);
// An update event: the form's window is drawn whole (page, subform areas,
// entry focus, controls, info band) inside the window's update bracket;
// another window of the process is handed to its own form.
void UpdateFormWindow(FormEventContext* context);
// The same without an update event: native controls follow the scroll
// position first.
void RedrawFormWindow(FormEventContext* context);
void DrawSubformAreas(FormEventContext* context);
void DrawSubformArea(int16_t entryIndex, bool erase, FormEventContext* context);
void DrawSubformLine(int16_t entryIndex, int16_t line, FormEventContext* context);
// The current subform area's marker, 'ICON' 760 in exclusive-or at its
// top-left corner: drawn twice, it is gone.
void ToggleSubformMarker(FormEventContext* context);
// Clips to the entry object (grown by 3, 16 more at the right for a text
// scroll bar) within the form area; false without an entry object.
bool ClipToEntryObject(FormEventContext* context);
void DrawEntryFocus(FormEventContext* context);
void DrawFormControls(FormEventContext* context);
void DrawInfoBand(FormEventContext* context);
// The visible controls of the window that belong to no page of the form.
Handle BuildControlsRegion(FormEventContext* context);
// The port's visible region copied into the region.
void CopyVisibleRegion(GrafPort* port, Handle region);
// Origin and clip for the edited line of a subform entry; entry 0: the
// scroll offsets and the form area (no clip for list forms).
void ClipToSubformEntry(int16_t entryIndex, FormEventContext* context);
// Clip to the current subform area within the form area, and back.
void SaveClipToSubformArea(FormEventContext* context);
void RestoreSavedClip(FormEventContext* context);
// The window handlers of forms run as dialogs: the event goes to the form
// inside its dialog context; an update while it is inactive is noted.
void SendEventToForm(ToolboxEvent* event, FormState* form);
void SendUpdateToForm(GrafPort* window, FormState* form);
// Ends the process's print job unless the form is being printed.
void ReleasePrintJobUnlessPrinting(FormState* form);
// Clears the second field-flag bitmap of the record, the form's record and
// the current record of every related table of the form.
void ClearRelatedFieldFlags(Handle tableDefinition, Handle record, FormEventContext* context);
void ClearRelatedFieldFlags(FormEventContext* context);
// What drawing counted, for tests and benchmarks.
struct FormWindowCounters {
    int64_t emptyLineCopies = 0; // slots filled by copying the first one
    int64_t linesDrawn = 0;
    int64_t lineLoads = 0;       // subform line records made current
    int64_t lineMethodRuns = 0;  // event-8 method passes for lines
};
extern FormWindowCounters gFormWindow;

// Scrolling and layout.
void UpdateFormScrollPosition(FormState* form);
void MoveNativeControls(FormEventContext* context);
// Scrolls so that the current subform area or the entry object shows, with
// margins of 10 above and to the left (80 when that still shows its right
// edge); nothing when it is already inside the form area.
void ScrollToEntryObject(FormEventContext* context);
void SyncTextScrollBar(Handle textEdit, Handle control, Handle object, FormEventContext* context);
void SyncTextScrollBar(FormEventContext* context);
void LayoutFormWindow(FormEventContext* context, bool runResizeMethods);
void SetUpListFormGeometry(FormState* form, bool keepScroll);
// Sets the object's rectangle, moving its entry text and scroll bar with it;
// with redraw, areas, lists and look-drawn objects are told.
void MoveFormObject(FormState* form, Handle object, const Rect* rect, bool redraw);
void ApplyWindowResize(Handle objects, int16_t horizontalChange, int16_t verticalChange, FormState* form, bool redraw);
// Adds the object's bounds to the window's update region (a detail object
// of a list form: the current line).
void InvalidateFormObject(FormState* form, Handle object);
void PrepareFormForMethod(bool resetEntryLevel, FormEventContext* context);
void RefreshFormAfterMethod(bool full, FormEventContext* context);
// The form's menu bar for its process; an area entry object is told.
void InstallFormMenuBar(FormEventContext* context);
// The entry text, the scroll bars and an area entry object follow the
// window's activation; with redraw the form's methods get event 11 or 12.
void ActivateFormWindow(FormEventContext* context, bool activate, bool redraw);

// Refresh after methods.
bool RunObjectListMethods(Handle objects, Handle tableDefinition, Handle record, Handle enteredObject);
void RunObjectListMethods(FormEventContext* context);
bool RefreshChangedObjects(Handle objects, Handle tableDefinition, Handle record, Handle enteredObject,
                           FormState* form);
void RefreshChangedObjects(FormEventContext* context);
// Sends the engine's area event to the object and redraws what the area
// changed when it asks for it.
void RunThenRedrawForm(Handle object, int16_t mode, FormState* form);
// The area asked for the form to be redrawn after its event.
extern uint8_t AreaRedrawRequested;
void ScrollArrayListToElement(Handle object);
// On loading a form: scroll bars at 0, buttons and indicators at 0 and
// enabled, array lists at no current element (choice lists are not loaded
// into the variables here).
void InitFormObjectVariables(FormState* form);
void SaveFormDrawingState(FormState* form);
void RestoreFormDrawingState(FormEventContext* context);
void AddDeferredObjectValue(FormState* form, Handle object, int32_t value);
void FlushDeferredObjectValues(FormState* form, int32_t argument);
void FlushDeferredObjectValues(FormEventContext* context);
// The native controls of the form's pages.
void AddPageControl(FormState* form, Handle control, int16_t page);
void ShowPageControls(FormState* form, int16_t page);
void RedrawPageControls(FormState* form, int16_t page);
bool HasPageControl(const FormState* form, Handle control);
void DisposePageControls(FormState* form);
