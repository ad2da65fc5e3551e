// The engine's own dialogs: forms stored as 'FOQZ' resources, found by name
// and run inside a DialogContext (a form state, the dialog's fields and a
// private table of language variables). Code talks to a dialog only through
// its variables and objects by name and the form events 31 to 38.
#pragma once

#include "engine/forms/items/DialogItems.h"
#include "engine/forms/runtime/FormState.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"

#include <cstdint>

// Makes a window's or port's drawing port the current one; every drawing of
// the forms and dialogs goes through it.
void SetCurrentPort(GrafPtr port);

// Shows (on) or hides the selection of a rectangle of the current port,
// through the port's GDI context: on, pixels of the port's background
// colour become the system highlight colour (13) and every other pixel the
// highlight text colour (14); off, pixels of the highlight colour become
// the background colour and the others the foreground colour, which turns
// a highlighted area back. With eraseOnly, only erases the rectangle when
// off. Draws nothing when the memory context or its mask cannot be made.
void HighlightRect(const Rect* rect, bool on, bool eraseOnly);

// --- The dialog context ---

class EngineDialog;
struct DialogContext;
struct TypedValue;

// What EnterDialogContext saves for its LeaveDialogContext: the process's
// variable table and count, the resource file current before, the in-dialog
// flag, the compiled-code mode and callback, whether anything was entered,
// and the look current at entry (recorded, not restored).
struct DialogContextSave {
    Handle variableTable;
    int16_t variableCount;
    int16_t resourceFile;
    uint8_t inDialog;
    uint8_t compiledMode;
    void* compiledCallback;
    uint8_t entered;
    void* look;
    // Set when this entry lent the dialog a blank process record because no
    // process was running; the matching leave takes it back.
    uint8_t lentRecord;
};

// The routine a modeless dialog's window hands its events to.
using EngineDialogHandler = int32_t (*)(DialogContext* dialog, ToolboxEvent* event);

// Values the dialog keeps for plug-ins alone: four context values (long,
// short, long, long), two option bytes and a word, and the links of the
// engine-dialog registry (its handler routine, next and previous).
struct DialogPluginValues {
    int32_t values[4];
    uint8_t options[2];
    int32_t word;
    EngineDialogHandler handler;
    DialogContext* next;
    DialogContext* previous;
};

// An open engine dialog. The dispatcher gets &form as its FormState and
// finds the context again through form.dialogContext.
struct DialogContext {
    FormState form;
    // A handle of variable record handles, sorted by name, and its count.
    Handle variableTable;
    int16_t variableCount;
    EngineDialog* wrapper;
    // 0 modeless, 1 modal, 2 opened in the window registry's modal state.
    int16_t dialogKind;
    // The number n of the "Limitn:" object that sizes the window (0 none);
    // -1 and -2 ask for the form's stored width or height at opening.
    int16_t limitNumber;
    uint8_t notOpened;
    uint8_t pendingFollow;
    uint8_t titled;
    // The entry level plus 1 at which BeginDialogUpdate began; -1 none.
    int16_t updateLevel;
    int32_t lastMenuChoice;
    DialogContextSave* savedState;
    int16_t resourceFile;
    int16_t formNumber;
    uint8_t dialogName[32];
    int16_t windowIcon;
    // Set by a live context, cleared when it is freed.
    uint32_t liveMark;
    // The responder's asks since the last end of entry.
    int16_t responderAsks;
    // The time-out in ticks and the tick it started (0: none).
    int32_t timeout;
    uint32_t timeoutStart;
    DialogPluginValues plugin;
    // The event last handled with a callback, kept here because the form
    // hands the callback its address after that event's own storage is gone
    // (a page turned from the controller's hook, after its run step).
    ToolboxEvent callbackEvent;
};

// The dialog nesting counter (entered contexts and dialogs being opened),
// which each language process keeps as its own.
extern int16_t DialogLevel;
// The four engine dialog windows whose typed keys are filtered (the first
// two take names, the third whole numbers, the fourth decimal numbers);
// null until a caller sets one.
extern void* KeyFilterDialogWindows[4];

// Event callbacks get (context, event record, object name, object event, enterable).
using DialogEventCallback = FormEventCallback;

DialogContext* NewDialogContext();
// Opens the form of the name (none when no 'FOQZ' resource has it; nothing
// is created then). kind: 0 modeless, 1 modal, 2 modal state. An existing
// context keeps the variables its caller set.
DialogContext* OpenDialogForm(const char* name, const Rect* rect, int16_t kind, int16_t windowDefinition,
                              int16_t windowOption, DialogContext* existing, uint8_t noShow);
// The same with the companion looked up in every open file and a separate
// length-prefixed title.
DialogContext* OpenDialogFormAnyFile(const char* name, const uint8_t* title, const Rect* rect, int16_t kind,
                                     int16_t windowDefinition, int16_t windowOption, DialogContext* existing,
                                     uint8_t noShow);
DialogContext* OpenDialogFormCore(const uint8_t* title, const uint8_t* name, int16_t formNumber,
                                  int16_t companionNumber, const Rect* rect, int16_t kind, int16_t windowDefinition,
                                  int16_t windowOption, DialogContext* existing, uint8_t noShow);
// The window size of a form (page 0 and 1 objects) with the context's limit
// object when it has one; GetDialogFormLimitSize measures a limit number alone.
void GetDialogWindowSize(Handle form, DialogContext* dialog, int16_t* width, int16_t* height);
void GetDialogFormLimitSize(DialogContext* dialog, int16_t limitNumber, int16_t* width, int16_t* height);

// The modal loop: answers end of entry; the ending object's name (32 bytes)
// and whether the run was cancelled go out.
int16_t RunDialogModal(DialogContext* dialog, uint8_t* endingName, uint8_t* cancelled);
int16_t RunDialogModalWithParam(DialogContext* dialog, uint8_t* endingName, uint8_t* cancelled,
                                DialogEventCallback callback);
// A report whose form could not be opened (missing, or memory too short to
// build it) still reaches the user as a plain alert: whoever answers dialogs
// sees its name and texts (no window, no objects); an answer other than
// none or "bCancel" accepts it.
bool AskPlainAlert(const char* name, const char* const* textNames, const uint8_t* const* texts, int count);
// One event of a dialog: handled. Ended is set when an object named an end
// or the run was cancelled (Ex: when end of entry is set).
uint8_t HandleDialogEvent(DialogContext* dialog, ToolboxEvent* event, uint8_t* endingName, uint8_t* ended);
uint8_t HandleDialogEventEx(DialogContext* dialog, ToolboxEvent* event, DialogEventCallback callback,
                            uint8_t* ended);
uint8_t HandleDialogEventWithParam(DialogContext* dialog, ToolboxEvent* event, uint8_t* endingName,
                                   uint8_t* ended, DialogEventCallback callback);
// Hands the dialog's form one form event inside its context.
void DispatchDialogEvent(DialogContext* dialog, ToolboxEvent* event);
void ResizeDialogForm(DialogContext* dialog, int16_t limitNumber, uint8_t unused1, uint8_t unused2,
                      uint8_t follow);
// Event 17, every variable freed, the window closed, the record freed.
void CloseDialogForm(DialogContext* dialog);
// The variables and the record freed, no event, no window touched.
void DisposeDialogContext(DialogContext* dialog);
// Remembers the window's place as the dialog name's "x001" resource.
void SaveDialogWindowGeometry(DialogContext* dialog);
void EnterDialogContext(DialogContext* dialog, DialogContextSave* save);
void LeaveDialogContext(DialogContext* dialog, DialogContextSave* save);
void ActivateDialogForm(DialogContext* dialog);
// True when the address names a context that is open now (plug-ins pass
// contexts as plain numbers).
bool IsLiveDialogContext(const void* address);
// Null for a null context.
DialogPluginValues* GetDialogPluginValues(DialogContext* dialog);
// The dialog's window (null for a web process).
WindowPtr GetDialogWindow(DialogContext* dialog);

// The engine text style of "Styl" 804 applied to an object chain, or to
// every page of the context's form.
void ApplyDialogTextStyle(Handle chain);
void ApplyDialogTextStyleToForm(DialogContext* dialog);

// The callback's request to end a dialog: end of entry, cancelled as asked,
// closing action 1 cancelled or 2 accepted, ending name "+".
void EndDialogRun(DialogContext* dialog, uint8_t cancelled);

// Helpers: a C string as a length-prefixed one and back; names compared as
// variable names are.
void CStringToPascal(const char* text, uint8_t* out);
void PascalToCString(const uint8_t* text, char* out);
bool NameEquals(const uint8_t* name, const char* other);
void SetDialogMenuEntry(int16_t menu, int16_t item, uint8_t enable);

// --- Dialog variables by name (the dialog's own table) ---
int32_t GetDialogNumber(DialogContext* dialog, const char* name);
void SetDialogNumber(DialogContext* dialog, const char* name, int32_t value);
void GetDialogReal(DialogContext* dialog, const char* name, double* value);
void SetDialogReal(DialogContext* dialog, const char* name, double value);
// Day, month and year.
void GetDialogDate(DialogContext* dialog, const char* name, int16_t* date);
void SetDialogDate(DialogContext* dialog, const char* name, const int16_t* date);
int32_t GetDialogTime(DialogContext* dialog, const char* name);
void SetDialogTime(DialogContext* dialog, const char* name, int32_t seconds);
// At most 255 characters into a 256-byte string.
void GetDialogText(DialogContext* dialog, const char* name, uint8_t* text);
Handle GetDialogTextAsHandle(DialogContext* dialog, const char* name);
void SetDialogText(DialogContext* dialog, const char* name, const uint8_t* text);
void SetDialogTextFromHandle(DialogContext* dialog, const char* name, Handle text);
void SetDialogPicture(DialogContext* dialog, const char* name, Handle picture);
void GetDialogValue(DialogContext* dialog, const char* name, TypedValue* value);
void SetDialogValue(DialogContext* dialog, const char* name, const TypedValue* value, bool releaseOld);
// The selected line of the list whose reference number the variable holds:
// its item's reference, number and text (81 bytes); each out may be null.
bool GetDialogListSelection(DialogContext* dialog, const char* name, int32_t* reference, int16_t* number,
                            uint8_t* text);
bool IsDialogVariableEnabled(DialogContext* dialog, const char* name);
void SetDialogVariableEnabled(DialogContext* dialog, const char* name, uint8_t enable);
void MarkDialogVariableChanged(DialogContext* dialog, const char* name);
void NewBooleanArrayValue(TypedValue* value);

// --- Objects by variable name (active objects) ---
void SetDialogObjectEnterable(DialogContext* dialog, const char* name, uint8_t enterable);
// A 12-byte limit value: the minimum with minimum set, else the maximum.
void SetDialogObjectEntryRange(DialogContext* dialog, const char* name, const uint8_t* limit, uint8_t minimum);
void SetDialogObjectEntryFilter(DialogContext* dialog, const char* name, const uint8_t* filter);
void SetDialogObjectFormat(DialogContext* dialog, const char* name, const uint8_t* format);
void SetDialogObjectFont(DialogContext* dialog, const char* name, uint8_t style, int16_t font, int16_t size,
                         uint8_t attribute);
void GetDialogVariableObjectInfo(DialogContext* dialog, const char* name, uint8_t* style, int16_t* font,
                                 int16_t* size, uint8_t* attribute);
void SetDialogObjectAttribute(DialogContext* dialog, const char* name, uint8_t attribute);
void SetDialogVariableObjectsVisible(DialogContext* dialog, const char* name, uint8_t visible);
void GetDialogVariableObjectRect(DialogContext* dialog, const char* name, Rect* rect);
void InvalidateDialogVariableObject(DialogContext* dialog, const char* name, const Rect* rect);
void EditDialogHierListItem(DialogContext* dialog, const char* name);
struct HierList;
void ReleaseDialogListReference(DialogContext* dialog, HierList* list);

// --- Objects by object name ---
void GetDialogObjectRect(DialogContext* dialog, const char* name, Rect* rect);
void SetDialogNamedObjectsVisible(DialogContext* dialog, const char* name, uint8_t visible);
void RefreshDialogObjectText(DialogContext* dialog, const char* name);
void SetDialogStaticText(DialogContext* dialog, const char* name, uint8_t byVariable, const uint8_t* text);
// Shows or hides an object (hidden objects sit 10000 points up and left).
void SetFormObjectVisible(Handle object, uint8_t visible);

// --- Form events sent from outside ---
void BeginDialogUpdate(DialogContext* dialog);
void EndDialogUpdate(DialogContext* dialog);
void EndDialogUpdateAtLevel(DialogContext* dialog);
void RunDialogFormMethod10(DialogContext* dialog);
// Copies the object name an event named during the validation (32 bytes).
bool ValidateDialogEntry(DialogContext* dialog, uint8_t* objectName);
void SendDialogMenuChoice(DialogContext* dialog, int32_t menuChoice);
// At most 31 characters.
void GotoDialogObject(DialogContext* dialog, const char* name);
void GotoDialogPage(DialogContext* dialog, int16_t page);

// --- Queries ---
int16_t GetDialogCurrentPage(DialogContext* dialog);
void GetDialogFocusObjectName(DialogContext* dialog, uint8_t* name);
// True when the object being entered is an active object bound to the
// variable of the name.
bool IsDialogFocusVariable(DialogContext* dialog, const char* name);
void SetDialogTextSelection(DialogContext* dialog, int32_t start, int32_t end);
// The last drag or drop: two variable names (81 bytes each) and four words.
void GetDialogEventInfo(DialogContext* dialog, uint8_t* first, int32_t* value1, int32_t* value2, int32_t* value3,
                        uint8_t* second, int32_t* value4);

// --- The dialog class of the tools ---
// Owns one context, opens its form by name, runs it modally or as a
// modeless dialog, and hands object events and ending objects to the
// virtual operations that each tool's subclass overrides.
class EngineDialog : public EventResponder {
public:
    explicit EngineDialog(const char* formName);
    ~EngineDialog() override;

    virtual bool OpenOwnForm(const char* formName);
    virtual bool OpenModeless(const char* formName);
    virtual bool Open(const char* formName, const Rect* rect, int16_t kind, int16_t windowDefinition,
                      int16_t windowOption);
    virtual int32_t RunModal();
    virtual bool HandleFormEvent(ToolboxEvent* event, const uint8_t* objectName, int16_t code, int16_t value);
    virtual void WillOpen() {}
    virtual void InitValues() {}
    virtual void DialogEnded(uint8_t /*cancelled*/) {}
    virtual int32_t HandleEndObject(int16_t /*page*/, const uint8_t* /*endingName*/, uint8_t /*cancelled*/,
                                    uint8_t* /*endOfEntry*/) {
        return 0;
    }
    virtual void HandleMenuChoice(int16_t /*menu*/, int16_t /*item*/, uint16_t /*modifiers*/) {}
    virtual void GetDialogRect(Rect* rect) { *rect = Rect{}; }

    int32_t OpenAndRun();
    bool IsEventObject(const char* name) const;
    bool EndedByResize() const { return IsEventObject("+++"); }
    bool MatchKeyOrObject(ToolboxEvent* event, const uint8_t* objectName, int16_t code, const char* listName,
                          const char* otherName, int32_t* value, uint8_t* flag);
    void SetVariableEnabled(const char* name, uint8_t enable);
    void SetObjectEnterable(const char* name, uint8_t enterable);
    bool GetVariableText(const char* name, uint8_t* text);
    void SetObjectHidden(const char* name, uint8_t byObjectName, uint8_t hide);
    static void CenterDialogRect(Rect* rect, int16_t width, int16_t height);
    // Closes the form and disposes of the context (as the destructor does);
    // for a subclass whose variables must go before its own data.
    void CloseOwnForm();

    // The event callback of the runs: hands the event to the wrapper.
    static void ForwardDialogFormEvent(void* context, void* event, const uint8_t* objectName, int16_t code,
                                       int16_t value);
    // The window event handler of a modeless engine dialog.
    static int32_t HandleEvent(DialogContext* dialog, ToolboxEvent* event);
    using EventResponder::HandleEvent;

    DialogContext* context = nullptr;
    int16_t windowDefinition = 5;
    uint8_t* currentEndingName = nullptr;
    const char* formName = nullptr;
    uint8_t ignoreEndingObject = 0;
};

// --- The application menu and the About command ---
// A choice (menu in the high word, item in the low word): item 1 of the
// application menu (1) is About whatever its text, its other items do
// nothing; a choice of the Help menu (-16490) goes to help. True for both
// menus, false for any other.
bool HandleApplicationMenuChoice(int32_t menuChoice);
// The application's About method when it named one that exists, else the
// "About" dialog when the structure has tables; nothing while an About runs
// or the process is inside an engine dialog.
void DoAbout();
bool IsAboutRunning();
struct HierList;
struct HierLineDrawRecord;
// The About list: one line per table, drawn by AboutTableLineProc (name,
// record count, the user's access by group), shown in "List1".
void FillAboutTableList(DialogContext* dialog, HierList* list);
void AboutTableLineProc(HierLineDrawRecord* record);

// --- Users and groups ---
// Rewrites the stored groups' members that name a group by a negative
// number n as 15000 - n; the last such n stays in LastRenumberedGroup.
void RenumberGroupMembers();
extern int16_t LastRenumberedGroup;
