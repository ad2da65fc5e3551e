/*
 * Answers a small set of Win32 kernel calls with POSIX ones. Heap blocks come from aligned_alloc
 * with a size head in front, and virtual regions come from mmap and are recorded by start address.
 * VirtualFree works from that record, so a region has to be entered by VirtualAlloc before any
 * part of it can be given back. The clock calls read the shared tick clock, while the working-set
 * bounds and the command line are plain process-wide values. Only the region map is guarded by a
 * lock.
 */
#include "platform/win32/Kernel.h"

#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Paths.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <map>
#include <mutex>

namespace win32 {

namespace {
// Each block carries its size in a 16-byte head, which keeps the payload aligned.
struct GlobalHead {
    uint64_t size;
    uint64_t magic;
};
constexpr uint64_t kGlobalMagic = 0x474C4F42414C2121ull;
} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (!TbxAllocationAllowed(bytes)) return nullptr;
    // Rounds head plus payload up to a multiple of 16, as aligned_alloc expects of its size: 20
    // bytes make 16 + 20 = 36, rounded to 48.
    size_t total = (sizeof(GlobalHead) + bytes + 15) & ~size_t(15);
    auto* head = static_cast<GlobalHead*>(std::aligned_alloc(16, total));
    if (!head) return nullptr;
    head->size = bytes;
    head->magic = kGlobalMagic;
    void* block = head + 1;
    // Clears only the bytes asked for; the padding after them keeps whatever it held.
    if (flags & GMEM_ZEROINIT) std::memset(block, 0, bytes);
    return block;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block) {
        GlobalHead* head = static_cast<GlobalHead*>(block) - 1;
        head->magic = 0;
        std::free(head);
    }
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL block) {
    return block ? (static_cast<GlobalHead*>(block) - 1)->size : 0;
}

void* GlobalLock(HGLOBAL block) {
    return block;
}

BOOL GlobalUnlock(HGLOBAL) {
    return 0;
}

DWORD GetTickCount() {
    return DWORD(ClockMilliseconds());
}

BOOL QueryPerformanceCounter(int64_t* count) {
    *count = int64_t(ClockUnits());
    return 1;
}

namespace {
// The frequency tests set (-1: the clock's own).
int64_t gFrequencyForTests = -1;
} // namespace

// Zero counts as a set value and is answered as it is; any negative setting falls back to 6000,
// the units per second of QueryPerformanceCounter.
BOOL QueryPerformanceFrequency(int64_t* frequency) {
    *frequency = gFrequencyForTests >= 0 ? gFrequencyForTests : 6000;
    return 1;
}

void SetPerformanceFrequencyForTests(int64_t frequency) { gFrequencyForTests = frequency; }

namespace {
// Guards Regions(). VirtualFree unmaps and erases under one hold, so a thread whose mmap is given
// the same address again records it only after the old entry has gone.
std::mutex gRegionsLock;
// The size of each region VirtualAlloc made, by its address.
std::map<uintptr_t, size_t>& Regions() {
    static std::map<uintptr_t, size_t> regions;
    return regions;
}
// With 4096-byte pages, 1 gives 4096, 4097 gives 8192 and 0 stays 0. Near the top of size_t the
// sum wraps and the result is smaller than the input, which VirtualAlloc tests for.
size_t PageRound(size_t bytes) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}
struct WorkingSet {
    size_t minimum;
    size_t maximum;
};
WorkingSet& TheWorkingSet() {
    static WorkingSet set{200 * PageRound(1), 345 * PageRound(1)};
    return set;
}
} // namespace

void* VirtualAlloc(void* address, SIZE_T bytes, DWORD type, DWORD protect) {
    if (address || bytes == 0 || !(type & (MEM_RESERVE | MEM_COMMIT))) return nullptr;
    size_t size = PageRound(bytes);
    if (size < bytes || !TbxAllocationAllowed(size)) return nullptr;
    // Only a commit with PAGE_READWRITE gives usable pages; a bare reservation, or any other
    // protection, is mapped with no access.
    int access = (type & MEM_COMMIT) && protect == PAGE_READWRITE ? PROT_READ | PROT_WRITE : PROT_NONE;
    void* region = mmap(nullptr, size, access, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) return nullptr;
    std::lock_guard<std::mutex> hold(gRegionsLock);
    Regions()[reinterpret_cast<uintptr_t>(region)] = size;
    return region;
}

BOOL VirtualFree(void* address, SIZE_T bytes, DWORD type) {
    std::lock_guard<std::mutex> hold(gRegionsLock);
    // upper_bound finds the first region starting above the address, so the one before it is the
    // only region that can hold the address. At begin() no region starts low enough.
    auto at = Regions().upper_bound(reinterpret_cast<uintptr_t>(address));
    if (at == Regions().begin()) return 0;
    --at;
    uintptr_t start = at->first, end = at->first + at->second, from = reinterpret_cast<uintptr_t>(address);
    if (from >= end) return 0;
    if (type == MEM_RELEASE) {
        // A release must name the exact start and pass 0 bytes; part of a region cannot be
        // unmapped.
        if (from != start || bytes != 0) return 0;
        munmap(address, at->second);
        Regions().erase(at);
        return 1;
    }
    if (type != MEM_DECOMMIT) return 0;
    // Zero bytes means everything up to the region's end: 8192 bytes into a region of 16384, that
    // is the last 8192.
    size_t size = bytes ? PageRound(bytes) : end - from;
    if (from + size > end) return 0;
    // Fresh zero pages in place of the old ones, inaccessible until committed.
    return mmap(address, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) !=
           MAP_FAILED;
}

// The system calls themselves: the sanitizers' stand-ins for mlock and
// munlock do nothing and report success, which would hide a refusal.
BOOL VirtualLock(void* address, SIZE_T bytes) { return syscall(SYS_mlock, address, bytes) == 0; }

BOOL VirtualUnlock(void* address, SIZE_T bytes) { return syscall(SYS_munlock, address, bytes) == 0; }

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(intptr_t(-1)); }

BOOL GetProcessWorkingSetSize(HANDLE, SIZE_T* minimum, SIZE_T* maximum) {
    *minimum = TheWorkingSet().minimum;
    *maximum = TheWorkingSet().maximum;
    return 1;
}

BOOL SetProcessWorkingSetSize(HANDLE, SIZE_T minimum, SIZE_T maximum) {
    if (minimum > maximum) return 0;
    TheWorkingSet() = {minimum, maximum};
    return 1;
}

namespace {

// An empty optional means no text was set, which keeps it apart from a text that was set to be
// empty.
std::optional<std::string>& GivenCommandLine() {
    static std::optional<std::string> given;
    return given;
}

// The process's own arguments, read once from the system.
const std::string& OwnCommandLine() {
    static const std::string line = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char exe[4096];
        // readlink writes no terminating zero, so the path is built from the returned length.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string text = "\"" + AnsiFromUtf8(n > 0 ? std::string(exe, size_t(n)) : std::string()) + "\"";
        size_t at = raw.find('\0'); // the program as started: its path stands for it
        // Here `at` is the zero before the next argument, and the loop ends when nothing follows
        // it. The raw bytes of app, -x and "a b", each ended by a zero, add -x bare and then "a b"
        // in quotes.
        while (at != std::string::npos && at + 1 < raw.size()) {
            size_t end = raw.find('\0', at + 1);
            std::string argument = AnsiFromUtf8(raw.substr(at + 1, end == std::string::npos ? end : end - at - 1));
            text += argument.find(' ') == std::string::npos ? " " + argument : " \"" + argument + "\"";
            at = end;
        }
        return text;
    }();
    return line;
}

} // namespace

LPCSTR GetCommandLineA() {
    const std::optional<std::string>& given = GivenCommandLine();
    return given ? given->c_str() : OwnCommandLine().c_str();
}

void SetProcessCommandLine(LPCSTR text) {
    if (text) GivenCommandLine() = std::string(text);
    else GivenCommandLine().reset();
}

} // namespace win32
