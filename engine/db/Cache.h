// The cache area: the database engine's own pool of relocatable blocks.
//
// Cached records, address and index pages, selection pages, record buffers
// and most other working data of the engine live in one contiguous area that
// hands out blocks the way the toolbox memory manager does: a handle names a
// master-pointer cell, the cell holds where the block's data is, and the pool
// may move any unlocked block with a master pointer whenever it allocates,
// compacts or resizes. Keep handles, never data addresses, across any call
// that may allocate.
//
// A cache handle is a toolbox handle token with bit 30 set plus the byte
// offset of its master-pointer cell from the area's base (a multiple of 4;
// the area is at most 1 GB), so it is positive, even and never 0, -1, -2 or
// -4. The area registers itself with the toolbox memory layer, so every Tbx
// handle call accepts a cache handle, and every operation here accepts a
// toolbox handle and passes it to the matching toolbox call: callers never
// need to know where a block lives.
//
// Every operation leaves its result in gUtil.LastToolboxError: 0, -108 when
// no memory is found, -117 for a resize of a locked block, or TbxMemError of
// the toolbox call a toolbox handle went to.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The 16 bytes in front of every block's data. Blocks follow one another in
// address order without gaps: the next header is at header + 16 + size +
// slack. Positions are byte offsets from the area's base.
struct CacheBlockHeader {
    // The handle of a relocatable block; 0 for a free block and a fixed one.
    uint32_t masterPointer;
    // Offset of the header of the block before it; 0 for the first block.
    uint32_t previous;
    // The logical size the caller asked for; -1 marks the end marker.
    int32_t size;
    // Bytes after the logical size that still belong to the block (rounding
    // to 4, remainders too small to split off); 0 in a free block.
    uint8_t slack;
    // 0 free; else kCacheBlockInUse plus the bits below.
    uint8_t flags;
    uint16_t spare;
};
static_assert(sizeof(CacheBlockHeader) == 16);

constexpr uint8_t kCacheBlockLocked = 0x01;
constexpr uint8_t kCacheBlockResource = 0x02;
constexpr uint8_t kCacheBlockPurgeable = 0x04;
// Bits 3 and 4 are the callers' own; the pool carries them unchanged.
constexpr uint8_t kCacheBlockInUse = 0x20;

// The head of the area, at its base; the zone's blocks follow it.
struct CacheAreaHeader {
    // The first free master-pointer cells.
    uint32_t initialCells[8];
    // The handle of the first free cell (each free cell holds the handle of
    // the next); 0 ends the list.
    uint32_t freeMasterPointers;
    // Offset of the block where the next search starts; 0: at the last block
    // before the end marker.
    uint32_t rover;
    // Cells added at once when the free list runs dry.
    int32_t masterPointersPerBatch;
    // The data size of the zone's first free block: no larger request can
    // ever be met.
    int32_t zoneSize;
    uint32_t firstBlock;
    uint32_t nextZone; // always 0
    uint32_t endMarker;
};

// Gives an area's memory back to whoever supplied it.
using CacheAreaRelease = void (*)(void* memory, int32_t size);

// The pool-wide words besides the area itself.
struct CacheState {
    uint8_t* base = nullptr;
    // Who gives the area's memory back: null when the area allocated it.
    CacheAreaRelease releaseArea = nullptr;
    int32_t areaSize = 0;
    // The block CacheResize is working on (0 outside a resize); the
    // write-back never releases it.
    Handle resizing = 0;
    // Set while the allocator compacts or writes back, so that a nested
    // search does not start a second recovery.
    int16_t recovery = 0;
    // The least amount the allocator asks the write-back to free.
    int32_t minimumReclaim = 0;
    // Read by CacheAllocateWithMode: whether it may fall back to a toolbox
    // handle (0 from start-up).
    uint8_t fallbackMode = 0;
};
extern CacheState gCache;

// Obtains an area of n bytes (rounded down to a multiple of 4, at most 1 GB)
// unless one of that size exists, formats it as one free block of n - 100
// bytes followed by the end marker, and registers it with the toolbox memory
// layer. False when no area could be had.
bool InitCacheArea(int32_t size);
// Formats memory the caller obtained (size bytes, rounded down to a multiple
// of 4, at most 1 GB) as the area, as InitCacheArea does; FreeCacheArea then
// hands the memory back through release instead of freeing it. False (the
// memory stays the caller's) when the size is too small for an area.
bool InitCacheAreaInMemory(void* memory, int32_t size, CacheAreaRelease release);
// Frees the area's memory; cache handles become invalid.
void FreeCacheArea();

// A new relocatable block of the size (a negative size counts as 0). When
// the pool has no room, a toolbox handle made with the memory-shortage gate
// closed for that call; null when neither could be had. The kind tag says
// what the block is for and changes nothing.
Handle CacheAllocate(int32_t size, int16_t kind);
// As CacheAllocate, but falls back to a toolbox handle only when
// gCache.fallbackMode is set.
Handle CacheAllocateWithMode(int32_t size, int16_t kind);
// The data address of a new fixed block (no master pointer; it never moves
// and is never released). With lowPlacement the pool empties room for it as
// low in the area as it can. Null and -108 when there is no room.
Ptr CacheAllocateFixed(int32_t size, uint8_t lowPlacement);
// Frees the block and its handle (toolbox handles: TbxDisposeHandle).
void CacheRelease(Handle h);
// Resizes the block; a locked block is never resized (-117), and without
// room the block stays as it was (-108).
void CacheResize(Handle h, int32_t newSize);
// The same resize, for the callers that keep the contents explicitly.
void CacheResizeKeep(Handle h, int32_t newSize);
void CacheLock(Handle h);
void CacheUnlock(Handle h);
bool IsCacheBlockLocked(Handle h);
// The state byte in toolbox form: 0x80 locked, 0x40 purgeable, 0x20 resource.
uint8_t GetCacheBlockState(Handle h);
void SetCacheBlockState(Handle h, uint8_t state);
// The logical size (toolbox handles: TbxGetHandleSize).
int32_t CacheBlockSize(Handle block);
// The logical size + 16.
int32_t CacheBlockSizeWithHeader(Handle h);
// The logical size + 16 for a cache handle, 0 for a toolbox handle.
int32_t CacheBlockTotalSize(Handle h);
// The sum of the sizes of all free blocks.
int32_t CacheFreeBytes();
// Whether the allocator's index of free blocks names exactly the free blocks
// of the area (a check for tests).
bool CacheFreeStartsAgree();
// The number of blocks in use, fixed blocks included.
int32_t CacheBlocksInUse();
// Frees the old handle's block and handle; when the space this frees can
// hold the new handle's block, moves that block into it. The new handle
// stays valid either way.
void ReplaceCacheBlock(Handle oldHandle, Handle newHandle);
// Walks the blocks: the first block's data address, then each following
// block's until the end marker (null after the last, or without an area).
Ptr GetCacheAreaStart();
Ptr NextCacheBlock(Ptr cursor);
// The header in front of a block's data address.
inline CacheBlockHeader* CacheBlockHeaderOf(Ptr data) {
    return reinterpret_cast<CacheBlockHeader*>(data - sizeof(CacheBlockHeader));
}
// Moves every movable block down into the holes before it.
void CompactCacheArea();
