/*
 * Tests a byte stream kept in a handle and the two helpers that archive an object to a handle and
 * read it back. An object without data shows the 4-byte header by itself; the other cases cover
 * reading past the end and ownership of the handle.
 */
#include "engine/util/memory/BufferByteStream.h"
#include "engine/util/memory/PersistentObject.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(Handle h) {
    return std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
}

TEST(BufferByteStream, EmptyObjectGivesTheHeaderAlone) {
    PersistentObject nothing;
    Handle h = 0;
    EXPECT_EQ(WriteObjectToHandle(&nothing, &h), 0);
    EXPECT_EQ(Bytes(h), (std::vector<uint8_t>{0, 0, 5, 0}));
    TbxDisposeHandle(h);
}

TEST(BufferByteStream, ReadingPastTheEnd) {
    BufferByteStream s;
    ASSERT_EQ(s.WriteBytes("abcdefgh", 8), 0);
    EXPECT_EQ(s.lastCount, 8);
    char out[10] = {};
    EXPECT_EQ(s.WriteBytes("x", 1), 0);
    Handle h;
    // The stream gives its block to the test, and AttachBuffer hands it back with reading starting
    // at the first byte.
    s.TakeBuffer(&h);
    EXPECT_EQ(TbxGetHandleSize(h), 9) << "trimmed to the bytes written";
    s.AttachBuffer(h);
    ASSERT_EQ(s.ReadBytes(out, 5), 0);
    EXPECT_EQ(s.WriteBytes("y", 1), -1) << "writing happens only at the end";
    EXPECT_EQ(s.ReadBytes(out, 10), -39);
    // Five of the 9 bytes are read, so a request for 10 delivers the last 4 along with the
    // end-of-file error.
    EXPECT_EQ(s.lastCount, 4);
    EXPECT_EQ(std::memcmp(out, "fghx", 4), 0);
    EXPECT_EQ(s.ReadBytes(out, 10), -39);
    EXPECT_EQ(s.lastCount, 0);
    // The failed reads left the position at the end, where writing is allowed again.
    EXPECT_EQ(s.WriteBytes("y", 1), 0);
}

// Reads a 16-bit value and the rest of the archive's bytes.
class Reader : public PersistentObject {
public:
    int32_t ReadData(ByteStream& s, int32_t) override { return s.ReadShort(&value); }
    int16_t value = 0;
};

TEST(BufferByteStream, ReadingLeavesTheCallersHandle) {
    const uint8_t archive[] = {1, 0, 0, 5, 0x12, 0x34};
    Handle h = TbxNewHandle(6);
    std::memcpy(TbxDeref(h), archive, 6);
    Reader r;
    EXPECT_EQ(ReadObjectFromHandle(&r, h), 0);
    EXPECT_EQ(r.value, 0x1234) << "the other byte order, swapped";
    ASSERT_TRUE(TbxIsValidHandle(h));
    EXPECT_EQ(Bytes(h), std::vector<uint8_t>(archive, archive + 6));
    Reader shortOne;
    // One byte is left after the header, too few for the 16-bit value.
    TbxSetHandleSize(h, 5);
    EXPECT_EQ(ReadObjectFromHandle(&shortOne, h), -39);
    TbxDisposeHandle(h);
}

} // namespace
