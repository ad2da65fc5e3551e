// DiskFile: a file of the file system, with its file type and creator and
// its operations on the open file (FilesAndFolders.h).
//
// Win32 failures map to the framework codes: end of file 200, disk full 203,
// anything else -1. A write the disk takes only partly answers 203, and so
// does a position or length that would pass 2,147,483,647 (positions stay
// 32-bit).
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Files.h"
#include "platform/win32/Locale.h"
#include "platform/win32/ShellLink.h"
#include "platform/win32/Files.h"

#include <cstring>
#include <string>

namespace {

constexpr int32_t kCopyBlock = 32768;
// The first letter sits in the lowest byte, the form in which IsAlias compares it with
// GetTypeExtension's answer.
constexpr uint32_t kLinkExtension = 0x004B4E4C; // "LNK"

bool IsSeparator(char16_t ch) { return ch == u'/' || ch == u'\\'; }

// The buffer has room for 4096 bytes and a terminator and is then cut at the first zero byte, so
// the string's length is that of the text.
std::string AnsiText(StringObject* string) {
    std::string text(4097, '\0');
    string->GetCString(text.data(), 4097, kAnsiKind);
    text.resize(std::strlen(text.c_str()));
    return text;
}

} // namespace

// The handle is forgotten even when CloseHandle fails, so a second call does nothing and answers
// true.
bool Win32FileHandle::Close() {
    if (handle_ == nullptr) return true;
    bool closed = win32::CloseHandle(handle_) != 0;
    handle_ = nullptr;
    return closed;
}

// --- Construction and names ---

DiskFile::DiskFile(StringObject* path, uint32_t type, uint32_t creator) {
    path_.CopyFrom(path);
    Initialise(type, creator);
}

DiskFile::DiskFile(const char* ansiPath, uint32_t type, uint32_t creator) {
    path_.SetFromAnsiText(ansiPath);
    Initialise(type, creator);
}

DiskFile::DiskFile(FolderSpec* folder, StringObject* name, uint32_t type, uint32_t creator)
    : FileSpec(folder, name) {
    Initialise(type, creator);
}

// An attached stream is still used here, so it must outlive the file or be detached first with
// AttachStream(nullptr). The stream is not deleted; the notification is, if the file owns it.
DiskFile::~DiskFile() {
    if (stream_ != nullptr) stream_->SetBufferSize(0);
    if (ownsNotification_) delete closeNotification_;
    delete extension_;
}

void DiskFile::Initialise(uint32_t type, uint32_t creator) {
    type_ = type;
    creator_ = creator;
    SplitExtension();
    // Type 0 asks for the type to be found from the extension, and the creator is dropped with it.
    // Without a system environment the type stays 0.
    if (type_ == 0) {
        SystemEnvironment* environment = GetSystemEnvironment();
        UnicodeHandleString name;
        GetNameWithExtension(&name);
        type_ = environment ? environment->GetFileTypeForExtension(environment->ExtensionFromName(&name)) : 0;
        creator_ = 0;
    }
}

// Cuts the extension off the path; it is kept literally only for a file of
// an open type, else rebuilt from the type.
void DiskFile::SplitExtension() {
    if (GetSystemEnvironment() == nullptr) return;
    int32_t n = path_.GetLength();
    int32_t dot = 0;
    // Runs back from the end and stops at a separator, so a dot in a folder name does not count:
    // in "a.b/c" the slash comes first and the path stays whole.
    for (int32_t i = n; i >= 1; --i) {
        char16_t ch = path_.GetCharAt(i);
        if (IsSeparator(ch)) break;
        if (ch == u'.') {
            dot = i;
            break;
        }
    }
    if (dot == 0) return;
    if (IsAnyType()) {
        delete extension_;
        extension_ = new UnicodeString15;
        for (int32_t i = dot + 1; i <= n; ++i) extension_->AppendUnicodeChar(path_.GetCharAt(i));
    }
    path_.Substring(1, dot - 1);
}

uint32_t DiskFile::GetTypeExtension() {
    SystemEnvironment* environment = GetSystemEnvironment();
    if (environment == nullptr || IsAnyType()) return 0;
    return environment->GetExtensionForType(type_);
}

void DiskFile::GetFullPath(StringObject* out) {
    std::string name = AnsiName();
    char full[4096];
    // Win32 is offered 256 bytes and answers the size it needs when the path does not fit, so a
    // count of 0, or of 256 and more, means that full holds no usable path.
    win32::DWORD n = win32::GetFullPathNameA(name.c_str(), 256, full, nullptr);
    if (n > 0 && n < 256) out->SetFromAnsiText(full);
    else out->SetEmpty(false);
}

// Has to run before another Win32 call replaces the thread's last error. A failure that left no
// error code gives 0, a case Write checks for.
int32_t DiskFile::MapLastError() {
    switch (win32::GetLastError()) {
    case 0: return 0;
    case win32::ERROR_HANDLE_EOF: return kStreamEndOfData;
    case win32::ERROR_HANDLE_DISK_FULL: return kStreamNoRoom;
    default: return -1;
    }
}

// --- Opening and closing ---

int32_t DiskFile::OpenHandle(int32_t mode) {
    win32::DWORD access, share = win32::FILE_SHARE_READ;
    switch (mode) {
    case 1: access = win32::GENERIC_READ; break;
    case 2: access = win32::GENERIC_WRITE; break;
    case 3: access = win32::GENERIC_READ | win32::GENERIC_WRITE; break;
    // The same access as mode 3, but other openers may write to the file as well.
    case 4:
        access = win32::GENERIC_READ | win32::GENERIC_WRITE;
        share |= win32::FILE_SHARE_WRITE;
        break;
    default: return -2;
    }
    std::string name = AnsiName();
    win32::HANDLE handle = win32::CreateFileA(name.c_str(), access, share, nullptr, win32::OPEN_EXISTING,
                                              win32::FILE_FLAG_RANDOM_ACCESS | win32::FILE_ATTRIBUTE_NORMAL,
                                              nullptr);
    if (handle == win32::INVALID_HANDLE_VALUE) return MapLastError();
    open_.Set(handle);
    // The open states follow the closed one in the order of the modes. The other methods rely on
    // that order when they tell open from closed, and writable from read-only, by comparison.
    state_ = kFileStateClosed + mode;
    return 0;
}

int32_t DiskFile::Open(int32_t mode) {
    if (state_ > kFileStateClosed) return kStreamAlreadyOpen;
    if (!RefreshInfo()) return kStreamNothingToOpen;
    if (mode != 0) return OpenHandle(mode);
    // Mode 0 takes the widest access it can get, from shared reading and writing down to reading
    // alone. The first success has already set the handle and the state; the codes of the failed
    // attempts give way to one general failure.
    for (int32_t tried : {4, 3, 2, 1})
        if (OpenHandle(tried) == 0) return 0;
    return kStreamOpenFailed;
}

int32_t DiskFile::Close(bool check) {
    if (state_ < kFileStateOpenForReading) return check ? kStreamNotOpen : 0;
    bool written = state_ >= kFileStateOpenForWriting;
    if (written) win32::FlushFileBuffers(open_.Get());
    bool closed = open_.Close();
    // Set before the notification runs, and also when CloseHandle failed, so FileClosed finds the
    // file in its closed state.
    state_ = kFileStateClosed;
    if (!closed) return kStreamCloseFailed;
    // A file opened for reading alone sends no notification. A refusal changes the answer, but the
    // file is closed all the same.
    if (written && closeNotification_ != nullptr && !closeNotification_->FileClosed(this))
        return kStreamCloseRefused;
    return 0;
}

// --- Reading and writing ---

int32_t DiskFile::Read(void* buffer, int32_t* n) {
    if (state_ < kFileStateOpenForReading) {
        *n = 0;
        return kStreamNotOpen;
    }
    // Comes before ReadFile so that bytes the attached stream still holds back are handed over
    // first.
    if (stream_ != nullptr) stream_->WritePending();
    win32::DWORD done = 0;
    if (*n < 0) *n = 0;
    if (!win32::ReadFile(open_.Get(), buffer, win32::DWORD(*n), &done, nullptr)) {
        *n = int32_t(done);
        return MapLastError();
    }
    // At the end of the file ReadFile succeeds with a smaller count, so a short read is the sign
    // of it: asking for 100 bytes with 40 left gives n = 40 and kStreamEndOfData, and those 40
    // bytes are valid.
    bool all = int32_t(done) == *n;
    *n = int32_t(done);
    return all ? 0 : kStreamEndOfData;
}

int32_t DiskFile::Write(const void* data, int32_t n) {
    if (state_ <= kFileStateOpenForReading) return kStreamFileNotWritable;
    if (n < 0) return -1;
    int32_t position = GetPosition();
    // Added in 64 bits: position 2,147,483,600 and 100 bytes make 2,147,483,700, which is refused
    // before anything is written. A GetPosition that failed with -1 is refused here too.
    if (position < 0 || int64_t(position) + n > INT32_MAX) return kStreamNoRoom;
    win32::DWORD done = 0;
    if (!win32::WriteFile(open_.Get(), data, win32::DWORD(n), &done, nullptr)) {
        // WriteFile has failed at this point, so a 0 from MapLastError must not pass for success.
        int32_t error = MapLastError();
        return error == 0 ? kStreamNoRoom : error;
    }
    // A write the disk took only partly is a full disk, not a success.
    return int32_t(done) == n ? 0 : kStreamNoRoom;
}

int32_t DiskFile::ReadAt(void* buffer, int32_t* n, int32_t position) {
    // A failed seek sets n to 0, so the caller does not take the buffer for filled.
    if (int32_t error = Seek(position); error != 0) {
        *n = 0;
        return error;
    }
    return Read(buffer, n);
}

int32_t DiskFile::WriteAt(const void* data, int32_t n, int32_t position) {
    if (int32_t error = Seek(position); error != 0) return error;
    return Write(data, n);
}

int32_t DiskFile::Seek(int32_t position) {
    if (state_ < kFileStateOpenForReading) return kStreamNotOpen;
    // The failure value 0xFFFFFFFF cannot be mistaken for a position, since the argument ends at
    // 2,147,483,647. Win32 refuses a negative position, which comes back as -1.
    if (win32::SetFilePointer(open_.Get(), position, nullptr, win32::FILE_BEGIN) ==
        win32::INVALID_SET_FILE_POINTER)
        return MapLastError();
    return 0;
}

int32_t DiskFile::SeekRelative(int32_t offset) {
    if (state_ < kFileStateOpenForReading) return kStreamNotOpen;
    // Added in 64 bits, so a move past the limit is noticed and does not wrap round. A target
    // before the start goes on to Seek, where Win32 refuses it.
    int64_t target = int64_t(GetPosition()) + offset;
    if (target > INT32_MAX) return kStreamNoRoom;
    return Seek(int32_t(target));
}

int32_t DiskFile::GetPosition() {
    if (state_ < kFileStateOpenForReading) return -1;
    win32::LONG high = 0;
    // A move by 0 answers the current position. With the high word asked for, a low word of
    // 0xFFFFFFFF can be genuine, so the last error decides. Positions past the 32-bit range are
    // answered as INT32_MAX.
    win32::DWORD low = win32::SetFilePointer(open_.Get(), 0, &high, win32::FILE_CURRENT);
    if (low == win32::INVALID_SET_FILE_POINTER && win32::GetLastError() != 0) return -1;
    if (high != 0 || low > uint32_t(INT32_MAX)) return INT32_MAX;
    return int32_t(low);
}

int32_t DiskFile::SetLength(int32_t n) {
    if (state_ <= kFileStateOpenForReading) return kStreamFileNotWritable;
    // SetEndOfFile cuts or extends the file at its pointer, so the pointer moves to n and back
    // again. It goes back even when that lies past the new end: at position 500, a cut to 100
    // leaves it at 500.
    int32_t saved = GetPosition();
    if (int32_t error = Seek(n); error != 0) return error;
    // The error is mapped before Seek(saved), whose own Win32 call could replace it.
    int32_t result = win32::SetEndOfFile(open_.Get()) ? 0 : MapLastError();
    Seek(saved);
    return result;
}

int32_t DiskFile::Flush() {
    if (state_ < kFileStateOpenForReading) return kStreamNotOpen;
    return win32::FlushFileBuffers(open_.Get()) ? 0 : MapLastError();
}

int32_t DiskFile::GetSize() {
    if (state_ < kFileStateOpenForReading && !RefreshInfo()) return -1;
    if (stream_ != nullptr) return stream_->GetLength();
    auto measure = [](win32::HANDLE handle) {
        win32::DWORD high = 0;
        win32::DWORD low = win32::GetFileSize(handle, &high);
        // A file of 3,000,000,000 bytes is answered as 2,147,483,647.
        return high != 0 || low > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(low);
    };
    if (state_ >= kFileStateOpenForReading) return measure(open_.Get());
    std::string name = AnsiName();
    // Access 0 opens the file for queries alone, which needs no right to read its data. The handle
    // is a passing one: open_ and state_ stay as they are.
    win32::HANDLE handle =
        win32::CreateFileA(name.c_str(), 0, win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr,
                           win32::OPEN_EXISTING, 0, nullptr);
    if (handle == win32::INVALID_HANDLE_VALUE) return -1;
    int32_t size = measure(handle);
    win32::CloseHandle(handle);
    return size;
}

// --- Creating, deleting, renaming ---

int32_t DiskFile::Delete() {
    if (state_ > kFileStateClosed) return kStreamAlreadyOpen;
    if (!RefreshInfo()) return kStreamNothingToOpen;
    // Set before the attempt, so the object claims nothing about the file whether or not the
    // deletion works.
    state_ = kFileStateUnknown;
    std::string name = AnsiName();
    return win32::DeleteFileA(name.c_str()) ? 0 : MapLastError();
}

// Success leaves the new file open for reading and writing, and closing it is up to the caller.
int32_t DiskFile::Create(bool replace) {
    if (state_ > kFileStateClosed) return kStreamAlreadyExists;
    if (RefreshInfo()) {
        if (!replace) return kStreamAlreadyExists;
        if (Delete() != 0) return kStreamDeleteFailed;
    }
    std::string name = AnsiName();
    // CREATE_NEW fails when the name exists, so a file that turns up after the check above is not
    // overwritten.
    win32::HANDLE handle = win32::CreateFileA(
        name.c_str(), win32::GENERIC_READ | win32::GENERIC_WRITE, win32::FILE_SHARE_READ, nullptr,
        win32::CREATE_NEW, win32::FILE_FLAG_RANDOM_ACCESS | win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == win32::INVALID_HANDLE_VALUE) return MapLastError();
    open_.Set(handle);
    state_ = kFileStateOpenForReadWrite;
    SystemEnvironment* environment = GetSystemEnvironment();
    // The record is extra: it is left out unless type and creator are set and the environment has
    // information on the type, and failing to write it does not fail the creation.
    if (type_ != 0 && creator_ != 0 && environment && environment->GetFileTypeInfo(type_) != 0)
        WriteFileInformation();
    return 0;
}

// The 60-byte Macintosh information record of the file (type and creator at
// bytes 16-23), kept beside the file; a file system without room for it is
// not an error.
int32_t DiskFile::WriteFileInformation() {
    // On NTFS the colon names a further stream inside the same file, so no second file appears in
    // the folder. A file system without such streams rejects the name as invalid, which counts as
    // success below.
    std::string name = AnsiName() + ":AFP_AfpInfo";
    win32::HANDLE info = win32::CreateFileA(name.c_str(), win32::GENERIC_READ | win32::GENERIC_WRITE, 0,
                                            nullptr, win32::OPEN_ALWAYS, win32::FILE_ATTRIBUTE_NORMAL,
                                            nullptr);
    if (info == win32::INVALID_HANDLE_VALUE)
        return win32::GetLastError() == win32::ERROR_INVALID_NAME ? 0 : -1;
    uint8_t record[60] = {0x41, 0x46, 0x50, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    record[48] = 4;
    // OPEN_ALWAYS succeeds for an old and a new record alike, and the last error tells them apart.
    // It has to be read before another Win32 call.
    bool existed = win32::GetLastError() == win32::ERROR_ALREADY_EXISTS;
    win32::DWORD done = 0;
    bool ok = true;
    if (existed) {
        // An old record is read over the defaults, so its bytes outside type and creator survive.
        // The stream is then emptied and written afresh.
        ok = win32::ReadFile(info, record, 60, &done, nullptr) != 0;
        ok = ok && win32::SetFilePointer(info, 0, nullptr, win32::FILE_BEGIN) == 0 &&
             win32::SetEndOfFile(info);
    }
    for (int i = 0; i < 4; ++i) {
        // Stored most significant byte first on every processor: type 0x01020304 becomes 1, 2, 3,
        // 4 at bytes 16 to 19.
        record[16 + i] = uint8_t(type_ >> (24 - 8 * i));
        record[20 + i] = uint8_t(creator_ >> (24 - 8 * i));
    }
    ok = ok && win32::WriteFile(info, record, 60, &done, nullptr) && done == 60;
    win32::CloseHandle(info);
    return ok ? 0 : -1;
}

int32_t DiskFile::CreateResourceFile(bool keepOpen, bool replace) {
    if (state_ > kFileStateClosed) return kStreamAlreadyExists;
    if (RefreshInfo() && !replace) return kStreamAlreadyExists;
    if (int32_t error = Create(replace); error != 0) return error;
    // The empty resource file: data and map offsets, data and map lengths,
    // their copy at the map, and an empty type list.
    static const int32_t kHeader[4] = {256, 256, 0, 30};
    FileStream stream(this);
    stream.SetByteOrder(kMsbFirst, kLsbFirst);
    int32_t result = stream.OpenForWriting();
    for (int32_t word : kHeader) stream.WriteLong(word);
    uint8_t zero[240] = {};
    // 16 header bytes and 240 zeros reach byte 256, the offset the header gives for both data and
    // map.
    stream.WriteBytes(zero, 240);
    for (int32_t word : kHeader) stream.WriteLong(word);
    stream.WriteBytes(zero, 8);
    // Offsets from the start of the map: the header copy (16), the zeros (8) and these two shorts
    // (4) end at 28, where the type list starts with its count less one, -1 for no types. 30 lies
    // just past that count.
    stream.WriteShort(28);
    stream.WriteShort(30);
    stream.WriteShort(-1);
    stream.WriteShort(0);
    if (result == 0) result = stream.CloseAfterWriting(true);
    if (!keepOpen) Close(false);
    return result;
}

int32_t DiskFile::Rename(StringObject* newName) {
    if (state_ > kFileStateClosed) return kStreamAlreadyOpen;
    if (!RefreshInfo()) return kStreamNothingToOpen;
    // Renaming keeps the file in its folder, so a name with a separator is refused before anything
    // changes.
    for (int32_t i = 1; i <= newName->GetLength(); ++i)
        if (IsSeparator(newName->GetCharAt(i))) return kStreamBackslashInName;
    state_ = kFileStateUnknown;
    UnicodeHandleString newPath;
    GetFolderPath(&path_, &newPath);
    newPath.AppendChar('/', kAnsiKind);
    newPath.Append(newName);
    std::string from = AnsiName(), to = AnsiText(&newPath);
    if (!win32::MoveFileA(from.c_str(), to.c_str())) return MapLastError();
    // The path changes once the move has succeeded; after a failed one the object still names the
    // old file.
    path_.CopyFrom(&newPath);
    // SplitExtension does not always set an extension, so the old one is removed first and cannot
    // cling to the new name.
    delete extension_;
    extension_ = nullptr;
    SplitExtension();
    return 0;
}

// --- Copying ---

namespace {

// Moves the whole of source into destination (both streams closed again).
int32_t TransferFile(DiskFile* source, DiskFile* destination) {
    FileStream from(source), to(destination);
    int32_t result = from.OpenForReading();
    if (result == 0) result = to.OpenForWriting();
    if (result != 0) {
        from.Close();
        return result;
    }
    int32_t size = from.GetLength();
    // Moves blocks of at most 32768 bytes: a file of 70,000 goes as 32768, 32768 and 4464. An
    // empty file needs no block and skips the loop.
    int32_t blockSize = size < kCopyBlock ? size : kCopyBlock;
    void* block = blockSize > 0 ? GetHandleManager()->NewPointer(blockSize) : nullptr;
    int32_t error = 0;
    if (blockSize > 0 && block == nullptr) error = kStreamNoMemory;
    for (int32_t moved = 0; error == 0 && moved < size;) {
        int32_t n = size - moved < blockSize ? size - moved : blockSize;
        int32_t code = from.ReadBytes(block, &n);
        if (code > kStreamEndOfData) error = code;
        else if (int32_t written = to.WriteBytes(block, n); written > kStreamEndOfData) error = written;
        // Without this a read that brings nothing would repeat for ever, as moved would stop
        // growing.
        if (n == 0) break;
        moved += n;
    }
    if (block != nullptr) GetHandleManager()->DisposePointer(block);
    int32_t closed = to.CloseAfterWriting(true);
    if (error == 0 && closed > kStreamEndOfData) error = closed;
    // The source is closed after a failed transfer too, and an error from the transfer takes
    // precedence over one from this close.
    int32_t sourceClosed = from.Close();
    return error != 0 ? error : sourceClosed;
}

} // namespace

// Without overwrite, Create makes a new file and deletes an old one if replace allows it. With
// overwrite, the destination has to exist and is emptied and refilled, and replace plays no part.
int32_t DiskFile::CopyTo(DiskFile* destination, bool replace, bool overwrite) {
    if (!RefreshInfo()) return kStreamNothingToOpen;
    if (!overwrite) {
        if (int32_t error = destination->Create(replace); error != 0) return error;
    } else {
        if (!destination->RefreshInfo()) return kStreamNothingToOpen;
        if (int32_t error = destination->Open(2); error != 0) return error;
        // Emptied before the transfer, so a source shorter than the old contents leaves no tail of
        // them behind.
        if (int32_t error = destination->SetLength(0); error != 0) {
            destination->Close(false);
            return error;
        }
    }
    int32_t result = TransferFile(this, destination);
    destination->Close(false);
    return result;
}

int32_t DiskFile::CopyFrom(DiskFile* source, bool replace) {
    // Checked ahead of Create, which with replace would delete the existing file for the sake of a
    // source that is not there.
    if (!source->RefreshInfo()) return kStreamNothingToOpen;
    if (int32_t error = Create(replace); error != 0) return error;
    int32_t result = TransferFile(source, this);
    Close(false);
    return result;
}

int32_t DiskFile::CopyToPath(StringObject* path, bool replace, bool overwrite) {
    if (!RefreshInfo()) return kStreamNothingToOpen;
    // The copy takes over this file's type and creator. The object lives just for this call; the
    // file it made stays.
    DiskFile destination(path, type_, creator_);
    return CopyTo(&destination, replace, overwrite);
}

// On failure bytes stays 0. The 32-bit counts are multiplied in 64 bits: 512 bytes, 8 sectors and
// 10,000,000 free clusters make 40,960,000,000.
int32_t DiskFile::GetFreeSpace(int64_t* bytes) {
    *bytes = 0;
    UnicodeHandleString folder;
    GetFolderPath(&path_, &folder);
    std::string path = AnsiText(&folder);
    win32::DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    if (!win32::GetDiskFreeSpaceA(path.empty() ? nullptr : path.c_str(), &sectorsPerCluster,
                                  &bytesPerSector, &freeClusters, &totalClusters))
        return MapLastError();
    *bytes = int64_t(bytesPerSector) * sectorsPerCluster * freeClusters;
    return 0;
}

int32_t DiskFile::AttachStream(FileStream* stream) {
    // The file holds one stream at a time. Attaching the same one again is accepted, and null
    // detaches it.
    if (stream != nullptr && stream_ != nullptr && stream_ != stream) return kStreamAlreadyOpen;
    stream_ = stream;
    return 0;
}

void DiskFile::SetCloseNotification(FileCloseNotification* object, bool owns) {
    // The same object may be passed again to change its ownership; deleting it then would leave
    // closeNotification_ dangling.
    if (ownsNotification_ && closeNotification_ != object) delete closeNotification_;
    closeNotification_ = object;
    ownsNotification_ = owns ? 1 : 0;
}

bool DiskFile::IsTypeFlagged() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment != nullptr && environment->IsFileTypeFlagged(type_);
}

int32_t DiskFile::GetToolboxFileSpec(FSSpec* location) {
    std::string name = AnsiName();
    if (name.size() > 1023) name.resize(1023);
    return TbxPathToFSSpec(name.c_str(), location);
}

// --- Shell links ---

bool DiskFile::IsAlias() {
    if (!RefreshInfo()) return false;
    // A literal extension decides alone when there is one; the type is asked only without it.
    if (extension_ != nullptr && extension_->GetLength() > 0) return extension_->EqualsText("LNK");
    return !IsAnyType() && GetTypeExtension() == kLinkExtension;
}

namespace {

// The shell's link object with its persist-file interface; both released
// together.
struct ShellLinkObject {
    win32::IShellLinkA* link = nullptr;
    win32::IPersistFile* file = nullptr;

    // COM must have been initialised on the calling thread, or CoCreateInstance fails. A failure
    // of either step leaves a null pointer, which callers detect with Ready.
    ShellLinkObject() {
        if (win32::CoCreateInstance(win32::CLSID_ShellLink, nullptr, win32::CLSCTX_INPROC_SERVER,
                                    win32::IID_IShellLinkA, reinterpret_cast<void**>(&link)) != win32::S_OK)
            return;
        if (link->QueryInterface(win32::IID_IPersistFile, reinterpret_cast<void**>(&file)) != win32::S_OK)
            file = nullptr;
    }
    ~ShellLinkObject() {
        if (file) file->Release();
        if (link) link->Release();
    }
    bool Ready() const { return link != nullptr && file != nullptr; }
};

// IPersistFile takes UTF-16 names, while the paths here are ANSI; each byte becomes one unit.
std::u16string WideOf(const std::string& ansi) {
    std::u16string wide;
    for (char ch : ansi) wide.push_back(win32::AnsiByteToUnicode(uint8_t(ch)));
    return wide;
}

} // namespace

// Follows the link to an existing file or folder and answers a new object that the caller owns, or
// null when a step fails.
FileSpec* DiskFile::ResolveAlias() {
    if (!IsAlias()) return nullptr;
    std::string linkPath = AnsiName();
    // A link can lead to another link, or back to itself, so the search gives up after 32 steps.
    for (int depth = 0; depth < 32; ++depth) {
        ShellLinkObject shell;
        if (!shell.Ready()) return nullptr;
        if (shell.file->Load(WideOf(linkPath).c_str(), win32::STGM_READ) != win32::S_OK) return nullptr;
        // SLR_NO_UI keeps the shell from putting up a dialog when the target cannot be found.
        if (shell.link->Resolve(nullptr, win32::SLR_NO_UI | win32::SLR_ANY_MATCH) != win32::S_OK)
            return nullptr;
        char target[win32::MAX_PATH];
        if (shell.link->GetPath(target, int(sizeof target), nullptr, win32::SLGP_UNCPRIORITY) != win32::S_OK)
            return nullptr;
        win32::DWORD attributes = win32::GetFileAttributesA(target);
        if (attributes == win32::INVALID_FILE_ATTRIBUTES) return nullptr;
        if (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) return new FolderSpec(target);
        // Type 0 makes the constructor derive the type from the extension, so IsAlias can tell
        // whether the target is a link in turn.
        auto* file = new DiskFile(target, 0, 0);
        if (!file->IsAlias()) return file;
        linkPath = file->AnsiName();
        delete file;
    }
    return nullptr;
}

int32_t DiskFile::MakeAlias(FileSpec* target) {
    // A state of closed or above means the file is known to be there, and an existing file is not
    // turned into a link.
    if (GetState() >= kFileStateClosed) return kStreamAlreadyExists;
    UnicodeHandleString targetName;
    target->GetNameWithExtension(&targetName);
    std::string targetPath = AnsiText(&targetName), linkPath = AnsiName();
    if (linkPath.size() >= win32::MAX_PATH) return -1;
    ShellLinkObject shell;
    if (!shell.Ready() || shell.link->SetPath(targetPath.c_str()) != win32::S_OK) return -1;
    shell.link->SetDescription("");
    if (shell.file->Save(WideOf(linkPath).c_str(), 1) != win32::S_OK) return -1;
    // The save went through the shell and not through this object, so what it knew about the file
    // no longer holds.
    state_ = kFileStateUnknown;
    return 0;
}
