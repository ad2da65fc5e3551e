/*
 * Walks a list by a 1-based position. The methods that answer an item go through At, which turns
 * the position into an address, or into the iterator's own zeroed bytes for 0 or no list. The list
 * is borrowed and must outlive its iterator's use of it.
 */
#include "framework/foundation/PointerLists.h"

ListIterator* GenericPtrList::NewListIterator(int32_t n) {
    auto* iterator = new PointerListIterator(this);
    iterator->MoveTo(n);
    return iterator;
}

void PointerListIterator::Reset(ValueCollection* list) {
    list_ = list;
    position_ = -1;
}

// Checks the range again, as the list can shrink after position_ was set: position 5 of 3 gives
// the null item.
const void* PointerListIterator::At(int32_t n) {
    if (!list_ || n < 1 || n > list_->GetCount()) return empty_;
    return list_->GetAt(n);
}

const void* PointerListIterator::Next() {
    int32_t next = position_ == -1 ? 1 : position_ + 1;
    position_ = list_ && next <= list_->GetCount() ? next : 0;
    return At(position_);
}

const void* PointerListIterator::Current() { return At(position_ == -1 ? 1 : position_); }

const void* PointerListIterator::Previous() {
    if (position_ == -1) position_ = list_ ? list_->GetCount() : 0;
    else if (position_ <= 1) position_ = 0;
    else --position_;
    return At(position_);
}

const void* PointerListIterator::First() {
    position_ = list_ && list_->GetCount() > 0 ? 1 : 0;
    return At(position_);
}

const void* PointerListIterator::Last() {
    position_ = list_ ? list_->GetCount() : 0;
    return At(position_);
}

const void* PointerListIterator::FindMatching(const void* key) {
    position_ = list_ ? list_->IndexOf(key) : 0;
    return At(position_);
}

void PointerListIterator::MoveTo(int32_t n) {
    position_ = n == -1 || (n >= 0 && list_ && n <= list_->GetCount()) ? n : 0;
}
