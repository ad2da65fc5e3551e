/*
 * Appends at the tail and pops at the head, both in constant time.
 */
#include "framework/foundation/CellList.h"

CellList::~CellList() {
    Clear();
}

CellList::Cell* CellList::Append(RootObject* object) {
    Cell* cell = new Cell(object);
    ++count_;
    if (tail_)
        tail_->next = cell;
    else
        head_ = cell;
    tail_ = cell;
    return cell;
}

RootObject* CellList::PopFirst() {
    Cell* cell = head_;
    if (!cell) return nullptr;
    head_ = cell->next;
    // Otherwise the tail would keep pointing at the deleted cell and Append would link to it.
    if (!head_) tail_ = nullptr;
    --count_;
    RootObject* object = cell->object;
    delete cell;
    return object;
}

void CellList::Clear() {
    while (head_)
        delete PopFirst();
    count_ = 0;
}
