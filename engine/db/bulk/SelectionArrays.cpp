// Columns between selections and arrays. Reading loads each selected record
// (read-only) and copies the items' fields into element i + 1; writing
// loads each record with its lock, stores element i + 1 into the fields and
// saves, creating records past the selection's end. Records held by another
// process are left as they are and end in "LockedSet".
#include "engine/db/SelectionArrays.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Indexes.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordIterator.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/RecordWriting.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/db/Transactions.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kMemoryMessage = 62;
constexpr int16_t kNotAnArrayMessage = 52;
constexpr int16_t kLoadAccessMessage = 66;
constexpr int16_t kSaveAccessMessage = 67;
constexpr int16_t kTableFullMessage = 87;
constexpr OSErr kTableFullErr = -9938;
// 16777215; CreateRecordFromArrays refuses to add a record once the table has this many.
constexpr int32_t kMaximumRecords = 0xFFFFFF;
// The size an image block starts with. SerializeRecord gets the address of the handle, and the
// final length is taken from the block afterwards.
constexpr int32_t kTemplateBlockSize = 2048;
// Byte offset of the trigger flags in a table definition. The event's number is added to it, so
// the flag for loading is at 27.
constexpr int kTriggerFlags = 24;
constexpr int kNewRecordTrigger = 0;
constexpr int kLoadTrigger = 3;
const uint8_t kLockedSetName[] = {9, 'L', 'o', 'c', 'k', 'e', 'd', 'S', 'e', 't'};

int16_t Word16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// An array value keeps its storage handle four bytes into the payload. The pointer holds only
// until the block moves; it is null when there is no storage.
uint8_t* Storage(const TypedValue* array) {
    Handle h;
    std::memcpy(&h, array->payload + 4, 4);
    return h ? reinterpret_cast<uint8_t*>(TbxDeref(h)) : nullptr;
}

// An unknown table or field, and field 0, count as long, the type a record number is stored in.
uint8_t FieldTypeAt(int16_t table, int16_t field) {
    Handle definition = GetTableDefinition(table);
    if (!definition || field < 1 || field > FieldCountOf(definition)) return kFieldLong;
    return uint8_t(Word16(FieldDescriptorOf(definition, field) + kFieldType));
}

// Stores a field value into element i of an array sized for the field.
void PutElement(TypedValue* array, int32_t i, const TypedValue* value) {
    // Element 0 exists as well, so the valid range is 0 to the size, both included.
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
        // One bit for each element: element 10 is bit 2 of byte 1.
        if (v[0])
            data[i >> 3] = uint8_t(data[i >> 3] | (1 << (i & 7)));
        else
            data[i >> 3] = uint8_t(data[i >> 3] & ~(1 << (i & 7)));
        break;
    case kStringArrayType: {
        // The storage begins with a word giving the slot size; the slots follow from byte 2, each
        // a length byte and its text. In a slot of 21 bytes a text of 30 is cut to 20.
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
        // The array needs a picture of its own, because ReadRecordIntoArrays disposes of the value
        // right after. When the copy cannot be allocated, the element is set to 0.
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

// Moves the table's current record, buffer included, out of its context and into the list, so that
// records loaded for the transfer do not replace it. This happens as soon as a pair is added, once
// for each table. PutBackCurrentRecords is the other half.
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
    // The buffer now belongs to the snapshot, and the context must forget it before another record
    // is loaded or unloaded.
    context->recordBuffer = 0;
    context->recordNumber = -1;
    context->loaded = 0;
    // The current subrecords point into the buffer taken out: they leave
    // with it, so that the records read meanwhile neither see nor reset them.
    Handle definition = GetTableDefinition(table);
    Handle listRecord = definition ? FindTableListRecord(definition) : 0;
    for (int16_t f = 1; listRecord && f <= FieldCountOf(definition); ++f) {
        if (FieldDescriptorOf(definition, f)[kFieldType] != kFieldSubtableType) continue;
        int32_t at = kListRecordHeaderSize + kListRecordEntrySize * (f - 1) + kListEntrySubrecord;
        // A list record too short for this field has no room for the later ones either.
        if (TbxGetHandleSize(listRecord) < at + 4) break;
        SubrecordLinkSnapshot link;
        link.field = f;
        std::memcpy(&link.subrecord, TbxDeref(listRecord) + at, 4);
        std::memset(TbxDeref(listRecord) + at, 0, 4);
        s.links.push_back(link);
    }
    list->snapshots.push_back(s);
}

// Ends what TakeSnapshot began. Clearing the list at the end makes a second call do nothing.
void PutBackCurrentRecords(FieldArrayList* list) {
    for (const CurrentRecordSnapshot& s : list->snapshots) {
        // The record the transfer loaded last is let go first; writing over the context would lose
        // its buffer.
        UnloadCurrentRecord(s.table);
        TableContext* context = GetTableContext(s.table);
        if (!context) continue;
        context->recordBuffer = s.buffer;
        context->recordNumber = s.record;
        context->loaded = s.loaded;
        context->readOnly = s.readOnly;
        context->modified = s.modified;
        context->currentRecordChangeCount = s.changeCount;
        Handle definition = GetTableDefinition(s.table);
        Handle listRecord = definition ? FindTableListRecord(definition) : 0;
        for (const SubrecordLinkSnapshot& link : s.links) {
            int32_t at = kListRecordHeaderSize + kListRecordEntrySize * (link.field - 1) + kListEntrySubrecord;
            if (listRecord && TbxGetHandleSize(listRecord) >= at + 4)
                std::memcpy(TbxDeref(listRecord) + at, &link.subrecord, 4);
        }
    }
    list->snapshots.clear();
}

// element is the 1-based place in the arrays. Items of another table are read from the record
// current there; where none is loaded, the element keeps the value it had.
void ReadRecordIntoArrays(FieldArrayList* list, int16_t table, int32_t record, int32_t element) {
    TableContext* context = GetTableContext(table);
    uint8_t readOnly = context->tableReadOnly;
    context->tableReadOnly = 1;
    LoadCurrentRecord(record, table, 0, 0);
    // The context is fetched again after the load, and the table's own setting goes back into it.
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
    // *out is overwritten without being disposed of, so it must own nothing on entry.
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
    // The selection is not grown during the transfer, so positions past its count remain new ones
    // up to the end.
    bool isNew = newOnly || i >= context->count;
    int32_t record = isNew ? -3 : GetSelectedRecordNumber(i, table);
    if (!isNew) {
        LoadCurrentRecord(record, table, 0, 0);
        context = GetTableContext(table);
        // A selected record that did not load is written as a new one.
        if (!context->recordBuffer || context->recordNumber != record) isNew = true;
    }
    if (isNew) {
        UnloadCurrentRecord(table);
        LoadCurrentRecord(-3, table, 0, 0);
        context = GetTableContext(table);
        if (!context->recordBuffer) return false;
    } else if (int16_t holder = GetLockingProcess(table, record); context->readOnly || (holder && holder != CurrentOwnerNumber())) {
        locked->push_back(record);
        // Answers true, so the transfer goes on with the next position.
        return true;
    }
    Handle definition = GetTableDefinition(table);
    for (FieldArrayItem& item : list->items) {
        // Record numbers are not written back, and an array too short for this position leaves its
        // field as it was.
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
    // Cleared so that the result below reflects the save alone.
    LastError = 0;
    if (isNew) {
        SaveNewRecord(table, 0);
        // Read after the save, since a new record has no number of its own before it.
        int32_t number = GetTableContext(table)->recordNumber;
        if (!LastError && number >= 0) created->push_back(number);
    } else {
        SaveModifiedRecord(table);
    }
    return LastError == 0;
}

// Whether the table has a trigger method that runs for the event (byte k
// of the definition's trigger flags): such a table takes no fast path,
// which would pass the trigger by.
bool TriggerRunsFor(Handle definition, int k) {
    const uint8_t* d = TbxDeref(definition);
    return Word16(d + kDefinitionTriggerMethod) > 0 && d[kTriggerFlags + k];
}

// The fast read takes the scalar types an index can hold, but the
// eight-byte value.
bool IsFastReadType(uint8_t type) { return IsIndexableType(type) && type != kFieldEightByte; }

// Whether the field of a pair can take the array's elements as they are.
bool ArrayFitsField(uint8_t field, uint8_t array) {
    switch (field) {
    case kFieldAlpha:
    case kFieldText:
        return array == kStringArrayType || array == kTextArrayType;
    case kFieldReal:
    case kFieldInteger:
    case kFieldLong:
        // ElementAsField converts between the numeric types, so each of these arrays suits each of
        // these fields. Time fields are not listed and take the loading way.
        return array == kRealArrayType || array == kIntegerArrayType || array == kLongArrayType;
    case kFieldDate:
        return array == kDateArrayType;
    case kFieldBoolean:
        return array == kBooleanArrayType;
    default:
        return false;
    }
}

// Looks into subtables as well, at whatever depth. PrepareFastRecordCreation turns down a table
// for which this is true.
bool AnyUniqueIndexedField(Handle definition) {
    for (int16_t f = 1; f <= FieldCountOf(definition); ++f) {
        if (FieldDescriptorOf(definition, f)[kFieldType] == kFieldSubtableType) {
            Handle sub;
            std::memcpy(&sub, FieldDescriptorOf(definition, f) + kFieldSubtable, 4);
            if (sub && AnyUniqueIndexedField(sub)) return true;
            continue;
        }
        uint16_t flags = FieldFlagsOf(definition, f);
        if ((flags & kFieldIndexed) && (flags & kFieldUnique)) return true;
    }
    return false;
}

// A refusal of the transfer: reported, or only recorded when silent.
void RefuseTransfer(int16_t message, OSErr code, int16_t table, int32_t record, uint8_t silent) {
    if (silent)
        LastError = code;
    else
        ReportDatabaseError(message, code, table, record);
}

bool EveryItemOfTable(const FieldArrayList* list, int16_t table) {
    for (const FieldArrayItem& item : list->items)
        if (item.table != table) return false;
    return true;
}

// The empty record of the table, which every directly created record starts
// from: the pairs' fields are set in it for each record, which is then
// serialized as a save would.
struct RecordTemplate {
    // Kept because freeing the buffer needs it; the template does not free the definition.
    Handle definition = 0;
    Handle buffer = 0;
    uint8_t withIndexes = 0;
    // Frees the buffer on each way out of ArraysToSelection. A copy of the struct would free it a
    // second time, so it is handed on by pointer.
    ~RecordTemplate() {
        if (buffer) FreeRecordBuffer(definition, buffer);
    }
};

bool BuildRecordTemplate(int16_t table, RecordTemplate* t) {
    t->definition = GetTableDefinition(table);
    NewRecordBuffer(t->definition, &t->buffer, 0);
    return t->buffer != 0;
}

// Decides whether new records can be made without becoming the current record, and builds the
// template if so. A transaction, a trigger for new records, no right to create, a unique indexed
// field or a pair whose types do not fit rules it out; WriteArrayElementsIntoRecord then does the
// work.
bool PrepareFastRecordCreation(const FieldArrayList* list, int16_t table, RecordTemplate* t) {
    Handle definition = GetTableDefinition(table);
    if (!definition || InTransaction() || TriggerRunsFor(definition, kNewRecordTrigger)) return false;
    if (!IsUserInTableGroup(table, kCreateAccessGroup) || AnyUniqueIndexedField(definition)) return false;
    // The types are looked up in this one table, so the caller must have made sure that the items
    // belong to it.
    for (const FieldArrayItem& item : list->items)
        if (item.field < 1 || !ArrayFitsField(FieldTypeAt(table, item.field), item.array.type)) return false;
    HasIndexedFields(definition, &t->withIndexes);
    return BuildRecordTemplate(table, t);
}

// Creates the record of position i (0-based) from the template and the
// arrays' elements; false on an error (reported unless silent).
bool CreateRecordFromArrays(FieldArrayList* list, int16_t table, RecordTemplate* t, int32_t i, uint8_t silent,
                            std::vector<int32_t>* created) {
    if (TableRecordCount(table) >= kMaximumRecords) {
        RefuseTransfer(kTableFullMessage, kTableFullErr, table, -3, silent);
        return false;
    }
    for (FieldArrayItem& item : list->items) {
        TypedValue value{};
        // Each paired field is set again for each record, to an empty value if need be. Otherwise
        // the value of the record before would remain in the shared buffer.
        value.type = FieldTypeAt(table, item.field);
        // A shorter array leaves its field empty in this record.
        if (ArraySize(&item.array) >= i + 1 && !ElementAsField(item, i + 1, &value)) {
            // An element that does not convert is stored as an empty value and does not stop the
            // transfer.
            std::memset(&value, 0, sizeof value);
            value.type = FieldTypeAt(table, item.field);
        }
        SetFieldValue(t->definition, t->buffer, int16_t(-item.field), &value);
        DisposeValue(&value);
    }
    Handle image = CacheAllocate(kTemplateBlockSize, 2);
    OSErr err = image ? OSErr(noErr) : OSErr(-108);
    if (err == noErr) {
        std::memset(TbxDeref(image), 0, kCachedRecordPrefix);
        err = SerializeRecord(t->definition, t->buffer, table, 0, -1, &image, 1);
    }
    if (err != noErr) {
        if (image) CacheRelease(image);
        if (!silent) ReportMemoryError(kMemoryMessage, -108);
        else LastError = -108;
        return false;
    }
    // The record's length is the block's size without the cache prefix.
    int32_t number = WriteNewRecordDirect(table, image, CacheBlockSize(image) - kCachedRecordPrefix, t->withIndexes);
    if (number < 0) {
        // A code set by the write is kept; -9999 is used when there is none.
        if (!LastError) LastError = -9999;
        return false;
    }
    created->push_back(number);
    return true;
}

// The fast read takes fields straight from stored images, so it is ruled out where that would not
// do: in a transaction, with a load trigger, with items of other tables, or with field types it
// does not handle. Pairs for the record number are accepted.
bool CanReadSelectionFast(const FieldArrayList* list, int16_t table) {
    TableContext* context = GetTableContext(table);
    Handle definition = GetTableDefinition(table);
    if (!context || !context->fastAccess || !definition || InTransaction()) return false;
    if (TriggerRunsFor(definition, kLoadTrigger) || !EveryItemOfTable(list, table)) return false;
    for (const FieldArrayItem& item : list->items)
        if (item.field != 0 && !IsFastReadType(FieldTypeAt(table, item.field))) return false;
    return true;
}

// Reads the fields of positions first..first + n - 1 from the records'
// stored images; a record whose image cannot be had is loaded instead.
// False when the arrays could not be sized or memory ran out.
bool ReadSelectionIntoArraysFast(FieldArrayList* list, int16_t table, int32_t first, int32_t n, uint8_t silent) {
    // The arrays need their full size first, because the records do not arrive in element order.
    if (!SizeFieldArrayListArrays(list, n, silent)) return false;
    Handle records = TbxNewHandle(4 * n);
    if (!records) return false;
    for (int32_t i = 0; i < n; ++i) {
        // The numbers are copied out because PrepareRecordBatch reorders the list it is given; the
        // selection itself keeps its order.
        int32_t r = GetSelectedRecordNumber(first + i, table);
        std::memcpy(TbxDeref(records) + 4 * int64_t(i), &r, 4);
    }
    Handle positions = 0;
    PrepareRecordBatch(table, records, n, &positions);
    RecordIterator it;
    OpenRecordIteratorOnList(&it, table, records, n);
    bool ok = true, loadedOne = false;
    for (int32_t k = 0; ok && k < n; ++k) {
        Handle image = 0;
        int32_t record = NextIteratedRecord(&it, &image);
        if (record < 0) break;
        int32_t element = k + 1;
        // The positions are 0-based, so 7 means element 8. Without them the order was not changed
        // and k + 1 is right.
        if (positions) std::memcpy(&element, TbxDeref(positions) + 4 * int64_t(k), 4), ++element;
        bool whole = image != 0;
        for (FieldArrayItem& item : list->items) {
            if (!whole) break;
            TypedValue value{};
            if (item.field == 0) {
                value.type = kFieldLong;
                std::memcpy(value.payload, &record, 4);
            } else if (!GetIteratedFieldValue(image, item.field, FieldTypeAt(table, item.field), &value)) {
                // One field that cannot be read from the image sends the whole record to
                // ReadRecordIntoArrays, which writes its elements again.
                whole = false;
                break;
            }
            PutElement(&item.array, element, &value);
        }
        // Returned before a record is loaded, so that a lent cache block is free again for the
        // next one.
        ReleaseIteratedRecord(&it, image);
        if (!whole) {
            ReadRecordIntoArrays(list, table, record, element);
            loadedOne = true;
            if (LastError == -108 || LastError == 10001) {
                if (!silent) ReportMemoryError(kMemoryMessage, -108);
                ok = false;
            }
        }
        // Other processes can get a turn after each 20 records.
        if (k % 20 == 19) SwitchIfSliceElapsed();
    }
    CloseRecordIterator(&it);
    if (positions) TbxDisposeHandle(positions);
    TbxDisposeHandle(records);
    // The table's current record was touched only if a record had to be loaded.
    if (loadedOne) UnloadCurrentRecord(table);
    return ok;
}

} // namespace

// This only drops the entries. The current records set aside are restored by
// PutBackCurrentRecords, which the two transfer functions call.
FieldArrayList::~FieldArrayList() { snapshots.clear(); }

void SetFieldArrayListTable(FieldArrayList* list, int16_t table) { list->table = table; }

// The table set for the list wins, then that of the first pair, then the default; 0 means not set.
int16_t FieldArrayListTable(const FieldArrayList* list) {
    if (list->table) return list->table;
    if (!list->items.empty()) return list->items.front().table;
    return list->defaultTable;
}

void AddFieldArrayPairForTable(FieldArrayList* list, const TypedValue* array, int16_t table, int16_t field) {
    FieldArrayItem item;
    // The copy still refers to the same array storage. Sizing works on this copy, so after a
    // transfer the result is fetched with GetFieldArrayListArrayRef and not from *array.
    item.array = *array;
    // Settled when the pair is added: setting the list's table later does not change pairs already
    // in it.
    item.table = table ? table : FieldArrayListTable(list);
    item.field = field;
    item.resolved = 1;
    TakeSnapshot(list, item.table);
    list->items.push_back(item);
}

// A definition for which the lookup gives 0 falls back to the list's table.
void AddFieldArrayPair(FieldArrayList* list, const TypedValue* array, Handle tableDefinition, int16_t field) {
    AddFieldArrayPairForTable(list, array, FindTableOfHandle(tableDefinition), field);
}

void AddVariableArrayPair(FieldArrayList* list, const VariableRef& variable, int16_t table, int16_t field) {
    FieldArrayItem item;
    item.variable = variable;
    item.hasVariable = 1;
    // Type 5 is what an item holds while it has no array. ResolveFieldArrayListArrays looks the
    // variable up when the transfer starts.
    item.array.type = 5;
    item.table = table ? table : FieldArrayListTable(list);
    item.field = field;
    TakeSnapshot(list, item.table);
    list->items.push_back(item);
}

// Items count from 0. For a valid item *array is filled in even when the answer is false because
// the value is no array; it refers to the item's own storage.
bool GetFieldArrayListArrayRef(const FieldArrayList* list, int32_t item, TypedValue* array) {
    if (item < 0 || item >= int32_t(list->items.size())) return false;
    *array = list->items[size_t(item)].array;
    return IsArrayType(array->type);
}

void ResolveFieldArrayListArrays(FieldArrayList* list) {
    for (FieldArrayItem& item : list->items) {
        // An item already resolved keeps its array, so an interprocess array is not duplicated
        // twice.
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

// Ends a transfer that keeps its arrays; DiscardFieldArrayListArrays is the other ending. One of
// the two may run, not both: after storing, the array belongs to the variable and must not be
// disposed of here.
void StoreFieldArrayListArrays(FieldArrayList* list) {
    for (FieldArrayItem& item : list->items) {
        if (!item.resolved || !item.hasVariable) continue;
        if (item.variable.scope == 2) {
            // The variable's former array is freed before the duplicate takes its place.
            TypedValue old{};
            LocateVariable(&item.variable, &old);
            DisposeValue(&old);
        }
        // Other variables are stored as well, since sizing may have changed the type or the handle
        // in the item's value.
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
        // Lets the pair be resolved again for another transfer.
        item.resolved = 0;
    }
}

// Declares each array with n elements of its field's type. When it answers false, the arrays
// before the failing one have already been resized.
bool SizeFieldArrayListArrays(FieldArrayList* list, int32_t n, uint8_t silent) {
    for (FieldArrayItem& item : list->items) {
        if (!item.resolved) continue;
        uint8_t type = item.field == 0 ? uint8_t(kFieldLong) : FieldTypeAt(item.table, item.field);
        int16_t width = 0;
        // An alpha field gets fixed slots of its defined length plus the length byte: a length of
        // 20 gives 21. The clamp keeps the width between 2 and 256.
        if (type == kFieldAlpha && item.array.type != kTextArrayType) {
            Handle definition = GetTableDefinition(item.table);
            int16_t length = definition ? Word16(FieldDescriptorOf(definition, item.field) + kFieldCreationValue) : 80;
            width = int16_t(std::clamp<int16_t>(length, 1, 255) + 1);
        }
        // A text array given for an alpha field remains a text array.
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
    // Both positions are 0-based and inclusive, and are clipped to the selection: of 100 records,
    // 90 to 200 becomes 90 to 99, ten elements. An empty range gives n = 0, and the arrays are
    // then sized to no elements.
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    if (last < first) last = first - 1;
    int32_t n = last - first + 1;
    if (!IsUserInTableGroup(table, kLoadAccessGroup)) {
        RefuseTransfer(kLoadAccessMessage, -9991, table, -1, silent);
        PutBackCurrentRecords(list);
        DiscardFieldArrayListArrays(list);
        return;
    }
    bool ok;
    // When the fast read answers false, the branch below sizes the arrays afresh and reads each
    // record again by loading it.
    if (n > 0 && CanReadSelectionFast(list, table) && ReadSelectionIntoArraysFast(list, table, first, n, silent)) {
        ok = true;
    } else {
        ok = SizeFieldArrayListArrays(list, n, silent);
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
    }
    PutBackCurrentRecords(list);
    // After an error an interprocess variable keeps its former array, because just the duplicate
    // is thrown away.
    if (ok)
        StoreFieldArrayListArrays(list);
    else
        DiscardFieldArrayListArrays(list);
}

void ArraysToSelection(FieldArrayList* list, uint8_t silent, uint8_t newRecordsOnly) {
    if (list->items.empty()) return;
    ResolveFieldArrayListArrays(list);
    // The pairs are all checked before the first record is touched.
    for (const FieldArrayItem& item : list->items) {
        if (!IsArrayType(item.array.type)) {
            if (!silent) ReportError(kNotAnArrayMessage, -kNotAnArrayMessage);
            DiscardFieldArrayListArrays(list);
            PutBackCurrentRecords(list);
            return;
        }
    }
    int16_t table = FieldArrayListTable(list);
    // The first pair's array sets the number of records. Shorter arrays are allowed, and elements
    // of longer ones past n are not used.
    int32_t n = ArraySize(&list->items.front().array);
    TableContext* context = GetTableContext(table);
    int32_t selected = context ? context->count : 0;
    // The right to save matters where selected records are overwritten, the right to create where
    // the arrays reach past the selection. With 3 records selected and 5 elements both are needed.
    if (n > 0 && ((selected > 0 && !newRecordsOnly && !IsUserInTableGroup(table, kSaveAccessGroup)) ||
                  ((selected < n || newRecordsOnly) && !IsUserInTableGroup(table, kCreateAccessGroup)))) {
        RefuseTransfer(kSaveAccessMessage, -9991, table, -1, silent);
        PutBackCurrentRecords(list);
        StoreFieldArrayListArrays(list);
        return;
    }
    std::vector<int32_t> locked, created;
    RecordTemplate recordTemplate;
    // The items' table is checked first because the preparation relies on it. The template is
    // built only when new records are to be expected.
    bool direct = EveryItemOfTable(list, table) && (selected < n || newRecordsOnly) &&
                  PrepareFastRecordCreation(list, table, &recordTemplate);
    int32_t existing = newRecordsOnly ? 0 : selected;
    bool ok = true;
    LastError = 0;
    // Ends at the first error; records saved for earlier positions are not undone here.
    for (int32_t i = 0; ok && i < n; ++i) {
        if (i % 10 == 9) SwitchIfSliceElapsed();
        // Selected records still go the loading way. With 3 selected and 5 elements, positions 3
        // and 4 are created directly.
        if (direct && i >= existing)
            ok = CreateRecordFromArrays(list, table, &recordTemplate, i, silent, &created);
        else
            ok = WriteArrayElementsIntoRecord(list, table, i, newRecordsOnly, &locked, &created);
    }
    // The selection grows only after the loop has run to its end, since
    // WriteArrayElementsIntoRecord compares positions with its count. With 3 selected and 2
    // created, the new ones take places 3 and 4.
    if (ok && !created.empty()) {
        context = GetTableContext(table);
        int32_t count = context->count;
        ResizeSelection(table, count + int32_t(created.size()));
        for (size_t j = 0; j < created.size(); ++j) SetSelectedRecordNumber(count + int32_t(j), table, created[j]);
        context = GetTableContext(table);
        context->position = 0;
        context->changed = 1;
    }
    UnloadCurrentRecord(table);
    // Stored even when nothing was locked, so that the set describes this transfer and not an
    // earlier one.
    StoreRecordList(table, kLockedSetName, 2, int32_t(locked.size()), locked.data());
    PutBackCurrentRecords(list);
    StoreFieldArrayListArrays(list);
}

// Describes the pairs to a plug-in in one block: a word with their number, then 10 bytes for each,
// so 3 pairs take 32 bytes. Gives 0 when the block cannot be allocated.
Handle ExportFieldArrayList(const FieldArrayList* list) {
    int16_t count = int16_t(list->items.size());
    // The layout of FieldArrayListExportItem in the plug-in header: type,
    // reserved byte, long count, long handle.
    // The plug-in frees the block through the framework's handle manager,
    // so it comes from there (before the framework starts, the toolbox
    // handles that manager hands out anyway).
    ToolboxHandleManager toolbox;
    HandleManager* memory = GetHandleManager() ? GetHandleManager() : &toolbox;
    Handle block = memory->NewHandle(2 + count * 10, 0);
    if (!block) return 0;
    // Keeps the block in place while p points into it.
    memory->LockHandle(block);
    uint8_t* p = reinterpret_cast<uint8_t*>(TbxDeref(block));
    std::memset(p, 0, size_t(2 + count * 10));
    std::memcpy(p, &count, 2);
    for (int16_t i = 0; i < count; ++i) {
        const TypedValue& array = list->items[size_t(i)].array;
        uint8_t* item = p + 2 + 10 * i;
        item[0] = array.type;
        // A pair that holds no array goes out with a count of 0.
        int32_t n = IsArrayType(array.type) ? ArraySize(&array) : 0;
        std::memcpy(item + 2, &n, 4);
        // The handle is shared and not copied, so the entry is good only while the array keeps
        // this storage.
        std::memcpy(item + 6, array.payload + 4, 4);
    }
    memory->UnlockHandle(block);
    return block;
}
