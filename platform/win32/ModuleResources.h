// Module resources: the resource calls of Win32 modules, over resource files.
//
// There are no Win32 modules here, and loading a library to read its
// resources would run its code. So a "module" whose resources are read is a
// toolbox resource file (the classic layout, platform/toolbox/ResourceFork.h)
// read into memory as data: its named resources are the module's named
// resources, and a resource with id n answers to the name "#n" and to the
// integer name n. Nothing is ever dlopen'ed here; LoadLibraryExA takes only
// LOAD_LIBRARY_AS_DATAFILE.
//
// What callers rely on:
// - Resource types are names: a four-character code as its four characters
//   (a leading underscore is skipped, so "_1234" names the type '1234'). An
//   integer type (a value below 65536 in place of a name) matches the code of
//   that number.
// - Names compare without regard to the case of A-Z. A name of "#" and a
//   decimal number, or an integer name, finds the resource with that id.
// - The data is the resource's bytes as stored in the file, read only. It
//   stays valid until the module is freed.
// - The program's own instance (GetModuleHandleA(nullptr)) stands for the
//   engine's resource file, named once with SetProgramResourceFile.
#pragma once

#include "platform/win32/Types.h"

namespace win32 {

struct HRSRC__;
using HRSRC = HRSRC__*;
using LONG_PTR = intptr_t;

constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;

// A value below 65536 in place of a name: the integer name.
inline LPCSTR MakeIntResourceA(uint16_t id) { return reinterpret_cast<LPCSTR>(uintptr_t(id)); }
inline bool IsIntResource(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

// Reads the resource file at path as a data module. Flags other than
// LOAD_LIBRARY_AS_DATAFILE are refused (null, ERROR_NOT_SUPPORTED); a file
// that is missing or not a resource file gives null (ERROR_FILE_NOT_FOUND,
// ERROR_BAD_FORMAT). Loading the same path twice answers two modules.
HMODULE LoadLibraryExA(LPCSTR path, HANDLE reserved, DWORD flags);
// Forgets a module loaded here; FALSE for any other value (and for the
// program's own instance, which is never freed).
BOOL FreeLibrary(HMODULE module);
// Null: the program's own instance; any other name: null (not supported).
HMODULE GetModuleHandleA(LPCSTR name);
// The file the program's own instance reads; read when first used after the
// call (null or empty: the instance has no resources).
void SetProgramResourceFile(LPCSTR path);

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// A token for the loaded data; LockResource answers its address.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);

// Called for each name of the type, in the file's order (ascending id):
// numbered resources as integer names, named ones as their text. Returning
// FALSE stops the enumeration.
using ENUMRESNAMEPROCA = BOOL (*)(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param);
// Called for each type (as its name, with an underscore before a leading digit).
using ENUMRESTYPEPROCA = BOOL (*)(HMODULE module, LPSTR type, LONG_PTR param);
// FALSE when the module is unknown or has nothing of the type
// (ERROR_RESOURCE_TYPE_NOT_FOUND), or when the callback stopped it.
BOOL EnumResourceNamesA(HMODULE module, LPCSTR type, ENUMRESNAMEPROCA callback, LONG_PTR param);
BOOL EnumResourceTypesA(HMODULE module, ENUMRESTYPEPROCA callback, LONG_PTR param);

constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// Tests: forgets every module and the program's resource file.
void ResetModuleResources();

} // namespace win32
