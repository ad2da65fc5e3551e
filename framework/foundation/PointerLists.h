// Lists of pointers kept side by side in one handle: GenericPtrList holds
// pointer-sized values compared by their bytes and releases nothing;
// ObjectPtrList holds objects it owns, released through their virtual
// destructor when removed without keep.
//
// Both are HandleItemLists (positions 1-based, the handle growing to 10
// items past the needed count, the null item out of range, the unique flag
// making an add of a listed item answer its position). Items are passed and
// answered by address: the address of the pointer.
//
// Their iterators wrap around: Next after the last item gives the null item
// at position 0, and a further Next the first item again.
//
// Destroying a list releases none of its objects: the owner of an
// ObjectPtrList empties it with RemoveAll(false) first.
#pragma once

#include "framework/foundation/HandleItemList.h"
#include "framework/foundation/RootObject.h"

class GenericPtrList : public HandleItemList {
public:
    GenericPtrList() : HandleItemList(int32_t(sizeof(void*))) {}

    // The pointer at position n, null out of range.
    void* PointerAt(int32_t n) { return reinterpret_cast<void*>(ItemValue(GetAt(n))); }
    int32_t AddPointer(void* pointer) { return Add(&pointer); }
    int32_t IndexOfPointer(void* pointer) { return IndexOf(&pointer); }
    // An iterator placed at the position (-1: before the first item).
    ListIterator* NewListIterator(int32_t n) override;
};

// The iterator of the pointer lists (and of any list it is given): position
// -1 before the start, 0 no item, otherwise 1..count.
class PointerListIterator : public ListIterator {
public:
    explicit PointerListIterator(ValueCollection* list) { Reset(list); }
    void Reset(ValueCollection* list) override;
    // From -1 the first item; else the next while there is one; else the
    // null item at position 0 (from which the next is the first again).
    const void* Next() override;
    // At -1 the first item, at 0 the null item, else the item there.
    const void* Current() override;
    // From -1 the last item; from 1 and 0 the null item at 0; else the one before.
    const void* Previous() override;
    const void* First() override;
    const void* Last() override;
    // Moves to the item's position (0 when the list does not hold it).
    const void* FindMatching(const void* key) override;
    // -1 or 0..count; anything else becomes 0.
    void MoveTo(int32_t n) override;
    int32_t GetIndex() override { return position_; }

private:
    const void* At(int32_t n);

    ValueCollection* list_ = nullptr;
    int32_t position_ = -1;
    alignas(8) uint8_t empty_[16] = {};
};

class ObjectPtrList : public GenericPtrList {
public:
    RootObject* ObjectAt(int32_t n) { return static_cast<RootObject*>(PointerAt(n)); }
    int32_t AddObject(RootObject* object) { return AddPointer(object); }

    bool CompareItems(const void* a, const void* b) override { return ItemValue(a) == ItemValue(b); }
    void DisposeItem(const void* item) override { delete reinterpret_cast<RootObject*>(ItemValue(item)); }
};
