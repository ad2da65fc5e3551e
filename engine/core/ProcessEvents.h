// The events of language processes: one queue per process, the scheduler's
// handlers of the toolbox's event traps, and the waits processes make.
//
// Many processes share one thread and one toolbox event queue. The
// scheduler polls the toolbox, routes each event to the process that owns
// its window and queues it there; a process's event call takes from its own
// queue, or yields until the scheduler hands it an event. Activate events
// are never queued: two slots remember the window that must be deactivated
// and the one that must be activated, and the owner's next take turns them
// into events.
#pragma once

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Traps.h"

struct SwitchWork;

// Engine-made event kinds.
enum : int16_t {
    kAbortEvent = 33,
    kWindowActivationNotice = 38,
    kSecondMouseDown = 39,
};

// Whether a process event mask accepts the kind: bit (kind mod 32) of the
// mask sign-extended to 32 bits.
bool ProcessMaskAccepts(int16_t mask, int16_t kind);

// --- The trap patches ---
void InstallTrapPatches();
void RemoveTrapPatches();
// The six event traps lead to the toolbox's own handlers for the length of
// the scheduler's poll, and back to the engine's after it.
void PointEventTrapsAtSaved();
void PointEventTrapsAtEngine();
// The toolbox handler saved for a patched trap (the toolbox's own routine
// when the patches are not installed).
TrapRoutine SavedTrapRoutine(uint16_t trap);

// --- Queues ---
void EnqueueProcessEvent(Handle* queue, int16_t* count, const ToolboxEvent* event);
// Removes queued event i (0-based); an emptied queue is disposed.
void RemoveQueuedEvent(Handle* queue, int16_t* count, int16_t i);
void CoalesceUpdateEvents(Handle* queue, int16_t* count, const ToolboxEvent* event);
void PostEventToProcess(const ToolboxEvent* event, int16_t n);
void TakeProcessEvent(int16_t mask, Handle* queue, int16_t* count, ToolboxEvent* event, int16_t n);
void PeekQueuedEvent(int16_t mask, Handle* queue, int16_t* count, ToolboxEvent* event);
bool TakeQueuedEvent(int16_t mask, ToolboxEvent* event);
// Whether the running process has events in its own queue (false on the
// main stack).
bool RunningProcessHasQueuedEvents();
// Removes the running process's queued kinds 1 to 5 and 38, and the
// toolbox's mouse and key events.
void FlushProcessEvents();
// Whether process n owns the tracked deactivate or activate window.
bool OwnsTrackedWindow(int16_t n);
// Forgets a window in the tracked slots and the last activated one.
void ForgetTrackedWindow(void* window);

// --- Routing ---
// The process that must handle the polled event (0 none); may rewrite the
// event, and sets the work's repeat-poll flag for every event but updates
// and dropped activates.
int16_t DeliverEventToProcess(SwitchWork* work);

// The picture window: picture "ISO " 254 centred on the main screen until
// the shift key is released (the stored word typed with shift shows it).
void ShowCenteredPictureWindow();

// --- Waits ---
// The engine's own event wait for the running process (the toolbox's wait
// with no process); whether an event came.
bool ProcessWaitNextEvent(int16_t mask, ToolboxEvent* event);
// The language runtime's waits. Each first runs the process's deferred
// calls and queued notifications. WaitProcessEvent waits for an event of
// the mask (-2: every kind, not offered to the event method); GetProcessEvent
// waits up to `ticks` (0: until an event comes, as a nested wait) and offers
// the event to the event method only when `filter` is set. Both answer 257
// for an event the method did not take, else 0; with an event method or
// filtering on, no event comes back as kind 18.
int16_t WaitProcessEvent(int16_t mask, ToolboxEvent* event);
int16_t GetProcessEvent(int16_t mask, ToolboxEvent* event, int32_t ticks, bool filter);
// The next event of the running process; while such a wait is in progress
// the scheduler counts processes as ready (it does not sleep). Whether an
// event came.
bool WaitEventNested(int16_t mask, ToolboxEvent* event);

// --- State the routing and the window layer share ---
struct EventRoutingState {
    // Activate events owed: the window to deactivate, the one to activate.
    void* trackedDeactivate = nullptr;
    void* trackedActivate = nullptr;
    void* lastActivated = nullptr;
    // Set while the application is in the background.
    uint8_t background = 0;
    // Non-zero while a saved event handler runs: patched handlers pass
    // every call straight through.
    int16_t eventPhase = 0;
    // Modal dialog nesting outside processes.
    int16_t globalModalNesting = 0;
    // GetNextEvent calls in a row that asked for activate events only.
    int32_t activateOnlyCalls = 0;
    // The key buffer (cleared at every mouse-down).
    uint8_t keyBuffer[20] = {};
    int16_t keyCount = 0;
    uint8_t patchesInstalled = 0;
    uint8_t eventTrapsAtSaved = 0;
};
extern EventRoutingState gEventRouting;
// Clears the state; puts back the toolbox's handlers when patched (tests).
void ResetEventRouting();
