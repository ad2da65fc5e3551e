// The descriptor of the display connection behind an SDL window, kept in a
// file of its own: the window system's headers define names (Cursor,
// Window, None) that the rest of the platform layer uses for its own.
#pragma once

struct SDL_Window;

// The X11 or Wayland connection's file descriptor; -1 when the video driver
// has none to watch (SDL's dummy driver, an unknown one).
int DisplayConnectionDescriptor(SDL_Window* window);
