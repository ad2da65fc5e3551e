// Profile (INI) files: the settings files the engine reads and writes.
//
// A profile file is text: "[section]" lines open sections, "key=value" lines
// give values, lines starting with ';' are comments. Section and key names
// compare without regard to case; values keep their case, with the spaces
// around them trimmed. A file name without a folder is looked for in the
// user's configuration folder ($QZ_CONFIG_DIR, else $XDG_CONFIG_HOME/qzengine,
// else ~/.config/qzengine), as the system folder was on the original platform.
// Writes rewrite the whole file at once (to a temporary file renamed over the
// old one) so that an interrupted write never leaves half a file.
#pragma once

#include "platform/win32/Kernel.h"

#include <string>

namespace win32 {

// Copies the value (or the default when the section, the key or the file is
// missing) into buffer, cut to size - 1 characters and zero-terminated;
// answers the characters copied. A null section gives every section name, a
// null key every key of the section, each zero-terminated, with a second zero
// at the end.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                               DWORD size, LPCSTR fileName);
// The value read as a decimal integer (leading digits, optional sign); the
// default when the key is missing or holds no number.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName);
// Sets a value (creating the file and section as needed); a null value removes
// the key, a null key removes the section. Answers 0 when the file cannot be
// written.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);

// The same calls on the user's own profile ("WIN.INI" in the configuration folder).
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size);
BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value);

// Where a bare profile file name is kept.
std::string ProfileFolder();
std::string ResolveProfilePath(LPCSTR fileName);

// The Windows folder stands for the user's configuration folder, where the
// engine's own settings are: ProfileFolder(). Answers the path's length, or
// the size needed (with the terminator) when the buffer is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);

} // namespace win32
