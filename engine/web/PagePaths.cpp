#include "engine/web/PageFiles.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Files.h"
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

namespace {

// The folder in which the last successful folder step started: a folder
// name missing where a walk looks for it is looked for there once more (a
// page in a sub-folder whose links name folders beside it).
std::string gLastStepStart;

// Whether an absolute path is written plainly: no empty, "." or ".."
// component and no separator at its end.
bool IsPlainAbsolute(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (size_t i = 1, start = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const size_t n = i - start;
        if (n == 0 || (n == 1 && path[start] == '.') || (n == 2 && path[start] == '.' && path[start + 1] == '.'))
            return false;
        start = i + 1;
    }
    return true;
}

// The kind of the file a plainly written path names when none of its
// components is a link: such a path is its own canonical form, and one
// call checks every component (resolving it would read each folder of the
// path as a link, a system call apiece, for every page). False when that
// cannot be told here: the caller resolves the path. With `readable`, the
// file is opened for reading without blocking (a pipe does not wait for a
// writer) and kept open in *readable when that succeeds; -1 otherwise.
bool StatUnlinkedPath(const std::string& path, struct stat* info, int* readable = nullptr) {
    if (readable) *readable = -1;
    if (!IsPlainAbsolute(path)) return false;
    open_how how{};
    how.resolve = RESOLVE_NO_SYMLINKS;
    if (readable) {
        how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        const long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
        if (fd >= 0) {
            if (fstat(int(fd), info) == 0) {
                *readable = int(fd);
                return true;
            }
            close(int(fd));
        }
    }
    how.flags = O_PATH | O_CLOEXEC;
    const long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd < 0) return false;
    const bool known = fstat(int(fd), info) == 0;
    close(int(fd));
    return known;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

}  // namespace

int32_t ResolveWebPathUnder(const char* rootFolder, const char* urlPath, int32_t length, const char* startFolder,
                            std::string* resolved, OpenedWebFile* opened) {
    constexpr int32_t kRefused = -43;
    if (opened) opened->fd = -1;
    if (!rootFolder || !rootFolder[0] || length < 0) return kRefused;
    const std::string root = rootFolder;
    const std::string decoded = DecodePath(urlPath, length);
    if (decoded.find('\0') != std::string::npos) return kRefused;

    std::string current = startFolder && startFolder[0] ? startFolder : root;
    if (!IsInside(current, root)) return kRefused;

    // Leading separators name the start; a first segment "_" marks a link
    // that named the web folder's top. A segment holding ':' would name a
    // volume, and an empty segment inside the path an absolute path: both
    // lead out of the web folder.
    size_t i = 0;
    while (i < decoded.size() && (decoded[i] == '/' || decoded[i] == '\\')) ++i;
    if (decoded.compare(i, 2, "_/") == 0 || decoded.compare(i, 2, "_\\") == 0) {
        current = root;
        i += 2;
    }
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
            if (current == root) return kRefused;
            current = ParentOf(current);
            continue;
        }
        std::string next = current + "/" + segment;
        if (!IsDirectory(next)) {
            // Once more beside the folder the last step started from, still
            // inside the web folder.
            const std::string retry = gLastStepStart + "/" + segment;
            if (gLastStepStart.empty() || !IsInside(gLastStepStart, root) || !IsDirectory(retry)) return kRefused;
            gLastStepStart = current;
            current = retry;
            continue;
        }
        gLastStepStart = current;
        current = next;
    }
    if (name.empty() || name == "." || name == ".." || name == "__") return kRefused;

    const std::string path = current + "/" + name;
    struct stat info;
    std::string canonical;
    int readable = -1;
    if (StatUnlinkedPath(path, &info, opened ? &readable : nullptr)) {
        canonical = path;
    } else {
        char real[PATH_MAX];
        if (!realpath(path.c_str(), real) || stat(real, &info) != 0) return kRefused;
        canonical = real;
    }
    if (canonical == root || !IsInside(canonical, root) || !S_ISREG(info.st_mode) ||
        IsEngineFilePath(canonical.data(), canonical.size()) || IsEngineFilePath(name.data(), name.size())) {
        if (readable >= 0) close(readable);
        return kRefused;
    }
    *resolved = canonical;
    if (opened) {
        opened->fd = readable;
        opened->info = info;
    }
    return 0;
}

int32_t ResolveWebPath(const char* urlPath, int32_t length, const char* startFolder, std::string* resolved) {
    return ResolveWebPathUnder(WebFolderPath(), urlPath, length, startFolder, resolved);
}

void ForgetLastFolderStep() { gLastStepStart.clear(); }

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

int32_t FolderIdForPath(const std::string& folder) {
    FSSpec location;
    const OSErr err = TbxPathToFSSpec((folder + "/-").c_str(), &location);
    if (err != noErr && err != fnfErr) return 0;
    int32_t id = 0;
    std::memcpy(&id, reinterpret_cast<const uint8_t*>(&location) + 2, 4);
    return id;
}

std::string PathForFolderId(int32_t id) {
    if (id == 0) return {};
    FSSpec location;
    std::memset(&location, 0, sizeof location);
    location.vRefNum = kToolboxVolume;
    std::memcpy(reinterpret_cast<uint8_t*>(&location) + 2, &id, 4);
    const std::string path = TbxFSpPath(&location);
    char real[PATH_MAX];
    return !path.empty() && realpath(path.c_str(), real) ? std::string(real) : std::string();
}

namespace {

// The request's context (its own state when it is the context, or runs
// without one).
WebRequestState* PageState() {
    ProcessRecord* running = CurrentProcessRecord();
    if (!running) return nullptr;
    WebRequestState* web = &running->webRequest;
    if (web->ContextProcess > 0 && web->ContextProcess != running->processNumber)
        if (ProcessRecord* context = GetProcessRecord(int16_t(web->ContextProcess))) return &context->webRequest;
    return web;
}

}  // namespace

WebFolders CurrentWebFolders() {
    WebFolders folders;
    ProcessRecord* running = CurrentProcessRecord();
    WebRequestState* context = PageState();
    if (context && context->WebFolderDirectory) folders.root = PathForFolderId(context->WebFolderDirectory);
    if (folders.root.empty() && running && running->webRequest.WebFolderDirectory)
        folders.root = PathForFolderId(running->webRequest.WebFolderDirectory);
    if (folders.root.empty() && WebFolderPath()) folders.root = WebFolderPath();
    if (context && context->PageFolderDirectory) {
        const std::string page = PathForFolderId(context->PageFolderDirectory);
        if (!page.empty() && IsInside(page, folders.root)) folders.start = page;
    }
    return folders;
}

int32_t ResolveRequestPath(const char* urlPath, int32_t length, std::string* resolved, OpenedWebFile* opened) {
    const WebFolders folders = CurrentWebFolders();
    return ResolveWebPathUnder(folders.root.c_str(), urlPath, length, folders.start.c_str(), resolved, opened);
}

void SetPageFolder(const std::string& filePath) {
    WebRequestState* context = PageState();
    const size_t slash = filePath.find_last_of('/');
    if (!context || slash == std::string::npos) return;
    context->PageFolderVolume = kToolboxVolume;
    context->PageFolderDirectory = FolderIdForPath(slash ? filePath.substr(0, slash) : "/");
}

int32_t ResolveUrlToFile(Handle path) {
    ProcessRecord* running = CurrentProcessRecord();
    if (!running) return -43;
    WebRequestState& web = running->webRequest;
    // The application names this folder itself: its path may lead anywhere.
    std::string folder = PathForFolderId(web.WebFolderDirectory);
    if (folder.empty()) folder = StructureFolder();
    if (folder.empty()) folder = WebFolderPath();
    const std::string text =
        path ? std::string(reinterpret_cast<const char*>(TbxDeref(path)), size_t(TbxGetHandleSize(path))) : std::string();
    const std::string decoded = DecodePath(text.data(), int32_t(text.size()));
    if (decoded.find('\0') != std::string::npos) return -43;
    for (size_t i = 0; i <= decoded.size();) {
        size_t end = decoded.find_first_of("/\\", i);
        if (end == std::string::npos) end = decoded.size();
        const std::string segment = decoded.substr(i, end - i);
        i = end + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == ".." || segment == "__") folder = ParentOf(folder);
        else folder += (folder == "/" ? "" : "/") + segment;
        if (!IsDirectory(folder)) return -120;
    }
    const int32_t id = FolderIdForPath(folder);
    if (!id) return -120;
    web.WebFolderVolume = kToolboxVolume;
    web.WebFolderDirectory = id;
    return 0;
}
