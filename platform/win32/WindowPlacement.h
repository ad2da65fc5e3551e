// The size and placement of the native windows: the desktop's, from the
// screen metrics, and those the window makers record for theirs (the frame
// window's, for instance). A window nothing was recorded for has none.
#pragma once

#include "platform/win32/Types.h"

namespace win32 {

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

HWND GetDesktopWindow();
// The client area from (0, 0); the desktop's is the screen (SM_CXSCREEN by
// SM_CYSCREEN). False for a window without a record.
BOOL GetClientRect(HWND window, RECT* rect);
BOOL IsIconic(HWND window);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
// Records a window's client size, whether it is minimised and its placement;
// forgetting removes the record.
void SetWindowGeometry(HWND window, LONG clientWidth, LONG clientHeight, bool iconic,
                       const WINDOWPLACEMENT& placement);
void ForgetWindowGeometry(HWND window);

// Points in the client coordinates of one window to those of another (null
// or the desktop: screen coordinates). A window's client origin is where
// ClientToScreen puts (0, 0). The answer packs the horizontal shift in the
// low word and the vertical one in the high word; 0 with nothing mapped
// when either window is unknown.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// Whether ShowWindow last left the window minimised (SW_MINIMIZE,
// SW_SHOWMINIMIZED, SW_SHOWMINNOACTIVE) or not (SW_RESTORE, SW_MAXIMIZE,
// SW_SHOWMAXIMIZED); IsIconic reads it beside the recorded geometry.
void NoteShowCommand(HWND window, int show);

} // namespace win32
