// System facts: machine and user names, the version (always Windows NT 5.0),
// the processor, the shell's special folders and the system colours.
#pragma once

#include "platform/win32/Fonts.h"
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

// The system colour indexes the looks read.
enum : int {
    COLOR_SCROLLBAR = 0,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
};

// The non-client metrics: 340 bytes, five logical fonts among the sizes.
struct NONCLIENTMETRICSA {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTA lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTA lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTA lfMenuFont;
    LOGFONTA lfStatusFont;
    LOGFONTA lfMessageFont;
};
static_assert(sizeof(NONCLIENTMETRICSA) == 340, "the record the system fills is 340 bytes");

enum : UINT { SPI_GETICONTITLELOGFONT = 0x1F, SPI_GETNONCLIENTMETRICS = 0x29 };

// The presentation's fixed classic answers: the non-client metrics (the
// record's cbSize must be 340) and the icon title font; fonts are "MS Sans
// Serif" 8 points at 96 pixels per inch (height -11), the captions bold.
// FALSE for any other action, a short record or no record.
BOOL SystemParametersInfoA(UINT action, UINT parameter, void* record, UINT winIni);

} // namespace win32
