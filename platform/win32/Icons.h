// Windows icons over GDI bitmaps: an icon keeps its own copies of a
// monochrome AND mask and a colour XOR image, and DrawIcon lays them on a
// context at the icon's size (the mask with SRCAND, then the image with
// SRCINVERT), as the system draws icons.
#pragma once

#include "platform/win32/Gdi.h"

namespace win32 {

struct HICON__;
using HICON = HICON__*;

struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};

// Copies both bitmaps (the caller keeps its own); null without a mask, or
// when a copy cannot be made. Without a colour bitmap the mask holds the
// AND mask above the XOR image, twice the icon's height.
HICON CreateIconIndirect(const ICONINFO* info);
BOOL DestroyIcon(HICON icon);
// Draws at (x, y) in logical units; FALSE for a null icon or context.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// New copies of the icon's bitmaps, as the system answers them.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
// Icons not yet destroyed (tests check that nothing is left).
int32_t LiveIconCount();

// The icon of a module's resources (platform/win32/ModuleResources.h): the
// 'ICN#' of that name, 32 by 32, its image (black where set) shown where its
// mask is set. Shared, as the system's: the same module and name answer the
// same icon, which is never destroyed and not counted by LiveIconCount.
// Null when the resource is missing or shorter than 256 bytes.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);

} // namespace win32
