/*
 * Turns resource operations into request blocks for the engine and reads the answers back from the
 * same block. Some requests go by selector through HostBridge::Call, others through CallEntry and
 * the registered table of entry functions; in both a zero result means success. A constructor
 * obtains the file number through TakeFile, and NewBlock then stamps it into later requests, so a
 * failed constructor leaves an object that answers empty results. Lists arrive as handles that are
 * copied into arrays and disposed of here. The loaded list, the string cache and the stack of
 * previous files are kept across calls, so removals and releases must update the first two, and
 * BeginUse must be paired with EndUse.
 */
#include "framework/foundation/EngineResourceFile.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleItemList.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>

namespace {

using Entry = EngineResourceEntry EngineResourceEntries::*;

// Calls one of the engine's resource entry functions with the block and the
// value 1; without a registered table the request fails as an engine error.
int16_t CallEntry(Entry which, EngineCallbackBlock* block) {
    // The table is looked up again on each call, so one registered after this object was built is
    // still found. A table with an empty slot for the wanted function fails just like no table at
    // all.
    const EngineResourceEntries* entries = HostBridge::GetResourceEntries();
    if (!entries || !(entries->*which)) {
        block->result = -1;
        return block->result;
    }
    // Cleared first because the outcome is read from the block, not from a return value: an entry
    // function that leaves result alone counts as successful.
    block->result = 0;
    (entries->*which)(block, 1);
    return block->result;
}

// What Update answers without a file.
constexpr int32_t kNoFile = 401;

} // namespace

// --- Life ---

EngineResourceFile::EngineResourceFile() : loaded_(new PointerList) {
    // Made before the engine is asked, so scratch_ and loaded_ exist even when the request fails
    // and the destructor needs no separate path for that case.
    scratch_ = GetHandleManager()->NewHandle(0, 0);
    EngineCallbackBlock block = NewRequestBlock();
    // On failure TakeFile is skipped and the members keep their initial values, -1 for both
    // numbers and 0 for owned_. Passing false keeps the destructor from closing a file that
    // belongs to the open structure.
    if (HostBridge::Call(kSelStructureResourceFile, &block) == 0) TakeFile(block, false);
}

EngineResourceFile::EngineResourceFile(const char* path) : loaded_(new PointerList) {
    scratch_ = GetHandleManager()->NewHandle(0, 0);
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.SetPointer(path);
    block.flagA = 0;
    if (HostBridge::Call(kSelOpenStructureFile, &block) == 0) TakeFile(block, true);
}

EngineResourceFile::EngineResourceFile(int32_t a, int32_t b, int32_t c) : loaded_(new PointerList) {
    scratch_ = GetHandleManager()->NewHandle(0, 0);
    EngineCallbackBlock block = NewRequestBlock();
    block.flagA = 1;
    block.long1.Set(a);
    block.long2.Set(b);
    block.long3.Set(c);
    if (HostBridge::Call(kSelCreateStructureFile, &block) == 0) TakeFile(block, true);
}

// The answer reuses general block fields: the engine's file number comes in tableNumber and the
// toolbox reference in fieldNumber. Ownership also needs a real file number, so a request that
// succeeds but answers -1 leaves owned_ at 0 and the destructor sends no close request.
void EngineResourceFile::TakeFile(const EngineCallbackBlock& block, bool owned) {
    fileNumber_ = block.tableNumber;
    toolboxReference_ = block.fieldNumber;
    owned_ = owned && fileNumber_ != -1 ? 1 : 0;
}

EngineResourceFile::~EngineResourceFile() {
    DropStringCache();
    // The engine is told to close the file first, and the toolbox reference is closed after it, if
    // there is one. A file that was only borrowed skips both steps.
    if (owned_) {
        EngineCallbackBlock block = NewBlock();
        HostBridge::Call(kSelCloseResourceFile, &block);
        if (toolboxReference_ != -1) TbxCloseResFile(toolboxReference_);
    }
    HandleManager* manager = GetHandleManager();
    if (scratch_) {
        manager->SetHandleSize(scratch_, 0);
        manager->DisposeHandle(scratch_);
    }
    // Only the list goes; ForgetLoaded is not run for handles still in it.
    delete loaded_;
}

// Starting point for requests about this object's file. Code that must address another file, as
// EndUse does, starts from NewRequestBlock instead and sets the number itself.
EngineCallbackBlock EngineResourceFile::NewBlock() const {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = fileNumber_;
    return block;
}

int16_t EngineResourceFile::Request(int16_t selector, EngineCallbackBlock* block) {
    return HostBridge::Call(selector, block);
}

// --- The loaded list ---

int32_t EngineResourceFile::LoadedIndex(Handle resource) {
    uintptr_t item = resource;
    return resource ? loaded_->IndexOf(&item) : 0;
}

void EngineResourceFile::FileLoaded(Handle resource) {
    uintptr_t item = resource;
    // A handle fetched twice is listed once. ForgetLoaded removes a single entry, so a duplicate
    // would stay behind after the resource was released.
    if (resource && LoadedIndex(resource) == 0) loaded_->AddLast(&item);
}

bool EngineResourceFile::ForgetLoaded(Handle resource) {
    int32_t index = LoadedIndex(resource);
    if (index == 0) return false;
    // The entry leaves the list before the engine is told, and the engine's result is not looked
    // at: true means the handle was listed, not that the request succeeded.
    loaded_->RemoveAt(index, false);
    EngineCallbackBlock block = NewBlock();
    block.long1.SetHandle(resource);
    Request(kSelForgetResource, &block);
    return true;
}

// --- Adding and removing ---

int16_t EngineResourceFile::AddResource(ResType type, int16_t id, StringObject* name,
                                        const void* data, int32_t size) {
    if (fileNumber_ == -1 || size < 0) return -1;
    // Added string lists can change what cached strings should answer, so the cache goes before
    // the request is made. Other types leave it alone.
    if (type == kResTypeStrList) DropStringCache();
    // The engine gets a handle of its own, so the caller keeps its data. With null data the handle
    // still has the asked size, but nothing is copied into it.
    Handle copy = TbxNewHandle(size);
    if (!copy) return -1;
    if (data && size > 0) std::memcpy(TbxDeref(copy), data, size_t(size));
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    block.long2.Set(id);
    // An id of -1 raises the flag. The id answered at the end is read back from long2 rather than
    // taken from the parameter, so the caller learns the number the engine reports.
    block.flagA = id == -1 ? 1 : 0;
    PutRequestText(block.text, name, kAlphaValueMax);
    block.handle.SetHandle(copy);
    if (Request(kSelAddResource, &block) != 0) {
        // The copy is disposed of only when the request fails. After a success it stays with the
        // engine and must not be freed here.
        TbxDisposeHandle(copy);
        return -1;
    }
    return int16_t(block.long2.Get());
}

bool EngineResourceFile::RemoveResource(Handle resource) {
    if (fileNumber_ == -1 || !resource) return false;
    // With only a handle at hand the type is not known here, so the cache is told about this one
    // handle instead of being dropped for string lists as in the two removals below.
    ForgetStringCache(resource);
    EngineCallbackBlock block = NewBlock();
    block.handle.SetHandle(resource);
    return CallEntry(&EngineResourceEntries::removeResource, &block) == 0;
}

bool EngineResourceFile::RemoveResourceById(ResType type, int16_t id) {
    if (fileNumber_ == -1) return false;
    if (type == kResTypeStrList) DropStringCache();
    // The same entry function serves all three removals; what differs is how the block names the
    // resource: by handle, by type and id, or by type and name.
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    block.long2.Set(id);
    return CallEntry(&EngineResourceEntries::removeResource, &block) == 0;
}

bool EngineResourceFile::RemoveResourceByName(ResType type, StringObject* name) {
    if (fileNumber_ == -1) return false;
    if (type == kResTypeStrList) DropStringCache();
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    PutRequestText(block.text, name, kRequestTextMax);
    return CallEntry(&EngineResourceEntries::removeResource, &block) == 0;
}

bool EngineResourceFile::RemoveAllOfType(ResType type) {
    if (fileNumber_ == -1) return false;
    if (type == kResTypeStrList) DropStringCache();
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    if (CallEntry(&EngineResourceEntries::getResourceIds, &block) != 0) return false;
    Handle ids = block.handle.GetHandle();
    // Success without a handle means there is nothing of this type, which counts as all removed.
    if (!ids) return true;
    bool all = true;
    // The handle holds packed 16-bit ids: 6 bytes give 3 ids. It is a list taken beforehand, so
    // the removals in the loop do not shift the positions still to come.
    int32_t count = TbxGetHandleSize(ids) / 2;
    for (int32_t i = 0; i < count; ++i) {
        int16_t id;
        // The handle is dereferenced anew in each round, because a removal calls the engine and
        // the block behind a handle may move meanwhile.
        std::memcpy(&id, TbxDeref(ids) + 2 * i, 2);
        // One failure does not stop the loop; the remaining ids are still tried and the answer
        // becomes false.
        if (!RemoveResourceById(type, id)) all = false;
    }
    TbxDisposeHandle(ids);
    return all;
}

// --- Getting ---

Handle EngineResourceFile::Get(const EngineCallbackBlock& request, bool indexed, uint8_t* loaded) {
    if (loaded) *loaded = 0;
    if (fileNumber_ == -1) return 0;
    EngineCallbackBlock block = request;
    // long4 works both ways: going in it says whether the caller wants the loaded flag, coming
    // back it carries that flag. With a null pointer the handle is not listed, since the flag is
    // never examined.
    block.long4 = loaded ? 1 : 0;
    if (CallEntry(indexed ? &EngineResourceEntries::getIndexedResource
                          : &EngineResourceEntries::getResource,
                  &block) != 0)
        return 0;
    Handle resource = block.handle.GetHandle();
    if (loaded) *loaded = uint8_t(block.long4);
    if (loaded && *loaded) FileLoaded(resource);
    return resource;
}

Handle EngineResourceFile::GetNamedResource(ResType type, const uint8_t* name, uint8_t* loaded) {
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    // The name is a Pascal string, its length in the first byte, so the copy takes that byte too:
    // 5 characters are 6 bytes. The name must not be null.
    std::memcpy(block.text, name, size_t(name[0]) + 1);
    return Get(block, false, loaded);
}

Handle EngineResourceFile::GetResource(ResType type, int16_t id, uint8_t* loaded) {
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    block.long2.Set(id);
    return Get(block, false, loaded);
}

Handle EngineResourceFile::GetIndexedResource(ResType type, int16_t index, uint8_t* loaded) {
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    block.long2.Set(index);
    return Get(block, true, loaded);
}

// Tests by really fetching the resource, and so releases it again when found. That release also
// clears a matching loaded entry and string cache entry.
bool EngineResourceFile::HasResource(ResType type, int16_t id) {
    Handle resource = GetResource(type, id, nullptr);
    if (resource) ReleaseResource(resource);
    return resource != 0;
}

// --- Resource information (id, name, size on disk) ---

bool EngineResourceFile::ResourceInfo(EngineCallbackBlock* block) {
    return fileNumber_ != -1 && CallEntry(&EngineResourceEntries::writeResource, block) == 0;
}

int16_t EngineResourceFile::GetResourceId(Handle resource) {
    EngineCallbackBlock block = NewBlock();
    block.handle.SetHandle(resource);
    // A null handle answers -1 without asking the engine, because the test of resource comes
    // first.
    return resource && ResourceInfo(&block) ? int16_t(block.long2.Get()) : int16_t(-1);
}

// Takes two steps: the index is turned into a handle, then the handle into an id. Failure is 0
// here, whereas GetResourceId and GetIdByName answer -1.
int16_t EngineResourceFile::GetIdByIndex(ResType type, int16_t index) {
    Handle resource = GetIndexedResource(type, index, nullptr);
    if (!resource) return 0;
    EngineCallbackBlock block = NewBlock();
    block.handle.SetHandle(resource);
    return ResourceInfo(&block) ? int16_t(block.long2.Get()) : int16_t(0);
}

int16_t EngineResourceFile::GetIdByName(ResType type, const uint8_t* name) {
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    std::memcpy(block.text, name, size_t(name[0]) + 1);
    return ResourceInfo(&block) ? int16_t(block.long2.Get()) : int16_t(-1);
}

void EngineResourceFile::GetResourceName(StringObject* name, ResType type, int16_t id) {
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    block.long2.Set(id);
    // A zero length byte makes the text empty, so on failure the caller's string is set from an
    // empty name and not from whatever the block held.
    if (!ResourceInfo(&block)) block.text[0] = 0;
    GetRequestText(name, block.text, kRequestTextMax);
}

void EngineResourceFile::GetResourceNameOf(StringObject* name, Handle resource) {
    EngineCallbackBlock block = NewBlock();
    block.handle.SetHandle(resource);
    if (!resource || !ResourceInfo(&block)) block.text[0] = 0;
    GetRequestText(name, block.text, kRequestTextMax);
}

int32_t EngineResourceFile::GetSizeOnDisk(ResType type, int16_t id) {
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    block.long2.Set(id);
    return ResourceInfo(&block) ? block.long3.Get() : 0;
}

bool EngineResourceFile::SetResourceName(ResType type, int16_t id, StringObject* name) {
    if (fileNumber_ == -1) return false;
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    block.long2.Set(id);
    PutRequestText(block.text, name, kAlphaValueMax);
    return CallEntry(&EngineResourceEntries::setResourceName, &block) == 0;
}

// --- Lists ---

LongArray* EngineResourceFile::GetTypes() {
    if (fileNumber_ == -1) return nullptr;
    EngineCallbackBlock block = NewBlock();
    if (Request(kSelResourceTypes, &block) != 0) return nullptr;
    Handle types = block.handle.GetHandle();
    // Success without a handle gives an empty array, while a failed request gives null, so callers
    // can tell the two apart. The caller receives a newly created array.
    auto* array = new LongArray(0);
    if (!types) return array;
    // Types are 4 bytes each, so a 12-byte handle gives 3. SetAll copies them, which is why the
    // handle can be disposed of straight afterwards.
    array->SetAll(reinterpret_cast<const int32_t*>(TbxDeref(types)), TbxGetHandleSize(types) / 4);
    TbxDisposeHandle(types);
    return array;
}

ObjectArray* EngineResourceFile::GetResourceNames(ResType type) {
    if (fileNumber_ == -1) return nullptr;
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    if (CallEntry(&EngineResourceEntries::listResourceNames, &block) != 0) return nullptr;
    Handle names = block.handle.GetHandle();
    auto* array = new ObjectArray(0);
    if (!names) return array;
    // Names come in fixed slots of 32 bytes, a length byte and up to 31 characters: 96 bytes hold
    // 3 names.
    int32_t count = TbxGetHandleSize(names) / 32;
    for (int32_t i = 0; i < count; ++i) {
        // Worked out again in each round, since creating string objects allocates memory and an
        // address kept from an earlier round might no longer hold.
        const uint8_t* slot = TbxDeref(names) + 32 * i;
        StringObject* name = new UnicodeString63;
        GetRequestText(name, slot, 31);
        array->AppendObject(name, false);
    }
    TbxDisposeHandle(names);
    return array;
}

ShortArray* EngineResourceFile::GetResourceIds(ResType type) {
    if (fileNumber_ == -1) return nullptr;
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    if (CallEntry(&EngineResourceEntries::getResourceIds, &block) != 0) return nullptr;
    Handle ids = block.handle.GetHandle();
    auto* array = new ShortArray(0);
    if (!ids) return array;
    array->SetAll(reinterpret_cast<const int16_t*>(TbxDeref(ids)), TbxGetHandleSize(ids) / 2);
    TbxDisposeHandle(ids);
    return array;
}

int16_t EngineResourceFile::UniqueId(ResType type) {
    if (fileNumber_ == -1) return 0;
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    return Request(kSelUniqueResourceId, &block) == 0 ? int16_t(block.long2.Get()) : int16_t(0);
}

int16_t EngineResourceFile::CountResources(ResType type) {
    if (fileNumber_ == -1) return 0;
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    return CallEntry(&EngineResourceEntries::countResources, &block) == 0
               ? int16_t(block.long3.Get())
               : int16_t(0);
}

// --- Releasing ---

void EngineResourceFile::ReleaseResourceById(ResType type, int16_t id) {
    if (fileNumber_ == -1) return;
    // With nothing listed there is no entry to drop, so the lookup and both changes of the load
    // setting are saved.
    if (loaded_->GetCount() > 0) {
        // The handle of the resource without loading it: the load setting is
        // turned off (the request answers the previous setting) and put back.
        EngineCallbackBlock setting = NewBlock();
        setting.flagA = 0;
        Request(kSelResourceLoading, &setting);
        // Must be read before the block is reused below, as it is the only record of the setting
        // to put back.
        uint8_t previous = setting.flagA;
        EngineCallbackBlock block = NewBlock();
        block.long1.Set(int32_t(type));
        block.long2.Set(id);
        Handle resource = CallEntry(&EngineResourceEntries::getResource, &block) == 0
                              ? block.handle.GetHandle()
                              : Handle(0);
        // Restored whether or not the lookup succeeded; otherwise later requests would go on with
        // loading turned off.
        setting = NewBlock();
        setting.flagA = previous;
        Request(kSelResourceLoading, &setting);
        if (resource) ForgetLoaded(resource);
    }
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    block.long2.Set(id);
    Request(kSelReleaseResource, &block);
}

void EngineResourceFile::ReleaseResource(Handle resource) {
    if (fileNumber_ == -1 || !resource) return;
    // Both records keyed by this handle are cleared before the release request, while the handle
    // still stands for the resource.
    ForgetStringCache(resource);
    ForgetLoaded(resource);
    EngineCallbackBlock block = NewBlock();
    block.long1.SetHandle(resource);
    Request(kSelReleaseResource, &block);
}

int32_t EngineResourceFile::Update() {
    if (fileNumber_ == -1) return kNoFile;
    EngineCallbackBlock block = NewBlock();
    // Answers the engine's result word, 0 for success, so kNoFile tells a missing file apart from
    // a success.
    return Request(kSelUpdateResourceFile, &block);
}

// --- Handles ---

void* EngineResourceFile::LockResource(Handle resource) {
    if (fileNumber_ == -1 || !resource) return nullptr;
    EngineCallbackBlock block = NewBlock();
    block.flagA = 1;
    block.long1.SetHandle(resource);
    // The address is taken only after the lock succeeded, so the block stays in place while the
    // caller uses it. It holds until UnlockResource, which sends the same selector with flagA 0.
    return Request(kSelLockResource, &block) == 0 ? TbxDeref(resource) : nullptr;
}

void EngineResourceFile::UnlockResource(Handle resource) {
    if (fileNumber_ == -1 || !resource) return;
    EngineCallbackBlock block = NewBlock();
    block.flagA = 0;
    block.long1.SetHandle(resource);
    Request(kSelLockResource, &block);
}

// The size of the handle in memory, which can differ from GetSizeOnDisk after SetResourceSize. No
// file is needed.
int32_t EngineResourceFile::GetResourceSize(Handle resource) {
    return resource ? TbxGetHandleSize(resource) : 0;
}

bool EngineResourceFile::SetResourceSize(Handle resource, int32_t size) {
    if (!resource) return false;
    // The state is saved because the handle has to be unlocked for resizing: a locked block cannot
    // move to find room. Restoring it last decides whether the handle ends up locked.
    uint8_t state = TbxHGetState(resource);
    TbxUnlockHandle(resource);
    TbxSetHandleSize(resource, size);
    TbxLockHandle(resource);
    TbxHSetState(resource, state);
    // Success is judged by the size reached: growing 40 bytes to 100 without enough memory leaves
    // 40 and answers false.
    return TbxGetHandleSize(resource) >= size;
}

// Answers the same handle on success, not a copy, so the caller goes on with the one it passed in.
Handle EngineResourceFile::DetachResource(Handle resource) {
    if (fileNumber_ == -1 || !resource) return 0;
    ForgetStringCache(resource);
    EngineCallbackBlock block = NewBlock();
    block.long1.SetHandle(resource);
    return Request(kSelDetachResource, &block) == 0 ? resource : Handle(0);
}

bool EngineResourceFile::WriteResource(Handle resource) {
    if (fileNumber_ == -1 || !resource) return false;
    EngineCallbackBlock block = NewBlock();
    block.long1.SetHandle(resource);
    return Request(kSelWriteResource, &block) == 0;
}

// --- Current file ---

void EngineResourceFile::BeginUse() {
    if (fileNumber_ == -1) {
        // A marker is pushed even without a file, so that the matching EndUse pops its own entry
        // and not one from an outer BeginUse.
        previousFiles_.Push(-1);
        return;
    }
    EngineCallbackBlock block = NewBlock();
    Request(kSelUseResourceFile, &block);
    // The request takes this file's number in tableNumber and brings back the previous one there.
    // If file 3 was current and this is 7, then 3 is pushed and EndUse makes 3 current again.
    previousFiles_.Push(block.tableNumber);
}

void EngineResourceFile::EndUse() {
    // An extra EndUse does nothing. A popped -1 means there is no file to go back to, so no
    // request is sent.
    if (previousFiles_.IsEmpty()) return;
    int16_t previous = previousFiles_.Pop();
    if (previous == -1) return;
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = previous;
    Request(kSelUseResourceFile, &block);
}

// --- Structure editing ---

int16_t EngineResourceFile::CreateTable(StringObject* name, int32_t settings, int16_t* table) {
    EngineCallbackBlock block = NewBlock();
    PutRequestText(block.text, name, kRequestTextMax);
    block.long1.Set(settings);
    // Without a file the result is -1 and nothing is sent. The out parameter is written in either
    // case, 0 unless the result is 0, so it must not be null.
    int16_t result = fileNumber_ == -1 ? int16_t(-1) : Request(kSelCreateTable, &block);
    *table = result == 0 ? block.tableNumber : int16_t(0);
    return result;
}

int16_t EngineResourceFile::CreateField(StringObject* name, int16_t table, int32_t type,
                                        int32_t settings, int16_t* field) {
    EngineCallbackBlock block = NewBlock();
    // fieldNumber carries the table number in and the new field's number out: for a field in table
    // 4 it goes in as 4 and is overwritten by the answer.
    block.fieldNumber = table;
    PutRequestText(block.text, name, kAlphaValueMax);
    block.long1.Set(type);
    block.long2.Set(settings);
    int16_t result = fileNumber_ == -1 ? int16_t(-1) : Request(kSelCreateField, &block);
    *field = result == 0 ? block.fieldNumber : int16_t(0);
    return result;
}

bool EngineResourceFile::CreateRelation(int16_t fromTable, int16_t fromField, int16_t toTable,
                                        int16_t toField) {
    // No file counts as an error, and true means an error here, the reverse of the other bool
    // methods of this class.
    if (fileNumber_ == -1) return true;
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(fromTable);
    block.long2.Set(fromField);
    block.long3.Set(toTable);
    block.long4 = toField;
    return Request(kSelCreateRelation, &block) != 0;
}

void EngineResourceFile::FinishStructureEdits() {
    if (fileNumber_ == -1) return;
    EngineCallbackBlock block = NewBlock();
    Request(kSelFinishStructureEdits, &block);
}

int32_t EngineResourceFile::GetTimeStamp(ResType type, int16_t id) {
    if (fileNumber_ == -1) return 0;
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(int32_t(type));
    block.long2.Set(id);
    // long1 is used twice: it takes the type in and brings the time stamp back, so it is read only
    // after a successful call.
    return CallEntry(&EngineResourceEntries::getResourceTimeStamp, &block) == 0 ? block.long1.Get()
                                                                                : 0;
}
