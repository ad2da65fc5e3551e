// The shell's file information: the icon it shows for a file. With no
// desktop icon theme here, every existing file gets the engine's generic
// document icon (the 'cicn' resources "GenericDocument", 32 pixels, and
// "GenericDocumentSmall", 16 pixels, of the resource chain); a missing file
// gets none.
#pragma once

#include "platform/win32/Icons.h"
#include "platform/win32/Kernel.h"

namespace win32 {

constexpr UINT SHGFI_ICON = 0x100;
constexpr UINT SHGFI_SMALLICON = 0x1;

struct SHFILEINFOA {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    char szDisplayName[260];
    char szTypeName[80];
};

// With SHGFI_ICON, info->hIcon receives a new icon (the caller destroys it);
// 0 when the file does not exist or no icon could be made, else non-zero.
uintptr_t SHGetFileInfoA(LPCSTR path, DWORD attributes, SHFILEINFOA* info, UINT size, UINT flags);

} // namespace win32
