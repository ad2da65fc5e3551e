// Modal dialogs made from the program's dialog templates, run headless: the
// dialog procedure gets the messages a user's actions would send, and the
// responder (DialogResponder.h) acts as the user. The one template here is
// 103, the list dialog: a list box 1006, OK 1 and Cancel 2.
#pragma once

#include "platform/win32/CommonDialogs.h"

namespace win32 {

using INT_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr LRESULT LB_ERR = -1;
constexpr WORD LBN_DBLCLK = 2;
// A template named by number.
inline LPCSTR MakeIntResource(int32_t id) { return reinterpret_cast<LPCSTR>(uintptr_t(uint16_t(id))); }

// Runs the dialog: WM_INITDIALOG (lParam: param), then the responder's
// choice as OK (a chosen line selected first) or Cancel; when the procedure
// has not ended the dialog by then, WM_DESTROY and 0. The result EndDialog
// gave; -1 for a template that does not exist.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
// The list box's messages (LB_ADDSTRING: lParam a C string); others 0.
LRESULT SendDlgItemMessageA(HWND dialog, int32_t id, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace win32
