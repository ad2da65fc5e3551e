// The engine's resource container: the file layout and its space allocation.
//
// A container file is addressed in 64-byte units grouped in blocks of 4096
// units (262144 bytes); each block has a 512-byte bitmap (bit k of the block:
// bit k mod 8 of byte k / 8, set = unit in use) lying wherever space was free
// when the block was added. Every number of a file is in that file's byte
// order, told by its magic: a file the engine creates is least significant
// byte first ("native"); a file starting with the bytes "DDUV" is in the other
// order and is read and written in it.
//
//   0     ResourceFileHeader (36 bytes inside the first unit)
//   64    block table: one 32-bit bitmap offset per block in use; a new file
//         reserves 4096 bytes for it, so a file holds at most 1024 blocks
//   ...   map: type count (16-bit), then per type its entry count (16-bit),
//         its type code (32-bit) and its 20-byte ResourceFileEntry records;
//         the map occupies whole kilobytes of units
//   ...   each resource: ResourceDataHeader (marker 0x4446, type, id), then
//         the data in the file's byte order
//
// In memory a file is a ResourceFileEntry of the manager's table (see
// ResourceManager.h): its header fields, the block table (a handle of 32-bit
// offsets), a handle of bitmap handles (514 bytes each: the 512 bytes of the
// file and bit 4096, set while the bitmap differs from the file), and the map
// (a handle of MapHeader followed by one type-list handle per type; each type
// list a TypeListHeader followed by its ResourceEntry records).
#pragma once

#include "platform/toolbox/MacTypes.h"

constexpr uint32_t kContainerMagic = 0x44445556;        // 'DDUV'
constexpr uint32_t kContainerMagicRewrite = 0x44445557; // 'DDUW': opened as 'DDUV'
constexpr uint32_t kContainerMagicRefused = 0x44445555; // 'DDUU': refused with 4
constexpr uint16_t kDataMarker = 0x4446;
constexpr int32_t kUnitSize = 64;
constexpr int32_t kUnitsPerBlock = 4096;
constexpr int32_t kBlockSize = kUnitSize * kUnitsPerBlock;
constexpr int32_t kBitmapBytes = 512;
constexpr int32_t kBitmapHandleBytes = 514; // plus the dirty bit 4096
constexpr int32_t kMaxBlocks = 1024;
constexpr int32_t kHeaderBytes = 36;
constexpr int32_t kFileEntryBytes = 20;
constexpr int32_t kFileTypeListHeaderBytes = 6;

// The header at offset 0, as stored (in the file's byte order).
struct ResourceFileHeader {
    uint32_t magic;
    int32_t dataEnd; // just past the last unit ever allocated; a multiple of 64
    int32_t mapOffset;
    int32_t blockTableOffset;
    int32_t mapSize;
    uint8_t reserved[16];
};
static_assert(sizeof(ResourceFileHeader) == kHeaderBytes);

// One entry of the map as stored: the first word is reserved, written 0 and
// ignored on reading.
struct ResourceFileEntry20 {
    uint32_t reserved;
    int32_t dataOffset;
    int32_t storedSize;
    uint16_t flags;
    int16_t id;
    int32_t timeStamp;
};
static_assert(sizeof(ResourceFileEntry20) == kFileEntryBytes);

// One entry of the map in memory: the data handle of the loaded resource
// (0 when not loaded), the offset of its ResourceDataHeader, the stored size
// (data size + 8), the flags (see ResourceManager.h), the id and the time
// stamp (toolbox seconds).
struct ResourceEntry {
    Handle data;
    int32_t dataOffset;
    int32_t storedSize;
    uint16_t flags;
    int16_t id;
    int32_t timeStamp;
};

// The bytes of data an entry stores: its stored size less the 8-byte data
// header, and 0 for an entry without data (stored size 0). The open refuses
// other stored sizes below 8.
inline int32_t EntryDataSize(const ResourceEntry& e) {
    return e.storedSize >= 8 ? e.storedSize - 8 : 0;
}

// The head of a type list handle in memory; the entries follow.
struct TypeListHeader {
    int16_t count;
    int16_t unused;
    FourCharCode type;
};
// The head of the map handle in memory; the type-list handles follow.
struct MapHeader {
    int16_t typeCount;
    uint8_t changed;
    uint8_t unused;
};

// The 18-byte record of the listings (host order, packed).
#pragma pack(push, 1)
struct ResourceInfoRecord {
    FourCharCode type;
    int16_t id;
    int32_t dataSize;
    int32_t dataOffset;
    int32_t timeStamp;
};
#pragma pack(pop)
static_assert(sizeof(ResourceInfoRecord) == 18);

// The progress routine of the checks: nonzero asks to stop.
using ResourceProgressProc = int16_t (*)(int32_t current, int32_t total, int32_t userValue);

// --- Space (file index in the manager's table) ---
// Offset of a new extent of count bytes (first fit, else at the data end), or
// -1 with ResourceManagerError set: the I/O error of a bitmap read, or -34
// when the extent would need a block past the table's 1024.
int32_t AllocateFileSpace(int16_t file, int32_t count);
// Returns the units of an extent; never lowers the data end.
void FreeFileSpace(int16_t file, int32_t offset, int32_t count);

// --- File transfers (file reference), keeping the I/O result ---
// Past the end of the file but below data end + 512: the file is first
// extended with zero-filled 512-byte pieces; at or beyond: -39, not moved.
OSErr SeekResourceFile(int32_t position, int16_t refNum);
OSErr ReadResourceFileBytes(void* buffer, int32_t count, int16_t refNum);
OSErr WriteResourceFileBytes(const void* buffer, int32_t count, int16_t refNum);
// SeekResourceFile, then WriteResourceFileBytes: the same bytes, length,
// mark and result, with the zeros that lengthen the file to the position
// going out with the bytes in one transfer where they are few. While a test
// fails a chosen write, the transfers stay as those two make them.
OSErr WriteResourceFileBytesAt(int32_t position, const void* buffer, int32_t count, int16_t refNum);
// Between these, the writes of WriteResourceFileBytesAt past the end of the
// file are gathered and go out together: at the end, when they grow large,
// or before any other transfer of the file. The end answers the first
// transfer that failed meanwhile (0 when none), and the caller writes again
// what it wrote since the beginning. Not begun while a test fails a chosen
// write.
void BeginResourceWriteBehind(int16_t refNum);
OSErr EndResourceWriteBehind();
OSErr CloseResourceFileRef(int16_t refNum);

int32_t ComputeMapSize(int16_t file);
// Writes the map at the current file position.
OSErr WriteResourceMap(int16_t file);

// --- Structure tools ---
OSErr GetResourceFileStatistics(int16_t refNum, int32_t* storedBytes, int32_t* overheadBytes,
                                int32_t* fileLength);
Handle ListResourceTypeEntries(int16_t refNum);
Handle CollectDuplicateResources(int16_t refNum, ResourceProgressProc progress, int32_t userValue);
bool CheckResourceFileSpace(int16_t refNum, ResourceProgressProc progress, int32_t userValue);

// --- Used by the manager ---
// Reads the header, block table and map of an open file into the table slot
// `file` (already holding the reference number). 0, or the open's error.
// Nothing is written to a file that is refused (nor is it extended to reach
// its tables); an accepted 'DDUW' file opened for writing gets 'DDUV'.
OSErr ReadResourceFileTables(int16_t file, bool writable, int32_t now);
// Writes the new-file layout into an open, empty file.
OSErr WriteNewResourceFile(int16_t refNum);
// Update steps after the resource data: map, header, bitmaps, block table.
OSErr WriteResourceFileTables(int16_t file);
// Frees the bitmaps and the block table of a table slot.
void ReleaseResourceFileSpace(int16_t file);
