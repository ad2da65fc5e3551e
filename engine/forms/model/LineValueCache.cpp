// The line-value cache: the values a record list showed, table by table in
// drawing order (header, footer, then one table per line), so that a redraw
// can show them again without loading a record or running a method.
//
// A cache handle holds its header (table count, replay cursor, mode) and
// then the table handles; a table handle holds its header (highlight, a
// spare byte, entry count) and then the entries. Entries own copies of the
// handles their values hold.
#include "engine/forms/model/RecordLists.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/core/Values.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

#pragma pack(push, 1)
// Packing makes this 13 bytes, so table handle i sits at offset 13 + 4 * i, an odd address that is
// read and written with memcpy. The two cursors matter only in replay; while `filling` is set, new
// entries go to the last table.
struct CacheHeader {
    int32_t tableCount;
    int32_t currentTable;
    int32_t currentEntry;
    uint8_t filling;
};
struct TableHeader {
    uint8_t highlight;
    uint8_t spare;
    int32_t entryCount;
};
#pragma pack(pop)
constexpr int32_t kCacheHeader = sizeof(CacheHeader);
constexpr int32_t kTableHeader = sizeof(TableHeader);
constexpr int32_t kEntrySize = sizeof(LineValueEntry);

// The pointer goes straight into the handle's block, so fetch it again after any call that may
// allocate or resize.
CacheHeader* HeaderOf(Handle cache) { return reinterpret_cast<CacheHeader*>(TbxDeref(cache)); }
TableHeader* TableOf(Handle table) { return reinterpret_cast<TableHeader*>(TbxDeref(table)); }

// The index is not checked here; callers keep it within 0 to tableCount - 1.
Handle TableAt(Handle cache, int32_t index) {
    Handle table;
    std::memcpy(&table, TbxDeref(cache) + kCacheHeader + index * 4, 4);
    return table;
}

// Returns 0 once the cursor has moved past the last table, which is how a replay that runs on too
// long ends without reading beyond the handles.
Handle CurrentTable(Handle cache) {
    const CacheHeader* h = HeaderOf(cache);
    return h->currentTable >= 0 && h->currentTable < h->tableCount ? TableAt(cache, h->currentTable) : 0;
}

Handle LastTable(Handle cache) {
    const int32_t n = HeaderOf(cache)->tableCount;
    return n > 0 ? TableAt(cache, n - 1) : 0;
}

// The value type an entry's payload holds (a picture field's type code
// differs from the picture value's).
uint8_t ValueTypeOf(const LineValueEntry* entry) {
    if (entry->source == 1 && entry->type == kFieldPicture) return kPictureValue;
    return entry->type;
}

// Adds to the last table, whatever the replay cursor says. The count rises only after the entry is
// copied in, so a failed resize leaves the table as it was and the entry's handles still belong to
// the caller.
bool AppendEntry(Handle cache, const LineValueEntry& entry) {
    Handle table = LastTable(cache);
    if (!table) return false;
    const int32_t count = TableOf(table)->entryCount;
    const int32_t needed = kTableHeader + (count + 1) * kEntrySize;
    // The first entry needs no resize, because NewLineValueTable reserves room for one.
    if (TbxGetHandleSize(table) < needed) {
        TbxSetHandleSize(table, needed);
        if (TbxMemError() != 0) {
            gUtil.LastToolboxError = TbxMemError();
            return false;
        }
    }
    std::memcpy(TbxDeref(table) + kTableHeader + count * kEntrySize, &entry, kEntrySize);
    TableOf(table)->entryCount = count + 1;
    return true;
}

// A copy of the value with its own handles; false when a copy failed.
bool DuplicateInto(const TypedValue* value, LineValueEntry* entry) {
    TypedValue copy{};
    // The undefined type doubles as the failure mark: if it is still there after the copy and the
    // source was not itself undefined, the duplication failed.
    copy.type = kUndefinedValue;
    DuplicateValue(value, &copy);
    if (copy.type == kUndefinedValue && value->type != kUndefinedValue) return false;
    std::memcpy(entry->value, copy.payload, sizeof entry->value);
    return true;
}

} // namespace

Handle NewLineValueCache() {
    Handle cache = TbxNewHandleClear(kCacheHeader);
    if (!cache) {
        gUtil.LastToolboxError = TbxMemError();
        return 0;
    }
    // The cleared block already gives zero tables and a cursor at the start; only the mode has to
    // be set.
    HeaderOf(cache)->filling = 1;
    return cache;
}

bool NewLineValueTable(Handle cache) {
    if (!cache) return false;
    Handle table = TbxNewHandleClear(kTableHeader + kEntrySize);
    if (!table) {
        gUtil.LastToolboxError = TbxMemError();
        return false;
    }
    const int32_t n = HeaderOf(cache)->tableCount;
    // The cache grows before the new handle is stored and counted. If that fails, the table is
    // disposed here, since nothing else refers to it yet.
    TbxSetHandleSize(cache, kCacheHeader + (n + 1) * 4);
    if (TbxMemError() != 0) {
        gUtil.LastToolboxError = TbxMemError();
        TbxDisposeHandle(table);
        return false;
    }
    std::memcpy(TbxDeref(cache) + kCacheHeader + n * 4, &table, 4);
    HeaderOf(cache)->tableCount = n + 1;
    return true;
}

bool AddFieldValueToLine(Handle cache, Handle tableDefinition, Handle record, int16_t field) {
    // Field numbers start at 1, so 0 is refused along with numbers above the field count.
    if (!cache || !tableDefinition || !record || field < 1 || field > FieldCountOf(tableDefinition)) return false;
    TypedValue value{};
    value.type = kUndefinedValue;
    GetFieldValue(tableDefinition, record, field, &value);
    LineValueEntry entry{};
    // The type recorded is the field's own code, not the value's. Source 1 marks this, so that
    // ValueTypeOf can translate a picture field before disposal.
    entry.type = FieldDescriptorOf(tableDefinition, field)[kFieldType];
    entry.source = 1;
    if (!DuplicateInto(&value, &entry)) return false;
    if (AppendEntry(cache, entry)) return true;
    // The append did not take the entry, so its duplicated handles are released here, under the
    // value type and not the field type.
    TypedValue owned{};
    owned.type = ValueTypeOf(&entry);
    std::memcpy(owned.payload, entry.value, sizeof entry.value);
    DisposeValue(&owned);
    return false;
}

bool AddVariableValueToLine(Handle cache, const TypedValue* value, bool flag) {
    if (!cache || !value) return false;
    LineValueEntry entry{};
    entry.type = value->type;
    entry.source = 0;
    // The caller's flag travels in the top bit and comes back through NextLineValue.
    entry.flags = flag ? 0x8000 : 0;
    if (!DuplicateInto(value, &entry)) return false;
    if (AppendEntry(cache, entry)) return true;
    TypedValue owned{};
    owned.type = entry.type;
    std::memcpy(owned.payload, entry.value, sizeof entry.value);
    DisposeValue(&owned);
    return false;
}

// Ends filling and starts the replay at the first entry of the first table. From here on
// SetLineHighlight addresses the cursor's table instead of the last one.
void RewindLineValueCache(Handle cache) {
    if (!cache) return;
    CacheHeader* h = HeaderOf(cache);
    h->currentTable = 0;
    h->currentEntry = 0;
    h->filling = 0;
}

// Returns null at the end of a table and does not step to the next; the caller does that with
// NextLineValueTableRound. The entry is borrowed: it points into the table's block, and its
// handles stay with the cache.
const LineValueEntry* NextLineValue(Handle cache, bool* flag) {
    if (flag) *flag = false;
    if (!cache) return nullptr;
    Handle table = CurrentTable(cache);
    if (!table) return nullptr;
    CacheHeader* h = HeaderOf(cache);
    // The cursor advances even on a call that finds nothing, so each call stands for one drawn
    // value.
    const int32_t at = h->currentEntry++;
    if (at >= TableOf(table)->entryCount) return nullptr;
    const auto* entry = reinterpret_cast<const LineValueEntry*>(TbxDeref(table) + kTableHeader + at * kEntrySize);
    if (flag) *flag = (entry->flags & 0x8000) != 0;
    return entry;
}

void NextLineValueTableRound(Handle cache) {
    if (!cache) return;
    CacheHeader* h = HeaderOf(cache);
    ++h->currentTable;
    h->currentEntry = 0;
}

bool GetLineHighlight(Handle cache) {
    Handle table = cache ? CurrentTable(cache) : 0;
    return table && TableOf(table)->highlight;
}

void SetLineHighlight(Handle cache, bool on) {
    // While filling, the line being drawn is the last table made.
    Handle table = cache ? (HeaderOf(cache)->filling ? LastTable(cache) : CurrentTable(cache)) : 0;
    if (table) TableOf(table)->highlight = on ? 1 : 0;
}

void DisposeLineValueTable(Handle table) {
    if (!table) return;
    const int32_t count = TableOf(table)->entryCount;
    for (int32_t i = 0; i < count; ++i) {
        LineValueEntry entry;
        // The entry is copied out first, so no pointer into the table is held while DisposeValue
        // runs.
        std::memcpy(&entry, TbxDeref(table) + kTableHeader + i * kEntrySize, kEntrySize);
        TypedValue owned{};
        owned.type = ValueTypeOf(&entry);
        std::memcpy(owned.payload, entry.value, sizeof entry.value);
        DisposeValue(&owned);
    }
    TbxDisposeHandle(table);
}

// The tables go first, because their handles are stored in the cache block that is freed last.
void DisposeLineValueCaches(Handle cache) {
    if (!cache) return;
    const int32_t n = HeaderOf(cache)->tableCount;
    for (int32_t i = 0; i < n; ++i) DisposeLineValueTable(TableAt(cache, i));
    TbxDisposeHandle(cache);
}

int32_t CountLineValueTables(Handle cache) { return cache ? HeaderOf(cache)->tableCount : 0; }
bool IsLineValueCacheFilling(Handle cache) { return cache && HeaderOf(cache)->filling; }
