// How much stack the running code has left.
//
// A process's stack is its recorded size times the stack factor, so that the
// engine's thresholds (12000, 8000, 4000, 2000 bytes ...) keep their figures
// on a machine whose frames are larger than those they were set for: the
// free bytes are divided by the same factor before anybody compares them.
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/process/ProcessTable.h"
#include "engine/core/CallChain.h"
#include "engine/core/process/StackCheck.h"

#include <pthread.h>

namespace {

// The lowest usable address of the main thread's stack, found once.
uint8_t* MainStackLow() {
    static uint8_t* low = [] {
        pthread_attr_t attributes;
        void* address = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstack(&attributes, &address, &size);
            pthread_attr_destroy(&attributes);
        }
        // Keep clear of the guard page the system leaves below the stack.
        return static_cast<uint8_t*>(address) + (address ? 4096 : 0);
    }();
    return low;
}

// The stack floor of the process last asked about (StackCheck.h): every
// method line checks the stack, and the entry is a handle lookup away. The
// figure stands while the process number, the table and the table's
// generation (bumped when the table moves or grows and when a stack is set
// or freed) are those it was read under.

inline uint8_t* ProcessStackFloor() {
    StackFloor& floor = gStackFloor;
    uint32_t generation = ProcessTableGeneration();
    if (floor.number != CurrentProcessNumber || floor.generation != generation || floor.table != gScheduler.processTable ||
        floor.count != gScheduler.processCount) {
        ProcessEntry* entry = ProcessEntryAt(CurrentProcessNumber);
        floor.number = CurrentProcessNumber;
        floor.count = gScheduler.processCount;
        floor.table = gScheduler.processTable;
        floor.generation = generation;
        floor.low = entry ? entry->stackLow : nullptr;
    }
    return floor.low;
}

} // namespace

StackFloor gStackFloor;

int32_t StackFactor() { return kStackFactor; }

void* GetProcessStackBlock() {
    if (!gScheduler.insideProcess || gScheduler.mainCallRunning) return nullptr;
    return ProcessStackFloor();
}

int32_t GetStackSpace() {
    volatile uint8_t here = 0;
    uint8_t* position = const_cast<uint8_t*>(&here);
    uint8_t* low = gScheduler.insideProcess && !gScheduler.mainCallRunning ? ProcessStackFloor() : nullptr;
    if (!low) low = MainStackLow();
    int64_t free = low && position > low ? position - low : 0;
    free /= kStackFactor;
    int32_t space = free > INT32_MAX ? INT32_MAX : int32_t(free);
    NoteStackUseInCallChain(space);
    return space;
}
