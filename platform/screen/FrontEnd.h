// The visible front end as the rest of the platform layer sees it.
//
// Headless (tests, CI, any run without a display) there is none, and every
// call below costs one test of a pointer. The desktop front end
// (platform/desktop) installs itself here when it shows the frame window:
// the event queue's one wait then also watches the display's connection
// and the next present, the event calls take the display's input first, and
// the frame window, the cursor and the clipboard tell it of their changes.
// Everything runs on the engine's one thread.
#pragma once

#include "platform/win32/Types.h"

#include <string>

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The display connection's descriptor, readable when the display has
    // something for us; -1 when there is none to watch.
    virtual int DisplayDescriptor() = 0;
    // Takes what the display has (input becomes queued events, window
    // changes messages to the frame) and pushes the damaged screen when a
    // present is due. Never waits. Before the queue's wait everything is
    // taken (nothing may wait unread in the display library's buffer); the
    // event calls' own polls may be spaced out.
    virtual void Service(bool beforeWait) = 0;
    // Milliseconds until the next present or poll is due; -1 when nothing
    // is due (the wait may last until input comes).
    virtual int MillisecondsToNextDue() = 0;

    // The frame window (FrameWindows.h): made, retitled (the text in the
    // ANSI set), shown with a command, destroyed.
    virtual void FrameCreated(win32::HWND, const win32::RECT&) {}
    virtual void FrameTitled(win32::HWND, const std::string&) {}
    virtual void FrameShown(win32::HWND, int) {}
    virtual void FrameDestroyed(win32::HWND) {}
    // The cursor's image, hide level or obscured state changed.
    virtual void CursorChanged() {}
    // Text was put on the clipboard (UTF-8, LF line ends).
    virtual void ClipboardTextPut(const std::string&) {}
};

// Installs the front end (null: headless again).
void SetFrontEnd(FrontEnd* frontEnd);
FrontEnd* CurrentFrontEnd();
// Services the front end now, if there is one (the event calls call it;
// a call from inside the service does nothing).
void FrontEndPoll(bool beforeWait = false);
