// The installed event method: a plug-in's procedure that sees events before
// the language processes do and may consume them, and hears a few engine
// notices (quit, memory shortage, a question). Beside it, a small queue of
// deferred notifications that event waits drain.
#pragma once

#include "platform/toolbox/Events.h"

#include <cstdint>

// Engine codes an offered event's kind may hold.
enum : int16_t {
    kEventMethodQuit = 17,
    kEventMethodNoEvent = 18,
    kEventMethodQuestion = 19,
    kEventMethodMemoryShortage = 20,
};

// The method: called with the event, the form-object value and the context
// value; its answer is not used.
using EventMethodProc = int32_t (*)(void* event, int32_t formObject, void* context);

struct EventMethodState {
    EventMethodProc method = nullptr;
    int32_t callbackData = 0;
    uint8_t filtering = 0;
    uint8_t shortageReported = 0;
    // Upper case; 0 when none is set (then no key matches).
    uint8_t interruptCharacter = 0;
};
extern EventMethodState gEventMethod;

// Installs the method (null removes it but leaves filtering on); whether one
// is set.
bool SetEventMethod(EventMethodProc method);
EventMethodProc GetEventMethod();
void SetEventCallbackData(int32_t value);
int32_t GetEventCallbackData();
// Filtering follows whether a method is installed (at database open).
void UpdateEventFilterFlag();
// Offers the event to the method; whether it was consumed. With no method
// nothing is consumed and filtering switches off.
bool FilterEventForEventMethod(void* context, ToolboxEvent* event, int32_t formObject);
// Offers the memory-shortage code; the bytes the method freed.
int32_t SendMemoryShortageEvent();
bool AskEventFilter19(int32_t value);
bool AskEventFilter19NoMethod(int32_t value);
void SendQuitEventToFilter();
void* FindFrontNonPaletteWindow();

// --- The notification queue: 50-byte records, the first word the kind ---
constexpr int32_t kNotificationSize = 50;
struct NotificationQueue {
    Handle records = 0;
    int32_t count = 0;
    // The process holding the lock (0 free).
    int16_t owner = 0;
};
extern NotificationQueue gNotifications;
void InitNotificationQueue();
void LockNotificationQueue();
void UnlockNotificationQueue();
void FreeNotificationQueue();
void PostNotification(const uint8_t* record);
bool TakeNotification(uint8_t* record);
// Drains the queue in the process that owns notifications.
void ProcessNotifications();
// Tests: no method, nothing queued.
void ResetEventMethod();
