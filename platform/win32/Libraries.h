// Code libraries: LoadLibraryA, GetProcAddress and FreeLibrary over dlopen.
//
// A library is loaded only from an absolute path whose real path (links
// followed) lies in the program's own folder or below it; any other name,
// a relative one included, answers null with ERROR_MOD_NOT_FOUND, so no
// search of the current directory or of data folders can bring in code.
// FreeLibrary (ModuleResources.h) frees code libraries too.
//
// A few system modules are built into the program: LoadLibraryA answers
// their bare name (in any case) without loading a file, GetProcAddress
// answers their routines and freeing them does nothing.
#pragma once

#include "platform/win32/Types.h"

#include <string>

namespace win32 {

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

// One built-in module: its bare name, the lookup of its routines (null
// for a routine it lacks) and what loading it sets up (its window classes;
// may be null, and runs at each load).
struct BuiltinModule {
    const char* name;
    void* (*lookup)(const char* routine);
    void (*attach)() = nullptr;
};

HMODULE LoadLibraryA(LPCSTR path);
// The address of an exported routine; null with ERROR_PROC_NOT_FOUND.
void* GetProcAddress(HMODULE module, LPCSTR name);
// Frees a library loaded by LoadLibraryA: false for any other value.
bool FreeCodeLibrary(HMODULE module);
// The program's folder (the tests' folder when one is set), without a
// trailing "/"; empty when it cannot be found.
std::string GetProgramFolder();
// Tests: the folder taken as the program's (empty: the program's own).
void SetProgramFolderForTests(const std::string& folder);

} // namespace win32
