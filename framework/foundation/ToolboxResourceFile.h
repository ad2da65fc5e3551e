// ToolboxResourceFile: a resource file of the toolbox resource manager
// (platform/toolbox/Resources.h), by its reference number.
//
// Every operation that names no handle makes this file current for the
// duration of the call and makes the previously current file current again
// on every path, failures included; the toolbox's result is read before that.
// Lookups whose data is not needed run with automatic loading off. With
// search-all set the lookups search every open file, otherwise this one only.
// A file the object opened is updated and closed when the object goes; a
// wrapped reference number is left open. Reference -1: closed, every
// operation answers an empty result and Update 401.
#pragma once

#include "framework/foundation/HandleStack.h"
#include "framework/foundation/ResourceFile.h"

class DiskFile;

class ToolboxResourceFile final : public ResourceFile {
public:
    // Wraps an open file without owning it.
    explicit ToolboxResourceFile(int16_t referenceNumber);
    // Opens (or with create, creates) the resource file of the path.
    ToolboxResourceFile(const char* path, bool create);
    // The same for the file's path with its extension.
    ToolboxResourceFile(DiskFile* file, bool create);
    ~ToolboxResourceFile() override;

    // The resource file of a document: its extension (a "." among the last
    // four characters) replaced by ".RSR". False when nothing opened.
    bool Open(const char* path, bool create);
    void SetFileRef(int16_t referenceNumber);
    int16_t GetFileRef() const { return refNum_; }
    void SetSearchAll(bool on) { searchAll_ = on ? 1 : 0; }

    using ResourceFile::GetIdByName;
    using ResourceFile::GetNamedResource;

    int16_t AddResource(ResType type, int16_t id, StringObject* name, const void* data,
                        int32_t size) override;
    bool RemoveResource(Handle resource) override;
    bool RemoveResourceById(ResType type, int16_t id) override;
    Handle GetNamedResource(ResType type, const uint8_t* name, uint8_t* isRecord) override;
    Handle GetResource(ResType type, int16_t id, uint8_t* isRecord) override;
    int16_t GetResourceId(Handle resource) override;
    int16_t GetIdByIndex(ResType type, int16_t index) override;
    int16_t GetIdByName(ResType type, const uint8_t* name) override;
    LongArray* GetTypes() override;
    int16_t UniqueId(ResType type) override;
    ObjectArray* GetResourceNames(ResType type) override;
    ShortArray* GetResourceIds(ResType type) override;
    void ReleaseResourceById(ResType type, int16_t id) override;
    void ReleaseResource(Handle resource) override;
    int32_t Update() override;
    Handle GetIndexedResource(ResType type, int16_t index, uint8_t* isRecord) override;
    void GetResourceName(StringObject* name, ResType type, int16_t id) override;
    void GetResourceNameOf(StringObject* name, Handle resource) override;
    bool IsOpen() override { return refNum_ != -1; }
    int16_t CountResources(ResType type) override;
    void* LockResource(Handle resource) override;
    void UnlockResource(Handle resource) override;
    int32_t GetResourceSize(Handle resource) override;
    bool SetResourceSize(Handle resource, int32_t size) override;
    Handle DetachResource(Handle resource) override;
    bool WriteResource(Handle resource) override;
    int32_t GetSizeOnDisk(ResType type, int16_t id) override;
    bool RemoveAllOfType(ResType type) override;
    bool SetResourceName(ResType type, int16_t id, StringObject* name) override;
    bool HasResource(ResType type, int16_t id) override;
    void BeginUse() override;
    void EndUse() override;
    int32_t GetCharKind() override { return 0; }

private:
    Handle Get(ResType type, int16_t id);
    Handle GetIndexed(ResType type, int16_t index);
    int16_t Count(ResType type);

    uint8_t searchAll_ = 0;
    int16_t refNum_ = -1;
    ShortStack previous_;
    uint8_t owns_ = 0;
};
