// DynamicArray: fixed-size elements in one relocatable handle.
//
// An array is a Collection and a DataObject: every getter and setter of the
// value interface addresses one element through its trailing index (-1 the
// current element), so arrays of booleans, numbers, times, dates or strings
// are read and written with the calls that read and write one value. The
// typed arrays (ElementArrays.h, ObjectArray.h) supply the element size, kind
// and operations; this class keeps the store, the current index, insertion
// and removal, sorting with a sorted flag, and groups of linked arrays that
// are changed and sorted together (the columns of one table).
//
// Element n (1-based) lies at byte header + (n - 1) × element size, in host
// order. There is no growth reserve: every append resizes the handle to the
// exact new size; shrinking without exact keeps the allocation. Elements
// that come into the count are zero. A handle that cannot be resized leaves
// count and capacity as they were.
//
// Fields: header (0), element size (0 for bits), capacity, count, current
// (0..count, 0 none), the handle, the linked group (a ListCollection of its
// member arrays, shared by them), the sorted flag.
#pragma once

#include "framework/foundation/Collection.h"

class ListCollection;
class Stream;

// The 32-bit count at the stream's position (0 after an error).
int32_t ReadStreamCount(Stream* stream);
class StringObject;

class DynamicArray : public Collection {
public:
    explicit DynamicArray(int32_t elementSize);
    // Copies the sizes, counts and sorted flag and duplicates the handle;
    // current becomes count and the copy is unlinked.
    DynamicArray(const DynamicArray& other);
    // Leaves the linked group, then disposes of the handle.
    ~DynamicArray() override;

    bool IsArray() override { return true; }
    bool IsValue() override { return true; }
    const uint8_t* Unflatten(const uint8_t* source, int32_t) override { return source; }
    uint8_t* Flatten(uint8_t* destination, int32_t) override { return destination; }
    int32_t GetFlatSize() override { return 0; }
    int32_t GetCount() override { return count_; }
    Iterator* NewIterator() override { return nullptr; }

    // A negative n counts as 0. Grows the handle when n exceeds the capacity
    // or exact is set; current is lowered to n.
    virtual void SetCount(int32_t n, bool exact);
    // The 1-based index of the first element from start that meets the mode
    // against the value, or -1.
    virtual int32_t Find(DataObject* value, int32_t start, bool forward, int32_t mode) = 0;
    virtual void CopyFrom(DynamicArray* other);
    // In place; a linked group is permuted alike, and only when all its
    // members have this array's count.
    virtual void Sort(bool descending);
    virtual void Reverse();
    virtual int32_t GetElementType() = 0;
    // Element i becomes the former element order[i] (0-based).
    virtual void Permute(const int32_t* order);
    virtual void MoveElements(int32_t from, int32_t to, int32_t n);
    virtual void DuplicateElements() {}
    virtual void DisposeElements(int32_t, int32_t) {}
    virtual int32_t CompareElements(const void* a, const void* b) = 0;

    // -1 is replaced by current; outside 1..count gives -1 and false.
    bool ResolveIndex(int32_t* index) const;
    void SetCurrentIndex(int32_t n);
    int32_t GetCurrentIndex() const { return current_; }
    // Inserts n zero elements before at (count + 1 appends).
    void OpenGap(int32_t at, int32_t n, bool keepOrder);
    void DeleteRange(int32_t at, int32_t n);

    // Each answers the new element's index (beyond the count when the handle
    // could not grow); alsoLinked gives every other member of the group a
    // zero element at the same index.
    int32_t AppendBoolean(uint8_t value, bool alsoLinked);
    int32_t AppendShort(int16_t value, bool alsoLinked);
    int32_t AppendLong(int32_t value, bool alsoLinked);
    int32_t AppendReal(double value, bool alsoLinked);
    int32_t AppendTime(int32_t seconds, bool alsoLinked);
    int32_t AppendDate(const DateTriple& date, bool alsoLinked);
    int32_t AppendConverted(DataObject* value, bool alsoLinked);
    int32_t AppendString(StringObject* string, bool alsoLinked);

    // Setting it sorts the array ascending.
    void SetSorted(bool flag);
    bool IsSorted() const { return sorted_ != 0; }
    // Leaves the current group, then joins other's (null only leaves).
    void LinkWith(DynamicArray* other);
    ListCollection* GetLinkedGroup() const { return linked_; }
    Handle GetHandle() const { return elements_; }
    // The first element of the locked store (until UnlockElements).
    uint8_t* LockElements() { return Address(Lock(), 1); }
    void UnlockElements() { Unlock(); }
    int32_t GetCapacity() const { return capacity_; }
    int32_t GetElementSize() const { return elementSize_; }

protected:
    // The handle's bytes for n elements.
    virtual int64_t BytesFor(int32_t n) const { return header_ + int64_t(n) * elementSize_; }
    // The capacity kept for n elements (bits round up to whole bytes).
    virtual int32_t CapacityFor(int32_t n) const { return n; }
    // Zeroes elements from..to (1-based) of the locked store.
    virtual void ZeroElements(uint8_t* base, int32_t from, int32_t to);
    virtual void ExchangeElements(uint8_t* base, int32_t a, int32_t b);
    // Sorts the count elements of the locked store (base as Lock answers
    // it); every exchange is also made in the permutation, when there is
    // one. This one compares through CompareElements and exchanges through
    // ExchangeElements; an array of plain values does both in place.
    virtual void SortStore(uint8_t* base, int32_t* permutation, bool descending);
    // The quicksort every array sorts by: before(a, b) is true when element
    // a (1-based) goes before element b; exchange(a, b) exchanges two
    // different elements.
    template <typename Before, typename Exchange> void QuickSort(Before before, Exchange exchange);
    // Copies element index (already resolved) out of or into the store.
    void ReadAt(int32_t index, void* out);
    void WriteAt(int32_t index, const void* value);
    uint8_t* Lock();
    void Unlock();
    uint8_t* Address(uint8_t* base, int32_t n) const { return base + header_ + int64_t(n - 1) * elementSize_; }
    // Reads the count of a stream form and sizes the array for it; false
    // with *result set (the array left empty) when the count is damaged
    // (negative, or needing more than the stream's bytesFor(count) left) or
    // the store cannot be had.
    template <typename Size> bool ReadCount(Stream* stream, Size bytesFor, int32_t* count, int32_t* result);
    // Runs after a setter stored a value.
    void SortIfSorted() {
        if (sorted_) Sort(false);
    }

    int32_t header_ = 0;
    int32_t elementSize_;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    int32_t current_ = 0;
    Handle elements_;
    ListCollection* linked_ = nullptr;
    uint8_t sorted_ = 0;

private:
    bool SizeForRead(Stream* stream, int32_t count, int64_t bytes, int32_t* result);
    template <typename Store> int32_t Append(bool alsoLinked, Store store);
};

// An iterative quicksort with a stack of ranges: a range of more than 4
// elements takes its middle element as pivot (moved to its end); the larger
// part is pushed and the smaller one sorted next, so a range at depth d
// holds at most count / 2^d elements and 32 pushed ranges are the most any
// 32-bit count needs.
template <typename Before, typename Exchange> void DynamicArray::QuickSort(Before before, Exchange exchange) {
    auto swap = [&](int32_t a, int32_t b) {
        if (a != b) exchange(a, b);
    };
    int32_t ranges[2 * 32];
    int32_t pushed = 0;
    int32_t low = 1, high = count_;
    for (;;) {
        while (high > low) {
            if (high - low + 1 > 4) swap(low + (high - low) / 2, high);
            // Both scans stop at elements equal to the pivot, which keeps
            // runs of equal elements balanced.
            int32_t i = low - 1, j = high;
            for (;;) {
                while (before(++i, high)) {
                }
                while (before(high, --j))
                    if (j == low) break;
                if (i >= j) break;
                swap(i, j);
            }
            swap(i, high);
            if (i - low > high - i) {
                ranges[pushed++] = low;
                ranges[pushed++] = i - 1;
                low = i + 1;
            } else {
                ranges[pushed++] = i + 1;
                ranges[pushed++] = high;
                high = i - 1;
            }
        }
        if (pushed == 0) break;
        high = ranges[--pushed];
        low = ranges[--pushed];
    }
}

template <typename Size>
bool DynamicArray::ReadCount(Stream* stream, Size bytesFor, int32_t* count, int32_t* result) {
    *count = ReadStreamCount(stream);
    return SizeForRead(stream, *count, *count >= 0 ? bytesFor(*count) : -1, result);
}
