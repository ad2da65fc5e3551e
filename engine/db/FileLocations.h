// Where the engine finds its files: the structure at start-up, the structure
// a data file belongs to, the resource files beside a data file or a
// structure, the special folders other subsystems ask for by number, and the
// conversions between paths and file locations.
//
// File types: structure 'BAS5', compiled structure 'BASY', data file and data
// resource file 'dat5', data segment 'dax5'. A data file's resource file is
// its ".QZR" companion; a structure's (or any other file's) is its ".RSR"
// companion.
#pragma once

#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

class FolderSpec;

constexpr FourCharCode kStructureFileType = MakeFourCharCode("BAS5");
constexpr FourCharCode kCompiledStructureFileType = MakeFourCharCode("BASY");
constexpr FourCharCode kDataFileType = MakeFourCharCode("dat5");
constexpr FourCharCode kDataSegmentFileType = MakeFourCharCode("dax5");
constexpr int16_t kStructurePathString = 13000;
constexpr int16_t kFolderNamesList = 10135;

// The creator code of the engine's files (the open reads it from the
// application's resources; files are created with it and data files are
// recognised by it).
extern FourCharCode EngineCreatorCode;
// A data file named at start-up (a shell request or the launch list) that the
// open is to use with the structure found for it.
struct PendingDataFileRequest {
    uint8_t present;
    FSSpec location;
    // Set by a method's request to restart with a new data file: the open
    // creates it (at the location, or where the user says when it is empty).
    uint8_t create;
};
extern PendingDataFileRequest gPendingDataFile;

// --- The structure at start-up ---
// Always true: the engine program's own file with the extension "QZC", unless
// a shell request or the launch list names a structure (or a data file whose
// resource file names one), which then is the answer. A data file so named
// with the engine's creator becomes the pending data file request.
bool FindStructureBesideEngine(FSSpec* structure);
// True when the pending open request, or else the launch list (a later file
// overriding an earlier one), names a structure or a data file whose
// structure is found; a data file named is kept as the pending request.
bool FindStartupFiles(FSSpec* structure);
// True when the data file's resource file records the full path of a
// structure ('STR ' 13000) that exists with a structure's type. A structure
// outside the data file's folder is used only when the user confirms it: the
// data file alone must not choose which application's code runs. The current
// resource file is put back and LastToolboxError cleared.
bool FindStructureOfDataFile(const FSSpec* dataFile, FSSpec* structure);

// --- Resource files beside files ---
// Creates (when missing) and opens read-write the data file's resource file,
// the name with the extension "QZR" (type 'dat5'); its reference or -1 (the
// resource error in LastToolboxError). besidePath makes it beside the file's
// full path, which here is the same place.
int16_t OpenDataResourceFile(const FSSpec* file, uint8_t besidePath);
// Opens a data file's resource file: a ".QZR" or ".RSR" file as it is, any
// other name with its extension replaced by "QZR" (never the structure's
// ".RSR" fork). The toolbox's file-open alerts are off meanwhile. Its
// reference or -1.
int16_t OpenResourceFileWithFallback(const FSSpec* file, int8_t permission);
// The same for a structure's or another file's resource file, the ".RSR"
// companion: create (with the given file type) and open read-write, and open.
int16_t OpenRsrResourceFile(const FSSpec* file, uint8_t besidePath, FourCharCode fileType);
int16_t OpenResourceFileOrRsr(const FSSpec* file, int8_t permission);

// --- Special folders ---
// The folder of a kind (0 program, 1 data file, 2 structure, 4 the engine's
// folder in the Windows folder, 5 extensions, 6-11 plug-in folders, 12
// components, 13 network, 14 the engine's 14th folder name), a new object
// the caller frees; null for another kind, a missing folder without create, or
// one that cannot be created.
FolderSpec* GetSpecialFolder(int16_t kind, uint8_t create);
// The named subfolder of the held folder (which is freed); with create made
// when missing. Null on failure.
FolderSpec* GetSpecialSubfolder(FolderSpec* held, const uint8_t* name, uint8_t create);

// --- Names and paths ---
// Replaces a length-prefixed name's extension (the text after a "." among
// its last four characters) by the given one, or appends "." and it when the
// name has none. False, and the name left as it is, when the result would not
// fit in 255 characters: a cut name could be another file's.
bool ReplaceFileExtension(uint8_t* name, const char* extension);
// The full path of a file location as zero-terminated text in the toolbox
// character set, cut to size - 1; empty on failure.
void GetFullPathOfFileSpec(const FSSpec* location, char* buffer, int32_t size);
// The file location a path (toolbox character set, at most 4000 characters
// used) names: 0, fnfErr with the location filled for a missing file in an
// existing folder, or another error (the name then empty).
OSErr FileSpecFromPath(const char* path, FSSpec* location);

// --- The write test ---
// True when the file cannot be written: it does not open for writing, or its
// first byte cannot be written back. With useRsrExtension the file tested is
// the one whose extension is replaced by "RSR". The error stays in
// LastToolboxError.
bool OpenFileOrRsr(const FSSpec* location, uint8_t useRsrExtension);
