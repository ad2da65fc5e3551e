/*
 * Implements Win32-style file, path, time, attribute and disk calls on top of POSIX and Linux
 * calls. Incoming paths are converted and resolved first, then handed to a system call, and errno
 * is translated into a Win32 last-error code. Opening yields a FileObject behind a kernel handle,
 * and the handle calls look it up again and branch on whether it is a real descriptor or a named
 * stream held in memory. The stream, the hidden attribute and the file copy all use the same
 * extended attribute, so a write through a stream can change what the attribute calls report. A
 * process-wide switch turns extended attributes off, and a list of marked drive roots overrides
 * what the drive calls answer; ResetFiles restores both.
 */
#include "platform/win32/Files.h"

#include "platform/win32/Handles.h"
#include "platform/win32/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace win32 {

namespace {

constexpr const char* kStreamSuffix = ":AFP_AfpInfo";
constexpr const char* kStreamAttribute = "user.AFP_AfpInfo";
// Upper limit of a stream in bytes, and also the size of the stack buffer OpenStream reads into. A
// longer attribute makes getxattr fail with ERANGE, so the open fails instead of giving a cut-off
// stream.
constexpr int64_t kMaxNamedStream = 4096;

struct FilesState {
    // When false, streams cannot be opened or stored, the invisible flag reads as clear, and
    // changes to the flag or the creation time are refused.
    bool extendedAttributes = true;
};

// A function-local static is built on first use, so the state is ready even if another file's
// static initialiser calls in early.
FilesState& State() {
    static FilesState state;
    return state;
}

// An open file or named stream. A stream's bytes live in memory and go to
// the extended attribute on every change.
struct FileObject : KernelObject {
    FileObject() : KernelObject(KernelObjectKind::File) {}
    ~FileObject() override {
        if (fd >= 0) close(fd);
    }
    // Stays -1 for a stream, which has no descriptor; the destructor closes only a real one.
    int fd = -1;
    // The access asked for at open. ReadFile checks it itself, because a handle opened with
    // neither read nor write access still has a descriptor opened O_RDONLY.
    bool canRead = false;
    bool canWrite = false;
    bool isStream = false;
    // Resolved path of the file that carries the attribute. StoreStream and GetFileTime go back to
    // it by name, as a stream keeps no descriptor.
    std::string streamFile;
    std::vector<uint8_t> streamData;
    // May lie past the end of streamData after a seek: reads then give 0 bytes, and a write fills
    // the gap with zeros.
    int64_t streamPosition = 0;
};

// Returns 0 so that a BOOL function can set the error and leave in one statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Call it straight after the failing system call, since any later call may overwrite errno.
BOOL FailErrno() {
    return Fail(ErrorFromErrno(errno));
}

// The kind given to the lookup is what makes the downcast valid: handles of other kinds must not
// reach the cast. Callers test for null before touching the object.
FileObject* FileOf(HANDLE handle) {
    return static_cast<FileObject*>(LookupKernelHandle(handle, KernelObjectKind::File));
}

// ENOENT for a path whose folder is missing reads as "path not found".
DWORD MissingError(const std::string& path) {
    // With "/a/b.txt" and no folder "/a" the answer is "path not found"; if "/a" exists it is
    // "file not found". A bare name, or one directly under the root, has no folder worth checking
    // and gives "file not found" at once.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
    struct stat st;
    std::string folder = path.substr(0, slash);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

// Takes the error by value because the stat in MissingError can overwrite errno.
DWORD ErrorForPath(int error, const std::string& path) {
    return error == ENOENT ? MissingError(path) : ErrorFromErrno(error);
}

// The strict comparison demands at least one character before the suffix, so ":AFP_AfpInfo" alone
// is an ordinary name while "a:afp_afpinfo" is a stream of "a".
bool EndsWithStreamName(const std::string& path) {
    size_t n = std::strlen(kStreamSuffix);
    return path.size() > n && SameNameIgnoringCase(path.substr(path.size() - n), kStreamSuffix);
}

// Writes the whole stream each time, as an extended attribute cannot be changed in part. Flags of
// 0 create or replace it, and an empty vector leaves an attribute of length 0, which still counts
// as existing. On failure errno holds the reason, also for the switched-off case, so callers treat
// both alike.
bool StoreStream(FileObject* f) {
    if (!State().extendedAttributes) {
        errno = ENOTSUP;
        return false;
    }
    return setxattr(f->streamFile.c_str(), kStreamAttribute, f->streamData.data(),
                    f->streamData.size(), 0) == 0;
}

// Opens the stream of a file that must already exist; no disposition creates the file itself. The
// old attribute is read before the disposition is judged, because its presence decides between the
// outcomes.
HANDLE OpenStream(const std::string& rawPath, DWORD access, DWORD disposition) {
    std::string file = ResolvePath(rawPath.substr(0, rawPath.size() - std::strlen(kStreamSuffix)));
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        SetLastError(ErrorForPath(errno, file));
        return INVALID_HANDLE_VALUE;
    }
    if (!State().extendedAttributes) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    auto* f = new FileObject;
    f->isStream = true;
    f->streamFile = file;
    f->canRead = (access & GENERIC_READ) != 0;
    f->canWrite = (access & GENERIC_WRITE) != 0;
    uint8_t buffer[kMaxNamedStream];
    ssize_t got = getxattr(file.c_str(), kStreamAttribute, buffer, sizeof buffer);
    bool existed = got >= 0;
    // ENODATA only means that the file has no such stream yet. Other failures end the open, and a
    // file system without extended attributes reads as an invalid name, the same answer as when
    // they are switched off.
    if (!existed && errno != ENODATA) {
        // The error code is taken before the delete, which could disturb errno, and set after it
        // so that nothing replaces it.
        DWORD error = errno == ENOTSUP ? ERROR_INVALID_NAME : ErrorFromErrno(errno);
        delete f;
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && disposition == CREATE_NEW) {
        delete f;
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
        delete f;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && disposition != CREATE_ALWAYS && disposition != TRUNCATE_EXISTING)
        f->streamData.assign(buffer, buffer + got);
    // A new or emptied stream is stored at once, so it exists even if nothing is ever written
    // through the handle. f->streamData is still empty here, which is what clears old contents.
    if (!existed || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
        if (!StoreStream(f)) {
            DWORD error = errno == ENOTSUP ? ERROR_INVALID_NAME : ErrorFromErrno(errno);
            delete f;
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
    }
    HANDLE h = NewKernelHandle(f);
    if (h)
        SetLastError(existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS)
                         ? ERROR_ALREADY_EXISTS
                         : ERROR_SUCCESS);
    return h ? h : INVALID_HANDLE_VALUE;
}

// Shared by CreateFileA and CreateFileW. Stream names branch off first, since their colon suffix
// is not part of a real file name. The checks before open() cover rules that open() would not
// apply the same way, such as the read-only attribute.
HANDLE OpenFile(const std::string& rawPath, DWORD access, DWORD disposition, DWORD flags) {
    if (rawPath.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (EndsWithStreamName(rawPath)) return OpenStream(rawPath, access, disposition);
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = ResolvePath(rawPath);
    struct stat st;
    // Remembered before open(), because afterwards a file just created can no longer be told from
    // an old one, and the last error must say which it was.
    bool existed = stat(path.c_str(), &st) == 0;
    bool read = (access & GENERIC_READ) != 0;
    bool write = (access & GENERIC_WRITE) != 0;
    if (existed && S_ISDIR(st.st_mode)) {
        // A folder opens only with the backup flag, without write access, and with a disposition
        // that neither creates nor empties: OPEN_EXISTING or OPEN_ALWAYS.
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || write || disposition == CREATE_NEW ||
            disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
            SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    // The read-only attribute is the owner's write bit, honoured for every
    // user (as the attribute is), not only where permissions apply.
    if (existed && write && !(st.st_mode & S_IWUSR)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // With neither read nor write asked for, the descriptor is still O_RDONLY, enough for the size
    // and time queries; canRead and canWrite stay false and block the data calls.
    int oflags = O_CLOEXEC | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
    switch (disposition) {
    case CREATE_NEW:
        // O_EXCL makes the existence check and the creation one step, so of two callers racing
        // with CREATE_NEW only one succeeds; the other gets EEXIST, reported as ERROR_FILE_EXISTS.
        oflags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        oflags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_ALWAYS:
        oflags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        oflags |= O_TRUNC;
        break;
    default:
        break;
    }
    // POSIX leaves O_TRUNC together with O_RDONLY undefined, so CREATE_ALWAYS and
    // TRUNCATE_EXISTING are refused without write access.
    if ((oflags & O_TRUNC) && !write) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    int fd = open(path.c_str(), oflags, 0666);
    if (fd < 0) {
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorForPath(errno, path));
        return INVALID_HANDLE_VALUE;
    }
    auto* f = new FileObject;
    f->fd = fd;
    f->canRead = read;
    f->canWrite = write;
    HANDLE h = NewKernelHandle(f);
    if (!h) return INVALID_HANDLE_VALUE;
    // The open has succeeded either way. ERROR_ALREADY_EXISTS only tells the caller that an
    // existing file was opened or emptied; otherwise a stale error is cleared.
    SetLastError(existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return h;
}

// A seek by 0 from the current position moves nothing and returns the offset. A descriptor that
// cannot seek gives -1, which SetFilePointer rejects.
int64_t CurrentPosition(FileObject* f) {
    return f->isStream ? f->streamPosition : lseek(f->fd, 0, SEEK_CUR);
}

int64_t FileLength(FileObject* f) {
    if (f->isStream) return int64_t(f->streamData.size());
    struct stat st;
    return fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// The invisible flag of the file's information record (flags word, bytes
// 24-25, most significant byte first).
constexpr uint16_t kInvisibleFlag = 0x4000;
bool InvisibleFlagSet(const std::string& path) {
    uint8_t info[60];
    if (!State().extendedAttributes) return false;
    ssize_t n = getxattr(path.c_str(), kStreamAttribute, info, sizeof info);
    // At least 26 bytes are needed before bytes 24 and 25 mean anything; a missing attribute gives
    // -1 and reads as not invisible. Bytes 0x40, 0x00 form 0x4000, so the flag is set.
    return n >= 26 && ((info[24] << 8 | info[25]) & kInvisibleFlag) != 0;
}

// The creation time a SetFileTime kept (8 bytes, least significant first).
constexpr const char* kCreatedAttribute = "user.qz.created";
// Reads through the descriptor when there is one, else by path; the other argument is then
// ignored. Any length but 8 counts as no stored time, and out is left untouched.
bool StoredCreationTime(const std::string& path, int fd, FILETIME* out) {
    uint8_t b[8];
    ssize_t n = fd >= 0 ? fgetxattr(fd, kCreatedAttribute, b, 8) : getxattr(path.c_str(), kCreatedAttribute, b, 8);
    if (n != 8) return false;
    uint64_t v = 0;
    // Starts at the last byte, the most significant, and shifts it up: bytes 01 02 00 00 00 00 00
    // 00 become 0x0201.
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    *out = FILETIME{DWORD(v), DWORD(v >> 32)};
    return true;
}

// Expects the result of lstat, so that a link can be recognised. Kind and read-only state then
// come from the target; for a dangling link they stay those of the link itself.
DWORD AttributesOf(const std::string& path, const struct stat& linkStat) {
    DWORD attributes = 0;
    struct stat st = linkStat;
    if (S_ISLNK(linkStat.st_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target;
        if (stat(path.c_str(), &target) == 0) st = target;
    }
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A leading dot hides a name, but "." fails the length test and ".." is excluded by name, so
    // the two folder entries are not hidden.
    if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (InvisibleFlagSet(path)) attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

DWORD Attributes(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        SetLastError(ErrorForPath(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(path, st);
}

// Takes the best source there is: the time kept by SetFileTime, then the file system's birth time,
// then the last status change. statx can succeed without a birth time, hence the mask test.
FILETIME CreationTimeOf(const std::string& path, const struct stat& st) {
    FILETIME stored;
    if (StoredCreationTime(path, -1, &stored)) return stored;
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return FileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    return FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
}

constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL; // 1970 in 100 ns since 1601

// 2000 is a leap year by the 400 rule, 1900 is not, and 2024 is by the 4 rule.
bool IsLeap(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m runs from 1 to 12 and indexes the table unchecked, so callers must check the month first.
int DaysInMonth(int64_t y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days from 1601-01-01 to the first of the given month.
int64_t DaysFrom1601(int64_t y, int m, int d) {
    // Counting from 1601, the first year of a 400-year cycle, lets plain divisions count the leap
    // days of the full years before y. For 1970-01-01, years is 369 and the sum is 134685 + 92 - 3
    // + 0 = 134774 days. The day of the month is added as d - 1.
    int64_t years = y - 1601;
    int64_t days = years * 365 + years / 4 - years / 100 + years / 400;
    for (int k = 1; k < m; ++k)
        days += DaysInMonth(y, k);
    return days + d - 1;
}

// Makes a path absolute by text alone: nothing has to exist and links are not followed. Returns an
// empty string when the current folder cannot be read.
std::string Absolute(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return {};
        full = std::string(cwd) + "/" + full;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    // Runs to full.size() inclusive so that the last part, which has no slash after it, is taken
    // too. "/a/./b/../c" leaves "a" and "c"; a ".." at the root has nothing to remove and is
    // dropped.
    while (i <= full.size()) {
        size_t slash = full.find('/', i);
        if (slash == std::string::npos) slash = full.size();
        std::string part = full.substr(i, slash - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    if (out.empty()) out.assign(1, '/');
    // A trailing slash is kept, because AnswerFullPath uses it to tell that there is no file part.
    if (full.size() > 1 && full.back() == '/' && out != "/") out += '/';
    return out;
}

DWORD AnswerFullPath(const std::string& utf8, DWORD size, LPSTR buffer, LPSTR* filePart) {
    std::string text = AnsiFromUtf8(utf8);
    DWORD n = CopyPathAnswer(text, buffer, size);
    // Only a count below size means that the text is in the buffer, so only then may a pointer
    // into it be given out. For "/a/b.txt" the last slash is at 2 and the file part starts at
    // buffer + 3.
    if (filePart && n < size) {
        size_t slash = text.rfind('/');
        *filePart = slash + 1 < text.size() ? buffer + slash + 1 : nullptr;
    }
    return n;
}

} // namespace

// The share mode, the security attributes and the template handle are accepted but have no effect.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flags, HANDLE) {
    return OpenFile(PathFromAnsi(path), access, disposition, flags);
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flags, HANDLE) {
    return OpenFile(PathFromWide(path), access, disposition, flags);
}

// Reads until count bytes have arrived or the file ends, since one read() may return less.
// Reaching the end is a success with a smaller count in done, possibly 0.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD* done, void*) {
    if (done) *done = 0;
    FileObject* f = FileOf(file);
    if (!f) return 0;
    if (!f->canRead) return Fail(ERROR_ACCESS_DENIED);
    if (f->isStream) {
        // Negative when the position was moved past the end; that reads as 0 bytes rather than as
        // a huge unsigned count.
        int64_t available = int64_t(f->streamData.size()) - f->streamPosition;
        DWORD n = available <= 0 ? 0 : DWORD(std::min<int64_t>(count, available));
        if (n) std::memcpy(buffer, f->streamData.data() + f->streamPosition, n);
        f->streamPosition += n;
        if (done) *done = n;
        return 1;
    }
    DWORD total = 0;
    while (total < count) {
        ssize_t got = read(f->fd, static_cast<uint8_t*>(buffer) + total, count - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Bytes read before the error are already in the buffer and the file position has
            // moved past them, so the count is reported with the failure.
            if (done) *done = total;
            return FailErrno();
        }
        if (got == 0) break;
        total += DWORD(got);
    }
    if (done) *done = total;
    return 1;
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD count, DWORD* done, void*) {
    if (done) *done = 0;
    FileObject* f = FileOf(file);
    if (!f) return 0;
    if (!f->canWrite) return Fail(ERROR_ACCESS_DENIED);
    if (f->isStream) {
        // Checked before anything changes, so a write over the limit has no effect: at position
        // 4090 six bytes fit and seven are refused whole.
        if (f->streamPosition + int64_t(count) > kMaxNamedStream)
            return Fail(ERROR_HANDLE_DISK_FULL);
        // Growing fills with zeros, which covers a gap left by seeking past the end. A write
        // inside the stream leaves its length alone.
        if (size_t(f->streamPosition + count) > f->streamData.size())
            f->streamData.resize(size_t(f->streamPosition + count));
        std::memcpy(f->streamData.data() + f->streamPosition, data, count);
        if (!StoreStream(f))
            return Fail(errno == ENOTSUP ? ERROR_INVALID_NAME : ErrorFromErrno(errno));
        f->streamPosition += count;
        if (done) *done = count;
        return 1;
    }
    DWORD total = 0;
    while (total < count) {
        ssize_t put = write(f->fd, static_cast<const uint8_t*>(data) + total, count - total);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (done) *done = total;
            // A write of 0 bytes makes no progress and would loop for ever, so it is reported as a
            // full disk.
            return put == 0 ? Fail(ERROR_HANDLE_DISK_FULL) : FailErrno();
        }
        total += DWORD(put);
    }
    if (done) *done = total;
    return 1;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method) {
    FileObject* f = FileOf(file);
    if (!f) return INVALID_SET_FILE_POINTER;
    // With high given, the two halves form one signed 64-bit distance, and the low half counts as
    // unsigned. A distance of -1 moves back one byte without high, but with *high at 0 it moves
    // forward 4294967295.
    int64_t move =
        high ? int64_t((uint64_t(uint32_t(*high)) << 32) | uint32_t(distance)) : int64_t(distance);
    // An unknown method and a failed position or length query both end up as -1 and share the
    // parameter error.
    int64_t base = method == FILE_BEGIN     ? 0
                   : method == FILE_CURRENT ? CurrentPosition(f)
                   : method == FILE_END     ? FileLength(f)
                                            : -1;
    if (base < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target = base + move;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (f->isStream) {
        f->streamPosition = target;
    } else if (lseek(f->fd, target, SEEK_SET) < 0) {
        FailErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (high) *high = LONG(uint64_t(target) >> 32);
    // The low half of a valid position can equal INVALID_SET_FILE_POINTER, so a caller can tell
    // success from failure only by the cleared last error.
    SetLastError(ERROR_SUCCESS);
    return DWORD(uint64_t(target));
}

// Cuts or extends to the current position, filling with zeros, and leaves the position where it
// is.
BOOL SetEndOfFile(HANDLE file) {
    FileObject* f = FileOf(file);
    if (!f) return 0;
    if (!f->canWrite) return Fail(ERROR_ACCESS_DENIED);
    if (f->isStream) {
        if (f->streamPosition > kMaxNamedStream) return Fail(ERROR_HANDLE_DISK_FULL);
        f->streamData.resize(size_t(f->streamPosition));
        return StoreStream(f) ? 1 : FailErrno();
    }
    return ftruncate(f->fd, CurrentPosition(f)) == 0 ? 1 : FailErrno();
}

BOOL FlushFileBuffers(HANDLE file) {
    FileObject* f = FileOf(file);
    if (!f) return 0;
    // Stream bytes are handed to the attribute on each write, so there is nothing buffered here to
    // flush.
    if (f->isStream) return 1;
    // fdatasync gives EINVAL for descriptors that do not support syncing, such as pipes; that
    // counts as done.
    return fdatasync(f->fd) == 0 || errno == EINVAL ? 1 : FailErrno();
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
    FileObject* f = FileOf(file);
    int64_t length = f ? FileLength(f) : -1;
    if (length < 0) {
        if (high) *high = 0xFFFFFFFF;
        return 0xFFFFFFFF;
    }
    if (high) *high = DWORD(uint64_t(length) >> 32);
    // A length whose low half is 0xFFFFFFFF looks like the failure value; the cleared last error
    // marks it as a success.
    SetLastError(ERROR_SUCCESS);
    return DWORD(uint64_t(length));
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* accessTime, FILETIME* writeTime) {
    FileObject* f = FileOf(file);
    if (!f) return 0;
    struct stat st;
    int fd = f->fd;
    // A stream has no times of its own and reports those of the file that carries it.
    if (f->isStream ? stat(f->streamFile.c_str(), &st) != 0 : fstat(fd, &st) != 0)
        return FailErrno();
    // The branch is empty because StoredCreationTime has already filled in the result; the path is
    // unused when a descriptor is given.
    if (creation && !f->isStream && StoredCreationTime("", fd, creation)) {
    } else if (creation) {
        struct statx sx;
        if (!f->isStream && statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 &&
            (sx.stx_mask & STATX_BTIME))
            *creation = FileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
        else
            *creation = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    }
    if (accessTime) *accessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (writeTime) *writeTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return 1;
}

DWORD GetFileAttributesA(LPCSTR path) {
    return Attributes(ResolveAnsiPath(path));
}
DWORD GetFileAttributesW(LPCWSTR path) {
    return Attributes(ResolveWidePath(path));
}

BOOL GetFileAttributesExW(LPCWSTR rawPath, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    if (level != GetFileExInfoStandard || !info) return Fail(ERROR_INVALID_PARAMETER);
    std::string path = ResolveWidePath(rawPath);
    struct stat linkStat, st;
    if (lstat(path.c_str(), &linkStat) != 0) return Fail(ErrorForPath(errno, path));
    // For a dangling link the times and size are the link's own, so the call still succeeds.
    if (stat(path.c_str(), &st) != 0) st = linkStat;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    data->dwFileAttributes = AttributesOf(path, linkStat);
    data->ftCreationTime = CreationTimeOf(path, st);
    data->ftLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data->ftLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    data->nFileSizeHigh = DWORD(size >> 32);
    data->nFileSizeLow = DWORD(size);
    return 1;
}

FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    // Counts 100 ns units: 1 second and 500 ns after 1970 adds 10000005 to the epoch value. Times
    // before 1601 cannot be represented and become 0.
    int64_t units = kUnixEpochInFileTime + seconds * 10000000 + nanoseconds / 100;
    if (units < 0) units = 0;
    return FILETIME{DWORD(uint64_t(units)), DWORD(uint64_t(units) >> 32)};
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* out) {
    if (!fileTime || !out) return Fail(ERROR_INVALID_PARAMETER);
    uint64_t units = (uint64_t(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    // Values with the top bit set are refused, as they would be negative as signed 64-bit times.
    if (units >= 0x8000000000000000ull) return Fail(ERROR_INVALID_PARAMETER);
    // Splits the time into whole days and milliseconds within the day; anything finer than a
    // millisecond is dropped. 116444736000000000 gives day 134774 and 0 ms, thus 1970-01-01, with
    // (134774 + 1) % 7 = 4, a Thursday.
    uint64_t ms = units / 10000;
    int64_t days = int64_t(ms / 86400000);
    uint64_t inDay = ms % 86400000;
    out->wDayOfWeek = WORD((days + 1) % 7); // 1601-01-01 was a Monday
    int64_t y = 1601;
    for (;;) {
        int64_t yearDays = IsLeap(y) ? 366 : 365;
        if (days < yearDays) break;
        days -= yearDays;
        ++y;
    }
    int m = 1;
    // Ends with days as the zero-based day within month m, hence the + 1 for wDay. The loop stays
    // within December because days is already less than the length of the year.
    while (days >= DaysInMonth(y, m))
        days -= DaysInMonth(y, m++);
    if (y > 30827) return Fail(ERROR_INVALID_PARAMETER);
    out->wYear = WORD(y);
    out->wMonth = WORD(m);
    out->wDay = WORD(days + 1);
    out->wHour = WORD(inDay / 3600000);
    out->wMinute = WORD(inDay / 60000 % 60);
    out->wSecond = WORD(inDay / 1000 % 60);
    out->wMilliseconds = WORD(inDay % 1000);
    return 1;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* in, FILETIME* out) {
    // The month is checked before the day, because DaysInMonth indexes its table with it.
    // wDayOfWeek is ignored.
    if (!in || !out || in->wYear < 1601 || in->wYear > 30827 || in->wMonth < 1 || in->wMonth > 12 ||
        in->wDay < 1 || in->wDay > DaysInMonth(in->wYear, in->wMonth) || in->wHour > 23 ||
        in->wMinute > 59 || in->wSecond > 59 || in->wMilliseconds > 999)
        return Fail(ERROR_INVALID_PARAMETER);
    int64_t days = DaysFrom1601(in->wYear, in->wMonth, in->wDay);
    uint64_t ms = uint64_t(days) * 86400000 + uint64_t(in->wHour) * 3600000 +
                  uint64_t(in->wMinute) * 60000 + uint64_t(in->wSecond) * 1000 + in->wMilliseconds;
    uint64_t units = ms * 10000;
    *out = FILETIME{DWORD(units), DWORD(units >> 32)};
    return 1;
}

BOOL DeleteFileA(LPCSTR rawPath) {
    std::string path = ResolveAnsiPath(rawPath);
    struct stat st;
    // lstat looks at the link itself, so a link to a folder, or one whose target is gone, can be
    // deleted; its target is not touched.
    if (lstat(path.c_str(), &st) != 0) return Fail(ErrorForPath(errno, path));
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    return unlink(path.c_str()) == 0 ? 1 : FailErrno();
}

BOOL MoveFileA(LPCSTR rawFrom, LPCSTR rawTo) {
    std::string from = ResolveAnsiPath(rawFrom);
    std::string to = ResolveAnsiPath(rawTo);
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return Fail(ErrorForPath(errno, from));
    // A plain rename() would silently replace an existing target. The no-replace flag makes the
    // check and the rename one step.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
    if (errno != EINVAL && errno != ENOSYS) return Fail(ErrorForPath(errno, to));
    // A file system without the no-replace rename: look first.
    if (lstat(to.c_str(), &st) == 0 && !SameNameIgnoringCase(from, to))
        return Fail(ERROR_ALREADY_EXISTS);
    return rename(from.c_str(), to.c_str()) == 0 ? 1 : Fail(ErrorForPath(errno, to));
}

BOOL CreateDirectoryA(LPCSTR rawPath, SECURITY_ATTRIBUTES*) {
    std::string path = ResolveAnsiPath(rawPath);
    if (mkdir(path.c_str(), 0777) == 0) return 1;
    // mkdir reports ENOENT when a parent folder is missing, never because the new folder itself
    // is.
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
}

BOOL RemoveDirectoryA(LPCSTR rawPath) {
    std::string path = ResolveAnsiPath(rawPath);
    if (rmdir(path.c_str()) == 0) return 1;
    // POSIX allows either EEXIST or ENOTEMPTY for a folder with entries; EEXIST is handled here
    // because the general translation would treat it as a name clash.
    return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorForPath(errno, path));
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        FailErrno();
        return 0;
    }
    return CopyPathAnswer(AnsiFromUtf8(cwd), buffer, size);
}

BOOL SetCurrentDirectoryA(LPCSTR rawPath) {
    std::string path = ResolveAnsiPath(rawPath);
    if (chdir(path.c_str()) == 0) return 1;
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
}

DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart) {
    if (filePart) *filePart = nullptr;
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string full = Absolute(PathFromAnsi(path));
    if (full.empty()) {
        FailErrno();
        return 0;
    }
    return AnswerFullPath(full, size, buffer, filePart);
}

BOOL GetDiskFreeSpaceA(LPCSTR rawPath, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* freeClusters, DWORD* totalClusters) {
    std::string path = rawPath && *rawPath ? Absolute(ResolveAnsiPath(rawPath)) : ".";
    struct statvfs vfs;
    // Climbs to the nearest existing folder, so space can be asked for a path not created yet. For
    // "/a/b/" the search starts before the trailing slash and gives "/a".
    while (statvfs(path.c_str(), &vfs) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return FailErrno();
        size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
        if (slash == std::string::npos) return FailErrno();
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // Presents the file system's block as a cluster of 512-byte sectors: a block of 4096 becomes 8
    // sectors. A block under 512 still gets one sector, and the counts below are rescaled through
    // bytes to match.
    uint64_t sectors = block >= 512 ? block / 512 : 1;
    if (sectorsPerCluster) *sectorsPerCluster = DWORD(sectors);
    if (bytesPerSector) *bytesPerSector = 512;
    uint64_t clusterBytes = sectors * 512;
    // Counts that do not fit 32 bits are held at the maximum rather than wrapping round to a small
    // number.
    auto cap = [](uint64_t n) { return DWORD(n > 0xFFFFFFFFull ? 0xFFFFFFFFull : n); };
    if (freeClusters) *freeClusters = cap(uint64_t(vfs.f_bavail) * block / clusterBytes);
    if (totalClusters) *totalClusters = cap(uint64_t(vfs.f_blocks) * block / clusterBytes);
    return 1;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (module || !buffer || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char exe[PATH_MAX];
    // readlink writes no terminator; asking for one byte less than the array leaves room for the
    // zero added below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n < 0) {
        FailErrno();
        return 0;
    }
    exe[n] = 0;
    std::string text = AnsiFromUtf8(exe);
    // A short buffer gets the start of the path, terminated: with size 5, "/bin/app" gives "/bin"
    // and returns 4.
    if (text.size() + 1 > size) {
        std::memcpy(buffer, text.data(), size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size - 1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return DWORD(text.size());
}

DWORD SearchPathA(LPCSTR folder, LPCSTR fileName, LPCSTR extension, DWORD size, LPSTR buffer,
                  LPSTR* filePart) {
    if (filePart) *filePart = nullptr;
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = PathFromAnsi(fileName);
    size_t slash = name.rfind('/');
    // Only a dot after the last slash counts as an extension, so "a.d/tool" still gets one added
    // while "tool.txt" does not.
    if (extension && name.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        name += PathFromAnsi(extension);
    std::string candidate = name;
    // An absolute name is used as it is and the folder is ignored; without a folder the search is
    // in the current one.
    if (name[0] != '/') {
        std::string base = folder && *folder ? PathFromAnsi(folder) : std::string(".");
        candidate = base + "/" + name;
    }
    candidate = ResolvePath(candidate);
    struct stat st;
    if (stat(candidate.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return AnswerFullPath(Absolute(candidate), size, buffer, filePart);
}

BOOL SetFileAttributesA(LPCSTR rawPath, DWORD attributes) {
    std::string path = ResolveAnsiPath(rawPath);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Fail(ErrorForPath(errno, path));
    uint8_t info[60] = {};
    ssize_t n = State().extendedAttributes ? getxattr(path.c_str(), kStreamAttribute, info, sizeof info) : -1;
    bool invisible = n >= 26 && ((info[24] << 8 | info[25]) & kInvisibleFlag) != 0;
    bool wantInvisible = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    // The record is touched only if the flag really changes, so setting other attributes works
    // without extended attributes and adds no record to files that need none.
    if (invisible != wantInvisible) {
        if (!State().extendedAttributes) return Fail(ERROR_INVALID_NAME);
        if (n < 60) {
            // A new record, laid out as the toolbox file layer makes them.
            const uint8_t head[16] = {'A', 'F', 'P', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
            std::memset(info, 0, sizeof info);
            std::memcpy(info, head, sizeof head);
            info[48] = 4;
        }
        // Only the one flag changes; the rest of an existing full record is written back as it was
        // read.
        uint16_t flags = uint16_t(info[24] << 8 | info[25]);
        flags = wantInvisible ? uint16_t(flags | kInvisibleFlag) : uint16_t(flags & ~kInvisibleFlag);
        info[24] = uint8_t(flags >> 8);
        info[25] = uint8_t(flags);
        // Done before the mode change, because writing a user attribute needs write permission on
        // the file, which setting read-only takes away.
        if (setxattr(path.c_str(), kStreamAttribute, info, 60, 0) != 0) return Fail(ERROR_INVALID_NAME);
    }
    mode_t mode = st.st_mode & 07777;
    // Read-only removes the write bit for everyone, 0644 to 0444; clearing it gives write back to
    // the owner only, 0444 to 0644.
    mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? mode_t(mode & ~0222) : mode_t(mode | S_IWUSR);
    if (wanted != mode && chmod(path.c_str(), wanted) != 0) return FailErrno();
    return 1;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* accessTime, const FILETIME* writeTime) {
    FileObject* f = FileOf(file);
    if (!f) return 0;
    if (f->isStream) return Fail(ERROR_INVALID_HANDLE);
    auto toSpec = [](const FILETIME* t) {
        timespec ts{};
        if (!t) {
            // Tells futimens to leave this time alone, so a null argument means unchanged.
            ts.tv_nsec = UTIME_OMIT;
            return ts;
        }
        int64_t units = int64_t((uint64_t(t->dwHighDateTime) << 32) | t->dwLowDateTime) - kUnixEpochInFileTime;
        int64_t seconds = units / 10000000, rest = units % 10000000;
        // Division rounds towards zero, but tv_nsec must not be negative. One unit before 1970
        // gives seconds 0 and rest -1, which becomes seconds -1 and rest 9999999.
        if (rest < 0) {
            rest += 10000000;
            --seconds;
        }
        ts.tv_sec = time_t(seconds);
        ts.tv_nsec = long(rest * 100);
        return ts;
    };
    timespec times[2] = {toSpec(accessTime), toSpec(writeTime)};
    if ((accessTime || writeTime) && futimens(f->fd, times) != 0) return FailErrno();
    // Linux has no call to set a file's birth time, so the value is kept in an attribute that
    // StoredCreationTime reads back, least significant byte first.
    if (creation) {
        if (!State().extendedAttributes) return Fail(ERROR_INVALID_NAME);
        uint64_t v = (uint64_t(creation->dwHighDateTime) << 32) | creation->dwLowDateTime;
        uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
        if (fsetxattr(f->fd, kCreatedAttribute, b, 8, 0) != 0) return FailErrno();
    }
    return 1;
}

BOOL CopyFileA(LPCSTR rawFrom, LPCSTR rawTo, BOOL failIfExists) {
    std::string from = ResolveAnsiPath(rawFrom);
    std::string to = ResolveAnsiPath(rawTo);
    struct stat st, target;
    if (stat(from.c_str(), &st) != 0) return Fail(ErrorForPath(errno, from));
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    bool exists = stat(to.c_str(), &target) == 0;
    if (exists && failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (exists && (S_ISDIR(target.st_mode) || !(target.st_mode & S_IWUSR))) return Fail(ERROR_ACCESS_DENIED);
    size_t slash = to.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FailErrno();
    // The copy is written unnamed in the target's folder and linked in only
    // when complete: a crash leaves nothing behind.
    int out = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    }
    char buffer[65536];
    ssize_t n;
    bool ok = true;
    // An interrupted read or write keeps ok true and is tried again; another error ends both loops
    // with errno still holding the reason for the line after them.
    while (ok && (n = read(in, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buffer + done, size_t(n - done));
            if (w < 0) ok = errno == EINTR;
            else done += w;
        }
    }
    DWORD error = ok ? 0 : ErrorFromErrno(errno);
    if (ok && State().extendedAttributes) {
        uint8_t info[60];
        ssize_t m = fgetxattr(in, kStreamAttribute, info, sizeof info);
        // The result is not checked: a target file system that takes no attributes still gets a
        // good copy, just without the information record.
        if (m > 0) fsetxattr(out, kStreamAttribute, info, size_t(m), 0);
    }
    close(in);
    // Mode and data are settled before the file gets a name, so nobody sees it half written or
    // with the temporary 0600 mode.
    if (ok) ok = fchmod(out, st.st_mode & 0777) == 0 && fsync(out) == 0;
    if (ok) {
        std::string proc = "/proc/self/fd/" + std::to_string(out);
        // linkat cannot replace an existing file, so the copy is first linked under a temporary
        // name in the same folder and then renamed over the target in one step. The process id
        // keeps the names of two processes apart.
        std::string temporary = to + ".qzcopy" + std::to_string(getpid());
        ok = linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (ok) {
            // The target may have appeared since the check at the start, so the no-replace rename
            // enforces failIfExists again.
            if (failIfExists)
                ok = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
            else
                ok = rename(temporary.c_str(), to.c_str()) == 0;
            if (!ok) {
                error = errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno);
                unlink(temporary.c_str());
            }
        } else {
            error = ErrorFromErrno(errno);
        }
    } else if (!error) {
        error = ErrorFromErrno(errno);
    }
    close(out);
    return ok ? 1 : Fail(error);
}

BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    std::u16string wide = WideFromUtf8(Utf8FromAnsi(path ? path : ""));
    return GetFileAttributesExW(reinterpret_cast<LPCWSTR>(wide.c_str()), level, info);
}

namespace {
std::vector<std::pair<std::string, UINT>>& DriveTypes() {
    static std::vector<std::pair<std::string, UINT>> types;
    return types;
}
UINT MarkedDriveType(const std::string& path) {
    // Compares the whole converted text, with no resolving, so a root must be passed in the form
    // it was marked with. The first entry for a root wins.
    for (auto& [root, type] : DriveTypes())
        if (root == path) return type;
    return DRIVE_UNKNOWN;
}
} // namespace

void SetDriveTypeForTests(const std::string& root, UINT type) {
    DriveTypes().emplace_back(PathFromAnsi(root.c_str()), type);
}

UINT GetDriveTypeA(LPCSTR rawRoot) {
    std::string path = PathFromAnsi(rawRoot ? rawRoot : "");
    // DRIVE_UNKNOWN is 0, so an unmarked root falls through to the real file system.
    if (UINT marked = MarkedDriveType(path)) return marked;
    struct stat st;
    return stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

BOOL GetDiskFreeSpaceExA(LPCSTR rawPath, uint64_t* freeForCaller, uint64_t* total, uint64_t* totalFree) {
    std::string raw = PathFromAnsi(rawPath ? rawPath : "");
    UINT marked = MarkedDriveType(raw);
    // Drives marked as removable or CD-ROM answer as if no disc were inserted, before the file
    // system is asked.
    if (marked == DRIVE_REMOVABLE || marked == DRIVE_CDROM) return Fail(ERROR_NOT_READY);
    std::string path = ResolvePath(raw);
    struct statvfs vfs;
    if (path.empty() || statvfs(path.c_str(), &vfs) != 0) return Fail(ERROR_PATH_NOT_FOUND);
    uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // f_bavail leaves out blocks reserved for the superuser, while f_bfree below counts them, so
    // the caller's figure can be the smaller one.
    if (freeForCaller) *freeForCaller = uint64_t(vfs.f_bavail) * block;
    if (total) *total = uint64_t(vfs.f_blocks) * block;
    if (totalFree) *totalFree = uint64_t(vfs.f_bfree) * block;
    return 1;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    const char* folder = getenv("TMPDIR");
    std::string text = folder && *folder ? folder : "/tmp";
    // Ends in a slash so that callers can append a file name directly.
    if (text.back() != '/') text += '/';
    return CopyPathAnswer(AnsiFromUtf8(text), buffer, size);
}

void SetExtendedAttributesAvailable(bool available) {
    State().extendedAttributes = available;
}

// Turns extended attributes back on and forgets the marked drives; open handles are not affected.
void ResetFiles() {
    State() = FilesState{};
    DriveTypes().clear();
}

} // namespace win32
