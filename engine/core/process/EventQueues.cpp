// Per-process event queues: appending with its merging and trimming rules,
// taking by mask with the tracked activate windows, peeking and flushing.
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"

#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

// Activate events are not queued: they are held here as one window to activate and one to
// deactivate, shared by all processes, and a newer one replaces the older.
EventRoutingState gEventRouting;

namespace {

// Tested after an append, so the 51st event causes a removal.
constexpr int16_t kQueueLimit = 50;

// The pointer holds only until the queue is next resized or freed.
ToolboxEvent* Events(Handle queue) {
    return TbxDerefAs<ToolboxEvent>(queue);
}

void* WindowOf(const ToolboxEvent& event) {
    return TbxWindowFromReference(event.message);
}

// The kinds that may be dropped from a full queue; updates are not among them.
bool IsInputKind(int16_t kind) {
    return kind == kMouseDown || kind == kMouseUp || kind == kKeyDown || kind == kAutoKey ||
           kind == kWindowActivationNotice;
}

void TrackActivate(const ToolboxEvent& event) {
    void* window = WindowOf(event);
    if (!window || !IsVisibleDocumentWindow(window)) return;
    EventRoutingState& r = gEventRouting;
    // Bit 0 of the modifiers tells an activate from a deactivate.
    if (event.modifiers & 1) {
        if (window != FrontProcessWindow()) return;
        if (window != r.lastActivated) {
            r.lastActivated = window;
            r.trackedActivate = window;
        } else if (r.trackedActivate != window) {
            // The front window was already the last one activated, so a pending activate for
            // another window is out of date.
            r.trackedActivate = nullptr;
        }
    } else if (window != FrontProcessWindow() || r.background) {
        r.trackedDeactivate = window;
    }
}

int16_t Owner(void* window) {
    return window ? GetWindowProcess(window) : 0;
}

// Null outside a process and during a main call, so the callers below then leave every queue
// alone.
ProcessEntry* Running() {
    if (!gScheduler.insideProcess || gScheduler.mainCallRunning) return nullptr;
    return ProcessEntryAt(CurrentProcessNumber);
}

bool Aborting() {
    ProcessRecord* record = Running() ? CurrentProcessRecord() : nullptr;
    return record && record->abort;
}

void MakeEvent(ToolboxEvent* event, int16_t kind, uint32_t message, uint16_t modifiers) {
    std::memset(event, 0, sizeof *event);
    event->kind = kind;
    event->message = message;
    event->modifiers = modifiers;
}

} // namespace

// Needs 0 <= i < *count. Pointers and references into the queue are stale afterwards, and removing
// the last event frees the queue and nulls it, which is why loops that go on test *queue again.
void RemoveQueuedEvent(Handle* queue, int16_t* count, int16_t i) {
    ToolboxEvent* events = Events(*queue);
    std::memmove(events + i, events + i + 1, size_t(*count - i - 1) * sizeof(ToolboxEvent));
    --*count;
    if (*count == 0) {
        TbxDisposeHandle(*queue);
        *queue = 0;
    } else {
        TbxSetHandleSize(*queue, int32_t(*count) * int32_t(sizeof(ToolboxEvent)));
    }
}

bool ProcessMaskAccepts(int16_t mask, int16_t kind) {
    // Sign extension makes a mask with bit 15 set accept kinds 16 to 31 as well, so -1 accepts
    // every kind. Mask 62 accepts kinds 1 to 5.
    uint32_t wide = uint32_t(int32_t(mask));
    return (wide >> (uint32_t(kind) % 32)) & 1;
}

void EnqueueProcessEvent(Handle* queue, int16_t* count, const ToolboxEvent* event) {
    int16_t kind = event->kind;
    if (kind == kNullEvent) return;
    // One waiting auto-key is enough; further ones are dropped until it is taken.
    if (kind == kAutoKey && *queue)
        for (int16_t i = 0; i < *count; ++i)
            if (Events(*queue)[i].kind == kAutoKey) return;
    // A notice with modifiers 0 cancels the newest queued notice for the same window if that has
    // modifiers 1, and neither is delivered. If the newest has other modifiers, the search stops
    // and this one is appended.
    if (kind == kWindowActivationNotice && event->modifiers == 0 && *queue) {
        for (int16_t i = int16_t(*count - 1); i >= 0; --i) {
            const ToolboxEvent& queued = Events(*queue)[i];
            if (queued.kind != kWindowActivationNotice || queued.message != event->message) continue;
            if (queued.modifiers == 1) {
                RemoveQueuedEvent(queue, count, i);
                return;
            }
            break;
        }
    }
    if (kind == kActivateEvent) {
        TrackActivate(*event);
        return;
    }
    // A queue that cannot grow loses the event, never writes it.
    if (!*queue) {
        *queue = TbxNewHandle(0);
        if (!*queue) return;
        *count = 0;
    }
    // The count rises only after the append succeeds, so it stays in step with the block's size.
    if (TbxPtrAndHand(event, *queue, int32_t(sizeof *event)) != noErr) return;
    ++*count;
    if (*count <= kQueueLimit) return;
    // Drops the oldest input event but never the one just added. With no other input event queued
    // nothing goes, and the queue grows past the limit.
    for (int16_t i = 0; i < *count - 1; ++i)
        if (IsInputKind(Events(*queue)[i].kind)) {
            RemoveQueuedEvent(queue, count, i);
            return;
        }
}

void CoalesceUpdateEvents(Handle* queue, int16_t* count, const ToolboxEvent* event) {
    // Leaves at most one update per window, moved to the end of the queue. If the old one was the
    // only event, its removal frees the queue and the enqueue below makes a new one.
    for (int16_t i = 0; *queue && i < *count; ++i) {
        const ToolboxEvent& queued = Events(*queue)[i];
        if (queued.kind == kUpdateEvent && queued.message == event->message) {
            RemoveQueuedEvent(queue, count, i);
            break;
        }
    }
    void* window = WindowOf(*event);
    if (gEventRouting.patchesInstalled) KeepToolboxUpdateRegion(window);
    RunUpdateBracket(window);
    EnqueueProcessEvent(queue, count, event);
}

void PostEventToProcess(const ToolboxEvent* event, int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    // The running process takes its own events also in its first run, before
    // the scheduler has marked it in use (a method that posts a click and
    // keys before it opens a form).
    if (!e || (!e->inUse && !(n == CurrentProcessNumber && gScheduler.insideProcess))) return;
    if (event->kind == kUpdateEvent)
        CoalesceUpdateEvents(&e->eventQueue, &e->queuedEvents, event);
    else
        EnqueueProcessEvent(&e->eventQueue, &e->queuedEvents, event);
}

bool OwnsTrackedWindow(int16_t n) {
    EventRoutingState& r = gEventRouting;
    // The slot is tested first, because Owner answers 0 for null and would match process 0.
    return (r.trackedDeactivate && Owner(r.trackedDeactivate) == n) ||
           (r.trackedActivate && Owner(r.trackedActivate) == n);
}

// Clears all three, or a later OwnsTrackedWindow would ask for the owner of a window no longer
// there.
void ForgetTrackedWindow(void* window) {
    EventRoutingState& r = gEventRouting;
    if (r.trackedDeactivate == window) r.trackedDeactivate = nullptr;
    if (r.trackedActivate == window) r.trackedActivate = nullptr;
    if (r.lastActivated == window) r.lastActivated = nullptr;
}

// Answers in a fixed order: abort, queued updates, other queued events oldest first, then a
// tracked deactivate or activate. With nothing to give, the event is a null event.
void TakeProcessEvent(int16_t mask, Handle* queue, int16_t* count, ToolboxEvent* event, int16_t n) {
    if (Aborting()) {
        MakeEvent(event, kAbortEvent, 0, 0);
        return;
    }
    MakeEvent(event, kNullEvent, 0, 0);
    bool tracked = OwnsTrackedWindow(n);
    if (!tracked && !*queue) return;
    // Looks at the first activation notice only, and drops it if its window can no longer be
    // found.
    if (*queue) {
        for (int16_t i = 0; i < *count; ++i) {
            if (Events(*queue)[i].kind != kWindowActivationNotice) continue;
            if (!WindowOf(Events(*queue)[i])) RemoveQueuedEvent(queue, count, i);
            break;
        }
    }
    auto take = [&](bool updates) {
        for (int16_t i = 0; *queue && i < *count; ++i) {
            const ToolboxEvent& queued = Events(*queue)[i];
            bool isUpdate = queued.kind == kUpdateEvent;
            // The pass for updates does not test the mask, since the caller has; the other pass
            // skips updates even where the mask accepts them.
            if (updates ? !isUpdate : (isUpdate || !ProcessMaskAccepts(mask, queued.kind))) continue;
            *event = queued;
            RemoveQueuedEvent(queue, count, i);
            return true;
        }
        return false;
    };
    if (ProcessMaskAccepts(mask, kUpdateEvent) && take(true)) return;
    if (take(false)) return;
    if (!tracked || !ProcessMaskAccepts(mask, kActivateEvent)) return;
    EventRoutingState& r = gEventRouting;
    // A reference to the field itself, so clearing slot below clears the shared state. The
    // deactivate goes first; the activate waits for the next call.
    void*& slot = r.trackedDeactivate && Owner(r.trackedDeactivate) == n ? r.trackedDeactivate : r.trackedActivate;
    // Bit 0 tells them apart, as in TrackActivate: 129 is 128 + 1, the activate.
    uint16_t modifiers = &slot == &r.trackedDeactivate ? 128 : 129;
    MakeEvent(event, kActivateEvent, TbxWindowReference(static_cast<WindowPtr>(slot)), modifiers);
    event->when = TbxTickCount();
    slot = nullptr;
}

// Unlike TakeProcessEvent, removes nothing and passes over updates and tracked windows, so a null
// event here does not mean that a take would find nothing.
void PeekQueuedEvent(int16_t mask, Handle* queue, int16_t* count, ToolboxEvent* event) {
    if (Aborting()) {
        MakeEvent(event, kAbortEvent, 0, 0);
        return;
    }
    for (int16_t i = 0; *queue && i < *count; ++i) {
        const ToolboxEvent& queued = Events(*queue)[i];
        if (queued.kind == kUpdateEvent || queued.kind == kActivateEvent) continue;
        if (!ProcessMaskAccepts(mask, queued.kind)) continue;
        *event = queued;
        return;
    }
    MakeEvent(event, kNullEvent, 0, 0);
}

// Takes the oldest accepted event, with no preference for updates and no look at abort or tracked
// windows. On false, *event is untouched.
bool TakeQueuedEvent(int16_t mask, ToolboxEvent* event) {
    ProcessEntry* e = Running();
    if (!e) return false;
    for (int16_t i = 0; e->eventQueue && i < e->queuedEvents; ++i) {
        const ToolboxEvent& queued = Events(e->eventQueue)[i];
        if (!ProcessMaskAccepts(mask, queued.kind)) continue;
        *event = queued;
        RemoveQueuedEvent(&e->eventQueue, &e->queuedEvents, i);
        return true;
    }
    return false;
}

bool RunningProcessHasQueuedEvents() {
    ProcessEntry* e = Running();
    return e && e->eventQueue && e->queuedEvents > 0;
}

void FlushProcessEvents() {
    if (ProcessEntry* e = Running()) {
        // i advances only when the event is kept, since a removal slides the next one into place
        // i.
        for (int16_t i = 0; e->eventQueue && i < e->queuedEvents;) {
            int16_t kind = Events(e->eventQueue)[i].kind;
            if ((kind >= kMouseDown && kind <= kAutoKey) || kind == kWindowActivationNotice)
                RemoveQueuedEvent(&e->eventQueue, &e->queuedEvents, i);
            else
                ++i;
        }
    }
    // Mask 62 is 2 + 4 + 8 + 16 + 32, bits 1 to 5. This runs even when no process is running.
    TbxFlushEvents(62, 0);
}
