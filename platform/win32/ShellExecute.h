// ShellExecuteA with the "open" verb: a URL or document handed to the
// desktop's opener.
//
// With a display ($DISPLAY or $WAYLAND_DISPLAY set) the file is given to
// `xdg-open` as one argument of its own (never through a shell, so nothing
// in the text can become a command). Without one nothing is started and the
// request is only recorded. Every request is recorded, for tests.
#pragma once

#include "platform/win32/Types.h"

#include <string>
#include <vector>

namespace win32 {

// Above 32 when the opener was started or the request recorded; 31 (no
// association) for another verb or an empty file; 2 when it could not start.
// With parameters, the file is a program (as FindExecutableA names one) and
// is started with the parameters as its one argument (the ANSI text turned
// to UTF-8); the request is recorded as "<file> <parameters>".
intptr_t ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder, int show);
// The program that opens the file (an existing one): the desktop's opener,
// "xdg-open", copied into result (MAX_PATH characters); above 32 then, 2
// when the file does not exist, 31 for no file.
intptr_t FindExecutableA(LPCSTR file, LPCSTR folder, LPSTR result);
// The files asked for since the last clear.
const std::vector<std::string>& ShellExecuteRequests();
void ClearShellExecuteRequests();

} // namespace win32
