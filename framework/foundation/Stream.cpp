/*
 * Converts typed values between the host's form and the stream's data form, on top of the raw Read
 * and Write calls. The byte order codes decide whether numbers are swapped and whether reals take
 * 8 or 10 bytes. Typed calls share error_: once it is set, later writes and reads do nothing, so a
 * caller can run a series of them and check the error at the end. Before moving bytes they also
 * ask the optional size limit. Arrays that need conversion on writing go through a temporary
 * block, so the caller's data stays unchanged.
 */
#include "framework/foundation/Stream.h"

#include "framework/foundation/Bytes.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/RealNumbers.h"
#include "framework/foundation/ResourceFlip.h"

#include <cstring>

namespace {

// Swaps from both ends towards the middle: 8 bytes take four exchanges, and n of 0 or 1 changes
// nothing.
void ReverseBytes(uint8_t* p, int32_t n) {
    for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
        uint8_t t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

// A temporary conversion block from the handle manager, released on scope exit.
class ScratchBlock {
public:
    // A size of 0 or less, or above INT32_MAX, gives a null block just as a failed allocation
    // does. Callers must test get() and handle an empty request beforehand.
    explicit ScratchBlock(int64_t size)
        : address_(size > 0 && size <= INT32_MAX
                       ? static_cast<uint8_t*>(GetHandleManager()->NewPointer(int32_t(size)))
                       : nullptr) {}
    ~ScratchBlock() {
        if (address_) GetHandleManager()->DisposePointer(address_);
    }
    // A copy would dispose the same block a second time.
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
    uint8_t* get() const { return address_; }

private:
    uint8_t* address_;
};

} // namespace

int32_t Stream::Skip(int32_t n) {
    // The sum is made in 64 bits and clamped, so a large n cannot wrap round: position 2147483000
    // plus 1000 becomes 2147483647.
    int64_t target = int64_t(GetPosition()) + n;
    if (target > INT32_MAX) target = INT32_MAX;
    if (target < INT32_MIN) target = INT32_MIN;
    return SetPosition(int32_t(target));
}

void Stream::SetByteOrder(int16_t data, int16_t host) {
    // The codes -1 and -2 select the two plain orders and -3 leaves the current one; other values
    // are stored as given.
    auto apply = [](int16_t value, int16_t& code) {
        if (value == -1) code = kLsbFirst;
        else if (value == -2) code = kMsbFirst;
        else if (value != -3) code = value;
    };
    apply(data, dataOrder_);
    apply(host, hostOrder_);
}

void Stream::GetByteOrder(int16_t* data, int16_t* host) const {
    *data = dataOrder_;
    *host = hostOrder_;
}

void Stream::SetCharKinds(int16_t stream, int16_t host) {
    // Here -2 means leave unchanged, so one kind can be set without the other.
    if (stream != -2) streamKind_ = stream;
    if (host != -2) hostKind_ = host;
}

void Stream::GetCharKinds(int16_t* stream, int16_t* host) const {
    *stream = streamKind_;
    *host = hostKind_;
}

int32_t Stream::GetRemaining() {
    int32_t position = GetPosition();
    // A negative position has to be caught before the subtraction, which would otherwise answer
    // more than the length.
    if (position < 0) return 0;
    int32_t left = GetLength() - position;
    return left > 0 ? left : 0;
}

// More than a query: a negative n or too few bytes puts the end-of-data error in the stream, so
// later typed calls stop as well.
bool Stream::HasBytesLeft(int64_t n) {
    if (error_ != 0) return false;
    if (n < 0 || n > GetRemaining()) {
        SetError(kStreamEndOfData);
        return false;
    }
    return true;
}

// Without a limit object nothing is refused. A refusal sets the stream's error, which is why
// callers just return error_ afterwards.
bool Stream::RefusedByLimit(int32_t n) {
    if (sizeLimit_ && sizeLimit_->WouldExceed(n)) {
        SetError(kStreamSizeLimit);
        return true;
    }
    return false;
}

// --- Reals -----------------------------------------------------------------
// The host double is in the host code's order; the data form is an 8-byte
// double in the data code's order, or the 10-byte extended real for code 0.

void Stream::RealToData(double value, uint8_t* out) const {
    // out needs room for 10 bytes when the data form is extended, although only 8 are filled at
    // this point.
    std::memcpy(out, &value, 8);
    if (dataOrder_ == kMsbFirstExtended) {
        // DoubleToExtended takes a double in native order, so one held most significant byte first
        // is turned round before the conversion. It goes through a local because the result is
        // written over out.
        if (hostOrder_ == kMsbFirst) ReverseBytes(out, 8);
        double native;
        std::memcpy(&native, out, 8);
        DoubleToExtended(native, out);
    } else if (NeedsSwap()) {
        ReverseBytes(out, 8);
    }
}

double Stream::RealFromData(const uint8_t* in) const {
    double value;
    if (dataOrder_ == kMsbFirstExtended) {
        ExtendedToDouble(in, &value);
        // The reverse of RealToData: the conversion yields a native double, which is then put into
        // the host code's order.
        if (hostOrder_ == kMsbFirst) ReverseBytes(reinterpret_cast<uint8_t*>(&value), 8);
        return value;
    }
    uint8_t bytes[8];
    std::memcpy(bytes, in, 8);
    if (NeedsSwap()) ReverseBytes(bytes, 8);
    std::memcpy(&value, bytes, 8);
    return value;
}

// --- Typed writes ----------------------------------------------------------

int32_t Stream::WriteByte(uint8_t value) {
    if (error_ != 0) return error_;
    if (RefusedByLimit(1)) return error_;
    return SetError(Write(&value, 1));
}

int32_t Stream::WriteShort(int16_t value) {
    if (error_ != 0) return error_;
    if (RefusedByLimit(2)) return error_;
    // value is the call's own copy, so swapping it in place does not touch the caller's variable.
    if (NeedsSwap()) SwapShort(&value);
    return SetError(Write(&value, 2));
}

int32_t Stream::WriteLongThrough(int32_t value) {
    if (error_ != 0) return error_;
    if (RefusedByLimit(4)) return error_;
    if (NeedsSwap()) SwapLong(&value);
    return SetError(Write(&value, 4));
}

int32_t Stream::WriteInt64(int64_t value) {
    if (error_ != 0) return error_;
    if (RefusedByLimit(8)) return error_;
    if (NeedsSwap()) ReverseBytes(reinterpret_cast<uint8_t*>(&value), 8);
    return SetError(Write(&value, 8));
}

int32_t Stream::WriteReal(double value) {
    if (error_ != 0) return error_;
    int32_t size = RealDataSize();
    if (RefusedByLimit(size)) return error_;
    // Large enough for both forms; only the first size bytes are written.
    uint8_t data[10];
    RealToData(value, data);
    return SetError(Write(data, size));
}

int32_t Stream::WriteBytes(const void* data, int32_t n) {
    if (error_ != 0) return error_;
    if (RefusedByLimit(n)) return error_;
    return SetError(Write(data, n));
}

int32_t Stream::WriteShortArray(const int16_t* values, int32_t n) {
    if (error_ != 0) return error_;
    int64_t bytes = int64_t(n) * 2;
    // This test comes before the limit check because bytes is narrowed to 32 bits there. For
    // shorts, 1073741823 elements still fit and one more is refused.
    if (n < 0 || bytes > INT32_MAX) return SetError(kStreamNoMemory);
    if (RefusedByLimit(int32_t(bytes))) return error_;
    // An empty array must leave here, as a scratch block of size 0 is null and would be reported
    // as lack of memory.
    if (!NeedsSwap() || n == 0) return SetError(Write(values, int32_t(bytes)));
    ScratchBlock copy(bytes);
    if (!copy.get()) return SetError(kStreamNoMemory);
    std::memcpy(copy.get(), values, size_t(bytes));
    SwapShortArray(copy.get(), n);
    return SetError(Write(copy.get(), int32_t(bytes)));
}

int32_t Stream::WriteLongArray(const int32_t* values, int32_t n) {
    if (error_ != 0) return error_;
    int64_t bytes = int64_t(n) * 4;
    if (n < 0 || bytes > INT32_MAX) return SetError(kStreamNoMemory);
    if (RefusedByLimit(int32_t(bytes))) return error_;
    // Data already in the right order goes out straight from the caller's array, without a copy.
    if (!NeedsSwap() || n == 0) return SetError(Write(values, int32_t(bytes)));
    ScratchBlock copy(bytes);
    if (!copy.get()) return SetError(kStreamNoMemory);
    std::memcpy(copy.get(), values, size_t(bytes));
    SwapLongArray(copy.get(), n);
    return SetError(Write(copy.get(), int32_t(bytes)));
}

int32_t Stream::WriteDoubleArray(const double* values, int32_t n) {
    if (error_ != 0) return error_;
    int32_t size = RealDataSize();
    int64_t bytes = int64_t(n) * size;
    if (n < 0 || bytes > INT32_MAX) return SetError(kStreamNoMemory);
    if (RefusedByLimit(int32_t(bytes))) return error_;
    // The extended form needs conversion whatever the swap setting: three doubles take 24 bytes in
    // memory and 30 in the stream.
    bool converts = dataOrder_ == kMsbFirstExtended || NeedsSwap();
    if (!converts || n == 0) return SetError(Write(values, int32_t(bytes)));
    ScratchBlock copy(bytes);
    if (!copy.get()) return SetError(kStreamNoMemory);
    for (int32_t i = 0; i < n; ++i)
        RealToData(values[i], copy.get() + int64_t(i) * size);
    return SetError(Write(copy.get(), int32_t(bytes)));
}

// Writes a 4-byte length and then the contents; a null handle is written as length 0. ReadHandle
// reads the same layout.
int32_t Stream::WriteHandle(Handle handle) {
    if (error_ != 0) return error_;
    HandleManager* manager = GetHandleManager();
    int32_t size = handle ? manager->GetHandleSize(handle) : 0;
    // Length and contents are checked together, so the limit cannot refuse the contents after the
    // length has gone out. The sum is capped to keep size + 4 from overflowing.
    if (RefusedByLimit(size > INT32_MAX - 4 ? INT32_MAX : size + 4)) return error_;
    if (WriteLong(size) != 0 || size == 0) return error_;
    // The lock keeps the contents in place during the write, and it is released whether or not the
    // write succeeds.
    const void* data = manager->LockHandle(handle);
    SetError(Write(data, size));
    manager->UnlockHandle(handle);
    return error_;
}

int32_t Stream::WriteHexBytes(const void* data, int32_t n) {
    if (error_ != 0) return error_;
    // Two characters leave for each byte, so the limit is asked for twice n, capped at INT32_MAX.
    if (n < 0 || RefusedByLimit(n > INT32_MAX / 2 ? INT32_MAX : n * 2)) return error_;
    static const char kDigits[] = "0123456789ABCDEF";
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < n && error_ == 0; ++i) {
        // The high half goes first: byte 0xA7 is written as A, then 7.
        char high = kDigits[bytes[i] >> 4], low = kDigits[bytes[i] & 15];
        if (SetError(Write(&high, 1)) == 0) SetError(Write(&low, 1));
    }
    return error_;
}

int32_t Stream::WriteChar(uint16_t ch) {
    if (streamKind_ != hostKind_) return error_;
    // Kind 2 is written as a 16-bit value in the data order; other kinds keep just the low byte,
    // so 0x0141 goes out as 0x41.
    if (streamKind_ == 2) return WriteShort(int16_t(ch));
    return WriteByte(uint8_t(ch));
}

int32_t Stream::WriteObject(RootObject* object, bool tagged) {
    // The object is not called at all once the stream has an error. It must not be null.
    if (error_ != 0) return error_;
    return object->WriteToStream(this, tagged ? kTaggedValue : 0);
}

// --- Typed reads -----------------------------------------------------------

bool Stream::ReadExact(void* buffer, int32_t n) {
    if (error_ != 0 || RefusedByLimit(n)) return false;
    int32_t got = n;
    // got is not compared with n: a short read is noticed by the code Read answers, as
    // ReadFromBlock does with kStreamEndOfData.
    return SetError(Read(buffer, &got)) == 0;
}

uint8_t Stream::ReadByte() {
    uint8_t value = 0;
    // On failure the answer is 0, even for the wider reads when some of their bytes arrived. Only
    // the error tells that apart from a stored 0.
    return ReadExact(&value, 1) ? value : 0;
}

int16_t Stream::ReadShort() {
    int16_t value = 0;
    if (!ReadExact(&value, 2)) return 0;
    if (NeedsSwap()) SwapShort(&value);
    return value;
}

int32_t Stream::ReadLong() {
    int32_t value = 0;
    if (!ReadExact(&value, 4)) return 0;
    if (NeedsSwap()) SwapLong(&value);
    return value;
}

int64_t Stream::ReadInt64() {
    int64_t value = 0;
    if (!ReadExact(&value, 8)) return 0;
    if (NeedsSwap()) ReverseBytes(reinterpret_cast<uint8_t*>(&value), 8);
    return value;
}

double Stream::ReadReal() {
    uint8_t data[10] = {};
    if (!ReadExact(data, RealDataSize())) return 0.0;
    return RealFromData(data);
}

namespace {

// The out-parameter form of a typed read: stores only when the stream held
// no error before the call.
template <typename T, typename Reader>
int32_t ReadInto(Stream* stream, T* out, Reader read) {
    // Taken before the read, which may set the error itself. A read that fails in a stream without
    // errors therefore stores 0, while an earlier error leaves *out untouched.
    bool clean = stream->GetError() == 0;
    auto value = read();
    if (clean) *out = T(value);
    return stream->GetError();
}

} // namespace

int32_t Stream::ReadByteTo(uint8_t* out) {
    return ReadInto(this, out, [this] { return ReadByte(); });
}
int32_t Stream::ReadCharTo(char* out) {
    return ReadInto(this, out, [this] { return ReadByte(); });
}
int32_t Stream::ReadShortTo(int16_t* out) {
    return ReadInto(this, out, [this] { return ReadShort(); });
}
int32_t Stream::ReadUShortTo(uint16_t* out) {
    // The bits are read as signed and cast back: 0xFFFE comes as -2 and is stored as 65534.
    return ReadInto(this, out, [this] { return ReadShort(); });
}
int32_t Stream::ReadLongTo(int32_t* out) {
    return ReadInto(this, out, [this] { return ReadLong(); });
}
int32_t Stream::ReadULongTo(uint32_t* out) {
    return ReadInto(this, out, [this] { return ReadLong(); });
}
int32_t Stream::ReadRealTo(double* out) {
    return ReadInto(this, out, [this] { return ReadReal(); });
}
int32_t Stream::ReadInt64To(int64_t* out) {
    return ReadInto(this, out, [this] { return ReadInt64(); });
}
int32_t Stream::ReadHandleTo(Handle* out) {
    return ReadInto(this, out, [this] { return ReadHandle(); });
}
int32_t Stream::ReadTypedValueTo(DataObject** out) {
    return ReadInto(this, out, [this] { return ReadTypedValue(); });
}

// On entry *n is the number of bytes wanted, on return the number read, which is 0 if the stream
// had an error or the limit refused.
int32_t Stream::ReadBytes(void* buffer, int32_t* n) {
    if (error_ != 0) {
        *n = 0;
        return error_;
    }
    if (RefusedByLimit(*n)) {
        *n = 0;
        return error_;
    }
    return SetError(Read(buffer, n));
}

int32_t Stream::ReadData(void* buffer, int32_t* n) {
    if (error_ != 0) {
        *n = 0;
        return error_;
    }
    if (RefusedByLimit(*n)) return error_;
    return SetError(Read(buffer, n));
}

namespace {

// Reads up to n elements of size bytes raw; answers the whole elements read.
// A short read (200) still converts what came.
int32_t ReadElements(Stream* stream, void* buffer, int32_t n, int32_t size) {
    int64_t bytes = int64_t(n) * size;
    if (n <= 0 || bytes > INT32_MAX) return 0;
    int32_t got = int32_t(bytes);
    int32_t result = stream->ReadData(buffer, &got);
    // The end-of-data code is let through on purpose, so that the elements before the end still
    // count; higher and negative codes give 0.
    if (result > kStreamEndOfData || result < 0) return 0;
    // Rounds down to whole elements: 7 bytes of shorts count as 3.
    return got / size;
}

} // namespace

int32_t Stream::ReadShortArray(int16_t* buffer, int32_t* n) {
    int32_t count = ReadElements(this, buffer, *n, 2);
    // Only the whole elements that arrived are swapped; the rest of the buffer is not converted.
    if (NeedsSwap()) SwapShortArray(buffer, count);
    *n = count;
    return error_;
}

int32_t Stream::ReadLongArray(int32_t* buffer, int32_t* n) {
    int32_t count = ReadElements(this, buffer, *n, 4);
    if (NeedsSwap()) SwapLongArray(buffer, count);
    *n = count;
    return error_;
}

int32_t Stream::ReadDoubleArray(double* buffer, int32_t* n) {
    int32_t size = RealDataSize();
    if (dataOrder_ != kMsbFirstExtended) {
        int32_t count = ReadElements(this, buffer, *n, 8);
        if (NeedsSwap()) SwapDoubleArray(buffer, count);
        *n = count;
        return error_;
    }
    // Extended reals are wider than the caller's doubles: read them aside.
    if (*n <= 0 || error_ != 0) {
        *n = 0;
        return error_;
    }
    // The product is made in 64 bits; if it exceeds INT32_MAX the block is null and the call ends
    // with the no-memory error.
    ScratchBlock data(int64_t(*n) * size);
    if (!data.get()) {
        *n = 0;
        return SetError(kStreamNoMemory);
    }
    int32_t count = ReadElements(this, data.get(), *n, size);
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = RealFromData(data.get() + int64_t(i) * size);
    *n = count;
    return error_;
}

Handle Stream::ReadHandle() {
    int32_t size = ReadLong();
    if (error_ != 0) return 0;
    // The sum is capped as in WriteHandle. A negative length from the stream is turned down by
    // HasBytesLeft below.
    if (RefusedByLimit(size > INT32_MAX - 4 ? INT32_MAX : size + 4)) return 0;
    // A damaged length must not make a handle it cannot fill.
    if (!HasBytesLeft(size)) return 0;
    HandleManager* manager = GetHandleManager();
    Handle handle = manager->NewHandle(size, 0);
    if (!handle) {
        SetError(kStreamNoMemory);
        return 0;
    }
    if (size > 0) {
        void* data = manager->LockHandle(handle);
        int32_t got = size;
        SetError(Read(data, &got));
        manager->UnlockHandle(handle);
    }
    // A handle that could not be filled is disposed here, after its lock is gone, so the caller
    // gets either a complete handle or 0.
    if (error_ != 0) {
        manager->DisposeHandle(handle);
        return 0;
    }
    return handle;
}

// Stops at the first failure. *n then tells how many leading elements of out hold complete
// handles, which stay with the caller.
int32_t Stream::ReadHandleArray(Handle* out, int32_t* n) {
    int32_t read = 0;
    while (read < *n) {
        Handle handle = ReadHandle();
        if (error_ != 0) break;
        out[read++] = handle;
    }
    *n = read;
    return error_;
}

int32_t Stream::ReadChar(uint16_t* out) {
    if (streamKind_ != hostKind_) return error_;
    if (streamKind_ == 2) return ReadUShortTo(out);
    bool clean = error_ == 0;
    uint8_t value = ReadByte();
    // Follows the rule of ReadInto: *out changes only if the stream had no error before the call.
    if (clean) *out = value;
    return error_;
}

int32_t Stream::ReadObject(RootObject* object) {
    if (error_ > 0) return error_;
    object->ReadFromStream(this, 0);
    // Failures inside the object's own typed reads show up here through the stream's shared error.
    return error_;
}

// Answers the 1-based place of the first match at or after the 0-based position, 0 when there is
// none. In the bytes abcab, looking for ab from position 1 matches at offset 3 and gives 4.
int32_t Stream::FindInBlock(const uint8_t* data, int32_t position, int32_t length,
                            const void* value, int32_t size) {
    if (!data || position < 0) return 0;
    // at is 64 bits wide so that at + size cannot overflow near the top of the range.
    for (int64_t at = position; at + size <= length; ++at)
        if (std::memcmp(data + at, value, size_t(size)) == 0) return int32_t(at + 1);
    return 0;
}

// The read shared by the memory streams: copies what is left of *n bytes from
// the position and advances it; 200 (with *n the bytes copied) when fewer
// remain, 200 and *n = 0 when the position lies past the length.
int32_t Stream::ReadFromBlock(const uint8_t* data, int32_t length, int32_t* position, void* buffer,
                      int32_t* n) {
    if (*n < 0) {
        *n = 0;
        return kStreamEndOfData;
    }
    if (*position > length) {
        *n = 0;
        return kStreamEndOfData;
    }
    int32_t result = 0;
    // With length 10, position 8 and *n 5, left is 2: two bytes are copied, the position becomes
    // 10 and the end-of-data code is returned. The position must not be negative, as that is not
    // tested.
    int32_t left = length - *position;
    if (left < *n) {
        *n = left;
        result = kStreamEndOfData;
    }
    // Skipped for 0 bytes, so an empty block may have a null address.
    if (*n > 0) std::memcpy(buffer, data + *position, size_t(*n));
    *position += *n;
    return result;
}
