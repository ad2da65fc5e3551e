// Helpers over the native side of the engine's windows that need no window
// layer of their own: how the toolbox library creates the next native
// window, the key filters of the engine dialogs, the list dialog that stands
// in for long pop-up menus, and the main window's bounds.
#pragma once

#include "platform/toolbox/MacTypes.h"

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
