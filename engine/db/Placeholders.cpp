#include "engine/db/Placeholders.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/DataFile.h"
#include "engine/db/FlushState.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/index/IndexPages.h"
#include "engine/lang/Processes.h"

#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceModules.h"
#include "engine/util/resources/StructureResources.h"
#include "engine/util/text/TextHelpers.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <tuple>


// Placeholder until the table directory is read: the entry's record count.
int32_t TableRecordCount(int16_t table) {
    Handle directory = gDataFile.tableDirectory;
    int32_t at = 42 + 32 * (int32_t(table) - 1);
    if (!directory || table < 1 || TbxGetHandleSize(directory) < at + 4) return 0;
    int32_t count;
    std::memcpy(&count, TbxDeref(directory) + at, 4);
    return count;
}

// Placeholder until the structure options are read when a database opens.
uint8_t WildcardEndsOnly = 0;

// Placeholder until the database open exists: what it keeps of the structure.
int16_t StructureResourceRef = 0;
FSSpec* StructureFileLocation = nullptr;
ResourceModuleSet* gResourceModules = nullptr;
uint8_t DatabaseOpenMessage[256] = {};

// Placeholder until the database open exists: the structure file and its modules.
int16_t OpenDatabase(const FSSpec* location) {
    int16_t ref = OpenResourceFile(location);
    if (ref == -1) return -1;
    StructureResourceRef = ref;
    static FSSpec kept;
    kept = *location;
    StructureFileLocation = &kept;
    SetDefaultResourceFile(ref);
    delete gResourceModules;
    gResourceModules = new ResourceModuleSet;
    int16_t saved = TbxCurResFile();
    int16_t toolboxRef = OpenStructureResourceFile() ? StructureToolboxRef() : -1;
    if (toolboxRef != -1) TbxUseResFile(toolboxRef);
    int16_t result = LoadModules(gResourceModules, 0);
    TbxUseResFile(saved);
    if (toolboxRef != -1) CloseStructureResourceFile();
    if (result != 0) {
        static const int16_t kItems[4] = {0, 4, 5, 3};
        uint8_t text[256];
        GetIndexedString(text, 444, kItems[result & 3]);
        std::memcpy(DatabaseOpenMessage, text, 256);
        delete gResourceModules;
        gResourceModules = nullptr;
        CloseResourceFile(ref);
        StructureResourceRef = 0;
    }
    return result;
}

namespace {
std::vector<CustomTitleEntry> testCustomTitles;
} // namespace

// Placeholder until custom titles are read from the structure: the test registry.
const CustomTitleEntry* FindCustomTitles(Handle tableDefinition) {
    if (!tableDefinition) return nullptr;
    int16_t table = TableNumberOf(tableDefinition);
    for (const CustomTitleEntry& entry : testCustomTitles)
        if (entry.table == table) return &entry;
    return nullptr;
}

// Placeholder until custom titles are read from the structure.
int16_t CustomTitleCount() { return int16_t(testCustomTitles.size()); }

// Placeholder until custom titles are read from the structure.
const CustomTitleEntry* CustomTitleAt(int16_t index) {
    return index >= 0 && index < CustomTitleCount() ? &testCustomTitles[size_t(index)] : nullptr;
}

// Placeholder until custom titles are read from the structure.
void SetTestCustomTitles(const std::vector<CustomTitleEntry>& entries) { testCustomTitles = entries; }

// Placeholder until the database engine's field lists exist: the list stays empty.
void BuildTableFieldList(Handle, HierList*, int32_t, const uint8_t*) {}

// --- The forms list ---

namespace {
Handle gTestFormsList = 0;
} // namespace

// Placeholder until the structure object exists: the list a test sets.
Handle FormsList() { return gTestFormsList; }

void SetTestFormsList(Handle list) { gTestFormsList = list; }

// --- Globals a language process carries ---


// Placeholder until the open reads the database's checks: strict.
uint8_t LenientIndexFlag = 0;
// --- Data file space, index page addresses and the index page cache ---

namespace {
struct IndexPagePlaceholders {
    std::map<int16_t, std::vector<std::pair<DataAddress, int32_t>>> addresses;
    std::map<std::pair<int16_t, int32_t>, Handle> cached;
};
IndexPagePlaceholders indexPlaceholders;
} // namespace

// Placeholder until the index page-address tables exist: the entries in memory.
DataAddress GetIndexPageAddress(int32_t page, int16_t index, int32_t* length) {
    *length = 0;
    const IndexDescriptor* descriptor = GetIndexDescriptor(index);
    auto& entries = indexPlaceholders.addresses[index];
    if (!descriptor || page < 0 || page >= descriptor->pageCount || page >= int32_t(entries.size())) {
        gUtil.LastToolboxError = -39;
        return -2;
    }
    *length = entries[size_t(page)].second;
    return entries[size_t(page)].first;
}

// Placeholder until the index page-address tables exist: the entries in memory.
OSErr SetIndexPageAddress(int32_t page, int16_t index, DataAddress address, int32_t length) {
    if (page < 0 || page >= kMaxIndexPages) return -9997;
    auto& entries = indexPlaceholders.addresses[index];
    if (page > int32_t(entries.size())) return -10504;
    if (page == int32_t(entries.size())) entries.push_back({});
    entries[size_t(page)] = {address, length};
    return noErr;
}

// Placeholder until the cache directory exists: a map of the cached pages.
Handle LookupCachedIndexPage(int32_t page, int16_t index, uint8_t count) {
    auto it = indexPlaceholders.cached.find({index, page});
    if (it == indexPlaceholders.cached.end()) return 0;
    if (count) {
        IndexPageHeader* header = PageOf(it->second);
        if (++header->keepWeight > 32000) header->keepWeight = 100;
    }
    return it->second;
}

// Placeholder until the cache directory exists: a map of the cached pages.
bool EnterIndexPageInCache(int32_t page, int16_t index, Handle pageHandle) {
    indexPlaceholders.cached[{index, page}] = pageHandle;
    IndexPageHeader* header = PageOf(pageHandle);
    if (++header->keepWeight > 32000) header->keepWeight = 100;
    if (header->modified) gFlush.changedBlocks = 1;
    return true;
}

// Placeholder until the cache directory exists: a map of the cached pages.
void RemoveCachedIndexPage(int32_t page, int16_t index) {
    auto it = indexPlaceholders.cached.find({index, page});
    if (it == indexPlaceholders.cached.end() || gFlush.blockBeingWritten == it->second) return;
    CacheRelease(it->second);
    indexPlaceholders.cached.erase(it);
    gFlush.changedBlocks = 1;
}

// Placeholder until the cache directory exists: walks the map.
void ForEachCachedIndexPage(int16_t index, void (*visit)(int32_t, Handle, void*), void* context) {
    std::vector<std::pair<int32_t, Handle>> pages;
    for (auto& [key, handle] : indexPlaceholders.cached)
        if (key.first == index) pages.push_back({key.second, handle});
    for (auto& [page, handle] : pages) visit(page, handle, context);
}

// Placeholder until the cache directory exists.
void ResetIndexPagePlaceholders() {
    for (auto& [key, handle] : indexPlaceholders.cached) CacheRelease(handle);
    indexPlaceholders = IndexPagePlaceholders{};
}

// --- Services the error reports use ---

// Placeholder until the segments dialog exists: cancelled.
bool RunDataSegmentsDialog(uint8_t) { return false; }

// Placeholder until the cache flush exists: nothing to reschedule.
void RescheduleCacheFlush() {}

namespace {
int16_t gDeletedDamagedTable = 0;
int32_t gDeletedDamagedRecord = 0;
} // namespace

// Placeholder until records can be deleted: the request is noted.
void DeleteDamagedRecord(int16_t table, int32_t record) {
    gDeletedDamagedTable = table;
    gDeletedDamagedRecord = record;
}

void LastDeletedDamagedRecord(int16_t* table, int32_t* record) {
    *table = gDeletedDamagedTable;
    *record = gDeletedDamagedRecord;
    gDeletedDamagedTable = 0;
    gDeletedDamagedRecord = 0;
}

// Placeholder until index descriptors exist: the index number.
void GetIndexDisplayName(int16_t index, uint8_t* name) { LongToPString(index, name); }

// Placeholder until indexes are rebuilt: nothing is marked.
void MarkIndexForRebuilding(int16_t) {}
// --- The table directory and record address tables ---

namespace {
std::map<std::pair<int16_t, int32_t>, std::pair<int32_t, int32_t>> gTestAddresses;
OSErr gTestAddressError = 0;
Handle gTestDirectory = 0;
} // namespace

// Placeholder until the address tables exist: the head in the table's directory entry.
int32_t GetFirstFreeRecordSlot(int16_t table) {
    TableDirectoryEntry* entry = TableDirectoryEntryOf(table);
    if (!entry) return kNoDeletedRecord;
    int32_t first = entry->firstDeleted;
    return first;
}

// Placeholder until the address tables exist: the entries a test sets.
int32_t GetRecordAddress(int32_t record, int16_t table, int32_t* length) {
    *length = 0;
    if (record < 0 || record >= TableRecordCount(table)) {
        ProcessRecord* process = CurrentProcessRecord();
        TableContext* context = GetTableContext(table);
        if (process && process->inTransaction && context && record >= kFirstTransactionRecord &&
            record < kFirstTransactionRecord + context->transactionRecordCount)
            return 0;
        gUtil.LastToolboxError = -10503;
        return -2;
    }
    if (gTestAddressError) {
        gUtil.LastToolboxError = gTestAddressError;
        return -2;
    }
    auto found = gTestAddresses.find({table, record});
    if (found == gTestAddresses.end()) return 0;
    *length = found->second.second;
    return found->second.first;
}

void SetTestTableRecords(int16_t table, int32_t count, int32_t firstDeleted) {
    int32_t size = kTableDirectoryHeaderSize + kTableDirectoryEntrySize * table;
    if (!gDataFile.tableDirectory) {
        gTestDirectory = gDataFile.tableDirectory = TbxNewHandleClear(kTableDirectoryHeaderSize);
    }
    Handle d = gDataFile.tableDirectory;
    if (TbxGetHandleSize(d) < size) {
        int32_t old = TbxGetHandleSize(d);
        TbxSetHandleSize(d, size);
        std::memset(TbxDeref(d) + old, 0, size_t(size - old));
    }
    if (TableDirectoryHead()->tableCount < table) TableDirectoryHead()->tableCount = table;
    TableDirectoryEntry* entry = TableDirectoryEntryOf(table);
    entry->recordCount = count;
    entry->firstDeleted = firstDeleted;
    if (count == 0)
        for (auto it = gTestAddresses.begin(); it != gTestAddresses.end();)
            it = it->first.first == table ? gTestAddresses.erase(it) : std::next(it);
}

void SetTestRecordAddress(int16_t table, int32_t record, int32_t address, int32_t length) {
    gTestAddresses[{table, record}] = {address, length};
}

void SetTestRecordAddressError(OSErr error) { gTestAddressError = error; }

// --- The record cache directory ---

namespace {
std::map<std::pair<int16_t, int32_t>, Handle> gTestCache;
// Keyed by owner number, table and record.
std::map<std::tuple<int16_t, int16_t, int32_t>, Handle> gTestTransactionCache;

void FreeImage(Handle h) {
    if (h && h != Handle(-1)) TbxDisposeHandle(h);
}
} // namespace

// Placeholder until the cache directory exists: a map of the images entered.
Handle LookupCachedRecord(int32_t record, int16_t table) {
    auto found = gTestCache.find({table, record});
    return found == gTestCache.end() ? 0 : found->second;
}

// Placeholder until the cache directory exists.
bool StoreRecordInCache(int32_t record, int16_t table, Handle image) {
    Handle& slot = gTestCache[{table, record}];
    if (slot && slot != image) FreeImage(slot);
    slot = image;
    return true;
}

// Placeholder until the cache directory exists.
void RemoveCachedRecord(int32_t record, int16_t table) {
    auto found = gTestCache.find({table, record});
    if (found == gTestCache.end()) return;
    FreeImage(found->second);
    gTestCache.erase(found);
}

// Placeholder until the cache directory exists: walks the map in record order.
void ForEachCachedRecord(int16_t table, void (*visit)(int32_t, Handle, void*), void* context) {
    std::vector<std::pair<int32_t, Handle>> records;
    for (auto& [key, handle] : gTestCache)
        if (key.first == table) records.push_back({key.second, handle});
    for (auto& [record, handle] : records) visit(record, handle, context);
}

// Placeholder until the transaction trees exist: nothing is ever written out.
Handle CachedRecordHandle(int32_t record, int16_t table) {
    if (record < 0) record = -record;
    auto found = gTestTransactionCache.find({CurrentOwnerNumber(), table, record});
    return found == gTestTransactionCache.end() ? 0 : found->second;
}

// Placeholder until the transaction trees exist.
bool EnterRecordInCache(int32_t record, int16_t table, Handle image) {
    Handle& slot = gTestTransactionCache[{CurrentOwnerNumber(), table, record}];
    if (slot != image) FreeImage(slot);
    slot = image;
    return true;
}

void ClearTestRecordCache() {
    for (auto& entry : gTestCache) FreeImage(entry.second);
    gTestCache.clear();
    for (auto& entry : gTestTransactionCache) FreeImage(entry.second);
    gTestTransactionCache.clear();
    gTestAddresses.clear();
    gTestAddressError = 0;
    if (gTestDirectory && gDataFile.tableDirectory == gTestDirectory) {
        TbxDisposeHandle(gTestDirectory);
        gDataFile.tableDirectory = 0;
    }
    gTestDirectory = 0;
}

// --- Named selections and the current record ---

namespace {
struct TestNamedSelection {
    int16_t table;
    TableContext selection;
};
std::map<std::string, TestNamedSelection> gTestNamedSelections;
} // namespace

// Placeholder until named selections exist: the selection is moved into a map.
void CreateNamedSelection(const uint8_t* name, int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    gTestNamedSelections[std::string(reinterpret_cast<const char*>(name + 1), name[0])] = {table, *context};
    context->list = CacheAllocate(0, 3);
    context->paged = context->bitmapForm = 0;
    context->identityPrefix = -1;
    context->count = context->position = 0;
}

// Placeholder until named selections exist: the selection is moved back.
int16_t UseNamedSelection(const uint8_t* name) {
    auto found = gTestNamedSelections.find(std::string(reinterpret_cast<const char*>(name + 1), name[0]));
    if (found == gTestNamedSelections.end()) return -1;
    int16_t table = found->second.table;
    TableContext* context = GetTableContext(table);
    if (context) {
        ResizeSelection(table, 0);
        TbxDisposeHandle(context->list);
        const TableContext& saved = found->second.selection;
        context->list = saved.list;
        context->paged = saved.paged;
        context->bitmapForm = saved.bitmapForm;
        context->swapVolume = saved.swapVolume;
        context->swapFolder = saved.swapFolder;
        context->identityPrefix = saved.identityPrefix;
        context->count = saved.count;
        context->position = saved.position;
    }
    gTestNamedSelections.erase(found);
    return table;
}


// Placeholder until the memory-shortage handling exists: nothing pending.
int32_t ShortagePendingAllocation = 0;
// Placeholder until the compatibility settings are read: the current rule.
uint8_t OldNamedFlagRule = 0;

// Placeholder until transactions exist: the running process is out of its
// transaction.
void CancelTransaction() {
    if (ProcessRecord* record = CurrentProcessRecord()) record->inTransaction = 0;
}

// --- Custom titles ---

// Placeholder until custom titles exist: the table's name.
void GetTableTitle(Handle tableDefinition, uint8_t* out) {
    out[0] = 0;
    if (int16_t table = tableDefinition ? TableNumberOf(tableDefinition) : 0) GetTableName(table, out);
}

// Placeholder until custom titles exist: the field's name.
void GetFieldTitle(Handle tableDefinition, int16_t field, uint8_t* out) {
    out[0] = 0;
    if (tableDefinition && field >= 1 && field <= FieldCountOf(tableDefinition))
        CopyPString(FieldDescriptorOf(tableDefinition, field) + kFieldName, out, 32);
}

// Placeholder until the log file exists: nothing is logged.
void WriteLogEntry(int16_t, Handle, int32_t, int16_t, int32_t) {}

// Placeholder until indexes are built: the process ends at once and the
// jobs stay queued.
void RebuildAllIndexes() { EndCurrentProcess(); }

// --- Record addresses and the record cache, for saving ---

namespace {
int16_t gFailReservations = 0;
} // namespace

// Placeholder until the address tables exist: the entry in memory.
OSErr SetRecordAddress(int32_t record, int16_t table, int32_t address, int32_t length) {
    if (record < 0 || record > TableRecordCount(table)) return -10503;
    gTestAddresses[{table, record}] = {address, length};
    return noErr;
}

// Placeholder until the cache directory exists: the map needs no blocks;
// tests make it fail.
bool ReserveRecordCacheEntry(int32_t, int16_t) {
    if (gFailReservations > 0) {
        --gFailReservations;
        gUtil.LastToolboxError = -108;
        return false;
    }
    return true;
}

void FailNextRecordCacheReservations(int16_t count) { gFailReservations = count; }
// Placeholder until transactions exist: there is never one to validate.
void ValidateTransaction(int16_t) {}
