/*
 * Pins the byte form that WriteValueToBuffer gives a typed value and checks that
 * ReadValueFromBuffer takes it back. Exact bytes are compared for a few forms; the fixture values
 * are then written, read and compared in both byte orders, and short or damaged data must be
 * refused without leaving handles behind. Written and ReadBack each use a buffer of their own and
 * pass plain byte vectors between them. Contents makes two values comparable although their
 * handles differ.
 */
#include "engine/core/Values.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/core/memory/SerialisedValues.h"
#include "engine/util/memory/tests/TypedValueFixtures.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = ValueBytes;

// The value's payload bytes in a comparable form: scalars by their bytes,
// handles by their contents.
std::vector<Bytes> Contents(const TypedValue& v) {
    std::vector<Bytes> out{{v.type}};
    auto block = [&](int offset) { return FromHandle(Get<Handle>(v, offset)); };
    switch (v.type) {
    case 2:
        out.push_back(Bytes(v.payload, v.payload + 2));
        out.push_back(block(kValueTextHandle));
        break;
    case 10:
    case 30:
        out.push_back(Bytes(v.payload, v.payload + 4));
        out.push_back(block(kValueBlockHandle));
        break;
    case 18:
    case 19: {
        out.push_back(Bytes(v.payload, v.payload + 4));
        Bytes b = block(kValueBlockHandle);
        int stride = v.type == 18 ? 6 : 4;
        // Each entry ends in a 4-byte handle. With type 18 the stride is 6, so the handle sits at
        // i + 2 behind a 2-byte length, which is compared as well; with type 19 the handle is the
        // whole entry.
        for (size_t i = 0; i + stride <= b.size(); i += stride) {
            Handle h;
            std::memcpy(&h, b.data() + i + stride - 4, 4);
            out.push_back(FromHandle(h));
            if (v.type == 18) out.push_back(Bytes(b.data() + i, b.data() + i + 2));
        }
        break;
    }
    case 14:
    case 15:
    case 16:
    case 17:
    case 21:
    case 22:
    case 26:
        out.push_back(Bytes(v.payload, v.payload + 4));
        out.push_back(Bytes(v.payload + 8, v.payload + 10));
        out.push_back(block(kValueBlockHandle));
        break;
    case 24:
        // Two leading bytes, a length byte and that many characters: a length of 3 gives 6 bytes.
        // What lies behind the string is not compared.
        out.push_back(Bytes(v.payload, v.payload + 3 + v.payload[2]));
        break;
    default:
        out.push_back(Bytes(v.payload, v.payload + 8));
        break;
    }
    return out;
}

Bytes Written(TypedValue& v, uint8_t swap) {
    GrowableBuffer b;
    InitBuffer(&b, swap, 1);
    EXPECT_EQ(WriteValueToBuffer(&b, &v), 0);
    // Only b.length bytes count, since the handle may be larger than what was written.
    Bytes out(TbxDeref(b.handle), TbxDeref(b.handle) + b.length);
    FreeBuffer(&b);
    return out;
}

int32_t bytesLeft = 0; // after the last ReadBack

OSErr ReadBack(const Bytes& bytes, uint8_t swap, TypedValue* v) {
    Handle h = ToHandle(bytes);
    GrowableBuffer b;
    InitBufferOnHandle(&b, swap, h);
    OSErr err = ReadValueFromBuffer(&b, v);
    bytesLeft = b.length - b.readPosition;
    // The source is gone before the caller looks at the value, so whatever the value holds must be
    // its own copy.
    TbxDisposeHandle(h);
    return err;
}

class SerialisedValues : public ::testing::Test {
protected:
    void SetUp() override { ResetUtilState(); }
    void TearDown() override {
        // A test that stops at a failed ASSERT may leave the allocation limit set, which would
        // spoil the tests after it.
        TbxClearAllocationFailures();
        ResetUtilState();
    }
};

TEST_F(SerialisedValues, ScalarForms) {
    TypedValue alpha = Value(0);
    alpha.payload[0] = 3;
    EXPECT_EQ(Written(alpha, 0), (Bytes{0}));
    TypedValue number = Value(9);
    Put<int32_t>(number, 2, 16909060);
    // 16909060 is 0x01020304. Without the swap flag the low byte comes first, with it the high
    // byte.
    EXPECT_EQ(Written(number, 0), (Bytes{9, 4, 3, 2, 1}));
    EXPECT_EQ(Written(number, 1), (Bytes{9, 1, 2, 3, 4}));
    TypedValue text = Value(2);
    EXPECT_EQ(Written(text, 1), (Bytes{2, 0, 0}));
    TypedValue read;
    ASSERT_EQ(ReadBack({2, 0, 0}, 1, &read), 0);
    EXPECT_EQ(read.type, 2);
    EXPECT_EQ(Get<Handle>(read, kValueTextHandle), 0u);
    TypedValue big = Value(25);
    Put<int32_t>(big, 2, 0x01020304);
    Put<int32_t>(big, 6, int32_t(0x05060708));
    // The two 32-bit halves are swapped one by one and keep their order. Reversing all eight bytes
    // as one number would give 5, 6, 7, 8, 1, 2, 3, 4.
    EXPECT_EQ(Written(big, 1), (Bytes{25, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(SerialisedValues, PictureHeadersSwapOnlyPastTenBytes) {
    Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    TypedValue small = Value(10);
    Put<int32_t>(small, 2, 8);
    Put<Handle>(small, kValueBlockHandle, ToHandle(eight));
    EXPECT_EQ(Written(small, 1), (Bytes{10, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
    Bytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    TypedValue picture = Value(10);
    Put<int32_t>(picture, 2, 12);
    Put<Handle>(picture, kValueBlockHandle, ToHandle(twelve));
    // The first ten bytes are swapped as five 2-byte words and the last two are copied as they
    // are.
    EXPECT_EQ(Written(picture, 1), (Bytes{10, 0, 0, 0, 12, 2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 11, 12}));
    EXPECT_EQ(FromHandle(Get<Handle>(picture, kValueBlockHandle)), twelve)
        << "the value is unchanged";
    DisposeValue(&small);
    DisposeValue(&picture);
}

TEST_F(SerialisedValues, ArraySizes) {
    // The second argument is the last index, so 2 means three elements. Each 8-byte double takes
    // 10 bytes when written, 30 in all, behind the type byte and two 4-byte fields.
    TypedValue reals = Array(14, 2, 1, TbxNewHandleClear(24));
    EXPECT_EQ(Written(reals, 0).size(), 1u + 4 + 4 + 30);
    TypedValue one = Array(22, 0, 0, ToHandle({1}));
    EXPECT_EQ(Written(one, 0), (Bytes{22, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Elements take one bit each: indexes 0 to 8 are nine bits and need a second byte.
    TypedValue nine = Array(22, 8, 0, ToHandle({0xFF, 1}));
    EXPECT_EQ(Written(nine, 0).size(), 1u + 8 + 2);
    DisposeValue(&reals);
    DisposeValue(&one);
    DisposeValue(&nine);
}

TEST_F(SerialisedValues, EveryTypeRoundTripsInBothOrders) {
    std::vector<TypedValue> values = ValuesOfEveryType();
    for (TypedValue& value : values) {
        for (uint8_t swap : {0, 1}) {
            Bytes written = Written(value, swap);
            TypedValue read;
            ASSERT_EQ(ReadBack(written, swap, &read), 0)
                << int(value.type) << " swap " << int(swap);
            EXPECT_EQ(bytesLeft, 0);
            EXPECT_EQ(Contents(read), Contents(value)) << int(value.type) << " swap " << int(swap);
            DisposeValue(&read);
        }
        DisposeValue(&value);
    }
}

TEST_F(SerialisedValues, ShortOrOversizedDataIsRefusedAndReleased) {
    // These are read with the swap flag off, so sizes have their low byte first. In the type 16
    // case the last index 0x3FFFFFFF means 0x40000000 elements of 4 bytes, which is 2^32 and would
    // wrap to 0 in 32-bit arithmetic. In the first type 21 case, adding one to 0x7FFFFFFF would
    // overflow. A last index of -1 is an empty array, so the negative count uses -2.
    const Bytes cases[] = {
        {9, 1, 2},                                      // cut short
        {2, 5, 0, 'a', 'b'},                            // text longer than the data
        {10, 0xFF, 0xFF, 0xFF, 0x7F, 1},                // picture size beyond the data
        {30, 0xFF, 0xFF, 0xFF, 0xFF},                   // negative size
        {16, 0xFF, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0, 1, 2}, // a count no data can hold
        {21, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0x00, 0x10},
        {22, 0xF0, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 1},
        {18, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 'a', 'b', 9, 0}, // second element cut
        {19, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},           // negative count
    };
    for (const Bytes& bytes : cases) {
        TypedValue v;
        EXPECT_EQ(ReadBack(bytes, 0, &v), -1) << int(bytes[0]);
        EXPECT_EQ(Get<Handle>(v, kValueBlockHandle), 0u);
    }
}

TEST_F(SerialisedValues, BufferGrowthAndTheErrorLatch) {
    GrowableBuffer b;
    InitBuffer(&b, 0, 1);
    std::vector<uint8_t> data(5000, 7);
    ASSERT_EQ(AppendToBuffer(&b, data.data(), 5000), 0);
    EXPECT_EQ(b.capacity, 12288);
    EXPECT_EQ(TbxGetHandleSize(b.handle), 12288);
    TbxFailAllocationsAbove(12288);
    std::vector<uint8_t> more(8000, 9);
    // 5000 + 8000 = 13000 bytes do not fit the 12288 held, so this append has to grow the handle
    // and meets the limit.
    EXPECT_EQ(AppendToBuffer(&b, more.data(), 8000), memFullErr);
    // With the limit lifted and room for two more bytes, the next error can come only from the one
    // stored in the buffer.
    TbxClearAllocationFailures();
    EXPECT_EQ(AppendShortToBuffer(&b, 1), memFullErr)
        << "every later append answers the stored error";
    EXPECT_EQ(b.length, 5000);
    EXPECT_EQ(TbxDeref(b.handle)[4999], 7);
    Handle h = TrimBuffer(&b);
    EXPECT_EQ(TbxGetHandleSize(h), 5000);
    FreeBuffer(&b);
    EXPECT_EQ(b.handle, 0u);
    EXPECT_EQ(b.error, memFullErr);
}

// Random damage to valid records: a read either succeeds or is refused
// leaving the value undefined (type 5, payload cleared) and owning no handle;
// an accepted value releases every handle it took when disposed. The
// sanitizers watch that nothing outside the buffer is touched.
TEST_F(SerialisedValues, DamagedRecordsAreRefusedOwningNothing) {
    std::mt19937 random(7);
    TypedValue texts = Array(18, 2, 1, ElementBlock({{'x'}, {'a', 'b'}, {}}, true));
    TypedValue pictures =
        Array(19, 1, 0, ElementBlock({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {}}, false));
    TypedValue strings = Array(21, 1, 1, ToHandle({4, 0, 2, 'h', 'i', 0, 0, 0, 0, 0}));
    std::vector<Bytes> seeds = {Written(texts, 0), Written(pictures, 1), Written(strings, 0)};
    int refused = 0;
    for (const Bytes& seed : seeds) {
        for (int round = 0; round < 300; ++round) {
            Bytes damaged = seed;
            for (int k = 0; k < 3; ++k)
                damaged[random() % damaged.size()] = uint8_t(random());
            damaged.resize(random() % (damaged.size() + 1));
            int32_t handles = TbxLiveHandleCount();
            TypedValue v;
            // Non-zero filler shows that a refused read clears the value itself; otherwise the
            // check for ten zero bytes could pass by chance.
            std::memset(&v, 0xA5, sizeof v);
            // Odd rounds read with the swap flag set, whatever order the seed was written in, so
            // half the rounds for each seed also see its sizes in the wrong byte order.
            if (ReadBack(damaged, uint8_t(round & 1), &v) == noErr) {
                DisposeValue(&v);
            } else {
                ++refused;
                EXPECT_EQ(v.type, 5);
                EXPECT_EQ(Bytes(v.payload, v.payload + 10), Bytes(10, 0));
            }
            EXPECT_EQ(TbxLiveHandleCount(), handles);
        }
    }
    EXPECT_GT(refused, 300);
    DisposeValue(&texts);
    DisposeValue(&pictures);
    DisposeValue(&strings);
}

} // namespace
