// The window registry: every toolbox window the engine opens belongs to one
// language process. The registry records each window's owner, its layer
// kind and the handlers the engine attached to it; with it each process has
// its own front window, layers stay in order, one window is active, and all
// windows of a process hide and show together.
#pragma once

#include "platform/toolbox/Windows.h"

struct SwitchWork;

#include <cstdint>

// A redraw handler (window, data) and a click handler (event, data), run in
// the owner process.
using WindowHandlerProc = void (*)(void* window, void* data);
using ClickHandlerProc = void (*)(void* event, void* data);

// Layer kinds; a higher kind lies in front of a lower one.
enum : int32_t {
    kDocumentLayer = 1,
    kFloatingLayer = 2,
    kToolBarLayer = 3,
    kDialogLayer = 4,
    kEventCaptureLayer = 5,
    kSplashLayer = 7,
};
// Toolbox window kinds the registry tells apart.
enum : int16_t { kEngineDialogWindowKind = 14, kDirectWindowKind = 26, kToolboxDialogKind = 19 };

struct WindowRegistryEntry {
    void* window;
    int32_t reserved1;
    int16_t owner;
    int32_t kind;
    int16_t reserved2;
    int16_t limitA;
    int16_t reserved3;
    int16_t limitB;
    void* formContext;
    uint8_t flag;
    uint8_t showMark;
    int32_t reserved4[3];
    WindowHandlerProc windowHandler;
    ClickHandlerProc clickHandler;
    void* windowHandlerData;
    void* clickHandlerData;
    int16_t updateNesting;
    uint8_t active;
    uint8_t canActivate;
    uint8_t hidden;
};

struct WindowRegistry {
    WindowRegistryEntry* entries = nullptr;
    int16_t count = 0;
    int16_t capacity = 0;
    // Reset after each creation.
    int32_t nextKind = 0;
    // The process whose menu bar is shown.
    int16_t frontProcess = 0;
    int16_t creationNesting = 0;
    uint8_t inCreation = 0;
    // The layer kind of the window being made while inCreation is set.
    int32_t creatingKind = 0;
    uint8_t selectWithoutActivation = 0;
    // Set by the dialog layer while the next window is one of the engine's
    // dialogs.
    uint8_t nextIsEngineDialog = 0;
    // The start-up window (process 1's).
    void* startupWindow = nullptr;
    // One-shot: the next window is placed exactly where asked (no room made
    // for the tool bar). Cleared by every creation.
    uint8_t exactPlacement = 0;
    // While set, windows of definition ids 2016 to 2031 are made directly,
    // outside the layers (toolbox kind 26).
    uint8_t directWindowIds = 0;
    // Set by plug-ins for the next window: the creation flag (the frame
    // option 0x42 in place of 0x41) and the engine's second window flag.
    uint8_t creationOptionFlag = 0;
    uint8_t secondWindowFlag = 0;
};
extern WindowRegistry gWindowRegistry;

// --- The registry ---
void CreateWindowRegistry(int16_t room);
void DisposeWindowRegistry();
// Registers the windows already open as process 1's.
void RegisterOpenWindows();
WindowRegistryEntry* RegisterWindow(void* window, int16_t owner, int32_t kind);
void UnregisterWindow(void* window);
void PurgeClosedWindows();
// 1-based; 0 when not registered.
int16_t FindWindowRegistryIndex(void* window);
bool FindWindowProcessEntry(void* window, WindowRegistryEntry** entry);
// An unregistered window copies as kind 1 with no handlers; the index.
int16_t CopyWindowRegistryEntry(void* window, WindowRegistryEntry* copy);
int32_t GetWindowRegistryKind(void* window);
void SetWindowOwnerProcess(void* window, int16_t n);
int16_t GetWindowProcess(void* window);
void ExchangeWindowHandler(void* window, WindowHandlerProc routine, void* data, WindowHandlerProc* oldRoutine,
                           void** oldData);
void ExchangeWindowHandler2(void* window, ClickHandlerProc routine, void* data, ClickHandlerProc* oldRoutine,
                            void** oldData);
void* ExchangeWindowFormContext(void* window, void* context);
void* GetWindowFormContext(void* window);
void SetWindowActivatable(void* window, bool on);
bool IsWindowActivatable(void* window);
bool IsWindowActive(void* window);
void SetWindowHiddenMark(void* window, bool on);
bool GetWindowHiddenMark(void* window);
void SetNextWindowKind(int32_t kind);
int32_t GetNextWindowKind();
int32_t ComputeWindowKind(int16_t definitionId, int32_t explicitKind);

// --- Window queries ---
bool IsWindowVisible(void* window);
void* FindFrontVisibleWindow();
void* FindFrontProcessWindow();
void* FindFrontUsableWindow();
void* FindFrontWindowOfCurrentProcess();
int32_t GetFrontWindowKind();
bool IsWindowInFrontLayer(void* window);
bool IsVisibleDocumentWindow(void* window);
bool IsEngineDialogWindow(void* window);
bool IsPaletteWindowKind(void* window);
bool IsFrontWindowOfCurrentProcess(void* window);
void* FindActiveWindow();
void* FindKeyWindow(const ToolboxEvent* event);
bool CanComeToFront(void* window);
// The scheduler's names for the two front windows.
inline void* FrontProcessWindow() { return FindFrontProcessWindow(); }
inline void* FrontVisibleWindow() { return FindFrontVisibleWindow(); }

// --- Layers and activation ---
bool ActivateProcessWindow(void* window, bool sendDirectly, bool force);
void ActivateFrontWindow();
void SwitchActiveWindow(void* oldWindow, void* newWindow);
void PostActivateEvent(void* window, uint16_t modifiers);
void SetWindowHighlight(void* window, bool on);
void UpdateWindowHighlights();
void UpdateFrontProcess();
void SetFrontProcess(int16_t n);

// The window behind which a window of the kind belongs (walking from the
// front, past the windows of higher kinds; for an equal kind up to the
// reference, or the last of that kind); InFrontOfAll() for the front.
void* FindWindowLayerPosition(void* window, void* reference, int32_t kind);
// Gives a registered window another layer kind and moves it there: in front
// of all when its layer is the front-most, else behind the windows of the
// layers in front of it. When that changes the front document window, the
// highlight and the activation move with it.
void SetWindowKindAndLayer(void* window, int32_t kind);

// --- Processes ---
bool HideProcess(int16_t n);
void ShowProcess(int16_t n);
void BringProcessToFront(int16_t n);
void ShowProcessWindow(void* window);
void DisposeProcessWindows(int16_t n);
// A mouse-down in a window that is not a menu bar or system window: brings
// the window forward within its layer; the process that gets the click (0
// none).
int16_t SelectWindowOnClick(void* window, int16_t part, const ToolboxEvent* event);

// --- The handlers of the patched window and menu traps ---
WindowPtr PatchedNewWindowEntry(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible,
                                int16_t procID, WindowPtr behind, Boolean goAway, intptr_t refCon);
WindowPtr PatchedNewCWindowEntry(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible,
                                 int16_t procID, WindowPtr behind, Boolean goAway, intptr_t refCon);
void PatchedCloseWindow(WindowPtr window);
void PatchedShowWindow(WindowPtr window);
void PatchedHideWindow(WindowPtr window);
void PatchedSelectWindow(WindowPtr window);
WindowPtr PatchedFrontWindow();
void PatchedSetCursor(const Cursor* cursor);
void PatchedDrawMenuBar();
void PatchedTrapA93C(Handle menuList);
void PatchedHiliteMenu(int16_t menuID);

// --- Toolbox wrappers ---
void DisposeWindowPort(void* window);
void HideProcessWindow(void* window);
void SelectProcessWindow(void* window);
void BeginWindowUpdate(void* window);
void EndWindowUpdate(void* window);
// A window's update bracket through the toolbox's own handlers, run so that
// the toolbox forgets its update.
void RunUpdateBracket(void* window);
void SetPortOrigin(int16_t h, int16_t v);
// One step of the front modal dialog; the item hit (0 none).
int16_t RunModalDialogStep(void* dialog);
void ToolboxHiliteMenu(int16_t menu);
void RedrawMenuBar();

// --- Pending update regions ---
// The scheduler keeps its own update region per window: invalidations add
// to it and post the owner one update event; beginning the update hands it
// back to the toolbox. The owner redraws on its own stack with its globals.
struct UpdateRegionNode {
    void* window;
    Handle region;
    UpdateRegionNode* next;
    UpdateRegionNode* previous;
};
Handle GetWindowUpdateRegion(void* window);
UpdateRegionNode* GetOrCreateUpdateNode(void* window);
void FreeUpdateNode(UpdateRegionNode* node);
// Frees a window's pending region (when it is unregistered).
void ReleasePendingUpdateRegion(void* window);
void InvalidateWindowRegion(void* window, Handle region);
void InvalidateWindowRect(void* window, const Rect* rect);
void InvalidateVisibleRegion(void* window);
// Adds the window's toolbox update region to its pending region.
void KeepToolboxUpdateRegion(void* window);
void PostUpdateEventForRegion(UpdateRegionNode* node);
void TakeUpdateEventForWindow(UpdateRegionNode* node);
// Replaces the polled update event's window by the next window, in a
// rotation from the front, whose toolbox update region is not empty.
void FindWindowNeedingUpdate(ToolboxEvent* event);
// Has the window's owner redraw it now, from an engine loop that runs a timed
// activity (the start-up window is drawn at once): 0 delivered, 1 refused
// (the update stays pending).
int16_t DeliverUpdateEvent(void* window);
// Hands the mouse-down the engine posted for the window to its owner's click
// handler, when the owner is idle, then has the toolbox redraw the window.
// The engine posts such a mouse-down with the window's reference in the
// message and kEngineClickMark in the two spare words after the record
// (EventQueuePostMarked), so no user's click can pass for one.
constexpr int16_t kEngineClickMark[2] = {-5, -1};
void DispatchPendingClickToProcess(void* window);
// Has process n redraw the update event's window through its handler;
// whether it did.
bool DeliverUpdateToOwner(SwitchWork* work, int16_t n);
// Inside the owner: runs the window handler posted to it; whether one ran.
bool RunPendingWindowHandler();
// Inside the owner: runs the click handler posted to it with the mouse-down
// it was posted for; whether one ran.
bool RunPendingClickHandler();
void CallOriginalBeginUpdate(void* window);
void CallOriginalEndUpdate(void* window);
// The handlers of the patched invalidation, update and origin traps.
void PatchedInvalRect(const Rect* rect);
void PatchedInvalRgn(Handle region);
void PatchedBeginUpdate(WindowPtr window);
void PatchedEndUpdate(WindowPtr window);
void PatchedSetOrigin(int16_t h, int16_t v);
// Frees every pending region (at the patches' removal; tests).
void ResetUpdateRegions();

// --- The language's windows and engine dialog helpers ---
// A level of the windows a process opened with language commands: the
// window, the guard value put back when the level is current again, and the
// window's kind byte (its activatable mark).
struct WindowLevelEntry {
    void* window;
    int16_t savedGuard;
    uint8_t kind;
    // The form in use shown in the window (a FormState, null none), the one
    // it replaced and the entry's flag before it came (given back at its
    // close), and the name of a method run when the window closes (at most
    // 31 characters, length-prefixed).
    void* formState = nullptr;
    void* previousForm = nullptr;
    uint8_t flag = 0;
    uint8_t previousFlag = 0;
    uint8_t closeMethodName[32] = {};
};
// The 1-based level of the window among the running process's levels (the
// last match); 0 when absent.
int16_t FindProcessWindowLevel(void* window);
// Closes the running process's language windows from the top down to the
// level; the window below (or the main window) becomes current.
void CloseProcessWindowsToLevel(int16_t level);
// The first window of the toolbox's window list, visible or not.
void* GetFrontWindow();
// Whether the front-most window among the running process's levels is it.
bool IsFrontLanguageWindow(void* window);
// Whether the active window's kind equals the kind of the window in front of
// it (10 when it is the front-most); false while serving a web request.
bool CompareActiveWindowKind();
// The form record of the window's form-window context; null when none.
Handle GetWindowFormRecord(void* window);
struct FormObjectRecord;
struct PointerRecord;
struct DialogContext;
// The reference a form object hands its object method: a field pointer for
// a field object, else a variable pointer to its variable.
void MakeObjectReference(const FormObjectRecord* object, PointerRecord* reference, int16_t table);
// Dispatches form event 38 with the flag to the dialog, its variables current.
void SendDialogActivate(DialogContext* dialog, int32_t flag);
// Every active object bound to the variable gets the two words.
void SetVariableObjectWords(DialogContext* dialog, const char* name, int16_t first, int16_t second);
// Sets the variable name + "#" to the tab; with labels, every area object
// bound to the name gets them in its pointer slot.
void SetDialogTabControl(DialogContext* dialog, const char* name, int32_t tab, void* labels);
// A time-out of 0 clears it; else it starts at `start` (now when 0).
void SetDialogTimeout(DialogContext* dialog, int32_t ticks, uint32_t start);
// A copy of the text being edited in the dialog's object bound to the
// variable (any entered object when the name is empty); the caller owns it;
// 0 when that object is not being edited.
Handle CopyDialogEditText(DialogContext* dialog, const char* name);
