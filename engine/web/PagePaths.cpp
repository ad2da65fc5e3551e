#include "engine/web/PageFiles.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Memory.h"

namespace {

// Files the server never sends, whatever folder they are in: the
// structure, data and segment files, resource files, logs, journals, the
// hot-link companion and keys.
const char* const kEngineSuffixes[] = {".qzb", ".qzd", ".qzs", ".qzc", ".rsr", ".qzr",
                                       ".log", ".jrn", ".lks", ".pem", ".key"};

bool EndsWithNoCase(const char* text, size_t length, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return length >= n && strncasecmp(text + length - n, suffix, n) == 0;
}

// "%" with two hexadecimal digits becomes the byte they name; '+' stays
// (it is a plain character in a path).
std::string DecodePath(const char* text, int32_t length) {
    std::string out;
    out.reserve(size_t(length));
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == '%' && i + 2 < length) {
            const int16_t byte = HexDigitValue(uint8_t(text[i + 1]), uint8_t(text[i + 2]));
            if (byte >= 0) {
                out += char(byte);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// True when `path` is `root` or lies below it, compared by whole components.
bool IsInside(const std::string& path, const std::string& root) {
    if (path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool IsEngineFilePath(const char* path, size_t length) {
    for (const char* suffix : kEngineSuffixes)
        if (EndsWithNoCase(path, length, suffix)) return true;
    return false;
}

int32_t ResolveWebPath(const char* urlPath, int32_t length, const char* startFolder, std::string* resolved) {
    constexpr int32_t kRefused = -43;
    const char* folder = WebFolderPath();
    if (!folder || !folder[0] || length < 0) return kRefused;
    const std::string root = folder;
    const std::string decoded = DecodePath(urlPath, length);
    if (decoded.find('\0') != std::string::npos) return kRefused;

    // The folders walked so far below the root, as components.
    std::vector<std::string> steps;
    std::string start = startFolder && startFolder[0] ? startFolder : root;
    if (!IsInside(start, root)) return kRefused;
    for (size_t p = root.size(); p < start.size();) {
        const size_t next = start.find('/', p + 1);
        const size_t end = next == std::string::npos ? start.size() : next;
        if (end > p + 1) steps.push_back(start.substr(p + 1, end - p - 1));
        p = end;
    }

    // Leading separators name the start; a segment holding ':' would name a
    // volume, and an empty segment inside the path an absolute path: both
    // lead out of the web folder.
    size_t i = 0;
    while (i < decoded.size() && (decoded[i] == '/' || decoded[i] == '\\')) ++i;
    std::string name;
    while (i <= decoded.size()) {
        size_t end = decoded.find_first_of("/\\", i);
        const bool last = end == std::string::npos;
        if (last) end = decoded.size();
        const std::string segment = decoded.substr(i, end - i);
        i = end + 1;
        if (segment.find(':') != std::string::npos) return kRefused;
        if (last) {
            name = segment;
            break;
        }
        if (segment.empty()) return kRefused;
        if (segment == ".") continue;
        if (segment == ".." || segment == "__") {
            if (steps.empty()) return kRefused;
            steps.pop_back();
            continue;
        }
        steps.push_back(segment);
        std::string walked = root;
        for (const std::string& s : steps) walked += "/" + s;
        if (!IsDirectory(walked)) return kRefused;
    }
    if (name.empty() || name == "." || name == ".." || name == "__") return kRefused;

    std::string path = root;
    for (const std::string& s : steps) path += "/" + s;
    path += "/" + name;
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) return kRefused;
    const std::string canonical = real;
    if (canonical == root || !IsInside(canonical, root)) return kRefused;
    struct stat info;
    if (stat(real, &info) != 0 || !S_ISREG(info.st_mode)) return kRefused;
    if (IsEngineFilePath(canonical.data(), canonical.size()) || IsEngineFilePath(name.data(), name.size()))
        return kRefused;
    *resolved = canonical;
    return 0;
}

Handle ReadWebFile(const std::string& path, int32_t cacheUpTo, uint32_t* modified, int32_t* error) {
    *error = -43;
    *modified = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size >= 0x7FFFFFFF) {
        close(fd);
        return 0;
    }
    const int32_t size = int32_t(info.st_size);
    *modified = uint32_t(int64_t(info.st_mtime) + 2082844800);

    // The identity: the folder by device and inode, and the name.
    PageFileIdentity identity;
    const size_t slash = path.find_last_of('/');
    struct stat folder;
    const bool known = slash != std::string::npos && path.size() - slash - 1 <= 255 &&
                       stat(slash ? path.substr(0, slash).c_str() : "/", &folder) == 0;
    const bool cacheable = known && cacheUpTo > 0 && size <= cacheUpTo;
    if (cacheable) {
        identity.volume = uint64_t(folder.st_dev);
        identity.directory = uint64_t(folder.st_ino);
        identity.modificationDate = *modified;
        identity.name[0] = uint8_t(path.size() - slash - 1);
        std::memcpy(identity.name + 1, path.data() + slash + 1, identity.name[0]);
        PageFileIdentity cached = identity;
        if (Handle copy = LookupPageCache(&cached)) {
            if (cached.modificationDate == *modified) {
                close(fd);
                *error = 0;
                return copy;
            }
            TbxDisposeHandle(copy);
            RemovePageCacheEntry(identity);
        }
    }

    Handle bytes = TbxNewHandle(size);
    if (!bytes) {
        close(fd);
        *error = -108;
        return 0;
    }
    int64_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, TbxDeref(bytes) + got, size_t(size - got));
        if (n <= 0) break;
        got += n;
    }
    close(fd);
    if (got != size) {
        TbxDisposeHandle(bytes);
        *error = -36;
        return 0;
    }
    if (cacheable) StorePageCache(identity, TbxDeref(bytes), size);
    *error = 0;
    return bytes;
}
