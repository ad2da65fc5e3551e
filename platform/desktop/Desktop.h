// The desktop front end: the program's frame window as a real window on a
// Linux desktop, drawn with SDL2 on the engine's one thread.
//
// Opened when a display is there (DISPLAY or WAYLAND_DISPLAY) and the run
// is not headless. From then on a person sits at the screen
// (win32::PersonAtScreen): the frame window the program makes is an SDL
// window whose client area is the toolbox screen (its size is the screen's
// metrics, so the screen bounds, the desktop and the grey region stay one
// thing); its surface shows the composed screen (Png.h), pushed from the
// damaged rectangles only (ScreenDamage.h), at most once per display
// refresh; mouse and keyboard become the toolbox events the engine reads;
// the window manager's size, minimise, close and focus reach the frame's
// procedure as messages; the cursor and the clipboard's text follow the
// toolbox's. The display's connection joins the event queue's one wait, so
// the program sleeps until input, a due tick or a present.
//
// A build without SDL2 has this face too: it never opens, and says so once.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <ostream>
#include <vector>

struct SDL_Window;
struct SDL_Surface;

// Whether a display is named: DISPLAY or WAYLAND_DISPLAY set, not empty.
bool DisplayAvailable();

struct DesktopOptions {
    // Open without a display named in the environment (tests, with SDL's
    // dummy video driver).
    bool withoutDisplay = false;
};
// Starts SDL's video and installs the front end; the desktop's size (the
// screen metrics) becomes the display's usable area, so that the frame's
// placement is kept within it. False, with the reason on err, when SDL
// cannot start or the build has no desktop: the run stays headless.
bool OpenDesktopFrontEnd(std::ostream& err, const DesktopOptions& options = {});
// Closes the window; headless again (SDL's video stays up for a later open).
void CloseDesktopFrontEnd();

// --- For tests ---
// The frame's SDL window (null before the frame is made).
SDL_Window* DesktopSdlWindow();
// Takes SDL's events now and pushes what is damaged, without waiting for
// the display's refresh.
void ServiceDesktopNow();
// The rectangles of each present so far (global), oldest first.
const std::vector<std::vector<Rect>>& DesktopPresents();
void ClearDesktopPresents();
// The picture the current cursor was made from (16 × 16, ARGB8888), null
// for the arrow.
SDL_Surface* DesktopCursorPicture();
