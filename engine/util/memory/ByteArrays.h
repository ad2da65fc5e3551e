// Handle arrays of bytes. BlockArray is a plain byte buffer; RangeBlockArray
// adds operations on ranges of bytes (offsets and counts in bytes; the
// array's count is its number of bytes). Growing by ranges rounds the block
// up to the smallest multiple of the grow step strictly above the bytes
// needed.
#pragma once

#include "engine/util/memory/HandleArray.h"

class BlockArray : public HandleArray {
public:
    explicit BlockArray(int16_t growStep) : HandleArray(1, growStep, 0) {}
};

class RangeBlockArray : public BlockArray {
public:
    explicit RangeBlockArray(int16_t growStep) : BlockArray(growStep) {}

    // Offset of the first new byte, or -1 when the block cannot grow.
    virtual int32_t AppendBytes(const void* source, int32_t n);
    // An offset at or past the end appends; a negative one inserts at 0.
    virtual bool InsertBytes(const void* source, int32_t offset, int32_t n);
    // Nothing when the range runs past the end.
    virtual void RemoveBytes(int32_t offset, int32_t n);
    // Copies n bytes from offset (not checked).
    virtual void ReadBytes(void* destination, int32_t offset, int32_t n);
    // Drops the last n bytes; answers n.
    virtual int32_t ShrinkBy(int32_t n);

private:
    bool GrowBytes(int32_t n);
};
