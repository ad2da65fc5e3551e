// EngineResourceFile: the ResourceFile whose resources live in a file of the
// engine's own resource manager: the open structure's resource file, or a
// structure file this object opens or creates.
//
// It never touches the file. Every operation fills a request block (engine
// file number at "0", type "272", id "276", handle "266", name "10", a flag
// at "8", counts and sizes at "280") and hands it to the engine, through the
// callback with a selector or through one of the engine's resource entry
// functions (registered with the host bridge; without them those operations
// answer as when the engine reports an error). Every operation answers its
// empty result (0, -1, null, false) while there is no file (engine file
// number -1) or when the engine reports an error.
//
// Handles the engine hands out loaded (the getters' out flag comes back set)
// are kept in a list; releasing one tells the engine to forget it first.
// A file this object opened or created is closed when it goes.
#pragma once

#include "framework/foundation/HandleStack.h"
#include "framework/foundation/ResourceFile.h"

struct EngineCallbackBlock;
class PointerList;

class EngineResourceFile final : public ResourceFile {
public:
    // The open structure's resource file (not owned).
    EngineResourceFile();
    // Opens the structure file of a path (owned).
    explicit EngineResourceFile(const char* path);
    // Creates a structure file from three engine arguments (owned).
    EngineResourceFile(int32_t a, int32_t b, int32_t c);
    ~EngineResourceFile() override;
    EngineResourceFile(const EngineResourceFile&) = delete;
    EngineResourceFile& operator=(const EngineResourceFile&) = delete;

    int16_t GetEngineFileNumber() const { return fileNumber_; }
    int16_t GetToolboxReference() const { return toolboxReference_; }
    bool IsOwned() const { return owned_ != 0; }

    using ResourceFile::GetIdByName;
    using ResourceFile::GetNamedResource;

    int16_t AddResource(ResType type, int16_t id, StringObject* name, const void* data,
                        int32_t size) override;
    bool RemoveResource(Handle resource) override;
    bool RemoveResourceById(ResType type, int16_t id) override;
    bool RemoveResourceByName(ResType type, StringObject* name) override;
    Handle GetNamedResource(ResType type, const uint8_t* name, uint8_t* loaded) override;
    Handle GetResource(ResType type, int16_t id, uint8_t* loaded) override;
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
    Handle GetIndexedResource(ResType type, int16_t index, uint8_t* loaded) override;
    void GetResourceName(StringObject* name, ResType type, int16_t id) override;
    void GetResourceNameOf(StringObject* name, Handle resource) override;
    bool IsOpen() override { return fileNumber_ != -1 && toolboxReference_ != -1; }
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

    // --- Structure editing (the settings are the engine's) ---
    // Answers the engine's result word; the new table number in *table.
    int16_t CreateTable(StringObject* name, int32_t settings, int16_t* table);
    // Answers the engine's result word; the new field number in *field.
    int16_t CreateField(StringObject* name, int16_t table, int32_t type, int32_t settings,
                        int16_t* field);
    // True when the engine reports an error.
    bool CreateRelation(int16_t fromTable, int16_t fromField, int16_t toTable, int16_t toField);
    void FinishStructureEdits();
    // The stored time stamp of a resource; 0 on failure.
    int32_t GetTimeStamp(ResType type, int16_t id);

private:
    void TakeFile(const EngineCallbackBlock& block, bool owned);
    EngineCallbackBlock NewBlock() const;
    int16_t Request(int16_t selector, EngineCallbackBlock* block);
    Handle Get(const EngineCallbackBlock& request, bool indexed, uint8_t* loaded);
    void FileLoaded(Handle resource);
    // Drops the handle from the loaded list (telling the engine); false
    // when it was not there.
    bool ForgetLoaded(Handle resource);
    int32_t LoadedIndex(Handle resource);
    // The engine's information request (id, name, size on disk).
    bool ResourceInfo(EngineCallbackBlock* block);

    ShortStack previousFiles_;
    int16_t fileNumber_ = -1;
    int16_t toolboxReference_ = -1;
    uint8_t owned_ = 0;
    PointerList* loaded_;
    Handle scratch_ = 0;
    int32_t reserved_[3] = {0, 0, 0};
};
