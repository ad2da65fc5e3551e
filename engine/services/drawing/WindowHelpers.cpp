// Engine windows kept reachable, window rectangles, cut text, the mouse, the
// cursor and the modifier keys (engine/util/Drawing.h).
#include "engine/util/Drawing.h"
#include "engine/services/ToolBar.h"
#include "engine/services/MenuBars.h"

#include "engine/services/EngineSettings.h"
#include "engine/services/FrameWindow.h"
#include "engine/services/MainWindow.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessWindows.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Input.h"

#include <algorithm>
#include <cstring>

int16_t WindowBorderWidth = 4;
// Holds for one creation only: PlaceAndCreateWindow reads it and then sets it back to 1.
uint8_t KeepWindowOnScreen = 1;
uint8_t WindowTitlesManaged = 1;

namespace {

// The toolbox option that tells the library how to make the next window's
// native frame: 0x40 always, and 4 for a child of the MDI frame or 2 for a
// window of its own.
constexpr int16_t kOptionNextWindowFrame = 31;
// The customised window rectangle of the settings record.
constexpr int kPlacementRectOffset = 28;
// The key map's Option and Shift keys.
constexpr int kOptionKeyCode = 58;
constexpr int kShiftKeyCode = 56;
// Where a window out of reach is put: its top-left corner.
constexpr int16_t kReachableLeft = 20;
constexpr int16_t kReachableTop = 50;
constexpr int16_t kReachableTopUnderToolBar = 80;
// A window this far up was parked out of sight on purpose.
constexpr int16_t kParkedBottom = -1000;

bool RectsMeet(const Rect& a, const Rect& b) {
    Rect common;
    return TbxSectRect(&a, &b, &common);
}

// The main window's area (the frame's client area, or the desktop's when
// the engine runs without a frame).
Rect MainArea() {
    Rect r{};
    GetMainWindowBounds(&r, FrameWindow() == nullptr);
    return r;
}

// The classic arrow, the cursor given when a caller names none.
constexpr Cursor kArrowCursor = {
    {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600,
     0x0300, 0x0300, 0x0000},
    {0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00, 0xFF80, 0xFFC0, 0xFFE0, 0xFE00, 0xEF00, 0xCF00,
     0x8780, 0x0780, 0x0380},
    {1, 1}};

} // namespace

void GetMainWindowArea(Rect* area) { *area = MainArea(); }

// The kind and the on-screen choice travel as global state, so they are set right before the call;
// another window created in between would use up the on-screen choice.
GrafPort* NewEngineWindow(const Rect* bounds, uint8_t keepOnScreen, const uint8_t* title, bool visible,
                          int16_t procID, int32_t kind, GrafPort* behind, bool closeBox, int32_t refCon) {
    KeepWindowOnScreen = keepOnScreen;
    SetNextWindowKind(kind);
    return PlaceAndCreateWindow(nullptr, bounds, title, visible, procID, behind, closeBox, refCon);
}

// Creates the window from copies of the title and bounds, so a rectangle moved back into reach is
// not reported to the caller. A null title becomes an empty one.
GrafPort* PlaceAndCreateWindow(void* storage, const Rect* bounds, const uint8_t* title, bool visible,
                               int16_t procID, GrafPort* behind, bool closeBox, int32_t refCon) {
    SetNextWindowOption53();
    uint8_t copied[256] = {0};
    if (title) std::memcpy(copied, title, size_t(title[0]) + 1);
    Rect r = *bounds;
    if (r.bottom > kParkedBottom && KeepWindowOnScreen) {
        // The 18-pixel band above the content stands for the title bar. With an area from 0 to
        // 600, lowered to 20 to 620, a window top of 30 gives a band of 10 to 28, which meets it;
        // a top of 20 gives 0 to 18, which does not, and the window is moved.
        Rect titleBar{int16_t(r.top - 20), r.left, int16_t(r.top - 2), r.right};
        Rect area = MainArea();
        TbxOffsetRect(&area, 0, 20);
        if (!RectsMeet(titleBar, area)) {
            int16_t top = ToolBarWindow() ? kReachableTopUnderToolBar : kReachableTop;
            TbxOffsetRect(&r, int16_t(kReachableLeft - r.left), int16_t(top - r.top));
        }
    }
    // Without this, one caller's 0 would also exempt the next window.
    KeepWindowOnScreen = 1;
    intptr_t frame = TbxSetOption(0, kOptionNextWindowFrame, 0);
    frame |= 0x40 | ((ShellFlags & kShellMdiMode) ? 4 : 2);
    TbxSetOption(1, kOptionNextWindowFrame, frame);
    // Raised only while the library builds the window, so code running inside the call can tell
    // that it is not finished yet.
    gWindowRegistry.inCreation = 1;
    WindowPtr window = TbxNewCWindow(storage, &r, copied, visible, procID, behind, closeBox, refCon);
    gWindowRegistry.inCreation = 0;
    if (window) SetWindowIcon(window);
    if (window && behind == InFrontOfAll()) ScheduleMenuBarUpdate();
    return window;
}

GrafPort* NewWindowForProcess(const Rect* bounds, const uint8_t* title, uint8_t visible, int16_t procID,
                              bool closeBox, int32_t refCon) {
    return NewEngineWindow(bounds, 1, title, visible, procID, GetNextWindowKind(), InFrontOfAll(), closeBox,
                           refCon);
}

void BringWindowToFront(GrafPort* window) { SelectProcessWindow(window); }

// The length byte is compared along with the text, so titles of different length differ at the
// first byte and the unfilled rest of the buffer never decides.
void SetWindowTitleIfDifferent(GrafPort* window, const uint8_t* title) {
    uint8_t current[256];
    TbxGetWTitle(window, current);
    if (std::memcmp(current, title, size_t(title[0]) + 1) != 0) TbxSetWTitle(window, title);
}

void SetWindowTitleIfChanged(GrafPort* window, const uint8_t* title) {
    if (!WindowTitlesManaged) return;
    ProcessRecord* process = CurrentProcessRecord();
    if (!process || process->processNumber != 1) return;
    SetWindowTitleIfDifferent(window, title);
}

void GetWindowRectGlobal(GrafPort* window, Rect* rect) {
    GrafPtr saved;
    TbxGetPort(&saved);
    // The conversion to screen coordinates works on the current port, so the window's port is set
    // for it and the caller's put back at the end.
    TbxSetPort(window);
    Rect r = window->portRect;
    Point topLeft{r.top, r.left}, bottomRight{r.bottom, r.right};
    TbxLocalToScreen(&topLeft);
    TbxLocalToScreen(&bottomRight);
    *rect = Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
    GetNativeWindowBounds(window, rect);
    TbxSetPort(saved);
}

bool IsTitleBarOnScreen(const Rect& rect) {
    // The strip is 10 in from both sides: a rectangle 20 wide or narrower leaves it empty, and the
    // answer is false.
    Rect strip{int16_t(rect.top - 15), int16_t(rect.left + 10), int16_t(rect.top - 5), int16_t(rect.right - 10)};
    Rect screen = TbxScreenBounds();
    return RectsMeet(strip, screen);
}

void CenterRectOnScreen(Rect* rect) {
    if (IsTitleBarOnScreen(*rect)) return;
    Rect area = MainArea();
    int width = rect->right - rect->left, height = rect->bottom - rect->top;
    int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    // Centred only when the area is larger both ways: a width of 300 in an area from 0 to 800 gets
    // left 250. Otherwise the top-left corner goes 10 inside the area's.
    if (areaWidth > width && areaHeight > height)
        TbxOffsetRect(rect, int16_t(area.left + (areaWidth - width) / 2 - rect->left),
                      int16_t(area.top + (areaHeight - height) / 2 - rect->top));
    else
        TbxOffsetRect(rect, int16_t(area.left + 10 - rect->left), int16_t(area.top + 10 - rect->top));
}

void NormalizeRect(Rect* rect) {
    if (rect->bottom < rect->top) std::swap(rect->top, rect->bottom);
    if (rect->right < rect->left) std::swap(rect->left, rect->right);
}

// The settings' placement kind picks the rectangle: the area with margins (0 and 1), the stored
// one (2), or the stored one shifted (3). Any other kind leaves what the caller passed in, so it
// must hold a usable value beforehand.
void AdjustRectForWindowFrame(Rect* rect) {
    Rect area = MainArea();
    Rect custom;
    std::memcpy(&custom, CustomSettings() + kPlacementRectOffset, sizeof custom);
    switch (ReadCustomWord(kPlacementKindOffset)) {
    case 0:
        *rect = Rect{int16_t(area.top + WindowBorderWidth + TitleBarHeight + 2), int16_t(area.left + 3),
                     int16_t(area.bottom - 4), int16_t(area.right - 5)};
        break;
    case 1:
        *rect = Rect{int16_t(area.top + TitleBarHeight + 1), int16_t(area.left + 1), int16_t(area.bottom - 1),
                     int16_t(area.right - 1)};
        break;
    case 2: *rect = custom; break;
    case 3: {
        // Half the size difference becomes the shift: a stored width of 300 in an area 800 wide
        // moves 250 right, and a stored rectangle larger than the area moves left or up.
        int dh = ((area.right - area.left) - (custom.right - custom.left)) / 2;
        int dv = ((area.bottom - area.top) - (custom.bottom - custom.top)) / 2;
        *rect = custom;
        TbxOffsetRect(rect, int16_t(dh), int16_t(dv));
        break;
    }
    default: break;
    }
}

// Text must be narrower than the width to be drawn whole; at exactly the width it is shortened.
void DrawTextTruncated(const uint8_t* text, int16_t length, int16_t width) {
    if (length <= 0 || width <= 0) return;
    if (TbxTextWidth(text, 0, length) < width) {
        TbxDrawText(text, 0, length);
        return;
    }
    static const uint8_t kMark[] = {3, '.', '.', '.'};
    // With width 100 and a mark 12 wide, 88 remain for text. A width below the mark's makes this
    // negative, so the loop runs down to 0 and nothing is drawn, not even the mark.
    int16_t room = int16_t(width - TbxStringWidth(kMark));
    int16_t n = length;
    while (n > 0 && TbxTextWidth(text, 0, n) > room) {
        --n;
        // Never end on the first byte of a two-byte character: drop it too.
        if (gUtil.DoubleByteMode && n > 0 && TbxCharacterByteType(text, int16_t(n - 1), -2) < 0) --n;
    }
    if (n <= 0) return;
    TbxDrawText(text, 0, n);
    TbxDrawString(kMark);
}

void DrawPStringTruncated(const uint8_t* string, int16_t width) { DrawTextTruncated(string + 1, string[0], width); }

bool IsMouseStillDown() { return TbxStillDown(); }
bool IsMouseStillDownFwd() { return IsMouseStillDown(); }

namespace {
// While set, GetMouseState answers a released button at the kept point instead of asking the
// toolbox.
bool gHasSyntheticRelease = false;
Point gSyntheticRelease{};
} // namespace

// The previous state is saved before anything changes, so scopes can nest. A null point changes
// nothing, and an outer scope's point stays in force.
SyntheticReleaseScope::SyntheticReleaseScope(const Point* global)
    : hadPoint_(gHasSyntheticRelease), savedPoint_(gSyntheticRelease) {
    if (!global) return;
    gHasSyntheticRelease = true;
    gSyntheticRelease = *global;
}

SyntheticReleaseScope::~SyntheticReleaseScope() {
    gHasSyntheticRelease = hadPoint_;
    gSyntheticRelease = savedPoint_;
}

// The port is set before the point is converted, since the conversion goes by the current port. A
// given port stays current afterwards; a caller that needs its own back must restore it.
bool GetMouseState(GrafPort* port, Point* where) {
    if (gHasSyntheticRelease) {
        if (port) TbxSetPort(port);
        if (where) {
            *where = gSyntheticRelease;
            TbxGlobalToLocal(where);
        }
        return false;
    }
    bool down = TbxStillDown();
    if (port) TbxSetPort(port);
    if (where) {
        // The toolbox answers the mouse in screen coordinates.
        TbxGetMouse(where);
        TbxGlobalToLocal(where);
    }
    return down;
}

bool PollMouse(GrafPort* port, Point* where) { return GetMouseState(port, where); }

void SetCursorShape(const Cursor* cursor, GrafPort* window) {
    Cursor shape = cursor ? *cursor : kArrowCursor;
    Point mouse;
    TbxGetMouse(&mouse); // screen coordinates already
    WindowPtr under = nullptr;
    TbxFindWindow(mouse, &under);
    if (window && under != window) {
        // Only a window behind the given one may be under the mouse: one in
        // front owns the cursor.
        bool behind = under == nullptr;
        // Walks from the window towards the back; when the list ends without a match, the window
        // under the mouse is taken to lie in front and the cursor is left alone.
        for (WindowPtr w = TbxGetNextWindow(window); w && !behind; w = TbxGetNextWindow(w)) behind = w == under;
        if (!behind) return;
    }
    TbxSetCursor(&shape);
}

// Eight keys share a byte: key 58 is looked up in byte 7 (58 >> 3) with mask 0x20 (0x80 >> 2). The
// sixteen bytes cover keys 0 to 127.
bool KeyMapKeyDown(int key) {
    uint8_t keys[16];
    TbxGetKeys(keys);
    return keys[key >> 3] & (0x80 >> (key & 7));
}

bool OptionKeyDown() { return KeyMapKeyDown(kOptionKeyCode); }
bool ShiftKeyDown() { return KeyMapKeyDown(kShiftKeyCode); }
// Asks Windows, not the key map: the sign bit of the answer is set while the key is down.
bool IsControlKeyDown() { return win32::GetAsyncKeyState(win32::VK_CONTROL) < 0; }

bool TrackZoomBox(int16_t part, GrafPort* window, Point start) { return TbxTrackBox(window, start, part); }

void EnableTextAutoView(Handle textEdit) { TbxTEAutoView(true, textEdit); }
void DisableTextAutoView(Handle textEdit) { TbxTEAutoView(false, textEdit); }

bool IsFirstKindWithFlag10(const uint8_t* record) { return record[0] == 1 && (record[15] & 0x10); }

void YieldCallback() {
    // The library's own message pump first (the routine the patch
    // replaced), so that posted messages and input reach their windows, then
    // the scheduler's slice check.
    TrapRoutine base = SavedTrapRoutine(kTrapSystemTask);
    // If the saved routine were this one, calling it would recurse without end.
    if (base && base != AsTrapRoutine(&YieldCallback)) base();
    SwitchIfSliceElapsed();
}
