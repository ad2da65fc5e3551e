// LinkedList: the list class of the engine, a doubly linked chain of cells.
//
// Items are pointer-sized (values or object pointers). A cell comes from
// the general allocator, not from the object heap: previous cell, next cell,
// item. InsertAfter(item, n) makes the item item n + 1 (n < 1 inserts first,
// n >= count appends). A unique list first looks the item up with Find and
// adds nothing when that answers a non-empty item (so 0 is always added).
// Destroying a list releases its cells without disposing of the items.
//
// ListCollection holds objects it owns: removing with keep false destroys
// the object. LinkedListIterator keeps a cell: removing that cell from the
// list leaves the iterator dangling, so code that removes items while
// iterating takes the next item first or restarts from First.
#pragma once

#include "framework/foundation/Collection.h"

class LinkedList : public ValueCollection {
public:
    struct Cell {
        Cell* previous;
        Cell* next;
        intptr_t item;
    };

    explicit LinkedList(int16_t tag) : ValueCollection(tag) {}
    ~LinkedList() override;

    int32_t GetCount() override { return count_; }
    int32_t AddFirst(const void* item) override;
    int32_t AddLast(const void* item) override;
    int32_t InsertAfter(const void* item, int32_t n) override;
    const void* First() override { return Answer(first_); }
    const void* Last() override { return Answer(last_); }
    const void* GetAt(int32_t n) override { return Answer(CellAt(n)); }
    void SetAt(const void* item, int32_t n) override;
    void RemoveAt(int32_t n, bool keep) override;
    void RemoveAll(bool keep) override;
    ListIterator* NewListIterator(int32_t n) override;
    int32_t InsertAfterItem(const void* item, const void* existing) override;
    int32_t InsertBeforeItem(const void* item, const void* existing) override;
    int32_t IndexOf(const void* item) override;
    const void* Find(const void* item) override;
    const void* NextOf(const void* item) override;
    const void* PreviousOf(const void* item) override;
    void Remove(const void* item, bool keep) override;
    bool CompareItems(const void* a, const void* b) override { return ItemValue(a) == ItemValue(b); }
    void DisposeItem(const void*) override {}

    // The pointer-sized forms the engine uses.
    int32_t AddLastValue(intptr_t item) { return AddLast(&item); }
    intptr_t ValueAt(int32_t n) { return ItemValue(GetAt(n)); }

    Cell* FirstCell() const { return first_; }
    Cell* LastCell() const { return last_; }
    // The n-th cell, or null.
    Cell* CellAt(int32_t n);

protected:
    const void* Answer(const Cell* cell);
    Cell* CellOf(const void* item, int32_t* index);
    void LinkAfter(Cell* before, intptr_t item);
    void Unlink(Cell* cell, bool keep);
    bool RefusedAsDuplicate(const void* item);

    Cell* first_ = nullptr;
    Cell* last_ = nullptr;
    int32_t count_ = 0;
    intptr_t answer_ = 0;
};

class ListCollection : public LinkedList {
public:
    ListCollection() : LinkedList(-1) {}
    bool CompareItems(const void* a, const void* b) override { return ItemValue(a) == ItemValue(b); }
    // Destroys the object (null items are skipped).
    void DisposeItem(const void* item) override;
};

// The iterator over a LinkedList's cells. The cell -1 means before the first
// item, null no current item; index is the current cell's position (0 none,
// -1 before the first).
class LinkedListIterator : public ListIterator {
public:
    explicit LinkedListIterator(LinkedList* list) { Reset(list); }
    void Reset(ValueCollection* list) override;
    const void* Next() override;
    const void* Current() override;
    const void* Previous() override;
    const void* First() override;
    const void* Last() override;
    const void* FindMatching(const void* key) override;
    void MoveTo(int32_t n) override;
    int32_t GetIndex() override { return index_; }

private:
    const void* Answer(LinkedList::Cell* cell, int32_t index);
    bool BeforeFirst() const { return beforeFirst_; }

    LinkedList* list_ = nullptr;
    LinkedList::Cell* cell_ = nullptr;
    bool beforeFirst_ = false;
    int32_t index_ = -1;
    intptr_t answer_ = 0;
};
