#include "engine/db/Placeholders.h"

#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "platform/toolbox/Memory.h"

// Placeholder until the cache area exists: the cache is always full.
Handle CacheAllocate(int32_t size, uint8_t fallback) {
    if (!fallback) {
        gUtil.LastToolboxError = memFullErr;
        return 0;
    }
    uint8_t saved = gUtil.ReserveReleaseAllowed;
    gUtil.ReserveReleaseAllowed = 0;
    Handle h = size >= 0 ? TbxNewHandle(size) : 0;
    gUtil.ReserveReleaseAllowed = saved;
    gUtil.LastToolboxError = TbxMemError();
    return h;
}

// Placeholder until the cache area exists: every block is a toolbox handle.
int32_t CacheBlockSize(Handle block) {
    gUtil.LastToolboxError = 0;
    return TbxGetHandleSize(block);
}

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

namespace {
struct PlaceholderStructure {
    int16_t fieldCounts[255] = {};
    int16_t tableCount = 0;
};
PlaceholderStructure& Structure() {
    static PlaceholderStructure structure;
    return structure;
}
} // namespace

// Placeholder until the structure's table definitions are read: the counts tests set.
int16_t TableFieldCount(int16_t table) {
    const PlaceholderStructure& s = Structure();
    return table >= 1 && table <= s.tableCount ? s.fieldCounts[table - 1] : -1;
}

// Placeholder until the structure's table definitions are read.
void SetPlaceholderTableFieldCounts(const int16_t* fieldCounts, int16_t tableCount) {
    PlaceholderStructure& s = Structure();
    s.tableCount = tableCount < 0 ? 0 : (tableCount > 255 ? 255 : tableCount);
    for (int16_t i = 0; i < s.tableCount; ++i) s.fieldCounts[i] = fieldCounts[i];
}

namespace {
// The tables the placeholder accessors read: one definition handle per table
// and the names, indexed by table number - 1.
std::vector<Handle> testDefinitions;
std::vector<std::vector<uint8_t>> testTableNames;

void ToPString(const char* text, uint8_t* out, int size) {
    int n = 0;
    while (text[n] && n < size - 1)
        ++n;
    out[0] = uint8_t(n);
    TbxBlockMove(text, out + 1, n);
}
} // namespace

// Placeholder until the structure file is read: the tables set by SetTestTables.
int16_t GetTableCount() {
    return int16_t(testDefinitions.size());
}

// Placeholder until the structure file is read.
Handle GetTableDefinition(int16_t table) {
    return table >= 1 && table <= GetTableCount() ? testDefinitions[table - 1] : 0;
}

// Placeholder until the structure file is read.
void GetTableName(int16_t table, uint8_t* name) {
    name[0] = 0;
    if (table >= 1 && table <= GetTableCount())
        TbxBlockMove(testTableNames[table - 1].data(), name, 32);
}

// Placeholder until the structure file is read.
int16_t TableNumberOf(Handle definition) {
    return TbxDerefAs<int16_t>(definition)[0];
}

// Placeholder until the structure file is read.
int16_t FieldCountOf(Handle definition) {
    return TbxDerefAs<int16_t>(definition)[1];
}

// Placeholder until the structure file is read.
uint8_t* FieldDescriptorOf(Handle definition, int16_t field) {
    return TbxDeref(definition) + kFieldDescriptorOffset + kFieldDescriptorSize * (field - 1);
}

// Placeholder until the structure file is read: builds the definitions.
void SetTestTables(const std::vector<TestTable>& tables) {
    for (Handle h : testDefinitions)
        TbxDisposeHandle(h);
    testDefinitions.clear();
    testTableNames.clear();
    for (size_t t = 0; t < tables.size(); ++t) {
        int16_t fieldCount = int16_t(tables[t].fields.size());
        Handle h = TbxNewHandleClear(kFieldDescriptorOffset + kFieldDescriptorSize * fieldCount);
        int16_t header[2] = {int16_t(t + 1), fieldCount};
        TbxBlockMove(header, TbxDeref(h), 4);
        for (int16_t f = 1; f <= fieldCount; ++f) {
            const TestField& field = tables[t].fields[f - 1];
            uint8_t* d = FieldDescriptorOf(h, f);
            ToPString(field.name, d, 32);
            d[32] = field.type;
            TbxBlockMove(&field.relatedTable, d + 40, 2);
            d[49] = field.flags;
        }
        testDefinitions.push_back(h);
        std::vector<uint8_t> name(32);
        ToPString(tables[t].name, name.data(), 32);
        testTableNames.push_back(name);
    }
}
