// The forms list a table definition keeps for plug-ins ('TFQZ': a 6-byte
// header whose first word counts the 270-byte entries), and the storing of a
// form as its 'FOQZ' resource (engine/util/Runtime.h).
#include "engine/util/Runtime.h"

#include "engine/db/Structure.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/util/resources/ResourceWrappers.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

// Finds and appends entries in a table's forms list, and writes a form's block as a resource whose
// id the list records. StoreFormResource either replaces the data of an existing form or, for a
// new one, takes a fresh id, appends an entry through AppendFormListEntry and then adds the
// resource. List positions count from 1, and an append sets the shared FormsListChanged flag.
uint8_t FormsListChanged = 0;

namespace {
const FourCharCode kFormResourceType = MakeFourCharCode("FOQZ");
const FourCharCode kFormLayoutType = MakeFourCharCode("LAYc");
} // namespace

int16_t FindFormListEntry(Handle definition, int16_t id, uint8_t** entry) {
    Handle list = TableFormList(definition);
    // FormListCount bounds the stored count by the entries the block holds.
    int16_t count = FormListCount(list);
    for (int16_t i = 1; i <= count; ++i) {
        if (FormListEntryId(list, i) != id) continue;
        // Points into the handle's own block, so it holds only until the block is resized or
        // moved. Entry 3 starts at 6 + 2 x 270 = 546.
        if (entry) *entry = TbxDeref(list) + kFormListHeaderSize + (i - 1) * kFormListEntrySize;
        return i;
    }
    if (entry) *entry = nullptr;
    return -1;
}

int16_t AppendFormListEntry(Handle definition, const uint8_t* entry, int16_t id) {
    Handle list = TableFormList(definition);
    if (!list) return 0;
    int16_t count = FormListCount(list);
    if (count == INT16_MAX) return 0;
    int32_t size = kFormListHeaderSize + (count + 1) * kFormListEntrySize;
    TbxSetHandleSize(list, size);
    // The size read back tells whether the block grew. The count is raised only after this, so a
    // failed growth leaves the old count standing.
    if (TbxGetHandleSize(list) != size) return 0;
    uint8_t* at = TbxDeref(list) + kFormListHeaderSize + count * kFormListEntrySize;
    std::memcpy(at, entry, kFormListEntrySize);
    // The id passed in replaces whatever id the caller's entry carried.
    std::memcpy(at + kFormListIdOffset, &id, 2);
    ++count;
    std::memcpy(TbxDeref(list), &count, 2);
    FormsListChanged = 1;
    MarkResourceChangedAndUpdate(list, 0);
    return count;
}

// A form that is not null is used up on every path: disposed, or turned into the resource itself.
// A zero id asks for a new form, and only then are id and index set.
bool StoreFormResource(Handle definition, const uint8_t* entry, Handle form, int16_t* id, int16_t* index) {
    if (!form) return false;
    Handle resource = 0;
    if (*id) {
        resource = GetResource(kFormResourceType, *id, 0);
        int32_t size = TbxGetHandleSize(form);
        if (resource) TbxSetHandleSize(resource, size);
        if (!resource || TbxGetHandleSize(resource) != size) {
            TbxDisposeHandle(form);
            return false;
        }
        std::memcpy(TbxDeref(resource), TbxDeref(form), size_t(size));
        TbxDisposeHandle(form);
    } else {
        int16_t newId = UniqueResourceId(kFormResourceType);
        int16_t count = newId ? AppendFormListEntry(definition, entry, newId) : 0;
        if (count <= 0) {
            TbxDisposeHandle(form);
            return false;
        }
        AddResource(form, kFormResourceType, newId);
        if (ResourceManagerError() != noErr) {
            TbxDisposeHandle(form);
            return false;
        }
        resource = form;
        *id = newId;
        if (index) *index = count;
    }
    // Runs for new and replaced forms alike, so no 'LAYc' resource found under this id outlives
    // the store.
    if (Handle layout = GetResource(kFormLayoutType, *id, 0)) {
        RemoveResource(layout);
        TbxDisposeHandle(layout);
    }
    bool stored = MarkResourceChangedAndUpdate(resource, 1) == noErr;
    ReleaseResource(resource);
    return stored;
}
