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

constexpr int32_t kNoDeletedRecord = 17000000;
constexpr int32_t kTableDirectoryHeaderSize = 42;
constexpr int32_t kTableDirectoryEntrySize = 32;
constexpr int32_t kRecordsPerAddressPage = 4096;
constexpr int32_t kRecordAddressPageBytes = 32768;
constexpr int32_t kPageListBytes = 16384;
constexpr int32_t kIndexPagesPerAddressPage = 512;
constexpr int32_t kIndexAddressPageBytes = 4096;
constexpr int32_t kMaxIndexPage = 0x3FFFF;
constexpr int32_t kFirstTransactionRecord = 18000000;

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
