// Columns between selections and arrays. Reading loads each selected record
// (read-only) and copies the items' fields into element i + 1; writing
// loads each record with its lock, stores element i + 1 into the fields and
// saves, creating records past the selection's end. Records held by another
// process are left as they are and end in "LockedSet".
#include "engine/db/SelectionArrays.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/lang/Arrays.h"
#include "engine/lang/Errors.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"
#include "engine/plugins/Placeholders.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kMemoryMessage = 62;
constexpr int16_t kNotAnArrayMessage = 52;
const uint8_t kLockedSetName[] = {9, 'L', 'o', 'c', 'k', 'e', 'd', 'S', 'e', 't'};

int16_t Word16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint8_t* Storage(const TypedValue* array) {
    Handle h;
    std::memcpy(&h, array->payload + 4, 4);
    return h ? reinterpret_cast<uint8_t*>(TbxDeref(h)) : nullptr;
}

uint8_t FieldTypeAt(int16_t table, int16_t field) {
    Handle definition = GetTableDefinition(table);
    if (!definition || field < 1 || field > FieldCountOf(definition)) return kFieldLong;
    return uint8_t(Word16(FieldDescriptorOf(definition, field) + kFieldType));
}

// Stores a field value into element i of an array sized for the field.
void PutElement(TypedValue* array, int32_t i, const TypedValue* value) {
    if (i < 0 || i > ArraySize(array)) return;
    uint8_t* data = Storage(array);
    if (!data) return;
    const uint8_t* v = value->payload;
    switch (array->type) {
    case kRealArrayType: {
        std::memcpy(data + 8 * int64_t(i), v, 8);
        break;
    }
    case kIntegerArrayType:
        std::memcpy(data + 2 * int64_t(i), v, 2);
        break;
    case kLongArrayType:
    case kTimeArrayType:
        std::memcpy(data + 4 * int64_t(i), v, 4);
        break;
    case kEightByteArrayType: {
        int64_t x = GetEightByteValue(value);
        std::memcpy(data + 8 * int64_t(i), &x, 8);
        break;
    }
    case kDateArrayType:
        std::memcpy(data + 6 * int64_t(i), v, 6);
        break;
    case kBooleanArrayType:
        if (v[0])
            data[i >> 3] = uint8_t(data[i >> 3] | (1 << (i & 7)));
        else
            data[i >> 3] = uint8_t(data[i >> 3] & ~(1 << (i & 7)));
        break;
    case kStringArrayType: {
        int16_t slot = Word16(data);
        uint8_t* at = data + 2 + int64_t(slot) * i;
        uint8_t n = std::min<uint8_t>(v[0], uint8_t(std::max(0, slot - 1)));
        at[0] = n;
        std::memcpy(at + 1, v + 1, n);
        break;
    }
    case kTextArrayType:
        if (value->type == kFieldAlpha) {
            SetTextElement(array, i, v);
        } else {
            Handle text = MakeTextHandleFromValue(value);
            SetTextElementFromHandle(array, i, text);
        }
        break;
    case kPictureArrayType: {
        Handle picture;
        std::memcpy(&picture, v + 4, 4);
        Handle copy = picture ? TbxNewHandle(TbxGetHandleSize(picture)) : 0;
        if (copy) std::memcpy(TbxDeref(copy), TbxDeref(picture), size_t(TbxGetHandleSize(picture)));
        SetPictureElement(array, i, copy);
        break;
    }
    default:
        break;
    }
}

void TakeSnapshot(FieldArrayList* list, int16_t table) {
    if (!list->keepCurrentRecords) return;
    for (const CurrentRecordSnapshot& s : list->snapshots)
        if (s.table == table) return;
    TableContext* context = GetTableContext(table);
    if (!context || context->recordNumber == -1) return;
    CurrentRecordSnapshot s;
    s.table = table;
    s.buffer = context->recordBuffer;
    s.record = context->recordNumber;
    s.loaded = context->loaded;
    s.readOnly = context->readOnly;
    s.modified = context->modified;
    s.changeCount = context->currentRecordChangeCount;
    context->recordBuffer = 0;
    context->recordNumber = -1;
    context->loaded = 0;
    list->snapshots.push_back(s);
}

void PutBackCurrentRecords(FieldArrayList* list) {
    for (const CurrentRecordSnapshot& s : list->snapshots) {
        UnloadCurrentRecord(s.table);
        TableContext* context = GetTableContext(s.table);
        if (!context) continue;
        context->recordBuffer = s.buffer;
        context->recordNumber = s.record;
        context->loaded = s.loaded;
        context->readOnly = s.readOnly;
        context->modified = s.modified;
        context->currentRecordChangeCount = s.changeCount;
    }
    list->snapshots.clear();
}

void ReadRecordIntoArrays(FieldArrayList* list, int16_t table, int32_t record, int32_t element) {
    TableContext* context = GetTableContext(table);
    uint8_t readOnly = context->tableReadOnly;
    context->tableReadOnly = 1;
    LoadCurrentRecord(record, table, 0, 0);
    context = GetTableContext(table);
    context->tableReadOnly = readOnly;
    for (FieldArrayItem& item : list->items) {
        if (item.field == 0) {
            TypedValue number{};
            number.type = kFieldLong;
            std::memcpy(number.payload, &record, 4);
            PutElement(&item.array, element, &number);
            continue;
        }
        TableContext* itemContext = GetTableContext(item.table);
        Handle definition = GetTableDefinition(item.table);
        if (!itemContext || !itemContext->recordBuffer || !definition) continue;
        TypedValue value{};
        GetFieldValue(definition, itemContext->recordBuffer, item.field, &value);
        PutElement(&item.array, element, &value);
        DisposeValue(&value);
    }
}

// Element i of the item's array as a value of the field's type; false when
// it does not convert.
bool ElementAsField(const FieldArrayItem& item, int32_t i, TypedValue* out) {
    TypedValue element{};
    GetArrayElement(&item.array, i, -1, true, &element);
    std::memset(out, 0, sizeof *out);
    out->type = FieldTypeAt(item.table, item.field);
    bool ok = ConvertValueInto(&element, out);
    DisposeValue(&element);
    return ok;
}

// Loads (or creates) the record of position i, writes the elements and
// saves; false on an error.
bool WriteArrayElementsIntoRecord(FieldArrayList* list, int16_t table, int32_t i, uint8_t newOnly,
                                  std::vector<int32_t>* locked, std::vector<int32_t>* created) {
    TableContext* context = GetTableContext(table);
    bool isNew = newOnly || i >= context->count;
    int32_t record = isNew ? -3 : GetSelectedRecordNumber(i, table);
    if (!isNew) {
        LoadCurrentRecord(record, table, 0, 0);
        context = GetTableContext(table);
        if (!context->recordBuffer || context->recordNumber != record) isNew = true;
    }
    if (isNew) {
        UnloadCurrentRecord(table);
        LoadCurrentRecord(-3, table, 0, 0);
        context = GetTableContext(table);
        if (!context->recordBuffer) return false;
    } else if (int16_t holder = GetLockingProcess(table, record); context->readOnly || (holder && holder != CurrentOwnerNumber())) {
        locked->push_back(record);
        return true;
    }
    Handle definition = GetTableDefinition(table);
    for (FieldArrayItem& item : list->items) {
        if (item.field == 0 || ArraySize(&item.array) < i + 1) continue;
        TableContext* itemContext = GetTableContext(item.table);
        Handle itemDefinition = GetTableDefinition(item.table);
        if (!itemContext || !itemContext->recordBuffer || !itemDefinition) continue;
        TypedValue value;
        if (ElementAsField(item, i + 1, &value))
            SetFieldValue(itemDefinition, itemContext->recordBuffer, item.field, &value);
        DisposeValue(&value);
    }
    (void)definition;
    LastError = 0;
    if (isNew) {
        SaveNewRecord(table, 0);
        int32_t number = GetTableContext(table)->recordNumber;
        if (!LastError && number >= 0) created->push_back(number);
    } else {
        SaveModifiedRecord(table);
    }
    return LastError == 0;
}

} // namespace

FieldArrayList::~FieldArrayList() { snapshots.clear(); }

void SetFieldArrayListTable(FieldArrayList* list, int16_t table) { list->table = table; }

int16_t FieldArrayListTable(const FieldArrayList* list) {
    if (list->table) return list->table;
    if (!list->items.empty()) return list->items.front().table;
    return list->defaultTable;
}

void AddFieldArrayPairForTable(FieldArrayList* list, const TypedValue* array, int16_t table, int16_t field) {
    FieldArrayItem item;
    item.array = *array;
    item.table = table ? table : FieldArrayListTable(list);
    item.field = field;
    item.resolved = 1;
    TakeSnapshot(list, item.table);
    list->items.push_back(item);
}

void AddFieldArrayPair(FieldArrayList* list, const TypedValue* array, Handle tableDefinition, int16_t field) {
    AddFieldArrayPairForTable(list, array, FindTableOfHandle(tableDefinition), field);
}

void AddVariableArrayPair(FieldArrayList* list, const VariableRef& variable, int16_t table, int16_t field) {
    FieldArrayItem item;
    item.variable = variable;
    item.hasVariable = 1;
    item.array.type = 5;
    item.table = table ? table : FieldArrayListTable(list);
    item.field = field;
    TakeSnapshot(list, item.table);
    list->items.push_back(item);
}

bool GetFieldArrayListArrayRef(const FieldArrayList* list, int32_t item, TypedValue* array) {
    if (item < 0 || item >= int32_t(list->items.size())) return false;
    *array = list->items[size_t(item)].array;
    return IsArrayType(array->type);
}

void ResolveFieldArrayListArrays(FieldArrayList* list) {
    for (FieldArrayItem& item : list->items) {
        if (item.resolved || !item.hasVariable) continue;
        TypedValue value{};
        LocateVariable(&item.variable, &value);
        if (item.variable.scope == 2) {
            // An interprocess array is worked on as a copy, so that a
            // failure leaves the variable as it was.
            item.array.type = 5;
            DuplicateValue(&value, &item.array);
        } else {
            item.array = value;
        }
        item.resolved = 1;
        MakeEmptyArrayFromUndefined(&item.array);
    }
}

void StoreFieldArrayListArrays(FieldArrayList* list) {
    for (FieldArrayItem& item : list->items) {
        if (!item.resolved || !item.hasVariable) continue;
        if (item.variable.scope == 2) {
            TypedValue old{};
            LocateVariable(&item.variable, &old);
            DisposeValue(&old);
        }
        StoreVariableRef(&item.variable, &item.array);
    }
}

void DiscardFieldArrayListArrays(FieldArrayList* list) {
    for (FieldArrayItem& item : list->items) {
        if (!item.resolved || !item.hasVariable) continue;
        // A local or process array is the variable's own storage: only an
        // interprocess duplicate is ours to free.
        if (item.variable.scope == 2) DisposeValue(&item.array);
        item.array.type = 5;
        item.resolved = 0;
    }
}

bool SizeFieldArrayListArrays(FieldArrayList* list, int32_t n, uint8_t silent) {
    for (FieldArrayItem& item : list->items) {
        if (!item.resolved) continue;
        uint8_t type = item.field == 0 ? uint8_t(kFieldLong) : FieldTypeAt(item.table, item.field);
        int16_t width = 0;
        if (type == kFieldAlpha && item.array.type != kTextArrayType) {
            Handle definition = GetTableDefinition(item.table);
            int16_t length = definition ? Word16(FieldDescriptorOf(definition, item.field) + kFieldCreationValue) : 80;
            width = int16_t(std::clamp<int16_t>(length, 1, 255) + 1);
        }
        if (type == kFieldAlpha && item.array.type == kTextArrayType) type = kFieldText;
        if (!DeclareArray(&item.array, type, n, silent != 0, width)) return false;
    }
    return true;
}

void SelectionToArrays(FieldArrayList* list, int32_t first, int32_t last, uint8_t silent) {
    if (list->items.empty()) return;
    ResolveFieldArrayListArrays(list);
    int16_t table = FieldArrayListTable(list);
    TableContext* context = GetTableContext(table);
    int32_t count = context ? context->count : 0;
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    if (last < first) last = first - 1;
    int32_t n = last - first + 1;
    bool ok = SizeFieldArrayListArrays(list, n, silent);
    for (int32_t i = 0; ok && i < n; ++i) {
        if (i % 10 == 9) SwitchIfSliceElapsed();
        int32_t record = GetSelectedRecordNumber(first + i, table);
        ReadRecordIntoArrays(list, table, record, i + 1);
        if (LastError == -108 || LastError == 10001) {
            if (!silent) ReportMemoryError(kMemoryMessage, -108);
            ok = false;
        }
    }
    if (n > 0) UnloadCurrentRecord(table);
    PutBackCurrentRecords(list);
    if (ok)
        StoreFieldArrayListArrays(list);
    else
        DiscardFieldArrayListArrays(list);
}

void ArraysToSelection(FieldArrayList* list, uint8_t silent, uint8_t newRecordsOnly) {
    if (list->items.empty()) return;
    ResolveFieldArrayListArrays(list);
    for (const FieldArrayItem& item : list->items) {
        if (!IsArrayType(item.array.type)) {
            if (!silent) ReportError(kNotAnArrayMessage, -kNotAnArrayMessage);
            DiscardFieldArrayListArrays(list);
            PutBackCurrentRecords(list);
            return;
        }
    }
    int16_t table = FieldArrayListTable(list);
    int32_t n = ArraySize(&list->items.front().array);
    std::vector<int32_t> locked, created;
    bool ok = true;
    for (int32_t i = 0; ok && i < n; ++i) {
        if (i % 10 == 9) SwitchIfSliceElapsed();
        ok = WriteArrayElementsIntoRecord(list, table, i, newRecordsOnly, &locked, &created);
    }
    if (ok && !created.empty()) {
        TableContext* context = GetTableContext(table);
        int32_t count = context->count;
        ResizeSelection(table, count + int32_t(created.size()));
        for (size_t j = 0; j < created.size(); ++j) SetSelectedRecordNumber(count + int32_t(j), table, created[j]);
        context = GetTableContext(table);
        context->position = 0;
        context->changed = 1;
    }
    UnloadCurrentRecord(table);
    StoreRecordList(table, kLockedSetName, 2, int32_t(locked.size()), locked.data());
    PutBackCurrentRecords(list);
    StoreFieldArrayListArrays(list);
}

Handle ExportFieldArrayList(const FieldArrayList* list) {
    int16_t count = int16_t(list->items.size());
    // The layout of FieldArrayListExportItem in the plug-in header: type,
    // reserved byte, long count, long handle.
    const PluginMemoryFunctions* memory = PluginMemoryInterface();
    Handle block = memory->allocate(2 + count * 10, 0);
    if (!block) return 0;
    memory->lock(block);
    uint8_t* p = reinterpret_cast<uint8_t*>(TbxDeref(block));
    std::memset(p, 0, size_t(2 + count * 10));
    std::memcpy(p, &count, 2);
    for (int16_t i = 0; i < count; ++i) {
        const TypedValue& array = list->items[size_t(i)].array;
        uint8_t* item = p + 2 + 10 * i;
        item[0] = array.type;
        int32_t n = IsArrayType(array.type) ? ArraySize(&array) : 0;
        std::memcpy(item + 2, &n, 4);
        std::memcpy(item + 6, array.payload + 4, 4);
    }
    memory->unlock(block);
    return block;
}
