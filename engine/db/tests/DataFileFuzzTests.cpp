// Drives the data file readers' fuzz target with cuts and deterministic
// mutations of data files laid out here (two tables, a second record address
// page, a deleted chain, an index of two address pages), in both byte orders.
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/DataFile.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

// Defined in DataFileFuzz.cpp. It answers 1 when the header, segment table, table directory and
// index descriptors were all accepted, and 0 when the readers refused one of them.
int DataFileFuzzInput(const uint8_t* data, size_t size);

namespace {

class DataFileFuzz : public DataFileTest {
public:
    void TearDown() override {
        SetTestTables({});
        DataFileTest::TearDown();
    }
    // Builds the file through the engine's own address functions, writes the changed tables, then
    // releases what was cached and resets the state, so the bytes come from a closed file. The
    // offsets in sizeFields are taken before that, while the header and directory they depend on
    // are still in memory.
    FuzzSeed MakeSeed(bool native) {
        SetTestTables({{"People", {{"Name", 0, 0, 0}}}, {"Pets", {{"Kind", 0, 0, 0}}}});
        LayOutTestDataFile(*this, 1, 128, native);
        EXPECT_EQ(ExtendTableDirectory(), noErr);
        EXPECT_EQ(ExtendTableDirectory(), noErr);
        // Table 1: a second address page. Table 2: records in real space,
        // records 5 and 9 deleted (9 heads the chain).
        TableDirectoryEntryOf(1)->recordCount = 4100;
        // The 4100 records share fifty addresses, from 640 up to 640 + 128 * 49 = 6912; no space
        // is allocated for them, as only the address pages matter here.
        for (int32_t r = 0; r < 4100; ++r)
            EXPECT_EQ(SetRecordAddress(r, 1, 640 + 128 * (r % 50), 100), noErr);
        TableDirectoryEntryOf(2)->recordCount = 12;
        for (int32_t r = 0; r < 12; ++r) {
            DataAddress a = AllocateDataFileSpace(100, 0);
            // A deleted record's entry holds -(next + 1) in place of an address. Record 9 stores
            // -6, which the target's walk turns back into -(-6) - 1 = 5; record 5 encodes
            // kNoDeletedRecord the same way and ends the chain.
            int32_t entry = r == 9 ? -(5 + 1) : r == 5 ? -(kNoDeletedRecord + 1) : a;
            EXPECT_EQ(SetRecordAddress(r, 2, entry, r == 5 || r == 9 ? 0 : 100), noErr);
        }
        TableDirectoryEntryOf(2)->firstDeleted = 9;
        // One index of 600 pages.
        DataAddress descriptors = AllocateDataFileSpace(44, 0);
        DataAddress list = AllocateDataFileSpace(kIndexPageListBytes, 0);
        Bytes zeros(kIndexPageListBytes, 0);
        // Seeking for writing lets the segment grow to reach the list, and sets the DataFileRefNum
        // that the write below uses.
        EXPECT_EQ(SeekDataAddress(list, 0, 1), noErr);
        EXPECT_EQ(WriteFileAt(zeros.data(), kIndexPageListBytes, DataFileRefNum), noErr);
        gDataFile.indexDescriptors = TbxNewHandleClear(44);
        TableDirectoryHead()->indexTableAddress = descriptors;
        TableDirectoryHead()->indexCount = 1;
        GetIndexDescriptor(1)->pageListAddress = list;
        GetIndexDescriptor(1)->halfMaxKeys = 64;
        // Page 0 is recorded at 51200 and page 599 at 512 * 699 = 357888. These are entries only;
        // no index page is written there.
        for (int32_t p = 0; p < 600; ++p)
            EXPECT_EQ(SetIndexPageAddress(p, 1, 512 * (p + 100), 512), noErr);
        TableDirectoryHead()->indexTableAddress = descriptors;
        TableDirectoryHead()->indexCount = 1;
        WriteChangedAddressTables();
        FuzzSeed seed;
        const int32_t directory = gDataFile.header.directoryAddress;
        const int32_t pageList = TableDirectoryEntryOf(1)->pageListAddress;
        // Offsets the cuts aim at. 8, 12 and 16 are the header's directory address, segment count
        // and segment table address. The others are data addresses used directly as file offsets,
        // which holds because the segment bits of segment 1 are 0.
        seed.sizeFields = {8,
                           12,
                           16,
                           size_t(directory),
                           size_t(directory + 2),
                           size_t(directory + 6),
                           size_t(directory + 42),
                           size_t(directory + 46),
                           size_t(directory + 50),
                           size_t(directory + 54),
                           size_t(pageList),
                           size_t(pageList + 4),
                           size_t(descriptors),
                           size_t(descriptors + 14)};
        // Release what the lookups cached, then read the file.
        for (int16_t t = 1; t <= 2; ++t) {
            TableDescriptor* d = GetTableDescriptor(t);
            // loadedPages is itself a cache block holding an array of 4-byte handles, 0 where no
            // page is loaded, so the pages must be released before the block that lists them.
            for (int32_t p = 0; d->loadedPages && p < CacheBlockSize(d->loadedPages) / 4; ++p) {
                Handle page;
                std::memcpy(&page, TbxDeref(d->loadedPages) + 4 * p, 4);
                if (page) CacheRelease(page);
            }
            if (d->loadedPages) CacheRelease(d->loadedPages);
            if (d->pageList) CacheRelease(d->pageList);
            d->loadedPages = d->pageList = 0;
        }
        IndexDescriptor* d = GetIndexDescriptor(1);
        for (int32_t a = 0; a < CacheBlockSize(d->addressPages) / 4; ++a) {
            Handle page;
            std::memcpy(&page, TbxDeref(d->addressPages) + 4 * a, 4);
            if (page) CacheRelease(page);
        }
        CacheRelease(d->addressPages);
        CacheRelease(d->pageList);
        CloseAllSegments();
        CloseSegmentsAndDiscardTable(1);
        ResetDataFileState();
        seed.bytes = ReadFile("Base.QZD");
        return seed;
    }
};

// The undamaged seeds must be accepted first, so that later refusals come from the damage. The
// known codes, the unchanged file and the leaked blocks are checked inside the target; this test
// only counts outcomes.
TEST_F(DataFileFuzz, DamagedFilesAreRefusedWithTheirCodeAndNeverWritten) {
    std::vector<FuzzSeed> seeds = {MakeSeed(true), MakeSeed(false)};
    for (const FuzzSeed& seed : seeds)
        ASSERT_EQ(DataFileFuzzInput(seed.bytes.data(), seed.bytes.size()), 1);
    int accepted = 0, refused = 0;
    auto run = [&](const FuzzBytes& b) {
        (DataFileFuzzInput(b.data(), b.size()) ? accepted : refused)++;
    };
    // A fixed seed gives the same mutations on each run, so a failure can be repeated.
    std::mt19937 rng(2024);
    for (const FuzzSeed& seed : seeds) {
        // A data file cut anywhere: at a spread of lengths and around each size field.
        for (size_t cut = 0; cut < seed.bytes.size(); cut += 4999)
            run(FuzzBytes(seed.bytes.begin(), seed.bytes.begin() + long(cut)));
        // Four cuts for each field: the first drops it whole, the next three leave 1, 2 or 3 of
        // its bytes.
        for (size_t field : seed.sizeFields)
            for (size_t cut = field; cut < field + 4 && cut < seed.bytes.size(); ++cut)
                run(FuzzBytes(seed.bytes.begin(), seed.bytes.begin() + long(cut)));
        for (int round = 0; round < 120; ++round)
            run(MutateSeed(seed, rng));
    }
    FuzzBytes noise(300);
    for (int i = 0; i < 20; ++i) {
        for (uint8_t& b : noise)
            b = uint8_t(rng());
        run(noise);
    }
    // Both outcomes must be common, or the mutations miss the readers' checks.
    EXPECT_GT(accepted, 40);
    EXPECT_GT(refused, 60);
}

} // namespace
