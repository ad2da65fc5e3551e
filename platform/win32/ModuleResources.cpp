/*
 * Answers the Win32 resource calls from resource files held whole in memory. One shared state maps
 * module numbers to file images and entry lists; FindResourceA searches a list and packs module
 * number and entry position into a token. SizeofResource, LoadResource and LockResource unpack
 * that token through EntryOf, so they need no pointer and ignore the module argument. Modules
 * loaded by path are read at once, while the program's own file is only named by
 * SetProgramResourceFile and read by ModuleOf at the first lookup.
 */
#include "platform/win32/ModuleResources.h"
#include "platform/win32/Libraries.h"

#include "platform/toolbox/ResourceFork.h"
#include "platform/win32/Paths.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace win32 {

namespace {

// One data module: the file image and the resources the reader found in it.
struct DataModule {
    // Entries hold offsets into this image, so both must come from the same read and live equally
    // long.
    std::vector<uint8_t> image;
    std::vector<ForkEntry> entries;
};

// Module tokens are small numbers: 1 is the program's own instance, loaded
// modules count up from 2. A resource token packs the module number (high
// 16 bits) and the entry index + 1 (low 16 bits); the loaded token is the same.
struct ModuleResourceState {
    std::map<uintptr_t, std::unique_ptr<DataModule>> modules;
    uintptr_t nextModule = 2;
    std::string programPath;
    // True once a read was tried, whether or not it worked.
    bool programRead = false;
};

constexpr uintptr_t kProgramModule = 1;

// Never destroyed: objects with static lifetime (the event log's source)
// free their libraries from their destructors at exit, which may run after
// a static state here would be gone.
ModuleResourceState& S() {
    static ModuleResourceState& state = *new ModuleResourceState;
    return state;
}

// Writes the error only when it answers null, so the caller's value stands on success.
std::unique_ptr<DataModule> ReadModule(const std::string& path, DWORD* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    auto module = std::make_unique<DataModule>();
    module->image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ForkHeader header;
    if (ReadResourceFork(module->image.data(), module->image.size(), &header, &module->entries) !=
        noErr) {
        *error = ERROR_BAD_FORMAT;
        return nullptr;
    }
    return module;
}

// Null for a number not in the map. A null handle is key 0, which is never stored, so it does not
// stand for the program here.
DataModule* ModuleOf(HMODULE module) {
    uintptr_t key = reinterpret_cast<uintptr_t>(module);
    ModuleResourceState& s = S();
    if (key == kProgramModule && !s.programRead) {
        // Set before the read, so a missing or malformed file is tried once and not again at every
        // lookup.
        s.programRead = true;
        DWORD error = 0;
        if (!s.programPath.empty()) {
            auto read = ReadModule(s.programPath, &error);
            if (read) s.modules[kProgramModule] = std::move(read);
        }
    }
    auto found = s.modules.find(key);
    return found == s.modules.end() ? nullptr : found->second.get();
}

// The code a type name stands for; false when it names no four-character code.
bool TypeFromName(LPCSTR type, ResType* code) {
    if (!type) return false;
    // An integer type must be told apart first: it is a small number, and reading it as text would
    // follow a wild pointer.
    if (IsIntResource(type)) {
        *code = ResType(reinterpret_cast<uintptr_t>(type));
        return true;
    }
    // The length is checked after the underscore is gone: "_1234" leaves "1234" and gives
    // 0x31323334, while "_abc" leaves three characters and is refused.
    if (type[0] == '_') ++type;
    if (std::strlen(type) != 4) return false;
    *code = (uint32_t(uint8_t(type[0])) << 24) | (uint32_t(uint8_t(type[1])) << 16) |
            (uint32_t(uint8_t(type[2])) << 8) | uint8_t(type[3]);
    return true;
}

// The six bytes are exactly enough for the longest answer: an underscore, four characters and the
// zero, as in "_1234".
void TypeName(ResType code, char name[6]) {
    char chars[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    int n = 0;
    if (chars[0] >= '0' && chars[0] <= '9') name[n++] = '_';
    for (char c : chars)
        name[n++] = c;
    name[n] = 0;
}

bool SameName(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    // The casts to uint8_t keep bytes above 127 from reaching toupper as negative values, which it
    // does not accept.
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
    return true;
}

// The id a "#n" name or an integer name gives; false for any other name.
bool IdFromName(LPCSTR name, int32_t* id) {
    // Ids are signed 16-bit numbers: the integer name 65535 means id -1, the reverse of the cast
    // in EnumResourceNamesA.
    if (IsIntResource(name)) {
        *id = int16_t(reinterpret_cast<uintptr_t>(name));
        return true;
    }
    if (name[0] != '#' || name[1] == 0) return false;
    char* end = nullptr;
    long value = std::strtol(name + 1, &end, 10);
    // The whole tail must be a number in range. "#128" gives 128, but "#12a" and "#40000" answer
    // false and are then looked up as plain text names.
    if (*end != 0 || value < -32768 || value > 32767) return false;
    *id = int32_t(value);
    return true;
}

// Splits a token and checks both halves. 0x00020003 means module 2, entries[2]; a low half of zero
// is no entry, so a null token answers null.
const ForkEntry* EntryOf(uintptr_t token, DataModule** owner) {
    DataModule* module = ModuleOf(reinterpret_cast<HMODULE>(token >> 16));
    size_t index = (token & 0xFFFF);
    if (!module || index == 0 || index > module->entries.size()) return nullptr;
    if (owner) *owner = module;
    return &module->entries[index - 1];
}

} // namespace

HMODULE LoadLibraryExA(LPCSTR path, HANDLE reserved, DWORD flags) {
    if (flags != LOAD_LIBRARY_AS_DATAFILE || reserved) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD error = 0;
    auto module = ReadModule(ResolveAnsiPath(path), &error);
    // The module number must fit the 16 bits a resource token has for it, so loading stops after
    // 0xFFFF.
    if (!module || S().nextModule > 0xFFFF) {
        SetLastError(module ? ERROR_NOT_ENOUGH_MEMORY : error);
        return nullptr;
    }
    // Numbers are not reused after FreeLibrary, so a stale handle or token finds nothing instead
    // of a newer module.
    uintptr_t key = S().nextModule++;
    S().modules[key] = std::move(module);
    return reinterpret_cast<HMODULE>(key);
}

// Erasing the module destroys its image, and with it every address LockResource gave out. A value
// that is not in the map is passed on as a code library.
BOOL FreeLibrary(HMODULE module) {
    uintptr_t key = reinterpret_cast<uintptr_t>(module);
    if (key == kProgramModule) return FALSE;
    if (S().modules.erase(key)) return TRUE;
    return FreeCodeLibrary(module) ? TRUE : FALSE;
}

HMODULE GetModuleHandleA(LPCSTR name) {
    if (name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(kProgramModule);
}

void SetProgramResourceFile(LPCSTR path) {
    // The old module has to go here: if the new file failed to read, ModuleOf would otherwise keep
    // answering the old one. Addresses locked in it end now.
    S().modules.erase(kProgramModule);
    S().programPath = path ? path : "";
    S().programRead = false;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    DataModule* data = ModuleOf(module);
    ResType code = 0;
    if (!data || !name || !TypeFromName(type, &code)) {
        SetLastError(data ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    int32_t id = 0;
    bool byId = IdFromName(name, &id);
    for (size_t i = 0; i < data->entries.size(); ++i) {
        const ForkEntry& e = data->entries[i];
        if (e.type != code) continue;
        // A number matches by id alone, even when the resource also has a name; a text name
        // matches only entries that have one. The first match in list order wins.
        if (byId ? e.id == id : (e.hasName && SameName(e.name, name))) {
            uintptr_t token = (reinterpret_cast<uintptr_t>(module) << 16) | (i + 1);
            return reinterpret_cast<HRSRC>(token);
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

// Zero means either an empty resource or a token that names nothing.
DWORD SizeofResource(HMODULE, HRSRC resource) {
    const ForkEntry* e = EntryOf(reinterpret_cast<uintptr_t>(resource), nullptr);
    return e ? e->size : 0;
}

// Nothing is copied or allocated: the token is checked and handed back, so there is nothing to
// release afterwards.
HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!EntryOf(reinterpret_cast<uintptr_t>(resource), nullptr)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HGLOBAL>(resource);
}

LPVOID LockResource(HGLOBAL loaded) {
    DataModule* module = nullptr;
    const ForkEntry* e = EntryOf(reinterpret_cast<uintptr_t>(loaded), &module);
    if (!e) return nullptr;
    // An empty resource still answers an address (of its length word's end).
    return module->image.data() + e->offset;
}

BOOL EnumResourceNamesA(HMODULE module, LPCSTR type, ENUMRESNAMEPROCA callback, LONG_PTR param) {
    DataModule* data = ModuleOf(module);
    ResType code = 0;
    if (!data || !callback || !TypeFromName(type, &code)) {
        SetLastError(data ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool any = false;
    // A copy, so a callback that frees the module cannot pull the list away.
    std::vector<ForkEntry> entries = data->entries;
    for (const ForkEntry& e : entries) {
        if (e.type != code) continue;
        any = true;
        std::string name = e.name;
        // A named resource is passed as a fresh copy the callback may write to, which ends with
        // this turn of the loop. Id -1 is passed as 65535.
        LPSTR text = e.hasName ? name.data() : const_cast<LPSTR>(MakeIntResourceA(uint16_t(e.id)));
        if (!callback(module, type, text, param)) return FALSE;
    }
    // The last error is set only when no entry had the type, which tells that case from a callback
    // that stopped the walk.
    if (!any) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return any ? TRUE : FALSE;
}

BOOL EnumResourceTypesA(HMODULE module, ENUMRESTYPEPROCA callback, LONG_PTR param) {
    DataModule* data = ModuleOf(module);
    if (!data || !callback) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<ResType> types;
    // Comparing with the last type alone is enough only while entries of one type stand together
    // in the list. Collecting the types first also lets a callback free the module.
    for (const ForkEntry& e : data->entries)
        if (types.empty() || types.back() != e.type) types.push_back(e.type);
    for (ResType t : types) {
        char name[6];
        TypeName(t, name);
        if (!callback(module, name, param)) return FALSE;
    }
    return TRUE;
}

// The state object stays and its contents are replaced. Numbering starts at 2 again, so handles
// kept from before may then name other modules.
void ResetModuleResources() { S() = ModuleResourceState{}; }

} // namespace win32
