// Small services of the framework's Windows layer: the standard palette of
// palette devices, the lookup of a face name in the process's font records,
// accessors for three window longs, and the framework key of a virtual key.
#pragma once

#include "framework/views/KeyCodes.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Fonts.h"
#include "platform/win32/Gdi.h"

#include <cstdint>

// The default palette's entries followed by a 6 x 6 x 6 colour cube (red
// slowest, blue fastest, steps of 51). The caller owns the handle; null when
// the palette cannot be made.
win32::HPALETTE CreateStandardPalette();

// The first font record whose face compares equal to the name (case, kana
// type and width ignored); null when none matches or there are no records.
win32::LOGFONTA* FindFontNameRecord(const char* faceName);

// The window longs by their GWL_ indices; each setter answers the value held
// before.
int32_t GetWindowId(win32::HWND window);
int32_t SetWindowId(win32::HWND window, int32_t value);
win32::LONG_PTR GetWindowUserData(win32::HWND window);
win32::LONG_PTR SetWindowUserData(win32::HWND window, win32::LONG_PTR value);
win32::WNDPROC GetWindowProcedure(win32::HWND window);
// How the framework subclasses a native window and later restores it.
win32::WNDPROC SetWindowProcedure(win32::HWND window, win32::WNDPROC procedure);

// The framework key code of a Windows virtual-key code; 0 for a key without
// one.
FrameworkKeyCode VirtualKeyToKeyCode(int32_t virtualKey);
