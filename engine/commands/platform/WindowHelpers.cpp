/*
 * Connects toolbox windows, dialogs, controls and pictures to their native Windows counterparts.
 * Several functions work through state kept between calls: the native style block handed to the
 * toolbox, the number of the next window icon, the window that currently has a key filter, and the
 * menu shown by the running list dialog. Key filters see each event before the dialog does and
 * answer 1 to let it through or 0 to drop it. The bounds functions translate between native
 * placement and 16-bit toolbox rectangles, and the picture function records into a metafile before
 * drawing it or adding it to a picture.
 */
#include "engine/services/platform/WindowHelpers.h"
#include "engine/services/ToolBar.h"
#include "engine/services/EngineGlobals.h"
#include "engine/services/TextTables.h"

#include "engine/services/FrameWindow.h"
#include "engine/core/ProcessWindows.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/util/UtilState.h"
#include "engine/util/text/TextComparison.h"
#include "framework/graphics/Colors.h"
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Metafiles.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Icons.h"
#include "platform/win32/ModuleResources.h"
#include "platform/win32/SystemInfo.h"
#include "platform/win32/WindowPlacement.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
// The toolbox option holds this block's address, so it has to outlive the call that fills it.
NativeWindowStyleBlock gStyle{};
}

// Picks a native style from the window kind and variant and hands the block to the toolbox. The
// second parameter is ignored.
void SetNativeWindowStyleForKind(int32_t kind, int32_t, int32_t variant) {
    NativeWindowStyleBlock& b = gStyle;
    // Fills the fields every case sets. flag2 and flag3 are left out, so each case must set them
    // itself or knowingly inherit them: kind 1 after kind 7 finds flag3 at 0, but after kind 8
    // finds it at 1.
    auto set = [&](uint32_t style, uint32_t flag, uint16_t r1, uint16_t r2, uint16_t r3) {
        b.owner = FrameWindow();
        b.style = style;
        b.flag = flag;
        b.resources[0] = r1;
        b.resources[1] = r2;
        b.resources[2] = r3;
        b.zero = 0;
    };
    if ((kind == 0 && variant == -42) || kind == 8) {
        set(0x84CD0000u, 0, 64432, 64403, 64404);
        b.flag2 = 0;
        b.flag3 = 1;
    } else if (kind == 1 && variant == 5 && GetFrontWindowKind() >= 5) {
        // The third flag keeps what it was.
        set(0x84C800C0u, 1, 64432, 64428, 64429);
        b.flag2 = 0;
    } else if (kind == 3 && variant == 2) {
        set(0x44000000u, 0, 64432, 0, 0);
        b.flag2 = 1;
        b.flag3 = 0;
    } else if (kind == 7) {
        set(0x80800000u, 0, 0, 64430, 64431);
        b.flag2 = 1;
        b.flag3 = 0;
    } else {
        // Other combinations leave both the block and the toolbox option as an earlier call set
        // them.
        return;
    }
    TbxSetOption(1, kNativeWindowStyleOption, reinterpret_cast<intptr_t>(&gStyle));
}

const NativeWindowStyleBlock* CurrentNativeWindowStyle() { return &gStyle; }

void SetNextWindowOption53() { TbxSetOption(1, 53, 1); }

// The icon for the next window: the program's first, then the document's once SetWindowIcon has
// sent one.
int16_t WindowIconNumber = kProgramIconNumber;

void SetWindowIcon(void* window) {
    // Called only to make sure version4 has been worked out.
    IsWindows9x();
    if (!gVersionFlags.version4) return;
    win32::HWND native = TbxGetWindowHWND(static_cast<WindowPtr>(window));
    if (!native) return;
    win32::HICON icon = win32::LoadIconA(win32::GetModuleHandleA(nullptr), win32::MakeIntResourceA(uint16_t(WindowIconNumber)));
    win32::SendMessageA(native, win32::WM_SETICON, win32::ICON_SMALL, reinterpret_cast<win32::LPARAM>(icon));
    // Reached only after an icon was sent, so a window without a native handle does not use up the
    // program icon.
    WindowIconNumber = kDocumentIconNumber;
}

namespace {

// The keys every filter lets through: Backspace, 22, 24, 26 and the left and
// right arrows.
bool IsEditingKey(uint8_t c) { return c == 8 || c == 22 || c == 24 || c == 26 || c == 28 || c == 29; }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The low byte of a key event's message is the character code; higher bits carry other data such
// as the key code.
uint8_t TypedCharacter(const ToolboxEvent* event) { return uint8_t(event->message & 0xFF); }

// Only key presses are judged; other events pass. The character is upper-cased before the tests,
// so a typed "a" (97) is accepted as 65.
int16_t NameFilter(void*, const ToolboxEvent* event) {
    if (event->kind != kKeyDown) return 1;
    uint8_t c = UpperCaseChar(TypedCharacter(event));
    bool accepted = IsEditingKey(c) || c == 32 || IsDigit(c) || (c >= 65 && c <= 90) || c == 95 ||
                    (c >= 97 && c <= 122) || c == 167 || c == 174 || c == 190 || c == 206 || c == 207 ||
                    (c >= 218 && c <= 223);
    return accepted ? 1 : 0;
}

// Digits and editing keys only, so a minus sign is dropped.
int16_t WholeNumberFilter(void*, const ToolboxEvent* event) {
    if (event->kind != kKeyDown) return 1;
    uint8_t c = TypedCharacter(event);
    return IsEditingKey(c) || IsDigit(c) ? 1 : 0;
}

int16_t DecimalNumberFilter(void* dialog, const ToolboxEvent* event) {
    if (WholeNumberFilter(dialog, event)) return 1;
    // Only key presses get this far, because WholeNumberFilter has already passed the other
    // events. Index 1 skips the Pascal string's length byte.
    return TypedCharacter(event) == GetTextTables().IntlDecimalPoint[1] ? 1 : 0;
}

// The window whose filter was set last, or null. The pointer is handed back to the toolbox by the
// next install or removal, so it must not outlast its window.
void* gFilteredWindow = nullptr;

// The menu record the list dialog shows, while it runs.
Handle gListMenu = 0;

// Fills the list from gListMenu when the dialog opens and ends with the one-based number of the
// chosen item, or 0 for none.
win32::INT_PTR ListDialogProc(win32::HWND dialog, win32::UINT message, win32::WPARAM wParam, win32::LPARAM) {
    constexpr int32_t kList = 1006;
    switch (message) {
    case win32::WM_INITDIALOG: {
        int32_t size = gListMenu ? TbxGetHandleSize(gListMenu) : 0;
        const uint8_t* bytes = gListMenu ? reinterpret_cast<const uint8_t*>(TbxDeref(gListMenu)) : nullptr;
        // The title, then each item's text and its four bytes, up to a zero
        // length; a record cut short ends the walk.
        int32_t at = kMenuDataOffset;
        if (at < size) at += 1 + bytes[at];
        // The last test keeps the copy below inside the record. An item with a 4-letter text takes
        // 1 + 4 + 4 = 9 bytes, which is how far the walk then advances.
        while (at < size && bytes[at] != 0 && at + 1 + bytes[at] <= size) {
            uint8_t item[256];
            // Copied out first because the character conversion below works in place and would
            // otherwise alter the menu itself.
            std::memcpy(item, bytes + at, size_t(bytes[at]) + 1);
            char text[512];
            if (gUtil.DoubleByteMode) {
                TbxPStringToCString(item, text);
            } else {
                TbxTextMacToWin(item + 1, item[0]);
                std::memcpy(text, item + 1, item[0]);
                text[item[0]] = 0;
            }
            win32::SendDlgItemMessageA(dialog, kList, win32::LB_ADDSTRING, 0, reinterpret_cast<win32::LPARAM>(text));
            at += 1 + bytes[at] + 4;
        }
        win32::SendDlgItemMessageA(dialog, kList, win32::LB_SETCURSEL, 0, 0);
        return 1;
    }
    case win32::WM_COMMAND: {
        int32_t id = int32_t(wParam & 0xFFFF);
        if (id == win32::IDOK || (id == kList && (wParam >> 16) == win32::LBN_DBLCLK)) {
            // The list counts from 0 and answers -1 with nothing selected, so adding 1 makes the
            // first item 1 and makes OK without a selection the same as Cancel.
            win32::EndDialog(dialog, win32::SendDlgItemMessageA(dialog, kList, win32::LB_GETCURSEL, 0, 0) + 1);
            return 1;
        }
        if (id == win32::IDCANCEL) {
            win32::EndDialog(dialog, 0);
            return 1;
        }
        return 0;
    }
    case win32::WM_DESTROY: win32::EndDialog(dialog, 0); return 1;
    default: return 0;
    }
}

} // namespace

// Gives the window the filter that matches its slot in KeyFilterDialogWindows, whose order must
// therefore agree with the filters array. A window found in no slot gets a null filter, which
// clears any it had.
void InstallKeyFilterForWindow(void* window) {
    static const TbxItemProc filters[4] = {NameFilter, NameFilter, WholeNumberFilter, DecimalNumberFilter};
    TbxItemProc filter = nullptr;
    for (int i = 0; i < 4 && window; ++i)
        if (window == KeyFilterDialogWindows[i]) filter = filters[i];
    // Only one window is remembered, so the previous one loses its filter before its pointer is
    // overwritten.
    if (gFilteredWindow && gFilteredWindow != window) TbxSetProcForItem(gFilteredWindow, 0, nullptr);
    gFilteredWindow = window;
    TbxSetProcForItem(window, 0, filter);
}

void RemoveKeyFilter() {
    if (gFilteredWindow) TbxSetProcForItem(gFilteredWindow, 0, nullptr);
    gFilteredWindow = nullptr;
}

// Returns the menu's id in the high word and the chosen item in the low word: id 5 and the third
// item give 5 * 65536 + 3 = 327683. After Cancel or a dialog that failed to open, the low word is
// 0 but the id is still there, so callers must test the low word. The dialog is modal, which lets
// gListMenu carry the menu for just this call.
int32_t RunPopUpListDialog(Handle menu) {
    gListMenu = menu;
    win32::INT_PTR chosen = win32::DialogBoxParamA(nullptr, win32::MakeIntResource(103),
                                                   static_cast<win32::HWND>(FrameWindow()), ListDialogProc, 0);
    gListMenu = 0;
    int16_t id = 0;
    if (menu && TbxGetHandleSize(menu) >= 2) std::memcpy(&id, TbxDeref(menu), 2);
    // Going through uint16_t keeps a negative id from spreading its sign bits.
    return int32_t(uint32_t(uint16_t(id)) << 16 | uint32_t(chosen < 0 ? 0 : uint16_t(chosen)));
}

void GetFrameWindowBounds(void* frame, bool toolBar, Rect* rect) {
    win32::HWND window = static_cast<win32::HWND>(frame);
    win32::RECT client{};
    win32::GetClientRect(window, &client);
    int32_t height = client.bottom, width = client.right;
    win32::WINDOWPLACEMENT placement{};
    // A minimised window has no useful client area, so its size is taken from the stored placement
    // instead.
    if (win32::IsIconic(window) && win32::GetWindowPlacement(window, &placement)) {
        height = placement.rcNormalPosition.bottom - placement.rcNormalPosition.top + placement.rcNormalPosition.top -
                 placement.ptMinPosition.y;
        width = placement.rcNormalPosition.right - placement.rcNormalPosition.left + placement.rcNormalPosition.left -
                placement.ptMinPosition.x;
    }
    // An 800 by 600 client area with a tool bar gives top 30, left 0, bottom 620 and right 800.
    rect->top = int16_t(toolBar ? 30 : 0);
    rect->left = 0;
    rect->bottom = int16_t(height + 20);
    rect->right = int16_t(width);
}

// Gives the desktop's size, or the frame window's bounds with room left at the top when a tool bar
// window exists.
void GetMainWindowBounds(Rect* rect, bool desktop) {
    if (desktop) {
        win32::RECT client{};
        win32::GetClientRect(win32::GetDesktopWindow(), &client);
        *rect = Rect{0, 0, int16_t(client.bottom), int16_t(client.right)};
        return;
    }
    GetFrameWindowBounds(FrameWindow(), ToolBarWindow() != nullptr, rect);
}

// Moves and resizes a control while it is marked invisible, so that neither step draws it at an
// intermediate place. The caller has to redraw it if needed.
void SetControlBounds(Handle control, const Rect* rect) {
    if (!control || TbxGetHandleSize(control) < int32_t(sizeof(ControlRecord))) return;
    auto* record = reinterpret_cast<ControlRecord*>(TbxDeref(control));
    uint8_t visible = record->contrlVis;
    record->contrlVis = 0;
    TbxMoveControl(control, rect->left, rect->top);
    TbxSizeControl(control, int16_t(rect->right - rect->left), int16_t(rect->bottom - rect->top));
    // The handle is dereferenced again because its block may have moved during the calls above.
    reinterpret_cast<ControlRecord*>(TbxDeref(control))->contrlVis = visible;
}

void SetSaveDialogFileType(FourCharCode type) { TbxSetFileDialogTypes(1, 0, type); }

// Changes the current port's colours without saving the old ones, so a caller that needs them must
// keep them. Does nothing while the system colour option is off.
void UseSystemButtonColors() {
    if (!gShell.systemColorOption) return;
    RGBColor face, text;
    ColorToRGB(win32::GetSysColor(15), &face);
    ColorToRGB(win32::GetSysColor(18), &text);
    TbxRGBBackColor(&face);
    TbxRGBForeColor(&text);
}

// Shifts the caller's rectangle, which must already hold bounds, from a minimised or maximised
// window's corner to its normal one; the size stays the same. If the normal corner is at top 80,
// left 100 and the maximised one at 0, 0, all edges move by 80 down and 100 right. In every other
// state, or on failure, the rectangle is untouched.
void GetNativeWindowBounds(GrafPort* window, Rect* rect) {
    constexpr win32::UINT kShowMaximized = 3;
    win32::HWND native = TbxGetWindowHWND(window);
    win32::WINDOWPLACEMENT placement{};
    if (!native || !win32::GetWindowPlacement(native, &placement)) return;
    win32::POINT from;
    if (win32::IsIconic(native)) from = placement.ptMinPosition;
    else if (placement.showCmd == kShowMaximized) from = placement.ptMaxPosition;
    else return;
    int16_t dv = int16_t(placement.rcNormalPosition.top - from.y), dh = int16_t(placement.rcNormalPosition.left - from.x);
    rect->top = int16_t(rect->top + dv);
    rect->bottom = int16_t(rect->bottom + dv);
    rect->left = int16_t(rect->left + dh);
    rect->right = int16_t(rect->right + dh);
}

// Records the picture into an enhanced metafile, then either adds that to the picture being
// recorded in the current port or plays it into the port at the picture's frame. An empty frame or
// a failed step draws nothing.
void DrawPictureThroughMetafile(Handle picture) {
    if (!picture || TbxGetHandleSize(picture) < 12) return;
    Rect frame{};
    TbxGetPictureFrame(picture, &frame);
    const int16_t width = int16_t(frame.right - frame.left), height = int16_t(frame.bottom - frame.top);
    if (width <= 0 || height <= 0) return;
    // The metafile's frame in hundredths of a millimetre on the screen it is
    // recorded against: its pixels are the picture's.
    win32::HDC screen = win32::CreateCompatibleDC(nullptr);
    const int32_t pixelsAcross = win32::GetDeviceCaps(screen, win32::HORZRES);
    const int32_t pixelsDown = win32::GetDeviceCaps(screen, win32::VERTRES);
    const int32_t millimetresAcross = win32::GetDeviceCaps(screen, win32::HORZSIZE);
    const int32_t millimetresDown = win32::GetDeviceCaps(screen, win32::VERTSIZE);
    win32::DeleteDC(screen);
    if (pixelsAcross <= 0 || pixelsDown <= 0) return;
    // On a screen 1920 pixels and 508 millimetres wide, 200 pixels become 200 * 508 * 100 / 1920 =
    // 5291 hundredths. The 64-bit product keeps large pictures from overflowing.
    const win32::RECT hundredths{0, 0, win32::LONG(int64_t(width) * millimetresAcross * 100 / pixelsAcross),
                                 win32::LONG(int64_t(height) * millimetresDown * 100 / pixelsDown)};
    win32::HDC recorder = win32::CreateEnhMetaFileA(nullptr, nullptr, &hundredths, nullptr);
    if (!recorder) return;
    GrafPtr current = nullptr;
    TbxGetPort(&current);
    GrafPort port{};
    const Rect local{0, 0, height, width};
    TbxUseHDCPort(&port, recorder, &local);
    TbxSetPort(&port);
    TbxDrawPicture(picture, &local);
    // The old port comes back before the temporary one is closed, so the toolbox is not left
    // pointing at a local variable. The recorder is closed last because the temporary port draws
    // through it.
    TbxSetPort(current);
    TbxCloseCPort(&port);
    win32::HENHMETAFILE metafile = win32::CloseEnhMetaFile(recorder);
    if (!metafile) return;
    if (current && TbxIsRecordingPicture() && TbxRecordingPort() == current) {
        TbxDrawObjectIntoPicture(metafile);
    } else if (current) {
        // The frame is made relative to the port's corner: a frame starting at 50 in a port whose
        // left edge is 10 is played from 40.
        const win32::RECT destination{frame.left - current->portRect.left, frame.top - current->portRect.top,
                                      frame.right - current->portRect.left, frame.bottom - current->portRect.top};
        win32::PlayEnhMetaFile(TbxGetPortHDC(current), metafile, &destination);
    }
    // The metafile still belongs to this function after either use, so it is deleted here, also
    // when there was no current port.
    win32::DeleteEnhMetaFile(metafile);
}
