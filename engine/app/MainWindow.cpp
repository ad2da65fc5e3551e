/*
 * Creates a single main window far outside the screen and later moves it into view, at a place
 * read from the current user's record or from the structure header. The bounds in gMainWindow have
 * to be filled before the window is created, since its first rectangle is worked out from them.
 * Saving writes to the same two places that restoring reads, and leaves the header alone when
 * nothing changed. A window still at its parked corner counts as not yet placed, and the two
 * restoring functions show it only in that case.
 */
#include "engine/services/MainWindow.h"
#include "engine/services/ToolBar.h"

#include "engine/services/EngineSettings.h"
#include "engine/services/FrameWindow.h"
#include "engine/db/Structure.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Users.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceWrappers.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

MainWindowState gMainWindow;

namespace {

constexpr int16_t kWindowTitleList = 33;
constexpr int16_t kMainWindowTitleItem = 5;
constexpr int16_t kParkedCorner = -10000;
// A window whose top is at or above this has not been placed yet.
constexpr int16_t kParkedTop = -5000;

// Both comparisons are strict, so rectangles that only share an edge do not meet, and an empty
// rectangle meets nothing.
bool RectsMeet(const Rect& a, const Rect& b) {
    return std::max(a.top, b.top) < std::min(a.bottom, b.bottom) &&
           std::max(a.left, b.left) < std::min(a.right, b.right);
}

void OffsetRect(Rect* r, int dh, int dv) {
    r->left = int16_t(r->left + dh);
    r->right = int16_t(r->right + dh);
    r->top = int16_t(r->top + dv);
    r->bottom = int16_t(r->bottom + dv);
}

bool EmptyInWidth(const Rect& r) { return r.right <= r.left; }

// The rectangle the placement kind gives (R itself for kind 2).
Rect ApplyPlacement(Rect r, int16_t kind) {
    int16_t saved = ReadCustomWord(kPlacementKindOffset);
    // AdjustRectForWindowFrame takes no kind of its own, so the wanted one is put in the custom
    // settings for the length of the call. The saved word goes back straight after, so a trial
    // kind does not stay as the setting.
    std::memcpy(CustomSettings() + kPlacementKindOffset, &kind, 2);
    AdjustRectForWindowFrame(&r);
    std::memcpy(CustomSettings() + kPlacementKindOffset, &saved, 2);
    return r;
}

bool IsParked(WindowPtr w) { return TbxWindowContentRect(w).top <= kParkedTop; }

void MoveAndSize(WindowPtr w, const Rect& r) {
    TbxMoveWindow(w, r.left, r.top, false);
    TbxSizeWindow(w, int16_t(r.right - r.left), int16_t(r.bottom - r.top), true);
}

// The user's record keeps the place when users exist, one is current and
// no password module answers for them.
bool UserKeepsPlace() { return !GetUserGroupTables().users.empty() && CurrentUser > 0 && !PasswordModuleActive; }

// The result points into the header's own block and is good only until that block is moved or
// resized. It is null without a header, or when the header is too short to hold the 8 bytes of the
// rectangle.
Rect* HeaderRect() {
    Handle header = gStructure.properties;
    if (!header || TbxGetHandleSize(header) < kHeaderMainWindowRectOffset + 8) return nullptr;
    return reinterpret_cast<Rect*>(TbxDeref(header) + kHeaderMainWindowRectOffset);
}

} // namespace

WindowPtr MainWindow() { return gMainWindow.window; }

void TakeMainWindowBounds() {
    // The engine run without the program's entry (tests, tools) has no
    // frame: the desktop's area stands in for its client area.
    GetMainWindowBounds(&gMainWindow.bounds, FrameWindow() == nullptr);
    gMainWindow.boundsCopy = gMainWindow.bounds;
}

void CreateMainWindow() {
    // A hidden window of 200 by 200 serves only to measure the title bar, as the content's top
    // less the structure's top. If it cannot be made, titleBarHeight keeps its value.
    Rect probeRect{-20000, -20000, -19800, -19800};
    WindowPtr probe = TbxNewWindow(nullptr, &probeRect, reinterpret_cast<const uint8_t*>("\0"), false, 0,
                                   InFrontOfAll(), false, -1111);
    if (probe) {
        gMainWindow.titleBarHeight =
            int16_t(TbxWindowContentRect(probe).top - TbxWindowStructureRect(probe).top);
    }
    Rect r = gMainWindow.bounds;
    AdjustRectForWindowFrame(&r);
    // Puts the bottom right corner at -10000, -10000. A window 400 high then has its top at
    // -10400, which is under kParkedTop, so IsParked holds for it.
    OffsetRect(&r, kParkedCorner - r.right, kParkedCorner - r.bottom);
    uint8_t title[256];
    GetIndexedString(title, kWindowTitleList, kMainWindowTitleItem);
    gMainWindow.window = TbxNewWindow(nullptr, &r, title, false, 8, InFrontOfAll(), false, -1111);
    if (gMainWindow.window) TbxSelectWindow(gMainWindow.window);
    if (probe) TbxDisposeWindow(probe);
    if (gMainWindow.window) {
        TbxSelectWindow(gMainWindow.window);
        TbxSetPort(gMainWindow.window);
    }
}

void DisposeMainWindow() {
    if (gMainWindow.window) TbxDisposeWindow(gMainWindow.window);
    gMainWindow.window = nullptr;
}

void InvalidateWholeWindow(WindowPtr window) {
    GrafPtr saved;
    TbxGetPort(&saved);
    // Invalidating works on the current port, so the window becomes the port for that call and the
    // caller's port is put back afterwards.
    TbxSetPort(window);
    TbxInvalRect(&window->portRect);
    TbxSetPort(saved);
}

void RestoreMainWindowForUser() {
    WindowPtr main = MainWindow();
    if (!main) return;
    // The user's own place when one was kept, else the structure's.
    Rect r{};
    if (!(UserKeepsPlace() && GetUserMainWindowRect(CurrentUser, &r))) {
        r = Rect{};
        if (Rect* stored = HeaderRect()) r = *stored;
    }
    Rect lowered = gMainWindow.bounds;
    OffsetRect(&lowered, 0, 20);
    // The strip where the title bar would be, 18 high: for a top of 100 it runs from 80 to 98. If
    // it misses the lowered bounds, the window goes to left 20 and top 50, or top 80 with a tool
    // bar. An all-zero rectangle gives an empty strip, so it is moved too.
    Rect above{int16_t(r.top - 20), r.left, int16_t(r.top - 2), r.right};
    if (!RectsMeet(above, lowered)) OffsetRect(&r, 20 - r.left, (ToolBarWindow() ? 80 : 50) - r.top);
    int16_t kind = ReadCustomWord(kPlacementKindOffset);
    Rect placed = ApplyPlacement(r, kind);
    // Kind 0 starts again from r, not from the rectangle that failed.
    if (EmptyInWidth(placed) || !IsTitleBarOnScreen(placed)) placed = ApplyPlacement(r, 0);
    if (IsParked(main)) {
        TbxSizeWindow(main, int16_t(placed.right - placed.left), int16_t(placed.bottom - placed.top), false);
        TbxShowWindow(main);
        TbxMoveWindow(main, placed.left, placed.top, false);
    } else {
        MoveAndSize(main, placed);
    }
    InvalidateWholeWindow(main);
}

void SaveMainWindowForUser() {
    WindowPtr main = MainWindow();
    if (!main) return;
    Rect r = TbxWindowContentRect(main);
    if (!PasswordModuleActive && CurrentUser > 0) {
        SetUserMainWindowRect(CurrentUser, r);
        CompactMemory();
    }
    // Looked up only after CompactMemory, because a pointer into the header's block might not
    // outlive a compaction.
    Rect* stored = HeaderRect();
    if (!stored) return;
    // Writing the same place again would only touch the structure file.
    if (std::memcmp(stored, &r, sizeof r) == 0) return;
    std::memcpy(stored, &r, sizeof r);
    SaveStructureHeader(gStructure.properties);
}

void RestoreWindowOnScreen() {
    WindowPtr main = MainWindow();
    if (!main) return;
    Rect r = TbxWindowContentRect(main);
    if (EmptyInWidth(r) || !IsTitleBarOnScreen(r)) {
        int16_t kind = ReadCustomWord(kPlacementKindOffset);
        r = ApplyPlacement(r, kind);
        // Kind 2 is allowed a title bar off the screen, but an empty width falls back to kind 0
        // for it as well.
        if (EmptyInWidth(r) || (!IsTitleBarOnScreen(r) && kind != 2)) r = ApplyPlacement(r, 0);
    }
    // IsParked asks the window, not r, so this has to come before MoveAndSize.
    if (IsParked(main)) {
        TbxMoveWindow(main, 10, 50, false);
        TbxSizeWindow(main, 390, 250, false);
        TbxShowWindow(main);
    }
    MoveAndSize(main, r);
    TbxSetPort(main);
}

void PlaceMainWindowByKind() {
    WindowPtr main = MainWindow();
    if (!main) return;
    Rect r = TbxWindowContentRect(main);
    AdjustRectForWindowFrame(&r);
    MoveAndSize(main, r);
}
