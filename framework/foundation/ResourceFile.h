// ResourceFile: the framework's one interface to typed, numbered resources.
//
// A resource is a 4-character type, a 16-bit id, an optional name and its
// data. The variants are the toolbox resource files (ToolboxResourceFile),
// the read-only resources of a module (ModuleResourceFile), the in-memory
// "SERV" container (ResourceContainer) and, later, the engine's resource
// store. Callers hold a ResourceFile pointer and do not care which one serves
// them. A "handle" is what the variant hands out for a resource: a toolbox
// handle, a module resource record (isRecord 1) or a container handle.
//
// The virtual operations are in a fixed slot order after the root's. Closed
// or invalid files answer empty results (0, -1, null, false), never errors.
//
// The strings of 'STR#' lists are read here over the virtual operations: the
// list read last stays loaded (the cache) until another list is asked for,
// the list is changed or removed through this object, or the object goes.
// Beside it lies the index of its items' offsets, filled as far as items are
// asked for, so that reading item n does not walk the n-1 before it; the
// index goes with the cached list, and is made again when the memory layer's
// stamp of the list's handle has moved since the last read (the list was
// locked by other code, which is how code comes by an address to write into
// it, or it was resized, purged or loaded again), when the list was locked
// by other code as that read came, or when its block, size or count differ.
// A read leaves the list locked when it found it locked (its holder may be
// writing through the address it keeps), and unlocked otherwise.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/toolbox/Resources.h"

#include <cstdint>
#include <vector>

class LongArray;
class ObjectArray;
class ShortArray;
class StringObject;

constexpr ResType kResTypeStrList = 0x53545223; // 'STR#'
constexpr ResType kResTypeStr = 0x53545220;     // 'STR '
constexpr ResType kResTypeText = 0x54455854;       // 'TEXT'
constexpr ResType kResTypePict = 0x50494354;    // 'PICT'

class ResourceFile : public RootObject {
public:
    ResourceFile() = default;
    ~ResourceFile() override;

    // 1. -1 asks for a new unique id; answers the id used, -1 on failure.
    virtual int16_t AddResource(ResType type, int16_t id, StringObject* name, const void* data,
                                int32_t size) = 0;
    // 2. Adds the handle's data, disposes of the handle and clears *handle.
    virtual int16_t AddResourceHandle(Handle* handle, ResType type, int16_t id, StringObject* name);
    virtual bool RemoveResource(Handle resource) = 0;
    virtual bool RemoveResourceById(ResType type, int16_t id) = 0;
    virtual bool RemoveResourceByName(ResType type, StringObject* name);
    // 6-8. By name: zero-terminated, length-prefixed, string object.
    virtual Handle GetNamedResource(ResType type, const char* name, uint8_t* isRecord);
    virtual Handle GetNamedResource(ResType type, const uint8_t* name, uint8_t* isRecord) = 0;
    virtual Handle GetNamedResource(ResType type, StringObject* name, uint8_t* isRecord);
    virtual Handle GetResource(ResType type, int16_t id, uint8_t* isRecord) = 0;
    virtual int16_t GetResourceId(Handle resource) = 0;
    // 1-based; -1 when out of range.
    virtual int16_t GetIdByIndex(ResType type, int16_t index) = 0;
    virtual int16_t GetIdByName(ResType type, const uint8_t* name) = 0;
    virtual int16_t GetIdByName(ResType type, const char* name);
    virtual int16_t GetIdByName(ResType type, StringObject* name);
    // New arrays the caller owns (null on failure).
    virtual LongArray* GetTypes() = 0;
    virtual int16_t UniqueId(ResType type) = 0;
    virtual ObjectArray* GetResourceNames(ResType type) = 0;
    virtual ShortArray* GetResourceIds(ResType type) = 0;
    virtual void ReleaseResourceById(ResType type, int16_t id) = 0;
    virtual void ReleaseResource(Handle resource) = 0;
    // 0, or the variant's error (401 no file, 400 invalid container, 100 no memory).
    virtual int32_t Update() = 0;
    virtual Handle GetIndexedResource(ResType type, int16_t index, uint8_t* isRecord) = 0;
    virtual void GetResourceName(StringObject* name, ResType type, int16_t id) = 0;
    virtual void GetResourceNameOf(StringObject* name, Handle resource) = 0;
    virtual bool IsOpen() = 0;
    virtual int16_t CountResources(ResType type) = 0;
    virtual void* LockResource(Handle resource) = 0;
    virtual void UnlockResource(Handle resource) = 0;
    virtual int32_t GetResourceSize(Handle resource) = 0;
    virtual bool SetResourceSize(Handle resource, int32_t size) = 0;
    virtual Handle DetachResource(Handle resource) = 0;
    virtual bool WriteResource(Handle resource) = 0;
    virtual int32_t GetSizeOnDisk(ResType type, int16_t id) = 0;
    virtual bool RemoveAllOfType(ResType type) = 0;
    virtual bool SetResourceName(ResType type, int16_t id, StringObject* name) = 0;
    virtual bool HasResource(ResType type, int16_t id) = 0;
    virtual void BeginUse() {}
    virtual void EndUse() {}
    // The character kind of its texts: 0 Macintosh, 1 ANSI.
    virtual int32_t GetCharKind() = 0;
    // 40. Answers the previous routine.
    ResourceFlipProc SetFlipProc(ResourceFlipProc proc);
    // LockResource and GetResourceSize in one call (a variant answers both
    // from one look-up); the caller unlocks.
    virtual const uint8_t* LockResourceSized(Handle resource, int32_t* size);

    // --- Strings ---
    // index < 1: the 'STR ' resource id; otherwise item index of 'STR#' id.
    // Empty when missing.
    void GetIndexedString(StringObject* string, int16_t id, int16_t index);
    void GetNamedIndexedString(StringObject* string, StringObject* listName, int16_t index);
    // ":id,index" item of 'STR#' id, ":id" the 'STR ' id, any other text itself.
    void GetStringByReference(StringObject* string, const uint8_t* reference);
    // Appends the items of 'STR#' id as UnicodeString255 strings.
    void AppendStrings(int16_t id, ObjectArray* array);
    void FillStringArray(int16_t id, ObjectArray* array);
    void FillStringArrayNamed(StringObject* name, ObjectArray* array);
    // A new array of the items; null when the list is missing or empty.
    ObjectArray* LoadStringList(int16_t id);
    ObjectArray* LoadStringListNamed(StringObject* name);
    // Replaces (type, id) with a list of the strings; answers AddResource's id.
    int16_t WriteStringList(ObjectArray* array, int16_t id, StringObject* name, ResType type);

protected:
    // The 'STR#' list id, loaded into the cache when another one is there.
    Handle CachedList(int16_t id);
    // Releases the cached list (when a list may change or the file goes).
    void DropStringCache();
    // Forgets the cached list without releasing it (it is being removed).
    void ForgetStringCache(Handle resource);
    // Converts data of the type to host order: the own routine, then FlipResourceData.
    void FlipToHost(ResType type, void* data, int32_t size);

    ResourceFlipProc flipProc_ = nullptr;
    Handle cachedList_ = 0;
    int16_t cachedListId_ = -1;

private:
    // The offset of item n of the cached list, walking only past the items
    // not indexed yet; -1 when the list ends before it.
    int32_t ItemOffset(const uint8_t* list, int32_t size, uint16_t count, int16_t index);
    // The usual read of an item of the cached list, answered without the
    // lock and unlock when nothing can have changed the list since the last
    // read; false leaves the string alone for the general path.
    bool ReadKnownItem(StringObject* string, int16_t id, int16_t index);

    // itemOffsets_[i]: where item i + 1 of the cached list starts, for the
    // list of the handle stamp (as the last read left it), block, size and
    // count noted beside.
    std::vector<int32_t> itemOffsets_;
    uint32_t indexedStamp_ = 0;
    const uint8_t* indexedBlock_ = nullptr;
    int32_t indexedSize_ = -1;
    uint16_t indexedCount_ = 0;
};
