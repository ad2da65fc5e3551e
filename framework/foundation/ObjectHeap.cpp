/*
 * Hands out memory blocks cut from large system chunks and takes them back, merging each freed
 * block with free neighbours. Allocate rounds the request, asks FindFreeBlock for a fitting block,
 * splits off a large enough rest and marks the block used by negating its size; Free reverses this
 * and files the merged result. Bins, tree and top block share the free blocks, each of which sits
 * in just one of them, so a block has to be unlinked before its size changes. The signed size
 * words and previous links tie a chunk's blocks together, and the statistics, pointer
 * classification and consistency check walk those same words.
 */
#include "framework/foundation/ObjectHeap.h"

#include "framework/foundation/FoundationGlobals.h"
#include "platform/win32/Kernel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// A block header; the free-tree links live in the payload of a free block.
struct ObjectHeap::Block {
    Block* previous;
    int32_t size;
    int32_t requested;
    // Links of a free block (its payload).
    Block* smaller;
    Block* larger;
    Block* up;
    Block* same;
};

// The 32-byte head of a chunk.
struct ObjectHeap::Chunk {
    // Fixed when the chunk is made; splitting and merging change the blocks inside it but not this
    // value, so it still locates the sentinel and the end of the allocation.
    int64_t capacity;
    Block* rootOrFirst;
    Chunk* next;
    Block* sentinel;
};

namespace {

using Block = ObjectHeap::Block;
using Chunk = ObjectHeap::Chunk;

constexpr int32_t kHeaderSize = 16;
constexpr int32_t kChunkHeadSize = 32;
constexpr int32_t kSentinelSize = 16;
constexpr int32_t kMinimumPayload = 32;
// The smallest surplus worth splitting: a header of 16 for the rest plus a payload of 32 that can
// hold its links.
constexpr int32_t kSplitMargin = kMinimumPayload + kHeaderSize; // 48
constexpr int32_t kFirstChunkCapacity = 65536;
constexpr int32_t kSentinelSizeWord = -1;
// The largest payload a signed 32-bit size word can describe, kept a multiple of 16.
constexpr size_t kLargestRequest = 0x7FFFFF00;
constexpr int64_t kLimitSlack = 4096;
// The largest payload kept in a bin; larger free blocks go in the tree.
constexpr int32_t kLargestBinned = kMinimumPayload + 16 * 255;

// ClearLinks and the filing methods write through these fields into the payload. If the four links
// took more than the minimum payload, filing a 32-byte free block would overwrite the header after
// it.
static_assert(offsetof(Block, smaller) == kHeaderSize, "links start the payload");
static_assert(sizeof(Block) - kHeaderSize == kMinimumPayload, "four links fill the minimum");
static_assert(sizeof(Chunk) == kChunkHeadSize, "chunk head");

inline uint8_t* Payload(Block* b) {
    return reinterpret_cast<uint8_t*>(b) + kHeaderSize;
}
inline Block* FromPayload(const void* p) {
    return reinterpret_cast<Block*>(static_cast<uint8_t*>(const_cast<void*>(p)) - kHeaderSize);
}
// The payload must be a positive byte count. A used block stores its size negated, so code that
// may meet one passes std::abs(size).
inline Block* After(Block* b, int32_t payload) {
    return reinterpret_cast<Block*>(Payload(b) + payload);
}
inline Block* FirstBlock(Chunk* c) {
    return reinterpret_cast<Block*>(reinterpret_cast<uint8_t*>(c) + kChunkHeadSize);
}
inline int64_t ChunkAllocation(const Chunk* c) {
    return c->capacity + kChunkHeadSize + kHeaderSize + kSentinelSize;
}
// Examples: 0 and 20 become 32, 33 becomes 48, 100 becomes 112. Adding 15 cannot wrap because
// Allocate turns away larger sizes first.
inline int32_t RoundRequest(size_t size) {
    size_t b = (size + 15) & ~size_t(15);
    return int32_t(std::max<size_t>(b, kMinimumPayload));
}

// The bin of a payload size of at most kLargestBinned.
inline int BinOf(int32_t size) {
    // A payload of 32 gives bin 0, 112 gives (112 - 32) >> 4 = 5, and 4112 gives 255, the last
    // bin.
    return (size - kMinimumPayload) >> 4;
}

// Clears a block's tree links.
inline void ClearLinks(Block* b) {
    b->smaller = b->larger = b->up = b->same = nullptr;
}

} // namespace

// The result of Grow is not looked at: if the system refuses, firstChunk_ stays null and a later
// Allocate tries to grow again.
ObjectHeap::ObjectHeap() {
    Grow(kFirstChunkCapacity);
}

ObjectHeap::~ObjectHeap() {
    Chunk* c = firstChunk_;
    while (c) {
        // The link lies inside the chunk, so it has to be read before the chunk is released.
        Chunk* next = c->next;
        win32::GlobalFree(c);
        c = next;
    }
}

// Inline: every allocation and every free starts a walk of the tree here.
inline Block*& ObjectHeap::Root() const {
    // With no chunk there is no tree; noTree_ stands in and stays null.
    return firstChunk_ ? firstChunk_->rootOrFirst : noTree_;
}

void* ObjectHeap::Allocate(size_t size, int32_t) {
    // This cap keeps the 32-bit arithmetic below from overflowing: even the largest b plus
    // kSplitMargin, 0x7FFFFF30, still fits an int32_t.
    if (size > kLargestRequest) return nullptr;
    int32_t b = RoundRequest(size);
    Block* block;
    for (;;) {
        block = FindFreeBlock(b, true);
        if (block) break;
        // Reached only after the free blocks and Grow have both failed. No block is held across
        // the call, so the callback may free blocks; each non-zero answer repeats the whole
        // search, growth included.
        if (!lowMemoryCallback_ || lowMemoryCallback_(size) == 0) return nullptr;
    }
    // The top block comes out only when nothing else fits, so every other
    // free block is smaller than b: a rest of b or more is the largest.
    const bool fromTop = block == top_;
    // FindFreeBlock unlinks what it takes from a bin or the tree but leaves top_ set, so the top
    // block is taken out here.
    if (fromTop) top_ = nullptr;
    int32_t s = block->size;
    // With b = 112 a block of 144 is handed out whole, while one of 160 is split and leaves a rest
    // of 160 - 112 - 16 = 32.
    if (s >= b + kSplitMargin) {
        Block* rest = After(block, b);
        rest->previous = block;
        rest->size = s - b - kHeaderSize;
        Block* next = After(rest, rest->size);
        // The block after the rest is in use or the sentinel, since free neighbours are always
        // merged, so the rest needs no merging. The sentinel's previous word must stay null;
        // CheckConsistency tests for it.
        if (next->size != kSentinelSizeWord) next->previous = rest;
        // In a fresh chunk of 65536, a request of 100 leaves 65536 - 112 - 16 = 65408, which stays
        // the top block. A request of 40000 leaves 25520; a filed block may be larger than that,
        // so FileFreeBlock decides.
        if (fromTop && rest->size >= b) {
            top_ = rest;
        } else {
            FileFreeBlock(rest);
        }
        s = b;
    }
    // Stores the real payload, which may exceed b by up to 32 when the block was not split. Free
    // needs this figure to find the next header; the caller's own size is kept apart in requested.
    block->size = -s;
    block->requested = int32_t(size);
    return Payload(block);
}

// Scans the bit map a word at a time, so at most four words are read. A start of 256, which
// follows from a search beyond the last bin, skips the loop and gives -1.
int ObjectHeap::NextFilledBin(int from) const {
    static_assert(kLargestBinned == kMinimumPayload + 16 * (kBinCount - 1), "one bin a size");
    for (int word = from >> 6; word < kBinCount / 64; ++word) {
        uint64_t bits = binMap_[word];
        // Drops the bins below the start in the first word only. From 70, word 1 is masked with a
        // shift of 6, which hides bins 64 to 69.
        if (word == from >> 6) bits &= ~uint64_t(0) << (from & 63);
        if (bits) return word * 64 + __builtin_ctzll(bits);
    }
    return -1;
}

// Returns a block of at least b bytes, trying the bins, the tree, the top block and then a new
// chunk. The block comes back unlinked, except that the top block is still named by top_; its size
// is still positive and it is not yet split.
ObjectHeap::Block* ObjectHeap::FindFreeBlock(int32_t b, bool allowGrowth) {
    if (b <= kLargestBinned) {
        // Only the list of b itself can hold an exact fit; any larger list's
        // first block is the best larger fit.
        const int bin = BinOf(b);
        int filled = bin;
        if (!bins_[bin]) filled = NextFilledBin(bin + 1);
        if (filled >= 0) {
            Block* first = bins_[filled];
            // Taking the second block leaves the bin's first block and its map bit untouched.
            Block* taken = filled == bin && first->same ? first->same : first;
            RemoveFromBin(taken);
            return taken;
        }
    }
    // Also reached by a small request when no bin from its own size upward is filled. The tree
    // holds only sizes above 4112, so the walk then goes left to its smallest node.
    Block* node = Root();
    Block* candidate = nullptr;
    while (node) {
        if (node->size == b) {
            if (Block* member = node->same) {
                RemoveFromTree(member);
                return member;
            }
            RemoveFromTree(node);
            return node;
        }
        if (b < node->size) {
            // Each step to the left finds a smaller block that still fits, so the last candidate
            // is the best fit when no exact size turns up.
            candidate = node;
            node = node->smaller;
        } else {
            node = node->larger;
        }
    }
    if (candidate) {
        // The node itself is taken; if it has a chain, RemoveFromTree puts the first chain member
        // in its place.
        RemoveFromTree(candidate);
        return candidate;
    }
    // Tested last because the top block is larger than every other free block, so it is the best
    // fit only when nothing else is large enough.
    if (top_ && top_->size >= b) return top_;
    // The new chunk's block becomes top_ and holds at least b, so the second call finds it;
    // passing false bars a further growth.
    if (allowGrowth && Grow(b)) return FindFreeBlock(b, false);
    return nullptr;
}

// Adds one chunk and makes its single block the top block. It must be called only when no free
// block holds b bytes, or the new block might not be the largest. On failure nothing has changed.
bool ObjectHeap::Grow(int32_t b) {
    if (!growthAllowed_) return false;
    // Growth is refused only when both tests hold. With a limit of 100000 and 65536 bytes held, a
    // request of 40000 passes the limit, but 34464 bytes remain, more than the slack of 4096, so
    // the chunk is still added. The test uses b, not the chunk's capacity.
    if (byteLimit_ != 0 && totalBytes_ + b > byteLimit_ && byteLimit_ - totalBytes_ < kLimitSlack)
        return false;
    int32_t capacity = std::max(b, kFirstChunkCapacity);
    auto* chunk = static_cast<Chunk*>(
        win32::GlobalAlloc(0, size_t(capacity) + kChunkHeadSize + kHeaderSize + kSentinelSize));
    if (!chunk) return false;
    ++chunkCount_;
    totalBytes_ += capacity;
    Block* first = FirstBlock(chunk);
    Block* sentinel = After(first, capacity);
    chunk->capacity = capacity;
    chunk->next = nullptr;
    chunk->sentinel = sentinel;
    first->previous = nullptr;
    first->size = capacity;
    first->requested = 0;
    sentinel->previous = nullptr;
    sentinel->size = kSentinelSizeWord;
    sentinel->requested = 0;
    if (!firstChunk_) {
        chunk->rootOrFirst = nullptr; // the first chunk holds the tree's root
        firstChunk_ = chunk;
    } else {
        chunk->rootOrFirst = first;
        // New chunks go to the end of the list, so the first chunk, whose head stores the tree's
        // root, stays first.
        Chunk* last = firstChunk_;
        while (last->next)
            last = last->next;
        last->next = chunk;
    }
    // A chunk is added only when no free block is as large as the request,
    // so its block is the largest: the top block (the one before is filed).
    if (top_) IndexFreeBlock(top_);
    ClearLinks(first);
    top_ = first;
    return true;
}

// The block must be free, already merged and in no list. If the top block is 4000, a block of 3200
// is just filed; one of 5008 sends the old top to its bin and becomes the top; one of 4000 sends
// both to the bin and leaves no top block, because neither is larger than the other.
void ObjectHeap::FileFreeBlock(Block* block) {
    if (top_) {
        if (block->size < top_->size) {
            IndexFreeBlock(block);
            return;
        }
        Block* top = top_;
        top_ = nullptr;
        IndexFreeBlock(top);
        if (block->size == top->size) {
            IndexFreeBlock(block);
            return;
        }
    } else if (block->size <= treeBound_ || block->size <= HighestFilledBinSize()) {
        // Not known to be larger than every filed block.
        IndexFreeBlock(block);
        return;
    }
    ClearLinks(block);
    top_ = block;
}

// Bin sizes rise with the bin number, so the highest set bit gives the largest binned size. If
// only bin 5 is filled, 63 minus 58 leading zeros is 5, and 32 + 16 * 5 = 112.
int32_t ObjectHeap::HighestFilledBinSize() const {
    for (int word = kBinCount / 64 - 1; word >= 0; --word)
        if (uint64_t bits = binMap_[word]) return kMinimumPayload + 16 * (word * 64 + 63 - __builtin_clzll(bits));
    return 0;
}

void ObjectHeap::IndexFreeBlock(Block* block) {
    if (block->size <= kLargestBinned)
        AddToBin(block);
    else
        AddToTree(block);
}

// The block's size must still be the one it was filed under, because the size selects the bin or
// the tree.
void ObjectHeap::RemoveFreeBlock(Block* block) {
    if (block == top_)
        top_ = nullptr;
    else if (block->size <= kLargestBinned)
        RemoveFromBin(block);
    else
        RemoveFromTree(block);
}

// A newcomer goes directly behind the first block, so adding takes constant time and the map bit
// changes only when the bin was empty.
void ObjectHeap::AddToBin(Block* block) {
    const int bin = BinOf(block->size);
    Block* first = bins_[bin];
    block->smaller = block->larger = nullptr;
    if (!first) {
        block->up = block->same = nullptr;
        bins_[bin] = block;
        binMap_[bin >> 6] |= uint64_t(1) << (bin & 63);
        return;
    }
    block->up = first;
    block->same = first->same;
    if (first->same) first->same->up = block;
    first->same = block;
}

// A null up marks the bin's first block, the only case in which the bin's pointer, and perhaps its
// map bit, has to change.
void ObjectHeap::RemoveFromBin(Block* block) {
    Block* up = block->up;
    Block* same = block->same;
    if (up) {
        up->same = same;
        if (same) same->up = up;
        return;
    }
    // The bin's first block: the next in its chain takes its place.
    const int bin = BinOf(block->size);
    bins_[bin] = same;
    if (same)
        same->up = nullptr;
    else
        binMap_[bin >> 6] &= ~(uint64_t(1) << (bin & 63));
}

// The tree is not rebalanced, so its depth depends on the order in which sizes arrive. Blocks of
// equal size share one node through its chain and add no depth.
void ObjectHeap::AddToTree(Block* block) {
    // The links occupy memory that may still hold the last user's data, so they must be cleared
    // before anything follows them.
    ClearLinks(block);
    // The bound rises here and falls only when the tree empties. If 8000 is taken out and 6000
    // remains, it stays 8000, so without a top block a filed block of 7008 goes to the tree. That
    // costs a tree step but keeps the top block the largest.
    if (block->size > treeBound_) treeBound_ = block->size;
    Block*& root = Root();
    if (!root) {
        root = block;
        return;
    }
    Block* node = root;
    for (;;) {
        if (block->size == node->size) {
            block->up = node;
            block->same = node->same;
            if (node->same) node->same->up = block;
            node->same = block;
            return;
        }
        Block*& side = block->size < node->size ? node->smaller : node->larger;
        if (!side) {
            side = block;
            block->up = node;
            return;
        }
        node = side;
    }
}

void ObjectHeap::RemoveFromTree(Block* block) {
    Block* up = block->up;
    // Both a chain member and a tree node have up set; only a chain member is its up block's same.
    // Removing one leaves the shape of the tree alone.
    if (up && up->same == block) { // a chain member
        up->same = block->same;
        if (block->same) block->same->up = up;
        return;
    }
    Block* replacement;
    if (Block* member = block->same) {
        // The first chain member takes the node's place in the tree.
        replacement = member;
        replacement->smaller = block->smaller;
        replacement->larger = block->larger;
        if (replacement->smaller) replacement->smaller->up = replacement;
        if (replacement->larger) replacement->larger->up = replacement;
    } else if (!block->smaller) {
        replacement = block->larger;
    } else if (!block->larger) {
        replacement = block->smaller;
    } else {
        // The largest block of the smaller subtree takes the place.
        replacement = block->smaller;
        // Take a node of 8000 with children 5008 and 9008, where 5008 has 6000 as its larger
        // child. 6000 is detached from 5008, which inherits its smaller subtree, and then takes
        // 5008 and 9008 as its own children. If the smaller child has no larger child, it moves up
        // itself and keeps its smaller subtree.
        if (replacement->larger) {
            while (replacement->larger)
                replacement = replacement->larger;
            Block* parent = replacement->up;
            parent->larger = replacement->smaller;
            if (replacement->smaller) replacement->smaller->up = parent;
            replacement->smaller = block->smaller;
            replacement->smaller->up = replacement;
        }
        replacement->larger = block->larger;
        replacement->larger->up = replacement;
    }
    // The replacement is null when a leaf without a chain is removed. Its own chain needs no
    // change, because its first member's up link still names it.
    if (replacement) replacement->up = up;
    // No parent and no replacement means the tree is now empty, so the bound can start again from
    // 0.
    if (!up && !replacement) treeBound_ = 0;
    if (!up)
        Root() = replacement;
    else if (up->smaller == block)
        up->smaller = replacement;
    else
        up->larger = replacement;
}

// Merges upward first, then downward, so a block between two free ones ends as a single block
// under the lower header. The cost does not depend on the number of blocks in the chunk, because
// both neighbours are reached directly.
void ObjectHeap::Free(void* address) {
    if (!address) return;
    Block* block = FromPayload(address);
    block->size = -block->size;
    // A block merged with the top block is larger than it, so the largest.
    bool top = false;
    Block* next = After(block, block->size);
    // A used neighbour has a negative size and the sentinel has -1, so neither is merged and
    // merging stops at the chunk's end.
    if (next->size > 0) {
        top = next == top_;
        RemoveFreeBlock(next);
        // The upper block's header becomes payload too: 64 freed below a free 128 gives 64 + 128 +
        // 16 = 208.
        block->size += next->size + kHeaderSize;
        Block* beyond = After(block, block->size);
        if (beyond->size != kSentinelSizeWord) beyond->previous = block;
    }
    Block* previous = block->previous;
    if (previous && previous->size > 0) {
        top = top || previous == top_;
        Block* beyond = After(block, block->size);
        if (beyond->size != kSentinelSizeWord) beyond->previous = previous;
        // This must come before the size grows, since RemoveFreeBlock picks the bin from the old
        // size.
        RemoveFreeBlock(previous);
        previous->size += block->size + kHeaderSize;
        block = previous;
    }
    // RemoveFreeBlock has already set top_ to null, so FileFreeBlock could no longer tell that
    // this block is the largest, and an outdated treeBound_ could make it file the block.
    if (top) {
        ClearLinks(block);
        top_ = block;
        return;
    }
    FileFreeBlock(block);
}

// Reads the header directly below the address, so the address must be the payload start of a block
// in use; unlike Free, it does not test for null.
int32_t ObjectHeap::GetRequestedSize(const void* address) {
    return FromPayload(address)->requested;
}

// Finds the chunk by address range and then walks its blocks from the first, so the cost grows
// with the number of blocks below the address. It reads only heap structures, not the address
// itself, so any pointer value may be asked about.
int32_t ObjectHeap::ClassifyPointer(const void* address, void** containing) {
    if (containing) *containing = nullptr;
    auto* a = static_cast<const uint8_t*>(address);
    for (Chunk* c = firstChunk_; c; c = c->next) {
        auto* start = reinterpret_cast<uint8_t*>(c);
        if (a < start || a >= start + ChunkAllocation(c)) continue;
        if (a == start) return kHeapChunkStart;
        if (a < start + kChunkHeadSize) {
            if (containing) *containing = start;
            return kHeapInChunkHead;
        }
        for (Block* b = FirstBlock(c); b != c->sentinel; b = After(b, std::abs(b->size))) {
            auto* header = reinterpret_cast<uint8_t*>(b);
            uint8_t* payload = Payload(b);
            bool free = b->size > 0;
            if (a == header) return kHeapHeaderStart;
            if (a < payload) {
                if (containing) *containing = header;
                return kHeapInHeader;
            }
            if (a == payload) return free ? kHeapFreePayloadStart : kHeapUsedPayloadStart;
            if (a < payload + std::abs(b->size)) {
                if (containing) *containing = payload;
                return free ? kHeapInFreePayload : kHeapInUsedPayload;
            }
        }
        return kHeapNotInHeap; // on the sentinel
    }
    return kHeapNotInHeap;
}

// With growth off, Allocate still serves requests from the chunks it has and then turns to the
// low-memory callback.
void ObjectHeap::SetGrowthAllowed(bool allowed) {
    growthAllowed_ = allowed;
}

bool ObjectHeap::IsGrowthAllowed() {
    return growthAllowed_;
}

// Passing null removes the callback, and Allocate then returns null as soon as its search fails.
LowMemoryCallback ObjectHeap::SetLowMemoryCallback(LowMemoryCallback callback) {
    LowMemoryCallback previous = lowMemoryCallback_;
    lowMemoryCallback_ = callback;
    return previous;
}

// Walks every block of every chunk. Sizes are rounded payloads: after one request of 100 in a
// fresh heap there are 112 used and 65408 free bytes, which with the 16-byte header between them
// make up the total of 65536. The block count is then 3, sentinel included.
ObjectHeapStatistics ObjectHeap::Statistics() const {
    ObjectHeapStatistics s;
    for (Chunk* c = firstChunk_; c; c = c->next) {
        ++s.chunkCount;
        s.totalBytes += c->capacity;
        for (Block* b = FirstBlock(c); b != c->sentinel; b = After(b, std::abs(b->size))) {
            ++s.blockCount;
            if (b->size > 0) {
                ++s.freeBlocks;
                s.freeBytes += b->size;
                s.largestFree = std::max(s.largestFree, b->size);
            } else {
                ++s.usedBlocks;
                s.usedBytes += -b->size;
                s.largestUsed = std::max(s.largestUsed, -b->size);
            }
        }
        ++s.blockCount; // the sentinel
    }
    return s;
}

// All nine pointers are written without a test, so none may be null.
void ObjectHeap::GatherStatistics(int32_t* chunkCount, int32_t* blockCount, int64_t* totalBytes,
                                  int32_t* usedBlocks, int64_t* usedBytes, int32_t* largestUsed,
                                  int32_t* freeBlocks, int64_t* freeBytes, int32_t* largestFree) {
    ObjectHeapStatistics s = Statistics();
    *chunkCount = s.chunkCount;
    *blockCount = s.blockCount;
    *totalBytes = s.totalBytes;
    *usedBlocks = s.usedBlocks;
    *usedBytes = s.usedBytes;
    *largestUsed = s.largestUsed;
    *freeBlocks = s.freeBlocks;
    *freeBytes = s.freeBytes;
    *largestFree = s.largestFree;
}

// This and the four getters below each walk the whole heap for one figure; a caller that needs
// several does better with one call to Statistics.
int64_t ObjectHeap::GetTotalBytes() {
    return Statistics().totalBytes;
}
int64_t ObjectHeap::GetUsedBytes() {
    return Statistics().usedBytes;
}
int32_t ObjectHeap::GetLargestUsedBlock() {
    return Statistics().largestUsed;
}
int64_t ObjectHeap::GetFreeBytes() {
    return Statistics().freeBytes;
}
int32_t ObjectHeap::GetLargestFreeBlock() {
    return Statistics().largestFree;
}
void ObjectHeap::NoOp1(int32_t) {}
void ObjectHeap::NoOp2(int32_t) {}

namespace {

// Checks the subtree under node: order against the bounds, parent links, chains.
// Counts the blocks it holds (nodes and chain members) in *count.
const char* CheckSubtree(const Block* node, const Block* parent, int64_t low, int64_t high,
                         int64_t* count) {
    if (!node) return nullptr;
    if (node->up != parent) return "a tree node's up link does not name its parent";
    // Both bounds are exclusive, so a second node of the same size is reported as well; equal
    // sizes belong in the chain. The first call passes 4112 as the low bound, which also catches a
    // binned size in the tree.
    if (node->size <= low || node->size >= high) return "the free tree is out of order";
    ++*count;
    const Block* before = node;
    for (const Block* m = node->same; m; before = m, m = m->same) {
        if (m->up != before) return "a chain member's up link is wrong";
        if (m->size != node->size) return "a chain member's size differs from its node";
        if (m->smaller || m->larger) return "a chain member has subtrees";
        ++*count;
    }
    if (const char* fault = CheckSubtree(node->smaller, node, low, node->size, count)) return fault;
    return CheckSubtree(node->larger, node, node->size, high, count);
}

} // namespace

// First walks the chunks and counts their free blocks, then counts the blocks filed in the tree,
// the bins and the top block. Equal counts show that no free block was lost or filed twice. It
// changes nothing and stops at the first fault.
const char* ObjectHeap::CheckConsistency() const {
    int64_t freeInChunks = 0;
    int32_t chunks = 0;
    int64_t total = 0;
    for (Chunk* c = firstChunk_; c; c = c->next) {
        ++chunks;
        total += c->capacity;
        if (reinterpret_cast<uintptr_t>(c) % 16 != 0) return "a chunk is not 16-byte aligned";
        if (c->capacity % 16 != 0) return "a chunk capacity is not a multiple of 16";
        if (c != firstChunk_ && c->rootOrFirst != FirstBlock(c))
            return "a later chunk does not name its first block";
        if (c->sentinel != After(FirstBlock(c), int32_t(c->capacity)))
            return "the sentinel address is wrong";
        if (c->sentinel->size != kSentinelSizeWord || c->sentinel->previous != nullptr)
            return "a sentinel was overwritten";
        Block* previous = nullptr;
        bool previousFree = false;
        for (Block* b = FirstBlock(c); b != c->sentinel; b = After(b, std::abs(b->size))) {
            // Tested before the header is read, so a damaged size that jumps over the sentinel is
            // reported here instead of being followed further.
            if (reinterpret_cast<uint8_t*>(b) >= reinterpret_cast<uint8_t*>(c->sentinel))
                return "a block runs past the sentinel";
            if (b->previous != previous) return "a previous-block word is wrong";
            int32_t payload = std::abs(b->size);
            if (payload < kMinimumPayload || payload % 16 != 0) return "a block has a bad size";
            bool free = b->size > 0;
            if (free && previousFree) return "two free neighbours were not merged";
            if (free) ++freeInChunks;
            previousFree = free;
            previous = b;
        }
    }
    if (chunks != chunkCount_ || total != totalBytes_) return "the chunk counters are wrong";
    int64_t filed = 0;
    if (const char* fault = CheckSubtree(Root(), nullptr, kLargestBinned, INT64_MAX, &filed))
        return fault;
    int32_t largestFiled = 0;
    for (int bin = 0; bin < kBinCount; ++bin) {
        const Block* first = bins_[bin];
        if (((binMap_[bin >> 6] >> (bin & 63)) & 1) != (first != nullptr))
            return "the bin map does not match the bins";
        if (first && first->up) return "a bin's first block has an up link";
        for (const Block* b = first; b; b = b->same) {
            if (b->size != kMinimumPayload + 16 * bin) return "a block lies in the wrong bin";
            if (b->same && b->same->up != b) return "a chain member's up link is wrong";
            ++filed;
            // Bins are visited in rising order of size, so the last value stored is the largest.
            largestFiled = b->size;
        }
    }
    if (top_) {
        if (top_->size <= 0) return "the top block is not free";
        if (top_->size <= largestFiled) return "the top block is not the largest";
        // The larger links lead to the largest size in the tree, so following this one path is
        // enough.
        for (const Block* node = Root(); node; node = node->larger)
            if (node->size >= top_->size) return "the top block is not the largest";
        ++filed;
    }
    if (filed != freeInChunks) return "the free lists and the chunks disagree on the free blocks";
    return nullptr;
}

// Answers false when there is no heap yet, and for null, which lies in no chunk. It walks blocks
// through ClassifyPointer, so it is not a constant-time test.
bool IsObjectPointer(const void* address) {
    ObjectHeap* heap = GetFoundationGlobals().objectHeap;
    return heap && heap->ClassifyPointer(address, nullptr) == kHeapUsedPayloadStart;
}
