// The engine's own resource file: messages, labels, tables and settings that
// the engine reads by type and number. The build compiles it from resources/
// and puts it beside the program, under the name below.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <iosfwd>
#include <string>

inline constexpr const char* kEngineResourceFileName = "qzengine.RSR";

// The path of the engine's resource file: the folder of the running program
// followed by kEngineResourceFileName. Empty when the program's own path
// cannot be read.
std::string FindEngineResourceFile();

// Opens the program's resource file at path (the toolbox library's, which
// the build makes), which becomes the current resource file, the engine's
// resource file and the resources of the program's own instance (the module
// resources of GetModuleHandleA(nullptr)). Answers its reference number; -1
// when it is missing or not a resource file, after writing why to err.
int16_t OpenProgramResourceFile(const std::string& path, std::ostream& err);

// The engine's own resource files, opened once at start-up over the
// program's: "ResQZ" beside the program (as every resource file, under the
// extension ".RSR"), then every file of type 'QZRS' in the extensions folder
// in the order of their names. Each one that opens becomes the engine's
// resource file, which is made current at the end. Answers it.
inline constexpr const char* kEngineResourceName = "ResQZ";
inline constexpr FourCharCode kEngineExtensionFileType = 0x515A5253; // 'QZRS'
int16_t OpenEngineResourceFile();
// The engine's resource file (0 until one is open).
int16_t EngineResourceFileRef();
// Closes the files OpenEngineResourceFile opened (the program's stays open).
void CloseEngineResourceFiles();
// Tests: closes the files OpenEngineResourceFile opened and forgets the
// engine's file, whichever opened it, as before start-up.
void ResetEngineResourceFiles();

// True when the engine's resource files hold 'BROM' 128 (the sort order that
// keeps indexes valid across sort changes; the tables built at start-up are
// then not written back).
bool HasResourceBrom128();

// The path of the program's own file (its folder is where start-up looks
// for files beside the program); empty when it cannot be read.
std::string ProgramFileSpec();
// Keeps the path ProgramFileSpec answers (an empty path: the running
// program's, at most 1024 characters).
void SetProgramFileSpec(const std::string& path);

// The n-th string of a string-list handle (a 16-bit count, then
// length-prefixed strings); empty when n is out of range or the list ends
// early.
void GetStringFromList(Handle list, int16_t n, uint8_t* out);

// The command numbers in name order (a handle of 16-bit numbers), made on
// first use and kept: the engine's 'TR2#' 8 when the command names are list
// 8 and it holds one (its numbers stored most significant byte first), else
// built by sorting the command-name list: empty names, names starting with
// the wildcard character, command 69 and a name equal to a lower number's
// are left out. 0 when it cannot be made.
Handle SortedCommandList();
// Forgets the list (the command names changed).
void ResetSortedCommandList();

// The conversion routine of the engine's resource file (a ResourceFlipProc):
// the framework's resource types, then the engine's own; any other type is
// left as it is.
uint8_t FlipEngineFileResource(int16_t direction, ResType type, int32_t size, void* data);
