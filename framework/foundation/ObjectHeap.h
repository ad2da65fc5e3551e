// The object heap: the framework's own sub-allocator for objects and small blocks.
//
// It takes large chunks of fixed memory from the system (win32::GlobalAlloc) and
// carves them into blocks, best fit, with boundary tags for merging neighbours
// and new chunks on demand. Free blocks are found by size in three places: a
// bin per small size (payloads up to 4112 bytes) with a bit map of the bins
// that hold any, a search tree of the larger sizes, and the top block.
//
// Chunk layout (words are pointer-sized unless noted; offsets from the start of
// the chunk's allocation, which GlobalAlloc aligns to 16):
//
//   offset   size  content
//   0        8     capacity n: payload size of the chunk's initial free block
//   8        8     first chunk: root of the free tree (null when nothing is free);
//                  later chunks: address of the chunk's first block header
//   16       8     next chunk, null for the last
//   24       8     address of the chunk's end sentinel
//   32       16    header of the first block
//   48       n     payload of the first block
//   48 + n   16    end sentinel: previous-block word 0, size word -1
//
// A chunk's allocation is n + 64 bytes; n is a multiple of 16 (the first chunk
// holds 65536), so every header and payload stays 16-byte aligned. Blocks
// follow one another from offset 32 up to the sentinel; each header is followed
// directly by its payload, and the next header by the end of that payload.
//
// Block header (16 bytes):
//   previous  8  header of the block just below in the chunk; null for the first
//   size      4  signed payload size: positive free, negative in use (negated),
//                -1 the end sentinel (payloads are at least 32, so -1 names none)
//   requested 4  for a block in use, the size the caller asked for
//
// The payload of a free block holds its four links, which is why no payload is
// smaller than 32 bytes:
//   smaller  in the tree: the subtree of free blocks with smaller sizes
//   larger   in the tree: the subtree of free blocks with larger sizes
//   up       a tree node's parent (null for the root); a bin's first block:
//            null; for a chain member, the block just before it in its chain
//   same     the next free block of the same size
// Free blocks of one size form one list: its first block (the tree node, or
// the bin's first block) and a chain behind it. A block of a size that has a
// list goes in second place, so a list reads: the first filed, then the others
// newest first. An exact fit takes the second block (the first when alone);
// a larger fit takes the first. The bins and the tree keep the same lists, so
// which block a request gets depends only on the sizes and the order in which
// blocks were filed.
//
// The top block is a free block larger than every other, kept out of the bins
// and the tree: mostly the large rest of the newest chunk, from which requests
// that nothing else fits are cut, and into which blocks freed beside it merge,
// without being filed again. A block of its size or larger being filed first
// files the top block (so the lists keep their order), and a larger one takes
// its place; with no top block, a block filed that is larger than the highest
// filled bin and than every size the tree has held since it was last empty
// becomes the top block.
//
// Requests round up to a multiple of 16 (at least 32); a free block is split
// when it is at least the request + 48 (leaving a free block of at least 32);
// merging two neighbours adds the upper payload plus its 16-byte header.
//
// Plug-ins receive the heap and call it through its virtual operations, so their
// order is an interface and stays as declared.
#pragma once

#include <cstddef>
#include <cstdint>

// What ClassifyPointer tells about an address.
enum : int32_t {
    kHeapNotInHeap = 100,        // outside every chunk, or on a sentinel
    kHeapChunkStart = 101,       //
    kHeapInChunkHead = 102,      // containing: the chunk
    kHeapHeaderStart = 103,      //
    kHeapInHeader = 104,         // containing: the header
    kHeapUsedPayloadStart = 105, //
    kHeapFreePayloadStart = 106, //
    kHeapInUsedPayload = 107,    // containing: the payload start
    kHeapInFreePayload = 108,    // containing: the payload start
};

// Called with the caller's size when nothing fits and no chunk can be added;
// answers non-zero when it freed something worth another try.
using LowMemoryCallback = int32_t (*)(size_t size);

// The nine figures of GatherStatistics, in their out-parameter order. Byte sums
// are 64-bit so that a large heap cannot wrap them.
struct ObjectHeapStatistics {
    int32_t chunkCount = 0;
    int32_t blockCount = 0; // counts every chunk's end sentinel as a block
    int64_t totalBytes = 0; // sum of the chunk capacities
    int32_t usedBlocks = 0;
    int64_t usedBytes = 0;
    int32_t largestUsed = 0;
    int32_t freeBlocks = 0;
    int64_t freeBytes = 0;
    int32_t largestFree = 0;
};

class ObjectHeap final {
public:
    // Starts with one chunk of 65536 bytes whose block is the only free block;
    // when that chunk cannot be had the heap starts empty.
    ObjectHeap();
    ObjectHeap(const ObjectHeap&) = delete;
    ObjectHeap& operator=(const ObjectHeap&) = delete;
    // Returns every chunk to the system, first to last; blocks in use go with them.
    virtual ~ObjectHeap();

    // The payload address of a block of at least size bytes, 16-byte aligned, or
    // null. The flag is accepted and ignored.
    virtual void* Allocate(size_t size, int32_t flag);
    // Takes only payload starts of blocks in use (not checked); null is ignored.
    virtual void Free(void* address);
    virtual int32_t GetRequestedSize(const void* address);
    // One of the kHeap… codes; containing (optional) receives the start of the
    // structure that holds the address, or null.
    virtual int32_t ClassifyPointer(const void* address, void** containing);
    virtual void SetGrowthAllowed(bool allowed);
    virtual bool IsGrowthAllowed();
    // Installs a callback and answers the previous one.
    virtual LowMemoryCallback SetLowMemoryCallback(LowMemoryCallback callback);
    virtual void GatherStatistics(int32_t* chunkCount, int32_t* blockCount, int64_t* totalBytes,
                                  int32_t* usedBlocks, int64_t* usedBytes, int32_t* largestUsed,
                                  int32_t* freeBlocks, int64_t* freeBytes, int32_t* largestFree);
    virtual int64_t GetTotalBytes();
    virtual int64_t GetUsedBytes();
    virtual int32_t GetLargestUsedBlock();
    virtual int64_t GetFreeBytes();
    virtual int32_t GetLargestFreeBlock();
    // Do nothing; the engine calls one or the other when a plug-in asks for the heap.
    virtual void NoOp1(int32_t value);
    virtual void NoOp2(int32_t value);

    // All nine figures at once.
    ObjectHeapStatistics Statistics() const;
    // A byte limit for growth (0: none); see Grow.
    void SetByteLimit(int64_t limit) { byteLimit_ = limit; }
    // Walks every chunk and the whole free tree and checks the boundary tags,
    // the block sizes and the tree's links and order. Answers null when all is
    // well, else a description of the first fault found (debugging and tests).
    const char* CheckConsistency() const;

    struct Block;
    struct Chunk;

private:
    // The number of bins: payloads of 32 to 32 + 16 * 255 bytes.
    static constexpr int kBinCount = 256;

    Block* FindFreeBlock(int32_t b, bool allowGrowth);
    bool Grow(int32_t b);
    // Files a free block, keeping the top block the largest.
    void FileFreeBlock(Block* block);
    // Files a free block in its bin or in the tree.
    void IndexFreeBlock(Block* block);
    void RemoveFreeBlock(Block* block);
    void AddToTree(Block* block);
    void RemoveFromTree(Block* block);
    void AddToBin(Block* block);
    void RemoveFromBin(Block* block);
    // The first bin from `from` on that holds a block; -1 when none does.
    int NextFilledBin(int from) const;
    // The payload size of the highest bin that holds a block; 0 when none does.
    int32_t HighestFilledBinSize() const;
    Block*& Root() const;

    int32_t chunkCount_ = 0;
    int64_t totalBytes_ = 0;
    int64_t byteLimit_ = 0;
    Chunk* firstChunk_ = nullptr;
    LowMemoryCallback lowMemoryCallback_ = nullptr;
    bool growthAllowed_ = true;
    mutable Block* noTree_ = nullptr; // the root word while the heap has no chunk
    Block* top_ = nullptr;
    int32_t treeBound_ = 0; // no block in the tree is larger; 0 when the tree is empty
    Block* bins_[kBinCount] = {};
    uint64_t binMap_[kBinCount / 64] = {}; // bit k: bins_[k] holds a block
};

// True when the address is the payload start of a block in use of the framework's heap.
bool IsObjectPointer(const void* address);
