#include "engine/db/IndexScans.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/db/bulk/BulkProgress.h"
#include "engine/db/bulk/IndexWalk.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/NamedSets.h"
#include "engine/db/Records.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/util/memory/Bits.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <vector>

namespace {

uint8_t* Bits(Handle h) { return reinterpret_cast<uint8_t*>(TbxDeref(h)); }

bool Marked(Handle bitmap, int32_t record) {
    return bitmap && record >= 0 && record < 8 * TbxGetHandleSize(bitmap) && TestMapBit(Bits(bitmap), record);
}

// The key's value as a real: integer and boolean 16-bit, long and time
// 32-bit, real as stored, an eight-byte value by its integer.
double KeyReal(uint8_t type, const IndexKey& key) {
    switch (type) {
    case kFieldReal:
        return key.real;
    case kFieldInteger:
    case kFieldBoolean:
        return key.shortValue;
    case kFieldLong:
    case kFieldTime:
        return key.longValue;
    case kFieldEightByte:
        return double(key.eightByte);
    default:
        return 0;
    }
}

} // namespace

void OrderSelectionByIndex(Handle definition, int16_t field, int16_t table, uint8_t ascending) {
    int16_t index = GetFieldIndexNumber(definition, field);
    if (index < 1 || !LockIndex(index)) return;
    TableContext* context = GetTableContext(table);
    if (!context) {
        UnlockIndex();
        return;
    }
    // Ordering nearly the whole table reads every page once: the pages it
    // walks are kept a little longer and the walk's hits are not counted, so
    // that the cache's statistics still speak of ordinary use.
    if (int32_t all = TableRecordCount(table); all > 0 && int64_t(context->count) * 1000 >= int64_t(all) * 999) {
        ForEachCachedIndexPage(
            index,
            [](int32_t, Handle page, void*) {
                if (!page) return;
                IndexPageHeader* header = TbxDerefAs<IndexPageHeader>(page);
                if (header->keepWeight >= 0 && header->keepWeight < 10)
                    header->keepWeight = int16_t(std::max(header->keepWeight + 1, 1));
            },
            nullptr);
        if (ProcessRecord* indexContext = IndexContext()) indexContext->scanMode = 1;
    }
    uint8_t walkAscending = 1;
    if (!ascending) walkAscending = context->fastAccess ? (context->paged ? 0 : 1) : 0;
    OpenBulkProgress(kProgressOrderByIndex);
    int32_t count = 0;
    // A transaction's own records are numbered past the table's end, out of
    // the bitmap's reach.
    std::unordered_set<int32_t> own;
    int32_t records = TableRecordCount(table);
    if (!context->bitmapForm)
        for (int32_t i = 0; i < context->count; ++i)
            if (int32_t record = GetSelectedRecordNumber(i, table); record >= records) own.insert(record);
    Handle bitmap = TakeSelectionAsBitmap(table, &count);
    std::vector<int32_t> placed;
    placed.reserve(size_t(count));
    bool stopped = false;
    if (bitmap) {
        int32_t seen = 0;
        WalkIndexWithTransactionKeys(index, walkAscending, [&](const IndexKey& key) {
            if (Marked(bitmap, key.record)) {
                ClearMapBit(Bits(bitmap), key.record);
                placed.push_back(key.record);
            } else if (key.record >= records && own.erase(key.record)) {
                placed.push_back(key.record);
            }
            if ((++seen & 1023) == 0 && StepBulkProgress(int32_t(placed.size()), count)) {
                stopped = true;
                return false;
            }
            return int32_t(placed.size()) < count;
        });
        TbxDisposeHandle(bitmap);
    }
    // A walk against the asked order placed the records from the back.
    if (walkAscending != (ascending ? 1 : 0)) std::reverse(placed.begin(), placed.end());
    if (stopped) placed.clear();
    SetSelectionRecords(table, placed);
    CloseBulkProgress();
    UnlockIndex();
    if (TableContext* c = GetTableContext(table)) ++c->changeCount;
}

double AggregateFieldByIndex(int16_t kind, int16_t table, int16_t field, int32_t currentRecord,
                             double currentValue) {
    Handle definition = GetTableDefinition(table);
    TableContext* context = GetTableContext(table);
    if (!definition || !context || field < 1 || field > FieldCountOf(definition)) return 0;
    int32_t count = context->count;
    if (count == 0) return 0;
    int16_t index = GetFieldIndexNumber(definition, field);
    if (index < 1) return 0;
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    Handle bitmap = SelectionBitmap(table);
    if (!bitmap) return 0;
    if (!LockIndex(index)) {
        TbxDisposeHandle(bitmap);
        return 0;
    }
    bool hasCurrent = currentRecord >= 0 && Marked(bitmap, currentRecord);
    if (hasCurrent) ClearMapBit(Bits(bitmap), currentRecord);
    double result = 0;
    bool found = false;
    if (kind == 1 || kind == 2) {
        WalkClaimedIndex(index, 1, [&](const IndexKey& key) {
            if (Marked(bitmap, key.record)) result += KeyReal(type, key);
            return true;
        });
        if (hasCurrent) result += currentValue;
        if (kind == 2) result /= count;
    } else {
        // Minimum: the first selected key ascending; maximum: descending.
        WalkClaimedIndex(index, kind == 4 ? 1 : 0, [&](const IndexKey& key) {
            if (!Marked(bitmap, key.record)) return true;
            result = KeyReal(type, key);
            found = true;
            return false;
        });
        if (hasCurrent) {
            if (!found)
                result = currentValue;
            else if (kind == 3 ? currentValue > result : currentValue < result)
                result = currentValue;
        }
    }
    UnlockIndex();
    TbxDisposeHandle(bitmap);
    return result;
}

bool SelectRecordsByIndexSearch(int16_t table, int16_t field, int32_t n) {
    bool descending = table < 0;
    if (descending) table = int16_t(-table);
    Handle definition = GetTableDefinition(table);
    if (!definition) return false;
    int16_t index = GetFieldIndexNumber(definition, field);
    if (index < 1 || !LockIndex(index)) return false;
    std::vector<int32_t> records;
    if (n > 0)
        WalkClaimedIndex(index, descending ? 0 : 1, [&](const IndexKey& key) {
            records.push_back(key.record);
            return int32_t(records.size()) < n;
        });
    UnlockIndex();
    // The marks become the selection: record order, as a bitmap gives it.
    std::sort(records.begin(), records.end());
    SetSelectionRecords(table, records);
    return true;
}

namespace {

// The array kind that holds values of the field type (alpha: a string
// array stays one, anything else becomes a text array); 0 for none.
uint8_t ArrayKindForField(const TypedValue* array, uint8_t fieldType) {
    switch (fieldType) {
    case kFieldAlpha:
        return array->type == kStringArray ? kStringArray : kTextArray;
    case kFieldReal:
        return kRealArray;
    case kFieldInteger:
        return kIntegerArray;
    case kFieldLong:
    case kFieldTime:
        return kLongArray;
    case kFieldDate:
        return kDateArray;
    case kFieldBoolean:
        return kBooleanArray;
    default:
        return 0;
    }
}

// The empty array of the field type's kind.
bool MatchArrayToField(TypedValue* array, uint8_t fieldType, uint8_t* changed) {
    uint8_t want = ArrayKindForField(array, fieldType);
    if (!want) return false;
    if (array->type == want) {
        DeleteArrayElements(array, 1, ArraySize(array));
        return true;
    }
    if (changed) *changed = 1;
    int16_t width = want == kStringArray ? StringArraySlotSize(array) : 0;
    DisposeValue(array);
    switch (want) {
    case kTextArray:
        NewTextArray(array);
        break;
    case kRealArray:
        NewRealArray(array);
        break;
    case kIntegerArray:
        NewIntegerArray(array);
        break;
    case kLongArray:
        NewLongArray(array);
        break;
    case kDateArray:
        NewDateArray(array);
        break;
    case kStringArray:
        NewStringArray(array, width);
        break;
    default:
        DeclareArray(array, kBooleanValue, 0, true, 0);
        break;
    }
    return array->type == want;
}

// The field's value of the table's current record.
bool CurrentFieldValue(int16_t table, int16_t field, TypedValue* value) {
    TableContext* context = GetTableContext(table);
    Handle definition = GetTableDefinition(table);
    std::memset(value, 0, 12);
    if (!context || !definition || !context->recordBuffer) return false;
    GetFieldValue(definition, context->recordBuffer, field, value);
    return true;
}

// A long or integer value's number, as an integer or long array compares
// it with its elements; false for any other type.
bool WholeNumberOf(const TypedValue& v, int32_t* whole) {
    if (v.type == kLongValue) {
        std::memcpy(whole, v.payload, 4);
        return true;
    }
    if (v.type == kIntegerValue) {
        int16_t x;
        std::memcpy(&x, v.payload, 2);
        *whole = x;
        return true;
    }
    return false;
}

// The keys in the index's cached pages and their average per page (half
// the page's capacity when none is cached).
void CachedIndexKeys(int16_t index, int32_t* keys, double* perPage) {
    struct Tally {
        int64_t keys = 0;
        int32_t pages = 0;
    } tally;
    ForEachCachedIndexPage(
        index,
        [](int32_t, Handle page, void* context) {
            auto* t = static_cast<Tally*>(context);
            if (!page) return;
            t->keys += TbxDerefAs<IndexPageHeader>(page)->count;
            ++t->pages;
        },
        &tally);
    *keys = int32_t(std::min<int64_t>(tally.keys, INT32_MAX));
    IndexDescriptor* descriptor = GetIndexDescriptor(index);
    double half = descriptor ? std::max<int>(descriptor->halfMaxKeys, 1) : 1;
    *perPage = tally.pages ? std::max(double(tally.keys) / tally.pages, 1.0) : half;
}

// Whether the index serves the distinct values better than the records: a
// selection above the table's index-use share, unless the pages still to be
// read from the file outnumber the selected records.
bool DistinctValuesByIndex(int16_t index, int32_t count, int32_t records, int32_t threshold) {
    int32_t r = records > 0 ? int32_t(int64_t(count) * 100000 / records) : 0;
    if (r <= threshold) return false;
    int32_t cached = 0;
    double perPage = 1;
    CachedIndexKeys(index, &cached, &perPage);
    return !(count < double(records - cached) / perPage);
}

// Whether a record of the selection was created, changed or deleted in the
// open transaction: its keys in the committed index do not say its value.
bool ChangedInTransaction(int32_t record, int16_t table) {
    if (record >= kFirstTransactionRecord) return true;
    return CachedRecordHandle(record == 0 ? 0 : -record, table) != 0;
}

} // namespace

int16_t CollectDistinctValues(TypedValue* array, int16_t table, int16_t indexOrField, uint8_t fieldType,
                              uint8_t makeNew, uint8_t* changed) {
    if (changed) *changed = 0;
    if (!IsArrayValueType(array->type) && array->type != kUndefinedValue) return 61;
    Handle definition = GetTableDefinition(table);
    TableContext* context = GetTableContext(table);
    if (!definition || !context) return 0;
    int16_t field = indexOrField < 0 ? int16_t(-indexOrField) : 0;
    int16_t index = indexOrField > 0 ? indexOrField : 0;
    if (index) {
        IndexDescriptor* descriptor = GetIndexDescriptor(index);
        if (!descriptor) return 0;
        field = descriptor->field;
    }
    // Compiled code keeps its arrays' declared types: a mismatching array
    // is left alone unless a new one was asked for.
    if (CompiledModeWord && !makeNew && array->type != ArrayKindForField(array, fieldType)) return 0;
    if (!MatchArrayToField(array, fieldType, changed)) return 0;
    int32_t count = context->count;
    if (count == 0) return 0;
    int32_t records = TableRecordCount(table);
    bool useIndex = index && DistinctValuesByIndex(index, count, records, context->indexUseThreshold);
    OpenBulkProgress(kProgressDistinct);
    int16_t error = 0;
    std::vector<int32_t> leftOver;
    if (useIndex && LockIndex(index)) {
        Handle bitmap = SelectionBitmap(table);
        // Records the transaction created or changed are read afterwards.
        if (InTransaction()) {
            for (int32_t i = 0; i < count; ++i) {
                int32_t record = GetSelectedRecordNumber(i, table);
                if (!ChangedInTransaction(record, table)) continue;
                leftOver.push_back(record);
                if (Marked(bitmap, record)) ClearMapBit(Bits(bitmap), record);
            }
        }
        int32_t remaining = count - int32_t(leftOver.size());
        TypedValue last;
        std::memset(&last, 0, sizeof last);
        bool any = false;
        uint8_t keyType = GetIndexDescriptor(index)->keyType;
        bool stopped = false;
        WalkClaimedIndex(index, 1, [&](const IndexKey& key) {
            if (!Marked(bitmap, key.record)) return true;
            ClearMapBit(Bits(bitmap), key.record);
            --remaining;
            if (!any || CompareValueWithIndexKey(&last, &key, -1, 0) != 0) {
                IndexKeyToValue(keyType, &key, &last);
                TypedValue element = last;
                if (!AppendValueToArray(array, &element)) {
                    error = -108;
                    return false;
                }
                any = true;
            }
            if ((remaining & 1023) == 0 && StepBulkProgress(count - remaining, count)) {
                stopped = true;
                return false;
            }
            return remaining > 0;
        });
        UnlockIndex();
        if (bitmap) TbxDisposeHandle(bitmap);
        (void)stopped;
    } else {
        for (int32_t i = 0; i < count; ++i) leftOver.push_back(GetSelectedRecordNumber(i, table));
    }
    // Integer and long arrays find a whole number by its value alone: the
    // values the array holds are kept in a set, so that each record's value
    // is looked up there instead of in a walk of the array.
    bool wholeNumbers = array->type == kIntegerArrayType || array->type == kLongArrayType;
    std::unordered_set<int32_t> held;
    if (wholeNumbers)
        for (int32_t n = ArraySize(array), k = 1; k <= n; ++k) held.insert(GetNumberElementAsLong(array, k));
    for (size_t i = 0; i < leftOver.size() && error == 0; ++i) {
        LoadCurrentRecord(leftOver[i], table, 0, 0);
        TypedValue v;
        if (CurrentFieldValue(table, field, &v)) {
            int32_t whole = 0;
            bool keyed = wholeNumbers && WholeNumberOf(v, &whole);
            bool found = keyed ? held.count(whole) != 0 : FindValueInArray(array, &v, 1) >= 0;
            if (!found) {
                if (!AppendValueToArray(array, &v))
                    error = -108;
                else if (wholeNumbers)
                    held.insert(GetNumberElementAsLong(array, ArraySize(array)));
            }
            DisposeValue(&v);
        }
        if ((i & 255) == 255 && StepBulkProgress(int32_t(i), int32_t(leftOver.size()))) break;
        if (LastError) break;
    }
    CloseBulkProgress();
    if (error == 0) SortArrayInPlace(array, 1);
    return error;
}

namespace {

bool RelationOf(int16_t table, int16_t field, int16_t* relatedTable, int16_t* relatedField) {
    Handle definition = GetTableDefinition(table);
    if (!definition || field < 1 || field > FieldCountOf(definition)) return false;
    const uint8_t* d = FieldDescriptorOf(definition, field);
    if (d[kFieldType] == kFieldSubtableType) return false;
    std::memcpy(relatedTable, d + kFieldRelatedTable, 2);
    std::memcpy(relatedField, d + kFieldRelatedField, 2);
    return *relatedTable > 0 && *relatedField > 0;
}

// The process's found records become the table's selection.
void FoundRecordsToSelection(int16_t table) {
    ProcessRecord* process = IndexContext();
    if (process && process->foundRecords)
        BitmapToSelection(process->foundRecords, table);
    else
        ResizeSelection(table, 0);
}

} // namespace

bool SelectRecordsByRelatedValues(int16_t relatedTable, int16_t relatedField, int16_t table, int16_t field) {
    Handle relatedDefinition = GetTableDefinition(relatedTable);
    Handle definition = GetTableDefinition(table);
    if (!relatedDefinition || !definition) return false;
    int16_t relatedIndex = GetFieldIndexNumber(relatedDefinition, relatedField);
    uint8_t type = FieldDescriptorOf(relatedDefinition, relatedField)[kFieldType];
    if (relatedIndex < 1 || type == kFieldText || type == kFieldSubtableType || type == kFieldBlob) return false;
    if (GetFieldIndexNumber(definition, field) < 1) {
        ResizeSelection(table, 0);
        return true;
    }
    TypedValue values;
    std::memset(&values, 0, sizeof values);
    values.type = kUndefinedValue;
    if (CollectDistinctValues(&values, relatedTable, relatedIndex, type, 1, nullptr) != 0) {
        DisposeValue(&values);
        return false;
    }
    if (LockIndex(GetFieldIndexNumber(definition, field))) {
        SearchIndexRange(definition, field, table, &values, nullptr, 0, 0, 0);
        UnlockIndex();
    }
    DisposeValue(&values);
    FoundRecordsToSelection(table);
    return true;
}

int16_t SelectRelatedRecords(int16_t table, int16_t field) {
    int16_t relatedTable = 0, relatedField = 0;
    if (!RelationOf(table, field, &relatedTable, &relatedField)) return -9951;
    OpenBulkProgress(kProgressRelated);
    if (!SelectRecordsByRelatedValues(relatedTable, relatedField, table, field)) {
        Handle definition = GetTableDefinition(table);
        TableContext* related = GetTableContext(relatedTable);
        if (GetFieldIndexNumber(definition, field) < 1 || !related) {
            ResizeSelection(table, 0);
        } else {
            int32_t n = related->count;
            bool first = true;
            for (int32_t i = 0; i < n; ++i) {
                LoadCurrentRecord(GetSelectedRecordNumber(i, relatedTable), relatedTable, 0, 0);
                TypedValue v;
                if (!CurrentFieldValue(relatedTable, relatedField, &v)) continue;
                SetSearchBoundsFromValue(&v);
                DisposeValue(&v);
                if (!LockIndex(GetFieldIndexNumber(definition, field))) break;
                SearchIndexWholeRange(definition, field, first ? table : int16_t(-table));
                UnlockIndex();
                first = false;
                if (StepBulkProgress(i, n)) break;
            }
            if (first) ResizeSelection(table, 0);
            else FoundRecordsToSelection(table);
        }
    }
    CloseBulkProgress();
    return 0;
}

namespace {

// The way without indexes: every record of the starting table's selection
// is loaded with the relations of the path, and the target's record each
// load reaches is marked; the marks become the target's selection.
bool SelectAlongPathByRecords(int16_t table, int16_t targetTable,
                              const std::vector<std::pair<int16_t, int16_t>>& path) {
    TableContext* start = GetTableContext(table);
    int32_t targetRecords = TableRecordCount(targetTable);
    if (!start || targetRecords < 0) return false;
    Handle marks = TbxNewHandleClear(((targetRecords + 7) >> 3) + 4);
    if (!marks) return false;
    // The walk goes only to the tables of the path, whether or not their
    // relations are automatic.
    uint8_t others[32];
    std::memset(others, 0xFF, sizeof others);
    for (auto [t, f] : path) ExcludeFromBitSet(others, t, 32);
    ExcludeFromBitSet(others, targetTable, 32);
    ProcessRecord* process = CurrentProcessRecord();
    uint8_t allAutomatic = process ? process->relationFlags[0] : 0;
    if (process) process->relationFlags[0] = 1;
    OpenBulkProgress(kProgressRelatedPath);
    int32_t n = start->count;
    for (int32_t i = 0; i < n; ++i) {
        RelationWalk walk = NewRelationWalk();
        std::memcpy(walk.visited, others, sizeof others);
        SetCurrentRecordOfTable(GetSelectedRecordNumber(i, table), table, 1, 0, &walk);
        TableContext* target = GetTableContext(targetTable);
        if (target && target->loaded && target->recordNumber >= 0 && target->recordNumber < targetRecords)
            SetMapBit(Bits(marks), target->recordNumber);
        if ((i & 255) == 255 && StepBulkProgress(i, n)) break;
    }
    CloseBulkProgress();
    if (process) process->relationFlags[0] = allAutomatic;
    BitmapToSelection(marks, targetTable);
    TbxDisposeHandle(marks);
    return true;
}

} // namespace

bool SelectRelatedRecordsAlongPath(int16_t table, int16_t targetTable) {
    // Depth-first through fields of indexable types with a relation.
    std::vector<std::pair<int16_t, int16_t>> path;
    uint8_t visited[32] = {};
    std::function<bool(int16_t)> find = [&](int16_t t) -> bool {
        if (t == targetTable) return true;
        if (t < 1 || t >= 256 || (visited[t >> 3] & (1 << (t & 7)))) return false;
        visited[t >> 3] |= uint8_t(1 << (t & 7));
        int16_t fields = TableFieldCount(t);
        for (int16_t f = 1; f <= fields; ++f) {
            int16_t rt, rf;
            if (!RelationOf(t, f, &rt, &rf)) continue;
            if (!IsIndexableType(FieldDescriptorOf(GetTableDefinition(t), f)[kFieldType])) continue;
            path.push_back({t, f});
            if (find(rt)) return true;
            path.pop_back();
        }
        return false;
    };
    if (!find(table) || path.empty()) return false;
    // Step by step from the starting table: each selects the records of the
    // next table related to the selection of the one before.
    for (size_t k = 0; k < path.size(); ++k) {
        auto [t, f] = path[k];
        int16_t rt, rf;
        RelationOf(t, f, &rt, &rf);
        if (!SelectRecordsByRelatedValues(t, f, rt, rf)) return SelectAlongPathByRecords(table, targetTable, path);
    }
    return true;
}

int16_t QueryWithValueArray(int16_t table, int16_t field, TypedValue* array) {
    Handle definition = GetTableDefinition(table);
    if (!definition || !IsArrayValueType(array->type)) return 0;
    SortArrayInPlace(array, 1);
    if (!LockIndex(GetFieldIndexNumber(definition, field))) return 0;
    SearchIndexRange(definition, field, table, array, nullptr, 0, 0, 0);
    UnlockIndex();
    ProcessRecord* process = IndexContext();
    int16_t destination = process ? process->QueryDestination : 0;
    Handle found = process ? process->foundRecords : 0;
    switch (destination) {
    case 1:
    case 2:
        // Left in the process's found-records bitmap: the set and list
        // commands take it from there.
        return 0;
    case 3:
        if (process)
            process->queryState[0] = found ? CountSetBits(Bits(found), TableRecordCount(table)) : 0;
        break;
    default:
        FoundRecordsToSelection(table);
        if (TableContext* context = GetTableContext(table)) {
            if (context->count > 0)
                LoadCurrentRecord(GetSelectedRecordNumber(0, table), table, 0, 0);
            else
                UnloadCurrentRecord(table);
        }
        break;
    }
    if (process && process->foundRecords) {
        TbxDisposeHandle(process->foundRecords);
        process->foundRecords = 0;
    }
    return 0;
}
