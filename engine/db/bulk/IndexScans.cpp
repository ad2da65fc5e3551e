#include "engine/db/IndexScans.h"

#include "engine/db/AddressTables.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/bulk/BulkProgress.h"
#include "engine/db/bulk/IndexWalk.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/NamedSets.h"
#include "engine/db/Records.h"
#include "engine/lang/Arrays.h"
#include "engine/lang/Errors.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Values.h"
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

// The empty array of the field type's kind (alpha: a string array stays
// one, anything else becomes a text array).
bool MatchArrayToField(TypedValue* array, uint8_t fieldType, uint8_t* changed) {
    uint8_t want;
    switch (fieldType) {
    case kFieldAlpha:
        want = array->type == kStringArray ? kStringArray : kTextArray;
        break;
    case kFieldReal:
        want = kRealArray;
        break;
    case kFieldInteger:
        want = kIntegerArray;
        break;
    case kFieldLong:
    case kFieldTime:
        want = kLongArray;
        break;
    case kFieldDate:
        want = kDateArray;
        break;
    case kFieldBoolean:
        want = kBooleanArray;
        break;
    default:
        return false;
    }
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
    (void)makeNew;
    if (!MatchArrayToField(array, fieldType, changed)) return 0;
    int32_t count = context->count;
    if (count == 0) return 0;
    int32_t records = TableRecordCount(table);
    bool useIndex = false;
    if (index) {
        int32_t r = records > 0 ? int32_t(int64_t(count) * 100000 / records) : 0;
        useIndex = r > context->indexUseThreshold;
    }
    OpenBulkProgress(kProgressDistinct);
    int16_t error = 0;
    std::vector<int32_t> leftOver;
    if (useIndex && LockIndex(index)) {
        Handle bitmap = SelectionBitmap(table);
        int32_t remaining = count;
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
    for (size_t i = 0; i < leftOver.size() && error == 0; ++i) {
        LoadCurrentRecord(leftOver[i], table, 0, 0);
        TypedValue v;
        if (CurrentFieldValue(table, field, &v)) {
            if (FindValueInArray(array, &v, 1) < 0 && !AppendValueToArray(array, &v)) error = -108;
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
    // From the target back: each step selects the records of the many side
    // related to the one side's selection.
    for (size_t k = 0; k < path.size(); ++k) {
        auto [t, f] = path[k];
        int16_t rt, rf;
        RelationOf(t, f, &rt, &rf);
        // The one side is t's related table: select its records related to t's selection.
        if (!SelectRecordsByRelatedValues(t, f, rt, rf)) return false;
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
