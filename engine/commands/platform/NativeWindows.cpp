// The native side of the engine's windows: placement in the frame's client
// area, maximising and minimised windows, the frame's title and start-up
// message, buttons pressed from the keyboard, and the colours of controls
// drawn in the system's colours.
#include "engine/services/platform/WindowHelpers.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/FrameWindow.h"
#include "engine/core/ProcessWindows.h"
#include "engine/util/platform/DocumentHelpers.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"
#include "platform/win32/Printing.h"
#include "platform/win32/SystemInfo.h"
#include "platform/win32/WindowPlacement.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

constexpr win32::LONG_PTR kPopupStyle = win32::LONG_PTR(win32::WS_POPUP);
constexpr win32::LONG_PTR kChildStyle = win32::LONG_PTR(win32::WS_CHILD);
constexpr int16_t kMaximiseMode = 8;

// A null window gives a null handle, so callers need just one test for both cases.
win32::HWND NativeOf(GrafPort* window) { return window ? TbxGetWindowHWND(window) : nullptr; }

} // namespace

// --- Windows and placement ---

void GlobalRectToFrameClient(GrafPort* window, Rect* rect) {
    // The rectangle is measured against the frame for a popup window, and otherwise against the
    // nearest window up the parent chain that is not a child, which may be the window itself.
    // Without a native window the rectangle stays as it was.
    win32::HWND target = NativeOf(window);
    if (!target) return;
    win32::LONG_PTR style = win32::GetWindowLongA(target, win32::GWL_STYLE);
    if (style & kPopupStyle) {
        target = FrameWindowHandle();
    } else {
        while (target && (win32::GetWindowLongA(target, win32::GWL_STYLE) & kChildStyle)) {
            win32::HWND parent = win32::GetWindowParent(target);
            if (!parent) break;
            target = parent;
        }
    }
    win32::POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    win32::MapWindowPoints(win32::GetDesktopWindow(), target, corners, 2);
    // Both corners move by the same amount, so the size is kept. With the target's client origin
    // at screen (100, 50), a corner at (130, 90) becomes (30, 40), and kMenuBarHeight is then
    // added to the vertical part.
    rect->left = int16_t(corners[0].x);
    rect->top = int16_t(corners[0].y + kMenuBarHeight);
    rect->right = int16_t(corners[1].x);
    rect->bottom = int16_t(corners[1].y + kMenuBarHeight);
}

// Any mode other than kMaximiseMode asks for the normal size. The result is ShowWindow's when the
// state changes, the window style when nothing needs doing or the window has no maximise box, and
// 0 without a native window.
int32_t ZoomNativeWindow(GrafPort* window, int16_t mode) {
    win32::HWND native = NativeOf(window);
    if (!native) return 0;
    win32::LONG_PTR style = win32::GetWindowLongA(native, win32::GWL_STYLE);
    if (!(style & win32::LONG_PTR(win32::WS_MAXIMIZEBOX))) return int32_t(style);
    bool maximised = win32::IsZoomed(native) != 0;
    if (mode == kMaximiseMode) {
        if (!maximised) return win32::ShowWindow(native, win32::SW_MAXIMIZE);
    } else if (maximised) {
        return win32::ShowWindow(native, win32::SW_RESTORE);
    }
    return int32_t(style);
}

bool IsWindowIconic(GrafPort* window) {
    win32::HWND native = NativeOf(window);
    return native && win32::IsIconic(native);
}

// The test matters because SW_RESTORE would also bring a maximised window back to its normal size.
void RestoreIconicWindow(GrafPort* window) {
    if (IsWindowIconic(window)) win32::ShowWindow(NativeOf(window), win32::SW_RESTORE);
}

int16_t FindWindowAtPoint(Point point, GrafPort** window) { return TbxFindWindow(point, window); }

namespace {
// The window icons read so far, by index: each is read once and kept until
// the engine quits.
std::map<int16_t, CIconHandle>& WindowIcons() {
    static std::map<int16_t, CIconHandle> icons;
    return icons;
}
} // namespace

// Clearing the map after disposal leaves no stale handles behind; a later DrawWindowIcon would
// read its icon again. Entries whose icon could not be read are null and are passed over.
void ReleaseWindowIcons() {
    for (auto& [index, icon] : WindowIcons())
        if (icon) TbxDisposeCIcon(icon);
    WindowIcons().clear();
}

// False means that the window is not minimised and nothing was done. True does not promise a
// drawing: on Windows 9x the function returns before touching the window.
bool DrawWindowIcon(GrafPort* window, int16_t index) {
    if (!IsWindowIconic(window)) return false;
    if (IsWindows9x()) return true;
    // The lookup adds a null entry for a new index. If reading the icon fails the entry stays
    // null, and the next call tries again.
    CIconHandle& icon = WindowIcons()[index];
    if (!icon) icon = TbxGetCIcon(index);
    // The update is begun and ended even without an icon, since that is what clears the window's
    // update region; otherwise the same update would be asked for again.
    TbxBeginUpdate(window);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxPenNormal();
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    TbxRGBForeColor(&black);
    TbxRGBBackColor(&white);
    // Rect lists top, left, bottom, right: a port whose top left is (0, 0) gives the square 0, 0,
    // 32, 32.
    Rect square{window->portRect.top, window->portRect.left, int16_t(window->portRect.top + 32),
                int16_t(window->portRect.left + 32)};
    if (icon) TbxPlotCIcon(&square, icon);
    TbxSetPort(saved);
    TbxEndUpdate(window);
    return true;
}

// Imitates a press on the caption, from which the system's default handling starts moving the
// window. The first argument is the window pointer; with no argument or no native window the
// result is 0.
int32_t StartCaptionDrag(const intptr_t* arguments, int16_t count) {
    if (count < 1) return 0;
    win32::HWND native = NativeOf(reinterpret_cast<GrafPort*>(arguments[0]));
    if (!native) return 0;
    constexpr win32::WPARAM kCaptionHit = 2;
    win32::POINT cursor{};
    win32::GetCursorPos(&cursor);
    // The message takes screen coordinates, y in the high word and x in the low. Going through
    // uint16_t keeps a negative coordinate inside its own half: x = -5 becomes 0xFFFB and leaves y
    // untouched.
    win32::LPARAM at = win32::LPARAM(uint32_t(uint16_t(cursor.y)) << 16 | uint16_t(cursor.x));
    return int32_t(win32::DispatchFrameMessage(native, win32::WM_NCLBUTTONDOWN, kCaptionHit, at));
}

// Moves the top edge of the document area down by height and leaves the bottom edge in place: an
// area from 0 to 600 with height 30 then runs from 30 to 600. Calls add up, and a negative height
// gives the space back.
void AdjustFrameForToolBar(int16_t height) {
    win32::HWND area = DocumentAreaHandle();
    win32::WINDOWPLACEMENT placement{};
    // GetWindowPlacement requires the length to be set beforehand.
    placement.length = sizeof placement;
    if (!area || !win32::GetWindowPlacement(area, &placement)) return;
    const win32::RECT& normal = placement.rcNormalPosition;
    win32::SetWindowPos(area, nullptr, normal.left, normal.top + height, normal.right - normal.left,
                        normal.bottom - normal.top - height, win32::SWP_NOZORDER | win32::SWP_NOACTIVATE);
}

namespace {
// Length byte followed by up to 63 characters, kept in the encoding SetFrameTitle was given.
uint8_t gFrameTitle[64] = {};
} // namespace

void SetFrameTitle(const uint8_t* title) {
    // The limit fits both buffers: a title of 80 characters is cut to 63, which leaves text[63]
    // for the closing zero.
    uint8_t length = std::min<uint8_t>(title[0], 63);
    gFrameTitle[0] = length;
    std::memcpy(gFrameTitle + 1, title + 1, length);
    // The title is stored before this test, so FrameTitle reports it even while there is no frame.
    win32::HWND frame = FrameWindowHandle();
    if (!frame) return;
    char text[64];
    std::memcpy(text, title + 1, length);
    // Just the copy for Windows is converted; gFrameTitle keeps the unconverted bytes.
    if (!gUtil.DoubleByteMode) TbxTextMacToWin(reinterpret_cast<uint8_t*>(text), length);
    text[length] = 0;
    win32::SetWindowTextA(frame, text);
}

// Points into the static buffer, so the next SetFrameTitle changes what the caller sees.
const uint8_t* FrameTitle() { return gFrameTitle; }

void CloseStartupWindow() {
    // The pointer is cleared after disposal so that a repeated call does not dispose of the window
    // twice. Memory is compacted in either case.
    if (gWindowRegistry.startupWindow) {
        DisposeWindowPort(gWindowRegistry.startupWindow);
        gWindowRegistry.startupWindow = nullptr;
    }
    CompactMemory();
}

// Set once ProcessPendingFrameMessage has taken its message; from then on that function does
// nothing more.
uint8_t FramePendingMessageHandled = 0;

void ProcessPendingFrameMessage() {
    constexpr int kRounds = 10;
    constexpr uint32_t kSleep = 5;
    // Waits for the engine to start, giving up after ten waits of at most 5 ticks each, under a
    // second in all. The event mask of 0 asks for no events, so none are taken from the queue
    // here. Giving up leaves the flag clear, and a later call can try again.
    for (int round = 0; !EngineStarted; ++round) {
        if (round == kRounds) return;
        ToolboxEvent event{};
        TbxWaitNextEvent(0, &event, kSleep, 0);
    }
    if (FramePendingMessageHandled) return;
    win32::HWND frame = FrameWindowHandle();
    win32::MSG message{};
    // Equal filter bounds take just this one message out of the queue and leave the others in
    // their order.
    if (!frame || !win32::PeekMessageA(&message, frame, kFramePendingMessage, kFramePendingMessage, win32::PM_REMOVE))
        return;
    // Set before the call, so that a nested call made while the frame handles the message returns
    // at once.
    FramePendingMessageHandled = 1;
    FrameWindowProc(frame, message.message, message.wParam, message.lParam);
}

// --- Controls ---

void SendMouseDownToControl(Handle control, int32_t packedPoint) {
    if (!control) return;
    win32::HWND native = NativeOf(TbxDerefAs<ControlRecord>(control)->contrlOwner);
    if (!native) return;
    // The toolbox point's halves (v low, h high) become x low, y high.
    uint32_t packed = uint32_t(packedPoint);
    // For v = 20 and h = 10 the packed value is 0x000A0014 and the result 0x0014000A. The message
    // goes to the window owning the control, not to the control itself.
    win32::LPARAM at = win32::LPARAM((packed & 0xFFFF) << 16 | packed >> 16);
    win32::DispatchFrameMessage(native, win32::WM_LBUTTONDOWN, 1, at);
}

namespace {

// Shows the button pushed for 15 ticks, then tells its window it was
// pressed; an inactive button is left alone.
bool PressButton(Handle control) {
    ControlRecord* record = TbxDerefAs<ControlRecord>(control);
    if (record->contrlHilite == 255) return false;
    // Read before the highlighting calls: a pointer taken from a handle may go stale once toolbox
    // calls move memory.
    WindowPtr owner = record->contrlOwner;
    TbxHiliteControl(control, kInButton);
    // The unsigned difference stays right when the tick counter wraps round during the wait.
    uint32_t start = TbxTickCount();
    while (TbxTickCount() - start < 15) TbxDelay(1);
    TbxHiliteControl(control, 0);
    // The window recognises the button by the toolbox handle in lParam. Without a native window no
    // message is sent, yet the button still counts as pressed.
    if (win32::HWND native = NativeOf(owner))
        win32::DispatchFrameMessage(native, win32::WM_COMMAND, 0, win32::LPARAM(control));
    return true;
}

// The title is changed in a copy, so the control keeps its own. The buffer holds the longest
// Pascal string, 255 characters and the length byte.
bool CarriesMnemonic(const uint8_t* title, uint8_t character) {
    uint8_t upper[256];
    std::memcpy(upper, title, size_t(title[0]) + 1);
    TbxUprText(upper, 1);
    // Stops one short of the last character so that upper[i + 1] is still part of the title; an
    // ampersand at the very end matches nothing.
    for (int i = 1; i < upper[0]; ++i)
        if (upper[i] == '&' && upper[i + 1] == character) return true;
    return false;
}

} // namespace

// Presses every matching control of the front process window, not just the first, and returns how
// many were pressed; inactive ones are not counted. The character arrives in the Windows encoding
// and is converted to that of the control titles before comparing.
uint8_t PressButtonByMnemonic(uint8_t character) {
    uint8_t text[2] = {1, character};
    TbxTextWinToMac(text + 1, 1);
    TbxUprText(text, 1);
    auto* window = static_cast<WindowPtr>(FindFrontProcessWindow());
    if (!window) return 0;
    int count = 0;
    for (Handle control = TbxWindowControlList(window); control;) {
        // The successor is fetched before the press, because the window's handling of the press
        // may dispose of this control.
        Handle next = TbxDerefAs<ControlRecord>(control)->nextControl;
        if (CarriesMnemonic(TbxDerefAs<ControlRecord>(control)->contrlTitle, text[1]) && PressButton(control)) ++count;
        control = next;
    }
    return uint8_t(count);
}

// --- Print dialog ---

PrintPreviewOption gPrintPreviewOption;

// A nonzero first argument adds the hook, zero takes it out again. Both calls depend on offered,
// so it must still be set at the removing call or the hook stays in the record. The flag and the
// pointer change together because the dialog calls the hook only when the flag is set.
void InstallPrintDialogHook(int32_t installing, intptr_t, intptr_t, void* record) {
    auto* dialog = static_cast<win32::PRINTDLGA*>(record);
    if (!dialog || !gPrintPreviewOption.offered) return;
    if (installing) {
        dialog->lpfnPrintHook = reinterpret_cast<void*>(&PrintDialogHookProc);
        dialog->Flags |= win32::PD_ENABLEPRINTHOOK;
    } else {
        dialog->lpfnPrintHook = nullptr;
        dialog->Flags &= ~win32::PD_ENABLEPRINTHOOK;
    }
}

// Adds the preview check box when the dialog is initialised and follows its clicks afterwards. It
// returns 0 throughout, which leaves the messages to the dialog's own handling.
intptr_t PrintDialogHookProc(win32::HWND dialog, win32::UINT message, win32::WPARAM wParam, win32::LPARAM) {
    if (message == win32::WM_COMMAND) {
        // The low word of wParam is the control's identifier. The state is flipped instead of
        // being read from the box, which works because the box is given the same state when it is
        // created.
        if ((wParam & 0xFFFF) == uint32_t(kPrintPreviewBoxId)) gPrintPreviewOption.checked ^= 1;
        return 0;
    }
    if (message != win32::WM_INITDIALOG) return 0;
    win32::RECT client{}, frame{};
    win32::GetClientRect(dialog, &client);
    win32::WPARAM font = win32::WPARAM(win32::DispatchFrameMessage(dialog, win32::WM_GETFONT, 0, 0));
    // Left, top, width and height in dialog units, as pixels.
    win32::RECT box{6, 3, 200, 14};
    // Each field is scaled by itself, so the last two remain a width and a height and do not
    // become edges.
    win32::MapDialogRect(dialog, &box);
    char title[256] = {0};
    GetIndexedStringAsWindowsText(title, 128, 6);
    constexpr win32::DWORD kCheckBoxStyle = 0x50030003;
    // The box goes just above the old bottom edge. In a client area 300 pixels high, with box.top
    // 5 and box.bottom 23, it runs from 295 to 318; the dialog then grows by 23 + 5 + 10 = 38.
    win32::HWND check = win32::CreateWindowExA(0, "BUTTON", title, kCheckBoxStyle, box.left,
                                               box.top + client.bottom - 10, box.right, box.bottom, dialog, nullptr);
    if (!check) return 0;
    // PrintDialogHookProc recognises the box's clicks by this identifier, which the creating call
    // did not set.
    win32::SetWindowLongA(check, win32::GWL_ID, kPrintPreviewBoxId);
    // A newly created control does not take over the dialog's font by itself.
    win32::DispatchFrameMessage(check, win32::WM_SETFONT, font, 0);
    if (gPrintPreviewOption.checked) win32::DispatchFrameMessage(check, win32::BM_SETCHECK, win32::BST_CHECKED, 0);
    win32::GetFrameWindowRect(dialog, &frame);
    // The zero position is ignored because of SWP_NOMOVE; only the height changes.
    win32::SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left,
                        frame.bottom - frame.top + box.bottom + box.top + 10,
                        win32::SWP_NOMOVE | win32::SWP_NOZORDER);
    return 0;
}

// --- Colours ---

void RestoreDefaultColors() {
    TbxRGBForeColor(&gUtil.StandardColors.DefaultTextColor);
    TbxRGBBackColor(&gUtil.StandardColors.White);
}

// Erasing paints with the port's background colour, so the system's colours are set just for this
// call and the caller's are put back afterwards. Without the option the port's own colours are
// used.
void EraseRectWithSystemColors(const Rect* rect) {
    if (!gShell.systemColorOption) {
        TbxEraseRect(rect);
        return;
    }
    RGBColor fore, back;
    TbxGetForeColor(&fore);
    TbxGetBackColor(&back);
    UseSystemButtonColors();
    TbxEraseRect(rect);
    TbxRGBForeColor(&fore);
    TbxRGBBackColor(&back);
}

namespace {

constexpr uint32_t kMagentaPixel = 0x00FF00FF;
// The top two bits of rowBytes tell the record's kind: a PixMap has the upper one set and the
// lower one clear, a plain BitMap has neither.
constexpr uint16_t kPixMapFlags = 0xC000;
constexpr uint16_t kPixMapMark = 0x8000;

// The colour the magenta of control parts becomes, as 16-bit channels.
RGBColor ControlPartFace() {
    if (!gShell.systemColorOption) return RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    uint32_t face = win32::GetSysColor(15);
    // Widens 8 bits to 16 by repeating the byte: 0xC0 becomes 0xC0C0 and 0xFF becomes 0xFFFF. Red
    // is the lowest byte of the system colour, then green, then blue.
    auto channel = [](uint32_t v) { return uint16_t((v & 0xFF) * 0x101); };
    return RGBColor{channel(face), channel(face >> 8), channel(face >> 16)};
}

} // namespace

// Recolours the source before drawing it. The change is made in the source itself and stays there,
// so later draws find the colour put in by the first. Pixels are replaced at 32 bits, at most one
// colour table entry at 8 bits or less; other depths and plain bitmaps are drawn unchanged.
void DrawSystemColoredControlPart(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect,
                                  int16_t mode, Handle maskRegion) {
    if (source && sourceRect && source->baseAddr && (uint16_t(source->rowBytes) & kPixMapFlags) == kPixMapMark) {
        const auto* map = reinterpret_cast<const PixMap*>(source);
        int32_t rowBytes = map->rowBytes & 0x3FFF;
        RGBColor face = ControlPartFace();
        if (map->pixelSize == 32) {
            uint32_t replacement = uint32_t(face.red >> 8) << 16 | uint32_t(face.green >> 8) << 8 | (face.blue >> 8);
            int32_t width = map->bounds.right - map->bounds.left;
            // Rows count from the top of the bounds, where baseAddr points: bounds starting at 10
            // and a source rectangle from 15 to 25 give rows 5 to 14. Columns are not limited to
            // the source rectangle.
            int32_t top = std::max<int32_t>(sourceRect->top, map->bounds.top) - map->bounds.top;
            int32_t bottom = std::min<int32_t>(sourceRect->bottom, map->bounds.bottom) - map->bounds.top;
            for (int32_t y = top; y < bottom; ++y) {
                uint8_t* row = reinterpret_cast<uint8_t*>(map->baseAddr) + size_t(y) * size_t(rowBytes);
                // The second condition keeps a pixel from reaching past the row when the bounds
                // are wider than rowBytes allows.
                for (int32_t x = 0; x < width && x * 4 + 4 <= rowBytes; ++x) {
                    uint32_t pixel;
                    std::memcpy(&pixel, row + x * 4, 4);
                    if (pixel == kMagentaPixel) std::memcpy(row + x * 4, &replacement, 4);
                }
            }
        } else if (map->pixelSize <= 8 && map->pmTable && TbxGetHandleSize(map->pmTable) >= 8) {
            // Colour table: 8 bytes of header (the last index at byte 6),
            // then a 16-bit value and three 16-bit channels per entry.
            uint8_t* table = reinterpret_cast<uint8_t*>(TbxDeref(map->pmTable));
            int16_t last;
            std::memcpy(&last, table + 6, 2);
            // The table gives its last index, hence the + 1; the handle's size caps the count so
            // that a wrong index cannot lead past the end. A handle of 2056 bytes has room for 256
            // entries.
            int32_t count = std::min<int32_t>(last + 1, (TbxGetHandleSize(map->pmTable) - 8) / 8);
            for (int32_t i = 0; i < count; ++i) {
                uint16_t rgb[3];
                std::memcpy(rgb, table + 10 + i * 8, 6);
                if (rgb[0] == 0xFFFF && rgb[2] == 0xFFFF && rgb[1] != 0) {
                    uint16_t made[3] = {face.red, face.green, face.blue};
                    std::memcpy(table + 10 + i * 8, made, 6);
                    break;
                }
            }
        }
    }
    TbxStdBits(source, sourceRect, destinationRect, mode, maskRegion);
}
