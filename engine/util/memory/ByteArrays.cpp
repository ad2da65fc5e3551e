/*
 * Edits a byte array held in a relocatable block. Appending and inserting first call GrowBytes to
 * secure capacity, then move bytes and raise count, so a failed growth leaves the contents as they
 * were.
 */
#include "engine/util/memory/ByteArrays.h"

#include "engine/util/memory/Bits.h"
#include "platform/toolbox/Memory.h"

bool RangeBlockArray::GrowBytes(int32_t n) {
    if (capacity >= count + n) return true;
    // With a grow step of 100, 99 bytes needed give a block of 100 and 100 give 200. The 64-bit
    // arithmetic lets an oversized result be refused.
    int64_t size = int64_t(growStep) * ((int64_t(count) + n) / growStep + 1);
    if (size > INT32_MAX) return false;
    TbxSetHandleSize(elements, int32_t(size));
    if (TbxMemError() != noErr) return false;
    capacity = int32_t(size);
    return true;
}

int32_t RangeBlockArray::AppendBytes(const void* source, int32_t n) {
    if (!GrowBytes(n)) return -1;
    int32_t offset = count;
    CopyBytes(source, GetElements() + offset, n);
    count += n;
    return offset;
}

bool RangeBlockArray::InsertBytes(const void* source, int32_t offset, int32_t n) {
    if (offset >= count) return AppendBytes(source, n) >= 0;
    if (!GrowBytes(n)) return false;
    if (offset < 0) offset = 0;
    uint8_t* bytes = GetElements();
    // The tail moves up by n before the new bytes are written, otherwise they would overwrite it.
    TbxBlockMove(bytes + offset, bytes + offset + n, count - offset);
    CopyBytes(source, bytes + offset, n);
    count += n;
    return true;
}

void RangeBlockArray::RemoveBytes(int32_t offset, int32_t n) {
    if (offset < 0 || n < 0 || int64_t(offset) + n > count) return;
    uint8_t* bytes = GetElements();
    TbxBlockMove(bytes + offset + n, bytes + offset, count - offset - n);
    count -= n;
}

void RangeBlockArray::ReadBytes(void* destination, int32_t offset, int32_t n) {
    CopyBytes(GetElements() + offset, destination, n);
}

int32_t RangeBlockArray::ShrinkBy(int32_t n) {
    count -= n;
    return n;
}
