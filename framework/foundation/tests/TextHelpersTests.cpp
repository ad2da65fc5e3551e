/*
 * Checks string and byte copies between zero-terminated and length-prefixed text against raw
 * buffers. A buffer is first filled with a guard byte, then the copy runs, then both the written
 * bytes and the guards behind them are compared. A write past the given size therefore shows up as
 * a failure, not as silent damage. The limits passed count the whole destination, including the
 * length byte or the closing zero.
 */
#include "framework/foundation/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A length-prefixed string of the given characters.
std::vector<uint8_t> Pascal(const std::string& text) {
    // The length is narrowed to one byte, so the text may have at most 255 characters; 256 would
    // give a prefix of 0.
    std::vector<uint8_t> bytes{uint8_t(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

constexpr uint8_t kGuard = 0xEE;

bool Untouched(const uint8_t* from, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (from[i] != kGuard) return false;
    return true;
}

TEST(TextHelpers, LengthsAndZeroTerminatedCopy) {
    EXPECT_EQ(CStringLength(""), 0);
    // The embedded zero ends the count, although the literal goes on with "def".
    EXPECT_EQ(CStringLength("abc\0def"), 3);
    // 0x100 has a zero low byte and 0xFFFF has all bits set; neither may end the count, so the
    // scan has to test whole 16-bit units.
    const uint16_t wide[] = {0x41, 0x100, 0xFFFF, 0, 0x42};
    EXPECT_EQ(UnicodeTextLength(wide), 3);

    char buffer[8];
    std::memset(buffer, kGuard, sizeof buffer);
    CStringCopy("abc", buffer);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_TRUE(Untouched(reinterpret_cast<uint8_t*>(buffer) + 4, 4));
}

TEST(TextHelpers, CopiesAreCutToTheBuffer) {
    auto ten = Pascal("0123456789");
    uint8_t buffer[16];

    // Into 5 bytes: 4 characters and a zero.
    std::memset(buffer, kGuard, sizeof buffer);
    CopyPascalToCString(ten.data(), reinterpret_cast<char*>(buffer), 5);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "0123");
    EXPECT_TRUE(Untouched(buffer + 5, 11));

    // Into 8 bytes: a length of 7 and 7 characters.
    std::memset(buffer, kGuard, sizeof buffer);
    CopyPascalString(ten.data(), buffer, 8);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(std::memcmp(buffer + 1, "0123456", 7), 0);
    EXPECT_TRUE(Untouched(buffer + 8, 8));

    // A string that fits is copied whole.
    std::memset(buffer, kGuard, sizeof buffer);
    // The string needs 1 + 10 = 11 of the 16 bytes; the other 5 keep the guard, so a short copy is
    // not padded.
    CopyPascalString(ten.data(), buffer, 16);
    EXPECT_EQ(std::memcmp(buffer, ten.data(), 11), 0);
    EXPECT_TRUE(Untouched(buffer + 11, 5));

    std::memset(buffer, kGuard, sizeof buffer);
    CopyCStringToPascal("hello world", buffer, 5);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(std::memcmp(buffer + 1, "hell", 4), 0);
    EXPECT_TRUE(Untouched(buffer + 5, 11));

    // The buffer is not refilled here: byte 0 still holds 4 from the copy above, so the 0 has to
    // come from this call.
    CopyCStringToPascal("", buffer, 16);
    EXPECT_EQ(buffer[0], 0);

    // A buffer of no bytes receives nothing.
    std::memset(buffer, kGuard, sizeof buffer);
    CopyPascalString(ten.data(), buffer, 0);
    CopyPascalToCString(ten.data(), reinterpret_cast<char*>(buffer), 0);
    CopyCStringToPascal("abc", buffer, 0);
    EXPECT_TRUE(Untouched(buffer, sizeof buffer));
}

// The length byte cannot count past 255, so a larger buffer still takes 255.
TEST(TextHelpers, CStringToPascalStopsAt255Characters) {
    std::string source(400, 'x');
    std::vector<uint8_t> buffer(300, kGuard);
    // 299 characters would fit behind the length byte, but 299 stored in a byte reads as 43. With
    // the stop at 255 the copy uses 256 bytes and leaves 44.
    CopyCStringToPascal(source.c_str(), buffer.data(), 300);
    EXPECT_EQ(buffer[0], 255);
    EXPECT_EQ(std::string(buffer.begin() + 1, buffer.begin() + 256), source.substr(0, 255));
    EXPECT_TRUE(Untouched(buffer.data() + 256, 44));
}

TEST(TextHelpers, PascalCopiesMayOverlap) {
    // Destination one byte after the source, then one byte before it.
    uint8_t buffer[8] = {3, 'a', 'b', 'c', 0, 0, 0, 0};
    // A plain forward byte loop would write the 3 over 'a' before reading it and then smear it
    // along. The size is 7 because the destination starts one byte into the array.
    CopyPascalString(buffer, buffer + 1, 7);
    EXPECT_EQ(std::memcmp(buffer + 1, "\3abc", 4), 0);
    CopyPascalString(buffer + 1, buffer, 8);
    EXPECT_EQ(std::memcmp(buffer, "\3abc", 4), 0);

    uint8_t text[8] = {3, 'x', 'y', 'z', kGuard, kGuard, kGuard, kGuard};
    // Converting in place moves the characters down over the length byte, so the length has to be
    // read before the first write.
    CopyPascalToCString(text, reinterpret_cast<char*>(text), 8);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "xyz");
}

TEST(TextHelpers, CopyBytesIfSameCode) {
    const char source[] = "abcdef";
    char destination[8];
    std::memset(destination, kGuard, sizeof destination);

    // The count goes in as the room in the destination and comes out as the bytes copied.
    // Differing codes (1 and 2) leave both it and the destination alone; equal codes copy the
    // smaller of source size and room: 4 of 6 here, 2 of 2 below.
    int32_t count = 4;
    EXPECT_FALSE(CopyBytesIfSameCode(source, 6, 1, destination, &count, 2));
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(Untouched(reinterpret_cast<uint8_t*>(destination), 8));

    EXPECT_TRUE(CopyBytesIfSameCode(source, 6, 7, destination, &count, 7));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::memcmp(destination, "abcd", 4), 0);
    EXPECT_TRUE(Untouched(reinterpret_cast<uint8_t*>(destination) + 4, 4));

    count = 8;
    EXPECT_TRUE(CopyBytesIfSameCode(source, 2, 7, destination, &count, 7));
    EXPECT_EQ(count, 2);
}

} // namespace
