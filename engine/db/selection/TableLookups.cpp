// Lookups from table and subtable definitions, and the upkeep of the list
// records every process keeps per table.
#include "engine/db/TableLookups.h"

#include "engine/services/LanguageProcesses.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

// Points at the table contexts of one process at a time. RebuildTableListRecords exchanges it
// while it visits the processes, so a lookup answers for whichever array is set here.
TableContext** CurrentTableContexts = nullptr;

// Tables are numbered from 1, so table 3 uses slot 2. A valid number can still give null when its
// slot is empty, which is why callers test the result.
TableContext* GetTableContext(int16_t table) {
    if (!CurrentTableContexts || table < 1 || table > kTableContextSlots) return nullptr;
    return CurrentTableContexts[table - 1];
}

namespace {

// Subtables nest at most a handful of levels; the bound only ends the walk
// of a damaged definition that holds itself.
constexpr int kMaximumSubtableDepth = 32;

// Depth-first search through the subtable fields. The starting definition itself is not compared,
// so a table does not count as containing itself unless one of its fields leads back to it.
bool Contains(Handle definition, Handle sought, int depth) {
    if (!definition || depth > kMaximumSubtableDepth) return false;
    int16_t count = FieldCountOf(definition);
    for (int16_t f = 1; f <= count; ++f) {
        Handle sub = SubtableOfField(definition, f);
        if (!sub) continue;
        if (sub == sought || Contains(sub, sought, depth + 1)) return true;
    }
    return false;
}

// Walks a definition and its list record side by side: entry f of the record belongs to field f
// and holds the list record for that field's subtable. The result is also 0 when the subtable is
// found but its entry has no list record yet.
Handle Find(Handle definition, Handle listRecord, Handle sought, int depth) {
    if (!definition || !listRecord || depth > kMaximumSubtableDepth) return 0;
    int16_t count = FieldCountOf(definition);
    // The number of entries follows from the block's size. The record can lag behind the
    // definition, so with 5 fields and 3 entries only fields 1 to 3 are visited.
    int32_t entries = (TbxGetHandleSize(listRecord) - kListRecordHeaderSize) / kListRecordEntrySize;
    for (int16_t f = 1; f <= count && f <= entries; ++f) {
        Handle sub = SubtableOfField(definition, f);
        if (!sub) continue;
        Handle record;
        std::memcpy(&record, TbxDeref(listRecord) + kListRecordHeaderSize + kListRecordEntrySize * (f - 1) + kListEntryRecord,
                    4);
        if (sub == sought) return record;
        if (Handle found = Find(sub, record, sought, depth + 1)) return found;
    }
    return 0;
}

// Field 1 lies directly after the header. The pointer leads into a handle's block and holds only
// until that block moves, so callers ask again after a call that may allocate.
uint8_t* EntryOf(Handle listRecord, int16_t field) {
    return TbxDeref(listRecord) + kListRecordHeaderSize + kListRecordEntrySize * (field - 1);
}

void FieldName(Handle definition, int16_t field, uint8_t* name) {
    CopyPString(FieldDescriptorOf(definition, field) + kFieldName, name, 32);
}

// Entry field of L: a subtable field gets its own list record when it has
// none; any other field's entry is emptied (its handle freed).
void SyncEntry(Handle listRecord, Handle definition, int16_t field) {
    Handle sub = SubtableOfField(definition, field);
    Handle record;
    std::memcpy(&record, EntryOf(listRecord, field) + kListEntryRecord, 4);
    if (sub) {
        // An existing list record is kept here; Sync updates its contents when it descends into
        // the subtables.
        if (record) return;
        uint8_t name[33];
        FieldName(definition, field, name);
        Handle fresh = NewListDisplayRecord(sub, name);
        // Without memory the entry keeps its zero record, so a later sync tries again.
        if (!fresh) return;
        int16_t word = int16_t(FieldFlagsOf(definition, field));
        std::memcpy(TbxDeref(fresh) + kListRecordWord, &word, 2);
        // The entry is located only now, because NewListDisplayRecord may have moved the block of
        // the list record.
        uint8_t* entry = EntryOf(listRecord, field);
        std::memcpy(entry + kListEntryDefinition, &sub, 4);
        std::memcpy(entry + kListEntryRecord, &fresh, 4);
        std::memset(entry + kListEntrySubrecord, 0, 4);
        return;
    }
    if (record) TbxDisposeHandle(record);
    std::memset(EntryOf(listRecord, field), 0, kListRecordEntrySize);
}

// Works in three steps: match the entries to the fields, write the header, then descend. The
// descent comes last because it reads the records that SyncEntry has just put into the entries.
void Sync(Handle listRecord, Handle definition, const uint8_t* title, int32_t flags, int depth) {
    if (!listRecord || !definition || depth > kMaximumSubtableDepth) return;
    int16_t fields = FieldCountOf(definition);
    int32_t n = (TbxGetHandleSize(listRecord) - kListRecordHeaderSize) / kListRecordEntrySize;
    // A block shorter than the header can give a negative count; it is treated as having no
    // entries.
    if (n < 0) n = 0;
    for (int16_t f = 1; f <= fields && f <= n; ++f) SyncEntry(listRecord, definition, f);
    if (n != fields) {
        // The entries past the new count go with the shrink; their list
        // records are freed first.
        for (int32_t f = fields + 1; f <= n; ++f) {
            Handle record;
            std::memcpy(&record, EntryOf(listRecord, int16_t(f)) + kListEntryRecord, 4);
            if (record) TbxDisposeHandle(record);
        }
        // If the block cannot grow, the sync ends here and leaves the title, the word and the
        // nested records as they were.
        if (SetHandleSizeChecked(listRecord, kListRecordHeaderSize + kListRecordEntrySize * fields) != noErr)
            return;
        for (int32_t f = n + 1; f <= fields; ++f) {
            // Going from 2 to 5 fields adds entries 3 to 5. They must be zeroed first, since
            // SyncEntry reads a handle out of the entry and would keep or free whatever bytes were
            // there.
            std::memset(EntryOf(listRecord, int16_t(f)), 0, kListRecordEntrySize);
            SyncEntry(listRecord, definition, int16_t(f));
        }
    }
    // A value of -1 keeps the present title and word, and the title argument is then not read.
    if (flags != -1) {
        uint8_t* header = TbxDeref(listRecord);
        std::memset(header + kListRecordTitle, 0, 32);
        CopyPString(title, header + kListRecordTitle, 32);
        int16_t word = int16_t(flags);
        std::memcpy(header + kListRecordWord, &word, 2);
    }
    // The name is copied to the stack because the nested sync may allocate and move the
    // definition. A subtable whose record could not be made passes 0, and the nested call returns
    // at once.
    for (int16_t f = 1; f <= fields; ++f) {
        Handle sub = SubtableOfField(definition, f);
        if (!sub) continue;
        Handle record;
        std::memcpy(&record, EntryOf(listRecord, f) + kListEntryRecord, 4);
        uint8_t name[33];
        FieldName(definition, f, name);
        Sync(record, sub, name, FieldFlagsOf(definition, f), depth + 1);
    }
}

} // namespace

// Answers 0 for a missing definition, the value -1, a number outside 1 to the field count, and a
// field of another type, so callers can try every field in turn.
Handle SubtableOfField(Handle definition, int16_t field) {
    if (!definition || definition == Handle(-1) || field < 1 || field > FieldCountOf(definition)) return 0;
    const uint8_t* d = FieldDescriptorOf(definition, field);
    if (d[kFieldType] != kFieldSubtableType) return 0;
    Handle sub;
    std::memcpy(&sub, d + kFieldSubtable, 4);
    return sub;
}

bool ContainsSubtableDefinition(Handle definition, Handle sought) {
    return Contains(definition, sought, 0);
}

// Tables themselves are tried before nested definitions. Both passes run from the highest number
// down: if tables 2 and 5 hold the same subtable definition, the result is the definition of table
// 5.
Handle FindTableOfDefinition(Handle definition) {
    if (!definition) return 0;
    for (int16_t t = GetTableCount(); t >= 1; --t)
        if (GetTableDefinition(t) == definition) return definition;
    for (int16_t t = GetTableCount(); t >= 1; --t)
        if (ContainsSubtableDefinition(GetTableDefinition(t), definition)) return GetTableDefinition(t);
    return 0;
}

void GetFieldNameText(Handle definition, int16_t field, uint8_t* out, int16_t maximum, uint8_t fullName) {
    out[0] = 0;
    // The bit test refuses negative numbers. Field 0 passes and reaches GetFieldFullName when the
    // full name is wanted; otherwise it leaves the empty text set above.
    if (!definition || (uint16_t(field) & 0x8000) || field > FieldCountOf(definition)) return;
    if (fullName) {
        GetFieldFullName(definition, field, out);
        return;
    }
    if (field < 1) return;
    uint8_t name[33];
    FieldName(definition, field, name);
    // The size includes the length byte: a maximum of 20 gives 21, 300 is held to 256, and a
    // negative one gives 1, room for an empty text only.
    int16_t size = maximum < 0 ? 1 : int16_t(maximum > 255 ? 256 : maximum + 1);
    CopyPString(name, out, size);
}

Handle FindTableListRecord(Handle definition) {
    if (!definition || !CurrentTableContexts || GetTableCount() == 0) return 0;
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        if (GetTableDefinition(t) != definition) continue;
        TableContext* context = GetTableContext(t);
        // A definition that is itself a table ends the search here, even when its context is
        // missing; the nested search below is for subtables.
        return context ? context->listRecord : 0;
    }
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        TableContext* context = GetTableContext(t);
        if (!context) continue;
        if (Handle found = Find(GetTableDefinition(t), context->listRecord, definition, 0)) return found;
    }
    return 0;
}

Handle FindSubtableListRecord(Handle definition, Handle listRecord, Handle sought) {
    return Find(definition, listRecord, sought, 0);
}

void SyncTableListRecord(Handle listRecord, Handle definition, const uint8_t* title, int32_t flags) {
    Sync(listRecord, definition, title, flags, 0);
}

// Changes to a definition concern every process, as each keeps its own list records. The lookups
// read CurrentTableContexts, so each process is made current in turn and the caller's state is put
// back at the end.
void RebuildTableListRecords(Handle definition) {
    if (!definition) return;
    int16_t savedNumber = CurrentProcessNumber;
    ProcessRecord* savedRecord = gScheduler.currentRecord;
    TableContext** savedContexts = CurrentTableContexts;
    uint8_t savedRebuild = gScheduler.contextRebuild;
    gScheduler.contextRebuild = 1;
    for (int16_t r = 1; r <= ProcessRecordCount(); ++r) {
        ProcessRecord* record = ProcessRecordAt(r);
        if (!record || record->released || !record->inUse || !record->tableContexts) continue;
        CurrentProcessNumber = record->processNumber;
        gScheduler.currentRecord = record;
        CurrentTableContexts = record->tableContexts;
        int16_t table = TableNumberOf(definition);
        Handle listRecord = 0;
        // A positive number means a table, whose context holds the record directly. Otherwise the
        // definition is looked up as a subtable in this process's records.
        if (table > 0) {
            TableContext* context = GetTableContext(table);
            listRecord = context ? context->listRecord : 0;
        } else {
            listRecord = FindTableListRecord(definition);
        }
        static const uint8_t kNoTitle[1] = {0};
        SyncTableListRecord(listRecord, definition, kNoTitle, -1);
    }
    CurrentProcessNumber = savedNumber;
    gScheduler.currentRecord = savedRecord;
    CurrentTableContexts = savedContexts;
    gScheduler.contextRebuild = savedRebuild;
}

// Turns an undefined value that names an array kind into an array holding just its element 0. On a
// false result the value is unchanged, because its fields are written only after the allocation
// has succeeded.
bool MakeEmptyArrayFromUndefined(TypedValue* value) {
    using namespace interp;
    if (!CompiledCodeInstalled()) return false;
    if (value->type != vt::Undefined || value->kind < vt::TwoDimensional || value->kind > vt::LastArray) return false;
    uint8_t kind = value->kind;
    Handle elements = 0;
    switch (kind) {
    case vt::TwoDimensional:
        elements = NewHandleChecked(12);
        if (elements) {
            std::memset(TbxDeref(elements), 0, 12);
            TbxDeref(elements)[0] = vt::Undefined;
        }
        break;
    case 18: // text array: element 0 is an empty text
        elements = NewHandleChecked(6);
        if (elements) std::memset(TbxDeref(elements), 0, 6);
        break;
    case 19: // picture array
        elements = NewHandleChecked(4);
        if (elements) std::memset(TbxDeref(elements), 0, 4);
        break;
    case 21: { // string array: the element width travels in the undefined value
        // The width must be read before the payload is zeroed below. The block holds the two-byte
        // width and then one element: a width of 20 takes 22 bytes.
        int16_t width = Get<int16_t>(value, vt::Payload);
        if (width < 0) width = 0;
        elements = NewHandleChecked(width + 2);
        if (elements) {
            std::memset(TbxDeref(elements), 0, size_t(width) + 2);
            std::memcpy(TbxDeref(elements), &width, 2);
        }
        break;
    }
    default:
        elements = NewHandleChecked(8);
        if (elements) std::memset(TbxDeref(elements), 0, 8);
        break;
    }
    if (!elements) return false;
    value->type = kind;
    Put<int32_t>(value, vt::Payload, 0);
    Put<Handle>(value, vt::ArrayHandle, elements);
    Put<int16_t>(value, vt::ArrayCurrent, 0);
    return true;
}
