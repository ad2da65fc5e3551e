// The Win32 value types, kernel handles and error numbers shared by the
// platform calls beyond the memory calls of Kernel.h.
//
// A HANDLE is an opaque value that names an entry of the kernel object table
// (Handles.cpp): never an address. Callers compare it with null and with
// INVALID_HANDLE_VALUE and hand it back to the calls; nothing else.
#pragma once

#include "platform/win32/Kernel.h"

namespace win32 {

using BYTE = uint8_t;
using WORD = uint16_t;
using SHORT = int16_t;
using LONG = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPARAM = intptr_t;
using WPARAM = uintptr_t;
using HRESULT = int32_t;

struct KernelObjectTag;
using HANDLE = KernelObjectTag*;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(intptr_t(-1));

// Window, device-context and module handles of the presentation calls: opaque
// values, never addresses.
struct HWND__;
using HWND = HWND__*;
struct HDC__;
using HDC = HDC__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

constexpr DWORD MAX_PATH = 260;
constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// The error numbers GetLastError answers, as callers test them.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_OLD_WIN_VERSION = 1150;

// The error number of the last call that failed on this thread (calls that
// succeed leave it alone unless they say otherwise).
DWORD GetLastError();
void SetLastError(DWORD error);
// The Win32 number for a POSIX errno value (ENOENT 2, ENOTDIR 3, EACCES 5,
// EEXIST 183, ENOSPC 39, ENOTEMPTY 145, ENAMETOOLONG 206, ENOTSUP 123 ...).
DWORD ErrorFromErrno(int error);

// Closes a file, find, mapping or mutex handle. FALSE with ERROR_INVALID_HANDLE
// for a handle that names no open object.
BOOL CloseHandle(HANDLE handle);

} // namespace win32
