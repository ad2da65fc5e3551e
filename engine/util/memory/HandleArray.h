// The engine's general array of fixed-size elements, kept packed in one
// relocatable block. Subclasses differ by element size, grow step, the sorted
// flag and the element ordering (CompareElements).
//
// Fields: count (elements in use, 0..capacity), capacity (elements the block
// has room for), elements (the block: capacity x elementSize bytes, more after
// AttachHandle), growStep (elements added when the array must grow),
// elementSize, lockDepth (Lock calls not yet matched by Unlock), flags (bit 0:
// sorted, so Add inserts in order and IndexOf bisects).
//
// Every array owns a block from construction to destruction, even when empty.
// Elements are raw bytes, never constructed or destroyed. The address from
// GetElements is good only while the array is locked or until the next call
// that can resize the block. Operations call each other through the virtual
// operations, so a subclass that overrides one changes those that use it.
#pragma once

#include "engine/util/memory/PersistentObject.h"
#include "platform/toolbox/MacTypes.h"

constexpr int16_t kHandleArraySorted = 1;

class HandleArray : public PersistentObject {
public:
    HandleArray(int16_t elementSize, int16_t growStep, int16_t flags);
    ~HandleArray() override;

    // Index of the new element, or -1 when the block cannot grow.
    virtual int32_t Add(const void* element);
    virtual int32_t AllocateAtEnd(int32_t n, uint8_t clear);
    // A negative index inserts at 0; an index at or past count appends.
    virtual bool InsertAt(const void* element, int32_t index);
    virtual void SetAt(int32_t index, const void* element);
    virtual void DeleteAt(int32_t index);
    virtual void RemoveRange(int32_t index, int32_t n);
    virtual void RemoveLast();
    virtual void Clear();
    virtual int32_t IndexOf(const void* key);
    // A failure leaves capacity as it was; callers test capacity - count.
    virtual void EnsureRoom(int32_t n, uint8_t withStep);
    virtual int32_t GetCount();
    virtual void Lock();
    virtual void Unlock();
    virtual void Sort(uint8_t ascending);
    virtual int32_t GetHandleSize();
    // Negative, 0 or positive. The default compares the two addresses.
    virtual int32_t CompareElements(const void* a, const void* b);
    virtual int32_t Append(const void* element);
    // Sort elements first .. end - 1 in place (not stable).
    virtual void QuickSortAscending(int32_t first, int32_t end);
    virtual void QuickSortDescending(int32_t first, int32_t end);

    // Whether an element equal to key exists; *index is its index, or the
    // insertion point when there is none.
    bool BinarySearch(const void* key, int32_t* index);
    uint8_t* GetElements();
    void SwapElements(uint8_t* a, uint8_t* b);
    // Hands the block (shrunk to count elements) to the caller and starts a
    // fresh empty one.
    Handle DetachHandle();
    // Adopts a block, disposing the current one. Only on an unlocked array.
    void AttachHandle(Handle h);

protected:
    int32_t count;
    int32_t capacity;
    Handle elements;
    int16_t growStep;
    int16_t elementSize;
    int16_t lockDepth;
    int16_t flags;

private:
    bool Grow();
    void QuickSort(int32_t first, int32_t end, int32_t direction);
    uint8_t* At(int32_t index) { return GetElements() + index * elementSize; }
};
