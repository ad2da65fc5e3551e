// The system clipboard, in-process: data of numbered formats, each a block
// or a GDI object that the clipboard owns once it is given.
//
// What callers rely on: the clipboard is opened by one caller at a time;
// EmptyClipboard and SetClipboardData work only while it is open. Every
// EmptyClipboard and SetClipboardData raises the sequence number, so a caller
// can tell that the clipboard changed. SetClipboardData takes ownership of
// the handle: CF_BITMAP and CF_PALETTE hold GDI objects, CF_ENHMETAFILE an
// enhanced metafile, every other format a GlobalAlloc block (for
// CF_METAFILEPICT, a block holding a METAFILEPICT (Metafiles.h) whose metafile the
// clipboard also owns); replacing or emptying frees them. GetClipboardData
// answers the clipboard's own handle (null when the format is absent): the
// caller copies what it needs and frees nothing. Registered formats are
// numbered from 0xC000 up, one number per name (names compared without
// regard to case, as the system does). Clipboard data is an untyped
// pointer (a block, a GDI object or a metafile), not a kernel HANDLE.
#pragma once

#include "platform/win32/Kernel.h"
#include "platform/win32/Metafiles.h"
#include "platform/win32/Types.h"

#include <string>

namespace win32 {

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_METAFILEPICT = 3;
constexpr UINT CF_OEMTEXT = 7;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_PALETTE = 9;
constexpr UINT CF_ENHMETAFILE = 14;
constexpr UINT CF_DSPTEXT = 0x0081;

// Blocks handed to the clipboard are shared between programs on the
// original system; here the flag is accepted and means nothing more.
constexpr UINT GMEM_DDESHARE = 0x2000;

// Opens the clipboard for the window (null: the program). FALSE when it is
// already open.
BOOL OpenClipboard(HWND owner);
// FALSE when it was not open.
BOOL CloseClipboard();
// Frees every format's data and makes the opener the owner. FALSE when the
// clipboard is not open.
BOOL EmptyClipboard();
// Puts the handle as the format's data (replacing and freeing the earlier
// data). Answers the handle, or null when the clipboard is not open or the
// handle is null (delayed rendering is not offered).
void* SetClipboardData(UINT format, void* data);
// The format's data, or null when it is absent or the clipboard is not open.
void* GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// The number of a registered format (0xC000 to 0xFFFF), the same for the
// same name; 0 for an empty name or a full table.
UINT RegisterClipboardFormatA(LPCSTR name);
// The name of a registered format into the buffer (cut to size - 1 and
// zero-ended); the characters copied, 0 for a format not registered.
int GetClipboardFormatNameA(UINT format, LPSTR name, int size);
DWORD GetClipboardSequenceNumber();

// The desktop's clipboard, with a desktop front end: CF_TEXT is also the
// desktop clipboard's text. What is put as CF_TEXT goes out as UTF-8 with
// LF line ends; text another program puts there (UTF-8) replaces the
// clipboard's contents as CF_TEXT (code page 1252, CR LF line ends, ended
// with a zero), raises the sequence number and sends WM_DRAWCLIPBOARD to
// the clipboard viewer. Text equal to what the program itself last put is
// not a change: false then.
bool TakeDesktopClipboardText(const std::string& utf8);
// The window that hears of clipboard changes (SetClipboardViewer), or null.
void SetClipboardViewerWindow(HWND window);

// Tests: empties and closes the clipboard and forgets registered formats.
void ResetClipboard();

} // namespace win32
