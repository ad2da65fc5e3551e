// Lookups over the open structure's tables: the descriptors built at open,
// the definitions they hold, the properties and the table names.
#include "engine/db/Structure.h"

#include "platform/toolbox/Memory.h"

#include <cstring>

// Keeps the one shared record of the open structure and answers questions about it. Table and
// field numbers start at 1, while the vector behind the tables starts at 0. A lookup goes from
// table number to descriptor, from there to the definition handle, and then to fixed byte offsets
// inside that block. Functions that take a table number check it, but the small readers that take
// a definition or a field number do not, so their callers must pass valid ones.
StructureState gStructure;

void ResetStructureState() {
    gStructure = StructureState{};
}

int16_t GetTableCount() {
    return int16_t(gStructure.tables.size());
}

// The pointer leads into gStructure.tables, so it must not be kept across a reset or a change to
// that container.
TableDescriptor* GetTableDescriptor(int16_t table) {
    if (table < 1 || table > GetTableCount()) return nullptr;
    return &gStructure.tables[size_t(table - 1)];
}

Handle GetTableDefinition(int16_t table) {
    TableDescriptor* d = GetTableDescriptor(table);
    return d ? d->definition : 0;
}

// The name is written as a length byte followed by its characters, so the buffer needs room for a
// whole slot. It comes back empty if the table has no complete slot.
void GetTableName(int16_t table, uint8_t* name) {
    name[0] = 0;
    Handle names = gStructure.tableNames;
    if (table < 1 || !names) return;
    int32_t at = kTableNameSlotSize * (table - 1);
    if (at + kTableNameSlotSize > TbxGetHandleSize(names)) return;
    const uint8_t* slot = TbxDeref(names) + at;
    // A slot holds at most 31 characters; a damaged length byte is cut there.
    uint8_t length = slot[0] < kTableNameSlotSize ? slot[0] : kTableNameSlotSize - 1;
    name[0] = length;
    std::memcpy(name + 1, slot + 1, length);
}

namespace {
// Copied bytewise because the offset need not be aligned; nothing checks it against the block's
// size.
int16_t WordAt(Handle h, int32_t offset) {
    int16_t v;
    std::memcpy(&v, TbxDeref(h) + offset, 2);
    return v;
}
} // namespace

int16_t TableNumberOf(Handle definition) {
    return WordAt(definition, kDefinitionTableNumber);
}

int16_t FieldCountOf(Handle definition) {
    return WordAt(definition, kDefinitionFieldCount);
}

// Points into the handle's block, so it is good only until that block moves or is freed.
uint8_t* FieldDescriptorOf(Handle definition, int16_t field) {
    return TbxDeref(definition) + kFieldDescriptorOffset + kFieldDescriptorSize * (field - 1);
}

uint16_t FieldFlagsOf(Handle definition, int16_t field) {
    uint16_t flags;
    std::memcpy(&flags, FieldDescriptorOf(definition, field) + kFieldFlags, 2);
    return flags;
}

// Returns -1 for a missing table, which keeps it distinct from a table with no fields.
int16_t TableFieldCount(int16_t table) {
    Handle definition = GetTableDefinition(table);
    return definition ? FieldCountOf(definition) : int16_t(-1);
}

int16_t TableAccessGroup(int16_t table, int offset) {
    Handle properties = gStructure.properties;
    int32_t at = kPropertiesHeaderSize + kPropertiesEntrySize * (table - 1) + offset;
    // The whole two-byte word must lie inside the block; a table beyond the stored entries gets
    // group 0.
    if (!properties || table < 1 || TbxGetHandleSize(properties) < at + 2) return 0;
    int16_t group;
    std::memcpy(&group, TbxDeref(properties) + at, 2);
    return group;
}

bool IsTableInvisible(int16_t table) {
    Handle properties = gStructure.properties;
    if (table < 1 || !properties) return false;
    int32_t at =
        kPropertiesHeaderSize + kPropertiesEntrySize * (table - 1) + kPropertiesEntryInvisible;
    // A table whose entry is cut off before this byte counts as visible.
    return at < TbxGetHandleSize(properties) && TbxDeref(properties)[at] != 0;
}

namespace {
// True when a subtable field of the definition, at any depth, holds the one
// sought. The depth is bounded so that a definition that holds itself ends.
bool HoldsSubtable(Handle definition, Handle sought, int depth) {
    // The top definition is depth 0, so at most 33 levels are searched.
    if (!definition || depth > 32) return false;
    int16_t count = FieldCountOf(definition);
    for (int16_t f = 1; f <= count; ++f) {
        const uint8_t* d = FieldDescriptorOf(definition, f);
        if (d[kFieldType] != kFieldSubtableType) continue;
        Handle sub;
        // The descriptor stores the subtable's definition as a four-byte handle; if that is null,
        // the recursive call simply returns false.
        std::memcpy(&sub, d + kFieldSubtable, 4);
        if (sub == sought || HoldsSubtable(sub, sought, depth + 1)) return true;
    }
    return false;
}
} // namespace

int16_t FindTableOfHandle(Handle definition) {
    if (!definition) return 0;
    // Direct matches are tried for all tables first, so a table's own definition wins over one
    // nested in a lower-numbered table. The second pass returns the table that contains the
    // subtable, and 0 means neither pass found it.
    for (int16_t t = 1; t <= GetTableCount(); ++t)
        if (GetTableDefinition(t) == definition) return t;
    for (int16_t t = 1; t <= GetTableCount(); ++t)
        if (HoldsSubtable(GetTableDefinition(t), definition, 0)) return t;
    return 0;
}
