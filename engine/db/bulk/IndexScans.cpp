#include "engine/db/IndexScans.h"

#include "engine/db/AddressTables.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/bulk/BulkProgress.h"
#include "engine/db/bulk/IndexWalk.h"
#include "engine/lang/Processes.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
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
    Handle bitmap = TakeSelectionAsBitmap(table, &count);
    std::vector<int32_t> placed;
    placed.reserve(size_t(count));
    bool stopped = false;
    if (bitmap) {
        int32_t seen = 0;
        WalkClaimedIndex(index, walkAscending, [&](const IndexKey& key) {
            if (Marked(bitmap, key.record)) {
                ClearMapBit(Bits(bitmap), key.record);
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
