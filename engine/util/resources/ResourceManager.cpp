#include "engine/util/resources/ResourceManager.h"

#include "engine/db/FileLocations.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "engine/util/resources/ResourceWatchers.h"
#include "framework/foundation/FilesAndFolders.h"
#include "platform/toolbox/DateTime.h"
#include "platform/toolbox/FileMarks.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"
#include "platform/win32/Paths.h"
#include "platform/win32/Profile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

ResourceManagerState gResources;

namespace {

// Kept outside gResources so that a reset moves it on rather than back.
uint64_t gChangeCount = 1;
void NoteChange() { ++gChangeCount; }

// Where lookups found entries, so that the next lookup of the same handle
// or the same type and id need not walk whole type lists (a structure holds
// thousands of method codes under one type). A remembered place is a hint:
// it is used only after checking that the file's map still holds that list
// and that its entry there is the one asked for, so a stale hint costs a
// walk, never a wrong answer. Lookups by id also need the lists' shape
// unchanged (no entry added or removed, no file opened or closed since),
// because a walk answers the last of several entries with the same id.
struct EntryHint {
    Handle key = 0; // the data handle; or the list (lookups by id)
    int16_t file = 0;
    int16_t id = 0;
    Handle list = 0;
    int32_t index = -1;
    uint64_t shape = 0;
};
constexpr size_t kHintSlots = 4096;
EntryHint gHandleHints[kHintSlots];
EntryHint gIdHints[kHintSlots];
uint64_t gMapShape = 1;
void NoteShapeChange() { ++gMapShape; }

// Which type lists the maps hold: moves whenever a list is made or let go
// and whenever a file enters or leaves the table (an entry added to a list
// that is there already leaves it). While it stays, a list found in a
// file's map is still that file's list for its type, so the lookups below
// keep what they found: a structure's check and copy look up a type list
// for nearly every resource they read or write, and a handle's entry for
// every one they release or detach.
uint64_t gListSet = 1;
void NoteListSetChange() { ++gListSet; }

struct TypeListHint {
    uint64_t lists = 0;
    int16_t file = 0;
    FourCharCode type = 0;
    Handle list = 0;
};
constexpr size_t kTypeListHintBits = 6;
TypeListHint gTypeListHints[size_t(1) << kTypeListHintBits];
TypeListHint& TypeListHintOf(int16_t file, FourCharCode type) {
    const uint32_t key = (uint32_t(type) ^ (uint32_t(uint16_t(file)) << 7)) * 0x9E3779B1u;
    return gTypeListHints[key >> (32 - kTypeListHintBits)];
}

// The ids of a long type list, sorted, each with its entry's index, so that
// the first lookup of an id need not walk the list either (a check of a
// structure asks for each of thousands of method codes once, a copy adds
// them one by one to a new file). Built once a list has been walked a few
// times; an entry appended to the list joins its index, any other change of
// the list drops it, and opening, closing or forgetting any file drops them
// all. A few lists are kept, the oldest replaced.
struct ListIdIndex {
    Handle list = 0;
    int16_t file = 0;
    int16_t count = 0;
    uint64_t epoch = 0;
    int32_t walks = 0;
    bool built = false;
    std::vector<std::pair<int16_t, int16_t>> ids; // (id, index), by id then index
};
constexpr int16_t kIndexedListLength = 64;
constexpr int32_t kWalksBeforeIndex = 16;
ListIdIndex gListIndexes[4];
size_t gNextListIndex = 0;
uint64_t gIndexEpoch = 1;

// Every file's lists may be other lists now.
void DropListIndexes() { ++gIndexEpoch; }

ListIdIndex* FindListIndex(int16_t file, Handle list, int16_t count) {
    for (ListIdIndex& index : gListIndexes)
        if (index.list == list && index.file == file && index.epoch == gIndexEpoch && index.count == count)
            return &index;
    return nullptr;
}

// The list had the entry of the id appended at `at` (its count was `at`).
void NoteEntryAppended(int16_t file, Handle list, int16_t at, int16_t id) {
    ListIdIndex* index = FindListIndex(file, list, at);
    if (!index) return;
    index->count = int16_t(at + 1);
    if (!index->built) return;
    const std::pair<int16_t, int16_t> entry(id, at);
    index->ids.insert(std::upper_bound(index->ids.begin(), index->ids.end(), entry), entry);
}

void NoteListChanged(Handle list) {
    for (ListIdIndex& index : gListIndexes)
        if (index.list == list) index.list = 0;
}

// The index of the last entry of the id in the list, as a walk from the end
// finds it; -1 when there is none.
int32_t WalkList(const ResourceEntry* entries, int16_t count, int16_t id) {
    for (int16_t i = int16_t(count - 1); i >= 0; --i)
        if (entries[i].id == id) return i;
    return -1;
}

int32_t LookUpListIndex(int16_t file, Handle list, const ResourceEntry* entries, int16_t count, int16_t id) {
    ListIdIndex* index = FindListIndex(file, list, count);
    if (!index) {
        index = &gListIndexes[gNextListIndex++ % std::size(gListIndexes)];
        *index = ListIdIndex{list, file, count, gIndexEpoch, 0, false, std::move(index->ids)};
        index->ids.clear();
    }
    if (!index->built) {
        if (++index->walks < kWalksBeforeIndex) return WalkList(entries, count, id);
        index->ids.resize(size_t(count));
        for (int16_t i = 0; i < count; ++i) index->ids[size_t(i)] = {entries[i].id, i};
        // A list written in id order (as a structure's usually is) is in
        // order already.
        if (!std::is_sorted(index->ids.begin(), index->ids.end())) std::sort(index->ids.begin(), index->ids.end());
        index->built = true;
    }
    auto after = std::upper_bound(index->ids.begin(), index->ids.end(), std::pair<int16_t, int16_t>(id, INT16_MAX));
    if (after == index->ids.begin() || std::prev(after)->first != id) return -1;
    return std::prev(after)->second;
}

size_t HandleSlot(Handle data) { return (uintptr_t(data) * 0x9E3779B1u >> 12) % kHintSlots; }
size_t IdSlot(int16_t file, FourCharCode type, int16_t id) {
    return ((uint32_t(type) * 0x9E3779B1u) ^ (uint32_t(uint16_t(id)) * 0x85EBCA6Bu) ^ uint32_t(file)) % kHintSlots;
}

// Whether the list is one of the file's type lists now.
bool ListOfFile(int16_t file, Handle list) {
    const ResourceFileSlot* s = file >= 1 && file <= int16_t(gResources.files.size())
                                    ? &gResources.files[size_t(file - 1)]
                                    : nullptr;
    if (!s || !s->map || !list) return false;
    const int16_t types = TbxDerefAs<MapHeader>(s->map)->typeCount;
    const Handle* lists = TbxDerefAs<Handle>(s->map) + 1;
    for (int16_t t = 0; t < types; ++t)
        if (lists[t] == list) return true;
    return false;
}

// Handle hints are kept in sets of four slots, so that a structure's
// thousands of loaded resources rarely push each other's hint out (a handle
// without its hint costs a walk of every type list of every file).
constexpr size_t kHandleHintWays = 4;

void RememberHandle(Handle data, int16_t file, Handle list, int32_t index) {
    EntryHint* set = gHandleHints + (HandleSlot(data) & ~(kHandleHintWays - 1));
    EntryHint* slot = nullptr;
    for (size_t k = 0; k < kHandleHintWays && !slot; ++k)
        if (set[k].key == data) slot = set + k;
    for (size_t k = 0; k < kHandleHintWays && !slot; ++k)
        if (set[k].key == 0) slot = set + k;
    if (!slot) {
        // A full set: the oldest goes, the others move up.
        std::memmove(set, set + 1, sizeof(EntryHint) * (kHandleHintWays - 1));
        slot = set + kHandleHintWays - 1;
    }
    // The hint's shape is the list set it was found in.
    *slot = {data, file, 0, list, index, gListSet};
}

std::vector<void (*)()>& CacheDroppers() {
    static std::vector<void (*)()> droppers;
    return droppers;
}
void DropResourceCaches() {
    for (void (*drop)() : CacheDroppers()) drop();
}

// The scrambling table used when the settings give none.
constexpr uint32_t kDefaultScrambleKey[16] = {
    0x5A1C93E7, 0x0B7D24F1, 0xC3E85A26, 0x91F04B3D, 0x2E6B17C8, 0x7D39A05F, 0xE4C2683B, 0x36A5F917,
    0xA8D1C46E, 0x4F7E3B92, 0x1C60E5A9, 0xD29B7F04, 0x6E43D1B8, 0xB5F8264C, 0x8A0C9DE3, 0x57E2A16F};

void SetError(OSErr err) {
    gResources.ResourceManagerError = err;
}

OSErr MemoryResult() {
    OSErr err = TbxMemError();
    return err != noErr ? err : OSErr(memFullErr);
}

int16_t FileCount() {
    return int16_t(gResources.files.size());
}

// Converts a data handle between the file's order and the host's.
void ConvertData(const ResourceFileSlot* s, uint8_t fromFile, FourCharCode type, Handle data) {
    if (s->native || !data) return;
    uint8_t state = TbxHGetState(data);
    TbxLockHandle(data);
    if (fromFile)
        SwapResourceFromFile(1, type, TbxGetHandleSize(data), TbxDeref(data));
    else
        SwapResourceToFile(1, type, TbxGetHandleSize(data), TbxDeref(data));
    TbxHSetState(data, state);
}

// Releases every type list of a map with the data its entries hold, then the map.
void ReleaseMap(Handle map) {
    if (!map) return;
    for (int16_t t = 1; t <= MapTypeCount(map); ++t) {
        Handle list = MapTypeList(map, t);
        if (!list) continue;
        for (int16_t i = 0; i < TbxDerefAs<TypeListHeader>(list)->count; ++i)
            if (Handle data = TypeListEntries(list)[i].data) TbxDisposeHandle(data);
        TbxDisposeHandle(list);
    }
    TbxDisposeHandle(map);
}

void ReleaseSlot(int16_t file) {
    NoteShapeChange();
    NoteListSetChange();
    DropListIndexes();
    ReleaseResourceFileSpace(file);
    ResourceFileSlot* s = ResourceFileAt(file);
    ReleaseMap(s->map);
    s->map = 0;
}

// Removes a table slot; current and default indices at or above it move down.
void RemoveSlot(int16_t file) {
    NoteShapeChange();
    NoteListSetChange();
    DropListIndexes();
    gResources.files.erase(gResources.files.begin() + (file - 1));
    if (gResources.current >= file) --gResources.current;
    if (gResources.defaultFile >= file) --gResources.defaultFile;
    if (gResources.files.empty()) gResources.current = gResources.defaultFile = -1;
}

// Gives entry `index` of a type list an extent for `stored` bytes (data size
// + 8) and records the size. An extent that keeps its count of 64-byte units
// stays where it is; otherwise it is freed and a new one allocated. The map
// is marked changed when the size changes. On a failed allocation the entry
// is left without an extent (offset -1), which nothing writes to.
OSErr PlaceEntryData(int16_t file, Handle list, int32_t index, int64_t stored) {
    ResourceFileSlot* s = ResourceFileAt(file);
    ResourceEntry* e = TypeListEntries(list) + index;
    if (stored > INT32_MAX - kUnitSize) return OSErr(-34); // beyond any container
    int32_t oldStored = e->storedSize;
    if (oldStored != stored) TbxDerefAs<MapHeader>(s->map)->changed = 1;
    if (e->dataOffset >= 0 && (int64_t(oldStored) + 63) / 64 == (stored + 63) / 64) {
        e->storedSize = int32_t(stored);
        return noErr;
    }
    if (oldStored > 0) FreeFileSpace(file, e->dataOffset, oldStored);
    int32_t offset = AllocateFileSpace(file, int32_t(stored));
    OSErr err = offset >= 0 ? OSErr(noErr) : gResources.ResourceManagerError;
    e = TypeListEntries(list) + index;
    e->dataOffset = offset >= 0 ? offset : -1;
    e->storedSize = int32_t(stored);
    return err;
}

// The data of one entry written at its offset: header, then the data in the
// file's order, scrambled when flagged; as many bytes as the handle holds
// (the entry's extent was made for that size). The handle is locked meanwhile
// (unless the entry is) and put back as it was.
OSErr WriteEntryData(int16_t file, FourCharCode type, const ResourceEntry& e, Handle data) {
    ResourceFileSlot* s = ResourceFileAt(file);
    uint8_t header[8];
    uint16_t marker = kDataMarker;
    FourCharCode storedType = type;
    int16_t id = e.id;
    if (!s->native) {
        marker = TbxSwapWord(marker);
        storedType = TbxSwapLong(storedType);
        id = int16_t(TbxSwapWord(uint16_t(id)));
    }
    std::memcpy(header, &marker, 2);
    std::memcpy(header + 2, &storedType, 4);
    std::memcpy(header + 6, &id, 2);
    // A small resource goes out with its header in one transfer (a copy of a
    // structure writes thousands); while a test fails a chosen write they
    // stay two, as that write is counted on.
    constexpr int32_t kOneTransfer = 8192;
    const int32_t size = TbxGetHandleSize(data);
    const bool together = size <= kOneTransfer - 8 && !TbxFileTransferFaultArmed(s->refNum, true);
    OSErr err = noErr;
    if (!together) {
        err = SeekResourceFile(e.dataOffset, s->refNum);
        if (err == noErr) err = WriteResourceFileBytes(header, 8, s->refNum);
        if (err != noErr) return err;
    }
    bool wasLocked = e.flags & kResLocked;
    if (!wasLocked) TbxLockHandle(data);
    ConvertData(s, 0, type, data);
    if (e.flags & kResScrambled) ScrambleResourceData(TbxDeref(data), size, e.timeStamp);
    if (together) {
        uint8_t buffer[kOneTransfer];
        std::memcpy(buffer, header, 8);
        if (size > 0) std::memcpy(buffer + 8, TbxDeref(data), size_t(size));
        err = WriteResourceFileBytesAt(e.dataOffset, buffer, 8 + size, s->refNum);
    } else {
        err = WriteResourceFileBytes(TbxDeref(data), size, s->refNum);
    }
    if (e.flags & kResScrambled) ScrambleResourceData(TbxDeref(data), size, e.timeStamp);
    ConvertData(s, 1, type, data);
    if (!wasLocked) TbxUnlockHandle(data);
    return err;
}

// Appends a new entry (type list made when missing). Null on a memory failure.
ResourceEntry* AppendEntry(int16_t file, FourCharCode type, int16_t id, Handle* listOut) {
    NoteShapeChange();
    ResourceFileSlot* s = ResourceFileAt(file);
    Handle list = FindTypeList(file, type);
    if (!list) {
        NoteListSetChange();
        list = TbxNewHandleClear(sizeof(TypeListHeader));
        if (!list) return nullptr;
        TbxDerefAs<TypeListHeader>(list)->type = type;
        int16_t types = MapTypeCount(s->map);
        TbxSetHandleSize(s->map, int32_t(sizeof(MapHeader)) + 4 * (types + 1));
        if (TbxMemError() != noErr) {
            TbxDisposeHandle(list);
            return nullptr;
        }
        TbxDerefAs<Handle>(s->map)[types + 1] = list;
        TbxDerefAs<MapHeader>(s->map)->typeCount = int16_t(types + 1);
    }
    int16_t n = TbxDerefAs<TypeListHeader>(list)->count;
    TbxSetHandleSize(list, int32_t(sizeof(TypeListHeader) + sizeof(ResourceEntry) * (n + 1)));
    if (TbxMemError() != noErr) return nullptr;
    TbxDerefAs<TypeListHeader>(list)->count = int16_t(n + 1);
    ResourceEntry* e = TypeListEntries(list) + n;
    *e = {0, 0, 0, 0, id, ReadDateTimeNow()};
    NoteEntryAppended(file, list, n, id);
    if (listOut) *listOut = list;
    return e;
}

// Deletes an entry from its list (releasing the list when it empties).
void DeleteEntry(int16_t file, Handle list, ResourceEntry* e) {
    NoteChange();
    NoteShapeChange();
    NoteListSetChange();
    FourCharCode type = TbxDerefAs<TypeListHeader>(list)->type;
    NoteListChanged(list);
    int16_t id = e->id;
    NotifyResourceChange(type, id, 3);
    ResourceFileSlot* s = ResourceFileAt(file);
    int16_t n = TbxDerefAs<TypeListHeader>(list)->count;
    ResourceEntry* entries = TypeListEntries(list);
    int32_t index = int32_t(e - entries);
    int32_t offset = entries[index].dataOffset, size = entries[index].storedSize;
    std::memmove(entries + index, entries + index + 1,
                 sizeof(ResourceEntry) * size_t(n - 1 - index));
    TbxDerefAs<TypeListHeader>(list)->count = int16_t(n - 1);
    if (size > 0) FreeFileSpace(file, offset, size);
    if (n - 1 == 0) {
        int16_t types = MapTypeCount(s->map);
        Handle* lists = TbxDerefAs<Handle>(s->map) + 1;
        for (int16_t t = 0; t < types; ++t)
            if (lists[t] == list) {
                std::memmove(lists + t, lists + t + 1, 4 * size_t(types - 1 - t));
                break;
            }
        TbxDerefAs<MapHeader>(s->map)->typeCount = int16_t(types - 1);
        TbxSetHandleSize(s->map, int32_t(sizeof(MapHeader)) + 4 * (types - 1));
        TbxDisposeHandle(list);
    } else {
        TbxSetHandleSize(list, int32_t(sizeof(TypeListHeader) + sizeof(ResourceEntry) * (n - 1)));
    }
    TbxDerefAs<MapHeader>(s->map)->changed = 1;
    gResources.ResourceManagerError = noErr;
}

// Whether a resource's stored data header (marker, type, id, in the file's
// order) names the entry that leads to it. One that names another resource
// means the map is damaged: its entries point at each other's data, or one
// took another's id. Loading it would hand one resource's data out as
// another's (a method's code run in another's place).
bool DataHeaderNames(const ResourceFileSlot* s, const uint8_t* header, FourCharCode type, int16_t id) {
    uint16_t marker;
    FourCharCode storedType;
    int16_t storedId;
    std::memcpy(&marker, header, 2);
    std::memcpy(&storedType, header + 2, 4);
    std::memcpy(&storedId, header + 6, 2);
    if (!s->native) {
        marker = TbxSwapWord(marker);
        storedType = TbxSwapLong(storedType);
        storedId = int16_t(TbxSwapWord(uint16_t(storedId)));
    }
    return marker == kDataMarker && storedType == type && storedId == id;
}

// Loads or serves the data of an entry and counts the get (see GetResource).
Handle LoadEntry(int16_t file, FourCharCode type, ResourceEntry* e) {
    ResourceFileSlot* s = ResourceFileAt(file);
    OSErr err = noErr;
    bool loaded = false;
    Handle data = e->data;
    if (!data || TbxGetHandleSize(data) == 0) {
        if (data) TbxDisposeHandle(data);
        e->data = 0;
        int32_t size = gResources.load ? EntryDataSize(*e) : 0;
        int64_t end = int64_t(e->dataOffset) + e->storedSize;
        if (e->dataOffset < 0 || e->storedSize < 8 || end > s->header.dataEnd) {
            err = kResErrNotFound; // the entry points outside the file's space
            data = 0;
        } else {
            data = TbxNewHandle(size);
            if (!data) err = MemoryResult();
        }
        // An empty resource has nothing to read (its header may lie at the
        // very end of the file, past what the file holds yet).
        if (data && gResources.load && size > 0) {
            // The entry lies inside the file's data, which the file holds: a
            // small one is read with its header in one transfer, without
            // asking the file's length first. Only a file shorter than its
            // map says goes the long way (which may lengthen it).
            constexpr int32_t kOneTransfer = 8192;
            bool read = false;
            if (size <= kOneTransfer - 8) {
                uint8_t buffer[kOneTransfer];
                err = TbxSetFPosKnown(s->refNum, e->dataOffset);
                if (err == noErr) err = ReadResourceFileBytes(buffer, 8 + size, s->refNum);
                if (err != eofErr) {
                    read = true;
                    if (err == noErr && !DataHeaderNames(s, buffer, type, e->id)) err = kResErrTables;
                    if (err == noErr) std::memcpy(TbxDeref(data), buffer + 8, size_t(size));
                }
            }
            if (!read) {
                uint8_t header[8];
                err = SeekResourceFile(e->dataOffset, s->refNum);
                if (err == noErr) err = ReadResourceFileBytes(header, 8, s->refNum);
                if (err == noErr && !DataHeaderNames(s, header, type, e->id)) err = kResErrTables;
                if (err == noErr) err = ReadResourceFileBytes(TbxDeref(data), size, s->refNum);
            }
            if (err == noErr && (e->flags & kResScrambled))
                ScrambleResourceData(TbxDeref(data), size, e->timeStamp);
        }
        if (err != noErr) {
            if (data) TbxDisposeHandle(data);
            data = 0;
            e->flags = uint16_t((e->flags & 0x1800) | 0x00FE);
        } else {
            e->data = data;
            e->flags = uint16_t((e->flags & 0x1800) | 0x40FE);
            loaded = gResources.load;
            if (Handle list = FindTypeList(file, type)) RememberHandle(data, file, list, int32_t(e - TypeListEntries(list)));
        }
    }
    uint16_t flags = e->flags;
    uint16_t count = uint16_t(((flags & kResUseCount) + 1) & kResUseCount);
    uint16_t releasedAtGet = (flags & kResReleased) ? kResReleasedAtGet : 0;
    e->flags = uint16_t((flags & ~(kResUseCount | 0x0700 | kResReleased | kResReleasedAtGet)) |
                        count | releasedAtGet);
    if (loaded) ConvertData(s, 1, type, data);
    SetError(err);
    return err == noErr ? data : 0;
}

} // namespace

// --- State ---------------------------------------------------------------------

void ResetResourceManager() {
    NoteChange();
    NoteShapeChange();
    NoteListSetChange();
    DropListIndexes();
    DropResourceCaches();
    for (int16_t f = FileCount(); f >= 1; --f) {
        ReleaseSlot(f);
        TbxFSClose(ResourceFileAt(f)->refNum);
    }
    ClearResourceChangeCounts();
    gResources = ResourceManagerState();
}

ResourceFileSlot* ResourceFileAt(int16_t file) {
    return file >= 1 && file <= FileCount() ? &gResources.files[size_t(file - 1)] : nullptr;
}

int16_t ResourceFileIndex(int16_t refNum) {
    for (int16_t f = 1; f <= FileCount(); ++f)
        if (gResources.files[size_t(f - 1)].refNum == refNum) return f;
    return 0;
}

int16_t ChooseCurrentFile() {
    int16_t f = gResources.current < 1 ? gResources.defaultFile : gResources.current;
    return f >= 1 && f <= FileCount() ? f : -1;
}

int16_t MapTypeCount(Handle map) {
    return map ? TbxDerefAs<MapHeader>(map)->typeCount : 0;
}
Handle MapTypeList(Handle map, int16_t index) {
    return TbxDerefAs<Handle>(map)[index];
}
ResourceEntry* TypeListEntries(Handle list) {
    return reinterpret_cast<ResourceEntry*>(TbxDeref(list) + sizeof(TypeListHeader));
}

Handle FindTypeList(int16_t file, FourCharCode type) {
    TypeListHint& hint = TypeListHintOf(file, type);
    if (hint.lists == gListSet && hint.file == file && hint.type == type) return hint.list;
    Handle found = 0;
    if (ResourceFileSlot* s = ResourceFileAt(file)) {
        for (int16_t t = MapTypeCount(s->map); t >= 1 && !found; --t) {
            Handle list = MapTypeList(s->map, t);
            if (TbxDerefAs<TypeListHeader>(list)->type == type) found = list;
        }
    }
    hint = {gListSet, file, type, found};
    return found;
}

ResourceEntry* FindResourceEntry(int16_t file, FourCharCode type, int16_t id, bool withScrambled,
                                 Handle* listOut) {
    Handle list = FindTypeList(file, type);
    if (!list) return nullptr;
    ResourceEntry* entries = TypeListEntries(list);
    const int16_t count = TbxDerefAs<TypeListHeader>(list)->count;
    EntryHint& hint = gIdHints[IdSlot(file, type, id)];
    int32_t found = -1;
    if (hint.key == list && hint.file == file && hint.id == id && hint.shape == gMapShape && hint.index < count &&
        (hint.index < 0 || entries[hint.index].id == id)) {
        found = hint.index;
    } else {
        found = count >= kIndexedListLength ? LookUpListIndex(file, list, entries, count, id)
                                            : WalkList(entries, count, id);
        hint = {list, file, id, list, found, gMapShape};
    }
    if (found < 0) return nullptr;
    if ((entries[found].flags & kResScrambled) && !withScrambled) return nullptr;
    if (listOut) *listOut = list;
    return entries + found;
}

ResourceEntry* FindEntryByHandle(Handle data, FourCharCode* type, int16_t* file) {
    if (!data) return nullptr;
    const EntryHint* set = gHandleHints + (HandleSlot(data) & ~(kHandleHintWays - 1));
    for (size_t k = 0; k < kHandleHintWays; ++k) {
        const EntryHint& hint = set[k];
        if (hint.key == data && (hint.shape == gListSet || ListOfFile(hint.file, hint.list)) &&
            hint.index < TbxDerefAs<TypeListHeader>(hint.list)->count &&
            TypeListEntries(hint.list)[hint.index].data == data) {
            if (type) *type = TbxDerefAs<TypeListHeader>(hint.list)->type;
            if (file) *file = hint.file;
            return TypeListEntries(hint.list) + hint.index;
        }
    }
    for (int16_t f = 1; f <= FileCount(); ++f) {
        Handle map = ResourceFileAt(f)->map;
        for (int16_t t = 1; t <= MapTypeCount(map); ++t) {
            Handle list = MapTypeList(map, t);
            ResourceEntry* entries = TypeListEntries(list);
            for (int16_t i = 0; i < TbxDerefAs<TypeListHeader>(list)->count; ++i)
                if (entries[i].data == data) {
                    if (type) *type = TbxDerefAs<TypeListHeader>(list)->type;
                    if (file) *file = f;
                    RememberHandle(data, f, list, i);
                    return entries + i;
                }
        }
    }
    return nullptr;
}

int32_t ReadDateTimeNow() {
    uint32_t seconds = 0;
    TbxReadDateTime(&seconds);
    return int32_t(seconds);
}

void SetScrambleKey(const uint32_t key[16]) {
    std::memcpy(gResources.key, key, sizeof gResources.key);
    gResources.keyLoaded = 1;
}

// The table comes from the settings once: 16 hexadecimal words.
void ScrambleResourceData(uint8_t* data, int32_t size, int32_t timeStamp) {
    if (!gResources.keyLoaded) {
        uint32_t key[16];
        std::memcpy(key, kDefaultScrambleKey, sizeof key);
        char text[256];
        win32::GetPrivateProfileStringA("QZ", "ScrambleKey", "", text, sizeof text, "QZ.INI");
        uint32_t read[16];
        int n = 0;
        for (char* p = text; n < 16 && *p;) {
            char* end = nullptr;
            unsigned long v = std::strtoul(p, &end, 16);
            if (end == p) break;
            read[n++] = uint32_t(v);
            p = end;
            while (*p == ' ' || *p == ',')
                ++p;
        }
        if (n == 16) std::memcpy(key, read, sizeof key);
        SetScrambleKey(key);
    }
    uint32_t seed = uint32_t(timeStamp) * 0x9E3779B1u;
    for (int32_t i = 0; i < size; i += 4) {
        uint32_t stream = gResources.key[(i / 4) & 15] ^ (seed + uint32_t(i / 4) * 0x85EBCA6Bu);
        for (int32_t b = 0; b < 4 && i + b < size; ++b)
            data[i + b] ^= uint8_t(stream >> (8 * b));
    }
}

// --- Files -------------------------------------------------------------------

void InitResourceManager() {
    ResetResourceManager();
    gResources.dataMarker = kDataMarker;
}

namespace {

// Opens a file's data for reading and writing, or reading only when the
// write test fails.
OSErr OpenFileForResources(const FSSpec* location, int16_t* refNum, bool* writable) {
    *writable = !OpenFileOrRsr(location, 0);
    return TbxFSpOpenDF(location, *writable ? fsRdWrPerm : fsRdPerm, refNum);
}

std::string PathOfLocation(const FSSpec* location) {
    char path[1024];
    GetFullPathOfFileSpec(location, path, sizeof path);
    return path;
}

bool LocationExists(const FSSpec* location) {
    struct stat info;
    return ::stat(PathOfLocation(location).c_str(), &info) == 0;
}

int16_t EnterFile(int16_t refNum, bool writable) {
    NoteShapeChange();
    NoteListSetChange();
    DropListIndexes();
    ResourceFileSlot slot = {};
    slot.refNum = refNum;
    slot.writable = writable;
    gResources.files.push_back(slot);
    return FileCount();
}

// Enters an opened file in the table and reads its tables; on success it
// becomes current and its reference is the answer, else the file is closed
// again and -1 answered with the error.
int16_t AdmitOpenedFile(int16_t ref, bool writable, int32_t now) {
    NoteChange();
    int16_t file = EnterFile(ref, writable);
    OSErr err = ReadResourceFileTables(file, writable, now);
    NoteShapeChange();
    NoteListSetChange();
    DropListIndexes();
    if (err != noErr) {
        ReleaseSlot(file);
        gResources.files.pop_back();
        CloseResourceFileRef(ref);
        SetError(err);
        return -1;
    }
    gResources.current = file;
    SetError(noErr);
    return ref;
}

} // namespace

int16_t OpenResourceFile(const FSSpec* location) {
    int32_t now = ReadDateTimeNow();
    int16_t ref = 0;
    bool writable = false;
    OSErr err = OpenFileForResources(location, &ref, &writable);
    if (err != noErr) {
        SetError(err);
        return -1;
    }
    return AdmitOpenedFile(ref, writable, now);
}

int16_t OpenResourceFileByPath(const char* path) {
    FSSpec location;
    if (FileSpecFromPath(path, &location) != noErr) {
        SetError(fnfErr);
        return -1;
    }
    return OpenResourceFile(&location);
}

int16_t CreateResourceFile(const FSSpec* location, FourCharCode creator, FourCharCode fileType) {
    if (LocationExists(location)) {
        int16_t ref = OpenResourceFile(location);
        if (ref != -1) SetError(kResErrExists);
        return ref;
    }
    // The framework's disk file makes the file; the toolbox call is the
    // fallback (and records the type and creator).
    DiskFile made(win32::AnsiFromUtf8(PathOfLocation(location)).c_str(), 0, 0);
    bool created = made.Create(false) == 0;
    made.Close(false);
    if (!created) {
        OSErr err = TbxFSpCreate(location, creator, fileType, -1);
        if (err != noErr) {
            SetError(err);
            return -1;
        }
    }
    int16_t ref = 0;
    bool writable = false;
    OSErr err = OpenFileForResources(location, &ref, &writable);
    if (err == noErr) {
        err = WriteNewResourceFile(ref);
        if (err != noErr) CloseResourceFileRef(ref);
    }
    if (err != noErr) {
        SetError(err);
        return -1;
    }
    return AdmitOpenedFile(ref, writable, ReadDateTimeNow());
}

int16_t CreateResourceFileByPath(const char* path, FourCharCode fileType, FourCharCode creator) {
    FSSpec location;
    OSErr err = FileSpecFromPath(path, &location);
    if (err != noErr && err != fnfErr) {
        SetError(err);
        return -1;
    }
    return CreateResourceFile(&location, creator, fileType);
}

void UpdateResourceFile(int16_t refNum) {
    int16_t file = ResourceFileIndex(refNum);
    if (!file) {
        SetError(kResErrUnknownFile);
        return;
    }
    NoteChange();
    OSErr err = noErr;
    Handle map = ResourceFileAt(file)->map;
    // The data of the changed entries goes out in as few transfers as the
    // file's layout allows (a copy of a structure adds thousands, each past
    // the end of the file); should one fail, every entry written here stays
    // changed, as its data may not have reached the file.
    const bool behind = !TbxFileTransferFaultArmed(refNum, true);
    std::vector<std::pair<Handle, int16_t>> written;
    if (behind) BeginResourceWriteBehind(refNum);
    for (int16_t t = 1; t <= MapTypeCount(map) && err == noErr; ++t) {
        Handle list = MapTypeList(map, t);
        FourCharCode type = TbxDerefAs<TypeListHeader>(list)->type;
        for (int16_t i = 0; i < TbxDerefAs<TypeListHeader>(list)->count && err == noErr; ++i) {
            {
                // The entries that did not change are passed over in one
                // run: an update after each step of a copy finds most of
                // them written already.
                const ResourceEntry* entries = TypeListEntries(list);
                const int16_t n = TbxDerefAs<TypeListHeader>(list)->count;
                while (i < n && !(entries[i].flags & kResChanged)) ++i;
                if (i >= n) break;
            }
            ResourceEntry e = TypeListEntries(list)[i];
            if (e.data) {
                // The handle may have been resized since it was added or
                // marked changed: what it holds now is what is written.
                int64_t stored = int64_t(TbxGetHandleSize(e.data)) + 8;
                if (stored != e.storedSize || e.dataOffset < 0) {
                    err = PlaceEntryData(file, list, i, stored);
                    if (err != noErr) break; // stays changed: its data is not lost
                    e = TypeListEntries(list)[i];
                }
                err = WriteEntryData(file, type, e, e.data);
                if (behind) written.emplace_back(list, i);
            }
            TypeListEntries(list)[i].flags &= uint16_t(~kResChanged);
        }
    }
    if (behind) {
        const OSErr failed = EndResourceWriteBehind();
        if (failed != noErr) {
            for (const auto& [list, i] : written) TypeListEntries(list)[i].flags |= kResChanged;
            if (err == noErr) err = failed;
        }
    }
    if (err == noErr) err = WriteResourceFileTables(file);
    SetError(err);
}

void CloseResourceFile(int16_t refNum) {
    int16_t file = ResourceFileIndex(refNum);
    if (!file) {
        SetError(kResErrUnknownFile);
        return;
    }
    NoteChange();
    DropResourceCaches();
    ClearResourceChangeCounts();
    // The update's error stays reported; the file is closed whatever it was.
    UpdateResourceFile(refNum);
    OSErr err = gResources.ResourceManagerError;
    OSErr closeErr = CloseResourceFileRef(refNum);
    ReleaseSlot(file);
    RemoveSlot(file);
    SetError(err != noErr ? err : closeErr);
}

void UseResourceFile(int16_t refNum) {
    if (refNum == -1) {
        SetError(kResErrUnknownFile);
        return;
    }
    int16_t file = ResourceFileIndex(refNum);
    gResources.current = file ? file : -1;
    if (gResources.current < 1) gResources.current = gResources.defaultFile;
    SetError(noErr);
}

void SetDefaultResourceFile(int16_t refNum) {
    if (refNum == -1) {
        SetError(kResErrUnknownFile);
        return;
    }
    int16_t file = ResourceFileIndex(refNum);
    gResources.defaultFile = file ? file : -1;
    if (gResources.current < 1) gResources.current = gResources.defaultFile;
    SetError(noErr);
}

int16_t CurrentResourceFile() {
    ResourceFileSlot* s = ResourceFileAt(ChooseCurrentFile());
    return s ? s->refNum : 0;
}

bool IsResourceFileNative(int16_t refNum) {
    ResourceFileSlot* s = ResourceFileAt(ResourceFileIndex(refNum));
    SetError(s ? OSErr(noErr) : OSErr(kResErrUnknownFile));
    return s && s->native;
}

bool IsResourceFileWritable(int16_t refNum) {
    ResourceFileSlot* s = ResourceFileAt(ResourceFileIndex(refNum));
    SetError(s ? OSErr(noErr) : OSErr(kResErrUnknownFile));
    return s && s->writable;
}

// --- Resources -----------------------------------------------------------------

Handle GetResource(FourCharCode type, int16_t id, uint8_t withScrambled) {
    SetError(noErr);
    int16_t top = ChooseCurrentFile();
    if (top < 1) {
        SetError(kResErrNotFound);
        return 0;
    }
    int16_t bottom = gResources.currentOnly ? top : 1;
    for (int16_t f = top; f >= bottom; --f) {
        ResourceEntry* e = FindResourceEntry(f, type, id, withScrambled);
        if (e) return LoadEntry(f, type, e);
    }
    SetError(kResErrNotFound);
    return 0;
}

uint64_t ResourceChangeCount() { return gChangeCount; }

void AddResourceCacheDropper(void (*drop)()) {
    std::vector<void (*)()>& droppers = CacheDroppers();
    if (std::find(droppers.begin(), droppers.end(), drop) == droppers.end()) droppers.push_back(drop);
}

Handle LoadedResourceData(FourCharCode type, int16_t id, uint8_t withScrambled) {
    int16_t top = ChooseCurrentFile();
    int16_t bottom = gResources.currentOnly ? top : 1;
    for (int16_t f = top; f >= 1 && f >= bottom; --f)
        if (ResourceEntry* e = FindResourceEntry(f, type, id, withScrambled))
            return e->data && TbxGetHandleSize(e->data) > 0 ? e->data : 0;
    return 0;
}

Handle GetResourceCurrentFile(FourCharCode type, int16_t id) {
    uint8_t saved = gResources.currentOnly;
    gResources.currentOnly = 1;
    Handle h = GetResource(type, id, 1);
    gResources.currentOnly = saved;
    return h;
}

Handle GetIndexedResource(FourCharCode type, int16_t index) {
    int16_t file = ChooseCurrentFile();
    Handle list = FindTypeList(file, type);
    if (!list || index < 1 || index > TbxDerefAs<TypeListHeader>(list)->count) {
        SetError(kResErrNotFound);
        return 0;
    }
    return LoadEntry(file, type, TypeListEntries(list) + (index - 1));
}

Handle FindResourceHandle(FourCharCode type, int16_t id) {
    Handle found = 0;
    int16_t top = ChooseCurrentFile();
    for (int16_t f = top; f >= 1; --f)
        if (ResourceEntry* e = FindResourceEntry(f, type, id, true)) found = e->data;
    SetError(noErr);
    return found;
}

uint8_t SetResourceLoad(uint8_t on) {
    uint8_t previous = gResources.load;
    gResources.load = on;
    return previous;
}

void AddResource(Handle data, FourCharCode type, int16_t id) {
    NoteChange();
    NotifyResourceChange(type, id, 2);
    int16_t file = ChooseCurrentFile();
    if (file < 1) {
        SetError(kResErrNoFile);
        return;
    }
    Handle list = 0;
    ResourceEntry* e = FindResourceEntry(file, type, id, true, &list);
    if (!e) {
        e = AppendEntry(file, type, id, &list);
        if (!e) {
            SetError(MemoryResult());
            return;
        }
        TbxDerefAs<MapHeader>(ResourceFileAt(file)->map)->changed = 1;
        if (!data) {
            SetError(noErr);
            return;
        }
        e->flags = kResChanged;
    } else {
        TbxDerefAs<MapHeader>(ResourceFileAt(file)->map)->changed = 1;
        e->timeStamp = ReadDateTimeNow();
        if (!data) {
            e->flags |= kResChanged;
            SetError(noErr);
            return;
        }
        if (e->data && e->data != data) TbxDisposeHandle(e->data);
        e->data = 0;
        e->flags |= kResChanged;
        if (e->storedSize > 0) FreeFileSpace(file, e->dataOffset, e->storedSize);
    }
    int32_t index = int32_t(e - TypeListEntries(list));
    int32_t stored = TbxGetHandleSize(data) + 8;
    int32_t offset = AllocateFileSpace(file, stored);
    e = TypeListEntries(list) + index;
    e->data = data;
    RememberHandle(data, file, list, index);
    e->storedSize = stored;
    e->dataOffset = offset >= 0 ? offset : -1; // no extent: the update tries again
}

void AddResourceToFile(Handle data, FourCharCode type, int16_t id, int32_t timeStamp) {
    NoteChange();
    uint8_t state = TbxHGetState(data);
    TbxLockHandle(data);
    if (timeStamp == 0) timeStamp = ReadDateTimeNow();
    int16_t file = ChooseCurrentFile();
    if (file < 1) {
        TbxHSetState(data, state);
        SetError(kResErrNoFile);
        return;
    }
    Handle list = 0;
    ResourceEntry* e = FindResourceEntry(file, type, id, true, &list);
    if (e) {
        if (e->storedSize > 0) FreeFileSpace(file, e->dataOffset, e->storedSize);
        if (e->data) TbxDisposeHandle(e->data);
    } else if (!(e = AppendEntry(file, type, id, &list))) {
        TbxHSetState(data, state);
        SetError(MemoryResult());
        return;
    }
    TbxDerefAs<MapHeader>(ResourceFileAt(file)->map)->changed = 1;
    int32_t index = int32_t(e - TypeListEntries(list));
    e->data = 0;
    e->flags = kResChanged;
    e->timeStamp = timeStamp;
    e->id = id;
    e->storedSize = TbxGetHandleSize(data) + 8;
    int32_t offset = AllocateFileSpace(file, e->storedSize);
    OSErr err = gResources.ResourceManagerError;
    e = TypeListEntries(list) + index;
    e->dataOffset = offset >= 0 ? offset : -1; // no extent: the update tries again
    if (offset >= 0) {
        err = WriteEntryData(file, type, *e, data);
        if (err == noErr) TypeListEntries(list)[index].flags &= uint16_t(~kResChanged);
    }
    TbxHSetState(data, state);
    SetError(err);
}

void MarkResourceChanged(Handle data) {
    NoteChange();
    FourCharCode type = 0;
    int16_t file = 0;
    ResourceEntry* e = FindEntryByHandle(data, &type, &file);
    if (!e) {
        SetError(kResErrNotResource);
        return;
    }
    int16_t id = e->id;
    e->timeStamp = ReadDateTimeNow();
    CountResourceChange(type, id);
    NotifyResourceChange(type, id, 1);
    e = FindEntryByHandle(data);
    e->flags |= kResChanged;
    Handle list = FindTypeList(file, type);
    SetError(PlaceEntryData(file, list, int32_t(e - TypeListEntries(list)),
                            int64_t(TbxGetHandleSize(data)) + 8));
}

void RemoveResource(Handle data) {
    int16_t file = 0;
    ResourceEntry* e = FindEntryByHandle(data, nullptr, &file);
    if (!e) {
        SetError(kResErrNotResource);
        return;
    }
    FourCharCode type = 0;
    FindEntryByHandle(data, &type);
    DeleteEntry(file, FindTypeList(file, type), e);
}

void RemoveResourceById(FourCharCode type, int16_t id, uint8_t withScrambled) {
    int16_t file = ChooseCurrentFile();
    Handle list = 0;
    ResourceEntry* e = file < 1 ? nullptr : FindResourceEntry(file, type, id, withScrambled, &list);
    if (!e) {
        SetError(kResErrNotResource);
        return;
    }
    DeleteEntry(file, list, e);
}

namespace {

// Finds the entry of a handle and changes its flags; -3 when there is none.
ResourceEntry* EntryForHandleOp(Handle data) {
    ResourceEntry* e = FindEntryByHandle(data);
    SetError(e ? OSErr(noErr) : OSErr(kResErrNotResource));
    return e;
}

} // namespace

void DetachResource(Handle data) {
    if (ResourceEntry* e = EntryForHandleOp(data)) {
        NoteChange();
        e->data = 0;
        e->flags &= uint16_t(~(kResLocked | kResReleased | kResChanged));
    }
}

void ReleaseResource(Handle data) {
    if (ResourceEntry* e = EntryForHandleOp(data)) {
        NoteChange();
        e->flags |= kResReleased;
    }
}

void ClearResourceReleased(Handle data) {
    if (ResourceEntry* e = EntryForHandleOp(data)) e->flags &= uint16_t(~kResReleased);
}

void LockResource(Handle data) {
    if (ResourceEntry* e = EntryForHandleOp(data)) {
        e->flags |= kResLocked;
        TbxLockHandle(data);
    }
}

void UnlockResource(Handle data) {
    if (ResourceEntry* e = EntryForHandleOp(data)) {
        e->flags &= uint16_t(~kResLocked);
        TbxUnlockHandle(data);
    }
}

void MarkResourceScrambled(Handle data) {
    if (ResourceEntry* e = EntryForHandleOp(data)) e->flags |= kResScrambled;
}

bool IsResourceScrambled(Handle data) {
    ResourceEntry* e = EntryForHandleOp(data);
    return e && (e->flags & kResScrambled);
}

void GetResourceInfo(Handle data, int16_t* id, FourCharCode* type) {
    ResourceEntry* e = FindEntryByHandle(data, type);
    if (!e) {
        *type = MakeFourCharCode("!!!!");
        *id = -10000;
        SetError(kResErrNotResource);
        return;
    }
    *id = e->id;
    SetError(noErr);
}

int32_t GetResourceHandleTimeStamp(Handle data) {
    ResourceEntry* e = EntryForHandleOp(data);
    return e ? e->timeStamp : 0;
}

int32_t PurgeResourceData(int32_t bytesNeeded) {
    if (gResources.dataMarker != kDataMarker) return bytesNeeded;
    Handle inUse = TbxGrowZoneHandle();
    int64_t total = 0, goal = int64_t(bytesNeeded) * 4;
    for (int32_t limit : {1, 2, 32000}) {
        for (int16_t f = 1; f <= FileCount(); ++f) {
            Handle map = ResourceFileAt(f)->map;
            for (int16_t t = 1; t <= MapTypeCount(map); ++t) {
                Handle list = MapTypeList(map, t);
                for (int16_t i = 0; i < TbxDerefAs<TypeListHeader>(list)->count; ++i) {
                    ResourceEntry* e = TypeListEntries(list) + i;
                    if (!e->data || !(e->flags & kResReleased) || (e->flags & 0x07FF) > limit ||
                        e->data == inUse || (e->flags & kResChanged))
                        continue;
                    NoteChange();
                    total += TbxGetHandleSize(e->data);
                    TbxDisposeHandle(e->data);
                    e->data = 0;
                    if (total > goal) return int32_t(total);
                }
            }
        }
    }
    return int32_t(total);
}
