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
    kMethodDrop = 16,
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
// The table's table method number (0 none); the form's load keeps it too.
int16_t TableMethodNumber(Handle definition);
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
// Sets a subform area's scroll bar for `count` lines: it scrolls only until
// the last line shows, so a list that fits has nothing to scroll (no thumb).
void SetSubformScrollMaximum(SubformEntry* entry, int32_t count);
SubformEntry* FormSubformEntry(FormState* form, int16_t index);
// The 1-based index of the entry whose area object is the object, 0 none.
int16_t FindFormObjectEntryIndex(Handle object, FormState* form);
// The subform entry and line of the current subform area (0, 0 none): for
// a related table the entry's edited record, for a subtable the record's
// position.
void CurrentSubformLine(FormState* form, int16_t* entryIndex, int16_t* line);
// The subrecords of a subtable field in the record: their number, the n-th
// (from 0; null past the last), the position of one (the count when it is
// not there) and whether it is there.
int16_t CountSubrecords(Handle definition, Handle record, int16_t field);
Handle GetNthSubrecord(Handle definition, Handle record, int16_t field, int16_t n);
int16_t FindSubrecordIndex(Handle definition, Handle record, int16_t field, Handle subrecord);
bool ContainsSubrecord(Handle definition, Handle record, int16_t field, Handle subrecord);
// How many lines of a text field object's current text lie below those
// that fit in the object: the maximum of its text scroll bar (0 for other
// objects and an empty text).
int16_t FieldTextScrollMaximum(Handle object, FormState* form);
// The same for a variable object (kind 0 or 1) whose entry attributes ask
// for a text scroll bar: the lines of its text that do not fit, 0 for an
// undefined variable, -1 when it gets no bar.
int32_t VariableTextScrollMaximum(Handle object);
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
// The port's colours become the entry object's own (a field's with its
// table's definition, a variable's with its type), as drawing the object
// sets them; nothing without an entry object.
void SetEntryObjectColors(FormEventContext* context);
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
// Whether the process that owns the front window is the running one.
bool CurrentProcessOwnsFrontWindow();
// Detaches the hierarchical lists of the objects' tab controls, lists and
// list areas from them.
void ReleasePageHierLists(Handle objects);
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
    int64_t retainedPageCopies = 0; // updates that copied the kept page instead of drawing it
    int64_t linesOverCopies = 0;    // lines drawn over slots copied from the empty line
};
extern FormWindowCounters gFormWindow;
// Lets go of the page pixels a full update keeps for the next one.
void ReleaseRetainedFormPage();
// Set while the methods of a list line run (the data-entry commands do not
// start a form then).
extern int32_t gLineMethodDepth;
inline bool RunningLineMethods() { return gLineMethodDepth > 0; }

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
// A list form whose table's selection a method replaced shows the new one
// from its first line: its lines read again, its bar's range the new count,
// its highlighted records dropped unless the form keeps them.
void ShowNewListSelection(FormEventContext* context);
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
// enabled, array objects filled from their choice-list items, lists given
// their choice list, array lists at no current element.
void InitFormObjectVariables(FormState* form);
// An array object's variable becomes a text array of its choice-list items
// (the current element kept within the count, else 1); in a web process
// only an undefined variable is filled.
void LoadChoiceListIntoArray(Handle object, bool web);
// A list object whose entry attributes name a choice list shows it: a list
// owned by the object is made and filled unless its variable already names
// a live one, and the variable refers to it.
void LoadObjectHierList(Handle object, bool web);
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
// --- Entry filters and entry text ---
// An entry filter is a pattern of entry positions ("#", with "!c" choosing
// the placeholder shown while a position is empty and "&"/"~" plus a class
// choosing what may be typed there, "~" upper-casing it) and literal
// characters between them. Parsed, it is a handle of segments: a 16-bit
// count, a 16-bit word (a set-only filter's maximum length, and the caret
// while entering), then 40-byte segments. The template (placeholders and
// literals, at most 255 characters) is what the entry text shows before
// anything is typed; the value entered is made of the entry positions'
// characters alone.
using TEHandle = Handle;
#pragma pack(push, 1)
struct EntryFilterSegment {
    uint8_t kind; // 0 entry positions, 1 literal characters
    uint8_t filler;
    int16_t first; // 0-based positions in the template; -1, -1 in a set-only filter
    int16_t last;
    uint8_t placeholder;
    uint8_t allowed[32]; // character c: bit c % 8 of byte 31 - c / 8
    uint8_t upperCase;
};
#pragma pack(pop)
static_assert(sizeof(EntryFilterSegment) == 40);
constexpr int32_t kEntryFilterHeaderSize = 4;
enum : uint8_t { kEntrySegment = 0, kLiteralSegment = 1 };

struct EntryTextState {
    // Set when typing passed the last entry position: the entry moves on.
    bool entryComplete = false;
    // Leaves the selection alone when a value is put into an entry text.
    bool noSelection = false;
};
extern EntryTextState gEntryText;

// The segments of an entry filter text (a "|name" text names a stored
// format), never null: an empty count for an empty text. The template goes
// to outTemplate (256 bytes, length-prefixed, zero after it) when given.
Handle ParseEntryFilterText(const uint8_t* filter, uint8_t* outTemplate);
// The same for an object's entry attributes (an EntryFilterRecord or 0).
Handle ParseEntryFilter(Handle entryAttributes, uint8_t* outTemplate);
int16_t EntryFilterSegmentCount(Handle segments);
// Segment i from 0 (null outside the count); valid until the handle moves.
EntryFilterSegment* EntryFilterSegmentAt(Handle segments, int16_t i);
bool IsEntryCharacterAllowed(const EntryFilterSegment* segment, uint8_t c);
// A filter of one segment at -1: typed characters are tested, none placed.
bool IsSetOnlyFilter(Handle segments);
int16_t EntryFilterWord(Handle segments);
void SetEntryFilterWord(Handle segments, int16_t word);
// Puts a value's characters into the entry positions of the template the
// record already holds (with no segments or a set-only filter, the value
// replaces the text).
void ApplyEntryFilterToText(const uint8_t* characters, int32_t length, TEHandle te, Handle segments);
// A click in the entry text: the caret rests on entry positions only.
void HandleEntryFilterClick(Point point, bool shift, TEHandle te, Handle segments);
// One typed key (8 backspace, 28 to 31 the arrows, 127 delete).
void HandleEntryFilterKey(int16_t character, TEHandle te, int16_t modifiers, Handle segments);
// The value typed: the entry positions' characters in a new handle
// (allocated set), or the record's own text (allocated clear) when there
// are no segments, a set-only filter or wholeText.
void GetEntryText(TEHandle te, Handle* text, int32_t* length, bool* allocated, Handle segments,
                  bool wholeText = false);
// A text edit record for an entry in the current port, right-aligned when
// the system text runs right to left.
TEHandle NewEntryTextEdit(const Rect* rect, int16_t font, int16_t size, int16_t style);
// An object's current value as its entry text (entering: the value as it
// is edited; otherwise as displayed, through the object's display format).
// segments: the object's parsed filter, 0 for none.
void SetEntryTextFromVariable(Handle object, bool entering, TEHandle te, Handle segments);
void SetEntryTextFromField(Handle definition, Handle record, Handle object, bool entering, TEHandle te,
                           Handle segments);

// --- Entry checks ---
// Leaving an entered object: the typed text is converted by the type of the
// field or variable, tested against the object's entry attributes (a
// required and an excluded choice list, a minimum and a maximum) and, for a
// field with a unique index, against the other records, then stored. The
// first failure is told by an alert and is the only one; a refused entry
// stores nothing and leaves the typed text as it was.
struct DateRecord;
struct TypedValue;
struct EntryCheckContext {
    Handle objects = 0;     // the objects of the form's page
    Handle definition = 0;  // the table definition of a field object
    Handle record = 0;      // the record buffer the value goes into
    Handle object = 0;      // the entered object
    bool noChecks = false;  // convert only (invalid numbers stored as converted)
    bool quiet = false;     // a refusal shows no alert (a browser's post)
    int16_t table = 0;
    TEHandle textEdit = 0;
    Handle segments = 0;    // the entered object's parsed filter, 0 none
    FormState* form = nullptr;
    bool areaLeave = false;
    int32_t recordNumber = -1; // the record being entered
    // What the checks leave.
    bool valid = true;
    int16_t field = 0;
};
// The messages of the checks: string lists and items.
constexpr int16_t kEntryListMessages = 122, kNumberMessages = 80, kDateMessages = 14, kTimeMessages = 132;
constexpr int16_t kUniqueMessages = 24;
// At most this many characters of an entry are converted.
constexpr int32_t kEntryConversionLimit = 80;
// A unique field's index busy with another process is waited for this long.
constexpr uint32_t kUniqueIndexWaitTicks = 60;

// Converts, checks and stores the entry; true when it is valid.
bool ValidateAndStoreEntry(EntryCheckContext* context);
// A value that arrived without typing (a browser's post) for a value of the
// type (a value type; alpha for an alpha field): numbers, dates and times
// converted into *value, alpha cut to the field's length, with the checks a
// typed entry gets (the object's lists and bounds, a field's uniqueness) and
// no alert; for text and other types only the text checks run and *value is
// left alone. True when the value may be stored.
bool CheckPostedEntry(EntryCheckContext* context, uint8_t valueType, const uint8_t* bytes, int32_t length,
                      TypedValue* value);
// False for a real whose text is empty or the "not a number" text.
bool IsRealValid(double value);
bool FitsInteger16(double value);
bool FitsInteger32(double value);
// The list and range checks of one type: on failure the context's valid
// flag is cleared and the message shown.
void CheckRealEntry(double value, EntryCheckContext* context);
void CheckDateEntry(const DateRecord* value, EntryCheckContext* context);
void CheckTimeEntry(int32_t seconds, EntryCheckContext* context);
void CheckTextEntry(const uint8_t* text, EntryCheckContext* context);
// The uniqueness of a field value among the table's other records.
void CheckUniqueEntry(const TypedValue* value, EntryCheckContext* context);
// The text of a 64-bit integer entry: true with the value when the text is
// a signed decimal integer in range (spaces around it allowed).
bool ParseEightByteEntry(const uint8_t* text, int32_t length, int64_t* value);
// The related-record lookup a field entry starts: pending while the relation
// walk runs, with the table, record and field being related; whoever offers
// the user a choice among several related records sets cancelled when the
// user declines, and the entry is then refused.
struct RelatedLookupState {
    bool pending = false;
    bool cancelled = false;
    int16_t table = 0;
    Handle record = 0;
    int16_t field = 0;
};
extern RelatedLookupState gRelatedLookup;
// The record of the related table whose related field holds the value: the
// related table's current record when it does (an entry's lookup made it
// current), else the one the field's index finds; -1 none.
int32_t FindRelatedRecord(TypedValue* value, int16_t relatedField, int16_t relatedTable);

// --- Form object bounds, variables and array lists ---
// A form object and the form in use it belongs to (none outside a form).
struct HierList;
struct FormObjectVisitor {
    Handle object;
    FormState* form;
};
// A hidden object is parked this far to the left, outside every window,
// and comes back by the same distance when shown.
constexpr int32_t kHiddenObjectOffset = 10000;
// The object's stored rectangle, as it is (a hidden object's lies parked).
void GetObjectDisplayBounds(const FormObjectVisitor& visitor, Rect* out);
// Stores the rectangle; one given for a hidden object that is not parked
// yet is parked first (computed in 32 bits, kept within 16).
void SetObjectDisplayBounds(const FormObjectVisitor& visitor, const Rect* rect);
// The display bounds placed in the window: shifted by the form's scroll, or
// in a list form by the header's horizontal scroll or the current line.
void GetObjectWindowBounds(const FormObjectVisitor& visitor, Rect* out);
// What invalidating the object covers: a list form's detail object, the
// current line; otherwise its window bounds with room for a focus frame or
// a default button's ring and for a scroll bar.
void GetObjectInvalidationBounds(const FormObjectVisitor& visitor, Rect* out);
void InvalidateFormObject(const FormObjectVisitor& visitor);
bool IsObjectInListHeader(const FormObjectVisitor& visitor, bool vertical);
bool IsObjectInListDetail(const FormObjectVisitor& visitor, bool vertical, bool includeFooter);
// The variable an active object shows: read (a shallow copy) and replaced
// (its old value disposed, the new one's handles taken over).
void GetObjectVariableValue(Handle object, TypedValue* value);
void SetObjectVariableValue(Handle object, const TypedValue* value);
// Stores the value unless the variable already holds an equal one (then
// the value is disposed and the variable stays unmarked); true when stored.
bool StoreObjectVariableValue(const FormObjectVisitor& visitor, TypedValue* value);
// The object's variable set to a reference to the list.
void StoreHierListRef(const FormObjectVisitor& visitor, HierList* list);
// The live list the object's variable refers to, attached to the object;
// none when there is none or it belongs to another object.
HierList* SyncObjectVariable(Handle object);
// The lines the text takes in a text edit record of the rectangle and font.
int16_t TextLineCount(const uint8_t* text, int32_t length, const Rect* rect, int16_t font, int16_t size,
                      int16_t style);
// The 1-based line of an array list (or hierarchical list) under the point,
// rect set to that line less the scroll bar; -1 below the last element
// (rect the area below the last line) and for other objects.
int16_t ArrayListLineAtPoint(Handle object, FormState* form, Point point, Rect* rect);
// Array lists: the line height (the object's row height, else its font's),
// one element drawn into its line by its type and the object's display
// format (numbers to the right), every visible line of the list and of the
// lists linked to it from their first visible line with the current element
// highlighted, the lists bound to a scroll bar moved by a part of it (line
// or page; any other part takes the control's value), and a list's first
// visible line set so that an element shows (a number's value, else the
// array's current element), the fewest lines moved.
struct ActiveObjectRecord;
int16_t ArrayListLineHeight(const ActiveObjectRecord* object);
void DrawArrayListLine(Handle object, const TypedValue* array, int32_t element, const Rect* line, bool highlighted);
void DrawArrayListObject(Handle object, FormState* form);
void ScrollArrayListsByControl(FormState* form, Handle control, int16_t part);
void ScrollArrayListToValue(Handle object, const TypedValue* value);
// What an event tells of an object: an active object's variable name and
// reference flag, a field object's field and table.
struct ObjectEventDescription {
    uint8_t name[32];
    uint8_t reference;
    int16_t field;
    int16_t table;
};
void DescribeObjectForEvent(ObjectEventDescription* description, const FormObjectVisitor& visitor);
// The value an object shows (a shallow copy): an active object's variable,
// a field object's field in the form's record or its table's current record;
// false when there is none.
bool FetchObjectValue(const FormObjectVisitor& visitor, TypedValue* value);
// A click on an object hosting a framework view goes to the view with the
// point made relative to the object's top-left corner; whether the view
// took it (false without a view).
bool ForwardClickToObjectView(const FormObjectVisitor& visitor, const ToolboxEvent* event, Point point);
// Whether the field differs from the one the last go-to request of the
// current form names.
bool IsFieldOtherThanDesignated(int16_t field);
// Before the objects of a band (bandTop to bandBottom) are shown: buttons
// and indicators start at 0 (reset) or keep a numeric value, hierarchical
// lists take the object's rectangle, array lists with a scroll bar get its
// range and add it to controls (at most capacity, the number
// added in controlCount). True when the band has nothing to click.
bool PrepareActiveObjectsOfBand(Handle objects, Handle* controls, int16_t capacity, int16_t* controlCount,
                                int16_t bandTop, int16_t bandBottom, bool reset);

// --- Subform lines, linked records, keystroke steps and subform routing ---
// A subform area's line kind: a related table is addressed by its negated
// number (below 1), a subtable by its subtable field (1 and above).
// The method event a line gets when it is added (1) or opened (2), when a
// list-form line is opened in the input form (25), and the one the
// enclosing form's methods get when the subform's own form returns (26).
enum : uint8_t {
    kMethodNewLine = 1,
    kMethodExistingLine = 2,
    kMethodListLineOpened = 25,
    kMethodSubformReturn = 26,
    kMethodAfterKeystroke = 28,
};
// The alert shown when the user may not create records of a line's table.
constexpr int16_t kLineCreationAlertList = 160, kLineCreationAlertItem = 5;
// A subform area whose lines may be entered.
constexpr int16_t kSubformLinesEnterable = 0x800;

// The subrecords of a subtable field of the form's record: the last one by
// the field's chain, the last one by the list's own links, and the one
// before a given subrecord (none for the first or one not in the chain).
Handle LastSubrecordOfField(int16_t field, FormEventContext* context);
Handle LastSubrecordInList(int16_t field, FormEventContext* context);
Handle PreviousSubrecord(int16_t field, Handle subrecord, FormEventContext* context);
// A saved record joins the end of its table's selection (nothing when it
// is already its last element).
void AppendSavedRecordToSelection(int16_t table, int32_t record);
// A new record of a related table takes, in every field with an automatic
// relation (not a subtable field, not invisible), the value of the related
// field in the related table's current record when the types agree;
// nothing in a subtable form.
void CopyLinkValuesToNewRecord(int16_t relatedTable, FormEventContext* context);
// Makes an object the entry object: a subform area is entered at its first
// line; any other object is entered and gets a synthetic click (horizontal
// -1000 for the form's own table, -1001 for a line's).
void EnterFormObjectByProgram(Handle definition, Handle record, Handle object, FormEventContext* context);
void EnterSubformArea(Handle area, FormEventContext* context);
// Adds a line to the current subform area (a new subrecord, or a new record
// of the related table saved at once) and enters it. Without the related
// table's creation rights the alert shows and nothing changes; a record that
// cannot be saved gives no line.
void AddSubformLine(FormEventContext* context);
// Opens the edited line's record (or a list form's record) in the table's
// input form, run by the form's subform state in the same window: record
// -3 for a new one; page the input form's page; prepare: the subform form
// is loaded (else it shows the new record of an already loaded form).
void OpenLineInInputForm(int32_t record, int16_t page, bool prepare, FormEventContext* context);
// The form window is left: an area entry object is told (area event 41)
// unless its exit or change method runs, and the form's menu bar leaves the
// process when it is the one installed.
void LeaveFormWindow(FormEventContext* context);
// The current area's selected line (a new one when there is none and the
// area may be entered) opened in the line's input form.
void EditSubformLine(FormEventContext* context);
// Runs the entry object's keystroke method (event 17, or 28 after the key)
// with the key in the form state; the key as the method left it (0: refused).
int32_t RunKeystrokeMethod(int32_t keystroke, bool after, FormEventContext* context);
// The next (or previous) visible radio button of the button's group in the
// chain, wrapping round (IsSameRadioGroup).
Handle FindNextRadioButton(Handle radio, Handle chain, bool backwards);
// Gives the window the form's size within the form's limits, resizing it
// only when it differs.
void FitWindowToForm(FormEventContext* context);

// Forwards the form's event to its subform state while a line is edited in
// the subform's own form (a leave-record event closes that form) and, once
// that form has ended, applies its closing action: cancel drops a new line
// and a line's changes, accept saves, next/previous/first/last open that
// line, the page actions change the subform form's page.
void RouteEventToSubform(FormEventContext* context);
// Ends the subform's form for the edited line: 70 (and with mode 1 also 17)
// to the subform state, then the line is saved, dropped or put back as the
// form ended. Mode 0 keeps the subform form loaded for the next line.
void EndSubformEntry(int16_t mode, FormEventContext* context);
// Opens the current line again in the subform's form (after a page change).
void ReopenSubformLine(FormEventContext* context);
// The process's transaction is validated or cancelled when the enclosing
// form did not start inside one.
void ValidateSubformTransaction(FormState* form, FormEventContext* context);
void CancelSubformTransaction(FormState* form, FormEventContext* context);
// Command 241 before the transaction is cancelled: the method's form in use
// ends its subtable entry.
void EndMethodFormSubtableEntry(ExecutionFrame* frame);

// --- Entering and leaving objects, buttons, standard actions and pages ---
// The object bytes entry reads. Fields and active objects keep "may take the
// focus" and "stops the tab key" in their two focus flags (both set in
// records read from older streams); an active object's entry flag is its
// enterable byte and the low bit of its state word its focus. The edited
// byte (the typed text was changed) is a field's first spare byte after its
// focus flags and an active object's third flag byte (the one a combo box
// sets when its text was edited). A
// button's standard action is its variable option byte 3, its key
// equivalent its option byte 4. The entry attributes' mandatory byte is the
// byte after their enterable byte.
bool IsObjectFocusable(Handle object);
bool IsObjectTabStop(Handle object);
bool IsObjectEdited(Handle object);
void SetObjectEdited(Handle object, bool edited);
bool HasObjectFocus(Handle object);
void SetObjectFocus(Handle object, bool focus);
uint8_t ObjectStandardAction(Handle object);
bool IsObjectMandatory(Handle object);

// The object's own settings allow entry (focusable, no entry attributes or
// their enterable byte; a subform area flag 0x400 or 0x800).
bool IsObjectMarkedEnterable(Handle object);
// Whether the object may become the entry object; tabbing: the focus moves
// by key (tab stops asked), not by a click or a go-to.
bool IsObjectEnterable(FormEventContext* context, Handle object, bool tabbing = false);
// The first enterable object from start on (start included), forward along
// the chain or backward; subform areas count only in the page's own chain.
Handle FindEnterableObject(FormEventContext* context, Handle chain, Handle start, bool forward, bool tabbing = true);
// The first enterable object of the current page, else of the whole chain;
// the current subform line is forgotten.
Handle FindFirstEnterableObject(FormEventContext* context, bool wholeForm);
// At the start of entry (a new page or record): the pending go-to target,
// else the next entry object chosen, else the first enterable object.
void EnterStartObject(FormEventContext* context);
// Makes the object the entry object: its method with event 15, its value
// put into a new entry text.
void EnterFormObject(FormEventContext* context, Handle object);
// The date form an entered date field shows: the long year (7) when its
// entry filter's text asks for four digits ("####", "0000", "^^^^"), without
// a filter when its display format is 7 or 15; else the short one (4).
int16_t EnteredDateForm(Handle object);
// Leaves the entry object (accepting: the typed value is checked and
// stored); false when the value was refused and the entry stays.
bool LeaveEntryObject(FormEventContext* context, bool accept = true);
// Checks and stores the typed value of the object; false when refused.
bool AcceptObjectEntry(Handle definition, Handle record, Handle object, TEHandle textEdit, int16_t entryIndex,
                       int16_t line, int32_t recordNumber, int16_t table, bool runChangeMethod,
                       FormEventContext* context);
// After a change method: whether the pending go-to request targets another
// object than this one (its edited byte is then cleared).
bool IsObjectReentryPending(FormEventContext* context, Handle target);
// After a method hid the entry object or made it unenterable: the entry
// moves to the next enterable object (else the first); false when the
// object keeps the entry.
bool MoveEntryFromLostObject(FormState* form, Handle object);
// An area object's entry events: entered (21), left (22; an answer of
// kAreaRefusesLeave keeps the entry), focus taken (40), left for good (41).
enum : int16_t { kAreaEntered = 21, kAreaLeft = 22, kAreaFocusTaken = 40, kAreaLeftForGood = 41 };
constexpr int16_t kAreaRefusesLeave = 103;
// Sends the area the event with its message through RunThenRedrawForm; the
// area's answer.
int16_t SendAreaFormEvent(Handle object, int16_t code, int32_t message, FormState* form);
// The entry text into the form's saved text, and its release.
void RememberEntryText(FormEventContext* context);
void DisposeSavedEntryText(FormState* form);
void DisposeEntryText(FormState* form);
// Radio buttons whose variable names begin with the same letter (either
// case) are one group.
bool IsSameRadioGroup(Handle first, Handle second);
// The value of a button's variable as a long (a real rounded, an eight-byte
// value by its low word, other types 0), and a value stored in its type.
int32_t ButtonValue(Handle object);
void StoreButtonValue(Handle object, int32_t value);
// A click on a radio button, check box or button tracked by the current
// look; the context's action result tells whether the value changed. A
// button's hit runs its standard action.
void ClickRadioButton(Handle object, FormEventContext* context);
void ClickCheckBox(Handle object, FormEventContext* context);
void ClickButton(Handle object, FormEventContext* context);
// A hit on a radio button: it is set to 1 (again, when it was on) and every
// other of its group on the page is turned off; false when its variable is
// disabled.
bool SetRadioButtonOn(Handle object, FormEventContext* context);
// A single-record form in a plain window can be activated only when its
// page has something to enter or a default or key-equivalent button.
bool UpdateWindowActivatable(FormEventContext* context);

// Whether a field holds no value, by type (boolean, BLOB and subtable
// fields never count as empty).
bool IsFieldEmpty(Handle definition, Handle record, int16_t field);
// True when a mandatory value is missing; one alert names the field and its
// table. False for display-only and list forms and in query mode.
bool CheckMandatoryFields(FormEventContext* context);
// Writes the disabled state of every standard-action button of the objects
// into bit 15 of its variable's flags; true when any state changed.
bool UpdateButtonStates(Handle objects, FormEventContext* context);
// The result a button's method leaves for the form: 3 keeps the form open.
extern int16_t FormPendingResult;
// Performs the button's standard action after its variable was set.
void RunButtonAction(Handle object, FormEventContext* context);
// After a click on the context's hit object changed something: its method
// for the click, then the pending result and its subform line action.
void RunButtonMethodAndLineAction(FormEventContext* context);
// Actions 8 to 11: the entry object is left first; a refused value stays.
void RunPageAction(int16_t action, FormEventContext* context);
// The form's key set: the accept, tab and return keys (3, 9, 13), the
// accept, cancel and line keys of the keyboard settings and the key
// equivalent (the character in its option byte 4) of every active object of
// the page.
void CollectKeyEquivalents(FormEventContext* context);
// While the process runs an engine dialog: gives the "bOK" and "bCancel"
// buttons the form's dialog button titles, widening a button leftwards to
// its title's width + 20 (the Cancel button moves with a widened OK).
void SetDialogButtonTitles(FormState* form);
void GoToFormPage(int16_t page, FormEventContext* context);
// Deletes the current line of the current subform area: a related record
// is deleted (a locked one is kept with an alert), a subrecord unlinked.
void DeleteSubformLine(FormEventContext* context);
// The engine's texts of mandatory values and subform lines.
constexpr int16_t kMandatoryMessages = 146, kSubformLineMessages = 154;
// --- The web form bridge ---
// A web process runs a form without drawing: the browser posts the filled
// page back and the bridge turns the posted items into values, the pressed
// button's action and the end of entry.
// Event 16 of a web form: a hidden engine window, the form loaded (keepForm
// 0) or kept (1, a page change), its current page's objects ordered row
// first, then column, and the event-1 methods. A form that cannot be loaded
// ends cancelled at once.
void SetUpWebForm(FormEventContext* context, uint8_t keepForm);
// Event 17 (keepForm 0) or a page change (1): the closing methods, and what
// the set-up built released; the hidden window always goes.
void CloseWebForm(FormEventContext* context, uint8_t keepForm);
// Every area object of every page is told that the form or page closes.
void NotifyAreaObjectsOfClose(FormEventContext* context);
// Applies a posted body (URL-encoded items) to the form (event 99). With no
// context (a method run from a web request) only process variables are
// assigned, a name's "." becoming "_".
void BindPostedFormData(FormEventContext* context, Handle body);
// Event 100: a request text holding "QZVar" is bound as a post; one holding
// "QZRefresh" refreshes the form and runs its timer methods.
void HandleWebFormRefresh(FormEventContext* context, Handle requestText);
// The first active object of the page bound to the variable (a name, or a
// compiled reference) whose interprocess flag is the given one; the first
// picture object (type 10 or 21) with the picture number. 0 when none.
Handle FindWebVariableObject(FormState* form, const uint8_t* variable, uint8_t interprocess);
Handle FindWebPictureObject(FormState* form, int32_t number);

// --- Edit commands in forms ---
// The Edit menu's items: undo, cut, copy, paste, clear, select all and show
// clipboard (2 and 8 separate them).
enum : int16_t {
    kEditUndoItem = 1, kEditCutItem = 3, kEditCopyItem = 4, kEditPasteItem = 5,
    kEditClearItem = 6, kEditSelectAllItem = 7, kEditClipboardItem = 9,
};
// A choice of the Edit menu (menu in the high word, item in the low) for
// the form: an area entry object gets it as an area event, another
// process's front window as a Command key, else the form's own command.
void DoFormEditCommand(FormEventContext* context, int32_t choice);
// Enables and disables the Edit menu's items for the form in front.
void UpdateFormEditMenu(FormEventContext* context);
// The commands on the entry text, a picture field or variable, or a list
// form's selection. Undo swaps the entry text with the saved copy.
void UndoEntryText(FormEventContext* context);
void CutOrCopyInForm(FormEventContext* context, bool cut);
void PasteInForm(FormEventContext* context);
void ClearInForm(FormEventContext* context);
void SelectAllInForm(FormEventContext* context);
// The entry object changed by an edit: its changed mark (and the form's
// record-changed flag for a field), its text scroll bar in step.
void MarkEntryTextChanged(FormEventContext* context);

// --- Form runners and the form life cycle ---
// The runners show forms for the data-entry commands: a record in the
// table's input form, a selection in its output form as a list, a form
// picked by name as a dialog. Each makes the form's FormState, opens or
// reuses a window, sends load (16) and show record (21), runs the event
// loop until the form's end-of-entry flag, then about-to-close (70) and
// close (17), and acts on the closing action (1 cancel, 2 accept, 3 to 6
// accept and move to the next, previous, first or last record, 7 delete).
// A web process takes its events from web requests instead.
struct TableContext;
// 1 when the form ended without the cancelled flag; 0 when cancelled or
// when the run record cannot be allocated. record: -3 for a new record;
// subtableRecord: the subrecord a subtable form shows (0 otherwise).
uint8_t RunFormInWindow(Handle table, TableContext* selection, int32_t record, int32_t tableNumber,
                        uint8_t saveAllowed, uint8_t subtableForm, uint8_t scrollBars, Handle subtableRecord = 0);
// Runs the table's input form as a query form on a new empty record
// (record number -3): its fields take criteria rather than values. Answers
// the criteria typed (the form's handle of one slot per field, now the
// caller's; 0 when none) and sets cancelled when the form was cancelled or
// the process aborted.
Handle RunQueryFormInWindow(Handle table, int32_t tableNumber, uint8_t* cancelled);
// Shows the table's selection (one record straight in its record form
// unless the list is forced); OK is 1 when it ended without cancel.
void RunSelectionForm(int16_t table, uint8_t modifiable, uint8_t alwaysList, uint8_t scrollBars);
// Runs the table's form of that name as a dialog; 1 when it ended
// without cancel.
uint8_t RunNamedFormDialog(int16_t table, const uint8_t* formName);
// Set when the last form run by RunFormInWindow ended by deleting its
// record (closing action 7); cleared when a runner starts.
bool FormDeletedRecordFlag();
// Opens a window for the form on the process's window stack: kind 1 list,
// 2 record, 3 dialog; form 0 takes the table's output form (kind 1) or its
// input form. The window, or null when nothing was opened (no form, a kept
// top entry, or a plain top entry reused).
enum : uint8_t { kListFormWindow = 1, kRecordFormWindow = 2, kDialogFormWindow = 3 };
struct GrafPort;
GrafPort* OpenFormWindow(FormState* form, uint8_t kind, uint8_t scrollBars, int16_t formNumber);
// The rectangle OpenFormWindow gives a window of the kind measuring
// width x height on the main screen for a process number.
Rect FormWindowRect(uint8_t kind, int16_t width, int16_t height, int16_t processNumber);
// A web process's wait for the next request a form must dispatch; returns
// on such a request or when the connection's context ends.
void RunFormEventLoop();
// One pass of a web process's loop over a form: waits (the other processes
// run) for the request the form must handle and dispatches it (a post as
// form event 99, a refresh as 100); an aborted wait ends the form's entry,
// cancelled.
void NextWebRequest(FormState* form, ToolboxEvent* event);
// Runs the method a web request names (kinds 8, 10 and 11); a number
// outside the structure's methods runs nothing and sets the last error.
void RunWebRequestMethod(int16_t kind);
// Serves the connection's requests while a reply document is pending (a
// non-zero document replaces the pending one).
void ServeWebDocumentRequests(Handle document);
// The accept step of a record form: 1 when the record was saved or
// nothing needed saving (the form's accepted flag).
uint8_t AcceptFormRecord(FormState* form, uint8_t saveAllowed, uint8_t transactionAtStart);
// Whether the form's record, its subrecords, its table context or its
// entry changed (the form's modified flag).
void ComputeFormModified(FormState* form);
// What the runners keep and let tests steer: the ticks of the last event
// wait; a hook called at every pass of a form's loop with the form, and in
// place of a web wait's yield with null (tests play the user and the
// connection process there); whether the last form deleted its record.
struct FormRunnerState {
    int32_t lastWaitTicks = -2;
    void (*loopHook)(FormState* form) = nullptr;
    bool deletedRecord = false;
    // The form a subtable form runs in (its position in the subtable's form
    // list), set by the command that enters subrecords; 0 its default.
    int16_t subtableInputForm = 0;
};
extern FormRunnerState gFormRunner;

// The life-cycle handlers (events 16, 21, 22, 70 and 17).
void LoadFormForEvent(FormEventContext* context);
void ShowFormRecord(FormEventContext* context);
void LeaveFormRecord(FormEventContext* context);
void RefreshAreasBeforeClose(FormEventContext* context);
void DetachPageHierLists(FormEventContext* context);
void CloseFormForEvent(FormEventContext* context);
// The alert of a form resource that cannot be loaded (last error -9988),
// naming the form (its entry in the table's form list, 0 a dialog's own
// form), its table and the structure file.
void ShowFormLoadError(int16_t table, int16_t formEntry);
// The text scroll bars of the page's text objects.
void SetUpPageTextScrollBars(FormEventContext* context);

// 'POSW' window frames: entries of five big-endian 16-bit values
// {context, top, left, bottom, right}. Writes the frame into the resource
// handle: the entry of the same context is overwritten, otherwise one is
// appended when mayAppend. A handle whose size is not a whole number of
// entries is refused and left as it was. Whether the frame was written.
constexpr int32_t kWindowFrameEntrySize = 10;
bool WriteWindowFrame(Handle frames, int16_t context, const Rect& frame, bool mayAppend);
// Reads the frame of a context; false when absent or refused.
bool ReadWindowFrame(Handle frames, int16_t context, Rect* frame);
// At close: the form's window frame in screen coordinates stored under its
// resource number in the structure's resource file.
void SaveFormWindowFrame(FormState* form);
// --- Choosing a related record ---
// The records of a related table that match a value, offered in the
// "Select Record" dialog: the table, the indexed field searched (the first
// column), the field shown beside it (no second column when it is the
// searched field), how many records matched and the first column's width.
struct SelectRecordLookup {
    int16_t table;
    int16_t relatedField;
    int16_t shownField;
    int32_t count;
    int16_t firstWidth;
};
// Looks the value up in the related field's index: the one match becomes
// the answer, several are offered in "Select Record" when a field can be
// shown (firstField 0: the first displayable field; -1: never ask). The
// chosen record, or -1 when none matched, the field has no usable index or
// the user cancelled. The table's selection holds the matches.
int32_t RelateOneWithChoice(int16_t relatedField, int16_t relatedTable, int16_t firstField, const TypedValue* value);
// Runs "Select Record" over the first 1000 records of the table's
// selection: the record of the chosen line, or -1.
int32_t RunSelectRecordDialog(SelectRecordLookup* lookup);
// The first field that is not a picture, boolean, subtable or BLOB; 0 none.
int16_t FirstDisplayableField(Handle definition);
// Column widths: units by the field's type times the width of "W" in the
// list font (6 for a small single-byte font).
int16_t SelectRecordCharWidth(int16_t fontSize);
int16_t SelectRecordColumnWidth(Handle definition, int16_t field, int16_t charWidth);
// The dialog's width for its columns (240 to 600) and its place in the area.
int16_t SelectRecordWindowWidth(int16_t firstWidth, int16_t secondWidth);
void PlaceSelectRecordWindow(const Rect* area, int16_t width, Rect* window);
// A field of a record as one line shows it (at most 79 characters).
void SelectRecordFieldText(Handle definition, Handle buffer, int16_t field, uint8_t* out);
// Draws the line of a selection position (1-based) from the pen position.
void DrawSelectRecordLine(const SelectRecordLookup* lookup, int32_t position, const Rect* line, Point pen,
                          bool highlighted);
// Asks whether to create a record of the table for a value that matches
// none ("CreateLinkedRecord"): true when the user accepted.
bool AskCreateLinkedRecord(int16_t table);

// --- Clicks in a form ---
// A click made by the program carries one of these horizontal values
// instead of a point: the entry object, or the current subform area, is the
// target. Any value of -999 or more is a real point.
constexpr int16_t kSyntheticEntryClick = -1000;
constexpr int16_t kSyntheticAreaClick = -1001;
bool IsSyntheticClick(const ToolboxEvent* event);
// Whether the click time comes within the double-click interval of the
// last one (one tick short counts, exactly the interval does not).
bool IsWithinDoubleClickTime(uint32_t time, uint32_t lastTime);
// Hidden objects never take clicks; a field only when the form is not
// display only and its entry filter (if any) lets it be entered; an active
// object always; a subform area when the form is neither display only nor a
// list form and the area's lines can be entered or opened.
bool IsObjectClickable(Handle object, FormEventContext* context);
// The object under a window point (moved by the form's scroll offsets): the
// last clickable field, active object or subform area of the page's chain
// that contains it, the one drawn on top; 0 when none.
Handle HitTestFormObjects(Point point, FormEventContext* context);
// Before a click acts: the entry object's value is accepted (true when
// there is no entry object, or when it was).
bool LeaveEntryObjectForClick(FormEventContext* context);
// An engine dialog's validation request: accepts what the entry object holds
// as leaving it would (its value stored, its change method run) but keeps
// the entry, its text and its caret, so typing goes on; true when there was
// nothing to accept or the value was accepted.
bool AcceptEntryInPlace(FormEventContext* context);
// One click in the form described by the context's event: hit test, double
// click, leaving and entering objects, and the object's own click.
void HandleFormClick(FormEventContext* context);
// A page button (standard action 15): the page its variable names becomes
// the form's requested page; true when it named one.
bool RequestedPageFromObject(Handle object, FormState* form);

// Graduated indicators and dials. The value at a position along an
// indicator of the length: rounded to a positive step, at most the maximum.
double IndicatorValueAt(double minimum, double maximum, double step, int32_t position, int32_t length);
// A dial's angle for the pointer about the centre (0 pointing left, 90 up,
// 180 right): angles past 180 come back to 180 up to 270 and to 0 after.
int16_t DialAngleAt(Point center, Point pointer);
int16_t ClampDialAngle(int32_t angle);
double DialValueAt(double minimum, double maximum, double step, int16_t angle);
// Follows the mouse while it is down over an indicator or dial, storing
// each new value into its variable and redrawing it.
void DragIndicatorValue(Handle object, Point point, FormEventContext* context);
// Shows the choice list (number -1: none) for the entered field: the item
// chosen replaces the entry's text (through its entry filter when it has
// one), the object is marked changed and the entry is left; false when
// nothing was chosen.
bool ChooseFromFieldList(int16_t list, FormEventContext* context);
// Steps a graduated indicator (kinds 12 to 14) by its format's step (1
// without one) up (direction 1) or down (-1), within its minimum and
// maximum, and redraws it; false for another object, a disabled one or one
// its entry filter keeps from being entered.
bool StepIndicatorValue(Handle object, int32_t direction, FormEventContext* context);
// A toggle of kind 9 released inside: its variable flips and every other
// kind-9 toggle of the page whose variable starts with the same letter
// (upper-cased) and holds 1 is set to 0.
void ToggleGroupedButton(Handle object, FormEventContext* context);

// Pictures keep a trailer of 6 bytes at the end of their data: the origin
// (vertical, horizontal, big-endian words) and the transfer mode (8 to 15).
// A picture shorter than the trailer is never read or written.
// Writes the mode into the picture's trailer and marks the object changed.
bool StoreTransferMode(Handle picture, int16_t mode, Handle object, FormEventContext* context);
// The palette of the eight transfer modes: true when a new mode was chosen.
bool ChooseTransferMode(int16_t* mode, GrafPort* formWindow);
// The mode a palette click at a local point chooses (8 to 15; 0 outside).
int16_t TransferModeAtPoint(Point point);
// A click on a picture shown truncated: a double click chooses its mode,
// a drag moves its origin. True when the picture changed.
bool ClickPictureField(Point point, const Rect* rect, Handle picture, Handle object, FormEventContext* context);

// Subform lines: the 0-based line under a point of the area (-1 none) and
// the enterable object under it in that line.
int16_t HitTestSubformLine(Point point, Handle* recordInOut, Handle* outArea, FormEventContext* context);
// Selects the line under the click in the current subform area (below the
// last line: none).
void ClickSubformLine(FormEventContext* context);

// A click inside a list form's detail rectangle: shift extends from the
// first highlighted record, command toggles one line, a double click opens
// the record; a plain click highlights the line alone.
void HandleListFormClick(FormEventContext* context, Point point);
// The value a form scroll bar takes for a part: arrows move 16 points,
// pages the content size, within 0 and the maximum and never past 30000
// less the content size.
int16_t FormScrollBarValue(int16_t part, int16_t value, int16_t maximum, int16_t contentSize, int16_t thumbValue);
// Tracks a click on the form's own vertical or horizontal scroll bar and
// scrolls the form; false when the entry refused to be left first.
bool TrackFormScrollBar(FormEventContext* context, Handle control, int16_t part, Point point);
// Scrolls the form to the offsets, moving what is shown and redrawing the
// uncovered part.
void ScrollFormTo(FormEventContext* context, int16_t horizontal, int16_t vertical);
// The open-record flag of a list form's double click: set before the
// event-13 methods run; when a method cleared it the record is not opened.
extern uint8_t ListOpenRecordFlag;
// The row (from 1) of a list-like object under a point (window port
// coordinates) with its rectangle: an array or hierarchical list's line, a
// subform area's line, or for a list form's detail object the record line
// under the point; -1 with the object's shown rectangle when there is none.
int32_t RowAtPoint(Handle object, FormState* form, Point point, Rect* rect, int16_t);

// --- Clicks, keys, menu choices, idle and activation ---
// The handlers the dispatcher runs: event 1 and 39 (mouse down), 3 and 5
// (keys), 36 (menu choice), 18 (idle), 8 and 38 (activation), 33 (the form
// method with method event 10), and the value-changed and redisplay steps
// after an event.
void HandleFormMouseDown(FormEventContext* context);
void HandleFormContentClick(FormEventContext* context);
void HandleFormKey(FormEventContext* context);
void HandleFormMenuChoice(FormEventContext* context, int32_t choice);
void IdleForm(FormEventContext* context);
void ActivateFormForEvent(FormEventContext* context);
void RefreshFormNow(FormEventContext* context);
void RunFormMethodEvent10(FormEventContext* context);
void RunValueChangedStep(FormEventContext* context);
void RedisplayChangedForm(FormEventContext* context);
void TrackMouseOverObjects(FormEventContext* context);
void RedrawIdleObjects(FormEventContext* context);
// Palette actions: 1 cancel, 2 accept, 3 to 6 accept and move to the next,
// previous, first or last record, 7 delete, 8 and 9 page actions.
void RunPaletteAction(uint8_t action, FormEventContext* context);
void RunButtonClickMethods(FormEventContext* context);
// Whether a click in the window only brings it to the front.
bool IsWindowBehindFront(GrafPort* window);
// The frontmost usable window that is no engine dialog window (the usable
// front window when the given window is itself an engine dialog window).
void* FrontNonDialogWindow(void* window);
// Moves the entry to the next enterable object of the page (backward: the
// previous), wrapping at the ends; false when the entry stays.
bool MoveToNextObject(FormEventContext* context, bool backward);

// The form the running process shows in a window of its window stack
// (null none), and the method that window's entry names for its close box
// (null none), both as the window-stack entry keeps them.
FormState* FormOfWindow(void* window);
const uint8_t* WindowCloseMethod(void* window);
// The form a process runs modally (null none).
void SetProcessModalForm(int16_t process, FormState* form);
FormState* ProcessModalForm(int16_t process);
// Whether the form is its process's front form: the modal form (or none)
// while the process has no window-stack entry, else the top entry's form.
bool IsProcessFrontForm(const FormState* form);

// Requests that a process's front form serve at its next idle event: run
// the form method with method event 10 (a process number), or redraw what
// changed (the engine's redraw-request set, one bit per process number
// below 32; -1 sets every bit).
void RequestFormCall(int16_t process);
bool IsFormCallRequested(int16_t process);
void ClearFormCallRequests();
bool TakeFormMethodRequest(int16_t process);
bool IsFormRedrawRequested(int16_t process);
void ClearFormRedrawRequest(int16_t process);

// What the handlers count and keep (tests).
struct FormEventState {
    // Processes started from menu items ("M_" and this count).
    int32_t menuProcessCount = 0;
    // The click mode set while the content click runs the object click.
    uint8_t entryChange = 0;
    // A delete action confirmed by the user.
    uint8_t deletionPending = 0;
    // The result word a form method's form command leaves (3 cancels an
    // ending).
    int16_t formActionResult = 0;
};
extern FormEventState gFormEvents;
void ResetFormEventState();

// --- The design process's form windows ---
// A window of the design process (the process that sees invisible tables,
// DistinguishedProcess) may carry a form window record: kind 1 marks one
// that shows a form another process runs, that process kept in the record.
// The running engine makes none; the design environment attaches them.
void AttachDesignFormWindowRecord(void* window, int16_t kind, int16_t process);
void DetachDesignFormWindowRecord(void* window);
// The process a kind-1 record of a design-process window keeps; 0 for any
// other window.
int16_t DesignWindowProcess(void* window);
// Sets the stop flag of a design-process window's record: false when the
// window is not one. The flag clears when the window's process has ended.
bool RequestDesignWindowStop(void* window);
bool IsDesignWindowStopPending(void* window);
// Whether the running process is the design process.
bool IsDesignProcessRunning();
