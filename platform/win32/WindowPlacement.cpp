/*
 * Answers size, placement and minimised state for windows from a map of records keyed by handle.
 * The desktop is a fixed handle value measured from the screen metrics, and a window without a
 * record falls back to the frame window's size and to a separate set of minimised windows. The
 * work area is one shared rectangle, from which the taskbar query works out the reserved bar.
 */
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
    // Null and the desktop both mean screen coordinates, whose origin is (0, 0), so ClientToScreen
    // is not asked.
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

namespace {
RECT gWorkArea{};
} // namespace

void SetDesktopWorkArea(const RECT* area) { gWorkArea = area ? *area : RECT{}; }

void GetDesktopWorkArea(RECT* area) {
    RECT screen{};
    GetClientRect(kDesktop, &screen);
    // The initial all-zero rectangle has no width or height and so counts as unset, as does an
    // inverted one; the whole screen is answered then.
    const bool set = gWorkArea.right > gWorkArea.left && gWorkArea.bottom > gWorkArea.top;
    *area = set ? gWorkArea : screen;
}

uintptr_t SHAppBarMessage(DWORD message, APPBARDATA* data) {
    if (message != ABM_GETTASKBARPOS || !data) return 0;
    RECT screen{}, work{};
    GetClientRect(kDesktop, &screen);
    GetDesktopWorkArea(&work);
    // The reserved bar is the widest band between the work area and the
    // screen's edge.
    struct Band {
        UINT edge;
        LONG size;
        RECT rect;
    } bands[] = {
        {ABE_LEFT, work.left - screen.left, {screen.left, screen.top, work.left, screen.bottom}},
        {ABE_TOP, work.top - screen.top, {screen.left, screen.top, screen.right, work.top}},
        {ABE_RIGHT, screen.right - work.right, {work.right, screen.top, screen.right, screen.bottom}},
        {ABE_BOTTOM, screen.bottom - work.bottom, {screen.left, work.bottom, screen.right, screen.bottom}},
    };
    const Band* widest = nullptr;
    // The strict comparison gives a tie to the earlier entry: left, top, right, bottom. On a 1920
    // by 1080 screen with work area (0, 25, 1920, 1040) the bands are 0, 25, 0 and 40, so the
    // bottom one wins with (0, 1040, 1920, 1080).
    for (const Band& b : bands)
        if (b.size > 0 && (!widest || b.size > widest->size)) widest = &b;
    if (!widest) return 0;
    data->uEdge = widest->edge;
    data->rc = widest->rect;
    return 1;
}

BOOL IsIconic(HWND window) {
    auto at = Windows().find(window);
    if (at == Windows().end()) return MinimisedWindows().count(window) ? TRUE : FALSE;
    return at->second.iconic;
}

void NoteShowCommand(HWND window, int show) {
    constexpr int kShowMinimized = 2, kMaximize = 3, kMinimize = 6, kShowMinNoActive = 7, kRestore = 9;
    bool minimised;
    // A command outside both groups returns early and leaves the remembered state alone.
    if (show == kShowMinimized || show == kMinimize || show == kShowMinNoActive) minimised = true;
    else if (show == kRestore || show == kMaximize) minimised = false;
    else return;
    // The state is kept in the record if there is one, otherwise by membership of the set;
    // IsIconic looks them up in the same order.
    auto at = Windows().find(window);
    if (at != Windows().end()) at->second.iconic = minimised;
    else if (minimised) MinimisedWindows().insert(window);
    else MinimisedWindows().erase(window);
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT a, b;
    // Both origins are found before a point is touched, so a failure leaves the array unchanged.
    if (!ClientOrigin(from, &a) || !ClientOrigin(to, &b)) return 0;
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Each shift is cut to 16 bits before packing, so a negative dx cannot spill into the high
    // word: dx -10 and dy 20 give 0x0014FFF6. Two windows with the same origin also answer 0.
    return int((uint32_t(uint16_t(dy)) << 16) | uint16_t(dx));
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    auto at = Windows().find(window);
    if (at == Windows().end()) return FALSE;
    *placement = at->second.placement;
    // Set after the copy, so the caller gets the true size whatever length was recorded.
    placement->length = sizeof *placement;
    return TRUE;
}

void SetWindowGeometry(HWND window, LONG clientWidth, LONG clientHeight, bool iconic,
                       const WINDOWPLACEMENT& placement) {
    Windows()[window] = {clientWidth, clientHeight, iconic, placement};
}

// Both stores are cleared, so a later window with the same handle value does not inherit the old
// state.
void ForgetWindowGeometry(HWND window) {
    Windows().erase(window);
    MinimisedWindows().erase(window);
}

} // namespace win32
