/*
 * Checks how record numbers and index page numbers lead to file addresses through two levels, a
 * page list and the address pages it names. The fixture lays out a data file with two tables and a
 * cache, and the tests store addresses, then read them back from memory or, once the cached blocks
 * are released, from the file. Record tests must raise the table's record count themselves, while
 * storing an index page raises its own count. Further tests cover the table directory, writing
 * when memory is short, and the stamp in the header.
 */
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/FlushState.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/Errors.h"
#include "engine/util/UtilState.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"
#include "platform/toolbox/Swaps.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads four bytes at a byte offset as they stand in memory, without swapping; entry p of a list
// of handles or addresses is therefore at 4 * p.
int32_t Long(Handle h, int32_t at) {
    int32_t v;
    std::memcpy(&v, TbxDeref(h) + at, 4);
    return v;
}

// Drops the cached address tables of every table: later lookups read the file.
void ForgetCachedAddressTables() {
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        TableDescriptor* d = GetTableDescriptor(t);
        // The pages go before the list, since the list holds their handles. A zero entry is a page
        // that is not loaded. Nothing is written here, so changes worth keeping need
        // WriteChangedAddressTables first.
        for (int32_t p = 0; d->loadedPages && p < CacheBlockSize(d->loadedPages) / 4; ++p)
            if (Handle page = Handle(Long(d->loadedPages, 4 * p))) CacheRelease(page);
        if (d->loadedPages) CacheRelease(d->loadedPages);
        if (d->pageList) CacheRelease(d->pageList);
        d->loadedPages = d->pageList = 0;
    }
}

class AddressTables : public DataFileTest {
public:
    void SetUp() override {
        DataFileTest::SetUp();
        ASSERT_TRUE(InitCacheArea(4 << 20));
    }
    // The order matters: the cached tables are released while the table descriptors and the cache
    // area still exist, and only then are the tables and the area given up.
    void TearDown() override {
        TbxClearAllocationFailures();
        ForgetCachedAddressTables();
        SetTestTables({});
        DataFileTest::TearDown();
        FreeCacheArea();
    }
    // A data file of the given segments with two tables.
    void MakeDataFile(int16_t segments, bool native) {
        SetTestTables({{"People", {{"Name", 0, 0, 0}}}, {"Pets", {{"Kind", 0, 0, 0}}}});
        LayOutTestDataFile(*this, segments, 128, native);
        // Each call adds the directory entry of one table, hence two calls for two tables.
        ASSERT_EQ(ExtendTableDirectory(), noErr);
        ASSERT_EQ(ExtendTableDirectory(), noErr);
        ASSERT_EQ(int32_t(TableDirectoryHead()->tableCount), 2);
    }
    // Numbers and stores records 0 .. count - 1 of the table as the record
    // code does: the count first, then the address.
    void StoreRecords(int16_t table, int32_t count) {
        for (int32_t r = 0; r < count; ++r) {
            TableDirectoryEntryOf(table)->recordCount = r + 1;
            ASSERT_EQ(SetRecordAddress(r, table, 1000000 + 128 * r, 100 + r), noErr) << r;
        }
    }
};

TEST_F(AddressTables, ANewTableHasAnEmptyPageListOfItsOwn) {
    MakeDataFile(1, true);
    const TableDirectoryEntry* entry = TableDirectoryEntryOf(2);
    EXPECT_EQ(int32_t(entry->recordCount), 0);
    EXPECT_EQ(int32_t(entry->pageCount), 0);
    EXPECT_EQ(int32_t(entry->firstDeleted), kNoDeletedRecord);
    EXPECT_NE(int32_t(entry->pageListAddress), int32_t(TableDirectoryEntryOf(1)->pageListAddress));
    // TestAllocationRange is expected to answer false for space that is already taken, here by the
    // page list and then by the directory.
    EXPECT_FALSE(TestAllocationRange(entry->pageListAddress, kPageListBytes));
    EXPECT_FALSE(TestAllocationRange(gDataFile.header.directoryAddress, 42 + 64));
    EXPECT_EQ(ExtendTableDirectory(), noErr);
    EXPECT_EQ(int32_t(TableDirectoryHead()->tableCount), 2) << "no more entries than tables";
    // The header and the directory on disk say the same.
    CloseAllSegments();
    Bytes file = ReadFile("Base.QZD");
    int32_t address;
    // The file was made in native byte order, so its values are compared without swapping. The
    // directory address is at byte 8, and the directory begins with its table count.
    std::memcpy(&address, file.data() + 8, 4);
    EXPECT_EQ(address, gDataFile.header.directoryAddress);
    int16_t count;
    std::memcpy(&count, file.data() + address, 2);
    EXPECT_EQ(count, 2);
}

TEST_F(AddressTables, RecordsBeyondTheCountAreRefusedAndTheCountAppends) {
    MakeDataFile(2, true);
    // Set before the first record is stored, because that store allocates address page 0 and the
    // test then looks at its segment.
    TableDirectoryEntryOf(1)->preferredSegment = 2;
    // Starts at -1 so that the 0 expected below proves the refused lookup wrote the length.
    int32_t length = -1;
    LastError = 0;
    EXPECT_EQ(GetRecordAddress(0, 1, &length), -2);
    EXPECT_EQ(LastError, -10503);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(BadAddressFlag);
    EXPECT_EQ(SetRecordAddress(1, 1, 5, 5), -10503) << "above the count";
    EXPECT_EQ(SetRecordAddress(0, 1, 640, 77), noErr) << "the count itself appends";
    const TableDirectoryEntry* entry = TableDirectoryEntryOf(1);
    EXPECT_EQ(int32_t(entry->pageCount), 1);
    DataAddress page0 = Long(GetTableDescriptor(1)->pageList, 0);
    EXPECT_EQ(SegmentOfAddress(page0), 2) << "the table's preferred segment";
    EXPECT_FALSE(TestAllocationRange(page0, kRecordAddressPageBytes));
    EXPECT_EQ(GetRecordAddress(0, 1, &length), -2) << "still beyond the count";
    // Storing an address does not raise the count. Record 0 becomes readable only with this line,
    // though its address was stored before.
    TableDirectoryEntryOf(1)->recordCount = 1;
    EXPECT_EQ(GetRecordAddress(0, 1, &length), 640);
    EXPECT_EQ(length, 77);
    EXPECT_FALSE(BadAddressFlag);

    // An address page serves 4096 records, so 4097 of them fill page 0 with records 0 to 4095 and
    // put record 4096 first on page 1. The loop below reads both ends of page 0 and that first
    // record.
    StoreRecords(2, 4097);
    EXPECT_EQ(int32_t(TableDirectoryEntryOf(2)->pageCount), 2) << "record 4096 adds page 1";
    for (int32_t r : {0, 4095, 4096}) {
        EXPECT_EQ(GetRecordAddress(r, 2, &length), 1000000 + 128 * r);
        EXPECT_EQ(length, 100 + r);
    }
}

// Stores the same records twice, first with the cache and then short of memory, and expects
// byte-identical files.
TEST_F(AddressTables, WritingThroughUnderShortageLeavesTheSameFile) {
    Bytes files[2];
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run ? "short of memory" : "cached");
        // Both runs start from the same seed, so random values cannot make the files differ.
        TbxSetRandomSeed(5);
        if (run == 1) FreeCacheArea(); // every block a toolbox handle, which can be made to fail
        MakeDataFile(1, true);
        StoreRecords(1, 10);
        if (run == 1) {
            // From here on no memory: the pages and the lists go straight to the file.
            WriteChangedAddressTables();
            // Released only after the write above, so the first ten addresses are in the file and
            // the next store has to fetch its page from there.
            ForgetCachedAddressTables();
            // Short of memory: no block above 600 bytes (an address page cannot
            // grow past its first 512 bytes).
            TbxFailAllocationsAbove(600);
        }
        // Runs past record 4095, so the second address page is also created while memory is short.
        for (int32_t r = 10; r < 4100; ++r) {
            TableDirectoryEntryOf(1)->recordCount = r + 1;
            ASSERT_EQ(SetRecordAddress(r, 1, 2000000 + 64 * r, r), noErr) << r;
        }
        // Rewrites a record on page 0 after the work has moved to page 1; the negative address
        // must come back unchanged.
        ASSERT_EQ(SetRecordAddress(3, 1, -17000001, 0), noErr);
        int32_t length = 0;
        EXPECT_EQ(GetRecordAddress(4099, 1, &length), 2000000 + 64 * 4099);
        EXPECT_EQ(GetRecordAddress(3, 1, &length), -17000001);
        // Expects 0 for the cached run and 1 for the run short of memory, which proves that the
        // second run took the direct path.
        EXPECT_EQ(gFlush.writtenDirectly, run);
        TbxClearAllocationFailures();
        WriteChangedAddressTables();
        ForgetCachedAddressTables();
        CloseAllSegments();
        files[run] = ReadFile("Base.QZD");
        CloseSegmentsAndDiscardTable(1);
        ResetDataFileState();
        ResetFlushState();
        // The next run and TearDown expect a cache area, and the second run has given up its own.
        ASSERT_TRUE(InitCacheArea(4 << 20));
    }
    ASSERT_EQ(files[0].size(), files[1].size());
    EXPECT_TRUE(files[0] == files[1]);
}

TEST_F(AddressTables, IndexPagesHaveTheirOwnTwoLevels) {
    MakeDataFile(1, false);
    // The fixture makes no index, so the test builds one: a zeroed page list in the file and a
    // descriptor with no pages that points to it.
    DataAddress list = AllocateDataFileSpace(kIndexPageListBytes, 0);
    ASSERT_EQ(SeekDataAddress(list, 0, 1), noErr);
    Bytes zeros(kIndexPageListBytes, 0);
    ASSERT_EQ(WriteFileAt(zeros.data(), kIndexPageListBytes, DataFileRefNum), noErr);
    gDataFile.indexDescriptors = TbxNewHandleClear(44);
    TableDirectoryHead()->indexCount = 1;
    IndexDescriptor* d = GetIndexDescriptor(1);
    d->pageListAddress = list;
    d->root = d->firstFree = -1;
    int32_t length = 0;
    LastError = 0;
    EXPECT_EQ(GetIndexPageAddress(0, 1, &length), -2);
    EXPECT_EQ(LastError, eofErr);
    // Page numbers end at 262143: 512 list entries times 512 pages for each address page make
    // 262144. Page 1 is refused for another reason, as page 0 has to be appended first.
    EXPECT_EQ(SetIndexPageAddress(262144, 1, 5, 5), -9997);
    EXPECT_EQ(SetIndexPageAddress(-1, 1, 5, 5), -9997);
    EXPECT_EQ(SetIndexPageAddress(1, 1, 5, 5), -10504);
    for (int32_t p = 0; p < 600; ++p)
        ASSERT_EQ(SetIndexPageAddress(p, 1, 512 * (p + 100), 300 + p), noErr) << p;
    // The descriptor is fetched again because the calls above may have moved the block it lies in.
    d = GetIndexDescriptor(1);
    EXPECT_EQ(int32_t(d->pageCount), 600);
    EXPECT_TRUE(d->flags & 1);
    // Pages 0 to 511 use the first address page and 512 to 599 the second; two four-byte entries
    // make 8 bytes.
    EXPECT_EQ(CacheBlockSize(d->pageList), 8) << "two address pages";
    for (int32_t p : {0, 511, 512, 599}) {
        EXPECT_EQ(GetIndexPageAddress(p, 1, &length), 512 * (p + 100)) << p;
        EXPECT_EQ(length, 300 + p);
    }
    EXPECT_EQ(GetIndexPageAddress(600, 1, &length), -2);
    // Read back from the file (other byte order) after the address pages are written.
    for (int32_t a = 0; a < 2; ++a) {
        Handle page = Handle(Long(d->addressPages, 4 * a));
        std::vector<uint32_t> longs(1024, 0u);
        std::memcpy(longs.data(), TbxDeref(page), 4096);
        TbxSwapLongArray(longs.data(), 1024);
        // The cached page carries its own file address right after its 4096 bytes of entries, and
        // that tells where to write it.
        ASSERT_EQ(SeekDataAddress(Long(page, 4096), 0, 1), noErr);
        ASSERT_EQ(WriteFileAt(longs.data(), 4096, DataFileRefNum), noErr);
        CacheRelease(page);
    }
    uint32_t entries[2] = {TbxSwapLong(uint32_t(Long(d->pageList, 0))),
                           TbxSwapLong(uint32_t(Long(d->pageList, 4)))};
    ASSERT_EQ(SeekDataAddress(list, 0, 1), noErr);
    ASSERT_EQ(WriteFileAt(entries, 8, DataFileRefNum), noErr);
    CacheRelease(d->addressPages);
    CacheRelease(d->pageList);
    // With both handles zero the next lookup has to load the list and the page from the file and
    // swap them. Page 599 then gives 512 * (599 + 100) and the length 300 + 599.
    d->addressPages = d->pageList = 0;
    EXPECT_EQ(GetIndexPageAddress(599, 1, &length), 512 * 699);
    EXPECT_EQ(length, 899);
}

TEST_F(AddressTables, StampingCountsWritesAndRenewsTheIdentifierAfterLoggingStopped) {
    MakeDataFile(1, true);
    TableDirectoryHeader* head = TableDirectoryHead();
    // All bits set, so adding one must carry: the low half becomes 0 and the high half 1.
    head->modificationLow = -1;
    int32_t identifier = head->identifier;
    StampDataFileHeader();
    EXPECT_EQ(int32_t(head->modificationHigh), 1);
    EXPECT_EQ(int32_t(head->modificationLow), 0);
    EXPECT_EQ(int32_t(head->identifier), identifier);
    EXPECT_EQ(int32_t(head->unchangedSinceLogStart), 0);
    head->logStopped = 1;
    // The clock moves on before the second stamp, which must clear logStopped and change the
    // identifier that the first stamp left alone.
    ClockAdvanceTicks(7);
    StampDataFileHeader();
    EXPECT_EQ(int32_t(head->logStopped), 0);
    EXPECT_NE(int32_t(head->identifier), identifier);
    MarkTableInfoChanged(2);
    EXPECT_EQ(int32_t(TableDirectoryEntryOf(2)->changed), 1);
    EXPECT_TRUE(gDataFile.directoryChanged);
}

} // namespace
