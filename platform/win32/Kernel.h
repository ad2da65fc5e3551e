// The Win32 kernel calls the engine makes, over POSIX.
//
// Names and argument orders are the platform's so that code reads like the
// behaviour it implements. What callers rely on is said at each call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32 {

using DWORD = uint32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using SIZE_T = size_t;
using HGLOBAL = void*;
using LPCSTR = const char*;
using LPSTR = char*;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002; // blocks never move here: the same as fixed
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A fixed block of at least `bytes` bytes, 16-byte aligned (the object heap
// and the cache area put their own headers and payloads in it and rely on
// that alignment), zeroed with GMEM_ZEROINIT. Null when the system refuses,
// including when tests tell the allocator to fail.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Releases a block from GlobalAlloc; answers null (success). Null is ignored.
HGLOBAL GlobalFree(HGLOBAL block);
// The size asked for when the block was made.
SIZE_T GlobalSize(HGLOBAL block);
// Blocks never move: locking answers the block itself (null for null), and
// unlocking answers 0 (no lock left).
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);

// Milliseconds since an arbitrary start, from the same clock as the toolbox
// ticks (so tests drive both with the manual clock). Wraps after 49.7 days.
DWORD GetTickCount();
// The performance counter: the same clock in its own units (1/6000 second),
// and their number per second. Both answer true.
BOOL QueryPerformanceCounter(int64_t* count);
BOOL QueryPerformanceFrequency(int64_t* frequency);
// Tests: the frequency QueryPerformanceFrequency answers (-1: the clock's).
void SetPerformanceFrequencyForTests(int64_t frequency);

// --- Virtual memory (anonymous mappings) ---
constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_DECOMMIT = 0x4000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_READWRITE = 0x04;
// A new region of `bytes` bytes (rounded up to pages), zeroed, committed
// read-write when MEM_COMMIT is given. Only new regions (address null) are
// made; null when the system refuses or tests tell the allocator to fail.
void* VirtualAlloc(void* address, SIZE_T bytes, DWORD type, DWORD protect);
// MEM_DECOMMIT gives the pages of [address, address + bytes) back (they read
// as zeros again when committed); MEM_RELEASE with 0 bytes unmaps the whole
// region VirtualAlloc made at address. False for an address not made here.
BOOL VirtualFree(void* address, SIZE_T bytes, DWORD type);
// Locks the pages in memory (mlock); false when the system refuses, as with
// a locked-memory limit too small for them.
BOOL VirtualLock(void* address, SIZE_T bytes);
BOOL VirtualUnlock(void* address, SIZE_T bytes);
// The process's working-set bounds: bookkeeping only (the system pages as it
// likes); they start at 200 and 345 pages, and setting them succeeds while
// the minimum is not above the maximum.
struct KernelObjectTag;
using HANDLE = KernelObjectTag*;
// The pseudo-handle naming the calling process.
HANDLE GetCurrentProcess();
BOOL GetProcessWorkingSetSize(HANDLE process, SIZE_T* minimum, SIZE_T* maximum);
BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum);

// The program's command line as one text, as the system gives it: the
// program's full path in double quotes, then each argument after a space
// (quoted when it holds a space). The text stays valid until the next
// SetProcessCommandLine.
LPCSTR GetCommandLineA();
// Sets the text GetCommandLineA answers (tests, and a host that starts the
// program otherwise); null goes back to the process's own.
void SetProcessCommandLine(LPCSTR text);

} // namespace win32
