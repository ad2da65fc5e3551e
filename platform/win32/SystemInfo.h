// System facts: machine and user names, the version (always Windows NT 5.0),
// the processor, the shell's special folders and the system colours.
#pragma once

#include "platform/win32/Types.h"

#include <string>

namespace win32 {

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
// The host name, cut to *size - 1 (FALSE with 111 and the size needed when
// it does not fit); *size the length written.
BOOL GetComputerNameA(LPSTR buffer, DWORD* size);
// The login name of the process's user; *size the length with the zero.
BOOL GetUserNameA(LPSTR buffer, DWORD* size);
// Windows NT 5.0: major 5 in the low byte, minor 0, bit 31 clear.
DWORD GetVersion();
struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    uintptr_t dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType; // 8664: x86-64
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
constexpr DWORD PROCESSOR_AMD_X8664 = 8664;
void GetSystemInfo(SYSTEM_INFO* info);

// The shell's folders, answered by the XDG folders of the user (fonts,
// configuration, autostart, applications) and, for the all-users kinds,
// /etc/xdg and /usr/share. A missing folder is not created: the call fails
// (E_FAIL) and the path is empty. Other ids: E_INVALIDARG.
constexpr int CSIDL_STARTMENU = 11;
constexpr int CSIDL_STARTUP = 7;
constexpr int CSIDL_FONTS = 20;
constexpr int CSIDL_COMMON_STARTMENU = 22;
constexpr int CSIDL_COMMON_STARTUP = 24;
constexpr int CSIDL_APPDATA = 26;
using HRESULT = LONG;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
// Tests: the roots the XDG folders are taken from (empty: $HOME and /).
void SetShellFolderRootsForTests(const std::string& home, const std::string& system);

// The system colours (0x00BBGGRR) of the presentation: the classic grey
// scheme, deterministic. Index outside 0..30: 0.
DWORD GetSysColor(int index);

} // namespace win32
