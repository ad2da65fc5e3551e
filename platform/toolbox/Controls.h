// The control manager: a list of controls per window (push buttons, check
// boxes, radio buttons and scroll bars), drawn flat into the window's port,
// hit-tested and tracked.
//
// What callers rely on:
// - A control is a handle to a ControlRecord (Presentation.h); its owner's
//   list runs front to back through nextControl, newest first.
// - Definition ids: 0 push button, 1 check box, 2 radio button, 16 scroll
//   bar (vertical when taller than wide). Part codes: 10 button, 11 check
//   box or radio button, 20 up arrow, 21 down arrow, 22 page up, 23 page
//   down, 129 thumb; 0 none. An inactive control (hilite 255) or a hidden
//   one answers part 0.
// - TbxTrackControl (trap 0xA968, so the engine may put its own routine in
//   front) follows a press until the release. While the button stays down
//   each pass calls the action procedure (the given one, or the control's
//   own when it is (void*)-1) with the part under the mouse while that is
//   the part first pressed, then waits for the next tick or the release,
//   never spinning: a scripted pointer's steps, else one tick of the manual
//   clock, else the real clock's next tick. Tracking ends at once, answering
//   0, when the control is disposed or its window closes meanwhile (an
//   action procedure may do either). The answer is the part pressed when
//   the release falls in it, else 0.
// - Drawing goes into the owner's port, made current for the call and put
//   back after; every draw is recorded ("DrawControl <proc> <value>").
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Presentation.h"

using ControlActionProcPtr = void (*)(Handle control, int16_t part);

enum : int16_t {
    kPushButProc = 0,
    kCheckBoxProc = 1,
    kRadioButProc = 2,
    kScrollBarProc = 16,
};
enum : int16_t {
    kInButton = 10,
    kInCheckBox = 11,
    kInUpButton = 20,
    kInDownButton = 21,
    kInPageUp = 22,
    kInPageDown = 23,
    kInThumb = 129,
};
// The action procedure argument that stands for the control's own.
inline ControlActionProcPtr UseControlAction() {
    return reinterpret_cast<ControlActionProcPtr>(intptr_t(-1));
}

// A new control of the window, drawn when visible; 0 when no memory is left.
Handle TbxNewControl(WindowPtr window, const Rect* bounds, const uint8_t* title, bool visible, int16_t value,
                     int16_t min, int16_t max, int16_t procID, intptr_t refCon);
void TbxDisposeControl(Handle control);
// Disposes every control of the window.
void TbxKillControls(WindowPtr window);
// The window's first control (0 none).
Handle TbxWindowControlList(WindowPtr window);
void TbxDrawControls(WindowPtr window);
void TbxDraw1Control(Handle control);
void TbxShowControl(Handle control);
void TbxHideControl(Handle control);
// 0 active, a part code highlighted, 255 inactive; redraws.
void TbxHiliteControl(Handle control, int16_t state);
void TbxSetControlHilite(Handle control, int16_t state);
// The part of the control under the point (local), 0 none.
int16_t TbxTestControl(Handle control, Point point);
// The visible, active control under the point and its part, 0 none.
int16_t TbxFindControl(Point point, WindowPtr window, Handle* control);
int16_t TbxTrackControl(Handle control, Point start, ControlActionProcPtr action);
// The value is kept within minimum and maximum; each change redraws.
int16_t TbxGetControlValue(Handle control);
void TbxSetControlValue(Handle control, int16_t value);
int16_t TbxGetControlMinimum(Handle control);
void TbxSetControlMinimum(Handle control, int16_t value);
int16_t TbxGetControlMaximum(Handle control);
void TbxSetControlMaximum(Handle control, int16_t value);
// The maximum, and the page (visible span) a scroll bar's thumb shows.
void TbxSetCtlMaxAndPage(Handle control, int16_t maximum, int16_t page);
intptr_t TbxGetCRefCon(Handle control);
void TbxSetCRefCon(Handle control, intptr_t refCon);
void TbxSetControlAction(Handle control, ControlActionProcPtr action);
// Whether the handle is a live control of the manager.
bool TbxIsControl(Handle control);
