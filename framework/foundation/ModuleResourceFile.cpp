/*
 * Finds resources in a Win32 module by name or position and hands them out as handles to small
 * records. The platform's find and enumeration calls locate a resource, NewRecord wraps it, and
 * RecordOf turns the handle back into its record for later calls. The bytes are fetched, copied
 * and converted at the first successful LockResource, and the record keeps that copy until
 * ReleaseResource frees it. The name enumerations share one callback, CollectName, steered by the
 * fields of a NameWalk.
 */
#include "framework/foundation/ModuleResourceFile.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/ResourceByteOrder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace win32;

// loaded_ stays 0 here, so the destructor leaves a module passed in this way to its owner.
ModuleResourceFile::ModuleResourceFile(HMODULE instance) : module_(instance) {}

ModuleResourceFile::ModuleResourceFile(const char* path) {
    // A null or overlong path leaves module_ null, as a failed load does; the lookups and
    // enumerations then answer 0 or null.
    if (!path || std::strlen(path) > MAX_PATH) return;
    module_ = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    loaded_ = module_ ? 1 : 0;
}

ModuleResourceFile::ModuleResourceFile(FileSpec* file)
    : ModuleResourceFile(file->AnsiName().c_str()) {}

ModuleResourceFile::~ModuleResourceFile() {
    DropStringCache();
    if (loaded_) FreeLibrary(module_);
}

void ModuleResourceFile::ResourceTypeToWin32Name(ResType type, char name[6]) {
    // Split from the high byte down by shifts, so the result does not depend on the host's byte
    // order: 0x53545223 gives "STR#". An underscore, four characters and the end mark just fill
    // the six bytes.
    char chars[4] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
    int n = 0;
    if (chars[0] >= '0' && chars[0] <= '9') name[n++] = '_';
    for (char c : chars)
        name[n++] = c;
    name[n] = 0;
}

ResType ModuleResourceFile::Win32NameToResourceType(const char* name) {
    // An integer id is carried in the pointer value itself, so this test must come before the name
    // is read as text.
    if (IsIntResource(name)) return ResType(reinterpret_cast<uintptr_t>(name));
    if (name[0] == '_') ++name;
    ResType type = 0;
    for (int i = 0; i < 4; ++i) {
        type = (type << 8) | uint8_t(name[i]);
        // For "ab" the end is met at i = 2 with type 0x616200; shifting by 8 gives 0x61620000, the
        // characters at the high end.
        if (!name[i]) return type << (8 * (3 - i)); // a short name, padded with zeros
    }
    return type;
}

Handle ModuleResourceFile::NewRecord(HRSRC resource, ResType type) {
    // The cleared block starts with loaded and data null, which LockResource takes to mean not
    // fetched yet.
    Handle h = GetHandleManager()->NewHandleClear(int32_t(sizeof(ModuleResourceRecord)), 0);
    if (!h) return 0;
    auto* record = static_cast<ModuleResourceRecord*>(GetHandleManager()->LockHandle(h));
    record->resource = resource;
    record->size = SizeofResource(module_, resource);
    record->type = type;
    GetHandleManager()->UnlockHandle(h);
    return h;
}

ModuleResourceRecord* ModuleResourceFile::RecordOf(Handle resource) {
    // The block's size is the test for a record: a handle of another size is refused, and callers
    // answer null or 0 or do nothing.
    if (!resource ||
        GetHandleManager()->GetHandleSize(resource) != int32_t(sizeof(ModuleResourceRecord)))
        return nullptr;
    // Records stay locked in place while they live, so the address holds.
    auto* record = static_cast<ModuleResourceRecord*>(GetHandleManager()->LockHandle(resource));
    GetHandleManager()->UnlockHandle(resource);
    return record;
}

Handle ModuleResourceFile::GetNamedResource(ResType type, const uint8_t* name, uint8_t* isRecord) {
    if (!module_) return 0;
    char text[32];
    // The name is length-prefixed; it is cut to 31 characters so that the end mark still fits in
    // text.
    size_t n = name[0] < 31 ? name[0] : 31;
    std::memcpy(text, name + 1, n);
    text[n] = 0;
    char typeName[6];
    ResourceTypeToWin32Name(type, typeName);
    HRSRC resource = FindResourceA(module_, text, typeName);
    if (!resource) return 0;
    if (isRecord) *isRecord = 1;
    return NewRecord(resource, type);
}

namespace {

// The collected names of one type, for the enumerations.
struct NameWalk {
    int32_t wanted = 0; // stop at this index (0: never)
    int32_t seen = 0;
    std::string found; // the wanted name as FindResourceA takes it
    ObjectArray* names = nullptr;
};

BOOL CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
    auto* walk = reinterpret_cast<NameWalk*>(param);
    // Counted before the comparison below, so positions start at 1 like the index of
    // GetIndexedResource.
    ++walk->seen;
    char number[16];
    if (IsIntResource(name))
        std::snprintf(number, sizeof number, "#%d",
                      int(int16_t(reinterpret_cast<uintptr_t>(name))));
    std::string text = IsIntResource(name) ? std::string(number) : std::string(name);
    if (walk->names) {
        StringObject* s = IsIntResource(name) ? static_cast<StringObject*>(new AnsiString8)
                                              : static_cast<StringObject*>(new AnsiString31);
        s->SetFromAnsiText(text.c_str());
        walk->names->AppendObject(s, false);
    }
    if (walk->wanted && walk->seen == walk->wanted) {
        // Returning FALSE stops the walk but also makes EnumResourceNamesA report failure.
        // GetIndexedResource therefore tests found and ignores the return value.
        walk->found = text;
        return FALSE;
    }
    return TRUE;
}

BOOL CollectType(HMODULE, LPSTR type, LONG_PTR param) {
    reinterpret_cast<LongArray*>(param)->AppendLong(
        int32_t(ModuleResourceFile::Win32NameToResourceType(type)), false);
    return TRUE;
}

} // namespace

Handle ModuleResourceFile::GetIndexedResource(ResType type, int16_t index, uint8_t* isRecord) {
    if (!module_ || index < 1) return 0;
    char typeName[6];
    ResourceTypeToWin32Name(type, typeName);
    NameWalk walk;
    walk.wanted = index;
    EnumResourceNamesA(module_, typeName, CollectName, reinterpret_cast<LONG_PTR>(&walk));
    if (walk.found.empty()) return 0;
    HRSRC resource = FindResourceA(module_, walk.found.c_str(), typeName);
    if (!resource) return 0;
    if (isRecord) *isRecord = 1;
    return NewRecord(resource, type);
}

LongArray* ModuleResourceFile::GetTypes() {
    if (!module_) return nullptr;
    auto* types = new LongArray;
    if (!EnumResourceTypesA(module_, CollectType, reinterpret_cast<LONG_PTR>(types))) {
        // A failed enumeration answers null rather than an empty or partial array; on success the
        // array passes to the caller.
        delete types;
        return nullptr;
    }
    return types;
}

ObjectArray* ModuleResourceFile::GetResourceNames(ResType type) {
    if (!module_) return nullptr;
    char typeName[6];
    ResourceTypeToWin32Name(type, typeName);
    NameWalk walk;
    walk.names = new ObjectArray;
    if (!EnumResourceNamesA(module_, typeName, CollectName, reinterpret_cast<LONG_PTR>(&walk))) {
        delete walk.names;
        return nullptr;
    }
    return walk.names;
}

int16_t ModuleResourceFile::CountResources(ResType type) {
    if (!module_) return 0;
    char typeName[6];
    ResourceTypeToWin32Name(type, typeName);
    // With wanted 0 and names null, CollectName runs to the end and does nothing but count.
    NameWalk walk;
    if (!EnumResourceNamesA(module_, typeName, CollectName, reinterpret_cast<LONG_PTR>(&walk)))
        return 0;
    return int16_t(walk.seen);
}

void ModuleResourceFile::ReleaseResource(Handle resource) {
    ModuleResourceRecord* record = RecordOf(resource);
    if (!record) return;
    // The copy is freed while the record can still be read; data is null if the resource was never
    // locked, which free accepts.
    std::free(record->data);
    ForgetStringCache(resource);
    GetHandleManager()->DisposeHandle(resource);
}

void ModuleResourceFile::GetResourceName(StringObject* name, ResType, int16_t) {
    name->SetEmpty(false);
}

void ModuleResourceFile::GetResourceNameOf(StringObject* name, Handle) {
    name->SetEmpty(false);
}

void* ModuleResourceFile::LockResource(Handle resource) {
    ModuleResourceRecord* record = RecordOf(resource);
    if (!record) return nullptr;
    if (!record->loaded) record->loaded = LoadResource(module_, record->resource);
    // A second lock skips this block and answers the same address. Locks are not counted, so the
    // address holds until ReleaseResource.
    if (record->loaded && !record->data) {
        const void* stored = win32::LockResource(record->loaded);
        // Converting changes bytes in place, so it needs memory of its own rather than the
        // module's data. An empty resource still gets one byte, so its lock answers an address and
        // not the null of a failure.
        void* copy = stored ? std::malloc(record->size ? record->size : 1) : nullptr;
        if (!copy) return nullptr;
        std::memcpy(copy, stored, record->size);
        auto* bytes = static_cast<uint8_t*>(copy);
        // The standard conversion comes first; FlipToHost runs just for the types it does not
        // handle, so no data is swapped twice.
        if (!ConvertStandardResource(1, record->type, int32_t(record->size), bytes))
            FlipToHost(record->type, bytes, int32_t(record->size));
        // Stored after the conversion, so a non-null data means host order.
        record->data = copy;
    }
    return record->data;
}

int32_t ModuleResourceFile::GetResourceSize(Handle resource) {
    ModuleResourceRecord* record = RecordOf(resource);
    return record ? int32_t(record->size) : 0;
}

Handle ModuleResourceFile::DetachResource(Handle resource) {
    // Locking first makes the new handle start from the converted bytes. The record itself is not
    // released here.
    void* data = LockResource(resource);
    if (!data) return 0;
    return GetHandleManager()->NewHandleFromData(data, GetResourceSize(resource));
}
