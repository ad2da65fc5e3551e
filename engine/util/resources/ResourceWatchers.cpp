/*
 * Carries resource changes to the processes that asked about them, without running their routines
 * at the moment of the change. NotifyResourceChange goes through the watcher list in gUtil and has
 * QueueProcessCall append a call to the queue in each matching watcher's process record;
 * RunDeferredProcessCalls later drains the queue of the current process. Both lists are created
 * with their first entry, so a null list counts as empty.
 */
#include "engine/util/resources/ResourceWatchers.h"

#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleArray.h"

#include <cstring>

namespace {

struct WatcherEntry {
    FourCharCode type;
    int16_t process;
    ResourceWatchRoutine routine;
};

struct QueuedCall {
    ResourceWatchRoutine routine;
    FourCharCode type;
    int16_t id;
    int16_t kind;
};

// Copies the element out, so the value outlives a later change to the array. The index is not
// checked: it must be in 0..count-1, and T must be the type whose size the array was made with.
template <typename T> T ElementAt(HandleArray* array, int32_t index) {
    T value;
    std::memcpy(&value, array->GetElements() + index * int32_t(sizeof(T)), sizeof(T));
    return value;
}

// Index of the last watcher with the type and routine, or -1.
int32_t FindWatcher(FourCharCode type, ResourceWatchRoutine routine) {
    HandleArray* watchers = gUtil.ResourceWatchers;
    if (!watchers) return -1;
    for (int32_t i = watchers->GetCount() - 1; i >= 0; --i) {
        WatcherEntry e = ElementAt<WatcherEntry>(watchers, i);
        if (e.type == type && e.routine == routine) return i;
    }
    return -1;
}

// Removes the first call of the queue, then makes it; false when the queue is empty.
bool RunFirstCall(HandleArray* queue) {
    if (queue->GetCount() == 0) return false;
    QueuedCall call = ElementAt<QueuedCall>(queue, 0);
    // Deleting before the call matters: the routine may append to the queue or delete it, and
    // nothing here touches the queue afterwards.
    queue->DeleteAt(0);
    call.routine(call.type, call.id, call.kind);
    return true;
}

} // namespace

void RegisterResourceWatcher(FourCharCode type, ResourceWatchRoutine routine) {
    if (!gUtil.ResourceWatchers)
        gUtil.ResourceWatchers = new HandleArray(sizeof(WatcherEntry), 4, 0);
    WatcherEntry entry{type, CurrentProcessNumber, routine};
    // The search ignores the process, so a pair first registered by process 2 and again by process
    // 3 keeps its place in the list, and only its process number changes.
    int32_t index = FindWatcher(type, routine);
    if (index >= 0)
        gUtil.ResourceWatchers->SetAt(index, &entry);
    else
        gUtil.ResourceWatchers->Append(&entry);
}

void UnregisterResourceWatcher(FourCharCode type, ResourceWatchRoutine routine) {
    int32_t index = FindWatcher(type, routine);
    if (index >= 0) gUtil.ResourceWatchers->DeleteAt(index);
}

void NotifyResourceChange(FourCharCode type, int16_t id, int16_t kind) {
    HandleArray* watchers = gUtil.ResourceWatchers;
    if (!watchers) return;
    for (int32_t i = watchers->GetCount() - 1; i >= 0; --i) {
        WatcherEntry e = ElementAt<WatcherEntry>(watchers, i);
        if (e.type == type) QueueProcessCall(e.process, e.routine, type, id, kind);
    }
}

void QueueProcessCall(int16_t process, ResourceWatchRoutine routine, FourCharCode type, int16_t id,
                      int16_t kind) {
    // Process numbers start at 1, so 0 and negative numbers are dropped before the record lookup.
    if (process < 1 || process > ProcessCount()) return;
    ProcessRecord* record = GetProcessRecord(process);
    if (!record || record->released != 0) return;
    if (!record->callQueue) record->callQueue = new HandleArray(sizeof(QueuedCall), 4, 0);
    QueuedCall call{routine, type, id, kind};
    record->callQueue->Append(&call);
}

void RunQueuedCalls(HandleArray* queue) {
    while (RunFirstCall(queue)) {
    }
}

void RunDeferredProcessCalls() {
    // The queue is looked up again after each call: a routine may close the
    // database, which deletes the queue.
    ProcessRecord* record = CurrentProcessRecord();
    while (record && record->callQueue && RunFirstCall(record->callQueue)) {
    }
}

void DisposeProcessCallQueue() {
    if (ProcessRecord* record = CurrentProcessRecord()) {
        delete record->callQueue;
        // The null ends the loop in RunDeferredProcessCalls when a routine called from it gets
        // here.
        record->callQueue = nullptr;
    }
    HandleArray* watchers = gUtil.ResourceWatchers;
    if (!watchers) return;
    // Going backwards keeps the indexes right: deleting entry 2 moves old entry 3 into its place,
    // and that one has already been checked.
    for (int32_t i = watchers->GetCount() - 1; i >= 0; --i)
        if (ElementAt<WatcherEntry>(watchers, i).process == CurrentProcessNumber)
            watchers->DeleteAt(i);
}
