/*
 * Turns short table descriptions into an open structure held in memory. SetTestTables frees what
 * earlier calls built, resets the global state, then fills gStructure, taking each definition from
 * NewTestDefinition. Built handles go into one shared list that the next SetTestTables call
 * empties, so none may be used after it.
 */
#include "engine/db/tests/StructureFixture.h"

#include "engine/db/Structure.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {
std::vector<Handle> owned;

void PutWord(uint8_t* at, int16_t value) {
    std::memcpy(at, &value, 2);
}

// Writes a length byte and then the text, with no terminator. A 40-character name is cut to 31, so
// out needs at most 32 bytes.
void PutName(const char* text, uint8_t* out) {
    size_t n = std::strlen(text);
    if (n > 31) n = 31;
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text, n);
}
} // namespace

Handle NewTestDefinition(const std::vector<TestField>& fields) {
    int16_t count = int16_t(fields.size());
    Handle h = TbxNewHandleClear(kFieldDescriptorOffset + kFieldDescriptorSize * count);
    PutWord(TbxDeref(h) + kDefinitionFieldCount, count);
    for (int16_t f = 1; f <= count; ++f) {
        const TestField& field = fields[size_t(f - 1)];
        uint8_t* d = FieldDescriptorOf(h, f);
        PutName(field.name, d + kFieldName);
        d[kFieldType] = field.type;
        PutWord(d + kFieldRelatedTable, field.relatedTable);
        PutWord(d + kFieldIndexNumber, -1);
        PutWord(d + kFieldIndexNumber + 2, -1);
        d[kFieldFlags + 1] = field.flags;
        PutWord(d + 60, 0x4000);
        // One such field sets byte 8 for the whole definition, and later fields leave it set.
        if (field.type == kFieldText || field.type == kFieldPicture ||
            field.type == kFieldPictureLike || field.type == kFieldBlob)
            TbxDeref(h)[8] = 1;
        if (field.type == kFieldSubtableType) TbxDeref(h)[9] = 1;
    }
    owned.push_back(h);
    return h;
}

// Copies only the 4-byte handle value; the subtable is still freed through the fixture's list.
// Build it after SetTestTables, which disposes of earlier handles.
void LinkTestSubtable(Handle definition, int16_t field, Handle subtable) {
    std::memcpy(FieldDescriptorOf(definition, field) + kFieldSubtable, &subtable, 4);
}

void SetTestTables(const std::vector<TestTable>& tables) {
    for (Handle h : owned)
        TbxDisposeHandle(h);
    owned.clear();
    ResetStructureState();
    if (tables.empty()) return;
    int16_t count = int16_t(tables.size());
    Handle properties = TbxNewHandleClear(kPropertiesHeaderSize + kPropertiesEntrySize * count);
    Handle names = TbxNewHandleClear(kTableNameSlotSize * count);
    uint8_t* p = TbxDeref(properties);
    PutWord(p, count);
    p[4] = 12;
    p[5] = 2;
    PutWord(p + kPropertiesCheckOffset, kPropertiesCheckValue);
    for (int16_t t = 1; t <= count; ++t) {
        PutWord(TbxDeref(properties) + kPropertiesHeaderSize + kPropertiesEntrySize * (t - 1), t);
        PutName(tables[size_t(t - 1)].name, TbxDeref(names) + kTableNameSlotSize * (t - 1));
        Handle definition = NewTestDefinition(tables[size_t(t - 1)].fields);
        PutWord(TbxDeref(definition) + kDefinitionTableNumber, t);
        TableDescriptor descriptor;
        descriptor.definition = definition;
        gStructure.tables.push_back(descriptor);
    }
    owned.push_back(properties);
    owned.push_back(names);
    gStructure.properties = properties;
    gStructure.tableNames = names;
}

void SetTestInvisibleTable(int16_t table, bool invisible) {
    Handle properties = gStructure.properties;
    int32_t at =
        kPropertiesHeaderSize + kPropertiesEntrySize * (table - 1) + kPropertiesEntryInvisible;
    // With two tables, table 3 gives an offset past the last entry and is ignored. Table 0 would
    // point before the first entry, so the number is tested as well.
    if (table < 1 || !properties || at >= TbxGetHandleSize(properties)) return;
    TbxDeref(properties)[at] = invisible ? 1 : 0;
}
