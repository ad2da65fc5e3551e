// Stream: the framework's sequential byte channel.
//
// A stream carries bytes in its data byte order and hands values to its
// caller in the host byte order; the typed reads and writes swap whenever the
// two differ, so callers always work with host values while the data stays in
// the order of the file or resource format. Byte-order codes: 0 most
// significant byte first with reals as 10-byte extended reals, 1 most
// significant byte first, 2 least significant byte first (only 1 and 2 are
// valid host codes). Both start at 2.
//
// The sticky error: a stream keeps one error code. Once it is set, every
// typed operation does nothing and answers it (reads answer 0 or null), so a
// caller can move a whole record and check once at the end. 200 (end of
// data) is soft: SetPosition clears it. Codes above 200 are hard. Every
// concrete stream starts closed with 201; opening clears the error and
// closing answers the error of the whole series and sets 201 again.
//
// The base class does the typed operations over 14 transfer operations that
// the concrete streams supply (HandleStream, MemoryStream; the file and field
// streams elsewhere). Positions and lengths are signed 32-bit.
//
// Stream fields, in order: data byte order, host byte order, stream
// character kind, host character kind, error (all 16-bit), size-limit object,
// the block a concrete stream lends the typed writes.
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstdint>
#include <cstring>

class DataObject;

// Error codes shared by streams, files and folders.
enum : int32_t {
    kStreamNoMemory = 100,     // no memory for a buffer, a conversion block or a lock
    kStreamLockFailed = 103,   // locking the handle for reading failed
    kStreamEndOfData = 200,    // fewer bytes than asked, or a position past the length
    kStreamNotOpen = 201,
    kStreamAlreadyOpen = 202,
    kStreamNoRoom = 203,       // a handle failed to grow, or the disk is full
    kStreamHandleLocked = 204, // a locked handle cannot be opened for writing
    kStreamNotSupported = 205,
    kStreamOpenForWriting = 206, // reading or a plain close on a writing stream
    kStreamOpenForReading = 207, // writing on a reading stream
    kStreamNothingToOpen = 208,
    kStreamCreateFolderFailed = 209,
    kStreamDeleteFailed = 210,
    kStreamOpenFailed = 211,
    kStreamCloseFailed = 212,
    kStreamFileNotWritable = 213,
    kStreamCloseRefused = 215,
    kStreamFolderNotEmpty = 216,
    kStreamAlreadyExists = 217,
    kStreamSizeLimit = 218, // refused by the stream's size-limit object
    kStreamBackslashInName = 219,
};

// Byte-order codes.
enum : int16_t {
    kMsbFirstExtended = 0,
    kMsbFirst = 1,
    kLsbFirst = 2,
};

// The four-character tag under which objects write their typed record.
constexpr int32_t kTaggedValue = int32_t(0x5656414C); // 'VVAL'

// An optional object a stream consults before every typed transfer.
class StreamSizeLimit {
public:
    virtual ~StreamSizeLimit() = default;
    // True when n more bytes would pass the limit.
    virtual bool WouldExceed(int32_t n) = 0;
};

class Stream : public RootObject {
public:
    Stream() = default;
    ~Stream() override = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // --- Transfer operations (the concrete streams) ---
    virtual int32_t OpenForReading() = 0;
    virtual int32_t OpenForWriting() = 0;
    // Closes a stream open for reading.
    virtual int32_t Close() = 0;
    virtual int32_t CloseAfterWriting(bool truncate) = 0;
    virtual int32_t Write(const void* data, int32_t n) = 0;
    // *n returns the number of bytes read.
    virtual int32_t Read(void* buffer, int32_t* n) = 0;
    virtual int32_t GetLength() = 0;
    // -1 when not open or holding an error above 200.
    virtual int32_t GetPosition() = 0;
    virtual int32_t SetLength(int32_t n) = 0;
    // A position below 0 is refused with 200 and leaves the position as it was.
    virtual int32_t SetPosition(int32_t position) = 0;
    virtual int32_t Skip(int32_t n);
    // Forward from the position, without moving: 1 + the offset of the first
    // match, 0 when none. Values compare as raw host-order bytes at every
    // byte offset, and count only when all their bytes lie before the length.
    virtual int32_t FindByte(uint8_t value) { return FindValue(&value, 1); }
    virtual int32_t FindShort(int16_t value) { return FindValue(&value, 2); }
    virtual int32_t FindLong(int32_t value) { return FindValue(&value, 4); }

    // --- Byte order and characters ---
    // For each: -1 stores 2, -2 stores 1, -3 leaves it, other values are stored.
    void SetByteOrder(int16_t data, int16_t host);
    void GetByteOrder(int16_t* data, int16_t* host) const;
    // -2 leaves a kind unchanged.
    void SetCharKinds(int16_t stream, int16_t host);
    void GetCharKinds(int16_t* stream, int16_t* host) const;
    // True when exactly one of the two byte-order codes is 2.
    bool NeedsSwap() const { return (dataOrder_ == kLsbFirst) != (hostOrder_ == kLsbFirst); }
    int32_t GetError() const { return error_; }
    void SetSizeLimit(StreamSizeLimit* limit) { sizeLimit_ = limit; }

    // --- Typed writes: each answers the error ---
    int32_t WriteByte(uint8_t value);
    int32_t WriteShort(int16_t value);
    // A value that fits in the block the stream lends (see LendBlock) goes
    // straight in; the rest takes the transfer operation.
    int32_t WriteLong(int32_t value) {
        if (lent_.data && error_ == 0 && !sizeLimit_) {
            int32_t at = *lent_.position;
            if (at <= lent_.room - 4) {
                if (NeedsSwap()) value = int32_t(__builtin_bswap32(uint32_t(value)));
                std::memcpy(lent_.data + at, &value, 4);
                at += 4;
                *lent_.position = at;
                if (at > *lent_.length) *lent_.length = at;
                return 0;
            }
        }
        return WriteLongThrough(value);
    }
    int32_t WriteInt64(int64_t value);
    // 8 bytes, or the 10-byte extended real when the data code is 0.
    int32_t WriteReal(double value);
    int32_t WriteBytes(const void* data, int32_t n);
    int32_t WriteBlock(const void* data, int32_t n) { return WriteBytes(data, n); }
    // The caller's array is never changed: conversions happen in a copy.
    int32_t WriteShortArray(const int16_t* values, int32_t n);
    int32_t WriteLongArray(const int32_t* values, int32_t n);
    int32_t WriteDoubleArray(const double* values, int32_t n);
    // The size as a 32-bit value, then the bytes.
    int32_t WriteHandle(Handle handle);
    // Two upper-case hexadecimal digits a byte, high nibble first.
    int32_t WriteHexBytes(const void* data, int32_t n);
    // Only when the stream and host character kinds are equal: 16 bits for
    // kind 2, one byte otherwise.
    int32_t WriteChar(uint16_t ch);
    // The object's WriteToStream with the tag 'VVAL' when tagged, else 0.
    int32_t WriteObject(RootObject* object, bool tagged);

    // --- Typed reads: 0 (or null) with an error ---
    uint8_t ReadByte();
    bool ReadBoolean() { return ReadByte() != 0; }
    int16_t ReadShort();
    int32_t ReadLong();
    int64_t ReadInt64();
    double ReadReal();
    // The out-parameter forms store only when the stream held no error
    // before the call, and answer the error.
    int32_t ReadByteTo(uint8_t* out);
    int32_t ReadCharTo(char* out);
    int32_t ReadShortTo(int16_t* out);
    int32_t ReadUShortTo(uint16_t* out);
    int32_t ReadLongTo(int32_t* out);
    int32_t ReadULongTo(uint32_t* out);
    int32_t ReadRealTo(double* out);
    int32_t ReadInt64To(int64_t* out);
    int32_t ReadHandleTo(Handle* out);
    int32_t ReadTypedValueTo(DataObject** out);
    // Raw bytes; with an earlier error *n becomes 0. When the limit refuses,
    // ReadBytes sets *n to 0 and ReadData leaves it.
    int32_t ReadBytes(void* buffer, int32_t* n);
    int32_t ReadData(void* buffer, int32_t* n);
    // *n elements; *n returns the whole elements read, converted in place.
    int32_t ReadShortArray(int16_t* buffer, int32_t* n);
    int32_t ReadLongArray(int32_t* buffer, int32_t* n);
    int32_t ReadDoubleArray(double* buffer, int32_t* n);
    // A 32-bit length and that many bytes in a new handle (the caller's);
    // null on any error. A negative length, or one beyond the bytes left,
    // answers 200 without making a handle.
    Handle ReadHandle();
    // Stops at the first error; *n returns the handles read.
    int32_t ReadHandleArray(Handle* out, int32_t* n);
    int32_t ReadChar(uint16_t* out);
    // The object's ReadFromStream(stream, 0) unless an error is held.
    int32_t ReadObject(RootObject* object);
    // A 32-bit ValueTypeCode and the empty value of it, which reads its own
    // payload: 0-3 and 5-7, 8 with a StringClassCode after it; every other
    // code gives null (the stream is then after the code). The caller owns
    // the value.
    DataObject* ReadTypedValue();

    // The bytes still to read: length less position (0 when not open).
    int32_t GetRemaining();
    // The guard of the readers of counted data: false, with the error set to
    // 200, when n is negative or more than the bytes still to read, so that a
    // damaged count never sizes a block it cannot fill.
    bool HasBytesLeft(int64_t n);

protected:
    // A stream whose Write stores into a block in memory lends it to the
    // typed writes, which then store a value that lies wholly within room
    // themselves, exactly as Write would: at the stream's position, which
    // they advance, raising its length to it. Write's other work (growing the
    // block, the checks a stream with an error or a size limit needs) stays
    // with Write, so the concrete stream lends only while writing into a
    // block it holds locked, and withdraws it before the block may move.
    void LendBlock(uint8_t* data, int32_t room, int32_t* position, int32_t* length) {
        lent_ = {data, room, position, length};
    }
    void WithdrawBlock() { lent_.data = nullptr; }
    // Stores and answers a transfer's result as the error.
    int32_t SetError(int32_t code) {
        error_ = int16_t(code);
        return code;
    }
    // True (with 218 set) when the size limit refuses n bytes.
    bool RefusedByLimit(int32_t n);
    // Reads exactly n bytes for a typed read; false after an error.
    bool ReadExact(void* buffer, int32_t n);
    // Converts one real between the host and the data form.
    int32_t RealDataSize() const { return dataOrder_ == kMsbFirstExtended ? 10 : 8; }
    void RealToData(double value, uint8_t* out) const;
    double RealFromData(const uint8_t* in) const;
    // The search behind the three finds, over size bytes of value.
    virtual int32_t FindValue(const void* value, int32_t size) = 0;
    // The read shared by the streams over a block in memory: copies what is
    // left of *n bytes from the position and advances it; 200 (with *n the
    // bytes copied) when fewer remain, 200 and *n = 0 past the length.
    static int32_t ReadFromBlock(const uint8_t* data, int32_t length, int32_t* position, void* buffer,
                                 int32_t* n);
    // The search shared by the streams over a block in memory.
    static int32_t FindInBlock(const uint8_t* data, int32_t position, int32_t length,
                               const void* value, int32_t size);

    int16_t dataOrder_ = kLsbFirst;
    int16_t hostOrder_ = kLsbFirst;
    int16_t streamKind_ = 1;
    int16_t hostKind_ = 1;
    int16_t error_ = kStreamNotOpen;
    StreamSizeLimit* sizeLimit_ = nullptr;

private:
    int32_t WriteLongThrough(int32_t value);

    struct LentBlock {
        uint8_t* data = nullptr;
        int32_t room = 0;
        int32_t* position = nullptr;
        int32_t* length = nullptr;
    };
    LentBlock lent_;
};
