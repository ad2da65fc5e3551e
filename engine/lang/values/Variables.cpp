#include "engine/services/Alerts.h"
#include "engine/core/Variables.h"
#include "engine/core/VariableSlots.h"
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/db/TableLookups.h"
#include "engine/core/Arrays.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MemoryChecks.h"

#include <algorithm>
#include <cstring>

VariableState gVariables;

namespace {

// Where names were found last, so that a name read on every pass of a loop
// is not searched for with the collation every time: an entry (table,
// count, exact name) -> position is used only while the generation, the
// table and its count are those it was made under and the record at the
// position still carries exactly that name. The generation moves whenever
// a table loses a variable, is reordered or is disposed of. A variable
// added moves the count of its own table, which its entries check, and
// leaves every other table as it was: it moves only the place generation,
// which what holds a record's position (the compact loops' pinned
// variables) checks.
struct VariableLookup {
    Handle table = 0;
    int16_t count = 0;
    int16_t position = 0;
    uint32_t generation = 0;
    uint8_t name[32] = {};
};
constexpr int kVariableLookupSlots = 64;

struct VariableLookups {
    uint32_t generation = 1;
    VariableLookup slots[kVariableLookupSlots];
};
VariableLookups gLookups;
uint32_t gPlaceGeneration = 1;

// Records of variables a method's emptied local table gave up, for the
// next variables made: a method called in a loop that makes a local makes
// no handle for it. A spare is an unlocked record of no particular size
// or content; it is sized and cleared as a new one would be.
constexpr int16_t kSpareRecords = 8;
struct SpareRecords {
    int16_t count = 0;
    Handle records[kSpareRecords] = {};
};
SpareRecords gSpareRecords;

// A new variable's record, of at least its fixed part: a spare when one is
// kept (its size is set by the value written next), else a new handle of
// the size asked, as NewHandleNoGrow makes one.
Handle NewRecordHandle(int32_t size) {
    while (gSpareRecords.count > 0) {
        Handle record = gSpareRecords.records[--gSpareRecords.count];
        if (TbxGetHandleSize(record) >= kVariableRecordBase ||
            SetHandleSizeNoGrow(record, size) == noErr) {
            gUtil.LastToolboxError = noErr;
            return record;
        }
        TbxDisposeHandle(record);
    }
    return NewHandleNoGrow(size);
}

uint8_t* ValueBytes(TypedValue* v) { return reinterpret_cast<uint8_t*>(v); }
const uint8_t* ValueBytes(const TypedValue* v) { return reinterpret_cast<const uint8_t*>(v); }

bool IsStoredArrayType(uint8_t type) {
    return (type >= 13 && type <= 22) || type == 26 || type == 29 || type == 31 || type == 32;
}

void SetUndefinedValue(TypedValue* value) {
    value->type = kUndefinedType;
    value->kind = 0;
}

// The designator as a name buffer of 32 bytes, cut to 31 characters.
void CopyDesignator(const uint8_t* designator, uint8_t* out) {
    std::memset(out, 0, 32);
    uint8_t length = std::min<uint8_t>(designator[0], kMaxNameLength);
    out[0] = length;
    std::memcpy(out + 1, designator + 1, length);
}

bool IsEncodedReference(const uint8_t* designator) { return designator[0] == 5 && designator[1] < 10; }

// The arena reference of a compiled variable, or 0: encoded references
// resolve directly, names through the compiled-code manager.
uint32_t CompiledAddress(const uint8_t* designator, bool interprocess) {
    if (IsEncodedReference(designator)) return CompiledReferenceAddress(designator);
    uint8_t name[256];
    CopyPString(designator, name, 256);
    NormalizeTextForCompare(name + 1, name[0]);
    CompiledCallWords& call = CompiledCall();
    call.selector = interprocess ? kCompiledInterprocessVariable : kCompiledProcessVariable;
    call.name = name;
    call.result = 0;
    CompiledCodeManager();
    return call.result;
}

// The storage of a compiled variable, or null.
uint8_t* CompiledStorage(const uint8_t* designator, bool interprocess) {
    return CompiledModeWord ? CompiledStorageAt(CompiledAddress(designator, interprocess), 2) : nullptr;
}

// The payload bytes a value may take in compiled storage, held to the
// storage's block: what its type needs (a stored value), or all the block
// holds (a fetched one, whose type reads within it).
size_t CompiledPayloadSize(const uint8_t* storage, const TypedValue* value) {
    const int32_t room = std::max(CompiledStorageRoom(storage) - 2, 0);
    return size_t(std::min<int32_t>(value ? StoredPayloadSize(value) : int32_t(sizeof value->payload), room));
}

ProcessRecord* Process() { return CurrentProcessRecord(); }

void NoteFound(int16_t position) {
    if (ProcessRecord* p = Process()) p->lastFoundIndex = position;
}

// The record handle at position (1-based) of the active table.
Handle ActiveRecord(int16_t position) {
    return VariableRecordAt(gVariables.activeTable, gVariables.activeCount, position);
}

// Numbers, dates and booleans keep all they have in the type, the kind and
// at most eight bytes of payload.
bool IsShortStoredType(uint8_t type) {
    switch (type) {
    case 1: case 4: case 6: case 8: case 9: case 11: case 25: return true;
    default: return false;
    }
}

// The value of a record already dereferenced, of the given handle size.
[[gnu::always_inline]] inline void CopyRecordBytes(const uint8_t* r, int32_t recordSize, TypedValue* value) {
    int32_t available = recordSize - kVariableValue;
    if (available >= 10 && IsShortStoredType(r[kVariableValue])) {
        // One move of the ten bytes: what lies past a shorter payload means
        // nothing for its type.
        std::memcpy(value, r + kVariableValue, 10);
        return;
    }
    if (available >= 12 && IsStoredArrayType(r[kVariableValue])) {
        // An array's payload is its ten bytes of handle and element
        // numbers: one fixed move, where a copy of a size known only here
        // costs a string move each time an element is read.
        std::memcpy(value, r + kVariableValue, 12);
        return;
    }
    value->type = r[kVariableValue];
    value->kind = r[kVariableValue + 1];
    int32_t limit = std::clamp<int32_t>(available - 2, 0, int32_t(sizeof value->payload));
    // The lengths of alpha and string values lie in the payload's first
    // bytes: they are read before the size is known.
    std::memcpy(value->payload, r + kVariableValue + 2, size_t(std::min<int32_t>(limit, 3)));
    int32_t size = std::clamp<int32_t>(StoredPayloadSize(value), 0, limit);
    std::memcpy(value->payload, r + kVariableValue + 2, size_t(size));
}

void CopyRecordValue(Handle record, TypedValue* value) {
    CopyRecordBytes(TbxDeref(record), TbxGetHandleSize(record), value);
}

uint16_t RecordFlags(Handle record) {
    uint16_t flags;
    std::memcpy(&flags, TbxDeref(record) + kVariableFlags, 2);
    return flags;
}

void MarkChanged(Handle record) {
    if (VariableMarksOpen()) MarkVariableBytesChanged(TbxDeref(record));
}

// The value into a record of the right size already dereferenced.
void PutRecordBytes(uint8_t* r, const TypedValue* value, int32_t size) {
    r[kVariableValue] = value->type;
    r[kVariableValue + 1] = value->kind;
    std::memcpy(r + kVariableValue + 2, value->payload, size_t(size));
}

// A new variable starts marked, its flags clear.
void MarkCreated(Handle record) {
    int32_t all = -1;
    std::memcpy(TbxDeref(record) + kVariableChangeMask, &all, 4);
}

// Writes the value into the record, resizing it; false (54 reported) when
// the record cannot grow.
bool WriteRecordValue(Handle record, const TypedValue* value) {
    int32_t size = StoredPayloadSize(value);
    // A record that already has the size (a number replacing a number) is
    // written in place; the size call records no error either way.
    if (TbxGetHandleSize(record) == kVariableRecordBase + size) {
        gUtil.LastToolboxError = noErr;
    } else if (SetHandleSizeChecked(record, kVariableRecordBase + size) != noErr) {
        ReportMemoryError(54, gUtil.LastToolboxError);
        return false;
    }
    PutRecordBytes(TbxDeref(record), value, size);
    return true;
}

void StoreInActive(const uint8_t* designator, const TypedValue* value, bool markChange, bool interprocess) {
    if (designator[0] == 0) {
        NoteFound(-1);
        return;
    }
    if (uint8_t* storage = CompiledStorage(designator, interprocess)) {
        if (value->type == kUndefinedType && IsStoredArrayType(storage[0])) {
            // Still an array of its type, without storage: the manager
            // gives the declared size (a string array's width).
            CompiledCallWords& call = CompiledCall();
            call.selector = kCompiledVariableSize;
            call.result = CompiledReferenceOf(storage);
            CompiledCodeManager();
            const int16_t size = int16_t(call.argument == -1 ? 0 : call.argument);
            storage[2] = storage[0];
            storage[0] = kUndefinedType;
            if (CompiledStorageRoom(storage) >= 6) std::memcpy(storage + 4, &size, 2);
            return;
        }
        bool arrays = IsStoredArrayType(storage[0]) || IsStoredArrayType(value->type);
        if (arrays) storage[0] = value->type;
        std::memcpy(storage + 2, value->payload, CompiledPayloadSize(storage, value));
        return;
    }
    uint8_t name[32];
    CopyDesignator(designator, name);
    int16_t position = FindVariableIndex(name);
    Handle record;
    if (position > 0) {
        record = ActiveRecord(position);
    } else {
        int16_t insert = int16_t(-position);
        int16_t count = gVariables.activeCount;
        Handle table = gVariables.activeTable;
        if (!table) {
            table = NewHandleChecked(0);
            if (!table) {
                ReportMemoryError(53, gUtil.LastToolboxError);
                return;
            }
            gVariables.activeTable = table;
        }
        if (SetHandleSizeChecked(table, 4 * (count + 1)) != noErr) {
            ReportMemoryError(53, gUtil.LastToolboxError);
            return;
        }
        record = NewRecordHandle(count == 0 ? 50 : 2000);
        if (!record) {
            SetHandleSizeChecked(table, 4 * count);
            ReportMemoryError(53, gUtil.LastToolboxError);
            return;
        }
        std::memset(TbxDeref(record), 0, kVariableRecordBase);
        uint8_t* entries = TbxDeref(table);
        std::memmove(entries + 4 * insert, entries + 4 * (insert - 1), size_t(4 * (count - insert + 1)));
        std::memcpy(entries + 4 * (insert - 1), &record, 4);
        gVariables.activeCount = int16_t(count + 1);
        ++gPlaceGeneration;
        MarkCreated(record);
        std::memcpy(TbxDeref(record) + kVariableName, name, 32);
        position = insert;
    }
    NoteFound(position);
    if (markChange) MarkChanged(record);
    WriteRecordValue(record, value);
}

// Installs a table as the active one for the length of a call; what the
// call did to it (a new handle, a new count) goes back to where it came from.
class ActiveTableScope {
public:
    ActiveTableScope(Handle* table, int16_t* count) : table(table), count(count) {
        savedTable = gVariables.activeTable;
        savedCount = gVariables.activeCount;
        gVariables.activeTable = table ? *table : 0;
        gVariables.activeCount = count ? std::max<int16_t>(*count, 0) : 0;
    }
    ~ActiveTableScope() {
        Handle t = gVariables.activeTable;
        int16_t c = gVariables.activeCount;
        gVariables.activeTable = savedTable;
        gVariables.activeCount = savedCount;
        if (table) *table = t;
        if (count) *count = c;
    }

private:
    Handle* table;
    int16_t* count;
    Handle savedTable;
    int16_t savedCount;
};

// Compiled mode off for the length of a call.
class InterpretedScope {
public:
    InterpretedScope() : saved(CompiledModeWord) { CompiledModeWord = 0; }
    ~InterpretedScope() { CompiledModeWord = saved; }

private:
    int16_t saved;
};

bool ChangeMarkedForProcess() { return GetCurrentProcessNumber() < 32; }

} // namespace

void VariableTablesChanged() {
    ++gLookups.generation;
    ++gPlaceGeneration;
}

bool EmptyVariableTable(Handle table, int16_t* count, bool keepRecords) {
    if (!table || *count <= 0 || TbxHGetState(table) != 0) return false;
    // The records go, so nothing may hold one of them any longer; the names
    // remembered in this table stay good (see the lookups above): the table
    // is the same one, and once it holds as many variables again, a record
    // of exactly a remembered name at its remembered place is the one
    // variable of that name in it, the one a search would find.
    ++gPlaceGeneration;
    for (int16_t i = 1; i <= *count; ++i) {
        Handle record = VariableRecordAt(table, *count, i);
        if (!record) continue;
        TypedValue value{};
        CopyRecordValue(record, &value);
        DisposeValue(&value);
        if (keepRecords && gSpareRecords.count < kSpareRecords && TbxHGetState(record) == 0)
            gSpareRecords.records[gSpareRecords.count++] = record;
        else
            TbxDisposeHandle(record);
    }
    TbxSetHandleSize(table, 0);
    *count = 0;
    return TbxMemError() == noErr;
}

void DisposeVariableTable(Handle* table, int16_t* count) {
    // A table that holds no variable can be the place of no remembered
    // name, so letting it go leaves every remembered place good: a method
    // that made no local variable returns without making its caller look
    // its names up again.
    if (*table && *count != 0) VariableTablesChanged();
    // A count of -5: the table is the first process's, which still uses it.
    if (*table && *count != -5) {
        for (int16_t i = 1; i <= *count; ++i) {
            Handle record = VariableRecordAt(*table, *count, i);
            if (!record) continue;
            TypedValue value{};
            CopyRecordValue(record, &value);
            DisposeValue(&value);
            TbxDisposeHandle(record);
        }
        TbxDisposeHandle(*table);
    }
    *table = 0;
    *count = 0;
}

void ReleaseSpareVariableRecords() {
    while (gSpareRecords.count > 0) TbxDisposeHandle(gSpareRecords.records[--gSpareRecords.count]);
}

void ResetVariableState() {
    ReleaseSpareVariableRecords();
    DisposeVariableTable(&gVariables.interprocessTable, &gVariables.interprocessCount);
    gVariables = VariableState{};
    // The generations only grow: a place noted before stays unused.
    const uint32_t generation = gLookups.generation;
    gLookups = VariableLookups{};
    gLookups.generation = generation + 1;
    ++gPlaceGeneration;
}

int32_t StoredPayloadSize(const TypedValue* value) {
    switch (value->type) {
    case 0: return value->payload[0] + 1;
    case 1:
    case 10:
    case 30:
    case 25: return 8;
    case 2:
    case 4: return 6;
    case 3:
    case 9:
    case 11:
    case 12:
    case 23: return 4;
    case 6: return 2;
    case 24: return value->payload[2] + 3;
    default: return IsStoredArrayType(value->type) ? 10 : 0;
    }
}

Handle VariableRecordAt(Handle table, int16_t count, int16_t position) {
    if (!table || position < 1 || position > count || TbxGetHandleSize(table) < 4 * position) return 0;
    Handle record;
    std::memcpy(&record, TbxDeref(table) + 4 * (position - 1), 4);
    return record;
}

namespace {

// Whether a name may be remembered: printable characters without the
// wildcard, so that the one variable it matches is the one of exactly that
// name; compiled references compare by what they refer to and never are.
bool IsRememberedName(const uint8_t* name) {
    if (gUtil.VariableRefMode || name[0] == 0) return false;
    for (int i = 1; i <= name[0]; ++i)
        if (name[i] < 0x20 || name[i] > 0x7E || name[i] == '@') return false;
    return true;
}

VariableLookup& LookupSlot(Handle table, const uint8_t* name) {
    uint32_t h = 2166136261u ^ uint32_t(table);
    for (int i = 0; i <= name[0]; ++i)
        h = (h ^ name[i]) * 16777619u;
    return gLookups.slots[(h ^ (h >> 16)) % kVariableLookupSlots];
}

// Names are short: compared in place rather than through the library.
bool SameName(const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i <= b[0]; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool RecordNameIs(Handle record, const uint8_t* name) {
    return record && SameName(TbxDeref(record) + kVariableName, name);
}

int16_t SearchVariableIndex(const uint8_t* searched);

} // namespace

int16_t FindVariableIndex(const uint8_t* designator) {
    int16_t n = gVariables.activeCount;
    Handle table = gVariables.activeTable;
    if (n <= 0 || !table) return -1;
    uint8_t searched[32];
    CopyDesignator(designator, searched);
    if (!IsRememberedName(searched)) return SearchVariableIndex(searched);
    VariableLookup& slot = LookupSlot(table, searched);
    if (slot.table == table && slot.count == n && slot.generation == gLookups.generation &&
        SameName(slot.name, searched) &&
        RecordNameIs(ActiveRecord(slot.position), searched))
        return slot.position;
    int16_t position = SearchVariableIndex(searched);
    if (position > 0 && RecordNameIs(ActiveRecord(position), searched)) {
        slot.table = table;
        slot.count = n;
        slot.position = position;
        slot.generation = gLookups.generation;
        std::memcpy(slot.name, searched, sizeof slot.name);
    }
    return position;
}

namespace {

// The search itself: a binary search with the collation and the wildcard.
int16_t SearchVariableIndex(const uint8_t* searched) {
    int16_t n = gVariables.activeCount;
    // result of comparing the searched name with the entry at a position:
    // 0 equal, 1 the searched name is greater, 2 smaller.
    auto compare = [&](int16_t position) {
        uint8_t entry[32];
        Handle record = ActiveRecord(position);
        if (!record) return int16_t(2);
        std::memcpy(entry, TbxDeref(record) + kVariableName, 32);
        // The searched name is the pattern: the wildcard works on its side.
        int16_t r = CompareVariableNames(entry, searched);
        return int16_t(r == 0 ? 0 : r == 1 ? 2 : 1);
    };
    int16_t probe = int16_t((n + 1) / 2), step = probe;
    for (;;) {
        int16_t c = compare(probe);
        if (c == 0) return probe;
        if (step == 1) {
            int16_t neighbour = int16_t(c == 1 ? probe + 1 : probe - 1);
            if (neighbour >= 1 && neighbour <= n && compare(neighbour) == 0) return neighbour;
            // The insertion point next to the probe, walked to where the
            // order puts it.
            int16_t insert = c == 1 ? int16_t(probe + 1) : probe;
            while (insert > 1 && compare(int16_t(insert - 1)) == 2) --insert;
            while (insert <= n && compare(insert) == 1) ++insert;
            if (insert <= n && compare(insert) == 0) return insert;
            return int16_t(-insert);
        }
        step = int16_t((step + 1) / 2);
        probe = int16_t(c == 2 ? probe - step : probe + step);
        probe = std::clamp<int16_t>(probe, 1, n);
    }
}

} // namespace

void FetchVariableInContext(const uint8_t* designator, TypedValue* value, bool interprocess) {
    SetUndefinedValue(value);
    if (designator[0] == 0) return;
    if (uint8_t* storage = CompiledStorage(designator, interprocess)) {
        value->type = storage[0];
        value->kind = storage[1];
        std::memcpy(value->payload, storage + 2, CompiledPayloadSize(storage, nullptr));
        if (ProcessRecord* p = Process()) p->fixedType = 1;
        return;
    }
    int16_t position = FindVariableIndex(designator);
    ProcessRecord* p = Process();
    if (p) {
        p->lastFoundIndex = gVariables.activeCount > 0 ? position : -1;
        p->fixedType = 0;
    }
    if (position < 1) return;
    Handle record = ActiveRecord(position);
    CopyRecordValue(record, value);
    if (p) p->fixedType = (RecordFlags(record) & kFixedTypeFlag) ? 1 : 0;
}

void StoreVariableInContext(const uint8_t* designator, const TypedValue* value, bool interprocess) {
    StoreInActive(designator, value, true, interprocess);
}

void StoreVariableAtIndex(Handle table, int16_t position, const TypedValue* value) {
    if (!table || position < 1 || TbxGetHandleSize(table) < 4 * position) return;
    Handle record;
    std::memcpy(&record, TbxDeref(table) + 4 * (position - 1), 4);
    if (!record) return;
    int32_t size = StoredPayloadSize(value);
    if (TbxGetHandleSize(record) == kVariableRecordBase + size) {
        // The record keeps its size: marked and written through one
        // dereference, as MarkChanged and WriteRecordValue would.
        uint8_t* r = TbxDeref(record);
        if (VariableMarksOpen()) MarkVariableBytesChanged(r);
        PutRecordBytes(r, value, size);
        gUtil.LastToolboxError = noErr;
        return;
    }
    MarkChanged(record);
    WriteRecordValue(record, value);
}

void GetProcessVariableTable(Handle** table, int16_t** count) {
    ProcessRecord* p = Process();
    if (p && p->variableCount == -5) p = ProcessRecordAt(1);
    *table = p ? &p->variableTable : nullptr;
    *count = p ? &p->variableCount : nullptr;
}

void FetchVariable(const uint8_t* designator, TypedValue* value) {
    Handle* table;
    int16_t* count;
    GetProcessVariableTable(&table, &count);
    ActiveTableScope scope(table, count);
    FetchVariableInContext(designator, value);
}

void StoreVariable(const uint8_t* designator, const TypedValue* value) {
    Handle* table;
    int16_t* count;
    GetProcessVariableTable(&table, &count);
    if (!table) return;
    ActiveTableScope scope(table, count);
    StoreInActive(designator, value, ChangeMarkedForProcess(), false);
}

void FetchInterprocessVariable(const uint8_t* designator, TypedValue* value) {
    InterpretedScope interpreted;
    ActiveTableScope scope(&gVariables.interprocessTable, &gVariables.interprocessCount);
    FetchVariableInContext(designator, value, true);
}

void StoreInterprocessVariable(const uint8_t* designator, const TypedValue* value) {
    InterpretedScope interpreted;
    ActiveTableScope scope(&gVariables.interprocessTable, &gVariables.interprocessCount);
    StoreInActive(designator, value, ChangeMarkedForProcess(), true);
}

void FetchLocalVariable(const uint8_t* designator, TypedValue* value) {
    SetUndefinedValue(value);
    ProcessRecord* p = Process();
    if (!p || !p->localVariableTable) return;
    InterpretedScope interpreted;
    ActiveTableScope scope(&p->localVariableTable, &p->localVariableCount);
    FetchVariableInContext(designator, value);
}

void StoreLocalVariable(const uint8_t* designator, const TypedValue* value) {
    ProcessRecord* p = Process();
    if (!p || !p->localVariableTable) return;
    InterpretedScope interpreted;
    ActiveTableScope scope(&p->localVariableTable, &p->localVariableCount);
    StoreInActive(designator, value, ChangeMarkedForProcess(), false);
}

namespace {

// The table and count a scope's fetch works on, as the scoped entry points
// install them; false when there is none to look in.
bool ScopeTable(ProcessRecord* p, uint8_t scope, Handle* table, int16_t* count) {
    if (scope == 0) {
        *table = p->localVariableTable;
        *count = p->localVariableCount;
    } else if (scope == 1) {
        ProcessRecord* owner = p->variableCount == -5 ? ProcessRecordAt(1) : p;
        if (!owner) return false;
        *table = owner->variableTable;
        *count = owner->variableCount;
    } else {
        *table = gVariables.interprocessTable;
        *count = gVariables.interprocessCount;
    }
    return *table != 0 && *count > 0;
}

// The bytes and size of the record at position of a table whose count is
// count, as VariableRecordAt, TbxDeref and TbxGetHandleSize give them (the
// memory error left as the size reads leave it), from one look at the
// table's entry and one at the record's: a slot's hit is taken on every
// operand of every line. Null for no record there.
[[gnu::always_inline]] inline const uint8_t* SlotRecordBytes(Handle table, int16_t count, int16_t position,
                                                           Handle* record, int32_t* size) {
    const tbxmem::Slot* t = tbxmem::LiveSlot(table);
    if (t && t->data) {
        if (position < 1 || position > count) return nullptr;
        tbxmem::gHot.lastError = noErr;
        if (t->size < 4 * position) return nullptr;
        std::memcpy(record, t->data + 4 * (position - 1), 4);
    } else {
        *record = VariableRecordAt(table, count, position);
    }
    if (!*record) return nullptr;
    if (const tbxmem::Slot* r = tbxmem::LiveSlot(*record)) {
        *size = r->size;
        return r->data;
    }
    const uint8_t* data = TbxDeref(*record);
    *size = data ? TbxGetHandleSize(*record) : 0;
    return data;
}

// The record a slot still names, as SlotRecordBytes gives it: null where the
// slot no longer holds (variable references, process variables in compiled
// mode, another table, count or generation) or its record bears another
// name. The stores through a slot start from it.
[[gnu::always_inline]] inline uint8_t* HeldSlotRecord(ProcessRecord* p, uint8_t scope, const uint8_t* name,
                                                     const VariableSlot* slot, Handle* record, int32_t* size) {
    Handle table = 0;
    int16_t count = 0;
    bool plain = p && !gUtil.VariableRefMode && (scope != 1 || !CompiledModeWord) && ScopeTable(p, scope, &table, &count);
    if (!plain || slot->table != table || slot->count != count || slot->generation != gLookups.generation)
        return nullptr;
    uint8_t* r = const_cast<uint8_t*>(SlotRecordBytes(table, count, slot->position, record, size));
    return r && SameName(r + kVariableName, name) ? r : nullptr;
}

} // namespace

void FetchVariableThroughSlot(uint8_t scope, const uint8_t* name, VariableSlot* slot, TypedValue* value) {
    ProcessRecord* p = Process();
    Handle table = 0;
    int16_t count = 0;
    // Process variables read in compiled mode go through the compiled
    // storage; the other scopes are always read interpreted.
    bool plain = p && !gUtil.VariableRefMode && (scope != 1 || !CompiledModeWord) && ScopeTable(p, scope, &table, &count);
    if (plain && slot->table == table && slot->count == count && slot->generation == gLookups.generation) {
        Handle record;
        int32_t recordSize = 0;
        const uint8_t* r = SlotRecordBytes(table, count, slot->position, &record, &recordSize);
        if (r && SameName(r + kVariableName, name)) {
            uint16_t flags;
            std::memcpy(&flags, r + kVariableFlags, 2);
            CopyRecordBytes(r, recordSize, value);
            p->lastFoundIndex = slot->position;
            p->fixedType = (flags & kFixedTypeFlag) ? 1 : 0;
            return;
        }
    }
    switch (scope) {
    case 0: FetchLocalVariable(name, value); break;
    case 1: FetchVariable(name, value); break;
    default: FetchInterprocessVariable(name, value); break;
    }
    if (!plain || !p->lastFoundIndex || p->lastFoundIndex < 1 || !IsRememberedName(name)) return;
    // The table may have been made or moved by nothing here, but read it again
    // all the same: the slot describes the table the name was found in.
    if (!ScopeTable(p, scope, &table, &count) || !RecordNameIs(VariableRecordAt(table, count, p->lastFoundIndex), name))
        return;
    slot->table = table;
    slot->count = count;
    slot->position = p->lastFoundIndex;
    slot->generation = gLookups.generation;
}

bool StoreShortValueThroughSlot(uint8_t scope, const uint8_t* name, VariableSlot* slot, const TypedValue* value) {
    if (!IsShortStoredType(value->type)) return false;
    ProcessRecord* p = Process();
    Handle record;
    int32_t recordSize = 0;
    uint8_t* r = HeldSlotRecord(p, scope, name, slot, &record, &recordSize);
    if (!r) return false;
    const int32_t size = StoredPayloadSize(value);
    uint16_t flags;
    std::memcpy(&flags, r + kVariableFlags, 2);
    // The old value must be one whose release frees nothing and which a
    // store replaces whole: a short value in a record of the new size.
    if (recordSize != kVariableRecordBase + size || recordSize - kVariableValue < 10 ||
        !IsShortStoredType(r[kVariableValue]) || (flags & kFixedTypeFlag))
        return false;
    p->lastFoundIndex = slot->position;
    p->fixedType = 0;
    if (VariableMarksOpen()) MarkVariableBytesChanged(r);
    PutRecordBytes(r, value, size);
    gUtil.LastToolboxError = noErr;
    return true;
}

bool StoreThroughSlot(uint8_t scope, const uint8_t* name, VariableSlot* slot, const TypedValue* value) {
    ProcessRecord* p = Process();
    Handle record;
    int32_t recordSize = 0;
    if (!HeldSlotRecord(p, scope, name, slot, &record, &recordSize)) return false;
    // What StoreInActive does with the position its lookup finds.
    p->lastFoundIndex = slot->position;
    if (ChangeMarkedForProcess()) MarkChanged(record);
    WriteRecordValue(record, value);
    return true;
}

bool AppendToTextThroughSlot(uint8_t scope, const uint8_t* name, VariableSlot* slot, const uint8_t* chars,
                             int32_t length) {
    // The + operator cuts a joined text at this many characters.
    constexpr int32_t kJoinedTextLimit = 32000;
    if (TbxAllocationChecksActive()) return false;
    ProcessRecord* p = Process();
    Handle record;
    int32_t recordSize = 0;
    uint8_t* r = HeldSlotRecord(p, scope, name, slot, &record, &recordSize);
    if (!r || recordSize != kVariableRecordBase + 6 || r[kVariableValue] != kTextType) return false;
    Handle text;
    int16_t stored;
    std::memcpy(&text, r + kVariableValue + kTextHandleOffset, 4);
    std::memcpy(&stored, r + kVariableValue + kValuePayload, 2);
    // A copy of the text would be a new block, live, unlocked and not
    // purgeable: the variable's own block must be one like it.
    tbxmem::Slot* block = tbxmem::LiveSlot(text);
    if (!block || !block->data || block->state != 0) return false;
    // The characters the operand's copy and the sum would hold.
    const int32_t a = std::min(std::clamp<int32_t>(stored, 0, block->size), kJoinedTextLimit);
    const int32_t b = std::min(length, kJoinedTextLimit - a);
    TbxSetHandleSize(text, a + b);
    if (TbxMemError() != noErr) return false;
    if (b) std::memcpy(TbxDeref(text) + a, chars, size_t(b));
    uint16_t flags;
    std::memcpy(&flags, r + kVariableFlags, 2);
    const bool fixed = (flags & kFixedTypeFlag) != 0;
    p->lastFoundIndex = slot->position;
    p->fixedType = fixed ? 1 : 0;
    if (VariableMarksOpen()) MarkVariableBytesChanged(r);
    // The sum is a new text (no subkind); a declared variable keeps its own.
    if (!fixed) r[kVariableValue + 1] = 0;
    const int16_t joined = int16_t(a + b);
    std::memcpy(r + kVariableValue + kValuePayload, &joined, 2);
    tbxmem::gHot.lastError = noErr;
    gUtil.LastToolboxError = noErr;
    return true;
}

bool PinVariable(uint8_t scope, const uint8_t* name, VariableSlot* slot, PinnedVariable* pinned) {
    ProcessRecord* p = Process();
    if (!p || gUtil.VariableRefMode || (scope == 1 && CompiledModeWord) || !IsRememberedName(name)) return false;
    TypedValue value;
    FetchVariableThroughSlot(scope, name, slot, &value);
    Handle table = 0;
    int16_t count = 0;
    int16_t position = p->lastFoundIndex;
    if (position < 1 || !ScopeTable(p, scope, &table, &count)) return false;
    Handle record = VariableRecordAt(table, count, position);
    if (!RecordNameIs(record, name)) return false;
    pinned->record = record;
    pinned->position = position;
    pinned->fixedType = (RecordFlags(record) & kFixedTypeFlag) ? 1 : 0;
    return true;
}

uint32_t VariableLookupGeneration() { return gPlaceGeneration; }

void StoreVariableByName(const uint8_t* name, const TypedValue* value) {
    uint8_t copy[81];
    CopyPString(name, copy, 81);
    StoreVariable(copy, value);
}

int16_t FindVariableInProcessTable(const uint8_t* designator) {
    Handle* table;
    int16_t* count;
    GetProcessVariableTable(&table, &count);
    ActiveTableScope scope(table, count);
    return FindVariableIndex(designator);
}

bool IsInterprocessVariableName(uint8_t* name) {
    ActiveTableScope scope(&gVariables.interprocessTable, &gVariables.interprocessCount);
    int16_t position = FindVariableIndex(name);
    if (position < 1) return false;
    Handle record = ActiveRecord(position);
    int32_t group;
    uint16_t index;
    std::memcpy(&group, TbxDeref(record) + kVariableChangeMask, 4);
    std::memcpy(&index, TbxDeref(record) + kVariableFlags, 2);
    if (group > 14999 || group < 0) return true;
    uint16_t word = uint16_t(group);
    name[0] = 5;
    name[1] = kEncodedNameMark;
    std::memcpy(name + 2, &word, 2);
    std::memcpy(name + 4, &index, 2);
    return true;
}

void StoreNamedConstant(const uint8_t* name, const TypedValue* value, int16_t group, int16_t index) {
    uint8_t cut[32];
    CopyDesignator(name, cut);
    TypedValue copy{};
    copy.type = kUndefinedType;
    DuplicateValue(value, &copy);
    InterpretedScope interpreted;
    ActiveTableScope scope(&gVariables.interprocessTable, &gVariables.interprocessCount);
    TypedValue old;
    FetchVariableInContext(cut, &old);
    if (old.type != kUndefinedType) DisposeValue(&old);
    StoreInActive(cut, &copy, false, true);
    Handle record = ActiveRecord(FindVariableIndex(cut));
    if (!record) return;
    int32_t group32 = group;
    uint16_t index16 = uint16_t(index);
    std::memcpy(TbxDeref(record) + kVariableChangeMask, &group32, 4);
    std::memcpy(TbxDeref(record) + kVariableFlags, &index16, 2);
}

bool IsSameVariable(const uint8_t* a, const uint8_t* b) {
    uint8_t x[32], y[32];
    MakeVariablePointer(a, x, false);
    MakeVariablePointer(b, y, false);
    return x[0] == y[0] && std::memcmp(x + 1, y + 1, x[0]) == 0;
}

void MakeVariablePointer(const uint8_t* designator, uint8_t* out, bool interprocess) {
    CopyDesignator(designator, out);
    if (!CompiledModeWord || (IsEncodedReference(designator) && designator[1] == 3)) return;
    const uint32_t address = CompiledAddress(designator, interprocess);
    if (!address) return;
    std::memset(out, 0, 32);
    out[0] = 5;
    out[1] = 3;
    std::memcpy(out + 2, &address, 4);
}

void RelativizeVariablePointer(uint8_t* designator, uint8_t scope) {
    if (!CompiledModeWord || designator[0] != 5 || designator[1] != 3) return;
    const uint32_t base = CompiledReferenceOf(scope == 2 ? InterprocessVariableBase() : ProcessVariableBase());
    if (!base) return;
    uint32_t address;
    std::memcpy(&address, designator + 2, 4);
    const uint32_t offset = address - base;
    designator[1] = scope == 2 ? 1 : 7;
    std::memcpy(designator + 2, &offset, 4);
}

void GetVariableRefName(const uint8_t* designator, uint8_t* out) {
    if (!CompiledModeWord) {
        std::memcpy(out, designator, 32);
        return;
    }
    if (!IsEncodedReference(designator) || (designator[1] & 1) == 0 || designator[1] > 7) return;
    CompiledCallWords& call = CompiledCall();
    call.selector = kCompiledVariableName;
    call.name = out;
    call.result = CompiledReferenceAddress(designator);
    CompiledCodeManager();
}

void MakeVariableRefFromToken(const AssignmentTarget* parameter, VariableRef* reference) {
    std::memcpy(reference->designator, parameter->name, sizeof reference->designator);
    reference->element = parameter->elementIndex;
    reference->column = -1;
    reference->scope = parameter->scope;
}

uint8_t GetVariableScope(const VariableRef* reference) {
    if (!CompiledModeWord || (reference->scope != 1 && !IsEncodedReference(reference->designator)))
        return reference->scope;
    if (!IsEncodedReference(reference->designator)) return 2;
    switch (reference->designator[1]) {
    case 7: return 1;
    case 3: return reference->scope;
    default: return 2;
    }
}

namespace {

uint8_t CurrentScope(const uint8_t* designator) {
    ProcessRecord* p = Process();
    if (CompiledModeWord && IsEncodedReference(designator)) return 1;
    return p ? p->referenceScope : 1;
}

void FetchByScope(uint8_t scope, const uint8_t* designator, TypedValue* value) {
    switch (scope) {
    case 0: FetchLocalVariable(designator, value); break;
    case 1: FetchVariable(designator, value); break;
    default: {
        ActiveTableScope active(&gVariables.interprocessTable, &gVariables.interprocessCount);
        FetchVariableInContext(designator, value, true);
        break;
    }
    }
}

void StoreByScope(uint8_t scope, const uint8_t* designator, const TypedValue* value) {
    switch (scope) {
    case 0: StoreLocalVariable(designator, value); break;
    case 1: StoreVariable(designator, value); break;
    default: {
        ActiveTableScope active(&gVariables.interprocessTable, &gVariables.interprocessCount);
        StoreVariableInContext(designator, value, true);
        break;
    }
    }
}

// The variable named by the designator followed by the digits of the index.
void NumberedName(const uint8_t* designator, int32_t index, uint8_t* out) {
    uint8_t digits[16], name[256];
    LongToPString(index, digits);
    BuildPString(name, 256, {designator, digits});
    CopyDesignator(name, out);
}

} // namespace

void GetVariableValue(const uint8_t* designator, TypedValue* value) {
    ProcessRecord* p = Process();
    uint8_t scope = CurrentScope(designator);
    int32_t element = p ? p->elementIndex : -1;
    if (element == -1) {
        FetchByScope(scope, designator, value);
        return;
    }
    TypedValue whole{};
    FetchByScope(scope, designator, &whole);
    if (IsStoredArrayType(whole.type) || whole.type == kBlobType) {
        GetCurrentArrayElement(&whole, value);
        return;
    }
    if (!LenientIndexFlag) ReportErrorInCurrentMethod(52);
    uint8_t name[32];
    NumberedName(designator, element, name);
    FetchByScope(scope, name, value);
}

void SetVariableValue(const uint8_t* designator, TypedValue* value) {
    ProcessRecord* p = Process();
    uint8_t scope = CurrentScope(designator);
    int32_t element = p ? p->elementIndex : -1;
    if (element == -1) {
        StoreByScope(scope, designator, value);
        return;
    }
    TypedValue whole{};
    FetchByScope(scope, designator, &whole);
    if (IsStoredArrayType(whole.type) || whole.type == kBlobType) {
        if (StoreCurrentArrayElement(&whole, value)) StoreByScope(scope, designator, &whole);
        return;
    }
    if (!LenientIndexFlag) ReportErrorInCurrentMethod(52);
    uint8_t name[32];
    NumberedName(designator, element, name);
    StoreByScope(scope, name, value);
}

namespace {
void TakeReference(const VariableRef* reference) {
    if (ProcessRecord* p = Process()) {
        p->referenceScope = reference->scope;
        p->elementIndex = reference->element;
        p->secondElementIndex = reference->column;
    }
}
} // namespace

void LocateVariable(const VariableRef* reference, TypedValue* value) {
    TakeReference(reference);
    GetVariableValue(reference->designator, value);
}

void StoreVariableRef(const VariableRef* reference, TypedValue* value) {
    TakeReference(reference);
    SetVariableValue(reference->designator, value);
}

void ClearVariableRefValue(const VariableRef* reference, TypedValue* value) {
    if (reference->element != -1 && !IsStoredArrayType(value->type)) DisposeValue(value);
    SetUndefinedValue(value);
}

bool AssignVariableRef(const VariableRef* reference, const TypedValue* value, bool convert) {
    TypedValue current{};
    LocateVariable(reference, &current);
    bool madeEmpty = MakeEmptyArrayFromUndefined(&current);
    bool same = current.type == value->type;
    if (same && current.type == kStringArrayType) {
        int16_t a = 0, b = 0;
        Handle ha = ReadValueField<Handle>(ValueBytes(&current), kArrayHandleOffset);
        Handle hb = ReadValueField<Handle>(ValueBytes(value), kArrayHandleOffset);
        if (ha) std::memcpy(&a, TbxDeref(ha), 2);
        if (hb) std::memcpy(&b, TbxDeref(hb), 2);
        same = a == b;
    }
    bool done = true;
    if (!convert || same) {
        TypedValue copy{};
        SetUndefinedValue(&copy);
        DuplicateValue(value, &copy);
        StoreVariableRef(reference, &copy);
    } else if (ConvertValueInto(value, &current)) {
        StoreVariableRef(reference, &current);
    } else {
        if (madeEmpty) DisposeValue(&current);
        done = false;
    }
    ClearVariableRefValue(reference, &current);
    return done;
}

namespace {
// The variable's previous content is released before it takes a new value
// of another kind.
void ReplaceContent(const VariableRef* reference, TypedValue* value) {
    TypedValue old{};
    LocateVariable(reference, &old);
    if (reference->element != -1) ClearVariableRefValue(reference, &old);
    else DisposeValue(&old);
    StoreVariableRef(reference, value);
}
} // namespace

void SetVariableString(const VariableRef* reference, const uint8_t* text) {
    TypedValue current{};
    LocateVariable(reference, &current);
    TypedValue value{};
    if (current.type == kStringVariableType) {
        int16_t width = ReadValueField<int16_t>(ValueBytes(&current), 2);
        value.type = kStringVariableType;
        WriteValueField(ValueBytes(&value), 2, width);
        uint8_t* s = ValueBytes(&value) + 4;
        CopyPString(text, s, std::clamp<int16_t>(int16_t(width + 1), 1, 256));
        if (reference->element != -1) ClearVariableRefValue(reference, &current);
        StoreVariableRef(reference, &value);
        return;
    }
    if (reference->element != -1) ClearVariableRefValue(reference, &current);
    else DisposeValue(&current);
    Handle chars = NewHandleChecked(text[0]);
    if (!chars) return;
    std::memcpy(TbxDeref(chars), text + 1, text[0]);
    value.type = kTextType;
    WriteValueField<int16_t>(ValueBytes(&value), 2, text[0]);
    WriteValueField(ValueBytes(&value), kTextHandleOffset, chars);
    StoreVariableRef(reference, &value);
}

void SetVariableLong(const VariableRef* reference, int32_t number) {
    TypedValue current{};
    LocateVariable(reference, &current);
    bool isLong = current.type == kLongType;
    if (reference->element != -1) ClearVariableRefValue(reference, &current);
    TypedValue value{};
    if (isLong) {
        value.type = kLongType;
        WriteValueField(ValueBytes(&value), 2, number);
    } else {
        value.type = kRealType;
        WriteValueField(ValueBytes(&value), 2, double(number));
    }
    StoreVariableRef(reference, &value);
}

void SetVariableBoolean(const VariableRef* reference, bool truth) {
    TypedValue value{};
    value.type = kBooleanType;
    value.payload[0] = truth ? 1 : 0;
    ReplaceContent(reference, &value);
}

void SetVariableDate(const VariableRef* reference, int16_t day, int16_t month, int16_t year) {
    TypedValue value{};
    value.type = kDateType;
    WriteValueField(ValueBytes(&value), 2, day);
    WriteValueField(ValueBytes(&value), 4, month);
    WriteValueField(ValueBytes(&value), 6, year);
    ReplaceContent(reference, &value);
}

void SetOKVariable() {
    ProcessRecord* p = Process();
    if (!p) return;
    static const uint8_t kOK[] = {2, 'O', 'K'};
    int16_t ok = p->ok;
    Handle* table;
    int16_t* count;
    GetProcessVariableTable(&table, &count);
    if (!table) return;
    TypedValue current{};
    int16_t position;
    {
        ActiveTableScope scope(table, count);
        FetchVariableInContext(kOK, &current);
        position = p->lastFoundIndex;
        if (position < 1 || !VariableRecordAt(*table, *count, position)) position = 0;
    }
    TypedValue value{};
    switch (current.type) {
    case kLongType:
        value.type = kLongType;
        WriteValueField<int32_t>(ValueBytes(&value), 2, ok);
        break;
    case kEightByteType:
        value.type = kEightByteType;
        // The high long is 0: the value is the OK word zero-extended.
        SetEightByteValue(&value, int64_t(uint32_t(ok)));
        break;
    default:
        value.type = kRealType;
        WriteValueField(ValueBytes(&value), 2, double(ok));
        break;
    }
    // A variable of another type becomes a new real; the position the fetch
    // found is stored into directly.
    if (position > 0 && (current.type == kRealType || current.type == kLongType || current.type == kEightByteType)) {
        Handle record = VariableRecordAt(*table, *count, position);
        if (record && CompareVariableNames(TbxDeref(record) + kVariableName, kOK) == 0) {
            StoreVariableAtIndex(*table, position, &value);
            return;
        }
    }
    if (current.type != kUndefinedType) DisposeValue(&current);
    ActiveTableScope scope(table, count);
    StoreInActive(kOK, &value, ChangeMarkedForProcess(), false);
}
