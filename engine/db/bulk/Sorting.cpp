/*
 * Puts a table's current selection in order by a list of criteria, each a field or a formula. The
 * criteria gather in the table's order list and become the levels of one sort request; the order
 * then comes from an index or from a sort done here. A single own field whose values were all read
 * in one pass is sorted as a plain value array, while other requests compare records level by
 * level and compute missing values on the way. One global flag stops the work at any depth, and
 * the process's ok tells the caller of a user's stop or a short stack.
 */
#include "engine/services/Alerts.h"
#include "engine/services/Progress.h"
#include "engine/db/Sorting.h"

#include "engine/db/Cache.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/IndexScans.h"
#include "engine/db/Indexes.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/RecordIterator.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/db/bulk/BulkProgress.h"
#include "engine/db/bulk/IndexWalk.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/tools/reports/ReportTools.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// Raised by a user's stop, a short stack or a formula's error, and polled by the sort loops, which
// then unwind without undoing their swaps. Records move in pairs, so a stopped sort still leaves
// the whole set of records, partly ordered.
uint8_t BulkCancelFlag = 0;

namespace {

// Bytes copied of a TypedValue for one level of the pivot and for one stored formula result, so a
// TypedValue must be at least this long.
constexpr int32_t kPivotEntrySize = 86;
constexpr int16_t kSortValuesKind = 23;
constexpr int16_t kOrderListKind = 24;
constexpr int32_t kStackLow = 4000;
constexpr int16_t kStackShortError = -9996;

// When set, it answers in place of GetStackSpace for the key sorts and the record sort alike.
int32_t (*gStackHook)() = nullptr;
int32_t StackSpace() { return gStackHook ? gStackHook() : GetStackSpace(); }

// One level of the sort: its criterion and the values computed so far.
struct SortLevel {
    uint8_t ascending = 1;
    uint8_t isField = 1;
    int16_t field = 0;
    // 0 stands for the sorted table itself; BuildLevels turns a reference to that table into 0.
    int16_t table = 0; // the field's table
    Handle formula = 0;
    uint8_t type = 0; // the value's type (a formula's: decided per value)
    int16_t valueSize = 0;
    uint8_t allocated = 0;
    // Tells which allocator owns values, the heap or the cache. Locking, unlocking and freeing
    // must all follow the same choice.
    uint8_t fromHeap = 0;
    // Indexed by position in the selection, not by record number, so a swap of two records must
    // swap these entries too. A field level stores the bare value in valueSize bytes; a formula
    // level stores a 4-byte handle to its result.
    Handle values = 0;
    // A bitmap with one bit per position, set once the entry in values is filled. A clear bit
    // means the value is still to be computed.
    Handle loaded = 0;
};

// The working state of one sort. Every pointer is an in-memory one.
struct SortRequest {
    // The key sorts add a range's length after partitioning it, the record sort adds one per
    // comparison, so this is only a rough share of expected.
    int32_t done = 0;
    int32_t expected = 0;
    int32_t count = 0;
    Handle definition = 0;
    uint8_t followOne = 0;
    uint8_t followMany = 0;
    uint8_t option = 0;
    std::vector<SortLevel> levels;
    uint8_t savedVisited[32] = {};
    std::vector<uint8_t> pivot; // kPivotEntrySize per level: type, value
    TypedValue slots[2]{};
    // The record the pivot values came from. Ties need it, because a comparison names the pivot by
    // -1 instead of its number.
    int32_t pivotRecord = -1;
    int16_t table = 0;
    // Asks for the first level's sorted array to be handed to the caller. Only a key sort can
    // supply it; otherwise the request ends with nothing returned.
    uint8_t returnValues = 0;
    Handle returned = 0;
    uint8_t returnedHeap = 0;
    int16_t returnedSize = 0;
    // The record list of a selection kept in one block (null: paged).
    int32_t* list = nullptr;
};

uint8_t* LevelValues(const SortLevel& level) { return reinterpret_cast<uint8_t*>(TbxDeref(level.values)); }
uint8_t* LevelLoaded(const SortLevel& level) { return reinterpret_cast<uint8_t*>(TbxDeref(level.loaded)); }

// Bytes one value takes in a level's array. An alpha takes a length byte and at most 80
// characters, rounded up to an even size: length 20 gives 21, then 22, and length 80 gives 81,
// then 82.
int16_t ValueSizeOf(uint8_t type, int16_t alphaLength) {
    switch (type) {
    case kFieldAlpha: {
        int16_t n = int16_t(std::min<int16_t>(std::max<int16_t>(alphaLength, 0), 80) + 1);
        return int16_t((n + 1) & ~1);
    }
    case kFieldReal:
    case kFieldEightByte:
        return 8;
    case kFieldDate:
        return 6;
    case kFieldLong:
    case kFieldTime:
        return 4;
    case kFieldInteger:
    case kFieldBoolean:
        return 2;
    default:
        return 4;
    }
}

int16_t AlphaLengthOf(Handle definition, int16_t field) {
    int16_t n;
    std::memcpy(&n, FieldDescriptorOf(definition, field) + kFieldCreationValue, 2);
    return n > 0 ? n : 80;
}

uint8_t FieldTypeOf(Handle definition, int16_t field) { return FieldDescriptorOf(definition, field)[kFieldType]; }

int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
int32_t Long(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
double Real(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
// Packs the three words into one number that sorts by the last word first: the words 17, 4, 1999
// give 19990417.
int32_t DateKey(const uint8_t* p) { return int32_t(Word(p + 4)) * 10000 + int32_t(Word(p + 2)) * 100 + Word(p); }

// 0 equal, 1 a greater, 2 a smaller: the values of one type.
int16_t CompareTyped(uint8_t type, const uint8_t* a, const uint8_t* b) {
    auto order = [](auto x, auto y) -> int16_t { return x == y ? 0 : x > y ? 1 : 2; };
    switch (type) {
    case kFieldAlpha:
        return int16_t(CompareText(a + 1, b + 1, a[0], b[0], 0) & 0xFF);
    case kFieldReal:
        return order(Real(a), Real(b));
    case kFieldDate:
        return order(DateKey(a), DateKey(b));
    case kFieldBoolean:
    case kFieldInteger:
        return order(Word(a), Word(b));
    case kFieldLong:
    case kFieldTime:
        return order(Long(a), Long(b));
    case kFieldEightByte:
        return order(GetEightByteValue(a), GetEightByteValue(b));
    default:
        return 0;
    }
}

// The quicksorts recurse into the left part whatever its size, so an unlucky order can nest
// deeply; this ends the sort before the stack runs out. Ranges of limit records or fewer skip the
// test.
bool StackShort(int32_t remaining, int32_t limit) {
    if (remaining > limit && StackSpace() < kStackLow) {
        BulkCancelFlag = 1;
        if (ProcessRecord* p = CurrentProcessRecord()) p->ok = 0;
        LastError = kStackShortError;
        return true;
    }
    return false;
}

// Answers true also when the flag was raised elsewhere, so one call both refreshes the display and
// polls for a stop.
bool ReportProgress(SortRequest* request) {
    if (UpdateProgress(request->done, request->expected)) {
        BulkCancelFlag = 1;
        if (ProcessRecord* p = CurrentProcessRecord()) p->ok = 0;
    }
    return BulkCancelFlag != 0;
}

// --- Key quicksorts: the values and the record list move together ---

// The partition every key sort shares. Keys holds the values and answers
// by position: Pivot(mid) takes the value at mid as the pivot; Order(i) is
// below 0, 0 or above 0 as the value at i is below the pivot, equal to it,
// or neither (greater, or unordered); Above(j) is above 0 when the pivot is
// below the value at j, 0 when they are equal, below 0 otherwise; Swap(i, j)
// exchanges two values. Equal values go by record number, the smaller first.
template <typename Keys>
void QuickSortKeys(int32_t start, int32_t end, Keys& keys, int32_t* records, SortRequest* request,
                   int32_t stackLimit) {
    while (start < end) {
        if (StackShort(end - start + 1, stackLimit)) return;
        if (ReportProgress(request)) return;
        int32_t mid = (start + end) / 2;
        keys.Pivot(mid);
        int32_t pivotRecord = records[mid];
        int32_t i = start, j = end;
        // Values 5 2 9 2 with records 10 11 12 13 take the value 2 of record 11 as pivot. The left
        // scan stops at 5; the right scan passes record 13, an equal value with a larger number,
        // then 9, and stops at the pivot. One swap gives 2 5 9 2 with records 11 10 12 13, and the
        // loop goes on with positions 1 to 3.
        while (i <= j) {
            // Neither scan tests its bounds. At first the pivot itself stops them, and after a
            // swap the two exchanged entries do, so an order in which a value could be below
            // itself would run past the range.
            for (int c; (c = keys.Order(i)) < 0 || (c == 0 && records[i] < pivotRecord);) ++i;
            for (int c; (c = keys.Above(j)) > 0 || (c == 0 && records[j] > pivotRecord);) --j;
            if (i <= j) {
                if (i != j) {
                    keys.Swap(i, j);
                    std::swap(records[i], records[j]);
                }
                ++i;
                --j;
            }
        }
        request->done += end - start + 1;
        // Only left parts nest; the right part is taken by the loop. Testing the flag in between
        // lets a stop inside the recursion end the outer calls too.
        if (start < j) QuickSortKeys(start, j, keys, records, request, stackLimit);
        if (BulkCancelFlag) return;
        start = i;
    }
}

// Values of one size side by side, ordered by two tests. order(a, b)
// answers less(a, b) and equal(a, b) at once: where a comparison is dear
// (texts under a custom collation), the left scan asks it once per value
// instead of twice for every value that is not below the pivot. The right
// scan keeps the two tests, as an order that is not antisymmetric needs.
template <typename Less, typename Equal, typename Ordering> class ByteKeys {
public:
    ByteKeys(uint8_t* values, int32_t size, Less less, Equal equal, Ordering order)
        : values_(values), size_(size), less_(less), equal_(equal), order_(order), pivot_(size_t(size)),
          swap_(size_t(size)) {}
    // A copy, because a swap may move the value away from mid while the scans still compare with
    // it.
    void Pivot(int32_t mid) { std::memcpy(pivot_.data(), At(mid), size_t(size_)); }
    int Order(int32_t i) const { return order_(At(i), pivot_.data()); }
    int Above(int32_t j) const {
        const uint8_t* v = At(j);
        return less_(pivot_.data(), v) ? 1 : equal_(v, pivot_.data()) ? 0 : -1;
    }
    void Swap(int32_t i, int32_t j) {
        std::memcpy(swap_.data(), At(i), size_t(size_));
        std::memcpy(At(i), At(j), size_t(size_));
        std::memcpy(At(j), swap_.data(), size_t(size_));
    }

private:
    // The index is widened before the multiplication, so a large array's offset does not overflow
    // 32 bits.
    uint8_t* At(int32_t i) const { return values_ + int64_t(i) * size_; }
    uint8_t* values_;
    int32_t size_;
    Less less_;
    Equal equal_;
    Ordering order_;
    std::vector<uint8_t> pivot_, swap_;
};

// Where one comparison costs little, the order is the two tests.
template <typename Less, typename Equal>
void QuickSortKeys(int32_t start, int32_t end, uint8_t* values, int32_t size, int32_t* records, SortRequest* request,
                   int32_t stackLimit, Less less, Equal equal) {
    // A pair that is neither below nor equal, such as a real that is not a number, counts as above
    // and stops the left scan.
    auto order = [less, equal](const uint8_t* a, const uint8_t* b) { return less(a, b) ? -1 : equal(a, b) ? 0 : 1; };
    ByteKeys<Less, Equal, decltype(order)> keys(values, size, less, equal, order);
    QuickSortKeys(start, end, keys, records, request, stackLimit);
}

// An alpha value's key while the collation maps each byte through one table
// and compares the mapped bytes, then the lengths: its first eight mapped
// bytes as one big-endian number (zeros past its end), its place in the
// value array and its length. Most comparisons end at the heads.
struct TextKey {
    // A text of three bytes that map to 1, 2 and 3 has the head 0x0102030000000000. With the first
    // byte highest, comparing two heads as numbers compares their bytes from left to right.
    uint64_t head;
    int32_t position;
    int32_t length;
};

// Swaps move the small keys while the texts stay in place, so a key's position keeps finding its
// own text throughout the partitions, and the pivot can be a copied key without a copy of its
// text.
class MappedTextKeys {
public:
    MappedTextKeys(TextKey* keys, const uint8_t* values, int32_t size, const uint8_t* map)
        : keys_(keys), values_(values), size_(size), map_(map) {}
    void Pivot(int32_t mid) { pivot_ = keys_[mid]; }
    int Order(int32_t i) const { return Compare(keys_[i], pivot_); }
    // The order is total and antisymmetric: one comparison serves the right
    // scan too.
    int Above(int32_t j) const { return Compare(keys_[j], pivot_); }
    void Swap(int32_t i, int32_t j) { std::swap(keys_[i], keys_[j]); }

private:
    // The heads, then the bytes past them (equal bytes map alike), then the
    // lengths. A head holds zeros past a text's end: where the shorter text
    // ends inside the heads, a difference there orders the two as their
    // lengths do, and equal heads leave it to the lengths.
    int Compare(const TextKey& a, const TextKey& b) const {
        if (a.head != b.head) return a.head < b.head ? -1 : 1;
        const uint8_t* x = values_ + int64_t(a.position) * size_ + 1;
        const uint8_t* y = values_ + int64_t(b.position) * size_ + 1;
        int32_t n = std::min(a.length, b.length);
        for (int32_t k = 8; k < n; ++k) {
            if (x[k] == y[k]) continue;
            uint8_t p = map_[x[k]], q = map_[y[k]];
            if (p != q) return p < q ? -1 : 1;
        }
        // The partition uses only the sign, so lengths 9 and 12 may answer -3.
        return a.length - b.length;
    }
    TextKey* keys_;
    const uint8_t* values_;
    int32_t size_;
    const uint8_t* map_;
    TextKey pivot_{};
};

// Puts the values in the order of the keys' positions, one cycle of the
// permutation at a time; the positions are spent.
void PermuteTextValues(TextKey* keys, int32_t n, uint8_t* values, int32_t size) {
    // Room for the largest alpha entry, which ValueSizeOf limits to 82 bytes.
    uint8_t held[96];
    for (int32_t start = 0; start < n; ++start) {
        if (keys[start].position == start) continue;
        std::memcpy(held, values + int64_t(start) * size, size_t(size));
        int32_t at = start;
        for (;;) {
            int32_t from = keys[at].position;
            keys[at].position = at;
            if (from == start) break;
            std::memcpy(values + int64_t(at) * size, values + int64_t(from) * size, size_t(size));
            at = from;
        }
        std::memcpy(values + int64_t(at) * size, held, size_t(size));
    }
}

// Sorts alpha values by keys made once per value, when the collation allows
// it and there is room for the keys; false leaves everything as it was.
// The partitions, and so the order, the progress and the place a stop
// leaves the list in, are the comparison sort's. The values follow the
// records only when kept.
bool SortMappedTextKeys(int32_t n, uint8_t* values, int32_t size, int32_t* records, SortRequest* request,
                        bool keepValues) {
    const uint8_t* map = TextOrderKeyMap();
    // For fewer than two values the caller's fallback finds an empty range and does nothing
    // either.
    if (!map || n < 2) return false;
    std::unique_ptr<TextKey[]> keys(new (std::nothrow) TextKey[size_t(n)]);
    if (!keys) return false;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* v = values + int64_t(i) * size;
        int32_t length = v[0];
        uint64_t head = 0;
        for (int32_t k = 0; k < 8; ++k) head = head << 8 | (k < length ? map[v[1 + k]] : 0);
        keys[size_t(i)] = {head, i, length};
    }
    MappedTextKeys sorter(keys.get(), values, size, map);
    QuickSortKeys(0, n - 1, sorter, records, request, 5);
    // This has to wait for the end of the partitions, since the keys find their texts by position
    // until then. It runs after a stop as well, so kept values still match the partly sorted
    // records.
    if (keepValues) PermuteTextValues(keys.get(), n, values, size);
    return true;
}

} // namespace

// Times come here too, through the default case of RunKeySort.
void QuickSortLongKeys(int32_t start, int32_t end, uint8_t* values, int32_t* records, SortRequest* request) {
    QuickSortKeys(
        start, end, values, 4, records, request, 50, [](const uint8_t* a, const uint8_t* b) { return Long(a) < Long(b); },
        [](const uint8_t* a, const uint8_t* b) { return Long(a) == Long(b); });
}
// Booleans are sorted here as well, as 2-byte words.
void QuickSortIntegerKeys(int32_t start, int32_t end, uint8_t* values, int32_t* records, SortRequest* request) {
    QuickSortKeys(
        start, end, values, 2, records, request, 50, [](const uint8_t* a, const uint8_t* b) { return Word(a) < Word(b); },
        [](const uint8_t* a, const uint8_t* b) { return Word(a) == Word(b); });
}
void QuickSortRealKeys(int32_t start, int32_t end, uint8_t* values, int32_t* records, SortRequest* request) {
    QuickSortKeys(
        start, end, values, 8, records, request, 50, [](const uint8_t* a, const uint8_t* b) { return Real(a) < Real(b); },
        [](const uint8_t* a, const uint8_t* b) { return Real(a) == Real(b); });
}
void QuickSortDateKeys(int32_t start, int32_t end, uint8_t* values, int32_t* records, SortRequest* request) {
    QuickSortKeys(
        start, end, values, 6, records, request, 50,
        [](const uint8_t* a, const uint8_t* b) { return DateKey(a) < DateKey(b); },
        [](const uint8_t* a, const uint8_t* b) { return DateKey(a) == DateKey(b); });
}
// The way taken when SortMappedTextKeys declines. The low byte of CompareText is the code: 2 puts
// a before b, 0 makes them equal, and the rest counts as after. The limit of 5 has the stack
// tested for ranges of six values and up, against 51 for the other key sorts.
void QuickSortTextKeys(int32_t start, int32_t end, uint8_t* values, int32_t size, int32_t* records,
                       SortRequest* request) {
    auto less = [](const uint8_t* a, const uint8_t* b) {
        return (CompareText(a + 1, b + 1, a[0], b[0], 0) & 0xFF) == 2;
    };
    auto equal = [](const uint8_t* a, const uint8_t* b) {
        return (CompareText(a + 1, b + 1, a[0], b[0], 0) & 0xFF) == 0;
    };
    auto order = [](const uint8_t* a, const uint8_t* b) {
        int c = CompareText(a + 1, b + 1, a[0], b[0], 0) & 0xFF;
        return c == 2 ? -1 : c == 0 ? 0 : 1;
    };
    ByteKeys<decltype(less), decltype(equal), decltype(order)> keys(values, size, less, equal, order);
    QuickSortKeys(start, end, keys, records, request, 5);
}

// 0 equal, 1 A after B, 2 A before B: by the text, then the smaller record
// number first.
int16_t CompareTextSortKeys(const uint8_t* a, int32_t recordA, const uint8_t* b, int32_t recordB) {
    int16_t c = int16_t(CompareText(a + 1, b + 1, a[0], b[0], 0) & 0xFF);
    if (c != 0) return c;
    return recordA == recordB ? 0 : recordA > recordB ? 1 : 2;
}

namespace {

// Hides whether the selection is one block or paged, so a single record sort serves both.
int32_t RecordAt(SortRequest* r, int32_t position) {
    return r->list ? r->list[position] : GetSelectedRecordNumber(position, r->table);
}
void SetRecordAt(SortRequest* r, int32_t position, int32_t record) {
    if (r->list)
        r->list[position] = record;
    else
        SetSelectedRecordNumber(position, r->table, record);
}

// The level's value of a record into a typed value; from its array when
// loaded, else computed (and kept).
void ComputeLevelValue(SortRequest* r, SortLevel& level, int32_t position, int32_t record, TypedValue* out) {
    std::memset(out, 0, 12);
    if (level.allocated && TestMapBit(LevelLoaded(level), position)) {
        if (level.isField) {
            out->type = level.type;
            std::memcpy(out->payload, LevelValues(level) + int64_t(position) * level.valueSize, size_t(level.valueSize));
        } else {
            Handle h;
            std::memcpy(&h, LevelValues(level) + int64_t(position) * 4, 4);
            std::memcpy(out, TbxDeref(h), size_t(kPivotEntrySize));
        }
        return;
    }
    TableContext* context = GetTableContext(r->table);
    // Several levels may ask for the same record in turn, so the load is skipped when it is
    // already current. The read-only state is cleared just for the load and then put back on a
    // context that is looked up again.
    if (context && context->recordNumber != record) {
        uint8_t savedReadOnly = context->readOnly;
        context->readOnly = 0;
        LoadCurrentRecord(record, r->table, r->followOne, r->followMany);
        context = GetTableContext(r->table);
        if (context) context->readOnly = savedReadOnly;
    }
    if (level.isField) {
        int16_t table = level.table ? level.table : r->table;
        TableContext* owner = GetTableContext(table);
        Handle definition = GetTableDefinition(table);
        if (owner && owner->recordBuffer && definition) {
            TypedValue v;
            std::memset(&v, 0, sizeof v);
            GetFieldValue(definition, owner->recordBuffer, level.field, &v);
            if (v.type == level.type || v.type <= kFieldEightByte) {
                out->type = level.type;
                std::memcpy(out->payload, v.payload, size_t(level.valueSize));
                // The copy above cut an overlong alpha to the slot, so its length byte must be cut
                // to match: a 22-byte slot holds at most 21 characters.
                if (level.type == kFieldAlpha && out->payload[0] > level.valueSize - 1)
                    out->payload[0] = uint8_t(level.valueSize - 1);
            }
            DisposeValue(&v);
        } else {
            // Without a record buffer or a definition the value stays zeroed, and below it is
            // stored and marked as loaded like a real one.
            out->type = level.type;
        }
        if (level.allocated) {
            std::memcpy(LevelValues(level) + int64_t(position) * level.valueSize, out->payload, size_t(level.valueSize));
            SetMapBit(LevelLoaded(level), position);
        }
        return;
    }
    // A formula: its value, a text cut to an 80-character alpha.
    TypedValue result;
    std::memset(&result, 0, sizeof result);
    // Cleared first, so that an error seen after the call comes from this formula. The error
    // raises the stop flag, yet out is still filled, because the comparison under way goes on to
    // read it.
    LastError = 0;
    ExecuteMethod(GetTableDefinition(r->table), nullptr, nullptr, level.formula, 0, &result, 0, r->table, 0, 0, 0, 0,
                  0, nullptr);
    if (LastError != 0) BulkCancelFlag = 1;
    if (result.type == kTextValue || result.type == kStringValue) {
        uint8_t text[256];
        CopyValueToPString80(&result, text);
        DisposeValue(&result);
        result.type = kAlphaValue;
        std::memcpy(result.payload, text, size_t(text[0]) + 1);
    }
    std::memcpy(out, &result, size_t(kPivotEntrySize));
    // A result of a type with no order here becomes undefined. It is disposed, and out, which was
    // copied from it just before, is cleared so that it keeps no reference to what was freed.
    if (result.type != kAlphaValue && result.type != kRealValue && result.type != kDateValue &&
        result.type != kBooleanValue && result.type != kIntegerValue && result.type != kLongValue &&
        result.type != kTimeValue && result.type != kEightByteValue) {
        DisposeValue(&result);
        std::memset(out, 0, 12);
        out->type = kUndefinedValue;
    }
    if (level.allocated) {
        Handle h = NewHandleNoGrow(kPivotEntrySize);
        // Without room for the copy the bit stays clear, and the formula runs again the next time
        // this value is needed.
        if (h) {
            std::memcpy(TbxDeref(h), out, size_t(kPivotEntrySize));
            std::memcpy(LevelValues(level) + int64_t(position) * 4, &h, 4);
            SetMapBit(LevelLoaded(level), position);
        }
    }
}

// Slots are numbered from 1. Record -1 means the pivot, read from its saved copy whatever the
// position.
void LoadSortLevelValue(SortRequest* r, int32_t position, int32_t record, size_t level, int slot) {
    if (record == -1) {
        std::memcpy(&r->slots[slot - 1], r->pivot.data() + level * kPivotEntrySize, size_t(kPivotEntrySize));
        return;
    }
    ComputeLevelValue(r, r->levels[level], position, record, &r->slots[slot - 1]);
}

// Saves the values of one record for all levels as the pivot. The scans need this copy, because
// swaps can move the record and both slots are overwritten at every comparison.
void LoadSortValuesOfRecord(SortRequest* r, int32_t record, int32_t position) {
    for (size_t k = 0; k < r->levels.size(); ++k) {
        TypedValue v;
        ComputeLevelValue(r, r->levels[k], position, record, &v);
        std::memcpy(r->pivot.data() + k * kPivotEntrySize, &v, size_t(kPivotEntrySize));
    }
    r->pivotRecord = record;
}

// True when A sorts after B; (-1, -1) is the pivot.
bool CompareRecordsForSort(SortRequest* r, int32_t positionA, int32_t recordA, int32_t positionB, int32_t recordB) {
    // One comparison may load records or run formulas, so the display is also polled here, at
    // every 256th, and not just once per range.
    if (++r->done % 256 == 0) ReportProgress(r);
    for (size_t k = 0; k < r->levels.size(); ++k) {
        LoadSortLevelValue(r, positionA, recordA, k, 1);
        LoadSortLevelValue(r, positionB, recordB, k, 2);
        const TypedValue& a = r->slots[0];
        const TypedValue& b = r->slots[1];
        // A formula can give different types for different records. Such a pair counts as equal at
        // this level and passes to the next.
        int16_t c = a.type == b.type ? CompareTyped(a.type, a.payload, b.payload) : 0;
        if (c == 0) continue;
        // Direction belongs to each level: for 3 against 5 the code is 2, so A sorts after B only
        // when the level is descending.
        return r->levels[k].ascending ? c == 1 : c == 2;
    }
    // Records equal on all levels go by number, here the larger first. Putting the pivot's real
    // number in place of -1 makes the pivot compared with itself answer false, which stops either
    // scan.
    int32_t realA = recordA == -1 ? r->pivotRecord : recordA;
    int32_t realB = recordB == -1 ? r->pivotRecord : recordB;
    return realA < realB;
}

// Entries and loaded bits must travel with their records; a bit left behind would give one record
// the value of another. Entries not yet filled are swapped too, and their clear bits keep them
// from being read.
void SwapSortLevelValues(SortRequest* r, int32_t i, int32_t j) {
    for (SortLevel& level : r->levels) {
        if (!level.allocated) continue;
        int32_t size = level.isField ? level.valueSize : 4;
        uint8_t* v = LevelValues(level);
        uint8_t tmp[96];
        std::memcpy(tmp, v + int64_t(i) * size, size_t(size));
        std::memcpy(v + int64_t(i) * size, v + int64_t(j) * size, size_t(size));
        std::memcpy(v + int64_t(j) * size, tmp, size_t(size));
        uint8_t* bits = LevelLoaded(level);
        bool bi = TestMapBit(bits, i), bj = TestMapBit(bits, j);
        if (bi != bj) {
            if (bi) {
                ClearMapBit(bits, i);
                SetMapBit(bits, j);
            } else {
                SetMapBit(bits, i);
                ClearMapBit(bits, j);
            }
        }
    }
}

void QuickSortRecords(SortRequest* r, int32_t start, int32_t end) {
    while (start < end && !BulkCancelFlag) {
        // The same limit as kStackLow, but tested for every range, however short.
        if (StackSpace() <= 3999) {
            BulkCancelFlag = 1;
            if (ProcessRecord* p = CurrentProcessRecord()) p->ok = 0;
            LastError = kStackShortError;
            return;
        }
        if (ReportProgress(r)) return;
        int32_t mid = (start + end) / 2;
        LoadSortValuesOfRecord(r, RecordAt(r, mid), mid);
        int32_t i = start, j = end;
        // Unlike the key sorts, both scans test their bounds, which keeps them inside the range
        // even if a formula run again gives another value than the pivot was saved with. A raised
        // flag ends the partition after the current pair.
        while (i <= j && !BulkCancelFlag) {
            while (i <= end && CompareRecordsForSort(r, -1, -1, i, RecordAt(r, i))) ++i;
            while (j >= start && CompareRecordsForSort(r, j, RecordAt(r, j), -1, -1)) --j;
            if (i <= j) {
                if (i != j) {
                    int32_t a = RecordAt(r, i), b = RecordAt(r, j);
                    SetRecordAt(r, i, b);
                    SetRecordAt(r, j, a);
                    SwapSortLevelValues(r, i, j);
                }
                ++i;
                --j;
            }
        }
        if (start < j) QuickSortRecords(r, start, j);
        start = i;
    }
}

} // namespace

void QuickSortSelectionRecords(int32_t start, int32_t end, SortRequest* request) {
    QuickSortRecords(request, start, end);
}
void QuickSortPagedSelection(int32_t start, int32_t end, SortRequest* request) {
    QuickSortRecords(request, start, end);
}

namespace {

// The first level with values that is a field of this table, read for every
// record through the iterator; true when every value came and there is
// exactly one level.
bool SortByRecordIterator(SortRequest* r, Handle listHandle, int32_t n) {
    TableContext* context = GetTableContext(r->table);
    // Declining here changes nothing: the values are then computed one at a time during the record
    // sort.
    if (!context || !context->fastAccess || InTransaction()) return false;
    Handle definition = GetTableDefinition(r->table);
    int16_t trigger = definition ? Word(reinterpret_cast<uint8_t*>(TbxDeref(definition)) + kDefinitionTriggerMethod)
                                 : 0;
    if (trigger > 0 && reinterpret_cast<uint8_t*>(TbxDeref(definition))[24 + 3]) return false;
    std::vector<size_t> levels;
    for (size_t k = 0; k < r->levels.size(); ++k) {
        const SortLevel& level = r->levels[k];
        // Formulas and fields of other tables cannot be taken from this table's record image, so
        // they are left to ComputeLevelValue. All the remaining levels are filled in the same
        // pass.
        if (level.allocated && level.isField && (level.table == 0 || level.table == r->table)) levels.push_back(k);
    }
    if (levels.empty()) return false;
    OpenBulkProgress(kProgressSort);
    PrepareRecordBatch(r->table, listHandle, n, nullptr);
    RecordIterator it;
    OpenRecordIteratorOnList(&it, r->table, listHandle, n);
    int32_t loaded = 0;
    Handle image = 0;
    // Values are stored by the loop's position, so they match their records only while the
    // iterator follows the order of the list. A negative record ends the pass early, which leaves
    // loaded below n and the answer false.
    for (int32_t position = 0; position < n && !BulkCancelFlag; ++position) {
        int32_t record = NextIteratedRecord(&it, &image);
        if (record < 0) break;
        bool all = image != 0;
        for (size_t k : levels) {
            SortLevel& level = r->levels[k];
            TypedValue v;
            if (image && GetIteratedFieldValue(image, level.field, level.type, &v)) {
                if (level.type == kFieldAlpha && v.payload[0] > level.valueSize - 1)
                    v.payload[0] = uint8_t(level.valueSize - 1);
                std::memcpy(LevelValues(level) + int64_t(position) * level.valueSize, v.payload,
                            size_t(level.valueSize));
                SetMapBit(LevelLoaded(level), position);
            } else {
                // The bit stays clear, so the record sort will compute this value itself, but a
                // key sort is now ruled out.
                all = false;
            }
        }
        ReleaseIteratedRecord(&it, image);
        if (all) ++loaded;
        if ((position & 1023) == 1023 && UpdateProgress(position, n)) {
            BulkCancelFlag = 1;
            if (ProcessRecord* p = CurrentProcessRecord()) p->ok = 0;
        }
    }
    CloseRecordIterator(&it);
    CloseBulkProgress();
    // With several levels the answer is false even after a full pass. The work is not lost: the
    // arrays keep the values, and the record sort reads them instead of loading the records.
    return loaded == n && r->levels.size() == 1 && !BulkCancelFlag;
}

void FreeLevel(SortLevel& level, int32_t n, bool keepValues) {
    if (!level.allocated) return;
    if (!level.isField) {
        // The bitmap tells which entries hold a handle, so this must run before loaded is
        // disposed.
        for (int32_t i = 0; i < n; ++i)
            if (TestMapBit(LevelLoaded(level), i)) {
                Handle h;
                std::memcpy(&h, LevelValues(level) + int64_t(i) * 4, 4);
                TbxDisposeHandle(h);
            }
    }
    if (!keepValues) {
        if (level.fromHeap)
            TbxDisposeHandle(level.values);
        else
            CacheRelease(level.values);
    }
    TbxDisposeHandle(level.loaded);
    level.allocated = 0;
    level.values = level.loaded = 0;
}

// Tells which types RunKeySort can handle. Eight-byte values are not among them and go through the
// record sort, where CompareTyped orders them.
bool KeySortable(uint8_t type, int16_t size) {
    switch (type) {
    case kFieldAlpha:
        return size <= 82;
    case kFieldReal:
    case kFieldDate:
    case kFieldBoolean:
    case kFieldInteger:
    case kFieldLong:
    case kFieldTime:
        return true;
    default:
        return false;
    }
}

void RunKeySort(SortRequest* r, const SortLevel& level, int32_t n) {
    uint8_t* values = LevelValues(level);
    switch (level.type) {
    case kFieldAlpha:
        if (!SortMappedTextKeys(n, values, level.valueSize, r->list, r, r->returnValues))
            QuickSortTextKeys(0, n - 1, values, level.valueSize, r->list, r);
        break;
    case kFieldReal:
        QuickSortRealKeys(0, n - 1, values, r->list, r);
        break;
    case kFieldDate:
        QuickSortDateKeys(0, n - 1, values, r->list, r);
        break;
    case kFieldBoolean:
    case kFieldInteger:
        QuickSortIntegerKeys(0, n - 1, values, r->list, r);
        break;
    default:
        QuickSortLongKeys(0, n - 1, values, r->list, r);
        break;
    }
    // The key sorts know only ascending order, so a descending one is the finished list reversed,
    // which also puts the larger record number first among equal values. A stopped list is left
    // alone, since reversing a partial order gains nothing.
    if (!level.ascending && !BulkCancelFlag) {
        std::reverse(r->list, r->list + n);
        // The values outlive the sort only when handed back.
        if (!r->returnValues) return;
        std::vector<uint8_t> tmp(size_t(level.valueSize));
        for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
            std::memcpy(tmp.data(), values + int64_t(i) * level.valueSize, tmp.size());
            std::memcpy(values + int64_t(i) * level.valueSize, values + int64_t(j) * level.valueSize, tmp.size());
            std::memcpy(values + int64_t(j) * level.valueSize, tmp.data(), tmp.size());
        }
    }
}

void SortSelectionCore(SortRequest* r) {
    int16_t t = r->table;
    UnloadCurrentRecord(t);
    TableContext* context = GetTableContext(t);
    if (!context) return;
    Handle takenBitmap = 0;
    // A bitmap tells which records are selected but has no order to change, so it is first turned
    // into a record list. It is held until the end and then disposed.
    if (context->bitmapForm) {
        takenBitmap = SelectionBitmap(t);
        ResizeSelection(t, 0);
        if (takenBitmap) BitmapToSelection(takenBitmap, t);
        context = GetTableContext(t);
    }
    int32_t n = context->count;
    r->count = n;
    // About n times log2(n + 1), the usual cost of a quicksort, plus one so that it is never 0:
    // 1000 records give 9968.
    r->expected = int32_t(std::floor(double(n) * std::log(double(n) + 1) / std::log(2.0))) + 1;
    r->pivot.assign(r->levels.size() * kPivotEntrySize, 0);
    context->resizing = 1;
    // Each array is sought on the heap first, then in the cache. If a level gets none, the loop
    // ends, and that level and those after it work without stored values. The bitmap takes n / 8 +
    // 2 bytes, 127 for 1000 records.
    for (SortLevel& level : r->levels) {
        int32_t bytes = int32_t(std::min<int64_t>(int64_t(n) * (level.isField ? level.valueSize : 4), INT32_MAX));
        level.values = NewHandleNoGrow(bytes);
        level.fromHeap = level.values != 0;
        if (!level.values) level.values = CacheAllocate(bytes, kSortValuesKind);
        level.loaded = level.values ? NewHandleNoGrow(n / 8 + 2) : 0;
        if (!level.values || !level.loaded) {
            if (level.values) {
                if (level.fromHeap)
                    TbxDisposeHandle(level.values);
                else
                    CacheRelease(level.values);
            }
            level.values = 0;
            break;
        }
        std::memset(LevelLoaded(level), 0, size_t(n / 8 + 2));
        // The sorts keep plain pointers into the array across many calls, so it must not move
        // until the lock is released.
        if (level.fromHeap)
            TbxLockHandle(level.values);
        else
            CacheLock(level.values);
        TbxLockHandle(level.loaded);
        level.allocated = 1;
    }
    bool keySorted = false;
    // A paged selection has no single block to point at, so it is sorted through the record
    // accessors. When values are wanted back it is left unsorted, and the empty bitmap prevents a
    // hand-back below.
    if (context->paged) {
        if (!r->returnValues) {
            r->list = nullptr;
            QuickSortPagedSelection(0, n - 1, r);
        }
    } else {
        OpenBulkProgress(kProgressSort);
        Handle listHandle = context->list;
        // Reading levels[0] relies on the first test, which is true only for exactly one level.
        // The list is locked after the values are read, just before a plain pointer to it is
        // taken.
        if (SortByRecordIterator(r, listHandle, n) && KeySortable(r->levels[0].type, r->levels[0].valueSize)) {
            CacheLock(listHandle);
            r->list = reinterpret_cast<int32_t*>(TbxDeref(listHandle));
            RunKeySort(r, r->levels[0], n);
            CacheUnlock(listHandle);
            keySorted = true;
        }
        if (!keySorted && !BulkCancelFlag) {
            if (r->returnValues) {
                // The record sort does not promise a complete value array, so the request is given
                // up with the list unchanged.
                BulkCancelFlag = 1;
            } else {
                CacheLock(listHandle);
                r->list = reinterpret_cast<int32_t*>(TbxDeref(listHandle));
                QuickSortSelectionRecords(0, n - 1, r);
                CacheUnlock(listHandle);
            }
        }
        r->list = nullptr;
        CloseBulkProgress();
    }
    context = GetTableContext(t);
    if (context) context->resizing = 0;
    bool handBack = false;
    if (r->returnValues && !BulkCancelFlag && !r->levels.empty() && r->levels[0].allocated) {
        SortLevel& first = r->levels[0];
        // The array is handed over only if all n values are present. It is unlocked here because
        // the loop below passes over the first level in that case.
        handBack = CountSetBits(LevelLoaded(first), n) == n;
        if (handBack) {
            if (first.fromHeap)
                TbxUnlockHandle(first.values);
            else
                CacheUnlock(first.values);
            r->returned = first.values;
            r->returnedHeap = first.fromHeap;
            r->returnedSize = first.valueSize;
        }
    }
    for (size_t k = 0; k < r->levels.size(); ++k) {
        SortLevel& level = r->levels[k];
        if (level.allocated && !(handBack && k == 0)) {
            if (level.fromHeap)
                TbxUnlockHandle(level.values);
            else
                CacheUnlock(level.values);
        }
        FreeLevel(level, n, handBack && k == 0);
    }
    if (takenBitmap) TbxDisposeHandle(takenBitmap);
    // Cleared on the way out, so the caller learns of a stop from the process's ok, which
    // ReportProgress and StackShort set to 0.
    BulkCancelFlag = 0;
}

// Every table no criterion uses joins the visited set, so that loading a
// record for the sort does not walk into it (none when a criterion is a
// formula).
void PrepareSortTableSet(SortRequest* r) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    // Saved before the early return for a formula, so RestoreSortTableSet has a valid set to put
    // back in that case too.
    std::memcpy(r->savedVisited, p->visitedTables, 32);
    for (const SortLevel& level : r->levels)
        if (!level.isField) return;
    int16_t count = GetTableCount();
    for (int16_t t = 1; t <= count && t < 256; ++t) {
        bool used = t == r->table;
        for (const SortLevel& level : r->levels) used = used || level.table == t;
        // Table 10 is bit 2 of byte 1. The limit of 256 in the loop matches the 32 bytes of the
        // set.
        if (!used) p->visitedTables[t >> 3] |= uint8_t(1 << (t & 7));
    }
}

void RestoreSortTableSet(SortRequest* r) {
    if (ProcessRecord* p = CurrentProcessRecord()) std::memcpy(p->visitedTables, r->savedVisited, 32);
}

void BuildLevels(SortRequest* r, int16_t t) {
    TableContext* context = GetTableContext(t);
    r->levels.clear();
    if (!context || !context->orderList) return;
    for (int32_t k = 0; k < context->orderEntryCount; ++k) {
        OrderByEntry entry;
        std::memcpy(&entry, TbxDeref(context->orderList) + 6 * k, 6);
        SortLevel level;
        level.ascending = entry.ascending;
        level.isField = entry.isField;
        if (entry.isField) {
            level.field = entry.field.field;
            level.table = entry.field.table == t ? 0 : entry.field.table;
            Handle definition = GetTableDefinition(level.table ? level.table : t);
            // A criterion whose table or field cannot be found is dropped, and the others still
            // sort.
            if (!definition || level.field < 1 || level.field > FieldCountOf(definition)) continue;
            level.type = FieldTypeOf(definition, level.field);
            level.valueSize = ValueSizeOf(level.type, AlphaLengthOf(definition, level.field));
        } else {
            // Borrowed: the order list keeps the handle and frees it in FreeTableOrderList, so it
            // must outlive the request.
            level.formula = entry.formula;
            level.type = kUndefinedValue;
            level.valueSize = 4;
        }
        r->levels.push_back(level);
    }
}

} // namespace

// Appends one criterion to the table's order list, a field when kind is set and a formula
// otherwise. Nothing reports a rejected entry; the list just does not grow. Once stored, a
// formula's handle belongs to the list, while a rejected one is not disposed here.
void AddOrderByEntry(int16_t table, uint8_t kind, uint8_t ascending, int16_t field, int16_t fieldTable,
                     Handle formula) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    // A list that has served a sort stays until the next criterion arrives, which then starts a
    // new list instead of extending the old one.
    if (context->orderListUsed) {
        FreeTableOrderList(table);
        context->orderListUsed = 0;
    }
    OrderByEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.ascending = ascending ? 1 : 0;
    entry.isField = kind ? 1 : 0;
    if (kind) {
        if (field == 0) return;
        Handle definition = GetTableDefinition(fieldTable ? fieldTable : table);
        if (!definition || field > FieldCountOf(definition)) return;
        uint8_t type = FieldTypeOf(definition, field);
        if (type == kFieldText || type == kFieldPicture || type == kFieldSubtableType || type == kFieldBlob) return;
        entry.field.field = field;
        entry.field.table = fieldTable;
    } else {
        if (!formula) return;
        entry.formula = formula;
    }
    int32_t count = context->orderEntryCount + 1;
    if (!context->orderList) {
        context->orderList = CacheAllocate(6, kOrderListKind);
        if (!context->orderList) return;
    } else {
        // The resize gives no answer of its own, so failure is read from LastToolboxError. The
        // entry count is raised only after the entry is written, so a failure leaves the earlier
        // criteria usable.
        CacheResize(context->orderList, 6 * count);
        if (gUtil.LastToolboxError != noErr) return;
    }
    context = GetTableContext(table);
    std::memcpy(TbxDeref(context->orderList) + 6 * (count - 1), &entry, 6);
    context->orderEntryCount = count;
}

void FreeTableOrderList(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    if (context->orderList) {
        for (int32_t k = 0; k < context->orderEntryCount; ++k) {
            OrderByEntry entry;
            // Formula handles are reachable only through the entries, so they are disposed before
            // the list itself is released.
            std::memcpy(&entry, TbxDeref(context->orderList) + 6 * k, 6);
            if (!entry.isField && entry.formula) TbxDisposeHandle(entry.formula);
        }
        CacheRelease(context->orderList);
        context->orderList = 0;
    }
    context->orderEntryCount = 0;
    context->orderListUsed = 0;
}

// Sorts by the table's order list, asking for criteria when there are none or when forceDialog is
// set, and answers 1 unless the sort was cancelled or ok was cleared. With refuse set it only
// shows a message and answers 0.
int16_t SortSelection(int16_t table, uint8_t option, uint8_t refuse, uint8_t forceDialog) {
    ProcessRecord* process = CurrentProcessRecord();
    auto setOk = [](int16_t ok) {
        if (ProcessRecord* p = CurrentProcessRecord()) p->ok = ok;
    };
    setOk(1);
    if (refuse) {
        uint8_t message[256];
        GetIndexedString(message, kSortMessagesList, InTransaction() ? 4 : 3);
        ShowAlert(message);
        return 0;
    }
    BulkCancelFlag = 0;
    TableContext* context = GetTableContext(table);
    if (!context) return 0;
    if (process) process->orderDialog = 1;
    if (context->orderListUsed) FreeTableOrderList(table);
    context = GetTableContext(table);
    if (context->orderEntryCount == 0 || forceDialog) {
        // The dialog's cancel is the process's interruption flag.
        RunOrderByDialog(table);
        BulkCancelFlag = InterruptedFlag;
    }
    if (process) process->orderDialog = 0;
    SortRequest request;
    request.table = table;
    request.option = option;
    request.definition = GetTableDefinition(table);
    bool cancelled = BulkCancelFlag != 0;
    if (cancelled) {
        setOk(0);
    } else {
        BuildLevels(&request, table);
        for (const SortLevel& level : request.levels) {
            // A related field needs its table's record loaded along with the main one. A formula
            // may refer to other tables too, so it turns on both kinds of loading.
            if (!level.isField || level.table) request.followOne = 1;
            if (!level.isField) request.followMany = 1;
        }
        if (process) ++process->bulkDepth;
        setOk(1);
        PrepareSortTableSet(&request);
        context = GetTableContext(table);
        int32_t n = context->count;
        int32_t live = CountRecordsInTable(table);
        if (n > 1 && !request.levels.empty()) {
            const SortLevel& only = request.levels[0];
            bool useIndex = false;
            if (request.levels.size() == 1 && only.isField && only.table == 0 && live > 0) {
                uint16_t flags = FieldFlagsOf(request.definition, only.field);
                bool typeOk = KeySortable(only.type, 0) || only.type == kFieldAlpha || only.type == kFieldEightByte;
                // The index serves a single own field when the selection is a large enough share
                // of the table. With 500 of 1000 records selected the share is 50000, so a
                // threshold below that picks the index. An index marked for rebuilding is not
                // used, and the test on live above avoids a division by zero.
                useIndex = typeOk && (flags & kFieldIndexed) && !(flags & kFieldRebuildIndex) &&
                           int64_t(context->indexUseThreshold) < int64_t(n) * 100000 / live;
            }
            const bool barsWereBusy = ActivateListScrollBarsOnce();
            if (useIndex) {
                OrderSelectionByIndex(request.definition, only.field, table, only.ascending);
            } else {
                gUtil.LastToolboxError = 0;
                SortSelectionCore(&request);
                if (TableContext* c = GetTableContext(table)) ++c->changeCount;
                UnloadCurrentRecord(table);
            }
            RestoreListScrollBars(barsWereBusy);
        }
        RestoreSortTableSet(&request);
        if (process) --process->bulkDepth;
        cancelled = BulkCancelFlag != 0;
    }
    SetOKVariable();
    // Set after a cancel too, so the next call to AddOrderByEntry or SortSelection drops these
    // criteria.
    if (TableContext* c = GetTableContext(table)) c->orderListUsed = 1;
    BulkCancelFlag = 0;
    ProcessRecord* p = CurrentProcessRecord();
    return (!p || p->ok) && !cancelled ? 1 : 0;
}

// Selects all records, sorts them ascending by one field and returns the values in the same order
// as the records. On true the caller owns the array and must free it by the allocator fromHeap
// names. It answers false when the values could not all be read in one pass, when their type has
// no key sort, or when the sort was stopped.
bool SortSelectionWithDisplay(int16_t table, int16_t field, Handle* values, uint8_t* fromHeap, int16_t* valueSize) {
    *values = 0;
    *fromHeap = 0;
    *valueSize = 0;
    SelectAllRecords(table);
    TableContext* context = GetTableContext(table);
    Handle definition = GetTableDefinition(table);
    if (!context || !definition || context->count == 0 || field < 1 || field > FieldCountOf(definition)) return false;
    SortRequest request;
    request.table = table;
    request.definition = definition;
    request.returnValues = 1;
    SortLevel level;
    level.field = field;
    level.type = FieldTypeOf(definition, field);
    level.valueSize = ValueSizeOf(level.type, AlphaLengthOf(definition, field));
    request.levels.push_back(level);
    PrepareSortTableSet(&request);
    SortSelectionCore(&request);
    bool handed = request.returned != 0;
    if (handed) {
        *values = request.returned;
        *fromHeap = request.returnedHeap;
        *valueSize = request.returnedSize;
    }
    // Counted even when no values are returned, because the selection was replaced above and may
    // be partly sorted.
    if (TableContext* c = GetTableContext(table)) ++c->changeCount;
    UnloadCurrentRecord(table);
    RestoreSortTableSet(&request);
    return handed;
}

// Passing null brings back the real stack measurement.
void SetSelectionSortStackHook(int32_t (*hook)()) { gStackHook = hook; }
