/*
 * Moves resources between memory and resource files on disk, and reads whole text files for the
 * source parser. Writing builds a ".part" file beside the target through the resource manager and
 * renames it once the update has succeeded; reading walks the opened file by type and index and
 * copies each resource out. The resource manager works on a current file, so both directions
 * remember the one that was current and select it again after closing their own. Standard resource
 * types are in host order while the manager holds them and in file order in SourceResource, so
 * both directions convert the data.
 */
#include "tools/rescomp/ResourceFileIO.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ResourceByteOrder.h"
#include "platform/toolbox/Resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// "FILE: what: reason" after a failed resource call: the system's reason
// when the call failed in the system (errno, cleared before the call), else
// the resource error's meaning.
std::string Describe(const std::string& path, const std::string& what) {
    // The result is fetched before errno is judged. Only the three file errors may borrow the
    // system's words: with ioErr and errno ENOSPC the text is the system's own, while addResFailed
    // keeps its phrase from ResourceErrorText whatever errno holds.
    OSErr result = TbxResError();
    bool system = errno != 0 && (result == ioErr || result == fnfErr || result == dupFNErr);
    return path + ": " + what + ": " + (system ? std::strerror(errno) : ResourceErrorText(result));
}

// Opens a file for reading: answers 0 with fd open, or the system's error
// number (EISDIR for a folder) with fd closed.
int OpenForReading(const std::string& path, int& fd) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    // The folder test is needed because open with O_RDONLY succeeds on a folder. The error number
    // is saved here, before close can change errno.
    int problem = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (problem) {
        ::close(fd);
        fd = -1;
    }
    return problem;
}

} // namespace

std::string ResourceErrorText(OSErr result) {
    switch (result) {
    case fnfErr:
        return "file not found";
    case ioErr:
        return "input/output error";
    case eofErr:
        return "the file ends too soon";
    case dupFNErr:
        return "the file exists already";
    case wrPermErr:
        return "the file is open for reading only";
    case memFullErr:
        return "out of memory";
    case resNotFound:
        return "no such resource";
    case addResFailed:
        return "the resource cannot be added (no room in the file's layout)";
    case mapReadErr:
        return "not a resource file (its header or map is damaged)";
    default:
        // A result without a phrase keeps its number, so -50 reads "resource error -50".
        return "resource error " + std::to_string(result);
    }
}

bool ReadTextFile(const std::string& path, std::string& content, std::string& error) {
    int fd;
    int problem = OpenForReading(path, fd);
    // Clearing comes even when the open failed, so old content is not kept. After a read error the
    // content holds what was read up to then, and only the answer tells that it is incomplete.
    content.clear();
    char buffer[65536];
    while (!problem) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal has delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) problem = errno;
        if (n <= 0) break;
        content.append(buffer, size_t(n));
    }
    // OpenForReading leaves fd negative when it fails, so this closes just a descriptor that is
    // really open.
    if (fd >= 0) ::close(fd);
    if (problem) error = path + ": " + std::strerror(problem);
    return !problem;
}

bool WriteResourceFile(const std::string& path, const std::vector<SourceResource>& resources,
                       std::string& error) {
    std::string temporary = path + ".part";
    // A leftover from an interrupted run would make the creation fail with dupFNErr, so it goes
    // first. Its absence is no error; errno is then cleared because this very call may have set
    // it, and Describe would report it.
    std::remove(temporary.c_str());
    errno = 0;
    TbxCreateResFile(temporary.c_str());
    if (TbxResError() != noErr) {
        error = Describe(path, "cannot create");
        std::remove(path.c_str());
        return false;
    }
    // Has to be read before the open, since opening a resource file makes it the current one.
    // TbxAddResource below then adds to the new file.
    int16_t previous = TbxCurResFile();
    int16_t refNum = TbxOpenResFile(temporary.c_str());
    bool ok = refNum >= 0;
    if (!ok) error = Describe(path, "cannot open what was written");
    for (size_t i = 0; ok && i < resources.size(); ++i) {
        const SourceResource& resource = resources[i];
        Handle data = TbxNewHandle(int32_t(resource.data.size()));
        if (!data) {
            error = path + ": out of memory";
            ok = false;
            break;
        }
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (!resource.data.empty())
            std::memcpy(TbxDeref(data), resource.data.data(), resource.data.size());
        // The manager turns the numbers of the standard types into file order
        // itself when it writes them, so it must be handed them in host order.
        ConvertStandardResource(1, resource.type, int32_t(resource.data.size()), TbxDeref(data));
        uint8_t name[256] = {0};
        // The name is passed as a Pascal string, a length byte and then the text, so it must have
        // at most 255 bytes. "Main" becomes 4, 'M', 'a', 'i', 'n'.
        name[0] = uint8_t(resource.name.size());
        std::memcpy(name + 1, resource.name.data(), resource.name.size());
        TbxAddResource(data, resource.type, resource.id, name);
        if (TbxResError() != noErr) {
            error = Describe(path, "cannot add " + FormatResType(resource.type) + " " +
                                       std::to_string(resource.id));
            // The handle belongs to the file's map only after a successful add, so here it must
            // still be disposed by hand. After success, closing the file releases it.
            TbxDisposeHandle(data);
            ok = false;
            break;
        }
        // Setting attributes replaces the whole set. Without resChanged the mark left by the add
        // would be lost, and the update would not write the resource's data.
        if (resource.attributes != 0)
            TbxSetResAttrs(data, int16_t(resource.attributes | resChanged));
    }
    if (ok) {
        errno = 0;
        TbxUpdateResFile(refNum);
        if (TbxResError() != noErr) {
            error = Describe(path, "cannot write");
            ok = false;
        }
    }
    if (refNum >= 0) TbxCloseResFile(refNum);
    if (previous > 0) TbxUseResFile(previous);
    // The rename comes after the close, when the file is complete. Both names lie in the same
    // folder, so the rename replaces an older file at path in one step.
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": cannot put the new file in place: " + std::strerror(errno);
        ok = false;
    }
    // Failure also removes a file that was at path before the call, so an old result cannot pass
    // for a new one.
    if (!ok) {
        std::remove(temporary.c_str());
        std::remove(path.c_str());
    }
    return ok;
}

bool ReadResourceFile(const std::string& path, std::vector<SourceResource>& resources,
                      std::string& error) {
    // The system's reason first: the resource manager's would only say "not found".
    int fd;
    if (int problem = OpenForReading(path, fd)) {
        error = path + ": " + std::strerror(problem);
        return false;
    }
    ::close(fd);
    int16_t previous = TbxCurResFile();
    int16_t refNum = TbxOpenResFile(path.c_str());
    if (refNum < 0) {
        error = path + ": " + ResourceErrorText(TbxResError());
        return false;
    }
    bool ok = true;
    // The "1" calls look only into the current file, the one just opened, and count from 1.
    // Resources are appended to the vector, which is not cleared first; after a failure it keeps
    // those already read.
    int16_t typeCount = TbxCount1Types();
    for (int16_t t = 1; ok && t <= typeCount; ++t) {
        ResType type = 0;
        TbxGet1IndType(&type, t);
        int16_t count = TbxCount1Resources(type);
        for (int16_t i = 1; i <= count; ++i) {
            Handle h = TbxGet1IndResource(type, i);
            if (!h) {
                error = path + ": cannot read " + FormatResType(type) + " number " +
                        std::to_string(i) + ": " + ResourceErrorText(TbxResError());
                ok = false;
                break;
            }
            SourceResource resource;
            uint8_t name[256] = {0};
            TbxGetResInfo(h, &resource.id, &resource.type, name);
            resource.name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
            resource.hasName = name[0] != 0;
            // resChanged is the manager's working mark and no property of the resource, so it is
            // left out of what the caller sees.
            resource.attributes = int16_t(TbxGetResAttrs(h) & ~resChanged);
            int32_t size = TbxGetHandleSize(h);
            const uint8_t* bytes = TbxDeref(h);
            resource.data.assign(bytes, bytes + size);
            ConvertStandardResource(0, type, size, resource.data.data());
            // Releasing frees the data but leaves the entry in the file's map, so the count and
            // the following indexes stay valid. The bytes must have been copied by then.
            TbxReleaseResource(h);
            resources.push_back(std::move(resource));
        }
    }
    TbxCloseResFile(refNum);
    if (previous > 0) TbxUseResFile(previous);
    return ok;
}
