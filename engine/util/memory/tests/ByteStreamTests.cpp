/*
 * Checks the typed reads and writes of the base stream: header, integers, rectangles and counted
 * strings. VectorStream supplies only the raw byte transfer, so what is tested is the layout and
 * the byte swapping built on it. The header decides whether later values are swapped and has to be
 * read first.
 */
#include "engine/util/memory/ByteStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A stream over a vector of bytes; reading past the end is error 200.
class VectorStream : public ByteStream {
public:
    std::vector<uint8_t> bytes;
    // A read is all or nothing: if too few bytes remain, nothing is copied and position and
    // lastCount stay as they were.
    int32_t ReadBytes(void* destination, int32_t count) override {
        if (position + count > int32_t(bytes.size())) return error = 200;
        std::memcpy(destination, bytes.data() + position, size_t(count));
        position += count;
        lastCount = count;
        return error = 0;
    }
    int32_t WriteBytes(const void* source, int32_t count) override {
        const uint8_t* s = static_cast<const uint8_t*>(source);
        bytes.insert(bytes.begin() + position, s, s + count);
        position += count;
        lastCount = count;
        return error = 0;
    }
};

TEST(ByteStreamTest, ForeignOrderArchivesAreSwapped) {
    VectorStream s;
    // The leading 1 marks the foreign order, so values come high byte first. Header 4, short 2,
    // long 4 and rectangle 8 bytes use up all 18, and one more read fails.
    s.bytes = {1, 0, 0, 5, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0, 1, 0, 2, 0, 3, 0, 4};
    ASSERT_EQ(s.ReadHeader(), 0);
    EXPECT_EQ(s.version, 5);
    int16_t shortValue;
    int32_t longValue;
    Rect r;
    ASSERT_EQ(s.ReadShort(&shortValue), 0);
    ASSERT_EQ(s.ReadLong(&longValue), 0);
    ASSERT_EQ(s.ReadRect(&r), 0);
    EXPECT_EQ(shortValue, 0x1234);
    EXPECT_EQ(longValue, 0x01020304);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.right, 4);
    EXPECT_EQ(s.ReadShort(&shortValue), 200);
}

TEST(ByteStreamTest, WritesInOwnOrderAndReadsBack) {
    VectorStream s;
    // Writing the header must clear this, or the long below would come out swapped.
    s.swap = 1;
    ASSERT_EQ(s.WriteHeader(), 0);
    int32_t value = 0x01020304;
    const uint8_t name[] = "\5hello";
    s.WriteLong(&value);
    s.WritePString(name);
    // The string has a one-byte length in memory but a two-byte length in the archive.
    EXPECT_EQ(s.bytes, (std::vector<uint8_t>{0, 0, 5, 0, 4, 3, 2, 1, 5, 0, 'h', 'e', 'l', 'l', 'o'}));
    s.position = 0;
    // Cleared so that the 5 can only come from the header just read.
    s.version = 0;
    ASSERT_EQ(s.ReadHeader(), 0);
    EXPECT_EQ(s.version, 5);
    int32_t back;
    s.ReadLong(&back);
    EXPECT_EQ(back, value);
    uint8_t text[256];
    ASSERT_EQ(s.ReadPString(text, 255), 0);
    EXPECT_EQ(std::memcmp(text, name, 6), 0);
}

TEST(ByteStreamTest, LongStringsAreCutButFullyConsumed) {
    VectorStream s;
    s.bytes = {40, 0};
    for (int i = 0; i < 40; ++i) s.bytes.push_back(uint8_t('a' + i % 26));
    s.bytes.push_back(7);
    s.bytes.push_back(0);
    uint8_t text[256];
    ASSERT_EQ(s.ReadPString(text, 31), 0);
    EXPECT_EQ(text[0], 31);
    EXPECT_EQ(text[31], 'a' + 30 % 26);
    // 2 length bytes and all 40 characters are consumed though 31 are kept; otherwise the next
    // short would be read from the leftover text.
    EXPECT_EQ(s.position, 42);
    int16_t next;
    s.ReadShort(&next);
    EXPECT_EQ(next, 7);
}

TEST(ByteStreamTest, NegativeStoredLengthIsAnError) {
    VectorStream s;
    // The stored length is -1. The 9 in text shows that the destination is not touched.
    s.bytes = {0xFF, 0xFF, 'a', 'b'};
    uint8_t text[256] = {9};
    EXPECT_NE(s.ReadPString(text, 255), 0);
    EXPECT_EQ(s.position, 2) << "nothing beyond the length is read";
    EXPECT_EQ(text[0], 9);
}

} // namespace
