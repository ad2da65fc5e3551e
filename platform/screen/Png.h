// PNG files of what was drawn: 8-bit RGB, no alpha and no time chunk, so
// equal pixels give equal files.
#pragma once

#include "platform/screen/Surface.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/Types.h"

#include <string>

bool SaveSurfacePng(const Surface& surface, const std::string& path);
// Reads an 8-bit RGB or RGBA file back (tests); false for anything else.
bool LoadSurfacePng(const std::string& path, Surface& surface);
// A window's or world's surface.
bool SavePortPng(GrafPtr port, const std::string& path);
// A section's, bitmap's or printer page's surface.
bool SaveDcPng(win32::HDC dc, const std::string& path);
// The screen as a person would see it: the menu bar, a grey desktop, the visible windows
// back to front, each framed (title bar above the content unless its kind
// has none).
bool ComposeScreen(Surface& screen);
bool SaveScreenPng(const std::string& path);
