/*
 * A doubly linked list of pointer-size values in malloc'ed cells, with an iterator that walks
 * those cells. Every insertion goes through LinkAfter and every removal through Unlink, which
 * together keep first_, last_ and count_ in step. Lookups answer a pointer to a member holding the
 * value, 0 meaning nothing found, so the next lookup on the same object overwrites the previous
 * answer. An iterator keeps a bare cell pointer and must leave a cell before that cell is removed.
 */
#include "framework/foundation/LinkedList.h"

#include <cstdlib>

// Frees the cells only; with keep true the items are not disposed.
LinkedList::~LinkedList() {
    RemoveAll(true);
}

const void* LinkedList::Answer(const Cell* cell) {
    answer_ = cell ? cell->item : 0;
    return &answer_;
}

// Positions count from 1; anything outside 1..count_ gives null.
LinkedList::Cell* LinkedList::CellAt(int32_t n) {
    if (n < 1 || n > count_) return nullptr;
    Cell* cell = first_;
    while (--n > 0)
        cell = cell->next;
    return cell;
}

LinkedList::Cell* LinkedList::CellOf(const void* item, int32_t* index) {
    intptr_t value = ItemValue(item);
    int32_t n = 1;
    for (Cell* cell = first_; cell; cell = cell->next, ++n)
        if (cell->item == value) {
            if (index) *index = n;
            return cell;
        }
    if (index) *index = 0;
    return nullptr;
}

// Not-found and a stored 0 give the same answer, so a 0 item is never refused.
bool LinkedList::RefusedAsDuplicate(const void* item) {
    return unique_ && ItemValue(Find(item)) != 0;
}

// Links a new cell after before (at the head when before is null).
void LinkedList::LinkAfter(Cell* before, intptr_t item) {
    // If the allocation fails, the list and its count stay unchanged.
    auto* cell = static_cast<Cell*>(std::malloc(sizeof(Cell)));
    if (!cell) return;
    cell->item = item;
    cell->previous = before;
    cell->next = before ? before->next : first_;
    if (cell->next) cell->next->previous = cell;
    else last_ = cell;
    if (before) before->next = cell;
    else first_ = cell;
    ++count_;
}

void LinkedList::Unlink(Cell* cell, bool keep) {
    if (cell->previous) cell->previous->next = cell->next;
    else first_ = cell->next;
    if (cell->next) cell->next->previous = cell->previous;
    else last_ = cell->previous;
    // DisposeItem is given the address inside the cell, so it must run before the cell is freed.
    if (!keep) DisposeItem(&cell->item);
    std::free(cell);
    --count_;
}

int32_t LinkedList::AddFirst(const void* item) {
    if (!RefusedAsDuplicate(item)) LinkAfter(nullptr, ItemValue(item));
    return count_;
}

int32_t LinkedList::AddLast(const void* item) {
    if (!RefusedAsDuplicate(item)) LinkAfter(last_, ItemValue(item));
    return count_;
}

// Out-of-range positions are clamped. In a list of three, n = 0 puts the item first, n = 2 makes
// it third and n = 9 puts it last. The count comes back unchanged when a duplicate is refused.
int32_t LinkedList::InsertAfter(const void* item, int32_t n) {
    if (RefusedAsDuplicate(item)) return count_;
    if (n < 1) LinkAfter(nullptr, ItemValue(item));
    else if (n >= count_) LinkAfter(last_, ItemValue(item));
    else LinkAfter(CellAt(n), ItemValue(item));
    return count_;
}

// Neither disposes the old item nor checks for duplicates.
void LinkedList::SetAt(const void* item, int32_t n) {
    if (Cell* cell = CellAt(n)) cell->item = ItemValue(item);
}

void LinkedList::RemoveAt(int32_t n, bool keep) {
    if (Cell* cell = CellAt(n)) Unlink(cell, keep);
}

void LinkedList::RemoveAll(bool keep) {
    while (first_)
        Unlink(first_, keep);
}

ListIterator* LinkedList::NewListIterator(int32_t n) {
    auto* iterator = new LinkedListIterator(this);
    iterator->MoveTo(n);
    return iterator;
}

int32_t LinkedList::InsertAfterItem(const void* item, const void* existing) {
    // Looked up before the duplicate test, because that test overwrites answer_, where existing
    // may point.
    Cell* cell = CellOf(existing, nullptr);
    if (RefusedAsDuplicate(item)) return count_;
    LinkAfter(cell ? cell : last_, ItemValue(item));
    return count_;
}

int32_t LinkedList::InsertBeforeItem(const void* item, const void* existing) {
    Cell* cell = CellOf(existing, nullptr);
    if (RefusedAsDuplicate(item)) return count_;
    // An unknown existing item means the end of the list; a first cell has no previous one, and
    // that null makes LinkAfter insert at the head.
    LinkAfter(cell ? cell->previous : last_, ItemValue(item));
    return count_;
}

int32_t LinkedList::IndexOf(const void* item) {
    int32_t index;
    CellOf(item, &index);
    return index;
}

const void* LinkedList::Find(const void* item) {
    return Answer(CellOf(item, nullptr));
}

const void* LinkedList::NextOf(const void* item) {
    Cell* cell = CellOf(item, nullptr);
    return Answer(cell ? cell->next : nullptr);
}

const void* LinkedList::PreviousOf(const void* item) {
    Cell* cell = CellOf(item, nullptr);
    return Answer(cell ? cell->previous : nullptr);
}

void LinkedList::Remove(const void* item, bool keep) {
    if (Cell* cell = CellOf(item, nullptr)) Unlink(cell, keep);
}

// Items here are object pointers, so removal without keep deletes the object.
void ListCollection::DisposeItem(const void* item) {
    delete reinterpret_cast<RootObject*>(ItemValue(item));
}

// --- The iterator ------------------------------------------------------------

void LinkedListIterator::Reset(ValueCollection* list) {
    // The cast is unchecked: the collection must really be a LinkedList.
    list_ = static_cast<LinkedList*>(list);
    cell_ = nullptr;
    beforeFirst_ = list_ != nullptr;
    index_ = -1;
}

const void* LinkedListIterator::Answer(LinkedList::Cell* cell, int32_t index) {
    cell_ = cell;
    beforeFirst_ = false;
    // Off either end the index is 0, which differs from the -1 of standing before the first cell.
    index_ = cell ? index : 0;
    answer_ = cell ? cell->item : 0;
    return &answer_;
}

// From before the first cell this moves to the first one. Once past an end it keeps answering 0
// until the iterator is repositioned.
const void* LinkedListIterator::Next() {
    if (beforeFirst_) return Answer(list_->FirstCell(), 1);
    if (!cell_) return Answer(nullptr, 0);
    return Answer(cell_->next, index_ + 1);
}

const void* LinkedListIterator::Previous() {
    // Starting backwards from the fresh state enters at the last cell, so a new iterator can walk
    // either way.
    if (beforeFirst_) return Answer(list_->LastCell(), list_->GetCount());
    if (!cell_) return Answer(nullptr, 0);
    return Answer(cell_->previous, index_ - 1);
}

const void* LinkedListIterator::Current() {
    if (beforeFirst_) {
        // Moves to the first cell; the index stays as it was.
        int32_t index = index_;
        Answer(list_->FirstCell(), 1);
        if (cell_) index_ = index;
        return &answer_;
    }
    answer_ = cell_ ? cell_->item : 0;
    return &answer_;
}

const void* LinkedListIterator::First() {
    if (!list_) return Answer(nullptr, 0);
    return Answer(list_->FirstCell(), 1);
}

const void* LinkedListIterator::Last() {
    if (!list_) return Answer(nullptr, 0);
    return Answer(list_->LastCell(), list_->GetCount());
}

// Searches from the head wherever the iterator stands, and matches by CompareItems rather than by
// equal value. A miss leaves the iterator off the end.
const void* LinkedListIterator::FindMatching(const void* key) {
    if (!list_) return Answer(nullptr, 0);
    int32_t n = 1;
    for (LinkedList::Cell* cell = list_->FirstCell(); cell; cell = cell->next, ++n)
        if (list_->CompareItems(key, &cell->item)) return Answer(cell, n);
    return Answer(nullptr, 0);
}

void LinkedListIterator::MoveTo(int32_t n) {
    // -1 rewinds to before the first cell; 0 or a position past the count leaves the iterator off
    // the end instead.
    if (n == -1 && list_) {
        cell_ = nullptr;
        beforeFirst_ = true;
        index_ = -1;
        return;
    }
    Answer(list_ ? list_->CellAt(n) : nullptr, n);
}
