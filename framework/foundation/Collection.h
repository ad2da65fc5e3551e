// Collections: DataObjects that hold an ordered sequence of items addressed
// by 1-based positions.
//
// Collection is the common base: a 16-bit tag, an optional owned object that
// goes with the collection, and a table of child collections attached to its
// items (the pairs position, child), which the tree iterator walks depth
// first and GetTotalCount sums. ValueCollection is the list interface: items
// are passed by address and answered by address (a copy the list keeps until
// its next answer); the empty item is all zeros. The lists that hold
// pointers use pointer-sized items (ItemValue reads one).
//
// Iterators come in two families. A ListIterator walks one list (positions
// or cells). An Iterator is the tree iterator: one level per entered child
// collection, each level a position within its collection; Move(argument,
// mode) moves it by the modes listed with Move.
//
// Collections answer the value interface with Clone null, IsValue false,
// GetTypeCode 0 and Compare -1000; the arrays replace these.
#pragma once

#include "framework/foundation/DataObject.h"

#include <cstdint>
#include <cstring>

class Iterator;
class ListIterator;
class OrderedList;

// The value of a pointer-sized item answered by address.
inline intptr_t ItemValue(const void* item) {
    intptr_t value;
    std::memcpy(&value, item, sizeof value);
    return value;
}

class Collection : public DataObject {
public:
    explicit Collection(int16_t tag) : tag_(tag) {}
    // Destroys the owned object and the table of children (not the children).
    ~Collection() override;
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    DataObject* Clone() override { return nullptr; }
    bool IsValue() override { return false; }
    int32_t GetTypeCode() override { return 0; }
    int32_t Compare(DataObject*, int32_t, int32_t) override { return kNotComparable; }

    // A new tree iterator, moved once with Move(argument, mode).
    virtual Iterator* MakeIterator(int32_t argument, int32_t mode);
    // The items plus the total counts of the attached child collections.
    virtual int32_t GetTotalCount();
    virtual int32_t GetCount() = 0;
    // A new raw tree iterator; the base has none.
    virtual Iterator* NewIterator() { return nullptr; }

    int16_t GetTag() const { return tag_; }
    // The child collection attached to the item at position, or null.
    Collection* ChildAt(int32_t position);
    // Adds the pair (position, child) to the table, made at the first use.
    void AttachChildAt(int32_t position, Collection* child);
    OrderedList* GetChildren() const { return children_; }
    void SetOwnedObject(RootObject* object) { ownedObject_ = object; }

protected:
    RootObject* ownedObject_ = nullptr;
    OrderedList* children_ = nullptr;
    int16_t tag_;
};

// The tree iterator. Levels: this iterator is the top (depth 1); child_ is
// the iterator of the child collection entered at the current position, and
// so on down; the deepest level is the last one. Modes of Move:
//  0 seek a flat position over the whole tree (an item precedes its child's
//    items)        1 set the position in this level (clamped, out of range)
//  2, 3 modes 0 and 1 at the deepest level
//  4 next item depth first           5 previous item depth first
//  6, 7 next / previous sibling at the deepest level
//  8, 9 as 6 and 7, leaving a level that runs out for its parent's sibling
//  10 enter the current item's child  11 enter it at its deepest last item
//  12 leave the deepest level        13 leave every child, position 1
//  14, 15 the first / last position at the deepest level
// Positions stay numbers: after changes they address whatever is there.
class Iterator : public RootObject {
public:
    explicit Iterator(Collection* collection) : collection_(collection) {}
    ~Iterator() override;
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;

    void Move(int32_t argument, int32_t mode);
    virtual int32_t GetDepth();
    virtual bool HasChildren();
    virtual Collection* GetCollection() { return collection_; }
    virtual int16_t GetTag();
    // A new iterator in the same state, its child cloned.
    virtual Iterator* Clone();
    virtual bool IsAtLast();
    virtual bool IsAtFirst();

    // Attaches a child collection to the item at the deepest level.
    void AttachChild(Collection* child);
    // The out-of-range flag of the deepest level.
    bool IsOutOfRange();
    Iterator* GetDeepest();
    int32_t GetPosition() const { return position_; }

private:
    friend class Collection;
    void DropChild();
    void SetPosition(int32_t position);
    void SeekFlat(int32_t n);
    // Modes 10 and 11 at this level (the caller is the deepest).
    bool EnterChild();
    void EnterLastDescendant();
    void NextDepthFirst();
    void PreviousDepthFirst();
    void SiblingLeaving(int32_t step);
    Iterator* ParentOfDeepest();

    int16_t depth_ = 1;
    Iterator* child_ = nullptr;
    int32_t position_ = 0;
    bool outOfRange_ = false;
    Collection* collection_;
};

// The iterator over one list.
class ListIterator : public RootObject {
public:
    virtual void Reset(class ValueCollection* list) = 0;
    virtual const void* Next() = 0;
    virtual const void* Current() = 0;
    virtual const void* Previous() = 0;
    virtual const void* First() = 0;
    virtual const void* Last() = 0;
    virtual const void* FindMatching(const void* key) = 0;
    virtual void MoveTo(int32_t n) = 0;
    virtual int32_t GetIndex() = 0;
};

// The list interface. Positions are 1-based; getters answer the address of a
// copy of the item, or of the empty item out of range.
class ValueCollection : public Collection {
public:
    ValueCollection() : Collection(-1) {}
    explicit ValueCollection(int16_t tag) : Collection(tag) {}

    virtual bool IsEmpty() { return GetCount() == 0; }
    virtual int32_t Add(const void* item) { return AddLast(item); }
    virtual int32_t AddFirst(const void* item) = 0;
    virtual int32_t AddLast(const void* item) = 0;
    virtual int32_t InsertAfter(const void* item, int32_t n) = 0;
    virtual const void* First() = 0;
    virtual const void* Last() = 0;
    virtual const void* GetAt(int32_t n) = 0;
    virtual void SetAt(const void* item, int32_t n) = 0;
    virtual void RemoveAt(int32_t n, bool keep) = 0;
    virtual void RemoveAll(bool keep) = 0;
    virtual ListIterator* NewListIterator(int32_t n) = 0;
    virtual int32_t InsertAfterItem(const void* item, const void* existing) = 0;
    virtual int32_t InsertBeforeItem(const void* item, const void* existing) = 0;
    virtual int32_t IndexOf(const void* item) = 0;
    virtual const void* Find(const void* item) = 0;
    virtual const void* NextOf(const void* item) = 0;
    virtual const void* PreviousOf(const void* item) = 0;
    virtual void Remove(const void* item, bool keep) = 0;
    virtual bool IsUnique() { return unique_ != 0; }
    virtual void SetUnique(bool flag) { unique_ = flag ? 1 : 0; }
    // Whether two items are equal; what disposing of a removed item means.
    virtual bool CompareItems(const void* a, const void* b) = 0;
    virtual void DisposeItem(const void* item) = 0;

    Iterator* NewIterator() override;

protected:
    uint8_t unique_ = 0;
};

// The tree iterator of a ValueCollection.
class ListIteratorImpl : public Iterator {
public:
    using Iterator::Iterator;
};
