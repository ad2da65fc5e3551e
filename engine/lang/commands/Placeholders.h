// Services of the built-in commands that other code calls before the commands
// and their dispatcher exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The frame window's title (a length-prefixed string).
void SetFrameTitle(const uint8_t* title);
// The title last set (tests).
const uint8_t* FrameTitle();
// Closes the start-up (splash) window when it is shown.
void CloseStartupWindow();
// Makes the resource file on top of the engine's resource-file stack the
// current one.
void UseTopResourceFile();

// Creates the empty stack of open resource files of an opened database.
void NewResourceFileStack();

// The engine's drawing procedure for the control parts drawn in the
// system's colours, handed to the toolbox with the standard procedures.
void DrawSystemColouredControlPart();

// Releases the stack of open resource files at quit.
void CloseResourceFileStack();

// Erases a rectangle of the current port in the system's button face colour.
struct Rect;
void EraseRectWithSystemColors(const Rect* rect);
// Brings a minimised window back to its size.
struct GrafPort;
void RestoreIconicWindow(GrafPort* window);

// The window part at a global point and the window there (none when the
// part has no window).
struct Point;
struct GrafPort;
int16_t FindWindowAtPoint(Point point, GrafPort** window);
