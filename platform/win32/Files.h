// The Win32 file calls, over POSIX files.
//
// Paths follow Paths.h (POSIX, backslash as separator, code page 1252 or
// UTF-16 text, case-insensitive fallback for missing names). Failures answer
// FALSE, 0, INVALID_HANDLE_VALUE or INVALID_FILE_ATTRIBUTES as each call
// says, and GetLastError gives the reason with the Win32 numbers callers test:
// 2 file not found, 3 path not found, 5 access denied, 18 no more files,
// 38 end of file, 39 disk full, 123 invalid name (also: no named streams),
// 145 folder not empty, 183 already exists.
//
// Named streams: the one stream callers use, ":AFP_AfpInfo" (the file's
// 60-byte Macintosh information record), is kept in the extended attribute
// "user.AFP_AfpInfo" of the file. CreateFileA on "path:AFP_AfpInfo" opens it
// like a small file; every write reaches the attribute at once. On a file
// system without extended attributes the open fails with 123, as a volume
// without named streams does.
//
// Share modes are accepted and not enforced: two handles may write one file.
// Times are FILETIMEs (100 ns units since 1601-01-01 UTC).
#pragma once

#include "platform/win32/Types.h"

#include <string>

namespace win32 {

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;     // 1-12
    WORD wDayOfWeek; // 0 Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

struct SECURITY_ATTRIBUTES; // never read: objects get the owner-only rights

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400; // a symbolic link (shell link)
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000; // needed to open a folder

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

// Opens or creates a file. access: GENERIC_READ and/or GENERIC_WRITE, or 0
// to read only its size and times. disposition: CREATE_NEW fails with 80 when
// the file exists; CREATE_ALWAYS empties an existing file and OPEN_ALWAYS
// keeps it, both then setting the error to 183 (0 when the file was made);
// OPEN_EXISTING and TRUNCATE_EXISTING fail with 2 (or 3) on a missing file.
// A folder opens only with FILE_FLAG_BACKUP_SEMANTICS and no write access
// (else 5). A read-only file (its owner's write bit clear, whoever asks)
// refuses write access with 5. New
// files get the mode 0666 less the umask.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);

// Reads up to count bytes at the file pointer; *done gets the count read. At
// the end of the file it answers TRUE with fewer bytes (0 past the end).
// FALSE with 5 on a handle opened without read access.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD* done, void* overlapped);
// Writes count bytes at the file pointer; *done gets the count written. A
// write the disk takes only partly answers FALSE with 39 and the part in
// *done. FALSE with 5 without write access.
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD count, DWORD* done, void* overlapped);
// Moves the file pointer: distance is signed 32-bit unless high is given (then
// high:distance is a signed 64-bit distance and *high receives the new
// position's high word). Answers the new position's low word, or
// INVALID_SET_FILE_POINTER with 131 for a position before 0 (the pointer then
// stays). A position past the end is allowed; a write there extends the file.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method);
// Cuts or extends the file to the file pointer (extension reads as zeros).
BOOL SetEndOfFile(HANDLE file);
// Forces the file's data to the disk.
BOOL FlushFileBuffers(HANDLE file);
// The size's low word, its high word in *high when given; 0xFFFFFFFF with
// the error set on a bad handle.
DWORD GetFileSize(HANDLE file, DWORD* high);
// Any pointer may be null.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write);

// Attributes: DIRECTORY for a folder, READONLY when the owner's write bit is
// clear, HIDDEN for a name starting with ".", REPARSE_POINT for a symbolic
// link (whose target's kind decides DIRECTORY), NORMAL when none applies (files
// also carry ARCHIVE). INVALID_FILE_ATTRIBUTES with 2 or 3 when missing.
DWORD GetFileAttributesA(LPCSTR path);
DWORD GetFileAttributesW(LPCWSTR path);
// The attributes, times and size; the creation time is the birth time where
// the file system keeps one, else the status-change time.
BOOL GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info);

// UTC calendar fields of a file time (no time zone is applied). FALSE for a
// time past the year 30827.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
// The reverse; FALSE for fields out of range (month 0, day 32 ...).
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// Seconds since 1970-01-01 UTC plus nanoseconds, as a file time.
FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

// Removes a file (or a symbolic link). A folder fails with 5.
BOOL DeleteFileA(LPCSTR path);
// Renames a file or folder; fails with 183 when the new name exists and with
// 2 or 3 when the old one is missing.
BOOL MoveFileA(LPCSTR from, LPCSTR to);
// Makes a folder (mode 0777 less the umask); 183 when it exists, 3 when its
// parent is missing.
BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES* security);
// Removes an empty folder; 145 when it holds entries.
BOOL RemoveDirectoryA(LPCSTR path);

// The current directory without a trailing separator ("/" for the root):
// answers its length, or the size needed (with the zero) when size is too
// small, or 0 on failure.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
// The absolute form of a path (made from the current directory when
// relative, "." and ".." removed, nothing checked on disk), answered as
// GetCurrentDirectoryA does; *filePart, when asked, points at the last
// component inside buffer (null when the path ends with a separator).
DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart);
// Free space of the file system holding path (a file or folder; the nearest
// existing folder above it when it is missing): bytes per sector 512, sectors
// per cluster so that a cluster is the file system's block, the cluster
// counts capped at 0xFFFFFFFF. A null path means the current directory.
BOOL GetDiskFreeSpaceA(LPCSTR path, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* freeClusters, DWORD* totalClusters);
// The program's own path (module must be null); the length copied, cut to
// size - 1 with error 122 when too long; 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// Looks for fileName (with extension appended when the name has no "." of
// its own) in the one folder `folder`, or in the current directory when
// folder is null: never the program's folder or PATH. Answers the full path
// as GetFullPathNameA does, or 0 with error 2.
DWORD SearchPathA(LPCSTR folder, LPCSTR fileName, LPCSTR extension, DWORD size, LPSTR buffer,
                  LPSTR* filePart);

// --- Attributes, times, copies, volumes ---
// Sets the attributes a file can keep here: READONLY clears (or gives back)
// the write bits; HIDDEN sets or clears the invisible flag (0x4000) of the
// flags word at bytes 24-25 of the file's information record (a name
// starting with "." reads as hidden whatever the flag). Other bits are
// ignored. FALSE with 2 or 3 when missing; 123 when HIDDEN must be stored on
// a file system without extended attributes.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
// Sets the times given (null: unchanged). Linux cannot set a birth time, so
// the creation time is kept in the extended attribute "user.qz.created",
// which GetFileTime and GetFileAttributesEx read before the birth time.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
// Copies a file's bytes, write bits and information record. With
// failIfExists an existing target fails with 80. The copy is made under a
// temporary name in the target's folder and renamed over the target, so the
// target is either the old file or the whole new one.
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info);
// Drive types: 0 unknown, 1 no root folder, 2 removable, 3 fixed, 5 CD-ROM.
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_CDROM = 5;
// A root here is any existing folder path (a mount point or "//server/share"
// named whole): 3 for an existing one, 1 for a missing one, unless a test
// marked the path with another type.
UINT GetDriveTypeA(LPCSTR root);
// Tests: GetDriveTypeA answers type for this exact path (until ResetFiles);
// a path marked removable or CD-ROM has no medium: GetDiskFreeSpaceExA fails
// on it with 21.
void SetDriveTypeForTests(const std::string& root, UINT type);
constexpr DWORD ERROR_NOT_READY = 21;
// Free bytes for the caller, total bytes and free bytes of the file system
// holding an existing path; FALSE with 3 when the path is missing.
BOOL GetDiskFreeSpaceExA(LPCSTR path, uint64_t* freeForCaller, uint64_t* total, uint64_t* totalFree);
// The temporary folder ($TMPDIR, else /tmp) with a trailing separator:
// answered as GetCurrentDirectoryA does.
DWORD GetTempPathA(DWORD size, LPSTR buffer);

// Tests: pretend the file system keeps no extended attributes (named streams
// then fail with 123). Reset by ResetFiles.
void SetExtendedAttributesAvailable(bool available);
void ResetFiles();

} // namespace win32
