/*
 * Keeps typed, numbered resources packed in one block of memory and serves each as a handle of its
 * own. Parse reads the block's heads into a tree of types, each with a tree of ids; GetResource
 * copies an entry's data out on first use and counts its users, and the release methods count them
 * down. Edits touch only the index and the loaded handles until Update builds a new block and
 * copies it over the old one. A fuzz entry at the end checks that a written block reads back the
 * same.
 */
#include "framework/foundation/ResourceContainer.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/ResourceFlip.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Nodes of the index: a type node holds the id tree of its entries.
struct ResourceContainer::EntryNode {
    EntryNode* left = nullptr;
    EntryNode* right = nullptr;
    // loaded_ and the callers of Find point straight at this member, so a node stays where it was
    // allocated until it is deleted; Unlink only moves links.
    ContainerEntry entry{};
};

struct ResourceContainer::TypeNode {
    TypeNode* left = nullptr;
    TypeNode* right = nullptr;
    EntryNode* ids = nullptr;
    // The rightmost node of the id tree (null: not known). An id above it goes
    // to its right, which is where the walk from the root would end, so a
    // block stored in ascending order parses in linear time with the same tree.
    EntryNode* largest = nullptr;
    int32_t count = 0;
    ResType type = 0;
    // The id tree's nodes in ascending id order, for lookups by id in a type
    // of many entries (the tree, which a sorted block makes a list, would
    // walk them one by one). Made at the first such lookup after a change
    // that does not simply add the largest id; the tree stays the authority.
    std::vector<EntryNode*> byId;
    bool byIdValid = false;
};

namespace {

constexpr uint8_t kSignature[4] = {'S', 'E', 'R', 'V'};
// Each opposite form is the same four bytes reversed, as a host of the other byte order leaves
// them; Parse learns the block's byte order from the signature it meets.
constexpr uint8_t kOppositeSignature[4] = {'V', 'R', 'E', 'S'};
constexpr uint8_t kVersion[4] = {'0', '0', '1', '0'};
constexpr uint8_t kMarker[4] = {0xA1, 0xA1, 0x8E, 0x8E};
constexpr uint8_t kOppositeMarker[4] = {0x8E, 0x8E, 0xA1, 0xA1};
constexpr int32_t kHeaderSize = 12;
// Marker 4, type 4, name 32, data size 4, id 2 and reserved 2 make 48; the data follows, padded to
// a multiple of 4.
constexpr int32_t kEntryHeadSize = 48;

uint32_t Read32(const uint8_t* p, bool opposite) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return opposite ? __builtin_bswap32(v) : v;
}

uint16_t Read16(const uint8_t* p, bool opposite) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return opposite ? __builtin_bswap16(v) : v;
}

void SetPascalName(uint8_t name[32], StringObject* string) {
    // The whole field is cleared first, so the bytes after a short name go into the block as
    // zeros. The length byte and at most 31 characters fill the 32 bytes; a null string leaves an
    // empty name.
    std::memset(name, 0, 32);
    if (string) string->GetPascal(name, 31, kMacKind);
}

// Removes the node at *link: a node with two children gives its place to
// the right child, and its left subtree hangs under the leftmost node of
// that right subtree.
template <typename Node> void Unlink(Node** link) {
    // Only links change; the caller deletes the node. With 5 over 3 and 8, and 7 to the left of 8,
    // removing 5 puts 8 in its place and hangs 3 under 7, which keeps the order 3, 7, 8.
    Node* node = *link;
    if (!node->left) *link = node->right;
    else if (!node->right) *link = node->left;
    else {
        Node* leftmost = node->right;
        while (leftmost->left)
            leftmost = leftmost->left;
        leftmost->left = node->left;
        *link = node->right;
    }
}

// In-order walk without recursion.
template <typename Node, typename Visit> void InOrder(Node* root, Visit visit) {
    // The stack lives on the heap, so a tree that has grown into one long list, as ascending ids
    // make it, cannot exhaust the call stack.
    std::vector<Node*> stack;
    Node* node = root;
    while (node || !stack.empty()) {
        while (node) {
            stack.push_back(node);
            node = node->left;
        }
        node = stack.back();
        stack.pop_back();
        // A false answer ends the walk. The node is read again on the next line, so visit must not
        // delete it.
        if (!visit(node)) return;
        node = node->right;
    }
}

} // namespace

ResourceContainer::ResourceContainer(Handle block, bool createNew) : block_(block) {
    if (createNew) {
        valid_ = 1;
        // Marked changed from the start, so even a container that gets no entries is written, as a
        // bare 12-byte header.
        changed_ = 1;
        std::memcpy(&signature_, kSignature, 4);
        std::memcpy(&version_, kVersion, 4);
        count_ = 0;
        return;
    }
    Parse();
}

ResourceContainer::ResourceContainer(const void* block, int32_t size)
    : pointer_(static_cast<const uint8_t*>(block)), pointerSize_(size < 0 ? 0 : size) {
    // Set before Parse, because LockBlock chooses by it between the plain pointer and the handle.
    // The memory is not copied, so it has to stay in place while GetResource may read from it.
    readOnly_ = 1;
    Parse();
}

ResourceContainer::~ResourceContainer() {
    DropStringCache();
    // Update reads the entries and their handles, so it has to run before FreeIndex deletes them.
    if (valid_ && !readOnly_ && changed_) Update();
    FreeIndex();
}

void ResourceContainer::FreeIndex() {
    HandleManager* manager = GetHandleManager();
    std::vector<TypeNode*> types = Types();
    // Nodes are gathered first and deleted afterwards, because InOrder still reads a node after
    // visiting it. A loaded handle is disposed of even while its use count is above 0; only a
    // detached one lives on.
    for (TypeNode* t : types) {
        std::vector<EntryNode*> nodes;
        InOrder(t->ids, [&](EntryNode* n) {
            nodes.push_back(n);
            return true;
        });
        for (EntryNode* n : nodes) {
            if (n->entry.handle) manager->DisposeHandle(n->entry.handle);
            delete n;
        }
        delete t;
    }
    types_ = nullptr;
    typeCount_ = 0;
    loaded_.clear();
}

// Gives the start and size of the packed block, or null and 0 without one. Each call is paired
// with UnlockBlock, which does nothing for plain memory.
const uint8_t* ResourceContainer::LockBlock(int32_t* size) {
    if (readOnly_) {
        *size = pointerSize_;
        return pointer_;
    }
    if (!block_) {
        *size = 0;
        return nullptr;
    }
    *size = GetHandleManager()->GetHandleSize(block_);
    return static_cast<const uint8_t*>(GetHandleManager()->LockHandle(block_));
}

void ResourceContainer::UnlockBlock() {
    if (!readOnly_ && block_) GetHandleManager()->UnlockHandle(block_);
}

// Builds the index from the block's heads and leaves the data where it is. A block that is too
// short or has neither signature leaves valid_ at 0; a bad head further on only ends the loop, and
// the entries read so far are kept.
void ResourceContainer::Parse() {
    valid_ = changed_ = opposite_ = 0;
    types_ = nullptr;
    typeCount_ = 0;
    int32_t size = 0;
    const uint8_t* p = LockBlock(&size);
    if (!p || size < kHeaderSize) {
        UnlockBlock();
        return;
    }
    if (std::memcmp(p, kOppositeSignature, 4) == 0) opposite_ = 1;
    else if (std::memcmp(p, kSignature, 4) != 0) {
        UnlockBlock();
        return;
    }
    bool opposite = opposite_ != 0;
    std::memcpy(&signature_, kSignature, 4);
    version_ = Read32(p + 4, opposite);
    count_ = Read32(p + 8, opposite);
    valid_ = 1;
    const uint8_t* marker = opposite ? kOppositeMarker : kMarker;
    int64_t at = kHeaderSize;
    for (uint32_t step = 0; step < count_ && at < size; ++step) {
        if (at + 4 > size) break;
        if (std::memcmp(p + at, marker, 4) != 0) {
            at += 4;
            continue;
        }
        // The head must lie inside the block and the data in what is left.
        if (at + kEntryHeadSize > size) break;
        const uint8_t* head = p + at;
        uint32_t dataSize = Read32(head + 40, opposite);
        // The head was found to fit, so the difference is not negative and the cast keeps its
        // value.
        if (dataSize > uint64_t(size - (at + kEntryHeadSize))) break;
        ContainerEntry e{};
        e.type = Read32(head + 4, opposite);
        std::memcpy(e.name, head + 8, 32);
        if (e.name[0] > 31) e.name[0] = 31;
        e.size = dataSize;
        e.id = int16_t(Read16(head + 44, opposite));
        e.reserved = int16_t(Read16(head + 46, opposite));
        e.offset = int32_t(at + kEntryHeadSize);
        // Insert refuses an id the type already has, so the first of two equal entries wins. Any
        // entry read marks the container changed, so a handle-based block is rewritten even
        // without an edit.
        if (Insert(e)) changed_ = 1;
        // Data is padded to 4 bytes: 5 bytes take (5 + 3) & ~3 = 8, so the next head lies 48 + 8 =
        // 56 bytes on.
        at += kEntryHeadSize + ((int64_t(dataSize) + 3) & ~int64_t(3));
    }
    UnlockBlock();
}

ResourceContainer::TypeNode* ResourceContainer::FindType(ResType type) {
    TypeNode* node = types_;
    while (node && node->type != type)
        node = type < node->type ? node->left : node->right;
    return node;
}

ContainerEntry* ResourceContainer::Find(ResType type, int16_t id) {
    TypeNode* t = FindType(type);
    constexpr int32_t kWalkedAtMost = 16;
    if (t && t->count > kWalkedAtMost) {
        if (!t->byIdValid) {
            t->byId.clear();
            t->byId.reserve(size_t(t->count));
            InOrder(t->ids, [&](EntryNode* n) {
                t->byId.push_back(n);
                return true;
            });
            t->byIdValid = true;
        }
        // lower_bound stops at the first id that is not smaller, so the id itself still has to be
        // compared: a search for 6 between neighbours 5 and 9 lands on 9 and answers null.
        auto found = std::lower_bound(t->byId.begin(), t->byId.end(), id,
                                      [](const EntryNode* n, int16_t key) { return n->entry.id < key; });
        return found != t->byId.end() && (*found)->entry.id == id ? &(*found)->entry : nullptr;
    }
    EntryNode* node = t ? t->ids : nullptr;
    while (node && node->entry.id != id)
        node = id < node->entry.id ? node->left : node->right;
    return node ? &node->entry : nullptr;
}

// Searches only the entries in loaded_, so a handle from elsewhere, or one whose last use was
// released, is not found.
ContainerEntry* ResourceContainer::FindLoaded(Handle resource) {
    if (!resource) return nullptr;
    for (ContainerEntry* e : loaded_)
        if (e->handle == resource) return e;
    return nullptr;
}

// Adds a copy of the entry, making the type node if needed, and answers false when the id is
// taken. The links are addresses of the pointer to fill, so an empty root needs no case of its
// own.
bool ResourceContainer::Insert(const ContainerEntry& entry) {
    TypeNode** typeLink = &types_;
    while (*typeLink && (*typeLink)->type != entry.type)
        typeLink = entry.type < (*typeLink)->type ? &(*typeLink)->left : &(*typeLink)->right;
    if (!*typeLink) {
        *typeLink = new TypeNode;
        (*typeLink)->type = entry.type;
        ++typeCount_;
    }
    TypeNode* t = *typeLink;
    if (!t->largest && t->ids) {
        t->largest = t->ids;
        while (t->largest->right) t->largest = t->largest->right;
    }
    EntryNode** link = &t->ids;
    if (t->largest && entry.id > t->largest->entry.id) {
        link = &t->largest->right;
    } else {
        while (*link) {
            if ((*link)->entry.id == entry.id) return false;
            link = entry.id < (*link)->entry.id ? &(*link)->left : &(*link)->right;
        }
    }
    *link = new EntryNode;
    (*link)->entry = entry;
    if (t->byIdValid) {
        // An id above the last keeps the vector sorted: 7 is appended to 1, 5, while 3 would have
        // to go between them and makes Find build the vector again.
        if (t->byId.empty() || entry.id > t->byId.back()->entry.id) t->byId.push_back(*link);
        else t->byIdValid = false;
    }
    if (!t->largest || entry.id > t->largest->entry.id) t->largest = *link;
    ++t->count;
    changed_ = 1;
    return true;
}

// Clears the references to an entry from the string cache, loaded_ and the tree before deleting
// its node; an absent type or id changes nothing. Pointers to the entry are dead afterwards, and
// so is the type node if this was its last entry.
void ResourceContainer::RemoveEntry(ResType type, int16_t id) {
    TypeNode** typeLink = &types_;
    while (*typeLink && (*typeLink)->type != type)
        typeLink = type < (*typeLink)->type ? &(*typeLink)->left : &(*typeLink)->right;
    if (!*typeLink) return;
    TypeNode* t = *typeLink;
    EntryNode** link = &t->ids;
    while (*link && (*link)->entry.id != id)
        link = id < (*link)->entry.id ? &(*link)->left : &(*link)->right;
    if (!*link) return;
    EntryNode* node = *link;
    ContainerEntry* e = &node->entry;
    if (e->handle) {
        ForgetStringCache(e->handle);
        GetHandleManager()->DisposeHandle(e->handle);
    }
    loaded_.erase(std::remove(loaded_.begin(), loaded_.end(), e), loaded_.end());
    Unlink(link);
    // The node may have been the largest, and byId may still hold its address, so neither can be
    // kept.
    t->largest = nullptr;
    t->byIdValid = false;
    delete node;
    if (--t->count == 0) {
        Unlink(typeLink);
        delete t;
        --typeCount_;
    }
    changed_ = 1;
}

// The pointers come in ascending id order, negative ids first, and a null node gives none. The
// vector is a snapshot, so a caller can remove entries while going through it.
std::vector<ContainerEntry*> ResourceContainer::EntriesOf(TypeNode* node) {
    std::vector<ContainerEntry*> entries;
    if (node) InOrder(node->ids, [&](EntryNode* n) {
            entries.push_back(&n->entry);
            return true;
        });
    return entries;
}

std::vector<ResourceContainer::TypeNode*> ResourceContainer::Types() {
    std::vector<TypeNode*> types;
    InOrder(types_, [&](TypeNode* t) {
        types.push_back(t);
        return true;
    });
    return types;
}

int16_t ResourceContainer::AddResource(ResType type, int16_t id, StringObject* name,
                                       const void* data, int32_t size) {
    if (!valid_ || readOnly_ || size < 0) return -1;
    // An id of -1 asks for a free one, and a taken id is replaced by a free one too, so the caller
    // has to use the answered id.
    if (id == -1 || Find(type, id)) id = UniqueId(type);
    if (id == -1) return -1;
    Handle h = data ? GetHandleManager()->NewHandleFromData(data, size)
                    : GetHandleManager()->NewHandleClear(size, 0);
    if (!h) return -1;
    if (type == kResTypeStrList) DropStringCache();
    ContainerEntry e{};
    e.type = type;
    SetPascalName(e.name, name);
    e.size = uint32_t(size);
    e.id = id;
    // No place in the block yet: the data lives only in the handle, which kEntryChanged keeps from
    // being disposed of on release until Update has written it.
    e.offset = -1;
    e.handle = h;
    e.flags = kEntryChanged;
    Insert(e);
    // Insert copied e into a node, so loaded_ takes the address of that node's entry. The use
    // count is still 0, so Update disposes of the handle unless GetResource was called in between.
    loaded_.push_back(Find(type, id));
    return id;
}

bool ResourceContainer::RemoveResource(Handle resource) {
    if (!valid_ || readOnly_) return false;
    ContainerEntry* e = FindLoaded(resource);
    if (!e) return false;
    // The type and id go by value, since the entry they are read from is deleted during the call.
    RemoveEntry(e->type, e->id);
    return true;
}

bool ResourceContainer::RemoveResourceById(ResType type, int16_t id) {
    if (!valid_ || readOnly_ || !Find(type, id)) return false;
    if (type == kResTypeStrList && id == cachedListId_) DropStringCache();
    RemoveEntry(type, id);
    return true;
}

int16_t ResourceContainer::IdByName(ResType type, const uint8_t* name) {
    TypeNode* t = FindType(type);
    if (!t) return -1;
    UnicodeString255 wanted;
    wanted.SetFromPascal(name);
    // Node first, then left, then right.
    std::vector<EntryNode*> stack{t->ids};
    // When names repeat, the tree's shape decides: with id 10 stored before id 5 under the same
    // name, 10 is the root and is answered.
    while (!stack.empty()) {
        EntryNode* n = stack.back();
        stack.pop_back();
        if (!n) continue;
        UnicodeString63 stored;
        stored.SetFromPascal(n->entry.name);
        if (stored.CompareString(&wanted, 0) == 0) return n->entry.id;
        stack.push_back(n->right);
        stack.push_back(n->left);
    }
    return -1;
}

Handle ResourceContainer::GetNamedResource(ResType type, const char* name, uint8_t* isRecord) {
    return ResourceFile::GetNamedResource(type, name, isRecord);
}

Handle ResourceContainer::GetNamedResource(ResType type, const uint8_t* name, uint8_t* isRecord) {
    if (isRecord) *isRecord = 0;
    if (!valid_) return 0;
    int16_t id = IdByName(type, name);
    return id == -1 ? 0 : GetResource(type, id, isRecord);
}

Handle ResourceContainer::GetNamedResource(ResType type, StringObject* name, uint8_t* isRecord) {
    // A name that is exactly a 16-bit decimal number is that id.
    char text[16];
    name->GetCString(text, sizeof text, kAnsiKind);
    int32_t length = name->GetLength();
    // The longest such number, -32768, has 6 characters. 128 asks for id 128, while 40000 is out
    // of range and +5 starts with neither digit nor minus, so both are looked up as names. A
    // number whose id is absent is not tried as a name.
    if (length > 0 && length < 7) {
        char* end = nullptr;
        long value = std::strtol(text, &end, 10);
        if (*end == 0 && end != text && value >= -32768 && value <= 32767 &&
            (std::isdigit(uint8_t(text[0])) || text[0] == '-'))
            return GetResource(type, int16_t(value), isRecord);
    }
    return ResourceFile::GetNamedResource(type, name, isRecord);
}

// Answers the entry's one shared handle, loading it on first use, and counts a use that a release
// has to match. 0 means an invalid container, no such entry or no memory.
Handle ResourceContainer::GetResource(ResType type, int16_t id, uint8_t* isRecord) {
    if (isRecord) *isRecord = 0;
    if (!valid_) return 0;
    ContainerEntry* e = Find(type, id);
    if (!e) return 0;
    HandleManager* manager = GetHandleManager();
    if (!e->handle) {
        e->handle = manager->NewEmptyHandle();
        if (!e->handle) return 0;
        // Marks the empty handle as still to be filled. If SetHandleSize fails below, the mark
        // stays and the next call tries again.
        e->flags = uint8_t((e->flags & ~(kEntryChanged | kEntryConverted)) | kEntryUnfilled);
    }
    if (e->flags & kEntryUnfilled) {
        if (!manager->SetHandleSize(e->handle, int32_t(e->size))) return 0;
        int32_t size = 0;
        const uint8_t* block = LockBlock(&size);
        void* data = manager->LockHandle(e->handle);
        if (block && e->offset >= 0 && int64_t(e->offset) + e->size <= size)
            std::memcpy(data, block + e->offset, e->size);
        if (opposite_) {
            FlipToHost(type, data, int32_t(e->size));
            e->flags |= kEntryConverted;
        }
        manager->UnlockHandle(e->handle);
        UnlockBlock();
        e->flags &= uint8_t(~kEntryUnfilled);
    }
    // AddResource lists an entry while its use count is still 0, so the search keeps it from being
    // listed twice.
    if (e->useCount == 0 && std::find(loaded_.begin(), loaded_.end(), e) == loaded_.end())
        loaded_.push_back(e);
    ++e->useCount;
    return e->handle;
}

int16_t ResourceContainer::GetResourceId(Handle resource) {
    ContainerEntry* e = FindLoaded(resource);
    return e ? e->id : -1;
}

int16_t ResourceContainer::GetIdByIndex(ResType type, int16_t index) {
    if (!valid_ || index < 1) return -1;
    std::vector<ContainerEntry*> entries = EntriesOf(FindType(type));
    // index counts from 1 in ascending id order: among ids -5, 2 and 9, index 2 gives 2 and index
    // 4 gives -1.
    return size_t(index) <= entries.size() ? entries[size_t(index - 1)]->id : -1;
}

int16_t ResourceContainer::GetIdByName(ResType type, const uint8_t* name) {
    return valid_ ? IdByName(type, name) : -1;
}

LongArray* ResourceContainer::GetTypes() {
    auto* types = new LongArray;
    if (valid_)
        for (TypeNode* t : Types())
            types->AppendLong(int32_t(t->type), false);
    return types;
}

int16_t ResourceContainer::UniqueId(ResType type) {
    if (!valid_) return -1;
    if (!types_) return 1;
    TypeNode* t = FindType(type);
    // Below 32000 entries at least one id from 1 to 32000 is free, so the random tries can end;
    // with all of them taken they might not.
    if (t && t->count >= 32000) return -1;
    for (;;) {
        int16_t id = int16_t(GetSystemEnvironment()->RandomBetween(1, 32001));
        if (!Find(type, id)) return id;
    }
}

ObjectArray* ResourceContainer::GetResourceNames(ResType type) {
    auto* names = new ObjectArray;
    if (valid_)
        for (ContainerEntry* e : EntriesOf(FindType(type))) {
            auto* name = new UnicodeString63;
            name->SetFromPascal(e->name);
            names->AppendObject(name, false);
        }
    return names;
}

ShortArray* ResourceContainer::GetResourceIds(ResType type) {
    auto* ids = new ShortArray;
    if (valid_)
        for (ContainerEntry* e : EntriesOf(FindType(type)))
            ids->AppendShort(e->id, false);
    return ids;
}

// Gives back one use; the entry leaves loaded_ only with the last one. From then on its handle is
// unknown to FindLoaded, even where a changed entry still keeps it, until GetResource lists it
// again.
void ResourceContainer::Unload(ContainerEntry* e) {
    if (e->useCount > 0) --e->useCount;
    if (e->useCount > 0) return;
    loaded_.erase(std::remove(loaded_.begin(), loaded_.end(), e), loaded_.end());
    // A changed entry keeps its data in the handle until the next update.
    if (!(e->flags & kEntryChanged) && e->handle) {
        GetHandleManager()->DisposeHandle(e->handle);
        e->handle = 0;
        e->flags &= uint8_t(~(kEntryConverted | kEntryUnfilled));
    }
}

void ResourceContainer::ReleaseResourceById(ResType type, int16_t id) {
    if (!valid_) return;
    if (ContainerEntry* e = Find(type, id)) {
        ForgetStringCache(e->handle);
        Unload(e);
    }
}

void ResourceContainer::ReleaseResource(Handle resource) {
    if (ContainerEntry* e = FindLoaded(resource)) {
        ForgetStringCache(resource);
        Unload(e);
    }
}

// Writes the entries in host byte order into a fresh handle and copies that over block_ at the
// end, so running out of memory on the way leaves block and index as they were. Answers 0 when
// done or when nothing needs writing, 400 for an invalid container and 100 for lack of memory.
int32_t ResourceContainer::Update() {
    if (!valid_) return 400;
    if (readOnly_ || !changed_) return 0;
    HandleManager* manager = GetHandleManager();
    Handle fresh = manager->NewHandle(kHeaderSize, 0);
    if (!fresh) return 100;
    uint32_t written = 0;
    int32_t length = kHeaderSize;
    // New offsets wait here, because entries that are not loaded are still read from the old block
    // at their old ones.
    std::vector<std::pair<ContainerEntry*, int32_t>> offsets;
    for (TypeNode* t : Types()) {
        for (ContainerEntry* e : EntriesOf(t)) {
            int32_t padded = int32_t((int64_t(e->size) + 3) & ~int64_t(3));
            int32_t entryLength = kEntryHeadSize + padded;
            if (!manager->SetHandleSizeClear(fresh, length + entryLength)) {
                manager->DisposeHandle(fresh);
                return 100;
            }
            // Resizing may move the data, so the address is taken anew in each round.
            auto* out = static_cast<uint8_t*>(manager->LockHandle(fresh)) + length;
            std::memcpy(out, kMarker, 4);
            std::memcpy(out + 4, &e->type, 4);
            std::memcpy(out + 8, e->name, 32);
            std::memcpy(out + 40, &e->size, 4);
            std::memcpy(out + 44, &e->id, 2);
            std::memcpy(out + 46, &e->reserved, 2);
            if (e->handle && !(e->flags & kEntryUnfilled)) {
                int32_t have = manager->GetHandleSize(e->handle);
                int32_t n = have < int32_t(e->size) ? have : int32_t(e->size);
                std::memcpy(out + kEntryHeadSize, manager->LockHandle(e->handle), size_t(n));
                manager->UnlockHandle(e->handle);
            } else if (e->offset >= 0) {
                // Not loaded, so the data still lies in the old block, in that block's byte order.
                // The flip is done on the new copy and leaves the old block alone.
                int32_t blockSize = 0;
                const uint8_t* block = LockBlock(&blockSize);
                if (block && int64_t(e->offset) + e->size <= blockSize) {
                    std::memcpy(out + kEntryHeadSize, block + e->offset, e->size);
                    if (opposite_) FlipToHost(e->type, out + kEntryHeadSize, int32_t(e->size));
                }
                UnlockBlock();
            }
            manager->UnlockHandle(fresh);
            offsets.emplace_back(e, length + kEntryHeadSize);
            length += entryLength;
            ++written;
        }
    }
    uint32_t count = written > 65535 ? 65535 : written;
    auto* header = static_cast<uint8_t*>(manager->LockHandle(fresh));
    std::memcpy(header, kSignature, 4);
    std::memcpy(header + 4, kVersion, 4);
    std::memcpy(header + 8, &count, 4);
    manager->UnlockHandle(fresh);
    if (!manager->SetHandleSize(block_, length)) {
        manager->DisposeHandle(fresh);
        return 100;
    }
    std::memcpy(manager->LockHandle(block_), manager->LockHandle(fresh), size_t(length));
    manager->UnlockHandle(fresh);
    manager->UnlockHandle(block_);
    manager->DisposeHandle(fresh);
    for (auto& [e, offset] : offsets) {
        e->offset = offset;
        // The block now holds the data in host order.
        e->flags &= uint8_t(~(kEntryChanged | kEntryConverted));
        // With no user left the handle only repeats what the block now holds, so it goes, and a
        // later GetResource reads the data back.
        if (e->useCount == 0 && e->handle) {
            loaded_.erase(std::remove(loaded_.begin(), loaded_.end(), e), loaded_.end());
            manager->DisposeHandle(e->handle);
            e->handle = 0;
            e->flags = 0;
        }
    }
    count_ = count;
    std::memcpy(&version_, kVersion, 4);
    changed_ = 0;
    // The new block is in host order, so later loads must not flip it.
    opposite_ = 0;
    return 0;
}

Handle ResourceContainer::GetIndexedResource(ResType type, int16_t index, uint8_t* isRecord) {
    if (isRecord) *isRecord = 0;
    if (!valid_ || index < 1) return 0;
    std::vector<ContainerEntry*> entries = EntriesOf(FindType(type));
    if (size_t(index) > entries.size()) return 0;
    return GetResource(type, entries[size_t(index - 1)]->id, isRecord);
}

void ResourceContainer::GetResourceName(StringObject* name, ResType type, int16_t id) {
    name->SetEmpty(false);
    if (!valid_) return;
    if (ContainerEntry* e = Find(type, id)) name->SetFromPascal(e->name);
}

void ResourceContainer::GetResourceNameOf(StringObject* name, Handle resource) {
    name->SetEmpty(false);
    if (ContainerEntry* e = FindLoaded(resource)) name->SetFromPascal(e->name);
}

int16_t ResourceContainer::CountResources(ResType type) {
    TypeNode* t = valid_ ? FindType(type) : nullptr;
    return t ? int16_t(t->count > 32767 ? 32767 : t->count) : 0;
}

void* ResourceContainer::LockResource(Handle resource) {
    return FindLoaded(resource) ? GetHandleManager()->LockHandle(resource) : nullptr;
}

void ResourceContainer::UnlockResource(Handle resource) {
    if (FindLoaded(resource)) GetHandleManager()->UnlockHandle(resource);
}

int32_t ResourceContainer::GetResourceSize(Handle resource) {
    return FindLoaded(resource) ? GetHandleManager()->GetHandleSize(resource) : 0;
}

const uint8_t* ResourceContainer::LockResourceSized(Handle resource, int32_t* size) {
    if (!FindLoaded(resource)) {
        *size = 0;
        return nullptr;
    }
    HandleManager* manager = GetHandleManager();
    auto* p = static_cast<const uint8_t*>(manager->LockHandle(resource));
    *size = manager->GetHandleSize(resource);
    return p;
}

bool ResourceContainer::SetResourceSize(Handle resource, int32_t size) {
    if (readOnly_ || size < 0) return false;
    ContainerEntry* e = FindLoaded(resource);
    if (!e || !GetHandleManager()->SetHandleSize(resource, size)) return false;
    // The new size is recorded at once and the entry marked changed, so releasing it before Update
    // does not lose the resized data.
    e->size = uint32_t(size);
    e->flags |= kEntryChanged;
    changed_ = 1;
    return true;
}

Handle ResourceContainer::DetachResource(Handle resource) {
    ContainerEntry* e = FindLoaded(resource);
    if (!e) return 0;
    ForgetStringCache(resource);
    // Changed data exists only in the handle, so the entry keeps that one for Update and the
    // caller gets a duplicate. Unload does not dispose of a changed entry's handle, so it can
    // still be copied.
    if (e->flags & kEntryChanged) {
        Unload(e);
        return GetHandleManager()->DuplicateHandle(resource);
    }
    if (e->useCount > 0) --e->useCount;
    if (e->useCount == 0) loaded_.erase(std::remove(loaded_.begin(), loaded_.end(), e), loaded_.end());
    // The entry forgets the handle without disposing of it; it is the caller's now, and the next
    // GetResource reads the data from the block again.
    e->handle = 0;
    e->flags &= uint8_t(~(kEntryConverted | kEntryUnfilled));
    return resource;
}

// Writes nothing itself: the mark keeps the handle after release and makes the next Update write
// its data.
bool ResourceContainer::WriteResource(Handle resource) {
    if (readOnly_) return true;
    ContainerEntry* e = FindLoaded(resource);
    if (!e) return false;
    e->flags |= kEntryChanged;
    changed_ = 1;
    return true;
}

int32_t ResourceContainer::GetSizeOnDisk(ResType type, int16_t id) {
    ContainerEntry* e = valid_ ? Find(type, id) : nullptr;
    return e ? int32_t(e->size) : 0;
}

bool ResourceContainer::RemoveAllOfType(ResType type) {
    if (!valid_ || readOnly_) return false;
    bool ok = true;
    // The last removal deletes the type node too, so the loop runs over a snapshot and not over
    // the tree.
    for (ContainerEntry* e : EntriesOf(FindType(type))) {
        int16_t id = e->id;
        // The removal stands before ok, so one failure does not stop the rest.
        ok = RemoveResourceById(type, id) && ok;
    }
    return ok;
}

bool ResourceContainer::SetResourceName(ResType type, int16_t id, StringObject* name) {
    if (readOnly_) return true;
    ContainerEntry* e = valid_ ? Find(type, id) : nullptr;
    if (!e) return false;
    SetPascalName(e->name, name);
    // The name is kept in the entry, not in the handle, so only the container is marked and the
    // loaded data can still be dropped on release.
    changed_ = 1;
    return true;
}

bool ResourceContainer::HasResource(ResType type, int16_t id) {
    return valid_ && Find(type, id) != nullptr;
}

namespace {

// One resource as the fuzz target sees it through the container's interface.
struct SeenResource {
    ResType type;
    int16_t id;
    std::vector<uint8_t> name;
    std::vector<uint8_t> data;
    bool operator==(const SeenResource&) const = default;
};

// Every resource of the container by type and id, with its name and data.
std::vector<SeenResource> SeeAll(ResourceContainer& container) {
    std::vector<SeenResource> seen;
    LongArray* types = container.GetTypes();
    for (int32_t i = 1; i <= types->GetCount(); ++i) {
        int32_t type = 0;
        types->GetElement(i, &type);
        ShortArray* ids = container.GetResourceIds(ResType(type));
        for (int32_t j = 1; j <= ids->GetCount(); ++j) {
            int16_t id = 0;
            ids->GetElement(j, &id);
            SeenResource r{ResType(type), id, {}, {}};
            UnicodeString63 name;
            container.GetResourceName(&name, ResType(type), id);
            uint8_t pascal[64];
            name.GetPascal(pascal, 63, kMacKind);
            r.name.assign(pascal, pascal + 1 + pascal[0]);
            if (Handle h = container.GetResource(ResType(type), id, nullptr)) {
                int32_t n = container.GetResourceSize(h);
                auto* p = static_cast<const uint8_t*>(container.LockResource(h));
                if (p && n > 0) r.data.assign(p, p + n);
                container.UnlockResource(h);
                container.ReleaseResource(h);
            }
            seen.push_back(std::move(r));
        }
        delete ids;
    }
    delete types;
    return seen;
}

void FuzzCheck(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", message);
    std::abort();
}

} // namespace

// A refused block (not a container) is left as it was; an accepted one
// written back by Update parses again to the same resources (types, ids,
// names and data in host order), a second Update of that writes the very same
// bytes, and no handle outlives the containers.
extern "C" int ResourceContainerFuzzOne(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    HandleManager* manager = GetHandleManager();
    int32_t handles = TbxLiveHandleCount();
    Handle block = manager->NewHandleFromData(data, int32_t(size));
    if (!block) return 0;
    auto bytes = [&] {
        auto* p = static_cast<const uint8_t*>(manager->LockHandle(block));
        std::vector<uint8_t> b(p, p + manager->GetHandleSize(block));
        manager->UnlockHandle(block);
        return b;
    };
    bool accepted;
    {
        ResourceContainer container(block, false);
        accepted = container.IsValid();
        std::vector<SeenResource> seen = SeeAll(container);
        if (!accepted) {
            FuzzCheck(seen.empty(), "a refused block has no resources");
            FuzzCheck(container.Update() == 400, "a refused block is not written");
            FuzzCheck(bytes() == std::vector<uint8_t>(data, data + size),
                      "a refused block is left as it was");
        } else {
            FuzzCheck(container.Update() == 0, "an accepted container is written");
            std::vector<uint8_t> first = bytes();
            // Both containers share the block. The first has written it and has no change left, so
            // its destructor does not write over what the second one does.
            ResourceContainer again(block, false);
            FuzzCheck(again.IsValid(), "a written container parses again");
            FuzzCheck(SeeAll(again) == seen, "a written container holds the same resources");
            FuzzCheck(again.Update() == 0 && bytes() == first,
                      "writing it again gives the same bytes");
        }
    }
    // The containers' destructors may still use the block, so it is disposed of only after their
    // scope has ended.
    manager->DisposeHandle(block);
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the containers");
    return accepted ? 1 : 0;
}
