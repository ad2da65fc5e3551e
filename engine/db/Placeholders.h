// Services of the database engine that the utility layer calls before the
// database engine exists. Each is deleted by the issue that builds it.
#pragma once

#include "engine/db/DataFile.h"
#include "engine/db/TableContext.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

// The table's record count (record numbers in use, deleted ones included)
// from the open data file's table directory; 0 without one.
int32_t TableRecordCount(int16_t table);
// The structure option that confines the wildcard to the first and last
// character of a pattern (0 until a database sets it).
extern uint8_t WildcardEndsOnly;

// --- Structure file services the engine resource manager uses ---
struct FSSpec;

// The open structure: its engine resource file reference (0 when none) and
// its file location, as the database open keeps them.
extern int16_t StructureResourceRef;
extern FSSpec* StructureFileLocation;
// Opens the structure file, makes it the default file and loads its
// resource modules (LoadModules with the structure's toolbox resource file
// current); 0, the module result (alert item of 'STR#' 444 shown) or -1.
class ResourceModuleSet;
extern ResourceModuleSet* gResourceModules;
// The text of the alert the open showed last (a length-prefixed string).
extern uint8_t DatabaseOpenMessage[256];
int16_t OpenDatabase(const FSSpec* location);

// Custom titles: when the application sets them, one entry per shown table
// with the table's title and its shown fields in custom order.
struct CustomFieldTitle {
    uint8_t title[32];
    int16_t field;
};
struct CustomTitleEntry {
    int16_t table;
    uint8_t title[32];
    std::vector<CustomFieldTitle> fields;
};
// The entry of a table definition, or null; the count is 0 when custom
// titles are not in use.
const CustomTitleEntry* FindCustomTitles(Handle tableDefinition);
int16_t CustomTitleCount();
const CustomTitleEntry* CustomTitleAt(int16_t index); // 0-based, registry order
void SetTestCustomTitles(const std::vector<CustomTitleEntry>& entries);
struct HierList;
// Fills the list with the table's fields (the second kind of field list).
void BuildTableFieldList(Handle tableDefinition, HierList* list, int32_t options,
                         const uint8_t* optionRecord);

// --- The forms list ---
// The structure's forms list: a 16-bit entry count, then entries of 270
// bytes from offset 6, each with the form's name (a 32-byte length-prefixed
// string) at its start and its resource id (16-bit) at offset 32. 0 when the
// structure has none.
constexpr int kFormsListEntriesOffset = 6;
constexpr int kFormsListEntrySize = 270;
constexpr int kFormsListIdOffset = 32;
Handle FormsList();
void SetTestFormsList(Handle list);

// --- Globals a language process carries (the scheduler switches them) ---
struct TableContext;

// Set at open when the database's strict checks are off: indexing a
// variable that is not an array is then no error.
extern uint8_t LenientIndexFlag;
// --- Index page addresses and the index page cache ---
// Index page n's entry {address, length}: its DataAddress (negative in a
// free page: minus the next free page, -17000000 for the last), or -2 after
// an error (-39: no such page).
DataAddress GetIndexPageAddress(int32_t page, int16_t index, int32_t* length);
// Stores an entry; a page number equal to the page count appends. 0 or the
// error.
OSErr SetIndexPageAddress(int32_t page, int16_t index, DataAddress address, int32_t length);
// The cached page or null; count set: the lookup (and on a hit one use) is
// counted.
Handle LookupCachedIndexPage(int32_t page, int16_t index, uint8_t count);
// Enters the page (one use counted: its first 16 bits rise by 1, past 32000
// back to 100); false when no directory block could be had.
bool EnterIndexPageInCache(int32_t page, int16_t index, Handle pageHandle);
// Drops and frees the page's cached copy (not while the flush writes it).
void RemoveCachedIndexPage(int32_t page, int16_t index);
// Calls the visitor for each cached page of an index (tests, the flush and
// the write-back walk the directory).
void ForEachCachedIndexPage(int16_t index, void (*visit)(int32_t page, Handle pageHandle, void* context),
                            void* context);
// Forgets the placeholders' tables (tests).
void ResetIndexPagePlaceholders();

// --- Services the error reports use ---
// The data segments dialog; true unless cancelled.
bool RunDataSegmentsDialog(uint8_t creating);
// Counts the next cache flush from now, by the database's flush interval.
void RescheduleCacheFlush();
// Deletes a damaged record as a deletion does (inside a transaction, in the
// transaction), leaving the record count alone.
void DeleteDamagedRecord(int16_t table, int32_t record);
// Tests: the last record DeleteDamagedRecord was given (table 0: none).
void LastDeletedDamagedRecord(int16_t* table, int32_t* record);
// The name of an index as the error dialogs show it: table, field and the
// subtable path.
void GetIndexDisplayName(int16_t index, uint8_t* name);
// Marks the index to be discarded and rebuilt when it is unlocked.
void MarkIndexForRebuilding(int16_t index);
// --- The table directory and record address tables ---
// The first slot of the table's chain of deleted records; 17000000 none.
int32_t GetFirstFreeRecordSlot(int16_t table);
// The record's DataAddress with its stored length; for a deleted slot the
// next slot of the chain, negated and less 1 (length 0). -2 and length 0
// after an error, the error in LastToolboxError (-10503: outside the
// table); a transaction's own record numbers answer 0 without error.
int32_t GetRecordAddress(int32_t record, int16_t table, int32_t* length);
// Tests: the table's record count and chain head, and one address entry.
void SetTestTableRecords(int16_t table, int32_t count, int32_t firstDeleted);
void SetTestRecordAddress(int16_t table, int32_t record, int32_t address, int32_t length);
// Tests: a failure of the address lookups from now on (0: none).
void SetTestRecordAddressError(OSErr error);

// --- The record cache directory ---
// The cached image of a record (a CachedRecord handle) or null.
Handle LookupCachedRecord(int32_t record, int16_t table);
// Enters the image, freeing an older copy; false when it cannot.
bool StoreRecordInCache(int32_t record, int16_t table, Handle image);
// Drops and frees the cached copy.
void RemoveCachedRecord(int32_t record, int16_t table);
// Calls the visitor for each cached record image of a table (the flush and
// the write-back walk the directory).
void ForEachCachedRecord(int16_t table, void (*visit)(int32_t record, Handle image, void* context), void* context);
// The running process's transaction image of a record (a negative record:
// the entry as it stands, without reading anything back); -1 for a record
// deleted in the transaction; null when none.
Handle CachedRecordHandle(int32_t record, int16_t table);
// Enters an image, or the deletion mark -1, in the running process's
// transaction trees, freeing an older image.
bool EnterRecordInCache(int32_t record, int16_t table, Handle image);
// Tests: forgets and frees every cached image and transaction entry.
void ClearTestRecordCache();

// --- Named selections and the current record ---
// Moves the table's current selection under the name.
void CreateNamedSelection(const uint8_t* name, int16_t table);
// Makes the named selection current again and deletes the name; its table,
// or -1 when the name does not exist.
int16_t UseNamedSelection(const uint8_t* name);

// The memory-shortage handling's pending-allocation word, which each
// scheduler step clears unless a shortage is being handled.
extern int32_t ShortagePendingAllocation;
// The structure's compatibility setting of the old named-flag rule: any
// process may clear any flag, and a held flag always counts as another's.
extern uint8_t OldNamedFlagRule;
// Cancels the running process's transaction.
void CancelTransaction();

// --- Custom titles ---
// The display title of a table's definition (its name; empty for a
// subtable's definition) and of one of its fields (its name).
void GetTableTitle(Handle tableDefinition, uint8_t* out);
void GetFieldTitle(Handle tableDefinition, int16_t field, uint8_t* out);

// --- The log file and index building ---
// Writes a log entry of a kind (1 new record, 2 deletion, 3 modified record,
// 9 flush start, 10 flush end) with an image's data.
void WriteLogEntry(int16_t kind, Handle image, int32_t length, int16_t table, int32_t record);
// The body of the index-building process.
void RebuildAllIndexes();

// --- Record addresses and the record cache, for saving ---
// Stores a record's entry {address, length}; a record number equal to the
// record count appends. 0 or the error.
OSErr SetRecordAddress(int32_t record, int16_t table, int32_t address, int32_t length);
// Makes the cache directory's path to the record's entry exist (its level
// blocks allocated), so that entering the record's image cannot fail; false
// when a level block cannot be had.
bool ReserveRecordCacheEntry(int32_t record, int16_t table);
// Tests: the next reservations fail (count of them).
void FailNextRecordCacheReservations(int16_t count);
// Validates the running process's transaction (flag 1: from the command).
void ValidateTransaction(int16_t flag);
