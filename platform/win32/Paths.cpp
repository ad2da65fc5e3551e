/*
 * Turns paths given to Win32 calls into UTF-8 POSIX paths and finds the files they mean on a disk
 * whose names may differ in case. A path is first decoded to UTF-8, then its separators and prefix
 * are normalised, then ResolvePath walks it one component at a time and searches a folder only
 * when the exact name is missing. The text conversions all pass through single code points. No
 * results are kept, so each call looks at the disk afresh.
 */
#include "platform/win32/Paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace win32 {

namespace {

// Code page 1252 bytes 0x80-0x9F; the bytes the code page leaves undefined
// stand for the code point of the same number.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CodePointOfAnsi(uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char32_t(byte);
}

// The reverse of CodePointOfAnsi, or -1 when the code page has no such character. 0x20AC stands
// first in the table and gives 0x80.
int AnsiOfCodePoint(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return int(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 character at text[i] and moves i past it; a malformed
// byte stands for itself.
char32_t NextUtf8(const std::string& text, size_t& i) {
    uint8_t b = uint8_t(text[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A stray continuation byte, or a lead byte whose sequence would run past the end, is taken as
    // a character of its own.
    if (extra == 0 || i + extra >= text.size()) {
        ++i;
        return b;
    }
    // The mask keeps the lead byte's payload. For E2 82 AC it leaves 2, and the two following
    // bytes bring that to 0x20AC.
    char32_t c = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        uint8_t n = uint8_t(text[i + k]);
        if ((n & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the bytes after it are decoded on their own and
            // none is lost.
            ++i;
            return b;
        }
        c = (c << 6) | (n & 0x3F);
    }
    i += extra + 1;
    return c;
}

char32_t FoldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no small form.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

// Backslashes become slashes and the "\\?\" (or "//?/") prefix goes.
std::string Normalise(std::string path) {
    for (char& ch : path)
        if (ch == '\\') ch = '/';
    // Compared after the slashes are turned, so one test covers both spellings of the prefix.
    if (path.compare(0, 4, "//?/") == 0) path.erase(0, 4);
    return path;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link counts as present even when its target
    // is missing.
    return lstat(path.c_str(), &st) == 0;
}

// The one entry of folder matching name ignoring case; empty when there are
// none or several.
std::string UniqueCaseMatch(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string found;
    int matches = 0;
    while (dirent* entry = readdir(dir)) {
        // The count goes up only for matching names and the first is kept; a second match makes
        // the answer empty, since either file could be meant.
        if (SameNameIgnoringCase(entry->d_name, name) && ++matches == 1) found = entry->d_name;
    }
    closedir(dir);
    return matches == 1 ? found : std::string();
}

} // namespace

// Two indices are needed because equal characters may take different numbers of bytes: a lone byte
// 0xE9 equals the two-byte form C3 A9.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (FoldCase(NextUtf8(a, i)) != FoldCase(NextUtf8(b, j))) return false;
    return i == a.size() && j == b.size();
}

std::string Utf8FromAnsi(const std::string& text) {
    std::string out;
    for (char ch : text)
        AppendUtf8(out, CodePointOfAnsi(uint8_t(ch)));
    return out;
}

std::string Utf8FromWide(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 becomes 0x1F600. A surrogate without its partner
            // is encoded as it stands, and WideFromUtf8 gives it back.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string AnsiFromUtf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        int b = AnsiOfCodePoint(NextUtf8(text, i));
        out += b < 0 ? '?' : char(b);
    }
    return out;
}

std::u16string WideFromUtf8(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        char32_t c = NextUtf8(text, i);
        if (c >= 0x10000) {
            // Splits what UTF-16 cannot hold in one unit: 0x1F600 leaves 0xF600, which gives D83D
            // and DE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string PathFromAnsi(LPCSTR path) {
    return path ? Normalise(Utf8FromAnsi(path)) : std::string();
}

std::string PathFromWide(LPCWSTR path) {
    return path ? Normalise(Utf8FromWide(std::u16string(path))) : std::string();
}

std::string ResolvePath(const std::string& path) {
    // An exact hit needs no folder search. It also means a file with the given spelling wins over
    // others that differ in case.
    if (path.empty() || Exists(path)) return path;
    // The part already matched, in the disk's own spelling. With /data/main.db on disk,
    // "/Data/MAIN.DB" makes it grow from "/" to "/data/" and then to the full name.
    std::string done = path[0] == '/' ? "/" : "";
    size_t i = done.size();
    while (i < path.size()) {
        size_t slash = path.find('/', i);
        size_t end = slash == std::string::npos ? path.size() : slash;
        std::string name = path.substr(i, end - i);
        if (!name.empty()) {
            std::string candidate = done + name;
            if (!Exists(candidate) && name != "." && name != "..") {
                std::string match = UniqueCaseMatch(done, name);
                // Nothing below a missing or ambiguous name can be looked up, so the rest is
                // returned as given.
                if (match.empty()) return candidate + path.substr(end);
                candidate = done + match;
            }
            done = candidate;
        }
        if (slash == std::string::npos) break;
        done += '/';
        i = slash + 1;
    }
    return done;
}

std::string ResolveAnsiPath(LPCSTR path) {
    return ResolvePath(PathFromAnsi(path));
}
std::string ResolveWidePath(LPCWSTR path) {
    return ResolvePath(PathFromWide(path));
}

DWORD CopyPathAnswer(const std::string& text, LPSTR buffer, DWORD size) {
    // The two answers cannot be confused: "abc" with size 4 gives 3, less than the size, while
    // with size 3 it gives 4.
    if (!buffer || text.size() + 1 > size) return DWORD(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return DWORD(text.size());
}

} // namespace win32
