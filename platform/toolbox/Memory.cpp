// The master-pointer table and the blocks behind it.
//
// Each live handle owns one table entry. Its block is a system allocation
// with a 16-byte head in front of the caller's bytes (the head keeps the
// token so that TbxRecoverHandle can find the handle from an address) and
// room for at least `size` bytes: `capacity` is the room asked for, and a
// locked block that must pass it asks the allocator how much the block really
// holds (its usable size), since that is all a locked block may grow into.
//
// Blocks come from malloc and are resized with realloc: an unlocked block
// that must grow lets the allocator extend it where it lies or move it, and
// gets an eighth more room than asked, so that a series of small appends
// copies the block only now and then. A locked block never goes through
// realloc, since it may not move.
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MemoryChecks.h"

#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kBlockMagic = 0x48444C21;   // "HDL!"
constexpr uint32_t kPointerMagic = 0x50545221; // "PTR!"
constexpr size_t kHeadSize = 16;
using tbxmem::kGenerationMask;
using tbxmem::kIndexMask;

struct BlockHead {
    uint32_t magic;
    uint32_t token; // handle token, or 0 for a pointer block
    int32_t size;   // pointer blocks only
    uint32_t spare;
};
static_assert(sizeof(BlockHead) == kHeadSize);
// malloc aligns for max_align_t, so the caller's bytes after the head are
// 16-byte aligned too.
static_assert(alignof(std::max_align_t) >= 16);

using Entry = tbxmem::Slot;

// All state of the memory manager, in one place so that tests can reset it.
struct MemoryState {
    std::vector<Entry> table; // entry 0 is never used, so no token is 0
    uint32_t freeList = 0;    // index of the first free entry, 0 when none
    GrowZoneProc growZone = nullptr;
    bool inGrowZone = false;
    Handle growZoneHandle = 0;
    int64_t failAfter = -1;
    int64_t failAbove = -1;
    bool moveOnResize = false;
#ifdef QZ_TEST_BUILD
    bool strict = true;
#else
    bool strict = false;
#endif
    int32_t liveCount = 0;
    int64_t liveBytes = 0;
    int64_t partition = 0;
    ArenaBlockResolver arenaResolver = nullptr;
};

// Constant-initialised, so that reaching it costs nothing on the hot paths.
constinit MemoryState gMemory;

MemoryState& M() { return gMemory; }
OSErr& LastError() { return tbxmem::gHot.lastError; }
const CacheHandleResolver* Cache() { return tbxmem::gHot.cache; }

// Points the inline paths at the table again after it has grown.
void PublishTable() {
    tbxmem::gHot.slots = M().table.data();
    tbxmem::gHot.count = uint32_t(M().table.size());
}

// Room is asked in multiples of 16 bytes, at least 16: callers have long
// counted on a locked block of a few bytes having that much room.
uint32_t RoundUp16(uint64_t n) { return uint32_t((n + 15) & ~uint64_t(15)); }

Handle MakeToken(uint32_t index, uint8_t generation) {
    return (uint32_t(generation & kGenerationMask) << 23) | (index << 1);
}

[[noreturn]] void FatalBadHandle(Handle h, const char* call) {
    std::fprintf(stderr, "toolbox memory: %s was given handle 0x%08X, which names no live block\n",
                 call, h);
    std::abort();
}

// The entry of a live handle; null (with lastError set) for anything else.
Entry* Lookup(Handle h, const char* call) {
    MemoryState& m = M();
    if (h == 0) {
        LastError() = nilHandleErr;
        return nullptr;
    }
    if (Entry* e = tbxmem::LiveSlot(h)) return e;
    if (m.strict) FatalBadHandle(h, call);
    LastError() = memWZErr;
    return nullptr;
}

// Frees the block of every purgeable, unlocked handle but the one in use by
// the request in progress. Answers the bytes freed.
int64_t PurgeAll() {
    MemoryState& m = M();
    int64_t freed = 0;
    for (size_t i = 1; i < m.table.size(); ++i) {
        Entry& e = m.table[i];
        if (!e.live || !e.data || (e.state & kHandleLockedBit) ||
            !(e.state & kHandlePurgeableBit))
            continue;
        if (MakeToken(uint32_t(i), e.generation) == m.growZoneHandle) continue;
        std::free(e.data - kHeadSize);
        freed += e.size;
        m.liveBytes -= e.size;
        e.data = nullptr;
        e.size = 0;
        e.capacity = 0;
        e.stamp = ++tbxmem::gHot.lastStamp;
    }
    return freed;
}

void* SystemAllocate(size_t bytes) {
    if (!TbxAllocationAllowed(bytes)) return nullptr;
    return std::malloc(bytes);
}

// Runs an allocation attempt with the shortage steps: purge, then the
// grow-zone routine as long as it frees something, then give up.
template <typename Attempt> void* WithRecovery(size_t bytes, Attempt attempt) {
    MemoryState& m = M();
    if (void* p = attempt()) return p;
    if (PurgeAll() > 0) {
        if (void* p = attempt()) return p;
    }
    if (m.growZone && !m.inGrowZone) {
        m.inGrowZone = true;
        int32_t wanted = bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
        for (int round = 0; round < 64; ++round) {
            if (m.growZone(wanted) <= 0) break;
            if (void* p = attempt()) {
                m.inGrowZone = false;
                return p;
            }
        }
        m.inGrowZone = false;
    }
    return nullptr;
}

void* AllocateWithRecovery(size_t bytes) {
    return WithRecovery(bytes, [bytes] { return SystemAllocate(bytes); });
}

// The room after the head of a system block.
uint32_t RoomOf(void* raw) {
    size_t usable = malloc_usable_size(raw) - kHeadSize;
    return usable > UINT32_MAX ? UINT32_MAX : uint32_t(usable);
}

// A fresh block for an entry, with at least `bytes` of room after the head.
uint8_t* NewBlock(uint64_t bytes, Handle token) {
    auto* raw = static_cast<uint8_t*>(AllocateWithRecovery(kHeadSize + bytes));
    if (!raw) return nullptr;
    auto* head = reinterpret_cast<BlockHead*>(raw);
    head->magic = kBlockMagic;
    head->token = token;
    head->size = 0;
    head->spare = 0;
    return raw + kHeadSize;
}

uint32_t TakeEntry() {
    MemoryState& m = M();
    if (m.freeList) {
        uint32_t index = m.freeList;
        m.freeList = m.table[index].nextFree;
        return index;
    }
    if (m.table.size() > kIndexMask) return 0;
    if (m.table.empty()) m.table.emplace_back(); // entry 0, never handed out
    m.table.emplace_back();
    PublishTable();
    return uint32_t(m.table.size() - 1);
}

Handle NewHandleOf(int32_t size, bool clear, bool withBlock) {
    MemoryState& m = M();
    if (size < 0) {
        LastError() = paramErr;
        return 0;
    }
    uint32_t index = TakeEntry();
    if (!index) {
        LastError() = memFullErr;
        return 0;
    }
    Entry& slot = m.table[index];
    Handle token = MakeToken(index, slot.generation);
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    if (withBlock) {
        capacity = RoundUp16(size ? size : 1);
        data = NewBlock(capacity, token);
        if (!data) {
            m.table[index].nextFree = m.freeList;
            m.freeList = index;
            LastError() = memFullErr;
            return 0;
        }
        if (clear) std::memset(data, 0, size_t(size));
    }
    Entry& e = m.table[index]; // the table may not move above, but stay safe
    e.data = data;
    e.size = withBlock ? size : 0;
    e.capacity = capacity;
    e.state = 0;
    e.live = true;
    e.stamp = ++tbxmem::gHot.lastStamp;
    m.liveCount++;
    m.liveBytes += e.size;
    LastError() = noErr;
    return token;
}

} // namespace

constinit tbxmem::HotState tbxmem::gHot;

Handle TbxNewHandle(int32_t size) { return NewHandleOf(size, false, true); }
Handle TbxNewHandleClear(int32_t size) { return NewHandleOf(size, true, true); }
Handle TbxNewEmptyHandle() { return NewHandleOf(0, false, false); }

void TbxDisposeHandle(Handle h) {
    MemoryState& m = M();
    if (IsCacheHandle(h) && Cache()) {
        Cache()->dispose(h);
        return;
    }
    Entry* e = Lookup(h, "TbxDisposeHandle");
    if (!e) return;
    if (e->data) std::free(e->data - kHeadSize);
    m.liveBytes -= e->size;
    m.liveCount--;
    e->data = nullptr;
    e->size = 0;
    e->capacity = 0;
    e->state = 0;
    e->live = false;
    e->generation = uint8_t((e->generation + 1) & kGenerationMask);
    uint32_t index = (h >> 1) & kIndexMask;
    e->nextFree = m.freeList;
    m.freeList = index;
    LastError() = noErr;
}

// The out-of-line halves of the inline paths in the header: everything but a
// live handle of the table lands here and is answered as it always was.
int32_t tbxmem::GetHandleSizeSlow(Handle h) {
    if (IsCacheHandle(h) && Cache()) return Cache()->getSize(h);
    Entry* e = Lookup(h, "TbxGetHandleSize");
    if (!e) return 0;
    LastError() = noErr;
    return e->size;
}

void TbxSetHandleSize(Handle h, int32_t newSize) {
    MemoryState& m = M();
    if (IsCacheHandle(h) && Cache()) {
        Cache()->setSize(h, newSize);
        return;
    }
    Entry* e = Lookup(h, "TbxSetHandleSize");
    if (!e) return;
    if (newSize < 0) {
        LastError() = paramErr;
        return;
    }
    uint32_t index = (h >> 1) & kIndexMask;
    bool locked = (e->state & kHandleLockedBit) != 0;
    int32_t oldSize = e->size;
    e->stamp = ++tbxmem::gHot.lastStamp;
    bool fits = e->data && uint32_t(newSize) <= e->capacity;
    if (!fits && locked && e->data) {
        e->capacity = RoomOf(e->data - kHeadSize);
        fits = uint32_t(newSize) <= e->capacity;
    }
    if (fits && (locked || !m.moveOnResize)) {
        // An unlocked block left less than half full gives the rest back,
        // as realloc would; the allocator shrinks it where it lies. Should it
        // refuse, the block simply keeps its room.
        if (!locked && e->capacity > 64 && uint32_t(newSize) < e->capacity / 2) {
            uint32_t room = RoundUp16(newSize ? newSize : 1);
            if (void* raw = std::realloc(e->data - kHeadSize, kHeadSize + room)) {
                e->data = static_cast<uint8_t*>(raw) + kHeadSize;
                e->capacity = room;
            }
        }
        e->size = newSize;
        m.liveBytes += newSize - oldSize;
        LastError() = noErr;
        return;
    }
    if (locked) {
        LastError() = memFullErr;
        return;
    }
    // Growing (or moving on purpose): an eighth more room than asked.
    uint32_t room = RoundUp16(newSize > oldSize ? uint64_t(newSize) + uint64_t(newSize) / 8
                                                : uint64_t(newSize ? newSize : 1));
    Handle previous = m.growZoneHandle;
    m.growZoneHandle = h;
    uint8_t* data;
    if (e->data && !m.moveOnResize) {
        uint8_t* raw = e->data - kHeadSize;
        size_t bytes = kHeadSize + room;
        auto* moved = static_cast<uint8_t*>(WithRecovery(bytes, [raw, bytes]() -> void* {
            return TbxAllocationAllowed(bytes) ? std::realloc(raw, bytes) : nullptr;
        }));
        data = moved ? moved + kHeadSize : nullptr;
    } else {
        data = NewBlock(room, h);
    }
    m.growZoneHandle = previous;
    e = &m.table[index]; // the grow-zone routine may have grown the table
    if (!data) {
        LastError() = memFullErr;
        return;
    }
    if (e->data && m.moveOnResize) {
        std::memcpy(data, e->data, size_t(oldSize < newSize ? oldSize : newSize));
        std::free(e->data - kHeadSize);
    }
    e->data = data;
    e->size = newSize;
    e->capacity = uint32_t(room);
    m.liveBytes += newSize - oldSize;
    LastError() = noErr;
}

OSErr TbxHandToHand(Handle* h) {
    if (!h) return LastError() = paramErr;
    int32_t size = TbxGetHandleSize(*h);
    if (LastError() != noErr) return LastError();
    Handle copy = TbxNewHandle(size);
    if (!copy) return LastError();
    if (size > 0) std::memcpy(TbxDeref(copy), TbxDeref(*h), size_t(size));
    *h = copy;
    return LastError() = noErr;
}

OSErr TbxPtrAndHand(const void* p, Handle h, int32_t size) {
    int32_t oldSize = TbxGetHandleSize(h);
    if (LastError() != noErr) return LastError();
    if (size <= 0) return LastError() = noErr;
    // The source may lie inside the block itself, which may move.
    Ptr before = TbxDeref(h);
    auto* src = static_cast<const uint8_t*>(p);
    bool inside = before && src >= before && src < before + oldSize;
    ptrdiff_t offset = inside ? src - before : 0;
    TbxSetHandleSize(h, oldSize + size);
    if (LastError() != noErr) return LastError();
    Ptr block = TbxDeref(h);
    std::memmove(block + oldSize, inside ? block + offset : src, size_t(size));
    return LastError() = noErr;
}

OSErr TbxHandAndHand(Handle source, Handle destination) {
    int32_t size = TbxGetHandleSize(source);
    if (LastError() != noErr) return LastError();
    int32_t oldSize = TbxGetHandleSize(destination);
    if (LastError() != noErr) return LastError();
    TbxSetHandleSize(destination, oldSize + size);
    if (LastError() != noErr) return LastError();
    if (size > 0) std::memmove(TbxDeref(destination) + oldSize, TbxDeref(source), size_t(size));
    return LastError() = noErr;
}

uint8_t tbxmem::HGetStateSlow(Handle h) {
    if (IsCacheHandle(h) && Cache()) return Cache()->getState(h);
    Entry* e = Lookup(h, "TbxHGetState");
    if (!e) return 0;
    LastError() = noErr;
    return e->state;
}

void tbxmem::HSetStateSlow(Handle h, uint8_t state) {
    if (IsCacheHandle(h) && Cache()) {
        Cache()->setState(h, state);
        return;
    }
    Entry* e = Lookup(h, "TbxHSetState");
    if (!e) return;
    e->state = state & (kHandleLockedBit | kHandlePurgeableBit | kHandleResourceBit);
    if (state & kHandleLockedBit) e->stamp = ++tbxmem::gHot.lastStamp;
    LastError() = noErr;
}

void TbxHPurge(Handle h) { TbxHSetState(h, uint8_t(TbxHGetState(h) | kHandlePurgeableBit)); }

void TbxHNoPurge(Handle h) { TbxHSetState(h, uint8_t(TbxHGetState(h) & ~kHandlePurgeableBit)); }

void TbxEmptyHandle(Handle h) {
    MemoryState& m = M();
    Entry* e = Lookup(h, "TbxEmptyHandle");
    if (!e) return;
    if (e->state & kHandleLockedBit) {
        LastError() = memPurErr;
        return;
    }
    if (e->data) std::free(e->data - kHeadSize);
    m.liveBytes -= e->size;
    e->data = nullptr;
    e->size = 0;
    e->capacity = 0;
    e->stamp = ++tbxmem::gHot.lastStamp;
    LastError() = noErr;
}

void TbxPurgeMem(int32_t) {
    PurgeAll();
    LastError() = noErr;
}

void TbxSetArenaBlockResolver(ArenaBlockResolver resolver) { M().arenaResolver = resolver; }

Handle TbxRecoverHandle(const void* p) {
    MemoryState& m = M();
    if (!p) {
        LastError() = nilHandleErr;
        return 0;
    }
    Handle owner = 0;
    if (m.arenaResolver && m.arenaResolver(p, &owner)) {
        LastError() = owner ? noErr : memWZErr;
        return owner;
    }
    auto* head = reinterpret_cast<const BlockHead*>(static_cast<const uint8_t*>(p) - kHeadSize);
    if (head->magic == kBlockMagic) {
        Handle h = head->token;
        uint32_t index = (h >> 1) & kIndexMask;
        if (index < m.table.size() && m.table[index].live && m.table[index].data == p &&
            MakeToken(index, m.table[index].generation) == h) {
            LastError() = noErr;
            return h;
        }
    }
    LastError() = memWZErr;
    return 0;
}

Ptr tbxmem::DerefSlow(Handle h) {
    if (IsCacheHandle(h) && Cache()) return Cache()->deref(h);
    if (Entry* e = tbxmem::LiveSlot(h)) return e->data;
    if (h != 0 && M().strict) FatalBadHandle(h, "TbxDeref");
    return nullptr;
}

bool TbxIsValidHandle(Handle h) {
    if (h == 0 || (h & 0x80000001u)) return false;
    if (IsCacheHandle(h)) return Cache() != nullptr;
    return tbxmem::LiveSlot(h) != nullptr;
}

Ptr TbxNewPtr(int32_t size) {
    if (size < 0) {
        LastError() = paramErr;
        return nullptr;
    }
    auto* raw = static_cast<uint8_t*>(AllocateWithRecovery(kHeadSize + size_t(size ? size : 1)));
    if (!raw) {
        LastError() = memFullErr;
        return nullptr;
    }
    auto* head = reinterpret_cast<BlockHead*>(raw);
    head->magic = kPointerMagic;
    head->token = 0;
    head->size = size;
    head->spare = 0;
    LastError() = noErr;
    return raw + kHeadSize;
}

Ptr TbxNewPtrClear(int32_t size) {
    Ptr p = TbxNewPtr(size);
    if (p) std::memset(p, 0, size_t(size));
    return p;
}

void TbxDisposePtr(Ptr p) {
    if (!p) {
        LastError() = noErr;
        return;
    }
    auto* head = reinterpret_cast<BlockHead*>(p - kHeadSize);
    if (head->magic != kPointerMagic) {
        std::fprintf(stderr, "toolbox memory: TbxDisposePtr was given %p, not a pointer block\n",
                     static_cast<void*>(p));
        std::abort();
    }
    head->magic = 0;
    std::free(head);
    LastError() = noErr;
}

int32_t TbxGetPtrSize(Ptr p) {
    if (!p) return 0;
    return reinterpret_cast<BlockHead*>(p - kHeadSize)->size;
}

OSErr TbxMemError() { return LastError(); }

void TbxBlockMove(const void* source, void* destination, int32_t count) {
    if (count > 0) std::memmove(destination, source, size_t(count));
}

int32_t TbxFreeMem() {
    MemoryState& m = M();
    int64_t free;
    if (m.partition > 0) {
        free = m.partition - m.liveBytes;
        if (free < 0) free = 0;
    } else {
        free = int64_t(sysconf(_SC_AVPHYS_PAGES)) * int64_t(sysconf(_SC_PAGESIZE));
    }
    return free > INT32_MAX ? INT32_MAX : int32_t(free);
}

void TbxMaxApplZone() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}
void TbxMoreMasters() {}

void TbxSetMemoryPartition(int32_t blockSize, int32_t blockCount) {
    M().partition = (blockSize > 0 && blockCount > 0) ? int64_t(blockSize) * blockCount : 0;
}

void TbxSetGrowZone(GrowZoneProc proc) { M().growZone = proc; }
Handle TbxGrowZoneHandle() { return M().growZoneHandle; }

void TbxSetCacheHandleResolver(const CacheHandleResolver* resolver) {
    tbxmem::HotState& hot = tbxmem::gHot;
    hot.cache = resolver;
    const bool described = resolver && resolver->areaBase && resolver->areaSize;
    hot.cacheBase = described ? *resolver->areaBase : nullptr;
    hot.cacheSize = described ? uint32_t(*resolver->areaSize) : 0;
    hot.cacheFirstData = described ? resolver->firstDataOffset : 0;
}
void TbxSetMemErrorFromCache(OSErr err) { LastError() = err; }

void TbxFailAllocationsAfter(int64_t allowed) { M().failAfter = allowed; }
void TbxFailAllocationsAbove(int64_t maxSize) { M().failAbove = maxSize; }
void TbxClearAllocationFailures() {
    M().failAfter = -1;
    M().failAbove = -1;
}

bool TbxAllocationAllowed(size_t size) {
    MemoryState& m = M();
    if (m.failAbove >= 0 && int64_t(size) > m.failAbove) return false;
    if (m.failAfter == 0) return false;
    if (m.failAfter > 0) m.failAfter--;
    return true;
}

bool TbxAllocationChecksActive() {
    const MemoryState& m = M();
    return m.failAfter >= 0 || m.failAbove >= 0 || m.moveOnResize;
}

void TbxSetMoveOnResize(bool on) { M().moveOnResize = on; }
void TbxSetStrictHandleChecks(bool on) { M().strict = on; }
int32_t TbxLiveHandleCount() { return M().liveCount; }
int64_t TbxLiveHandleBytes() { return M().liveBytes; }
