// How much stack the running code has left.
//
// A process's stack is its recorded size times the stack factor, so that the
// engine's thresholds (12000, 8000, 4000, 2000 bytes ...) keep their figures
// on a machine whose frames are larger than those they were set for: the
// free bytes are divided by the same factor before anybody compares them.
#include "engine/lang/Processes.h"
#include "engine/lang/Scheduler.h"
#include "engine/tools/debugger/Placeholders.h"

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

} // namespace

int32_t StackFactor() {
#if defined(__SANITIZE_ADDRESS__)
    return 8;
#else
    return 4;
#endif
}

void* GetProcessStackBlock() {
    ProcessEntry* entry = ProcessEntryAt(CurrentProcessNumber);
    return entry && gScheduler.insideProcess && !gScheduler.mainCallRunning ? entry->stackLow : nullptr;
}

int32_t GetStackSpace() {
    volatile uint8_t here = 0;
    uint8_t* position = const_cast<uint8_t*>(&here);
    uint8_t* low = static_cast<uint8_t*>(GetProcessStackBlock());
    if (!low) low = MainStackLow();
    int64_t free = low && position > low ? position - low : 0;
    free /= StackFactor();
    int32_t space = free > INT32_MAX ? INT32_MAX : int32_t(free);
    NoteStackUseInCallChain(space);
    return space;
}
