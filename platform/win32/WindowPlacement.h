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

// The work area: the screen less what the desktop reserves for its own
// bars. The desktop front end sets it from the display it opens; headless
// (or set to an empty rectangle) it is the whole screen.
void SetDesktopWorkArea(const RECT* area);
void GetDesktopWorkArea(RECT* area);

// The shell's application-bar query, ABM_GETTASKBARPOS only: the bar the
// desktop reserves along one edge of the screen, and that edge (ABE_LEFT,
// ABE_TOP, ABE_RIGHT, ABE_BOTTOM). FALSE when the desktop reserves none.
struct APPBARDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
};
enum : UINT { ABM_GETTASKBARPOS = 5 };
enum : UINT { ABE_LEFT = 0, ABE_TOP = 1, ABE_RIGHT = 2, ABE_BOTTOM = 3 };
uintptr_t SHAppBarMessage(DWORD message, APPBARDATA* data);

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
