// The engine's one event queue: the events the toolbox event calls answer.
//
// Events are posted from any thread, to be due now or at a later tick; the
// one reader (the engine's thread) takes them through the toolbox calls in
// platform/toolbox/Events.h. One mutex guards the queue. A wait sleeps on the
// queue's wake pipe, which a post, or EventQueueWake (safe inside a signal
// handler), ends.
#pragma once

#include "platform/toolbox/Events.h"

// Queues the event, due now; its `when` becomes the tick of the post.
void EventQueuePost(const ToolboxEvent& event);
// Queues the event, due at the tick (its `when`).
void EventQueuePostAt(const ToolboxEvent& event, uint32_t tick);
// Queues the event, due now, with two spare words after the record (the
// engine marks the mouse-downs it posts itself with them; the record itself
// stays as the toolbox calls answer it).
void EventQueuePostMarked(const ToolboxEvent& event, int16_t first, int16_t second);
// The first due event of the kind and message whose spare words are these,
// removed (take) or left (peek); false when there is none.
bool EventQueueTakeMarked(int16_t kind, uint32_t message, int16_t first, int16_t second, ToolboxEvent* event,
                          bool remove);
// Ends a wait in progress; async-signal-safe.
void EventQueueWake();
// The window layer's source of events that are not queued (updates and
// activates): asked when the queue has nothing the mask accepts; answers
// whether it filled the event.
using EventSource = bool (*)(int16_t mask, ToolboxEvent* event);
void SetEventSource(EventSource source);
// Injection for tests and automation: the mouse position (global), the
// button, and a key of the keyboard (a Win32 virtual key).
void EventQueueSetMouse(Point where);
void EventQueueSetButton(bool down);
void EventQueueSetKey(int virtualKey, bool down);
// Tests: a scripted pointer. Each step falls due `delay` ticks after the one
// before it (the first, after the script is set) and puts the pointer at
// `where` (global) with the button down or up; a change of the button posts
// the mouse-down or mouse-up there. Tracking loops meet the script through
// TbxStillDown and TbxWaitMouseUp: each poll applies the next step once it is
// due and, with the manual clock, moves the clock on to it, so a loop meets
// every step and ends at the release without spinning or sleeping.
struct PointerStep {
    uint32_t delay;
    Point where;
    bool down;
};
void EventQueueScriptPointer(const PointerStep* steps, int count);
// Applies the script's next step as a poll does; whether one was applied.
bool EventQueuePollPointer();
// Empties the queue and forgets the source and the pointer script (tests).
void EventQueueReset();
// The number of events queued (due or not).
int EventQueueCount();

// The queue's own operations under the toolbox calls.
// The first due event the mask accepts, removed (take) or left (peek).
bool EventQueueTake(int16_t mask, ToolboxEvent* event, bool remove);
// The tick at which the first event the mask accepts that is not yet due
// falls due; false when none.
bool EventQueueNextDue(int16_t mask, uint32_t* tick);
// Forgets wakes that came before a wait began (their events, if any, are in
// the queue).
void EventQueueClearWakes();
// Sleeps until the tick (real clock) or a wake; with the manual clock only a
// wait for ever blocks (until a post or wake). Whether a post or a wake
// ended it.
bool EventQueueSleepUntil(uint32_t tick, bool forever);
// A tracking loop's pause while a button is held: sleeps one tick, or
// until a post, a wake or the display's input ends it. False, at once,
// with the clock run by hand (nothing but the loop would move it).
bool EventQueueWaitATick();
// Removes the due events the mask accepts, stopping at the first one the
// stop mask accepts.
void EventQueueFlush(int16_t mask, int16_t stopMask);
// The source's event, if it has one.
bool EventQueueAskSource(int16_t mask, ToolboxEvent* event);
