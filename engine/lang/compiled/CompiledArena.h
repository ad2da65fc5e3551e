// The compiled-code arena: the one region of memory that holds what compiled
// code names with 32-bit numbers: the loaded image with its header copy,
// entry table and interprocess variables, the relocated method segments, the
// process blocks, and the code addresses of the runtime entries.
//
// A reference is the offset of a byte from the region's start; 0 is never a
// block's byte, so it stands for "none". The region's address space is
// reserved once when the arena is made and never moves, so a reference and
// an address name the same byte for the arena's whole life. Every reference
// that comes from loaded data is checked with ArenaSpan before it is used.
//
// Blocks are handed out first fit, zero-filled, 16-byte aligned, each
// followed by a guard gap. In sanitizer builds every byte outside a live
// block is poisoned, so that a stray access is caught where it happens. A
// block may record the handle whose bytes it holds (a method segment's
// resource): TbxRecoverHandle answers that handle for the block's first byte.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

namespace compiled {

// The address space reserved: the most a loaded image, its segments and the
// process blocks may take together.
constexpr uint32_t kArenaReserve = 256u << 20;

// Makes the arena (false when the address space cannot be had); true at
// once when it exists.
bool CreateArena();
// Frees every block and the region.
void DestroyArena();
bool ArenaExists();

// A zero-filled block of size bytes (size above 0); 0 when there is no room.
uint32_t ArenaAllocate(uint32_t size, Handle owner = 0);
// Frees the block that starts at ref; anything else is ignored.
void ArenaFree(uint32_t ref);
// The start and size of the live block holding ref; false when none does.
bool ArenaBlockOf(uint32_t ref, uint32_t* start, uint32_t* size);
// The handle recorded for the block starting at ref (0 none or no block).
Handle ArenaBlockOwner(uint32_t ref);
int ArenaLiveBlocks();

// The address of length bytes from ref when they lie in one live block;
// null otherwise (ref 0 included).
uint8_t* ArenaSpan(uint32_t ref, uint32_t length);
// The reference of an address inside the arena's region; 0 outside.
uint32_t ArenaReference(const void* p);
// The bytes from p to the end of its live block; -1 when p lies in none.
int32_t ArenaRoomFrom(const void* p);

} // namespace compiled
