/*
 * Loads code libraries and looks up their routines. LoadLibraryA tries the built-in table first
 * and otherwise opens a file below the program's folder with dlopen. A built-in module's handle is
 * the address of its table entry, and a file's handle is the one dlopen gave, kept in a set.
 * GetProcAddress and FreeCodeLibrary sort a handle by these two sources and refuse one found in
 * neither.
 */
#include "platform/win32/Libraries.h"

#include "platform/win32/EventLog.h"
#include "platform/win32/Files.h"
#include "platform/win32/Paths.h"
#include "platform/win32/RichEdit.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <strings.h>

namespace win32 {

namespace {

// The rich-text module exports no routine the program calls: loading it
// makes its window class.
void* RichEditExport(const char*) { return nullptr; }

// The modules built into the program (one line each).
const BuiltinModule kBuiltinModules[] = {
    {"advapi32.dll", &AdvapiExport},
    {"riched20.dll", &RichEditExport, &RegisterRichEditClass},
};

// The whole name must match apart from case: "RICHED20.DLL" is found, while "riched20" or a name
// with a folder in front is not.
const BuiltinModule* BuiltinNamed(const char* name) {
    for (const BuiltinModule& module : kBuiltinModules)
        if (strcasecmp(module.name, name) == 0) return &module;
    return nullptr;
}

// Compares addresses without reading through the handle, so any value may be passed in.
const BuiltinModule* BuiltinOf(HMODULE handle) {
    for (const BuiltinModule& module : kBuiltinModules)
        if (reinterpret_cast<const void*>(&module) == static_cast<const void*>(handle))
            return &module;
    return nullptr;
}

HMODULE HandleOf(const BuiltinModule* module) {
    return reinterpret_cast<HMODULE>(const_cast<BuiltinModule*>(module));
}

struct LibrariesState {
    std::string programFolder; // tests
    std::set<void*> loaded;
};

LibrariesState& S() {
    static LibrariesState state;
    return state;
}

// A program at /opt/app/bin/game gives /opt/app/bin. The folder set for tests wins and is returned
// exactly as it was set.
std::string ProgramFolder() {
    if (!S().programFolder.empty()) return S().programFolder;
    char exe[PATH_MAX];
    if (!realpath("/proc/self/exe", exe)) return {};
    std::string path = exe;
    return path.substr(0, path.find_last_of('/'));
}

} // namespace

HMODULE LoadLibraryA(LPCSTR rawPath) {
    if (const BuiltinModule* builtin = rawPath ? BuiltinNamed(rawPath) : nullptr) {
        if (builtin->attach) builtin->attach();
        return HandleOf(builtin);
    }
    std::string path = PathFromAnsi(rawPath ? rawPath : "");
    char real[PATH_MAX];
    std::string folder = ProgramFolder();
    char realFolder[PATH_MAX];
    // The order matters: path[0] is read only once the path is known not to be empty, and realpath
    // fills both buffers before they are used below.
    if (path.empty() || path[0] != '/' || folder.empty() ||
        !realpath(ResolvePath(path).c_str(), real) || !realpath(folder.c_str(), realFolder)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The closing slash makes the prefix end at a folder boundary: with /opt/app/ a file in
    // /opt/application does not match.
    std::string inside = std::string(realFolder) + "/";
    if (std::string(real).compare(0, inside.size(), inside) != 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Opens the resolved path that was just compared, not the one given. RTLD_NOW makes an
    // unresolved function symbol fail here rather than at its first call.
    void* handle = dlopen(real, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    S().loaded.insert(handle);
    return static_cast<HMODULE>(handle);
}

void* GetProcAddress(HMODULE module, LPCSTR name) {
    if (const BuiltinModule* builtin = BuiltinOf(module)) {
        void* address = name ? builtin->lookup(name) : nullptr;
        if (!address) SetLastError(ERROR_PROC_NOT_FOUND);
        return address;
    }
    // A null module is never in the set, so it stops here; dlsym could take it as a request to
    // search the whole program.
    if (!S().loaded.count(module) || !name) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* address = dlsym(module, name);
    if (!address) SetLastError(ERROR_PROC_NOT_FOUND);
    return address;
}

bool FreeCodeLibrary(HMODULE module) {
    if (BuiltinOf(module)) return true;
    // erase answers how many entries it removed, so dlclose is reached only for a handle that was
    // still recorded.
    if (!S().loaded.erase(module)) return false;
    dlclose(module);
    return true;
}

std::string GetProgramFolder() {
    return ProgramFolder();
}

void SetProgramFolderForTests(const std::string& folder) {
    S().programFolder = folder;
}

} // namespace win32
