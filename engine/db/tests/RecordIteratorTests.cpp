/*
 * Checks how a record iterator walks a table from a bitmap or a list of record numbers, handing
 * out cached records first and reading others from the file in batches. The walks share one shape:
 * open, ask for the next record until the answer is negative, give the images back, close, and
 * dispose of the bitmap or list, which stays the caller's. Other tests read field values straight
 * out of a record image, or look at the order a batch is put in. The cache and the data file are
 * state shared with the iterator, so the steps that change them depend on their order.
 */
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/RecordIterator.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/BulkFixture.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/core/Values.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

class RecordIteratorTest : public BulkTest {
protected:
    // Row i holds the number 100 + i, the text "row" followed by i, and i * 1.5, so a value read
    // back tells which record it came from.
    std::vector<BulkRow> Rows(int n) {
        std::vector<BulkRow> rows;
        for (int i = 0; i < n; ++i) rows.push_back({100 + i, "row" + std::to_string(i), 1, 2, 2003, i * 1.5});
        return rows;
    }
    // The handle is cleared first because the set bits are added one by one to what is already
    // there. 16 bits give 16 / 8 + 2 = 4 bytes, so there is room past the last bit.
    Handle Bitmap(int32_t bits, const std::vector<int32_t>& set) {
        Handle h = TbxNewHandle(bits / 8 + 2);
        std::memset(TbxDeref(h), 0, size_t(bits / 8 + 2));
        for (int32_t b : set) SetMapBit(reinterpret_cast<uint8_t*>(TbxDeref(h)), b);
        return h;
    }
    // The numbers keep the order given. PrepareRecordBatch sorts such a list in place, so its
    // contents can differ after use.
    Handle List(const std::vector<int32_t>& records) {
        Handle h = TbxNewHandle(int32_t(4 * records.size()));
        std::memcpy(TbxDeref(h), records.data(), 4 * records.size());
        return h;
    }
    // Every record handed out, with the Number field of its image (-1 none).
    std::vector<std::pair<int32_t, int32_t>> Drain(RecordIterator* it) {
        std::vector<std::pair<int32_t, int32_t>> out;
        Handle image = 0;
        // A negative answer ends the walk. Each image is given back before the next one is asked
        // for, so no two are out at once; the iterator itself is left open for the caller to
        // close.
        for (int32_t r; (r = NextIteratedRecord(it, &image)) >= 0;) {
            TypedValue v{};
            // Stays -1 when the record comes without an image or the field cannot be read, which
            // no row from Rows can give, as those start at 100.
            int32_t number = -1;
            if (image && GetIteratedFieldValue(image, 1, kFieldLong, &v)) std::memcpy(&number, v.payload, 4);
            out.push_back({r, number});
            ReleaseIteratedRecord(it, image);
        }
        return out;
    }
};

TEST_F(RecordIteratorTest, DeferredRecordsAreKeptAsARunListAndComeOutInTheSecondPass) {
    SetTestTableRecords(1, 70001, 17000000);
    Handle bits = Bitmap(70008, {3, 4, 5, 70000});
    RecordIterator it;
    OpenRecordIteratorOnBitmap(&it, 1, bits);
    Handle image = 0;
    // Nothing is stored, so every record comes out without image.
    EXPECT_EQ(NextIteratedRecord(&it, &image), 3);
    // Copied out of the handle before the walk goes on, so the check does not depend on what later
    // calls do to the list.
    std::vector<int16_t> runs(reinterpret_cast<int16_t*>(TbxDeref(it.bits.runList)),
                              reinterpret_cast<int16_t*>(TbxDeref(it.bits.runList)) + it.bits.runCount);
    // Negative entries are gaps and positive ones are runs. A gap counts from the last record of
    // the run before, or from 0 at the start: 3, then a run of 3 (records 3 to 5), then 70000 - 5
    // = 69995. An entry has 16 bits, so that gap is split into 32767 + 32767 + 4461.
    EXPECT_EQ(runs, (std::vector<int16_t>{-3, 3, -32767, -32767, -4461, 1}));
    std::vector<int32_t> rest;
    for (int32_t r; (r = NextIteratedRecord(&it, &image)) >= 0;) rest.push_back(r);
    EXPECT_EQ(rest, (std::vector<int32_t>{4, 5, 70000}));
    CloseRecordIterator(&it);
    TbxDisposeHandle(bits);
}

TEST_F(RecordIteratorTest, CachedRecordsComeFirstAndAreLentOneAtATime) {
    WriteRows(Rows(10));
    CacheRecord(2);
    CacheRecord(9);
    // Record 5 is the one not cached, so it must come after 9 although its bit stands before it.
    Handle bits = Bitmap(16, {2, 5, 9});
    RecordIterator it;
    OpenRecordIteratorOnBitmap(&it, 1, bits);
    Handle first = 0, second = 0, third = 0;
    EXPECT_EQ(NextIteratedRecord(&it, &first), 2);
    EXPECT_EQ(first, PeekCachedRecord(2, 1)) << "the cached block itself is lent";
    EXPECT_EQ(NextIteratedRecord(&it, &second), 9);
    EXPECT_NE(second, PeekCachedRecord(9, 1)) << "a second lend while one is out gives a copy";
    EXPECT_EQ(NextIteratedRecord(&it, &third), 5);
    TypedValue v{};
    ASSERT_TRUE(GetIteratedFieldValue(third, 2, kFieldAlpha, &v));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v.payload + 1), v.payload[0]), "row5");
    // The three images are of different kinds, a lent cache block, a copy and one read from the
    // file, yet they go back through the same call.
    for (Handle h : {first, second, third}) ReleaseIteratedRecord(&it, h);
    EXPECT_NE(PeekCachedRecord(2, 1), 0u) << "giving back a lent block keeps it in the cache";
    CloseRecordIterator(&it);
    TbxDisposeHandle(bits);
}

// Records purged from the cache while a walk is under way, their directory
// block with them, and one of them cached again as changed: the walk reads
// what the cache and the file hold when it reaches each record.
TEST_F(RecordIteratorTest, RecordsPurgedAndCachedAgainMidWalkAreReadAsTheyStandThen) {
    constexpr int32_t kCount = 300;
    // The whole table is cached first, so the walk starts out on cached records and must change
    // over to the file once some are purged.
    WriteRows(Rows(kCount));
    for (int32_t r = 0; r < kCount; ++r) CacheRecord(r);
    std::vector<int32_t> records;
    for (int32_t r = 0; r < kCount; ++r) records.push_back(r);
    Handle list = List(records);
    RecordIterator it;
    OpenRecordIteratorOnList(&it, 1, list, kCount);
    std::vector<std::pair<int32_t, int32_t>> seen;
    Handle image = 0, taker = 0;
    for (int32_t r; (r = NextIteratedRecord(&it, &image)) >= 0;) {
        TypedValue v{};
        int32_t number = -1;
        if (image && GetIteratedFieldValue(image, 1, kFieldLong, &v)) std::memcpy(&number, v.payload, 4);
        seen.push_back({r, number});
        // Given back before the purge below, which also removes record 258 itself from the cache.
        ReleaseIteratedRecord(&it, image);
        // The list holds 258 once, so the purge and the allocation below happen a single time,
        // with 259 to 299 still to come.
        if (r != 258) continue;
        // Every record under the block of 256-299 goes, and so does the block.
        for (int32_t purged = 256; purged < kCount; ++purged) RemoveCachedRecord(purged, 1);
        // The next block made may take the freed one's handle.
        taker = CacheAllocate(1024, 7);
        // Filled with 0xFF so that a walk still using the freed directory block would meet bad
        // data instead of leftovers that happen to be right.
        std::memset(TbxDeref(taker), 0xFF, 1024);
        // Record 260 comes back into the cache changed.
        stored[260] = StoredRecordBytes(RowBytes({9999, "changed", 1, 2, 2003, 0}), kRecordMarkNative, 260, 1);
        // Must follow the change to stored[260], since the walk is expected to find 9999 there.
        // The other purged records are expected with their old numbers.
        CacheRecord(260);
    }
    CloseRecordIterator(&it);
    ASSERT_EQ(seen.size(), size_t(kCount));
    for (int32_t r = 0; r < kCount; ++r) {
        EXPECT_EQ(seen[size_t(r)].first, r);
        // Records 259 and 261 to 299 were purged before the walk reached them, so a right number
        // shows that they were read again.
        EXPECT_EQ(seen[size_t(r)].second, r == 260 ? 9999 : 100 + r) << "record " << r;
    }
    CacheRelease(taker);
    TbxDisposeHandle(list);
}

TEST_F(RecordIteratorTest, RecordsBackToBackOrALittleApartAreReadInOneBatch) {
    // Records 0-2 follow one another, record 3 lies five units further on
    // and record 4 65 units (more than 8 KB) after that.
    WriteRows(Rows(5), {0, 0, 0, 5, 65});
    Handle list = List({0, 1, 2, 3, 4});
    RecordIterator it;
    OpenRecordIteratorOnList(&it, 1, list, 5);
    // Set after opening, because opening works out the quota itself.
    it.cacheQuota = 0; // keep the cache out of this count
    int32_t before = TbxFileTransferCount();
    Handle image = 0;
    ASSERT_EQ(NextIteratedRecord(&it, &image), 0);
    EXPECT_EQ(TbxFileTransferCount() - before, 1);
    // Records 0 to 3 make up the batch. The gap of five units is read through, while the one of 65
    // units ends it.
    EXPECT_EQ(it.batchCount, 4);
    ReleaseIteratedRecord(&it, image);
    // Reads whatever image currently holds, so it has to be called before that image is released.
    auto number = [&] {
        TypedValue v{};
        int32_t n = -1;
        if (image && GetIteratedFieldValue(image, 1, kFieldLong, &v)) std::memcpy(&n, v.payload, 4);
        return n;
    };
    for (int32_t r : {1, 2, 3}) {
        ASSERT_EQ(NextIteratedRecord(&it, &image), r);
        EXPECT_EQ(number(), 100 + r);
        ReleaseIteratedRecord(&it, image);
    }
    // Still one transfer: records 1, 2 and 3 came out of the bytes the first call had read.
    EXPECT_EQ(TbxFileTransferCount() - before, 1);
    ASSERT_EQ(NextIteratedRecord(&it, &image), 4);
    EXPECT_EQ(TbxFileTransferCount() - before, 2) << "the fifth record starts a new batch";
    EXPECT_EQ(number(), 104);
    ReleaseIteratedRecord(&it, image);
    CloseRecordIterator(&it);
    TbxDisposeHandle(list);
}

TEST_F(RecordIteratorTest, OversizedDamagedAndForeignRecordsAreHandledAtTheBatch) {
    std::vector<BulkRow> rows = Rows(3);
    WriteRows(rows);
    // Record 0 claims a length beyond the read buffer; record 1's data is
    // damaged; record 2 is rewritten in the other byte order.
    SetTestRecordAddress(1, 0, addresses[0], 200000);
    Bytes file = ReadFile("Bulk.QZD");
    // The changed byte lies in the data, behind the header. A change in one word always changes an
    // XOR of words, so the stored checksum no longer matches.
    file[size_t(addresses[1]) + kStoredRecordHeaderSize + 20] ^= 0x5A;
    RecordBytes other = StoredRecordBytes(RowBytes(rows[2], true), kRecordMarkOther, 2, 1, true);
    // Written over the old record at the same address, so it must fit into the room the file has
    // from there on. Its length is entered again just below.
    std::copy(other.begin(), other.end(), file.begin() + addresses[2]);
    SetTestRecordAddress(1, 2, addresses[2], int32_t(other.size()));
    // The file is closed before it is rewritten and opened again afterwards, so the walk works on
    // the altered bytes.
    CloseAllSegments();
    CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
    WriteFile("Bulk.QZD", file);
    AddOpenSegment("Bulk.QZD", int32_t(file.size()));
    Handle list = List({0, 1, 2});
    RecordIterator it;
    OpenRecordIteratorOnList(&it, 1, list, 3);
    auto out = Drain(&it);
    // The two unusable records are still handed out, without an image, so a caller must expect a
    // record number with a null image. Record 2 reads as 102 in spite of its byte order.
    EXPECT_EQ(out, (std::vector<std::pair<int32_t, int32_t>>{{0, -1}, {1, -1}, {2, 102}}));
    CloseRecordIterator(&it);
    TbxDisposeHandle(list);
}

TEST_F(RecordIteratorTest, FieldValuesConvertByTheTable) {
    WriteRows({{42, "17", 24, 12, 2003, 2.75, 9}});
    Handle list = List({0});
    RecordIterator it;
    OpenRecordIteratorOnList(&it, 1, list, 1);
    Handle image = 0;
    ASSERT_EQ(NextIteratedRecord(&it, &image), 0);
    ASSERT_NE(image, 0u);
    TypedValue v{};
    struct Case {
        int16_t field;
        uint8_t wanted;
        bool ok;
        std::string expected;
    };
    // Picks the format by the type the value reports and not by the type asked for, so an answer
    // of the wrong type usually shows up as a different text.
    auto Show = [](const TypedValue& value) -> std::string {
        switch (value.type) {
        case kFieldAlpha:
            return std::string(reinterpret_cast<const char*>(value.payload + 1), value.payload[0]);
        case kFieldReal: {
            double x;
            std::memcpy(&x, value.payload, 8);
            return std::to_string(x);
        }
        case kFieldDate: {
            int16_t d[3];
            std::memcpy(d, value.payload, 6);
            return std::to_string(d[0]) + "/" + std::to_string(d[1]) + "/" + std::to_string(d[2]);
        }
        case kFieldInteger:
        case kFieldBoolean: {
            int16_t x;
            std::memcpy(&x, value.payload, 2);
            return std::to_string(x);
        }
        default: {
            int32_t x;
            std::memcpy(&x, value.payload, 4);
            return std::to_string(x);
        }
        }
    };
    // Each case gives a field, the type wanted, whether the read succeeds and the text expected.
    // The real 2.75 gives 2 as an integer, so it is cut off and not rounded; the alpha "17" gives
    // the number 17, and a date does not convert to a long.
    for (const Case& c : std::vector<Case>{{1, kFieldAlpha, true, "42"},
                                           {1, kFieldReal, true, "42.000000"},
                                           {2, kFieldLong, true, "17"},
                                           {3, kFieldDate, true, "24/12/2003"},
                                           {3, kFieldLong, false, ""},
                                           {4, kFieldInteger, true, "2"},
                                           {4, kFieldDate, false, ""},
                                           {6, kFieldLong, false, ""},
                                           {9, kFieldLong, true, "0"},
                                           {9, kFieldText, false, ""}}) {
        // Cleared for each case so that a value left by the one before cannot pass for this one.
        std::memset(&v, 0, sizeof v);
        EXPECT_EQ(GetIteratedFieldValue(image, c.field, c.wanted, &v), c.ok) << c.field << " as " << int(c.wanted);
        if (c.ok) {
            EXPECT_EQ(Show(v), c.expected) << c.field << " as " << int(c.wanted);
        }
    }
    ReleaseIteratedRecord(&it, image);
    CloseRecordIterator(&it);
    TbxDisposeHandle(list);
}

// A number read where it lies in an image is, bit for bit, what the typed
// read of the image and the record loaded into a buffer give, for every
// numeric type at its limits; a field stored in another type, one added
// after the record was stored, and damaged slots are left to those reads.
TEST_F(RecordIteratorTest, ANumberReadInPlaceIsWhatTheBufferGives) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RecordWriter w;
    // The reals take in both zeros, a value below the smallest normal double (1e-310), the largest
    // double, infinity and NaN, where a conversion through the 10-byte form could lose bits.
    w.Real(0).Real(-0.0).Real(2.5).Real(1e-310).Real(1.7976931348623157e308).Real(-1.5e-5).Real(inf).Real(nan);
    w.Real(0.1).Word(kFieldInteger, -32768).Word(kFieldInteger, 32767).Long(kFieldLong, INT32_MIN);
    w.Long(kFieldLong, INT32_MAX).Long(kFieldTime, 86399).Alpha("12").Alpha("").Alpha(std::string(80, '9'));
    w.Date(24, 12, 2003).Word(kFieldBoolean, 1).EightByte(int64_t(1) << 40).Data(kFieldText, "");
    // Six raw bytes for a type that needs four. It still counts as a long for the in-place read.
    w.Raw(kFieldLong, {1, 2, 3, 4, 5, 6});
    const RecordBytes record = w.Bytes();
    int16_t fields;
    std::memcpy(&fields, record.data() + 4, 2);
    // A cached image is the serialized record behind a prefix, which is left zero here.
    RecordBytes image(kCachedRecordPrefix, 0);
    image.insert(image.end(), record.begin(), record.end());
    const int32_t size = int32_t(image.size());

    Handle block = TbxNewHandle(int32_t(record.size()));
    std::memcpy(TbxDeref(block), record.data(), record.size());
    // The same record goes through the stream reader as well, which gives the buffer used as the
    // second reference. The block can be disposed of once it has been read.
    RecordStream stream{block, int32_t(record.size()), 0};
    Handle buffer = 0;
    ASSERT_EQ(ReadRecordFromStream(0, &buffer, 0, 1, 0, &stream), noErr);
    TbxDisposeHandle(block);

    auto asReal = [](const TypedValue& v) {
        switch (v.type) {
        case kFieldReal: {
            double x;
            std::memcpy(&x, v.payload, 8);
            return x;
        }
        case kFieldInteger: {
            int16_t x;
            std::memcpy(&x, v.payload, 2);
            return double(x);
        }
        default: {
            int32_t x;
            std::memcpy(&x, v.payload, 4);
            return double(x);
        }
        }
    };
    int read = 0;
    // Goes two fields past the last one, so that fields the record does not have are asked for
    // too.
    for (int16_t field = 1; field <= fields + 2; ++field) {
        for (uint8_t type : {kFieldReal, kFieldInteger, kFieldLong, kFieldTime}) {
            double x = 12345;
            bool inPlace = GetImageFieldNumber(image.data(), size, field, type, &x);
            // Slots start behind the 8-byte head and are 4 bytes long, with the type first. The
            // field test comes first and keeps the index inside the record for the two extra
            // fields.
            bool stored = field <= fields && record[size_t(8 + 4 * (field - 1))] == type;
            EXPECT_EQ(inPlace, stored) << "field " << field << " as " << int(type);
            if (!inPlace) continue;
            ++read;
            TypedValue typed{};
            ASSERT_TRUE(GetImageFieldValue(image.data(), size, field, type, &typed));
            TypedValue loaded{};
            GetFieldValue(kStoredTypes, buffer, field, &loaded);
            EXPECT_EQ(loaded.type, type);
            double fromImage = asReal(typed), fromBuffer = asReal(loaded);
            // Compares bits, because == would take -0.0 for 0.0 and would never accept NaN.
            EXPECT_EQ(std::memcmp(&x, &fromImage, 8), 0) << "field " << field << " as " << int(type);
            EXPECT_EQ(std::memcmp(&x, &fromBuffer, 8), 0) << "field " << field << " as " << int(type);
        }
    }
    // Nine reals, two integers, three longs and one time. The count shows that the loop did not
    // skip the comparisons.
    EXPECT_EQ(read, 15);
    FreeRecordBuffer(0, buffer);

    // Damage: a slot's offset past the inline data or before it, and an
    // image cut inside the field's bytes, read neither way.
    const int32_t slot = kCachedRecordPrefix + 8 + 4 * 2; // field 3, a real
    const int32_t inlineSize = int16_t(image[kCachedRecordPrefix + 2] | image[kCachedRecordPrefix + 3] << 8);
    // The inline data is 216 bytes long, so the offsets tried are 216, -2 and 212. The last begins
    // inside the data but leaves 4 of the 10 bytes a real needs.
    for (int16_t offset : {int16_t(inlineSize), int16_t(-2), int16_t(inlineSize - 4)}) {
        RecordBytes damaged = image;
        std::memcpy(damaged.data() + slot + 2, &offset, 2);
        double x = 0;
        TypedValue typed{};
        EXPECT_FALSE(GetImageFieldNumber(damaged.data(), size, 3, kFieldReal, &x)) << offset;
        EXPECT_FALSE(GetImageFieldValue(damaged.data(), size, 3, kFieldReal, &typed)) << offset;
    }
    int16_t offset3;
    std::memcpy(&offset3, image.data() + slot + 2, 2);
    // Field 3 begins at offset 20, behind two reals. The cut keeps 9 of its 10 bytes, so both
    // reads must fail; one byte more and the number is whole.
    const int32_t cut = kCachedRecordPrefix + 8 + 4 * fields + offset3 + 9;
    double x = 0;
    TypedValue typed{};
    EXPECT_FALSE(GetImageFieldNumber(image.data(), cut, 3, kFieldReal, &x));
    EXPECT_FALSE(GetImageFieldValue(image.data(), cut, 3, kFieldReal, &typed));
    EXPECT_TRUE(GetImageFieldNumber(image.data(), cut + 1, 3, kFieldReal, &x));
    EXPECT_EQ(x, 2.5);
}

TEST_F(RecordIteratorTest, AFifthOfTheRecordsReadIsCachedUnlessTheAreaIsSmallAndFree) {
    WriteRows(Rows(10));
    Handle list = List({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    RecordIterator it;
    OpenRecordIteratorOnList(&it, 1, list, 10);
    EXPECT_EQ(it.cacheQuota, 10) << "an 8 MB area with room takes every record";
    int32_t saved = gCache.minimumReclaim;
    // Makes the cache count as short of room, so the quota falls to a fifth, 10 / 5 = 2. The
    // iterator is opened anew because the quota is set at opening.
    gCache.minimumReclaim = gCache.areaSize;
    CloseRecordIterator(&it);
    OpenRecordIteratorOnList(&it, 1, list, 10);
    EXPECT_EQ(it.cacheQuota, 2);
    Drain(&it);
    int cached = 0;
    for (int32_t r = 0; r < 10; ++r) cached += PeekCachedRecord(r, 1) != 0;
    EXPECT_EQ(cached, 2);
    // gCache is global, so the old value has to be put back for the tests that follow.
    gCache.minimumReclaim = saved;
    CloseRecordIterator(&it);
    TbxDisposeHandle(list);
}

TEST_F(RecordIteratorTest, ABatchIsOrderedCachedFirstThenByAddress) {
    WriteRows(Rows(5));
    CacheRecord(3);
    Handle list = List({4, 0, 3, 2, 1});
    Handle positions = 0;
    PrepareRecordBatch(1, list, 5, &positions);
    std::vector<int32_t> order(reinterpret_cast<int32_t*>(TbxDeref(list)), reinterpret_cast<int32_t*>(TbxDeref(list)) + 5);
    std::vector<int32_t> where(reinterpret_cast<int32_t*>(TbxDeref(positions)),
                               reinterpret_cast<int32_t*>(TbxDeref(positions)) + 5);
    EXPECT_EQ(order, (std::vector<int32_t>{3, 0, 1, 2, 4}));
    // Gives each record's place in the list as it was before sorting: record 3 stood at index 2,
    // record 0 at 1, record 1 at 4, record 2 at 3 and record 4 at 0.
    EXPECT_EQ(where, (std::vector<int32_t>{2, 1, 4, 3, 0}));
    TbxDisposeHandle(list);
    TbxDisposeHandle(positions);
}

} // namespace
