// Drives the stored record readers' fuzz targets with every truncation and
// deterministic mutations of records written in the stored layout (in both
// byte orders, with the three marks), and with random bytes.
#include "engine/core/Errors.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StoredRecordFuzz.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

namespace {

// A record of the stream target's definition: every field type, two lines
// with parts under the subtable field.
RecordBytes FullRecord(bool other) {
    RecordBytes part = RecordWriter(other).Alpha("p").Bytes();
    RecordBytes line1 = RecordWriter(other).Alpha("line one").Subtable({part, part}).Bytes();
    RecordBytes line2 = RecordWriter(other).Alpha("two").Subtable({}).Bytes();
    RecordWriter w(other);
    w.Alpha("name").Real(1.5).Data(kFieldText, "some text").Data(kFieldPicture, "PICTURE-BYTES");
    w.Date(1, 2, 2003).Word(kFieldBoolean, 1).Subtable({line1, line2}).Word(kFieldInteger, 7);
    w.Long(kFieldLong, 100000).Long(kFieldTime, 3600).EightByte(-5).Data(kFieldBlob, "blob!");
    return w.Bytes();
}

// The offsets of the size fields of a serialized record starting at base:
// inline size, field count, each slot's offset, each separate length.
std::vector<size_t> SizeFields(const RecordBytes& r, size_t base) {
    std::vector<size_t> at{base + 2, base + 4};
    int16_t fields;
    std::memcpy(&fields, r.data() + 4, 2);
    for (int16_t i = 0; i < fields && i < 64; ++i) at.push_back(base + 8 + 4 * size_t(i) + 2);
    // The separate section's lengths: the last bytes hold "blob!", "some
    // text" and the picture, each after its 32-bit length.
    size_t end = r.size();
    at.push_back(base + end - 5 - 4);
    return at;
}

FuzzSeed WithPrefix(uint8_t first, const RecordBytes& record, std::vector<size_t> fields) {
    FuzzSeed seed{{first}, {}};
    seed.bytes.insert(seed.bytes.end(), record.begin(), record.end());
    for (size_t at : fields) seed.sizeFields.push_back(at + 1);
    return seed;
}

class StoredRecordFuzz : public DataFileTest {
protected:
    void TearDown() override {
        ResetErrorReporting();
        EndStoredRecordFuzz();
        // The date texts' international record goes too.
        TbxResetInternationalSettings();
        DataFileTest::TearDown();
    }
};

TEST_F(StoredRecordFuzz, DamagedStreamsAreRefusedCleanlyOrReadWhole) {
    RecordBytes full = FullRecord(false);
    RecordBytes two = full;
    two.insert(two.end(), full.begin(), full.end());
    // A record with nothing after its inline data, whose stored size the
    // read tells on the way.
    RecordWriter inlineOnly(false);
    inlineOnly.Alpha("name").Real(1.5).Date(1, 2, 2003).Word(kFieldBoolean, 1);
    RecordBytes flat = inlineOnly.Bytes();
    // Records whose reals lie at the edges of what a double holds, whose
    // bits mutations take past them (the stored reals are checked against
    // the full conversion).
    RecordBytes reals;
    for (double x : {-0.1, 0x1p1023 * 1.5, 0x1p-1022, 0x1p-1074, -1e300, 0x1p52 + 1}) {
        RecordBytes r = RecordWriter(false).Alpha("r").Real(x).Bytes();
        reals.insert(reals.end(), r.begin(), r.end());
    }
    std::vector<FuzzSeed> seeds = {WithPrefix(1, full, SizeFields(full, 0)), WithPrefix(0, full, SizeFields(full, 0)),
                                   WithPrefix(1, two, SizeFields(full, 0)),
                                   WithPrefix(1, flat, {2, 4, 8 + 2, 8 + 4 + 2, 8 + 8 + 2, 8 + 12 + 2}),
                                   WithPrefix(1, reals, {})};
    for (const FuzzSeed& seed : seeds) EXPECT_EQ(FuzzRecordFromStream(seed.bytes.data(), seed.bytes.size()), 1);
    int32_t handles = TbxLiveHandleCount();
    FuzzCounts counts = RunFuzzCampaign(FuzzRecordFromStream, seeds, 150, 1000, 20261213);
    EXPECT_GT(counts.accepted, 300);
    EXPECT_GT(counts.refused, 300);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

TEST_F(StoredRecordFuzz, DamagedStoredRecordsAreRefusedCleanlyOrReadWhole) {
    StreamFuzzDefinition();
    std::vector<FuzzSeed> seeds;
    struct Form {
        uint16_t mark;
        bool other;
    } forms[] = {{kRecordMarkNative, false}, {kRecordMarkOther, true}, {kRecordMarkUnchecked, true}};
    for (const Form& form : forms) {
        RecordBytes data = FullRecord(form.other);
        RecordBytes stored = StoredRecordBytes(data, form.mark, 7, 1, form.other);
        int32_t length = int32_t(stored.size());
        FuzzSeed seed{FuzzBytes(4), {0, 4 + 10}};
        std::memcpy(seed.bytes.data(), &length, 4);
        seed.bytes.insert(seed.bytes.end(), stored.begin(), stored.end());
        RecordBytes host = FullRecord(false);
        for (size_t at : SizeFields(host, 4 + kStoredRecordHeaderSize)) seed.sizeFields.push_back(at);
        EXPECT_EQ(FuzzStoredRecord(seed.bytes.data(), seed.bytes.size()), 1) << form.mark;
        seeds.push_back(seed);
        // The address table's length too short: read from the header alone.
        FuzzSeed shortLength = seed;
        int32_t twenty = 20;
        std::memcpy(shortLength.bytes.data(), &twenty, 4);
        EXPECT_EQ(FuzzStoredRecord(shortLength.bytes.data(), shortLength.bytes.size()), 1) << form.mark;
        seeds.push_back(shortLength);
    }
    int32_t handles = TbxLiveHandleCount();
    FuzzCounts counts = RunFuzzCampaign(FuzzStoredRecord, seeds, 40, 300, 20261214);
    // The checksum refuses most mutations; the unchecked mark lets some in.
    EXPECT_GT(counts.accepted, 10);
    EXPECT_GT(counts.refused, 300);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

// A header's data length at and near 2^31 (in the record's own byte order),
// read with the address table's true length and with lengths at the limits:
// each is refused, as damaged, before any size is summed from it.
TEST_F(StoredRecordFuzz, LengthsAtTheLimitsAreRefusedBeforeAnySum) {
    StreamFuzzDefinition();
    struct Form {
        uint16_t mark;
        bool other;
    } forms[] = {{kRecordMarkNative, false}, {kRecordMarkOther, true}, {kRecordMarkUnchecked, true}};
    std::vector<FuzzSeed> seeds;
    for (const Form& form : forms) {
        RecordBytes stored = StoredRecordBytes(FullRecord(form.other), form.mark, 7, 1, form.other);
        int32_t data = int32_t(stored.size()) - kStoredRecordHeaderSize;
        const uint32_t lengths[] = {0x7FFFFFFF, 0x7FFFFFFE, 0x7FFFFFF2, 0x7FFFFFF1, 0x80000000,
                                    0xFFFFFFFF, 0xFFFFFFF2, 0x40000000, uint32_t(data + 1)};
        const int32_t tableLengths[] = {int32_t(stored.size()), 0x7FFFFFFF, 0x7FFFFFF2, 20, -1};
        for (uint32_t length : lengths) {
            for (int32_t tableLength : tableLengths) {
                FuzzSeed seed{FuzzBytes(4), {0, 4 + 10}};
                std::memcpy(seed.bytes.data(), &tableLength, 4);
                seed.bytes.insert(seed.bytes.end(), stored.begin(), stored.end());
                uint32_t field = form.other ? __builtin_bswap32(length) : length;
                std::memcpy(seed.bytes.data() + 4 + 10, &field, 4);
                EXPECT_EQ(FuzzStoredRecord(seed.bytes.data(), seed.bytes.size()), 0)
                    << "mark " << form.mark << ", length " << length << ", table length " << tableLength;
                seeds.push_back(seed);
            }
        }
    }
    // And as seeds of mutations around those limits.
    int32_t handles = TbxLiveHandleCount();
    FuzzCounts counts = RunFuzzCampaign(FuzzStoredRecord, seeds, 4, 0, 20261216);
    EXPECT_GT(counts.refused, 500);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

TEST_F(StoredRecordFuzz, FlippingStaysInsideTheRecord) {
    RecordBytes other = FullRecord(true);
    std::vector<FuzzSeed> seeds = {{FuzzBytes(other.begin(), other.end()), SizeFields(FullRecord(false), 0)}};
    EXPECT_EQ(FuzzFlipRecordByteOrder(other.data(), other.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FuzzFlipRecordByteOrder, seeds, 300, 1000, 20261215);
    EXPECT_GT(counts.accepted, 10);
    EXPECT_GT(counts.refused, 100);
}

} // namespace
