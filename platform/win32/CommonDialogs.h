// The common dialogs (open and save file, folder browser, colour), answered
// by the dialog responder (DialogResponder.h), and the few window calls their
// hooks use on the dialog's controls.
//
// What callers rely on:
// - With no responder every dialog answers as cancelled: FALSE (or null) and
//   CommDlgExtendedError 0.
// - GetOpenFileNameA/GetSaveFileNameA take a record of 76 or 88 bytes
//   (lStructSize; anything else: FALSE with CDERR_STRUCTSIZE). The filter
//   text is pairs of zero-terminated description and pattern, ending with an
//   empty description. On OK the file buffer holds the full path (a name typed
//   without a folder is joined to the initial folder) and nFilterIndex the
//   chosen filter; a path longer than the buffer gives FALSE with
//   FNERR_BUFFERTOOSMALL.
// - With OFN_ENABLEHOOK the hook is a child dialog of the common dialog: it
//   gets WM_INITDIALOG (lParam: the record), then WM_NOTIFY CDN_INITDONE;
//   each filter change sends CDN_TYPECHANGE, each item listed with
//   OFN_ENABLEINCLUDENOTIFY sends CDN_INCLUDEITEM. The common dialog's type
//   box is control 1136 (CB_GETCURSEL), its name box 1152, OK 1, Cancel 2.
//   With OFN_ENABLETEMPLATE the child holds the controls of the template
//   named lpTemplateName in hInstance (ModuleResources.h): a 'DLOG' whose
//   'DITL' lists the items; an item's first four bytes hold its control id.
//   A missing template gives FALSE with CDERR_FINDRESFAILURE.
// - A WM_COMMAND with IDCANCEL posted to the common dialog closes it as
//   cancelled once the current action is over.
#pragma once

#include "platform/win32/DialogResponder.h"
#include "platform/win32/Types.h"

namespace win32 {

using UINT_PTR = uintptr_t;
using LRESULT = intptr_t;
using LPOFNHOOKPROC = UINT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

struct OPENFILENAMEA {
    DWORD lStructSize; // 76, or 88 with the three fields at the end
    HWND hwndOwner;
    HINSTANCE hInstance; // where the template is found
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex; // 1-based, in and out
    LPSTR lpstrFile;    // initial name in, path out
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;    // out: where the name starts in the path
    WORD nFileExtension; // out: where the extension starts (0 when none)
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};

constexpr DWORD kOpenFileRecordSize = 76;
constexpr DWORD kOpenFileRecordSizeEx = 88;

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_SHAREAWARE = 0x00004000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_LONGNAMES = 0x00200000;
constexpr DWORD OFN_ENABLEINCLUDENOTIFY = 0x00400000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// Window messages and notifications the hooks see.
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr UINT CDN_INITDONE = UINT(-601);
constexpr UINT CDN_TYPECHANGE = UINT(-607);
constexpr UINT CDN_INCLUDEITEM = UINT(-608);
constexpr int32_t kTypeBoxId = 1136;
constexpr int32_t kNameBoxId = 1152;

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
struct OFNOTIFYA {
    NMHDR hdr;
    OPENFILENAMEA* lpOFN;
    LPSTR pszFile;
};
// CDN_INCLUDEITEM: the item's name (our stand-in for the shell's item id).
struct OFNOTIFYEXA {
    NMHDR hdr;
    OPENFILENAMEA* lpOFN;
    LPVOID psf;
    LPVOID pidl; // the item's name, zero-terminated
};

// Extended errors after FALSE.
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;
constexpr DWORD CDERR_NOHOOK = 0x000B;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

BOOL GetOpenFileNameA(OPENFILENAMEA* record);
BOOL GetSaveFileNameA(OPENFILENAMEA* record);
// The reason of the last FALSE; 0 after a cancel.
DWORD CommDlgExtendedError();

// Folder browser. The item list answered is freed with ILFree.
struct ITEMIDLIST;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
using BFFCALLBACK = int32_t (*)(HWND window, UINT message, LPARAM lParam, LPARAM data);
struct BROWSEINFOA {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPSTR pszDisplayName; // out: the folder's name (MAX_PATH bytes), when given
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int32_t iImage;
};
// The folder the responder chose, or null when cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderA(BROWSEINFOA* info);
// The path of the item into path (MAX_PATH bytes); FALSE when it is null or
// the path does not fit.
BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE item, LPSTR path);
void ILFree(PIDLIST_ABSOLUTE item);

struct CHOOSECOLORA {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult; // in: the start colour; out: the choice
    COLORREF* lpCustColors; // 16 colours
    DWORD Flags;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};
constexpr DWORD kChooseColorRecordSize = 36; // lStructSize as callers fill it
constexpr DWORD CC_RGBINIT = 0x00000001;
// Another record size gives FALSE with CDERR_STRUCTSIZE; cancelled: FALSE, 0.
BOOL ChooseColorA(CHOOSECOLORA* record);

// --- The window calls of the dialogs' controls ---
// Only the windows of a running common dialog exist; any other value is
// refused (null, 0 or FALSE).
HWND GetParent(HWND window);
HWND GetDlgItem(HWND dialog, int32_t id);
int32_t GetDlgCtrlID(HWND window);
int32_t GetWindowTextA(HWND window, LPSTR text, int32_t max);
BOOL SetWindowTextA(HWND window, LPCSTR text);
// The window's rectangle in screen coordinates.
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL ScreenToClient(HWND window, POINT* point);
// Position in the parent's client coordinates.
BOOL MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint);
// CB_GETCURSEL on the type box; WM_SETFONT records the font (GetControlFont).
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queued for the window (a dialog's or any window made in FrameWindows);
// WM_COMMAND IDCANCEL to the common dialog closes it. FALSE for a window
// that does not exist.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A posted message, as PeekMessageA hands it out.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;
// The oldest posted message for the window (null: any window) whose number
// lies in [first, last] (both 0: any number); taken from the queue with
// PM_REMOVE. FALSE when there is none.
BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove);
// The pump: hands each message posted to a window made in FrameWindows to
// its procedure, oldest first (a running dialog keeps its own). Messages
// posted meanwhile wait for the next pump. Run by TbxSystemTask.
void DeliverPostedMessages();
// The last font set with WM_SETFONT on the control, and whether any was set.
bool GetControlFont(HWND window, WPARAM* font);
// The frame the shell handed the toolbox library, once it exists (null
// before; headless no other program's window is in front).
HWND GetForegroundWindow();
HWND GetActiveWindow();

// Tests: forgets the responder and the last error.
void ResetCommonDialogs();

} // namespace win32
