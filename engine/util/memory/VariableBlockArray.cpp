/*
 * Keeps the offset table and the packed bytes in step through each edit. An insertion or deletion
 * changes both arrays and then shifts the offsets of the later items by the change in size. Append
 * and InsertAt undo their first half when the second fails. Sorted adding goes through
 * BinarySearch, whose order comes from the overridable CompareItems.
 */
#include "engine/util/memory/VariableBlockArray.h"

#include "engine/util/memory/Bits.h"

#include <cstring>

// The index is not checked and must be below the count. An offset takes 4 bytes, so that of item 3
// starts at byte 12.
int32_t VariableBlockArray::OffsetAt(int32_t index) {
    int32_t v;
    std::memcpy(&v, offsets.GetElements() + index * 4, 4);
    return v;
}

void VariableBlockArray::MoveOffsets(int32_t index, int32_t delta) {
    if (delta == 0) return;
    for (int32_t i = index; i < offsets.GetCount(); ++i) {
        int32_t v = OffsetAt(i) + delta;
        offsets.SetAt(i, &v);
    }
}

int32_t VariableBlockArray::GetCount() {
    return offsets.GetCount();
}

int32_t VariableBlockArray::GetDataSize() {
    return data.GetCount();
}

// With offsets {0, 3, 3} and 8 data bytes, item 1 has size 0 and item 2 size 5. The pointer leads
// into the data block, so an edit can make it stale.
uint8_t* VariableBlockArray::GetItemPointer(int32_t index, int32_t* size) {
    int32_t start = OffsetAt(index);
    int32_t end = index + 1 < offsets.GetCount() ? OffsetAt(index + 1) : data.GetCount();
    *size = end - start;
    return data.GetElements() + start;
}

int32_t VariableBlockArray::Append(const void* source, int32_t size) {
    int32_t offset = data.AppendBytes(source, size);
    if (offset < 0) return -1;
    int32_t index = offsets.Add(&offset);
    // Without an offset of their own, the new bytes would count as part of the last item, which
    // runs to the end of the data.
    if (index < 0) data.ShrinkBy(size);
    return index;
}

int32_t VariableBlockArray::Add(const void* source, int32_t size) {
    if (!(flags & kHandleArraySorted)) return Append(source, size);
    int32_t position;
    // The result is ignored: an item equal to the one found goes in just before it.
    BinarySearch(source, size, &position);
    return InsertAt(source, position, size) ? position : -1;
}

bool VariableBlockArray::InsertAt(const void* source, int32_t index, int32_t size) {
    int32_t n = GetCount();
    if (index == n) return Append(source, size) >= 0;
    if (index < 0 || index > n) return false;
    // The new item starts where the one it displaces did. Inserting 2 bytes at index 0 of {0, 3}
    // gives {0, 0, 3}, and MoveOffsets then makes it {0, 2, 5}.
    int32_t offset = OffsetAt(index);
    if (!offsets.InsertAt(&offset, index)) return false;
    if (!data.InsertBytes(source, offset, size)) {
        offsets.DeleteAt(index);
        return false;
    }
    MoveOffsets(index + 1, size);
    return true;
}

void VariableBlockArray::GetItem(int32_t index, void* destination, int32_t largest, int32_t* size) {
    if (index < 0 || index >= GetCount()) return;
    int32_t itemSize;
    uint8_t* item = GetItemPointer(index, &itemSize);
    int32_t n = itemSize < largest ? itemSize : largest;
    CopyBytes(item, destination, n);
    *size = n;
}

void VariableBlockArray::DeleteLast() {
    int32_t n = GetCount();
    if (n == 0) return;
    // The last item runs to the end of the data, so its offset is the new data size; it must be
    // read before RemoveLast drops it.
    data.ShrinkBy(data.GetCount() - OffsetAt(n - 1));
    offsets.RemoveLast();
}

void VariableBlockArray::DeleteAt(int32_t index) {
    int32_t n = GetCount();
    if (index < 0 || index >= n) return;
    if (index == n - 1) return DeleteLast();
    int32_t size;
    uint8_t* item = GetItemPointer(index, &size);
    // Moves the tail down over the item; source and destination may overlap.
    CopyBytes(item + size, item, data.GetCount() - OffsetAt(index) - size);
    data.ShrinkBy(size);
    MoveOffsets(index + 1, -size);
    offsets.DeleteAt(index);
}

void VariableBlockArray::RemoveRange(int32_t index, int32_t n) {
    int32_t items = GetCount();
    if (index < 0 || index >= items || n < 1 || index + n - 1 >= items) return;
    int32_t start = OffsetAt(index);
    int32_t end = index + n < items ? OffsetAt(index + n) : data.GetCount();
    data.RemoveBytes(start, end - start);
    // The offsets move before the entries go, because index + n names the first surviving item
    // only while the removed ones are still counted.
    MoveOffsets(index + n, -(end - start));
    offsets.RemoveRange(index, n);
}

void VariableBlockArray::Clear() {
    offsets.Clear();
    data.Clear();
}

bool VariableBlockArray::SetAt(int32_t index, const void* source, int32_t size) {
    if (index < 0 || index >= GetCount()) return false;
    int32_t oldSize;
    GetItemPointer(index, &oldSize);
    int32_t offset = OffsetAt(index);
    if (!data.InsertBytes(source, offset, size)) return false;
    // The insertion pushed the old bytes up, so they now begin at offset + size.
    data.RemoveBytes(offset + size, oldSize);
    MoveOffsets(index + 1, size - oldSize);
    return true;
}

void VariableBlockArray::Lock() {
    offsets.Lock();
    data.Lock();
}

void VariableBlockArray::Unlock() {
    offsets.Unlock();
    data.Unlock();
}

void VariableBlockArray::EnsureRoom(int32_t items, int32_t bytes, uint8_t withStep) {
    offsets.EnsureRoom(items, withStep);
    data.EnsureRoom(bytes, withStep);
}

bool VariableBlockArray::BinarySearch(const void* key, int32_t keySize, int32_t* index) {
    int32_t hi = GetCount();
    // The lock keeps the blocks in place while CompareItems holds a pointer into the data.
    Lock();
    int32_t lo = 0;
    bool found = false;
    // Items below lo are less than the key and items from hi on are greater, so lo ends as the
    // insertion point.
    while (lo < hi) {
        int32_t mid = (lo + hi) / 2, itemSize;
        uint8_t* item = GetItemPointer(mid, &itemSize);
        int32_t c = CompareItems(key, keySize, item, itemSize);
        if (c < 0) {
            hi = mid;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            found = true;
            lo = mid;
            break;
        }
    }
    Unlock();
    *index = lo;
    return found;
}

// Equal bytes at two addresses count as different here, so a list sorted by content has to
// override this.
int32_t VariableBlockArray::CompareItems(const void* key, int32_t, const void* item, int32_t) {
    uintptr_t x = reinterpret_cast<uintptr_t>(key), y = reinterpret_cast<uintptr_t>(item);
    return x > y ? 1 : (x < y ? -1 : 0);
}
