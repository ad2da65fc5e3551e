/*
 * Builds and parses flat byte streams held in a handle. Writes go through AppendToBuffer, which
 * handles growth and the lasting error; reads go through ReadFromBuffer, which checks bounds. The
 * typed forms add only byte swapping or a length prefix. An Init function must fill the structure
 * first. Appends advance length and reads advance readPosition, so both can be used on one buffer.
 */
#include "engine/util/memory/GrowableBuffer.h"

#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <cstdint>

namespace {
constexpr int32_t kBufferStep = 4096;

// Capacity comes from the block's real size rather than from length, so a wrapped handle with
// spare room takes appends without a resize. Allocator 1 makes later growth use the checked form.
void Wrap(GrowableBuffer* buffer, uint8_t swap, Handle h, int32_t length, int32_t position) {
    *buffer = GrowableBuffer{h, TbxGetHandleSize(h), length, position, swap, 1, 0};
}
} // namespace

void InitBuffer(GrowableBuffer* buffer, uint8_t swap, uint8_t allocator) {
    // Both allocators leave their result in gUtil.LastToolboxError, so a failed allocation becomes
    // the buffer's error and later appends return it.
    Handle h = allocator ? NewHandleChecked(kBufferStep) : NewHandleNoGrow(kBufferStep);
    *buffer = GrowableBuffer{h, h ? kBufferStep : 0, 0, 0, swap, allocator, gUtil.LastToolboxError};
}

void InitBufferOnHandle(GrowableBuffer* buffer, uint8_t swap, Handle h) {
    Wrap(buffer, swap, h, TbxGetHandleSize(h), 0);
}

void InitBufferWithLength(GrowableBuffer* buffer, uint8_t swap, Handle h, int32_t length) {
    Wrap(buffer, swap, h, length, 0);
}

void InitBufferForReading(GrowableBuffer* buffer, uint8_t swap, Handle h, int32_t readPosition) {
    Wrap(buffer, swap, h, TbxGetHandleSize(h), readPosition);
}

OSErr AppendToBuffer(GrowableBuffer* buffer, const void* source, int32_t count) {
    if (buffer->error) return buffer->error;
    if (!buffer->handle || count <= 0) return noErr;
    if (int64_t(buffer->length) + count > buffer->capacity) {
        // Rounds up to whole steps, in 64 bits so the sum cannot wrap. With capacity 4096, length
        // 4090 and count 10 the new size is (4096 + 10 + 4095) / 4096 * 4096 = 8192.
        int64_t size =
            (int64_t(buffer->capacity) + count + kBufferStep - 1) / kBufferStep * kBufferStep;
        if (size > INT32_MAX) return buffer->error = memFullErr;
        if (buffer->allocator)
            SetHandleSizeChecked(buffer->handle, int32_t(size));
        else
            SetHandleSizeNoGrow(buffer->handle, int32_t(size));
        if (gUtil.LastToolboxError) return buffer->error = gUtil.LastToolboxError;
        buffer->capacity = int32_t(size);
    }
    // The handle is dereferenced only now because the resize may have moved the block.
    TbxBlockMove(source, TbxDeref(buffer->handle) + buffer->length, count);
    buffer->length += count;
    return noErr;
}

OSErr AppendPStringToBuffer(GrowableBuffer* buffer, const uint8_t* string) {
    return AppendToBuffer(buffer, string, string[0] + 1);
}

OSErr AppendShortToBuffer(GrowableBuffer* buffer, int16_t value) {
    uint16_t v = buffer->swap ? TbxSwapWord(uint16_t(value)) : uint16_t(value);
    return AppendToBuffer(buffer, &v, 2);
}

OSErr AppendLongToBuffer(GrowableBuffer* buffer, int32_t value) {
    uint32_t v = buffer->swap ? TbxSwapLong(uint32_t(value)) : uint32_t(value);
    return AppendToBuffer(buffer, &v, 4);
}

OSErr AppendStructureToBuffer(GrowableBuffer* buffer, const void* source, int32_t count,
                              int16_t description) {
    // The offset is noted first because the append moves length past the new bytes. Only the copy
    // in the block is swapped; the caller's structure keeps its order.
    int32_t at = buffer->length;
    OSErr err = AppendToBuffer(buffer, source, count);
    if (err == noErr && buffer->swap && buffer->handle)
        SwapStructureToFile(description, TbxDeref(buffer->handle) + at, 0, nullptr, count);
    return err;
}

OSErr ReadFromBuffer(GrowableBuffer* buffer, void* destination, int32_t count) {
    if (count < 0 || int64_t(buffer->readPosition) + count > buffer->length) return -1;
    if (!buffer->handle) return buffer->error;
    TbxBlockMove(TbxDeref(buffer->handle) + buffer->readPosition, destination, count);
    buffer->readPosition += count;
    return noErr;
}

OSErr ReadPStringFromBuffer(GrowableBuffer* buffer, uint8_t* destination) {
    // The length byte stays consumed even when the characters then fail to read. The destination
    // needs room for up to 256 bytes.
    OSErr err = ReadFromBuffer(buffer, destination, 1);
    if (err == noErr && destination[0])
        err = ReadFromBuffer(buffer, destination + 1, destination[0]);
    return err;
}

int16_t ReadShortFromBuffer(GrowableBuffer* buffer, OSErr* error) {
    uint16_t v = 0;
    *error = ReadFromBuffer(buffer, &v, 2);
    if (*error == noErr && buffer->swap) v = TbxSwapWord(v);
    return int16_t(*error == noErr ? v : 0);
}

int32_t ReadLongFromBuffer(GrowableBuffer* buffer, OSErr* error) {
    uint32_t v = 0;
    *error = ReadFromBuffer(buffer, &v, 4);
    if (*error == noErr && buffer->swap) v = TbxSwapLong(v);
    return int32_t(*error == noErr ? v : 0);
}

OSErr ReadStructureFromBuffer(GrowableBuffer* buffer, void* destination, int32_t count,
                              int16_t description) {
    OSErr err = ReadFromBuffer(buffer, destination, count);
    if (err == noErr && buffer->swap)
        SwapStructureFromFile(description, destination, 0, nullptr, count);
    return err;
}

void SetBufferSwap(GrowableBuffer* buffer, uint8_t swap) {
    buffer->swap = swap;
}

Handle TrimBuffer(GrowableBuffer* buffer) {
    if (buffer->handle) {
        SetHandleSizeChecked(buffer->handle, buffer->length);
        // With no spare room left, the next append must grow: trimmed to 10 bytes, adding 4 asks
        // for (10 + 4 + 4095) / 4096 * 4096 = 4096.
        buffer->capacity = buffer->length;
    }
    return buffer->handle;
}

Ptr LockBufferData(GrowableBuffer* buffer) {
    if (!buffer->handle) return nullptr;
    LockHandle(buffer->handle);
    return TbxDeref(buffer->handle);
}

int32_t GetBufferLength(GrowableBuffer* buffer) {
    return buffer->length;
}

int32_t GetBufferPosition(GrowableBuffer* buffer) {
    return buffer->readPosition;
}

void FreeBuffer(GrowableBuffer* buffer) {
    if (!buffer->handle) return;
    DisposeHandleChecked(buffer->handle);
    // Nulling the handle makes a second call do nothing. A wrapped handle is disposed here too, so
    // a caller that keeps its handle must not call this.
    buffer->handle = 0;
    buffer->capacity = buffer->length = buffer->readPosition = 0;
}
