// The commands' layer over the file system: text conversions between the
// toolbox character set and the Windows code page, file-name extensions,
// folders and volumes, folder listings, document properties, copies and
// moves, and outside libraries. Plain functions over what each call passes;
// used by the document commands, start-up, the plug-in host and printing.
//
// Paths are length-prefixed strings in the toolbox character set; "\" and
// "/" both separate. A relative path resolves against the default folder
// (the structure's folder while a document command runs). Results: 0, or a
// negative toolbox error (-43 no such document, -35 no such volume).
#pragma once

#include "engine/lang/Commands.h"
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Files.h"

#include <string>

// --- Text conversion ---
// The string's characters in the Windows code page, zero-terminated (the
// buffer holds 256 bytes).
void PStringToWindowsText(const uint8_t* text, char* buffer);
// A zero-terminated Windows text as a string of the toolbox set, cut to 255.
void WindowsTextToPString(const char* text, uint8_t* buffer);
// In place: a string's characters moved down one byte and zero-terminated,
// and the reverse (the length byte is the text length cut to 8 bits).
void PascalToCTextInPlace(uint8_t* buffer);
void CTextToPascalInPlace(uint8_t* buffer);
// Item index of the 'STR#' list id of the resource chain as a zero-terminated
// Windows text (byte for byte in double-byte mode). The buffer holds 256.
void GetIndexedStringAsWindowsText(char* buffer, int16_t listId, int16_t index);

// --- File names ---
// Cuts an extension of at most three characters ("." among the last four).
void RemoveFileExtension(uint8_t* name);
// The name of at most 63 characters with its extension replaced by "RSR",
// opened as a resource file; the toolbox reference (-1 on failure).
int16_t OpenResourceFileWithExtension(const uint8_t* name);
// The same for a file of a folder (volume and directory as the toolbox's
// file locations take them), opened with the toolbox permission given
// (fsCurPerm: for writing when it can be written); -1 when it cannot be
// opened. The plug-in loader opens the resource files beside plug-ins so.
int16_t OpenResourceFileWithExtensionEx(int16_t volume, int32_t directory, const uint8_t* name, int8_t permission);

// --- Folders and volumes (paths as strings of the toolbox set) ---
void GetWindowsFolderPath(uint8_t* buffer);
void GetTempFolderPath(uint8_t* buffer);
void GetProgramFilePath(uint8_t* buffer);
// The volume root of a path, in place: the mount point holding it;
// "//server/share" (or with backslashes) is used whole.
void ReduceToVolumeRoot(uint8_t* path);
bool IsVolumeAvailable(uint8_t* path);
// Total and free-for-the-user bytes; 0 (and zeros for a removable or CD
// drive without medium) or -35.
OSErr GetVolumeSpace(uint8_t* path, double* total, double* available);
// The path as the file system knows it (links followed, a folder ending
// with "/"); the length written, 0 when the path does not exist.
int32_t ResolveShellPath(const uint8_t* path, uint8_t* buffer, int32_t size);

// --- Folder listing ---
// A listing of a pattern (folder path and name pattern): entries of the one
// kind wanted. 0 with found set and the first name; 0 with found clear when
// none (the listing closed); -43 when the folder cannot be read.
OSErr FindFirstFileEntry(const uint8_t* pattern, uint8_t* name, bool foldersOnly, win32::HANDLE* handle,
                         uint8_t* found);
// The next entry of the kind: 1 with the name, or 0 at the end (closed).
int16_t FindNextFileEntry(win32::HANDLE handle, uint8_t* name, bool foldersOnly);

// --- Document properties ---
OSErr GetDocumentSize(const uint8_t* path, double* size);
OSErr GetDocumentDates(const uint8_t* path, DateTimeRecord* created, DateTimeRecord* modified);
// Sets the creation time and both the access and write times. A failure of
// the system call is answered, not hidden.
OSErr SetDocumentDates(const uint8_t* path, const DateTimeRecord* created, const DateTimeRecord* modified);
OSErr GetDocumentFlags(const uint8_t* path, uint8_t* locked, uint8_t* hidden);
// Sets or clears one attribute bit; a bit already as asked changes nothing.
// -43 when the attributes cannot be read; the setter's own failure is
// answered too (-54 refused, -36 otherwise).
OSErr ChangeDocumentAttribute(const uint8_t* path, uint32_t bit, bool set);
OSErr SetDocumentHidden(const uint8_t* path, bool set);
OSErr SetDocumentReadOnly(const uint8_t* path, bool set);
OSErr CopyDocumentFile(const uint8_t* source, const uint8_t* destination, bool replace);
OSErr MoveDocumentFile(const uint8_t* source, const uint8_t* destination);

// --- Dates ---
void FileTimeToDateTime(const win32::FILETIME* fileTime, DateTimeRecord* record);
void DateTimeToFileTime(const DateTimeRecord* record, win32::FILETIME* fileTime);

// --- Outside libraries ---
// Only a shared library whose real path lies in the program's folder (or
// below) loads: a name never reaches a search of other folders.
void* LoadLibrarySilently(const char* fileName);
void* LoadLibraryFromPString(const uint8_t* name);
void FreeLibraryHandle(void* library);
void* GetLibraryProc(void* library, const char* name);

// --- Paths for the platform calls ---
// The absolute path, in the Windows code page, that a string of the toolbox
// set names (relative: from the default folder).
std::string WindowsPathOf(const uint8_t* path);

// --- The catalogue answer as a path ---
// The path text of the folder a catalogue record describes, in the Windows
// code page and ending with a separator, as a length-prefixed string (empty
// when the folder is unknown or the path does not fit in 255 characters).
void ChooseFolder(const CInfoPBRec* record, uint8_t* path);
