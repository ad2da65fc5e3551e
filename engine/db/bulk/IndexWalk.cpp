/*
 * Walks an index tree in key order and hands each key to a visitor, which returns false to stop.
 * Walks by index number look up the root page and descend recursively, and one variant merges the
 * open transaction's added and removed keys into the committed ones. No walk here locks the index,
 * so the scans call LockIndex before and UnlockIndex after. The remaining functions turn a table's
 * selection into a bitmap of record numbers, which a scan tests keys against, and write a list of
 * records back as the selection.
 */
#include "engine/db/bulk/IndexWalk.h"

#include "engine/services/MainLoop.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/db/TransactionKeys.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/index/IndexTree.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

constexpr int kMaxWalkDepth = 64;

// false: stop.
bool WalkPage(int32_t pageNumber, uint8_t ascending, const IndexKeyVisitor& visit, int depth, bool* failed) {
    // A negative page number means no child, so recursion ends here without counting as a failure.
    if (pageNumber < 0) return true;
    // A walk gives the main loop no turn, and runs long over a large index:
    // a quit signal stops it at the next page.
    if (depth > kMaxWalkDepth || QuitRequested()) {
        *failed = true;
        return false;
    }
    Handle page = 0;
    if (!LoadIndexPage(pageNumber, &page) || !page) {
        *failed = true;
        return false;
    }
    // The keys are copied out and the page released before descending, so the walk holds no page
    // while it recurses or while the visitor runs.
    int32_t leftmost = PageOf(page)->leftmost;
    std::vector<IndexKey> keys = PageKeys(page);
    ReleaseIndexPage(&page);
    if (ascending) {
        if (!WalkPage(leftmost, ascending, visit, depth + 1, failed)) return false;
        // A key's child holds the keys that sort after it and before the next key; leftmost holds
        // those before the first. With keys 10 and 20 the order is leftmost, 10, child of 10, 20,
        // child of 20.
        for (const IndexKey& key : keys) {
            if (!visit(key)) return false;
            if (!WalkPage(key.child, ascending, visit, depth + 1, failed)) return false;
        }
    } else {
        // The exact mirror of the ascending order: each child before its key, leftmost last.
        for (size_t i = keys.size(); i-- > 0;) {
            if (!WalkPage(keys[i].child, ascending, visit, depth + 1, failed)) return false;
            if (!visit(keys[i])) return false;
        }
        if (!WalkPage(leftmost, ascending, visit, depth + 1, failed)) return false;
    }
    return true;
}

// The tree's order: by value, then by record number.
int16_t CompareKeys(uint8_t keyType, const IndexKey& a, const IndexKey& b) {
    TypedValue value{};
    IndexKeyToValue(keyType, &a, &value);
    // Zero needs both value and record number to match, so a removed key cancels only its own
    // record's entry, not another record with the same value.
    return CompareValueWithIndexKey(&value, &b, a.record, 1);
}

} // namespace

bool WalkIndexWithTransactionKeys(int16_t index, uint8_t ascending, const IndexKeyVisitor& visit) {
    int32_t added = -1;
    IndexDescriptor* descriptor = GetIndexDescriptor(index);
    // Without a root for added keys the committed index is walked alone, and the removed keys are
    // not consulted.
    if (!descriptor || !GetTransactionKeyRoot(TransactionKeyTree::Added, &added))
        return WalkClaimedIndex(index, ascending, visit);
    uint8_t keyType = descriptor->keyType;
    // The transaction's trees are small beside the committed one: they are
    // read whole and merged into the committed walk as it goes.
    std::vector<IndexKey> own, removed;
    auto into = [](std::vector<IndexKey>* keys) {
        return [keys](const IndexKey& key) {
            keys->push_back(key);
            return true;
        };
    };
    if (!WalkTransactionKeys(TransactionKeyTree::Added, ascending, into(&own)) ||
        !WalkTransactionKeys(TransactionKeyTree::Removed, ascending, into(&removed)))
        return false;
    // The comparison gives 2 when the first key sorts lower and 1 when it sorts higher, so the
    // code for "visited earlier" swaps with the direction.
    int16_t comesFirst = ascending ? 2 : 1;
    size_t nextOwn = 0, nextRemoved = 0;
    bool whole = WalkClaimedIndex(index, ascending, [&](const IndexKey& key) {
        // Committed 3, 7, 9 with 5 added and 7 removed, ascending: 3 is visited, 5 goes out before
        // 7 is considered, 7 is skipped, then 9 is visited.
        while (nextOwn < own.size() && CompareKeys(keyType, own[nextOwn], key) == comesFirst)
            if (!visit(own[nextOwn++])) return false;
        while (nextRemoved < removed.size() && CompareKeys(keyType, removed[nextRemoved], key) == comesFirst)
            ++nextRemoved;
        if (nextRemoved < removed.size() && CompareKeys(keyType, removed[nextRemoved], key) == 0) {
            ++nextRemoved;
            return true;
        }
        return visit(key);
    });
    // False means the visitor stopped or a page failed; the added keys still waiting must not be
    // delivered then.
    if (!whole) return false;
    // Added keys that sort after the last committed key.
    while (nextOwn < own.size())
        if (!visit(own[nextOwn++])) return false;
    return true;
}

bool WalkClaimedIndex(int16_t index, uint8_t ascending, const IndexKeyVisitor& visit) {
    IndexDescriptor* descriptor = GetIndexDescriptor(index);
    if (!descriptor) return false;
    return WalkIndexTree(descriptor->root, ascending, visit);
}

// Returns true only if every key was visited; a visitor's own stop gives false just as a failure
// does.
bool WalkIndexTree(int32_t root, uint8_t ascending, const IndexKeyVisitor& visit) {
    bool failed = false;
    bool whole = WalkPage(root, ascending, visit, 0, &failed);
    return whole && !failed;
}

std::vector<IndexKey> CollectIndexKeys(int16_t index) {
    std::vector<IndexKey> keys;
    WalkClaimedIndex(index, 1, [&](const IndexKey& key) {
        keys.push_back(key);
        return true;
    });
    return keys;
}

// The caller disposes of the returned handle. Records numbered past the table's end, such as a
// transaction's own, get no bit, so fewer bits than the selection's count may be set.
Handle SelectionBitmap(int16_t table) {
    int32_t records = TableRecordCount(table);
    Handle bitmap = TbxNewHandle(records / 8 + 4);
    if (!bitmap) return 0;
    std::memset(TbxDeref(bitmap), 0, size_t(records / 8 + 4));
    TableContext* context = GetTableContext(table);
    if (!context) return bitmap;
    if (context->bitmapForm) {
        // The two handles can differ in size, so the smaller one limits the copy.
        int32_t size = std::min(TbxGetHandleSize(bitmap), TbxGetHandleSize(context->list));
        std::memcpy(TbxDeref(bitmap), TbxDeref(context->list), size_t(size));
        return bitmap;
    }
    int32_t n = context->count;
    for (int32_t i = 0; i < n; ++i) {
        int32_t record = GetSelectedRecordNumber(i, table);
        if (record >= 0 && record < records) SetMapBit(reinterpret_cast<uint8_t*>(TbxDeref(bitmap)), record);
    }
    return bitmap;
}

// The count is read before the selection is emptied, and it includes records the bitmap cannot
// hold.
Handle TakeSelectionAsBitmap(int16_t table, int32_t* count) {
    TableContext* context = GetTableContext(table);
    *count = context ? context->count : 0;
    Handle bitmap = SelectionBitmap(table);
    ResizeSelection(table, 0);
    return bitmap;
}

void SetSelectionRecords(int16_t table, const std::vector<int32_t>& records) {
    // A selection kept as a bitmap (every record) becomes a list first: the
    // numbers written next are positions' records, not bits.
    ResizeSelection(table, 0);
    ResizeSelection(table, int32_t(records.size()));
    // The given order becomes the selection's order, which is how an index-ordered list takes
    // effect.
    for (size_t i = 0; i < records.size(); ++i) SetSelectedRecordNumber(int32_t(i), table, records[i]);
    if (TableContext* context = GetTableContext(table)) {
        context->position = 0;
        context->changed = 1;
    }
}
