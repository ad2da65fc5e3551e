// A byte buffer that grows in 4096-byte steps as bytes are appended, and is
// read back from a read position. With the swap flag set every 16-bit and
// 32-bit value is byte-swapped on its way in and out. It holds no header of
// its own: it is the bytes written, 0 to length - 1.
//
// Fields: handle (the block; null when its allocation failed), capacity
// (room in the block), length (bytes written), readPosition, swap, allocator
// (1: NewHandleChecked / SetHandleSizeChecked; 0: the NoGrow forms), error
// (the first memory error of an append; once set every append returns it
// and appends nothing, and the data written so far stays intact).
//
// The buffer owns its handle until TrimBuffer hands it to a caller or
// FreeBuffer disposes it; the Init forms that wrap a handle do not own it.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct GrowableBuffer {
    Handle handle;
    int32_t capacity;
    int32_t length;
    int32_t readPosition;
    uint8_t swap;
    uint8_t allocator;
    int16_t error;
};

void InitBuffer(GrowableBuffer* buffer, uint8_t swap, uint8_t allocator);
void InitBufferOnHandle(GrowableBuffer* buffer, uint8_t swap, Handle h);
void InitBufferWithLength(GrowableBuffer* buffer, uint8_t swap, Handle h, int32_t length);
void InitBufferForReading(GrowableBuffer* buffer, uint8_t swap, Handle h, int32_t readPosition);

// 0 without a handle (nothing appended); the stored error once one is set.
OSErr AppendToBuffer(GrowableBuffer* buffer, const void* source, int32_t count);
OSErr AppendPStringToBuffer(GrowableBuffer* buffer, const uint8_t* string);
OSErr AppendShortToBuffer(GrowableBuffer* buffer, int16_t value);
OSErr AppendLongToBuffer(GrowableBuffer* buffer, int32_t value);
// The appended copy is converted to file order by the swap description
// when the buffer swaps.
OSErr AppendStructureToBuffer(GrowableBuffer* buffer, const void* source, int32_t count,
                              int16_t description);

// -1 without reading when fewer than count bytes are left; the buffer's
// error when there is no handle.
OSErr ReadFromBuffer(GrowableBuffer* buffer, void* destination, int32_t count);
OSErr ReadPStringFromBuffer(GrowableBuffer* buffer, uint8_t* destination);
int16_t ReadShortFromBuffer(GrowableBuffer* buffer, OSErr* error);
int32_t ReadLongFromBuffer(GrowableBuffer* buffer, OSErr* error);
OSErr ReadStructureFromBuffer(GrowableBuffer* buffer, void* destination, int32_t count,
                              int16_t description);

void SetBufferSwap(GrowableBuffer* buffer, uint8_t swap);
// Shrinks the block to the data and answers it (it stays in the buffer).
Handle TrimBuffer(GrowableBuffer* buffer);
Ptr LockBufferData(GrowableBuffer* buffer);
int32_t GetBufferLength(GrowableBuffer* buffer);
int32_t GetBufferPosition(GrowableBuffer* buffer);
// Disposes the block; the flags and the error stay.
void FreeBuffer(GrowableBuffer* buffer);
