// The container of compressed BLOB and picture data, compressed and
// expanded inside the caller's handle: the handle is grown once to the
// worst case, the data moved to one end and processed towards the other,
// so only one block-sized work buffer is needed besides.
#include "engine/db/Compression.h"

#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kCompressWorkSize = 64000;
constexpr int32_t kMinimumLength = 255;
constexpr int32_t kNotCompressed = -1, kOtherMethod = -2, kStoredDamaged = -3, kExpandedDamaged = -4,
                  kTooShort = -5, kAlreadyCompressed = -6;

uint32_t Big32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
void PutBig32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t RotateLeft1(uint32_t v) { return (v << 1) | (v >> 31); }

int16_t MethodOf(uint32_t code) { return code == kMethodLzss ? 1 : code == kMethodLz3a ? 2 : 0; }

int32_t Compress(int16_t method, const uint8_t* source, int32_t length, uint8_t* work) {
    return method == 1 ? CompressLh5(source, length, work, kCompressWorkSize)
                       : CompressLzrw3a(source, length, work, kCompressWorkSize);
}

int32_t Expand(int16_t method, const uint8_t* source, int32_t length, uint8_t* work, int32_t expected) {
    return method == 1 ? ExpandLh5(source, length, work, expected) : ExpandLzrw3a(source, length, work, expected);
}

void PutBlockHeader(uint8_t* at, uint32_t stored, uint32_t uncompressedSum, uint32_t storedSum, uint32_t flag) {
    PutBig32(at, stored);
    PutBig32(at + 4, uncompressedSum);
    PutBig32(at + 8, storedSum);
    PutBig32(at + 12, flag);
}

// The size a handle needs for a container of the length, raw blocks and
// header included.
int64_t WorstCase(int64_t length) {
    return length + (length / kCompressionBlockSize) * kCompressionBlockHeaderSize + 28;
}

} // namespace

uint32_t RotateXorChecksum(const uint8_t* bytes, int32_t n) {
    uint32_t sum = 0;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) sum = RotateLeft1(sum ^ Big32(bytes + i));
    for (; i < n; ++i) sum = RotateLeft1(sum ^ bytes[i]);
    return sum;
}

int32_t CompressBlob(int16_t method, Handle h) {
    if (!h) return 0;
    if (method != 1 && method != 2) return kOtherMethod;
    int32_t size = TbxGetHandleSize(h);
    if (size < kMinimumLength) return kTooShort;
    if (Big32(TbxDeref(h)) == kCompressedMagic) return kAlreadyCompressed;
    int64_t grown = WorstCase(size);
    if (grown > INT32_MAX) return memFullErr;
    Ptr work = TbxNewPtr(kCompressWorkSize);
    if (!work) return memFullErr;
    if (SetHandleSizeChecked(h, int32_t(grown)) != noErr) {
        TbxDisposePtr(work);
        return memFullErr;
    }
    uint8_t* p = TbxDeref(h);
    std::memmove(p + kCompressionHeaderSize, p, size_t(size));
    PutBig32(p, kCompressedMagic);
    PutBig32(p + 4, method == 1 ? kMethodLzss : kMethodLz3a);
    PutBig32(p + 8, uint32_t(size));
    // Input is read from `in`, output written at `out`, which never passes
    // the unread input: a raw block that would, first moves the rest of the
    // input up (the handle has room for every block raw).
    int32_t in = kCompressionHeaderSize, end = kCompressionHeaderSize + size, out = kCompressionHeaderSize;
    for (int32_t remaining = size; remaining > 0;) {
        int32_t block = std::min(remaining, kCompressionBlockSize);
        uint32_t sum = RotateXorChecksum(TbxDeref(h) + in, block);
        int32_t stored = Compress(method, TbxDeref(h) + in, block, reinterpret_cast<uint8_t*>(work));
        p = TbxDeref(h);
        if (stored < 0 || stored + kCompressionBlockHeaderSize > block) {
            if (out + kCompressionBlockHeaderSize > in) {
                int32_t shift = out + kCompressionBlockHeaderSize - in;
                std::memmove(p + in + shift, p + in, size_t(end - in));
                in += shift;
                end += shift;
            } else if (out + kCompressionBlockHeaderSize < in) {
                std::memmove(p + out + kCompressionBlockHeaderSize, p + in, size_t(block));
            }
            PutBlockHeader(p + out, uint32_t(block), sum, 0, 0);
            out += kCompressionBlockHeaderSize + block;
        } else {
            PutBlockHeader(p + out, uint32_t(stored), sum,
                           RotateXorChecksum(reinterpret_cast<uint8_t*>(work), stored), 1);
            std::memcpy(p + out + kCompressionBlockHeaderSize, work, size_t(stored));
            out += kCompressionBlockHeaderSize + stored;
        }
        in += block;
        remaining -= block;
    }
    TbxDisposePtr(work);
    SetHandleSizeChecked(h, out);
    return out;
}

int32_t ExpandBlob(Handle h) {
    if (!h) return 0;
    int32_t size = TbxGetHandleSize(h);
    const uint8_t* header = TbxDeref(h);
    if (size <= 27 || Big32(header) != kCompressedMagic) return kNotCompressed;
    int16_t method = MethodOf(Big32(header + 4));
    if (!method) return kOtherMethod;
    uint32_t length = Big32(header + 8);
    // A header that claims more than the stored bytes can hold (16 bytes a
    // block at least) or more than a handle can is refused before anything
    // is allocated; so is a container larger than its length's worst case.
    int64_t blocks = (int64_t(length) + kCompressionBlockSize - 1) / kCompressionBlockSize;
    int64_t target = WorstCase(length);
    if (blocks * kCompressionBlockHeaderSize > size - kCompressionHeaderSize || target > INT32_MAX || size > target)
        return kStoredDamaged;
    Ptr work = TbxNewPtr(kCompressionBlockSize);
    if (!work) return memFullErr;
    if (SetHandleSizeChecked(h, int32_t(target)) != noErr || TbxGetHandleSize(h) != target) {
        TbxDisposePtr(work);
        return memFullErr;
    }
    uint8_t* p = TbxDeref(h);
    int32_t in = int32_t(target) - size;
    std::memmove(p + in, p, size_t(size));
    in += kCompressionHeaderSize;
    int32_t end = int32_t(target), out = 0, error = 0;
    auto* buffer = reinterpret_cast<uint8_t*>(work);
    while (out < int32_t(length) && !error) {
        int32_t block = std::min<int32_t>(int32_t(length) - out, kCompressionBlockSize);
        if (end - in < kCompressionBlockHeaderSize) {
            error = kStoredDamaged;
            break;
        }
        uint32_t stored = Big32(p + in), uncompressedSum = Big32(p + in + 4), storedSum = Big32(p + in + 8),
                 flag = Big32(p + in + 12);
        const uint8_t* bytes = p + in + kCompressionBlockHeaderSize;
        int32_t next = in + kCompressionBlockHeaderSize + int32_t(std::min<uint32_t>(stored, INT32_MAX));
        // The stored bytes lie within the data, and what the block expands
        // to never reaches the blocks still to read.
        if (stored > uint32_t(end - in - kCompressionBlockHeaderSize) || out + block > next || flag > 1) {
            error = kStoredDamaged;
            break;
        }
        if (flag == 1) {
            if (RotateXorChecksum(bytes, int32_t(stored)) != storedSum) {
                error = kStoredDamaged;
                break;
            }
            int32_t n = Expand(method, bytes, int32_t(stored), buffer, block);
            if (n < 0) error = n;
            else if (n != block || RotateXorChecksum(buffer, block) != uncompressedSum) error = kExpandedDamaged;
            else std::memcpy(p + out, buffer, size_t(block));
        } else {
            if (RotateXorChecksum(bytes, int32_t(stored)) != uncompressedSum) error = kStoredDamaged;
            else if (int32_t(stored) != block) error = kExpandedDamaged;
            else std::memmove(p + out, bytes, size_t(block));
        }
        in = next;
        out += block;
    }
    TbxDisposePtr(work);
    SetHandleSizeChecked(h, int32_t(length));
    return error ? error : int32_t(length);
}

void GetCompressionInfo(Handle h, int16_t* method, int32_t* storedSize, int32_t* expandedSize) {
    *method = 0;
    *storedSize = *expandedSize = 0;
    if (!h) return;
    int32_t size = TbxGetHandleSize(h);
    *storedSize = *expandedSize = size;
    const uint8_t* p = TbxDeref(h);
    if (size < 29 || Big32(p) != kCompressedMagic) return;
    *method = MethodOf(Big32(p + 4));
    *expandedSize = int32_t(Big32(p + 8));
}
