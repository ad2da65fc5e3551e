// The chart component's calls into the engine.
//
// The component asks the engine for everything (records, fields,
// selections, formulas, methods, hot links, processes, printing and its
// dialogs) through one door, ForwardToPluginCallback, which sends the
// selector negated to the engine callback entry with a request block. Each
// wrapper below fills the block's fields for its selector, calls, and
// answers the engine's result code (0 success) unless it says otherwise;
// wrappers that answer a handle or a number give 0 when the engine failed.
//
// Names are length-prefixed strings; dialog variable names are C strings.
// Dialog contexts and dialogs are the engine's own references, passed as
// given.
#pragma once

#include "engine/forms/model/Forms.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// The one door: a positive selector is negated, then the engine's callback
// entry runs the request.
void ForwardToPluginCallback(int16_t selector, void* block);
// The same in the wrappers' argument order; answers the block's result.
int16_t CallHostBlock(EngineCallbackBlock* block, int16_t selector);

// A returned value in the component's own kinds: 0 string, 1 real, 2 text
// (length and handle), 3 picture, 4 date, 6 boolean, 9 long, 11 time; -1
// none. The string of kind 0 is copied into `string`.
struct HostValue {
    int16_t kind;
    uint8_t value[8];
    uint8_t string[256];

    double Real() const;
    int32_t Long() const;
};
// The engine's 260-byte typed value as a HostValue.
void ConvertHostValue(const EngineValueRecord* engineValue, HostValue* value);

// --- Records, tables and fields ---
int16_t HostNextRecord(int16_t table);
int16_t HostGotoSelectedRecord(int16_t table, int32_t position);
int32_t HostRecordsInSelection(int16_t table);
int16_t HostFirstRecord(int16_t table);
int16_t HostCountTables();
int16_t HostCountFields(int16_t table);
int16_t HostGetTableName(int16_t table, uint8_t* name, bool* usable);
int16_t HostGetFieldTypeCode(int16_t table, int16_t field);
int16_t HostGetFieldLength(int16_t table, int16_t field);
int16_t HostGetFieldInfo(int16_t table, int16_t field, int16_t* type, int16_t* flags, uint8_t* name);
int16_t HostSortTable(int16_t table);
// The table at a position (from 1) of the list of tables whose names can be
// read, in the engine's visible numbering; 0 when there is none there.
int16_t CountHostTables(int16_t position);
// The field at a position (from 1) of a table's fields that the engine shows
// (visible numbering, not kept from users) and whose type is not in the zero-terminated list of
// excluded types (subtable fields are always left out); 0 when none there.
int16_t CountHostFieldsOfTypes(int16_t table, int16_t position, const uint8_t* excludedTypes);
// The names of the tables CountHostTables counts and of the fields
// CountHostFieldsOfTypes counts, in their order.
std::vector<std::string> HostReadableTableNames();
std::vector<std::string> HostFieldNamesOfTypes(int16_t table, const uint8_t* excludedTypes);
int16_t HostQueryTable(int16_t table);
Handle HostGetFieldHandle(int16_t table, int16_t field);
// A field's value by its type (the engine's field types).
struct HostFieldValue {
    int16_t type;
    double real;
    int16_t date[3];
    int32_t longValue;
    int16_t shortValue;
    uint8_t alpha[82];
    int16_t textLength;
    Handle handle;
};
int16_t HostGetFieldValue(int16_t table, int16_t field, HostFieldValue* value);
// Writes a field of the current record from a data handle, with the port the
// engine entered from current (and clipped to its rectangle) meanwhile.
int16_t HostSetFieldValue(int16_t table, int16_t field, Handle data);
int32_t HostGetSelectionPosition(int16_t table);
// The engine asks the user: 48 when a table is given (the field answers),
// 49 when not (the table and the field answer).
int16_t HostChooseTableOrField(int16_t* table, int16_t* field, int32_t value272, int32_t value276);
bool HostHasVisibleTableList();
int16_t HostGetRealTableNumber(int16_t visibleTable);
int16_t HostGetRealFieldNumber(int16_t table, int16_t visibleField);

// --- Formulas, methods, values ---
int16_t HostExecuteFormulaText(const uint8_t* formula);
int16_t HostEvaluateFormulaReal(const uint8_t* formula, HostValue* value);
// A value as text (a new handle of its characters) with an optional format;
// -1 for a negative kind, 0xFFFF for another unknown one (no handle).
int16_t HostFormatValue(const HostValue* value, const uint8_t* format, int16_t formatNumber, Handle* text);
int16_t HostTokenizeText(const uint8_t* text, int16_t* first, int16_t* second);
int16_t HostRunPendingObjectMethods();
Handle HostTokenizeFormula(Handle text);
int16_t HostEvaluateTokensReal(Handle tokens, HostValue* value);
Handle HostDetokenize(Handle code);
int16_t HostFindMethodByName(const uint8_t* name);
int16_t HostCallMethod(int32_t method, Handle values, int16_t count);
// Method parameters: a handle of n + 1 records of 260 bytes, record 0
// marked 5; the memory manager's result.
OSErr NewHostValueArray(int16_t count, Handle* values);
EngineValueRecord* GetHostValueAt(Handle values, int16_t n);

// --- Hot links (names of up to 247 characters) ---
bool HostHotLinkExists(const uint8_t* name, int32_t kind);
int16_t HostPublishHotLink(const uint8_t* name, int32_t kind, int16_t table, int16_t field, Handle data,
                           const uint8_t* format, int16_t value280, int32_t value284);
int16_t HostDeleteHotLink(const uint8_t* name, int32_t kind);
int16_t HostNotifyHotLink(const uint8_t* name, int32_t kind);
// The hot link's data as a copy the caller owns (0 for none); 1 when the
// engine has none to give.
int16_t HostGetHotLinkData(const uint8_t* name, int32_t kind, int32_t* value276, Handle* data);
int16_t HostSubscribeHotLink(const uint8_t* name, int32_t kind, int32_t area);
// The engine asks the user for a hot link: its name and kind; 1 when none
// was chosen.
int16_t HostChooseHotLink(int32_t kind, int16_t value276, int32_t area, uint8_t* name, int32_t* chosenKind);
int16_t HostChooseHotLinkFromList(int32_t count, int32_t value280, Handle list);
int16_t HostRegisterHotLinkArea(const uint8_t* name, int32_t kind, int32_t area, bool registering);
bool HostUpdateHotLink(const uint8_t* name, int32_t kind, const uint8_t* secondName, int32_t secondKind);

// --- Processes, windows, files, printing, miscellany ---
// Reads the engine's version and flags into the component's globals.
int16_t HostGetEngineInfo();
void HostSetExternalWindowTitle(const uint8_t* title, Handle area);
int16_t HostGetDialogCurrentState();
int32_t HostGetWindowProcess(GrafPtr window);
int32_t HostGetCurrentProcess();
int16_t HostFindDocumentFile(const uint8_t* name, int16_t* file);
int16_t HostOpenDocumentFile(const uint8_t* name, int32_t value266, int32_t value276, int32_t value280,
                             int32_t value284);
int16_t HostBeginPrintJob();
void HostEndPrintJob();
int16_t HostGetFilePath(uint8_t* path, int16_t* value);
int16_t HostFileExists(const uint8_t* name, int32_t value280, int32_t value284, bool* exists);
// A copy of the engine's print record (a default one when it has none).
Handle HostGetPrintRecord();
bool HostIsToolBarShown();
void HostShowToolBar(bool shown);
int32_t HostCheckStackSpace(int32_t wanted);
void HostShowToolTip(const uint8_t* text, const Rect* screenRect);
void HostShowAlertText(const uint8_t* text);
bool HostShowConfirmAlert(const uint8_t* text);

// --- Dialogs ---
void* HostDialogBegin();
void* HostOpenDialog(const char* form, const uint8_t* title, const Rect* rect, int16_t value308, int16_t windowKind,
                     uint8_t flag, void* context);
void HostCloseDialog(void* dialog);
// Frees a context no dialog was opened in (336).
void HostDisposeDialogContext(void* context);
// Whether a dialog form of the name is in an open resource file.
bool DialogFormExists(const char* form);
// One modal run: the name of the object last used, whether the dialog was
// cancelled and whether it is finished.
struct DialogRunResult {
    char object[kEngineNameAreaSize];
    bool cancelled;
    bool finished;
};
void HostRunDialogModal(void* dialog, DialogRunResult* result);
void HostRunDialogModalWithCallback(void* dialog, DialogEventCallback procedure, DialogRunResult* result);
void HostSetDialogVariableState(void* dialog, const char* name, bool enabled);
void HostSetDialogValue(void* dialog, const char* name, EngineValueRecord* value);
int32_t HostGetDialogNumber(void* dialog, const char* name);
void HostSetDialogNumber(void* dialog, const char* name, int32_t value);
double HostGetDialogReal(void* dialog, const char* name);
void HostSetDialogReal(void* dialog, const char* name, double value);
void HostGetDialogText(void* dialog, const char* name, uint8_t* text);
void HostSetDialogText(void* dialog, const char* name, const uint8_t* text);
void HostSetDialogPictureFromResource(void* dialog, const char* name, int16_t pictureId);
bool HostDialogNameEquals(const char* nameA, const char* nameB);
void* HostEnterDialogContext(void* context);
void HostLeaveDialogContext(void* context, void* saved);
void HostGetDialogTextArrayElement(void* dialog, const char* name, int32_t index, uint8_t* text);
int32_t HostGetDialogLongArrayElement(void* dialog, const char* name, int32_t index);
// Installs one of the engine's area procedures (by its number in Forms.h's
// list, registered here) as the drawing procedure of a dialog object.
void HostSetDialogAreaProc(void* dialog, const char* name, int16_t number, EngineAreaProcedure procedure);
// Fills a text array with the items of a 'MENU', 'STR#' or 'TXT#' resource.
void HostFillDialogArrayFromResource(void* dialog, const char* name, int16_t resourceId, uint32_t kind);
void HostFillDialogArrayWithTables(void* dialog, const char* name, int32_t value266, bool allTables);
// Only the fields whose types are in the zero-terminated list (all types
// when null); subtable fields never.
void HostFillDialogArrayWithFields(void* dialog, const char* name, int16_t table, const uint8_t* types, bool allFields);
void HostLoadDialogVariables(void* dialog);
void HostRedrawDialog(void* dialog);
void HostClearDialogTextArray(void* dialog, const char* name);
void HostSetDialogTextArrayElement(void* dialog, const char* name, int32_t index, const uint8_t* text);
void HostSetDialogDate(void* dialog, const char* name, const int16_t date[3]);
void HostGetDialogDate(void* dialog, const char* name, int16_t date[3]);
void HostSetDialogObjectsVisible(void* dialog, const char* name, bool visible);
// The same for the objects of that object name (a label, say).
void HostSetDialogNamedObjectsVisible(void* dialog, const char* name, bool visible);
void HostShowDialogPage(void* dialog, int16_t page);
int16_t HostGetDialogPage(void* dialog);
bool HostGetDialogPrintInfo(void* dialog, int32_t value276, int32_t value304, uint8_t* first, uint8_t* second);
void HostClearDialogLongArray(void* dialog, const char* name);
void HostSetDialogNumberArrayElement(void* dialog, const char* name, int32_t index, int32_t value);
void HostFillDialogTextArrayFromText(void* dialog, const char* name, Handle text, int32_t value276);
int32_t HostGetDialogArraySize(void* dialog, const char* name);
void HostResizeDialogArray(void* dialog, const char* name, int16_t position, int16_t count);
void HostInvalidateDialogObject(void* dialog, const char* name);
// The formula editor on a formula of at most 255 characters: true when the
// user accepted, with the edited text in place. A longer edited text is
// refused (the old text stays, the alert sounds).
bool HostEditFormula(uint8_t* formula, int16_t table);
void HostSetDialogObjectEnterable(void* dialog, const char* name, bool enterable);
void HostSetDialogObjectProperty(void* dialog, const char* name, int16_t kind, double real, const int16_t* date);

// --- The dialog protocol every "ct_" dialog follows ---
class ChartDialog {
public:
    virtual ~ChartDialog() = default;
    // The form ("ct_..."), its title (null: none) and the procedure that
    // draws its preview while it runs (null: none).
    virtual const char* Form() const = 0;
    virtual const uint8_t* Title() const { return nullptr; }
    virtual DialogEventCallback Procedure() const { return nullptr; }
    // Fills the variables, inside the dialog's context.
    virtual void Fill(void*) {}
    // Sets what must be set on the open dialog (values, enterable states).
    virtual void Opened(void*) {}
    // The object last used when the run did not finish (a button that does
    // not close the dialog).
    virtual void Used(void*, const char*) {}
    // Reads the variables back after an accepted run.
    virtual void ReadBack(void*) {}
};
// Runs the dialog to its end: 0 when it finished and was not cancelled, 20
// when it was cancelled or could not be made (no error is shown then). The
// current port is the same after.
int16_t RunChartDialog(ChartDialog& dialog);
