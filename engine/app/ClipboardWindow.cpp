/*
 * Keeps at most one window that shows the scrap's picture or, failing that, its text. The global
 * ClipboardWindow is null while no window is open, and the other functions rely on that. A changed
 * scrap only invalidates the window; the drawing follows when the handler receives the update
 * message. Each drawing records what it showed, for the two query functions at the end.
 */
#include "engine/services/ClipboardWindow.h"

#include "engine/services/MainWindow.h"
#include "engine/services/WindowKinds.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>

void* ClipboardWindow = nullptr;

namespace {

constexpr int16_t kTitleList = 71;
constexpr int16_t kTitleItem = 6;
constexpr intptr_t kClipboardReference = 2047;
constexpr int16_t kScrollBarRoom = 16;
// Rect order is top, left, bottom, right, so this window is 350 wide and 200 high.
const Rect kWindowRect = {50, 50, 250, 400};
// The grow box's limit: 250 wide and 100 high at the least.
const Rect kSmallest = {0, 0, 100, 250};

// Describes the last drawing, not the scrap as it is now.
struct ClipboardState {
    int32_t textShown = 0;
    bool pictureShown = false;
};

ClipboardState& C() {
    static ClipboardState state;
    return state;
}

WindowPtr Window() { return static_cast<WindowPtr>(ClipboardWindow); }

} // namespace

void ShowClipboardWindow() {
    // A window already open is handed to the current process and brought forward; no second one is
    // made.
    if (WindowPtr window = Window()) {
        SetWindowOwnerProcess(window, GetCurrentProcessNumber());
        TbxSelectWindow(window);
        return;
    }
    uint8_t title[256];
    GetIndexedString(title, kTitleList, kTitleItem);
    WindowPtr window = TbxNewWindow(nullptr, &kWindowRect, title, true, kApplicationWindowKind, InFrontOfAll(), true,
                                    kClipboardReference);
    if (!window) return;
    // Must be set before the update check below, which returns at once while the global is null.
    ClipboardWindow = window;
    SetWindowOwnerProcess(window, GetCurrentProcessNumber());
    AttachWindowCallbacks(window, int32_t(MakeFourCharCode("CLIP")));
    TbxSetPort(window);
    UpdateClipboardWindowIfChanged();
}

void CloseClipboardWindow() {
    WindowPtr window = Window();
    // Cleared before the disposal, so anything that asks for the window meanwhile finds none.
    ClipboardWindow = nullptr;
    if (!window) return;
    GrafPtr port;
    TbxGetPort(&port);
    TbxDisposeWindow(window);
    // The current port must not go on pointing at the disposed window; another port is left alone.
    if (port == window) TbxSetPort(nullptr);
}

void UpdateClipboardWindowIfChanged() {
    // With no window the stored count stays as it is, so a change made while closed is still
    // noticed at the next opening.
    if (!Window() || TbxInfoScrap() == gUtil.ScrapChangeCount) return;
    gUtil.ScrapChangeCount = TbxInfoScrap();
    InvalidateWholeWindow(Window());
}

void DrawClipboardWindow() {
    WindowPtr window = Window();
    if (!window) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxBeginUpdate(window);
    Rect all = window->portRect;
    TbxClipRect(&all);
    TbxEraseRect(&all);
    Rect inside = all;
    // Keeps the contents out of the strips at the right and bottom: a 350 × 200 window leaves 334
    // × 184.
    inside.right = int16_t(inside.right - kScrollBarRoom);
    inside.bottom = int16_t(inside.bottom - kScrollBarRoom);
    TbxClipRect(&inside);
    ClipboardState& c = C();
    // Reset first, so an empty scrap or a failed allocation reports nothing shown.
    c.textShown = 0;
    c.pictureShown = false;
    Handle data = TbxNewHandle(0);
    int32_t offset = 0;
    if (data && TbxGetScrap(data, MakeFourCharCode("PICT"), &offset) > 0) {
        Rect frame;
        TbxGetPictureFrame(data, &frame);
        // Moves the picture's frame to the window's top left without scaling: a frame at left 100,
        // top 40 shifts by -100 and -40 when the window's origin is 0, 0.
        TbxOffsetRect(&frame, int16_t(all.left - frame.left), int16_t(all.top - frame.top));
        TbxDrawPicture(data, &frame);
        c.pictureShown = true;
    } else if (data && TbxGetScrap(data, MakeFourCharCode("TEXT"), &offset) > 0) {
        TbxTextFont(0);
        TbxTextSize(12);
        TbxTextFace(0);
        // Text beyond the limit is not drawn, and textShown reports the shortened length.
        int32_t length = std::min(TbxGetHandleSize(data), kClipboardTextLimit);
        if (TEHandle te = TbxTENew(&inside, &inside)) {
            TbxTESetText(TbxDeref(data), length, te);
            TbxTEUpdate(&inside, te);
            TbxTEDispose(te);
            c.textShown = length;
        }
    }
    if (data) TbxDisposeHandle(data);
    // Widened again because the grow icon lies in the strips excluded above.
    TbxClipRect(&all);
    DrawGrowIcon();
    TbxEndUpdate(window);
    if (saved != window) TbxSetPort(saved);
}

void GrowClipboardWindow(const ToolboxEvent* event) { GrowWindowWithMouse(event, kSmallest); }

// The scrap is not polled here; a change is noticed only through UpdateClipboardWindowIfChanged.
void ClipboardWindowIdle() {}

void ClipboardWindowHandler(void*, intptr_t, int16_t message, const uint8_t*, intptr_t) {
    if (message == kKindUpdateMessage)
        DrawClipboardWindow();
    else if (message == kKindCloseMessage)
        CloseClipboardWindow();
}

// Closing the window does not reset these two answers; they change at the next drawing.
int32_t ClipboardTextShown() { return C().textShown; }
bool ClipboardPictureShown() { return C().pictureShown; }
