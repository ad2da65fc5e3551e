/*
 * Each lookup or change works on a whole settings file held as a list of lines: the name is
 * resolved to a path, the lines are read, the section's line range is found and scanned for the
 * key. Reads copy the answer into the caller's buffer. Writes alter the list and save all of it,
 * so comments and lines that are neither section nor key survive changes made around them. No file
 * content is kept between calls, so an edit made by another program is seen by the next call.
 */
#include "platform/win32/Profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace win32 {

namespace {

// Spaces inside the text stay: for "  a b " the first kept index is 2 and the last is 4, giving
// the three characters "a b". Once a first kept character exists a last one must too, so only the
// first search needs the blank-text check.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The second name must not be null; callers deal with null section and key names before they
// compare.
bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The section name of a "[name]" line; false for any other line.
bool SectionOf(const std::string& line, std::string& name) {
    std::string t = Trim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    // Text after the closing bracket is ignored, so "[video] old" still opens the section "video".
    name = Trim(t.substr(1, close - 1));
    return true;
}

// The key and value of a "key=value" line; false for any other line.
bool KeyOf(const std::string& line, std::string& key, std::string& value) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    // The first '=' splits the line, so "a=b=c" is the key "a" with the value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    // One matching pair of quotes is removed, and spaces inside it are kept. The length check
    // stops a value that is a single quote character from counting as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return true;
}

// A file that cannot be opened gives an empty list, which callers treat like an empty file.
// Carriage returns are dropped here and lines are saved with a bare newline.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool MakeFolders(const std::string& path) {
    // Starting at 1 skips a leading slash, which would otherwise give an empty folder name. For
    // "/a/b" the calls are mkdir "/a" and then "/a/b"; folders already there are accepted.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (const std::string& line : lines) out << line << "\n";
        // Flushing shows a failed write, such as on a full disk, while the old file is still
        // untouched. The block then closes the stream before the rename.
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// Line range of a section: [header, end). Answers false when it is not there.
bool FindSection(const std::vector<std::string>& lines, const char* section, size_t& header,
                 size_t& end) {
    std::string name;
    // The first section of that name wins; a later one with the same name is not merged in. The
    // two positions are set only when the answer is true.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (SectionOf(lines[i], name) && SameName(name, section)) {
            header = i;
            end = i + 1;
            while (end < lines.size() && !SectionOf(lines[end], name)) ++end;
            return true;
        }
    }
    return false;
}

DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
    // Zero must be refused before size - 1 is computed, as the unsigned subtraction would wrap.
    // With size 4, "hello" becomes "hel" plus the zero, and the answer is 3.
    if (!buffer || size == 0) return 0;
    DWORD n = DWORD(text.size() < size - 1 ? text.size() : size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return n;
}

// A list of names, each zero-terminated, ending with a second zero; cut to the buffer.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
    if (!buffer || size < 2) {
        if (buffer && size) buffer[0] = 0;
        return 0;
    }
    DWORD used = 0;
    for (const std::string& n : names) {
        // One byte is held back for the closing zero, and a name is copied whole or not at all.
        // For "ab" and "cd" in 6 bytes, the first uses 3; the second would need 6 of the 5
        // available, so the list ends and the answer is 3.
        if (used + n.size() + 1 > size - 1) break;
        std::memcpy(buffer + used, n.c_str(), n.size() + 1);
        used += DWORD(n.size() + 1);
    }
    buffer[used] = 0;
    return used;
}

} // namespace

// A variable that is set but empty counts as unset. The environment is read at every call, so a
// change to it moves the folder for later calls.
std::string ProfileFolder() {
    if (const char* dir = std::getenv("QZ_CONFIG_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/qzengine";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/qzengine";
    return ".";
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    std::string folder = ProfileFolder();
    // The terminator needs a byte too: a 10-character folder in a 10-byte buffer writes nothing
    // and answers 11.
    if (!buffer || size <= folder.size()) return UINT(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return UINT(folder.size());
}

std::string ResolveProfilePath(LPCSTR fileName) {
    std::string name = fileName ? fileName : "";
    for (char& c : name)
        if (c == '\\') c = '/';
    // A name with a folder in it is used as given, so a relative one starts from the process's
    // current folder.
    if (name.find('/') != std::string::npos) return name;
    return ProfileFolder() + "/" + name;
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                               DWORD size, LPCSTR fileName) {
    std::vector<std::string> lines = ReadLines(ResolveProfilePath(fileName));
    std::string name, k, v;
    if (!section) {
        std::vector<std::string> names;
        for (const std::string& line : lines)
            if (SectionOf(line, name)) names.push_back(name);
        return CopyList(names, buffer, size);
    }
    size_t header, end;
    if (FindSection(lines, section, header, end)) {
        if (!key) {
            std::vector<std::string> keys;
            for (size_t i = header + 1; i < end; ++i)
                if (KeyOf(lines[i], k, v)) keys.push_back(k);
            return CopyList(keys, buffer, size);
        }
        for (size_t i = header + 1; i < end; ++i)
            if (KeyOf(lines[i], k, v) && SameName(k, key)) return CopyOut(v, buffer, size);
    } else if (!key) {
        return CopyList({}, buffer, size);
    }
    return CopyOut(Trim(defaultValue ? defaultValue : ""), buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName) {
    char text[64];
    GetPrivateProfileStringA(section, key, "", text, sizeof text, fileName);
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return UINT(defaultValue);
    // Masking at each digit keeps the value within 32 bits however long the number is:
    // "4294967297" gives 1. A minus sign is applied last, so "-5" comes back as 4294967291, the
    // same bits as a signed -5.
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') value = (value * 10 + (*p++ - '0')) & 0xFFFFFFFF;
    return UINT(negative ? -value : value);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    if (!section) return 0;
    std::string path = ResolveProfilePath(fileName);
    std::vector<std::string> lines = ReadLines(path);
    size_t header, end;
    bool found = FindSection(lines, section, header, end);
    if (!key) {
        // Everything up to the next section line goes, including the section's comments and blank
        // lines.
        if (found) lines.erase(lines.begin() + long(header), lines.begin() + long(end));
        return WriteLines(path, lines) ? 1 : 0;
    }
    std::string entry = key;
    entry += '=';
    if (value) entry += value;
    if (!found) {
        // Removing a key from a section that does not exist is already done, so it succeeds
        // without creating a file.
        if (!value) return 1;
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
        std::string sectionLine = "[";
        sectionLine += section;
        sectionLine += ']';
        lines.push_back(sectionLine);
        lines.push_back(entry);
        return WriteLines(path, lines) ? 1 : 0;
    }
    std::string k, v;
    for (size_t i = header + 1; i < end; ++i) {
        if (KeyOf(lines[i], k, v) && SameName(k, key)) {
            if (value)
                lines[i] = entry;
            else
                lines.erase(lines.begin() + long(i));
            // Returning at once matters after an erase, since the lines have moved and the stored
            // end no longer fits. Only the first line with that key is changed, the same one a
            // read finds.
            return WriteLines(path, lines) ? 1 : 0;
        }
    }
    if (!value) return 1;
    // Blank lines at the section's end are stepped over so that they still separate it from the
    // next one. With "[a]", "x=1", "", "[b]", the end is 3 and the new entry goes in at 2. The
    // header itself is never passed.
    size_t at = end;
    while (at > header + 1 && Trim(lines[at - 1]).empty()) --at;
    lines.insert(lines.begin() + long(at), entry);
    return WriteLines(path, lines) ? 1 : 0;
}

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size) {
    return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, "WIN.INI");
}

BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value) {
    return WritePrivateProfileStringA(section, key, value, "WIN.INI");
}

} // namespace win32
