// Whether a person sits at the screen. Headless (the default for tests, CI
// and any run without a display, or with --headless) nobody does: dialogs
// ask the responder, drawn forms with nothing left to do close by
// themselves and modal loops give up after a bounded number of asks. With
// the desktop front end showing the frame window, a person does: forms
// stay open, modal loops wait for real events, menus and dialogs are
// tracked with the real pointer. Code that would take a headless-only
// shortcut asks PersonAtScreen() and nothing else.
#pragma once

namespace win32 {

// True while the desktop front end shows the frame window.
bool PersonAtScreen();
// The front end says when it opens and closes its window (tests set it to
// drive the person's paths without a window).
void SetPersonAtScreen(bool present);

// The command line's --headless: no window opens even with a display.
void SetHeadlessRequested(bool headless);
bool HeadlessRequested();

} // namespace win32
