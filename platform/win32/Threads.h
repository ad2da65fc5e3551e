// The thread's stacks: the recorded bounds of the stack in use, the stacks of
// the engine's coroutines, and the handler that catches a coroutine running
// past the end of its stack.
//
// The engine runs on one thread, but on many stacks: the stack the thread
// started with and one stack per language process. The recorded bounds say
// which stack is in use; every coroutine switch saves them and installs the
// bounds of the stack it moves to, as the system's per-thread block held
// them on the original platform.
//
// A coroutine stack is one private mapping: a guard of at least
// kStackGuardBytes with no access at its low end, then the usable bytes. The
// engine compiles with stack-clash protection, so a frame larger than a page
// touches each page on its way down and a run past the end always meets the
// guard instead of some other mapping.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32 {

// The recorded base (the upper end) and limit (the lowest address) of the
// stack in use; at start-up those of the thread's own stack.
void GetRecordedStackBounds(void** base, void** limit);
void SetRecordedStackBounds(void* base, void* limit);

constexpr size_t kStackGuardBytes = 64 * 1024;

struct CoroutineStack {
    // The whole mapping (guard included), for FreeCoroutineStack.
    void* mapping;
    size_t mappingSize;
    // The usable bytes: low is the end of the guard, top the end of the
    // mapping (16-byte aligned).
    uint8_t* low;
    uint8_t* top;
};
// Maps a stack of at least `usable` bytes above its guard; false when the
// system refuses (out has no mapping then).
bool AllocateCoroutineStack(size_t usable, CoroutineStack* out);
// Unmaps it, or keeps a few for the next allocation of the same size; a
// stack without a mapping is ignored.
void FreeCoroutineStack(CoroutineStack* stack);
// Whether the address lies in the guard of a stack with the given mapping
// and usable start.
bool IsInStackGuard(const void* address, const void* mapping, const void* low);

// Installs the handler of segmentation and bus faults, run on an alternate
// stack of its own (so a stack that is used up can still be reported). For
// each fault it asks `onFault` with the faulting address: a handler that
// takes the fault does not return (it moves to another stack); when it
// returns false, the handler that was there before is put back and the
// faulting instruction runs again under it (the default action, or the
// sanitizer's report). Installing again replaces the callback.
using StackFaultCallback = bool (*)(void* address);
void InstallStackFaultHandler(StackFaultCallback onFault);
// Lets segmentation and bus faults through to this thread again, as a
// handler that leaves its signal frame for good must do.
void UnblockFaultSignals();
// Writes the text to the standard error output; safe inside a signal handler.
void WriteStandardErrorRaw(const char* text);

} // namespace win32
