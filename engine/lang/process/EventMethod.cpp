// The installed event method and the notification queue.
#include "engine/core/EventMethod.h"

#include "engine/services/EngineGlobals.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

// Offers events to one installed method and keeps a first-in, first-out queue of fixed-size
// notification records. FilterEventForEventMethod is the gate: the shortage, question and quit
// helpers build an event and pass it through there, and true means the method was called. Method,
// filtering flag and callback data live in gEventMethod. The queue is a single growing handle in
// gNotifications, and posting and taking hold its owner word as a lock between processes.
// ProcessNotifications drains it.
EventMethodState gEventMethod;
NotificationQueue gNotifications;

namespace {

// Tells whether an event belongs to a palette window. Clicks are placed by position, keys and idle
// events carry no window and so go by the front one, and updates and activates name theirs in the
// message.
bool IsPaletteEventWindow(const ToolboxEvent* event) {
    switch (event->kind) {
    case kMouseDown: {
        WindowPtr window = nullptr;
        int16_t part = TbxFindWindow(event->where, &window);
        return part >= kInContent && part <= kInZoomOut && IsPaletteWindowKind(window);
    }
    case kKeyDown:
    case kAutoKey:
    case kEventMethodNoEvent:
        return IsPaletteWindowKind(TbxFrontWindow());
    case kUpdateEvent:
    case kActivateEvent:
        return IsPaletteWindowKind(TbxWindowFromReference(event->message));
    default:
        return false;
    }
}

// A zero interrupt character switches the test off. Typed letters are folded to capitals before
// the comparison, 'c' (0x63) becoming 'C' (0x43), so a stored letter must be a capital to match.
// Auto-repeated keys do not count, and the front non-palette window must belong to the current
// process.
bool IsInterruptKey(const ToolboxEvent* event) {
    if (event->kind != kKeyDown || !(event->modifiers & kCommandKey) || !gEventMethod.interruptCharacter)
        return false;
    uint8_t c = uint8_t(event->message & 0xff);
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    if (c != gEventMethod.interruptCharacter) return false;
    void* front = FindFrontNonPaletteWindow();
    return front && GetWindowProcess(front) == CurrentProcessNumber;
}

int32_t CallEventMethod(void* event, int32_t formObject, void* context) {
    return CallProcWithObject(event, formObject, context, gEventMethod.method);
}

} // namespace

bool SetEventMethod(EventMethodProc method) {
    gEventMethod.method = method;
    // Set even for a null method; FilterEventForEventMethod clears the flag again once an event
    // reaches its method test.
    gEventMethod.filtering = 1;
    return method != nullptr;
}

EventMethodProc GetEventMethod() {
    return gEventMethod.method;
}

void SetEventCallbackData(int32_t value) {
    gEventMethod.callbackData = value;
}

int32_t GetEventCallbackData() {
    return gEventMethod.callbackData;
}

void UpdateEventFilterFlag() {
    gEventMethod.filtering = gEventMethod.method != nullptr;
}

bool FilterEventForEventMethod(void* context, ToolboxEvent* event, int32_t formObject) {
    if (!gEventMethod.filtering) return false;
    int16_t kind = event->kind;
    // These kinds reach the method only as an interrupt key or for a palette window; other kinds
    // skip the test and are offered as they are.
    if ((kind >= 0 && kind <= 15) || kind == kEventMethodNoEvent || kind == 444) {
        if (IsInterruptKey(event)) {
            // The caller's own event is rewritten, so the method sees a question instead of a key
            // press.
            event->kind = kEventMethodQuestion;
            event->message = 0;
        } else if (!IsPaletteEventWindow(event)) {
            return false;
        }
    }
    // Without a method nothing is offered: a procedure read from a resource
    // is never run, and answering "consumed" would swallow every key and
    // click, so filtering switches off.
    if (!gEventMethod.method) {
        gEventMethod.filtering = 0;
        return false;
    }
    // Each event offered re-arms the shortage report, so SendMemoryShortageEvent can speak again
    // after it.
    gEventMethod.shortageReported = 0;
    CallEventMethod(event, formObject, context);
    return true;
}

// Reports a shortage at most once between two offered events and answers the bytes gained: 40,000
// free before and 65,000 after gives 25,000. A loss counts as 0.
int32_t SendMemoryShortageEvent() {
    if (!gEventMethod.method || gEventMethod.shortageReported) return 0;
    int32_t before = TbxFreeMem();
    ToolboxEvent event{};
    event.kind = kEventMethodMemoryShortage;
    FilterEventForEventMethod(nullptr, &event, 0);
    // Must follow the call, because FilterEventForEventMethod clears this flag on its way to the
    // method.
    gEventMethod.shortageReported = 1;
    int32_t after = TbxFreeMem();
    return after > before ? after - before : 0;
}

namespace {
bool AskQuestion(int32_t value) {
    ToolboxEvent event{};
    event.kind = kEventMethodQuestion;
    event.message = 0;
    // The value travels in the context pointer and is no address. The method answers yes by
    // setting the message to 1, which is read only after the call has been made.
    return FilterEventForEventMethod(reinterpret_cast<void*>(intptr_t(value)), &event, 0) && event.message == 1;
}
} // namespace

bool AskEventFilter19(int32_t value) {
    return gEventMethod.method && AskQuestion(value);
}

bool AskEventFilter19NoMethod(int32_t value) {
    return !gEventMethod.method && AskQuestion(value);
}

void SendQuitEventToFilter() {
    if (gEventMethod.filtering && !gEventMethod.method) {
        ToolboxEvent event{};
        event.kind = kEventMethodQuit;
        FilterEventForEventMethod(nullptr, &event, 0);
    }
    gEventMethod.filtering = 0;
    gEventMethod.method = nullptr;
    gEventMethod.callbackData = 0;
}

// Walks the window list from its head but accepts a window only from the front process window
// onwards, that window included. Answers null when there is no such window or nothing after it
// qualifies.
void* FindFrontNonPaletteWindow() {
    bool reached = false;
    void* front = FindFrontProcessWindow();
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w)) {
        if (w == front) reached = true;
        if (reached && !IsEngineDialogWindow(w) && !IsPaletteWindowKind(w)) return w;
    }
    return nullptr;
}

// --- The notification queue ---

void InitNotificationQueue() {
    // Overwrites the handle without disposing of it, so the queue must hold no records here.
    gNotifications = NotificationQueue{};
}

void LockNotificationQueue() {
    int16_t me = CurrentProcessNumber;
    // Tested again after every yield, since another process may have taken the queue meanwhile.
    // The present owner passes straight through, but no depth is counted: one unlock frees the
    // queue however often it was locked.
    while (gNotifications.owner && gNotifications.owner != me) {
        SetProcessWaitWord(&gNotifications.owner);
        YieldProcess();
    }
    SetProcessWaitWord(nullptr);
    gNotifications.owner = me;
}

void UnlockNotificationQueue() {
    gNotifications.owner = 0;
}

void FreeNotificationQueue() {
    LockNotificationQueue();
    if (gNotifications.records) TbxDisposeHandle(gNotifications.records);
    // Clearing the whole structure also clears the owner, which releases the lock taken above.
    gNotifications = NotificationQueue{};
}

// Copies the record to the end of the queue. If the handle cannot grow or be created, the count
// stays as it was and the record is dropped without notice to the caller.
void PostNotification(const uint8_t* record) {
    LockNotificationQueue();
    int32_t size = (gNotifications.count + 1) * kNotificationSize;
    bool ok;
    if (gNotifications.records) {
        TbxSetHandleSize(gNotifications.records, size);
        ok = TbxGetHandleSize(gNotifications.records) == size;
    } else {
        gNotifications.records = TbxNewHandle(size);
        ok = gNotifications.records != 0;
    }
    if (ok) {
        // The handle is dereferenced only after resizing, which may move its block. With two
        // records queued, the new one goes in at 2 * kNotificationSize.
        std::memcpy(TbxDeref(gNotifications.records) + gNotifications.count * kNotificationSize, record,
                    kNotificationSize);
        ++gNotifications.count;
    }
    UnlockNotificationQueue();
}

bool TakeNotification(uint8_t* record) {
    LockNotificationQueue();
    bool taken = gNotifications.count > 0;
    if (taken) {
        uint8_t* base = reinterpret_cast<uint8_t*>(TbxDeref(gNotifications.records));
        std::memcpy(record, base, kNotificationSize);
        // Closes the gap left by the oldest record. With three queued, two slide down over it;
        // source and destination overlap, hence memmove.
        std::memmove(base, base + kNotificationSize, size_t(gNotifications.count - 1) * kNotificationSize);
        if (--gNotifications.count == 0) {
            // An empty queue keeps no handle; PostNotification tests for that and allocates a new
            // one.
            TbxDisposeHandle(gNotifications.records);
            gNotifications.records = 0;
        } else {
            TbxSetHandleSize(gNotifications.records, gNotifications.count * kNotificationSize);
        }
    }
    UnlockNotificationQueue();
    return taken;
}

void ProcessNotifications() {
    static bool running = false;
    int16_t owner = gShell.notificationOwnerProcess;
    // The static flag stops a nested call from draining the queue a second time. A non-zero owner
    // process reserves the work for itself; zero lets any process do it.
    if (running || (owner && owner != CurrentProcessNumber)) return;
    running = true;
    uint8_t record[kNotificationSize];
    while (TakeNotification(record)) {
        int16_t kind;
        std::memcpy(&kind, record, sizeof kind);
        // Kinds 2 to 5 are known; nothing in the engine posts them or acts
        // on them yet. Kinds 2 to 4 name a field after the kind word (field,
        // table, level count, then the levels that fit the record), which is
        // looked up; a record naming more levels than it holds names none.
        if (kind >= 2 && kind <= 4) {
            CodeToken token{};
            token.kind = kFieldToken;
            constexpr size_t kFieldBytes = kNotificationSize - sizeof kind;
            std::memcpy(token.body, record + sizeof kind, kFieldBytes);
            // Three words (field, table, level count) come before the levels. With 20 bytes after
            // the kind word, (20 - 6) / 2 leaves room for 7 levels.
            constexpr int16_t kLevelsThatFit = int16_t((kFieldBytes - 3 * sizeof(int16_t)) / sizeof(int16_t));
            Handle definition = 0;
            int16_t field = 0;
            if (token.field.levels >= 0 && token.field.levels <= kLevelsThatFit)
                ResolveFieldPath(&token, &definition, &field);
        }
    }
    running = false;
}

void ResetEventMethod() {
    gEventMethod = EventMethodState{};
    // The handle must go before the structure is cleared, which would lose the reference to it.
    if (gNotifications.records) TbxDisposeHandle(gNotifications.records);
    gNotifications = NotificationQueue{};
}
