// The scheduler's handlers of the toolbox's event traps, and the table that
// installs them.
#include "engine/lang/ProcessEvents.h"

#include "engine/lang/Placeholders.h"
#include "engine/lang/EventMethod.h"
#include "engine/lang/ProcessWindows.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Scheduler.h"
#include "engine/plugins/Placeholders.h"
#include "engine/util/Placeholders.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Windows.h"

#include <climits>
#include <cstring>

namespace {

using WaitNextEventRoutine = int16_t (*)(int16_t, ToolboxEvent*, uint32_t, Handle);
using GetNextEventRoutine = int16_t (*)(int16_t, ToolboxEvent*);
using MouseRoutine = int16_t (*)();
using ResFileRoutine = void (*)(int16_t);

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

// The table, in installation order.
Patch gPatches[] = {
    {kTrapSetOrigin, AsTrapRoutine(&PatchedSetOrigin), nullptr},
    {kTrapBeginUpdate, AsTrapRoutine(&PatchedBeginUpdate), nullptr},
    {kTrapInvalRect, AsTrapRoutine(&PatchedInvalRect), nullptr},
    {kTrapInvalRgn, AsTrapRoutine(&PatchedInvalRgn), nullptr},
    {kTrapSystemTask, AsTrapRoutine(&YieldCallback), nullptr},
    {kTrapEndUpdate, AsTrapRoutine(&PatchedEndUpdate), nullptr},
    {kTrapUpdateResFile, AsTrapRoutine(&PatchedTrapA999), nullptr},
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

} // namespace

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
}

void PointEventTrapsAtSaved() {
    if (!gEventRouting.patchesInstalled) return;
    for (uint16_t trap : kEventTraps) TbxNSetTrapAddress(FindPatch(trap)->saved, trap, 1);
    gEventRouting.eventTrapsAtSaved = 1;
}

void PointEventTrapsAtEngine() {
    if (!gEventRouting.patchesInstalled) return;
    for (uint16_t trap : kEventTraps) TbxNSetTrapAddress(FindPatch(trap)->handler, trap, 1);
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
