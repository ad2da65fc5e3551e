// Directory searches: FindFirstFile, FindNextFile, FindClose.
//
// The pattern is a folder path followed by a name pattern in which "*" stands
// for any run of characters and "?" for one; "*.*" matches every name, also
// names without a dot. Names match ignoring case. The folder is read once when
// the search starts; its entries come sorted, "." and ".." first (so a search
// of an empty folder finds exactly those two, then fails with 18), then by
// name ignoring case. A symbolic link is reported with its target's kind and
// size and the REPARSE_POINT attribute.
#pragma once

#include "platform/win32/Files.h"

namespace win32 {

// One entry of a search, with its name in 8-bit (code page 1252) or UTF-16
// characters.
template <typename Char>
struct FindData {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    Char cFileName[MAX_PATH];
    Char cAlternateFileName[14]; // always empty
};
using WIN32_FIND_DATAA = FindData<char>;
using WIN32_FIND_DATAW = FindData<WCHAR>;

// Starts a search and gives its first entry. INVALID_HANDLE_VALUE with 2
// when nothing matches in an existing folder, 3 when the folder is missing.
// A name longer than MAX_PATH - 1 characters is skipped.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
// The next entry; FALSE with 18 when there are no more.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
// Ends a search (a search handle is not closed by CloseHandle's callers, but
// either call releases it).
BOOL FindClose(HANDLE search);

// Whether a name matches a Win32 name pattern (ignoring case).
bool MatchesNamePattern(const std::string& name, const std::string& pattern);

} // namespace win32
