#include "platform/win32/WindowPlacement.h"

#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"

#include <map>

namespace win32 {

namespace {

struct Geometry {
    LONG width;
    LONG height;
    bool iconic;
    WINDOWPLACEMENT placement;
};

std::map<HWND, Geometry>& Windows() {
    static std::map<HWND, Geometry> windows;
    return windows;
}

// The desktop's window value: never a window a maker records.
const HWND kDesktop = reinterpret_cast<HWND>(uintptr_t(0xDE5C));

} // namespace

HWND GetDesktopWindow() { return kDesktop; }

BOOL GetClientRect(HWND window, RECT* rect) {
    if (window == kDesktop) {
        *rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return TRUE;
    }
    auto at = Windows().find(window);
    LONG width, height;
    if (at == Windows().end()) {
        if (!FrameWindowClientSize(window, &width, &height)) return FALSE;
        *rect = {0, 0, width, height};
        return TRUE;
    }
    *rect = {0, 0, at->second.width, at->second.height};
    return TRUE;
}

BOOL IsIconic(HWND window) {
    auto at = Windows().find(window);
    return at != Windows().end() && at->second.iconic;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    auto at = Windows().find(window);
    if (at == Windows().end()) return FALSE;
    *placement = at->second.placement;
    placement->length = sizeof *placement;
    return TRUE;
}

void SetWindowGeometry(HWND window, LONG clientWidth, LONG clientHeight, bool iconic,
                       const WINDOWPLACEMENT& placement) {
    Windows()[window] = {clientWidth, clientHeight, iconic, placement};
}

void ForgetWindowGeometry(HWND window) { Windows().erase(window); }

} // namespace win32
