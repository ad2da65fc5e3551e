// ResourceContainer: a set of resources packed into one memory block (the
// "SERV" container), so that a group of resources can be stored as one
// resource, field or file.
//
// Block layout (offsets from the block's start), host order LSB-first; a
// block in the opposite order is read too and written back in host order:
//   0   4  "SERV" ("VRES" in an opposite-order block)
//   4   4  version "0010" (bytes 30 30 31 30; 30 31 30 30 when opposite)
//   8   4  number of entries
//   12     entries, each: marker A1 A1 8E 8E (8E 8E A1 A1 opposite), type (4),
//          name (32, length-prefixed, at most 31), data size (4), id (2),
//          reserved (2), the data, filler to a multiple of 4.
// The writer orders entries by type (unsigned) then id (signed). A reader
// does not rely on the order; an entry whose head or data would pass the
// block's end ends the parse (the entries before it are kept), and a second
// entry of one type and id is dropped.
//
// The index is a search tree of types, each with a search tree of its ids.
// The trees are not balanced on purpose: which of two entries with one name
// a lookup by name finds depends on their shape (node first, then left,
// then right). Walks over them are iterative, so a tree built from a sorted
// block (a list in effect) cannot exhaust the stack.
//
// Resources are handed out as handles; a use count per entry. An entry's
// flags: 0x80 its handle holds data that differs from the block, 0x40 it was
// converted to host order when loaded, 0x20 its handle still has to be filled.
#pragma once

#include "framework/foundation/ResourceFile.h"

#include <vector>

// One resource of the container.
struct ContainerEntry {
    ResType type;
    uint8_t name[32]; // length-prefixed, Macintosh set
    uint32_t size;
    int16_t id;
    int16_t reserved;
    int32_t offset; // of the data in the block; -1 for an entry added in memory
    Handle handle;  // null until loaded
    int16_t useCount;
    uint8_t flags;
    uint8_t spare;
};

enum : uint8_t {
    kEntryChanged = 0x80,
    kEntryConverted = 0x40,
    kEntryUnfilled = 0x20,
};

class ResourceContainer final : public ResourceFile {
public:
    // Over the block in a handle (the caller's); createNew ignores its contents
    // and starts an empty, changed container.
    ResourceContainer(Handle block, bool createNew);
    // Read-only, over a block the caller owns.
    ResourceContainer(const void* block, int32_t size);
    ~ResourceContainer() override;

    bool IsValid() const { return valid_ != 0; }
    bool IsChanged() const { return changed_ != 0; }

    using ResourceFile::GetIdByName;

    int16_t AddResource(ResType type, int16_t id, StringObject* name, const void* data,
                        int32_t size) override;
    bool RemoveResource(Handle resource) override;
    bool RemoveResourceById(ResType type, int16_t id) override;
    Handle GetNamedResource(ResType type, const char* name, uint8_t* isRecord) override;
    Handle GetNamedResource(ResType type, const uint8_t* name, uint8_t* isRecord) override;
    Handle GetNamedResource(ResType type, StringObject* name, uint8_t* isRecord) override;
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
    // 400 invalid, 100 no memory (block and container as they were), else 0.
    int32_t Update() override;
    Handle GetIndexedResource(ResType type, int16_t index, uint8_t* isRecord) override;
    void GetResourceName(StringObject* name, ResType type, int16_t id) override;
    void GetResourceNameOf(StringObject* name, Handle resource) override;
    bool IsOpen() override { return valid_ != 0; }
    int16_t CountResources(ResType type) override;
    void* LockResource(Handle resource) override;
    void UnlockResource(Handle resource) override;
    int32_t GetResourceSize(Handle resource) override;
    const uint8_t* LockResourceSized(Handle resource, int32_t* size) override;
    bool SetResourceSize(Handle resource, int32_t size) override;
    Handle DetachResource(Handle resource) override;
    bool WriteResource(Handle resource) override;
    int32_t GetSizeOnDisk(ResType type, int16_t id) override;
    bool RemoveAllOfType(ResType type) override;
    bool SetResourceName(ResType type, int16_t id, StringObject* name) override;
    bool HasResource(ResType type, int16_t id) override;
    int32_t GetCharKind() override { return 0; }

    struct EntryNode;
    struct TypeNode;

private:
    void Parse();
    const uint8_t* LockBlock(int32_t* size);
    void UnlockBlock();
    TypeNode* FindType(ResType type);
    ContainerEntry* Find(ResType type, int16_t id);
    ContainerEntry* FindLoaded(Handle resource);
    // False (nothing added) when the type already has the id.
    bool Insert(const ContainerEntry& entry);
    void RemoveEntry(ResType type, int16_t id);
    // The entries of a type in ascending id order.
    std::vector<ContainerEntry*> EntriesOf(TypeNode* node);
    std::vector<TypeNode*> Types();
    int16_t IdByName(ResType type, const uint8_t* name);
    void Unload(ContainerEntry* entry);
    void FreeIndex();

    Handle block_ = 0;
    const uint8_t* pointer_ = nullptr; // read-only block
    int32_t pointerSize_ = 0;
    std::vector<ContainerEntry*> loaded_;
    uint8_t readOnly_ = 0;
    uint8_t valid_ = 0;
    uint8_t changed_ = 0;
    uint8_t opposite_ = 0;
    uint32_t signature_ = 0;
    uint32_t version_ = 0;
    uint32_t count_ = 0;
    TypeNode* types_ = nullptr;
    int16_t typeCount_ = 0;
};

// The container parser as a fuzz target: parses the bytes, walks every
// resource, writes the container back and parses the result again, checking
// that nothing changed on the way (it ends the program when something did).
// Answers 1 when the bytes were accepted as a container, 0 when refused.
extern "C" int ResourceContainerFuzzOne(const uint8_t* data, size_t size);
