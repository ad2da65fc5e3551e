// The system version the engine is told: Windows NT 5.0 (build 2195), the
// version on which the engine takes its Unicode paths everywhere (wide file
// calls and comparisons). VerifyVersionInfoA confirms exactly what that
// version satisfies.
#pragma once

#include "platform/win32/Types.h"

namespace win32 {

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

using ULONGLONG = uint64_t;

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

constexpr DWORD VER_MINORVERSION = 0x0000001;
constexpr DWORD VER_MAJORVERSION = 0x0000002;
constexpr DWORD VER_BUILDNUMBER = 0x0000004;
constexpr DWORD VER_PLATFORMID = 0x0000008;
constexpr DWORD VER_SERVICEPACKMINOR = 0x0000010;
constexpr DWORD VER_SERVICEPACKMAJOR = 0x0000020;

constexpr BYTE VER_EQUAL = 1;
constexpr BYTE VER_GREATER = 2;
constexpr BYTE VER_GREATER_EQUAL = 3;
constexpr BYTE VER_LESS = 4;
constexpr BYTE VER_LESS_EQUAL = 5;

// Fills the record (its size field must be the size of OSVERSIONINFOA or
// OSVERSIONINFOEXA, else FALSE with 122): NT platform, 5.0, build 2195, no
// service pack.
BOOL GetVersionExA(OSVERSIONINFOA* info);
// Tests answer as another version (5.1 to try what differs there); (5, 0)
// goes back.
void SetReportedVersion(DWORD major, DWORD minor);
// Adds a comparison for one field to a condition mask.
ULONGLONG VerSetConditionMask(ULONGLONG mask, DWORD typeBit, BYTE condition);
// Compares the asked fields with the version above; FALSE with 1150 when any
// comparison fails.
BOOL VerifyVersionInfoA(OSVERSIONINFOEXA* info, DWORD typeMask, ULONGLONG conditionMask);

} // namespace win32
