#include "engine/db/Placeholders.h"

#include "engine/db/Cache.h"

#include "engine/db/Selections.h"
#include "engine/db/Structure.h"

#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceModules.h"
#include "engine/util/resources/StructureResources.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include "engine/lang/Processes.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <cstring>
#include <string>

// Placeholder until the cache write-back exists: nothing to release.
int32_t WriteBackCache(int32_t) { return 0; }

// Placeholder until the cache write-back exists: nothing to release.
int32_t WriteBackForAllocation(int32_t) { return 0; }

// Placeholder until the database engine's byte helpers exist.
void BytesToPString(const uint8_t* bytes, int32_t length, uint8_t* destination) {
    if (length < 0) length = 0;
    if (length > 255) length = 255;
    TbxBlockMove(bytes, destination + 1, length);
    destination[0] = uint8_t(length);
}

// Placeholder until the database engine's byte helpers exist.
void PStringToBytes(const uint8_t* string, uint8_t* destination) {
    TbxBlockMove(string + 1, destination, string[0]);
}

// Placeholder until the structure options are read when a database opens.
uint8_t WildcardEndsOnly = 0;

// Placeholder until the memory-shortage callback exists: only its first step.
int32_t FreeMemoryOnShortage(int32_t bytesNeeded) { return PurgeResourceData(bytesNeeded); }

// Placeholder until the memory-shortage callback exists.
void InstallMemoryShortageCallback() { TbxSetGrowZone(FreeMemoryOnShortage); }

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

// Placeholder until stored records are read.
uint8_t DataErrorFlag = 0;
// Placeholder until current records exist.
int16_t RecordStatus = 0;

// --- The table directory and record address tables ---

namespace {
struct TestTableRecords {
    int32_t count = 0;
    int32_t firstDeleted = 17000000;
    std::map<int32_t, std::pair<int32_t, int32_t>> addresses;
};
std::map<int16_t, TestTableRecords> gTestDirectory;
OSErr gTestAddressError = 0;
} // namespace

// Placeholder until the table directory exists: the counts a test sets.
int32_t TableRecordCount(int16_t table) {
    auto found = gTestDirectory.find(table);
    return found == gTestDirectory.end() ? 0 : found->second.count;
}

// Placeholder until the table directory exists: the chain head a test sets.
int32_t GetFirstFreeRecordSlot(int16_t table) {
    auto found = gTestDirectory.find(table);
    return found == gTestDirectory.end() ? 17000000 : found->second.firstDeleted;
}

// Placeholder until the address tables exist: the entries a test sets.
int32_t GetRecordAddress(int32_t record, int16_t table, int32_t* length) {
    *length = 0;
    if (record < 0 || record >= TableRecordCount(table)) {
        ProcessRecord* process = CurrentProcessRecord();
        TableContext* context = GetTableContext(table);
        if (process && process->inTransaction && context && record >= 18000000 &&
            record < 18000000 + context->transactionRecordCount)
            return 0;
        gUtil.LastToolboxError = -10503;
        return -2;
    }
    if (gTestAddressError) {
        gUtil.LastToolboxError = gTestAddressError;
        return -2;
    }
    const TestTableRecords& t = gTestDirectory[table];
    auto found = t.addresses.find(record);
    if (found == t.addresses.end()) return 0;
    *length = found->second.second;
    return found->second.first;
}

void SetTestTableRecords(int16_t table, int32_t count, int32_t firstDeleted) {
    TestTableRecords& t = gTestDirectory[table];
    t.count = count;
    t.firstDeleted = firstDeleted;
    if (count == 0) t.addresses.clear();
}

void SetTestRecordAddress(int16_t table, int32_t record, int32_t address, int32_t length) {
    gTestDirectory[table].addresses[record] = {address, length};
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
    gTestDirectory.clear();
    gTestAddressError = 0;
}

// --- Record bitmaps ---

namespace {
int32_t BitCount(int16_t table) {
    if (table > 0) return TableRecordCount(table);
    TableContext* context = GetTableContext(int16_t(-table));
    return context ? context->transactionRecordCount : 0;
}
int32_t HandleBits(Handle h) { return h ? TbxGetHandleSize(h) * 8 : 0; }
} // namespace

// Placeholder until the record bitmaps exist.
void SetMapBit(uint8_t* bitmap, int32_t n) { bitmap[n >> 3] |= uint8_t(1 << (n & 7)); }

// Placeholder until the record bitmaps exist.
void ClearMapBit(uint8_t* bitmap, int32_t n) { bitmap[n >> 3] &= uint8_t(~(1 << (n & 7))); }

// Placeholder until the record bitmaps exist.
bool TestMapBit(const uint8_t* bitmap, int32_t n) { return (bitmap[n >> 3] >> (n & 7)) & 1; }

// Placeholder until the record bitmaps exist: bit by bit.
int32_t NextSetBit(const uint8_t* bitmap, int32_t start, int32_t limit) {
    for (int32_t n = start < 0 ? 0 : start; n < limit; ++n)
        if (TestMapBit(bitmap, n)) return n;
    return -1;
}

// Placeholder until the record bitmaps exist: bit by bit.
int32_t FindNthSetBit(const uint8_t* bitmap, int32_t n) {
    for (int32_t bit = 0;; ++bit)
        if (TestMapBit(bitmap, bit) && n-- == 0) return bit;
}

// Placeholder until the record bitmaps exist: bit by bit.
int32_t CountSetBits(const uint8_t* bitmap, int32_t n) {
    int32_t count = 0;
    for (int32_t bit = 0; bit < n; ++bit) count += TestMapBit(bitmap, bit);
    return count;
}

// Placeholder until the record bitmaps exist: bit by bit.
int32_t ListSetBits(const uint8_t* bitmap, int32_t* output, int32_t n) {
    int32_t written = 0;
    for (int32_t bit = 0; bit < n; ++bit)
        if (TestMapBit(bitmap, bit)) output[written++] = bit;
    return written;
}

int32_t RunningBitNumber = 0;

// Placeholder until the record bitmaps exist: bit by bit.
void ListNextSetBits(const uint8_t** cursor, int16_t* bitPosition, int32_t* output, int32_t n) {
    while (n > 0) {
        if (*bitPosition >= 8) {
            ++*cursor;
            *bitPosition = 0;
        }
        bool set = (**cursor >> *bitPosition) & 1;
        ++*bitPosition;
        if (set) {
            *output++ = RunningBitNumber;
            --n;
        }
        ++RunningBitNumber;
    }
}

// Placeholder until the record bitmaps exist.
int32_t NextSetRecordBit(Handle bitmap, int32_t start, int16_t table) {
    int32_t limit = std::min(BitCount(table), HandleBits(bitmap));
    return bitmap ? NextSetBit(TbxDeref(bitmap), start, limit) : -1;
}

// Placeholder until the record bitmaps exist: whole words of ones.
void FillRecordBitmap(Handle bitmap, int16_t table) {
    if (!bitmap) return;
    int32_t bits = std::min(BitCount(table), HandleBits(bitmap));
    int32_t bytes = std::min(2 * ((bits + 15) / 16), TbxGetHandleSize(bitmap));
    std::memset(TbxDeref(bitmap), 0xFF, size_t(bytes));
}

// Placeholder until the record bitmaps exist.
int32_t CountRecordsInBitmap(Handle bitmap, int16_t table) {
    return bitmap ? CountSetBits(TbxDeref(bitmap), std::min(BitCount(table), HandleBits(bitmap))) : 0;
}

// Placeholder until the record bitmaps exist.
void ResizeBitmap(Handle bitmap, int32_t bits) {
    if (!bitmap) return;
    int32_t size = (((bits + 7) >> 3) + 3) & ~1;
    int32_t old = TbxGetHandleSize(bitmap);
    if (size == old) return;
    TbxSetHandleSize(bitmap, size);
    gUtil.LastToolboxError = TbxMemError();
    if (gUtil.LastToolboxError == noErr && size > old) std::memset(TbxDeref(bitmap) + old, 0, size_t(size - old));
}

// Placeholder until the record bitmaps exist.
void SizeRecordBitmap(Handle bitmap, int16_t table) {
    if (table > 0) UpdateTableBitmaps(table);
    ResizeBitmap(bitmap, BitCount(table));
}

// Placeholder until the block utilities exist.
uint16_t XorChecksum16(const void* block, int32_t n) {
    int32_t words = (n & 0xFFFF) / 2;
    uint16_t sum = 0;
    for (int32_t i = 0; i < words; ++i) {
        uint16_t w;
        std::memcpy(&w, static_cast<const uint8_t*>(block) + 2 * i, 2);
        sum ^= w;
    }
    return sum;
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

// Placeholder until current records exist: the record number alone becomes current.
int16_t GotoRecordInTable(int32_t record, int16_t table, uint8_t reduce) {
    TableContext* context = GetTableContext(table);
    if (!context) return 0;
    context->recordNumber = record;
    if (reduce) {
        if (record == -1) ResizeSelection(table, 0);
        else SelectOneRecord(table, record);
        context->position = 0;
    }
    return 0;
}

// Placeholder until table triggers exist: every event may proceed.
bool CallTableTrigger(int16_t, int16_t, Handle, int32_t) { return true; }

// Placeholder until the database open reads 'SIG#' 308.
FourCharCode EngineCreatorCode = MakeFourCharCode("????");
