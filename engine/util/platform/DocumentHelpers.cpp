/*
 * Puts a toolbox-style face on the file system: length-prefixed strings go in, and toolbox errors,
 * counts or converted text come out. Path arguments mostly pass through WindowsPathOf, which
 * converts the characters and makes the path absolute before a win32 call sees it. The volume
 * queries share ReduceToVolumeRoot, which rewrites the caller's own buffer, and the hidden and
 * read-only setters share ChangeDocumentAttribute. Order matters in two places: FindFirstFileEntry
 * opens a search that FindNextFileEntry continues and closes at its end, and a library must stay
 * loaded while its procedures are in use. Nothing is remembered here between calls.
 */
#include "engine/util/platform/DocumentHelpers.h"

#include "engine/db/FileLocations.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/FileFind.h"
#include "platform/win32/Libraries.h"
#include "platform/win32/ModuleResources.h"
#include "platform/win32/Paths.h"
#include "platform/win32/Profile.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The length byte can count no more than 255, so longer text is cut silently. The result takes up
// to 256 bytes of out, and no terminator is written.
void SetPString(uint8_t* out, const std::string& text) {
    size_t n = std::min<size_t>(text.size(), 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text.data(), n);
}

// A Windows text of the code page as a string of the toolbox set.
void WindowsToToolbox(const std::string& text, uint8_t* out) {
    SetPString(out, text);
    TbxTextWinToMac(out + 1, out[0]);
}

bool IsMissing(win32::DWORD error) {
    return error == win32::ERROR_FILE_NOT_FOUND || error == win32::ERROR_PATH_NOT_FOUND;
}

// What a refused attribute change becomes among the toolbox errors.
OSErr ToolboxErrorOf(win32::DWORD error) {
    if (IsMissing(error)) return fnfErr;
    if (error == win32::ERROR_ACCESS_DENIED || error == win32::ERROR_WRITE_PROTECT) return permErr;
    return ioErr;
}

} // namespace

// --- Text conversion ---

void PStringToWindowsText(const uint8_t* text, char* buffer) {
    // The length is read before the move because buffer may be the same storage as text, in which
    // case the move overwrites the length byte. With 255 characters the terminator lands at index
    // 255, the last byte of the buffer.
    uint8_t n = text[0];
    std::memmove(buffer, text + 1, n);
    TbxTextMacToWin(reinterpret_cast<uint8_t*>(buffer), n);
    buffer[n] = 0;
}

void WindowsTextToPString(const char* text, uint8_t* buffer) {
    size_t n = std::min<size_t>(std::strlen(text), 255);
    // The characters move up before the length byte is stored, so text and buffer may be the same
    // storage. Storing the length first would destroy the first character.
    std::memmove(buffer + 1, text, n);
    buffer[0] = uint8_t(n);
    TbxTextWinToMac(buffer + 1, int32_t(n));
}

void PascalToCTextInPlace(uint8_t* buffer) {
    uint8_t length = buffer[0];
    // The regions overlap by all but one byte, hence memmove. The text needs the same space in
    // both forms: n characters plus either a length byte or a terminator.
    std::memmove(buffer, buffer + 1, length);
    buffer[length] = 0;
}

void CTextToPascalInPlace(uint8_t* buffer) {
    size_t length = std::strlen(reinterpret_cast<char*>(buffer));
    std::memmove(buffer + 1, buffer, length);
    buffer[0] = uint8_t(length);
}

void GetIndexedStringAsWindowsText(char* buffer, int16_t listId, int16_t index) {
    uint8_t item[256] = {0};
    TbxGetIndString(item, listId, index);
    if (gUtil.DoubleByteMode) {
        TbxPStringToCString(item, buffer);
        return;
    }
    PStringToWindowsText(item, buffer);
}

// --- File names ---

void RemoveFileExtension(uint8_t* name) {
    // Tests the last four positions from the end. A name of 8 characters with its dot at 5 becomes
    // 4 long; one of 6 characters with its dot at 2 is left alone, since the loop stops after
    // position 3. A dot at position 1 leaves an empty name.
    int length = name[0];
    for (int i = length; i >= 1 && i > length - 4; --i) {
        if (name[i] == '.') {
            name[0] = uint8_t(i - 1);
            return;
        }
    }
}

int16_t OpenResourceFileWithExtension(const uint8_t* name) {
    // The extension is replaced in a copy, so the caller's name stays as it was. Cutting to 63
    // characters first also leaves ample room in the copy for the new extension.
    uint8_t copy[256];
    copy[0] = std::min<uint8_t>(name[0], 63);
    std::memcpy(copy + 1, name + 1, copy[0]);
    ReplaceFileExtension(copy, "RSR");
    char text[256];
    std::memcpy(text, copy + 1, copy[0]);
    text[copy[0]] = 0;
    return TbxOpenResFile(text);
}

int16_t OpenResourceFileWithExtensionEx(int16_t volume, int32_t directory, const uint8_t* name, int8_t permission) {
    uint8_t copy[256];
    copy[0] = std::min<uint8_t>(name[0], 63);
    std::memcpy(copy + 1, name + 1, copy[0]);
    ReplaceFileExtension(copy, "RSR");
    FSSpec location{};
    if (TbxFSMakeFSSpec(volume, directory, copy, &location) != noErr) return -1;
    return TbxFSpOpenResFile(&location, permission);
}

// --- Folders and volumes ---

void GetWindowsFolderPath(uint8_t* buffer) {
    char text[256];
    win32::UINT n = win32::GetWindowsDirectoryA(text, sizeof text);
    // A result as large as the buffer or larger is the size that would have been needed, not a
    // length written, so the text is then unusable and an empty string is answered.
    if (n == 0 || n >= sizeof text) text[0] = 0;
    WindowsTextToPString(text, buffer);
}

void GetTempFolderPath(uint8_t* buffer) {
    char text[256];
    win32::DWORD n = win32::GetTempPathA(sizeof text, text);
    if (n == 0 || n >= sizeof text) text[0] = 0;
    WindowsTextToPString(text, buffer);
}

void GetProgramFilePath(uint8_t* buffer) {
    char text[256];
    if (win32::GetModuleFileNameA(nullptr, text, sizeof text) == 0) text[0] = 0;
    WindowsTextToPString(text, buffer);
}

std::string WindowsPathOf(const uint8_t* path) {
    char text[256];
    PStringToWindowsText(path, text);
    // A network path names its share whole; everything else is made absolute
    // from the default folder, never from the current directory.
    std::string absolute = TbxAbsolutePath(text);
    return win32::AnsiFromUtf8(absolute);
}

// The buffer must hold 256 bytes however short the path is: a relative path is made absolute here,
// so the root written back can be longer than what came in.
void ReduceToVolumeRoot(uint8_t* path) {
    bool network = path[0] >= 3 && (path[1] == '\\' || path[1] == '/') && (path[2] == '\\' || path[2] == '/');
    if (network) return;
    // The mount point holding the path: the highest folder above it that
    // lies on the same file system (the path's nearest existing folder).
    std::string absolute = TbxAbsolutePath(WindowsPathOf(path).c_str());
    struct stat st;
    // Climbs past trailing parts that do not exist yet, such as the name of a document about to be
    // saved. The lower bound of 1 keeps the leading "/" when the last slash is the first
    // character.
    while (absolute.size() > 1 && stat(absolute.c_str(), &st) != 0)
        absolute = absolute.substr(0, std::max<size_t>(1, absolute.find_last_of('/')));
    std::string root = "/";
    // Asked again because the loop above also ends on reaching "/", without having tested it.
    if (stat(absolute.c_str(), &st) == 0) {
        dev_t device = st.st_dev;
        std::string candidate = absolute;
        root = absolute;
        // Climbs while the parent has the same device number. For "/a/b/c" with a volume mounted
        // at "/a", the root moves to "/a/b" and then "/a"; "/" lies on another device, so the loop
        // stops and the result is "/a/".
        while (candidate.size() > 1) {
            size_t slash = candidate.find_last_of('/');
            candidate = slash == 0 ? "/" : candidate.substr(0, slash);
            struct stat above;
            if (stat(candidate.c_str(), &above) != 0 || above.st_dev != device) break;
            root = candidate;
        }
    }
    if (root.back() != '/') root += '/';
    WindowsToToolbox(win32::AnsiFromUtf8(root), path);
}

// On return path holds the volume root, not the path passed in, so a caller that still needs the
// full path must keep a copy.
bool IsVolumeAvailable(uint8_t* path) {
    ReduceToVolumeRoot(path);
    std::string root = WindowsPathOf(path);
    win32::UINT type = win32::GetDriveTypeA(root.c_str());
    return type != win32::DRIVE_UNKNOWN && type != win32::DRIVE_NO_ROOT_DIR;
}

// Like IsVolumeAvailable, this leaves the volume root in path. Both figures are cleared first, so
// they are zero on each failing exit too.
OSErr GetVolumeSpace(uint8_t* path, double* total, double* available) {
    *total = 0;
    *available = 0;
    ReduceToVolumeRoot(path);
    std::string root = WindowsPathOf(path);
    win32::UINT type = win32::GetDriveTypeA(root.c_str());
    // Clears any error left by an earlier call, so that the test of the last error below sees just
    // what the space query reports.
    win32::SetLastError(0);
    uint64_t free = 0, all = 0;
    if (win32::GetDiskFreeSpaceExA(root.c_str(), &free, &all, nullptr)) {
        *total = double(all);
        *available = double(free);
        return noErr;
    }
    // A drive without its medium has no space, which is no error.
    if (type == win32::DRIVE_CDROM || type == win32::DRIVE_REMOVABLE || win32::GetLastError() == 1005) return noErr;
    return nsvErr;
}

// Unlike the folder functions above, this writes zero-terminated text without a length byte, in
// the Windows code page. The path must exist, because realpath fails otherwise.
int32_t ResolveShellPath(const uint8_t* path, uint8_t* buffer, int32_t size) {
    if (size > 0) buffer[0] = 0;
    std::string full = win32::ResolvePath(TbxAbsolutePath(WindowsPathOf(path).c_str()));
    char real[PATH_MAX];
    if (!realpath(full.c_str(), real)) return 0;
    std::string text = win32::AnsiFromUtf8(real);
    struct stat st;
    if (stat(real, &st) == 0 && S_ISDIR(st.st_mode) && text.back() != '/') text += '/';
    // One byte is kept for the terminator: with size 10 and a text of 12 characters, 9 are copied
    // and 9 is answered. A size of 1 or less gives 0.
    int32_t n = std::min<int32_t>(int32_t(text.size()), size - 1);
    if (n <= 0) return 0;
    std::memcpy(buffer, text.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

// --- Folder listing ---

namespace {
bool WantedKind(const win32::WIN32_FIND_DATAA& data, bool foldersOnly) {
    return ((data.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0) == foldersOnly;
}
} // namespace

// Test the result first, then found, and use the handle only when found is 1. On fnfErr the handle
// is not written at all, and when no entry of the kind exists the search is already closed and the
// handle is null.
OSErr FindFirstFileEntry(const uint8_t* pattern, uint8_t* name, bool foldersOnly, win32::HANDLE* handle,
                         uint8_t* found) {
    *found = 0;
    name[0] = 0;
    win32::WIN32_FIND_DATAA data;
    win32::HANDLE search = win32::FindFirstFileA(WindowsPathOf(pattern).c_str(), &data);
    if (search == win32::INVALID_HANDLE_VALUE) return fnfErr;
    while (!WantedKind(data, foldersOnly)) {
        if (!win32::FindNextFileA(search, &data)) {
            win32::FindClose(search);
            *handle = nullptr;
            return noErr;
        }
    }
    WindowsTextToPString(data.cFileName, name);
    *handle = search;
    *found = 1;
    return noErr;
}

// Answering 0 has already closed the handle, so it must not be passed in or closed again. A caller
// that stops before the end still owns the open search.
int16_t FindNextFileEntry(win32::HANDLE handle, uint8_t* name, bool foldersOnly) {
    win32::WIN32_FIND_DATAA data;
    do {
        if (!win32::FindNextFileA(handle, &data)) {
            win32::FindClose(handle);
            return 0;
        }
    } while (!WantedKind(data, foldersOnly));
    WindowsTextToPString(data.cFileName, name);
    return 1;
}

// --- Document properties ---

namespace {
// The attribute record of an existing document (not a folder).
OSErr DocumentAttributes(const uint8_t* path, win32::WIN32_FILE_ATTRIBUTE_DATA* data) {
    std::string text = WindowsPathOf(path);
    if (!win32::GetFileAttributesExA(text.c_str(), win32::GetFileExInfoStandard, data)) return fnfErr;
    // A folder is answered as a missing document, so GetDocumentSize and GetDocumentDates refuse
    // folders.
    if (data->dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) return fnfErr;
    return noErr;
}
} // namespace

// Joins the two 32-bit halves before converting: a high half of 1 and a low half of 0 give
// 4294967296 bytes. A double holds whole numbers exactly up to 2^53.
OSErr GetDocumentSize(const uint8_t* path, double* size) {
    *size = 0;
    win32::WIN32_FILE_ATTRIBUTE_DATA data;
    if (OSErr err = DocumentAttributes(path, &data)) return err;
    *size = double((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return noErr;
}

OSErr GetDocumentDates(const uint8_t* path, DateTimeRecord* created, DateTimeRecord* modified) {
    win32::WIN32_FILE_ATTRIBUTE_DATA data;
    if (OSErr err = DocumentAttributes(path, &data)) return err;
    FileTimeToDateTime(&data.ftCreationTime, created);
    FileTimeToDateTime(&data.ftLastWriteTime, modified);
    return noErr;
}

// Either record may be null, and the matching times are then left as they are. The file is opened
// with no sharing, so the call fails while another program has it open.
OSErr SetDocumentDates(const uint8_t* path, const DateTimeRecord* created, const DateTimeRecord* modified) {
    std::string text = WindowsPathOf(path);
    win32::HANDLE file = win32::CreateFileA(text.c_str(), win32::GENERIC_WRITE, 0, nullptr, win32::OPEN_EXISTING,
                                            0, nullptr);
    if (file == win32::INVALID_HANDLE_VALUE) {
        win32::DWORD error = win32::GetLastError();
        return IsMissing(error) ? OSErr(fnfErr) : ToolboxErrorOf(error);
    }
    win32::FILETIME creation{}, write{};
    DateTimeToFileTime(created, &creation);
    DateTimeToFileTime(modified, &write);
    bool ok = win32::SetFileTime(file, created ? &creation : nullptr, modified ? &write : nullptr,
                                 modified ? &write : nullptr);
    // The error is fetched before CloseHandle, which could replace it.
    win32::DWORD error = ok ? 0 : win32::GetLastError();
    win32::CloseHandle(file);
    return ok ? OSErr(noErr) : ToolboxErrorOf(error);
}

// Reads the attributes directly rather than through DocumentAttributes, so a folder is accepted
// here, as it is in ChangeDocumentAttribute.
OSErr GetDocumentFlags(const uint8_t* path, uint8_t* locked, uint8_t* hidden) {
    std::string text = WindowsPathOf(path);
    win32::DWORD attributes = win32::GetFileAttributesA(text.c_str());
    if (attributes == win32::INVALID_FILE_ATTRIBUTES) return fnfErr;
    *locked = (attributes & win32::FILE_ATTRIBUTE_READONLY) ? 1 : 0;
    *hidden = (attributes & win32::FILE_ATTRIBUTE_HIDDEN) ? 1 : 0;
    return noErr;
}

// The mask must hold exactly one bit. The test below treats a mask as set when any of its bits is,
// and the arithmetic after it would then disturb other attributes.
OSErr ChangeDocumentAttribute(const uint8_t* path, uint32_t bit, bool set) {
    std::string text = WindowsPathOf(path);
    win32::DWORD attributes = win32::GetFileAttributesA(text.c_str());
    if (attributes == win32::INVALID_FILE_ATTRIBUTES) return fnfErr;
    bool isSet = (attributes & bit) != 0;
    if (isSet == set) return noErr;
    // Adding and subtracting are exact because the bit is known here to be in the opposite state.
    // Clearing 0x01 in 0x21 gives 0x20.
    attributes = set ? attributes + bit : attributes - bit;
    if (!win32::SetFileAttributesA(text.c_str(), attributes)) return ToolboxErrorOf(win32::GetLastError());
    return noErr;
}

OSErr SetDocumentHidden(const uint8_t* path, bool set) {
    return ChangeDocumentAttribute(path, win32::FILE_ATTRIBUTE_HIDDEN, set);
}

OSErr SetDocumentReadOnly(const uint8_t* path, bool set) {
    return ChangeDocumentAttribute(path, win32::FILE_ATTRIBUTE_READONLY, set);
}

OSErr CopyDocumentFile(const uint8_t* source, const uint8_t* destination, bool replace) {
    std::string from = WindowsPathOf(source), to = WindowsPathOf(destination);
    // The system's flag means "fail if the destination exists", hence the negation. Whatever the
    // cause of a failure, the answer is fnfErr, including an existing destination when replace is
    // false.
    return win32::CopyFileA(from.c_str(), to.c_str(), !replace) ? OSErr(noErr) : OSErr(fnfErr);
}

OSErr MoveDocumentFile(const uint8_t* source, const uint8_t* destination) {
    std::string from = WindowsPathOf(source), to = WindowsPathOf(destination);
    return win32::MoveFileA(from.c_str(), to.c_str()) ? OSErr(noErr) : OSErr(fnfErr);
}

// --- Dates ---

namespace {
// The start of 1970 in file time units: 100-nanosecond steps counted from the start of 1601, in
// UTC.
constexpr int64_t kUnixEpochUnits = 116444736000000000LL;
}

void FileTimeToDateTime(const win32::FILETIME* fileTime, DateTimeRecord* record) {
    int64_t units = int64_t((uint64_t(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime);
    // Dividing by 10000000 turns the units into seconds and drops the fraction. A file time
    // 864000000000 units past the constant gives 86400, one day into 1970; localtime_r then
    // expresses it in the local time zone.
    time_t seconds = time_t((units - kUnixEpochUnits) / 10000000);
    struct tm local {};
    localtime_r(&seconds, &local);
    record->year = int16_t(local.tm_year + 1900);
    record->month = int16_t(local.tm_mon + 1);
    record->day = int16_t(local.tm_mday);
    record->hour = int16_t(local.tm_hour);
    record->minute = int16_t(local.tm_min);
    record->second = int16_t(local.tm_sec);
}

void DateTimeToFileTime(const DateTimeRecord* record, win32::FILETIME* fileTime) {
    // A null record leaves fileTime untouched, which SetDocumentDates relies on when just one of
    // its dates is given.
    if (!record) return;
    struct tm local {};
    local.tm_year = record->year - 1900;
    local.tm_mon = record->month - 1;
    local.tm_mday = record->day;
    local.tm_hour = record->hour;
    local.tm_min = record->minute;
    local.tm_sec = record->second;
    // The record does not say whether daylight saving applies, so mktime is told to work it out
    // for that date. A fixed 0 would shift summer times by an hour in zones that observe it.
    local.tm_isdst = -1;
    time_t seconds = mktime(&local);
    uint64_t units = uint64_t(int64_t(seconds) * 10000000 + kUnixEpochUnits);
    *fileTime = win32::FILETIME{win32::DWORD(units), win32::DWORD(units >> 32)};
}

// --- Outside libraries ---

void* LoadLibrarySilently(const char* fileName) { return win32::LoadLibraryA(fileName); }

void* LoadLibraryFromPString(const uint8_t* name) {
    char text[256];
    TbxPStringToCString(name, text);
    // Converts in place, using the length byte of the original string as the count.
    TbxTextMacToWin(reinterpret_cast<uint8_t*>(text), name[0]);
    return LoadLibrarySilently(text);
}

void FreeLibraryHandle(void* library) { win32::FreeLibrary(static_cast<win32::HMODULE>(library)); }

// The address answered is valid only until the library is unloaded through FreeLibraryHandle.
void* GetLibraryProc(void* library, const char* name) { return win32::GetProcAddress(static_cast<win32::HMODULE>(library), name); }

// --- The catalogue answer as a path ---

void ChooseFolder(const CInfoPBRec* record, uint8_t* path) {
    // Set empty first, so that a failed lookup or a path that is too long leaves an empty string.
    path[0] = 0;
    Handle text = 0;
    int16_t length = 0;
    if (TbxGetFullPath(-1, record->ioDrDirID, nullptr, &length, &text) != noErr) return;
    bool slash = length > 0 && TbxDeref(text)[length - 1] == '/';
    // Counts the separator still to be added: 254 characters without a final "/" make 255 and fit,
    // while 255 without one would need 256 and leave path empty.
    if (length + (slash ? 0 : 1) <= 255) {
        std::memcpy(path + 1, TbxDeref(text), size_t(length));
        if (!slash) path[1 + length++] = '/';
        path[0] = uint8_t(length);
    }
    // The handle from TbxGetFullPath belongs to this function, so it is released whether or not
    // the text fitted.
    TbxDisposeHandle(text);
}
