// The window registry and the process windows: owners, layer kinds,
// activation, and hiding, showing and closing a process's windows.
#include "engine/core/ProcessWindows.h"
#include "engine/services/WindowKinds.h"
#include "engine/services/ClipboardWindow.h"
#include "engine/services/ToolBar.h"
#include "engine/services/MenuBars.h"

#include "engine/services/MainWindow.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/util/UtilState.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

#include <cctype>
#include <cstring>

// The entries lie packed in the order of registration, not in screen order; questions about front
// and back are answered from the toolbox's window list.
WindowRegistry gWindowRegistry;

namespace {

constexpr int16_t kRegistryGrowth = 10;
// Left in LastToolboxError when HideProcess refuses.
constexpr int16_t kProcessShowsToolboxDialog = -9948;

// The pointer is good until the registry changes: RegisterWindow may move the array, and
// UnregisterWindow shifts the entries behind the removed one.
WindowRegistryEntry* EntryOf(void* window) {
    int16_t i = FindWindowRegistryIndex(window);
    return i ? &gWindowRegistry.entries[i - 1] : nullptr;
}

WindowPtr AsWindow(void* window) {
    return static_cast<WindowPtr>(window);
}

bool IsLiveProcess(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    return e && e->inUse;
}

// The kinds that share one highlight in UpdateWindowHighlights and that FindFrontVisibleWindow
// looks for.
bool IsDocumentLikeKind(int32_t kind) {
    return kind == 1 || kind == 4 || kind == 5 || kind == 8;
}

// The window list from the front, skipping the tool bar and the tool tip.
bool IsFrameHelper(void* window) {
    // The test for null comes first, so a null window does not match a tool tip that does not
    // exist.
    return window && (window == ToolBarWindow() || window == ToolTipWindow);
}

// Removes every queued update and activate event for the window from the
// queues of the live processes.
void RemoveQueuedWindowEvents(void* window) {
    uint32_t reference = TbxWindowReference(AsWindow(window));
    // All live queues are searched, not just the owner's, because SetWindowOwnerProcess can change
    // the owner after an event was posted.
    for (int16_t n = 1; n <= ProcessCount(); ++n) {
        ProcessEntry* e = ProcessEntryAt(n);
        if (!e->inUse) continue;
        for (int16_t i = 0; e->eventQueue && i < e->queuedEvents;) {
            const ToolboxEvent& queued = TbxDerefAs<ToolboxEvent>(e->eventQueue)[i];
            int16_t kind = queued.kind;
            if ((kind == kUpdateEvent || kind == kActivateEvent || kind == kWindowActivationNotice) &&
                queued.message == reference) {
                // The next event moves into this place, so the index stays where it is.
                RemoveQueuedEvent(&e->eventQueue, &e->queuedEvents, i);
            } else {
                ++i;
            }
        }
    }
}

// Sends the owner a window activation notice (kind 38): straight to the
// window's handler when asked and the owner runs, else through its queue.
void SendActivationNotice(void* window, void* other, uint16_t modifiers, bool sendDirectly) {
    int16_t owner = GetWindowProcess(window);
    if (!IsLiveProcess(owner)) return;
    ToolboxEvent notice{};
    notice.kind = kWindowActivationNotice;
    notice.message = TbxWindowReference(AsWindow(window));
    // This field carries the other window of the change here, not a time.
    notice.when = TbxWindowReference(AsWindow(other));
    notice.modifiers = modifiers;
    // A direct call is possible just for the current process; a notice for another one is queued
    // even if direct sending was asked for.
    if (sendDirectly && owner == CurrentProcessNumber)
        SendActivateToWindowHandler(window, &notice);
    else
        PostEventToProcess(&notice, owner);
}

} // namespace

// --- The registry ---

void CreateWindowRegistry(int16_t room) {
    // A second call starts from an empty registry and does not leak the first array.
    DisposeWindowRegistry();
    gWindowRegistry.entries =
        reinterpret_cast<WindowRegistryEntry*>(TbxNewPtrClear(int32_t(room) * int32_t(sizeof(WindowRegistryEntry))));
    // If the allocation fails the capacity is zero, and RegisterWindow tries again when the first
    // window comes.
    gWindowRegistry.capacity = gWindowRegistry.entries ? room : 0;
}

void DisposeWindowRegistry() {
    // The pending regions are keyed by window and must not outlive the registry.
    ResetUpdateRegions();
    if (gWindowRegistry.entries) TbxDisposePtr(reinterpret_cast<Ptr>(gWindowRegistry.entries));
    // Resets the whole structure, so the startup window, the front process and the next window
    // kind are forgotten as well.
    gWindowRegistry = WindowRegistry{};
}

// Takes in windows that were opened without being registered and gives them to process 1. Those
// already known keep their owner and kind.
void RegisterOpenWindows() {
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (!FindWindowRegistryIndex(w)) RegisterWindow(w, 1, ComputeWindowKind(AsWindowRecord(w)->procID, 0));
}

// Appends without looking for an existing entry, so callers must make sure that the window is not
// registered yet. The array grows by ten: with 10 of 10 places taken, the eleventh window brings
// the capacity to 20. Null means that there was no memory, and the old array is then still intact.
WindowRegistryEntry* RegisterWindow(void* window, int16_t owner, int32_t kind) {
    WindowRegistry& r = gWindowRegistry;
    if (r.count >= r.capacity) {
        int16_t capacity = int16_t(r.capacity + kRegistryGrowth);
        auto grown = reinterpret_cast<WindowRegistryEntry*>(
            TbxNewPtrClear(int32_t(capacity) * int32_t(sizeof(WindowRegistryEntry))));
        if (!grown) return nullptr;
        if (r.entries) {
            std::memcpy(grown, r.entries, size_t(r.count) * sizeof(WindowRegistryEntry));
            TbxDisposePtr(reinterpret_cast<Ptr>(r.entries));
        }
        r.entries = grown;
        r.capacity = capacity;
    }
    WindowRegistryEntry* e = &r.entries[r.count++];
    *e = WindowRegistryEntry{};
    e->window = window;
    e->owner = owner;
    e->kind = kind;
    e->limitA = 0x7fff;
    e->limitB = 0x7fff;
    e->showMark = 1;
    // The default for the kind; SetWindowActivatable can change it later.
    e->canActivate = kind == 1 || kind == 2 || kind == 4 || kind == 8;
    // The kind set by SetNextWindowKind applies to one window, so it is used up here.
    r.nextKind = 0;
    return e;
}

// Must be called for a window before its memory is reused, since the registry, the pending region
// and the queued events all refer to it. An unknown window is ignored.
void UnregisterWindow(void* window) {
    int16_t i = FindWindowRegistryIndex(window);
    if (!i) return;
    ReleasePendingUpdateRegion(window);
    WindowRegistry& r = gWindowRegistry;
    // Closes the gap and keeps the order. With five entries and i at 2, the last three move down
    // one place.
    std::memmove(&r.entries[i - 1], &r.entries[i], size_t(r.count - i) * sizeof(WindowRegistryEntry));
    --r.count;
    RemoveQueuedWindowEvents(window);
}

void PurgeClosedWindows() {
    // Runs backwards, because each removal shifts the entries that come after it.
    for (int16_t i = gWindowRegistry.count; i >= 1; --i) {
        void* window = gWindowRegistry.entries[i - 1].window;
        if (!TbxIsWindow(AsWindow(window))) UnregisterWindow(window);
    }
}

// The result counts from 1 so that 0 can mean not registered; callers subtract 1 before they index
// the array.
int16_t FindWindowRegistryIndex(void* window) {
    if (!window) return 0;
    for (int16_t i = 0; i < gWindowRegistry.count; ++i)
        if (gWindowRegistry.entries[i].window == window) return int16_t(i + 1);
    return 0;
}

bool FindWindowProcessEntry(void* window, WindowRegistryEntry** entry) {
    *entry = EntryOf(window);
    return *entry != nullptr;
}

// For an unregistered window the copy is filled with defaults and the document layer, so callers
// can use it without testing the result. The copy also stays valid when the registry changes.
int16_t CopyWindowRegistryEntry(void* window, WindowRegistryEntry* copy) {
    int16_t i = FindWindowRegistryIndex(window);
    if (i) {
        *copy = gWindowRegistry.entries[i - 1];
    } else {
        *copy = WindowRegistryEntry{};
        copy->window = window;
        copy->kind = kDocumentLayer;
    }
    return i;
}

// An unregistered window gives 0 here, where CopyWindowRegistryEntry would report the document
// layer.
int32_t GetWindowRegistryKind(void* window) {
    WindowRegistryEntry* e = EntryOf(window);
    return e ? e->kind : 0;
}

void SetWindowOwnerProcess(void* window, int16_t n) {
    if (WindowRegistryEntry* e = EntryOf(window))
        e->owner = n;
    else
        RegisterWindow(window, n, ComputeWindowKind(AsWindowRecord(AsWindow(window))->procID, 0));
}

// The tool bar counts as belonging to whichever process is running, and the startup window to
// process 1, without regard to the registry. A window whose owner has ended gives 0, the same as
// an unknown window.
int16_t GetWindowProcess(void* window) {
    if (!window) return 0;
    if (window == ToolBarWindow()) return CurrentProcessNumber;
    if (window == gWindowRegistry.startupWindow) return 1;
    WindowRegistryEntry* e = EntryOf(window);
    if (!e || !IsLiveProcess(e->owner)) return 0;
    return e->owner;
}

// The former pair is handed out so that a caller can put it back later; either output may be null.
// For an unregistered window the outputs are null and nothing is installed.
void ExchangeWindowHandler(void* window, WindowHandlerProc routine, void* data, WindowHandlerProc* oldRoutine,
                           void** oldData) {
    WindowRegistryEntry* e = EntryOf(window);
    if (oldRoutine) *oldRoutine = e ? e->windowHandler : nullptr;
    if (oldData) *oldData = e ? e->windowHandlerData : nullptr;
    if (!e) return;
    e->windowHandler = routine;
    e->windowHandlerData = data;
}

// The same exchange for the click handler, which DispatchPendingClickToProcess calls.
void ExchangeWindowHandler2(void* window, ClickHandlerProc routine, void* data, ClickHandlerProc* oldRoutine,
                            void** oldData) {
    WindowRegistryEntry* e = EntryOf(window);
    if (oldRoutine) *oldRoutine = e ? e->clickHandler : nullptr;
    if (oldData) *oldData = e ? e->clickHandlerData : nullptr;
    if (!e) return;
    e->clickHandler = routine;
    e->clickHandlerData = data;
}

// Null can mean that there was no context or that the window is not registered.
void* ExchangeWindowFormContext(void* window, void* context) {
    WindowRegistryEntry* e = EntryOf(window);
    if (!e) return nullptr;
    void* old = e->formContext;
    e->formContext = context;
    return old;
}

void* GetWindowFormContext(void* window) {
    WindowRegistryEntry* e = EntryOf(window);
    return e ? e->formContext : nullptr;
}

void SetWindowActivatable(void* window, bool on) {
    if (WindowRegistryEntry* e = EntryOf(window)) e->canActivate = on;
}

bool IsWindowActivatable(void* window) {
    WindowRegistryEntry* e = EntryOf(window);
    return e && e->canActivate;
}

bool IsWindowActive(void* window) {
    WindowRegistryEntry* e = EntryOf(window);
    // The flag stays set while the application is in the background, so the same window is active
    // again on return.
    return e && e->active && !gEventRouting.background;
}

// Records the window's own state, apart from that of its process: ShowProcess leaves marked
// windows hidden.
void SetWindowHiddenMark(void* window, bool on) {
    if (WindowRegistryEntry* e = EntryOf(window)) e->hidden = on;
}

bool GetWindowHiddenMark(void* window) {
    WindowRegistryEntry* e = EntryOf(window);
    return e && e->hidden;
}

void SetNextWindowKind(int32_t kind) {
    gWindowRegistry.nextKind = kind;
}

int32_t GetNextWindowKind() {
    return gWindowRegistry.nextKind;
}

// The first rule that applies wins, so an explicit kind beats everything and the definition id
// comes last.
int32_t ComputeWindowKind(int16_t definitionId, int32_t explicitKind) {
    if (explicitKind) return explicitKind;
    int16_t capture = gScheduler.eventCaptureProcess;
    // The test for a nonzero capture process keeps 0, no capture, from matching a current process
    // number of 0.
    if (capture && capture == CurrentProcessNumber) return kEventCaptureLayer;
    if (gWindowRegistry.nextIsEngineDialog) return kFloatingLayer;
    if (definitionId == 1 || definitionId == 5) return kDialogLayer;
    if (definitionId == 255) return kSplashLayer;
    // The low four bits of a definition id are its variant, so the division takes in all variants:
    // 720 to 735 give 45, and 1984 to 1999 give 124.
    if (definitionId / 16 == 45 || definitionId / 16 == 124) return kFloatingLayer;
    return kDocumentLayer;
}

// --- Window queries ---

bool IsWindowVisible(void* window) {
    return window && TbxIsWindow(AsWindow(window)) && TbxIsWindowVisible(AsWindow(window));
}

bool IsVisibleDocumentWindow(void* window) {
    if (!IsWindowVisible(window)) return false;
    WindowRegistryEntry copy;
    CopyWindowRegistryEntry(window, &copy);
    return IsDocumentLikeKind(copy.kind);
}

bool IsEngineDialogWindow(void* window) {
    return window && TbxGetWindowKind(AsWindow(window)) == kEngineDialogWindowKind;
}

// DisposeProcessWindows leaves these windows open when their process ends.
bool IsPaletteWindowKind(void* window) {
    if (!window) return false;
    int16_t kind = TbxGetWindowKind(AsWindow(window));
    return kind >= 5000 && kind <= 5009;
}

void* FindFrontVisibleWindow() {
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (IsVisibleDocumentWindow(w)) return w;
    return nullptr;
}

// Whether a window met in a walk of the window list is visible: what
// TbxIsWindowVisible answers without looking the window up in the list
// again. The scheduler asks for the front window at every switch, and a
// server's list holds a hidden window for each form its contexts show.
static bool ListedWindowVisible(WindowPtr window) {
    return AsWindowRecord(window)->visible != 0;
}

// Prefers the frontmost window that is not an engine dialog. A dialog in front of a document
// yields the document; the dialog itself is returned when no other kind of window is visible.
void* FindFrontProcessWindow() {
    void* candidate = nullptr;
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w)) {
        if (IsFrameHelper(w) || !ListedWindowVisible(w)) continue;
        if (!candidate) candidate = w;
        if (!IsEngineDialogWindow(w)) return w;
    }
    return candidate;
}

void* FindFrontUsableWindow() {
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (!IsFrameHelper(w) && ListedWindowVisible(w) && GetWindowRegistryKind(w) != kFloatingLayer) return w;
    return nullptr;
}

void* FindFrontWindowOfCurrentProcess() {
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (!IsFrameHelper(w) && ListedWindowVisible(w) && GetWindowProcess(w) == CurrentProcessNumber) return w;
    return nullptr;
}

int32_t GetFrontWindowKind() {
    void* front = FindFrontProcessWindow();
    if (!front) return kDocumentLayer;
    WindowRegistryEntry copy;
    CopyWindowRegistryEntry(front, &copy);
    return copy.kind;
}

// Looks at the whole list, not just at the windows in front. A window of the same kind does not
// count against this one; a visible one of a higher kind does.
bool IsWindowInFrontLayer(void* window) {
    int32_t kind = GetWindowRegistryKind(window);
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (w != window && TbxIsWindowVisible(w) && GetWindowRegistryKind(w) > kind) return false;
    return true;
}

bool IsFrontWindowOfCurrentProcess(void* window) {
    return window && window == FindFrontWindowOfCurrentProcess();
}

void* FindActiveWindow() {
    for (int16_t i = 0; i < gWindowRegistry.count; ++i) {
        const WindowRegistryEntry& e = gWindowRegistry.entries[i];
        // canActivate is tested again because SetWindowActivatable can switch it off without
        // clearing the active flag.
        if (e.active && e.canActivate && IsWindowVisible(e.window)) return e.window;
    }
    return nullptr;
}

// Command with a key other than A, C, V, X or Z goes to the front process window; plain typing and
// the editing commands go to the active window. Command-S therefore reaches the front window and
// Command-C the active one. With Shift, Option or Control added, the key goes to the active window
// too.
void* FindKeyWindow(const ToolboxEvent* event) {
    constexpr uint16_t kModifierKeys = kCommandKey | kShiftKey | kOptionKey | kControlKey;
    if ((event->modifiers & kModifierKeys) == kCommandKey) {
        char c = char(std::toupper(int(event->message & 0xff)));
        // strchr also finds the terminating zero, so a zero character needs its own test to count
        // as not being an editing key.
        if (!std::strchr("ACVXZ", c) || c == 0) return FindFrontProcessWindow();
    }
    return FindActiveWindow();
}

// Just a visible dialog in front of the window blocks it; dialogs behind it do not.
bool CanComeToFront(void* window) {
    for (WindowPtr w = TbxLMGetWindowList(); w && w != window; w = TbxGetNextWindow(w))
        if (TbxIsWindowVisible(w) && GetWindowRegistryKind(w) == kDialogLayer) return false;
    return true;
}

// --- Layers and activation ---

bool ActivateProcessWindow(void* window, bool sendDirectly, bool force) {
    WindowRegistryEntry* e = EntryOf(window);
    if (!e || !IsWindowVisible(window) || !e->canActivate || e->active) return false;
    // Without force, a visible activatable window further in front keeps the activation if its
    // kind is equal or lower. One of a higher kind does not stand in the way.
    if (!force) {
        for (WindowPtr w = TbxLMGetWindowList(); w && w != window; w = TbxGetNextWindow(w)) {
            WindowRegistryEntry* other = EntryOf(w);
            if (other && TbxIsWindowVisible(w) && other->canActivate && other->kind <= e->kind) return false;
        }
    }
    // Active windows are switched off and told first, so at most one window is active when the new
    // one gets its notice.
    for (int16_t i = 0; i < gWindowRegistry.count; ++i) {
        WindowRegistryEntry& old = gWindowRegistry.entries[i];
        if (!old.active) continue;
        old.active = 0;
        SendActivationNotice(old.window, window, 0, sendDirectly);
    }
    // A notice sent directly runs a window handler, which may register windows and move the array,
    // so the entry is looked up again.
    e = EntryOf(window);
    e->active = 1;
    SendActivationNotice(window, window, 1, sendDirectly);
    return true;
}

void ActivateFrontWindow() {
    // Does nothing while a window is marked active, so it fills a gap and does not take the
    // activation from anyone.
    for (int16_t i = 0; i < gWindowRegistry.count; ++i)
        if (gWindowRegistry.entries[i].active) return;
    // Floating windows are never activated by the layer rules.
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (GetWindowRegistryKind(w) != kFloatingLayer && ActivateProcessWindow(w, false, false)) return;
}

void PostActivateEvent(void* window, uint16_t modifiers) {
    ToolboxEvent event{};
    event.kind = kActivateEvent;
    event.message = TbxWindowReference(AsWindow(window));
    event.when = TbxTickCount();
    event.modifiers = modifiers;
    int16_t owner = GetWindowProcess(window);
    ProcessEntry* e = ProcessEntryAt(owner);
    if (e && e->inUse) EnqueueProcessEvent(&e->eventQueue, &e->queuedEvents, &event);
}

void SwitchActiveWindow(void* oldWindow, void* newWindow) {
    // An engine dialog that opens over an ordinary window leaves that window highlighted and sends
    // no events.
    if (oldWindow && IsEngineDialogWindow(newWindow) && !IsEngineDialogWindow(oldWindow)) return;
    if (IsWindowVisible(oldWindow)) {
        SetWindowHighlight(oldWindow, false);
        // The two modifier values differ in bit 0, which is set for activation and clear for
        // deactivation, as in the toolbox's own activate events.
        PostActivateEvent(oldWindow, 128);
    }
    if (IsWindowVisible(newWindow)) {
        SetWindowHighlight(newWindow, true);
        PostActivateEvent(newWindow, 129);
    }
}

void SetWindowHighlight(void* window, bool on) {
    if (!window || !TbxIsWindow(AsWindow(window))) return;
    // Calls the toolbox just when the state changes, which avoids needless redrawing of the frame.
    if (bool(AsWindowRecord(AsWindow(window))->hilited) != on) TbxHiliteWindow(AsWindow(window), on);
}

// Walks from front to back: the first visible document-like window is highlighted and those behind
// it are not, while floating windows are all highlighted. Other kinds keep their state. In the
// background every visible window loses its highlight.
void UpdateWindowHighlights() {
    bool documentSeen = false;
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w)) {
        if (!TbxIsWindowVisible(w)) continue;
        if (gEventRouting.background) {
            SetWindowHighlight(w, false);
            continue;
        }
        WindowRegistryEntry copy;
        CopyWindowRegistryEntry(w, &copy);
        if (IsDocumentLikeKind(copy.kind)) {
            SetWindowHighlight(w, !documentSeen);
            documentSeen = true;
        } else if (copy.kind == kFloatingLayer) {
            SetWindowHighlight(w, true);
        }
    }
    CheckFrontAttachedWindow();
}

void UpdateFrontProcess() {
    // With no visible document window the owner comes out as 0, which SetFrontProcess turns into
    // process 1.
    if (ProcessCount() > 0) SetFrontProcess(GetWindowProcess(FindFrontVisibleWindow()));
}

void SetFrontProcess(int16_t n) {
    // Guards against being entered again from the calls made below.
    static bool entered = false;
    if (entered) return;
    entered = true;
    if (n == 0) n = 1;
    if (n != gWindowRegistry.frontProcess) {
        if (GetProcessRecord(n)) ScheduleMenuBarUpdate();
        gWindowRegistry.frontProcess = n;
    }
    entered = false;
}

// --- Processes ---

bool HideProcess(int16_t n) {
    // Process 1 cannot be hidden.
    if (n < 2 || n > ProcessCount()) return false;
    // The refusal is settled before anything is hidden, so a process is not left with half of its
    // windows gone.
    for (int16_t i = 0; i < gWindowRegistry.count; ++i) {
        const WindowRegistryEntry& e = gWindowRegistry.entries[i];
        if (e.owner == n && TbxIsWindow(AsWindow(e.window)) &&
            TbxGetWindowKind(AsWindow(e.window)) == kToolboxDialogKind) {
            gUtil.LastToolboxError = kProcessShowsToolboxDialog;
            return false;
        }
    }
    ProcessEntryAt(n)->hidden = 1;
    for (int16_t i = 0; i < gWindowRegistry.count; ++i) {
        const WindowRegistryEntry& e = gWindowRegistry.entries[i];
        // The window's own hidden mark is not set here, so ShowProcess can still tell which
        // windows had been hidden one by one.
        if (e.owner == n && TbxIsWindow(AsWindow(e.window))) HideProcessWindow(e.window);
    }
    return true;
}

void ShowProcessWindow(void* window) {
    // Cleared even if the process is hidden: the window then appears when ShowProcess is called.
    SetWindowHiddenMark(window, false);
    ProcessEntry* e = ProcessEntryAt(GetWindowProcess(window));
    if (e && e->hidden) return;
    TbxShowWindow(AsWindow(window));
}

void ShowProcess(int16_t n) {
    if (n < 1 || n > ProcessCount()) return;
    // The loop below does not test whether a window still exists, so closed ones have to leave the
    // registry first.
    PurgeClosedWindows();
    // Must come before the loop, since ShowProcessWindow shows nothing while the process is marked
    // hidden.
    ProcessEntryAt(n)->hidden = 0;
    for (int16_t i = 0; i < gWindowRegistry.count; ++i) {
        const WindowRegistryEntry& e = gWindowRegistry.entries[i];
        if (e.owner == n && !e.hidden) ShowProcessWindow(e.window);
    }
}

void BringProcessToFront(int16_t n) {
    if (n < 1 || n > ProcessCount()) return;
    ProcessEntry* p = ProcessEntryAt(n);
    if (p->hidden) return;
    ProcessRecord* record = p->inUse ? GetProcessRecord(n) : nullptr;
    if (record && record->debuggerWindow) ShowProcessWindow(record->debuggerWindow);
    for (int16_t i = 0; i < gWindowRegistry.count; ++i) {
        const WindowRegistryEntry& e = gWindowRegistry.entries[i];
        // Each selection brings its window to the front, so the one registered last ends up on
        // top.
        if (e.owner == n) SelectProcessWindow(e.window);
    }
}

void DisposeProcessWindows(int16_t n) {
    // No update is delivered to a process while its windows are being taken down.
    ++gScheduler.switchLock;
    PurgeClosedWindows();
    HideToolTip();
    // The search starts over after each removal, because unregistering shifts the entries and
    // disposing may change the registry further.
    for (bool removed = true; removed;) {
        removed = false;
        for (int16_t i = 0; i < gWindowRegistry.count; ++i) {
            void* window = gWindowRegistry.entries[i].window;
            // The main window and the palettes stay open even when this process owns them.
            if (gWindowRegistry.entries[i].owner != n || window == MainWindow() || IsPaletteWindowKind(window))
                continue;
            if (window == ClipboardWindow) ClipboardWindow = nullptr;
            // Unregistering comes before disposal, because it still needs the window to find its
            // queued events by reference.
            UnregisterWindow(window);
            ForgetTrackedWindow(window);
            DisposeWindowPort(window);
            removed = true;
            break;
        }
    }
    --gScheduler.switchLock;
}

// --- Toolbox wrappers ---

void DisposeWindowPort(void* window) {
    // Leaves the registry alone; the caller unregisters the window first, as DisposeProcessWindows
    // does.
    TbxDisposeWindow(AsWindow(window));
}

void HideProcessWindow(void* window) {
    TbxHideWindow(AsWindow(window));
}

void SelectProcessWindow(void* window) {
    TbxSelectWindow(AsWindow(window));
}

void BeginWindowUpdate(void* window) {
    TbxBeginUpdate(AsWindow(window));
}

void EndWindowUpdate(void* window) {
    TbxEndUpdate(AsWindow(window));
}

void RunUpdateBracket(void* window) {
    if (!window || !TbxIsWindow(AsWindow(window))) return;
    // The saved routines clear the toolbox's update region without drawing anything, and the
    // scheduler's pending region and nesting count stay as they are.
    CallOriginalBeginUpdate(window);
    CallOriginalEndUpdate(window);
}

void SetPortOrigin(int16_t h, int16_t v) {
    TbxSetOrigin(h, v);
}

void ToolboxHiliteMenu(int16_t menu) {
    TbxHiliteMenu(menu);
}

void RedrawMenuBar() {
    TbxDrawMenuBar();
}
