// The scheduler's handlers of the toolbox's window and menu traps: every
// window the engine opens is registered to the running process and kept in
// its layer, each process sees its own front window, and the menu bar is
// drawn only for the process in front.
#include "engine/core/ProcessWindows.h"
#include "engine/services/ToolBar.h"

#include "engine/core/ProcessEvents.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/services/platform/WindowHelpers.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"

namespace {

using NewWindowRoutine = WindowPtr (*)(void*, const Rect*, const uint8_t*, Boolean, int16_t, WindowPtr, Boolean,
                                       intptr_t);
using WindowRoutine = void (*)(WindowPtr);
using FrontWindowRoutine = WindowPtr (*)();
using CursorRoutine = void (*)(const Cursor*);
using MenuBarRoutine = void (*)();
using MenuListRoutine = void (*)(Handle);
using HiliteRoutine = void (*)(int16_t);

// A window whose top is above 50 is moved down by 40 when there is a tool bar: a top of 30 becomes
// 70, while a top of 50 stays.
constexpr int16_t kToolBarClearance = 50;
constexpr int16_t kToolBarOffset = 40;
// A window whose content starts left of this was put out of sight on purpose, and
// PatchedShowWindow does not show it.
constexpr int16_t kParkedOffScreen = -5000;
constexpr int16_t kGrowPart = 5;

// The routine the trap had before it was patched. Calling it goes beneath the handlers here, so a
// handler can call its own trap without entering itself again. F must match that trap's signature.
template <typename F> F Saved(uint16_t trap) {
    return reinterpret_cast<F>(SavedTrapRoutine(trap));
}

WindowPtr AsWindow(void* window) {
    return static_cast<WindowPtr>(window);
}

bool InsideProcess() {
    return gScheduler.insideProcess && !gScheduler.mainCallRunning;
}

// Null on the main stack and while a main call runs, which the callers take as "no process is
// asking".
ProcessEntry* RunningEntry() {
    return InsideProcess() ? ProcessEntryAt(CurrentProcessNumber) : nullptr;
}

// TbxIsWindow is asked first, so the kind is read only from something the toolbox knows as a
// window.
bool IsDirectWindow(WindowPtr window) {
    return window && TbxIsWindow(window) && TbxGetWindowKind(window) == kDirectWindowKind;
}

bool ProcessIsHidden(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    return e && e->hidden;
}

// Tells the toolbox layer, before a creation, whether the new window lies
// in the floating layer or above (bit 1 of option 31) and in the dialog
// layer or above (bit 0 of option 31 cleared, option 32 set).
void SetLayerOptions(int32_t kind) {
    // A kind below both layers gives 1 for option 31 and 0 for option 32; a kind at or above both
    // gives 2 and 1.
    intptr_t options = (kind >= kFloatingLayer ? 2 : 0) | (kind >= kDialogLayer ? 0 : 1);
    TbxSetOption(1, 31, options);
    TbxSetOption(1, 32, kind >= kDialogLayer ? 1 : 0);
}

// Creates the window invisible and in front of all, registers it, and only then shows it and moves
// it to its place in the layer. The front window is noted before and after, so that activation
// changes hands once, for the final arrangement.
WindowPtr PatchedNewWindow(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible, int16_t procID,
                           WindowPtr behind, Boolean goAway, intptr_t refCon, bool colour) {
    WindowRegistry& r = gWindowRegistry;
    auto saved = Saved<NewWindowRoutine>(colour ? kTrapNewCWindow : kTrapNewWindow);
    int32_t noted = r.nextKind;
    SetNativeWindowStyleForKind(noted, 0, procID);
    bool exact = r.exactPlacement;
    // Cleared before any return, so the request covers this one creation even if it fails.
    r.exactPlacement = 0;
    void* frontBefore = FindFrontVisibleWindow();
    WindowPtr window = nullptr;
    // Direct windows are made exactly as the caller asked, with no shift for the tool bar, no
    // registration and no layer; their window kind is what IsDirectWindow later knows them by.
    if (procID >= 2016 && procID <= 2031 && r.directWindowIds) {
        window = saved(storage, bounds, title, visible, procID, behind, goAway, refCon);
        if (!window) return nullptr;
        TbxSetWindowKind(window, kDirectWindowKind);
        r.nextKind = 0;
    } else {
        Rect placed = *bounds;
        if (ToolBarWindow() && placed.top < kToolBarClearance && !exact) {
            placed.top = int16_t(placed.top + kToolBarOffset);
            placed.bottom = int16_t(placed.bottom + kToolBarOffset);
        }
        int32_t kind = ComputeWindowKind(procID, noted);
        bool engineDialog = r.nextIsEngineDialog;
        // Worked out while the new window is not yet in the list, so there is no window to leave
        // out of the search.
        void* position = FindWindowLayerPosition(nullptr, behind, kind);
        // A window made by a hidden process is created and registered, but stays invisible.
        bool show = visible && !ProcessIsHidden(CurrentProcessNumber);
        SetLayerOptions(kind);
        // Creations can nest, so the flag falls only when the outermost one is done. While it is
        // set, PatchedFrontWindow and PatchedHideWindow pass straight to the toolbox.
        ++r.creationNesting;
        r.inCreation = 1;
        r.creatingKind = kind;
        window = saved(storage, &placed, title, false, procID, InFrontOfAll(), goAway, refCon);
        // Done before the null test, so a failed creation does not leave the flag set.
        if (--r.creationNesting == 0) r.inCreation = 0;
        if (!window) {
            r.nextKind = 0;
            return nullptr;
        }
        RegisterWindow(window, CurrentProcessNumber, kind);
        // Shown through the saved routine rather than PatchedShowWindow, because the activation
        // that handler would do is done below, once the window is in its layer.
        if (show) Saved<WindowRoutine>(kTrapShowWindow)(window);
        if (position != InFrontOfAll()) TbxSendBehind(window, AsWindow(position));
        if (engineDialog) TbxSetWindowKind(window, kEngineDialogWindowKind);
        void* frontAfter = FindFrontVisibleWindow();
        if (frontAfter != frontBefore) SwitchActiveWindow(frontBefore, frontAfter);
        UpdateFrontProcess();
        if (show) {
            if (noted != kSplashLayer) UpdateWindowHighlights();
            // Asked for in front of all, it is at least in front of its
            // layer; a floating window is never activated by its layer.
            if (behind == InFrontOfAll() && kind != kFloatingLayer) ActivateProcessWindow(window, false, false);
        }
        return window;
    }
    UpdateFrontProcess();
    return window;
}

// The first visible window from the front that the test accepts, the tool
// bar and the tool tip left out.
template <typename Test> WindowPtr FirstVisible(Test test) {
    // The window list runs from front to back, so the first match is the frontmost.
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (w != ToolBarWindow() && w != ToolTipWindow && TbxIsWindowVisible(w) && test(w)) return w;
    return nullptr;
}

// Once the active window went away or was hidden, the first window from the
// front that may be activated takes its place.
void ActivateFrontAfterLoss(void* lost) {
    WindowRegistryEntry* entry = nullptr;
    // If the lost window was not the active one, its loss leaves no gap and the general
    // ActivateFrontWindow is enough.
    if (FindWindowProcessEntry(lost, &entry) && entry->active) {
        // ActivateProcessWindow may refuse a window, in which case the next one behind is tried;
        // if all refuse, nothing is activated.
        for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
            if (w != lost && GetWindowRegistryKind(w) != kFloatingLayer && ActivateProcessWindow(w, false, false))
                return;
        return;
    }
    ActivateFrontWindow();
}

// Whether the menu bar call comes from the process allowed to make it: any
// when no process window is in front, the main stack, the `allowed`
// process, or process 1 for a front window of no process.
bool MayTouchMenuBar(int16_t allowed) {
    void* front = FindFrontProcessWindow();
    if (!front || !InsideProcess()) return true;
    if (CurrentProcessNumber == allowed) return true;
    return GetWindowProcess(front) == 0 && CurrentProcessNumber == 1;
}

} // namespace

// Returns the window to go behind, or InFrontOfAll(). The list is kept with higher kinds in front.
// With kinds 5, 3, 3, 1 and a new kind 3, asking for the front gives the 5; naming the first 3 as
// reference gives that 3; a reference not in the layer gives the second 3, the layer's back.
void* FindWindowLayerPosition(void* window, void* reference, int32_t kind) {
    void* passed = InFrontOfAll();
    bool referencePassed = false;
    bool anyReference = reference == InFrontOfAll();
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w)) {
        // A window being moved must not be counted as its own neighbour.
        if (w == window) continue;
        int32_t k = GetWindowRegistryKind(w);
        if (k > kind) {
            passed = w;
            continue;
        }
        // Reached at the first window not above the layer. It ends the search if the front of the
        // layer was wanted, if the layer is over, or if the reference has just been passed.
        if (anyReference || k != kind || referencePassed) return passed;
        passed = w;
        if (w == reference) referencePassed = true;
    }
    return passed;
}

// Moves a registered window to the front of the layer for its new kind; unregistered windows are
// left alone. The place is found with the new kind, while the entry takes it only after the move.
void SetWindowKindAndLayer(void* window, int32_t kind) {
    WindowRegistryEntry* entry = nullptr;
    if (!window || !TbxIsWindow(AsWindow(window)) || !FindWindowProcessEntry(window, &entry)) return;
    void* frontBefore = FindFrontVisibleWindow();
    void* position = FindWindowLayerPosition(window, InFrontOfAll(), kind);
    if (position == InFrontOfAll()) {
        Saved<WindowRoutine>(kTrapSelectWindow)(AsWindow(window));
    } else {
        TbxSendBehind(AsWindow(window), AsWindow(position));
        // After the reordering the visible regions of the windows are worked out again.
        TbxCalcVisAll();
    }
    entry->kind = kind;
    void* frontAfter = FindFrontVisibleWindow();
    if (frontAfter != frontBefore) {
        // The highlights of the two front windows are swapped before the activation is switched
        // from one to the other.
        if (frontBefore) SetWindowHighlight(frontBefore, false);
        if (frontAfter) SetWindowHighlight(frontAfter, true);
        SwitchActiveWindow(frontBefore, frontAfter);
    }
    if (kind != kSplashLayer) UpdateWindowHighlights();
}

WindowPtr PatchedNewWindowEntry(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible,
                                int16_t procID, WindowPtr behind, Boolean goAway, intptr_t refCon) {
    return PatchedNewWindow(storage, bounds, title, visible, procID, behind, goAway, refCon, false);
}

WindowPtr PatchedNewCWindowEntry(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible,
                                 int16_t procID, WindowPtr behind, Boolean goAway, intptr_t refCon) {
    return PatchedNewWindow(storage, bounds, title, visible, procID, behind, goAway, refCon, true);
}

// The front window is noted and the registration removed while the window still exists; after the
// saved routine has run, the pointer serves only for comparison.
void PatchedCloseWindow(WindowPtr window) {
    auto saved = Saved<WindowRoutine>(kTrapCloseWindow);
    // A closed tool tip or tool bar is no longer there to be skipped, drawn
    // or made room for.
    if (window && window == ToolTipWindow) ToolTipWindow = nullptr;
    if (window && window == ToolBarWindow()) SetToolBarWindow(nullptr);
    if (IsDirectWindow(window)) {
        UnregisterWindow(window);
        saved(window);
        return;
    }
    void* frontBefore = FindFrontVisibleWindow();
    UnregisterWindow(window);
    saved(window);
    // The port may still be that of the window just closed, and drawing into it would go to freed
    // memory, so the front window's port is set.
    if (WindowPtr front = TbxFrontWindow()) TbxSetPort(front);
    void* frontAfter = FindFrontVisibleWindow();
    if (frontAfter != frontBefore) {
        // The closed window can no longer be deactivated, so null stands in for it as the window
        // that loses the front.
        SwitchActiveWindow(frontBefore == window ? nullptr : frontBefore, frontAfter);
        UpdateFrontProcess();
    }
    ForgetTrackedWindow(window);
    UpdateWindowHighlights();
    ActivateFrontWindow();
}

// Shows the window unless its process is hidden or it is parked off screen.
void PatchedShowWindow(WindowPtr window) {
    auto saved = Saved<WindowRoutine>(kTrapShowWindow);
    if (IsDirectWindow(window)) {
        saved(window);
        return;
    }
    // The mark goes even if the window stays invisible for now: PatchedSelectWindow leaves marked
    // windows where they are.
    SetWindowHiddenMark(window, false);
    bool parked = TbxIsWindow(window) && TbxWindowContentRect(window).left < kParkedOffScreen;
    if (!ProcessIsHidden(GetWindowProcess(window)) && !parked) {
        void* frontBefore = FindFrontVisibleWindow();
        saved(window);
        void* frontAfter = FindFrontVisibleWindow();
        if (frontAfter != frontBefore) {
            SwitchActiveWindow(frontBefore, frontAfter);
            // A floating window that comes to the front does not take the activation from the
            // window in use.
            if (GetWindowRegistryKind(frontAfter) != kFloatingLayer) ActivateProcessWindow(frontAfter, false, false);
            UpdateFrontProcess();
        }
    }
    UpdateWindowHighlights();
}

// When the front window is hidden, the next visible one is selected first, so that the front
// passes to it before the window disappears.
void PatchedHideWindow(WindowPtr window) {
    auto saved = Saved<WindowRoutine>(kTrapHideWindow);
    if (gWindowRegistry.inCreation || IsDirectWindow(window)) {
        saved(window);
        return;
    }
    void* frontBefore = FindFrontVisibleWindow();
    if (window == frontBefore) {
        for (WindowPtr w = TbxGetNextWindow(window); w; w = TbxGetNextWindow(w)) {
            if (!TbxIsWindowVisible(w) || w == ToolBarWindow()) continue;
            SelectProcessWindow(w);
            break;
        }
        // Read again because the selection above may have changed it; the comparison below then
        // covers just the change made by the hiding itself.
        frontBefore = FindFrontVisibleWindow();
    }
    saved(window);
    void* frontAfter = FindFrontVisibleWindow();
    if (frontAfter != frontBefore) {
        SwitchActiveWindow(frontBefore, frontAfter);
        UpdateFrontProcess();
    }
    UpdateWindowHighlights();
    ActivateFrontAfterLoss(window);
}

// Brings the window to the front of its own layer, not of the screen: if a window of a higher kind
// exists, it goes behind the last of those. Null, invisible windows and the tool bar are ignored.
void PatchedSelectWindow(WindowPtr window) {
    if (!window || !TbxIsWindow(window) || !TbxIsWindowVisible(window) || window == ToolBarWindow()) return;
    if (IsDirectWindow(window)) {
        Saved<WindowRoutine>(kTrapSelectWindow)(window);
        return;
    }
    if (!GetWindowHiddenMark(window)) {
        int32_t kind = GetWindowRegistryKind(window);
        void* position = FindWindowLayerPosition(window, InFrontOfAll(), kind);
        if (position == InFrontOfAll())
            Saved<WindowRoutine>(kTrapSelectWindow)(window);
        else
            TbxSendBehind(window, AsWindow(position));
        // With selectWithoutActivation set, the window changes its place in the order but the
        // active window stays the same.
        if (!gWindowRegistry.selectWithoutActivation && kind != kFloatingLayer)
            ActivateProcessWindow(window, false, false);
        UpdateFrontProcess();
    }
    UpdateWindowHighlights();
}

// The answer depends on who asks. A process in a modal dialog gets its own frontmost window even
// if others lie in front of it, and the main stack in a modal dialog gets one that belongs to no
// process. If there is none, the general rule at the end applies.
WindowPtr PatchedFrontWindow() {
    if (gWindowRegistry.inCreation) return Saved<FrontWindowRoutine>(kTrapFrontWindow)();
    ProcessEntry* e = RunningEntry();
    if (e && e->modalNesting > 0) {
        if (WindowPtr own = FirstVisible([](WindowPtr w) { return GetWindowProcess(w) == CurrentProcessNumber; }))
            return own;
    } else if (!e && gEventRouting.globalModalNesting > 0) {
        if (WindowPtr free = FirstVisible([](WindowPtr w) { return GetWindowProcess(w) == 0; })) return free;
    }
    bool inside = e != nullptr;
    // A process does not see the engine dialogs of other processes; outside a process nothing is
    // filtered by owner.
    return FirstVisible([inside](WindowPtr w) {
        return !inside || !IsEngineDialogWindow(w) || GetWindowProcess(w) == CurrentProcessNumber;
    });
}

// Over a floating window its owner decides the cursor, whichever process is in front. Elsewhere
// the call passes for the front window's process, or for anyone when there is no front process
// window or it is a palette. Other calls are dropped, so background processes do not make the
// cursor flicker.
void PatchedSetCursor(const Cursor* cursor) {
    Point where;
    TbxGetMouse(&where);
    WindowPtr under = nullptr;
    TbxFindWindow(where, &under);
    bool set;
    if (under && GetWindowRegistryKind(under) == kFloatingLayer) {
        set = GetWindowProcess(under) == CurrentProcessNumber;
    } else {
        void* front = FindFrontProcessWindow();
        set = !front || GetWindowProcess(front) == CurrentProcessNumber || IsPaletteWindowKind(front);
    }
    if (set) Saved<CursorRoutine>(kTrapSetCursor)(cursor);
}

// Goes by the registry's front process, while PatchedHiliteMenu goes by the owner of the front
// process window.
void PatchedDrawMenuBar() {
    if (MayTouchMenuBar(gWindowRegistry.frontProcess)) Saved<MenuBarRoutine>(kTrapDrawMenuBar)();
}

void PatchedTrapA93C(Handle menuList) {
    Saved<MenuListRoutine>(kTrapSetMenuBar)(menuList);
}

void PatchedHiliteMenu(int16_t menuID) {
    if (MayTouchMenuBar(GetWindowProcess(FindFrontProcessWindow()))) Saved<HiliteRoutine>(kTrapHiliteMenu)(menuID);
}

// Returns the number of the process the click belongs to, or 0 if the window may not come to the
// front, belongs to no process, or the click was dealt with here as a dialog event.
int16_t SelectWindowOnClick(void* window, int16_t part, const ToolboxEvent* event) {
    if (!CanComeToFront(window)) return 0;
    int16_t owner = GetWindowProcess(window);
    ProcessRecord* record = owner ? GetProcessRecord(owner) : nullptr;
    // A click on a window of a process whose debugger window is hidden brings that debugger window
    // back first.
    if (record && record->debuggerWindow && !IsWindowVisible(record->debuggerWindow))
        ShowProcessWindow(record->debuggerWindow);
    if (window != FindFrontUsableWindow()) {
        // A click in the grow part resizes without bringing the window forward, and a
        // second-button click leaves the order alone too, except on an engine dialog.
        if (part != kGrowPart &&
            (IsEngineDialogWindow(window) || (window != FindFrontProcessWindow() && event->kind != kSecondMouseDown)))
            SelectProcessWindow(window);
        return owner;
    }
    if (TbxGetWindowKind(AsWindow(window)) != kToolboxDialogKind) return owner;
    // The toolbox's dialog handling sees only dialog windows: the window is
    // lent the dialog kind for the length of the call.
    TbxSetWindowKind(AsWindow(window), kDialogWindowKind);
    GrafPtr port;
    TbxGetPort(&port);
    WindowPtr dialog = nullptr;
    int16_t item = 0;
    bool hit = TbxIsDialogEvent(event) && TbxDialogSelect(event, &dialog, &item);
    // Dialog handling may change the port, so the caller's is put back; the window's own kind
    // follows before the window can be disposed.
    TbxSetPort(port);
    TbxSetWindowKind(AsWindow(window), kToolboxDialogKind);
    // Item 1 is by toolbox convention the default button, and hitting it ends the dialog. This
    // comes last, since the window is gone afterwards.
    if (hit && item == 1) TbxDisposeDialog(AsWindow(window));
    return 0;
}
