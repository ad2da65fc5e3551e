/*
 * Stores, searches and sorts packed raw elements in a resizable block. Additions first secure room
 * through Grow or EnsureRoom and only then compute element addresses, because a resize can move
 * the block. Searches and sorts hold a lock while CompareElements works on addresses inside the
 * block. Removals close the gap and lower count but keep the capacity; Clear and DetachHandle give
 * it up.
 */
#include "engine/util/memory/HandleArray.h"

#include "engine/util/memory/Bits.h"
#include "platform/toolbox/Memory.h"

HandleArray::HandleArray(int16_t elementSize, int16_t growStep, int16_t flags)
    : count(0), capacity(0), elements(TbxNewHandle(0)), growStep(growStep), elementSize(elementSize),
      lockDepth(0), flags(flags) {}

HandleArray::~HandleArray() {
    // A subclass destructor has already run by now, so it can still read the elements it has to
    // release.
    if (elements) TbxDisposeHandle(elements);
    elements = 0;
    count = 0;
}

bool HandleArray::Grow() {
    if (capacity > count) return true;
    TbxSetHandleSize(elements, (capacity + growStep) * elementSize);
    // Capacity rises only when the resize succeeded, so the final test reports failure without a
    // separate flag.
    if (TbxMemError() == noErr) capacity += growStep;
    return capacity > count;
}

int32_t HandleArray::Append(const void* element) {
    if (!Grow()) return -1;
    CopyBytes(element, At(count), elementSize);
    return count++;
}

bool HandleArray::InsertAt(const void* element, int32_t index) {
    if (index >= count) return Append(element) >= 0;
    if (!Grow()) return false;
    if (index < 0) index = 0;
    // Opens a gap over overlapping ranges, which CopyBytes must cope with: with count 5 and index
    // 2, elements 2 to 4 move to 3 to 5.
    CopyBytes(At(index), At(index + 1), (count - index) * elementSize);
    CopyBytes(element, At(index), elementSize);
    ++count;
    return true;
}

int32_t HandleArray::Add(const void* element) {
    if (!(flags & kHandleArraySorted)) return Append(element);
    int32_t position;
    // The position is a match or the insertion point, so a duplicate goes in just before the equal
    // element that was found.
    BinarySearch(element, &position);
    return InsertAt(element, position) ? position : -1;
}

bool HandleArray::BinarySearch(const void* key, int32_t* index) {
    int32_t hi = GetCount();
    Lock();
    int32_t lo = 0;
    bool found = false;
    // The answer stays within lo..hi. For a subclass ordering numbers, key 35 in 10, 20, 30, 40,
    // 50 tries index 2, then 4, then 3, and ends with insertion point 3. Among duplicates the
    // match need not be the first.
    while (lo < hi) {
        int32_t mid = (lo + hi) / 2;
        int32_t c = CompareElements(key, At(mid));
        if (c < 0) {
            hi = mid;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            found = true;
            *index = mid;
            break;
        }
    }
    Unlock();
    if (!found) *index = lo;
    return found;
}

int32_t HandleArray::IndexOf(const void* key) {
    if (flags & kHandleArraySorted) {
        int32_t index;
        return BinarySearch(key, &index) ? index : -1;
    }
    Lock();
    int32_t result = -1;
    for (int32_t i = 0; i < count; ++i) {
        // The element is the first argument here, while BinarySearch passes the key first; an
        // override must accept both orders.
        if (CompareElements(At(i), key) == 0) {
            result = i;
            break;
        }
    }
    Unlock();
    return result;
}

void HandleArray::SetAt(int32_t index, const void* element) { CopyBytes(element, At(index), elementSize); }

void HandleArray::DeleteAt(int32_t index) {
    if (index < 0 || index >= count) return;
    if (index < count - 1) CopyBytes(At(index + 1), At(index), (count - index - 1) * elementSize);
    --count;
}

void HandleArray::RemoveRange(int32_t index, int32_t n) {
    if (index < 0 || index >= count) return;
    // The range is cut at the end: with count 10, index 7 and n 5, last drops from 11 to 9, n
    // becomes 3 and no bytes need moving.
    int32_t last = index + n - 1;
    if (last > count - 1) last = count - 1;
    n = last - index + 1;
    if (n < 1) return;
    CopyBytes(At(last + 1), At(index), (count - last - 1) * elementSize);
    count -= n;
}

void HandleArray::RemoveLast() {
    if (count > 0) DeleteAt(GetCount() - 1);
}

void HandleArray::Clear() {
    // Drops all nested locks at once; an Unlock still owed by a caller then finds depth 0 and does
    // nothing.
    if (lockDepth > 0) TbxUnlockHandle(elements);
    TbxSetHandleSize(elements, 0);
    count = 0;
    capacity = 0;
    lockDepth = 0;
}

void HandleArray::EnsureRoom(int32_t n, uint8_t withStep) {
    if (capacity >= count + n) return;
    int32_t room = n + (withStep ? growStep : 0);
    TbxSetHandleSize(elements, (count + room) * elementSize);
    if (TbxMemError() == noErr) capacity = count + room;
}

int32_t HandleArray::AllocateAtEnd(int32_t n, uint8_t clear) {
    int32_t first = count;
    EnsureRoom(n, 0);
    // EnsureRoom reports nothing, so the room itself shows whether it succeeded.
    if (capacity - count < n) return -1;
    if (clear) ClearBlock(At(count), n * elementSize);
    count += n;
    return first;
}

int32_t HandleArray::GetCount() { return count; }

void HandleArray::Lock() {
    if (!elements) return;
    // Only the outermost Lock and its matching Unlock touch the handle, so nested pairs are
    // harmless.
    if (lockDepth++ == 0) TbxLockHandle(elements);
}

void HandleArray::Unlock() {
    if (!elements || lockDepth == 0) return;
    if (--lockDepth == 0) TbxUnlockHandle(elements);
}

void HandleArray::Sort(uint8_t ascending) {
    Lock();
    int32_t n = GetCount();
    if (n > 0) {
        if (ascending)
            QuickSortAscending(0, n);
        else
            QuickSortDescending(0, n);
    }
    Unlock();
}

int32_t HandleArray::GetHandleSize() { return TbxGetHandleSize(elements); }

int32_t HandleArray::CompareElements(const void* a, const void* b) {
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x > y ? 1 : (x < y ? -1 : 0);
}

void HandleArray::QuickSortAscending(int32_t first, int32_t end) { QuickSort(first, end, 1); }

void HandleArray::QuickSortDescending(int32_t first, int32_t end) { QuickSort(first, end, -1); }

// direction 1 sorts ascending, -1 descending; the smaller side recurses
// through the virtual sort of the same direction, the larger side loops.
void HandleArray::QuickSort(int32_t first, int32_t end, int32_t direction) {
    auto order = [&](int32_t a, int32_t b) {
        // Reduced to -1, 0 or 1 before the multiplication, so an override may return any magnitude
        // without overflow.
        int32_t c = CompareElements(At(a), At(b));
        return ((c > 0) - (c < 0)) * direction;
    };
    while (end - first > 1) {
        // The first element is the pivot. For 3, 1, 4, 2 ascending, 4 and 2 are exchanged, then
        // the pivot and index 2, giving 2, 1, 3, 4 with 3 in its final place.
        int32_t j = first + 1, i = end - 1;
        for (;;) {
            while (j < end && order(j, first) <= 0) ++j;
            while (i > first && order(i, first) >= 0) --i;
            if (j >= i) break;
            SwapElements(At(j), At(i));
        }
        // Nothing sorts before the pivot, so it is already in place and the range shrinks by one.
        if (i == first) {
            ++first;
            continue;
        }
        SwapElements(At(first), At(i));
        // Recursing only into the smaller side keeps the depth logarithmic even for badly split
        // input.
        bool leftSmaller = i - first < end - i - 1;
        int32_t from = leftSmaller ? first : i + 1, to = leftSmaller ? i : end;
        if (direction > 0)
            QuickSortAscending(from, to);
        else
            QuickSortDescending(from, to);
        if (leftSmaller)
            first = i + 1;
        else
            end = i;
    }
}

uint8_t* HandleArray::GetElements() { return elements ? TbxDeref(elements) : nullptr; }

void HandleArray::SwapElements(uint8_t* a, uint8_t* b) {
    for (int16_t k = 0; k < elementSize; ++k) {
        uint8_t t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

Handle HandleArray::DetachHandle() {
    // Trimming lets AttachHandle recover the same count from the block's size.
    if (TbxGetHandleSize(elements) > count * elementSize) TbxSetHandleSize(elements, count * elementSize);
    Handle detached = elements;
    count = 0;
    capacity = 0;
    elements = TbxNewHandle(0);
    return detached;
}

void HandleArray::AttachHandle(Handle h) {
    if (elements) TbxDisposeHandle(elements);
    elements = h;
    // Bytes beyond the last whole element are not counted: 50 bytes of 8-byte elements give 6.
    count = capacity = h ? TbxGetHandleSize(h) / elementSize : 0;
}
