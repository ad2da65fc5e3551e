// The explorer's memory branch: how the database cache area is used,
// category by category and table by table, index by index and segment by
// segment. A measure is a count of handles that lie in the cache area and
// their bytes (each with its 16-byte block header); handles outside the area
// and absent ones add nothing. The figures are walked anew at each display.
#include "engine/tools/debugger/ExplorerNodes.h"

#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/DataFile.h"
#include "engine/db/Indexes.h"
#include "engine/db/NamedSets.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/Tokenizer.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/util/memory/PStrings.h"
#include "engine/lang/text/ValueText.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// Running sum of a walk. Count and bytes grow together, so a handle either adds one to the count
// and its full size to the bytes, or changes neither. The bytes are 64 bits wide because the sums
// of many tables may pass the 32-bit range; Clamp narrows them just before they are formatted.
struct Measure {
    int32_t count = 0;
    int64_t bytes = 0;
    void Add(Handle h) {
        if (!h) return;
        // A size of 0 or less marks a handle that is not counted, so the test must come before
        // both additions. Otherwise the count would include handles whose bytes are missing.
        const int32_t size = CacheBlockTotalSize(h);
        if (size <= 0) return;
        ++count;
        bytes += size;
    }
    // Merges a partial sum, such as one table's, into a larger one. Nothing is checked for
    // overlap: a handle present in both sums is counted twice.
    void Add(const Measure& other) {
        count += other.count;
        bytes += other.bytes;
    }
};

// The 32-bit entry i of a block of handles (0 past its end).
Handle EntryOf(Handle block, int32_t i) {
    // The size test asks for the end of the entry, not its start. A block of 1024 bytes holds
    // entries 0 to 255: entry 255 needs 1024 bytes and is read, entry 256 would need 1028 and
    // gives 0. Callers can therefore loop to a fixed limit over a block that is shorter.
    if (!block || i < 0 || TbxGetHandleSize(block) < (i + 1) * 4) return 0;
    Handle entry = 0;
    std::memcpy(&entry, TbxDeref(block) + i * 4, 4);
    return entry;
}

// A handle that a tree entry holds: not 0, even, not -1.
bool IsHandleEntry(Handle entry) { return entry != 0 && (entry & 1) == 0 && entry != Handle(0xFFFFFFFF); }

// A tree of three levels of `fan` entries: the blocks of the first two
// levels (with the root) and the leaves under them.
void MeasureTree(Handle root, int32_t fan, Measure* blocks, Measure* leaves) {
    // Either result may be null to leave that part out, and both may point to the same Measure to
    // get one sum of the whole tree. A fan of 256 gives room for 256 * 256 * 256 = 16777216
    // leaves, so skipping an empty entry at a high level saves a large part of the walk.
    if (!IsHandleEntry(root)) return;
    if (blocks) blocks->Add(root);
    for (int32_t a = 0; a < fan; ++a) {
        Handle second = EntryOf(root, a);
        if (!IsHandleEntry(second)) continue;
        if (blocks) blocks->Add(second);
        for (int32_t b = 0; b < fan; ++b) {
            Handle third = EntryOf(second, b);
            if (!IsHandleEntry(third)) continue;
            if (blocks) blocks->Add(third);
            // Without a leaf result the innermost loop has nothing to add, so its `fan` lookups
            // are saved for this block.
            if (!leaves) continue;
            for (int32_t c = 0; c < fan; ++c) {
                Handle leaf = EntryOf(third, c);
                if (IsHandleEntry(leaf)) leaves->Add(leaf);
            }
        }
    }
}

// Calls visit for every process in use with table contexts.
template <typename Visit> void ForEachProcessWithTables(Visit visit) {
    // Process numbers start at 1 and the last one is included. The test for tableContexts is what
    // lets ContextOf index the array without a check of its own.
    for (int16_t n = 1; n <= ProcessRecordCount(); ++n) {
        ProcessRecord* record = ProcessRecordAt(n);
        if (record && record->inUse && !record->released && record->tableContexts) visit(record);
    }
}

TableContext* ContextOf(ProcessRecord* record, int16_t table) {
    // Table numbers start at 1 and slots at 0, so table 1 is in slot 0. A null result stands for a
    // number outside the slots as well as for an empty slot, and callers test for it before use.
    if (table < 1 || table > kTableContextSlots) return nullptr;
    return record->tableContexts[table - 1];
}

// --- Per item ---

Measure RecordDirectory(int16_t table) {
    Measure m;
    if (TableDescriptor* d = GetTableDescriptor(table)) m.Add(d->freedAreas);
    return m;
}

// Passes the same Measure for blocks and leaves, so the tree's own blocks are part of the figure
// along with the records under them.
Measure CachedRecords(int16_t table) {
    Measure m;
    if (TableDescriptor* d = GetTableDescriptor(table)) MeasureTree(d->recordCacheRoot, 256, &m, &m);
    return m;
}

// Index page directory of index n: its root of 512 blocks of 512 pages.
Measure IndexPages(int16_t index) {
    Measure m;
    // Index n has its root at entry n - 1 of the shared block of roots: index 3 is entry 2, at
    // bytes 8 to 11. An index number outside the root count yields 0 and so an empty measure.
    Handle root = index >= 1 && index <= gCacheDirectory.indexRootCount ? EntryOf(gCacheDirectory.indexRoots, index - 1)
                                                                        : 0;
    if (!IsHandleEntry(root)) return m;
    m.Add(root);
    // Two levels of 512 entries reach 512 * 512 = 262144 pages for one index. The root and the
    // blocks of the second level are added as well as the pages.
    for (int32_t a = 0; a < 512; ++a) {
        Handle block = EntryOf(root, a);
        if (!IsHandleEntry(block)) continue;
        m.Add(block);
        for (int32_t b = 0; b < 512; ++b) {
            Handle page = EntryOf(block, b);
            if (IsHandleEntry(page)) m.Add(page);
        }
    }
    return m;
}

Measure AddressPages(int16_t table) {
    Measure m;
    TableDescriptor* d = GetTableDescriptor(table);
    if (!d) return m;
    m.Add(d->loadedPages);
    // The number of pages is taken from pageList, at 4 bytes an entry, while the handles
    // themselves are read from loadedPages. A pageList of 40 bytes means 10 pages. If loadedPages
    // is shorter, EntryOf returns 0 for the rest and those pages add nothing.
    const int32_t pages = d->pageList ? TbxGetHandleSize(d->pageList) / 4 : 0;
    for (int32_t i = 0; i < pages; ++i) m.Add(EntryOf(d->loadedPages, i));
    m.Add(d->pageList);
    return m;
}

Measure IndexPageList(int16_t index) {
    Measure m;
    IndexDescriptor* d = GetIndexDescriptor(index);
    // A descriptor marked as a free slot describes no index, so its handles are left unread.
    if (!d || d->keyType == kFreeIndexSlot) return m;
    // Here the page count comes from the very block that holds the page handles; pageList is added
    // just for its own size.
    const int32_t pages = d->addressPages ? TbxGetHandleSize(d->addressPages) / 4 : 0;
    for (int32_t i = 0; i < pages; ++i) m.Add(EntryOf(d->addressPages, i));
    m.Add(d->addressPages);
    m.Add(d->pageList);
    return m;
}

Measure SegmentMap(int16_t segment) {
    Measure m;
    SegmentState* state = SegmentRuntime(segment);
    DataSegment* entry = SegmentEntry(segment);
    if (!state || !entry) return m;
    // The unit test prevents a division by zero; a segment without a unit counts as having 0
    // units.
    const int32_t units = entry->unit > 0 ? entry->allocatedEnd / entry->unit : 0;
    // One page covers 4096 units, and the + 1 takes in the last, partly used page. With a unit of
    // 128 and an allocatedEnd of 1280000 there are 10000 units; 10000 / 4096 is 2, so 3 pages are
    // looked up. At an exact multiple the extra lookup is harmless if the block ends there, since
    // EntryOf then gives 0.
    const int32_t pages = units / 4096 + 1;
    for (int32_t i = 0; i < pages; ++i) m.Add(EntryOf(state->loadedPages, i));
    m.Add(state->bitmapDirectory);
    m.Add(state->loadedPages);
    m.Add(state->largestRuns);
    return m;
}

Measure Selections(int16_t table) {
    Measure m;
    ForEachProcessWithTables([&](ProcessRecord* record) {
        TableContext* context = ContextOf(record, table);
        if (!context) return;
        // A paged list is a block of page handles, so its pages are added first and the block
        // itself after the test. An unpaged list is a single block and needs just the second step.
        if (context->paged) {
            const int32_t pages = context->list ? TbxGetHandleSize(context->list) / 4 : 0;
            for (int32_t i = 0; i < pages; ++i) m.Add(EntryOf(context->list, i));
        }
        m.Add(context->list);
        m.Add(context->transactionHighlightBitmap);
        // The lists of the process's named selections not in bitmap form.
        for (Handle s = record->namedSelections; s; std::memcpy(&s, TbxDeref(s), 4)) {
            // Each named selection starts with the handle of the next one. The size test must
            // precede the read of byte 97, and a block that is too small ends the walk. Entry 25
            // is the handle at byte 100 (25 * 4).
            if (TbxGetHandleSize(s) < kNamedSelectionSize) break;
            if (TbxDeref(s)[97] == 0) m.Add(EntryOf(s, 25));
        }
    });
    for (Handle s = FirstInterprocessSelection(); s; std::memcpy(&s, TbxDeref(s), 4)) {
        if (TbxGetHandleSize(s) < kNamedSelectionSize) break;
        if (TbxDeref(s)[97] == 0) m.Add(EntryOf(s, 25));
    }
    return m;
}

// Feeds both trees of a table, for the processes that are in a transaction, into the same results.
// The null rules of MeasureTree carry over, which is how TransactionLeaves and TransactionBlocks
// split one walk into two separate figures.
void TransactionTrees(int16_t table, Measure* blocks, Measure* leaves) {
    ForEachProcessWithTables([&](ProcessRecord* record) {
        if (!record->inTransaction) return;
        TableContext* context = ContextOf(record, table);
        if (!context) return;
        MeasureTree(context->existingRecordTree, 256, blocks, leaves);
        MeasureTree(context->newRecordTree, 256, blocks, leaves);
    });
}

Measure TransactionLeaves(int16_t table) {
    Measure m;
    TransactionTrees(table, nullptr, &m);
    return m;
}

Measure TransactionBlocks(int16_t table) {
    Measure m;
    TransactionTrees(table, &m, nullptr);
    return m;
}

// Takes no table or index number: it sums over the processes in a transaction. Each entry of
// indexPageTables is walked as two levels of 512 entries, the same shape that IndexPages expects
// of an index root.
Measure TransactionPages() {
    Measure m;
    ForEachProcessWithTables([&](ProcessRecord* record) {
        if (!record->inTransaction) return;
        Handle table = record->indexPageTables;
        if (!IsHandleEntry(table)) return;
        m.Add(table);
        const int32_t entries = TbxGetHandleSize(table) / 4;
        for (int32_t i = 0; i < entries; ++i) {
            Handle first = EntryOf(table, i);
            if (!IsHandleEntry(first)) continue;
            m.Add(first);
            for (int32_t a = 0; a < 512; ++a) {
                Handle second = EntryOf(first, a);
                if (!IsHandleEntry(second)) continue;
                m.Add(second);
                for (int32_t b = 0; b < 512; ++b) {
                    Handle page = EntryOf(second, b);
                    if (IsHandleEntry(page)) m.Add(page);
                }
            }
        }
        m.Add(record->transactionRecords);
    });
    return m;
}

// --- Per category ---

// The items of a category: tables, indexes or segments.
int16_t ItemCount(int32_t kind) {
    // The count is also the highest valid item number, since items are numbered from 1. Kinds not
    // named here are counted by table.
    switch (kind) {
    case 17:
    case 19: return IndexDescriptorCount();
    case 20: return DataSegmentCount();
    default: return GetTableCount();
    }
}

// The one place that ties a category to its walk. A new category also needs its entries in
// ItemCount, CountType and the name tables, or its lines come out empty or unnamed.
Measure ItemMeasure(int32_t kind, int16_t item) {
    switch (kind) {
    case 15: return RecordDirectory(item);
    case 16: return CachedRecords(item);
    case 17: return IndexPages(item);
    case 18: return AddressPages(item);
    case 19: return IndexPageList(item);
    case 20: return SegmentMap(item);
    case 21: return Selections(item);
    case 22: return TransactionLeaves(item);
    case 23: return TransactionBlocks(item);
    default: return Measure();
    }
}

Measure CategoryMeasure(int32_t kind) {
    Measure m;
    // Kind 24 has no items of its own. It is the sum of the leaves (22), the transaction pages and
    // the blocks (23), so the recursion goes just one level deep.
    if (kind == 24) {
        m.Add(CategoryMeasure(22));
        m.Add(TransactionPages());
        m.Add(CategoryMeasure(23));
        return m;
    }
    for (int16_t item = 1; item <= ItemCount(kind); ++item) m.Add(ItemMeasure(kind, item));
    // The block of roots is shared by the indexes, so it is added once here and not in IndexPages.
    // The category can therefore show more than the sum of its index lines.
    if (kind == 17) m.Add(gCacheDirectory.indexRoots);
    return m;
}

Measure CacheBlocks() {
    Measure m;
    // Walks the cache area block by block instead of following handles, so it also meets blocks
    // that no category reaches.
    for (Ptr block = GetCacheAreaStart(); block; block = NextCacheBlock(block)) {
        const CacheBlockHeader* header = CacheBlockHeaderOf(block);
        if (!(header->flags & kCacheBlockInUse) || header->size < 0) continue;
        ++m.count;
        // The header size is widened before the 16 bytes are added: a block of size 100 adds 116
        // bytes.
        m.bytes += int64_t(header->size) + 16;
    }
    return m;
}

// Cuts off at the top end only, which is enough because the byte sums are built from positive
// sizes. A sum of 3000000000 becomes 2147483647.
int32_t Clamp(int64_t n) { return n > INT32_MAX ? INT32_MAX : int32_t(n); }

// The value text of a measure: the share of the cache area, or with numbers
// shown and timing on, the bytes, the share and the count with its word
// (item 29 for a negated count).
void MeasureText(const Measure& m, int32_t count, uint32_t flags, uint8_t* out) {
    // The sign of count serves only to choose the word; the digits show its absolute value. A
    // count of -12 prints 12 with item 29, while 12 prints 12 with item 28. A count of 0 has no
    // sign and gets item 28.
    uint8_t percent[32];
    PercentOf(Clamp(m.bytes), gCache.areaSize, percent);
    static const uint8_t sign[] = {1, '%'};
    if (!(flags & kShowNumbers) || !ExplorerTimingOn) {
        BuildPString(out, 256, {percent, sign});
        return;
    }
    uint8_t bytes[256], digits[24], word[256];
    FormatByteSize(Clamp(m.bytes), bytes, 256);
    ExplorerNumberText(count < 0 ? -count : count, digits, sizeof digits);
    ExplorerStringItem(kMemoryNamesList, count < 0 ? 29 : 28, word, 256);
    // The octal escape that starts each literal is its Pascal length byte, so it must be changed
    // along with the text: 4 covers the percent sign, the parenthesis, the comma and the space. No
    // space is put between digits and word here.
    BuildPString(out, 256, {bytes, reinterpret_cast<const uint8_t*>("\002 ("), percent,
                            reinterpret_cast<const uint8_t*>("\004%), "), digits, word});
}

// Cache hits of a category: (hits, lookups).
void CacheHits(int32_t category, int32_t* hits, int32_t* lookups) {
    *hits = *lookups = 0;
    // Both results were cleared above, so a category without a case here reports 0 hits of 0
    // lookups.
    switch (category) {
    case 0:
        *hits = gCacheStatistics.hits;
        *lookups = gCacheStatistics.lookups;
        break;
    case 1:
        *hits = gCacheStatistics.recordHits;
        *lookups = gCacheStatistics.recordLookups;
        break;
    case 2:
        *hits = gCacheStatistics.indexPageHits;
        *lookups = gCacheStatistics.indexPageLookups;
        break;
    default: break;
    }
}

// One hit rate line. The category number selects both the counters, through CacheHits, and the
// name, so the two tables must stay in step.
class CacheHitsNode : public ExplorerNode {
public:
    explicit CacheHitsNode(int32_t which) : ExplorerNode(37), category(which) {}
    ExplorerNode* Clone() override { return new CacheHitsNode(category); }
    bool Equals(ExplorerNode* other) override {
        // The base test compares the node types and comes first, so the cast is not reached for a
        // node of another type.
        return ExplorerNode::Equals(other) && static_cast<CacheHitsNode*>(other)->category == category;
    }
    int16_t GetIconId() override { return 877; }
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) override {
        // Indexed by category: category 1 takes item 15 and category 5 item 22. A number outside 0
        // to 5 falls back to item 2, the name of category 0.
        static const int16_t kItems[] = {2, 15, 17, 19, 21, 22};
        ExplorerStringItem(kMemoryNamesList, category >= 0 && category <= 5 ? kItems[category] : 2, out,
                         int16_t(maximum + 1));
    }
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t flags) override {
        int32_t hits = 0, lookups = 0;
        CacheHits(category, &hits, &lookups);
        uint8_t percent[32], text[256];
        PercentOf(hits, lookups, percent);
        if ((flags & kShowNumbers) && ExplorerTimingOn) {
            uint8_t a[24], b[24];
            ExplorerNumberText(hits, a, sizeof a);
            ExplorerNumberText(lookups, b, sizeof b);
            // With numbers shown and timing on, 90 hits in 120 lookups read as 90 / 120, followed
            // by the percentage in parentheses. Otherwise the percentage stands alone.
            BuildPString(text, 256, {a, reinterpret_cast<const uint8_t*>("\003 / "), b,
                                     reinterpret_cast<const uint8_t*>("\002 ("), percent,
                                     reinterpret_cast<const uint8_t*>("\002%)")});
        } else {
            BuildPString(text, 256, {percent, reinterpret_cast<const uint8_t*>("\001%")});
        }
        CopyPString(text, out, int16_t(maximum + 1));
    }
    int32_t category;
};

class CacheBlocksNode : public ExplorerNode {
public:
    CacheBlocksNode() : ExplorerNode(36) {}
    ExplorerNode* Clone() override { return new CacheBlocksNode(); }
    int16_t GetIconId() override { return 877; }
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) override {
        ExplorerStringItem(kMemoryNamesList, 3, out, int16_t(maximum + 1));
    }
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t flags) override {
        const Measure m = CacheBlocks();
        uint8_t text[256];
        // The count is passed negated to get the other word of MeasureText (item 29); the bytes
        // and the share are not affected.
        MeasureText(m, -m.count, flags, text);
        CopyPString(text, out, int16_t(maximum + 1));
    }
};

// The count line of one table, index, segment or (type 41) the transaction
// pages; its type says its category.
class MemoryCountNode : public ExplorerCountNode {
public:
    // The first argument is the node type and the second the category. Apart from the test for
    // type 41, the category decides what is measured and how the line is named.
    MemoryCountNode(int32_t type, int32_t categoryKind, int16_t item)
        : ExplorerCountNode(type, item), kind(categoryKind) {}
    ExplorerNode* Clone() override { return new MemoryCountNode(nodeType, kind, number); }
    bool Equals(ExplorerNode* other) override {
        return ExplorerNode::Equals(other) && static_cast<MemoryCountNode*>(other)->kind == kind &&
               static_cast<MemoryCountNode*>(other)->number == number;
    }
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t flags) override;
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t flags) override {
        out[0] = 0;
        // The item number is tested against the current count at each display, and a number
        // outside it leaves the text empty. Type 41 is exempt because TransactionPages does not
        // use the number.
        if (nodeType != 41 && (number < 1 || number > ItemCount(kind))) return;
        const Measure m = nodeType == 41 ? TransactionPages() : ItemMeasure(kind, number);
        uint8_t text[256];
        MeasureText(m, m.count, flags, text);
        CopyPString(text, out, int16_t(maximum + 1));
    }
    int32_t kind;
};

void MemoryCountNode::GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t flags) {
    out[0] = 0;
    uint8_t text[256] = {0}, digits[24];
    if (nodeType == 41) {
        ExplorerStringItem(kMemoryNamesList, 14, text, 256);
        CopyPString(text, out, int16_t(maximum + 1));
        return;
    }
    if (number < 1 || number > ItemCount(kind)) return;
    ExplorerNumberText(number, digits, sizeof digits);
    if (kind == 17 || kind == 19) {
        // An index: its indexed field's full name, or its number.
        const bool numbered = (flags & kShowNumbers) != 0;
        // Items come in pairs, plain and numbered: 30 and 31 for kind 17, 32 and 33 for kind 19.
        // With numbers shown, kind 19 thus takes item 33.
        ExplorerStringItem(kMemoryNamesList, int16_t((kind == 17 ? 30 : 32) + (numbered ? 1 : 0)), text, 256);
        IndexDescriptor* d = GetIndexDescriptor(number);
        uint8_t name[256] = {0};
        // The descriptor is looked into only when the name is wanted. A free slot, or an index
        // whose table has no definition, leaves the name empty and the line shows just its label.
        if (numbered) CopyPString(digits, name, 256);
        else if (d && d->keyType != kFreeIndexSlot && GetTableDefinition(d->table))
            GetFieldFullName(GetTableDefinition(d->table), d->field, name);
        BuildPString(text, 256, {text, name});
    } else if (kind == 20) {
        ExplorerStringItem(kMemoryNamesList, 23, text, 256);
        BuildPString(text, 256, {text, digits});
    } else {
        // The table categories share one layout, label then table between two markers, and differ
        // only in the label item. A kind missing from this list would show no label.
        static const struct {
            int32_t kind;
            int16_t item;
        } kItems[] = {{15, 25}, {16, 16}, {18, 20}, {21, 24}, {22, 26}, {23, 27}};
        for (const auto& k : kItems)
            if (k.kind == kind) ExplorerStringItem(kMemoryNamesList, k.item, text, 256);
        uint8_t name[32];
        ExplorerTableName(number, name);
        BuildPString(text, 256, {text, ExplorerMarker(2), (flags & kShowNumbers) ? digits : name, ExplorerMarker(3)});
    }
    CopyPString(text, out, int16_t(maximum + 1));
}

// The count line type of a category's items.
int32_t CountType(int32_t kind) {
    switch (kind) {
    case 15: return 30;
    case 16: return 31;
    case 17:
    case 18: return 32;
    case 19: return 34;
    case 20: return 35;
    case 21: return 38;
    case 22: return 39;
    case 23: return 40;
    default: return 0;
    }
}

// A memory category (kinds 15 to 24) or the memory total (kind 14).
class MemoryBranch : public ExplorerBranchNode {
public:
    explicit MemoryBranch(int32_t kind) : ExplorerBranchNode(kind) {}
    ExplorerNode* Clone() override { return new MemoryBranch(branchKind); }
    int16_t GetIconId() override { return 877; }
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) override {
        // Indexed by kind - 14, and the order is not that of the items: kind 14 takes item 1, kind
        // 15 item 4 and kind 24 item 7. Kinds outside the range get item 1.
        static const int16_t kItems[] = {1, 4, 5, 6, 8, 9, 10, 11, 12, 13, 7};
        const int32_t at = branchKind - 14;
        ExplorerStringItem(kMemoryNamesList, at >= 0 && at <= 10 ? kItems[at] : 1, out, int16_t(maximum + 1));
    }
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t flags) override {
        uint8_t text[256];
        if (branchKind != 14) {
            const Measure m = CategoryMeasure(branchKind);
            MeasureText(m, m.count, flags, text);
        } else {
            Measure total;
            // The total covers kinds 15 to 21; the transaction kinds 22 to 24 are not part of this
            // sum.
            for (int32_t kind = 15; kind <= 21; ++kind) total.Add(CategoryMeasure(kind));
            uint8_t bytes[256], area[256], percent[32], digits[24];
            FormatByteSize(Clamp(total.bytes), bytes, 256);
            FormatByteSize(gCache.areaSize, area, 256);
            PercentOf(Clamp(total.bytes), gCache.areaSize, percent);
            ExplorerNumberText(total.count, digits, sizeof digits);
            BuildPString(text, 256, {bytes, reinterpret_cast<const uint8_t*>("\003 / "), area,
                                     reinterpret_cast<const uint8_t*>("\002 ("), percent,
                                     reinterpret_cast<const uint8_t*>("\004%), "), digits,
                                     reinterpret_cast<const uint8_t*>("\010 handles")});
        }
        CopyPString(text, out, int16_t(maximum + 1));
    }
    void FillLine(ExplorerNodeLine* line, ExecutionFrame* context) override {
        // The root stores its name in the line and is flagged as a branch. The categories below it
        // leave the line's text null and set only the icon and the child flag.
        if (branchKind == 14) {
            ExplorerBranchNode::FillLine(line, context);
            return;
        }
        ExplorerNode::FillLine(line, context);
        line->image = line->selectedImage = GetIconId();
        line->itemFlags |= kLineHasChildren;
    }
    bool Refresh(ExplorerListPane*, int32_t, uint8_t, ExplorerNodeLine*) override { return false; }
    void Populate(ExplorerListPane* pane, int32_t line) override;
};

void MemoryBranch::Populate(ExplorerListPane* pane, int32_t line) {
    int32_t after = -1;
    // Chains the lines in order: each new line goes after the last one that was inserted, and a
    // failed insertion leaves that position alone. A node that no one retained is deleted here, as
    // nothing else would free it.
    auto insert = [&](ExplorerNode* node) {
        const int32_t inserted = InsertNodeLine(pane, line, after, node);
        if (inserted >= 0) after = inserted;
        if (node->referenceCount < 1) delete node;
    };
    // The root lists its overall hit rate first and then the categories. Without timing just kinds
    // 16, 17 and 24 appear; timing adds the block count and kinds 15 and 18 to 21.
    if (branchKind == 14) {
        insert(new CacheHitsNode(0));
        if (ExplorerTimingOn) {
            insert(new CacheBlocksNode());
            insert(new MemoryBranch(15));
        }
        for (int32_t kind : {16, 17, 24}) insert(new MemoryBranch(kind));
        if (ExplorerTimingOn)
            for (int32_t kind : {18, 19, 20, 21}) insert(new MemoryBranch(kind));
        return;
    }
    if (branchKind == 24) {
        insert(new MemoryBranch(22));
        insert(new MemoryBranch(23));
        // The item number 1 is a filler, as type 41 ignores it in both its name and its value.
        insert(new MemoryCountNode(41, 24, 1));
        return;
    }
    static const struct {
        int32_t kind, category;
    } kHits[] = {{16, 1}, {17, 2}, {18, 3}, {19, 4}, {20, 5}};
    // At most one entry matches, so a category gets its hit rate line, if it has one, ahead of its
    // items.
    for (const auto& h : kHits)
        if (h.kind == branchKind) insert(new CacheHitsNode(h.category));
    const int32_t type = CountType(branchKind);
    // A line is made for each item, including those whose measure is empty.
    for (int16_t item = 1; item <= ItemCount(branchKind); ++item) insert(new MemoryCountNode(type, branchKind, item));
}

} // namespace

// Makes the root node alone. The categories are created when a line is expanded and Populate runs,
// so building the branch walks no cache data. The caller receives a node that it has to retain or
// delete.
ExplorerBranchNode* CreateMemoryBranch() { return new MemoryBranch(14); }
