/*
 * Maps path objects onto Win32 and toolbox calls: paths are split into names, parents and
 * extensions and looked up on disk, and folders are created, listed, deleted and made current.
 * Lookups go through RefreshInfo, which keeps its answer in state_ until something sets the state
 * back to unknown. Create, Delete and SetCurrent consult that answer first, and the first two
 * record the new state after changing the disk. Folder methods append names and patterns straight
 * to path_, so they depend on Normalize having added the trailing separator.
 */
#include "framework/foundation/FilesAndFolders.h"

#include "framework/foundation/DateValue.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Files.h"
#include "platform/win32/FileFind.h"
#include "platform/win32/Files.h"

#include <cstring>
#include <string>

namespace {

constexpr int32_t kPathMax = 4096;

bool IsSeparator(char16_t ch) { return ch == u'/' || ch == u'\\'; }

// The buffer starts zero-filled; cutting it at the first zero makes size() equal the text length,
// which callers need because they append "*.*" or a letter to the result.
std::string AnsiOf(StringObject* string) {
    std::string text(size_t(kPathMax) + 1, '\0');
    string->GetCString(text.data(), kPathMax + 1, kAnsiKind);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The four characters of an extension code as text.
void AppendExtensionCode(StringObject* out, uint32_t code) {
    // The lowest byte is the first character and a zero byte ends the code early: 0x00747874
    // appends "t", "x", "t" and stops at the fourth byte.
    for (int i = 0; i < 4; ++i) {
        auto ch = uint8_t(code >> (8 * i));
        if (ch == 0) break;
        out->AppendChar(ch, kAnsiKind);
    }
}

// The position (1-based) of the last separator of a string, 0 when none;
// from the character before `end`.
int32_t LastSeparator(StringObject* string, int32_t end) {
    for (int32_t i = end; i >= 1; --i)
        if (IsSeparator(string->GetCharAt(i))) return i;
    return 0;
}

} // namespace

// --- FileSpec ---

FileSpec::FileSpec() = default;

FileSpec::FileSpec(FolderSpec* folder, StringObject* name) {
    // No separator is put between the two parts; a non-empty folder path already ends with one.
    path_.CopyFrom(folder->GetPathString());
    path_.Append(name);
}

int32_t FileSpec::GetState() {
    if (state_ == kFileStateUnknown) RefreshInfo();
    return state_;
}

void FileSpec::GetName(StringObject* out) {
    int32_t end = path_.GetLength();
    // A folder's closing separator is left out of the search. For "/a/bc/" end becomes 5, the last
    // separator before it is at 3, and Substring(4, 2) gives "bc".
    if (IsFolder() && end > 0 && IsSeparator(path_.GetCharAt(end))) --end;
    int32_t separator = LastSeparator(&path_, end);
    out->CopyFrom(&path_);
    out->Substring(separator + 1, end - separator);
}

FolderSpec* FileSpec::GetParentFolder() {
    int32_t separator = LastSeparator(&path_, path_.GetLength());
    if (separator == 0) return nullptr;
    UnicodeHandleString parent(path_);
    // The separator stays in the parent's path: a file "/a/b" has it at 3 and yields "/a/". The
    // caller owns the new object.
    parent.Substring(1, separator);
    return new FolderSpec(&parent);
}

// "." and the literal extension, else the one registered for the type, else
// nothing; never for a folder.
void FileSpec::AppendExtension(StringObject* out) {
    if (IsFolder()) return;
    if (extension_ != nullptr && extension_->GetLength() > 0) {
        out->AppendChar('.', kAnsiKind);
        out->Append(extension_);
    } else if (uint32_t code = GetTypeExtension(); code != 0) {
        out->AppendChar('.', kAnsiKind);
        AppendExtensionCode(out, code);
    }
}

void FileSpec::GetNameWithExtension(StringObject* out) {
    out->CopyFrom(&path_);
    AppendExtension(out);
}

void FileSpec::GetExtension(StringObject* out) {
    out->SetEmpty(false);
    out->SetState(0, -1);
    AppendExtension(out);
}

void FileSpec::CopyNameWithExtension(char* buffer, int32_t max, int32_t kind) {
    UnicodeHandleString name;
    GetNameWithExtension(&name);
    // With max 64, a full name of up to 59 characters is kept; a longer one falls back to the path
    // without its extension.
    if (name.GetLength() > max - 5) name.CopyFrom(&path_);
    int32_t n = name.CopyCharacters(buffer, max, kind);
    // The closing zero can land at buffer[max], so the caller must provide max + 1 elements.
    buffer[n < max ? n : max] = 0;
}

void FileSpec::CopyNameWithExtensionUnicode(char16_t* buffer, int32_t max) {
    UnicodeHandleString name;
    GetNameWithExtension(&name);
    if (name.GetLength() > max - 5) name.CopyFrom(&path_);
    int32_t n = name.CopyCharacters(buffer, max, kUnicodeKind);
    buffer[n < max ? n : max] = 0;
}

void FileSpec::GetFolderPath(StringObject* path, StringObject* out) {
    int32_t separator = LastSeparator(path, path->GetLength());
    out->CopyFrom(path);
    // Unlike GetParentFolder, this drops the separator as well: "/a/b" gives "/a".
    if (separator == 0) out->SetEmpty(false);
    else out->Substring(1, separator - 1);
}

std::string FileSpec::AnsiName() {
    UnicodeHandleString name;
    GetNameWithExtension(&name);
    return AnsiOf(&name);
}

int32_t FileSpec::GetToolboxFolderRef(int16_t* volume, int32_t* directory) {
    std::string path = AnsiName();
    // A child of a folder's path (which ends with its separator) lies in the
    // folder; a file's name with "a" appended lies beside the file.
    if (path.size() > 1023) path.resize(1023);
    // "/d/" becomes "/d/a" and "/d/f.txt" becomes "/d/f.txta"; both have "/d/" as their parent.
    // The cut above keeps the result within 1024 bytes.
    path += 'a';
    // Zeroed first because the toolbox result is not looked at: a parent id still 0 afterwards is
    // what reports a folder that was not found.
    FSSpec location{};
    TbxPathToFSSpec(path.c_str(), &location);
    *volume = location.vRefNum;
    int32_t parent;
    // The byte copy works whatever alignment parID has inside the structure.
    std::memcpy(&parent, reinterpret_cast<uint8_t*>(&location) + offsetof(FSSpec, parID), 4);
    *directory = parent;
    return parent == 0 ? kNoToolboxFolder : 0;
}

bool FileSpec::RefreshInfo() {
    // A cached answer is final, even "missing": a file that appears on disk later goes unnoticed
    // until the state is set back to kFileStateUnknown.
    if (state_ != kFileStateUnknown) return state_ > kFileStateOtherKind;
    std::string name = AnsiName();
    win32::DWORD attributes = win32::INVALID_FILE_ATTRIBUTES;
    // Only an absolute name is asked for directly (as the "\\?\" form of the
    // wide call requires); a relative one is looked for in the current
    // directory, and the found path replaces it.
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
        std::u16string wide = u"\\\\?\\";
        UnicodeHandleString full;
        GetNameWithExtension(&full);
        char16_t* chars = static_cast<char16_t*>(full.LockChars());
        wide.append(chars, size_t(full.GetLength()));
        full.UnlockChars();
        attributes = win32::GetFileAttributesW(wide.c_str());
    } else if (!name.empty()) {
        std::string found(size_t(kPathMax), '\0');
        win32::DWORD n = win32::SearchPathA(nullptr, name.c_str(), nullptr, win32::DWORD(kPathMax),
                                            found.data(), nullptr);
        // SearchPathA answers 0 when nothing is found and the size it needs when the buffer is too
        // small. In both cases the path stays as it was and the state becomes missing.
        if (n > 0 && n < win32::DWORD(kPathMax)) {
            found.resize(n);
            path_.SetFromAnsiText(found.c_str());
            // The found text carries its extension, so the old literal one has to go before
            // SplitExtension runs; otherwise AppendExtension could add it to a path that already
            // has it.
            delete extension_;
            extension_ = nullptr;
            SplitExtension();
            attributes = win32::GetFileAttributesA(found.c_str());
        }
    }
    if (attributes == win32::INVALID_FILE_ATTRIBUTES) {
        state_ = kFileStateMissing;
    } else {
        // A link is a file of its own, whatever its target is.
        bool link = (attributes & win32::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // The expected kind decides how a link to a directory counts: a file object takes it as a
        // file, a folder object as a folder, so either one ends up in the closed state.
        bool folder = (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0 && !(link && !IsFolder());
        state_ = folder == IsFolder() ? kFileStateClosed : kFileStateOtherKind;
    }
    return state_ > kFileStateOtherKind;
}

void FileSpec::GetDate(int which, DateValueBase* date, TimeRefValue* time) {
    // Cleared, not set: setting the date 0/0/0 would roll it back into the
    // previous year.
    date->Clear();
    time->Clear();
    UnicodeHandleString full;
    GetNameWithExtension(&full);
    std::u16string wide = u"\\\\?\\";
    char16_t* chars = static_cast<char16_t*>(full.LockChars());
    wide.append(chars, size_t(full.GetLength()));
    full.UnlockChars();
    win32::WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!win32::GetFileAttributesExW(wide.c_str(), win32::GetFileExInfoStandard, &data)) return;
    // 0 picks the last write and 1 the creation; other values pick the last access.
    const win32::FILETIME& chosen = which == 0   ? data.ftLastWriteTime
                                    : which == 1 ? data.ftCreationTime
                                                 : data.ftLastAccessTime;
    win32::SYSTEMTIME utc{};
    if (!win32::FileTimeToSystemTime(&chosen, &utc)) return;
    date->SetDate(DateTriple{int16_t(utc.wDay), int16_t(utc.wMonth), int16_t(utc.wYear)}, -1);
    // The time is counted in seconds since midnight UTC, so 13:05:09 becomes 47109.
    time->SetLong(utc.wHour * 3600 + utc.wMinute * 60 + utc.wSecond, -1);
}

void FileSpec::GetModificationDate(DateValueBase* date, TimeRefValue* time) { GetDate(0, date, time); }
void FileSpec::GetCreationDate(DateValueBase* date, TimeRefValue* time) { GetDate(1, date, time); }
void FileSpec::GetAccessDate(DateValueBase* date, TimeRefValue* time) { GetDate(2, date, time); }

int64_t FileSpec::GetModificationStamp() {
    std::string name = AnsiName();
    // Access 0 is enough for reading times, and the backup flag lets CreateFileA open a directory
    // as well as a file.
    win32::HANDLE file = win32::CreateFileA(name.c_str(), 0, 0, nullptr, win32::OPEN_EXISTING,
                                            win32::FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == win32::INVALID_HANDLE_VALUE) return 0;
    win32::FILETIME written{};
    win32::GetFileTime(file, nullptr, nullptr, &written);
    win32::CloseHandle(file);
    // The high half moves up 32 bits, so high 1 and low 5 give 4294967301. If GetFileTime fails,
    // the zeroed structure makes the answer 0.
    return int64_t(uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime);
}

// --- FolderSpec ---

FolderSpec::FolderSpec(StringObject* path) { SetPath(path); }

FolderSpec::FolderSpec(const char* ansiPath) {
    path_.SetFromAnsiText(ansiPath);
    Normalize();
}

// Only the remembered directory object is freed; the process does not go back to that directory.
FolderSpec::~FolderSpec() { delete previousCurrent_; }

void FolderSpec::SetPath(StringObject* path) {
    path_.CopyFrom(path);
    // The cached state described the old path, so the next question has to look on disk again.
    state_ = kFileStateUnknown;
    Normalize();
}

void FolderSpec::Normalize() {
    int32_t n = path_.GetLength();
    // An empty path is left empty; a separator added to it would turn "no path" into the root.
    if (n > 0 && !IsSeparator(path_.GetCharAt(n))) path_.AppendChar('/', kAnsiKind);
}

// The path is resolved by entering the folder, reading the current directory back and returning to
// the saved one. The current directory belongs to the whole process, so it changes for other
// threads too during the call. On failure out stays empty.
void FolderSpec::GetFullPath(StringObject* out) {
    char saved[kPathMax];
    char current[kPathMax];
    out->SetEmpty(false);
    if (win32::GetCurrentDirectoryA(sizeof saved, saved) == 0) return;
    std::string path = AnsiOf(&path_);
    if (win32::SetCurrentDirectoryA(path.c_str())) {
        win32::DWORD n = win32::GetCurrentDirectoryA(sizeof current, current);
        if (n > 0 && n < sizeof current) out->SetFromAnsiText(current);
        win32::SetCurrentDirectoryA(saved);
    }
}

int32_t FolderSpec::Create(bool replace) {
    if (RefreshInfo()) {
        if (!replace) return kStreamAlreadyExists;
        // Replacing works only for an empty folder; Delete's error for a folder with entries is
        // passed on and nothing is created.
        if (int32_t error = Delete(); error != 0) return error;
    }
    std::string path = AnsiOf(&path_);
    if (!win32::CreateDirectoryA(path.c_str(), nullptr)) return kStreamCreateFolderFailed;
    state_ = kFileStateClosed;
    return 0;
}

int32_t FolderSpec::Delete() {
    if (!RefreshInfo()) return kStreamNothingToOpen;
    if (!IsEmpty()) return kStreamFolderNotEmpty;
    std::string path = AnsiOf(&path_);
    if (!win32::RemoveDirectoryA(path.c_str())) return kStreamDeleteFailed;
    state_ = kFileStateMissing;
    return 0;
}

bool FolderSpec::IsEmpty() {
    std::string pattern = AnsiOf(&path_) + "*.*";
    win32::WIN32_FIND_DATAA data;
    win32::HANDLE search = win32::FindFirstFileA(pattern.c_str(), &data);
    // Finding no entry at all counts as empty. Another error, such as an unreachable path, counts
    // as not empty, so Delete refuses to go on.
    if (search == win32::INVALID_HANDLE_VALUE) return win32::GetLastError() == win32::ERROR_FILE_NOT_FOUND;
    bool empty = true;
    do {
        if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0) {
            empty = false;
            break;
        }
    } while (win32::FindNextFileA(search, &data));
    // The loop also ends when FindNextFileA fails, and only "no more files" proves the folder
    // empty. The error code must be read before FindClose, which may replace it.
    if (empty) empty = win32::GetLastError() == win32::ERROR_NO_MORE_FILES;
    win32::FindClose(search);
    return empty;
}

FolderSpec* FolderSpec::GetSubfolder(StringObject* name) {
    // The name goes behind the closing separator and the constructor adds a new one: "/a/" and "b"
    // give "/a/b/". The caller owns the result.
    UnicodeHandleString path(path_);
    path.Append(name);
    return new FolderSpec(&path);
}

int32_t FolderSpec::MakeCurrent() {
    // Just one earlier directory is remembered, so a second MakeCurrent replaces the first one's.
    // It is recorded before the change, even if SetCurrent then fails.
    delete previousCurrent_;
    previousCurrent_ = new FolderSpec;
    previousCurrent_->SetToCurrentDirectory();
    return SetCurrent();
}

int32_t FolderSpec::RestoreCurrent() {
    if (previousCurrent_ == nullptr) return -1;
    // The remembered folder is kept, so restoring can be repeated.
    return previousCurrent_->SetCurrent();
}

void FolderSpec::SetToCurrentDirectory() {
    char current[kPathMax];
    win32::DWORD n = win32::GetCurrentDirectoryA(sizeof current, current);
    path_.SetFromAnsiText(n > 0 && n < sizeof current ? current : "");
    state_ = kFileStateUnknown;
    Normalize();
}

int32_t FolderSpec::SetCurrent() {
    if (!RefreshInfo()) return -1;
    std::string path = AnsiOf(&path_);
    return win32::SetCurrentDirectoryA(path.c_str()) ? 0 : -1;
}

namespace {

// The type registered for the extension after the last "." of a name (up to
// four characters); 0 when the name has no ".".
uint32_t TypeOfName(const char* name) {
    // The last dot counts: "a.tar.gz" is looked up as "gz", packed lowest byte first as 0x7A67.
    // Longer extensions are cut to four characters.
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return 0;
    uint32_t code = 0;
    for (int i = 0; i < 4 && dot[1 + i] != 0; ++i)
        code |= uint32_t(uint8_t(dot[1 + i])) << (8 * i);
    SystemEnvironment::NormalizeExtension(&code);
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetFileTypeForExtension(code) : 0;
}

bool Listed(LongArray* types, uint32_t type) {
    for (int32_t i = 1; i <= types->GetCount(); ++i)
        if (uint32_t(types->GetLong(i)) == type) return true;
    return false;
}

} // namespace

// The caller gets a new array in every case; a folder that cannot be searched gives an empty one,
// just as a folder without entries does.
ObjectArray* FolderSpec::ListNames(LongArray* types, int32_t mode) {
    auto* names = new ObjectArray;
    std::string pattern = AnsiOf(&path_) + "*.*";
    win32::WIN32_FIND_DATAA data;
    win32::HANDLE search = win32::FindFirstFileA(pattern.c_str(), &data);
    if (search == win32::INVALID_HANDLE_VALUE) return names;
    do {
        // In a do-while loop, continue goes on to FindNextFileA, so skipped entries still advance
        // the search.
        if (data.cFileName[0] == '.') continue;
        if (data.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) {
            if (mode == 1) continue;
        } else if (mode == 2) {
            continue;
        } else if (types != nullptr) {
            // Only files reach the type test; folders are listed whatever the type list holds,
            // unless mode 1 leaves them out.
            uint32_t type = TypeOfName(data.cFileName);
            if (type == 0 || !Listed(types, type)) continue;
        }
        auto* name = new UnicodeString255;
        name->SetFromAnsiText(data.cFileName);
        names->AppendObject(name, false);
    } while (win32::FindNextFileA(search, &data));
    win32::FindClose(search);
    return names;
}
