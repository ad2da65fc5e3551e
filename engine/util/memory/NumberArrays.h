// Handle arrays of numbers: 16-bit and 32-bit values with a numeric ordering,
// field and table numbers ordered by name, and small key/value entries.
//
// Orderings (CompareElements, answering -1, 0 or 1):
// - signed 16: the first two bytes of each element as signed 16-bit integers;
// - signed 32 and unsigned 32: the first four bytes as 32-bit integers;
// - field name: the elements are field numbers of one table, ordered by the
//   fields' names in that table's definition (ComparePStringsWildcard);
// - table name: the elements are table numbers, ordered by the tables' names.
#pragma once

#include "engine/util/memory/HandleArray.h"

class ShortHandleArray : public HandleArray {
public:
    ShortHandleArray(int16_t growStep, int16_t flags) : HandleArray(2, growStep, flags) {}
    int32_t CompareElements(const void* a, const void* b) override;
};

class LongHandleArray : public HandleArray {
public:
    LongHandleArray(int16_t growStep, int16_t flags) : HandleArray(4, growStep, flags) {}
    int32_t CompareElements(const void* a, const void* b) override;
};

// Elements are 32-bit values, or larger entries that start with one.
class UnsignedHandleArray : public HandleArray {
public:
    UnsignedHandleArray(int16_t growStep, int16_t flags, int16_t elementSize = 4)
        : HandleArray(elementSize, growStep, flags) {}
    int32_t CompareElements(const void* a, const void* b) override;
};

// The field numbers of one table, kept in the order of the fields' names.
class FieldNumberArray : public HandleArray {
public:
    FieldNumberArray() : HandleArray(2, 1, kHandleArraySorted) {}
    // Fills an empty array with every field of the table, in name order.
    void SetAllFields(int16_t table);
    int16_t GetTableNumber() const { return tableNumber; }
    int32_t CompareElements(const void* a, const void* b) override;

private:
    int16_t tableNumber = 0;
};

// Table numbers kept in the order of the tables' names.
class TableNumberArray : public HandleArray {
public:
    TableNumberArray() : HandleArray(2, 1, kHandleArraySorted) {}
    // Fills an empty array with every table of the structure, in name order.
    void SetAllTables();
    int32_t CompareElements(const void* a, const void* b) override;
};

// The first field of the table through which the target table is reached by
// following relations, or -1. Text, BLOB and subtable fields and
// fields without a related table are passed over; with skipFlagged, so are
// fields whose flag byte has bit 6 set (only at the first level). Every table
// entered is added to visited (and a table already there gives -1), so
// relation cycles end.
int16_t FindRelationField(Handle tableDefinition, int16_t targetTable, uint8_t skipFlagged,
                          ShortHandleArray* visited);

// Add of a 32-bit value.
int32_t AddLong(HandleArray* array, int32_t value);
// A 32-bit element of a in the high half and b (its low 16 bits) in the low half.
int32_t AddShortPair(HandleArray* array, int16_t a, int16_t b);
// The high half of element index; *second receives the low half.
int16_t GetShortPair(HandleArray* array, int32_t index, int16_t* second);

// Key/value entries: an object or handle address as a pointer-size key,
// ordered unsigned, then a 16-bit value.
struct ObjectEntry {
    uintptr_t key;
    int16_t value;
};
class ObjectEntryArray : public HandleArray {
public:
    ObjectEntryArray(int16_t growStep, int16_t flags)
        : HandleArray(sizeof(ObjectEntry), growStep, flags) {}
    int32_t CompareElements(const void* a, const void* b) override;
};
// Whether key has an entry; its value goes to *value when value is given.
bool FindObjectEntry(ObjectEntryArray* array, uintptr_t key, int16_t* value);
// 0 for a null key; true (1) when the key is there already; otherwise the
// index of the new entry (or -1).
int32_t AddObjectEntryOnce(ObjectEntryArray* array, int16_t value, uintptr_t key);
// Adds the old key's value for the new key (the old entry stays) and answers
// it; 0 when either key is null or the old one is absent.
int32_t ReplaceObjectEntry(ObjectEntryArray* array, uintptr_t oldKey, uintptr_t newKey);
// Removes the key's entry and answers its value; 0 when null or absent.
int32_t RemoveEntryByKey(ObjectEntryArray* array, uintptr_t key);
ObjectEntry* GetPairEntryAddress(ObjectEntryArray* array, int32_t index);
