// Named file mappings and mutexes shared between engine instances of one
// user, over POSIX shared memory and robust process-shared mutexes.
//
// What callers rely on:
// - Names are 1 to 255 characters of letters, digits, "_", "-" and "."; any
//   other name fails with 123 (ERROR_INVALID_NAME). The system objects are
//   kept under the engine's own namespace and the user's id, so another
//   program or another user never meets them, and they are made owner-only
//   (mode 0600). Mappings and mutexes have separate names.
// - Creating a name that exists answers a handle to the existing object with
//   the error set to 183 (ERROR_ALREADY_EXISTS); a new object sets it to 0.
//   Opening a missing name fails with 2 (ERROR_FILE_NOT_FOUND).
// - An object lives as long as the handle that created it: closing that
//   handle, or the end of its process, removes the name (handles and views
//   already open elsewhere keep working; a later open fails with 2).
// - A mapping's bytes start zeroed. A view sees every change another process
//   makes at once; FlushViewOfFile is kept for callers and costs nothing.
// - WaitForSingleObject on a mutex answers WAIT_OBJECT_0 (taken),
//   WAIT_ABANDONED (taken: the holder ended without releasing it, so the data
//   it guards may be half-changed) or WAIT_TIMEOUT. A mutex is recursive for
//   its holder, as Win32 mutexes are. With the manual clock (tests) a wait
//   never blocks: a held mutex advances the clock by the time-out and answers
//   WAIT_TIMEOUT. ReleaseMutex by a non-holder fails with 288.
#pragma once

#include "platform/win32/Files.h"

namespace win32 {

constexpr DWORD PAGE_READONLY = 0x02;
// PAGE_READWRITE (0x04) is Kernel.h's.

constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0xF001F;

constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;
constexpr DWORD SYNCHRONIZE = 0x00100000;

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// A mapping of size high:low bytes backed by memory (file must be
// INVALID_HANDLE_VALUE; other files fail with 87). protect: PAGE_READWRITE or
// PAGE_READONLY (views of a read-only mapping cannot be written). A null name
// makes an unnamed mapping. Null on failure.
HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect, DWORD sizeHigh,
                          DWORD sizeLow, LPCSTR name);
// Opens an existing named mapping; null with 2 when there is none.
HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
// Maps bytes of the mapping from the offset (a multiple of 65536) into memory;
// 0 bytes means "to the end". FILE_MAP_READ alone gives a view that cannot be
// written (a write faults). Null on failure (87 for a range outside the
// mapping).
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
// Releases a view by its address; FALSE with 487 for an address that starts no view.
BOOL UnmapViewOfFile(LPCVOID address);
// Writes a range of a view back (a no-op for memory mappings); FALSE with 487
// when the range lies outside every view.
BOOL FlushViewOfFile(LPCVOID address, SIZE_T bytes);

// A mutex, taken at once by the creator when initialOwner is set and it is new.
HANDLE CreateMutexA(SECURITY_ATTRIBUTES* security, BOOL initialOwner, LPCSTR name);
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
// Waits for a mutex (see above); WAIT_FAILED with 6 for a handle that is not a mutex.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL ReleaseMutex(HANDLE mutex);

// Whether a name is one the calls accept.
bool IsValidObjectName(LPCSTR name);

} // namespace win32
