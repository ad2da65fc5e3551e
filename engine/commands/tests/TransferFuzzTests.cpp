// Drives the transfer readers' fuzz target with the writers' own encodings
// of every transferable type, in both formats, and their truncations and
// mutations; a 2 GB length allocates nothing.
#include "engine/db/Structure.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/core/Errors.h"
#include "engine/commands/TransferFormats.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/lang/interp/tests/ValueBuilders.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

int FuzzTransfer(const uint8_t* data, size_t size);

namespace {

std::vector<TypedValue> EveryType() {
    TypedValue picture = testvalues::Blob("\x00\x20\x00\x01\x00\x02\x00\x03\x00\x04" "pixels");
    picture.type = kPictureValue;
    return {testvalues::Real(-2.5),       testvalues::Date(31, 12, 1999), testvalues::Text("a text"),
            testvalues::Bool(true),       picture,                        testvalues::Long(-7),
            testvalues::Time(3661),       testvalues::String("abc", 20),  testvalues::Blob(std::string("\0\1\2", 3))};
}

TEST(TransferFuzz, WritersSeedsAndTheirMutations) {
    // Refused records are reported: recorded, nothing shown.
    uint8_t messages = gErrors.ErrorMessagesOn;
    gErrors.ErrorMessagesOn = 0;
    std::vector<TypedValue> values = EveryType();
    std::vector<FuzzSeed> seeds;
    for (int format = 0; format < 3; ++format) {
        FuzzSeed seed;
        for (const TypedValue& v : values) {
            seed.sizeFields.push_back(seed.bytes.size() + (format == 0 ? 2 : 1));
            if (format == 0) EncodeDocumentEntry(&v, &seed.bytes);
            else EncodeChannelValue(&v, format == 2, &seed.bytes);
        }
        if (format == 0) EncodeDocumentEnd(&seed.bytes);
        ASSERT_EQ(FuzzTransfer(seed.bytes.data(), seed.bytes.size()), 1);
        seeds.push_back(seed);
    }
    for (TypedValue& v : values)
        interp::Release(&v);
    // Records as a sender writes them, in both byte orders, on a document
    // and on a port.
    for (bool other : {false, true}) {
        RecordBytes record = RecordWriter(other)
                                 .Long(kFieldLong, 7)
                                 .Alpha("name")
                                 .Real(2.5)
                                 .Date(1, 2, 2003)
                                 .Data(kFieldText, "text")
                                 .Data(kFieldBlob, std::string("\0\1", 2))
                                 .Subtable({RecordWriter(other).Alpha("sub").Bytes()})
                                 .Bytes();
        for (bool port : {false, true}) {
            FuzzSeed seed;
            EncodeChannelRecord(record.data(), int32_t(record.size()), port, &seed.bytes);
            seed.sizeFields.push_back(0);
            ASSERT_EQ(FuzzTransfer(seed.bytes.data(), seed.bytes.size()), 1) << other << port;
            seeds.push_back(seed);
        }
    }
    FuzzCounts counts = RunFuzzCampaign(FuzzTransfer, seeds, 300, 100, 32);
    EXPECT_GT(counts.accepted, 100);
    gErrors.ErrorMessagesOn = messages;
}

TEST(TransferFuzz, HugeLengthsAllocateNothing) {
    // A BLOB entry claiming 2 GB, in the document and channel formats.
    const uint8_t document[] = {30, 0, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    const uint8_t channel[] = {16, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    TbxFailAllocationsAbove(1 << 20);
    for (auto [data, size] : {std::pair{document, sizeof document}, std::pair{channel, sizeof channel}}) {
        MemorySource source(data, size);
        TypedValue v;
        TransferRead read = data == document ? ReadDocumentEntry(&source, &v) : ReadChannelValue(&source, false, &v);
        EXPECT_EQ(read, TransferRead::kDamaged);
    }
    TbxClearAllocationFailures();
}

TEST(TransferFuzz, PortCharactersAndStringSizes) {
    // A long on a port: the type byte, 4 characters of length (8), 8 of payload.
    TypedValue number = testvalues::Long(0x12345678);
    std::vector<uint8_t> port;
    ASSERT_TRUE(EncodeChannelValue(&number, true, &port));
    ASSERT_EQ(port.size(), 13u);
    EXPECT_EQ(port[0], 7);
    EXPECT_EQ(std::string(port.begin() + 1, port.begin() + 5), "@@@H");
    for (size_t i = 1; i < port.size(); ++i)
        EXPECT_TRUE(port[i] >= 0x40 && port[i] <= 0x4F);
    // A string of width 20 holding three characters: 6 payload bytes on the
    // channel, 23 in a document.
    TypedValue s = testvalues::String("abc", 20);
    std::vector<uint8_t> channel, document;
    EncodeChannelValue(&s, false, &channel);
    EncodeDocumentEntry(&s, &document);
    EXPECT_EQ(channel.size(), 1u + 2 + 6);
    EXPECT_EQ(document.size(), 2u + 2 + 21);
    EXPECT_EQ(document[2 + 2 + 4], 0); // past the characters: zeros
}

} // namespace
