// The data file as the rest of the engine uses it: its layout, the state
// kept while it is open, and the I/O layer every reader and writer of records,
// index pages and address tables goes through.
//
// The data file is one to 64 segment files. Segment 1 is the file the user
// opens; segments 2 and later are further files that the segment table inside
// segment 1 lists by path. A place in the data file is one 32-bit DataAddress:
// its low 6 bits hold the segment number minus 1, the rest is the byte offset
// in that segment's file (offsets are multiples of the segment's allocation
// unit, 64 or 128 bytes, so the low bits are free). For segment 1 a
// DataAddress is the plain file offset; -1 is "no address".
//
// Byte order: every number in the data file is in the order of the machine
// that created it. The first long of segment 1 is the mark 0xFEFFFFFF in that
// order: read back as 0xFEFFFFFF the file is native; another negative value
// means the other order, and every structure read from the file is converted
// on the way in and back on the way out; a value of 0 or more is not a data
// file.
//
// Layout of a new segment 1 (unit U, shift S):
//   0            the 64-byte header
//   64           U + 448 bytes reserved
//   U + 512      the bitmap page directory: room for 4096 longs (16384 bytes)
//   U + 16896    allocation bitmap page 0 (512 bytes)
//   U + 17408    the segment table, 326 x n rounded up to U
//   next         the table directory, one unit (42 bytes at creation)
// Segment n >= 2 (always U = 128): its number (16-bit, file order) at 0, the
// bitmap page directory at 512 and bitmap page 0 at 16896; a new one ends at
// 17408.
#pragma once

#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

using DataAddress = int32_t;
constexpr DataAddress kNoDataAddress = -1;
constexpr int16_t kMaxDataSegments = 64;
constexpr uint32_t kByteOrderMark = 0xFEFFFFFFu;

inline int16_t SegmentOfAddress(DataAddress address) {
    return int16_t((address & 63) + 1);
}
inline int32_t OffsetOfAddress(DataAddress address) {
    return address & ~63;
}

// The 64-byte header at offset 0 of segment 1 (a copy stays in memory, in
// host order, while the file is open).
struct DataFileHeader {
    uint32_t byteOrderMark;
    // The operation in progress (0 none; the cache flush writes 5 while it
    // writes) and the table or index it concerns (-1 none).
    uint8_t operation;
    uint8_t reserved;
    int16_t operationNumber;
    DataAddress directoryAddress; // the table directory, -1 none yet
    int32_t segmentCount;
    DataAddress segmentTableAddress; // -1 none yet
    int16_t revision;                // 1
    int16_t version;                 // 2 current; 0 and 1 are converted at open
    uint8_t zero[40];
};
static_assert(sizeof(DataFileHeader) == 64);

// One entry of the segment table as it is stored (326 bytes). The run-time
// fields of the stored image (+4, +6, +296, +298, +306 to +321) are kept in
// SegmentState instead and are always zero here.
#pragma pack(push, 2)
struct DataSegment {
    int32_t allocatedEnd; // bytes of the file that are laid out (a multiple of the unit)
    uint8_t runtimeVolume[2];
    uint8_t runtimeName[34];
    uint8_t path[256]; // length-prefixed full path: the only stored way to find segments 2 and up
    uint8_t runtimeFile[3];
    uint8_t reserved;
    int32_t unit;      // 128, or 64 (segment 1 only)
    int16_t unitShift; // 7 or 6
    uint8_t runtimeTables[16];
    int32_t sizeLimit; // bytes; 0 or less means none
};
#pragma pack(pop)
static_assert(sizeof(DataSegment) == 326);
// Zeroes the run-time bytes of a stored entry (what a stored table carries
// there is whatever its last writer had in memory).
void ClearSegmentRuntimeBytes(DataSegment* entry);

// What is kept of an open segment besides its stored entry.
struct SegmentState {
    int16_t volumeRef = 0;     // working-directory reference of its folder
    uint8_t fileName[34] = {}; // length-prefixed, at most 33 characters
    int16_t fileRef = 0;       // 0 when closed
    uint8_t open = 0;
    Handle bitmapDirectory = 0; // one DataAddress per bitmap page in use
    Handle loadedPages = 0;     // one page block per page, 0 when not loaded
    Handle largestRuns = 0;     // per page the longest free run (16-bit), -1 unknown
    uint8_t pagesAdded = 0;
    uint8_t endChanged = 0;     // the allocated end or the page directory changed
    uint8_t flushMark = 0;      // cleared at open; the cache flush's
    uint8_t writeProtected = 0; // nothing is written or allocated in it
    // The allocation bitmaps contradict what the segment holds (a page
    // directory entry outside the segment, a used unit given as free): no
    // space is given or taken back in it, so nothing live is written over.
    uint8_t spaceMapDamaged = 0;
};

// The open data file (one per engine).
struct DataFileState {
    DataFileHeader header{};
    uint8_t native = 1;
    // The segment table (326-byte entries, locked while open) and the run-time
    // record of each entry.
    Handle segmentTable = 0;
    std::vector<SegmentState> segments;
    Handle tableDirectory = 0;   // the TableDirectory
    Handle indexDescriptors = 0; // 44 bytes per index
    FSSpec segment1Location{};   // the data file itself
    int32_t retryCount = 0;      // transfers that succeeded on their retry
    // The data-file access lock: its owner's process number (0 none) and nesting.
    int16_t accessOwner = 0;
    int16_t accessDepth = 0;
    // Set after every allocation and free, and when an allocated end moved;
    // the cache flush reads and clears them.
    int16_t allocationChanged = 0;
    uint8_t segmentTableChanged = 0;
    // Set when table information changed (the directory must be written) and
    // when anything of the data file changed.
    uint8_t directoryChanged = 0;
    uint8_t dataFileChanged = 0;
};
extern DataFileState gDataFile;

// The current segment (set by every positioning on a DataAddress) and its
// file reference. Each language process has its own: the scheduler switches
// them, with the file's position.
extern int16_t DataFileRefNum;
extern int32_t DataSegmentWord;

// Forgets the data file (tests; the files stay open).
void ResetDataFileState();
// A new data file's header in memory: the byte-order mark, no operation,
// no directory or segment table yet, revision 1, format version 2.
void ResetDataFileHeader();
// Leaves an error in LastToolboxError and answers it.
OSErr KeepToolboxError(OSErr err);

// --- The segments ---
int16_t DataSegmentCount();
// The stored entry of segment n (1-based), valid while the table is not
// resized; null outside 1..count.
DataSegment* SegmentEntry(int16_t n);
SegmentState* SegmentRuntime(int16_t n);
// The size of the in-memory segment table.
int32_t GetSegmentTableSize();
// Appends an entry to the segment table (made when there is none) and raises
// the count; false (LastToolboxError set) when the table cannot grow.
bool AppendSegmentEntry(const DataSegment& entry, const SegmentState& runtime);

// --- I/O at the current position of a file ---
// Read or write count bytes at the file's position. An I/O error (-36) waits
// 10 ticks, goes back to the position and tries once more; a retry that
// succeeds is counted. WriteFileAt with count 0 writes nothing. Every write
// into a segment goes through WriteFileAt. The error is also left in
// LastToolboxError.
OSErr ReadFileAt(void* buffer, int32_t count, int16_t fileRef);
OSErr WriteFileAt(const void* buffer, int32_t count, int16_t fileRef);
OSErr ReadFileNoRetry(void* buffer, int32_t count, int16_t fileRef);
// Positions a file. Only on the write path (forWrite set), a position past the
// end of the current segment's file but below its allocated end + 512 first
// extends the file with zeros to that end; reads never extend or write a file.
OSErr SetFilePosition(int32_t position, int16_t fileRef, uint8_t forWrite = 0);
// Makes the address's segment current and positions its file at the
// address's offset + extra: -39 for a segment outside 1..count (nothing
// moves). forWrite as for SetFilePosition.
OSErr SeekDataAddress(DataAddress address, int32_t extra, uint8_t forWrite);
// Reads count bytes at the address's offset + extra in its segment (after
// positioning there when positionFirst is set).
OSErr ReadAtDataAddress(void* buffer, int32_t count, DataAddress address, int32_t extra,
                        uint8_t positionFirst);
// Lengthens the file to length with zero bytes (nothing when it is as long).
OSErr ExtendFileWithZeros(int16_t fileRef, int32_t length);
// Write a value or the header at the current position in the file's order.
OSErr WriteLongInFileOrder(int32_t value, int16_t fileRef, uint8_t native);
OSErr WriteShortInFileOrder(int16_t value, int16_t fileRef, uint8_t native);
OSErr WriteHeaderInFileOrder(const DataFileHeader* header, int16_t fileRef, uint8_t native);
// Converts between the file's order and the host's (nothing for a native file).
void SwapDataFileHeader(DataFileHeader* header, uint8_t toFile);
void SwapDataSegments(DataSegment* entries, int32_t count, uint8_t toFile);
// Marks an operation in progress in the header on disk. Code 0 first forces
// every segment to the disk, then writes the 0 and forces segment 1 again, so
// the cleared mark never reaches the disk before the data it covers; any
// other code is written and forced at once.
OSErr SetOperationInProgress(uint8_t code, int16_t number);
// Forces the files of the volumes in use to the disk; the last error is kept.
OSErr FlushAllVolumes();

// --- The data-file access lock ---
// Serialises data-file work between language processes: a process may take
// it again while it holds it. Nothing for a process whose log suppression is
// on (a validated transaction writing its records back).
void LockDataFileAccess();
void UnlockDataFileAccess();

// --- Files ---
OSErr CloseFileChecked(int16_t fileRef);
// Closes every open segment and sets the count to 0 (the table stays).
void CloseAllSegments();
// Closes segments 1 to n and frees the segment table (a failed open).
void CloseSegmentsAndDiscardTable(int16_t n);
void ClearLastToolboxError();
// Called at the start of every record load and save; does nothing.
void RecordIoHook();
// Opens the named file in a volume or working directory (permission 0 means
// read and write); the file reference, 0 on failure.
int16_t OpenFileReadWrite(const uint8_t* name, int16_t volume);
int16_t OpenFileWithPermission(const uint8_t* name, int16_t volume, int8_t permission);
// The write test of an open segment: its first 4 bytes read and written back.
bool IsSegmentWriteProtected(int16_t fileRef);

// --- Space ---
// Each segment is divided into units of 64 or 128 bytes; one bit per unit (1
// used) in 512-byte bitmap pages of 4096 units, unit i of a page being bit
// (i AND 7) of byte (i >> 3). In memory a page is a 514-byte block whose bit
// 4096 (bit 0 of byte 512) is its dirty mark. The pages are found through the
// segment's bitmap page directory (one DataAddress a page, -1 for a page made
// in memory and not placed yet), at U + 512 in segment 1 and at 512 in the
// others.
constexpr int32_t kBitmapPageUnits = 4096;
constexpr int32_t kBitmapPageBytes = 512;
constexpr int32_t kBitmapPageBlock = 514;
constexpr int32_t kMaxBitmapPages = 4096;
constexpr int32_t kSegmentCeilingLimit = 0x7FFFF000;
// The address an allocation answers inside a transaction: no space is taken.
constexpr DataAddress kTransactionAddress = 0x7FFFFFC0;

// One allocation request.
struct SegmentAllocationContext {
    int32_t pageCount;
    int16_t segment;
    OSErr error;
    uint8_t found;
    int32_t pageCountAtStart;
    int32_t start; // offset of the space found, -1 none
    int32_t nextPageUnit;
    DataSegment* entry;
    int32_t bytes;
    int16_t preferredSegment;
    int32_t page;
    int32_t bit;
    Handle pageBlock;
};

// A DataAddress of at least `bytes` (below 1 counts as 1), or -1 when no
// segment could give it (LastToolboxError: the last segment's error, 0 when
// it failed quietly). preferredSegment: 0 any, s or -s segment s only, -1
// segment 1 only without the transaction rule, the size limit or the
// reserves; a value naming no segment counts as 0. Inside a transaction the
// answer is kTransactionAddress.
DataAddress AllocateDataFileSpace(int32_t bytes, int16_t preferredSegment);
// Returns the space to its segment's bitmap (nothing inside a transaction).
void FreeDataFileSpace(DataAddress address, int32_t bytes);
// True when no unit of the range is in use.
bool TestAllocationRange(DataAddress address, int32_t bytes);
// The error an allocation or free answers in a segment whose free-space map
// was found damaged: the data file stays open for reading only.
constexpr OSErr kSpaceMapDamagedErr = wrPermErr;
// Makes the segment current and loads its page directory, loaded-page table
// and largest-run cache when they are missing.
OSErr LoadSegmentAllocationTable(int16_t segment);
// The page's block, read in when needed (null on failure, the error in the
// context).
Handle LoadAllocationBitmapPage(SegmentAllocationContext* context, int32_t page);
// The scan of one page with the run carried in from earlier pages: the unit
// after the last used unit seen (where the current run starts), or -1 when
// the page has none; *run is the current run's length.
int32_t FindFreeRunInBitmapPage(const uint8_t* page, int32_t* run, int32_t need);
void FindFreeRunInSegment(SegmentAllocationContext* context);
void GrowSegmentAllocation(SegmentAllocationContext* context);
// The pages a segment has (its directory's entries once loaded).
int32_t SegmentPageCount(int16_t segment);
inline bool IsBitmapPageDirty(const uint8_t* page) {
    return page[kBitmapPageBytes] & 1;
}
// Writes the segment table at its address (placing it first in segment 1
// when it has none, and then rewriting the header).
OSErr WriteSegmentTable();

// --- Laying out new segments ---
// Lays out segment 1 of a new data file from the header, the table directory
// and the segment table in memory: the header, bitmap directory entry 0, the
// table directory, the segment table, bitmap page 0 with every unit below the
// allocated end marked, and the header again. The first error.
OSErr LayOutFirstSegment();
// Lays out segment n >= 2: bitmap directory entry 0 at 512, the allocated end
// 17408 and bitmap page 0 at 16896 with units 0 to 135 marked.
OSErr LayOutFurtherSegment(int16_t n);

// --- Creating a data file and managing its segments ---
// The file name proposed for segment n: the structure's name with the
// extension "QZD" for segment 1; for n >= 2 its name without extension, then
// n - 1 in decimal from segment 3 on, then ".QZS".
void ProposedSegmentName(int16_t n, uint8_t* name);
// Creates and lays out a new data file (its segments named by the user,
// headless by their proposed names) with its resource file holding the
// structure's identity text ('WEDD' 0, when the structure has one). The
// result is in LastToolboxError: -1 when no segment was defined.
void CreateDataFile(uint8_t resourceFileOption);
// Asks for the data file's name (or runs the segments dialog) and creates
// the segment files; the result in LastToolboxError.
void CreateSegmentFiles();
// The hook of the data file's save dialog: its item 9 (the segments button)
// records the segments request and ends the dialog with 2; other items 0.
int16_t SegmentsDialogHook(int16_t item);
// The segments dialog ("selectsegs"); true unless cancelled.
bool RunDataSegmentsDialog(uint8_t creating);
// Adds a segment: a new file (newFile) or an existing one chosen in the open
// dialog. countBefore is the count when the dialog began. True when added.
bool EditDataSegment(uint8_t newFile, int16_t countBefore);
// Removes segment n, which must have been added since the dialog began and
// not yet be laid out: the later ones move down and get their new number in
// their files. With deleteFile its file goes too.
bool RemoveDataSegment(uint8_t deleteFile, int16_t n);
// Ends the dialog: cancelled, the segments added since countBefore are
// dropped (their files deleted with deleteFiles); otherwise each is laid out,
// writable and open.
void TruncateOrResetDataSegments(int16_t countBefore, uint8_t deleteFiles, uint8_t cancelled);
// The size limit "bset" gives for a number of KB: KB x 1024, raised to the
// segment's allocated end + 1024 when it is not 0 and smaller than that.
int32_t SegmentLimitForKilobytes(int16_t n, int32_t kilobytes);
// The list line of a segment: its path, and its limit in KB when it has one,
// shortened to the width in pixels.
void DescribeDataSegment(uint8_t* out, int16_t n, int16_t width);
// While too wide, the path's middle folders are replaced one by one by "..."
// (the first separator kept).
void ShortenSegmentPath(uint8_t* out, const uint8_t* text, int16_t width);

// --- Reading an existing data file ---
// The readers the open uses, each over segment 1 (already open as segment
// 1's run-time file reference for ReadSegmentTable and later). They never
// write; damaged input gives an error, never a read outside the file or an
// allocation the file cannot justify.
// The header at offset 0: 3 when the first long is 0 or more, the segment
// count is outside 1..64 or the format version is not 0 to 2; the byte order
// is taken from the first long.
OSErr ReadDataFileHeader(int16_t fileRef, DataFileHeader* header, uint8_t* native);
// The segment table at the header's address: -9952 for a unit other than 128
// (or 64 for segment 1), -39 for an allocated end past the end of segment
// 1's file. Segment 1 is given as `first`; the others are entered closed.
OSErr ReadSegmentTable(const SegmentState& first);
// The table directory at the header's address, converted: -39 when it lies
// outside the file or a table's page count passes 4096, its record count
// passes its pages or 16777215, or its first deleted record is neither a
// record nor 17000000.
OSErr ReadTableDirectory();
// The index descriptors the directory names (none: an empty table), with
// their run-time fields cleared: -39 for a table outside the file or a page
// count past 262144.
OSErr ReadIndexDescriptors();
