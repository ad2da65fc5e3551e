/*
 * Moves the thread between stacks by wrapping the Qz context routines with the bookkeeping each
 * move needs. Before a switch the recorded stack bounds are changed to the target's and, in the
 * sanitizer build, the move is announced; the code after the switch runs only when the saved
 * context is resumed. A coroutine is entered through StartCoroutine, must call CoroutineEntered
 * first, and is left for good through LeaveCoroutine.
 */
#include "engine/core/process/Coroutines.h"

#include "engine/core/Scheduler.h"
#include "platform/win32/Threads.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define QZ_ASAN_FIBERS 1
#endif

extern "C" {
void QzSwitchContext(CoroutineContext* save, const CoroutineContext* load);
void QzStartContext(CoroutineContext* save, void* stackPointer, void (*entry)());
void QzCaptureRegisters(CoroutineContext* context);
}

namespace {

#if QZ_ASAN_FIBERS
// The main stack as the sanitizer knows it, learnt at the first entry into a
// coroutine.
const void* gMainBottom = nullptr;
size_t gMainSize = 0;

// The sanitizer's bounds of the stack a context runs on: the main stack for
// the scheduler's context, else the process stack between its bounds.
void TargetBounds(const CoroutineContext* load, const void** bottom, size_t* size) {
    // The main bounds are known only once CoroutineEntered has run, which comes before any switch
    // back to the scheduler.
    if (load == &SchedulerContext) {
        *bottom = gMainBottom;
        *size = gMainSize;
        return;
    }
    *bottom = load->stackLimit;
    *size = size_t(static_cast<const char*>(load->stackBase) - static_cast<const char*>(load->stackLimit));
}
#endif

void SaveBounds(CoroutineContext* save) {
    win32::GetRecordedStackBounds(&save->stackBase, &save->stackLimit);
}

void InstallBounds(const CoroutineContext* load) {
    win32::SetRecordedStackBounds(load->stackBase, load->stackLimit);
}

} // namespace

void StartCoroutine(CoroutineContext* save, void* stackPointer, void (*entry)(), void* stackBase, void* stackLimit) {
    SaveBounds(save);
    // Must precede the switch: entry runs at once on the new stack and never returns here to set
    // them.
    win32::SetRecordedStackBounds(stackBase, stackLimit);
#if QZ_ASAN_FIBERS
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, stackLimit,
                                   size_t(static_cast<char*>(stackBase) - static_cast<char*>(stackLimit)));
#endif
    QzStartContext(save, stackPointer, entry);
#if QZ_ASAN_FIBERS
    // Reached when save is resumed. fakeStack lived on this stack meanwhile, and the resuming
    // switch has already installed this context's bounds.
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
}

void SwitchCoroutine(CoroutineContext* save, CoroutineContext* load) {
    SaveBounds(save);
    InstallBounds(load);
#if QZ_ASAN_FIBERS
    void* fakeStack = nullptr;
    const void* bottom = nullptr;
    size_t size = 0;
    TargetBounds(load, &bottom, &size);
    __sanitizer_start_switch_fiber(&fakeStack, bottom, size);
#endif
    QzSwitchContext(save, load);
#if QZ_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
}

// Saves no bounds, since nothing will resume this stack.
void LeaveCoroutine(CoroutineContext* load) {
    InstallBounds(load);
#if QZ_ASAN_FIBERS
    const void* bottom = nullptr;
    size_t size = 0;
    TargetBounds(load, &bottom, &size);
    // Null: the coroutine left never resumes, so its fake frames go.
    __sanitizer_start_switch_fiber(nullptr, bottom, size);
#endif
    // The switch needs somewhere to save, so it writes to a context on the stack being abandoned.
    CoroutineContext discarded{};
    QzSwitchContext(&discarded, load);
    __builtin_unreachable();
}

void CaptureCoroutineRegisters(CoroutineContext* context) {
    QzCaptureRegisters(context);
}

void CoroutineEntered() {
#if QZ_ASAN_FIBERS
    const void* bottom = nullptr;
    size_t size = 0;
    // Null because a new coroutine has no fake stack to restore; the bounds returned are those of
    // the stack just left.
    __sanitizer_finish_switch_fiber(nullptr, &bottom, &size);
    // Kept from the first entry only, which comes from the main stack.
    if (!gMainBottom) {
        gMainBottom = bottom;
        gMainSize = size;
    }
#endif
}

// Frames abandoned by LeaveCoroutine never unwind, so their poison would otherwise remain. low
// must not be above top.
void UnpoisonStack(void* low, void* top) {
#if QZ_ASAN_FIBERS
    ASAN_UNPOISON_MEMORY_REGION(low, size_t(static_cast<char*>(top) - static_cast<char*>(low)));
#else
    (void)low;
    (void)top;
#endif
}
