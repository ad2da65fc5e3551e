// Pending update regions: the scheduler's own update region per window, the
// one update event its owner gets for it, and redrawing a window through its
// handler inside the owner process.
#include "engine/core/ProcessWindows.h"
#include "engine/services/Progress.h"
#include "engine/services/ToolBar.h"

#include "engine/services/MainLoop.h"
#include "engine/db/Records.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/plugins/PluginHost.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/util/UtilState.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Traps.h"

#include <cstring>
#include <set>

namespace {

// Head of a doubly linked list with at most one node per window. New nodes go in at the head, and
// the head's previous pointer is null, which is how FreeUpdateNode recognises it.
UpdateRegionNode* gNodes = nullptr;
// The update rotation: the windows visited in the pass under way.
std::set<void*> gVisited;
// When true, the next call of FindWindowNeedingUpdate forgets the visited windows and starts from
// the front again.
bool gPassComplete = true;

// Holds the scheduler's switch lock for a scope, so early returns give it back too. It is a count,
// so scopes can nest, and while it is above zero DeliverUpdateEvent and DeliverUpdateToOwner
// refuse to start a handler.
struct SwitchLockRaised {
    SwitchLockRaised() { ++gScheduler.switchLock; }
    ~SwitchLockRaised() { --gScheduler.switchLock; }
};

UpdateRegionNode* FindNode(void* window) {
    for (UpdateRegionNode* node = gNodes; node; node = node->next)
        if (node->window == window) return node;
    return nullptr;
}

// The current port need not be a window, for example when drawing goes to an offscreen port. Null
// then tells the patched routines that there is no pending region to maintain.
WindowPtr CurrentPortWindow() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    WindowPtr window = reinterpret_cast<WindowPtr>(port);
    return TbxIsWindow(window) ? window : nullptr;
}

// Gives the saved routine of a trap as a typed function pointer, so that F must match the real
// signature of the trap. Calling it goes around the replacement routines below.
template <typename F> F Saved(uint16_t trap) {
    return reinterpret_cast<F>(SavedTrapRoutine(trap));
}

// The toolbox's own update region of the window, in local coordinates.
Handle LocalToolboxUpdateRegion(WindowPtr window) {
    // The toolbox keeps updateRgn in global coordinates, and the port bounds carry the offset to
    // local ones. With bounds.left at -100, a region that starts at global 120 starts at local 20.
    // The caller owns the new region and must dispose of it.
    Handle region = TbxNewRgn();
    TbxCopyRgn(AsWindowRecord(window)->updateRgn, region);
    const Rect& bounds = window->portBits.bounds;
    TbxOffsetRgn(region, bounds.left, bounds.top);
    return region;
}

// Gives the pending region (local) back to the toolbox through the saved
// InvalRgn handler, with the window as the port.
void ReturnToToolbox(WindowPtr window, Handle region) {
    // InvalRgn works on the current port, so the port is changed for the call and put back for the
    // caller.
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(reinterpret_cast<GrafPtr>(window));
    Saved<void (*)(Handle)>(kTrapInvalRgn)(region);
    TbxSetPort(saved);
}

// A process switched out while it holds an index claim (inside a search)
// takes no handler until it gives the claim back: the handler would run on
// top of the search and wait for that claim without end.
bool HoldsIndexClaim(int16_t n) {
    const ProcessRecord* record = GetProcessRecord(n);
    return record && record->indexClaimsHeld > 0;
}

// The paused flag is left out here because DeliverUpdateToOwner treats it differently inside and
// outside a process.
bool ProcessCanRunHandler(const ProcessEntry* e) {
    return !e->waitCounter && !e->waitWord && !e->runningWindowHandler && !e->hidden && !e->closing &&
           !e->endRequested && !e->closeHookPending;
}

} // namespace

// The region still belongs to the node: the caller may change its shape but must not dispose of
// it. The result is null when nothing is recorded for the window.
Handle GetWindowUpdateRegion(void* window) {
    UpdateRegionNode* node = FindNode(window);
    return node ? node->region : 0;
}

// The region is made before the node and released if the node cannot be had, so a node in the list
// has a region. Callers must be ready for null when memory runs out.
UpdateRegionNode* GetOrCreateUpdateNode(void* window) {
    if (UpdateRegionNode* node = FindNode(window)) return node;
    Handle region = TbxNewRgn();
    if (!region) return nullptr;
    auto* node = reinterpret_cast<UpdateRegionNode*>(TbxNewPtrClear(int32_t(sizeof(UpdateRegionNode))));
    if (!node) {
        TbxDisposeRgn(region);
        return nullptr;
    }
    node->window = window;
    node->region = region;
    node->next = gNodes;
    if (gNodes) gNodes->previous = node;
    gNodes = node;
    return node;
}

// Unlinks the node and disposes of its region with it, so nobody may use either afterwards. Null
// is accepted because ReleasePendingUpdateRegion passes on whatever FindNode returns.
void FreeUpdateNode(UpdateRegionNode* node) {
    if (!node) return;
    if (node->previous) node->previous->next = node->next;
    else gNodes = node->next;
    if (node->next) node->next->previous = node->previous;
    TbxDisposeRgn(node->region);
    TbxDisposePtr(reinterpret_cast<Ptr>(node));
}

void ReleasePendingUpdateRegion(void* window) {
    FreeUpdateNode(FindNode(window));
    // A later window may be allocated at the same address; without this it would count as already
    // visited in the current pass.
    gVisited.erase(window);
}

void ResetUpdateRegions() {
    while (gNodes) FreeUpdateNode(gNodes);
    gVisited.clear();
    gPassComplete = true;
}

// Keeps at most one update event per window in the owner's queue. More invalidation just enlarges
// the node's region, and the event already waiting covers it. Nothing is posted when the owner has
// no entry in use.
void PostUpdateEventForRegion(UpdateRegionNode* node) {
    ProcessEntry* e = ProcessEntryAt(GetWindowProcess(node->window));
    if (!e || !e->inUse) return;
    uint32_t reference = TbxWindowReference(static_cast<WindowPtr>(node->window));
    for (int16_t i = 0; e->eventQueue && i < e->queuedEvents; ++i) {
        const ToolboxEvent& queued = TbxDerefAs<ToolboxEvent>(e->eventQueue)[i];
        if (queued.kind == kUpdateEvent && queued.message == reference) return;
    }
    ToolboxEvent update{};
    update.kind = kUpdateEvent;
    update.message = reference;
    EnqueueProcessEvent(&e->eventQueue, &e->queuedEvents, &update);
}

void TakeUpdateEventForWindow(UpdateRegionNode* node) {
    ProcessEntry* e = ProcessEntryAt(GetWindowProcess(node->window));
    if (!e || !e->inUse) return;
    uint32_t reference = TbxWindowReference(static_cast<WindowPtr>(node->window));
    // Runs from the end, because removing an event moves the later ones down and must not disturb
    // the indexes still to be looked at.
    for (int16_t i = int16_t(e->queuedEvents - 1); e->eventQueue && i >= 0; --i) {
        const ToolboxEvent& queued = TbxDerefAs<ToolboxEvent>(e->eventQueue)[i];
        if (queued.kind == kUpdateEvent && queued.message == reference)
            RemoveQueuedEvent(&e->eventQueue, &e->queuedEvents, i);
    }
}

void InvalidateWindowRegion(void* window, Handle region) {
    if (!window) return;
    // The lock covers the change of the node and the posting of its event, so no update is
    // delivered between the two.
    SwitchLockRaised lock;
    UpdateRegionNode* node = GetOrCreateUpdateNode(window);
    if (!node) return;
    const Rect& origin = static_cast<WindowPtr>(window)->portRect;
    if (origin.left || origin.top) {
        // The shift is made on a copy, so the caller's region keeps its coordinates.
        Handle moved = TbxNewRgn();
        TbxCopyRgn(region, moved);
        TbxOffsetRgn(moved, int16_t(-origin.left), int16_t(-origin.top));
        TbxUnionRgn(node->region, moved, node->region);
        TbxDisposeRgn(moved);
    } else {
        TbxUnionRgn(node->region, region, node->region);
    }
    PostUpdateEventForRegion(node);
}

// The temporary region can be disposed of at once, since its area has been merged into the node's
// own region.
void InvalidateWindowRect(void* window, const Rect* rect) {
    Handle region = TbxNewRgn();
    TbxRectRgn(region, rect);
    InvalidateWindowRegion(window, region);
    TbxDisposeRgn(region);
}

// Moves the toolbox's pending area over to the scheduler: it is merged into the node, an event is
// posted, and the whole port is then marked valid so that the toolbox no longer asks for the same
// area. The tool bar is left to the toolbox.
void InvalidateVisibleRegion(void* window) {
    WindowPtr w = static_cast<WindowPtr>(window);
    if (!w || !TbxIsWindow(w) || window == ToolBarWindow()) return;
    {
        SwitchLockRaised lock;
        if (UpdateRegionNode* node = GetOrCreateUpdateNode(window)) {
            Handle local = LocalToolboxUpdateRegion(w);
            TbxUnionRgn(node->region, local, node->region);
            TbxDisposeRgn(local);
            PostUpdateEventForRegion(node);
        }
    }
    // ValidRect also works on the current port, hence the same saving and restoring.
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(reinterpret_cast<GrafPtr>(w));
    TbxValidRect(&w->portRect);
    TbxSetPort(saved);
}

// Copies the toolbox's area into the node as InvalidateVisibleRegion does, but posts no event and
// leaves the toolbox's own region as it was.
void KeepToolboxUpdateRegion(void* window) {
    WindowPtr w = static_cast<WindowPtr>(window);
    if (!w || !TbxIsWindow(w) || TbxEmptyRgn(AsWindowRecord(w)->updateRgn)) return;
    SwitchLockRaised lock;
    if (UpdateRegionNode* node = GetOrCreateUpdateNode(window)) {
        Handle local = LocalToolboxUpdateRegion(w);
        TbxUnionRgn(node->region, local, node->region);
        TbxDisposeRgn(local);
    }
}

// Stands in for the InvalRect trap. The area goes to the node of the current port's window and not
// to the toolbox, which gets it back in PatchedBeginUpdate. A port that is not a window is
// ignored.
void PatchedInvalRect(const Rect* rect) {
    WindowPtr window = CurrentPortWindow();
    if (!window) return;
    SwitchLockRaised lock;
    UpdateRegionNode* node = GetOrCreateUpdateNode(window);
    if (!node) return;
    Handle region = TbxNewRgn();
    TbxRectRgn(region, rect);
    TbxUnionRgn(node->region, region, node->region);
    TbxDisposeRgn(region);
    PostUpdateEventForRegion(node);
}

// Same path as PatchedInvalRect, with a region that stays the caller's; it is read for the union
// and not kept.
void PatchedInvalRgn(Handle region) {
    WindowPtr window = CurrentPortWindow();
    if (!window) return;
    SwitchLockRaised lock;
    UpdateRegionNode* node = GetOrCreateUpdateNode(window);
    if (!node) return;
    TbxUnionRgn(node->region, region, node->region);
    PostUpdateEventForRegion(node);
}

// Before the real BeginUpdate runs, the toolbox must know the whole area to redraw. The toolbox's
// part and the node's part are therefore joined and handed back, and then the event and the node
// are dropped, because this update settles them.
void PatchedBeginUpdate(WindowPtr window) {
    {
        SwitchLockRaised lock;
        WindowRegistryEntry* entry = nullptr;
        // A nesting count above zero keeps DeliverUpdateToOwner from starting the window's handler
        // in the middle of an update.
        if (FindWindowProcessEntry(window, &entry)) ++entry->updateNesting;
        if (UpdateRegionNode* node = GetOrCreateUpdateNode(window)) {
            Handle local = LocalToolboxUpdateRegion(window);
            TbxUnionRgn(node->region, local, node->region);
            TbxDisposeRgn(local);
            // Must come before FreeUpdateNode, which disposes of the region passed here.
            ReturnToToolbox(window, node->region);
            TakeUpdateEventForWindow(node);
            FreeUpdateNode(node);
        }
    }
    CallOriginalBeginUpdate(window);
}

void PatchedEndUpdate(WindowPtr window) {
    WindowRegistryEntry* entry = nullptr;
    // The test keeps an end without a counted begin from taking the nesting below zero.
    if (FindWindowProcessEntry(window, &entry) && entry->updateNesting > 0) --entry->updateNesting;
    CallOriginalEndUpdate(window);
    TbxCalcVisAll();
}

// The node's region is in local coordinates, so it has to move with the origin to stay on the same
// pixels. If the top goes from 10 to 40, dv is 30 and a pending area at rows 15 to 20 becomes rows
// 45 to 50.
void PatchedSetOrigin(int16_t h, int16_t v) {
    WindowPtr window = CurrentPortWindow();
    Point before{0, 0};
    if (window) before = Point{window->portRect.top, window->portRect.left};
    Saved<void (*)(int16_t, int16_t)>(kTrapSetOrigin)(h, v);
    if (!window) return;
    // The shift is taken from the port before and after the call, so it is what the toolbox really
    // did and not what was asked for.
    int16_t dh = int16_t(window->portRect.left - before.h), dv = int16_t(window->portRect.top - before.v);
    if (!dh && !dv) return;
    if (Handle region = GetWindowUpdateRegion(window)) TbxOffsetRgn(region, dh, dv);
}

// Goes straight to the saved routine: the nesting count, the node and the queued event are not
// touched.
void CallOriginalBeginUpdate(void* window) {
    Saved<void (*)(WindowPtr)>(kTrapBeginUpdate)(static_cast<WindowPtr>(window));
}

void CallOriginalEndUpdate(void* window) {
    Saved<void (*)(WindowPtr)>(kTrapEndUpdate)(static_cast<WindowPtr>(window));
}

// Gives each window its turn, so that one which keeps invalidating itself cannot starve those
// behind it. With A and B both needing updates, successive calls yield A, B, nothing, then A
// again. When nothing is found, the event is left as it came.
void FindWindowNeedingUpdate(ToolboxEvent* event) {
    if (gPassComplete) {
        gVisited.clear();
        gPassComplete = false;
    }
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w)) {
        if (!TbxIsWindowVisible(w) || gVisited.count(w)) continue;
        // Windows with nothing to redraw are marked too; if they are invalidated now, they wait
        // for the next pass.
        gVisited.insert(w);
        if (!TbxEmptyRgn(AsWindowRecord(w)->updateRgn)) {
            event->message = TbxWindowReference(w);
            return;
        }
    }
    gPassComplete = true;
}

// Runs the owner's click handler for a marked click on this window before its update is delivered.
// The static flag stops a second dispatch while the first one is still switched into the owner.
void DispatchPendingClickToProcess(void* window) {
    static bool dispatching = false;
    if (dispatching || gScheduler.insideProcess || !window || !TbxIsWindow(static_cast<WindowPtr>(window))) return;
    uint32_t reference = TbxWindowReference(static_cast<WindowPtr>(window));
    ToolboxEvent click{};
    // This lookup passes false and its copy is dropped. The click the handler receives is the one
    // the second call, with true, puts into clickEvent once the owner is known to be able to take
    // it.
    if (!EventQueueTakeMarked(kMouseDown, reference, kEngineClickMark[0], kEngineClickMark[1], &click, false))
        return;
    WindowRegistryEntry* entry = nullptr;
    if (!FindWindowProcessEntry(window, &entry) || !entry->clickHandler) return;
    int16_t owner = GetWindowProcess(window);
    ProcessEntry* e = ProcessEntryAt(owner);
    if (!e || !e->inUse || e->waitCounter || e->runningClickHandler || e->paused || e->hidden || e->closing ||
        e->endRequested || e->closeHookPending || HoldsIndexClaim(owner))
        return;
    dispatching = true;
    EventQueueTakeMarked(kMouseDown, reference, kEngineClickMark[0], kEngineClickMark[1], &gScheduler.clickEvent,
                         true);
    // Marks the owner busy before the switch; RunPendingClickHandler clears the mark. The handler
    // and its data travel through gScheduler, because they are called on the other side of the
    // switch.
    e->runningClickHandler = 1;
    gScheduler.clickHandler = entry->clickHandler;
    gScheduler.clickHandlerData = entry->clickHandlerData;
    SwitchWork work{};
    work.process = owner;
    SwitchToProcess(&work);
    // The handler may have drawn over anything: the toolbox redraws the
    // whole window.
    if (TbxIsWindow(static_cast<WindowPtr>(window))) {
        // The window was tested once more because the handler may have closed it. The saved
        // InvalRect puts the area into the toolbox's own region, not into a node.
        GrafPtr port;
        TbxGetPort(&port);
        TbxSetPort(static_cast<GrafPtr>(window));
        Rect whole = static_cast<GrafPtr>(window)->portRect;
        Saved<void (*)(const Rect*)>(kTrapInvalRect)(&whole);
        TbxSetPort(port);
    }
    dispatching = false;
}

// Returns 1 when the update cannot be delivered now and 0 when it was passed on; 0 does not
// promise that a handler has drawn.
int16_t DeliverUpdateEvent(void* window) {
    // Drawing the splash picture can lead back here for the same window; the flag ends that
    // recursion.
    static bool drawingSplash = false;
    if (window && window == gWindowRegistry.startupWindow) {
        if (!drawingSplash) {
            drawingSplash = true;
            DrawSplashPicture(window);
            drawingSplash = false;
        }
        return 0;
    }
    int16_t owner = GetWindowProcess(window);
    ProcessEntry* e = ProcessEntryAt(owner);
    // Outside a timed activity the caller is not one of the engine's loops
    // that may lend the thread to another process.
    if (gScheduler.switchLock || gScheduler.mainStackCall.pending || gScheduler.timing.nesting == 1 ||
        (e && e->updateLock > 0))
        return 1;
    if (!gScheduler.insideProcess) {
        // Looks the entry and the record up anew at each call, because the scheduling round
        // between the two tests can change both.
        auto canTakeHandler = [owner] {
            ProcessEntry* entry = ProcessEntryAt(owner);
            ProcessRecord* record = GetProcessRecord(owner);
            return entry && !entry->runningWindowHandler && record && !record->released && !record->suppressHandlers &&
                   !record->indexClaimsHeld;
        };
        // One scheduling round gives the owner the chance to finish its handler or give back its
        // index claim; if that is not enough, the update has to wait.
        if (!canTakeHandler()) {
            ScheduleProcesses(0);
            if (!canTakeHandler()) return 1;
        }
        DispatchPendingClickToProcess(window);
    }
    // The caller's timed activity is closed during the delivery and begun again with the same
    // category, so the two calls must stay paired.
    int16_t category = EndTimedActivity();
    SwitchWork work{};
    work.event.kind = kUpdateEvent;
    work.event.message = TbxWindowReference(static_cast<WindowPtr>(window));
    DeliverUpdateToOwner(&work, owner);
    BeginTimedActivity(category);
    return 0;
}

// Outside a process the handler is left in gScheduler and the owner is switched in to run it.
// Inside one it is called directly, and just for the current process. False means that nothing was
// started.
bool DeliverUpdateToOwner(SwitchWork* work, int16_t n) {
    if (work->event.kind != kUpdateEvent || n < 1 || n > ProcessCount()) return false;
    void* window = TbxWindowFromReference(work->event.message);
    WindowRegistryEntry* entry = nullptr;
    if (!FindWindowProcessEntry(window, &entry) || !entry->windowHandler || entry->updateNesting) return false;
    WindowHandlerProc handler = entry->windowHandler;
    void* data = entry->windowHandlerData;
    ProcessEntry* e = ProcessEntryAt(n);
    if (!e->inUse || !ProcessCanRunHandler(e) || HoldsIndexClaim(n) || e->updateLock > 0 || gScheduler.switchLock)
        return false;
    if (!gScheduler.insideProcess) {
        if (e->paused) return false;
        // Set before the switch so that no second update is started for this process;
        // RunPendingWindowHandler clears it on the other side.
        e->runningWindowHandler = 1;
        gScheduler.windowHandler = handler;
        gScheduler.windowHandlerArguments[0] = window;
        gScheduler.windowHandlerArguments[1] = data;
        work->process = n;
        SwitchToProcess(work);
        return true;
    }
    // A paused process may still redraw while it waits for an event, since its code is then at
    // rest.
    if (n != CurrentProcessNumber || (e->paused && !e->waitingForEvent)) return false;
    // The handler interrupts the process at an arbitrary point. The scroll position, flags and
    // error codes are put back afterwards, so the interrupted code sees its own values.
    int16_t scroll[2] = {FormScroll[0], FormScroll[1]};
    uint8_t interrupted = InterruptedFlag, dataError = DataErrorFlag;
    int16_t lastError = LastError, memoryError = gUtil.LastToolboxError;
    e->runningWindowHandler = 1;
    BeginTimedActivity(4);
    handler(window, data);
    EndTimedActivity();
    // The process table may have moved while the handler ran, so the old pointer cannot be used.
    e = ProcessEntryAt(n);
    e->runningWindowHandler = 0;
    FormScroll[0] = scroll[0];
    FormScroll[1] = scroll[1];
    InterruptedFlag = interrupted;
    DataErrorFlag = dataError;
    LastError = lastError;
    gUtil.LastToolboxError = memoryError;
    return true;
}

// Counterpart of the switching path in DeliverUpdateToOwner, run inside the owner. True means that
// a pending handler was taken, even if it was not called because the process had been released.
bool RunPendingWindowHandler() {
    auto handler = gScheduler.windowHandler;
    if (!handler) return false;
    // Cleared before the call, so that a nested visit does not start the same handler again.
    gScheduler.windowHandler = nullptr;
    ProcessEntry* e = ProcessEntryAt(CurrentProcessNumber);
    if (!CurrentProcessRecord() || CurrentProcessRecord()->released) {
        // Without this the entry would stay busy and ProcessCanRunHandler would refuse it from
        // then on.
        if (e) e->runningWindowHandler = 0;
        return true;
    }
    int16_t scroll[2] = {FormScroll[0], FormScroll[1]};
    uint8_t interrupted = InterruptedFlag, dataError = DataErrorFlag;
    int16_t external = ExternalCallFlag;
    uint8_t inHandler = gScheduler.inHandler;
    int16_t lastError = LastError, memoryError = gUtil.LastToolboxError;
    if (e) e->runningWindowHandler = 1;
    gScheduler.inHandler = 1;
    handler(gScheduler.windowHandlerArguments[0], gScheduler.windowHandlerArguments[1]);
    if ((e = ProcessEntryAt(CurrentProcessNumber))) e->runningWindowHandler = 0;
    // The former value is put back instead of zero, because this handler may itself run inside
    // another one.
    gScheduler.inHandler = inHandler;
    FormScroll[0] = scroll[0];
    FormScroll[1] = scroll[1];
    InterruptedFlag = interrupted;
    DataErrorFlag = dataError;
    ExternalCallFlag = external;
    LastError = lastError;
    gUtil.LastToolboxError = memoryError;
    return true;
}

// Works like RunPendingWindowHandler for the click left by DispatchPendingClickToProcess, but
// changes the handler makes to the scroll position, flags and error codes remain in effect.
bool RunPendingClickHandler() {
    auto handler = gScheduler.clickHandler;
    if (!handler) return false;
    gScheduler.clickHandler = nullptr;
    ProcessEntry* e = ProcessEntryAt(CurrentProcessNumber);
    if (!CurrentProcessRecord() || CurrentProcessRecord()->released) {
        if (e) e->runningClickHandler = 0;
        return true;
    }
    uint8_t inHandler = gScheduler.inHandler;
    gScheduler.inHandler = 1;
    handler(&gScheduler.clickEvent, gScheduler.clickHandlerData);
    if ((e = ProcessEntryAt(CurrentProcessNumber))) e->runningClickHandler = 0;
    gScheduler.inHandler = inHandler;
    return true;
}
