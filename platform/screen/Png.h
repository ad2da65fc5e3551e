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
// has none), then what was drawn on the screen port in exclusive-or (its
// pixels that are not white, laid over in exclusive-or) and, last, the menu
// being tracked.
bool ComposeScreen(Surface& screen);
// The same pixels inside `area` (global) only, drawn into a surface of the
// screen's size (as ComposeScreen leaves it); pixels outside the area may
// change too. The desktop composes its damaged rectangles so.
void ComposeScreenArea(Surface& screen, const Rect& area);
// The menu being tracked (a pull-down or pop-up menu a person is choosing
// from): its picture and where its top-left is (global); null takes it
// away. The picture is the caller's until it is taken away; a change damages
// the screen where it was and where it is.
void SetTrackedMenuImage(const Surface* image, Point topLeft);
bool SaveScreenPng(const std::string& path);
