// The cache directory: finds the cached copy of a record or of an index page
// by number, counts the uses of each, and keeps the cache's lookup
// statistics. Inside a transaction it also holds each process's own copies
// of the records and index pages the transaction changed.
//
// A table's records are found through a tree of three levels of 256 entries
// (1024-byte blocks) rooted in its TableDescriptor: root entry n >> 16,
// second level (n >> 8) & 0xFF, third level n & 0xFF, which is the handle of
// the record's CachedRecord or null. The transaction trees of a table context
// have the same shape (new records at number - 18000000); their entries are
// null, the handle of an image (even; its first 32 bits hold its position in
// the transaction file, 0 while never written there), 1 + the position where
// the image was written out (odd), or -1 for a record deleted in the
// transaction.
//
// Index pages: one table of per-index roots of 512 entries (page >> 9), each
// leading to a block of 512 page handles (page & 0x1FF). A page's first 16
// bits are its use counter (1 to 32000, restarting at 100).
#pragma once

#include "platform/toolbox/MacTypes.h"

// The stored image of a record in the cache: a use counter (magnitude the
// uses, negative while it differs from the data file), the DataAddress of
// the stored record, then the data.
#pragma pack(push, 2)
struct CachedRecordHeader {
    int16_t useCounter;
    int32_t dataAddress;
};
#pragma pack(pop)
constexpr int32_t kCachedRecordHeaderSize = 6;

// The index page as the cache holds it: the header fields this directory
// reads and writes, and where the stored fields go.
constexpr int32_t kIndexPageUseCounter = 0; // int16
constexpr int32_t kIndexPageAddress = 2;    // int32
constexpr int32_t kIndexPagePinCount = 10;  // int16: busy while above 0
constexpr int32_t kIndexPageMustWrite = 13; // byte
constexpr int32_t kIndexPageModified = 14;  // byte
constexpr int32_t kIndexPageOffsets = 16;   // 256 int32 key offsets
constexpr int32_t kIndexPageUsedLength =
    1040; // int16, then the key count, the leftmost child and the keys
constexpr int32_t kIndexPageKeyCount = 1042;

// Lookups and hits of the cache.
struct CacheStatistics {
    int32_t lookups = 0;
    int32_t hits = 0;
    int32_t recordLookups = 0;
    int32_t recordHits = 0;
    int32_t indexPageLookups = 0;
    int32_t indexPageHits = 0;
};
extern CacheStatistics gCacheStatistics;

struct CacheDirectoryState {
    // The table whose record directory is being changed, the index whose
    // directory entry is being changed (0 none).
    int16_t recordGuard = 0;
    int16_t indexGuard = 0;
    // The per-index roots of the index page directory and their count.
    Handle indexRoots = 0;
    int16_t indexRootCount = 0;
    // The record whose directory path a save reserved (table 0: none); its
    // level blocks are not freed while they are empty.
    int16_t reservedTable = 0;
    int32_t reservedRecord = -1;
};
extern CacheDirectoryState gCacheDirectory;
void ResetCacheDirectory();

// The flush's in-use units of the record directory blocks: the second-level
// block under root entry i and the third-level block under (i, j).
inline int32_t RecordLevel1Unit(int16_t table, int32_t i) {
    return (int32_t(table) << 8) | i;
}
inline int32_t RecordLevel2Unit(int16_t table, int32_t i, int32_t j) {
    return (int32_t(table) << 16) | (i << 8) | j;
}

// --- Records ---
// The CachedRecord of a record or null; a hit moves its counter one step away
// from 0, to at most 10 or -10.
Handle LookupCachedRecord(int32_t record, int16_t table);
// The CachedRecord of a record or null, counting nothing (walkers and tests).
Handle PeekCachedRecord(int32_t record, int16_t table);
// A walk's memory of the third-level block it went through last, so that
// records looked up one after another under the same block cost one lookup
// of that block each. Good for one walk (a fresh cursor per walk): any
// release of a record directory block makes it walk the tree again.
struct RecordCacheCursor {
    int16_t table = 0;
    Handle root = 0;
    int32_t prefix = -1; // record >> 8 of the block
    Handle third = 0;
    uint32_t generation = 0;
};
// LookupCachedRecord and PeekCachedRecord through a cursor.
Handle LookupCachedRecordAt(RecordCacheCursor* cursor, int32_t record, int16_t table);
Handle PeekCachedRecordAt(RecordCacheCursor* cursor, int32_t record, int16_t table);
// A hit only: the image counted as LookupCachedRecordAt counts it, and the
// next record's image asked for on the way (a scan in record order reads it
// next); a miss counts nothing, so that the lookup that reads the record
// later counts it once.
Handle LookupCachedRecordHitAt(RecordCacheCursor* cursor, int32_t record, int16_t table);
// Enters an image in the table's tree, replacing an older copy (the new
// counter is the old one a step further from 0); false when a directory
// block cannot be had.
bool StoreRecordInCache(int32_t record, int16_t table, Handle image);
// Drops and frees the cached copy, and the directory blocks left empty.
void RemoveCachedRecord(int32_t record, int16_t table);
// Makes the directory's path to the record's entry exist (its level blocks
// allocated) and keeps it until the entry is stored or the reservation ends,
// so that a save entering the record's image after its index keys changed
// cannot fail there; false (-108 in LastToolboxError) when a level block
// cannot be had. One reservation at a time: saves hold the data file lock.
bool ReserveRecordCacheEntry(int32_t record, int16_t table);
// Ends the reservation, freeing its levels when they stayed empty.
void EndRecordCacheReservation();
// The running process's transaction image of a record: an image written out
// to the transaction file is read back (unless the record number is given
// negated, which answers the entry as it stands); -1 for a record deleted in
// the transaction; null when none.
Handle CachedRecordHandle(int32_t record, int16_t table);
// The write-back's paging of a transaction: each of the running process's
// transaction images of the table (but those `keep` names) is written to its
// transaction file as a 32-bit length and the block, over its old place
// when it still fits there, else at the file's end; its entry becomes the
// position + 1 and the image is freed. An image whose write fails stays.
// The bytes freed, stopping once `wanted` are.
struct ProcessRecord;
int32_t PageOutTransactionRecords(ProcessRecord* process, int16_t table, bool (*keep)(Handle image), int32_t wanted);
// Writes a process's changed index page copies to its transaction
// file (unchanged ones are only dropped, their place known); each entry
// becomes the position + 1. Pages in use stay. The bytes released.
int32_t PageOutTransactionIndexPages(ProcessRecord* process);
// Enters an image, or the deletion mark -1, in the running process's
// transaction trees; a new image takes over the older one's place in the
// transaction file. False when a directory block cannot be had.
bool EnterRecordInCache(int32_t record, int16_t table, Handle image);
// Calls the visitor for each cached record image of a table in record order
// (the flush and the write-back walk the directory this way; a visitor may
// remove records).
void ForEachCachedRecord(int16_t table, void (*visit)(int32_t record, Handle image, void* context),
                         void* context);
// Frees a record tree with the images it holds (written-out and deletion
// entries hold nothing) and clears the root.
void DisposeRecordTree(Handle* root);

// --- Index pages ---
// The cached page or null; with countUse a lookup is counted and a hit
// counts a use.
Handle LookupCachedIndexPage(int32_t page, int16_t index, uint8_t countUse);
// Enters a page and counts a use; false when memory is short.
bool EnterIndexPageInCache(int32_t page, int16_t index, Handle pageHandle);
// Drops and frees the cached copy unless the flush is writing it.
void RemoveCachedIndexPage(int32_t page, int16_t index);
// The running process's own copy of a page its transaction changed.
bool NoteTransactionIndexPage(int32_t page, int16_t index, Handle pageOrPosition);
// The process's copy (a written-out copy read back into a new block unless
// the index is given negated); null when none. A copy whose key count is
// outside 0..M (M the index's most keys a page) gives -10501 and no page.
Handle ReadIndexPageFromTransaction(int32_t page, int16_t index);
void RemoveProcessIndexPage(int32_t page, int16_t index);
// The first page number of the index the running process's page table has
// no copy under (0 when it has none for the index); -1 when all are taken.
int32_t FirstFreeTransactionIndexPage(int16_t index);
// Frees the running process's page tables with the copies they hold.
void ReleaseProcessIndexPages();
// Adds one use to a page's counter (past 32000 it restarts at 100).
void CountIndexPageUse(Handle page);
// Calls the visitor for each cached page of an index (the flush, the
// write-back and tests walk the directory this way).
void ForEachCachedIndexPage(int16_t index,
                            void (*visit)(int32_t page, Handle pageHandle, void* context),
                            void* context);
// Frees every cached index page and the index page directory (closing a
// database; tests).
void ReleaseIndexPageDirectory();
