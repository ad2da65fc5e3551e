// The program's own windows as the shell sees them: the string table, the
// window classes, the frame and its document area, and files dropped on
// them. Headless there is nothing on screen: classes and windows are
// recorded so the shell's choices can be read back, and the desktop is the
// toolbox layer's main screen.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/WindowPlacement.h"

#include <string>
#include <vector>

namespace win32 {

// The program's string table: string id is the 'STR ' resource of that id in
// the program's resource file; 2176, the product name, is a build constant.
// Copies at most size - 1 bytes and a zero; answers the length (0 when the
// string is missing).
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
const char* ProductName();

using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
struct WNDCLASSA {
    UINT style;
    WNDPROC procedure;
    int classExtra;
    int windowExtra;
    HINSTANCE instance;
    LPCSTR icon;
    LPCSTR menu;
    LPCSTR className;
    int background;
};
using ATOM = uint16_t;
// Registers a class by name (a name registered twice fails: 0).
ATOM RegisterClassA(const WNDCLASSA* windowClass);
// Takes a class away (FALSE when it is not registered).
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
// The classes registered, in order (tests).
std::vector<std::string> RegisteredClassNames();
// The message queue's size: any size from 8 up is accepted, unless tests
// set the largest one that is.
BOOL SetMessageQueue(int size);
void SetLargestMessageQueue(int size);

// The desktop window, client areas and the minimised state are those of
// WindowPlacement.h; the windows made here record their geometry there.
// A window of a registered class (null for an unknown class). The
// rectangle is kept as given; nothing is drawn.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HINSTANCE instance);
BOOL DestroyWindow(HWND window);
// SW_MAXIMIZE zooms a toolbox window's content to the screen and SW_RESTORE
// gives back its size (TbxZoomWindow); the minimised state goes to
// IsIconic (WindowPlacement.h).
BOOL ShowWindow(HWND window, int show);
// Destroys the windows made here whose parent is the window (their own
// children first); the toolbox windows' stay with their toolbox windows.
void DestroyChildWindows(HWND parent);
// The first child of the parent made here after `after` (null: from the
// first) of the class and with the title given (null: any); null when none.
HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR title);
// Dialog units to pixels, by the dialog base units of the "System" font.
BOOL MapDialogRect(HWND dialog, RECT* rect);
// Whether the window is maximised: after SW_MAXIMIZE until SW_RESTORE.
BOOL IsZoomed(HWND window);
// The window's rectangle and class, as created.
BOOL GetFrameWindowRect(HWND window, RECT* rect);
std::string WindowClassName(HWND window);

constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;

// The window's title (SetWindowTextA and GetWindowTextA of CommonDialogs.h
// reach these for the windows made here). False for an unknown window.
bool SetFrameWindowText(HWND window, LPCSTR text);
bool GetFrameWindowText(HWND window, std::string* text);
// The parent a window made here was given (null for none or unknown).
HWND GetFrameWindowParent(HWND window);

// A message box. Headless it is the engine's standard alert "attention"
// with the text in "mess0", asked of the dialog responder; the alert's
// default button (IDOK) is taken whatever the answer. Recorded with its
// caption and text.
constexpr UINT MB_ICONSTOP = 0x10;
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Calls with nothing to show headless, recorded in the frame log in call
// order ("LoadAccelerators TBXAcc", "UpdateWindow", "SetClipboardViewer",
// "WinHelp <command> <data>", "LeaveClipboardChain", "MessageBox <caption>|<text>").
using HACCEL = struct HACCEL__*;
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
// UpdateWindow also has the window's shown child controls paint at once.
BOOL UpdateWindow(HWND window);
// The viewer that was first in the chain: none headless (null).
HWND SetClipboardViewer(HWND window);
BOOL ChangeClipboardChain(HWND removed, HWND next);
// No viewer of ".hlp" files exists: HELP_CONTEXT and HELP_FINDER are
// recorded ("WinHelp <file> <command> <context>") and told on stderr.
constexpr UINT HELP_CONTEXT = 1;
constexpr UINT HELP_FINDER = 0x000B;
constexpr UINT HELP_QUIT = 2;
constexpr UINT HELP_INDEX = 3;
constexpr UINT HELP_HELPONHELP = 4;
constexpr UINT HELP_KEY = 0x101;
constexpr UINT HELP_PARTIALKEY = 0x105;
BOOL WinHelpA(HWND window, LPCSTR helpFile, UINT command, uintptr_t data);
const std::vector<std::string>& FrameCallLog();
void ClearFrameCallLog();

// --- Messages to the windows made here ---
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_WININICHANGE = 0x001A;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_DROPFILES = 0x0233;
constexpr UINT WM_DRAWCLIPBOARD = 0x0308;
constexpr UINT WM_CHANGECBCHAIN = 0x030D;
constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
constexpr UINT WM_PALETTECHANGED = 0x0311;
constexpr UINT MM_MCINOTIFY = 0x03B9;
constexpr UINT WM_DDE_INITIATE = 0x03E0;
constexpr UINT WM_DDE_TERMINATE = 0x03E1;
constexpr UINT WM_DDE_ACK = 0x03E4;
constexpr UINT WM_DDE_EXECUTE = 0x03E8;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_DEADCHAR = 0x0103;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MENUSELECT = 0x011F;
constexpr UINT WM_MENUCHAR = 0x0120;
constexpr UINT WM_ENTERIDLE = 0x0121;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSELAST = 0x020D;
constexpr UINT WM_EXITMENULOOP = 0x0212;
constexpr UINT WM_MOVING = 0x0216;
constexpr UINT WM_MDIACTIVATE = 0x0222;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_CHILDACTIVATE = 0x0022;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_IME_REPORT = 0x0280;
constexpr UINT WM_RENDERFORMAT = 0x0305;
constexpr UINT WM_RENDERALLFORMATS = 0x0306;
constexpr UINT WM_USER = 0x0400;
// The default procedure keeps a window's font (WM_SETFONT, WM_GETFONT) and
// a button's check state (BM_SETCHECK, BM_GETCHECK). Windows of the
// system's classes "BUTTON" and "#32770" (dialogs) need no registration.
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_CHECKED = 1;
constexpr DWORD BS_AUTOCHECKBOX = 0x00000003;
// The hit-test code of the menu bar, and WM_MOUSEACTIVATE's answers.
constexpr LRESULT HTMENU = 5;
constexpr LRESULT MA_ACTIVATE = 1;
constexpr LRESULT MA_NOACTIVATE = 3;
// What a WM_WINDOWPOSCHANGING carries (lParam points at it); the window
// procedure may change it.
struct WINDOWPOS {
    HWND window;
    HWND insertAfter;
    int x, y, cx, cy;
    UINT flags;
};
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SIZE_MINIMIZED = 1;
// A message to a window made here goes to its class's procedure (the
// window calls of CommonDialogs.h reach it for these windows); 0 for a
// window of no one.
LRESULT DispatchFrameMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A system class a module makes available (the common controls'): windows of
// it need no registration and their messages go to the procedure.
void SetSystemClassProcedure(LPCSTR className, WNDPROC procedure);
// Whether windows of the class can be made now (registered, built in or
// made available), and its procedure (DefWindowProcA when it has none).
bool FindClassProcedure(LPCSTR className, WNDPROC* procedure);
// Messages that leave the program's windows (to another program's window,
// as a DDE acknowledgement): recorded in the frame log as "Post <message>
// <wParam> <lParam>"; TRUE.
BOOL PostForeignMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A window's own procedure in place of its class's (a subclass); answers
// the one it replaces (for the system's "mdiclient", DefWindowProcA).
WNDPROC SetWindowProcedure(HWND window, WNDPROC procedure);
// Calls the procedure a subclass replaced (none: DefWindowProcA).
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The default procedures: nothing is drawn or moved; 0. A window made here
// keeps a small and a big icon: WM_SETICON (wParam ICON_SMALL or ICON_BIG,
// the icon in lParam) sets one and answers the one it replaces, WM_GETICON
// answers it (null when none). The frame and MDI child defaults pass both
// messages to DefWindowProcA, and a window without a procedure gets it too.
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefFrameProcA(HWND window, HWND client, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefMDIChildProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Moves or sizes a window made here (SWP_NOMOVE keeps its place).
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags);

// The global atom table: names without regard to case, atoms from 0xC000.
ATOM GlobalAddAtomA(LPCSTR name);
ATOM GlobalFindAtomA(LPCSTR name);
// Copies the atom's name (at most size - 1 bytes); its length, 0 for none.
UINT GlobalGetAtomNameA(ATOM atom, LPSTR buffer, int size);
ATOM GlobalDeleteAtom(ATOM atom);

// Files dropped on a window: the drop handle a WM_DROPFILES carries.
struct HDROP__;
using HDROP = HDROP__*;
// Makes the drop of paths, in drop order (how a drop arrives headless).
HDROP MakeFileDrop(const std::vector<std::string>& paths);
// Index 0xFFFFFFFF: the number of files. Otherwise copies the path (at most
// size - 1 bytes) and answers its length.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
void DragFinish(HDROP drop);
void DragAcceptFiles(HWND window, BOOL accept);
// Whether the window takes drops.
bool AcceptsDroppedFiles(HWND window);

// One instance per program folder. The first instance claims the folder's
// frame class: a lock file and a UNIX-domain socket named from a hash of the
// class name, in the folder "instances" of the user's configuration folder
// (Profile.h), made with mode 0700; a folder another user owns, or one open
// to others, is refused. False when another instance holds the claim or it cannot be made.
BOOL ClaimProgramInstance(LPCSTR className);
// The running instance that claimed the class, as a window of another
// program; null when none listens.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
// Another instance's window comes forward: TRUE when it is reachable.
BOOL SetForegroundWindow(HWND window);
// Sends a DDE execute of topic "System" with the command text to another
// instance's window; TRUE once it was handed over.
BOOL DdeExecuteInWindow(HWND window, LPCSTR command);
// The process number of another instance's window (also stored in
// *processId); 0 when it cannot be told.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
// The next command text another instance sent, when one has all arrived
// (never blocks: what has come of the others is kept for later calls). Connections from a peer of another user are closed unread.
bool ReceiveDdeExecute(std::string* command);
// Gives the claim up (the socket and lock file go).
void ReleaseProgramInstance();

// --- Native windows of toolbox windows, and the window calls on every
// window made here ---
// The toolbox window layer makes one for each toolbox window (with its
// parent and style) and removes it with the window; the window's
// rectangle, client area, visibility and title are the toolbox window's.
constexpr DWORD WS_THICKFRAME = 0x00040000;
HWND AttachToolboxWindow(void* toolboxWindow, HWND parent, DWORD style);
void DetachToolboxWindow(HWND window);
// The toolbox window a native window stands for (null for others).
void* ToolboxWindowOf(HWND window);
// The client size of a window made here, when it has one.
bool FrameWindowClientSize(HWND window, LONG* width, LONG* height);

// Pointer-size window values: the style, the procedure (as
// SetWindowProcedure), a free user value and the child id. 0 for an
// unknown window or index.
using LONG_PTR = intptr_t;
constexpr int GWL_WNDPROC = -4;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_USERDATA = -21;
LONG_PTR GetWindowLongA(HWND window, int index);
// Answers the previous value.
LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value);
// Client coordinates to screen ones (a toolbox window's content top-left
// is its global position; other windows made here count from their
// rectangle's corner).
BOOL ClientToScreen(HWND window, POINT* point);
BOOL IsWindowVisible(HWND window);
// The update region of a toolbox window's native window grows or shrinks
// by the client rectangle or region (null: the whole client area); erasing
// is not done headless. FALSE for a window without a toolbox window.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase);
BOOL ValidateRgn(HWND window, HRGN region);
// The update region in client coordinates, into the region: NULLREGION,
// SIMPLEREGION or COMPLEXREGION, ERROR (the region left alone) for a
// window without a toolbox window or no region. Nothing is erased.
int GetUpdateRgn(HWND window, HRGN region, BOOL erase);

// The window a pop-up menu shows in while it is tracked: on top of every
// other, in screen coordinates, shown, with no procedure and a free
// GWL_USERDATA. DestroyWindow takes it away.
HWND CreateMenuWindow(const RECT& rect);
// The window in front: with null the open pop-up menu's window (the newest),
// else the front top-level window (the shell's frame); with a window the
// front toolbox window that is its child. Null when there is none.
HWND GetTopWindow(HWND window);
// The parent of any window made here (null for a top-level window or an
// unknown one).
HWND GetWindowParent(HWND window);

// Tests: forgets every class, window and drop.
void ResetFrameWindows();

} // namespace win32
