/*
 * Holds posted events in one queue under a mutex, each with the tick it falls due, and hands them
 * out by mask or by mark. Every post also writes a byte to a pipe, on which EventQueueSleepUntil
 * waits together with the display. A caller that clears old wakes, then looks at the queue and
 * then sleeps misses no post, since the byte of a post made in between is still in the pipe. A
 * pointer script can stand in for the mouse, its button changes becoming ordinary posts.
 */
#include "platform/screen/EventQueue.h"

#include "platform/screen/FrontEnd.h"
#include "platform/screen/TickClock.h"
#include "platform/win32/Input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace {

struct Queued {
    ToolboxEvent event;
    uint32_t due;
    // The two spare words after the 16-byte record: 0 unless the engine
    // posted the event itself and marked it.
    int16_t spare[2];
};

struct QueueState {
    std::mutex mutex;
    std::deque<Queued> events;
    EventSource source = nullptr;
    int pipe[2] = {-1, -1};
    std::deque<PointerStep> script;
    uint32_t scriptTick = 0; // when the last step fell due
};

QueueState& Q() {
    // The state is never deleted, so it stays usable while other static objects are destroyed at
    // exit.
    static QueueState* state = [] {
        auto* s = new QueueState;
        // Without O_NONBLOCK, Drain would hang on the empty pipe and a wake on a full one. If the
        // pipe cannot be made, both ends are -1: wakes do nothing and sleeps return at once.
        if (pipe2(s->pipe, O_NONBLOCK | O_CLOEXEC) != 0) s->pipe[0] = s->pipe[1] = -1;
        return s;
    }();
    return *state;
}

// The pipe's write end, readable without the lock (set once, never changed).
int gWakeFd = -1;

bool IsDue(uint32_t due, uint32_t now) {
    // The signed difference survives the tick counter's wrap: due 0xFFFFFFF0 at now 0x10 gives 32,
    // so it is due. It holds for ticks less than 2^31 apart.
    return int32_t(now - due) >= 0;
}

void Drain() {
    char buffer[64];
    while (Q().pipe[0] >= 0 && read(Q().pipe[0], buffer, sizeof buffer) > 0) {
    }
}

} // namespace

void EventQueuePost(const ToolboxEvent& event) {
    EventQueuePostAt(event, TbxTickCount());
}

void EventQueuePostAt(const ToolboxEvent& event, uint32_t tick) {
    QueueState& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        Queued queued{event, tick, {0, 0}};
        // The event's own time is replaced by its due tick, whatever the caller had put there.
        queued.event.when = tick;
        q.events.push_back(queued);
        gWakeFd = q.pipe[1];
    }
    // Woken after the lock is released, so the sleeper does not run straight into a held mutex.
    EventQueueWake();
}

void EventQueuePostMarked(const ToolboxEvent& event, int16_t first, int16_t second) {
    QueueState& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        Queued queued{event, TbxTickCount(), {first, second}};
        queued.event.when = queued.due;
        q.events.push_back(queued);
        gWakeFd = q.pipe[1];
    }
    EventQueueWake();
}

bool EventQueueTakeMarked(int16_t kind, uint32_t message, int16_t first, int16_t second, ToolboxEvent* event,
                          bool remove) {
    QueueState& q = Q();
    uint32_t now = TbxTickCount();
    std::lock_guard<std::mutex> lock(q.mutex);
    for (auto it = q.events.begin(); it != q.events.end(); ++it) {
        // Kind, message and both marks must all match; the oldest posted match that is due wins.
        if (!IsDue(it->due, now) || it->event.kind != kind || it->event.message != message) continue;
        if (it->spare[0] != first || it->spare[1] != second) continue;
        *event = it->event;
        if (remove) q.events.erase(it);
        return true;
    }
    return false;
}

void EventQueueWake() {
    int fd = gWakeFd;
    if (fd < 0) return;
    char byte = 1;
    // A write that fails because the pipe is full loses nothing: the bytes already in it will end
    // the sleep.
    ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
}

void SetEventSource(EventSource source) {
    std::lock_guard<std::mutex> lock(Q().mutex);
    Q().source = source;
}

void EventQueueSetMouse(Point where) {
    win32::SetCursorPosition(where.h, where.v);
}

void EventQueueSetButton(bool down) {
    win32::SetKeyDown(win32::VK_LBUTTON, down);
}

void EventQueueSetKey(int virtualKey, bool down) {
    win32::SetKeyDown(virtualKey, down);
}

void EventQueueReset() {
    QueueState& q = Q();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.events.clear();
    q.source = nullptr;
    q.script.clear();
    gWakeFd = q.pipe[1];
    // The pipe itself is kept; emptying it stops a wake from before the reset ending a later
    // sleep.
    Drain();
}

void EventQueueScriptPointer(const PointerStep* steps, int count) {
    std::lock_guard<std::mutex> lock(Q().mutex);
    Q().script.assign(steps, steps + std::max(count, 0));
    // The first step's delay counts from this moment, each later one from the step before it.
    Q().scriptTick = TbxTickCount();
}

bool EventQueuePollPointer() {
    FrontEndPoll();
    PointerStep step;
    {
        QueueState& q = Q();
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.script.empty()) return false;
        step = q.script.front();
        uint32_t due = q.scriptTick + step.delay;
        uint32_t now = TbxTickCount();
        if (!IsDue(due, now)) {
            // A manual clock is moved on by just the ticks missing: with a delay of 6 and 2 gone
            // by, it advances 4. On a running clock the step is left for a later poll.
            if (!ClockIsManual()) return false;
            ClockAdvanceTicks(due - now);
        }
        q.script.pop_front();
        // Counting from the due tick and not from now keeps a late poll from delaying the rest of
        // the script.
        q.scriptTick = due;
    }
    // The lock must be gone by here, because EventQueuePost below takes the same mutex.
    EventQueueSetMouse(step.where);
    // Only a change of the button posts an event; a step that keeps it as it was just moves the
    // mouse.
    if (TbxButton() != step.down) {
        EventQueueSetButton(step.down);
        ToolboxEvent event{step.down ? kMouseDown : kMouseUp, 0, 0, step.where, TbxCurrentModifiers()};
        EventQueuePost(event);
    }
    return true;
}

int EventQueueCount() {
    std::lock_guard<std::mutex> lock(Q().mutex);
    return int(Q().events.size());
}

bool EventQueueTake(int16_t mask, ToolboxEvent* event, bool remove) {
    QueueState& q = Q();
    uint32_t now = TbxTickCount();
    std::lock_guard<std::mutex> lock(q.mutex);
    for (auto it = q.events.begin(); it != q.events.end(); ++it) {
        // The search goes in posting order, not by due tick, so of two due events the one posted
        // first is taken even if it fell due later.
        if (!IsDue(it->due, now) || !EventMaskAccepts(mask, it->event.kind)) continue;
        *event = it->event;
        if (remove) q.events.erase(it);
        return true;
    }
    return false;
}

bool EventQueueNextDue(int16_t mask, uint32_t* tick) {
    QueueState& q = Q();
    uint32_t now = TbxTickCount();
    std::lock_guard<std::mutex> lock(q.mutex);
    bool found = false;
    for (const Queued& queued : q.events) {
        // Events already due are passed over: this finds the earliest one still to come. The tick
        // is left alone when there is none.
        if (IsDue(queued.due, now) || !EventMaskAccepts(mask, queued.event.kind)) continue;
        if (!found || int32_t(queued.due - *tick) < 0) *tick = queued.due;
        found = true;
    }
    return found;
}

void EventQueueClearWakes() {
    Drain();
}

// True only when a wake ended the sleep; false on a timeout, on display activity alone, or when it
// could not sleep at all. The tick is ignored when forever is set.
bool EventQueueSleepUntil(uint32_t tick, bool forever) {
    QueueState& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        gWakeFd = q.pipe[1];
    }
    if (q.pipe[0] < 0) return false;
    int timeout = -1;
    if (!forever) {
        if (ClockIsManual()) return false;
        int32_t ticks = int32_t(tick - TbxTickCount());
        if (ticks <= 0) return false;
        // Sixtieths of a second are rounded up to milliseconds: 1 tick gives 17, since 16 would
        // end the sleep before the tick.
        timeout = int((int64_t(ticks) * 1000 + 59) / 60);
    }
    // With a display, the wait also ends when the display has something
    // for us or a present falls due; what the display already sent is
    // taken first, so nothing waits unread in its library's buffer.
    FrontEnd* frontEnd = CurrentFrontEnd();
    pollfd waits[2] = {{q.pipe[0], POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (frontEnd) {
        FrontEndPoll(true);
        int due = frontEnd->MillisecondsToNextDue();
        if (due >= 0 && (timeout < 0 || due < timeout)) timeout = due;
        waits[1].fd = frontEnd->DisplayDescriptor();
        if (waits[1].fd >= 0) count = 2;
    }
    // The result of poll also counts the display, so the pipe's own flag decides whether this was
    // a wake.
    bool woken = poll(waits, count, timeout) > 0 && (waits[0].revents & POLLIN);
    if (frontEnd) FrontEndPoll(true);
    Drain();
    return woken;
}

bool EventQueueWaitATick() {
    // Sleeping does not move a manual clock; the false result tells the caller that no time was
    // waited.
    if (ClockIsManual()) return false;
    EventQueueClearWakes();
    EventQueueSleepUntil(TbxTickCount() + 1, false);
    return true;
}

void EventQueueFlush(int16_t mask, int16_t stopMask) {
    QueueState& q = Q();
    uint32_t now = TbxTickCount();
    std::lock_guard<std::mutex> lock(q.mutex);
    for (auto it = q.events.begin(); it != q.events.end();) {
        if (!IsDue(it->due, now)) {
            ++it;
            continue;
        }
        // The stop mask is tested first, so a due event in both masks ends the flush and stays
        // queued. Events not yet due neither stop it nor are removed.
        if (EventMaskAccepts(stopMask, it->event.kind)) break;
        if (EventMaskAccepts(mask, it->event.kind))
            it = q.events.erase(it);
        else
            ++it;
    }
}

bool EventQueueAskSource(int16_t mask, ToolboxEvent* event) {
    EventSource source;
    {
        std::lock_guard<std::mutex> lock(Q().mutex);
        source = Q().source;
    }
    // Called on a copy with the lock released, so the source may post events itself without
    // deadlocking.
    return source && source(mask, event);
}
