// The table directory and the address tables: where each table's records
// and each index's pages lie in the data file.
//
// The TableDirectory (42 + 32 x table count bytes, one unit-aligned block at
// the header's directory address) holds per table the record count, the head
// of the deleted-record chain and the address of the table's page list: the
// DataAddresses of its record address pages (16384 bytes, room for 4096).
// A record address page holds 4096 entries of 8 bytes: the DataAddress of the
// stored record and its length. A deleted record's entry holds -(next + 1)
// and length 0, next being the following deleted record (17000000 ends the
// chain). An index's page address pages hold 512 such entries each (4096
// bytes); an index has at most 262144 pages.
#pragma once

#include "engine/db/DataFile.h"
#include "engine/db/Indexes.h"
#include "engine/db/TableContext.h"

constexpr int32_t kNoDeletedRecord = 17000000;
// Record numbers from here up are the new records of a running transaction.
constexpr int32_t kFirstTransactionRecord = 18000000;
constexpr int32_t kTableDirectoryHeaderSize = 42;
constexpr int32_t kTableDirectoryEntrySize = 32;
constexpr int32_t kRecordsPerAddressPage = 4096;
constexpr int32_t kRecordAddressPageBytes = 32768;
constexpr int32_t kPageListBytes = 16384;
constexpr int32_t kIndexPagesPerAddressPage = 512;
constexpr int32_t kIndexAddressPageBytes = 4096;
constexpr int32_t kMaxIndexPage = 0x3FFFF;

#pragma pack(push, 2)
struct TableDirectoryHeader {
    int16_t tableCount;
    DataAddress indexTableAddress; // 44 bytes an index; -1 none
    int16_t indexCount;
    int32_t identifier;       // random, set at creation and by the first write without a log
    int16_t sortOrder;        // the text sort order the indexes were built under
    int32_t modificationHigh; // a 64-bit count of record writes, high long first
    int32_t modificationLow;
    int32_t logNumber;
    uint8_t logStopped;
    uint8_t unchangedSinceLogStart;
    uint8_t zero[14];
};
struct TableDirectoryEntry {
    int32_t recordCount; // record numbers in use, deleted ones included
    DataAddress pageListAddress;
    int32_t pageCount;
    int32_t firstDeleted; // kNoDeletedRecord: none
    int32_t counter;      // values handed to commands and forms
    int16_t preferredSegment;
    int16_t zero1;
    uint8_t changed;
    uint8_t zero2;
    int16_t zero3;
    int32_t zero4;
};
#pragma pack(pop)
static_assert(sizeof(TableDirectoryHeader) == kTableDirectoryHeaderSize);
static_assert(sizeof(TableDirectoryEntry) == kTableDirectoryEntrySize);

// The open data file's directory (in gDataFile.tableDirectory), in host order.
TableDirectoryHeader* TableDirectoryHead();
// The entry of a 1-based table; null outside the directory.
TableDirectoryEntry* TableDirectoryEntryOf(int16_t table);
// A new 42-byte directory: no tables, no indexes, a random identifier from
// TbxRandom x TbxTickCount, the current sort order, nothing changed since the
// log start.
Handle NewTableDirectory();
// Writes the whole directory at the address, in the file's byte order.
OSErr WriteTableDirectory(DataAddress address);
// Converts a directory image between the file's order and the host's.
void SwapTableDirectory(uint8_t* image, int32_t size, uint8_t toFile);

constexpr int32_t kIndexPageListBytes = 2048;

// The table's record count (record numbers in use, deleted ones included)
// and the first record of its deleted chain (kNoDeletedRecord none); 0 and
// none for a table the data file does not have.
int32_t TableRecordCount(int16_t table);
int32_t GetFirstFreeRecordSlot(int16_t table);
// Visits each record on the table's deleted chain from its head, following
// the address entries (-(next + 1)) until kNoDeletedRecord or beyond; at
// most the table's record count of steps, so a damaged chain cannot loop.
void ForEachDeletedRecordSlot(int16_t table, void (*visit)(int32_t record, void* data), void* data);

// --- The address tables ---
// Lookups answer the DataAddress (0 for a record of the running transaction,
// or for a record numbered but not stored yet) or -2 after an error (reported; the bad-address flag
// set), with the stored length (0 on error). Record numbers outside 0..count-1 give -10503; index
// pages outside 0..count-1 give -39.
DataAddress GetRecordAddress(int32_t record, int16_t table, int32_t* length);
DataAddress GetIndexPageAddress(int32_t page, int16_t index, int32_t* length);
// A record's entry as its address page in the cache holds it, asking nothing
// of the file, counting and reporting nothing, allocating nothing: false when
// the page is not in the cache or the record is outside the table.
bool PeekRecordAddress(int32_t record, int16_t table, DataAddress* address, int32_t* length);
// Store an entry; the number equal to the count appends (a new address page
// is added as needed). Nothing inside a transaction. When cache memory is
// short the write-back is asked first, and then the entry is written straight
// into the file. The error, or 0.
OSErr SetRecordAddress(int32_t record, int16_t table, DataAddress address, int32_t length);
// A page above 0x3FFFF gives -9997, one above the page count -10504.
OSErr SetIndexPageAddress(int32_t page, int16_t index, DataAddress address, int32_t length);
// Adds the entry of a new table (with an empty page list of its own) when
// the directory has fewer entries than the structure has tables (or than
// tables, for a table about to be added), moves the directory to a place of
// its new size and writes it and the header.
OSErr ExtendTableDirectory(int16_t tables = -1);
// Set on error by the calls above, cleared when they start.
extern uint8_t BadAddressFlag;
// Set by GetRecordAddress when the 0 it gave was read from the record's slot
// of an address page that lies in the data file: a page of zeros on disk,
// which is a damaged entry. A record numbered and not stored yet has no slot
// yet (its page or its slot is not there) and gives 0 without it.
extern uint8_t StoredSlotHeldZero;

// --- Table information ---
// Sets the table's changed flag and the engine's directory-changed and
// data-file-changed flags.
void MarkTableInfoChanged(int16_t table);
// Writes the whole directory at its address.
OSErr WriteTableInfoBlock();
// Counts a record write in the directory: the modification counter, a new
// identifier for the first write after logging stopped (no log open), and the
// unchanged-since-log-start flag cleared.
void StampDataFileHeader();
