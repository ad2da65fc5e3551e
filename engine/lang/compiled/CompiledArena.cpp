/*
 * Hands out zero-filled blocks from one reserved memory region and names them by 32-bit offsets
 * instead of pointers. CreateArena has to run first; until then allocation answers 0 and the
 * lookups find nothing. Live blocks and free gaps sit in two maps ordered by start offset, and
 * allocating or freeing moves a range from one to the other, or moves top. Offsets become
 * addresses through ArenaSpan, which refuses a range that leaves its block.
 */
#include "engine/lang/compiled/CompiledArena.h"

#include "platform/toolbox/Memory.h"

#include <sys/mman.h>

#include <cstring>
#include <iterator>
#include <map>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QZ_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QZ_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define QZ_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QZ_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#endif
#endif
#ifndef QZ_ARENA_POISON
#define QZ_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define QZ_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace compiled {
namespace {

// The first block starts here: references below are never a block's.
constexpr uint32_t kFirstBlock = 64;
// Block starts stay multiples of 16 because kFirstBlock is one and Footprint returns nothing else.
constexpr uint32_t kAlignment = 16;
// The gap after each block, poisoned in sanitizer builds.
constexpr uint32_t kGuardGap = 16;

struct Block {
    // The size asked for, not the footprint, so the bounds checks also exclude the rounding bytes.
    uint32_t size;
    Handle owner;
};

// base: the region (null while there is no arena); top: the end of what was
// ever handed out; live: blocks by start; free: gaps below top by start,
// their sizes counting the guard gaps they absorbed.
struct ArenaState {
    uint8_t* base = nullptr;
    uint32_t top = kFirstBlock;
    std::map<uint32_t, Block> live;
    std::map<uint32_t, uint32_t> free;
};
ArenaState gArena;

// Size 1 and size 16 both take 32 bytes, size 17 takes 48. The sum cannot wrap, because
// ArenaAllocate refuses sizes above kArenaReserve first.
uint32_t Footprint(uint32_t size) {
    return (size + kGuardGap + kAlignment - 1) / kAlignment * kAlignment;
}

// The live block that holds ref, or end().
std::map<uint32_t, Block>::iterator BlockHolding(uint32_t ref) {
    // The first block starting after ref is found, so the one before it is the only candidate.
    auto it = gArena.live.upper_bound(ref);
    if (it == gArena.live.begin()) return gArena.live.end();
    --it;
    // A ref in the guard gap gives a distance of at least size and so finds no block.
    return ref - it->first < it->second.size ? it : gArena.live.end();
}

// True means only that p lies in the region; the owner is 0 when no block starts exactly there.
bool ResolveOwner(const void* p, Handle* owner) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    if (!gArena.base || q < gArena.base || q >= gArena.base + kArenaReserve) return false;
    *owner = ArenaBlockOwner(uint32_t(q - gArena.base));
    return true;
}

} // namespace

bool CreateArena() {
    if (gArena.base) return true;
    // Pages get memory when first touched, so the large reservation costs mostly address space.
    void* region = mmap(nullptr, kArenaReserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    if (region == MAP_FAILED) return false;
    gArena = ArenaState{};
    gArena.base = static_cast<uint8_t*>(region);
    QZ_ARENA_POISON(gArena.base, kFirstBlock);
    TbxSetArenaBlockResolver(ResolveOwner);
    return true;
}

void DestroyArena() {
    if (!gArena.base) return;
    // The resolver goes first, so that no handle lookup reaches a region being given back.
    TbxSetArenaBlockResolver(nullptr);
    // The region's shadow must be clean before the pages go back: a later
    // mapping at the same place is not ours to poison.
    QZ_ARENA_UNPOISON(gArena.base, gArena.top);
    munmap(gArena.base, kArenaReserve);
    gArena = ArenaState{};
}

bool ArenaExists() { return gArena.base != nullptr; }

uint32_t ArenaAllocate(uint32_t size, Handle owner) {
    if (!gArena.base || size == 0 || size > kArenaReserve) return 0;
    const uint32_t need = Footprint(size);
    uint32_t start = 0;
    for (auto it = gArena.free.begin(); it != gArena.free.end(); ++it) {
        if (it->second < need) continue;
        start = it->first;
        // A gap of 96 that serves a need of 32 leaves 64 bytes at start + 32.
        uint32_t rest = it->second - need;
        gArena.free.erase(it);
        if (rest) gArena.free[start + need] = rest;
        break;
    }
    if (!start) {
        // Compared by subtraction, since top never passes kArenaReserve and the difference cannot
        // wrap.
        if (kArenaReserve - gArena.top < need) return 0;
        start = gArena.top;
        gArena.top += need;
        // The whole footprint is poisoned, then only size bytes are opened below, which leaves the
        // guard closed. A reused gap was already poisoned by ArenaFree.
        QZ_ARENA_POISON(gArena.base + start, need);
    }
    gArena.live[start] = Block{size, owner};
    QZ_ARENA_UNPOISON(gArena.base + start, size);
    // A reused gap still holds the bytes of its former block.
    std::memset(gArena.base + start, 0, size);
    return start;
}

void ArenaFree(uint32_t ref) {
    // Only an exact start matches, so a ref inside a block or a second free changes nothing.
    auto it = gArena.live.find(ref);
    if (it == gArena.live.end()) return;
    uint32_t start = ref, size = Footprint(it->second.size);
    gArena.live.erase(it);
    QZ_ARENA_POISON(gArena.base + start, size);
    // Joins the gaps on either side.
    auto next = gArena.free.find(start + size);
    if (next != gArena.free.end()) {
        size += next->second;
        gArena.free.erase(next);
    }
    // Gaps do not overlap, so only the last one starting before this block can touch it.
    auto previous = gArena.free.lower_bound(start);
    if (previous != gArena.free.begin()) {
        --previous;
        if (previous->first + previous->second == start) {
            start = previous->first;
            size += previous->second;
            gArena.free.erase(previous);
        }
    }
    // A gap that reaches top is not recorded; top drops instead. With top at 160, freeing a
    // 32-byte footprint at 128 beside a gap from 96 to 128 sets top to 96.
    if (start + size == gArena.top) gArena.top = start;
    else gArena.free[start] = size;
}

bool ArenaBlockOf(uint32_t ref, uint32_t* start, uint32_t* size) {
    auto it = BlockHolding(ref);
    if (it == gArena.live.end()) return false;
    *start = it->first;
    *size = it->second.size;
    return true;
}

Handle ArenaBlockOwner(uint32_t ref) {
    auto it = gArena.live.find(ref);
    return it == gArena.live.end() ? 0 : it->second.owner;
}

int ArenaLiveBlocks() { return int(gArena.live.size()); }

uint8_t* ArenaSpan(uint32_t ref, uint32_t length) {
    if (!gArena.base) return nullptr;
    auto it = BlockHolding(ref);
    // BlockHolding guarantees that ref lies inside the block, so the subtraction cannot wrap, and
    // comparing length with the remainder avoids an overflowing ref + length.
    if (it == gArena.live.end() || length > it->second.size - (ref - it->first)) return nullptr;
    return gArena.base + ref;
}

uint32_t ArenaReference(const void* p) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    if (!gArena.base || q < gArena.base || q >= gArena.base + kArenaReserve) return 0;
    return uint32_t(q - gArena.base);
}

int32_t ArenaRoomFrom(const void* p) {
    uint32_t ref = ArenaReference(p);
    auto it = ref ? BlockHolding(ref) : gArena.live.end();
    if (it == gArena.live.end()) return -1;
    return int32_t(it->second.size - (ref - it->first));
}

} // namespace compiled
