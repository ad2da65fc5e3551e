// ModuleResourceFile: the read-only resources of a module
// (platform/win32/ModuleResources.h: a resource file read as data; no
// module's code is ever loaded or run to read its resources).
//
// Resources are reached by name (a "#n" name finds id n) or by index, never
// by number: GetResource answers null. What it hands out is a resource
// record (isRecord 1): a handle holding the record below, freed by
// ReleaseResource. Every changing operation is refused. Texts are ANSI.
//
// The module holds its data as stored (big-endian). Locked data is a copy in
// host order, converted as a toolbox resource file converts on load: the
// standard types as the resource manager converts them (the count of a
// 'STR#', ...), any other type by this file's routine (SetFlipProc) and then
// FlipResourceData. So a caller reads the same bytes from either variant.
#pragma once

#include "framework/foundation/ResourceFile.h"
#include "platform/win32/ModuleResources.h"

class FileSpec;

// The record behind a module resource's handle.
struct ModuleResourceRecord {
    win32::HRSRC resource;
    win32::HGLOBAL loaded; // null until loaded
    void* data;            // the host-order copy, null until locked
    uint32_t size;
    ResType type; // what the copy is converted as
};

class ModuleResourceFile final : public ResourceFile {
public:
    explicit ModuleResourceFile(win32::HMODULE instance);
    // Reads the resource file at the path as a data module (at most 260 characters).
    explicit ModuleResourceFile(const char* path);
    // The same for the file's path with its extension.
    explicit ModuleResourceFile(FileSpec* file);
    ~ModuleResourceFile() override;

    // "_" before a leading digit, then the four characters.
    static void ResourceTypeToWin32Name(ResType type, char name[6]);
    // Skips a leading "_"; integer type ids (below 65536) come back unchanged.
    static ResType Win32NameToResourceType(const char* name);

    using ResourceFile::GetIdByName;
    using ResourceFile::GetNamedResource;

    int16_t AddResource(ResType, int16_t, StringObject*, const void*, int32_t) override {
        return -1;
    }
    bool RemoveResource(Handle) override { return false; }
    bool RemoveResourceById(ResType, int16_t) override { return false; }
    bool RemoveResourceByName(ResType, StringObject*) override { return false; }
    Handle GetNamedResource(ResType type, const uint8_t* name, uint8_t* isRecord) override;
    Handle GetResource(ResType, int16_t, uint8_t*) override { return 0; }
    int16_t GetResourceId(Handle) override { return -1; }
    int16_t GetIdByIndex(ResType, int16_t) override { return -1; }
    int16_t GetIdByName(ResType, const uint8_t*) override { return -1; }
    LongArray* GetTypes() override;
    int16_t UniqueId(ResType) override { return -1; }
    ObjectArray* GetResourceNames(ResType type) override;
    ShortArray* GetResourceIds(ResType) override { return nullptr; }
    void ReleaseResourceById(ResType, int16_t) override {}
    void ReleaseResource(Handle resource) override;
    int32_t Update() override { return -2; }
    Handle GetIndexedResource(ResType type, int16_t index, uint8_t* isRecord) override;
    void GetResourceName(StringObject* name, ResType, int16_t) override;
    void GetResourceNameOf(StringObject* name, Handle) override;
    bool IsOpen() override { return module_ != nullptr; }
    int16_t CountResources(ResType type) override;
    void* LockResource(Handle resource) override;
    void UnlockResource(Handle) override {}
    int32_t GetResourceSize(Handle resource) override;
    bool SetResourceSize(Handle, int32_t) override { return false; }
    Handle DetachResource(Handle resource) override;
    bool WriteResource(Handle) override { return false; }
    int32_t GetSizeOnDisk(ResType, int16_t) override { return 0; }
    bool RemoveAllOfType(ResType) override { return false; }
    bool SetResourceName(ResType, int16_t, StringObject*) override { return false; }
    bool HasResource(ResType, int16_t) override { return false; }
    int32_t GetCharKind() override { return 1; }

private:
    Handle NewRecord(win32::HRSRC resource, ResType type);
    ModuleResourceRecord* RecordOf(Handle resource);

    win32::HMODULE module_ = nullptr;
    uint8_t loaded_ = 0;
};
