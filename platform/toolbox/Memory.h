// The toolbox memory manager: relocatable handles and non-relocatable pointers.
//
// What callers rely on:
// - A handle stays valid from its creation until TbxDisposeHandle, whatever
//   happens to its block (it may move, be resized, be purged).
// - An unlocked block may move whenever it is resized, so an address taken
//   with TbxDeref is good only until the next call that may allocate. A
//   locked block never moves; resizing it beyond the room it has fails with
//   memFullErr (-108) and leaves it intact.
// - TbxSetHandleSize keeps the contents up to the smaller of the two sizes;
//   TbxNewHandleClear and TbxNewPtrClear give zeroed blocks; added bytes of a
//   resize are not cleared.
// - Every call records its result for TbxMemError, which answers the result
//   of the most recent memory call.
// - A purgeable handle may lose its block when memory runs short; it then
//   stays valid with size 0 (and TbxDeref gives null) until it is resized,
//   reallocated or disposed.
// - When an allocation cannot be satisfied, purgeable blocks are purged, then
//   the grow-zone routine is asked (with the bytes wanted) as long as it
//   reports that it freed something; then the call fails with -108.
//
// Token layout (32 bits): bit 31 and bit 0 are always clear, so a handle is
// never negative (callers use -1, -2, -4 as markers) and never odd (callers
// keep "position + 1" values in the same fields). Bit 30 marks a handle of the
// database cache area, resolved through the routines the cache registers with
// TbxSetCacheHandleResolver. Bits 1-22 are the table index, bits 23-29 a
// generation that catches a disposed handle used again.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstring>

// --- Handles ---------------------------------------------------------------
Handle TbxNewHandle(int32_t size);
Handle TbxNewHandleClear(int32_t size);
// A handle with no block (size 0), as left by a purge.
Handle TbxNewEmptyHandle();
void TbxDisposeHandle(Handle h);
inline int32_t TbxGetHandleSize(Handle h);
void TbxSetHandleSize(Handle h, int32_t newSize);
// Copies the block of the handle held in *h into a new handle and stores the
// new handle in *h. The result is noErr or memFullErr (then *h is unchanged).
OSErr TbxHandToHand(Handle* h);
// Appends size bytes at p to the handle's block.
OSErr TbxPtrAndHand(const void* p, Handle h, int32_t size);
OSErr TbxHandAndHand(Handle source, Handle destination);
inline void TbxLockHandle(Handle h);
inline void TbxUnlockHandle(Handle h);
inline uint8_t TbxHGetState(Handle h);
inline void TbxHSetState(Handle h, uint8_t state);
void TbxHPurge(Handle h);
void TbxHNoPurge(Handle h);
// Frees the block of a handle, keeping the handle (size 0).
void TbxEmptyHandle(Handle h);
// Frees every purgeable, unlocked block (the manager does this itself before
// it reports a shortage; exposed so that tests can force it).
void TbxPurgeMem(int32_t bytesNeeded);
// The handle whose block starts at p, or 0 when p starts no handle's block.
// An address inside a region registered with TbxSetArenaBlockResolver is
// answered by that region's routine.
Handle TbxRecoverHandle(const void* p);
// A region of memory outside the handle table whose blocks belong to handles
// (the compiled-code arena): its routine answers true for an address inside
// the region, with the handle owning the block that starts there (0: none).
// Null unregisters.
using ArenaBlockResolver = bool (*)(const void* p, Handle* owner);
void TbxSetArenaBlockResolver(ArenaBlockResolver resolver);
// The block's current address; null for 0, a purged or an empty handle.
inline Ptr TbxDeref(Handle h);
template <typename T> inline T* TbxDerefAs(Handle h) { return reinterpret_cast<T*>(TbxDeref(h)); }
// True when h names a live handle of this table (or is a cache-area handle).
bool TbxIsValidHandle(Handle h);
// What the memory layer sees of changes to a handle's block, for readers
// that keep what they worked out from its bytes: a stamp that takes a new
// value whenever the block is made, resized, emptied or purged, or the
// handle is locked (any lock call, even of a locked handle). Code that keeps
// a block's address to write through it locks the handle first, so a stamp
// unchanged since a reader's own lock and unlock, with the handle not
// locked by anyone else when the reader came, means nobody has held an
// address to write with since. Stamps come from one count for all handles,
// so no two changes share one. 0 (and not locked) for anything but a live
// handle of this table; *locked answers whether the handle is locked now.
inline uint32_t TbxHandleStamp(Handle h, bool* locked);

// --- Pointers --------------------------------------------------------------
Ptr TbxNewPtr(int32_t size);
Ptr TbxNewPtrClear(int32_t size);
void TbxDisposePtr(Ptr p);
int32_t TbxGetPtrSize(Ptr p);

// --- Memory-wide -----------------------------------------------------------
OSErr TbxMemError();
void TbxBlockMove(const void* source, void* destination, int32_t count);
// Free bytes: the memory partition less the bytes in use when a partition is
// set, otherwise the memory the system has available; at most INT32_MAX.
int32_t TbxFreeMem();
// Prepares the heap for the program's whole life, once at start-up: the
// allocator's thresholds are fixed where glibc's own adjustment ends up in a
// long run (its largest mmap threshold, and twice that before memory is given
// back), so that many small handle blocks freed and taken again do not pay in
// page faults and what one phase frees does not change what the next pays.
void TbxMaxApplZone();
// A historical set-up call; the handle table grows by itself.
void TbxMoreMasters();
// The partition the engine asks for (block size times count); it is what
// TbxFreeMem reports against. It does not cap allocations.
void TbxSetMemoryPartition(int32_t blockSize, int32_t blockCount);

// The grow-zone routine: called with the bytes wanted when an allocation fails;
// it answers the bytes it freed (0: nothing more can be done).
using GrowZoneProc = int32_t (*)(int32_t bytesNeeded);
void TbxSetGrowZone(GrowZoneProc proc);
// The handle being resized by the request in progress (so that a grow-zone
// routine does not free it); 0 outside a request.
Handle TbxGrowZoneHandle();

// --- Cache-area handles ----------------------------------------------------
// The database cache area hands out handles of its own with bit 30 set. The
// memory calls above pass such handles to these routines.
struct CacheHandleResolver {
    Ptr (*deref)(Handle h);
    int32_t (*getSize)(Handle h);
    void (*setSize)(Handle h, int32_t size); // result through TbxSetMemErrorFromCache
    void (*dispose)(Handle h);
    uint8_t (*getState)(Handle h);
    void (*setState)(Handle h, uint8_t state);
    // The area's layout, when the resolver describes it, lets TbxDeref and
    // TbxGetHandleSize answer a live handle inline: a handle less bit 30 is
    // the offset from *areaBase of its cell, the cell holds the offset of the
    // block's data, and the kCacheBlockHeadBytes before the data start with
    // the handle owning the block and hold its size at byte 8. Whatever fails
    // one of these checks goes to the routines above, which refuse it as
    // they always have. Null areaBase: every call goes to the routines.
    // The base and size are read when the resolver is registered: the area
    // registers again whenever it is made anew.
    uint8_t* const* areaBase = nullptr;
    const int32_t* areaSize = nullptr;
    // No live block's data starts below this offset.
    uint32_t firstDataOffset = 0;
};
constexpr uint32_t kCacheBlockHeadBytes = 16;
constexpr Handle kCacheHandleBit = 0x40000000u;
inline bool IsCacheHandle(Handle h) { return (h & kCacheHandleBit) != 0; }
void TbxSetCacheHandleResolver(const CacheHandleResolver* resolver);
// Lets the cache area record its result for TbxMemError.
void TbxSetMemErrorFromCache(OSErr err);

// --- Allocation failures on purpose (tests) ---------------------------------
// Makes the system allocator under handles, pointers and GlobalAlloc refuse
// requests: after `allowed` more successful allocations (-1: no count limit),
// or any request above `maxSize` bytes (-1: no size limit). The plan stays
// until TbxClearAllocationFailures.
void TbxFailAllocationsAfter(int64_t allowed);
void TbxFailAllocationsAbove(int64_t maxSize);
void TbxClearAllocationFailures();
// Reports whether the next system allocation of `size` bytes is allowed
// (counting it); used by every allocator of the platform layer.
bool TbxAllocationAllowed(size_t size);

// --- Checks (tests) ---------------------------------------------------------
// When on, every resize of an unlocked block moves it, so that code keeping a
// stale address fails.
void TbxSetMoveOnResize(bool on);
// When on (the default in test builds), a handle that names no live block is
// a fatal error; when off it gives memWZErr.
void TbxSetStrictHandleChecks(bool on);
// Counts of live handles and their bytes, for leak checks and statistics.
int32_t TbxLiveHandleCount();
int64_t TbxLiveHandleBytes();

// --- Fast paths -------------------------------------------------------------
// TbxDeref, TbxGetHandleSize and the lock state are asked on nearly every
// access to a block, so the common case (a live handle of this table, or a
// cache-area handle) is answered here without a call. Everything else (0, a
// disposed or never-made handle, a malformed token) goes to the out-of-line
// routines, which refuse it exactly as they always have.
namespace tbxmem {
// One entry of the handle table (Memory.cpp owns the table; the layout is
// here only so that the inline paths can read it).
struct Slot {
    uint8_t* data = nullptr; // the caller's bytes; null when empty or purged
    int32_t size = 0;
    uint32_t capacity = 0;
    uint8_t state = 0;
    uint8_t generation = 0;
    bool live = false;
    union {
        uint32_t nextFree = 0; // a free entry: the next free one (0: none)
        uint32_t stamp;        // a live entry: its change stamp (TbxHandleStamp)
    };
};
// What the inline paths read: the table (re-pointed whenever it grows), the
// result of the last memory call and the cache area's routines.
struct HotState {
    Slot* slots = nullptr;
    uint32_t count = 0;
    OSErr lastError = noErr;
    const CacheHandleResolver* cache = nullptr;
    // The registered area's layout (null base: none described).
    uint8_t* cacheBase = nullptr;
    uint32_t cacheSize = 0;
    uint32_t cacheFirstData = 0;
    // The last change stamp handed out (one count for every handle).
    uint32_t lastStamp = 0;
};
extern HotState gHot;

constexpr uint32_t kIndexMask = (1u << 22) - 1;
constexpr uint32_t kGenerationMask = 0x7F;

// The entry of h when h is a well-formed, live handle of the table; else null.
// Always inline: in a long function the compiler may otherwise call it, and
// the call costs as much as the check.
[[gnu::always_inline]] inline Slot* LiveSlot(Handle h) {
    const uint32_t index = (h >> 1) & kIndexMask;
    if ((h & 0xC0000001u) != 0 || index >= gHot.count) return nullptr;
    Slot* s = gHot.slots + index;
    return s->live && s->generation == ((h >> 23) & kGenerationMask) ? s : nullptr;
}

// The data of a live block of the cache area when the registered area
// describes its layout and h passes every check of it; else null, and the
// resolver's routines answer.
inline uint8_t* CacheAreaData(Handle h) {
    uint8_t* base = gHot.cacheBase;
    const uint32_t size = gHot.cacheSize;
    const uint32_t cell = h & ~kCacheHandleBit;
    if (!base || (cell & 3) || cell >= size || size - cell < 4) return nullptr;
    uint32_t data;
    std::memcpy(&data, base + cell, 4);
    if (data < gHot.cacheFirstData || data < kCacheBlockHeadBytes || data >= size || (data & kCacheHandleBit))
        return nullptr;
    uint32_t owner;
    std::memcpy(&owner, base + data - kCacheBlockHeadBytes, 4);
    return owner == h ? base + data : nullptr;
}

Ptr DerefSlow(Handle h);
int32_t GetHandleSizeSlow(Handle h);
uint8_t HGetStateSlow(Handle h);
void HSetStateSlow(Handle h, uint8_t state);
} // namespace tbxmem

inline Ptr TbxDeref(Handle h) {
    if (tbxmem::Slot* s = tbxmem::LiveSlot(h)) return s->data;
    if (IsCacheHandle(h) && tbxmem::gHot.cache) {
        if (uint8_t* data = tbxmem::CacheAreaData(h)) return data;
        return tbxmem::gHot.cache->deref(h);
    }
    return tbxmem::DerefSlow(h);
}

inline int32_t TbxGetHandleSize(Handle h) {
    if (tbxmem::Slot* s = tbxmem::LiveSlot(h)) {
        tbxmem::gHot.lastError = noErr;
        return s->size;
    }
    if (IsCacheHandle(h) && tbxmem::gHot.cache) {
        if (const uint8_t* data = tbxmem::CacheAreaData(h)) {
            tbxmem::gHot.lastError = noErr;
            int32_t size;
            std::memcpy(&size, data - kCacheBlockHeadBytes + 8, 4);
            return size;
        }
        return tbxmem::gHot.cache->getSize(h);
    }
    return tbxmem::GetHandleSizeSlow(h);
}

inline uint8_t TbxHGetState(Handle h) {
    if (tbxmem::Slot* s = tbxmem::LiveSlot(h)) {
        tbxmem::gHot.lastError = noErr;
        return s->state;
    }
    return tbxmem::HGetStateSlow(h);
}

inline void TbxHSetState(Handle h, uint8_t state) {
    if (tbxmem::Slot* s = tbxmem::LiveSlot(h)) {
        s->state = state & (kHandleLockedBit | kHandlePurgeableBit | kHandleResourceBit);
        if (state & kHandleLockedBit) s->stamp = ++tbxmem::gHot.lastStamp;
        tbxmem::gHot.lastError = noErr;
        return;
    }
    tbxmem::HSetStateSlow(h, state);
}

inline uint32_t TbxHandleStamp(Handle h, bool* locked) {
    if (tbxmem::Slot* s = tbxmem::LiveSlot(h)) {
        *locked = (s->state & kHandleLockedBit) != 0;
        return s->stamp;
    }
    *locked = false;
    return 0;
}

inline void TbxLockHandle(Handle h) { TbxHSetState(h, uint8_t(TbxHGetState(h) | kHandleLockedBit)); }
inline void TbxUnlockHandle(Handle h) { TbxHSetState(h, uint8_t(TbxHGetState(h) & ~kHandleLockedBit)); }
