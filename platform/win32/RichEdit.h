// The rich-text control: window class "RichEdit20A", made available by
// loading the built-in module "riched20.dll" (Libraries.h), over the
// toolbox's TextEdit engine.
//
// It answers exactly the messages the framework's rich-text field sends:
// selection, replacement (undoable), text and selected text, the text's
// length in UTF-16 units, paragraph alignment, character formats of the
// selection, hiding the selection, finding UTF-16 text downwards, the
// formatting rectangle, and undo and redo of replacements. Characters are
// held in the Windows ANSI set (code page 1252), one byte each, so a length
// in UTF-16 units is the byte count. The text holds at most 32767 bytes; a
// replacement that would pass it changes nothing.
//
// Headless nothing is drawn: the control keeps its text and formats for the
// messages to read back. Its TextEdit record lives in the parent toolbox
// window's port, so widths are measured as that window would draw them.
// Typing reaches it as WM_CHAR (a character, 8 deleting backwards) and
// WM_KEYDOWN (Return, Delete, Left and Right), each an undoable change.
#pragma once

#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"
#include "platform/win32/Paths.h"

namespace win32 {

constexpr char kRichEditClassName[] = "RichEdit20A";

// OLE needs nothing set up here; S_OK.
HRESULT OleInitialize(void* reserved);
void OleUninitialize();

// Registers the class (the module's loading does it; a second call does
// nothing).
void RegisterRichEditClass();

// --- Styles ---
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_SAVESEL = 0x00008000;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr int SW_HIDE = 0;

// Enabling keeps WS_DISABLED in the window's style; answers whether the
// window was disabled before. Windows made here only.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

// --- Messages ---
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_GETRECT = 0x00B2;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_CANUNDO = 0x00C6;
constexpr UINT EM_UNDO = 0x00C7;
constexpr UINT EM_EMPTYUNDOBUFFER = 0x00CD;
constexpr UINT EM_EXGETSEL = WM_USER + 52;
constexpr UINT EM_GETCHARFORMAT = WM_USER + 58;
constexpr UINT EM_GETSELTEXT = WM_USER + 62;
constexpr UINT EM_HIDESELECTION = WM_USER + 63;
constexpr UINT EM_SETCHARFORMAT = WM_USER + 68;
constexpr UINT EM_SETPARAFORMAT = WM_USER + 71;
constexpr UINT EM_REDO = WM_USER + 84;
constexpr UINT EM_CANREDO = WM_USER + 85;
constexpr UINT EM_GETTEXTEX = WM_USER + 94;
constexpr UINT EM_GETTEXTLENGTHEX = WM_USER + 95;
constexpr UINT EM_FINDTEXTEXW = WM_USER + 124;

// A range of characters; cpMax -1 is the end of the text.
struct CHARRANGE {
    LONG cpMin;
    LONG cpMax;
};

// EM_SETCHARFORMAT / EM_GETCHARFORMAT: wParam SCF_SELECTION.
constexpr WPARAM SCF_SELECTION = 0x0001;
constexpr DWORD CFM_BOLD = 0x00000001;
constexpr DWORD CFM_ITALIC = 0x00000002;
constexpr DWORD CFM_UNDERLINE = 0x00000004;
constexpr DWORD CFM_SHADOW = 0x00000400;
constexpr DWORD CFM_OUTLINE = 0x00200000;
constexpr DWORD CFM_UNDERLINETYPE = 0x00800000;
constexpr DWORD CFM_FACE = 0x20000000;
constexpr DWORD CFM_COLOR = 0x40000000;
constexpr DWORD CFM_SIZE = 0x80000000;
constexpr DWORD CFE_BOLD = CFM_BOLD;
constexpr DWORD CFE_ITALIC = CFM_ITALIC;
constexpr DWORD CFE_UNDERLINE = CFM_UNDERLINE;
constexpr DWORD CFE_SHADOW = CFM_SHADOW;
constexpr DWORD CFE_OUTLINE = CFM_OUTLINE;
constexpr BYTE CFU_UNDERLINENONE = 0;
constexpr BYTE CFU_UNDERLINE = 1;
constexpr int LF_FACESIZE = 32;
struct CHARFORMAT2A {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    LONG yHeight; // twips
    LONG yOffset;
    DWORD crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    char szFaceName[LF_FACESIZE];
    WORD wWeight;
    SHORT sSpacing;
    DWORD crBackColor;
    DWORD lcid;
    DWORD dwReserved;
    SHORT sStyle;
    WORD wKerning;
    BYTE bUnderlineType;
    BYTE bAnimation;
    BYTE bRevAuthor;
    BYTE bReserved1;
};

// EM_SETPARAFORMAT: only the alignment is kept.
constexpr DWORD PFM_ALIGNMENT = 0x00000008;
constexpr WORD PFA_LEFT = 1;
constexpr WORD PFA_RIGHT = 2;
constexpr WORD PFA_CENTER = 3;
constexpr WORD PFA_JUSTIFY = 4;
struct PARAFORMAT2 {
    UINT cbSize;
    DWORD dwMask;
    WORD wNumbering;
    WORD wEffects;
    LONG dxStartIndent;
    LONG dxRightIndent;
    LONG dxOffset;
    WORD wAlignment;
    SHORT cTabCount;
    LONG rgxTabs[32];
};

// EM_GETTEXTEX (lParam the buffer, cb its size in bytes; the text in the
// ANSI set, cut to fit with its zero) and EM_GETTEXTLENGTHEX.
constexpr DWORD GT_DEFAULT = 0;
constexpr DWORD GT_SELECTION = 2;
constexpr UINT CP_UNICODE = 1200;
struct GETTEXTEX {
    DWORD cb;
    DWORD flags;
    UINT codepage;
    LPCSTR lpDefaultChar;
    BOOL* lpUsedDefChar;
};
constexpr DWORD GTL_DEFAULT = 0;
constexpr DWORD GTL_PRECISE = 2;
constexpr DWORD GTL_NUMCHARS = 8;
struct GETTEXTLENGTHEX {
    DWORD flags;
    UINT codepage;
};

// EM_FINDTEXTEXW: wParam FR_DOWN; answers the match's start (also in
// chrgText) or -1.
constexpr WPARAM FR_DOWN = 0x00000001;
struct FINDTEXTEXW {
    CHARRANGE chrg;
    LPCWSTR lpstrText;
    CHARRANGE chrgText;
};

} // namespace win32
