/*
 * Searches a folder by name pattern in the manner of FindFirstFile, on top of opendir and stat.
 * StartSearch reads, filters and sorts the whole folder at once and keeps the result behind a
 * handle; NextEntry then walks that list, so later changes on disk do not show in a running
 * search. The A and W functions share this path and differ in how they convert the pattern and
 * fill the caller's record. FindClose ends the search.
 */
#include "platform/win32/FileFind.h"

#include "platform/win32/Handles.h"
#include "platform/win32/Paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace win32 {

namespace {

struct FoundEntry {
    std::string name; // UTF-8
    DWORD attributes;
    FILETIME creation, access, write;
    uint64_t size;
};

// A running search: the matching entries, read when it started.
struct FindObject : KernelObject {
    FindObject() : KernelObject(KernelObjectKind::Find) {}
    std::vector<FoundEntry> entries;
    // Index of the entry the next call hands out; it stays at the end once the list is used up, so
    // further calls fail the same way.
    size_t next = 0;
};

// Wildcard patterns fold ASCII letters only; plain names use SameNameIgnoringCase.
std::string Lower(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = s[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        out += char(c);
    }
    return out;
}

// After a mismatch the last "*" takes one more character and matching restarts behind it. With
// "aab" and "*ab", the first try fails at the second "a"; resume moves there and "ab" then
// matches. Earlier stars need no retry, as the last one can absorb whatever they could.
bool Match(const char* name, const char* pattern) {
    // Iterative wildcard match with backtracking to the last "*".
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; trailing stars may still match nothing, anything else left in the
    // pattern is a mismatch.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

// Puts "." and ".." first, then orders without regard to ASCII case. Names equal but for case fall
// back to a byte comparison, so the order does not depend on what readdir returned first.
bool Before(const FoundEntry& a, const FoundEntry& b) {
    auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
    std::string la = Lower(a.name), lb = Lower(b.name);
    return la != lb ? la < lb : a.name < b.name;
}

HANDLE StartSearch(const std::string& rawPattern, FoundEntry& first) {
    size_t slash = rawPattern.rfind('/');
    std::string folder = slash == std::string::npos ? "." : rawPattern.substr(0, slash + 1);
    std::string namePattern =
        slash == std::string::npos ? rawPattern : rawPattern.substr(slash + 1);
    // As on Windows, "*.*" also finds names without a dot.
    if (namePattern == "*.*") namePattern = "*";
    folder = ResolvePath(folder);
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        // A missing folder is told apart from a folder without matches, which gives
        // ERROR_FILE_NOT_FOUND further down.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto* search = new FindObject;
    while (dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name.size() >= MAX_PATH || !MatchesNamePattern(name, namePattern)) continue;
        std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat linkStat, st;
        // An entry removed since readdir returned it is left out.
        if (lstat(path.c_str(), &linkStat) != 0) continue;
        // Attributes, times and size come from a link's target; a link whose target cannot be read
        // is described by itself. A link to a folder thus carries both the reparse point and the
        // directory attribute.
        if (stat(path.c_str(), &st) != 0) st = linkStat;
        FoundEntry e;
        e.name = name;
        e.attributes = 0;
        if (S_ISLNK(linkStat.st_mode)) e.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        e.attributes |= S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        // Dot files count as hidden, but "." and ".." do not.
        if (name.size() > 1 && name[0] == '.' && name != "..")
            e.attributes |= FILE_ATTRIBUTE_HIDDEN;
        if (!(st.st_mode & S_IWUSR)) e.attributes |= FILE_ATTRIBUTE_READONLY;
        e.creation = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
        e.access = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
        e.write = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        e.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        search->entries.push_back(e);
    }
    closedir(dir);
    if (search->entries.empty()) {
        delete search;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(search->entries.begin(), search->entries.end(), Before);
    first = search->entries[0];
    // Entry 0 goes back to the caller right away, so NextEntry starts at 1.
    search->next = 1;
    HANDLE h = NewKernelHandle(search);
    // Callers test for INVALID_HANDLE_VALUE alone, so a null handle is turned into it.
    return h ? h : INVALID_HANDLE_VALUE;
}

bool NextEntry(HANDLE handle, FoundEntry& entry) {
    auto* search = static_cast<FindObject*>(LookupKernelHandle(handle, KernelObjectKind::Find));
    if (!search) return false;
    if (search->next >= search->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    entry = search->entries[search->next++];
    return true;
}

template <typename Data> void FillCommon(const FoundEntry& e, Data* data) {
    data->dwFileAttributes = e.attributes;
    data->ftCreationTime = e.creation;
    data->ftLastAccessTime = e.access;
    data->ftLastWriteTime = e.write;
    // The size is split into two 32-bit halves: 5368709120 bytes (5 GiB) gives high 1 and low
    // 1073741824.
    data->nFileSizeHigh = DWORD(e.size >> 32);
    data->nFileSizeLow = DWORD(e.size);
    data->dwReserved0 = 0;
    data->dwReserved1 = 0;
    data->cAlternateFileName[0] = 0;
}

void Fill(const FoundEntry& e, WIN32_FIND_DATAA* data) {
    FillCommon(e, data);
    // Cut after conversion, since the length can change with the encoding; one place is kept for
    // the closing zero.
    std::string name = AnsiFromUtf8(e.name).substr(0, MAX_PATH - 1);
    std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
}

void Fill(const FoundEntry& e, WIN32_FIND_DATAW* data) {
    FillCommon(e, data);
    std::u16string name = WideFromUtf8(e.name).substr(0, MAX_PATH - 1);
    std::copy(name.begin(), name.end(), data->cFileName);
    data->cFileName[name.size()] = 0;
}

} // namespace

bool MatchesNamePattern(const std::string& name, const std::string& pattern) {
    if (pattern == "*" || pattern == "*.*") return true;
    if (pattern.find_first_of("*?") == std::string::npos)
        return SameNameIgnoringCase(name, pattern);
    // Both sides are lowered because Match compares bytes exactly.
    return Match(Lower(name).c_str(), Lower(pattern).c_str());
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
    FoundEntry first;
    HANDLE h = StartSearch(PathFromAnsi(pattern), first);
    if (h != INVALID_HANDLE_VALUE && data) Fill(first, data);
    return h;
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
    FoundEntry first;
    HANDLE h = StartSearch(PathFromWide(pattern), first);
    if (h != INVALID_HANDLE_VALUE && data) Fill(first, data);
    return h;
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
    FoundEntry e;
    // At the end of the list this answers 0 with ERROR_NO_MORE_FILES, and the caller's record is
    // left as it was.
    if (!NextEntry(search, e)) return 0;
    if (data) Fill(e, data);
    return 1;
}

BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data) {
    FoundEntry e;
    if (!NextEntry(search, e)) return 0;
    if (data) Fill(e, data);
    return 1;
}

BOOL FindClose(HANDLE search) {
    if (!LookupKernelHandle(search, KernelObjectKind::Find)) return 0;
    return CloseHandle(search);
}

} // namespace win32
