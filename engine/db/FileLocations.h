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

#include "platform/toolbox/MacTypes.h"

struct FSSpec;
class FolderSpec;

constexpr FourCharCode kStructureFileType = MakeFourCharCode("BAS5");
constexpr FourCharCode kCompiledStructureFileType = MakeFourCharCode("BASY");
constexpr FourCharCode kDataFileType = MakeFourCharCode("dat5");
constexpr FourCharCode kDataSegmentFileType = MakeFourCharCode("dax5");
constexpr int16_t kStructurePathString = 13000;

// --- Names and paths ---
// Replaces a length-prefixed name's extension (the text after a "." among
// its last four characters) by the given one, or appends "." and it when the
// name has none; the name is cut so that the result fits in 255 characters.
void ReplaceFileExtension(uint8_t* name, const char* extension);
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
