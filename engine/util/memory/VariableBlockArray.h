// A list of variable-size byte items kept in two parallel arrays: the offset
// of each item's first byte, and the items' bytes one after another with no
// gap. Item i runs from offsets[i] to offsets[i + 1], or to the end of the
// data for the last item; offsets never decrease and offsets[0] is 0.
// Flags bit 0 (sorted): Add inserts in the order of CompareItems.
#pragma once

#include "engine/util/memory/ByteArrays.h"
#include "engine/util/memory/NumberArrays.h"
#include "framework/foundation/RootObject.h"

class VariableBlockArray : public RootObject {
public:
    VariableBlockArray(int16_t itemGrowStep, int16_t byteGrowStep, int16_t flags)
        : offsets(itemGrowStep, 0), data(byteGrowStep), flags(flags) {}

    virtual int32_t Add(const void* source, int32_t size);
    // Index 0 to count; a failure leaves the list as it was.
    virtual bool InsertAt(const void* source, int32_t index, int32_t size);
    // Copies min(item size, largest) bytes; an index outside does nothing.
    virtual void GetItem(int32_t index, void* destination, int32_t largest, int32_t* size);
    virtual void DeleteAt(int32_t index);
    virtual void DeleteLast();
    virtual void RemoveRange(int32_t index, int32_t n);
    virtual void Clear();
    // The new bytes go in before the old ones come out, so a failure leaves
    // the item as it was.
    virtual bool SetAt(int32_t index, const void* source, int32_t size);
    virtual int32_t GetCount();
    virtual int32_t GetDataSize();
    virtual void Lock();
    virtual void Unlock();
    virtual void EnsureRoom(int32_t items, int32_t bytes, uint8_t withStep);
    virtual uint8_t* GetItemPointer(int32_t index, int32_t* size);
    // Whether an equal item exists; *index is its index or the insertion point.
    virtual bool BinarySearch(const void* key, int32_t keySize, int32_t* index);
    // -1, 0 or 1; the default compares the two addresses.
    virtual int32_t CompareItems(const void* key, int32_t keySize, const void* item,
                                 int32_t itemSize);
    virtual int32_t Append(const void* source, int32_t size);

protected:
    int32_t OffsetAt(int32_t index);
    // Adds delta to every offset from index on.
    void MoveOffsets(int32_t index, int32_t delta);

    LongHandleArray offsets;
    RangeBlockArray data;
    int16_t flags;
};
