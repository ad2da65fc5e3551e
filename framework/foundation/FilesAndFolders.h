// Files and folders, named by FileSpec objects rather
// than raw paths.
//
// A FileSpec holds a path (UTF-16) and a cached state:
//   0 not yet looked up, 1 missing, 2 present but of the other kind (a folder
//   where a file is expected or the reverse), 3 present and closed;
//   a DiskFile adds 4 open for reading, 5 open for writing, 6 open for
//   reading and writing, 7 the same with other writers allowed (open mode m
//   gives state 3 + m).
// The state is looked up lazily; operations that change the file system set
// it directly, and delete and rename set it back to 0.
//
// Paths are POSIX paths; "\" also reads as a separator. A folder's path
// always ends with "/". A file's extension is not part of its stored path:
// it is rebuilt from the file type through the system environment's
// file-type table, so code reasons in file types while the file system sees
// ordinary names. Only a file of an open type (0 or "????") keeps its
// extension literally, in a string of its own.
//
// A relative name missing in the working folder is looked for in the current
// directory only (never the program's folder or PATH).
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/foundation/StringObject.h"
#include "platform/win32/Types.h"

#include <string>

class DateValueBase;
class FileStream;
class FolderSpec;
struct FSSpec;
class LongArray;
class ObjectArray;
class TimeRefValue;

enum : int32_t {
    kFileStateUnknown = 0,
    kFileStateMissing = 1,
    kFileStateOtherKind = 2,
    kFileStateClosed = 3,
    kFileStateOpenForReading = 4,
    kFileStateOpenForWriting = 5,
    kFileStateOpenForReadWrite = 6,
    kFileStateOpenShared = 7,
};

// The no-toolbox-folder-reference error of GetToolboxFolderRef.
constexpr int32_t kNoToolboxFolder = 401;

class FileSpec : public RootObject {
public:
    FileSpec();
    // The folder's path followed by the name.
    FileSpec(FolderSpec* folder, StringObject* name);
    ~FileSpec() override = default;

    virtual void GetName(StringObject* out);
    virtual void GetFullPath(StringObject* out) = 0;
    // A new FolderSpec for everything before the last separator, or null.
    virtual FolderSpec* GetParentFolder();
    virtual bool IsFolder() = 0;
    virtual bool IsAnyType() { return false; }

    UnicodeHandleString* GetPathString() { return &path_; }
    // The path, plus "." and the extension for a file (the literal one, or
    // the one registered for its type).
    void GetNameWithExtension(StringObject* out);
    // "." and the extension, or empty.
    void GetExtension(StringObject* out);
    // The path with extension as ANSI text.
    std::string AnsiName();
    // The name with extension as zero-terminated text of at most max
    // characters; without the extension when the name is longer than max - 5.
    void CopyNameWithExtension(char* buffer, int32_t max, int32_t kind);
    void CopyNameWithExtensionUnicode(char16_t* buffer, int32_t max);
    // Everything before the last separator of path (empty when none).
    static void GetFolderPath(StringObject* path, StringObject* out);
    // The toolbox volume and directory id of the folder (of a file: the
    // folder holding it); 401 when the folder does not exist.
    int32_t GetToolboxFolderRef(int16_t* volume, int32_t* directory);

    // True when the state is above 2 (present and of the right kind).
    bool RefreshInfo();
    int32_t GetState();
    void SetState(int32_t state) { state_ = state; }
    // Both values are cleared and stay cleared when the file cannot be read.
    void GetModificationDate(DateValueBase* date, TimeRefValue* time);
    void GetCreationDate(DateValueBase* date, TimeRefValue* time);
    void GetAccessDate(DateValueBase* date, TimeRefValue* time);
    // The last-write time as a Windows file time; 0 when it cannot be read.
    int64_t GetModificationStamp();

protected:
    // The extension registered for the file's type (or 0).
    virtual uint32_t GetTypeExtension() { return 0; }
    // Splits the path after a lookup put a found path in place.
    virtual void SplitExtension() {}
    void AppendExtension(StringObject* out);
    void GetDate(int which, DateValueBase* date, TimeRefValue* time);

    int32_t state_ = kFileStateUnknown;
    UnicodeHandleString path_;
    UnicodeString* extension_ = nullptr; // literal extension of an open-type file
};

class FolderSpec : public FileSpec {
public:
    FolderSpec() = default;
    explicit FolderSpec(StringObject* path);
    explicit FolderSpec(const char* ansiPath);
    ~FolderSpec() override;

    void SetPath(StringObject* path);
    void GetFullPath(StringObject* out) override;
    bool IsFolder() override { return true; }

    int32_t Create(bool replace);
    int32_t Delete();
    bool IsEmpty();
    FolderSpec* GetSubfolder(StringObject* name);
    int32_t MakeCurrent();
    int32_t RestoreCurrent();
    void SetToCurrentDirectory();
    int32_t SetCurrent();
    // A new array of the names of the folder's entries (names starting with
    // "." left out). Mode 1 leaves out folders, mode 2 files. With a type
    // list, a file is listed only when the type registered for its extension
    // is in the list.
    ObjectArray* ListNames(LongArray* types, int32_t mode);

private:
    // Appends the separator to a non-empty path that lacks it.
    void Normalize();

    FolderSpec* previousCurrent_ = nullptr;
};

// Told after a written file has been closed; false makes the close answer 215.
class FileCloseNotification : public RootObject {
public:
    virtual bool FileClosed(class DiskFile* file) = 0;
};

class DiskFile;

// A Win32 file handle that belongs to a DiskFile; destroying it closes it.
class Win32FileHandle : public RootObject {
public:
    explicit Win32FileHandle(DiskFile* file) : file_(file) {}
    ~Win32FileHandle() override { Close(); }
    bool IsOpen() const { return handle_ != nullptr; }
    win32::HANDLE Get() const { return handle_; }
    void Set(win32::HANDLE handle) { handle_ = handle; }
    // False when closing failed.
    bool Close();

private:
    DiskFile* file_;
    win32::HANDLE handle_ = nullptr;
};

class DiskFile : public FileSpec {
public:
    // A type of 0 becomes the type registered for the name's extension (and
    // the creator then 0).
    DiskFile(StringObject* path, uint32_t type, uint32_t creator);
    DiskFile(const char* ansiPath, uint32_t type, uint32_t creator);
    DiskFile(FolderSpec* folder, StringObject* name, uint32_t type, uint32_t creator);
    ~DiskFile() override;

    void GetFullPath(StringObject* out) override;
    bool IsFolder() override { return false; }
    bool IsAnyType() override { return type_ == 0 || type_ == 0x3F3F3F3F; }
    uint32_t GetFileType() const { return type_; }
    uint32_t GetCreator() const { return creator_; }

    // --- Access (framework codes of streams, files and folders) ---
    // Mode 1 read, 2 write, 3 read and write, 4 read and write shared; mode
    // 0 tries 4, 3, 2 and 1.
    int32_t Open(int32_t mode);
    int32_t Close(bool check);
    int32_t Read(void* buffer, int32_t* n);
    int32_t Write(const void* data, int32_t n);
    int32_t ReadAt(void* buffer, int32_t* n, int32_t position);
    int32_t WriteAt(const void* data, int32_t n, int32_t position);
    int32_t Seek(int32_t position);
    int32_t SeekRelative(int32_t offset);
    int32_t GetPosition();
    int32_t SetLength(int32_t n);
    int32_t Flush();
    int32_t GetSize();
    int32_t Delete();
    int32_t Create(bool replace);
    int32_t CreateResourceFile(bool keepOpen, bool replace);
    int32_t Rename(StringObject* newName);
    int32_t CopyTo(DiskFile* destination, bool replace, bool overwrite);
    int32_t CopyFrom(DiskFile* source, bool replace);
    int32_t CopyToPath(StringObject* path, bool replace, bool overwrite);
    int32_t GetFreeSpace(int64_t* bytes);
    int32_t AttachStream(FileStream* stream);
    FileStream* GetAttachedStream() const { return stream_; }
    void SetCloseNotification(FileCloseNotification* object, bool owns);
    bool IsTypeFlagged();
    // The toolbox file location of the file (the toolbox's result code).
    int32_t GetToolboxFileSpec(FSSpec* location);

    // --- Shell links ---
    bool IsAlias();
    // A new FolderSpec or DiskFile for the link's final target, or null.
    FileSpec* ResolveAlias();
    // 217 when this file exists; 0 or -1.
    int32_t MakeAlias(FileSpec* target);

    // The framework code of the last Win32 failure.
    static int32_t MapLastError();

protected:
    uint32_t GetTypeExtension() override;
    void SplitExtension() override;

private:
    void Initialise(uint32_t type, uint32_t creator);
    int32_t OpenHandle(int32_t mode);
    int32_t WriteFileInformation();

    uint32_t type_ = 0;
    uint32_t creator_ = 0;
    FileCloseNotification* closeNotification_ = nullptr;
    FileStream* stream_ = nullptr;
    uint8_t ownsNotification_ = 0;
    Win32FileHandle open_{this};
};
