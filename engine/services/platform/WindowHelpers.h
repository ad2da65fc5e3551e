// Helpers over the native side of the engine's windows that need no window
// layer of their own: how the toolbox library creates the next native
// window, the key filters of the engine dialogs, the list dialog that stands
// in for long pop-up menus, and the main window's bounds.
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/Types.h"

// The block handed to the toolbox library as option 86: how it makes the
// native window of the next toolbox window. Field order as the library
// reads it; the owner is an address, so it has pointer size.
struct NativeWindowStyleBlock {
    void* owner; // the frame window
    uint32_t style;
    uint32_t flag;
    uint16_t resources[3];
    uint32_t zero;
    uint32_t flag2;
    uint32_t flag3;
};
constexpr int16_t kNativeWindowStyleOption = 86;
// Sets option 86 for a window kind (the second argument is not read):
// kind 0 with variant -42 and kind 8 (document windows), kind 1 with variant
// 5 over a front window of kind 5 or more, kind 3 with variant 2, kind 7;
// other kinds and variants set nothing. The block is the one the option
// points at until the next call.
void SetNativeWindowStyleForKind(int32_t kind, int32_t unused, int32_t variant);
const NativeWindowStyleBlock* CurrentNativeWindowStyle();
// Option 53 before a window is created.
void SetNextWindowOption53();
// Gives a new window's native window its small icon (WM_SETICON), the
// program's 'ICN#' of WindowIconNumber, on systems of version 4 and later.
// The first window gets the program's own icon; from then on the number is
// the document windows' icon.
constexpr int16_t kProgramIconNumber = 204;
constexpr int16_t kDocumentIconNumber = 205;
extern int16_t WindowIconNumber;
void SetWindowIcon(void* window);

// Installs the key filter of a window that is one of the four engine dialog
// windows (the dialog's item-0 procedure); another window gets none.
// RemoveKeyFilter takes the filter off the window last given.
void InstallKeyFilterForWindow(void* window);
void RemoveKeyFilter();

// Shows the items of a menu record in the list dialog 103: (menu id << 16)
// + the chosen item (1-based), the item 0 when cancelled.
int32_t RunPopUpListDialog(Handle menu);

// The desktop's client area (0, 0, height, width) or the frame window's: top
// 30 under the tool bar, else 0; bottom the client height + 20; a minimised
// frame measured from its placement.
void GetMainWindowBounds(Rect* rect, bool desktop);
// The same for a given frame window and tool bar state.
void GetFrameWindowBounds(void* frame, bool toolBar, Rect* rect);

// Moves and sizes a control to the rectangle with its visibility byte
// cleared during the two calls, so that nothing is drawn in between.
void SetControlBounds(Handle control, const Rect* rect);
// With the system-colour option on, the background becomes the button face
// and the foreground the button text colour; otherwise nothing changes.
void UseSystemButtonColors();
// The next standard file dialog shows one file type.
void SetSaveDialogFileType(FourCharCode type);

// A rectangle of a minimised or maximised window moved by the distance from
// that position to the window's normal placement; a normal window's, or one
// without a native window, stays.
struct GrafPort;
void GetNativeWindowBounds(GrafPort* window, Rect* rect);

// The frame's menu bar taken away and given back: HideMenuBar remembers the
// foreground window's menu and removes it (once: a second call while hidden
// does nothing); ShowMenuBar gives the remembered menu to the window in the
// foreground then and answers SetMenu's result, 0 when nothing was hidden.
void HideMenuBar();
int32_t ShowMenuBar();
// The help menu, the last menu of the frame window's menu bar: an item
// inserted at a position (0 the first) with the command value as its
// identifier and the item data as its data, a separator for command value
// 0; the item at position - 1 deleted; the count of its items (0 without a
// frame, a bar or a help menu). False when nothing changed.
bool InsertHelpMenuItem(int16_t position, uint32_t commandValue, uintptr_t itemData);
bool DeleteHelpMenuItem(int16_t position);
int32_t GetLastMenuItemCount();
// --- The native side of the engine's windows ---
// The global rectangle in the client coordinates of the window's top-level
// window: a pop-up window's frame window, a child window's first ancestor
// that is no child; then 20 lower (top and bottom). Nothing without a
// native window.
void GlobalRectToFrameClient(GrafPort* window, Rect* rect);
// Only for a window with a maximise box: mode 8 maximises it unless it is
// maximised, another mode restores a maximised one. The answer is the show
// call's (or, when nothing was shown, the style read).
int32_t ZoomNativeWindow(GrafPort* window, int16_t mode);
bool IsWindowIconic(GrafPort* window);
// Restores the window when it is minimised.
void RestoreIconicWindow(GrafPort* window);
// The window part at a global point and the window there (null when the
// part has no window).
int16_t FindWindowAtPoint(Point point, GrafPort** window);
// Only while the native window is minimised (and not on the Windows 95
// family): draws colour icon index in the 32 by 32 square at the window's
// top-left corner within an update of the window; whether it is minimised.
bool DrawWindowIcon(GrafPort* window, int16_t index);
// Disposes the icons DrawWindowIcon kept (at quit).
void ReleaseWindowIcons();
// Sends the window's native window a left-button press on its caption at
// the cursor, so that the system's own move loop runs; arguments[0] is the
// window. Runs on the scheduler's stack (CallOnMainStack).
int32_t StartCaptionDrag(const intptr_t* arguments, int16_t count);
// The frame window's title from a string of at most 63 characters, in the
// system's character set (except in double-byte mode).
void SetFrameTitle(const uint8_t* title);
// Places the frame's document area (the MDI client) at its normal place
// moved down by height and made shorter by height, leaving room for the
// tool bar window above it.
void AdjustFrameForToolBar(int16_t height);
// The title last given (tests; the frame may not exist yet).
const uint8_t* FrameTitle();
// Disposes the start-up window when one is open, then compacts memory.
void CloseStartupWindow();
// Start-up: waits up to ten rounds of events for the engine to have
// started in its frame and, unless it was done before, hands the frame's
// private message 1000, when one is posted, to the frame window procedure.
void ProcessPendingFrameMessage();
// Set once the pending message was handed on: later calls do nothing.
extern uint8_t FramePendingMessageHandled;
constexpr uint32_t kFramePendingMessage = 1000;

// --- Controls ---
// A left-button press at the point (local: v in the low half, h in the high
// half of the packed toolbox point) sent to the native window the control
// stands in.
void SendMouseDownToControl(Handle control, int32_t packedPoint);
// Presses every active control of the front process window whose title
// carries "&" + the character (compared in upper case): shown pushed for 15
// ticks, then its window gets WM_COMMAND; the count pressed (low byte).
uint8_t PressButtonByMnemonic(uint8_t character);

// --- Print dialog ---
// The print-preview check box of the system's print dialog: offered while
// the engine asks for the option (the printing layer sets both fields from
// the process's setting before the dialog and reads checked back after).
struct PrintPreviewOption {
    uint8_t offered = 0;
    uint8_t checked = 0;
};
extern PrintPreviewOption gPrintPreviewOption;
constexpr int32_t kPrintPreviewBoxId = 12856;
// Called by the toolbox library around the system's print dialog (the
// record is its PRINTDLGA): while the preview is offered, installing puts
// PrintDialogHookProc and the enable-hook flag into the record; removing
// takes both out.
void InstallPrintDialogHook(int32_t installing, intptr_t unused1, intptr_t unused2, void* record);
// The hook: on WM_INITDIALOG adds the check box (item 6 of 'STR#' 128)
// under the dialog's controls and makes the dialog taller; a click on the
// box toggles the preview.
intptr_t PrintDialogHookProc(win32::HWND dialog, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);

// --- Printed pages ---
// Draws the picture by way of a Windows metafile: the picture is played
// into an enhanced metafile's context (a port over it, TbxUseHDCPort) in
// its frame, and the metafile is played into the current port's context in
// the picture's frame; into a picture being recorded, the metafile goes as
// the pixels it plays to (TbxDrawObjectIntoPicture). Print method 3 closes
// its pages this way.
void DrawPictureThroughMetafile(Handle picture);

// --- Colours ---
// The foreground and background colours become the engine's stored defaults.
void RestoreDefaultColors();
// Erases the rectangle of the current port with the system button colours
// around it when the system-colour option is on.
void EraseRectWithSystemColors(const Rect* rect);
// The bits-drawing procedure in front of the standard one: in a 32-bit
// pixel map the magenta pixels (0x00FF00FF) of the source rectangle's rows
// become the button face colour (option on) or white; in an indexed map the
// first colour-table entry with red and blue full and green not 0 does. Then
// the standard procedure draws.
void DrawSystemColoredControlPart(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect,
                                  int16_t mode, Handle maskRegion);
