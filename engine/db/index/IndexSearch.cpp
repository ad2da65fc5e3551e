// Range searches on the claimed index: the range walker, the pattern
// walker for alpha patterns that begin with the wildcard, and the array
// walker that merges a sorted array with the key order. Found records are
// marked in the running process's found-records bitmap.
#include "engine/core/Values.h"
#include "engine/db/Indexes.h"

#include "engine/services/MainLoop.h"
#include "engine/db/AddressTables.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TransactionKeys.h"
#include "engine/db/index/IndexPages.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessRecord.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>

namespace {

constexpr int kMaxDepth = 16;
constexpr char kWildcard = '@';

struct SearchBlock {
    TypedValue* lower;
    const TypedValue* upper;
    uint8_t exclusiveLower;
    uint8_t exclusiveUpper;
    int32_t visited;
    int32_t found;
    uint8_t firstOnly;
    int32_t first;
    IndexKey firstKey;
    int16_t table;
    int32_t element;
    int32_t elementCount;
    int32_t limit; // 0: none
    bool stopped;
    // Walking the transaction's removed keys: their records' bits are
    // cleared; walking its added keys: every key found counts.
    bool removing;
    bool adding;
};

int32_t MapCapacity(Handle bitmap) { return bitmap ? TbxGetHandleSize(bitmap) * 8 : 0; }

uint8_t* FoundBitmap() {
    Handle found = IndexContext()->foundRecords;
    return found ? reinterpret_cast<uint8_t*>(TbxDeref(found)) : nullptr;
}

bool InFoundMap(int32_t record) {
    return record >= 0 && record < MapCapacity(IndexContext()->foundRecords);
}

// A key inside the range: its record is marked (first-only: the record
// counts once the limit is reached only when its bit is still set).
void Mark(SearchBlock* block, const IndexKey& key) {
    if (block->removing) {
        uint8_t* bits = FoundBitmap();
        if (bits && key.record < kFirstTransactionRecord && key.record < MapCapacity(IndexContext()->foundRecords))
            ClearMapBit(bits, key.record);
        return;
    }
    ++block->found;
    ProcessRecord* context = IndexContext();
    if (key.record >= kFirstTransactionRecord) {
        Handle transaction = context->transactionRecords;
        if (transaction && transaction != Handle(-1) && !block->firstOnly &&
            key.record - kFirstTransactionRecord < MapCapacity(transaction))
            SetMapBit(reinterpret_cast<uint8_t*>(TbxDeref(transaction)), key.record - kFirstTransactionRecord);
    } else if (!block->firstOnly) {
        // A damaged page can name a record past the table's map: it marks nothing.
        const Handle found = context->foundRecords;
        if (found && key.record >= 0 && key.record < MapCapacity(found))
            SetMapBit(reinterpret_cast<uint8_t*>(TbxDeref(found)), key.record);
    }
    if (block->limit && block->found >= block->limit) {
        uint8_t* bits = FoundBitmap();
        bool kept = block->adding || key.record >= kFirstTransactionRecord || !bits ||
                    (InFoundMap(key.record) && TestMapBit(bits, key.record));
        if (block->firstOnly && !kept) {
            --block->found;
            return;
        }
        block->first = key.record;
        block->firstKey = key;
        block->stopped = true;
    }
}

void BetweenPages(Handle page, int32_t takenWithChildren) {
    IndexPageHeader* header = PageOf(page);
    if (takenWithChildren > 0 && header->keepWeight >= 1 && header->keepWeight <= 99)
        header->keepWeight = int16_t(header->keepWeight + takenWithChildren / 16 + 1);
}

// The page of a walk, loaded and pinned; null (the walk stopped) on a page
// error, a tree deeper than any sound one, or a quit (the main loop acts on
// a signal in the walk's turns and marks the process aborted: the walk ends
// there rather than at the end of the tree).
Handle EnterPage(SearchBlock* block, int32_t pageNumber, int depth) {
    Handle page = 0;
    if (depth > kMaxDepth) {
        FailIndexOperation(-10501);
    } else if (QuitRequested()) {
        page = 0;
    } else if (!LoadIndexPage(pageNumber, &page)) {
        page = 0;
    }
    if (!page) block->stopped = true;
    return page;
}

// Keys in (value, record) order from the lower to the upper bound; false
// once the upper bound (or the limit) ends the walk.
bool WalkRange(SearchBlock* block, int32_t pageNumber, int depth) {
    if (pageNumber == -1) return true;
    if (block->stopped) return false;
    Handle page = EnterPage(block, pageNumber, depth);
    if (!page) return false;
    int32_t count = PageOf(page)->count;
    IndexKey key;
    bool wholeInside = !block->upper;
    if (!wholeInside && count > 0) {
        GetIndexKey(page, int16_t(count), &key);
        int16_t r = CompareValueWithIndexKey(block->upper, &key, -1, 0);
        wholeInside = r == 1 || (r == 0 && !block->exclusiveUpper);
    }
    bool started = false, going = true;
    int32_t taken = 0;
    // Each key is read once: the child left of key i is the child of key
    // i - 1 (the page's leftmost for the first), and the pinned page keeps
    // its keys while the walk goes down.
    int32_t left = PageOf(page)->leftmost;
    for (int32_t i = 1; i <= count && going; ++i) {
        ++block->visited;
        GetIndexKey(page, int16_t(i), &key);
        if (!started) {
            int16_t r = CompareValueWithIndexKey(block->lower, &key, -1, 0);
            if (r == 1 || (r == 0 && block->exclusiveLower)) {
                left = key.child;
                continue;
            }
            started = true;
        }
        if (!WalkRange(block, left, depth + 1)) {
            going = false;
            break;
        }
        if (!wholeInside) {
            int16_t r = CompareValueWithIndexKey(block->upper, &key, -1, 0);
            if (r == 2 || (r == 0 && block->exclusiveUpper)) {
                going = false;
                break;
            }
        }
        Mark(block, key);
        if (key.child != -1) ++taken;
        if (block->stopped) going = false;
        left = key.child;
    }
    if (going) going = WalkRange(block, left, depth + 1);
    BetweenPages(page, taken);
    ReleaseIndexPage(&page);
    SwitchIfSliceElapsed();
    return going && !block->stopped;
}

bool PatternMatches(const TypedValue* pattern, const IndexKey& key) {
    const uint8_t* p = pattern->payload;
    return (CompareText(key.alpha + 1, p + 1, key.alpha[0], p[0], 1) & 0xFF) == 0;
}

// Every key in order, marked when the pattern matches it.
bool WalkPattern(SearchBlock* block, int32_t pageNumber, int depth) {
    if (pageNumber == -1) return true;
    if (block->stopped) return false;
    Handle page = EnterPage(block, pageNumber, depth);
    if (!page) return false;
    int32_t count = PageOf(page)->count;
    bool going = true;
    IndexKey first, last;
    if (count > 0) {
        GetIndexKey(page, 1, &first);
        GetIndexKey(page, int16_t(count), &last);
    }
    TypedValue firstValue{};
    firstValue.type = 0;
    std::memcpy(firstValue.payload, first.alpha, size_t(first.alpha[0]) + 1);
    if (count > 1 && CompareValueWithIndexKey(&firstValue, &last, -1, 1) == 0 && !PatternMatches(block->lower, first)) {
        // Every key between two equal keys is equal to them: none matches.
        block->visited += count;
        going = WalkPattern(block, PageOf(page)->leftmost, depth + 1) && WalkPattern(block, last.child, depth + 1);
    } else {
        for (int32_t i = 1; i <= count && going; ++i) {
            IndexKey key;
            int32_t left = PageOf(page)->leftmost;
            if (i > 1) {
                GetIndexKey(page, int16_t(i - 1), &key);
                left = key.child;
            }
            if (!WalkPattern(block, left, depth + 1)) {
                going = false;
                break;
            }
            ++block->visited;
            GetIndexKey(page, int16_t(i), &key);
            if (PatternMatches(block->lower, key)) Mark(block, key);
            if (block->stopped) going = false;
        }
        if (going) going = WalkPattern(block, count > 0 ? last.child : PageOf(page)->leftmost, depth + 1);
    }
    ReleaseIndexPage(&page);
    SwitchIfSliceElapsed();
    return going && !block->stopped;
}

// The sorted array merged with the key order.
bool WalkArray(SearchBlock* block, int32_t pageNumber, int depth) {
    if (pageNumber == -1) return true;
    if (block->stopped || block->element > block->elementCount) return false;
    Handle page = EnterPage(block, pageNumber, depth);
    if (!page) return false;
    int32_t count = PageOf(page)->count;
    bool going = true;
    for (int32_t j = 1; j <= count && going; ++j) {
        IndexKey key;
        GetIndexKey(page, int16_t(j), &key);
        if (CompareArrayValueWithKey(block->lower, block->element, &key) != 1) {
            int32_t left = PageOf(page)->leftmost;
            if (j > 1) {
                IndexKey previous;
                GetIndexKey(page, int16_t(j - 1), &previous);
                left = previous.child;
            }
            if (!WalkArray(block, left, depth + 1)) {
                going = false;
                break;
            }
        }
        ++block->visited;
        while (block->element <= block->elementCount &&
               CompareArrayValueWithKey(block->lower, block->element, &key) == 2)
            ++block->element;
        if (block->element > block->elementCount) {
            going = false;
            break;
        }
        if (CompareArrayValueWithKey(block->lower, block->element, &key) == 0) Mark(block, key);
        if (block->stopped) going = false;
    }
    if (going) {
        int32_t last = PageOf(page)->leftmost;
        if (count > 0) {
            IndexKey key;
            GetIndexKey(page, int16_t(count), &key);
            last = key.child;
        }
        going = WalkArray(block, last, depth + 1);
    }
    ReleaseIndexPage(&page);
    SwitchIfSliceElapsed();
    return going;
}

bool IsArrayType(uint8_t type) { return (type >= 14 && type <= 22) || type == 26; }

// The bitmap of the transaction's new records of the table the search marks.
void PrepareTransactionBitmap(int16_t table, bool clear) {
    TableContext* context = GetTableContext(table);
    int32_t bytes = (context ? context->transactionRecordCount : 0) / 8 + 4;
    ProcessRecord* process = IndexContext();
    Handle bitmap = process->transactionRecords;
    if (bitmap == Handle(-1)) return;
    if (!bitmap) {
        bitmap = TbxNewHandleClear(bytes);
        IndexContext()->transactionRecords = bitmap;
        return;
    }
    int32_t old = TbxGetHandleSize(bitmap);
    if (old < bytes) {
        TbxSetHandleSize(bitmap, bytes);
        if (TbxGetHandleSize(bitmap) >= bytes) std::memset(TbxDeref(bitmap) + old, 0, size_t(bytes - old));
    }
    if (clear) std::memset(TbxDeref(bitmap), 0, size_t(TbxGetHandleSize(bitmap)));
}

void PrepareBitmap(Handle* bitmap, int16_t table, bool clear) {
    if (!*bitmap) *bitmap = TbxNewHandleClear(4);
    if (!*bitmap) return;
    if (clear) {
        SizeRecordBitmap(*bitmap, table);
        ClearRecordBitmap(reinterpret_cast<uint8_t*>(TbxDeref(*bitmap)), table);
    }
}

} // namespace

void SearchIndexRange(Handle tableDefinition, int16_t field, int16_t table, TypedValue* lower,
                      const TypedValue* upper, uint8_t exclusiveLower, uint8_t exclusiveUpper, uint8_t firstOnly) {
    (void)tableDefinition;
    (void)field;
    ProcessRecord* context = IndexContext();
    const IndexDescriptor* descriptor = GetIndexDescriptor(context->indexNumber);
    if (!descriptor) return;
    uint8_t keyType = descriptor->keyType;
    int16_t ownTable = table < 0 ? int16_t(-table) : table;
    PrepareBitmap(&context->foundRecords, ownTable, table >= 0 || firstOnly);
    if (firstOnly && context->foundRecords) {
        SizeRecordBitmap(context->foundRecords, ownTable);
        FillRecordBitmap(context->foundRecords, ownTable);
    }
    SearchBlock block{};
    block.lower = lower;
    block.upper = upper;
    block.exclusiveLower = exclusiveLower;
    block.exclusiveUpper = exclusiveUpper;
    block.firstOnly = firstOnly;
    block.first = -1;
    block.table = ownTable;
    block.limit = firstOnly ? 1 : 0;
    int32_t root = descriptor->root;
    descriptor = nullptr; // the walks may move the descriptor table
    auto walk = [&](int32_t from) {
        block.stopped = false;
        if (IsArrayType(lower->type) && !upper) {
            int32_t count = 0;
            std::memcpy(&count, lower->payload, 4);
            block.element = 1;
            block.elementCount = count;
            if (count > 0) WalkArray(&block, from, 0);
        } else if (lower->type == 0 && lower->payload[0] >= 2 && lower->payload[1] == kWildcard) {
            WalkPattern(&block, from, 0);
        } else {
            WalkRange(&block, from, 0);
        }
    };
    int32_t added = -1, removed = -1;
    if (GetTransactionKeyRoot(TransactionKeyTree::Added, &added) &&
        GetTransactionKeyRoot(TransactionKeyTree::Removed, &removed)) {
        PrepareTransactionBitmap(ownTable, table >= 0 || firstOnly);
        // The committed keys, less those the transaction removed, plus those
        // it added; first-only takes a committed record before its own.
        auto onCopy = [&](int32_t from, bool removing) {
            TransactionCopy copy;
            block.removing = removing;
            block.adding = !removing;
            walk(from);
            block.removing = block.adding = false;
        };
        if (firstOnly) {
            onCopy(removed, true);
            walk(root);
            if (block.first < 0) onCopy(added, false);
        } else {
            walk(root);
            onCopy(removed, true);
            onCopy(added, false);
        }
    } else {
        walk(root);
    }
    if (firstOnly && context->foundRecords) {
        uint8_t* bits = reinterpret_cast<uint8_t*>(TbxDeref(context->foundRecords));
        ClearRecordBitmap(bits, ownTable);
        if (block.first >= 0 && block.first < kFirstTransactionRecord && InFoundMap(block.first)) {
            SetMapBit(bits, block.first);
            if (!IsArrayType(lower->type)) IndexKeyToValue(keyType, &block.firstKey, lower);
        }
    }
}

void SearchIndexWholeRange(Handle tableDefinition, int16_t field, int16_t table) {
    if (!tableDefinition || field < 1 || field > FieldCountOf(tableDefinition)) return;
    int16_t type = 0;
    std::memcpy(&type, FieldDescriptorOf(tableDefinition, field) + kFieldType, 2);
    TypedValue lower, upper;
    if (!GetSearchBounds(uint8_t(type), &lower, &upper)) return;
    SearchIndexRange(tableDefinition, field, table, &lower, &upper, 0, 0, 0);
}
