/*
 * Keeps a list of data kinds, each with an offer and an accept flag, in one packed memory block,
 * and matches what a drag offers against what a target accepts. Names are found by scanning the
 * entries, and an entry whose flags are both cleared is closed up by the ones after it. The
 * getters read a missing block as an empty target, so a failed allocation needs no state of its
 * own. Growing or replacing the description moves the block, which makes earlier entry pointers
 * stale.
 */
#include "framework/views/DropTarget.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/BufferStrings.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectArray.h"

#include <cstring>

namespace {

// The first five offsets count from the block's start, the last four from an entry's start: the
// name of entry 2 begins at 26 + 70 + 4 = 100.
enum : int32_t {
    kVersionAt = 0,
    kInsetsAt = 2,
    kActionsAt = 18,
    kCapacityAt = 22,
    kCountAt = 24,
    kOfferAt = 0,
    kAcceptAt = 1,
    kLengthAt = 2,
    kNameAt = 4,
};

// Copies bytes instead of casting the pointer, because the packed layout puts 32-bit fields at
// offsets such as 2 and 18, which are not multiples of 4.
template <typename T> T Read(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T> void Write(uint8_t* at, T value) { std::memcpy(at, &value, sizeof value); }

size_t BlockSize(int32_t entries) { return size_t(kDropHeaderSize) + size_t(kDropEntrySize) * size_t(entries); }

// The block must come back cleared: the constructor writes only version and capacity and relies on
// count, insets and actions being zero.
uint8_t* NewBlock(size_t size) {
    if (size > size_t(INT32_MAX)) return nullptr;
    return static_cast<uint8_t*>(GetHandleManager()->NewPointerClear(int32_t(size)));
}

void FreeBlock(uint8_t* block) {
    if (block) GetHandleManager()->DisposePointer(block);
}

// A block that came through CopyDescription keeps its stored lengths, so the limit is applied here
// before NameOf reads from its 32-character buffer.
int32_t NameLength(const uint8_t* entry) {
    uint16_t length = Read<uint16_t>(entry + kLengthAt);
    return length > kDropNameChars ? int32_t(kDropNameChars) : int32_t(length);
}

// The name's first 32 characters: kinds are kept and compared at that length.
void CutName(StringObject* name, UnicodeString40* out) {
    char16_t chars[kDropNameChars];
    int32_t count = name ? name->CopyCharacters(chars, kDropNameChars, kUnicodeKind) : 0;
    out->SetFromUnicodeChars(chars, 0, count);
}

void NameOf(const uint8_t* entry, UnicodeString40* out) {
    char16_t chars[kDropNameChars];
    std::memcpy(chars, entry + kNameAt, sizeof chars);
    out->SetFromUnicodeChars(chars, 0, NameLength(entry));
}

} // namespace

DropTarget::DropTarget() {
    block_ = NewBlock(BlockSize(1));
    if (!block_) return;
    Write<int16_t>(block_ + kVersionAt, 1);
    Write<uint16_t>(block_ + kCapacityAt, 1);
}

DropTarget::DropTarget(const DropTarget& other) : RootObject(other) { block_ = CopyDescription(other.block_); }

DropTarget::DropTarget(void* block, bool adopt) {
    block_ = adopt ? static_cast<uint8_t*>(block) : CopyDescription(static_cast<const uint8_t*>(block));
}

DropTarget::~DropTarget() { FreeBlock(block_); }

// The size is worked out from the block's own count, so the block must really hold that many
// entries; spare capacity is dropped.
uint8_t* DropTarget::CopyDescription(const uint8_t* block) {
    if (!block) return nullptr;
    uint16_t count = Read<uint16_t>(block + kCountAt);
    uint8_t* copy = NewBlock(BlockSize(count));
    if (!copy) return nullptr;
    std::memcpy(copy, block, BlockSize(count));
    Write<uint16_t>(copy + kCapacityAt, count);
    return copy;
}

// The old block is freed before the new one is read, so block must not be this object's own
// description. Null leaves the target without a block.
void DropTarget::SetDescription(const void* block) {
    FreeBlock(block_);
    block_ = CopyDescription(static_cast<const uint8_t*>(block));
}

bool DropTarget::SetDescriptionFromBytes(const void* bytes, size_t size) {
    auto* source = static_cast<const uint8_t*>(bytes);
    if (!source || size < size_t(kDropHeaderSize)) return false;
    uint16_t capacity = Read<uint16_t>(source + kCapacityAt);
    uint16_t count = Read<uint16_t>(source + kCountAt);
    // With a count of 2 the entries need 26 + 140 = 166 bytes, so 165 bytes are refused.
    if (count > capacity || BlockSize(count) > size) return false;
    uint8_t* copy = NewBlock(BlockSize(count));
    if (!copy) return false;
    std::memcpy(copy, source, BlockSize(count));
    Write<uint16_t>(copy + kCapacityAt, count);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* entry = copy + kDropHeaderSize + kDropEntrySize * i;
        if (Read<uint16_t>(entry + kLengthAt) > kDropNameChars) Write<uint16_t>(entry + kLengthAt, kDropNameChars);
    }
    // Freed only once the copy is complete, so the refusals above leave the old description in
    // place.
    FreeBlock(block_);
    block_ = copy;
    return true;
}

int32_t DropTarget::GetDescriptionSize() const { return int32_t(BlockSize(GetCount())); }

int32_t DropTarget::GetCapacity() const { return block_ ? Read<uint16_t>(block_ + kCapacityAt) : 0; }

int32_t DropTarget::GetCount() const { return block_ ? Read<uint16_t>(block_ + kCountAt) : 0; }

void DropTarget::SetCount(int32_t count) { Write<uint16_t>(block_ + kCountAt, uint16_t(count)); }

// Index 0 gives null, so the 0 that FindKind returns for an absent kind can be passed straight in.
// The pointer holds only until the block is replaced.
uint8_t* DropTarget::EntryAt(int32_t index) const {
    if (index < 1 || index > GetCount()) return nullptr;
    return block_ + kDropHeaderSize + kDropEntrySize * (index - 1);
}

void DropTarget::GetInsets(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
    int32_t insets[4] = {};
    if (block_) std::memcpy(insets, block_ + kInsetsAt, sizeof insets);
    *left = insets[0];
    *top = insets[1];
    *right = insets[2];
    *bottom = insets[3];
}

void DropTarget::SetInsets(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!block_) return;
    int32_t insets[4] = {left, top, right, bottom};
    std::memcpy(block_ + kInsetsAt, insets, sizeof insets);
}

int32_t DropTarget::GetFlags() const { return block_ ? Read<int32_t>(block_ + kActionsAt) : 0; }

void DropTarget::SetFlags(int32_t value) {
    if (block_) Write<int32_t>(block_ + kActionsAt, value);
}

bool DropTarget::EnsureCapacity(int32_t n) {
    if (!block_) return false;
    if (GetCapacity() >= n) return true;
    if (n > UINT16_MAX) return false;
    // Grows to exactly n. The old block is copied together with its old capacity word, which must
    // then be overwritten.
    uint8_t* grown = NewBlock(BlockSize(n));
    if (!grown) return false;
    std::memcpy(grown, block_, BlockSize(GetCapacity()));
    Write<uint16_t>(grown + kCapacityAt, uint16_t(n));
    FreeBlock(block_);
    block_ = grown;
    return true;
}

// Both sides are cut to 32 characters first, so names that differ only after that count as the
// same kind. A null name is searched for as an empty one.
int32_t DropTarget::FindKind(StringObject* name) const {
    UnicodeString40 wanted, held;
    CutName(name, &wanted);
    for (int32_t index = 1; index <= GetCount(); ++index) {
        NameOf(EntryAt(index), &held);
        if (held.CompareString(&wanted, 0) == 0) return index;
    }
    return 0;
}

bool DropTarget::IsOffered(StringObject* name) const {
    uint8_t* entry = EntryAt(FindKind(name));
    return entry && entry[kOfferAt];
}

bool DropTarget::IsAccepted(StringObject* name) const {
    uint8_t* entry = EntryAt(FindKind(name));
    return entry && entry[kAcceptAt];
}

bool DropTarget::AddKind(bool offer, bool accept, StringObject* name) {
    if (uint8_t* entry = EntryAt(FindKind(name))) {
        entry[kOfferAt] |= uint8_t(offer);
        entry[kAcceptAt] |= uint8_t(accept);
        return true;
    }
    int32_t count = GetCount();
    if (!EnsureCapacity(count + 1)) return false;
    // The count goes up before the lookup because EntryAt refuses an index beyond it, and the
    // lookup follows EnsureCapacity because that may move the block.
    SetCount(count + 1);
    uint8_t* entry = EntryAt(count + 1);
    std::memset(entry, 0, kDropEntrySize);
    entry[kOfferAt] = uint8_t(offer);
    entry[kAcceptAt] = uint8_t(accept);
    UnicodeString40 cut;
    CutName(name, &cut);
    char16_t chars[kDropNameChars] = {};
    int32_t length = cut.CopyCharacters(chars, kDropNameChars, kUnicodeKind);
    Write<uint16_t>(entry + kLengthAt, uint16_t(length));
    std::memcpy(entry + kNameAt, chars, sizeof chars);
    return true;
}

// The index returned is the one the entry had; after a removal the next entry, if there is one,
// has moved into it.
int32_t DropTarget::RemoveKind(bool offer, bool accept, StringObject* name) {
    int32_t index = FindKind(name);
    uint8_t* entry = EntryAt(index);
    if (!entry) return 0;
    if (offer) entry[kOfferAt] = 0;
    if (accept) entry[kAcceptAt] = 0;
    if (!entry[kOfferAt] && !entry[kAcceptAt]) RemoveEntryAt(index);
    return index;
}

// Removing entry 2 of 4 moves two entries (140 bytes) down and clears the freed last slot at 26 +
// 3 * 70 = 236.
void DropTarget::RemoveEntryAt(int32_t index) {
    uint8_t* entry = EntryAt(index);
    if (!entry) return;
    int32_t count = GetCount();
    std::memmove(entry, entry + kDropEntrySize, size_t(kDropEntrySize) * size_t(count - index));
    std::memset(block_ + BlockSize(count - 1), 0, kDropEntrySize);
    SetCount(count - 1);
}

// Walks from the last entry down, since a removal shifts later entries and a forward walk would
// skip one. The argument doubles as the flag's byte offset in the entry.
void DropTarget::ClearFlagAt(int32_t which) {
    for (int32_t index = GetCount(); index >= 1; --index) {
        uint8_t* entry = EntryAt(index);
        entry[which] = 0;
        if (!entry[kOfferAt] && !entry[kAcceptAt]) RemoveEntryAt(index);
    }
}

namespace {

bool Selected(const uint8_t* entry, bool offered, bool accepted) {
    return (offered && entry[kOfferAt]) || (accepted && entry[kAcceptAt]);
}

} // namespace

int32_t DropTarget::CountEntries(bool offered, bool accepted) const {
    int32_t selected = 0;
    for (int32_t index = 1; index <= GetCount(); ++index) selected += Selected(EntryAt(index), offered, accepted);
    return selected;
}

void DropTarget::GetKinds(bool offered, bool accepted, ObjectArray* array) const {
    array->SetCount(0, true);
    for (int32_t index = 1; index <= GetCount(); ++index) {
        if (!Selected(EntryAt(index), offered, accepted)) continue;
        auto* name = new UnicodeString40;
        NameOf(EntryAt(index), name);
        array->AppendObject(name, false);
    }
}

bool DropTarget::AddKinds(bool offer, bool accept, ObjectArray* array) {
    bool added = true;
    for (int32_t index = 1; added && index <= array->GetCount(); ++index)
        added = AddKind(offer, accept, array->GetItem(index));
    return added;
}

bool DropTarget::GetKindName(int32_t index, StringObject* name) const {
    uint8_t* entry = EntryAt(index);
    if (!entry) return false;
    UnicodeString40 held;
    NameOf(entry, &held);
    name->CopyFrom(&held);
    return true;
}

bool DropTarget::GetEntryFlags(int32_t index, bool* offer, bool* accept) const {
    uint8_t* entry = EntryAt(index);
    if (!entry) return false;
    *offer = entry[kOfferAt] != 0;
    *accept = entry[kAcceptAt] != 0;
    return true;
}

// One shared action bit is enough: actions 2 against flags 6 passes, 1 against 6 does not, and
// flags of 0 refuse whatever comes. Then the target's accepted names are looked up among the
// drag's offered ones.
bool DropTarget::AcceptsDrag(const DropTarget* drag, int32_t actions) const {
    if (!drag || (actions & GetFlags()) == 0) return false;
    UnicodeString40 name;
    for (int32_t index = 1; index <= GetCount(); ++index) {
        uint8_t* entry = EntryAt(index);
        if (!entry[kAcceptAt]) continue;
        NameOf(entry, &name);
        if (drag->IsOffered(&name)) return true;
    }
    return false;
}
