/*
 * Turns a typed value into bytes in a growable buffer and back. Writing puts the type byte first,
 * then the payload by type; reading takes the type byte and switches on the same codes, so the two
 * switches must change together. Arrays branch to WriteArray and ReadArray, and single blocks go
 * through AppendBlock and ReadBlock. Writing swaps data in place and swaps it back after the
 * append, while reading checks counts and sizes against the bytes left before it allocates. New
 * handles are stored in the value even when a read fails, so that one disposal at the end releases
 * them.
 */
#include "engine/core/memory/SerialisedValues.h"

#include "engine/core/Values.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <cstdint>
#include <cstring>

namespace {

// A real starts at byte 2 of the record, so fields are copied out rather than read through a cast
// pointer.
template <typename T> T Get(const TypedValue* value, int offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(value) + offset, sizeof v);
    return v;
}
template <typename T> void Put(TypedValue* value, int offset, T v) {
    std::memcpy(reinterpret_cast<uint8_t*>(value) + offset, &v, sizeof v);
}
template <typename T> T At(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Appends the bytes of a handle's block, locked for the copy.
OSErr AppendBlock(GrowableBuffer* buffer, Handle h, int32_t offset, int64_t count,
                  bool swapPictureHeader) {
    // A null handle or a count of zero or less still goes through an append, of no bytes, so the
    // caller gets the buffer's own answer.
    if (!h || count <= 0) return AppendToBuffer(buffer, nullptr, 0);
    // p must stay valid through the append, which may need memory of its own.
    LockHandle(h);
    uint8_t* p = TbxDeref(h) + offset;
    // The header is swapped in the value's own block and swapped back after the append, so the
    // value ends unchanged. A block of exactly 10 bytes is not swapped.
    bool swapHeader = swapPictureHeader && buffer->swap && count > 10;
    if (swapHeader) TbxSwapWordArray(p, 5);
    OSErr err = AppendToBuffer(buffer, p, int32_t(count));
    if (swapHeader) TbxSwapWordArray(p, 5);
    UnlockHandle(h);
    return err;
}

// Appends count values of width bytes, swapped in place around the append.
OSErr AppendSwappedBlock(GrowableBuffer* buffer, Handle h, int64_t count, int width) {
    if (!h || count <= 0) return AppendToBuffer(buffer, nullptr, 0);
    LockHandle(h);
    uint8_t* p = TbxDeref(h);
    // count is in words of width bytes, not in elements: a type 17 array of 4 elements comes here
    // as 12 words of 2. Any width but 2 is swapped as 32-bit.
    auto swap = [&] {
        if (!buffer->swap) return;
        if (width == 2)
            TbxSwapWordArray(p, int32_t(count));
        else
            TbxSwapLongArray(p, int32_t(count));
    };
    swap();
    OSErr err = AppendToBuffer(buffer, p, int32_t(count * width));
    swap();
    UnlockHandle(h);
    return err;
}

OSErr AppendExtended(GrowableBuffer* buffer, double real) {
    uint8_t extended[10];
    DoubleToMacExtended(real, extended);
    return AppendToBuffer(buffer, extended, 10);
}

// Writes the last index and current element, then the elements. The order and widths must match
// what ReadArray takes.
OSErr WriteArray(GrowableBuffer* buffer, TypedValue* value) {
    int32_t last = Get<int32_t>(value, 2);
    Handle block = Get<Handle>(value, kValueBlockHandle);
    // Element 0 counts too, so last = 3 gives 4 elements. The sum is 64-bit so that the largest
    // last cannot overflow.
    int64_t n = int64_t(last) + 1;
    AppendLongToBuffer(buffer, last);
    // The current element is 16-bit in the record but 32-bit in the buffer; ReadArray narrows it
    // again.
    OSErr err = AppendLongToBuffer(buffer, Get<int16_t>(value, kValueArrayCurrent));
    if (!block) return err;
    switch (value->type) {
    case 14:
        // The block is not locked here, so it is dereferenced afresh for each element and the real
        // is copied out before the append.
        for (int64_t i = 0; i < n; ++i)
            err = AppendExtended(buffer, At<double>(TbxDeref(block) + i * 8));
        return err;
    case 15:
        return AppendSwappedBlock(buffer, block, n, 2);
    case 16:
        return AppendSwappedBlock(buffer, block, n, 4);
    case 17:
        return AppendSwappedBlock(buffer, block, n * 3, 2);
    case 18:
        for (int64_t i = 0; i < n; ++i) {
            // An entry is 6 bytes: a 16-bit length, then a 4-byte handle at byte 2. Both are
            // copied out before the appends, after which e may be stale.
            const uint8_t* e = TbxDeref(block) + i * 6;
            int16_t length = At<int16_t>(e);
            Handle text = At<Handle>(e + 2);
            AppendShortToBuffer(buffer, length);
            err = AppendBlock(buffer, text, 0, length, false);
        }
        return err;
    case 19:
        for (int64_t i = 0; i < n; ++i) {
            Handle picture = At<Handle>(TbxDeref(block) + i * 4);
            // The array keeps no picture sizes, so the size comes from the handle; an empty entry
            // is written as size 0 alone.
            int32_t size = picture ? TbxGetHandleSize(picture) : 0;
            AppendLongToBuffer(buffer, size);
            err = AppendBlock(buffer, picture, 0, size, true);
        }
        return err;
    case 21: {
        // The block starts with its 16-bit element size, which goes out in the buffer's order; the
        // elements follow from byte 2 and are never swapped.
        int16_t size = At<int16_t>(TbxDeref(block));
        AppendShortToBuffer(buffer, size);
        return AppendBlock(buffer, block, 2, n * size, false);
    }
    case 22:
        // One bit an element, rounded up to whole bytes: last = 7 gives 15 / 8 = 1 byte, last = 8
        // gives 16 / 8 = 2.
        return AppendBlock(buffer, block, 0, (int64_t(last) + 8) / 8, false);
    case 26:
        // Each 64-bit element goes as two longs: bytes swap within a half, and the halves keep
        // their order.
        return AppendSwappedBlock(buffer, block, n * 2, 4);
    default:
        return err;
    }
}

// Shared by the writer and the reader, so both treat a type outside this set as having no array
// data.
bool IsSerialisedArray(uint8_t type) {
    return (type >= 14 && type <= 19) || type == 21 || type == 22 || type == 26;
}

// The bytes each element takes at least in the serialised form.
int64_t SmallestElement(uint8_t type) {
    // A text or picture element counts only its length field, since it may be empty. Types 21 and
    // 22 get 0, so ReadArray checks them separately.
    switch (type) {
    case 14:
        return 10;
    case 15:
    case 18:
        return 2;
    case 16:
    case 19:
        return 4;
    case 17:
        return 6;
    case 26:
        return 8;
    default:
        return 0;
    }
}

int64_t Left(const GrowableBuffer* buffer) {
    return int64_t(buffer->length) - buffer->readPosition;
}

// A new handle of size bytes (cleared when asked), or null with *err -108.
Handle NewBlock(int64_t size, OSErr* err, bool clear = false) {
    // Elements can take more room in memory than in the buffer: 400 million empty texts are 800
    // million bytes there but 2.4 billion here, over the 32-bit limit.
    Handle h = size <= INT32_MAX ? NewHandleNoGrow(int32_t(size)) : 0;
    if (!h) {
        *err = memFullErr;
        return 0;
    }
    if (clear && size > 0) std::memset(TbxDeref(h), 0, size_t(size));
    return h;
}

// Reads a sized block (a 16-bit or 32-bit size already read) into a new
// handle; size 0 gives no handle.
Handle ReadBlock(GrowableBuffer* buffer, int64_t size, OSErr* err) {
    // The size is checked before allocating, so a damaged one cannot ask for a huge block. A
    // 16-bit length of FFFF hex arrives as -1 and is refused.
    if (size < 0 || size > Left(buffer)) {
        *err = -1;
        return 0;
    }
    if (size == 0) return 0;
    Handle h = NewBlock(size, err);
    if (!h) return 0;
    *err = ReadFromBuffer(buffer, TbxDeref(h), int32_t(size));
    // A failed read still returns the handle, with *err set: the caller must store it in the
    // value, or it leaks.
    return h;
}

// The counterpart of the swap in AppendBlock, with the same limit of more than 10 bytes.
void SwapPictureHeader(GrowableBuffer* buffer, Handle h) {
    if (buffer->swap && h && TbxGetHandleSize(h) > 10) TbxSwapWordArray(TbxDeref(h), 5);
}

OSErr ReadArray(GrowableBuffer* buffer, TypedValue* value) {
    OSErr err;
    int32_t last = ReadLongFromBuffer(buffer, &err);
    if (err) return err;
    int32_t current = ReadLongFromBuffer(buffer, &err);
    if (err) return err;
    // Stored before the checks below; if they fail, the block handle is still the null that
    // ReadValueFromBuffer put there.
    Put<int32_t>(value, 2, last);
    Put<int16_t>(value, kValueArrayCurrent, int16_t(current));
    int64_t n = int64_t(last) + 1;
    // last = -1 is a valid empty array, anything lower is refused. For type 14, last = 9 needs at
    // least 10 x 10 = 100 bytes left.
    if (n < 0 || n * SmallestElement(value->type) > Left(buffer)) return -1;
    uint8_t type = value->type;
    int16_t stringSize = 0;
    if (type == 21) {
        stringSize = ReadShortFromBuffer(buffer, &err);
        if (err) return err;
        if (stringSize < 0 || n * stringSize > Left(buffer)) return -1;
    }
    // The size in memory, not in the buffer: reals shrink from 10 bytes to 8, texts take a 6-byte
    // entry, and type 21 adds 2 bytes for its element size.
    int64_t blockSize = type == 14 || type == 26   ? n * 8
                        : type == 15               ? n * 2
                        : type == 16 || type == 19 ? n * 4
                        : type == 17 || type == 18 ? n * 6
                        : type == 21               ? n * stringSize + 2
                                                   : (int64_t(last) + 8) / 8;
    if (type == 22 && blockSize > Left(buffer)) return -1;
    // Text and picture blocks start cleared, so that if reading stops midway the entries not
    // reached hold null handles and not stray ones.
    Handle block = NewBlock(blockSize, &err, type == 18 || type == 19);
    if (!block) return err;
    // The value owns the block before any element is read, so a later failure releases it along
    // with the elements already made.
    Put<Handle>(value, kValueBlockHandle, block);
    uint8_t* base = TbxDeref(block);
    switch (type) {
    case 14:
        for (int64_t i = 0; i < n && err == noErr; ++i) {
            uint8_t extended[10];
            if ((err = ReadFromBuffer(buffer, extended, 10)) == noErr) {
                double real;
                MacExtendedToDouble(extended, &real);
                std::memcpy(TbxDeref(block) + i * 8, &real, 8);
            }
        }
        break;
    case 15:
    case 17:
        if ((err = ReadFromBuffer(buffer, base, int32_t(blockSize))) == noErr && buffer->swap)
            TbxSwapWordArray(TbxDeref(block), int32_t(blockSize / 2));
        break;
    case 16:
    case 26:
        if ((err = ReadFromBuffer(buffer, base, int32_t(blockSize))) == noErr && buffer->swap)
            TbxSwapLongArray(TbxDeref(block), int32_t(blockSize / 4));
        break;
    case 18:
        for (int64_t i = 0; i < n && err == noErr; ++i) {
            int16_t length = ReadShortFromBuffer(buffer, &err);
            if (err) break;
            Handle text = ReadBlock(buffer, length, &err);
            // ReadBlock may have allocated and moved the unlocked block, so base is not used here.
            // The handle is stored even when err is set.
            uint8_t* e = TbxDeref(block) + i * 6;
            std::memcpy(e, &length, 2);
            std::memcpy(e + 2, &text, 4);
        }
        break;
    case 19:
        for (int64_t i = 0; i < n && err == noErr; ++i) {
            int32_t size = ReadLongFromBuffer(buffer, &err);
            if (err) break;
            Handle picture = ReadBlock(buffer, size, &err);
            if (err == noErr) SwapPictureHeader(buffer, picture);
            std::memcpy(TbxDeref(block) + i * 4, &picture, 4);
        }
        break;
    case 21:
        // The element size is kept in memory order at the front of the block, where WriteArray
        // looks for it.
        std::memcpy(base, &stringSize, 2);
        err = ReadFromBuffer(buffer, base + 2, int32_t(blockSize - 2));
        break;
    default:
        err = ReadFromBuffer(buffer, base, int32_t(blockSize));
        break;
    }
    return err;
}

} // namespace

// The value is not const because its blocks are swapped in place during the appends.
OSErr WriteValueToBuffer(GrowableBuffer* buffer, TypedValue* value) {
    OSErr err = AppendToBuffer(buffer, &value->type, 1);
    switch (value->type) {
    case 1:
        return AppendExtended(buffer, Get<double>(value, 2));
    case 2: {
        int16_t length = Get<int16_t>(value, 2);
        AppendShortToBuffer(buffer, length);
        return AppendBlock(buffer, Get<Handle>(value, kValueTextHandle), 0, length, false);
    }
    case 4:
        for (int i = 0; i < 3; ++i)
            err = AppendShortToBuffer(buffer, Get<int16_t>(value, 2 + 2 * i));
        return err;
    case 6:
        return AppendToBuffer(buffer, value->payload, 1);
    case 9:
    case 11:
        return AppendLongToBuffer(buffer, Get<int32_t>(value, 2));
    case 10:
    case 30: {
        int32_t size = Get<int32_t>(value, 2);
        AppendLongToBuffer(buffer, size);
        return AppendBlock(buffer, Get<Handle>(value, kValueBlockHandle), 0, size,
                           value->type == 10);
    }
    case 24:
        // The declared width is at byte 2 of the record and the string at byte 4, which is payload
        // + 2.
        AppendShortToBuffer(buffer, Get<int16_t>(value, 2));
        return AppendPStringToBuffer(buffer, value->payload + 2);
    case 25:
        AppendLongToBuffer(buffer, Get<int32_t>(value, 2));
        return AppendLongToBuffer(buffer, Get<int32_t>(value, 6));
    default:
        return IsSerialisedArray(value->type) ? WriteArray(buffer, value) : err;
    }
}

// Overwrites *value without releasing what it held, so the caller must pass a value that owns
// nothing.
OSErr ReadValueFromBuffer(GrowableBuffer* buffer, TypedValue* value) {
    value->type = 5;
    // Clears record bytes 2 to 11, so a failure before a handle is stored leaves none for
    // DisposeValue to find.
    std::memset(value->payload, 0, 10);
    OSErr err = ReadFromBuffer(buffer, &value->type, 1);
    if (err == noErr) {
        switch (value->type) {
        case 1: {
            uint8_t extended[10];
            if ((err = ReadFromBuffer(buffer, extended, 10)) == noErr) {
                double real;
                MacExtendedToDouble(extended, &real);
                Put<double>(value, 2, real);
            }
            break;
        }
        case 2: {
            int16_t length = ReadShortFromBuffer(buffer, &err);
            if (err) break;
            Put<int16_t>(value, 2, length);
            // Stored whether or not the read succeeded, so that the disposal below finds a partly
            // filled block.
            Put<Handle>(value, kValueTextHandle, ReadBlock(buffer, length, &err));
            break;
        }
        case 4:
            for (int i = 0; i < 3 && err == noErr; ++i)
                Put<int16_t>(value, 2 + 2 * i, ReadShortFromBuffer(buffer, &err));
            break;
        case 6:
            err = ReadFromBuffer(buffer, value->payload, 1);
            break;
        case 9:
        case 11:
            Put<int32_t>(value, 2, ReadLongFromBuffer(buffer, &err));
            break;
        case 10:
        case 30: {
            int32_t size = ReadLongFromBuffer(buffer, &err);
            if (err) break;
            Put<int32_t>(value, 2, size);
            Handle h = ReadBlock(buffer, size, &err);
            Put<Handle>(value, kValueBlockHandle, h);
            if (err == noErr && value->type == 10) SwapPictureHeader(buffer, h);
            break;
        }
        case 24:
            Put<int16_t>(value, 2, ReadShortFromBuffer(buffer, &err));
            if (err == noErr) err = ReadPStringFromBuffer(buffer, value->payload + 2);
            break;
        case 25:
            Put<int32_t>(value, 2, ReadLongFromBuffer(buffer, &err));
            if (err == noErr) Put<int32_t>(value, 6, ReadLongFromBuffer(buffer, &err));
            break;
        default:
            if (IsSerialisedArray(value->type)) {
                err = ReadArray(buffer, value);
                if (err == noErr && !Get<Handle>(value, kValueBlockHandle)) value->type = 5;
            }
            break;
        }
    }
    if (err) {
        // Released and undefined: a refused read leaves nothing to use or free.
        DisposeValue(value);
        value->type = 5;
    }
    return err;
}
