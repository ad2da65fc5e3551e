// Index pages: their stored and cached layouts and the page primitives the
// tree operations are made of.
//
// A cached page is a cache block: the header below, then the key area. The
// header ends with the same 8 bytes a stored page starts with (U, N and the
// leftmost child), so the stored head and keys read and write as one run.
// Keys sit in the key area one after another in key order, in host order;
// entry i (1-based) starts at offsets[i - 1]. An entry is the record number,
// the child page (-1 none) and the value (see IndexKeySize).
#pragma once

#include "engine/db/Indexes.h"
#include "engine/db/cache/BlockData.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

#pragma pack(push, 2)
struct IndexPageHeader {
    // -1: not entered in the cache directory (dropped on release); else the
    // page's usage count.
    int16_t keepWeight;
    DataAddress address;
    int16_t storedSize; // S as last saved
    uint8_t compacted;
    uint8_t childWidth; // compact form: 0 none stored, 1 four bytes, 2 two
    int16_t pinCount;
    uint8_t keyType;
    uint8_t mustWrite;
    uint8_t modified;
    uint8_t threeByteRecords; // compact form
    int32_t offsets[256];
    // The stored head.
    int16_t used;  // U
    int16_t count; // N
    int32_t leftmost;
};
#pragma pack(pop)
static_assert(sizeof(IndexPageHeader) == 1048);

constexpr int32_t kIndexPageHeadOffset = 1040; // U, N and the leftmost child
constexpr int32_t kIndexKeyAreaOffset = 1048;
constexpr int32_t kIndexPageUnit = 512;
constexpr int32_t kNewIndexPageBlock = 1536;
constexpr int32_t kIndexScratchSize = 32768;

// The block size for a key area of U bytes: the smallest multiple of 512
// not below U + 1050.
inline int32_t IndexPageBlockSize(int32_t used) { return (used + 1561) & ~511; }

// A page the caller holds (loaded, pinned or just made): looked up as a held
// block, without the checks a handle of unknown origin needs; every key a
// search or an insertion passes resolves its page several times.
inline IndexPageHeader* PageOf(Handle page) { return HeldBlockDataAs<IndexPageHeader>(page); }
inline uint8_t* KeyAreaOf(Handle page) { return reinterpret_cast<uint8_t*>(HeldBlockData(page)) + kIndexKeyAreaOffset; }

template <typename T> inline T LoadAt(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
template <typename T> inline void StoreAt(uint8_t* p, T value) { std::memcpy(p, &value, sizeof value); }

// The size of the key entry at p (alpha: by its stored length).
int16_t KeyEntrySize(uint8_t keyType, const uint8_t* entry);
// The size of the entry a key would take.
int16_t KeyEntrySizeOf(uint8_t keyType, const IndexKey* key);
// Packs a key into the entry form at p (which has room for its size).
void PackIndexKey(uint8_t keyType, const IndexKey* key, uint8_t* p);
void UnpackIndexKey(uint8_t keyType, const uint8_t* p, IndexKey* key);
// CompareValueWithIndexKey on a packed entry of a page of the key type,
// without unpacking it.
int16_t CompareValueWithKeyEntry(const TypedValue* value, uint8_t keyType, const uint8_t* entry, int32_t record,
                                 uint8_t exact);
// Decodes key i (from 1) of a page.
void GetIndexKey(Handle page, int16_t i, IndexKey* key);
// Byte-order conversion of a page's stored fields in place: the head, the
// keys and the offsets (toFile: host to file order).
void SwapIndexPage(IndexPageHeader* page, uint8_t toFile);
// Checks what the page holds against the bytes it came in (stored length
// the room the head, keys and offsets may take) and the maximum key count:
// U, N, every offset and every key's size. 0 or -10501.
OSErr CheckIndexPage(const IndexPageHeader* page, int32_t storedLength, int16_t maxKeys);

struct ProcessRecord;
// The record holding the claimed index's context: the running process's, or
// the engine's own while no process runs.
ProcessRecord* IndexContext();

// --- Page primitives on the claimed index (the running process's context) ---
bool LoadIndexPage(int32_t pageNumber, Handle* page);
void ReleaseIndexPage(Handle* page);
bool AllocateIndexPage(int32_t* pageNumber, Handle* page);
bool SaveIndexPage(int32_t pageNumber, Handle page);
// Frees a page that no longer holds keys: its space, its cache entry and
// its number (the new head of the free chain). The handle becomes null.
void FreeIndexPage(int32_t pageNumber, Handle* page);
// Grows or shrinks the page's block to hold U bytes of keys; false (memory
// error) when it cannot.
bool ResizeIndexPage(Handle page, int32_t used);

// Compact form of an idle page: the bytes saved (0 when the page does not
// qualify or the setting is off); and back (false when the page cannot grow
// back).
int32_t CompactIdleIndexPage(Handle page);
bool DecodeIndexPage(Handle page);
// The stored bytes of a page (its head, keys and offsets) in file order,
// expanded first; false when the page could not be expanded. buffer holds
// S bytes.
bool PrepareIndexPageImage(Handle page, uint8_t* buffer, int32_t* length);

// Builds a cached page (pinned once, weight 0, no address) from a stored
// image of length bytes (the room its table entry gives it) in the file's
// order or the host's: 0, -10501 for a page that does not hold together
// (count above maxKeys, U, an offset or a key past its bytes) or -108.
OSErr DecodeStoredIndexPage(const uint8_t* image, int32_t length, uint8_t keyType, int16_t maxKeys, uint8_t native,
                            Handle* page);
// Reads a page from the data file (read-ahead first when allowed); null and
// LastToolboxError on failure.
Handle ReadIndexPageFromFile(int16_t index, int32_t pageNumber, DataAddress address, int32_t length);

// The engine's index state besides the descriptors.
struct IndexState {
    // One gate bit per index: short critical sections on a descriptor.
    uint8_t gates[8192 / 8] = {};
    // The index being built by the index-building process and the record
    // number its scan has reached (-1 none).
    int16_t buildIndex = 0;
    int32_t buildRecord = -1;
    // The 32 KB buffers of the read-ahead and of compaction, made on first use.
    uint8_t* readAheadBuffer = nullptr;
    uint8_t readAheadBusy = 0;
    uint8_t* scratch = nullptr;
};
extern IndexState gIndex;
// Forgets the index state and frees its buffers (tests).
void ResetIndexState();
// Reports an index error (message 11) and sets the index error flag.
void FailIndexOperation(OSErr code);
