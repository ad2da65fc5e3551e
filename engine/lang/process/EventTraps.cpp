// The scheduler's handlers of the toolbox's event traps, and the table that
// installs them.
#include "engine/core/ProcessEvents.h"

#include "engine/core/EventMethod.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/util/resources/ResourceWatchers.h"
#include "platform/toolbox/Memory.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/util/Drawing.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Windows.h"

#include <climits>
#include <cstring>
#include <iterator>

namespace {

using WaitNextEventRoutine = int16_t (*)(int16_t, ToolboxEvent*, uint32_t, Handle);
using GetNextEventRoutine = int16_t (*)(int16_t, ToolboxEvent*);
using MouseRoutine = int16_t (*)();
using ResFileRoutine = void (*)(int16_t);
using ModalDialogRoutine = void (*)(ModalFilterProc, int16_t*);

constexpr int16_t kEnginesOwnWait = -444;
constexpr int16_t kUpdateAndActivateMask = 320;
constexpr int16_t kActivateOnlyMask = 256;

struct Patch {
    uint16_t trap;
    TrapRoutine handler;
    TrapRoutine saved;
};

int16_t PatchedWaitNextEvent(int16_t mask, ToolboxEvent* event, uint32_t sleep, Handle region);
int16_t PatchedGetNextEvent(int16_t mask, ToolboxEvent* event);
int16_t PatchedEventAvail(int16_t mask, ToolboxEvent* event);
int16_t PatchedStillDown();
int16_t PatchedWaitMouseUp();
void PatchedTrapA999(int16_t refNum);
void PatchedModalDialog(ModalFilterProc filter, int16_t* item);

// The table, in installation order.
Patch gPatches[] = {
    {kTrapSetOrigin, AsTrapRoutine(&PatchedSetOrigin), nullptr},
    {kTrapBeginUpdate, AsTrapRoutine(&PatchedBeginUpdate), nullptr},
    {kTrapInvalRect, AsTrapRoutine(&PatchedInvalRect), nullptr},
    {kTrapInvalRgn, AsTrapRoutine(&PatchedInvalRgn), nullptr},
    {kTrapSystemTask, AsTrapRoutine(&YieldCallback), nullptr},
    {kTrapEndUpdate, AsTrapRoutine(&PatchedEndUpdate), nullptr},
    {kTrapUpdateResFile, AsTrapRoutine(&PatchedTrapA999), nullptr},
    {kTrapModalDialog, AsTrapRoutine(&PatchedModalDialog), nullptr},
    {kTrapShowWindow, AsTrapRoutine(&PatchedShowWindow), nullptr},
    {kTrapHideWindow, AsTrapRoutine(&PatchedHideWindow), nullptr},
    {kTrapNewCWindow, AsTrapRoutine(&PatchedNewCWindowEntry), nullptr},
    {kTrapSetCursor, AsTrapRoutine(&PatchedSetCursor), nullptr},
    {kTrapNewWindow, AsTrapRoutine(&PatchedNewWindowEntry), nullptr},
    {kTrapCloseWindow, AsTrapRoutine(&PatchedCloseWindow), nullptr},
    {kTrapFrontWindow, AsTrapRoutine(&PatchedFrontWindow), nullptr},
    {kTrapSelectWindow, AsTrapRoutine(&PatchedSelectWindow), nullptr},
    {kTrapDrawMenuBar, AsTrapRoutine(&PatchedDrawMenuBar), nullptr},
    {kTrapSetMenuBar, AsTrapRoutine(&PatchedTrapA93C), nullptr},
    {kTrapHiliteMenu, AsTrapRoutine(&PatchedHiliteMenu), nullptr},
    {kTrapWaitNextEvent, AsTrapRoutine(&PatchedWaitNextEvent), nullptr},
    {kTrapGetNextEvent, AsTrapRoutine(&PatchedGetNextEvent), nullptr},
    {kTrapStillDown, AsTrapRoutine(&PatchedStillDown), nullptr},
    {kTrapWaitMouseUp, AsTrapRoutine(&PatchedWaitMouseUp), nullptr},
    {kTrapEventAvail, AsTrapRoutine(&PatchedEventAvail), nullptr},
};

constexpr uint16_t kEventTraps[] = {kTrapGetNextEvent, kTrapSystemTask, kTrapWaitNextEvent,
                                    kTrapStillDown,    kTrapWaitMouseUp, kTrapEventAvail};

Patch* FindPatch(uint16_t trap) {
    for (Patch& patch : gPatches)
        if (patch.trap == trap) return &patch;
    return nullptr;
}

template <typename F> F Saved(uint16_t trap) {
    return reinterpret_cast<F>(SavedTrapRoutine(trap));
}

// The toolbox's boolean convention of every patched handler.
int16_t AsBoolean(bool value) {
    return value ? 257 : 0;
}

ProcessEntry* Running() {
    if (!gScheduler.insideProcess || gScheduler.mainCallRunning) return nullptr;
    return ProcessEntryAt(CurrentProcessNumber);
}

bool AbortRequested() {
    ProcessRecord* record = CurrentProcessRecord();
    return record && record->abort;
}

// A saved handler called with the event phase set for its length.
template <typename Call> int16_t InPhase(int16_t phase, Call call) {
    int16_t saved = gEventRouting.eventPhase;
    gEventRouting.eventPhase = phase;
    int16_t answer = call();
    gEventRouting.eventPhase = saved;
    return answer;
}

void FillNullEvent(ToolboxEvent* event) {
    std::memset(event, 0, sizeof *event);
    event->when = TbxTickCount();
    TbxGetMouse(&event->where);
    uint8_t keys[16];
    TbxGetKeys(keys);
    for (int key = 55; key <= 59; ++key)
        if (keys[key / 8] & (0x80 >> (key % 8))) event->modifiers |= uint16_t(0x0100 << (key - 55));
}

void ReturnKey(ToolboxEvent* event) {
    FillNullEvent(event);
    event->kind = kKeyDown;
    event->message = 13;
}

// Counts an event call; past 60 calls and 30 ticks without a delivered
// event the process yields once (or, inside a network call, the saved
// handler answers updates and activates). True when *answer is the answer.
bool CountEventCall(ToolboxEvent* event, int16_t* answer) {
    ProcessEntry* e = Running();
    ++e->eventCalls;
    if (e->eventCalls <= 60 || TbxTickCount() - e->lastDelivery <= 30) return false;
    if (NetworkCallInProgress) {
        *answer = AsBoolean(InPhase(4, [&] {
            return Saved<WaitNextEventRoutine>(kTrapWaitNextEvent)(kUpdateAndActivateMask, event, 0, 0);
        }) != 0);
        return true;
    }
    YieldProcess();
    return false;
}

int16_t Finish(ToolboxEvent* event) {
    if (event->kind == kNullEvent) FillNullEvent(event);
    return AsBoolean(event->kind != kNullEvent);
}

int16_t PatchedWaitNextEvent(int16_t mask, ToolboxEvent* event, uint32_t sleep, Handle region) {
    auto saved = [&] {
        return AsBoolean(InPhase(4, [&] {
            return Saved<WaitNextEventRoutine>(kTrapWaitNextEvent)(mask, event, sleep, region);
        }) != 0);
    };
    if (event->kind == kEnginesOwnWait) return Running() ? AsBoolean(ProcessWaitNextEvent(mask, event)) : saved();
    ProcessEntry* e = Running();
    if (!e) return saved();
    if (e->modalNesting > 0 && AbortRequested()) {
        ReturnKey(event);
        return 257;
    }
    if (mask == 0 || mask == 256 || mask == -32512 || mask == -32448 || gEventRouting.eventPhase) return saved();
    int16_t answer = 0;
    if (CountEventCall(event, &answer)) return answer;
    e = Running();
    if (sleep) {
        if (AbortRequested()) {
            FillNullEvent(event);
            event->kind = kAbortEvent;
            return 257;
        }
        DelayProcess(CurrentProcessNumber, sleep > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(sleep));
        int16_t waitMask = mask;
        gScheduler.eventRequest = 1;
        gScheduler.eventRequestRecord = event;
        gScheduler.eventRequestMask = &waitMask;
        event->kind = kNullEvent;
        YieldProcess();
    } else {
        TakeProcessEvent(mask, &e->eventQueue, &e->queuedEvents, event, CurrentProcessNumber);
    }
    return Finish(event);
}

int16_t PatchedGetNextEvent(int16_t mask, ToolboxEvent* event) {
    auto saved = [&] {
        return AsBoolean(InPhase(3, [&] { return Saved<GetNextEventRoutine>(kTrapGetNextEvent)(mask, event); }) != 0);
    };
    if (event->kind == kEnginesOwnWait) return Running() ? AsBoolean(ProcessWaitNextEvent(mask, event)) : saved();
    if (mask == kActivateOnlyMask) {
        if (++gEventRouting.activateOnlyCalls > 500) {
            FillNullEvent(event);
            event->kind = kActivateEvent;
            event->message = TbxWindowReference(TbxFrontWindow());
            event->modifiers = uint16_t(event->modifiers | 1);
            return 257;
        }
        return saved();
    }
    gEventRouting.activateOnlyCalls = 0;
    ProcessEntry* e = Running();
    if (!e || mask == 0 || gEventRouting.eventPhase) return saved();
    if (e->modalNesting > 0 && AbortRequested()) {
        ReturnKey(event);
        return 257;
    }
    int16_t answer = 0;
    if (CountEventCall(event, &answer)) return answer;
    e = Running();
    TakeProcessEvent(mask, &e->eventQueue, &e->queuedEvents, event, CurrentProcessNumber);
    return Finish(event);
}

int16_t PatchedEventAvail(int16_t mask, ToolboxEvent* event) {
    ProcessEntry* e = Running();
    if (!e || gEventRouting.eventPhase)
        return AsBoolean(Saved<GetNextEventRoutine>(kTrapEventAvail)(mask, event) != 0);
    PeekQueuedEvent(mask, &e->eventQueue, &e->queuedEvents, event);
    return Finish(event);
}

int16_t PatchedStillDown() {
    return AsBoolean(InPhase(6, [] { return Saved<MouseRoutine>(kTrapStillDown)(); }) != 0);
}

int16_t PatchedWaitMouseUp() {
    return AsBoolean(InPhase(7, [] { return Saved<MouseRoutine>(kTrapWaitMouseUp)(); }) != 0);
}

// A resource file is written on the main stack: from a process the update
// is deferred to the scheduler, which makes it once the process yielded.
void PatchedTrapA999(int16_t refNum) {
    if (!Running()) {
        Saved<ResFileRoutine>(kTrapUpdateResFile)(refNum);
        return;
    }
    gScheduler.resourceUpdatePending = 1;
    gScheduler.resourceUpdateFile = refNum;
    YieldProcess();
}

// Whether item 1 of the dialog is a control item whose control is inactive:
// a click on a dimmed default button must not end the dialog.
bool DefaultButtonInactive(WindowPtr dialog) {
    int16_t kind = 0;
    Handle control = 0;
    TbxGetDialogItem(dialog, 1, &kind, &control, nullptr);
    if (kind < 4 || kind > 7 || !control || TbxGetHandleSize(control) < int32_t(sizeof(ControlRecord))) return false;
    return TbxDerefAs<ControlRecord>(control)->contrlHilite == kControlInactive;
}

// A modal dialog step waits, inside a process, until the process is shown
// and its dialog (or one of no process) is the front window; other processes
// run meanwhile. An aborted process stops waiting: its dialog ends.
void PatchedModalDialog(ModalFilterProc filter, int16_t* item) {
    int16_t n = Running() ? CurrentProcessNumber : 0;
    if (n) {
        ++ProcessEntryAt(n)->modalNesting;
        while (IsProcessHidden(n) && !AbortRequested()) YieldProcess();
        for (;;) {
            WindowPtr front = TbxFrontWindow();
            if (front && TbxGetWindowKind(front) == kDialogWindowKind) {
                int16_t owner = GetWindowProcess(front);
                if (owner == n || owner == 0) break;
            }
            if (AbortRequested()) break;
            YieldProcess();
        }
    } else {
        ++gEventRouting.globalModalNesting;
    }
    WindowPtr dialog = TbxFrontWindow();
    if (dialog) TbxSetPort(dialog);
    do {
        InstallKeyFilterForWindow(dialog);
        Saved<ModalDialogRoutine>(kTrapModalDialog)(filter, item);
        RemoveKeyFilter();
    } while (*item == 1 && DefaultButtonInactive(TbxFrontWindow()));
    if (n)
        --ProcessEntryAt(n)->modalNesting;
    else
        --gEventRouting.globalModalNesting;
}

// The form-object value offered with an event to the event method: the
// reference number of the window whose form the process is in (the front
// dialog while it runs an engine dialog, else the current form window, else
// the window of its default form context); 0 when none. A reference number
// rather than an address, so that it fits the method's 32-bit value.
int32_t CurrentFormObjectValue() {
    ProcessRecord* record = CurrentProcessRecord();
    if (record && record->inDialog) return int32_t(TbxWindowReference(TbxFrontWindow()));
    void* context = CurrentFormContext ? CurrentFormContext : record ? record->defaultFormContext : nullptr;
    if (!context) return 0;
    for (int16_t i = 0; i < gWindowRegistry.count; ++i) {
        const WindowRegistryEntry& entry = gWindowRegistry.entries[i];
        if (entry.formContext == context) return int32_t(TbxWindowReference(static_cast<WindowPtr>(entry.window)));
    }
    return 0;
}

// What every language wait does before it waits.
void PrepareLanguageWait() {
    RunDeferredProcessCalls();
    if (ProcessEntry* e = Running()) e->runningWindowHandler = 0;
    ProcessNotifications();
    if (ProcessRecord* record = CurrentProcessRecord()) record->currentEvent = nullptr;
}

// The answer of a language wait, the event offered to the event method when
// `offer` is set and filtering is on.
int16_t FinishLanguageWait(bool arrived, ToolboxEvent* event, bool offer) {
    if (!gEventMethod.method && !gEventMethod.filtering) return AsBoolean(arrived);
    if (!arrived) event->kind = kEventMethodNoEvent;
    if (offer && gEventMethod.filtering && FilterEventForEventMethod(nullptr, event, CurrentFormObjectValue()))
        return 0;
    return AsBoolean(event->kind != kEventMethodNoEvent);
}

} // namespace

int16_t WaitProcessEvent(int16_t mask, ToolboxEvent* event) {
    PrepareLanguageWait();
    // -2 asks for every kind with the event method left out.
    bool offer = mask != -2;
    bool arrived = ProcessWaitNextEvent(offer ? mask : int16_t(-1), event);
    return FinishLanguageWait(arrived, event, offer);
}

int16_t GetProcessEvent(int16_t mask, ToolboxEvent* event, int32_t ticks, bool filter) {
    PrepareLanguageWait();
    bool arrived;
    if (ticks > 0) {
        DelayProcess(CurrentProcessNumber, ticks);
        arrived = ProcessWaitNextEvent(mask, event);
    } else {
        arrived = WaitEventNested(mask, event);
    }
    return FinishLanguageWait(arrived, event, filter);
}

bool WaitEventNested(int16_t mask, ToolboxEvent* event) {
    // While a nested wait is in progress the scheduler does not sleep.
    ++gScheduler.nestedEventWaits;
    bool arrived = ProcessWaitNextEvent(mask, event);
    --gScheduler.nestedEventWaits;
    return arrived;
}

int16_t RunModalDialogStep(void*) {
    int16_t item = 0;
    TbxModalDialog(nullptr, &item);
    return item;
}

TrapRoutine SavedTrapRoutine(uint16_t trap) {
    Patch* patch = FindPatch(trap);
    return patch && patch->saved ? patch->saved : TbxNGetTrapAddress(trap, 1);
}

void InstallTrapPatches() {
    if (gEventRouting.patchesInstalled) return;
    for (Patch& patch : gPatches) {
        patch.saved = TbxNGetTrapAddress(patch.trap, 1);
        TbxNSetTrapAddress(patch.handler, patch.trap, 1);
    }
    gEventRouting.patchesInstalled = 1;
    if (gScheduler.switchLock > 0) AdjustSwitchLock(0, 1);
}

void RemoveTrapPatches() {
    if (!gEventRouting.patchesInstalled) return;
    for (Patch& patch : gPatches) {
        TbxNSetTrapAddress(patch.saved, patch.trap, 1);
        patch.saved = nullptr;
    }
    gEventRouting.patchesInstalled = 0;
    gEventRouting.eventTrapsAtSaved = 0;
    // Without the invalidation patches nothing keeps pending regions.
    ResetUpdateRegions();
}

namespace {
// The patches of the event traps, found once: the scheduler points them
// both ways every turn.
Patch* const* EventTrapPatches() {
    static Patch* patches[std::size(kEventTraps)] = {};
    if (!patches[0])
        for (size_t i = 0; i < std::size(kEventTraps); ++i) patches[i] = FindPatch(kEventTraps[i]);
    return patches;
}
} // namespace

void PointEventTrapsAtSaved() {
    if (!gEventRouting.patchesInstalled) return;
    Patch* const* patches = EventTrapPatches();
    for (size_t i = 0; i < std::size(kEventTraps); ++i) TbxNSetTrapAddress(patches[i]->saved, kEventTraps[i], 1);
    gEventRouting.eventTrapsAtSaved = 1;
}

void PointEventTrapsAtEngine() {
    if (!gEventRouting.patchesInstalled) return;
    Patch* const* patches = EventTrapPatches();
    for (size_t i = 0; i < std::size(kEventTraps); ++i) TbxNSetTrapAddress(patches[i]->handler, kEventTraps[i], 1);
    gEventRouting.eventTrapsAtSaved = 0;
}

bool ProcessWaitNextEvent(int16_t mask, ToolboxEvent* event) {
    ProcessEntry* e = Running();
    if (!e) return TbxWaitNextEvent(mask, event, 0, 0);
    ProcessNotifications();
    int16_t waitMask = mask;
    gScheduler.eventRequest = 1;
    gScheduler.eventRequestRecord = event;
    gScheduler.eventRequestMask = &waitMask;
    e->lastWaitWasUpdate = 0;
    event->kind = kNullEvent;
    YieldProcess();
    e = Running();
    if (e) e->lastWaitWasUpdate = event->kind == kUpdateEvent;
    return event->kind != kNullEvent;
}

void ResetEventRouting() {
    RemoveTrapPatches();
    gEventRouting = EventRoutingState();
}
