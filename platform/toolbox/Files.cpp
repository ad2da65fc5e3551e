/*
 * Carries out classic Macintosh file calls with POSIX and Linux ones. A path or a name with a
 * folder id becomes an FSSpec, TbxFSpPath turns that back into a UTF-8 path, and opening it gives
 * a small reference number that the read, write, length and mark calls look up with Find. One
 * static ToolboxFilesState, reached through State(), holds the open files, the ids given to
 * folders, the working directories and the default folder. A replacement file must be ended with
 * TbxFSClose to take its target's name; TbxFSDiscard or TbxResetFiles drops it. Errors come back
 * as toolbox codes, with errno mapped near the failing call.
 */
#include "platform/toolbox/Files.h"
#include "platform/toolbox/FileMarks.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Startup.h"

#include "platform/win32/Paths.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The parent id that stands for the root itself: a location with it resolves to "/" whatever its
// name holds.
constexpr int32_t kRootParentId = 1;
// Folder ids are handed out upwards from here and stay valid until TbxResetFiles.
constexpr int32_t kFirstDirectoryId = 100;

// One opening of a file. The same file may be open under several references; device and inode tell
// that, whichever path was used.
struct OpenFile {
    int fd;
    // The position is kept here and not in the descriptor: transfers use pread and pwrite at this
    // offset, and add the bytes moved afterwards.
    int64_t mark;
    bool canRead;
    bool canWrite;
    // Opened with fsRdWrShPerm. A second writer is let in only if both openings have this set.
    bool shared;
    dev_t device;
    ino_t inode;
    // A replacement: the file is a temporary in the target's folder, renamed
    // over the target at close (empty: an ordinary file).
    std::string temporary;
    // The path that TbxFSClose renames the new file to; not being empty is what marks a
    // replacement.
    std::string target;
    // Tests: transfers of this file made to fail (reads [0], writes [1]):
    // after `pass` more transfers of that kind, the next `fail` fail.
    int32_t pass[2] = {0, 0};
    int32_t fail[2] = {0, 0};
    // Transfers tried since the opening or the last TbxFailFileTransfersOf, those made to fail
    // included.
    int32_t seen[2] = {0, 0};
    // The read window (TbxSetReadWindow): pieces of the file read whole, a
    // piece's bytes as the file held them when it was read. Dropped by any
    // write to the file (through any reference), so it never serves bytes
    // the file no longer holds.
    struct WindowPiece {
        int64_t start = -1; // a multiple of kWindowPiece; -1 unused
        int32_t length = 0; // the bytes read (less at the end of the file)
        uint32_t used = 0;  // the window's clock at the last use
        std::unique_ptr<uint8_t[]> bytes; // kWindowPiece bytes once used
    };
    // Empty when no window is set, else two or more pieces, since a read may straddle two.
    std::vector<WindowPiece> window = {};
    // Goes up by one at each use of a piece, so the piece with the smallest `used` is the one to
    // reuse.
    uint32_t windowClock = 0;
    // Index of the piece used last; must stay below window.size() while there is a window.
    size_t windowLast = 0;
};

// Pieces start at multiples of this. Position 70000 lies in the piece starting at 65536, at offset
// 4464 in it.
constexpr int32_t kWindowPiece = 65536;

// Open files by reference number, and the directory ids given out so far.
struct ToolboxFilesState {
    // The map's ascending order matters to FreeReference, and its nodes do not move, so a pointer
    // from Find holds until that entry is erased.
    std::map<int16_t, OpenFile> open;
    // These two maps mirror each other: FolderId adds to both together, and the root is in
    // neither.
    std::map<std::string, int32_t> idOfFolder;
    std::map<int32_t, std::string> folderOfId;
    int32_t nextId = kFirstDirectoryId;
    // Working directories: folder id by reference and reference by folder id.
    std::map<int16_t, int32_t> folderOfWorkingDirectory;
    // The reverse of the map above, so that a folder asked for twice gets the same reference.
    std::map<int32_t, int16_t> workingDirectoryOfFolder;
    // Transfers still to fail, counted over all files together, unlike the counts inside OpenFile.
    int16_t failNextTransfers = 0;
    int32_t transferCount = 0;
    // Open files with a read window, so that a write looks for windows to
    // drop only while there are some.
    int32_t windows = 0;
    // The default folder relative names resolve against (empty: the
    // program's current directory).
    std::string defaultFolder;
};

// Working directory references count down from here: -32001, -32002 and so on.
constexpr int16_t kFirstWorkingDirectory = -32001;

// Built at the first call, so that use during static initialisation elsewhere finds it ready.
ToolboxFilesState& State() {
    static ToolboxFilesState state;
    return state;
}

// Null for a reference that is not open, which callers turn into rfNumErr. The pointer is dead
// once the entry is erased.
OpenFile* Find(int16_t refNum) {
    auto found = State().open.find(refNum);
    return found == State().open.end() ? nullptr : &found->second;
}

// Only puts a folder in front: "." and ".." stay in the result. When the current directory cannot
// be read, the path comes back as it was.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    if (!State().defaultFolder.empty()) return State().defaultFolder + "/" + path;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// The id of an existing folder (its canonical path), made on first use; 0
// when the folder does not exist.
int32_t FolderId(const std::string& folder) {
    char canonical[PATH_MAX];
    // The canonical path has links and ".." resolved, so two spellings of one folder share an id.
    // This also fails for a folder that does not exist.
    if (!realpath(folder.empty() ? "/" : folder.c_str(), canonical)) return 0;
    struct stat st;
    if (stat(canonical, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    std::string key = canonical;
    // The root has a fixed id and takes none from the counter.
    if (key == "/") return kRootDirectoryId;
    ToolboxFilesState& s = State();
    auto found = s.idOfFolder.find(key);
    if (found != s.idOfFolder.end()) return found->second;
    int32_t id = s.nextId++;
    s.idOfFolder[key] = id;
    s.folderOfId[id] = key;
    return id;
}

bool FolderOfId(int32_t id, std::string& folder) {
    // The root answers to both its own id and its parent's; neither is looked up in the map.
    if (id == kRootDirectoryId || id == kRootParentId) {
        folder.assign(1, '/');
        return true;
    }
    auto found = State().folderOfId.find(id);
    if (found == State().folderOfId.end()) return false;
    folder = found->second;
    return true;
}

// The name is a Pascal string: a length byte, then the characters with no ending zero. One byte
// can count to 255, hence the cut.
void SetName(FSSpec* location, const std::string& ansi) {
    size_t n = ansi.size() > 255 ? 255 : ansi.size();
    location->name[0] = uint8_t(n);
    std::memcpy(location->name + 1, ansi.data(), n);
}

// Fills a file location from a UTF-8 path already matched against the disk.
OSErr SpecFromPath(std::string path, FSSpec* location) {
    // Cleared first, so a failure leaves no old name or folder id in it.
    std::memset(location, 0, sizeof *location);
    location->vRefNum = kToolboxVolume;
    path = Absolute(path);
    // Trailing slashes would leave an empty last component: "/a/b//" becomes "/a/b", while "/"
    // alone is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path == "/") {
        location->parID = kRootParentId;
        return noErr;
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    // The 255 limit is tested after conversion, because it is ANSI bytes that the location stores.
    std::string name = win32::AnsiFromUtf8(path.substr(slash + 1));
    if (name.empty() || name.size() > 255) return bdNamErr;
    SetName(location, name);
    location->parID = FolderId(folder);
    if (location->parID == 0) return dirNFErr;
    struct stat st;
    // With fnfErr the location is already complete, and TbxDirCreate relies on that to name a new
    // folder. lstat does not follow links, so a link whose target is gone still counts as found.
    return lstat(path.c_str(), &st) == 0 ? OSErr(noErr) : OSErr(fnfErr);
}

// Whether any reference has this very file open, compared by device and inode and so independent
// of its path.
bool OpenHere(const struct stat& st) {
    for (auto& [ref, f] : State().open)
        if (f.device == st.st_dev && f.inode == st.st_ino) return true;
    return false;
}

// The lowest unused number from 1 up, found by walking the ordered map to the first gap: with 1, 2
// and 4 open the answer is 3. Past 32767 the count turns negative, which Enter refuses.
int16_t FreeReference() {
    int16_t ref = 1;
    for (auto& [used, f] : State().open) {
        if (used != ref) break;
        ++ref;
    }
    return ref;
}

// Writes the high byte first whatever the host's order: 0x42415335 is stored as 42 41 53 35.
void PutBigEndian(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Takes over the descriptor: if no reference is free it closes it here, so a caller must not close
// it again after an error.
OSErr Enter(int fd, bool canRead, bool canWrite, bool shared, int16_t* refNum) {
    struct stat st;
    // Asked of the descriptor and not of a path, so the identity recorded is that of the file
    // really opened.
    fstat(fd, &st);
    int16_t ref = FreeReference();
    if (ref <= 0) {
        close(fd);
        return tmfoErr;
    }
    // The mark starts at 0. The last two initialisers are the empty temporary and target of an
    // ordinary file; the fault counts and the window take their defaults.
    State().open[ref] = {fd, 0, canRead, canWrite, shared, st.st_dev, st.st_ino, {}, {}};
    *refNum = ref;
    return noErr;
}

} // namespace

// Gives fnfErr with a filled location when just the last component is missing, as SpecFromPath
// does.
OSErr TbxPathToFSSpec(const char* path, FSSpec* location) {
    if (!path || !location) return paramErr;
    return SpecFromPath(win32::ResolveAnsiPath(path), location);
}

// An absolute name overrides dirID. Otherwise the name is taken within the folder of dirID, or
// within the default folder when dirID is 0.
OSErr TbxFSMakeFSSpec(int16_t vRefNum, int32_t dirID, const uint8_t* name, FSSpec* location) {
    if (!location) return paramErr;
    if (vRefNum != 0 && vRefNum != kToolboxVolume) return nsvErr;
    // A null name counts as an empty one, and an empty one gives the location of the folder
    // itself.
    std::string text = name ? std::string(reinterpret_cast<const char*>(name + 1), name[0]) : "";
    std::string relative = win32::PathFromAnsi(text.c_str());
    if (!relative.empty() && relative[0] == '/')
        return SpecFromPath(win32::ResolvePath(relative), location);
    std::string base;
    if (dirID == 0) {
        base = Absolute(".");
    } else if (!FolderOfId(dirID, base)) {
        // An unknown folder id leaves a blank location, not the caller's old contents.
        std::memset(location, 0, sizeof *location);
        return dirNFErr;
    }
    std::string path = relative.empty() ? base : base + "/" + relative;
    return SpecFromPath(win32::ResolvePath(path), location);
}

// An empty result means no location or an unknown parent id; callers answer dirNFErr for it. The
// path need not exist.
std::string TbxFSpPath(const FSSpec* location) {
    std::string folder;
    if (!location || !FolderOfId(location->parID, folder)) return {};
    // Without a name, or below the root's parent, the folder is the whole answer.
    if (location->parID == kRootParentId || location->name[0] == 0) return folder;
    std::string name = win32::Utf8FromAnsi(
        std::string(reinterpret_cast<const char*>(location->name + 1), location->name[0]));
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Makes an empty file and attaches its type and creator; it does not open it for the caller.
OSErr TbxFSpCreate(const FSSpec* location, FourCharCode creator, FourCharCode fileType, int16_t) {
    std::string path = TbxFSpPath(location);
    if (path.empty()) return dirNFErr;
    if (location->name[0] == 0) return bdNamErr;
    // O_EXCL makes the existence test and the creation one step, so an existing file is refused
    // and never emptied.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? OSErr(dupFNErr) : errno == ENOENT ? OSErr(dirNFErr) : OSErr(ioErr);
    // The same 60-byte layout that TbxFSpGetFInfo reads: type at byte 16, creator at byte 20, both
    // high byte first.
    uint8_t record[60] = {'A', 'F', 'P', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    PutBigEndian(record + 16, fileType);
    PutBigEndian(record + 20, creator);
    record[48] = 4;
    fsetxattr(fd, "user.AFP_AfpInfo", record, sizeof record,
              0); // optional, as on volumes without it
    close(fd);
    return noErr;
}

// A file open under any reference is refused with fBsyErr. A folder goes only when it is empty,
// and a link is removed itself, not what it points to.
OSErr TbxFSpDelete(const FSSpec* location) {
    std::string path = TbxFSpPath(location);
    if (path.empty()) return dirNFErr;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return fnfErr;
    if (OpenHere(st)) return fBsyErr;
    if (S_ISDIR(st.st_mode))
        return rmdir(path.c_str()) == 0 ? OSErr(noErr)
               : errno == ENOTEMPTY     ? OSErr(fBsyErr)
                                        : OSErr(ioErr);
    return unlink(path.c_str()) == 0 ? OSErr(noErr) : OSErr(ioErr);
}

// On opWrErr, refNum holds the reference of the opening already writing, not a new one. On the
// other errors found here it is 0.
OSErr TbxFSpOpenDF(const FSSpec* location, int8_t permission, int16_t* refNum) {
    if (!refNum) return paramErr;
    *refNum = 0;
    std::string path = TbxFSpPath(location);
    if (path.empty()) return dirNFErr;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return fnfErr;
    // The owner's write bit decides, not the caller's rights, so a file without it is read-only
    // even for root.
    bool readOnlyFile = !(st.st_mode & S_IWUSR);
    // fsCurPerm means the most the file allows. It is replaced before the range check, which then
    // sees only a definite permission.
    if (permission == fsCurPerm) permission = readOnlyFile ? fsRdPerm : fsRdWrPerm;
    if (permission < fsRdPerm || permission > fsRdWrShPerm) return paramErr;
    bool write = permission != fsRdPerm;
    bool read = permission != fsWrPerm;
    if (write && readOnlyFile) return permErr;
    // One writer per file, unless the old and the new opening both ask for fsRdWrShPerm. Openings
    // for reading are not compared.
    if (write) {
        for (auto& [ref, f] : State().open) {
            if (f.device == st.st_dev && f.inode == st.st_ino && f.canWrite &&
                !(f.shared && permission == fsRdWrShPerm)) {
                *refNum = ref;
                return opWrErr;
            }
        }
    }
    int fd = open(path.c_str(), (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? OSErr(permErr) : OSErr(fnfErr);
    return Enter(fd, read, write, permission == fsRdWrShPerm, refNum);
}

namespace {
// Turns an errno into a toolbox code and, if wanted, a reason with a small first letter to fit
// inside a sentence: "Permission denied" becomes "permission denied".
OSErr ProbeFailure(int error, std::string* reason) {
    if (reason) {
        *reason = std::strerror(error);
        if (!reason->empty()) (*reason)[0] = char(std::tolower(static_cast<unsigned char>((*reason)[0])));
    }
    if (error == ENOENT || error == ENOTDIR) return fnfErr;
    return error == EACCES || error == EPERM ? OSErr(permErr) : error == EROFS ? OSErr(vLckdErr) : OSErr(ioErr);
}
} // namespace

OSErr TbxFSpProbeWrite(const FSSpec* location, std::string* reason) {
    const std::string path = TbxFSpPath(location);
    struct stat st;
    if (path.empty()) return ProbeFailure(ENOENT, reason);
    if (stat(path.c_str(), &st) != 0) return ProbeFailure(errno, reason);
    // A file without write permission is read-only for everyone, as the
    // read-only attribute is (TbxFSpOpenDF refuses it to root too).
    if (!(st.st_mode & S_IWUSR)) return ProbeFailure(EACCES, reason);
    // Opening for writing without O_TRUNC or O_CREAT tries the permission and leaves the contents
    // as they are.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return ProbeFailure(errno, reason);
    close(fd);
    return noErr;
}

// Tests whether the folder holding the location takes new files, by making one there. The
// location's own file need not exist.
OSErr TbxFSpProbeFolderWrite(const FSSpec* location, std::string* reason) {
    std::string path = TbxFSpPath(location);
    if (path.empty()) return ProbeFailure(ENOENT, reason);
    // At least one character is kept, so that "/a" gives "/" and not an empty path.
    const std::string folder = path.substr(0, std::max<size_t>(1, path.rfind('/')));
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // These errors say that the file system or kernel lacks O_TMPFILE, not that the folder refuses
    // writing; others go straight to the caller.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, removed at once.
        char name[] = "/.qzprobeXXXXXX";
        // mkostemp writes the name it chose back into this string, and the unlink below needs that
        // name.
        std::string probe = folder + name;
        fd = mkostemp(probe.data(), O_CLOEXEC);
        if (fd >= 0) unlink(probe.c_str());
    }
    if (fd < 0) return ProbeFailure(errno, reason);
    close(fd);
    return noErr;
}

// Opens with the widest permission the file allows. A missing folder is reported as a missing
// file.
OSErr TbxFSOpenPath(const char* path, int16_t* refNum) {
    FSSpec location;
    OSErr err = TbxPathToFSSpec(path, &location);
    if (err != noErr) return err == dirNFErr ? OSErr(fnfErr) : err;
    return TbxFSpOpenDF(&location, fsCurPerm, refNum);
}

// The reference is gone afterwards even when an error is returned. For a replacement, an error
// before the rename leaves the old target in place.
OSErr TbxFSClose(int16_t refNum) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    OSErr err = noErr;
    if (!f->target.empty()) {
        // The whole new document reaches the disk before it takes the old
        // one's name, and the folder's entry after.
        std::string self = "/proc/self/fd/" + std::to_string(f->fd);
        // linkat refuses a name that exists, so a leftover of the same name is removed first.
        unlink(f->temporary.c_str());
        // The order matters: contents to disk, then a name for the nameless file through its /proc
        // link, then the rename that swaps it in at one stroke. The first failure stops the chain.
        if (fsync(f->fd) != 0 ||
            linkat(AT_FDCWD, self.c_str(), AT_FDCWD, f->temporary.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
            rename(f->temporary.c_str(), f->target.c_str()) != 0) {
            err = errno == ENOSPC ? OSErr(dskFulErr) : OSErr(ioErr);
            unlink(f->temporary.c_str());
        } else {
            std::string folder = f->target.substr(0, std::max<size_t>(1, f->target.rfind('/')));
            // The new name lives in the folder, so the folder is synced too, or the rename might
            // not outlast a crash.
            int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                fsync(dir);
                close(dir);
            }
        }
    }
    // Closed after the link step, because the /proc path names the file through this open
    // descriptor.
    close(f->fd);
    // Keeps the count of files with a window right; it must come before the erase, which destroys
    // f.
    if (!f->window.empty()) --State().windows;
    State().open.erase(refNum);
    return err;
}

namespace {
// umask() tells the old mask only while setting a new one, so it is set to 0 and put straight
// back.
mode_t CurrentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}
} // namespace

// Opens a new, empty file for reading and writing that becomes the location's file at TbxFSClose.
// Until then the old file stays readable under its name.
OSErr TbxFSpOpenReplacement(const FSSpec* location, FourCharCode creator, FourCharCode fileType,
                            int16_t* refNum) {
    if (!refNum) return paramErr;
    *refNum = 0;
    if (location->name[0] == 0) return bdNamErr;
    std::string path = TbxFSpPath(location);
    if (path.empty()) return dirNFErr;
    struct stat st;
    // A target that does not exist yet is fine; an existing one must be a file, not open here and
    // not read-only.
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fBsyErr;
        if (OpenHere(st)) return fBsyErr;
        if (!(st.st_mode & S_IWUSR)) return fLckdErr;
    }
    std::string folder = path.substr(0, std::max<size_t>(1, path.rfind('/')));
    // The new document has no name until it is closed whole, so that a
    // crash before the close leaves nothing behind.
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666 & ~CurrentUmask());
    if (fd < 0) return errno == ENOENT ? OSErr(dirNFErr) : OSErr(ioErr);
    uint8_t record[60] = {'A', 'F', 'P', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    PutBigEndian(record + 16, fileType);
    PutBigEndian(record + 20, creator);
    record[48] = 4;
    fsetxattr(fd, "user.AFP_AfpInfo", record, sizeof record, 0);
    // Enter closes the descriptor itself if it fails, and the nameless file vanishes with it.
    OSErr err = Enter(fd, true, true, false, refNum);
    if (err != noErr) {
        return err;
    }
    OpenFile* f = Find(*refNum);
    // Process id and reference keep the names of simultaneous replacements apart: process 812 with
    // reference 3 gives "/.qz-replace-812-3" after the folder. The name is not on disk until the
    // close.
    f->temporary = folder + "/.qz-replace-" + std::to_string(getpid()) + "-" + std::to_string(*refNum);
    f->target = path;
    return noErr;
}

// Closes without the rename: a replacement's file has no name and disappears with its descriptor,
// and the target is untouched. An ordinary file keeps what was written to it.
OSErr TbxFSDiscard(int16_t refNum) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    close(f->fd);
    if (!f->window.empty()) --State().windows;
    State().open.erase(refNum);
    return noErr;
}

namespace {
// The test hooks: a transfer that is made to fail moves nothing.
bool TransferFails(OpenFile* f, bool write, int32_t* count) {
    ToolboxFilesState& s = State();
    ++s.transferCount;
    // `write` serves as the index: false is 0 for reads, true is 1 for writes.
    ++f->seen[write];
    // With pass 2 and fail 1, two transfers go through and the third fails. While passes are being
    // used up, the count for all files below still applies.
    if (f->fail[write] > 0) {
        if (f->pass[write] > 0) {
            --f->pass[write];
        } else {
            --f->fail[write];
            *count = 0;
            return true;
        }
    }
    if (s.failNextTransfers <= 0) return false;
    --s.failNextTransfers;
    *count = 0;
    return true;
}

// The piece of the window holding the file's bytes from `start` (a multiple
// of kWindowPiece), read now when no piece holds them; null when the read
// fails (the caller reads directly and meets the error itself).
const OpenFile::WindowPiece* WindowPieceAt(OpenFile* f, int64_t start) {
    // Reads mostly follow one another: the piece used last is tried first.
    if (OpenFile::WindowPiece& last = f->window[f->windowLast]; last.start == start) {
        // Stamped on this short path too, or the busiest piece would look like the oldest.
        last.used = ++f->windowClock;
        return &last;
    }
    // Looks for a match and, along the way, for the least recently used piece. Pieces not yet used
    // have `used` 0 and so are taken first.
    OpenFile::WindowPiece* oldest = &f->window[0];
    for (OpenFile::WindowPiece& piece : f->window) {
        if (piece.start == start) {
            piece.used = ++f->windowClock;
            f->windowLast = size_t(&piece - f->window.data());
            return &piece;
        }
        if (piece.used < oldest->used) oldest = &piece;
    }
    // Marked unused before its bytes are overwritten, so a failed read cannot leave a piece
    // claiming its old position with mixed contents.
    oldest->start = -1;
    // Allocated at the first use and kept for later ones, so a large window costs memory only as
    // it fills.
    if (!oldest->bytes) oldest->bytes.reset(new uint8_t[kWindowPiece]);
    int32_t done = 0;
    while (done < kWindowPiece) {
        ssize_t got = pread(f->fd, oldest->bytes.get() + done, size_t(kWindowPiece - done), start + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return nullptr;
        // End of the file: the piece is kept with a shorter length, possibly 0.
        if (got == 0) break;
        done += int32_t(got);
    }
    oldest->start = start;
    oldest->length = done;
    oldest->used = ++f->windowClock;
    f->windowLast = size_t(oldest - f->window.data());
    return oldest;
}

// Serves a read from the window: false when the bytes are not all there
// (past the end of the file, or a piece that cannot be read), and nothing
// is moved then.
bool ReadFromWindow(OpenFile* f, int32_t wanted, uint8_t* buffer) {
    // A read of at most one piece's length touches two pieces at most; longer ones go directly to
    // the file.
    if (wanted > kWindowPiece) return false;
    // Rounded down to a piece's start. A read of 1000 at mark 65000 has first 0 and end 66000, so
    // it takes 536 bytes from the first piece and 464 from the next.
    const int64_t first = f->mark / kWindowPiece * kWindowPiece;
    const int64_t end = f->mark + wanted;
    const OpenFile::WindowPiece* pieces[2] = {WindowPieceAt(f, first), nullptr};
    if (!pieces[0]) return false;
    if (end > first + kWindowPiece) {
        // The second piece is read while the first is kept: the window
        // always has two or more.
        pieces[1] = WindowPieceAt(f, first + kWindowPiece);
        // The start is compared again because reading the second piece may reuse a slot; the first
        // must still hold the bytes it was fetched for.
        if (!pieces[1] || pieces[0]->start != first) return false;
    }
    // Part of the request lies past the bytes held. TbxFSRead then reads directly and works out
    // the short count and eofErr.
    if (end > first + pieces[0]->length + (pieces[1] ? pieces[1]->length : 0)) return false;
    // A short first piece ends before the second begins, so the two do not join up.
    if (pieces[1] && pieces[0]->length < kWindowPiece) return false;
    const int32_t inFirst = int32_t(std::min<int64_t>(end, first + kWindowPiece) - f->mark);
    std::memcpy(buffer, pieces[0]->bytes.get() + (f->mark - first), size_t(inFirst));
    if (inFirst < wanted) std::memcpy(buffer + inFirst, pieces[1]->bytes.get(), size_t(wanted - inFirst));
    // Moved only here, after the copy, so each false return leaves the mark for the direct read.
    f->mark = end;
    return true;
}

// A write or a new length: the windows over the file (by any reference) are
// let go.
void DropWindowsOf(const OpenFile* written) {
    // Spares writes the walk over all open files when no window exists.
    if (State().windows == 0) return;
    // Matched by device and inode, so a window under another reference to the same file goes too.
    // Setting start to -1 keeps the buffers for reuse.
    for (auto& [ref, f] : State().open)
        if (!f.window.empty() && f.device == written->device && f.inode == written->inode)
            for (OpenFile::WindowPiece& piece : f.window) piece.start = -1;
}
} // namespace

// On return count holds the bytes really read and the mark has moved by as many. With 100 wanted
// and 30 left, that is 30 with eofErr.
OSErr TbxFSRead(int16_t refNum, int32_t* count, void* buffer) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    if (!count || *count < 0) return paramErr;
    // Comes before the permission test, so refused transfers are counted as well.
    if (TransferFails(f, false, count)) return ioErr;
    int32_t wanted = *count;
    *count = 0;
    if (!f->canRead) return permErr;
    // A request for 0 bytes skips the window and succeeds below without touching the file.
    if (!f->window.empty() && wanted > 0 && ReadFromWindow(f, wanted, static_cast<uint8_t*>(buffer))) {
        *count = wanted;
        return noErr;
    }
    int32_t done = 0;
    // pread may give less than asked before the end, so it is repeated until the request is met or
    // it returns 0.
    while (done < wanted) {
        ssize_t got = pread(f->fd, static_cast<uint8_t*>(buffer) + done, size_t(wanted - done),
                            f->mark + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *count = done;
            // Bytes that arrived before the error still count: the mark and count agree on them.
            f->mark += done;
            return ioErr;
        }
        if (got == 0) break;
        done += int32_t(got);
    }
    *count = done;
    f->mark += done;
    return done < wanted ? OSErr(eofErr) : OSErr(noErr);
}

// As with reading, count and the mark tell how much was written, also when an error is returned.
OSErr TbxFSWrite(int16_t refNum, int32_t* count, const void* buffer) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    if (!count || *count < 0) return paramErr;
    if (TransferFails(f, true, count)) return ioErr;
    int32_t wanted = *count;
    *count = 0;
    if (!f->canWrite) return wrPermErr;
    // Done before the first byte goes out, so that a write failing halfway leaves no outdated
    // pieces either.
    DropWindowsOf(f);
    // Positions must fit 32 signed bits. At mark 2147483600 a write of 100 is cut to 47 bytes and
    // ends with dskFulErr.
    bool cut = int64_t(wanted) > INT32_MAX - f->mark;
    int32_t allowed = cut ? int32_t(INT32_MAX - f->mark) : wanted;
    int32_t done = 0;
    OSErr err = noErr;
    while (done < allowed) {
        ssize_t put = pwrite(f->fd, static_cast<const uint8_t*>(buffer) + done,
                             size_t(allowed - done), f->mark + done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // No progress, a full disk, the file size limit and the quota all count as a full
            // disk.
            err = put == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT
                      ? OSErr(dskFulErr)
                      : OSErr(ioErr);
            break;
        }
        done += int32_t(put);
    }
    *count = done;
    f->mark += done;
    if (err == noErr && cut) err = dskFulErr;
    return err;
}

// A file longer than 2147483647 bytes is reported as exactly that length.
OSErr TbxGetEOF(int16_t refNum, int32_t* length) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    struct stat st;
    if (!length) return paramErr;
    if (fstat(f->fd, &st) != 0) return ioErr;
    *length = st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size);
    return noErr;
}

OSErr TbxGetOpenFilePath(int16_t refNum, char* path, int32_t size) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    if (!path || size <= 0) return paramErr;
    // A replacement's file has no name yet, so it is known by the target it will become.
    std::string found = f->target;
    if (found.empty()) {
        // The descriptor's own link names the file it has open.
        char link[64], buffer[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", f->fd);
        const ssize_t n = readlink(link, buffer, sizeof buffer);
        // readlink adds no ending zero and cuts silently; a completely filled buffer may be a cut
        // path and is refused.
        if (n <= 0 || n >= ssize_t(sizeof buffer)) return fnfErr;
        found.assign(buffer, size_t(n));
    }
    // The ending zero needs room too: a path of 10 characters takes a size of 11 or more.
    if (int64_t(found.size()) >= size) return bdNamErr;
    std::memcpy(path, found.c_str(), found.size() + 1);
    return noErr;
}

// Despite the name, the answer concerns the open file: the byte count FIONREAD gives for its
// descriptor. The mark is not consulted.
OSErr TbxGetVolumeSize(int16_t refNum, int32_t* bytes) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    if (!bytes) return paramErr;
    int waiting = 0;
    if (ioctl(f->fd, FIONREAD, &waiting) != 0) return ioErr;
    *bytes = waiting;
    return noErr;
}

// Cuts the file or extends it with zeros, and pulls a mark beyond the new end back to it.
OSErr TbxSetEOF(int16_t refNum, int32_t length) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    if (length < 0) return paramErr;
    if (!f->canWrite) return wrPermErr;
    DropWindowsOf(f);
    if (ftruncate(f->fd, length) != 0)
        return errno == ENOSPC || errno == EFBIG ? OSErr(dskFulErr) : OSErr(ioErr);
    if (f->mark > length) f->mark = length;
    return noErr;
}

OSErr TbxGetFPos(int16_t refNum, int32_t* position) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    if (!position) return paramErr;
    *position = int32_t(f->mark);
    return noErr;
}

// With length 100, fsFromLEOF and -10 gives 90; fsFromStart and 150 leaves the mark at 100 and
// returns eofErr. A negative target returns posErr and moves nothing.
OSErr TbxSetFPos(int16_t refNum, int16_t mode, int32_t offset) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    int32_t length = 0;
    OSErr err = TbxGetEOF(refNum, &length);
    if (err != noErr) return err;
    // 64 bits wide, so the sum of a mark or length and an offset cannot wrap.
    int64_t target;
    switch (mode) {
    case fsAtMark:
        // The offset is ignored in this mode, but the mark is still checked against the present
        // length.
        target = f->mark;
        break;
    case fsFromStart:
        target = offset;
        break;
    case fsFromLEOF:
        target = int64_t(length) + offset;
        break;
    case fsFromMark:
        target = f->mark + offset;
        break;
    default:
        return paramErr;
    }
    if (target < 0) return posErr;
    if (target > length) {
        f->mark = length;
        return eofErr;
    }
    f->mark = target;
    return noErr;
}

OSErr TbxSetFPosKnown(int16_t refNum, int32_t position) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    if (position < 0) return posErr;
    // The length is not checked: a mark beyond the end stays there, and the next read of 1 byte or
    // more gives 0 bytes and eofErr.
    f->mark = position;
    return noErr;
}

// Replacements still open are dropped, not finished. Folder ids and working directory references
// given out earlier mean nothing afterwards, and the fault counters start again.
void TbxResetFiles() {
    for (auto& [ref, f] : State().open)
        close(f.fd);
    State() = ToolboxFilesState{};
}

// Fills in block size and free blocks for the volume under a folder. A working directory reference
// in ioVRefNum takes precedence over ioDirID.
OSErr TbxResolvePathBlock(VolumeParamBlock* block) {
    block->ioVAlBlkSiz = block->ioVFrBlk = 0;
    std::string folder;
    auto workingDirectory = State().folderOfWorkingDirectory.find(block->ioVRefNum);
    if (workingDirectory != State().folderOfWorkingDirectory.end()) {
        if (!FolderOfId(workingDirectory->second, folder)) block->ioResult = dirNFErr;
    } else if (block->ioVRefNum != 0 && block->ioVRefNum != kToolboxVolume) {
        block->ioResult = nsvErr;
    } else if (block->ioDirID == 0) {
        folder = Absolute(".");
    } else if (!FolderOfId(block->ioDirID, folder)) {
        block->ioResult = dirNFErr;
    }
    // An empty folder means that one of the branches above has already set the error.
    if (!folder.empty()) {
        struct statvfs info;
        if (statvfs(folder.c_str(), &info) != 0) {
            block->ioResult = ioErr;
        } else {
            // The blocks open to ordinary users, in units of f_frsize. The block's field has 32
            // bits, so a larger count is held at the maximum.
            uint64_t blocks = info.f_bavail;
            block->ioVAlBlkSiz = uint32_t(info.f_frsize);
            block->ioVFrBlk = blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(blocks);
            block->ioResult = noErr;
        }
    }
    return block->ioResult;
}

// Packs a folder into a 16-bit reference that can stand in for a volume number. Asking again for
// the same folder gives the same one.
OSErr TbxGetFolderVolumeRef(int16_t vRefNum, int32_t dirID, int16_t* folderRef) {
    if (!folderRef) return paramErr;
    if (vRefNum != 0 && vRefNum != kToolboxVolume) return nsvErr;
    std::string folder;
    // If the default folder no longer exists the id stays 0, and the lookup below ends in
    // dirNFErr.
    if (dirID == 0) dirID = FolderId(Absolute("."));
    if (!FolderOfId(dirID, folder)) return dirNFErr;
    ToolboxFilesState& s = State();
    auto found = s.workingDirectoryOfFolder.find(dirID);
    if (found != s.workingDirectoryOfFolder.end()) {
        *folderRef = found->second;
        return noErr;
    }
    // The map's size gives the next number, which works because entries are never removed singly.
    // At the limit of 700 the lowest reference is -32700.
    int16_t ref = int16_t(kFirstWorkingDirectory - int16_t(s.folderOfWorkingDirectory.size()));
    if (ref > kFirstWorkingDirectory || s.folderOfWorkingDirectory.size() >= 700) return tmfoErr;
    s.folderOfWorkingDirectory[ref] = dirID;
    s.workingDirectoryOfFolder[dirID] = ref;
    *folderRef = ref;
    return noErr;
}

// A dirID of 0 in the answer means that no particular folder was named. A number that is neither
// the volume nor a known working directory gives nsvErr.
OSErr TbxResolveFolderVolumeRef(int16_t folderRef, int16_t* vRefNum, int32_t* dirID) {
    *vRefNum = kToolboxVolume;
    if (folderRef == 0 || folderRef == kToolboxVolume) {
        *dirID = 0;
        return noErr;
    }
    auto found = State().folderOfWorkingDirectory.find(folderRef);
    if (found == State().folderOfWorkingDirectory.end()) return nsvErr;
    *dirID = found->second;
    return noErr;
}

namespace {
// The file location of a name in a volume or working directory.
OSErr LocationInFolder(int16_t vRefNum, int32_t dirID, const uint8_t* name, FSSpec* location) {
    int16_t volume;
    int32_t folder;
    OSErr err = TbxResolveFolderVolumeRef(vRefNum, &volume, &folder);
    if (err != noErr) return err;
    // A working directory's own folder wins; dirID counts only with a plain volume number.
    if (folder == 0) folder = dirID;
    if (!name || name[0] == 0) return bdNamErr;
    return TbxFSMakeFSSpec(volume, folder, name, location);
}
} // namespace

OSErr TbxPBOpenFile(FileParamBlock* block) {
    block->ioRefNum = 0;
    FSSpec location;
    OSErr err = LocationInFolder(block->ioVRefNum, block->ioDirID, block->ioNamePtr, &location);
    // Callers of this form get one error for a missing file and a missing folder.
    if (err == dirNFErr) err = fnfErr;
    if (err == noErr) err = TbxFSpOpenDF(&location, block->ioPermssn, &block->ioRefNum);
    // TbxFSpOpenDF has put the other writer's reference here; it is cleared so the caller does not
    // take it for its own.
    if (err == opWrErr) block->ioRefNum = 0;
    block->ioResult = err;
    return err;
}

// Forces the one file in ioRefNum to disk; the bool changes nothing.
OSErr TbxPBVolumeCall(IOParamBlock* block, bool) {
    OpenFile* f = Find(block->ioRefNum);
    block->ioResult = !f ? OSErr(rfNumErr) : fsync(f->fd) == 0 ? OSErr(noErr) : OSErr(ioErr);
    return block->ioResult;
}

// Syncs the folder that holds the location, so that a file just created, renamed or deleted there
// stays so after a crash. The file's own contents are not synced.
OSErr TbxSyncFolder(const FSSpec* location) {
    std::string path = TbxFSpPath(location);
    if (path.empty()) return dirNFErr;
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return dirNFErr;
    OSErr err = fsync(fd) == 0 ? OSErr(noErr) : OSErr(ioErr);
    close(fd);
    return err;
}

// vRefNum is merely checked for validity: the open writable files are synced whatever folder they
// are in. One failure does not stop the rest, and ioErr is returned at the end.
OSErr TbxFlushVol(const uint8_t*, int16_t vRefNum) {
    int16_t volume;
    int32_t folder;
    OSErr err = TbxResolveFolderVolumeRef(vRefNum, &volume, &folder);
    if (err != noErr) return err;
    for (auto& [ref, f] : State().open)
        if (f.canWrite && fsync(f.fd) != 0) err = ioErr;
    return err;
}

OSErr TbxFSpRename(const FSSpec* location, const uint8_t* newName) {
    if (!newName || newName[0] == 0) return bdNamErr;
    std::string name(reinterpret_cast<const char*>(newName + 1), newName[0]);
    // The new name must be a single component, or the rename could move the file to another
    // folder.
    if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return bdNamErr;
    std::string from = TbxFSpPath(location);
    if (from.empty()) return dirNFErr;
    size_t slash = from.find_last_of('/');
    std::string to = (slash == std::string::npos ? std::string() : from.substr(0, slash + 1)) + name;
    // rename() would replace an existing entry silently; the kernel's
    // no-replace form refuses it instead, in one step.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return noErr;
    if (errno == EEXIST) return dupFNErr;
    if (errno == ENOENT) return fnfErr;
    return ioErr;
}

// For a plain volume number the name is looked up in the default folder, since the folder id
// passed is 0.
OSErr TbxFSDelete(const uint8_t* name, int16_t vRefNum) {
    FSSpec location;
    OSErr err = LocationInFolder(vRefNum, 0, name, &location);
    if (err != noErr) return err == dirNFErr ? OSErr(fnfErr) : err;
    return TbxFSpDelete(&location);
}

OSErr TbxFSpGetFInfo(const FSSpec* location, FInfo* info) {
    std::string path = TbxFSpPath(location);
    if (path.empty()) return dirNFErr;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return fnfErr;
    info->fdFlags = 0;
    uint8_t record[60];
    // A missing record, or one of another size, counts as none, and the extension decides.
    if (getxattr(path.c_str(), "user.AFP_AfpInfo", record, sizeof record) == ssize_t(sizeof record)) {
        info->fdType = uint32_t(record[16]) << 24 | uint32_t(record[17]) << 16 |
                       uint32_t(record[18]) << 8 | record[19];
        info->fdCreator = uint32_t(record[20]) << 24 | uint32_t(record[21]) << 16 |
                          uint32_t(record[22]) << 8 | record[23];
        return noErr;
    }
    info->fdCreator = MakeFourCharCode("????");
    info->fdType = MakeFourCharCode("????");
    size_t dot = path.rfind('.');
    // A dot followed by a slash belongs to a folder name: "/a.b/c" has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return noErr;
    std::string extension = path.substr(dot + 1);
    // Compared in capitals, so "x.qzb" is found as QZB and gets BAS5.
    for (char& c : extension)
        c = char(toupper(static_cast<unsigned char>(c)));
    static const struct {
        const char* extension;
        FourCharCode type;
    } kTypes[] = {{"QZB", MakeFourCharCode("BAS5")},
                  {"QZC", MakeFourCharCode("BASY")},
                  {"QZD", MakeFourCharCode("dat5")},
                  {"QZR", MakeFourCharCode("dat5")},
                  {"QZS", MakeFourCharCode("dax5")},
                  {"QZX", MakeFourCharCode("QZPX")}};
    for (const auto& t : kTypes)
        if (extension == t.extension) info->fdType = t.type;
    // Other extensions by the table of document types the shell registered:
    // 40-byte entries (type, three-letter extension, description) ended by
    // type 0. A document written by another program gets its type from it.
    Handle map = TbxFileTypeMap();
    if (info->fdType == MakeFourCharCode("????") && map && TbxIsValidHandle(map) && extension.size() <= 3) {
        constexpr int32_t kEntrySize = 40;
        int32_t size = TbxGetHandleSize(map);
        const uint8_t* entries = reinterpret_cast<const uint8_t*>(TbxDeref(map));
        // Takes whole entries only, so a table without its closing type 0 is not read past its
        // end.
        for (int32_t at = 0; at + kEntrySize <= size; at += kEntrySize) {
            uint32_t type;
            // Copied because the entry need not be aligned for a 32-bit read.
            std::memcpy(&type, entries + at, 4);
            if (type == 0) break;
            std::string own;
            // Stops at a zero byte, so extensions of one or two letters compare correctly.
            for (int i = 0; i < 3 && entries[at + 4 + i]; ++i) own += char(toupper(entries[at + 4 + i]));
            if (own == extension) {
                info->fdType = type;
                break;
            }
        }
    }
    return noErr;
}

// Stores type and creator only; fdFlags is not kept. Where the volume cannot hold the attribute
// the result is ioErr.
OSErr TbxFSpSetFInfo(const FSSpec* location, const FInfo* info) {
    std::string path = TbxFSpPath(location);
    if (path.empty()) return dirNFErr;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return fnfErr;
    uint8_t record[60] = {'A', 'F', 'P', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    // An existing record is read over the default one, so its other fields survive the change.
    // Without one, the default stays.
    getxattr(path.c_str(), "user.AFP_AfpInfo", record, sizeof record);
    PutBigEndian(record + 16, info->fdType);
    PutBigEndian(record + 20, info->fdCreator);
    record[48] = 4;
    return setxattr(path.c_str(), "user.AFP_AfpInfo", record, sizeof record, 0) == 0 ? OSErr(noErr)
                                                                                      : OSErr(ioErr);
}

// Resolves against the default folder set by TbxSetVol; a null path counts as an empty one. The
// file need not exist.
std::string TbxAbsolutePath(const char* path) {
    return Absolute(win32::PathFromAnsi(path ? path : ""));
}

OSErr TbxDirCreate(int16_t vRefNum, int32_t parentDirID, const uint8_t* name, int32_t* createdID) {
    if (createdID) *createdID = 0;
    if (!name || name[0] == 0) return bdNamErr;
    FSSpec location;
    OSErr err = TbxFSMakeFSSpec(vRefNum, parentDirID, name, &location);
    // Here success is the failure: it means the name is taken. fnfErr is the wanted answer, with
    // the folder known and the name free.
    if (err == noErr) return dupFNErr;
    if (err != fnfErr) return err;
    std::string path = TbxFSpPath(&location);
    // The name may have appeared since the lookup, so EEXIST is still turned into dupFNErr.
    if (mkdir(path.c_str(), 0777) != 0) return errno == EEXIST ? OSErr(dupFNErr) : errno == ENOENT ? OSErr(dirNFErr) : OSErr(ioErr);
    if (createdID) *createdID = FolderId(path);
    return noErr;
}

// There is one volume, so a caller counting up through ioVolIndex meets nsvErr at 2. The name, if
// wanted, is the Pascal string "/" and needs 2 bytes.
OSErr TbxPBHGetVInfo(HVolumeParam* block) {
    if (block->ioVolIndex > 1) return block->ioResult = nsvErr;
    if (block->ioNamePtr) {
        block->ioNamePtr[0] = 1;
        block->ioNamePtr[1] = '/';
    }
    block->ioVRefNum = kToolboxVolume;
    return block->ioResult = noErr;
}

// Replaces what is left of an earlier request; 0 switches the failures off.
void TbxFailNextFileTransfers(int16_t count) {
    State().failNextTransfers = count;
}

int32_t TbxFileTransferCount() {
    return State().transferCount;
}

// Lets `after` transfers of the kind pass, then fails `count` of them, and restarts the tally that
// TbxFileTransfersOf reports. Does nothing if the reference is not open.
void TbxFailFileTransfersOf(int16_t refNum, bool writes, int32_t after, int32_t count) {
    OpenFile* f = Find(refNum);
    if (!f) return;
    f->pass[writes] = after;
    f->fail[writes] = count;
    f->seen[writes] = 0;
}

int32_t TbxFileTransfersOf(int16_t refNum, bool writes) {
    OpenFile* f = Find(refNum);
    return f ? f->seen[writes] : 0;
}

// True while a failure is still pending, for all files or for this one, even if some transfers are
// to pass first.
bool TbxFileTransferFaultArmed(int16_t refNum, bool writes) {
    if (State().failNextTransfers > 0) return true;
    OpenFile* f = Find(refNum);
    return f && f->fail[writes] > 0;
}

void TbxSetReadWindow(int16_t refNum, int32_t bytes) {
    OpenFile* f = Find(refNum);
    if (!f) return;
    // Whole pieces, rounded down but at least two: 200000 bytes gives 3 pieces, and 100000 gives
    // 2.
    const size_t pieces = bytes <= 0 ? 0 : std::max<size_t>(2, size_t(bytes) / kWindowPiece);
    // The count changes only when the file goes from no window to one or back, not when a window
    // changes size.
    if (f->window.empty() != (pieces == 0)) State().windows += pieces ? 1 : -1;
    // Emptied before the resize, so that no old piece survives with its contents.
    f->window.clear();
    f->window.resize(pieces);
    f->windowLast = 0;
    f->window.shrink_to_fit();
}

// Without a default folder the answer is the plain volume number; otherwise it is a working
// directory reference that TbxSetVol accepts back.
OSErr TbxGetVol(uint8_t* volumeName, int16_t* vRefNum) {
    if (volumeName) volumeName[0] = 0;
    if (!vRefNum) return paramErr;
    if (State().defaultFolder.empty()) {
        *vRefNum = kToolboxVolume;
        return noErr;
    }
    return TbxGetFolderVolumeRef(kToolboxVolume, FolderId(State().defaultFolder), vRefNum);
}

OSErr TbxSetVol(const uint8_t*, int16_t vRefNum) {
    int16_t volume;
    int32_t folder;
    OSErr err = TbxResolveFolderVolumeRef(vRefNum, &volume, &folder);
    if (err != noErr) return err;
    // The plain volume: relative names go back to the program's current directory.
    if (folder == 0) {
        State().defaultFolder.clear();
        return noErr;
    }
    std::string path;
    if (!FolderOfId(folder, path)) return dirNFErr;
    State().defaultFolder = path;
    return noErr;
}

// Gives a working directory reference and no path text, the same as TbxGetFolderVolumeRef.
OSErr TbxGetFullPathName(int16_t vRefNum, int32_t dirID, int16_t* workingRef) {
    return TbxGetFolderVolumeRef(vRefNum, dirID, workingRef);
}
