/*
 * Builds the shared conveniences of a resource store on the lookups, locks and additions that a
 * concrete store supplies. Names given as C strings or string objects become length-prefixed bytes
 * and go to the overload that takes those. String lists are reached through CachedList, which
 * keeps one list loaded at a time, and GetIndexedString remembers where items start so that later
 * reads can skip the walk. Those offsets hold for one block in one state, so a different list,
 * block, size, count or handle stamp discards them. Lists are a two-byte count followed by
 * length-prefixed strings back to back.
 */
#include "framework/foundation/ResourceFile.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/ResourceFlip.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

ResourceFile::~ResourceFile() = default;

// Takes over the handle: it is disposed and the caller's variable cleared even when AddResource
// fails. AddResource must therefore have copied the data by the time it returns.
int16_t ResourceFile::AddResourceHandle(Handle* handle, ResType type, int16_t id,
                                        StringObject* name) {
    HandleManager* manager = GetHandleManager();
    void* data = manager->LockHandle(*handle);
    int16_t result = AddResource(type, id, name, data, manager->GetHandleSize(*handle));
    manager->UnlockHandle(*handle);
    manager->DisposeHandle(*handle);
    *handle = 0;
    return result;
}

bool ResourceFile::RemoveResourceByName(ResType type, StringObject* name) {
    int16_t id = GetIdByName(type, name);
    // An id of -1 means the name was not found, so nothing is removed.
    return id != -1 && RemoveResourceById(type, id);
}

Handle ResourceFile::GetNamedResource(ResType type, const char* name, uint8_t* isRecord) {
    uint8_t pascal[256];
    size_t n = std::strlen(name);
    // The length must fit the one-byte prefix, so a longer name is cut to its first 255 bytes. The
    // bytes are copied without conversion.
    if (n > 255) n = 255;
    pascal[0] = uint8_t(n);
    std::memcpy(pascal + 1, name, n);
    return GetNamedResource(type, static_cast<const uint8_t*>(pascal), isRecord);
}

Handle ResourceFile::GetNamedResource(ResType type, StringObject* name, uint8_t* isRecord) {
    uint8_t pascal[256];
    name->GetPascal(pascal, 255, GetCharKind());
    return GetNamedResource(type, static_cast<const uint8_t*>(pascal), isRecord);
}

int16_t ResourceFile::GetIdByName(ResType type, const char* name) {
    uint8_t pascal[256];
    size_t n = std::strlen(name);
    if (n > 255) n = 255;
    pascal[0] = uint8_t(n);
    std::memcpy(pascal + 1, name, n);
    return GetIdByName(type, static_cast<const uint8_t*>(pascal));
}

int16_t ResourceFile::GetIdByName(ResType type, StringObject* name) {
    uint8_t pascal[256];
    name->GetPascal(pascal, 255, GetCharKind());
    return GetIdByName(type, static_cast<const uint8_t*>(pascal));
}

// Hands back the previous procedure so that a caller can put it back later.
ResourceFlipProc ResourceFile::SetFlipProc(ResourceFlipProc proc) {
    ResourceFlipProc previous = flipProc_;
    flipProc_ = proc;
    return previous;
}

void ResourceFile::FlipToHost(ResType type, void* data, int32_t size) {
    // An installed procedure gets the first turn; answering true means it dealt with the data, and
    // the built-in flip is skipped so the bytes are not swapped twice.
    if (flipProc_ && flipProc_(1, type, size, data)) return;
    FlipResourceData(1, type, size, data);
}

void ResourceFile::DropStringCache() {
    if (cachedList_) ReleaseResource(cachedList_);
    cachedList_ = 0;
    cachedListId_ = -1;
    itemOffsets_.clear();
}

// Unlike DropStringCache this does not release the handle: it is for a list that is itself being
// released, detached or removed.
void ResourceFile::ForgetStringCache(Handle resource) {
    if (resource && resource == cachedList_) {
        cachedList_ = 0;
        cachedListId_ = -1;
        itemOffsets_.clear();
    }
}

// Answers where item index (from 1) starts, or -1 when the list ends before it. Offsets are worked
// out as far as asked and kept: with items "ab" and "c" the first is at 2 and the second at 2 + 1
// + 2 = 5.
int32_t ResourceFile::ItemOffset(const uint8_t* list, int32_t size, uint16_t count, int16_t index) {
    if (list != indexedBlock_ || size != indexedSize_ || count != indexedCount_) {
        itemOffsets_.clear();
        indexedBlock_ = list;
        indexedSize_ = size;
        indexedCount_ = count;
    }
    if (itemOffsets_.empty()) itemOffsets_.push_back(2);
    // A list shorter than it claims ends the walk.
    while (int32_t(itemOffsets_.size()) < index) {
        int32_t at = itemOffsets_.back();
        if (at >= size) return -1;
        itemOffsets_.push_back(at + 1 + list[at]);
    }
    int32_t at = itemOffsets_[size_t(index - 1)];
    // The last offset stored may lie at or past the end, since it is pushed before being checked.
    return at < size ? at : -1;
}

const uint8_t* ResourceFile::LockResourceSized(Handle resource, int32_t* size) {
    auto* p = static_cast<const uint8_t*>(LockResource(resource));
    *size = GetResourceSize(resource);
    return p;
}

Handle ResourceFile::CachedList(int16_t id) {
    // A failed load leaves the handle null, so the next call for the same id tries again.
    if (id != cachedListId_ || !cachedList_) {
        DropStringCache();
        cachedListId_ = id;
        cachedList_ = GetResource(kResTypeStrList, id, nullptr);
    }
    return cachedList_;
}

// The list's stamp is the one its last read left (taken after that read's
// own unlock) and nobody holds it locked: its block has not been made again,
// resized, purged or locked to be written through since, and releasing,
// detaching or removing the list forgets it as the cached one. The item's
// offset was worked out then, for this block, size and count. What the
// general path leaves behind besides the string is the memory result of its
// size query.
[[gnu::always_inline]] inline bool ResourceFile::ReadKnownItem(StringObject* string, int16_t id, int16_t index) {
    // Serves just the items whose offsets are already known: after a read of item 3, items 1 to 3
    // can be answered here. Clearing itemOffsets_ is thus enough to send the next read down the
    // general path.
    if (id != cachedListId_ || !cachedList_ || index < 1 || size_t(index) > itemOffsets_.size()) return false;
    const tbxmem::Slot* slot = tbxmem::LiveSlot(cachedList_);
    if (!slot || slot->stamp != indexedStamp_ || (slot->state & kHandleLockedBit) || !slot->data ||
        slot->data != indexedBlock_ || slot->size != indexedSize_)
        return false;
    const uint8_t* p = slot->data;
    const int32_t size = slot->size;
    if (size < 2) return false;
    uint16_t count;
    std::memcpy(&count, p, 2);
    if (count != indexedCount_ || count < uint16_t(index)) return false;
    const int32_t at = itemOffsets_[size_t(index - 1)];
    if (at >= size) return false;
    string->ResetToEmpty();
    // A length byte that claims more than the block holds is cut: with size 10, at 7 and a length
    // of 9, 10 - 7 - 1 = 2 characters are taken.
    const int32_t n = p[at] < size - at - 1 ? p[at] : size - at - 1;
    string->SetFromMacChars(p + at + 1, n);
    tbxmem::gHot.lastError = noErr;
    return true;
}

void ResourceFile::GetIndexedString(StringObject* string, int16_t id, int16_t index) {
    if (ReadKnownItem(string, id, index)) return;
    // Emptied first, so a missing resource, a short list or an index past the count leaves an
    // empty string.
    string->ResetToEmpty();
    // An index below 1 asks for a single-string resource, which is released after the read instead
    // of being cached.
    if (index < 1) {
        Handle h = GetResource(kResTypeStr, id, nullptr);
        if (!h) return;
        int32_t size = 0;
        const uint8_t* p = LockResourceSized(h, &size);
        if (p && size > 0) {
            int32_t n = p[0] < size - 1 ? p[0] : size - 1;
            string->SetFromMacChars(p + 1, n);
        }
        UnlockResource(h);
        ReleaseResource(h);
        return;
    }
    if (!CachedList(id)) return;
    const Handle list = cachedList_;
    // The list's stamp before this read's own lock: unchanged since the last
    // read's end, nobody has locked the list to write into it since.
    bool heldElsewhere = false;
    if (TbxHandleStamp(list, &heldElsewhere) != indexedStamp_) itemOffsets_.clear();
    int32_t size = 0;
    const uint8_t* p = LockResourceSized(list, &size);
    if (p && size >= 2) {
        uint16_t count = 0;
        std::memcpy(&count, p, 2); // host order once loaded
        if (count >= uint16_t(index)) {
            int32_t at = ItemOffset(p, size, count, index);
            if (at >= 0) {
                int32_t n = p[at] < size - at - 1 ? p[at] : size - at - 1;
                string->SetFromMacChars(p + at + 1, n);
            }
        }
    }
    // Whoever had the list locked when this read came keeps it locked, and
    // may still write through the address it holds: nothing read now is
    // kept.
    if (heldElsewhere) itemOffsets_.clear();
    else UnlockResource(list);
    bool locked = false;
    // Taken last, after the unlock, so that the next read finds the same stamp unless something
    // touched the list in between.
    indexedStamp_ = TbxHandleStamp(list, &locked);
}

void ResourceFile::GetNamedIndexedString(StringObject* string, StringObject* listName,
                                         int16_t index) {
    // The index also picks the resource type here, matching the choice GetIndexedString makes.
    int16_t id = GetIdByName(index > 0 ? kResTypeStrList : kResTypeStr, listName);
    if (id == -1) {
        string->SetState(0, 0);
        string->SetEmpty(false);
        return;
    }
    GetIndexedString(string, id, index);
}

namespace {

// A decimal number at text[*at] (a leading '-' allowed); false when none.
bool ReadNumber(const uint8_t* text, int32_t length, int32_t* at, int32_t* value) {
    // Works on a copy of the position, so *at and *value stay untouched when no digit follows.
    int32_t i = *at;
    bool negative = i < length && text[i] == '-';
    if (negative) ++i;
    int32_t start = i, n = 0;
    // Six digits at most keep n far from overflow; a seventh stays unread, and the caller then
    // finds neither the end nor a comma.
    while (i < length && text[i] >= '0' && text[i] <= '9' && i - start < 6)
        n = n * 10 + (text[i++] - '0');
    if (i == start) return false;
    *value = negative ? -n : n;
    *at = i;
    return true;
}

} // namespace

// ":128,3" fetches item 3 of list 128 and ":128" the single string 128. Text that does not fit
// this form exactly, such as ":128,3x", is used as the string itself.
void ResourceFile::GetStringByReference(StringObject* string, const uint8_t* reference) {
    int32_t length = reference[0];
    const uint8_t* text = reference + 1;
    if (length > 1 && text[0] == ':') {
        int32_t at = 1, id = 0, index = 0;
        if (ReadNumber(text, length, &at, &id)) {
            if (at == length) {
                GetIndexedString(string, int16_t(id), 0);
                return;
            }
            if (text[at] == ',') {
                ++at;
                if (ReadNumber(text, length, &at, &index) && at == length) {
                    GetIndexedString(string, int16_t(id), int16_t(index));
                    return;
                }
            }
        }
    }
    string->SetFromPascalOfKind(reference, GetCharKind());
}

void ResourceFile::AppendStrings(int16_t id, ObjectArray* array) {
    Handle list = CachedList(id);
    if (!list) return;
    auto* p = static_cast<const uint8_t*>(LockResource(list));
    int32_t size = GetResourceSize(list);
    uint16_t count = 0;
    if (p && size >= 2) std::memcpy(&count, p, 2);
    int32_t at = 2;
    // Bounded by both the count and the size, since the count may promise more items than the
    // block has.
    for (uint16_t i = 0; i < count && at < size; ++i) {
        int32_t n = p[at] < size - at - 1 ? p[at] : size - at - 1;
        auto* item = new UnicodeString255;
        item->SetFromChars(p + at + 1, 0, n, kMacKind);
        array->AppendObject(item, false);
        // Steps by the stated length, not the cut one, so a cut item puts the position past the
        // end and stops the loop.
        at += 1 + p[at];
    }
    UnlockResource(list);
}

void ResourceFile::FillStringArray(int16_t id, ObjectArray* array) {
    array->SetCount(0, true);
    AppendStrings(id, array);
}

void ResourceFile::FillStringArrayNamed(StringObject* name, ObjectArray* array) {
    // Cleared before the lookup, so an unknown name leaves the array empty rather than with its
    // old items.
    array->SetCount(0, true);
    int16_t id = GetIdByName(kResTypeStrList, name);
    if (id != -1) AppendStrings(id, array);
}

ObjectArray* ResourceFile::LoadStringList(int16_t id) {
    auto* array = new ObjectArray;
    AppendStrings(id, array);
    // A missing list and an empty one both answer null; otherwise the caller gets a new array.
    if (array->GetCount() == 0) {
        delete array;
        return nullptr;
    }
    return array;
}

ObjectArray* ResourceFile::LoadStringListNamed(StringObject* name) {
    int16_t id = GetIdByName(kResTypeStrList, name);
    return id == -1 ? nullptr : LoadStringList(id);
}

int16_t ResourceFile::WriteStringList(ObjectArray* array, int16_t id, StringObject* name,
                                      ResType type) {
    // The first two bytes are held for the count, filled in once the items are known. "ab" and a
    // null item give a count of 2, then 02 61 62 and 00.
    std::vector<uint8_t> data(2, 0);
    uint16_t count = 0;
    for (int32_t i = 1; i <= array->GetCount() && count < 0xFFFF; ++i) {
        uint8_t pascal[256] = {0};
        // A null item is written as an empty string, so the items after it keep their index.
        if (StringObject* item = array->GetItem(i)) item->GetPascal(pascal, 255, kMacKind);
        data.insert(data.end(), pascal, pascal + 1 + pascal[0]);
        ++count;
    }
    std::memcpy(data.data(), &count, 2);
    // The cached list may be the one about to be replaced, so it is released before the removal.
    if (type == kResTypeStrList) DropStringCache();
    if (id != -1) RemoveResourceById(type, id);
    return AddResource(type, id, name, data.data(), int32_t(data.size()));
}
