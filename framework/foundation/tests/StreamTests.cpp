/*
 * Checks streams by exact bytes, positions and numeric error codes. Written runs a body against a
 * fresh handle stream and answers the bytes it left; Reader opens a memory stream over given
 * bytes, so that what one side stores can be compared with what the other makes of it. Both take a
 * data and a host byte-order code, and the expected bytes follow from that pair. Handles come from
 * the global handle manager, which must exist before a test uses it.
 */
#include "framework/foundation/DateValue.h"
#include "framework/foundation/FieldStream.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/WideInteger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

HandleManager* Manager() {
    return GetHandleManager();
}

// The handle stays the caller's. A size of 0 or below gives an empty vector without a lock;
// otherwise the lock pins the address for the copy and must be undone, since a handle left locked
// refuses to open for writing with 204.
std::vector<uint8_t> BytesOf(Handle h) {
    int32_t size = Manager()->GetHandleSize(h);
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    if (size > 0) {
        std::memcpy(bytes.data(), Manager()->LockHandle(h), bytes.size());
        Manager()->UnlockHandle(h);
    }
    return bytes;
}

// Writes through a fresh handle stream with the given byte-order codes and
// answers the bytes written (the handle cut to the logical length).
std::vector<uint8_t> Written(int16_t data, int16_t host, const std::function<void(Stream&)>& body) {
    Handle h = 0;
    {
        HandleStream stream(&h);
        stream.SetByteOrder(data, host);
        EXPECT_EQ(stream.OpenForWriting(), 0);
        body(stream);
        // The truncating close cuts the handle to what was written. Without the cut a single byte
        // would come back as 1025, because the block grows with room to spare.
        EXPECT_EQ(stream.CloseAfterWriting(true), 0);
    }
    std::vector<uint8_t> bytes = BytesOf(h);
    Manager()->DisposeHandle(h);
    return bytes;
}

// A memory stream over bytes, open for reading with the given codes.
struct Reader {
    Reader(std::vector<uint8_t> data, int16_t dataOrder = kLsbFirst, int16_t host = kLsbFirst)
        : bytes(std::move(data)), stream(bytes.data(), int32_t(bytes.size())) {
        stream.SetByteOrder(dataOrder, host);
        EXPECT_EQ(stream.OpenForReading(), 0);
    }
    // Must stay declared before stream: members are built in this order, and the stream is
    // constructed from bytes.data() and bytes.size().
    std::vector<uint8_t> bytes;
    MemoryStream stream;
};

TEST(Streams, ByteOrderCodesSwapExactlyWhenOneSideIsLsbFirst) {
    Reader msb({0, 0, 1, 2}, kMsbFirst, kLsbFirst);
    // 1 * 256 + 2 = 258; the same four bytes taken LSB first would be 0x02010000.
    EXPECT_EQ(msb.stream.ReadLong(), 258);
    EXPECT_EQ(Written(kLsbFirst, kMsbFirst, [](Stream& s) { s.WriteLong(30); }),
              (std::vector<uint8_t>{0, 0, 0, 0x1E}));
    EXPECT_EQ(Written(kLsbFirst, kLsbFirst, [](Stream& s) { s.WriteShort(0x0102); }),
              (std::vector<uint8_t>{2, 1}));
    EXPECT_EQ(Written(kMsbFirstExtended, kLsbFirst, [](Stream& s) { s.WriteShort(0x0102); }),
              (std::vector<uint8_t>{1, 2}))
        << "code 0 is MSB-first for integers";
    EXPECT_EQ(Written(kMsbFirst, kLsbFirst, [](Stream& s) { s.WriteInt64(0x0102030405060708LL); }),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    Stream& s = msb.stream;
    // Negative codes are resolved and not stored as such. The pair was MSB-first data on an
    // LSB-first host, and (-1, -2) reads back as LSB-first data on an MSB-first host. Below, the
    // data code is still LSB-first after -3, while 0 is stored as itself.
    s.SetByteOrder(-1, -2);
    int16_t data, host;
    s.GetByteOrder(&data, &host);
    EXPECT_EQ(data, kLsbFirst);
    EXPECT_EQ(host, kMsbFirst);
    s.SetByteOrder(-3, 0);
    s.GetByteOrder(&data, &host);
    EXPECT_EQ(data, kLsbFirst);
    EXPECT_EQ(host, 0);
}

TEST(Streams, RealsTakeTenBytesWithCodeZeroAndEightOtherwise) {
    for (int16_t code : {kMsbFirstExtended, kMsbFirst, kLsbFirst}) {
        std::vector<uint8_t> bytes = Written(code, kLsbFirst, [](Stream& s) {
            s.WriteReal(-1234.5);
            const double many[3] = {0.1, 2.0, -7e100};
            s.WriteDoubleArray(many, 3);
        });
        // One real and an array of three make 4 * 10 = 40 bytes with code 0 and 4 * 8 = 32
        // otherwise. Exact comparisons hold for the ten-byte form too, since its 64-bit mantissa
        // has room for the 53 bits of a double.
        int32_t size = code == kMsbFirstExtended ? 10 : 8;
        ASSERT_EQ(bytes.size(), size_t(4 * size)) << "code " << code;
        Reader in(bytes, code, kLsbFirst);
        EXPECT_EQ(in.stream.ReadReal(), -1234.5);
        EXPECT_EQ(in.stream.GetPosition(), size);
        double back[3] = {};
        int32_t n = 3;
        EXPECT_EQ(in.stream.ReadDoubleArray(back, &n), 0);
        EXPECT_EQ(n, 3);
        EXPECT_EQ(back[0], 0.1);
        EXPECT_EQ(back[2], -7e100);
    }
    // 1.0 as an extended real: exponent 0x3FFF, mantissa with its integer bit.
    EXPECT_EQ(Written(kMsbFirstExtended, kLsbFirst, [](Stream& s) { s.WriteReal(1.0); }),
              (std::vector<uint8_t>{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Streams, ArrayWritesLeaveTheCallersArrayAlone) {
    const int16_t shorts[2] = {0x0102, 0x0304};
    const int32_t longs[1] = {0x01020304};
    std::vector<uint8_t> bytes = Written(kMsbFirst, kLsbFirst, [&](Stream& s) {
        s.WriteShortArray(shorts, 2);
        s.WriteLongArray(longs, 1);
    });
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(shorts[0], 0x0102);
    EXPECT_EQ(longs[0], 0x01020304);
    Reader in(bytes, kMsbFirst, kLsbFirst);
    int16_t s[3] = {};
    // n goes in as the number wanted and comes back as the number read. The 8 bytes hold the
    // shorts 0x0102, 0x0304, 0x0102, 0x0304; after three of them 2 bytes are left, so the second
    // call delivers one and answers 200.
    int32_t n = 3;
    EXPECT_EQ(in.stream.ReadShortArray(s, &n), 0);
    EXPECT_EQ(n, 3) << "the third short is the long's first half";
    EXPECT_EQ(s[1], 0x0304);
    n = 2;
    EXPECT_EQ(in.stream.ReadShortArray(s, &n), 200) << "one short left";
    EXPECT_EQ(n, 1);
    EXPECT_EQ(s[0], 0x0304);
}

TEST(Streams, TheErrorIsStickyUntilSetPositionClearsEndOfData) {
    Reader in({1, 2, 3});
    Stream& s = in.stream;
    uint8_t buffer[8];
    int32_t n = 8;
    EXPECT_EQ(s.Read(buffer, &n), 200);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(s.GetError(), 0) << "the raw transfer does not set the error";
    EXPECT_EQ(s.ReadLong(), 0) << "only 0 bytes left";
    EXPECT_EQ(s.GetError(), 200);
    EXPECT_EQ(s.SetPosition(0), 0);
    // The failed read still uses up the 3 bytes it finds, which is why the position is 3 below.
    // The reads after it answer 0 at once because the error is already set.
    EXPECT_EQ(s.ReadLong(), 0) << "3 bytes are not a long";
    EXPECT_EQ(s.GetError(), 200);
    EXPECT_EQ(s.ReadByte(), 0);
    EXPECT_EQ(s.ReadShort(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    EXPECT_EQ(s.GetPosition(), 3) << "the failed reads moved nothing further";
    int16_t out = 77;
    EXPECT_EQ(s.ReadShortTo(&out), 200);
    EXPECT_EQ(out, 77) << "an out-parameter is left alone after an error";
    n = 2;
    EXPECT_EQ(s.ReadBytes(buffer, &n), 200);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.SetPosition(1), 0);
    EXPECT_EQ(s.ReadByte(), 2);
    EXPECT_EQ(s.SetPosition(-1), 200) << "a position before the block is refused";
    EXPECT_EQ(s.SetPosition(0), 0);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.Skip(-5), 200);
    EXPECT_EQ(s.SetPosition(9), 200) << "past the length";
}

TEST(Streams, NegativePositionsAreRefusedByHandleStreamsToo) {
    Handle h = Manager()->NewHandleFromData("abcdef", 6);
    HandleStream stream(&h);
    ASSERT_EQ(stream.OpenForReading(), 0);
    EXPECT_EQ(stream.SetPosition(2), 0);
    EXPECT_EQ(stream.Skip(-3), 200);
    EXPECT_EQ(stream.SetPosition(2), 0);
    EXPECT_EQ(stream.GetPosition(), 2);
    EXPECT_EQ(stream.ReadByte(), 'c');
    EXPECT_EQ(stream.Close(), 0);
    Manager()->DisposeHandle(h);
}

TEST(Streams, HexBytesAndCharacters) {
    const uint8_t data[2] = {0x0A, 0xFF};
    EXPECT_EQ(Written(kLsbFirst, kLsbFirst, [&](Stream& s) { s.WriteHexBytes(data, 2); }),
              (std::vector<uint8_t>{'0', 'A', 'F', 'F'}));
    EXPECT_EQ(Written(kMsbFirst, kLsbFirst, [](Stream& s) {
                  s.WriteChar('x');
                  s.SetCharKinds(2, 2);
                  s.WriteChar(0x263A);
                  s.SetCharKinds(0, -2);
                  s.WriteChar('y'); // kinds differ: nothing
              }),
              (std::vector<uint8_t>{'x', 0x26, 0x3A}));
}

TEST(Streams, HandleStreamGrowthAndTheWritingClose) {
    Handle empty = 0;
    {
        HandleStream stream(&empty);
        ASSERT_NE(empty, 0) << "a null variable receives a new empty handle";
        ASSERT_EQ(stream.OpenForWriting(), 0);
        EXPECT_EQ(stream.WriteByte(7), 0);
        // The block grows to the size needed plus 1024, here 1 + 1024, and stays that large until
        // the truncating close.
        EXPECT_EQ(Manager()->GetHandleSize(empty), 1025);
        EXPECT_EQ(stream.Close(), 206) << "a writing stream needs the writing close";
        EXPECT_EQ(stream.CloseAfterWriting(true), 0);
        EXPECT_EQ(Manager()->GetHandleSize(empty), 1);
        EXPECT_EQ(stream.GetError(), 201);
    }
    Manager()->DisposeHandle(empty);

    Handle h = Manager()->NewHandleClear(100, 0);
    HandleStream stream(&h);
    ASSERT_EQ(stream.OpenForWriting(), 0);
    EXPECT_EQ(stream.OpenForWriting(), 202);
    EXPECT_EQ(stream.WriteBytes("0123456789", 10), 0);
    // A stream opened on an existing handle starts with the handle's size as its length, so 10
    // bytes written at the front do not shorten it and the truncating close keeps 100.
    EXPECT_EQ(stream.GetLength(), 100) << "the handle size at open";
    EXPECT_EQ(stream.CloseAfterWriting(true), 0);
    EXPECT_EQ(Manager()->GetHandleSize(h), 100);
    EXPECT_EQ(Manager()->IsHandleLocked(h), 0);

    Manager()->LockHandle(h);
    EXPECT_EQ(stream.OpenForWriting(), 204) << "a locked handle must stay resizable";
    Manager()->UnlockHandle(h);
    ASSERT_EQ(stream.OpenForReading(), 0);
    // The two refusals with 207 neither set the sticky error nor close the stream: the next
    // ReadByte still answers the first byte.
    EXPECT_EQ(stream.Write("x", 1), 207);
    EXPECT_EQ(stream.CloseAfterWriting(true), 207);
    EXPECT_EQ(stream.ReadByte(), '0');
    EXPECT_EQ(stream.Close(), 0);
    Manager()->DisposeHandle(h);
}

TEST(Streams, FindsSearchFromThePositionWithoutMovingIt) {
    std::vector<uint8_t> data(20, 0);
    data[10] = 0x55;
    data[15] = 0x34;
    data[16] = 0x12;
    Reader in(data);
    Stream& s = in.stream;
    EXPECT_EQ(s.SetPosition(10), 0);
    // A find answers the offset from the start of the stream plus 1, so that 0 can mean not found:
    // the byte at offset 10 gives 11.
    EXPECT_EQ(s.FindByte(0x55), 11);
    EXPECT_EQ(s.FindByte(0x99), 0);
    EXPECT_EQ(s.FindShort(0x1234), 16) << "unaligned, host order";
    EXPECT_EQ(s.FindLong(0x1234), 16);
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_EQ(s.SetPosition(17), 0);
    // Offsets 17 to 19 are left. A zero short fits at 17 and gives 18; a long would need offset
    // 20, which is past the end.
    EXPECT_EQ(s.FindShort(0), 18);
    EXPECT_EQ(s.FindLong(0), 0) << "a value counts only when all its bytes lie before the length";
}

// SetLength shrinks the block but not the logical length (a truncating close
// restores it); the finds look only at bytes the block still holds.
template <typename WritingStream> void FindsStayInsideAShrunkBlock(WritingStream& s) {
    ASSERT_EQ(s.OpenForWriting(), 0);
    std::vector<uint8_t> bytes(2000, 0);
    bytes[50] = 0x66;
    bytes[1500] = 0x77;
    ASSERT_EQ(s.WriteBytes(bytes.data(), 2000), 0);
    ASSERT_EQ(s.SetLength(100), 0);
    EXPECT_EQ(s.GetLength(), 2000);
    EXPECT_EQ(s.SetPosition(0), 0);
    EXPECT_EQ(s.FindByte(0x66), 51);
    EXPECT_EQ(s.FindByte(0x77), 0) << "beyond the block";
    // The bytes 77 00 00 00 at offset 1500 would match this long if the search ran on to the
    // logical length of 2000.
    EXPECT_EQ(s.FindLong(0x77), 0);
}

TEST(Streams, FindsStayInsideAShrunkBlock) {
    Handle h = 0;
    {
        HandleStream s(&h);
        FindsStayInsideAShrunkBlock(s);
        s.CloseAfterWriting(false);
    }
    Manager()->DisposeHandle(h);
    FieldStream field(1, 2, false);
    FindsStayInsideAShrunkBlock(field);
}

class Limit : public StreamSizeLimit {
public:
    explicit Limit(int32_t most) : most_(most) {}
    bool WouldExceed(int32_t n) override {
        // Recorded before the decision, so refused sizes are kept too and a test can tell a
        // refusal by the limit from a write that never asked.
        asked.push_back(n);
        return n > most_;
    }
    std::vector<int32_t> asked;

private:
    int32_t most_;
};

// WriteLong stores straight into a handle stream's locked block; every step
// of a series (growing past the block, positions moved back and past the
// length, a shrunk length, a byte order changed midway, a size limit that
// then refuses) must answer and leave exactly what the transfer path does,
// which WriteLongArray of one value still takes.
TEST(Streams, WriteLongIntoTheBlockMatchesTheTransferPath) {
    struct Outcome {
        std::vector<int32_t> trace; // each answer, position and length
        std::vector<uint8_t> bytes;
        bool operator==(const Outcome&) const = default;
    };
    for (bool truncate : {true, false}) {
        auto run = [truncate](bool typed) {
            Outcome out;
            Limit limit(0);
            Handle h = 0;
            {
                HandleStream s(&h);
                auto write = [&](int32_t v) {
                    // Position and length are traced after each value, so a difference between the
                    // two paths shows even where the final bytes agree.
                    out.trace.push_back(typed ? s.WriteLong(v) : s.WriteLongArray(&v, 1));
                    out.trace.push_back(s.GetPosition());
                    out.trace.push_back(s.GetLength());
                };
                EXPECT_EQ(s.OpenForWriting(), 0);
                // 2800 bytes, well over the 4 + 1024 of the first growth, so the block has to grow
                // again during the loop.
                for (int32_t i = 0; i < 700; ++i) write(i * 7919);
                // Not a multiple of 4, so that the three longs land across older values, at
                // offsets 6 to 17.
                s.SetPosition(6);
                for (int32_t i = 0; i < 3; ++i) write(-i);
                s.SetPosition(s.GetLength() + 40);
                write(11);
                out.trace.push_back(s.SetLength(100));
                s.SetPosition(96);
                // Fills offsets 96 to 99, the last four of the shrunk block; the next long starts
                // at 100 and has to make it grow.
                write(12);
                write(13);
                s.SetByteOrder(kMsbFirst, kLsbFirst);
                write(0x01020304);
                s.SetPosition(-4);
                write(14);
                if (!truncate) {
                    s.SetSizeLimit(&limit);
                    write(15);
                    s.SetPosition(0);
                    write(16);
                }
                out.trace.push_back(s.CloseAfterWriting(truncate));
            }
            // Past the shrunk length the regrown block holds what the
            // allocator left there: only the bytes written are compared.
            out.bytes = BytesOf(h);
            // The full size goes into the trace before the cut. 108 is the end of the last long
            // stored near the shrunk length: 96 + 3 * 4.
            out.trace.push_back(int32_t(out.bytes.size()));
            out.bytes.resize(108);
            Manager()->DisposeHandle(h);
            return out;
        };
        const Outcome typed = run(true), through = run(false);
        EXPECT_TRUE(typed == through) << "truncate " << truncate;
    }
}

TEST(Streams, TheSizeLimitRefusesWith218AndMovesNothing) {
    Limit limit(4);
    Handle small = Manager()->NewHandleClear(10, 0);
    Handle h = 0;
    {
        HandleStream s(&h);
        ASSERT_EQ(s.OpenForWriting(), 0);
        s.SetSizeLimit(&limit);
        EXPECT_EQ(s.WriteLong(1), 0);
        EXPECT_EQ(s.WriteHandle(small), 218) << "10 bytes + 4";
        EXPECT_EQ(s.WriteLong(2), 218) << "sticky";
        EXPECT_EQ(s.GetLength(), 4) << "the refused writes moved nothing";
        EXPECT_EQ(s.CloseAfterWriting(true), 218);
    }
    // The handle asks once for 14, its 4-byte length and 10 bytes together, before any of it is
    // written. The third write does not appear, since the sticky error stops it before the limit
    // is asked.
    EXPECT_EQ(limit.asked, (std::vector<int32_t>{4, 14}));
    EXPECT_EQ(Manager()->GetHandleSize(h), 4 + 1024) << "a hard error keeps the handle from being cut";
    Manager()->DisposeHandle(small);
    Manager()->DisposeHandle(h);

    Limit reads(2);
    Reader in({1, 2, 3, 4, 5, 6, 7, 8});
    in.stream.SetSizeLimit(&reads);
    // An LSB-first real needs 8 bytes and the limit is 2. Unlike the end-of-data error, after
    // which the position stays readable, 218 makes GetPosition answer -1.
    EXPECT_EQ(in.stream.ReadReal(), 0.0);
    EXPECT_EQ(in.stream.GetError(), 218);
    EXPECT_EQ(in.stream.GetPosition(), -1) << "a hard error";
}

TEST(Streams, MemoryStreamsRefuseEveryWrite) {
    Reader in({1, 2});
    EXPECT_EQ(in.stream.OpenForWriting(), 205);
    EXPECT_EQ(in.stream.Write("x", 1), 205);
    EXPECT_EQ(in.stream.SetLength(1), 205);
    EXPECT_EQ(in.stream.CloseAfterWriting(true), 205);
    EXPECT_EQ(in.stream.WriteByte(1), 205);
    EXPECT_EQ(in.stream.ReadByte(), 0) << "the refused write stays as the error";
}

TEST(Streams, HandlesTravelWithTheirLengthAndDamagedLengthsAreRefused) {
    Handle original = Manager()->NewHandleFromData("hello", 5);
    std::vector<uint8_t> bytes = Written(kMsbFirst, kLsbFirst, [&](Stream& s) {
        s.WriteHandle(original);
        s.WriteHandle(original);
    });
    Manager()->DisposeHandle(original);
    ASSERT_EQ(bytes.size(), 18u);
    EXPECT_EQ(bytes[3], 5);
    {
        Reader in(bytes, kMsbFirst, kLsbFirst);
        Handle got[3] = {};
        int32_t n = 3;
        EXPECT_EQ(in.stream.ReadHandleArray(got, &n), 200);
        ASSERT_EQ(n, 2);
        EXPECT_EQ(BytesOf(got[1]), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
        Manager()->DisposeHandle(got[0]);
        Manager()->DisposeHandle(got[1]);
    }
    // The lengths are 2^31 - 1, -2 and 2, the last one more than the single byte that follows. The
    // answer is a null handle each time, so nothing is left to dispose.
    for (std::vector<uint8_t> damaged : {std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF, 'a'},
                                         std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFE, 'a'},
                                         std::vector<uint8_t>{0, 0, 0, 2, 'a'}}) {
        Reader in(damaged, kMsbFirst, kLsbFirst);
        EXPECT_EQ(in.stream.ReadHandle(), Handle(0));
        EXPECT_EQ(in.stream.GetError(), 200);
    }
}

TEST(Streams, TypedValueCodesWithoutAStreamFormReadAsNull) {
    for (int32_t code : {4, 9, 11, 12, 13, 100, -1}) {
        Reader in({uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24), 9, 9});
        EXPECT_EQ(in.stream.ReadTypedValue(), nullptr) << code;
        // Only the 4-byte code is used up and no error is set. A null answer alone therefore does
        // not mean a failed read; GetError tells the two apart.
        EXPECT_EQ(in.stream.GetPosition(), 4) << code;
        EXPECT_EQ(in.stream.GetError(), 0);
    }
    // A picture's kind is read; a picture without its size is no value.
    Reader picture({10, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(picture.stream.ReadTypedValue(), nullptr);
    EXPECT_EQ(picture.stream.GetPosition(), 8);
}

// The kinds without a stream form of their own write nothing and refuse with -2.
TEST(Streams, KindsWithoutAStreamFormWriteNothing) {
    std::unique_ptr<DataObject> wide(CreateValueOfType(4));
    std::unique_ptr<DataObject> decimal(new Decimal);
    for (DataObject* value : {wide.get(), decimal.get()}) {
        int32_t code = value->GetTypeCode();
        ASSERT_TRUE(code == 4 || code == 11) << code;
        int32_t result = 0;
        std::vector<uint8_t> bytes =
            Written(kMsbFirst, kLsbFirst, [&](Stream& s) { result = s.WriteObject(value, true); });
        // The refusal comes before the tag: although the object is written with its type code
        // asked for, not even the 4 bytes of the code go out.
        EXPECT_EQ(result, -2) << code;
        EXPECT_TRUE(bytes.empty()) << code;
    }
}

// One record of each scalar kind, written tagged and read back as the right kind.
TEST(Streams, TaggedScalarsRoundTripInBothByteOrders) {
    for (int16_t order : {kMsbFirstExtended, kMsbFirst, kLsbFirst}) {
        NullValue none;
        BooleanValue yes(1);
        ShortValue shortValue(-12345);
        FourByteValue longValue(-123456789);
        RealValue realValue(3.25e-7);
        TimeValue timeValue(86399);
        DateValue dateValue(DateTriple{31, 12, 1999});
        Int64Value wide(-0x123456789ALL);
        std::vector<DataObject*> values = {&none,      &yes,       &shortValue, &longValue,
                                           &realValue, &timeValue, &dateValue};
        std::vector<uint8_t> bytes = Written(order, kLsbFirst, [&](Stream& s) {
            for (DataObject* v : values)
                EXPECT_EQ(s.WriteObject(v, true), 0);
            // Written without a tag, so the reader has to bring an Int64Value of its own and ask
            // for it at the same place, after the seven tagged values.
            EXPECT_EQ(s.WriteObject(&wide, false), 0);
        });
        Reader in(bytes, order, kLsbFirst);
        for (DataObject* v : values) {
            std::unique_ptr<DataObject> back(in.stream.ReadTypedValue());
            ASSERT_NE(back, nullptr) << "code " << v->GetTypeCode() << " order " << order;
            EXPECT_EQ(back->GetTypeCode(), v->GetTypeCode());
            if (v != &none) {
                EXPECT_EQ(back->Compare(v, 0, -1), 0) << "code " << v->GetTypeCode();
            }
        }
        Int64Value wideBack;
        EXPECT_EQ(in.stream.ReadObject(&wideBack), 0);
        EXPECT_EQ(wideBack.GetLong64(-1), -0x123456789ALL);
        EXPECT_EQ(in.stream.GetRemaining(), 0);
    }
}

TEST(Streams, PayloadLayoutsOfBooleansAndDates) {
    BooleanValue yes(0x80);
    DateValue date(DateTriple{31, 12, 1999});
    // 0x80 goes out as 00 80; sign extension would give FF 80. The date is built as day, month,
    // year but stored the other way round, with 1999 = 7 * 256 + 207 as 07 CF.
    EXPECT_EQ(Written(kMsbFirst, kLsbFirst, [&](Stream& s) {
                  s.WriteObject(&yes, false);
                  s.WriteObject(&date, false);
              }),
              (std::vector<uint8_t>{0, 0x80, 0x07, 0xCF, 0, 12, 0, 31}))
        << "a boolean is zero-extended; a date goes year, month, day";
    Reader in({0, 2}, kMsbFirst, kLsbFirst);
    BooleanValue back;
    EXPECT_EQ(in.stream.ReadObject(&back), 0);
    EXPECT_EQ(back.GetShort(-1), 1) << "any non-zero payload reads as 1";
}

TEST(Streams, StringsOfEveryClassRoundTripTagged) {
    const char16_t text[] = u"Zo\u00EB & Fran\u00E7ois";
    for (int16_t order : {kMsbFirst, kLsbFirst}) {
        for (int32_t classCode = 1; classCode <= 6; ++classCode) {
            std::unique_ptr<StringObject> original(CreateStringOfClass(classCode));
            original->SetFromUnicodeText(text);
            std::vector<uint8_t> bytes = Written(order, kLsbFirst, [&](Stream& s) {
                EXPECT_EQ(s.WriteObject(original.get(), true), 0);
            });
            int32_t unit = original->IsUnicode() ? 2 : 1;
            // The text has 14 characters, and one unit more is stored: 16 + 15 = 31 bytes for an
            // 8-bit class, 16 + 30 = 46 for a Unicode one.
            EXPECT_EQ(bytes.size(), size_t(16 + (original->GetLength() + 1) * unit));
            Reader in(bytes, order, kLsbFirst);
            std::unique_ptr<DataObject> back(in.stream.ReadTypedValue());
            ASSERT_NE(back, nullptr);
            auto* string = static_cast<StringObject*>(back.get());
            EXPECT_EQ(string->GetClassCode(), classCode);
            EXPECT_EQ(string->CompareString(original.get(), 1), 0) << "class " << classCode;
            EXPECT_EQ(in.stream.GetRemaining(), 0);
        }
    }
}

TEST(Streams, AStringReadAcrossKindsConverts) {
    UnicodeString31 source;
    source.SetFromUnicodeText(u"cafe au lait");
    std::vector<uint8_t> bytes = Written(kLsbFirst, kLsbFirst, [&](Stream& s) { s.WriteObject(&source, false); });
    Reader in(bytes);
    AnsiString31 target;
    EXPECT_EQ(in.stream.ReadObject(&target), 0);
    char text[32];
    target.GetCString(text, sizeof text, kAnsiKind);
    EXPECT_STREQ(text, "cafe au lait");
}

TEST(Streams, StringsWriteTheirHtmlFormCharacterByCharacter) {
    auto html = [](StringObject& string) {
        std::vector<uint8_t> bytes =
            Written(kMsbFirst, kLsbFirst, [&](Stream& s) { string.WriteHtml(&s); });
        return std::string(bytes.begin(), bytes.end());
    };
    UnicodeString31 wide;
    // A character with an entity name goes out by that name. The letter U+0100 and the newline
    // come out as decimal numbers instead, 0x0100 being 256 and the newline 10.
    wide.SetFromUnicodeText(u"<a & \u00E9\u00A0\u0100>\n\"");
    EXPECT_EQ(html(wide), "&lt;a &amp; &eacute;&nbsp;&#256;&gt;&#10;&quot;");
    MacString31 mac;
    mac.SetFromText("x\x8E\xDB", kMacKind);
    EXPECT_EQ(html(mac), "x&eacute;&curren;") << "8-bit strings are read as UTF-16";
    AnsiHandleString ansi;
    // 0x80 is the euro sign in code page 1252 but a control character in Unicode, so the name only
    // comes out if the text is converted before it is escaped.
    ansi.SetFromText("\x80", kAnsiKind);
    EXPECT_EQ(html(ansi), "&euro;");
    ansi.SetEmpty(true);
    EXPECT_EQ(html(ansi), "");

    Reader readOnly({1, 2});
    wide.WriteHtml(&readOnly.stream);
    EXPECT_EQ(readOnly.stream.GetError(), 205) << "the stream keeps its error";
}

TEST(Streams, AStoredStringLongerThanTheCapacityIsSkipped) {
    MacHandleString long300;
    std::string text(300, 'q');
    long300.SetFromText(text.c_str(), kMacKind);
    ASSERT_EQ(long300.GetLength(), 300);
    std::vector<uint8_t> bytes = Written(kLsbFirst, kLsbFirst, [&](Stream& s) {
        s.WriteObject(&long300, false);
        // A marker behind the string shows where the reader stands afterwards. Had it stopped at
        // the start of the refused characters, ReadLong would answer 0x71717171, four times 'q'.
        s.WriteLong(0x600DF00D);
    });
    Reader in(bytes);
    MacString255 target;
    target.SetFromText("previous", kMacKind);
    EXPECT_EQ(target.ReadFromStream(&in.stream, 0), 100);
    EXPECT_TRUE(target.EqualsText("previous"));
    EXPECT_EQ(in.stream.ReadLong(), 0x600DF00D) << "the stream is after the stored characters";

    Reader empty({0, 0, 0, 0});
    target.SetState(1, -1);
    target.SetFromText("x", kMacKind);
    // The length 0 is followed by no more data: the answer is -3 and the target is emptied, with
    // its state back at 0. The too-long string above left the target's text alone instead.
    EXPECT_EQ(target.ReadFromStream(&empty.stream, 0), -3);
    EXPECT_EQ(target.GetLength(), 0);
    EXPECT_EQ(target.GetState(-1), 0);
}

TEST(Streams, DamagedStringRecordsReadNothingOutsideTheData) {
    // length 2^31 - 2 with ANSI characters: far more than the 3 bytes there are.
    Reader huge({0xFE, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 'a', 'b', 'c'});
    AnsiHandleString target;
    target.SetFromText("keep", kAnsiKind);
    // Even with one unit added the length is 2^31 - 1 and still fits an int32_t, so an overflow
    // check would not catch it; it has to be compared with the bytes that remain.
    EXPECT_EQ(target.ReadFromStream(&huge.stream, 0), 200);
    EXPECT_TRUE(target.EqualsText("keep"));
    // Length 1 and kind 7, then the character and a zero: there is data enough, so the refusal
    // comes from the kind, with -3 and not 200.
    Reader badKind({1, 0, 0, 0, 7, 0, 0, 0, 'a', 0});
    EXPECT_EQ(target.ReadFromStream(&badKind.stream, 0), -3);
}

// An object that writes and reads one long, for the handle and buffer forms.
class Counter : public RootObject {
public:
    int32_t ReadFromStream(Stream* stream, int32_t) override {
        values.clear();
        int32_t n = stream->ReadLong();
        // The error check ends the loop at the first failed read, however large a damaged count
        // is; the 0 answered by that read is still appended. A negative count reads no values.
        for (int32_t i = 0; i < n && stream->GetError() == 0; ++i)
            values.push_back(stream->ReadLong());
        return stream->GetError();
    }
    int32_t WriteToStream(Stream* stream, int32_t) override {
        stream->WriteLong(int32_t(values.size()));
        for (int32_t v : values)
            stream->WriteLong(v);
        return stream->GetError();
    }
    std::vector<int32_t> values;
};

TEST(Streams, RootObjectHandleAndBufferFormsGoThroughStreams) {
    Counter counter;
    counter.values = {1, 2, 3, 4, 5};
    Handle h = 0;
    EXPECT_EQ(counter.WriteToHandle(&h, 0), 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(Manager()->GetHandleSize(h), 24);
    // A shorter object written into the same handle leaves no old tail.
    counter.values = {9};
    EXPECT_EQ(counter.WriteToHandle(&h, 0), 0);
    EXPECT_EQ(Manager()->GetHandleSize(h), 8);
    Counter back;
    EXPECT_EQ(back.ReadFromHandle(h, 0), 0);
    EXPECT_EQ(back.values, (std::vector<int32_t>{9}));
    std::vector<uint8_t> bytes = BytesOf(h);
    EXPECT_EQ(back.ReadFromBuffer(bytes.data(), int32_t(bytes.size()), 0), 0);
    // The 8 bytes are the count 1 and the value 9. Cut at 6, the count is read whole and the value
    // is 2 bytes short.
    EXPECT_EQ(back.ReadFromBuffer(bytes.data(), 6, 0), 200) << "the read ran out";
    Manager()->LockHandle(h);
    EXPECT_EQ(counter.WriteToHandle(&h, 0), 204);
    Manager()->UnlockHandle(h);
    Manager()->DisposeHandle(h);
}

} // namespace

namespace {

// Without the engine every field request fails: a field stream has nothing
// to read, and data written to it is refused at the close and not leaked.
TEST(FieldStreams, WithoutAnEngineNothingOpensAndWritesAreRefused) {
    FieldStream stream(1, 2, false);
    EXPECT_EQ(stream.OpenForReading(), 208);
    EXPECT_EQ(stream.GetError(), 201);
    // Opening for writing works without an engine: the data is collected first, and the missing
    // engine shows only at the writing close, with 212.
    ASSERT_EQ(stream.OpenForWriting(), 0);
    EXPECT_EQ(stream.OpenForWriting(), 202);
    EXPECT_EQ(stream.WriteLong(5), 0);
    EXPECT_EQ(stream.Close(), 206);
    int32_t n = 4;
    // n serves as both buffer and count. That works here because a stream open for writing refuses
    // the read with 206 and transfers nothing, and the count is set to 0.
    EXPECT_EQ(stream.Read(&n, &n), 206);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(stream.CloseAfterWriting(true), 212);
    EXPECT_EQ(stream.GetDataHandle(), Handle(0));
    EXPECT_EQ(stream.GetError(), 201);
}

} // namespace
