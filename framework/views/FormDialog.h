// FormDialog: the controller of a dialog designed as an engine form.
//
// The engine draws and runs the form; the controller asks for everything
// through the engine callback (a fresh request block a call, the dialog's
// reference at "272", names at "310") and the engine calls back into it
// (ObjectEventCallback, WindowEventCallback) while an object of the form
// receives events. Those callbacks become the virtual hooks below, which the
// controllers of the engine's tools override.
//
// The engine keeps one 32-bit value in the dialog's context, by which its
// callbacks find the controller again. That value is the controller's
// reference number, never its address: FromEngineDialog looks the number up
// in the host bridge's list of live form dialogs, so a number of a
// controller that is gone, or any foreign number, finds none.
//
// Names sent in the name area are cut at 141 characters, the most the area
// holds with its terminating zero.
//
// The value, object and array operations are in FormDialogValues.cpp and
// FormDialogArrays.cpp; the engine services that need no dialog in
// FormDialogServices.cpp (their free functions in FormDialogValues.h).
#pragma once

#include "framework/foundation/HostedAreas.h"
#include "framework/foundation/RootObject.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/FrameWindows.h"

#include <cstdint>

class Command;
class CommandTable;
class DataObject;
class DateValue;
class DynamicArray;
class KeyBinding;
class LinkedList;
class ListCollection;
class Menu;
class MetafilePort;
class Pane;
class Picture;
class PictureShape;
class ResourceFile;
class Shape;
class StringObject;
struct AreaCreationRecord;
struct AreaEventRecord;
struct EngineCallbackBlock;
struct EngineValueRecord;

// The four-character codes the controller hands the engine.
constexpr int32_t kDialogOpenCode = 0x36353635;    // "6565"
constexpr int32_t kDialogRegistryCode = 0x444C515A; // "DLQZ"
// The menu whose items 1 and 3 to 7 are the form's own menu items.
constexpr int32_t kFormDialogMenu = 262;

// Update states.
enum : uint8_t {
    kDialogIdle = 0,
    kDialogPreparing = 1,
    kDialogOpen = 2,
    kDialogInBatch = 3,
};

// The form-event callback the engine calls from inside a run step (-203) or
// a window event (-385): dialog reference, toolbox event record, object
// name (length-prefixed), event code, a word the controller ignores.
using DialogObjectEventProc = void (*)(intptr_t reference, const ToolboxEvent* event, const uint8_t* name,
                                       int32_t code, int32_t unused);
// The window-event callback of a modeless dialog: true when handled.
using DialogWindowEventProc = bool (*)(intptr_t reference, const ToolboxEvent* event);

class FormDialog : public RootObject {
public:
    // Makes the engine's dialog context (-200) and joins the live dialogs.
    FormDialog(Pane* owner, const char* formName);
    ~FormDialog() override;
    FormDialog(const FormDialog&) = delete;
    FormDialog& operator=(const FormDialog&) = delete;

    // --- Life cycle ---
    // Runs the form modally; answers the cancelled flag (true when the run
    // ended by a cancel, false when accepted or never opened). value, when
    // not 0, is a window-registry data word set aside during the run.
    bool RunModal(int32_t value);
    // Opens the form as a modeless window; answers whether it runs. The
    // dialog then lives by window events until CloseWindow.
    bool OpenModeless(int32_t dataWord, bool asWindow);
    // Closes the modeless form and destroys the controller.
    void CloseWindow();
    void Accept();
    void Cancel();
    void BeginUpdate();
    void EndUpdate();
    // The list then owns the pane.
    void AddHostedPane(Pane* pane);
    // Leaves the pane to its caller (the dialog no longer deletes it).
    void RemoveHostedPane(Pane* pane);
    int16_t GetCurrentPage();
    void GotoPage(int16_t page);
    void SetEngineReference(int32_t value);
    int32_t GetEngineReference();
    // The controller whose reference number the engine's dialog context
    // keeps; none for a number of no live controller.
    static FormDialog* FromEngineDialog(intptr_t dialogReference);
    void SetTimeout(int32_t ticks, int32_t startTick);
    void ClearTimeout() { SetTimeout(0, 0); }
    void SetFixedWidth(uint8_t flag);
    void SetFixedHeight(uint8_t flag);
    void GetSizeLimits(int32_t* minimumWidth, int32_t* maximumWidth, int32_t* minimumHeight,
                       int32_t* maximumHeight);

    // --- Window ---
    void SetWindowType(int32_t type, bool flagA, bool flagB, uint8_t windowOption = 1);
    void SetTitle(StringObject* title);
    void SetWindowBounds(int32_t x, int32_t y, int32_t width, int32_t height);
    void GetWindowBounds(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
    void GetWindowSize(int32_t* width, int32_t* height);
    // -1 keeps the current value.
    void SetWindowSize(int32_t width, int32_t height);
    void SetWindowVisible(bool flag);
    void BringToFront();
    bool IsOpen() const { return updateState == kDialogOpen || updateState == kDialogInBatch; }
    win32::HWND GetHwnd() const { return nativeWindow; }

    // --- Commands, keys and menus ---
    void LoadCommands(ResourceFile* file, int16_t id);
    Command* AddCommand(int32_t id, StringObject* title);
    void RemoveCommand(int32_t id);
    Command* GetCommandAt(int32_t id);
    void LoadKeyBindings(ResourceFile* file, int16_t id);
    KeyBinding* FindKeyBinding(int32_t commandId);
    int32_t PopUpMenu(ResourceFile* file, int16_t menuId, int32_t h, int32_t v, StringObject* objectName,
                      bool small);
    int32_t TrackMenuAt(Menu* menu, int32_t h, int32_t v, StringObject* objectName, bool small);

    // --- Engine callbacks ---
    static void ObjectEventCallback(intptr_t reference, const ToolboxEvent* event, const uint8_t* name,
                                    int32_t code, int32_t unused);
    static bool WindowEventCallback(intptr_t reference, const ToolboxEvent* event);
    // The procedure of the dialog's hosted areas (HostedAreaProc): events 16
    // and 602 make the area's pane through CreateAreaPane, placed on the
    // area; the pane gets every event; event 17 destroys it.
    static int32_t HostedAreaCallback(void** areaData, const uint8_t* name, intptr_t value, AreaEventRecord* event,
                                      const Rect* area);

    // --- Values (FormDialogValues.cpp) ---
    void SetObjectNumber(StringObject* name, int32_t value);
    void SetNumber(StringObject* name, int32_t value) { SetObjectNumber(name, value); }
    int32_t GetObjectNumber(StringObject* name);
    int32_t GetNumber(StringObject* name) { return GetObjectNumber(name); }
    void SetObjectReal(StringObject* name, double value);
    double GetObjectReal(StringObject* name);
    void SetObjectText(StringObject* name, StringObject* text);
    void SetObjectTextFromPString(StringObject* name, const uint8_t* text);
    void ClearObjectText(StringObject* name);
    void GetObjectText(StringObject* name, StringObject* text);
    void SetLongText(StringObject* name, StringObject* text);
    void ClearLongText(StringObject* name);
    void GetLongText(StringObject* name, StringObject* text);
    void SetObjectDate(StringObject* name, DataObject* date);
    void SetObjectTime(StringObject* name, DataObject* value);
    void GetObjectTime(StringObject* name, DataObject* value);
    // A new framework value of the variable; the caller's.
    DataObject* GetObjectValue(StringObject* name);
    // The engine takes the handle (grown by its 6-byte trailer).
    void SetObjectPicture(StringObject* name, Handle picture, int32_t size);
    void ClearObjectPicture(StringObject* name) { SetObjectPicture(name, 0, 0); }
    void SetObjectPictureResource(StringObject* name, ResourceFile* file, int16_t id);
    void SetObjectPictureFromPicture(StringObject* name, Picture* picture);
    void SetObjectPictureFromShape(StringObject* name, PictureShape* shape);
    void SetObjectPictureFromMetafile(StringObject* name, MetafilePort* port);
    bool PasteObjectPicture(StringObject* name);

    // --- Objects (FormDialogValues.cpp) ---
    void SetVariableEnabled(StringObject* name, bool flag);
    void SetObjectEnterable(StringObject* name, bool flag);
    void SetObjectVisible(StringObject* name, bool flag);
    void SetNamedObjectVisible(StringObject* name, bool flag);
    void SetTextSelection(StringObject* name, int32_t start, int32_t end);
    void GotoObject(StringObject* name);
    void InvalidateObject(StringObject* name);
    void InvalidateVariableObjectRect(StringObject* name, Shape* shape);
    void SetEntryMinimumReal(StringObject* name, double value);
    void SetEntryMaximumReal(StringObject* name, double value);
    void SetEntryMinimumDate(StringObject* name, DataObject* date);
    void SetEntryMaximumDate(StringObject* name, DataObject* date);
    void ClearEntryMinimum(StringObject* name);
    void ClearEntryMaximum(StringObject* name);
    void ClearEntryMinimumDirect(StringObject* name);
    void ClearEntryMaximumDirect(StringObject* name);
    void SetEntryFilter(StringObject* name, StringObject* filter);
    void SetDisplayFormat(StringObject* name, StringObject* format);
    void SetObjectAttribute(StringObject* name, int32_t value);
    void SetObjectFieldNumbers(StringObject* name, int32_t first, int32_t second);
    void SetObjectFieldFlag(StringObject* name, uint8_t flag);
    void SetStaticText(StringObject* name, bool byObjectName, StringObject* text);
    void RefreshStaticText(StringObject* name);
    // Without a callback the default hosted-area callback is stored.
    void SetObjectCallback(StringObject* name, HostedAreaProc callback, int32_t value);
    void GetFocusObjectName(StringObject* name);
    void CopyEditText(StringObject* text);
    void PlacePaneAtObject(StringObject* name, Pane* pane);
    // The engine's saved interpreter state, for LeaveContext.
    void* EnterContext();
    void LeaveContext(void* savedState);

    // --- Arrays and table lists (FormDialogArrays.cpp) ---
    void NewStringArray(StringObject* name);
    void NewTextArray(StringObject* name);
    void NewLongArray(StringObject* name);
    void NewRealArray(StringObject* name);
    void NewPictureArray(StringObject* name);
    void FillArrayFromList(StringObject* name, int32_t kind, int16_t id);
    void FillArrayWithTableNames(StringObject* name, bool flag);
    void FillArrayWithFieldNames(StringObject* name, int16_t table, int32_t kind, bool flag);
    void FillArrayFromText(StringObject* name, Handle text, int32_t separatorKind);
    void ResizeArray(StringObject* name, int16_t position, int16_t count);
    void ApplyPictureList(StringObject* name, int16_t n, Handle elements);
    void SetArrayText(StringObject* name, int32_t n, StringObject* text);
    void SetArrayPString(StringObject* name, int32_t n, const uint8_t* text);
    void GetArrayText(StringObject* name, int32_t n, StringObject* text);
    void SetArrayLongText(StringObject* name, int32_t n, StringObject* text);
    void GetArrayLongText(StringObject* name, int32_t n, StringObject* text);
    void SetArrayLong(StringObject* name, int32_t n, int32_t value);
    int32_t GetArrayLong(StringObject* name, int32_t n);
    void SetArrayReal(StringObject* name, int32_t n, double value);
    double GetArrayReal(StringObject* name, int32_t n);
    void SetArrayPicture(StringObject* name, int32_t n, ResourceFile* file, int16_t id);
    // -1 when the variable is not an array.
    int32_t GetArraySize(StringObject* name);
    // The searches answer -1 when nothing matches.
    int32_t FindArrayText(StringObject* name, StringObject* text, int32_t start);
    int32_t FindLongInArray(StringObject* name, int32_t value, int32_t start);
    int32_t FindRealInArray(StringObject* name, double value, int32_t start);
    int32_t GetHierListLineCount(StringObject* name);
    void SetLongArrayFromList(StringObject* name, DynamicArray* list);
    void SetRealArrayFromList(StringObject* name, DynamicArray* list);
    void SetStringArrayFromList(StringObject* name, DynamicArray* list);
    void SetTextArrayFromList(StringObject* name, DynamicArray* list);
    // fieldKinds: zero-terminated kind bytes, null for every kind.
    void FillTableList(StringObject* name, int16_t table, const uint8_t* fieldKinds, uint8_t optionA,
                       bool withFields, uint8_t optionB, bool collapsed, bool displayOrder);
    void SelectTableListItem(StringObject* name, int16_t table, int16_t field, int32_t reference,
                             bool displayOrder);
    void GetSelectedTableListItem(StringObject* name, int16_t* table, int16_t* field, int32_t* reference,
                                  bool displayOrder);
    // How many names the dialog keeps table lists under.
    int32_t CountTableLists();

    // --- Engine services (FormDialogServices.cpp) ---
    static void GetEngineMarker(int32_t kind, StringObject* marker);
    static int16_t FindCommandNumber(StringObject* name);
    static void GetCommandName(StringObject* name, int16_t n);
    static int16_t FindMethodNumber(StringObject* name);
    static void GetMethodName(StringObject* name, int16_t n);
    static double FieldSum(int16_t table, int16_t field);
    static double FieldMaximum(int16_t table, int16_t field);
    static double FieldMinimum(int16_t table, int16_t field);
    static void AccessVariableByName(int32_t access, StringObject* name, int32_t kind);
    static void RedrawFieldObjects(int16_t table, int16_t field);
    static void RedrawVariableObjects(StringObject* name, int32_t kind);

    // --- Read by tests and derived controllers ---
    intptr_t GetDialogReference() const { return dialogReference; }
    int32_t GetReferenceNumber() const { return referenceNumber; }
    int16_t GetWindowTypeCode() const { return windowTypeCode; }
    uint8_t GetUpdateState() const { return updateState; }
    bool IsRunning() const { return running != 0; }
    WindowPtr GetWindow() const { return window; }

    // --- Hooks ---
    virtual void WindowClosing() {}
    virtual bool DialogCancelled() { return true; }
    virtual bool CanAccept(StringObject*, int16_t) { return true; }
    virtual bool CanCancel(StringObject*, int16_t) { return true; }
    // The pane of a hosted area, made for the area the record describes
    // (its event's code is 16 or 602); none when the dialog hosts nothing
    // there.
    virtual Pane* CreateAreaPane(StringObject*, AreaCreationRecord*) { return nullptr; }
    virtual bool PrepareDialog() { return true; }
    virtual bool DialogOpened() { return true; }
    virtual void DialogClosing() {}
    // A command of a pane hosted in the dialog (a docking view passes on
    // what its panes send): the command, its value and a word the dialog's
    // own callers may use; whether the dialog handled it.
    virtual bool QueryCommand(int32_t, int32_t, int32_t) { return false; }
    virtual bool RejectCommand(int32_t, int32_t, int32_t) { return false; }
    virtual void ObjectAction(StringObject*, int16_t) {}
    virtual void HandleEvent27(int16_t) {}
    virtual void HandleEvent29(int16_t) {}
    virtual void HandleEvent20(StringObject* name, int16_t page);
    virtual void HandleEvent14(StringObject*, int16_t) {}
    virtual void HandleEvent15(StringObject*, int16_t) {}
    virtual void HandleMenuItem1() {}
    virtual void HandleMenuItem3() {}
    virtual void HandleMenuItem4() {}
    virtual void HandleMenuItem5() {}
    virtual void HandleMenuItem6() {}
    virtual void HandleMenuItem7() {}
    virtual void HandleMenuChoice(int32_t, int32_t) {}
    virtual void HandleKeyEvent17(StringObject*, int16_t, KeyBinding*) {}
    virtual void HandleKeyEvent28(StringObject*, int16_t, KeyBinding*) {}
    virtual void HandleClickEvent4(StringObject*, int16_t, int32_t, int32_t, bool, bool, bool) {}
    virtual void HandleClickEvent25(StringObject*, int16_t, int32_t, int32_t, bool, bool, bool) {}
    virtual void HandleClickEvent13(StringObject*, int16_t, int32_t, int32_t) {}
    virtual void HandleEvent10() {}
    virtual void HandleEvent11() {}
    virtual void HandleEvent12() {}
    // Drag arguments: target name, page, h, v, engine word "280", source
    // dialog reference, source page, source name, engine word "304".
    virtual void HandleDragEvent21(StringObject*, int16_t, int32_t, int32_t, int32_t, int32_t, int16_t,
                                   StringObject*, int32_t) {}
    virtual void HandleDropEvent16(StringObject*, int16_t, int32_t, int32_t, int32_t, int32_t, int16_t,
                                   StringObject*, int32_t) {}

protected:
    // A request block with the dialog's reference and, when given, the name.
    void PrepareRequest(EngineCallbackBlock* block, StringObject* name);
    // A request about a named variable or object: BeginUpdate first when
    // batch is set, then the call.
    int16_t NamedRequest(int16_t selector, StringObject* name, EngineCallbackBlock* block, bool batch);
    // A named request whose arguments, if any, are the words "276" and "280".
    void NamedCall(int16_t selector, StringObject* name, bool batch, int32_t argument = 0, int32_t second = 0);
    // A request about the dialog itself with the words "276" and "280".
    void DialogCall(int16_t selector, int32_t argument, int32_t second = 0);

    bool inChange = false;

private:
    void OpenRequest(EngineCallbackBlock* block, int16_t openKind, int16_t rect[4]);
    bool FinishOpen(const EngineCallbackBlock& block);
    void DisposeTableLists();
    void EndRun(bool accepted);
    // The accept or cancel hook of a step that ended; clears running when
    // the hook lets the dialog end.
    void EndStep(StringObject* name, int16_t page, bool accepted);
    void DispatchObjectEvent(const ToolboxEvent* event, StringObject* name, int32_t code);
    void DispatchDragEvent(StringObject* name, int16_t page, bool drop);
    void ObjectOffset(StringObject* name, const ToolboxEvent* event, int32_t* h, int32_t* v);
    // An entry limit of a kind: a real, a date, or none.
    void EntryLimit(int16_t selector, StringObject* name, int32_t kind, double real, DataObject* date, bool batch);

    Pane* owner;
    StringObject* formName;
    // The engine's dialog context: an address, kept whole.
    intptr_t dialogReference = 0;
    int32_t referenceNumber = 0;
    StringObject* title;
    int16_t windowTypeCode = -1;
    WindowPtr window = nullptr;
    win32::HWND nativeWindow = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t windowOption = 1;
    uint8_t updateState = kDialogIdle;
    uint8_t running = 0;
    uint8_t cancelled = 0;
    uint8_t hidden = 0;
    ListCollection* hostedPanes;
    ListCollection* tableListNames;
    CommandTable* commands;
    ListCollection* keyBindings;
};

// Writes a name as zero-terminated Macintosh text into the name area ("310"),
// cut at 141 characters so that it never runs past the block.
void PutDialogName(EngineCallbackBlock* block, StringObject* name);
