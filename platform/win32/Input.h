// The keyboard and mouse state (GetAsyncKeyState, GetKeyState,
// GetKeyboardState, GetCursorPos) and the system metrics.
//
// The key table holds, for each of the 256 virtual keys, whether it is down,
// whether it was pressed since GetAsyncKeyState last asked about it, and its
// toggle (flipped at each press, as caps lock and num lock are). The event
// queue drives it through SetKeyDown and SetCursorPosition; tests set it the
// same way. VK_SHIFT, VK_CONTROL and VK_MENU are down while either of their
// left or right keys is.
//
// The metrics are a fixed table for one 1024 x 768 screen with the classic
// sizes (menu bar 19, caption 18, scroll bars 16, check marks 13 ...); an
// index the table lacks answers 0. Tests may replace entries.
#pragma once

#include "platform/win32/Types.h"

#include <string>
#include <vector>

namespace win32 {

constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_CANCEL = 0x03;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_CLEAR = 0x0C;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_PRINT = 0x2A;
constexpr int VK_EXECUTE = 0x2B;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_HELP = 0x2F;
constexpr int VK_LWIN = 0x5B;
constexpr int VK_APPS = 0x5D;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_NUMPAD9 = 0x69;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SEPARATOR = 0x6C;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70;
constexpr int VK_F12 = 0x7B;
constexpr int VK_F13 = 0x7C;
constexpr int VK_F24 = 0x87;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXMENUCHECK = 71;
constexpr int SM_CYMENUCHECK = 72;
constexpr int SM_CMONITORS = 80;

// Bit 15 (the answer is negative): the key is down now; bit 0: it was
// pressed since the last call of GetAsyncKeyState for it (the call clears it).
SHORT GetAsyncKeyState(int key);
// Bit 15: down; bit 0: toggled on.
SHORT GetKeyState(int key);
// 256 bytes, one a key: bit 7 down, bit 0 toggled.
BOOL GetKeyboardState(BYTE* state);
BOOL GetCursorPos(POINT* point);
int GetSystemMetrics(int index);

// The input method: none here is ever open. The composition font a window
// asks for is recorded (its face name), for tests.
struct HIMC__;
using HIMC = HIMC__*;
struct LOGFONTA;
BOOL ImmGetOpenStatus(HIMC context);
BOOL ImmSetCompositionFontA(HIMC context, const LOGFONTA* font);
const std::vector<std::string>& ImmCompositionFonts();

// The keyboard focus: the window keys go to (null: none). SetFocus answers
// the window that had it; the window is only recorded, not checked.
HWND SetFocus(HWND window);
HWND GetFocus();

// The mouse capture: the window the queued presses and releases go to
// (null: none, the event loop takes them). SetCapture answers the window
// that held it.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

// The input messages the base pump hands to the capture and focus windows.
// Mouse messages carry the point in client coordinates (x low, y high).
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_NCRBUTTONUP = 0x00A5;
constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
constexpr UINT WM_NCMBUTTONUP = 0x00A8;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
// WM_ACTIVATE's low word.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr LPARAM MakeMouseLParam(int x, int y) { return LPARAM(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16); }

// Driving the table (event queue, tests).
void SetKeyDown(int key, bool down);
void SetCursorPosition(LONG x, LONG y);
void SetSystemMetric(int index, int value);
// All keys up and untoggled, the cursor at 0, 0, the metrics as shipped,
// no focus, no capture.
void ResetInput();

} // namespace win32
