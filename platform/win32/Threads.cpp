#include "platform/win32/Threads.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace win32 {

namespace {

struct StackBounds {
    bool known = false;
    void* base = nullptr;
    void* limit = nullptr;
};

StackBounds& Recorded() {
    static StackBounds bounds;
    if (!bounds.known) {
        bounds.known = true;
        pthread_attr_t attributes;
        void* address = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstack(&attributes, &address, &size);
            pthread_attr_destroy(&attributes);
        }
        bounds.limit = address;
        bounds.base = static_cast<uint8_t*>(address) + size;
    }
    return bounds;
}

size_t PageSize() {
    static size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

size_t RoundUpToPages(size_t bytes) {
    size_t page = PageSize();
    return (bytes + page - 1) / page * page;
}

struct FaultHandling {
    StackFaultCallback callback = nullptr;
    struct sigaction previousSegv {};
    struct sigaction previousBus {};
    bool installed = false;
    void* alternateStack = nullptr;
    size_t alternateSize = 0;
};

FaultHandling& Faults() {
    static FaultHandling faults;
    return faults;
}

void OnFault(int signal, siginfo_t* info, void*) {
    FaultHandling& f = Faults();
#if defined(__SANITIZE_ADDRESS__)
    // A handler that ended a process never returned: the address checker
    // still holds its frames' guard zones on the alternate stack, and the
    // next handler's frames, laid out otherwise, would be read as overruns.
    // Everything below this frame is free.
    if (f.alternateStack) {
        auto* low = static_cast<uint8_t*>(f.alternateStack);
        auto* here = static_cast<uint8_t*>(__builtin_frame_address(0));
        if (here > low && here <= low + f.alternateSize) __asan_unpoison_memory_region(low, size_t(here - low) & ~size_t(7));
    }
#endif
    if (f.callback && f.callback(info->si_addr)) return;
    // Not ours: the handler that was there before sees the fault when the
    // instruction runs again.
    sigaction(signal, signal == SIGSEGV ? &f.previousSegv : &f.previousBus, nullptr);
}

} // namespace

void GetRecordedStackBounds(void** base, void** limit) {
    StackBounds& b = Recorded();
    *base = b.base;
    *limit = b.limit;
}

void SetRecordedStackBounds(void* base, void* limit) {
    StackBounds& b = Recorded();
    b.base = base;
    b.limit = limit;
}

namespace {

// Stacks given back, kept mapped for the next process of the same size: a
// web server starts a process for every request that runs a method, and
// mapping, protecting and unmapping a stack each time cost more system time
// than the request's own work. The guard keeps its protection; the usable
// bytes keep what the last process left there, as any stack does.
constexpr int kKeptStacks = 4;
struct KeptStacks {
    CoroutineStack stacks[kKeptStacks] = {};
    int count = 0;
};
KeptStacks& Kept() {
    static KeptStacks kept;
    return kept;
}

}  // namespace

bool AllocateCoroutineStack(size_t usable, CoroutineStack* out) {
    *out = CoroutineStack{};
    size_t guard = RoundUpToPages(kStackGuardBytes);
    size_t bytes = guard + RoundUpToPages(usable);
    KeptStacks& kept = Kept();
    for (int i = kept.count - 1; i >= 0; --i) {
        if (kept.stacks[i].mappingSize != bytes) continue;
        *out = kept.stacks[i];
#if defined(__SANITIZE_ADDRESS__)
        // The process that had it may have ended inside frames that never
        // returned: their marks would fault the next one's first calls.
        __asan_unpoison_memory_region(out->mapping, out->mappingSize);
#endif
        for (int k = i + 1; k < kept.count; ++k) kept.stacks[k - 1] = kept.stacks[k];
        kept.stacks[--kept.count] = CoroutineStack{};
        return true;
    }
    void* mapping = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return false;
    uint8_t* low = static_cast<uint8_t*>(mapping) + guard;
    if (mprotect(low, bytes - guard, PROT_READ | PROT_WRITE) != 0) {
        munmap(mapping, bytes);
        return false;
    }
    out->mapping = mapping;
    out->mappingSize = bytes;
    out->low = low;
    out->top = static_cast<uint8_t*>(mapping) + bytes;
    return true;
}

void FreeCoroutineStack(CoroutineStack* stack) {
    KeptStacks& kept = Kept();
    if (stack->mapping) {
        // The stack given back last is the likeliest to be asked for next:
        // with every place taken, the oldest goes.
        if (kept.count == kKeptStacks) {
            munmap(kept.stacks[0].mapping, kept.stacks[0].mappingSize);
            for (int i = 1; i < kKeptStacks; ++i) kept.stacks[i - 1] = kept.stacks[i];
            --kept.count;
        }
        kept.stacks[kept.count++] = *stack;
    }
    *stack = CoroutineStack{};
}

bool IsInStackGuard(const void* address, const void* mapping, const void* low) {
    auto a = reinterpret_cast<uintptr_t>(address);
    return mapping && a >= reinterpret_cast<uintptr_t>(mapping) && a < reinterpret_cast<uintptr_t>(low);
}

void InstallStackFaultHandler(StackFaultCallback onFault) {
    FaultHandling& f = Faults();
    f.callback = onFault;
    if (f.installed) return;
    // The alternate stack: the handler must run somewhere when the stack in
    // use has no room left.
    size_t size = RoundUpToPages(size_t(SIGSTKSZ) > 64 * 1024 ? size_t(SIGSTKSZ) : 64 * 1024);
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t alternate{};
    alternate.ss_sp = memory;
    alternate.ss_size = size;
    if (sigaltstack(&alternate, nullptr) != 0) {
        munmap(memory, size);
        return;
    }
    f.alternateStack = memory;
    f.alternateSize = size;
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &f.previousSegv);
    sigaction(SIGBUS, &action, &f.previousBus);
    f.installed = true;
}

void UnblockFaultSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGSEGV);
    sigaddset(&set, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void WriteStandardErrorRaw(const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= size_t(written);
    }
}

} // namespace win32
