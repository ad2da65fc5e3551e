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

// --- Services the error reports use ---

// Placeholder until the cache flush exists: nothing to reschedule.
void RescheduleCacheFlush() {}

// Placeholder until index descriptors exist: the index number.
void GetIndexDisplayName(int16_t index, uint8_t* name) { LongToPString(index, name); }

// Placeholder until indexes are rebuilt: nothing is marked.
void MarkIndexForRebuilding(int16_t) {}

// Placeholder until the memory-shortage handling exists: nothing pending.
int32_t ShortagePendingAllocation = 0;
// Placeholder until the compatibility settings are read: the current rule.
uint8_t OldNamedFlagRule = 0;
// Placeholder until the structure's compatibility settings are read: both off.
uint8_t SharedVariableCompatibility[2] = {0, 0};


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

// --- Record addresses and the record cache, for saving ---

namespace {
int16_t gFailReservations = 0;
} // namespace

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

