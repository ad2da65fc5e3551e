#include "platform/win32/WindowPlacement.h"

#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"

#include <map>
#include <set>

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

// Windows without a geometry record that ShowWindow minimised.
std::set<HWND>& MinimisedWindows() {
    static std::set<HWND> windows;
    return windows;
}

// The desktop's window value: never a window a maker records.
const HWND kDesktop = reinterpret_cast<HWND>(uintptr_t(0xDE5C));

// The screen position of the window's client origin.
bool ClientOrigin(HWND window, POINT* origin) {
    *origin = POINT{0, 0};
    if (!window || window == kDesktop) return true;
    return ClientToScreen(window, origin) != FALSE;
}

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
    if (at == Windows().end()) return MinimisedWindows().count(window) ? TRUE : FALSE;
    return at->second.iconic;
}

void NoteShowCommand(HWND window, int show) {
    constexpr int kShowMinimized = 2, kMaximize = 3, kMinimize = 6, kShowMinNoActive = 7, kRestore = 9;
    bool minimised;
    if (show == kShowMinimized || show == kMinimize || show == kShowMinNoActive) minimised = true;
    else if (show == kRestore || show == kMaximize) minimised = false;
    else return;
    auto at = Windows().find(window);
    if (at != Windows().end()) at->second.iconic = minimised;
    else if (minimised) MinimisedWindows().insert(window);
    else MinimisedWindows().erase(window);
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT a, b;
    if (!ClientOrigin(from, &a) || !ClientOrigin(to, &b)) return 0;
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return int((uint32_t(uint16_t(dy)) << 16) | uint16_t(dx));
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

void ForgetWindowGeometry(HWND window) {
    Windows().erase(window);
    MinimisedWindows().erase(window);
}

} // namespace win32
