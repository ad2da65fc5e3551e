// A structure for tests: real table definitions ('FIQZ' layout), structure
// properties ('PRQZ' 0) and table names ('WNQZ' 0) built from a short
// description, and installed as the open structure with one table descriptor
// per table. The fixture owns the handles it builds and frees them when the
// next description replaces them (an empty list: no structure).
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

// flags is the high byte of the field's flags word (byte 49): 0x01 invisible,
// 0x80 indexed, 0x40 unique; relatedTable goes to +40.
struct TestField {
    const char* name;
    uint8_t type;
    int16_t relatedTable;
    uint8_t flags;
};
struct TestTable {
    const char* name;
    std::vector<TestField> fields;
};
// Replaces the tables (an empty list: no tables).
void SetTestTables(const std::vector<TestTable>& tables);
// Sets or clears the invisible byte of the table's properties entry.
void SetTestInvisibleTable(int16_t table, bool invisible);
// A definition built like the tables' (table number 0), owned by the fixture:
// for subtables that a test links into a subtable field.
Handle NewTestDefinition(const std::vector<TestField>& fields);
// Stores the subtable's definition in a subtable field of a definition.
void LinkTestSubtable(Handle definition, int16_t field, Handle subtable);
