/*
 * Lists the types, ids and names of resources, picks free ids and counts changes per resource.
 * Names are not stored with their resources: they lie in one index resource, found through
 * GetResource, which SetResourceName edits in place and marks changed so that the next update
 * writes it. The enumeration calls look at the current file alone, while the name calls accept a
 * resource from the current file down to file 1. Change counts live in a binary tree rooted in
 * gResources and are independent of the files.
 */
#include "engine/util/resources/ResourceNames.h"

#include "engine/util/resources/ResourceManager.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"

#include <cstring>

namespace {

// The index is a 4-byte group count followed by the groups. A group is a type and an entry count
// (8 bytes), then entries of 34 bytes: a 2-byte id and a 32-byte name slot with its length in
// front.
constexpr int32_t kNameEntryBytes = 34;
constexpr int32_t kGroupHeadBytes = 8;
constexpr int kRandomDraws = 1000;

void SetError(OSErr err) {
    gResources.ResourceManagerError = err;
}

Handle CurrentList(FourCharCode type) {
    return FindTypeList(ChooseCurrentFile(), type);
}
int16_t ListCount(Handle list) {
    return list ? TbxDerefAs<TypeListHeader>(list)->count : 0;
}

// Whether (type, id) is in a file from the current one down to 1.
bool ExistsInChain(FourCharCode type, int16_t id, uint8_t withScrambled) {
    // Without a current or default file the index is -1, so the loop does not run and the answer
    // is false.
    for (int16_t f = ChooseCurrentFile(); f >= 1; --f)
        if (FindResourceEntry(f, type, id, withScrambled)) return true;
    return false;
}

// Offset of the group of a type in the name index, -1 when absent.
int32_t FindGroup(Handle index, FourCharCode type) {
    int32_t size = TbxGetHandleSize(index), groups = 0, at = 4;
    if (size < 4) return -1;
    std::memcpy(&groups, TbxDeref(index), 4);
    for (int32_t g = 0; g < groups && at + kGroupHeadBytes <= size; ++g) {
        FourCharCode t;
        int32_t n;
        std::memcpy(&t, TbxDeref(index) + at, 4);
        std::memcpy(&n, TbxDeref(index) + at + 4, 4);
        if (t == type) return at;
        // The count is checked by division before it is multiplied, so a damaged one can neither
        // overflow nor move the offset outside the handle. From a group at 4 with 2 entries the
        // next lies at 4 + 8 + 68 = 80.
        if (n < 0 || n > (size - at) / kNameEntryBytes) return -1;
        at += kGroupHeadBytes + kNameEntryBytes * n;
    }
    return -1;
}

// Offset of the entry of an id in a group, -1 when absent.
int32_t FindNameEntry(Handle index, int32_t group, int16_t id) {
    int32_t n, size = TbxGetHandleSize(index);
    std::memcpy(&n, TbxDeref(index) + group + 4, 4);
    for (int32_t i = 0; i < n; ++i) {
        int32_t at = group + kGroupHeadBytes + kNameEntryBytes * i;
        // FindGroup answers a matching group without checking its count, so the end of the handle
        // is tested here for each entry.
        if (at + kNameEntryBytes > size) break;
        int16_t entryId;
        std::memcpy(&entryId, TbxDeref(index) + at, 2);
        if (entryId == id) return at;
    }
    return -1;
}

void StoreName(uint8_t* slot, const uint8_t* name) {
    // Clearing the whole slot leaves nothing of a longer earlier name behind. Names over 31
    // characters are cut.
    std::memset(slot, 0, 32);
    uint8_t n = name[0] > 31 ? 31 : name[0];
    slot[0] = n;
    std::memcpy(slot + 1, name + 1, n);
}

bool KeyGreater(FourCharCode type, int16_t id, const ResourceChangeNode* node) {
    // The tree is ordered by id first and by type among equal ids. Insertion and lookup must share
    // this order, or existing nodes would be missed.
    return id != node->id ? id > node->id : type > node->type;
}

void FreeTree(ResourceChangeNode* node) {
    if (!node) return;
    FreeTree(node->left);
    FreeTree(node->right);
    delete node;
}

} // namespace

int16_t CountResourceTypes() {
    return MapTypeCount(
        ResourceFileAt(ChooseCurrentFile()) ? ResourceFileAt(ChooseCurrentFile())->map : 0);
}

int16_t CountResourcesOfType(FourCharCode type) {
    return ListCount(CurrentList(type));
}

FourCharCode GetIndexedResourceType(int16_t index) {
    ResourceFileSlot* s = ResourceFileAt(ChooseCurrentFile());
    if (!s || index < 1 || index > MapTypeCount(s->map)) return MakeFourCharCode("????");
    return TbxDerefAs<TypeListHeader>(MapTypeList(s->map, index))->type;
}

Handle ListResourceTypes() {
    int16_t n = CountResourceTypes();
    if (n == 0) return 0;
    // The new handle belongs to the caller. A result of 0 means either no types or no memory.
    Handle h = TbxNewHandle(4 * n);
    if (!h) return 0;
    for (int16_t t = 1; t <= n; ++t) {
        FourCharCode type = GetIndexedResourceType(t);
        std::memcpy(TbxDeref(h) + 4 * (t - 1), &type, 4);
    }
    return h;
}

Handle GetResourceIds(FourCharCode type) {
    Handle list = CurrentList(type);
    if (!list) return 0;
    int16_t n = ListCount(list);
    Handle h = TbxNewHandle(2 * n);
    if (!h) return 0;
    // The list is found again after the allocation, so the copy starts from the map as it stands
    // then. An existing but empty list gives an empty handle, an absent one gives 0.
    list = CurrentList(type);
    for (int16_t i = 0; i < n; ++i)
        std::memcpy(TbxDeref(h) + 2 * i, &TypeListEntries(list)[i].id, 2);
    return h;
}

bool GetIndexedResourceInfo(FourCharCode type, int16_t index, int16_t* id) {
    Handle list = CurrentList(type);
    // False means not scrambled as well as out of range, and in the latter case *id is left
    // untouched, so callers should stay within CountResourcesOfType.
    if (!list || index < 1 || index > ListCount(list)) return false;
    const ResourceEntry& e = TypeListEntries(list)[index - 1];
    *id = e.id;
    return (e.flags & kResScrambled) != 0;
}

int32_t GetResourceDataSize(FourCharCode type, int16_t id) {
    // Scrambled entries are included, but lower files are not searched.
    ResourceEntry* e = FindResourceEntry(ChooseCurrentFile(), type, id, true);
    SetError(e ? OSErr(noErr) : OSErr(kResErrNotFound));
    return e ? EntryDataSize(*e) : 0;
}

int32_t GetResourceTimeStamp(FourCharCode type, int16_t id, uint8_t withScrambled) {
    // Unlike GetResourceDataSize this does not fall back to the default file, and it reports a
    // miss as kResErrNotResource.
    ResourceEntry* e = gResources.current < 1
                           ? nullptr
                           : FindResourceEntry(gResources.current, type, id, withScrambled);
    SetError(e ? OSErr(noErr) : OSErr(kResErrNotResource));
    return e ? e->timeStamp : 0;
}

int16_t UniqueResourceId(FourCharCode type) {
    int16_t file = ChooseCurrentFile();
    auto used = [&](int32_t id) {
        return FindResourceEntry(file, type, int16_t(id), true) != nullptr;
    };
    // A random start is moved up past used ids: a draw of 127 gives 128, and if 128 and 129 are
    // taken the answer is 130. Draws that end below 1 are thrown away. Ids are checked in the
    // chosen file alone, scrambled ones included.
    for (int draw = 0; draw < kRandomDraws; ++draw) {
        int32_t candidate = int32_t(TbxRandom()) + 1;
        while (used(candidate) && candidate + 1 <= 32767)
            ++candidate;
        if (!used(candidate) && candidate >= 1) return int16_t(candidate);
    }
    // Every draw met used ids: the lowest free one, if any.
    for (int32_t id = 1; id <= 32767; ++id)
        if (!used(id)) return int16_t(id);
    SetError(memFullErr);
    return 0;
}

void GetResourceName(FourCharCode type, int16_t id, uint8_t* name, uint8_t withScrambled) {
    name[0] = 0;
    SetError(noErr);
    // A missing resource is an error, but an existing one without a name entry gives an empty name
    // and no error. The caller's buffer needs 32 bytes.
    if (!ExistsInChain(type, id, withScrambled)) {
        SetError(kResErrNotFound);
        return;
    }
    Handle index = GetResource(kNameIndexType, kNameIndexId, 1);
    if (!index) return;
    SetError(noErr);
    int32_t group = FindGroup(index, type);
    int32_t at = group < 0 ? -1 : FindNameEntry(index, group, id);
    if (at < 0) return;
    const uint8_t* slot = TbxDeref(index) + at + 2;
    name[0] = slot[0] > 31 ? 31 : slot[0];
    std::memcpy(name + 1, slot + 1, name[0]);
}

void SetResourceName(FourCharCode type, int16_t id, const uint8_t* name, uint8_t withScrambled) {
    if (!ExistsInChain(type, id, withScrambled)) {
        SetError(kResErrNotFound);
        return;
    }
    Handle index = GetResource(kNameIndexType, kNameIndexId, 1);
    if (!index) {
        // The first name creates an index of 4 + 8 + 34 = 46 bytes: group count at 0, type at 4,
        // entry count at 8, id at 12, name at 14. The handle is disposed of here only if
        // AddResource failed; otherwise the manager holds it.
        index = TbxNewHandleClear(4 + kGroupHeadBytes + kNameEntryBytes);
        if (!index) {
            SetError(memFullErr);
            return;
        }
        uint8_t* p = TbxDeref(index);
        int32_t one = 1;
        std::memcpy(p, &one, 4);
        std::memcpy(p + 4, &type, 4);
        std::memcpy(p + 8, &one, 4);
        std::memcpy(p + 12, &id, 2);
        StoreName(p + 14, name);
        AddResource(index, kNameIndexType, kNameIndexId);
        if (gResources.ResourceManagerError != noErr) TbxDisposeHandle(index);
        return;
    }
    int32_t group = FindGroup(index, type);
    int32_t at = group < 0 ? -1 : FindNameEntry(index, group, id);
    if (at >= 0) {
        StoreName(TbxDeref(index) + at + 2, name);
    } else if (group >= 0) {
        int32_t size = TbxGetHandleSize(index), first = group + kGroupHeadBytes;
        // Growing can move the block, so the data pointer is taken after the resize. On failure
        // nothing has been written yet and the index stays as it was.
        TbxSetHandleSize(index, size + kNameEntryBytes);
        if (TbxMemError() != noErr) {
            SetError(TbxMemError());
            return;
        }
        uint8_t* p = TbxDeref(index);
        // The new entry goes to the front of its group; everything behind, later groups included,
        // moves up by 34 bytes. Since GetResourceByName takes the first match, the newest of two
        // equal names wins.
        std::memmove(p + first + kNameEntryBytes, p + first, size_t(size - first));
        std::memcpy(p + first, &id, 2);
        StoreName(p + first + 2, name);
        int32_t n;
        std::memcpy(&n, p + group + 4, 4);
        ++n;
        std::memcpy(p + group + 4, &n, 4);
    } else {
        int32_t size = TbxGetHandleSize(index);
        // A type without a group gets one at the end, 8 + 34 = 42 bytes more. The group count at
        // offset 0 must grow with it, as FindGroup walks no further than that count.
        TbxSetHandleSize(index, size + kGroupHeadBytes + kNameEntryBytes);
        if (TbxMemError() != noErr) {
            SetError(TbxMemError());
            return;
        }
        uint8_t* p = TbxDeref(index);
        int32_t one = 1, groups;
        std::memcpy(p + size, &type, 4);
        std::memcpy(p + size + 4, &one, 4);
        std::memcpy(p + size + 8, &id, 2);
        StoreName(p + size + 10, name);
        std::memcpy(&groups, p, 4);
        ++groups;
        std::memcpy(p, &groups, 4);
    }
    MarkResourceChanged(index);
}

int16_t GetResourceByName(FourCharCode type, const uint8_t* name, uint8_t withScrambled) {
    Handle index = GetResource(kNameIndexType, kNameIndexId, 1);
    int32_t group = index ? FindGroup(index, type) : -1;
    int32_t n = 0;
    if (group >= 0) std::memcpy(&n, TbxDeref(index) + group + 4, 4);
    for (int32_t i = 0; i < n; ++i) {
        int32_t at = group + kGroupHeadBytes + kNameEntryBytes * i;
        // The stored count is not relied on: an entry reaching past the end of the handle ends the
        // search.
        if (at + kNameEntryBytes > TbxGetHandleSize(index)) break;
        uint8_t entryName[32];
        std::memcpy(entryName, TbxDeref(index) + at + 2, 32);
        if (entryName[0] > 31) entryName[0] = 31;
        if (CompareVariableNames(entryName, name) != 0) continue;
        int16_t id;
        std::memcpy(&id, TbxDeref(index) + at, 2);
        // With withScrambled set the id is answered from the index alone. Otherwise an unscrambled
        // resource must exist in the chain, and if it does not, the search ends without trying
        // later entries of the same name.
        if (withScrambled || ExistsInChain(type, id, 0)) {
            SetError(noErr);
            return id;
        }
        break;
    }
    SetError(kResErrNotFound);
    return 0;
}

Handle ListResourceNames(FourCharCode type, uint8_t withScrambled) {
    Handle ids = GetResourceIds(type);
    if (!ids) return 0;
    int32_t n = TbxGetHandleSize(ids) / 2;
    // The result has one 32-byte slot per id, in the order of GetResourceIds, and belongs to the
    // caller. Cleared memory matters because only the used part of a name is copied.
    Handle names = n > 0 ? TbxNewHandleClear(32 * n) : 0;
    for (int32_t i = 0; i < n && names; ++i) {
        int16_t id;
        std::memcpy(&id, TbxDeref(ids) + 2 * i, 2);
        uint8_t name[32];
        // The name goes through a local buffer because this call may load the index and so move
        // memory; the names handle is dereferenced afterwards.
        GetResourceName(type, id, name, withScrambled);
        std::memcpy(TbxDeref(names) + 32 * i, name, size_t(name[0]) + 1);
    }
    TbxDisposeHandle(ids);
    return names;
}

void CountResourceChange(FourCharCode type, int16_t id) {
    // Holding the address of the link rather than the node lets the new node be hung where the
    // search ended, with no special case for an empty tree. A first change starts the count at 1.
    ResourceChangeNode** link = &gResources.changeCounts;
    while (*link) {
        ResourceChangeNode* node = *link;
        if (node->id == id && node->type == type) {
            ++node->count;
            return;
        }
        link = KeyGreater(type, id, node) ? &node->right : &node->left;
    }
    *link = new ResourceChangeNode{nullptr, nullptr, type, id, 1};
}

int16_t GetResourceChangeCount(FourCharCode type, int16_t id) {
    // Walks the same path as CountResourceChange; a resource that was not counted answers 0.
    for (ResourceChangeNode* node = gResources.changeCounts; node;) {
        if (node->id == id && node->type == type) return node->count;
        node = KeyGreater(type, id, node) ? node->right : node->left;
    }
    return 0;
}

void ClearResourceChangeCounts() {
    FreeTree(gResources.changeCounts);
    // The root must be reset, or the next count would walk freed nodes.
    gResources.changeCounts = nullptr;
}
