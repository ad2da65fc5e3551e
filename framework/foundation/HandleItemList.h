// Lists whose items lie side by side in one relocatable handle.
//
// HandleItemList implements the whole ValueCollection interface over a
// handle of the handle manager for items of a fixed size: item n lies at
// byte (n - 1) × size, in host order. Items are equal when their bytes are.
// InsertAfter(item, n) puts the item at position n clamped to 1..count + 1 (it
// becomes item n; a LinkedList makes it item n + 1); AddFirst is position 1,
// AddLast count + 1. The handle grows to count + 11 items when an insertion
// finds it full and never shrinks until RemoveAll, which empties it; a
// failed resize refuses the insertion. A unique list does not insert an item
// that IndexOf finds and answers its position. Disposing of items does
// nothing in these lists.
//
// The item-relative operations locate the item with IndexOf (0 when absent):
// InsertAfterItem inserts at IndexOf + 1 and InsertBeforeItem at IndexOf, so
// both put the new item first when the existing one is absent (a LinkedList
// puts it last); NextOf answers GetAt(IndexOf + 1), the first item for an
// absent one, and PreviousOf GetAt(IndexOf - 1).
//
// A copy or an assignment takes a duplicate of the other list's handle with
// its count, capacity and unique flag; when no duplicate can be made the
// list is empty.
//
// Fields: items (the handle), count, a second word (0), capacity (items),
// unique flag (in ValueCollection), item size.
//
// The classes: OrderedList (a 32-bit position and a collection pointer, the
// table of child collections), PointerList and HandlePointerList (pointer-
// sized items), FieldRefList (6-byte field references).
#pragma once

#include "framework/foundation/Collection.h"

class HandleItemList : public ValueCollection {
public:
    explicit HandleItemList(int32_t itemSize);
    // A duplicate of the other list's handle, with its count and flags.
    HandleItemList(const HandleItemList& other);
    HandleItemList& operator=(const HandleItemList& other);
    // Resizes the handle to 0 bytes and clears the counts, then disposes it.
    ~HandleItemList() override;

    int32_t GetCount() override { return count_; }
    Iterator* NewIterator() override;
    int32_t AddFirst(const void* item) override { return InsertAfter(item, 1); }
    int32_t AddLast(const void* item) override { return InsertAfter(item, count_ + 1); }
    // Answers the new count, the existing position on a unique list, or the
    // handle manager's failure (a negative count is never answered).
    int32_t InsertAfter(const void* item, int32_t n) override;
    const void* First() override { return GetAt(1); }
    const void* Last() override { return GetAt(count_); }
    const void* GetAt(int32_t n) override;
    void SetAt(const void* item, int32_t n) override;
    void RemoveAt(int32_t n, bool keep) override;
    void RemoveAll(bool keep) override;
    ListIterator* NewListIterator(int32_t n) override;
    int32_t InsertAfterItem(const void* item, const void* existing) override {
        return InsertAfter(item, IndexOf(existing) + 1);
    }
    int32_t InsertBeforeItem(const void* item, const void* existing) override {
        return InsertAfter(item, IndexOf(existing));
    }
    int32_t IndexOf(const void* item) override;
    const void* Find(const void* item) override;
    const void* NextOf(const void* item) override { return GetAt(IndexOf(item) + 1); }
    const void* PreviousOf(const void* item) override { return GetAt(IndexOf(item) - 1); }
    void Remove(const void* item, bool keep) override { RemoveAt(IndexOf(item), keep); }
    bool CompareItems(const void* a, const void* b) override;
    void DisposeItem(const void*) override {}

    // Direct access to the locked items: the address of item n, null out of range.
    void LockItems();
    void UnlockItems();
    void* ItemAddress(int32_t n);
    // Room for n items: the handle grows to n + 10 items when it has fewer.
    bool EnsureRoom(int32_t n);
    int32_t GetCapacity() const { return capacity_; }
    int32_t GetItemSize() const { return itemSize_; }
    Handle GetHandle() const { return items_; }

protected:
    const void* Answer(const void* item);
    const void* EmptyItem();

    Handle items_;
    int32_t count_ = 0;
    int32_t reserved_ = 0;
    int32_t capacity_ = 0;
    int32_t itemSize_;
    uint8_t* locked_ = nullptr;
    // The copy answered by the getters (the largest item is 16 bytes).
    alignas(8) uint8_t answer_[16] = {};
};

// The table of child collections: items of a 32-bit position and a pointer.
class OrderedList : public HandleItemList {
public:
    static constexpr int32_t kItemSize = 16;
    OrderedList() : HandleItemList(kItemSize) {}
};

// Pointer-sized items (pointers or 32-bit values).
class PointerList : public HandleItemList {
public:
    PointerList() : HandleItemList(int32_t(sizeof(intptr_t))) {}
};

// Field references: three 16-bit words.
class FieldRefList : public HandleItemList {
public:
    static constexpr int32_t kItemSize = 6;
    FieldRefList() : HandleItemList(kItemSize) {}
};

// Pointer-sized items, usually pointers (entry filters keep their character
// lists in it).
class HandlePointerList : public HandleItemList {
public:
    HandlePointerList() : HandleItemList(int32_t(sizeof(intptr_t))) {}
};

// The list iterator over positions: -1 before the first item, 0 no current
// item, otherwise 1..count. It does not observe changes of its list: the
// position addresses whatever item is there afterwards.
class HandleItemListIterator : public ListIterator {
public:
    explicit HandleItemListIterator(HandleItemList* list) { Reset(list); }
    void Reset(ValueCollection* list) override;
    const void* Next() override;
    const void* Current() override;
    const void* Previous() override;
    const void* First() override;
    const void* Last() override;
    const void* FindMatching(const void* key) override;
    void MoveTo(int32_t n) override;
    int32_t GetIndex() override { return position_; }

private:
    const void* Empty();

    HandleItemList* list_ = nullptr;
    int32_t position_ = -1;
    alignas(8) uint8_t empty_[16] = {};
};

using HandlePointerListIterator = HandleItemListIterator;
using HandlePointerTreeIterator = ListIteratorImpl;
