// CellRange and CellRangeList: rectangles of grid cells and the grid's
// multiple selection.
//
// A range names its first and last column and its first and last row, all
// 1-based and inclusive. A last bound of kOpenEnd (the largest signed 32-bit
// value) stands for "up to the last line", so a whole row or column stays
// whole when lines are added; the grid puts its own count in its place only
// where it needs a real number. A range is empty when a last bound is 0 or
// below its first bound; the all-zero range is the empty range the
// operations produce.
//
// A CellRangeList owns its ranges and keeps them disjoint: Add unites a range
// with it and Subtract removes one, both by recursion on smaller rectangles.
// The order of the items is the order they were appended in. The list keeps
// an index of its ranges: their bounds side by side in list order (for a
// long list, filed in a grid of buckets over them too), so that each step of
// the recursion looks only at the ranges near its rectangle. An operation
// works on the index alone and brings the cells up to date when it ends, so
// the ranges it makes and takes again meanwhile are never allocated; between
// operations the list holds exactly its ranges. Callers may change the
// ranges in place and the list's cells through its list interface: every
// way to a range's address (RangeAt, the getters, iterators, cells) and
// every change of the cells marks the index unchecked, and the next
// operation then checks it against the list and makes it again when it no
// longer matches; a range is changed in place through an address taken
// since the last operation. Bounds one past a last bound are computed in 64
// bits: past an open end there is nothing, so such a piece is empty rather
// than a wrapped, negative bound.
#pragma once

#include "framework/foundation/LinkedList.h"
#include "framework/foundation/RootObject.h"

#include <cstdint>
#include <memory>

class CellRange : public RootObject {
public:
    static constexpr int32_t kOpenEnd = 2147483647;

    CellRange() = default;
    CellRange(int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow)
        : firstColumn(firstColumn), firstRow(firstRow), lastColumn(lastColumn), lastRow(lastRow) {}
    CellRange(const CellRange& other) = default;
    CellRange& operator=(const CellRange& other) = default;

    void Set(int32_t fc, int32_t fr, int32_t lc, int32_t lr) { firstColumn = fc, firstRow = fr, lastColumn = lc, lastRow = lr; }
    void Assign(const CellRange& other) { *this = other; }
    // Inline: the list operations ask these of every item at every level
    // of their recursion.
    bool Contains(const CellRange& o) const {
        return o.firstColumn >= firstColumn && o.firstRow >= firstRow && o.lastColumn <= lastColumn &&
               o.lastRow <= lastRow;
    }
    bool Intersects(const CellRange& o) const {
        return !(o.lastColumn < firstColumn || o.lastRow < firstRow || lastColumn < o.firstColumn ||
                 lastRow < o.firstRow);
    }
    void IntersectWith(const CellRange& other);
    bool ContainsCell(int32_t column, int32_t row) const;
    void UnionBounds(const CellRange& other);
    bool Equals(const CellRange& other) const;
    bool NotEquals(const CellRange& other) const { return !Equals(other); }
    bool IsEmpty() const {
        return lastColumn == 0 || lastRow == 0 || lastColumn < firstColumn || lastRow < firstRow;
    }
    bool IsWholeGrid() const;
    void AdjustForInsertedColumns(int32_t position, int32_t count);
    void AdjustForInsertedRows(int32_t position, int32_t count);
    void AdjustForDeletedColumns(int32_t position, int32_t count);
    void AdjustForDeletedRows(int32_t position, int32_t count);

    int32_t firstColumn = 0;
    int32_t firstRow = 0;
    int32_t lastColumn = 0;
    int32_t lastRow = 0;
};

// The ranges of the list are CellRange objects it owns (items are their
// addresses); removing one with keep set hands it to the caller.
class CellRangeList : public ListCollection {
public:
    CellRangeList();
    ~CellRangeList() override;

    // Afterwards the list covers its old cells plus the range's; the range
    // is copied, never adopted. Never called with an empty range.
    static void Add(const CellRange& range, CellRangeList* list);
    // Afterwards the list covers its old cells minus the range's.
    static void Subtract(const CellRange& range, CellRangeList* list);

    // The n-th range from 1, or null.
    CellRange* RangeAt(int32_t n) { return reinterpret_cast<CellRange*>(ValueAt(n)); }

    // The list interface, each marking the index unchecked (see above).
    int32_t AddFirst(const void* item) override { return Unchecked(), LinkedList::AddFirst(item); }
    int32_t AddLast(const void* item) override { return Unchecked(), LinkedList::AddLast(item); }
    int32_t InsertAfter(const void* item, int32_t n) override { return Unchecked(), LinkedList::InsertAfter(item, n); }
    const void* First() override { return Unchecked(), LinkedList::First(); }
    const void* Last() override { return Unchecked(), LinkedList::Last(); }
    const void* GetAt(int32_t n) override { return Unchecked(), LinkedList::GetAt(n); }
    void SetAt(const void* item, int32_t n) override { Unchecked(), LinkedList::SetAt(item, n); }
    void RemoveAt(int32_t n, bool keep) override { Unchecked(), LinkedList::RemoveAt(n, keep); }
    void RemoveAll(bool keep) override { Unchecked(), LinkedList::RemoveAll(keep); }
    ListIterator* NewListIterator(int32_t n) override { return Unchecked(), LinkedList::NewListIterator(n); }
    Iterator* NewIterator() override { return Unchecked(), LinkedList::NewIterator(); }
    int32_t InsertAfterItem(const void* item, const void* existing) override {
        return Unchecked(), LinkedList::InsertAfterItem(item, existing);
    }
    int32_t InsertBeforeItem(const void* item, const void* existing) override {
        return Unchecked(), LinkedList::InsertBeforeItem(item, existing);
    }
    const void* Find(const void* item) override { return Unchecked(), LinkedList::Find(item); }
    const void* NextOf(const void* item) override { return Unchecked(), LinkedList::NextOf(item); }
    const void* PreviousOf(const void* item) override { return Unchecked(), LinkedList::PreviousOf(item); }
    void Remove(const void* item, bool keep) override { Unchecked(), LinkedList::Remove(item, keep); }
    Cell* FirstCell() { return Unchecked(), first_; }
    Cell* LastCell() { return Unchecked(), last_; }
    Cell* CellAt(int32_t n) { return Unchecked(), LinkedList::CellAt(n); }
    // Appends a new copy of the range.
    void AppendCopy(const CellRange& range) { AddLastValue(reinterpret_cast<intptr_t>(new CellRange(range))); }
    // Appends a copy of every range of the other list.
    void AppendCopies(CellRangeList* other);
    // Takes the range out; unless keep it is destroyed.
    void RemoveRange(CellRange* range, bool keep) { Remove(&range, keep); }
    // Empties the list, destroying its ranges (the value's clearing).
    void Clear() override { RemoveAll(false); }

private:
    struct Index;
    // The index, made again or renumbered first when it no longer fits the
    // list.
    Index& MatchingIndex();

    void Unchecked() { unchecked_ = true; }

    std::unique_ptr<Index> index_;
    // Whether the ranges or the cells may have changed since the index was
    // last checked or kept in step by an operation.
    bool unchecked_ = true;
};
