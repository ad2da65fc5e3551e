// The engine's main window: its own window, parked off the screen until the
// database is open, then placed for the current user (the user's record or
// the structure's header keeps where it was), and kept on the screen.
#pragma once

#include "platform/toolbox/Windows.h"

struct MainWindowState {
    WindowPtr window = nullptr;
    // The frame window's client area when the engine started, and the copy
    // kept of it.
    Rect bounds{};
    Rect boundsCopy{};
    // Measured on a probe window: the height of a window's title bar.
    int16_t titleBarHeight = 0;
};
extern MainWindowState gMainWindow;

WindowPtr MainWindow();
// Takes the bounds from the frame's client area.
void TakeMainWindowBounds();
// Measures the window frame on a probe window, then creates the main window
// (title string 5 of 'STR#' 33, kind 8) with its bottom-right corner at
// -10000, -10000, brings it to the front and makes it the current port.
void CreateMainWindow();
void DisposeMainWindow();

// Where the structure's header keeps the main window (top, left, bottom,
// right in 'PRQZ' 0).
constexpr int kHeaderMainWindowRectOffset = 12;

// Places the main window where the current user (or the structure) last
// had it, at (20, 50), or (20, 80) under the tool bar, when that place
// has its title strip outside the main window's area.
void RestoreMainWindowForUser();
// Keeps the main window's place in the current user's record and in the
// structure's header.
void SaveMainWindowForUser();
// Brings the main window back on the screen when its title strip is off it.
void RestoreWindowOnScreen();
// Moves and sizes the main window to the rectangle its placement kind gives.
void PlaceMainWindowByKind();
void InvalidateWholeWindow(WindowPtr window);
