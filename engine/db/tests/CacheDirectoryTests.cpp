#include "engine/db/AddressTables.h"
#include "engine/db/DataFile.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/FlushState.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/db/WriteBack.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <cstring>
#include <vector>

namespace {

Handle Entry(Handle block, int32_t i) {
    Handle h;
    std::memcpy(&h, TbxDeref(block) + 4 * i, 4);
    return h;
}

Handle NewImage(int32_t dataBytes, int16_t counter = 1) {
    Handle h = CacheAllocate(kCachedRecordHeaderSize + dataBytes, 7);
    std::memset(TbxDeref(h), 0, size_t(kCachedRecordHeaderSize + dataBytes));
    std::memcpy(TbxDeref(h), &counter, 2);
    return h;
}

int16_t Counter(Handle h) {
    int16_t v;
    std::memcpy(&v, TbxDeref(h), 2);
    return v;
}

class CacheDirectory : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(InitCacheArea(1 << 20));
        ResetCacheDirectory();
        ResetFlushState();
        SetTestTables({{"People", {{"Name", 0, 0, 0}}}});
        MakeTestProcessesWithContexts(1);
    }
    void TearDown() override {
        DisposeRecordTree(&GetTableDescriptor(1)->recordCacheRoot);
        ClearTestProcessesWithContexts();
        SetTestTables({});
        ResetCacheDirectory();
        FreeCacheArea();
        ResetErrorReporting();
    }
    static Handle Root() { return GetTableDescriptor(1)->recordCacheRoot; }
};

TEST_F(CacheDirectory, RecordNumbersWalkThreeLevels) {
    for (int32_t record : {0, 255, 256, 65535, 65536})
        ASSERT_TRUE(StoreRecordInCache(record, 1, NewImage(4)));
    Handle root = Root();
    ASSERT_NE(Entry(root, 0), 0u);
    ASSERT_NE(Entry(root, 1), 0u) << "65536 has a root entry of its own";
    Handle second = Entry(root, 0);
    Handle firstThird = Entry(second, 0), lastThird = Entry(second, 255);
    ASSERT_NE(firstThird, 0u);
    EXPECT_NE(Entry(second, 1), 0u) << "256 starts a third-level block";
    ASSERT_NE(lastThird, 0u) << "65535";
    EXPECT_EQ(Entry(firstThird, 0), LookupCachedRecord(0, 1))
        << "record 0 is each level's first entry";
    EXPECT_EQ(Entry(firstThird, 255), LookupCachedRecord(255, 1));
    EXPECT_EQ(Entry(lastThird, 255), LookupCachedRecord(65535, 1));
    EXPECT_EQ(Entry(Entry(Entry(root, 1), 0), 0), LookupCachedRecord(65536, 1));
    EXPECT_EQ(LookupCachedRecord(1, 1), 0u);
}

TEST_F(CacheDirectory, UsesCountUpToTenAndChangesStayNegative) {
    CacheStatistics before = gCacheStatistics;
    Handle clean = NewImage(4), changed = NewImage(4, -1);
    ASSERT_TRUE(StoreRecordInCache(1, 1, clean));
    EXPECT_EQ(gFlush.changedBlocks, 0);
    ASSERT_TRUE(StoreRecordInCache(2, 1, changed));
    EXPECT_EQ(gFlush.changedBlocks, 1) << "a changed image waits for the flush";
    for (int i = 0; i < 11; ++i) {
        LookupCachedRecord(1, 1);
        LookupCachedRecord(2, 1);
    }
    EXPECT_EQ(Counter(clean), 10);
    EXPECT_EQ(Counter(changed), -10);
    EXPECT_EQ(gCacheStatistics.recordLookups - before.recordLookups, 22);
    EXPECT_EQ(gCacheStatistics.recordHits - before.recordHits, 22);
    // A new copy takes the old counter a step further from 0.
    Handle replacement = NewImage(4);
    ASSERT_TRUE(StoreRecordInCache(2, 1, replacement));
    EXPECT_EQ(LookupCachedRecord(2, 1), replacement);
    EXPECT_EQ(Counter(replacement), -11 + 1 - 1) << "-10 became -11, then one more use";
}

TEST_F(CacheDirectory, RemovingTheOnlyRecordFreesEveryLevel) {
    int32_t blocks = CacheBlocksInUse();
    ASSERT_TRUE(StoreRecordInCache(70000, 1, NewImage(10)));
    EXPECT_EQ(CacheBlocksInUse(), blocks + 4) << "three levels and the image";
    RemoveCachedRecord(70000, 1);
    EXPECT_EQ(Root(), 0u);
    EXPECT_EQ(CacheBlocksInUse(), blocks);
    // Blocks the flush is walking stay.
    ASSERT_TRUE(StoreRecordInCache(5, 1, NewImage(10)));
    HoldFlushBit(kFlushRecordLevel1, RecordLevel1Unit(1, 0));
    RemoveCachedRecord(5, 1);
    EXPECT_NE(Root(), 0u);
    EXPECT_NE(Entry(Root(), 0), 0u);
    EXPECT_EQ(Entry(Entry(Root(), 0), 0), 0u) << "the emptied third level went";
    ReleaseFlushBit(kFlushRecordLevel1, RecordLevel1Unit(1, 0));
}

// A cursor answers what the tree holds now, after every kind of change
// between two of its lookups: entries stored and removed under the block it
// remembers, that block freed and a new one made under the same number
// (its handle may well be the freed one's), the whole tree disposed.
TEST_F(CacheDirectory, ACursorSeesEveryChangeOfTheTree) {
    RecordCacheCursor cursor;
    auto same = [&](int32_t record, const char* step) {
        Handle peeked = PeekCachedRecordAt(&cursor, record, 1);
        EXPECT_EQ(peeked, PeekCachedRecord(record, 1)) << step << ", record " << record;
        CacheStatistics before = gCacheStatistics;
        int16_t counter = peeked ? Counter(peeked) : 0;
        EXPECT_EQ(LookupCachedRecordAt(&cursor, record, 1), peeked) << step << ", record " << record;
        EXPECT_EQ(gCacheStatistics.recordLookups - before.recordLookups, 1) << step;
        EXPECT_EQ(gCacheStatistics.recordHits - before.recordHits, peeked ? 1 : 0) << step;
        if (peeked) {
            EXPECT_EQ(Counter(peeked), std::min(counter + 1, 10)) << step << ": a use counted";
        }
    };
    for (int32_t record : {-1, 0, 5, 300, 1 << 24}) same(record, "empty tree");
    Handle five = NewImage(4);
    ASSERT_TRUE(StoreRecordInCache(5, 1, five));
    for (int32_t record : {5, 6, 300}) same(record, "one record");
    ASSERT_TRUE(StoreRecordInCache(6, 1, NewImage(4)));
    same(6, "a second record under the remembered block");
    ASSERT_TRUE(StoreRecordInCache(5, 1, NewImage(4)));
    same(5, "a record replaced");
    RemoveCachedRecord(6, 1);
    same(6, "a record removed");
    // Only the remembered third level goes (the flush holds the others); the
    // next block made takes its handle first, and a new third level comes.
    HoldFlushBit(kFlushRecordLevel1, RecordLevel1Unit(1, 0));
    RemoveCachedRecord(5, 1);
    Handle taker = NewImage(4);
    ASSERT_TRUE(StoreRecordInCache(6, 1, taker));
    ReleaseFlushBit(kFlushRecordLevel1, RecordLevel1Unit(1, 0));
    for (int32_t record : {6, 5}) same(record, "the third level made again under the same root");
    RemoveCachedRecord(6, 1);
    EXPECT_EQ(Root(), 0u);
    same(5, "every level freed");
    // New levels under the same numbers, their handles likely the old ones'.
    ASSERT_TRUE(StoreRecordInCache(7, 1, NewImage(4)));
    for (int32_t record : {5, 7}) same(record, "levels made again");
    ASSERT_TRUE(StoreRecordInCache(70000, 1, NewImage(4)));
    for (int32_t record : {70000, 7, 70001}) same(record, "another root entry");
    DisposeRecordTree(&GetTableDescriptor(1)->recordCacheRoot);
    ASSERT_TRUE(StoreRecordInCache(70001, 1, NewImage(4)));
    for (int32_t record : {70000, 70001, 7}) same(record, "tree disposed and made again");
}

// A plain lookup goes through the third-level block it used last while it
// is provably the tree's: a loop reading records in order, across many
// third-level blocks and two root entries, gets what a walk of the tree
// from its root gets, whatever happens to the tree between two lookups.
TEST_F(CacheDirectory, LookupsInRecordOrderAnswerWhatTheTreeHolds) {
    std::vector<int32_t> numbers;
    for (int32_t record = 0; record < 1500; ++record) numbers.push_back(record);
    for (int32_t record = 65530; record < 65800; ++record) numbers.push_back(record);
    for (int32_t record : numbers) ASSERT_TRUE(StoreRecordInCache(record, 1, NewImage(4)));
    // What happens to the tree just before record n is looked up.
    struct Change {
        int32_t at;
        const char* what;
        std::function<void()> apply;
    };
    auto removeBlock = [](int32_t first) {
        for (int32_t record = first; record < first + 256; ++record) RemoveCachedRecord(record, 1);
    };
    const Change changes[] = {
        {3, "the record removed and its number stored again",
         [] {
             RemoveCachedRecord(3, 1);
             ASSERT_TRUE(StoreRecordInCache(3, 1, NewImage(6)));
         }},
        {10, "the record removed, not stored again", [] { RemoveCachedRecord(10, 1); }},
        {20, "the record replaced by a larger image", [] { ASSERT_TRUE(StoreRecordInCache(20, 1, NewImage(300))); }},
        {40, "every block moved down by a compaction",
         [] {
             for (int32_t record = 30; record < 60; record += 2) RemoveCachedRecord(record, 1);
             CompactCacheArea();
         }},
        {300, "the whole third level of the record released and made again",
         [&] {
             removeBlock(256);
             ASSERT_TRUE(StoreRecordInCache(300, 1, NewImage(4)));
         }},
        {520, "the current block's records released by the write-back",
         [] {
             int32_t freed = 0;
             ReleaseCachedRecordsOfTable(1, 32767, &freed, 100 * 24);
         }},
        {700, "the next block released before the loop reaches it", [&] { removeBlock(768); }},
        {1000, "a block under another root entry released", [&] { removeBlock(65536); }},
        {65600, "the tree disposed and one record stored again",
         [] {
             DisposeRecordTree(&GetTableDescriptor(1)->recordCacheRoot);
             ASSERT_TRUE(StoreRecordInCache(65601, 1, NewImage(4)));
         }},
    };
    size_t next = 0;
    for (int32_t record : numbers) {
        const char* what = "no change";
        if (next < std::size(changes) && changes[next].at == record) {
            what = changes[next].what;
            changes[next++].apply();
        }
        Handle walked = PeekCachedRecord(record, 1);
        EXPECT_EQ(LookupCachedRecord(record, 1), walked) << what << ", record " << record;
        // The record before and after, out of order.
        for (int32_t other : {record - 1, record + 1})
            EXPECT_EQ(LookupCachedRecord(other, 1), PeekCachedRecord(other, 1)) << what << ", record " << other;
    }
    EXPECT_EQ(next, std::size(changes));
}

// The area formatted again hands out the same handles: a new tree of the
// table is made of blocks whose handles the old tree's had, and a lookup
// after it must not take the old third-level block for the new one.
TEST_F(CacheDirectory, LookupsAfterTheAreaIsFormattedAgainWalkTheNewTree) {
    // The old tree's third level of record 5 is made after another one, the
    // new tree's first: the roots share a handle, the third levels do not.
    // Both trees are made in a freshly formatted area, so that their
    // blocks take the handles in the same order.
    ASSERT_TRUE(InitCacheArea(1 << 20));
    for (int32_t record : {300, 5}) ASSERT_TRUE(StoreRecordInCache(record, 1, NewImage(4)));
    Handle oldRoot = Root(), oldThird = Entry(Entry(Root(), 0), 0);
    ASSERT_NE(LookupCachedRecord(5, 1), 0u);
    // The old tree goes with the area, not released block by block.
    GetTableDescriptor(1)->recordCacheRoot = 0;
    ASSERT_TRUE(InitCacheArea(1 << 20));
    Handle seven = NewImage(4);
    ASSERT_TRUE(StoreRecordInCache(7, 1, seven));
    std::vector<Handle> fillers; // the old third level's handle names one of these now
    for (int i = 0; i < 4; ++i) fillers.push_back(NewImage(40));
    ASSERT_EQ(Root(), oldRoot) << "the case needs the new root to have the old root's handle";
    ASSERT_NE(Entry(Entry(Root(), 0), 0), oldThird);
    EXPECT_EQ(LookupCachedRecord(7, 1), seven);
    EXPECT_EQ(LookupCachedRecord(5, 1), 0u);
    for (Handle h : fillers) CacheRelease(h);
}

TEST_F(CacheDirectory, IndexPageUsesRestartAt100) {
    Handle page = CacheAllocate(1536, 8);
    std::memset(TbxDeref(page), 0, 1536);
    ASSERT_TRUE(EnterIndexPageInCache(700, 3, page));
    EXPECT_EQ(gCacheDirectory.indexRootCount, 3);
    int16_t uses = 31999;
    std::memcpy(TbxDeref(page), &uses, 2);
    EXPECT_EQ(LookupCachedIndexPage(700, 3, 1), page);
    std::memcpy(&uses, TbxDeref(page), 2);
    EXPECT_EQ(uses, 32000);
    LookupCachedIndexPage(700, 3, 1);
    std::memcpy(&uses, TbxDeref(page), 2);
    EXPECT_EQ(uses, 100);
    LookupCachedIndexPage(700, 3, 0);
    std::memcpy(&uses, TbxDeref(page), 2);
    EXPECT_EQ(uses, 100) << "an uncounted lookup";
    gFlush.blockBeingWritten = page;
    RemoveCachedIndexPage(700, 3);
    EXPECT_EQ(LookupCachedIndexPage(700, 3, 0), page) << "not while the flush writes it";
    gFlush.blockBeingWritten = 0;
    RemoveCachedIndexPage(700, 3);
    EXPECT_EQ(LookupCachedIndexPage(700, 3, 0), 0u);
    CacheRelease(Entry(gCacheDirectory.indexRoots, 2));
    CacheRelease(gCacheDirectory.indexRoots);
}

// The running process's transaction file, made afresh with these bytes.
int16_t WriteTransactionFile(const std::string& bytes) {
    ResetTransactionState();
    CurrentProcessRecord()->transactionFileEnd = -1;
    int16_t ref = OpenTransactionFile();
    int32_t n = int32_t(bytes.size());
    if (ref && TbxFSWrite(ref, &n, bytes.data()) != noErr) return 0;
    return ref;
}

TEST_F(CacheDirectory, TransactionEntriesAreReadBackFromTheTransactionFile) {
    // An image written out at position 8: its length, then its bytes.
    std::string bytes(8, '\0');
    const uint8_t image[12] = {12, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd'};
    bytes.append(reinterpret_cast<const char*>(image), 4);
    bytes.append(reinterpret_cast<const char*>(image), 12);
    ASSERT_NE(WriteTransactionFile(bytes), 0);

    ASSERT_TRUE(EnterRecordInCache(3, 1, Handle(-1)));
    EXPECT_EQ(CachedRecordHandle(3, 1), Handle(-1))
        << "deleted in the transaction: answered, not read";
    ASSERT_TRUE(EnterRecordInCache(18000004, 1, Handle(8 + 1)));
    EXPECT_EQ(CachedRecordHandle(-18000004, 1), Handle(9)) << "negated: the entry as it stands";
    Handle read = CachedRecordHandle(18000004, 1);
    ASSERT_NE(read, Handle(9));
    ASSERT_NE(read, 0u);
    EXPECT_EQ(CacheBlockSize(read), 12);
    int32_t position;
    std::memcpy(&position, TbxDeref(read), 4);
    EXPECT_EQ(position, 8);
    EXPECT_EQ(std::memcmp(TbxDeref(read) + 8, "abcd", 4), 0);
    EXPECT_EQ(CachedRecordHandle(-18000004, 1), read) << "the entry now holds the image";
    // A new image takes over the old one's place in the file.
    Handle newer = CacheAllocate(12, 7);
    std::memset(TbxDeref(newer), 0, 12);
    ASSERT_TRUE(EnterRecordInCache(18000004, 1, newer));
    std::memcpy(&position, TbxDeref(newer), 4);
    EXPECT_EQ(position, 8);
    ResetTransactionState();
}

TEST_F(CacheDirectory, ATransactionIndexPageWithTooManyKeysIsRefused) {
    gDataFile.indexDescriptors = TbxNewHandleClear(44);
    gDataFile.tableDirectory = NewTableDirectory();
    TableDirectoryHead()->indexCount = 1;
    GetIndexDescriptor(1)->halfMaxKeys = 64; // at most 128 keys a page
    for (int16_t keys : {128, 129}) {
        // A stored page: used length, key count, leftmost child, keys, offsets.
        std::string bytes;
        uint16_t used = 12;
        bytes.append(reinterpret_cast<const char*>(&used), 2);
        bytes.append(reinterpret_cast<const char*>(&keys), 2);
        bytes.append(4, '\xFF');
        bytes.append(used, 'k');
        bytes.append(size_t(4 * keys), '\0');
        ASSERT_NE(WriteTransactionFile(bytes), 0);
        ASSERT_TRUE(NoteTransactionIndexPage(5, 1, Handle(1)));
        gUtil.LastToolboxError = 0;
        Handle page = ReadIndexPageFromTransaction(5, 1);
        if (keys == 128) {
            ASSERT_NE(page, 0u);
            int16_t count;
            std::memcpy(&count, TbxDeref(page) + kIndexPageKeyCount, 2);
            EXPECT_EQ(count, 128);
            EXPECT_EQ(TbxDeref(page)[kIndexPageUsedLength], 12);
            EXPECT_EQ(CacheBlockSize(page), 1536);
        } else {
            EXPECT_EQ(page, 0u);
            EXPECT_EQ(gUtil.LastToolboxError, -10501);
        }
        RemoveProcessIndexPage(5, 1);
        EXPECT_EQ(ReadIndexPageFromTransaction(-5, 1), 0u);
        ResetTransactionState();
    }
    if (CurrentProcessRecord()->indexPageTables)
        CacheRelease(CurrentProcessRecord()->indexPageTables);
    CurrentProcessRecord()->indexPageTables = 0;
    CurrentProcessRecord()->indexPageCount = 0;
    ResetDataFileState();
}

} // namespace
