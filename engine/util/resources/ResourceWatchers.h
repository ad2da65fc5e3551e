// Resource-change watchers and the calls deferred to the watching process.
//
// A language process watches a resource type by registering a routine for
// it. Every change the engine resource manager announces (kind 1: marked
// changed, 2: added or replaced, 3: removed) queues a call of each matching
// routine in its watching process; the process makes the calls the next time
// it waits for an event, on its own stack, never from inside the resource
// manager or another process.
//
// Watcher entry (an element of gUtil.ResourceWatchers): the watched type, the
// number of the watching process, the routine. Queued call (an element of a
// process's call queue): the routine, the type, the id, the change kind.
// Both lists are handle arrays (grow step 4, not sorted) made on demand.
#pragma once

#include "platform/toolbox/MacTypes.h"

class HandleArray;

enum : int16_t {
    kResourceMarkedChanged = 1,
    kResourceAdded = 2,
    kResourceRemoved = 3,
};

using ResourceWatchRoutine = void (*)(FourCharCode type, int16_t id, int16_t kind);

// A (type, routine) registered already moves to the current process.
void RegisterResourceWatcher(FourCharCode type, ResourceWatchRoutine routine);
// Removes the last entry with that type and routine, when there is one.
void UnregisterResourceWatcher(FourCharCode type, ResourceWatchRoutine routine);
// Queues one call per watcher of the type, from the last watcher to the first.
void NotifyResourceChange(FourCharCode type, int16_t id, int16_t kind);
// Dropped for a process number outside 1 to the process count, or a process
// whose state flag is not 0.
void QueueProcessCall(int16_t process, ResourceWatchRoutine routine, FourCharCode type, int16_t id,
                      int16_t kind);
// Makes the queue's calls in order, each removed before it is made; calls
// queued meanwhile run in the same loop.
void RunQueuedCalls(HandleArray* queue);
// The current process's queued calls; the process wait routines call this
// each time a process waits for its next event.
void RunDeferredProcessCalls();
// Deletes the current process's call queue and its watchers (the database
// is closing in this process).
void DisposeProcessCallQueue();
