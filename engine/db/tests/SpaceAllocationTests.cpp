/*
 * Drives the data file's space allocator through its calls and checks the results against
 * hand-worked addresses, the raw bytes on disk and a plain scan of the bitmap. Most tests lay out
 * a file with LayOutTestDataFile, read the allocated end, then allocate and free and compare each
 * address with first-fit arithmetic. The segment tables, the runtime state and gDataFile are
 * shared, so loops that lay out more than one file close the segments and reset that state between
 * rounds. Expected values build on one another: each allocation stays in place, so reordering
 * calls changes the later addresses.
 */
#include "engine/db/AddressTables.h"
#include "engine/db/DataFile.h"
#include "engine/db/Cache.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/datafile/SegmentLengths.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"
#include "platform/toolbox/Swaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Rounds down to a multiple of the unit. Called as Down(U + n - 1, S) it rounds n up to whole
// units: for 326 bytes in units of 128, Down(453, 7) gives 384.
int32_t Down(int32_t x, int32_t shift) {
    return (x >> shift) << shift;
}

// Copies the bytes out rather than casting, because the offsets need not be aligned. With native
// false the file holds the other byte order and the value is swapped after the copy.
uint32_t LongAt(const Bytes& bytes, int32_t at, bool native) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return native ? v : TbxSwapLong(v);
}
uint16_t WordAt(const Bytes& bytes, int32_t at, bool native) {
    uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return native ? v : TbxSwapWord(v);
}
// Here page is the byte offset of the bitmap page in the file, and units count from the low bit of
// each byte: unit 10 is bit 2 of byte 1. A set bit means in use.
bool UnitUsed(const Bytes& bytes, int32_t page, int32_t unit) {
    return bytes[size_t(page + (unit >> 3))] & (1 << (unit & 7));
}

using NewDataFiles = DataFileTest;

TEST_F(NewDataFiles, SegmentOneIsLaidOutByTheArithmeticOfItsUnit) {
    struct Case {
        int32_t unit, shift;
        bool native;
    } cases[] = {{128, 7, true}, {64, 6, true}, {128, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "unit " << c.unit << (c.native ? " native" : " swapped"));
        // The first draw after seeding tells what the layout will draw; seeding again with the
        // same number makes the layout get that value. Any other draw between the second seeding
        // and the layout would break the check at tableDirectory + 8.
        TbxSetRandomSeed(77);
        int16_t random = TbxRandom();
        TbxSetRandomSeed(77);
        LayOutTestDataFile(*this, 1, c.unit, c.native);
        // The segments are closed before the file is read back, so the checks see what closing
        // leaves on disk.
        CloseAllSegments();
        Bytes file = ReadFile("Base.QZD");
        const int32_t U = c.unit, S = c.shift;
        // Each part starts where the one before it ends, rounded up to whole units. For unit 128
        // the offsets are 640, 17024, 17536 and 17920, with the end at 18048, which is 141 units.
        // For unit 64 they are 576, 16960, 17472 and 17856, with the end at 17920.
        const int32_t directory = U + Down(U + 511, S);
        const int32_t page = directory + Down(U + 16383, S);
        const int32_t segmentTable = page + Down(U + 511, S);
        const int32_t tableDirectory = segmentTable + Down(U + 326 - 1, S);
        const int32_t end = tableDirectory + Down(U + 41, S);
        EXPECT_EQ(LongAt(file, 0, c.native), kByteOrderMark);
        // Read without swapping, so this tells the two byte orders apart on disk, which the check
        // through LongAt cannot do.
        uint32_t raw;
        std::memcpy(&raw, file.data(), 4);
        EXPECT_EQ(raw, c.native ? kByteOrderMark : 0xFFFFFFFEu);
        EXPECT_EQ(WordAt(file, 6, c.native), 0xFFFF);
        EXPECT_EQ(LongAt(file, 8, c.native), uint32_t(tableDirectory));
        EXPECT_EQ(LongAt(file, 12, c.native), 1u);
        EXPECT_EQ(LongAt(file, 16, c.native), uint32_t(segmentTable));
        EXPECT_EQ(WordAt(file, 20, c.native), 1);
        EXPECT_EQ(WordAt(file, 22, c.native), 2);
        EXPECT_EQ(LongAt(file, directory, c.native), uint32_t(page)) << "directory entry 0";
        EXPECT_EQ(LongAt(file, directory + 4, c.native), 0u);
        // One page of 512 bytes maps 4096 units. Those from 0 to the one holding byte end - 1 must
        // be in use, the page's own included: for unit 128 that is 0 to 140, and everything after
        // is free.
        for (int32_t u = 0; u < 4096; ++u)
            ASSERT_EQ(UnitUsed(file, page, u), u <= (end - 1) >> S) << "unit " << u;
        EXPECT_EQ(LongAt(file, segmentTable, c.native), uint32_t(end)) << "allocated end";
        // A single byte holds the length of the path, so the test folder's path must stay under
        // 256 bytes for this to match.
        EXPECT_EQ(file[size_t(segmentTable + 40)], (folder / "Base.QZD").size()) << "path";
        EXPECT_EQ(LongAt(file, segmentTable + 300, c.native), uint32_t(U));
        EXPECT_EQ(WordAt(file, segmentTable + 304, c.native), S);
        EXPECT_EQ(LongAt(file, segmentTable + 4, true), 0u) << "run-time bytes are zero";
        EXPECT_EQ(WordAt(file, tableDirectory, c.native), 0) << "no tables";
        EXPECT_EQ(LongAt(file, tableDirectory + 2, c.native), 0xFFFFFFFFu) << "no index table";
        EXPECT_EQ(int32_t(LongAt(file, tableDirectory + 8, c.native)), int32_t(random) * 1000)
            << "random x ticks";
        EXPECT_EQ(file[size_t(tableDirectory + 27)], 1);
        // The next case lays out a file under the same name with another unit or byte order, so
        // nothing of this one may stay open or in memory.
        CloseSegmentsAndDiscardTable(1);
        ResetDataFileState();
    }
}

TEST_F(NewDataFiles, FurtherSegmentsEndAt17408WithTheirNumberInTheirDirectory) {
    LayOutTestDataFile(*this, 3, 128, false);
    EXPECT_EQ(int32_t(SegmentEntry(3)->allocatedEnd), 17408);
    CloseAllSegments();
    Bytes file = ReadFile("Base2.QZS");
    // The low bits of a directory entry carry the segment number less one, here 2 for segment 3.
    // Offsets are multiples of the unit, which leaves those bits free; segment 1 adds 0, so its
    // addresses are plain offsets.
    EXPECT_EQ(LongAt(file, 512, false), 16896u + 2);
    // The page starts at 16896 and takes 512 bytes, so the segment ends at 17408, which is 136
    // units of 128: units 0 to 135 are in use.
    for (int32_t u = 0; u < 200; ++u)
        ASSERT_EQ(UnitUsed(file, 16896, u), u <= 135) << u;
}

class Allocation : public DataFileTest {
public:
    void TearDown() override {
        ClearTestProcesses();
        DataFileTest::TearDown();
    }
    // The length of the file itself, which can lie well past allocatedEnd because the file grows
    // ahead of the space handed out.
    int32_t FileLength(int16_t segment) {
        int32_t length = 0;
        GetFileLength(SegmentRuntime(segment)->fileRef, &length);
        return length;
    }
};

TEST_F(Allocation, FirstFitFromTheSegmentStart) {
    LayOutTestDataFile(*this, 1, 128, true);
    const int32_t end = SegmentEntry(1)->allocatedEnd;
    EXPECT_EQ(AllocateDataFileSpace(0, 0), end) << "0 bytes take one unit";
    EXPECT_EQ(AllocateDataFileSpace(1, 0), end + 128);
    // 1000 bytes take 8 units, so this area covers 1024 bytes and the next one starts right behind
    // it.
    DataAddress big = AllocateDataFileSpace(1000, 0);
    EXPECT_EQ(big, end + 256);
    EXPECT_EQ(AllocateDataFileSpace(128, 0), end + 256 + 1024);
    EXPECT_FALSE(TestAllocationRange(big, 1000));
    FreeDataFileSpace(big, 1000);
    EXPECT_TRUE(TestAllocationRange(big, 1000));
    // Starts one unit early, on the unit of the 1-byte area: a single used unit makes the whole
    // range count as not free.
    EXPECT_FALSE(TestAllocationRange(big - 128, 1000));
    EXPECT_EQ(AllocateDataFileSpace(1000, 0), big) << "the same size again: the same place";
    FreeDataFileSpace(big, 1000);
    EXPECT_EQ(AllocateDataFileSpace(300, 0), big) << "the first run that fits";
    // The 300 bytes took 3 of the 8 freed units; 600 bytes need 5, which fills the hole exactly.
    EXPECT_EQ(AllocateDataFileSpace(600, 0), big + 384);
    // An empty range answers true even though the unit at big is in use again.
    EXPECT_TRUE(TestAllocationRange(big, 0));
    EXPECT_EQ(gDataFile.allocationChanged, 1);
}

// Growth is rounded up to a multiple of 131072, then a reserve is added: 65536 normally, 4096
// while a transaction is ending, none when segment 1 is asked for as -1. In the first case the end
// moves from 18048 to 18176 and the file becomes 131072 + 65536 = 196608 bytes long.
TEST_F(Allocation, TheFileGrowsInStepsPlusItsReserve) {
    MakeIdleTestProcesses(1);
    LayOutTestDataFile(*this, 1, 128, true);
    struct Case {
        int16_t preferred;
        uint8_t ending;
        int32_t reserve;
    } cases[] = {{0, 0, 65536}, {0, 1, 4096}, {-1, 0, 0}};
    for (const Case& c : cases) {
        // Room exactly up to the allocated end: the next unit must grow the
        // file. (Only the engine changes an open segment's length, through
        // the call that remembers it.)
        DataSegment* e = SegmentEntry(1);
        SetSegmentFileLength(SegmentRuntime(1)->fileRef, e->allocatedEnd);
        CurrentProcessRecord()->transactionEnding = c.ending;
        DataAddress a = AllocateDataFileSpace(100, c.preferred);
        ASSERT_NE(a, kNoDataAddress);
        // 100 bytes take one unit, and an address in segment 1 is also its offset in the file, so
        // this sum is the new allocated end.
        int32_t newEnd = a + 128;
        EXPECT_EQ(int32_t(SegmentEntry(1)->allocatedEnd), newEnd);
        EXPECT_EQ(FileLength(1), (newEnd + 131071) / 131072 * 131072 + c.reserve) << c.preferred;
    }
    CurrentProcessRecord()->transactionEnding = 0;
}

// Inside a transaction, requests with preference 0 or 1 answer kTransactionAddress and mark
// nothing as used. Frees are ignored too, so the unit at a stays taken and the request with -1
// gets the unit after it.
TEST_F(Allocation, ATransactionTakesNoSpace) {
    MakeIdleTestProcesses(1);
    LayOutTestDataFile(*this, 1, 128, true);
    const int32_t end = SegmentEntry(1)->allocatedEnd;
    DataAddress a = AllocateDataFileSpace(10, 0);
    CurrentProcessRecord()->inTransaction = 1;
    EXPECT_EQ(AllocateDataFileSpace(10, 0), kTransactionAddress);
    EXPECT_EQ(AllocateDataFileSpace(10, 1), kTransactionAddress);
    FreeDataFileSpace(a, 10);
    EXPECT_FALSE(TestAllocationRange(a, 10)) << "a free is ignored";
    EXPECT_EQ(AllocateDataFileSpace(10, -1), end + 128) << "segment 1 itself bypasses the rule";
    CurrentProcessRecord()->inTransaction = 0;
}

// The expected addresses add up from case to case, since each success keeps one unit of its
// segment. Preference 3 or -3 names no segment of this file and falls back to the search from
// segment 1. With segment 1 write-protected, preference 0 moves on to segment 2, while preference
// 1 fails rather than going elsewhere.
TEST_F(Allocation, SegmentsAreChosenByPreferenceAndWritability) {
    LayOutTestDataFile(*this, 2, 128, true);
    const int32_t end1 = SegmentEntry(1)->allocatedEnd;
    struct Case {
        int16_t preferred;
        uint8_t protect1;
        DataAddress expected;
    } cases[] = {
        {0, 0, end1},        {2, 0, 17408 + 1},       {-2, 0, 17408 + 128 + 1}, {3, 0, end1 + 128},
        {-3, 0, end1 + 256}, {0, 1, 17408 + 256 + 1}, {1, 1, kNoDataAddress},
    };
    for (const Case& c : cases) {
        SegmentRuntime(1)->writeProtected = c.protect1;
        EXPECT_EQ(AllocateDataFileSpace(100, c.preferred), c.expected)
            << c.preferred << " protect " << int(c.protect1);
    }
    SegmentRuntime(1)->writeProtected = 0;
    // Past the ceiling a segment answers disk full and the next one is tried.
    SegmentEntry(1)->allocatedEnd = kSegmentCeilingLimit - 100;
    // Segment 2 has already given out three units, so its next free one is at 17408 + 384, plus 1
    // for the segment number.
    EXPECT_EQ(AllocateDataFileSpace(200, 0), 17408 + 384 + 1);
    EXPECT_EQ(AllocateDataFileSpace(200, 1), kNoDataAddress);
    EXPECT_EQ(gUtil.LastToolboxError, dskFulErr);
}

TEST_F(Allocation, GrowingPastAPageAddsOnePlacedAtTheEnd) {
    LayOutTestDataFile(*this, 1, 128, false);
    const int32_t end = SegmentEntry(1)->allocatedEnd; // 141 units
    // What is left of page 0 after the layout: 4096 - 141 = 3955 units. Taking them all fills the
    // page without needing another.
    const int32_t firstUnits = 4096 - end / 128;
    DataAddress a = AllocateDataFileSpace(firstUnits * 128, 0);
    EXPECT_EQ(a, end);
    EXPECT_EQ(SegmentPageCount(1), 1);
    // Rounds up to 4100 units, which is more than one page maps. The area covers units 4096 to
    // 8195, so pages 1 and 2 are both added by this one call.
    DataAddress b = AllocateDataFileSpace(4100 * 128 - 50, 0);
    EXPECT_EQ(b, 4096 * 128);
    EXPECT_EQ(SegmentPageCount(1), 3);
    // Page 1 at the end rounded up to 8 units, page 2 right after it.
    const int32_t dataEnd = b + 4100 * 128;
    // The data ends at unit 8196, so page 1 goes to unit 8200. It takes 4 units, up to 8204, and
    // page 2 goes to unit 8208. The segment then ends at unit 8212, and the gaps left by the
    // rounding stay below that end.
    const int32_t place1 = ((dataEnd / 128) + 7) & ~7;
    const int32_t place2 = ((place1 * 128 + 512) / 128 + 7) & ~7;
    Handle directory = SegmentRuntime(1)->bitmapDirectory;
    int32_t entries[3];
    // The entries are compared without swapping although the file is in the other byte order: the
    // directory in memory is in native order.
    std::memcpy(entries, TbxDeref(directory), 12);
    EXPECT_EQ(entries[1], place1 * 128);
    EXPECT_EQ(entries[2], place2 * 128);
    EXPECT_EQ(int32_t(SegmentEntry(1)->allocatedEnd), place2 * 128 + 512);
    EXPECT_FALSE(TestAllocationRange(place1 * 128, 512)) << "its own units are in use";
    EXPECT_TRUE(SegmentRuntime(1)->pagesAdded);
    EXPECT_TRUE(gDataFile.segmentTableChanged);

    // A request of 4091 units or more takes any page with a free unit and
    // may span pages.
    FreeDataFileSpace(a + (firstUnits - 100) * 128, 100 * 128);
    // With the last 100 units of page 0 this makes one free run of 4100 units, from 3996 to 8095.
    // The 4095 units asked for next fit only by starting in page 0 and running on into page 1.
    FreeDataFileSpace(b, 4000 * 128);
    EXPECT_EQ(AllocateDataFileSpace(4095 * 128, 0), a + (firstUnits - 100) * 128);
}

// A page that is wholly used is passed over by every search, and used again
// as soon as one of its units is freed (first fit from the segment start).
TEST_F(Allocation, AFullPageIsPassedOverUntilAUnitOfItIsFreed) {
    LayOutTestDataFile(*this, 1, 128, false);
    const int32_t end = SegmentEntry(1)->allocatedEnd;
    const int32_t firstUnits = 4096 - end / 128;
    DataAddress a = AllocateDataFileSpace(firstUnits * 128, 0);
    ASSERT_EQ(a, end);
    DataAddress last = AllocateDataFileSpace(100, 0);
    EXPECT_GE(last, 4096 * 128) << "page 0 is full";
    // Offsets from a: the first unit, one further in, the last unit of the page, then the earlier
    // one again. Each round ends by refilling the freed unit, so page 0 is full again when the
    // next round starts.
    for (int32_t unit : {0, 7, firstUnits - 1, 7}) {
        SCOPED_TRACE(unit);
        DataAddress next = AllocateDataFileSpace(100, 0);
        EXPECT_GT(next, last) << "a full page is passed over";
        last = next;
        FreeDataFileSpace(a + unit * 128, 128);
        EXPECT_EQ(AllocateDataFileSpace(100, 0), a + unit * 128) << "the freed unit is found";
    }
    EXPECT_GT(AllocateDataFileSpace(100, 0), last);
}

// A long run of allocations of mixed sizes (one unit to past a bitmap
// page), with frees of earlier areas between them, leaving holes of every
// size in many pages: every address handed out, digested, is the one the
// first-fit search gave before it kept, for each need, where the pages too
// full for it end.
TEST_F(Allocation, MixedSizesAndFreesPlaceEveryAreaAsTheFullSearchDid) {
    struct Case {
        int32_t unit;
        uint32_t seed;
        uint64_t digest;
    } cases[] = {{64, 7, 0xa542fb2a403fd7f0ull}, {128, 99, 0xdeb40afa7c3c4209ull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        LayOutTestDataFile(*this, 1, c.unit, true);
        // The standard fixes the sequence mt19937 gives for a seed, so the stored digests depend
        // on the exact number and order of draws. One more or one fewer changes every later size
        // and choice.
        std::mt19937 random(c.seed);
        std::vector<std::pair<DataAddress, int32_t>> live;
        uint64_t digest = 14695981039346656037ull;
        for (int32_t i = 0; i < 12000; ++i) {
            uint32_t pick = random() % 100;
            // Three picks in ten free an area. While nothing is live such a pick falls through and
            // allocates a small area instead.
            if (pick < 30 && !live.empty()) {
                size_t at = random() % live.size();
                FreeDataFileSpace(live[at].first, live[at].second);
                // The last entry fills the gap. The resulting order decides which area a later
                // draw frees, so another way of erasing would change the digest.
                live[at] = live.back();
                live.pop_back();
                continue;
            }
            // Sizes run from 1 to 400, 400 to 3399 and, once in a hundred picks, 150000 to 299999
            // bytes. In units of 64 the largest take 4688 units, more than a page maps.
            int32_t bytes = pick < 80   ? int32_t(1 + random() % 400)
                            : pick < 99 ? int32_t(400 + random() % 3000)
                                        : int32_t(150000 + random() % 150000);
            DataAddress a = AllocateDataFileSpace(bytes, 0);
            ASSERT_NE(a, kNoDataAddress);
            // Takes the address from its low byte up, whatever the host's byte order. The
            // multiplication after each byte makes the digest depend on the order of the addresses
            // as well as their values.
            for (int b = 0; b < 4; ++b) digest = (digest ^ uint8_t(a >> (8 * b))) * 1099511628211ull;
            live.push_back({a, bytes});
        }
        EXPECT_EQ(digest, c.digest);
        CloseAllSegments();
        ResetDataFileState();
    }
}

// What a page's scan answers, unit by unit: a used unit ends the run, which
// starts again after it; the run is held against the need after each whole
// used or free word, each whole used or free byte of a mixed word, and each
// unit of a mixed byte.
int32_t PlainPageScan(const uint8_t* page, int32_t* run, int32_t need) {
    auto used = [&](int32_t u) { return (page[u >> 3] >> (u & 7)) & 1; };
    auto uniform = [&](int32_t u, int32_t n) {
        for (int32_t i = 1; i < n; ++i)
            if (used(u + i) != used(u)) return false;
        return true;
    };
    int32_t start = -1;
    for (int32_t u = 0; u < kBitmapPageUnits && *run < need;) {
        // The step decides how far run may overshoot the need: a wholly free first word with need
        // 3 gives 32, not 3. If only unit 0 is used and the need is 8, units 1 to 7 count singly
        // and the next free byte brings run to 15, with start 1.
        int32_t step = u % 32 == 0 && uniform(u, 32) ? 32 : u % 8 == 0 && uniform(u, 8) ? 8 : 1;
        if (used(u)) {
            *run = 0;
            start = u + step;
        } else {
            *run += step;
        }
        u += step;
    }
    return start;
}

// Pages of used stretches of every length and place (odd and even counts
// of words, up to the page's end, the whole page) with free, partly used and
// used words between them: the scan gives the plain walk's start and run for
// every carried run and need.
TEST(PageScan, UsedStretchesGiveThePlainWalksStartAndRun) {
    std::mt19937 random(31);
    std::vector<std::vector<uint8_t>> pages;
    constexpr int32_t kWords = kBitmapPageBytes / 4;
    for (int32_t from : {0, 1, 2, 60, 125, 126, 127})
        for (int32_t length : {1, 2, 3, 4, 7, kWords}) {
            std::vector<uint8_t> page(kBitmapPageBytes, 0);
            // Stretches that would pass the page's end are cut there, so 7 words from word 126
            // fill just the last two.
            for (int32_t w = from; w < std::min(from + length, kWords); ++w) std::memset(&page[size_t(4 * w)], 0xFF, 4);
            pages.push_back(page);
            // The same stretch with a partly used word, or a used one, after it.
            if (from + length < kWords) {
                // Marks only the second byte, so the word mixes free bytes with one that has to be
                // walked unit by unit.
                page[size_t(4 * (from + length) + 1)] = 0x5A;
                pages.push_back(page);
                // Fills the first three bytes, the marked one included, and leaves the fourth
                // free, so a run can start at unit 24 of this word.
                std::memset(&page[size_t(4 * (from + length))], 0xFF, 3);
                pages.push_back(page);
            }
        }
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> page(kBitmapPageBytes);
        for (int32_t w = 0; w < kWords; ++w) {
            // Five words in eight are wholly used, one is free and two are random bits, so long
            // used stretches are common and end in different ways.
            uint32_t pick = random() % 8, word = pick < 5 ? 0xFFFFFFFFu : pick == 5 ? 0 : uint32_t(random());
            std::memcpy(&page[size_t(4 * w)], &word, 4);
        }
        pages.push_back(page);
    }
    for (size_t p = 0; p < pages.size(); ++p)
        for (int32_t carried : {0, 5, 4000})
            for (int32_t need : {1, 3, 8, 31, 33, 64, 100, 4090, 5000}) {
                // Each scan gets its own copy because both write the run back. Carried 4000 with
                // need 1 is met before any unit is read; carried 0 with need 5000 can never be
                // met, so the scan walks the whole page.
                int32_t run = carried, plainRun = carried;
                int32_t start = FindFreeRunInBitmapPage(pages[p].data(), &run, need);
                int32_t plainStart = PlainPageScan(pages[p].data(), &plainRun, need);
                ASSERT_EQ(start, plainStart) << "page " << p << " carried " << carried << " need " << need;
                ASSERT_EQ(run, plainRun) << "page " << p << " carried " << carried << " need " << need;
            }
}

TEST_F(Allocation, BothByteOrdersGiveTheSameAddresses) {
    std::vector<DataAddress> seen[2];
    for (int order = 0; order < 2; ++order) {
        LayOutTestDataFile(*this, 2, 64, order == 0);
        // Start from the file: the tables are read back from the disk.
        for (int16_t n = 1; n <= 2; ++n) {
            SegmentState* s = SegmentRuntime(n);
            // The three tables are released first and their handles cleared after, so the next
            // allocation has to load them from the file, where the byte order matters.
            CacheRelease(s->bitmapDirectory);
            CacheRelease(s->largestRuns);
            CacheRelease(s->loadedPages);
            s->bitmapDirectory = s->largestRuns = s->loadedPages = 0;
        }
        // In units of 64 these take 1, 8, 1094, 1 and 4688 units; the last is more than one page
        // maps, so a page added to the file is covered in both orders.
        for (int32_t bytes : {1, 500, 70000, 64, 300000})
            seen[order].push_back(AllocateDataFileSpace(bytes, 0));
        seen[order].push_back(AllocateDataFileSpace(10, 2));
        FreeDataFileSpace(seen[order][1], 500);
        // 400 bytes need 7 units and go into the 8 just freed, so reuse of a hole is compared as
        // well.
        seen[order].push_back(AllocateDataFileSpace(400, 0));
        CloseAllSegments();
        CloseSegmentsAndDiscardTable(2);
        ResetDataFileState();
    }
    EXPECT_EQ(seen[0], seen[1]);
}

} // namespace
