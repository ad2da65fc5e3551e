// The tree-view control: window class "SysTreeView32", offered once
// InitCommonControls has run, drawn on the software screen into its parent
// toolbox window's port.
//
// Items are handles the control hands out (small numbers, so they also fit
// the engine's 32-bit item identifiers); an item's text is kept by the
// control or, for LPSTR_TEXTCALLBACKA, asked of the parent each time it is
// needed (TVN_GETDISPINFOA). Notifications reach the parent's procedure as
// WM_NOTIFY with the control's id, at the moment the Win32 control sends
// them: expanding (which the parent may refuse), expanded, selection
// changing and changed, deleting, beginning a drag, beginning and ending a
// label edit, and NM_DBLCLK.
//
// Clicks arrive as WM_LBUTTONDOWN in client coordinates: on the button the
// item expands or collapses; on the label or icon the item is selected,
// then, while the button stays down (the toolbox mouse), a move of more
// than four points begins a drag. A second press on the same item within
// the double-click time is a double click: NM_DBLCLK, and the item expands
// or collapses unless the parent answered non-zero. A label edit
// (TVM_EDITLABELA) takes WM_CHAR: characters are added, Backspace takes one
// away, Return ends it keeping the text, Escape ends it cancelled. Keys
// (WM_KEYDOWN): Up and Down move the selection among visible items, Right
// expands or goes to the first child, Left collapses or goes to the parent.
#pragma once

#include "platform/win32/CommonDialogs.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"

#include <string>

namespace win32 {

constexpr char kTreeViewClassName[] = "SysTreeView32";

// Makes the common controls' classes available (the tree view's); a second
// call does nothing.
void InitCommonControls();

// Whether a class of the name exists: registered, or a system class
// available now. Fills the record's procedure and name when given.
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* windowClass);

using HTREEITEM = struct TREEITEM__*;
inline HTREEITEM TreeItemOf(intptr_t n) { return reinterpret_cast<HTREEITEM>(n); }
inline intptr_t TreeItemNumber(HTREEITEM item) { return reinterpret_cast<intptr_t>(item); }
inline const HTREEITEM TVI_ROOT = TreeItemOf(-0x10000);
inline const HTREEITEM TVI_FIRST = TreeItemOf(-0x0FFFF);
inline const HTREEITEM TVI_LAST = TreeItemOf(-0x0FFFE);
inline char* const LPSTR_TEXTCALLBACKA = reinterpret_cast<char*>(intptr_t(-1));
constexpr int I_CHILDRENCALLBACK = -1;

// Styles.
constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
constexpr DWORD TVS_EDITLABELS = 0x0008;
constexpr DWORD WS_BORDER = 0x00800000;

// Item fields (TVITEMA.mask) and states.
constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIF_CHILDREN = 0x0040;
constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_EXPANDED = 0x0020;

struct TVITEMA {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};

struct TVINSERTSTRUCTA {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMA item;
};

struct TVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
};
constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;

// Messages.
constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_INSERTITEMA = TV_FIRST + 0;
constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;
constexpr UINT TVM_EXPAND = TV_FIRST + 2;
constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;
constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
constexpr UINT TVM_GETINDENT = TV_FIRST + 6;
constexpr UINT TVM_SETINDENT = TV_FIRST + 7;
constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;
constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;
constexpr UINT TVM_GETITEMA = TV_FIRST + 12;
constexpr UINT TVM_SETITEMA = TV_FIRST + 13;
constexpr UINT TVM_EDITLABELA = TV_FIRST + 14;
constexpr UINT TVM_HITTEST = TV_FIRST + 17;
constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;
constexpr UINT TVM_ENDEDITLABELNOW = TV_FIRST + 22;

// TVM_EXPAND's actions.
constexpr UINT TVE_COLLAPSE = 0x0001;
constexpr UINT TVE_EXPAND = 0x0002;
constexpr UINT TVE_TOGGLE = 0x0003;

// TVM_GETNEXTITEM's and TVM_SELECTITEM's relations.
constexpr UINT TVGN_ROOT = 0x0000;
constexpr UINT TVGN_NEXT = 0x0001;
constexpr UINT TVGN_PREVIOUS = 0x0002;
constexpr UINT TVGN_PARENT = 0x0003;
constexpr UINT TVGN_CHILD = 0x0004;
constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
constexpr UINT TVGN_NEXTVISIBLE = 0x0006;
constexpr UINT TVGN_PREVIOUSVISIBLE = 0x0007;
constexpr UINT TVGN_CARET = 0x0009;

// Notifications (WM_NOTIFY codes).
constexpr UINT NM_DBLCLK = UINT(-3);
constexpr UINT TVN_FIRST = UINT(-400);
constexpr UINT TVN_SELCHANGINGA = TVN_FIRST - 1;
constexpr UINT TVN_SELCHANGEDA = TVN_FIRST - 2;
constexpr UINT TVN_GETDISPINFOA = TVN_FIRST - 3;
constexpr UINT TVN_SETDISPINFOA = TVN_FIRST - 4;
constexpr UINT TVN_ITEMEXPANDINGA = TVN_FIRST - 5;
constexpr UINT TVN_ITEMEXPANDEDA = TVN_FIRST - 6;
constexpr UINT TVN_BEGINDRAGA = TVN_FIRST - 7;
constexpr UINT TVN_DELETEITEMA = TVN_FIRST - 9;
constexpr UINT TVN_BEGINLABELEDITA = TVN_FIRST - 10;
constexpr UINT TVN_ENDLABELEDITA = TVN_FIRST - 11;

struct NMTREEVIEWA {
    NMHDR hdr;
    UINT action;
    TVITEMA itemOld;
    TVITEMA itemNew;
    POINT ptDrag;
};

struct NMTVDISPINFOA {
    NMHDR hdr;
    TVITEMA item;
};

// Mouse and focus messages the control takes.
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;

inline LPARAM MakePointParam(int x, int y) {
    return LPARAM(uint32_t(uint16_t(int16_t(x))) | uint32_t(uint16_t(int16_t(y))) << 16);
}

// Tests: the text the label editor holds (empty when no edit runs).
std::string TreeViewEditText(HWND control);

} // namespace win32
