/*
 * Gives arrays of numbers their orderings and builds filling, searching and key lookup on top of
 * them. The CompareElements overrides work on raw element bytes, so an ordering sees only what
 * those bytes hold or lead to, such as a name. The field and table arrays are filled with the
 * numbers 1 to n and then sorted by name. The entry functions use an array of key and value pairs
 * as a small map, where FindObjectEntry and RemoveEntryByKey search with a probe entry that
 * carries only the key.
 */
#include "engine/util/memory/NumberArrays.h"

#include "engine/db/Structure.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// Copies both values out with memcpy, so the element addresses need no alignment. Comparing
// instead of subtracting keeps the sign right at the extremes, where a difference would overflow.
template <typename T> int32_t CompareFirst(const void* a, const void* b) {
    T x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x > y ? 1 : (x < y ? -1 : 0);
}

// ComparePStringsWildcard answers 2 for "before" and 1 for "after".
int32_t OrderOfNames(const uint8_t* a, const uint8_t* b) {
    switch (ComparePStringsWildcard(a, b) & 0xFF) {
    case 2:
        return -1;
    case 1:
        return 1;
    default:
        return 0;
    }
}

// Fills the array with n down to 1, then sorts it by its ordering.
void FillDescendingAndSort(HandleArray* array, int16_t n) {
    // Room is made while the block may still move; only the filling holds it.
    int32_t first = array->AllocateAtEnd(n, 0);
    array->Lock();
    if (first >= 0) {
        // The address is taken after the lock, since allocating may have moved the block. With n =
        // 3 the new elements become 3, 2, 1.
        int16_t* elements = reinterpret_cast<int16_t*>(array->GetElements()) + first;
        for (int16_t i = 0; i < n; ++i)
            elements[i] = int16_t(n - i);
    }
    array->Unlock();
    array->Sort(1);
}

int16_t ShortAt(const void* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

int32_t ShortHandleArray::CompareElements(const void* a, const void* b) {
    return CompareFirst<int16_t>(a, b);
}

int32_t LongHandleArray::CompareElements(const void* a, const void* b) {
    return CompareFirst<int32_t>(a, b);
}

int32_t UnsignedHandleArray::CompareElements(const void* a, const void* b) {
    return CompareFirst<uint32_t>(a, b);
}

void FieldNumberArray::SetAllFields(int16_t table) {
    // Must be set before the sort, because CompareElements finds the field names through
    // tableNumber. Without a definition the number is still stored and the elements stay as they
    // were.
    tableNumber = table;
    Handle definition = GetTableDefinition(table);
    if (definition) FillDescendingAndSort(this, FieldCountOf(definition));
}

int32_t FieldNumberArray::CompareElements(const void* a, const void* b) {
    Handle definition = GetTableDefinition(tableNumber);
    uint8_t nameA[32], nameB[32];
    // Both names are copied with their length byte into 32-byte buffers, so the comparison doesn't
    // depend on pointers into the definition's block.
    std::memcpy(nameA, FieldDescriptorOf(definition, ShortAt(a)), 32);
    std::memcpy(nameB, FieldDescriptorOf(definition, ShortAt(b)), 32);
    return OrderOfNames(nameA, nameB);
}

void TableNumberArray::SetAllTables() {
    FillDescendingAndSort(this, GetTableCount());
}

int32_t TableNumberArray::CompareElements(const void* a, const void* b) {
    uint8_t nameA[32], nameB[32];
    GetTableName(ShortAt(a), nameA);
    GetTableName(ShortAt(b), nameB);
    return OrderOfNames(nameA, nameB);
}

// Searches depth first and answers a field of the table it was given, not the deeper one that
// reaches the target. If field 3 leads to a table whose field 4 relates to the target, the answer
// is 3. Start with a visited list that lacks this table, or the answer is -1 at once.
int16_t FindRelationField(Handle tableDefinition, int16_t targetTable, uint8_t skipFlagged,
                          ShortHandleArray* visited) {
    int16_t table = TableNumberOf(tableDefinition);
    // The list is shared by the whole recursion, so a table that failed on one branch isn't
    // searched again on another.
    if (visited->IndexOf(&table) >= 0) return -1;
    visited->Add(&table);
    int16_t fieldCount = FieldCountOf(tableDefinition);
    for (int16_t field = 1; field <= fieldCount; ++field) {
        const uint8_t* d = FieldDescriptorOf(tableDefinition, field);
        uint8_t type = d[32];
        int16_t related = ShortAt(d + 40);
        if (type == 30 || type == 7 || type == 2 || related == 0) continue;
        if (skipFlagged && (d[49] & 64)) continue;
        // Tested before visited comes into play, so a relation back to the starting table is found
        // when that table is the target.
        if (related == targetTable) return field;
        Handle relatedDefinition = GetTableDefinition(related);
        if (relatedDefinition && FindRelationField(relatedDefinition, targetTable, 0, visited) >= 0)
            return field;
    }
    return -1;
}

int32_t AddLong(HandleArray* array, int32_t value) {
    return array->Add(&value);
}

int32_t AddShortPair(HandleArray* array, int16_t a, int16_t b) {
    // The casts to 16 bits stop a negative b from spreading its sign over the high half: 1 and -1
    // give 0x0001FFFF.
    uint32_t element = (uint32_t(uint16_t(a)) << 16) | uint16_t(b);
    return array->Add(&element);
}

// Needs 4-byte elements, an index inside the array and a non-null second. 0x0001FFFF comes back as
// 1 and, in *second, -1.
int16_t GetShortPair(HandleArray* array, int32_t index, int16_t* second) {
    uint32_t element;
    std::memcpy(&element, array->GetElements() + index * 4, 4);
    *second = int16_t(element & 0xFFFF);
    return int16_t(element >> 16);
}

int32_t ObjectEntryArray::CompareElements(const void* a, const void* b) {
    // The key is the first member of ObjectEntry, so the value takes no part in the ordering and a
    // probe with value 0 matches on key alone.
    return CompareFirst<uintptr_t>(a, b);
}

bool FindObjectEntry(ObjectEntryArray* array, uintptr_t key, int16_t* value) {
    ObjectEntry probe{key, 0};
    int32_t index = array->IndexOf(&probe);
    if (index < 0) return false;
    if (value) *value = GetPairEntryAddress(array, index)->value;
    return true;
}

int32_t AddObjectEntryOnce(ObjectEntryArray* array, int16_t value, uintptr_t key) {
    if (!key) return 0;
    // A key that is already present keeps the value it has; the new one is dropped.
    if (FindObjectEntry(array, key, nullptr)) return 1;
    ObjectEntry entry{key, value};
    return array->Add(&entry);
}

int32_t ReplaceObjectEntry(ObjectEntryArray* array, uintptr_t oldKey, uintptr_t newKey) {
    int16_t value;
    if (!oldKey || !newKey || !FindObjectEntry(array, oldKey, &value)) return 0;
    // If newKey already has an entry, that entry keeps its own value, while the answer is still
    // the old key's value.
    AddObjectEntryOnce(array, value, newKey);
    return value;
}

int32_t RemoveEntryByKey(ObjectEntryArray* array, uintptr_t key) {
    if (!key) return 0;
    ObjectEntry probe{key, 0};
    int32_t index = array->IndexOf(&probe);
    if (index < 0) return 0;
    // Read before DeleteAt, which takes the entry out of the block.
    int16_t value = GetPairEntryAddress(array, index)->value;
    array->DeleteAt(index);
    return value;
}

// Does no range check. The address points into the array's block, so use it before anything that
// may move or resize that block.
ObjectEntry* GetPairEntryAddress(ObjectEntryArray* array, int32_t index) {
    return reinterpret_cast<ObjectEntry*>(array->GetElements()) + index;
}
