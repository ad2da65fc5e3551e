// How a Win32 path names a file here.
//
// Paths are POSIX paths. In a path handed to a Win32 call:
// - a backslash reads as a separator, and the "\\?\" prefix of the wide calls
//   is dropped;
// - ANSI text is the Windows code page 1252 and wide text is UTF-16; the file
//   system holds UTF-8 names, so both are converted, and names handed back by
//   the ANSI calls come back in code page 1252 ("?" for a character the code
//   page lacks);
// - a component that does not exist by its exact name is the one entry of its
//   folder whose name matches it ignoring case, when there is exactly one
//   (databases made elsewhere name their companion files in any case); with
//   none or several, the name stays as given (and is then missing).
#pragma once

#include "platform/win32/Types.h"

#include <string>

namespace win32 {

// The UTF-8 POSIX form of a path, separators and prefix dealt with, not yet
// matched against the disk.
std::string PathFromAnsi(LPCSTR path);
std::string PathFromWide(LPCWSTR path);
// Matches each component against the disk as described above. A path whose
// folders do not exist comes back with the missing part as given.
std::string ResolvePath(const std::string& path);
// PathFromAnsi/PathFromWide followed by ResolvePath.
std::string ResolveAnsiPath(LPCSTR path);
std::string ResolveWidePath(LPCWSTR path);

// Code page 1252 and UTF-16 forms of a UTF-8 text (for names handed back).
std::string AnsiFromUtf8(const std::string& text);
std::u16string WideFromUtf8(const std::string& text);
std::string Utf8FromAnsi(const std::string& text);
std::string Utf8FromWide(const std::u16string& text);

// Whether two names are equal ignoring the case of letters (ASCII and
// Latin-1).
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// Copies text and its terminating zero into buffer of `size` characters. When
// it fits, answers its length; otherwise answers the size needed including
// the zero (the Win32 convention for path answers) and leaves the buffer alone.
DWORD CopyPathAnswer(const std::string& text, LPSTR buffer, DWORD size);

} // namespace win32
