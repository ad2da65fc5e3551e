/*
 * Exercises the bitmap, record bitmap and byte block helpers on small inputs whose answers can be
 * worked out by hand. The plain bitmap tests use raw bytes, where bit n is bit n % 8 of byte n /
 * 8, counted from the low end. The record bitmap tests go through a fixture that installs a table
 * directory in gDataFile; the helpers are given a table number and take their bit limit from
 * there, or from the table context when the number is negative. ToHandle and FromHandle carry
 * bytes into and out of toolbox handles, which the tests dispose of themselves.
 */
#include "engine/db/Cache.h"
#include "engine/db/DataFile.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The caller owns the handle. An empty vector gives a handle of size 0 and skips the copy, because
// data() may then be null.
Handle ToHandle(const Bytes& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}
Bytes FromHandle(Handle h) {
    Bytes b(size_t(TbxGetHandleSize(h)));
    if (!b.empty()) std::memcpy(b.data(), TbxDeref(h), b.size());
    return b;
}

TEST(Bitmaps, ScansFindTheRightBits) {
    Bytes map(16, 0);
    map[9] = 0x04;  // bit 74
    map[10] = 0x81; // bits 80 and 87
    struct Case {
        int32_t start, limit, expected;
    };
    // The start is included and the limit is not: a limit of 74 misses bit 74, and 75 finds it. A
    // start past the limit gives -1.
    for (Case c : {Case{0, 128, 74}, Case{32, 128, 74}, Case{75, 128, 80}, Case{81, 128, 87}, Case{88, 128, -1},
                   Case{74, 74, -1}, Case{0, 74, -1}, Case{0, 75, 74}, Case{100, 90, -1}}) {
        EXPECT_EQ(NextSetBit(map.data(), c.start, c.limit), c.expected) << c.start << ".." << c.limit;
    }
    EXPECT_EQ(CountSetBits(map.data(), 0), 0);
    // Bits 0 to 80 hold 74 and 80; bit 87 shares a byte with 80 but lies past the limit.
    EXPECT_EQ(CountSetBits(map.data(), 81), 2) << "whole bytes, then the low bits of the next";
    EXPECT_EQ(CountSetBits(map.data(), 128), 3);
    int32_t found[8];
    ASSERT_EQ(ListSetBits(map.data(), found, 128), 3);
    EXPECT_EQ(found[2], 87);
    // The index counts from zero, so 1 asks for the second set bit.
    EXPECT_EQ(FindNthSetBit(map.data(), 1), 80);

    Bytes ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(FindNthSetBit(ones.data(), 0), 0);
    EXPECT_EQ(FindNthSetBit(ones.data(), 40), 40);

    // Streaming by pages gives the same numbers as one listing.
    Bytes many(64, 0);
    for (int bit : {0, 7, 8, 63, 64, 200, 201, 202, 300, 511}) SetMapBit(many.data(), bit);
    many.push_back(0xFF); // what follows the last wanted bit
    std::vector<int32_t> streamed;
    const uint8_t* cursor = many.data();
    int16_t position = 0;
    // The numbers run on from this global across calls, as the cursor alone does not tell how far
    // it is from the start of the map. It has to be zero before a new listing.
    RunningBitNumber = 0;
    for (int32_t want : {3, 4, 3}) {
        int32_t out[4];
        ListNextSetBits(&cursor, &position, out, want);
        streamed.insert(streamed.end(), out, out + want);
    }
    EXPECT_EQ(streamed, (std::vector<int32_t>{0, 7, 8, 63, 64, 200, 201, 202, 300, 511}));
    // Bit 511 is the top bit of byte 63. The cursor stays on that byte with position 8 and does
    // not step on to the next one.
    EXPECT_EQ(cursor, many.data() + 63);
    EXPECT_EQ(position, 8);

    Bytes runs(8, 0xFF);
    runs[2] = 0;
    runs[3] = 0x80; // bits 16 to 30 clear: 15
    runs[5] = 0;    // with the top bit of byte 4 and the bottom of 6: 8 (+ 0)
    // Bit 39, the one clear in 0x7F, joins bits 40 to 47 for a run of 9, still shorter than 15.
    runs[4] = 0x7F;
    EXPECT_EQ(LongestZeroRun(0), 0);
    Handle h = ToHandle(runs);
    EXPECT_EQ(LongestZeroRun(h), 15);
    TbxDisposeHandle(h);
    Handle zeros = ToHandle(Bytes(600, 0));
    EXPECT_EQ(LongestZeroRun(zeros), 4096) << "only the first 512 bytes";
    TbxDisposeHandle(zeros);

    int32_t entries[] = {-1, -1, 5, -1};
    EXPECT_EQ(FindFirstNotMinusOne(entries), 2);
}

TEST(Bitmaps, WordOperations) {
    // The counts below are in 16-bit words: a count of 1 changes the first two bytes and leaves
    // the other two as they were.
    Bytes a = {0xF0, 0x0F, 0xFF, 0x00}, b = {0x3C, 0x3C, 0x00, 0xFF};
    Bytes x = a;
    AndWords(x.data(), b.data(), 2);
    EXPECT_EQ(x, (Bytes{0x30, 0x0C, 0x00, 0x00}));
    x = a;
    OrWords(x.data(), b.data(), 1);
    EXPECT_EQ(x, (Bytes{0xFC, 0x3F, 0xFF, 0x00}));
    x = a;
    AndNotWords(x.data(), b.data(), 2);
    EXPECT_EQ(x, (Bytes{0xC0, 0x03, 0xFF, 0x00}));
    NotWords(x.data(), 1);
    EXPECT_EQ(x, (Bytes{0x3F, 0xFC, 0xFF, 0x00}));
    EXPECT_TRUE(BitmapsIntersect(a.data(), b.data(), 1));
    // Both sides have bits set here, 0xFF 0x00 against 0x00 0xFF, but none in common.
    EXPECT_FALSE(BitmapsIntersect(a.data() + 2, b.data() + 2, 1));
    ClearWords(x.data(), 0);
    EXPECT_EQ(x[0], 0x3F);
    ClearWords(x.data(), 2);
    EXPECT_EQ(x, Bytes(4, 0));
    // Keeps just bit 5 of the byte: 0xF0 & 0x20 is 0x20.
    AndMapBit(a.data(), 5);
    EXPECT_EQ(a[0], 0x20);
}

// The record bitmaps over a table directory that gives table 1 twenty
// records and table 2 a hundred.
class RecordBitmaps : public ::testing::Test {
protected:
    void SetUp() override {
        // The number of tables is in the first two bytes, and the record count of table n is at 42
        // + 32 * (n - 1).
        directory = TbxNewHandleClear(42 + 2 * 32);
        const int16_t tables = 2;
        std::memcpy(TbxDeref(directory), &tables, 2);
        int32_t counts[2] = {20, 100};
        std::memcpy(TbxDeref(directory) + 42, &counts[0], 4);
        std::memcpy(TbxDeref(directory) + 42 + 32, &counts[1], 4);
        gDataFile.tableDirectory = directory;
    }
    void TearDown() override {
        // The global is cleared first so that it does not point to a disposed handle.
        gDataFile.tableDirectory = 0;
        TbxDisposeHandle(directory);
    }
    Handle directory = 0;
};

TEST_F(RecordBitmaps, FillingCountingAndSizing) {
    Handle set = TbxNewHandleClear(8);
    // Filling rounds 20 records up to 32 bits, so bits 20 to 31 are set without standing for a
    // record. Counting and scanning must therefore stop at the table's own count.
    FillRecordBitmap(set, 1);
    EXPECT_EQ(FromHandle(set), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0})) << "bits 0 to 31";
    EXPECT_EQ(CountRecordsInBitmap(set, 1), 20);
    EXPECT_EQ(CountRecordsInBitmap(set, 2), 32);
    EXPECT_EQ(CountRecordsInBitmap(0, 1), 0);
    EXPECT_EQ(NextSetRecordBit(set, 19, 1), 19);
    EXPECT_EQ(NextSetRecordBit(set, 20, 1), -1) << "the table's count is the limit";
    FillRecordBitmap(0, 1);

    // A handle shorter than the table: only its bits count.
    Handle little = ToHandle({0xFF, 0x01});
    EXPECT_EQ(CountRecordsInBitmap(little, 2), 9);
    TbxDisposeHandle(little);

    Handle ten = ToHandle({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The growth runs with the move switch on, so the old bytes must survive and the new ones be
    // zero even if the block changes place. The switch goes off at once to leave later resizes
    // alone.
    TbxSetMoveOnResize(true);
    ResizeBitmap(ten, 100);
    TbxSetMoveOnResize(false);
    EXPECT_EQ(FromHandle(ten), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0}));
    // The size is more than the bits strictly need: 20 bits would fit in 3 bytes and get 6, 100
    // would fit in 13 and get 16.
    ResizeBitmap(ten, 20);
    EXPECT_EQ(FromHandle(ten), (Bytes{1, 2, 3, 4, 5, 6}));
    SizeRecordBitmap(ten, 2);
    EXPECT_EQ(TbxGetHandleSize(ten), 16);
    TbxDisposeHandle(ten);

    ASSERT_TRUE(InitCacheArea(64 * 1024));
    // A bitmap in the cache area is resized too, and its size is read with CacheBlockSize. It
    // grows from 4 to 16 bytes, keeping the old bytes and zeroing the new.
    Handle cached = CacheAllocate(4, 0);
    std::memset(TbxDeref(cached), 0xAA, 4);
    SizeRecordBitmap(cached, 2);
    ASSERT_EQ(CacheBlockSize(cached), 16);
    EXPECT_EQ(TbxDeref(cached)[3], 0xAA);
    EXPECT_EQ(TbxDeref(cached)[15], 0);
    CacheRelease(cached);
    FreeCacheArea();
    TbxDisposeHandle(set);
}

TEST_F(RecordBitmaps, CombiningCoversTheTablesWords) {
    Handle a = ToHandle({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    Handle b = ToHandle({0x0F, 0x00, 0xF0, 0x00, 0x00, 0x00});
    IntersectRecordBitmaps(a, b, 1); // 20 records: two words
    EXPECT_EQ(FromHandle(a), (Bytes{0x0F, 0x00, 0xF0, 0x00, 0xFF, 0xFF}));
    SubtractRecordBitmaps(a, b, 1);
    EXPECT_EQ(FromHandle(a), (Bytes{0, 0, 0, 0, 0xFF, 0xFF}));
    UnionRecordBitmaps(a, b, 2); // 100 records, but no more than the handles hold
    EXPECT_EQ(FromHandle(a), (Bytes{0x0F, 0x00, 0xF0, 0x00, 0xFF, 0xFF}));
    // Inverting and clearing take a bare pointer, so there is no handle size to limit them: the
    // memory must cover the table's words, here four bytes.
    InvertRecordBitmap(TbxDeref(a), 1);
    EXPECT_EQ(FromHandle(a), (Bytes{0xF0, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF}));
    ClearRecordBitmap(TbxDeref(a), 1);
    EXPECT_EQ(FromHandle(a), (Bytes{0, 0, 0, 0, 0xFF, 0xFF}));
    TbxDisposeHandle(a);
    TbxDisposeHandle(b);
}

// A negative table stands for the records the running transaction created.
TEST_F(RecordBitmaps, NegativeTablesCountTheTransactionsRecords) {
    SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}}}});
    UseTestTableContexts();
    GetTableContext(1)->transactionRecordCount = 3;
    Handle set = TbxNewHandleClear(4);
    FillRecordBitmap(set, -1);
    // Filling set more bits than three, and the transaction's count cuts them off.
    EXPECT_EQ(CountRecordsInBitmap(set, -1), 3);
    SizeRecordBitmap(set, -1);
    EXPECT_EQ(TbxGetHandleSize(set), 4);
    TbxDisposeHandle(set);
    FreeTestTableContexts();
    SetTestTables({});
}

TEST(ByteBlocks, ChecksumsSearchesAndCopies) {
    Bytes block(70000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 1);
    EXPECT_EQ(XorChecksum16(block.data(), 65537), 0) << "65537 mod 65536 is 1 byte: no word";
    uint16_t w0, w1;
    std::memcpy(&w0, block.data(), 2);
    std::memcpy(&w1, block.data() + 2, 2);
    // Five bytes make two whole words, and the odd last byte is left out. Below, 70000 - 65536 is
    // 4464.
    EXPECT_EQ(XorChecksum16(block.data(), 5), uint16_t(w0 ^ w1));
    EXPECT_EQ(XorChecksum16(block.data(), 70000), XorChecksum16(block.data(), 4464));

    Bytes text = {'a', 'b', 'c', 'b', 'b'};
    EXPECT_EQ(FindByteInRange('b', text.data(), 0, 5), 1);
    // The result counts from the start of the data, not from where the search began.
    EXPECT_EQ(FindByteInRange('b', text.data(), 2, 5), 3);
    EXPECT_EQ(FindByteInRange('a', text.data(), 1, 5), -1);
    EXPECT_TRUE(ContainsByte(text.data(), 5, 'c'));
    EXPECT_FALSE(ContainsByte(text.data(), 2, 'c'));
    EXPECT_TRUE(AreBytesEqual(text.data(), "abz", 0));
    EXPECT_FALSE(AreBytesEqual(text.data(), "abz", 3));

    uint8_t letters[6], back[3];
    const uint8_t source[3] = {0x00, 0x7F, 0xA5};
    // Each nibble, high one first, is added to '@' (0x40): 0x7F gives 'G' and 'O'. The count is in
    // source bytes, so the output needs twice as much room.
    EncodeNibbleLetters(source, 3, letters);
    EXPECT_EQ(std::memcmp(letters, "@@GOJE", 6), 0);
    DecodeNibbleLetters(letters, 3, back);
    EXPECT_EQ(std::memcmp(back, source, 3), 0);

    uint8_t string[256];
    BytesToPString(reinterpret_cast<const uint8_t*>("hello"), string, 3);
    EXPECT_EQ(std::memcmp(string, "\3hel", 4), 0);
    uint8_t chars[4] = {};
    PStringToBytes(string, chars);
    EXPECT_EQ(std::memcmp(chars, "hel", 3), 0);

    // Shifting key offsets up inside one block takes the backward copy.
    uint16_t keys[5] = {1, 2, 3, 4, 0};
    // The destination comes first and the count is in bytes, so 8 moves four shorts. A forward
    // copy would spread the first 1 over the whole array.
    CopyShortsBackward(keys + 1, keys, 8);
    EXPECT_EQ(keys[1], 1);
    EXPECT_EQ(keys[4], 4);
    CopyShorts(keys, keys + 1, 8);
    EXPECT_EQ(keys[3], 4);
    uint8_t bytes[4] = {1, 2, 3, 0};
    // Here the source comes first, unlike in the short copies above.
    CopyBytesBackward(bytes, bytes + 1, 3);
    EXPECT_EQ(std::memcmp(bytes, "\1\1\2\3", 4), 0);

    int16_t owners[6] = {3, -3, 0, 4, -4, 3};
    // Both 3 and -3 belong to process 3 and are cleared; 4 and -4 stay.
    ClearProcessNumbers(owners, 6, 3);
    EXPECT_EQ(std::vector<int16_t>(owners, owners + 6), (std::vector<int16_t>{0, 0, 0, 4, -4, 0}));
    // The result is 1 when the second argument is below the first. A signed comparison would take
    // 0xFFFFFFFF as -1 and turn both answers round.
    EXPECT_EQ(IsUnsignedBelow(1, 0xFFFFFFFFu), 0);
    EXPECT_EQ(IsUnsignedBelow(0xFFFFFFFFu, 1), 1);
}

} // namespace
